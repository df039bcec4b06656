"""Numbers the engine makes up: one that repeats a stored number is drawn again, a few times,
and a valid call succeeds; a number that keeps repeating fails as the unique column does."""

import re
import uuid

import pytest

import veltrane_embedded
from test_payables import path, sql, store  # noqa: F401 (fixtures)

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")

DRAWS = 5  # tries of one call before the clash stands


def bill(store, path):
    return store.accounts_payable.create_bill(str(uuid.uuid4()), "2030-01-01T00:00:00Z").bill_number


def supplier_payment(store, path):
    ap = store.accounts_payable
    made = ap.create_bill(str(uuid.uuid4()), "2030-01-01T00:00:00Z")
    sql(path, "UPDATE ap_bills SET subtotal = '9', total_amount = '9', amount_due = '9' "
              "WHERE id = ?", made.id)
    ap.approve_bill(made.id)
    ap.pay_bill(made.id, 1.0)
    return sql(path, "SELECT p.payment_number FROM ap_payments p JOIN ap_payment_allocations a "
                     "ON a.payment_id = p.id WHERE a.bill_id = ?", made.id)[0][0]


def credit_memo(store, path):
    return store.accounts_receivable.create_credit_memo(str(uuid.uuid4()), 5.0,
                                                        "x").credit_memo_number


def receipt(store, path):
    warehouse = store.warehouse.list_warehouses()
    warehouse = warehouse[0].id if warehouse else store.warehouse.create_warehouse("W1", "W").id
    return store.receiving.create_receipt(warehouse).receipt_number


def serial(store, path):
    return store.serials.create("SKU-1").serial


def promotion(store, path):
    return store.promotions.create("Spring", percentage_off=10.0).code


# (maker, the number's form, its column, how the store words a failed insert)
NUMBERS = [
    (bill, r"BILL-\d{8}-[0-9A-F]{6}", "ap_bills.bill_number", "Conflict: "),
    (supplier_payment, r"APMT-\d{8}-[0-9A-F]{6}", "ap_payments.payment_number", "Conflict: "),
    (credit_memo, r"CM-\d{8}-[0-9A-F]{6}", "ar_credit_memos.credit_memo_number", "Conflict: "),
    (receipt, r"RCV-\d{8}-[0-9A-F]{6}", "receipts.receipt_number", "Conflict: "),
    (serial, r"SN-[0-9A-F]{12}", "serial_numbers.serial", "Conflict: "),
    (promotion, r"PROMO-\d{1,6}-\d{4}", "promotions.code",
     "Failed to create promotion: Database error: Insert error: "),
]


@pytest.mark.parametrize("make, form, column, failure", NUMBERS,
                         ids=[n[0].__name__ for n in NUMBERS])
def test_a_repeated_number_is_drawn_again(store, path, make, form, column, failure):
    taken = make(store, path)
    assert re.fullmatch(form, taken)
    hooks.force_generated_numbers(column, taken, DRAWS - 1)
    fresh = make(store, path)
    assert fresh != taken and re.fullmatch(form, fresh)
    hooks.force_generated_numbers(column, taken, DRAWS)
    with pytest.raises(RuntimeError) as raised:
        make(store, path)
    hooks.force_generated_numbers(column, "", 0)
    assert str(raised.value) == failure + "UNIQUE constraint failed: " + column
    # Once the forced draws are spent, numbers are drawn freely again.
    assert re.fullmatch(form, make(store, path))


def test_a_chosen_serial_is_never_replaced(store, path):
    taken = serial(store, path)
    with pytest.raises(RuntimeError) as raised:
        store.serials.create("SKU-1", serial=taken)
    assert str(raised.value) == "Conflict: UNIQUE constraint failed: serial_numbers.serial"
    assert len(store.serials.list()) == 1
