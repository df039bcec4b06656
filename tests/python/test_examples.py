"""The scripts in examples/ and the README's example, run as a user would run them: each walks
its road to the end and prints exactly the lines it should, in order. In an expected line,
<uuid>, <date> (YYYY-MM-DD), <month> (YYYY-MM) and <any> (any text) stand for what changes from
run to run."""

import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"

PLACEHOLDERS = {
    "<uuid>": "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
    "<date>": r"\d{4}-\d{2}-\d{2}",
    "<month>": r"\d{4}-\d{2}",
    "<any>": ".+",
}
SPLIT = re.compile("(" + "|".join(re.escape(p) for p in PLACEHOLDERS) + ")")

EXPECTED = {
    "quickstart.py": [
        "opened a store at <any>/store.db",
        "customer: Customer(id='<uuid>', email='ada@example.com', name='Ada Lovelace')"
        " - Ada Lovelace",
        "product: Product(name='Cotton T-Shirt', slug='cotton-t-shirt', status='draft')",
        "  variant: ProductVariant(sku='TSHIRT-S', price=19.99)",
        "  variant: ProductVariant(sku='TSHIRT-M', price=19.99)",
        "stock received:",
        "    TSHIRT-S: on hand 10, allocated 0, available 10",
        "    TSHIRT-M: on hand 2, allocated 0, available 2",
        "order: Order(number='<any>', status='pending', total=159.92 USD) with 2 lines",
        "   OrderItem(sku='TSHIRT-S', qty=3, price=19.99) total 59.97",
        "   OrderItem(sku='TSHIRT-M', qty=5, price=19.99) total 99.95",
        "  stock reserved for it:",
        "    TSHIRT-S: on hand 10, allocated 3, available 7",
        "    TSHIRT-M: on hand 2, allocated 2, available 0",
        "  backordered: 3 x TSHIRT-M (Pending)",
        "shipped: Order(number='<any>', status='shipped', total=159.92 USD)"
        " tracking 1Z999AA10123456784",
        "  its holds are confirmed; on hand and allocated stay as they were:",
        "    TSHIRT-S: on hand 10, allocated 3, available 7",
        "    TSHIRT-M: on hand 2, allocated 2, available 0",
        "second order: Order(number='<any>', status='pending', total=39.98 USD)",
        "    TSHIRT-S: on hand 10, allocated 5, available 5",
        "cancelled: Order(number='<any>', status='cancelled', total=39.98 USD)"
        " - its hold is released:",
        "    TSHIRT-S: on hand 10, allocated 3, available 7",
        "orders (2):",
        "   Order(number='<any>', status='cancelled', total=39.98 USD)",
        "   Order(number='<any>', status='shipped', total=159.92 USD)",
        "customers (1): [Customer(id='<uuid>', email='ada@example.com', name='Ada Lovelace')]",
        "products (1): [Product(name='Cotton T-Shirt', slug='cotton-t-shirt', status='draft')]",
    ],
    "billing_and_books.py": [
        "credit account: limit 500.00, available 500.00, terms net_30 (Active)",
        "credit check for 120.00: approved=True, available 500.00",
        "order: Order(number='<any>', status='pending', total=90 USD)",
        "invoice: Invoice(number='<any>', status='sent', total=0) due <date>"
        " - no lines, so its total is 0",
        "payment: Payment(number='<any>', amount=90 USD, status='completed') by debit_card",
        "refund: Refund(id='<uuid>', amount=15, status='pending')"
        " - it stays pending: no Python method completes a refund",
        "credit memo <any>: 5.00 (Open)",
        "receivables aging: current 0.00, 1-30 0.00, 31-60 0.00, 61-90 0.00, over 90 0.00,"
        " total 0.00 (the invoice has no lines, so it owes nothing)",
        "chart of accounts: 13 accounts, e.g. 1010 Cash, 4010 Sales Revenue",
        "period <month>: open",
        "van: in_service, 60 monthly periods of 500.00, total 30000.00",
        "month close (dry run): depreciation dry_run, 1 entry, 500.00",
        "after the close: van book value 35500.00, accumulated 500.00",
        "trial balance: debits 0.00, credits 0.00, balanced=True",
        "  (no journal entries: Python cannot write the auto-posting settings that post"
        " depreciation, nor post payments or invoices)",
    ],
    "logistics.py": [
        "warehouses: MAIN (Main warehouse), SHOP (Shop back room)",
        "locations in MAIN: A-01, A-02",
        "stock: 40 lamps",
        "transfer TO-<any>: 12 x Desk lamp from MAIN to SHOP, draft",
        "  shipped: in_transit",
        "  received 8: partially_received",
        "  received 4: received",
        "  transfers out of MAIN: 1; stock is still 40 lamps (a transfer order moves no stock)",
        "cycle count: LAMP-1 expected 0, counted 3, variance 3",
        "  completed: completed - the variance is booked to the bin's stock",
        "shipment: SHP-<any> pending",
        "  shipped: shipped tracking RM123456785GB",
        "  delivered: delivered",
    ],
    "engagement.py": [
        "gift card <any>: 50.00 GBP (active)",
        "  after two charges and a refund: 31.50",
        "  found by its code: True",
        "   charge   18.50 -> balance 31.50",
        "   charge   12.00 -> balance 19.50",
        "   refund   12.00 -> balance 31.50",
        "loyalty: Friends, Ada enrolled at tier bronze",
        "  earned 620: balance 620, tier bronze (the enrolment tier stays; points do not change"
        " it)",
        "  redeemed 'Free delivery' for 200: balance 420, lifetime 620",
        "store credit: 34.99 GBP (return)",
        "  applied to order-1003: apply -20.00 (the change of the balance), 14.99 left",
    ],
    "sync.py": [
        "recorded order-1 as local event 1",
        "recorded order-2 as local event 2",
        "recorded order-3 as local event 3",
        "pending in the outbox: 3",
        "pushed: 3 accepted, remote head 3",
        "pending after the push: 0 - last acknowledged sequence: 3",
        "  confirmed order-1: local 1 -> remote 1 (receipt-1)",
        "  confirmed order-2: local 2 -> remote 2 (receipt-2)",
        "  confirmed order-3: local 3 -> remote 3 (receipt-3)",
        "pulled 4 events, remote head 4, more: False",
        '  canonical #1: created order order-1 {"total":"19.99"}',
        '  canonical #2: created order order-2 {"total":"5.00"}',
        '  canonical #3: created order order-3 {"total":"42.50"}',
        '  canonical #4: created order order-from-till-2 {"total":"8.00"}',
        "caught up: True",
    ],
}


def line_pattern(expected):
    return re.compile("".join(PLACEHOLDERS.get(part, re.escape(part))
                              for part in SPLIT.split(expected)))


def test_every_example_is_run():
    assert sorted(p.name for p in EXAMPLES.glob("*.py")) == sorted(EXPECTED)


@pytest.mark.parametrize("script", sorted(EXPECTED))
def test_example_prints_every_expected_line(script):
    run = subprocess.run([sys.executable, str(EXAMPLES / script)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    printed = run.stdout.splitlines()
    expected = EXPECTED[script]
    for number, (line, want) in enumerate(zip(printed, expected), 1):
        assert line_pattern(want).fullmatch(line), (
            f"line {number} is {line!r}, expected {want!r}:\n{run.stdout}")
    assert len(printed) == len(expected), run.stdout


def readme_example():
    section = (ROOT / "README.md").read_text().split("\n## Example\n", 1)[1].split("\n## ", 1)[0]
    return textwrap.dedent("\n".join(line for line in section.splitlines()
                                     if line.startswith("    ") or not line.strip()))


def test_readme_example_prints_what_its_comments_say_and_runs_again(tmp_path):
    script = readme_example()
    expected = [line.rsplit("# ", 1)[1] for line in script.splitlines()
                if line.startswith("print(")]
    assert expected, script
    # Run again in the same folder, as a reader trying it out would.
    for _ in range(2):
        run = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                             text=True, timeout=120, env={**os.environ, "TMPDIR": str(tmp_path)})
        assert run.returncode == 0, run.stderr
        assert run.stdout.splitlines() == expected
    assert len(list(tmp_path.glob("*/store.db"))) == 2  # a store file of its own each run
