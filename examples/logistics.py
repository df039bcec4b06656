"""Logistics on an embedded store: warehouses, a transfer, a cycle count and a shipment.

Two warehouses, MAIN with bins A-01 and A-02 and the shop's back room; a transfer order of
twelve lamps from MAIN to the back room, shipped, then received in two parts (it moves no
stock); a cycle count of bin A-01 in MAIN, which the books thought empty, that finds three
lamps there; and an order shipped to its customer with a tracking number, then delivered.
"""
import sys
import uuid

from veltrane_embedded import (Commerce, CreateOrderItemInput, CreateProductVariantInput,
                               CycleCountLineInput, RecordCycleCountLineInput,
                               TransferOrderItemInput)


def site_id(warehouse):
    """The UUID a transfer order names a warehouse by: one per warehouse code."""
    return str(uuid.uuid5(uuid.NAMESPACE_URL, f"warehouse:{warehouse.code}"))


def main():
    commerce = Commerce(":memory:")
    warehouses = commerce.warehouse

    main_wh = warehouses.create_warehouse("MAIN", "Main warehouse",
                                          address="1 Dock Road, Leeds LS1 4AP")
    back_room = warehouses.create_warehouse("SHOP", "Shop back room")
    for code in ("A-01", "A-02"):
        warehouses.create_location(main_wh.id, code, location_type="bin")
    print("warehouses:", ", ".join(f"{w.code} ({w.name})" for w in warehouses.list_warehouses()))
    locations = warehouses.get_locations_for_warehouse(main_wh.id)
    print("locations in MAIN:", ", ".join(location.code for location in locations))

    lamp = commerce.products.create("Desk lamp", "Brass, 40 W.",
                                    [CreateProductVariantInput("LAMP-1", 49.0)])
    commerce.inventory.create_item("LAMP-1", "Desk lamp", initial_quantity=40)
    print(f"stock: {commerce.inventory.get_stock('LAMP-1').total_on_hand:g} lamps")

    # Twelve lamps sent from MAIN to the shop's back room: shipped whole, received as they are
    # unpacked. A transfer order names its sites by UUID, while warehouses are numbered, so
    # each warehouse gets a UUID derived from its code; the order keeps no link to the
    # warehouse rows. It records what is sent and received and moves no stock.
    transfer = commerce.transfer_orders.create(
        site_id(main_wh), site_id(back_room), [TransferOrderItemInput(lamp.id, "12")],
        notes="weekly top-up")
    print(f"transfer {transfer.number}: {transfer.items[0].quantity} x {lamp.name} "
          f"from {main_wh.code} to {back_room.code}, {transfer.status}")
    transfer = commerce.transfer_orders.ship(transfer.id)
    print("  shipped:", transfer.status)
    line = transfer.items[0]
    for part in ("8", "4"):
        transfer = commerce.transfer_orders.receive_line(transfer.id, line.id, part)
        print(f"  received {part}: {transfer.status}")
    sent = commerce.transfer_orders.list(source_warehouse_id=site_id(main_wh))
    print(f"  transfers out of {main_wh.code}: {len(sent)}; stock is still "
          f"{commerce.inventory.get_stock('LAMP-1').total_on_hand:g} lamps "
          "(a transfer order moves no stock)")

    # A cycle count of bin A-01, which the books say is empty: three lamps are found there.
    # Bins keep their own stock, apart from the inventory totals above, which stay at 40.
    # Warehouse and location ids come as decimal text; a cycle count takes them as ints.
    count = commerce.cycle_counts.create(int(main_wh.id), [CycleCountLineInput("LAMP-1", "0")],
                                         location_id=int(locations[0].id), counted_by="sam")
    count = commerce.cycle_counts.start(count.id)
    count = commerce.cycle_counts.record_counts(count.id,
                                                [RecordCycleCountLineInput("LAMP-1", "3")])
    for counted in count.lines:
        print(f"cycle count: {counted.sku} expected {counted.expected_quantity}, counted "
              f"{counted.counted_quantity}, variance {counted.variance}")
    count = commerce.cycle_counts.complete(count.id)
    print("  completed:", count.status, "- the variance is booked to the bin's stock")

    # An order leaves with a carrier.
    ada = commerce.customers.create("ada@example.com", "Ada", "Lovelace")
    order = commerce.orders.create(ada.id, [CreateOrderItemInput("LAMP-1", "Desk lamp", 1, 49.0)])
    shipment = commerce.shipments.create(order.id, "Ada Lovelace",
                                         "12 St James's Square, London SW1Y 4JH",
                                         carrier="royal_mail", shipping_method="tracked_48")
    print("shipment:", shipment.shipment_number, shipment.status)
    shipment = commerce.shipments.ship(shipment.id, tracking_number="RM123456785GB")
    print("  shipped:", shipment.status, "tracking", shipment.tracking_number)
    shipment = commerce.shipments.mark_delivered(shipment.id)
    print("  delivered:", shipment.status)
    return 0


if __name__ == "__main__":
    sys.exit(main())
