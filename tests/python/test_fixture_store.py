"""A store written by an earlier version (tests/fixtures/store.db, made by make_store.py beside
it) opens with the current code: every migration it recorded still has the same text, its rows
read back in every domain, and it takes new writes."""
import os
import shutil
import sqlite3

import pytest

from veltrane_embedded import Commerce, CreateOrderItemInput

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "store.db")


def opened(directory):
    # A copy: opening a store may add migrations, and the committed file must stay as made.
    path = directory / "store.db"
    shutil.copyfile(FIXTURE, path)
    return Commerce(str(path))


@pytest.fixture(scope="module")
def store(tmp_path_factory):
    return opened(tmp_path_factory.mktemp("fixture"))


def ada(c):
    return c.customers.get_by_email("ada@example.com")


def supplier(c):
    return next(s for s in c.purchase_orders.list_suppliers() if s.name == "Fixture Supplies")


def mug(c):
    return next(p for p in c.products.list() if p.name == "Fixture Mug")


# Each domain's record as the fixture wrote it.
READS = [
    ("customers", lambda c: ada(c).full_name, "Ada Lovelace"),
    ("products", lambda c: c.products.get_variant_by_sku("FIX-SHIRT-M").name, "Medium"),
    ("inventory", lambda c: c.inventory.get_stock("FIX-MUG").total_available, 48.0),
    ("orders", lambda c: sorted(o.status for o in c.orders.list()),
     ["cancelled", "pending", "shipped"]),
    ("backorders", lambda c: [(b.sku, b.quantity_remaining) for b in c.backorder.list_backorders()],
     [("FIX-SHIRT-M", 1.0)]),
    ("carts", lambda c: [i.sku for i in c.carts.for_customer(ada(c).id)[0].items], ["FIX-MUG"]),
    ("invoices", lambda c: c.invoices.list()[0].customer_id == ada(c).id, True),
    ("payments", lambda c: str(c.payments.list()[0].amount), "19.99"),
    ("purchase orders", lambda c: c.purchase_orders.count(), 1),
    ("payables", lambda c: c.accounts_payable.list_bills()[0].supplier_id == supplier(c).id,
     True),
    ("payment obligations", lambda c: c.payment_obligations.list()[0].amount, "100"),
    ("prepayments", lambda c: c.prepayments.list()[0].amount, "50"),
    ("vendor credits", lambda c: c.vendor_credits.list()[0].amount, "25"),
    ("vendor returns", lambda c: len(c.vendor_returns.list()[0].items), 1),
    ("supplier SKUs", lambda c: c.supplier_skus.list()[0].sku, "SUP-MUG"),
    ("warehouse", lambda c: [w.code for w in c.warehouse.list_warehouses()], ["FIX-WH"]),
    ("receiving", lambda c: len(c.receiving.list_receipts()), 1),
    ("inbound shipments", lambda c: c.inbound_shipments.list()[0].items[0].sku, "FIX-MUG"),
    ("transfer orders", lambda c: len(c.transfer_orders.list()), 1),
    ("cycle counts", lambda c: c.cycle_counts.list()[0].status, "draft"),
    ("lots", lambda c: c.lots.get_lots_by_sku("FIX-MUG")[0].lot_number, "LOT-1"),
    ("serials", lambda c: c.serials.get_by_serial("SN-FIXTURE-1").sku, "FIX-SHIRT-S"),
    ("shipments", lambda c: c.shipments.list()[0].tracking_number, "1ZFIXTURE"),
    ("returns", lambda c: c.returns.list()[0].reason, "damaged"),
    ("BOMs", lambda c: c.bom.get_components(c.bom.list()[0].id)[0].component_sku, "COTTON"),
    ("work orders", lambda c: c.work_orders.list()[0].quantity_to_build, 5),
    ("production batches", lambda c: c.production_batches.list()[0].name, "Batch 1"),
    ("quality", lambda c: c.quality.list_ncrs()[0].description, "chipped"),
    ("warranties", lambda c: c.warranties.list()[0].customer_id == ada(c).id, True),
    ("costs", lambda c: c.cost_accounting.get_item_cost("FIX-MUG").standard_cost, 4.0),
    ("promotions", lambda c: c.promotions.get_coupon_by_code("FIXTURE10").code, "FIXTURE10"),
    ("subscriptions", lambda c: c.subscriptions.list()[0].customer_id == ada(c).id, True),
    ("gift cards", lambda c: c.gift_cards.get_by_code("FIXTURE-GIFT-0001").currency, "USD"),
    ("store credits", lambda c: c.store_credits.list()[0].currency, "USD"),
    ("loyalty", lambda c: c.loyalty.list_accounts()[0].customer_id == ada(c).id, True),
    ("reviews", lambda c: c.reviews.list()[0].title, "Lovely"),
    ("wishlists", lambda c: c.wishlists.list()[0].name, "Birthday"),
    ("segments", lambda c: c.segments.is_member(c.segments.list()[0].id, ada(c).id), True),
    ("credit", lambda c: c.credit.get_over_limit_customers(), []),
    ("fraud", lambda c: c.fraud.list_rules()[0].signal_type, "proxy_vpn"),
    ("currency", lambda c: c.currency.get_rate("EUR", "USD").rate, 1.1),
    ("tax", lambda c: c.tax.get_jurisdiction_by_code("US-CA-FIX").name, "Fixture County"),
    ("ledger", lambda c: c.general_ledger.get_account_by_number("1010") is not None, True),
    ("fixed assets", lambda c: c.fixed_assets.list()[0].name, "Fixture van"),
    ("revenue", lambda c: c.revenue_recognition.list_contracts()[0].transaction_price, "120"),
    ("companies", lambda c: c.companies.list()[0].reference, "FIXCO"),
    ("channels", lambda c: c.channels.list()[0].name, "Fixture shop"),
    ("mappings", lambda c: c.integration_mappings.list()[0].internal_value, "captured"),
    ("field mappings", lambda c: c.integration_field_mappings.list()[0].destination_field,
     "total_amount"),
    ("price levels", lambda c: c.price_levels.list()[0].code, "WHOLESALE"),
    ("price schedules", lambda c: c.price_schedules.list()[0].code, "SPRING"),
    ("shipping zones", lambda c: c.shipping_zones.list()[0].name, "Domestic"),
    ("search", lambda c: c.search_config.list()[0].name, "Default search"),
    ("custom objects", lambda c: c.custom_objects.get_object_by_handle("fixture_note", "first")
     .handle, "first"),
    ("activity", lambda c: c.activity_logs.list()[0].summary, "Order placed"),
    ("units", lambda c: [u.name for u in c.units_of_measure.list_classes()], ["Weight"]),
    ("print stations", lambda c: c.print_stations.list_stations()[0].name, "Fixture printer"),
    ("stock snapshots", lambda c: c.stock_snapshots.latest().label, "fixture"),
    ("topology", lambda c: c.topology_snapshots.latest().warehouses_total, 2),
    ("purgatory", lambda c: c.purgatory.list()[0].external_order_id, "EXT-1"),
    ("agents", lambda c: c.erc8004.count_identities(), "1"),
]


@pytest.mark.parametrize("domain, read, expected", READS, ids=[r[0] for r in READS])
def test_a_record_of_each_domain_reads_back(store, domain, read, expected):
    assert read(store) == expected


# The fixture's cart holds one FIX-MUG unit for a day from the day it was made. The copy's expiry
# is set here so the outcome never depends on the day the test runs: a live hold keeps its unit,
# an expired one gives it back as the next write on the item takes stock.
@pytest.mark.parametrize("expires_at, available_after", [
    ("2999-01-01T00:00:00+00:00", 46.0),
    ("2001-01-01T00:00:00+00:00", 47.0),
], ids=["cart hold live", "cart hold expired"])
def test_the_store_takes_new_writes(tmp_path, expires_at, available_after):
    path = tmp_path / "store.db"
    shutil.copyfile(FIXTURE, path)
    with sqlite3.connect(path) as db:
        held = db.execute("UPDATE inventory_reservations SET expires_at = ? "
                          "WHERE reference_type = 'cart'", (expires_at,)).rowcount
    db.close()
    assert held == 1
    store = Commerce(str(path))
    grace = store.customers.get_by_email("grace@example.com")
    order = store.orders.create(grace.id, [CreateOrderItemInput("FIX-MUG", "Mug", 2, 9.5)])
    assert store.orders.get(order.id).items[0].quantity == 2
    assert store.inventory.get_stock("FIX-MUG").total_available == available_after
    new = store.customers.create("new@example.com", "New", "Comer")
    assert store.customers.get(new.id).email == "new@example.com"
