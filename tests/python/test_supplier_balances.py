"""Payment obligations, vendor credits and prepayments from Python: what a supplier is owed
and what the buyer holds against it, as exact decimal strings."""

import uuid

import pytest

import veltrane_embedded as ve
from frame_checks import (ID, check_poisoned_lock, check_store_classes, raised_text,
                          signature_test, store)


def application_rows(cls, holding):
    """The rows a balance held against a supplier shares: applying it, listing and reversing."""
    return [
        (cls, "apply", "($self, id, target_type, target_id, amount)",
         f"Apply a {holding} against a bill or payment obligation.\n"
         "`target_type` is bill or payment_obligation."),
        (cls, "list_applications", "($self, id)", f"List applications for a {holding}."),
        (cls, "reverse_application", "($self, id, application_id)",
         "Reverse a previously-recorded application."),
    ]


METHODS = [
    (ve.PaymentObligations, "is_supported", "($self)",
     "Whether the payment-obligations backend is available on this engine build."),
    (ve.PaymentObligations, "create",
     "($self, supplier_id, amount, due_date, purchase_order_id=None, currency=None, notes=None)",
     "Create a payment obligation."),
    (ve.PaymentObligations, "get", "($self, id)", "Get a payment obligation by ID."),
    (ve.PaymentObligations, "list",
     "($self, supplier_id=None, status=None, due_before=None, limit=None, offset=None)",
     "List payment obligations matching the filter."),
    (ve.PaymentObligations, "record_payment", "($self, id, amount)",
     "Record a payment against an obligation."),
    (ve.PaymentObligations, "set_status", "($self, id, status)",
     "Set the obligation status (e.g. `scheduled`, `cancelled`)."),
    (ve.PaymentObligations, "link_bill", "($self, id, bill_id)",
     "Link an AP bill to an obligation."),
    (ve.PaymentObligations, "dashboard", "($self, today)",
     "Aggregate dashboard summary as of the given date (YYYY-MM-DD)."),
    (ve.VendorCredits, "is_supported", "($self)",
     "Whether the vendor-credits backend is available on this engine build."),
    (ve.VendorCredits, "create",
     "($self, supplier_id, amount, vendor_return_id=None, currency=None, memo=None)",
     "Create a vendor credit."),
    (ve.VendorCredits, "get", "($self, id)", "Get a vendor credit by ID."),
    (ve.VendorCredits, "list", "($self, supplier_id=None, status=None, limit=None, offset=None)",
     "List vendor credits matching the filter."),
    *application_rows(ve.VendorCredits, "vendor credit"),
    (ve.VendorCredits, "cancel", "($self, id)", "Cancel a vendor credit."),
    (ve.Prepayments, "is_supported", "($self)",
     "Whether the prepayments backend is available on this engine build."),
    (ve.Prepayments, "create",
     "($self, supplier_id, amount, currency=None, method=None, reference=None, memo=None)",
     "Create a prepayment."),
    (ve.Prepayments, "get", "($self, id)", "Get a prepayment by ID."),
    (ve.Prepayments, "list", "($self, supplier_id=None, status=None, limit=None, offset=None)",
     "List prepayments matching the filter."),
    *application_rows(ve.Prepayments, "prepayment"),
    (ve.Prepayments, "refund", "($self, id)",
     "Refund the remaining balance, closing the prepayment."),
]

PROPERTIES = {"payment_obligations": ve.PaymentObligations, "vendor_credits": ve.VendorCredits,
              "prepayments": ve.Prepayments}
CLASS_DOCS = {
    ve.PaymentObligations: "Payment obligation operations. Money is exchanged as exact decimal "
                           "strings,\ndates as ISO strings (YYYY-MM-DD), enums as snake_case "
                           "strings.",
    ve.VendorCredits: "Vendor credit operations. Money is exchanged as exact decimal strings,\n"
                      "enums as snake_case strings.",
    ve.Prepayments: "Prepayment operations. Money is exchanged as exact decimal strings,\n"
                    "enums as snake_case strings.",
}

SUPPLIER = str(uuid.uuid4())


test_signatures_and_docstrings = signature_test(METHODS)


def test_each_property_gives_a_new_object_on_the_same_store(store):
    check_store_classes(store, PROPERTIES, METHODS, CLASS_DOCS)
    for name in PROPERTIES:
        api = getattr(store, name)
        assert api.is_supported() is True
        assert api.get(ID) is None and api.list(limit=0) == []
    credit = store.vendor_credits.create(SUPPLIER, "1")
    assert store.vendor_credits.get(credit.id).number == credit.number
    assert store.vendor_credits.list_applications(ID) == []
    assert store.prepayments.list_applications(ID) == []


def test_a_poisoned_lock_comes_after_the_argument_kinds(store):
    check_poisoned_lock(store, [lambda: store.payment_obligations.is_supported(),
                                lambda: store.payment_obligations.dashboard("bad"),
                                lambda: store.vendor_credits.get("bad"),
                                lambda: store.prepayments.create("bad", "x")])
    with pytest.raises(TypeError):
        store.prepayments.create(SUPPLIER, 1.5)
    with pytest.raises(OverflowError):
        store.vendor_credits.list(offset=-1)


def test_obligation_arguments_are_read_in_order(store):
    obligations = store.payment_obligations
    for args, kwargs, text in [
        (("bad", "x", "2024-13-01"), {}, "Invalid supplier_id UUID"),
        ((SUPPLIER, "x", "2024-13-01"), {"purchase_order_id": "x"},
         "Invalid purchase_order_id UUID"),
        ((SUPPLIER, "abc", "2024-13-01"), {"currency": "x"}, "Invalid amount decimal"),
        ((SUPPLIER, "1", "2024-13-01"), {"currency": "US"}, "Invalid currency code"),
        ((SUPPLIER, "1", "2024-13-01"), {}, "Invalid due_date date (expected YYYY-MM-DD)"),
    ]:
        assert raised_text(ValueError, lambda: obligations.create(*args, **kwargs)) == text
    assert raised_text(ValueError, lambda: obligations.get("x")) == "Invalid payment_obligation UUID"
    assert raised_text(ValueError, lambda: obligations.list(status="canceled")) == (
        "Invalid payment obligation status: canceled")
    assert raised_text(ValueError, lambda: obligations.list(due_before="2024-1-1")) == (
        "Invalid due_before date (expected YYYY-MM-DD)")
    assert raised_text(ValueError, lambda: obligations.link_bill(ID, "x")) == "Invalid bill_id UUID"
    assert raised_text(ValueError, lambda: obligations.set_status(ID, "done")) == (
        "Invalid payment obligation status: done")
    assert raised_text(ValueError, lambda: obligations.dashboard("2024-02-30")) == (
        "Invalid today date (expected YYYY-MM-DD)")
    assert raised_text(RuntimeError, lambda: obligations.create(SUPPLIER, "0", "2024-01-01")) == (
        "Failed to create payment obligation: Validation error: "
        "payment obligation amount must be positive")
    assert obligations.list() == []


def test_an_obligation_is_paid_down(store):
    obligations = store.payment_obligations
    made = obligations.create(SUPPLIER, "100.00", "2024-03-01", notes=" n ")
    assert (made.currency, made.status, made.amount_paid, made.outstanding) == (
        "USD", "pending", "0", "100.00")
    assert (made.linked_bill_ids, made.notes, made.purchase_order_id) == ([], " n ", None)
    assert made.number == "OBL-" + made.id[:8] and len(made.number) == 12
    assert obligations.create(SUPPLIER, "1", "2024-03-01", currency="eur").currency == "EUR"
    part = obligations.record_payment(made.id, "40.00")
    assert (part.amount_paid, part.outstanding, part.status) == ("40.00", "60.00", "partially_paid")
    assert raised_text(RuntimeError, lambda: obligations.record_payment(made.id, "60.01")) == (
        "Failed to record payment: Validation error: "
        "payment 60.01 exceeds outstanding balance 60.00")
    paid = obligations.record_payment(made.id, "60.00")
    assert (paid.status, paid.outstanding) == ("paid", "0.00")
    assert raised_text(RuntimeError, lambda: obligations.record_payment(ID, "0")) == (
        "Failed to record payment: Validation error: payment amount must be positive")
    assert raised_text(RuntimeError, lambda: obligations.record_payment(ID, "1")) == (
        "Failed to record payment: Record not found")
    cancelled = obligations.set_status(made.id, "CANCELLED")
    assert (cancelled.status, cancelled.amount_paid) == ("cancelled", "100.00")
    assert raised_text(RuntimeError, lambda: obligations.record_payment(made.id, "1")) == (
        "Failed to record payment: Conflict: cannot pay a cancelled obligation")
    assert obligations.set_status(made.id, "pending").status == "pending"
    assert raised_text(RuntimeError, lambda: obligations.set_status(ID, "paid")) == (
        "Failed to set payment obligation status: Record not found")


def test_status_paid_keeps_the_balance_and_bills_link_once(store):
    obligations = store.payment_obligations
    made = obligations.create(SUPPLIER, "5", "2024-03-01")
    marked = obligations.set_status(made.id, "paid")
    assert (marked.amount_paid, marked.outstanding) == ("0", "5")
    first, second = str(uuid.uuid4()), str(uuid.uuid4())
    obligations.link_bill(made.id, first)
    obligations.link_bill(made.id, first.upper())
    linked = obligations.link_bill(made.id, second)
    assert linked.linked_bill_ids == [first, second] and linked.status == "paid"
    assert raised_text(RuntimeError, lambda: obligations.link_bill(ID, first)) == (
        "Failed to link bill: Record not found")


def test_obligation_list_filters(store):
    obligations = store.payment_obligations
    other = str(uuid.uuid4())
    due = obligations.create(SUPPLIER, "1", "2024-03-01")
    later = obligations.create(SUPPLIER, "1", "2024-03-02")
    obligations.create(other, "1", "2024-01-01")
    obligations.set_status(later.id, "paid")
    assert [o.id for o in obligations.list(supplier_id=SUPPLIER, due_before="2024-03-01")] == \
        [due.id]
    assert [o.id for o in obligations.list(status="PAID")] == [later.id]
    assert [o.due_date for o in obligations.list()] == ["2024-01-01", "2024-03-01", "2024-03-02"]


def test_dashboard_counts_open_obligations(store):
    obligations = store.payment_obligations
    empty = obligations.dashboard("2024-01-01")
    assert (empty.open_count, empty.total_outstanding, empty.overdue_count,
            empty.overdue_amount) == (0, "0", 0, "0")
    due = obligations.create(SUPPLIER, "10.00", "2024-03-01")
    obligations.record_payment(due.id, "2.50")
    obligations.set_status(obligations.create(SUPPLIER, "4", "2024-02-01").id, "scheduled")
    obligations.set_status(obligations.create(SUPPLIER, "7", "2024-01-01").id, "paid")
    obligations.set_status(obligations.create(SUPPLIER, "9", "2024-01-01").id, "cancelled")
    on_the_day = obligations.dashboard("2024-03-01")
    assert (on_the_day.open_count, on_the_day.total_outstanding) == (2, "11.50")
    assert (on_the_day.overdue_count, on_the_day.overdue_amount) == (1, "4")
    next_day = obligations.dashboard("2024-03-02")
    assert (next_day.overdue_count, next_day.overdue_amount) == (2, "11.50")
    assert type(next_day.open_count) is int


def test_dashboard_counts_every_open_obligation(store):
    obligations = store.payment_obligations
    for _ in range(600):
        obligations.create(SUPPLIER, "1", "2024-01-01")
    summary = obligations.dashboard("2024-01-01")
    assert (summary.open_count, summary.total_outstanding) == (600, "600")


# The two balances behave alike: (property, the noun of ids and texts, status refusal,
# target refusal).
BALANCES = [
    ("vendor_credits", "vendor credit", "Invalid vendor credit status",
     "Invalid vendor credit target type"),
    ("prepayments", "prepayment", "Invalid prepayment status", "Invalid prepayment target type"),
]


@pytest.mark.parametrize("name, noun, bad_status, bad_target", BALANCES,
                         ids=[b[0] for b in BALANCES])
def test_balance_arguments_and_creation(store, name, noun, bad_status, bad_target):
    api = getattr(store, name)
    made = api.create(SUPPLIER, "125.50", currency="eur", memo="m")
    assert (made.status, made.amount, made.remaining, made.currency, made.memo) == (
        "open", "125.50", "125.50", "EUR", "m")
    prefix = "VC-" if name == "vendor_credits" else "PRE-"
    assert made.number == prefix + made.id[:8] and made.supplier_id == SUPPLIER
    assert api.create(SUPPLIER, "1").currency == "USD"
    assert raised_text(ValueError, lambda: api.create("x", "abc")) == "Invalid supplier_id UUID"
    assert raised_text(ValueError, lambda: api.create(SUPPLIER, "abc", currency="x")) == (
        "Invalid amount decimal")
    assert raised_text(ValueError, lambda: api.create(SUPPLIER, "1", currency="EU")) == (
        "Invalid currency code")
    for amount in ["0", "-1"]:
        assert raised_text(RuntimeError, lambda: api.create(SUPPLIER, amount)) == (
            f"Failed to create {noun}: Validation error: {noun} amount must be positive")
    assert raised_text(ValueError, lambda: api.get("x")) == f"Invalid {noun} UUID"
    assert raised_text(ValueError, lambda: api.list(status="canceled")) == bad_status
    assert raised_text(ValueError, lambda: api.apply(made.id, "invoice", ID, "1")) == bad_target
    assert raised_text(ValueError, lambda: api.apply(made.id, "bill", "x", "1")) == (
        "Invalid target_id UUID")
    assert raised_text(ValueError, lambda: api.apply(made.id, "bill", ID, "1,0")) == (
        "Invalid amount decimal")
    assert raised_text(ValueError, lambda: api.reverse_application(made.id, "x")) == (
        "Invalid application UUID")
    assert len(api.list(supplier_id=SUPPLIER)) == 2


@pytest.mark.parametrize("name, noun", [(b[0], b[1]) for b in BALANCES],
                         ids=[b[0] for b in BALANCES])
def test_balance_applications(store, name, noun):
    api = getattr(store, name)
    made = api.create(SUPPLIER, "100.00")
    target = str(uuid.uuid4())
    part = api.apply(made.id, "Payment_Obligation", target, "30.00")
    assert (part.status, part.remaining) == ("open", "70.00")
    assert raised_text(RuntimeError, lambda: api.apply(made.id, "bill", target, "70.01")) == (
        f"Failed to apply {noun}: Validation error: application exceeds remaining balance")
    assert raised_text(RuntimeError, lambda: api.apply(made.id, "bill", target, "0")) == (
        f"Failed to apply {noun}: Validation error: application amount must be positive")
    assert raised_text(RuntimeError, lambda: api.apply(ID, "bill", target, "1")) == (
        f"Failed to apply {noun}: Record not found")
    full = api.apply(made.id, "BILL", target, "70.00")
    assert (full.status, full.remaining) == ("applied", "0.00")
    first, second = api.list_applications(made.id)
    assert (first.target_type, first.target_id, first.amount, first.reversed) == (
        "payment_obligation", target, "30.00", False)
    assert second.target_type == "bill"
    back = api.reverse_application(made.id, second.id)
    assert (back.status, back.remaining) == ("open", "70.00")
    assert raised_text(RuntimeError, lambda: api.reverse_application(made.id, second.id)) == (
        f"Failed to reverse {noun} application: Conflict: application already reversed")
    assert [a.reversed for a in api.list_applications(made.id)] == [False, True]
    other = api.create(SUPPLIER, "5")
    assert raised_text(RuntimeError, lambda: api.reverse_application(other.id, first.id)) == (
        f"Failed to reverse {noun} application: Record not found")


def test_vendor_credit_cancel(store):
    credits = store.vendor_credits
    made = credits.create(SUPPLIER, "10", vendor_return_id=ID)
    assert made.vendor_return_id == ID
    assert raised_text(ValueError, lambda: credits.create(SUPPLIER, "x", vendor_return_id="x")) == (
        "Invalid vendor_return_id UUID")
    applied = credits.list_applications(credits.apply(made.id, "bill", ID, "4").id)[0]
    assert raised_text(RuntimeError, lambda: credits.cancel(made.id)) == (
        "Failed to cancel vendor credit: Conflict: "
        "cannot cancel a vendor credit with active applications")
    credits.reverse_application(made.id, applied.id)
    cancelled = credits.cancel(made.id)
    assert (cancelled.status, cancelled.remaining) == ("cancelled", "10")
    assert credits.cancel(made.id).status == "cancelled"
    assert raised_text(RuntimeError, lambda: credits.apply(made.id, "bill", ID, "1")) == (
        "Failed to apply vendor credit: Conflict: cannot apply a cancelled vendor credit")
    assert [c.id for c in credits.list(status="Cancelled")] == [made.id]
    assert raised_text(RuntimeError, lambda: credits.cancel(ID)) == (
        "Failed to cancel vendor credit: Record not found")


def test_prepayment_refund(store):
    prepayments = store.prepayments
    made = prepayments.create(SUPPLIER, "50.00", method="wire", reference="R-1")
    assert (made.method, made.reference, made.memo) == ("wire", "R-1", None)
    prepayments.apply(made.id, "bill", ID, "20.00")
    refunded = prepayments.refund(made.id)
    assert (refunded.status, refunded.remaining) == ("refunded", "0")
    (application,) = prepayments.list_applications(made.id)
    assert (application.prepayment_id, application.reversed) == (made.id, False)
    assert raised_text(RuntimeError, lambda: prepayments.apply(made.id, "bill", ID, "1")) == (
        "Failed to apply prepayment: Conflict: prepayment is not open for application")
    assert raised_text(RuntimeError,
                  lambda: prepayments.reverse_application(made.id, application.id)) == (
        "Failed to reverse prepayment application: Conflict: "
        "cannot reverse against a refunded prepayment")
    assert prepayments.refund(made.id).status == "refunded"
    whole = prepayments.create(SUPPLIER, "5")
    prepayments.apply(whole.id, "bill", ID, "5")
    assert prepayments.refund(whole.id).status == "refunded"
    assert [p.status for p in prepayments.list(status="REFUNDED")] == ["refunded", "refunded"]
    assert raised_text(RuntimeError, lambda: prepayments.refund(ID)) == (
        "Failed to refund prepayment: Record not found")
