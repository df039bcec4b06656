"""Suppliers, purchase orders, vendor returns and supplier SKUs from Python: the frame, the
arguments in their order, the lifecycles and the record classes."""

import sqlite3
import uuid

import pytest

import veltrane_embedded as ve
from frame_checks import (ID, OUT_OF_RANGE, check_poisoned_lock, check_store_classes,
                          raised_text, signature_test, store)
from veltrane_embedded import Commerce, SupplierSkuBulkItemInput, VendorReturnItemInput

# (class, method, text signature, docstring after the signature)
METHODS = [
    (ve.PurchaseOrders, "create_supplier", "($self, name, email=None, phone=None)",
     "Create a new supplier."),
    (ve.PurchaseOrders, "get_supplier", "($self, id)", "Get a supplier by ID."),
    (ve.PurchaseOrders, "list_suppliers", "($self)", "List all suppliers."),
    (ve.PurchaseOrders, "create", "($self, supplier_id)", "Create a new purchase order."),
    (ve.PurchaseOrders, "get", "($self, id)", "Get a purchase order by ID."),
    (ve.PurchaseOrders, "list",
     "($self, supplier_id=None, status=None, from_date=None, to_date=None, min_total=None, "
     "max_total=None, limit=None, offset=None)",
     "List purchase orders with optional filtering and pagination."),
    (ve.PurchaseOrders, "submit", "($self, id)", "Submit PO for approval."),
    (ve.PurchaseOrders, "approve", "($self, id, approved_by)", "Approve a purchase order."),
    (ve.PurchaseOrders, "send", "($self, id)", "Send PO to supplier."),
    (ve.PurchaseOrders, "cancel", "($self, id)", "Cancel a purchase order."),
    (ve.PurchaseOrders, "count", "($self)", "Count purchase orders."),
    (ve.VendorReturns, "is_supported", "($self)",
     "Whether the vendor-returns backend is available on this engine build."),
    (ve.VendorReturns, "create",
     "($self, supplier_id, items, purchase_order_id=None, currency=None, notes=None)",
     "Create a vendor return (draft). At least one item is required."),
    (ve.VendorReturns, "get", "($self, id)", "Get a vendor return by ID."),
    (ve.VendorReturns, "list", "($self, supplier_id=None, status=None, limit=None, offset=None)",
     "List vendor returns, optionally filtered."),
    (ve.VendorReturns, "submit", "($self, id)", "Submit a draft vendor return to the supplier."),
    (ve.VendorReturns, "process", "($self, id, generate_credit)",
     "Process a vendor return, optionally generating a vendor credit."),
    (ve.VendorReturns, "cancel", "($self, id)", "Cancel a vendor return."),
    (ve.SupplierSkus, "is_supported", "($self)",
     "Whether the supplier-SKUs backend is available on this engine build."),
    (ve.SupplierSkus, "create",
     "($self, product_id, supplier_id, sku, unit_cost=None, currency=None, min_order_qty=None, "
     "lead_time_days=None)", "Create a supplier SKU."),
    (ve.SupplierSkus, "get", "($self, id)", "Get a supplier SKU by ID."),
    (ve.SupplierSkus, "update",
     "($self, id, sku=None, unit_cost=None, currency=None, min_order_qty=None, "
     "lead_time_days=None, is_preferred=None)", "Update a supplier SKU (partial)."),
    (ve.SupplierSkus, "list", "($self, supplier_id=None, product_id=None, limit=None, offset=None)",
     "List supplier SKUs matching the filter."),
    (ve.SupplierSkus, "delete", "($self, id)", "Delete a supplier SKU."),
    (ve.SupplierSkus, "bulk_upsert", "($self, supplier_id, items)",
     "Bulk upsert supplier SKUs for a supplier, keyed by internal product.\n"
     "Returns the number of records upserted."),
]

PROPERTIES = {"purchase_orders": ve.PurchaseOrders, "vendor_returns": ve.VendorReturns,
              "supplier_skus": ve.SupplierSkus}
CLASS_DOCS = {
    ve.PurchaseOrders: "Purchase order management operations.",
    ve.VendorReturns: "Vendor return operations. Money and quantities are exchanged as exact\n"
                      "decimal strings, timestamps as RFC 3339 strings, enums as snake_case.",
    ve.SupplierSkus: "Supplier SKU operations. Money is exchanged as exact decimal strings.",
}


@pytest.fixture
def supplier(store):
    return store.purchase_orders.create_supplier("Acme", email="buy@acme.test")


def line(quantity="2", unit_cost="10.50", reason=None, product=None):
    return VendorReturnItemInput(product or str(uuid.uuid4()), quantity, unit_cost, reason)


test_signatures_and_docstrings = signature_test(METHODS)


def test_each_property_gives_a_new_object_on_the_same_store(store):
    check_store_classes(store, PROPERTIES, METHODS, CLASS_DOCS)
    assert store.vendor_returns.is_supported() and store.supplier_skus.is_supported()
    assert store.purchase_orders.count() == 0
    made = store.purchase_orders.create_supplier("Seen")
    assert store.purchase_orders.get_supplier(made.id).name == "Seen"


def test_unknown_ids_give_none_and_bad_ids_their_texts(store):
    orders = store.purchase_orders
    assert orders.get(ID) is None and orders.get_supplier(ID) is None
    assert store.vendor_returns.get(ID) is None and store.supplier_skus.get(ID) is None
    assert raised_text(ValueError, lambda: orders.get("nope")) == "Invalid UUID"
    assert raised_text(ValueError, lambda: orders.create("nope")) == "Invalid supplier UUID"
    assert raised_text(ValueError, lambda: store.vendor_returns.get("x")) == "Invalid vendor_return UUID"
    assert raised_text(ValueError, lambda: store.supplier_skus.get("x")) == "Invalid supplier SKU UUID"
    with pytest.raises(TypeError):
        orders.get(7)
    assert raised_text(OverflowError, lambda: orders.list(limit=-1)) == OUT_OF_RANGE
    assert orders.list(limit=0) == []


def test_a_poisoned_lock_comes_after_the_argument_kinds(store):
    check_poisoned_lock(store, [lambda: store.purchase_orders.get("bad"),
                                lambda: store.vendor_returns.is_supported(),
                                lambda: store.vendor_returns.list(status="bad"),
                                lambda: store.supplier_skus.create("bad", "bad", "S")])
    with pytest.raises(TypeError):
        store.vendor_returns.create(ID, items="abc")
    with pytest.raises(TypeError):
        store.supplier_skus.create(ID, ID, "S", unit_cost=1.5)


def test_a_purchase_order_moves_through_its_actions(store, supplier):
    orders = store.purchase_orders
    order = orders.create(supplier.id)
    assert (order.status, order.total_amount, order.supplier_id) == ("draft", 0.0, supplier.id)
    assert order.po_number.startswith("PO-")
    assert repr(order) == f"PurchaseOrder(number='{order.po_number}', status='draft', total=0)"
    assert repr(supplier) == f"Supplier(name='Acme', code='{supplier.supplier_code}')"
    assert (supplier.email, supplier.phone, supplier.is_active) == ("buy@acme.test", None, True)
    assert raised_text(RuntimeError, lambda: orders.approve(order.id, "ann")) == (
        "Failed to approve PO: Validation error: "
        "Cannot transition purchase order from draft to approved")
    assert orders.submit(order.id).status == "pending_approval"
    assert orders.submit(order.id).status == "pending_approval"
    assert orders.approve(order.id, "ann").status == "approved"
    assert orders.send(order.id).status == "sent"
    assert orders.cancel(order.id).status == "cancelled"
    assert orders.cancel(order.id).status == "cancelled"
    assert raised_text(RuntimeError, lambda: orders.send(order.id)) == (
        "Failed to send PO: Validation error: Cannot transition purchase order from cancelled "
        "to sent")
    for call, text in [(lambda: orders.submit(ID), "Failed to submit PO: Record not found"),
                       (lambda: orders.create(ID), "Failed to create PO: Record not found")]:
        assert raised_text(RuntimeError, call) == text
    assert orders.get(order.id).status == "cancelled" and orders.count() == 1


def test_purchase_order_list_filters(store, supplier):
    orders = store.purchase_orders
    kept = orders.cancel(orders.create(supplier.id).id)
    orders.create(supplier.id)
    other = orders.create(store.purchase_orders.create_supplier("Other").id)
    assert [o.id for o in orders.list(status="Canceled")] == [kept.id]
    assert [o.id for o in orders.list(status="CANCELLED")] == [kept.id]
    assert len(orders.list(supplier_id=supplier.id)) == 2
    assert [o.id for o in orders.list(supplier_id=other.supplier_id.upper())] == [other.id]
    assert len(orders.list(from_date="2000-01-01T00:00:00+02:00", max_total="0")) == 3
    assert orders.list(min_total="0.01") == []
    assert orders.list(to_date="2000-01-01T00:00:00Z") == []
    for kwargs, text in [
        ({"status": " cancelled"}, "Invalid purchase order status:  cancelled"),
        ({"supplier_id": "x", "status": "bad"}, "Invalid UUID for supplier_id"),
        ({"status": "bad", "from_date": ""}, "Invalid purchase order status: bad"),
        ({"from_date": ""}, "Invalid RFC 3339 timestamp for from_date"),
        ({"to_date": "2024-01-01"}, "Invalid RFC 3339 timestamp for to_date"),
        ({"min_total": "abc"}, "Invalid decimal for min_total"),
        ({"max_total": "1e3"}, "Invalid decimal for max_total"),
    ]:
        assert raised_text(ValueError, lambda: orders.list(**kwargs)) == text


def test_suppliers_list_the_first_hundred_by_name(store):
    for i in range(150):
        store.purchase_orders.create_supplier(f"S{i:03d}")
    names = [s.name for s in store.purchase_orders.list_suppliers()]
    assert names == [f"S{i:03d}" for i in range(100)]


def test_a_vendor_return_is_created_with_its_lines(store, supplier):
    returns = store.vendor_returns
    product = str(uuid.uuid4())
    made = returns.create(supplier.id, [line(product=product), line(reason="OVERAGE")],
                          currency="eur", notes="dented")
    assert made.number == "VR-" + made.id[:8]
    assert (made.status, made.currency, made.notes, made.credit_generated) == (
        "draft", "EUR", "dented", False)
    assert (made.purchase_order_id, made.processed_at) == (None, None)
    assert sorted(i.reason for i in made.items) == ["defective", "overage"]
    assert [(i.sku, i.quantity, i.unit_cost, i.line_total) for i in made.items] == \
        [("", "2", "10.50", "21.00")] * 2
    assert made.total_credit == "42.00"
    assert {i.vendor_return_id for i in made.items} == {made.id}
    assert made.items is not made.items and made.items[0] is not made.items[0]
    fetched = returns.get(made.id)
    assert (fetched.total_credit, len(fetched.items)) == ("42.00", 2)
    assert returns.create(supplier.id, [line()]).currency == "USD"
    assert raised_text(RuntimeError, lambda: returns.create(supplier.id, [])) == (
        "Failed to create vendor return: Validation error: "
        "a vendor return requires at least one item")
    assert len(returns.list()) == 2


def test_vendor_return_arguments_are_read_in_order(store, supplier):
    returns = store.vendor_returns
    for args, kwargs, text in [
        (("bad", [line(reason="broken")]), {}, "Invalid vendor return reason: broken"),
        (("bad", [line(quantity="two")]), {}, "Invalid quantity decimal"),
        (("bad", [line(), line(unit_cost="")]), {}, "Invalid unit_cost decimal"),
        (("bad", [VendorReturnItemInput("p", "1", "1")]), {}, "Invalid product_id UUID"),
        (("bad", [line()]), {"purchase_order_id": "bad"}, "Invalid supplier_id UUID"),
        ((ID, [line()]), {"purchase_order_id": "bad", "currency": "x"},
         "Invalid purchase_order_id UUID"),
        ((ID, [line()]), {"currency": "EURO"}, "Invalid currency code"),
    ]:
        assert raised_text(ValueError, lambda: returns.create(*args, **kwargs)) == text
    assert raised_text(TypeError, lambda: returns.create(ID, "abc")) == "Can't extract `str` to `Vec`"
    with pytest.raises(TypeError):
        returns.create(ID, [SupplierSkuBulkItemInput(ID, "S")])
    assert returns.list() == []


def test_vendor_return_lifecycle(store, supplier):
    returns = store.vendor_returns
    first = returns.create(supplier.id, [line()])
    assert returns.submit(first.id).status == "pending"
    assert raised_text(RuntimeError, lambda: returns.submit(first.id)) == (
        "Failed to submit vendor return: Conflict: only draft vendor returns can be submitted")
    done = returns.process(first.id, True)
    assert (done.status, done.credit_generated) == ("processed", True) and done.processed_at
    assert raised_text(RuntimeError, lambda: returns.process(first.id, False)) == (
        "Failed to process vendor return: Conflict: vendor return is already in a terminal state")
    assert raised_text(RuntimeError, lambda: returns.cancel(first.id)) == (
        "Failed to cancel vendor return: Conflict: processed vendor returns cannot be cancelled")
    second = returns.create(supplier.id, [line()])
    assert returns.cancel(second.id).status == "cancelled"
    assert returns.cancel(second.id).status == "cancelled"
    assert raised_text(RuntimeError, lambda: returns.process(second.id, False)).endswith(
        "vendor return is already in a terminal state")
    assert raised_text(RuntimeError, lambda: returns.cancel(ID)) == (
        "Failed to cancel vendor return: Record not found")
    with pytest.raises(TypeError):
        returns.process(first.id, 1)
    pending = returns.submit(returns.create(supplier.id, [line()]).id)
    assert [r.id for r in returns.list(status="PENDING")] == [pending.id]
    assert [r.id for r in returns.list(supplier_id=supplier.id, status="cancelled")] == [second.id]
    assert raised_text(ValueError, lambda: returns.list(status="canceled")) == (
        "Invalid vendor return status: canceled")


def test_vendor_return_totals_beyond_the_decimal_range(tmp_path):
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    supplier = store.purchase_orders.create_supplier("Acme")
    returns = store.vendor_returns
    huge = "79228162514264337593543950335"
    for lines in [[line(huge, "2")], [line(huge, "1"), line(huge, "1")]]:
        assert raised_text(RuntimeError, lambda: returns.create(supplier.id, lines)) == (
            "Failed to create vendor return: Validation error: Decimal overflow")
    assert returns.list() == []
    stored = returns.create(supplier.id, [line("1", "2")]).id
    del store, returns
    # A line that some other program wrote while the store was closed.
    with sqlite3.connect(path) as db:
        db.execute("UPDATE vendor_return_items SET quantity = ?", (huge,))
    db.close()
    store = Commerce(path)
    returns = store.vendor_returns
    overflow = "Validation error: Decimal overflow"
    for call, prefix in [(lambda: returns.get(stored), "Failed to get vendor return: "),
                         (lambda: returns.list(), "Failed to list vendor returns: "),
                         (lambda: returns.submit(stored), "Failed to submit vendor return: ")]:
        assert raised_text(RuntimeError, call) == prefix + overflow
    assert returns.create(supplier.id, [line()]).total_credit == "21.00"
    assert returns.list(status="draft", limit=1)[0].total_credit == "21.00"


def test_supplier_sku_create_get_update(store, supplier):
    skus = store.supplier_skus
    product = str(uuid.uuid4())
    made = skus.create(product, supplier.id, " ab-1 ", unit_cost="12.50", lead_time_days=7)
    assert (made.sku, made.unit_cost, made.currency, made.min_order_qty) == (
        " ab-1 ", "12.50", "USD", None)
    assert (made.lead_time_days, made.is_preferred, made.product_id) == (7, False, product)
    assert skus.create(product, supplier.id, "B", currency="eur").currency == "EUR"
    assert skus.create(product, supplier.id, "C").unit_cost is None
    assert raised_text(RuntimeError, lambda: skus.create(product, supplier.id, "B")).startswith(
        "Failed to create supplier SKU: Conflict: ")
    for args, kwargs, text in [
        (("bad", "bad", "S"), {}, "Invalid product UUID"),
        ((ID, "bad", "S"), {"unit_cost": "x"}, "Invalid supplier UUID"),
        ((ID, ID, "S"), {"unit_cost": "x", "currency": "E"}, "Invalid unit_cost decimal"),
        ((ID, ID, "S"), {"currency": "EU1"}, "Invalid currency code"),
        ((ID, ID, "S"), {"min_order_qty": "many"}, "Invalid min_order_qty decimal"),
    ]:
        assert raised_text(ValueError, lambda: skus.create(*args, **kwargs)) == text
    with pytest.raises(TypeError):
        skus.create(ID, ID, "S", unit_cost=12.5)
    with pytest.raises(OverflowError):
        skus.create(ID, ID, "S", lead_time_days=2147483648)
    same = skus.update(made.id)
    assert (same.unit_cost, same.sku, same.lead_time_days) == ("12.50", " ab-1 ", 7)
    assert same.updated_at >= made.updated_at
    preferred = skus.update(made.id, unit_cost="9", min_order_qty="5.0", is_preferred=True)
    assert (preferred.unit_cost, preferred.min_order_qty, preferred.is_preferred) == (
        "9", "5.0", True)
    assert [s.sku for s in skus.list(product_id=product)] == [" ab-1 ", "B", "C"]
    assert raised_text(RuntimeError, lambda: skus.update(ID)) == (
        "Failed to update supplier SKU: Record not found")
    assert raised_text(RuntimeError, lambda: skus.update(made.id, sku="B")).startswith(
        "Failed to update supplier SKU: Conflict: ")
    assert raised_text(ValueError, lambda: skus.list(supplier_id="x")) == "Invalid supplier_id UUID"
    assert raised_text(ValueError, lambda: skus.list(product_id="x")) == "Invalid product_id UUID"
    assert skus.delete(made.id) is None and skus.delete(made.id) is None
    assert skus.get(made.id) is None


def test_supplier_sku_bulk_upsert(store, supplier):
    skus = store.supplier_skus
    product = str(uuid.uuid4())
    assert skus.bulk_upsert(supplier.id, []) == 0
    existing = skus.update(skus.create(product, supplier.id, "K", currency="EUR",
                                       lead_time_days=3).id, is_preferred=True)
    items = [SupplierSkuBulkItemInput(product, "K", "1.00"),
             SupplierSkuBulkItemInput(product, "K", "2.50")]
    assert skus.bulk_upsert(supplier.id, items) == 2
    (row,) = skus.list(supplier_id=supplier.id)
    assert (row.id, row.unit_cost, row.currency, row.lead_time_days, row.is_preferred) == (
        existing.id, "2.50", "EUR", 3, True)
    assert skus.bulk_upsert(supplier.id, [SupplierSkuBulkItemInput(product, "K")]) == 1
    assert skus.get(row.id).unit_cost is None
    bad = [SupplierSkuBulkItemInput(str(uuid.uuid4()), "NEW", "1"),
           SupplierSkuBulkItemInput("nope", "X")]
    assert raised_text(ValueError, lambda: skus.bulk_upsert(supplier.id, bad)) == (
        "Invalid product UUID")
    assert raised_text(ValueError, lambda: skus.bulk_upsert("nope", bad)) == "Invalid supplier UUID"
    assert len(skus.list()) == 1
    with pytest.raises(TypeError):
        skus.bulk_upsert(supplier.id, "KK")
    with pytest.raises(TypeError):
        skus.bulk_upsert(supplier.id, [line()])


def test_supplier_to_warranty(store):
    orders = store.purchase_orders
    supplier = orders.create_supplier("Parts Co", phone="555")
    order = orders.create(supplier.id)
    for step in [lambda: orders.submit(order.id), lambda: orders.approve(order.id, "lead"),
                 lambda: orders.send(order.id)]:
        step()
    assert orders.get(order.id).status == "sent"
    product = str(uuid.uuid4())
    bom = store.bom.create("Bike", product)
    store.bom.add_component(bom.id, "Wheel", 2)
    assert store.bom.activate(bom.id).status == "active"
    work = store.work_orders.create(product, 2, bom_id=bom.id)
    store.work_orders.start(work.id)
    assert store.work_orders.complete(work.id, 2).status == "completed"
    warranty = store.warranties.create(str(uuid.uuid4()), product_id=product)
    claim = store.warranties.create_claim(warranty.id, "Wobbly wheel")
    store.warranties.approve_claim(claim.id)
    assert store.warranties.complete_claim(claim.id, "repair").status == "completed"
