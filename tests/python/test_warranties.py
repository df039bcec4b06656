"""Warranties and their claims from Python."""

import uuid
from datetime import datetime, timedelta

import pytest

import veltrane_embedded as ve
from frame_checks import (OUT_OF_RANGE, check_store_classes, raised_text, signature_test,
                          store)

METHODS = [
    ("create", "($self, customer_id, product_id=None, order_id=None, duration_months=None)",
     "Register a new warranty."),
    ("get", "($self, id)", "Get a warranty by ID."),
    ("list", "($self)", "List all warranties."),
    ("create_claim", "($self, warranty_id, issue_description, contact_email=None)",
     "File a warranty claim."),
    ("approve_claim", "($self, id)", "Approve a warranty claim."),
    ("deny_claim", "($self, id, reason)", "Deny a warranty claim."),
    ("complete_claim", "($self, id, resolution)", "Complete a warranty claim with resolution."),
    ("count", "($self)", "Count warranties."),
]

CUSTOMER = str(uuid.uuid4())


def claim_on(store, months=None):
    warranty = store.warranties.create(CUSTOMER, duration_months=months)
    return store.warranties.create_claim(warranty.id, "Cracked frame")


CLASS_METHODS = [(ve.Warranties, *row) for row in METHODS]
test_signatures_and_docstrings = signature_test(CLASS_METHODS)


def test_class_shape(store):
    check_store_classes(store, {"warranties": ve.Warranties}, CLASS_METHODS,
                        {ve.Warranties: "Warranty management operations."})
    api = store.warranties
    assert api.count() == 0 and api.list() == []


def test_create_without_end(store):
    w = store.warranties.create(CUSTOMER)
    assert (w.customer_id, w.product_id, w.order_id, w.status, w.warranty_type, w.end_date) == \
        (CUSTOMER, None, None, "active", "standard", "")
    assert w.start_date == w.created_at and w.warranty_number.startswith("WRN-")
    assert repr(w) == f"Warranty(number='{w.warranty_number}', status='active', type='standard')"
    got = store.warranties.get(w.id)
    assert got.id == w.id and got.end_date == ""
    assert store.warranties.get(str(uuid.uuid4())) is None


def test_months_are_thirty_days(store):
    product, order = str(uuid.uuid4()), str(uuid.uuid4())
    w = store.warranties.create(CUSTOMER, product.upper(), order, 12)
    assert (w.product_id, w.order_id) == (product, order)
    start, end = datetime.fromisoformat(w.start_date), datetime.fromisoformat(w.end_date)
    assert end - start == timedelta(days=360)
    zero = store.warranties.create(CUSTOMER, duration_months=0)
    assert zero.end_date == zero.start_date
    assert raised_text(RuntimeError, lambda: store.warranties.create_claim(zero.id, "x")) == \
        "Failed to create claim: Validation error: Warranty is not valid for claims"
    past = store.warranties.create(CUSTOMER, duration_months=-1)
    assert datetime.fromisoformat(past.end_date) < datetime.fromisoformat(past.start_date)


def test_an_end_out_of_range_stores_nothing(store):
    for months in (2**31 - 1, -2**31):
        assert raised_text(RuntimeError, lambda: store.warranties.create(CUSTOMER,
                                                                    duration_months=months)) == \
            "Failed to create warranty: Validation error: Warranty end date is out of range"
    assert store.warranties.count() == 0
    assert raised_text(OverflowError, lambda: store.warranties.create(CUSTOMER,
                                                                 duration_months=2**31)) == \
        OUT_OF_RANGE


@pytest.mark.parametrize("call, text", [
    (lambda s: s.warranties.create("bad", "bad", "bad"), "Invalid customer UUID"),
    (lambda s: s.warranties.create(CUSTOMER, "bad", "bad"), "Invalid product UUID"),
    (lambda s: s.warranties.create(CUSTOMER, None, "bad"), "Invalid order UUID"),
    (lambda s: s.warranties.get("bad"), "Invalid UUID"),
    (lambda s: s.warranties.create_claim("bad", "x"), "Invalid warranty UUID"),
    (lambda s: s.warranties.approve_claim("bad"), "Invalid UUID"),
    (lambda s: s.warranties.deny_claim("bad", ""), "Invalid UUID"),
    (lambda s: s.warranties.complete_claim("bad", "repair"), "Invalid UUID"),
])
def test_unreadable_ids(store, call, text):
    assert raised_text(ValueError, lambda: call(store)) == text
    assert store.warranties.count() == 0


@pytest.mark.parametrize("call", [
    lambda s: s.warranties.get(1),
    lambda s: s.warranties.create(CUSTOMER, duration_months="12"),
    lambda s: s.warranties.create(CUSTOMER, duration_months=1.0),
    lambda s: s.warranties.create_claim(CUSTOMER, None),
    lambda s: s.warranties.list(None),
])
def test_wrong_kinds_are_type_errors(store, call):
    with pytest.raises(TypeError):
        call(store)


def test_claim_flow(store):
    claim = claim_on(store)
    assert (claim.status, claim.resolution, claim.issue_description) == \
        ("submitted", "none", "Cracked frame")
    assert claim.claim_number.startswith("CLM-")
    assert repr(claim) == f"WarrantyClaim(number='{claim.claim_number}', status='submitted')"
    assert raised_text(RuntimeError, lambda: store.warranties.complete_claim(claim.id, "repair")) == \
        "Failed to complete claim: Validation error: Claim must be approved before completion"
    assert store.warranties.approve_claim(claim.id).status == "approved"
    assert raised_text(RuntimeError, lambda: store.warranties.approve_claim(claim.id)) == \
        "Failed to approve claim: Validation error: Claim is already approved"
    assert raised_text(RuntimeError, lambda: store.warranties.deny_claim(claim.id, "")) == \
        "Failed to deny claim: Validation error: Cannot deny an approved claim"
    for resolution in ["", "none", "fix", " repair"]:
        assert raised_text(RuntimeError,
                      lambda: store.warranties.complete_claim(claim.id, resolution)) == \
            "Failed to complete claim: Validation error: Claim resolution is required for completion"
    assert raised_text(RuntimeError, lambda: store.warranties.complete_claim(claim.id, "Denied")) == \
        "Failed to complete claim: Validation error: Use deny_claim for denied resolutions"
    done = store.warranties.complete_claim(claim.id, "STORE_CREDIT")
    assert (done.status, done.resolution) == ("completed", "store_credit")


def test_denial(store):
    claim = claim_on(store, months=24)
    assert raised_text(RuntimeError, lambda: store.warranties.deny_claim(claim.id, "   ")) == \
        "Failed to deny claim: Validation error: Denial reason is required"
    denied = store.warranties.deny_claim(claim.id, " not covered ")
    assert (denied.status, denied.resolution) == ("denied", "denied")
    assert raised_text(RuntimeError, lambda: store.warranties.approve_claim(claim.id)) == \
        "Failed to approve claim: Validation error: Cannot approve a denied claim"
    missing = str(uuid.uuid4())
    for name, call in [("create claim", lambda: store.warranties.create_claim(missing, "x")),
                       ("approve claim", lambda: store.warranties.approve_claim(missing)),
                       ("deny claim", lambda: store.warranties.deny_claim(missing, "r")),
                       ("complete claim", lambda: store.warranties.complete_claim(missing, "refund"))]:
        assert raised_text(RuntimeError, call) == f"Failed to {name}: Record not found"


def test_unlimited_claims_and_the_first_page_of_500(store):
    warranty = store.warranties.create(CUSTOMER)
    for _ in range(3):
        store.warranties.create_claim(warranty.id, "again")
    for _ in range(500):
        store.warranties.create(CUSTOMER)
    assert len(store.warranties.list()) == 500 and store.warranties.count() == 501
