"""Quality control from Python: lenient creating, strict list filters, bare error texts."""

import math
import uuid

import pytest

import veltrane_embedded as ve
from frame_checks import check_store_classes, raised_text, signature_test, store

METHODS = [
    ("create_inspection",
     "($self, reference_type, reference_id, inspection_type, inspector_id=None)", None),
    ("get_inspection", "($self, id)", None),
    ("list_inspections",
     "($self, inspection_type=None, status=None, reference_type=None, reference_id=None, "
     "inspector_id=None, from_date=None, to_date=None, limit=None, offset=None)",
     "List inspections with optional filtering and pagination."),
    ("complete_inspection", "($self, id)", None),
    ("create_ncr", "($self, sku, description, quantity_affected, source, severity)", None),
    ("list_ncrs",
     "($self, source=None, severity=None, status=None, sku=None, lot_number=None, "
     "assigned_to=None, from_date=None, to_date=None, limit=None, offset=None)",
     "List non-conformance reports with optional filtering and pagination."),
    ("create_hold", "($self, sku, reason, quantity)", None),
    ("release_hold", "($self, id, released_by, release_notes=None)", None),
]

REF = str(uuid.uuid4())


CLASS_METHODS = [(ve.QualityApi, *row) for row in METHODS]
test_signatures = signature_test(CLASS_METHODS)


def test_class_shape(store):
    check_store_classes(store, {"quality": ve.QualityApi}, CLASS_METHODS, {ve.QualityApi: None})


@pytest.mark.parametrize("text, shown", [
    ("RECEIVING", "Receiving"), ("in_process", "InProcess"), ("Final", "Final"),
    ("random", "Random"), ("return", "Incoming"), ("incoming", "Incoming"),
    ("", "Incoming"), (" final", "Incoming"),
])
def test_inspection_types_are_read_leniently(store, text, shown):
    inspection = store.quality.create_inspection("receipt", REF, text)
    assert (inspection.inspection_type, inspection.status) == (shown, "Pending")


def test_inspections(store):
    braced = "{" + REF.upper() + "}"
    first = store.quality.create_inspection("receipt", braced, "final", inspector_id=" Ann ")
    second = store.quality.create_inspection("order", str(uuid.uuid4()), "random")
    assert (first.reference_type, first.reference_id, first.inspector_id, first.notes) == \
        ("receipt", REF, " Ann ", None)
    assert second.inspector_id is None
    assert first.inspection_number.startswith("INS-") and len(first.inspection_number) == 30
    assert repr(first) == f"Inspection(number='{first.inspection_number}', status='Pending')"
    assert store.quality.get_inspection(first.id).created_at == first.created_at
    assert store.quality.get_inspection(str(uuid.uuid4())) is None
    for _ in range(2):
        assert store.quality.complete_inspection(first.id).status == "InProgress"
    ids = lambda **kw: [i.id for i in store.quality.list_inspections(**kw)]
    assert ids() == [second.id, first.id]
    assert ids(reference_id="urn:uuid:" + REF) == [first.id] == ids(inspection_type="FINAL")
    assert ids(status="IN_PROGRESS") == [first.id] and ids(status="pending") == [second.id]
    assert ids(inspection_type="return") == [] and ids(limit=0) == []
    assert ids(inspector_id=" Ann ") == [first.id] and ids(reference_type="order") == [second.id]
    assert ids(from_date="2000-01-01T00:00:00+02:00") == ids()
    assert ids(to_date="2000-01-01T00:00:00Z") == []
    assert raised_text(RuntimeError, lambda: store.quality.complete_inspection(str(uuid.uuid4()))) == \
        "Record not found"


@pytest.mark.parametrize("call, text", [
    (lambda s: s.quality.create_inspection("r", "bad", "final"), "Invalid reference UUID"),
    (lambda s: s.quality.get_inspection("bad"), "Invalid UUID"),
    (lambda s: s.quality.complete_inspection("bad"), "Invalid UUID"),
    (lambda s: s.quality.list_inspections(inspection_type="InProcess", status="bad"),
     "Invalid inspection type: InProcess"),
    (lambda s: s.quality.list_inspections(status="InProgress", reference_id="bad"),
     "Invalid inspection status: InProgress"),
    (lambda s: s.quality.list_inspections(reference_id="bad", from_date="bad"),
     "Invalid UUID for reference_id"),
    (lambda s: s.quality.list_inspections(from_date="2024-01-01", to_date="bad"),
     "Invalid RFC 3339 timestamp for from_date"),
    (lambda s: s.quality.list_inspections(to_date=""), "Invalid RFC 3339 timestamp for to_date"),
    (lambda s: s.quality.create_ncr("S", "d", math.nan, "x", "y"),
     "Invalid quantity_affected: expected a finite decimal value"),
    (lambda s: s.quality.list_ncrs(source="customer", severity="bad"),
     "Invalid NCR source: customer"),
    (lambda s: s.quality.list_ncrs(severity="Major ", status="bad"), "Invalid NCR severity: Major "),
    (lambda s: s.quality.list_ncrs(status="UnderReview", from_date="bad"),
     "Invalid NCR status: UnderReview"),
    (lambda s: s.quality.list_ncrs(from_date="bad"), "Invalid RFC 3339 timestamp for from_date"),
    (lambda s: s.quality.create_hold("S", "r", math.inf),
     "Invalid quantity: expected a finite decimal value"),
    (lambda s: s.quality.release_hold("bad", "me"), "Invalid UUID"),
])
def test_unreadable_arguments(store, call, text):
    assert raised_text(ValueError, lambda: call(store)) == text
    assert store.quality.list_inspections() == [] and store.quality.list_ncrs() == []


@pytest.mark.parametrize("call", [
    lambda s: s.quality.create_ncr("S", "d", "3", "x", "y"),
    lambda s: s.quality.create_hold("S", "r", None),
    lambda s: s.quality.get_inspection(1),
    lambda s: s.quality.list_ncrs(limit=1.0),
])
def test_wrong_kinds_are_type_errors(store, call):
    with pytest.raises(TypeError):
        call(store)


@pytest.mark.parametrize("source, severity, shown", [
    ("customer", "MAJOR", ("CustomerComplaint", "Major")),
    ("Customer_Complaint", "critical", ("CustomerComplaint", "Critical")),
    ("supplier", "observation", ("SupplierIssue", "Observation")),
    ("production", "minor", ("ProductionDefect", "Minor")),
    ("internal_audit", "severe", ("InternalAudit", "Minor")),
    ("shipping_damage", "", ("ShippingDamage", "Minor")),
    ("internal", "Major", ("Inspection", "Major")),
    ("shipping", "x", ("Inspection", "Minor")),
])
def test_ncr_words_are_read_leniently(store, source, severity, shown):
    ncr = store.quality.create_ncr("SKU-1", "Scratched", 3, source, severity)
    assert (ncr.source, ncr.severity) == shown
    assert (ncr.status, ncr.quantity_affected, ncr.sku, ncr.description) == \
        ("Open", 3.0, "SKU-1", "Scratched")
    assert ncr.ncr_number.startswith("NCR-")


def test_ncr_list_filters(store):
    a = store.quality.create_ncr("A", "d", 1, "customer", "major")
    b = store.quality.create_ncr("B", "", -2.5, "supplier", "minor")
    assert b.quantity_affected == -2.5
    ids = lambda **kw: [n.id for n in store.quality.list_ncrs(**kw)]
    assert ids() == [b.id, a.id]
    assert ids(source="CUSTOMER_COMPLAINT") == [a.id] and ids(severity="Minor") == [b.id]
    assert ids(status="Under_Review") == [] and ids(status="OPEN") == [b.id, a.id]
    assert ids(sku="B") == [b.id] and ids(lot_number="L") == [] and ids(assigned_to="x") == []
    assert ids(limit=1, offset=1) == [a.id]


def test_holds(store):
    hold = store.quality.create_hold("SKU-1", "Dented", 5)
    assert (hold.sku, hold.reason, hold.quantity_held, hold.hold_type, hold.placed_by) == \
        ("SKU-1", "Dented", 5.0, "QualityInspection", "")
    assert store.quality.create_hold("SKU-1", "", -5).quantity_held == -5.0
    for notes in ["ok", None]:
        released = store.quality.release_hold(hold.id, "Bob", notes)
        assert (released.id, released.quantity_held, released.placed_by) == (hold.id, 5.0, "")
    assert raised_text(RuntimeError, lambda: store.quality.release_hold(str(uuid.uuid4()), "Bob")) == \
        "Record not found"
