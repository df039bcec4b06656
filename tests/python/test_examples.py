"""The scripts in examples/, run as a user would run them: each walks its road to the end and
prints what it should, in order."""

import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

EXPECTED = {
    "quickstart.py": [
        "customer: Customer(id='",
        "email='ada@example.com', name='Ada Lovelace') - Ada Lovelace",
        "product: Product(name='Cotton T-Shirt', slug='cotton-t-shirt', status='draft')",
        "variant: ProductVariant(sku='TSHIRT-M', price=19.99)",
        "TSHIRT-M: on hand 2, allocated 0, available 2",
        "status='pending', total=159.92 USD) with 2 lines",
        "OrderItem(sku='TSHIRT-M', qty=5, price=19.99) total 99.95",
        "TSHIRT-S: on hand 10, allocated 3, available 7",
        "TSHIRT-M: on hand 2, allocated 2, available 0",
        "backordered: 3 x TSHIRT-M",
        "status='shipped', total=159.92 USD) tracking 1Z999AA10123456784",
        "TSHIRT-S: on hand 10, allocated 5, available 5",
        "status='cancelled', total=39.98 USD) - its stock is back:",
        "TSHIRT-S: on hand 10, allocated 3, available 7",
        "orders (2):",
        "customers (1):",
        "products (1):",
    ],
    "billing_and_books.py": [
        "credit check for 120.00: approved=True, available 500.00",
        "status='pending', total=90 USD)",
        "status='sent', total=0) due ",
        "amount=90 USD, status='completed')",
        "amount=15, status='pending')",
        "5.00 (Open)",
        "receivables aging: current 0.00",
        "chart of accounts: 13 accounts, e.g. 1010 Cash, 4010 Sales Revenue",
        ": open",
        "van: in_service, 60 monthly periods of 500.00, total 30000.00",
        "month close (dry run): depreciation dry_run, 1 entry, 500.00",
        "after the close: van book value 35500.00, accumulated 500.00",
        "trial balance: debits 0.00, credits 0.00, balanced=True",
    ],
    "logistics.py": [
        "warehouses: MAIN (Main warehouse), SHOP (Shop back room)",
        "locations in MAIN: A-01, A-02",
        "stock: 40.0 lamps",
        " draft",
        "shipped: in_transit",
        "received 8: partially_received",
        "received 4: received",
        "cycle count: LAMP-1 expected 0, counted 3, variance 3",
        "completed: completed",
        " pending",
        "shipped: shipped tracking RM123456785GB",
        "delivered: delivered",
    ],
    "engagement.py": [
        ": 50.00 GBP (active)",
        "after two charges and a refund: 31.50",
        "found by its code: True",
        "charge   18.50 -> balance 31.50",
        "charge   12.00 -> balance 19.50",
        "refund   12.00 -> balance 31.50",
        "loyalty: Friends, Ada enrolled at tier bronze",
        "earned 620: balance 620",
        "redeemed 'Free delivery' for 200: balance 420, lifetime 620",
        "store credit: 34.99 GBP (return)",
        "(apply -20.00): 14.99 left",
    ],
    "sync.py": [
        "recorded order-1 as local event 1",
        "recorded order-3 as local event 3",
        "pending in the outbox: 3",
        "pushed: 3 accepted, remote head 3",
        "pending after the push: 0 - last acknowledged sequence: 3",
        "confirmed order-1: local 1 -> remote 1 (receipt-1)",
        "confirmed order-3: local 3 -> remote 3 (receipt-3)",
        "pulled 4 events, remote head 4, more: False",
        'canonical #1: created order order-1 {"total":"19.99"}',
        'canonical #4: created order order-from-till-2 {"total":"8.00"}',
        "caught up: True",
    ],
}


def test_every_example_is_run():
    assert sorted(p.name for p in EXAMPLES.glob("*.py")) == sorted(EXPECTED)


@pytest.mark.parametrize("script", sorted(EXPECTED))
def test_example_walks_its_road(script):
    run = subprocess.run([sys.executable, str(EXAMPLES / script)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    out = run.stdout
    position = 0
    for text in EXPECTED[script]:
        found = out.find(text, position)
        assert found >= 0, f"{text!r} missing after position {position}:\n{out}"
        position = found + len(text)
