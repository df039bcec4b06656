"""examples/quickstart.py, run as a user would run it."""

import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"


def test_quickstart_walks_the_sales_road():
    run = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    out = run.stdout
    expected_in_order = [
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
    ]
    position = 0
    for text in expected_in_order:
        found = out.find(text, position)
        assert found >= 0, f"{text!r} missing after position {position}:\n{out}"
        position = found + len(text)
