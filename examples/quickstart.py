"""A short tour of veltrane_embedded: the sales road on an embedded store.

A customer, a product with two variants, stock for them, an order that reserves what is on
the shelf and backorders the rest, shipping it, a second order that is cancelled (its stock
comes back), and the listings at the end.
"""
import os
import sqlite3
import sys
import tempfile

from veltrane_embedded import Commerce, CreateOrderItemInput, CreateProductVariantInput


class Stock:
    """Stock of the default location: through the Inventory API when this build has it,
    otherwise set up and read in the store's own tables."""

    def __init__(self, commerce, path):
        self.commerce = commerce
        self.path = path
        self.api = getattr(commerce.inventory, "create_item", None) is not None

    def receive(self, sku, name, quantity):
        if self.api:
            self.commerce.inventory.create_item(sku, name, initial_quantity=float(quantity))
            return
        with sqlite3.connect(self.path) as db:
            item = db.execute("INSERT INTO inventory_items (sku, name) VALUES (?, ?)",
                              (sku, name)).lastrowid
            db.execute("INSERT INTO inventory_balances (item_id, location_id, quantity_on_hand, "
                       "quantity_available) VALUES (?, 1, ?, ?)", (item, str(quantity), str(quantity)))

    def level(self, sku):
        """(on hand, allocated, available)."""
        if self.api:
            level = self.commerce.inventory.get_stock(sku)
            return level.total_on_hand, level.total_allocated, level.total_available
        with sqlite3.connect(self.path) as db:
            row = db.execute(
                "SELECT b.quantity_on_hand, b.quantity_allocated, b.quantity_available "
                "FROM inventory_balances b JOIN inventory_items i ON i.id = b.item_id "
                "WHERE i.sku = ? AND b.location_id = 1", (sku,)).fetchone()
        return tuple(float(q) for q in row)

    def backorders(self, order_id):
        """(sku, quantity still owed, status) of the order's backorders."""
        if getattr(self.commerce.backorder, "list_backorders", None) is not None:
            return [(b.sku, b.quantity_remaining, b.status)
                    for b in self.commerce.backorder.list_backorders() if b.order_id == order_id]
        with sqlite3.connect(self.path) as db:
            rows = db.execute("SELECT sku, quantity_remaining, status FROM backorders "
                              "WHERE order_id = ? ORDER BY sku", (order_id,)).fetchall()
        return [(sku, float(q), status) for sku, q, status in rows]


def show_stock(stock, *skus):
    for sku in skus:
        on_hand, allocated, available = stock.level(sku)
        print(f"    {sku}: on hand {on_hand:g}, allocated {allocated:g}, available {available:g}")


def main(directory):
    path = os.path.join(directory, "store.db")
    commerce = Commerce(path)
    stock = Stock(commerce, path)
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

    stock.receive("TSHIRT-S", "Cotton T-Shirt, small", 10)
    stock.receive("TSHIRT-M", "Cotton T-Shirt, medium", 2)
    print("stock received:")
    show_stock(stock, "TSHIRT-S", "TSHIRT-M")

    order = commerce.orders.create(
        ada.id,
        [CreateOrderItemInput("TSHIRT-S", "Cotton T-Shirt, small", 3, 19.99),
         CreateOrderItemInput("TSHIRT-M", "Cotton T-Shirt, medium", 5, 19.99)],
        currency="usd", notes="Gift wrap, please")
    print("order:", order, f"with {order.item_count} lines")
    for line in order.items:
        print("  ", line, "total", line.total)
    print("  stock reserved for it:")
    show_stock(stock, "TSHIRT-S", "TSHIRT-M")
    for sku, owed, status in stock.backorders(order.id):
        print(f"  backordered: {owed:g} x {sku} ({status})")

    shipped = commerce.orders.ship(order.id, tracking_number="1Z999AA10123456784")
    print("shipped:", shipped, "tracking", shipped.tracking_number)
    show_stock(stock, "TSHIRT-S", "TSHIRT-M")

    second = commerce.orders.create(ada.id, [CreateOrderItemInput("TSHIRT-S", "small", 2, 19.99)])
    print("second order:", second)
    show_stock(stock, "TSHIRT-S")
    cancelled = commerce.orders.cancel(second.id)
    print("cancelled:", cancelled, "- its stock is back:")
    show_stock(stock, "TSHIRT-S")

    print(f"orders ({commerce.orders.count()}):")
    for o in commerce.orders.list():
        print("  ", o)
    print(f"customers ({commerce.customers.count()}):", commerce.customers.list())
    print(f"products ({commerce.products.count()}):", commerce.products.list())
    return 0


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="veltrane_quickstart_") as directory:
        sys.exit(main(directory))
