"""A short tour of veltrane_embedded: the sales road on an embedded store.

A customer, a product with two variants, stock for them, an order that reserves what is on
the shelf and backorders the rest, shipping it (which confirms its holds; no stock count
moves), a second order that is cancelled (its hold comes back), and the listings at the end.
"""
import os
import sys
import tempfile

from veltrane_embedded import Commerce, CreateOrderItemInput, CreateProductVariantInput


def show_stock(commerce, *skus):
    for sku in skus:
        level = commerce.inventory.get_stock(sku)
        print(f"    {sku}: on hand {level.total_on_hand:g}, allocated {level.total_allocated:g}, "
              f"available {level.total_available:g}")


def main(directory):
    path = os.path.join(directory, "store.db")
    commerce = Commerce(path)
    print(f"opened a store at {path}")

    ada = commerce.customers.create("ada@example.com", "Ada", "Lovelace", accepts_marketing=True)
    print("customer:", ada, "-", ada.full_name)

    shirt = commerce.products.create(
        "Cotton T-Shirt", "Soft and breathable.",
        [CreateProductVariantInput("TSHIRT-S", 19.99, name="Small"),
         CreateProductVariantInput("TSHIRT-M", 19.99, name="Medium", compare_at_price=24.99)])
    print("product:", shirt)
    for sku in ("TSHIRT-S", "TSHIRT-M"):
        print("  variant:", commerce.products.get_variant_by_sku(sku))

    commerce.inventory.create_item("TSHIRT-S", "Cotton T-Shirt, small", initial_quantity=10)
    commerce.inventory.create_item("TSHIRT-M", "Cotton T-Shirt, medium", initial_quantity=2)
    print("stock received:")
    show_stock(commerce, "TSHIRT-S", "TSHIRT-M")

    order = commerce.orders.create(
        ada.id,
        [CreateOrderItemInput("TSHIRT-S", "Cotton T-Shirt, small", 3, 19.99),
         CreateOrderItemInput("TSHIRT-M", "Cotton T-Shirt, medium", 5, 19.99)],
        currency="usd", notes="Gift wrap, please")
    print("order:", order, f"with {order.item_count} lines")
    for line in order.items:
        print("  ", line, "total", line.total)
    print("  stock reserved for it:")
    show_stock(commerce, "TSHIRT-S", "TSHIRT-M")
    for b in commerce.backorder.list_backorders():
        if b.order_id == order.id:
            print(f"  backordered: {b.quantity_remaining:g} x {b.sku} ({b.status})")

    # Shipping confirms the order's holds and moves no stock: the shirts stay allocated to the
    # order and on hand keeps its count. The backordered shirts wait for stock.
    shipped = commerce.orders.ship(order.id, tracking_number="1Z999AA10123456784")
    print("shipped:", shipped, "tracking", shipped.tracking_number)
    print("  its holds are confirmed; on hand and allocated stay as they were:")
    show_stock(commerce, "TSHIRT-S", "TSHIRT-M")

    second = commerce.orders.create(ada.id, [CreateOrderItemInput("TSHIRT-S", "small", 2, 19.99)])
    print("second order:", second)
    show_stock(commerce, "TSHIRT-S")
    cancelled = commerce.orders.cancel(second.id)
    print("cancelled:", cancelled, "- its hold is released:")
    show_stock(commerce, "TSHIRT-S")

    # A list() is one page (at most 500, newest first; products by name); count() is the total.
    print(f"orders ({commerce.orders.count()}):")
    for o in commerce.orders.list():
        print("  ", o)
    print(f"customers ({commerce.customers.count()}):", commerce.customers.list())
    print(f"products ({commerce.products.count()}):", commerce.products.list())
    return 0


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="veltrane_quickstart_") as directory:
        sys.exit(main(directory))
