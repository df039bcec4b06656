"""The StockSnapshots API: capture, read, list and delete, with exact decimal strings."""

import re
import sqlite3
import sys
import uuid

import pytest

import veltrane_embedded
from frame_checks import OUT_OF_RANGE, RewritingSequence
from veltrane_embedded import CaptureStockLineInput, Commerce, StockSnapshots

has_notes = sys.version_info >= (3, 11)
UUID_TEXT = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$")
EMPTY_CAPTURE = ("Failed to capture stock snapshot: Validation error: "
                 "a stock snapshot requires at least one line")


@pytest.fixture
def snapshots():
    return Commerce(":memory:").stock_snapshots


def line(sku="A", on_hand="1", available="1", location=None, product_id=None):
    return CaptureStockLineInput(product_id or str(uuid.uuid4()), sku, on_hand, available,
                                 location)


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return info.value


@pytest.mark.parametrize(
    "method, signature, doc",
    [
        ("is_supported", "($self)",
         "Whether the stock-snapshots backend is available on this engine build."),
        ("capture", "($self, lines, label=None)",
         "Capture a new snapshot; totals are computed from the supplied lines."),
        ("get", "($self, id)", "Get a snapshot by ID."),
        ("latest", "($self)", "Most recent snapshot, if any."),
        ("list", "($self, limit=None, offset=None)", "List snapshots, newest first."),
        ("delete", "($self, id)", "Delete a snapshot."),
    ],
)
def test_signatures_and_docstrings(method, signature, doc):
    function = getattr(StockSnapshots, method)
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc


def test_class_and_attribute_docs():
    assert StockSnapshots.__doc__ == "Stock snapshot operations."
    snapshot, snapshot_line = veltrane_embedded.StockSnapshot, veltrane_embedded.StockSnapshotLine
    assert snapshot.__doc__ == ("A point-in-time inventory snapshot. Quantities are exact decimal "
                                "strings,\ntimestamps RFC3339.")
    assert snapshot_line.__doc__ == ("A single per-SKU line within a stock snapshot. Quantities "
                                     "are exact decimal\nstrings.")
    assert snapshot.total_skus.__doc__ == "Number of distinct SKUs captured"
    assert snapshot.total_units.__doc__ == "Exact decimal string"
    assert snapshot_line.quantity_on_hand.__doc__ == "Exact decimal string"
    assert snapshot_line.quantity_available.__doc__ == "Exact decimal string"


def test_is_supported(snapshots):
    assert snapshots.is_supported() is True


def test_capture_keeps_exact_decimals_and_orders_lines_by_sku(snapshots):
    product = str(uuid.uuid4())
    captured = snapshots.capture(
        [line("B", "2", "0.000", "bin-7"), line("A", "1.50", "-1.5", product_id=product.upper())],
        "month end")
    assert type(captured) is veltrane_embedded.StockSnapshot
    assert UUID_TEXT.match(captured.id)
    assert captured.label == "month end"
    assert captured.total_skus == 2
    assert captured.total_units == "3.50"
    assert RFC3339.match(captured.captured_at)
    a, b = captured.lines
    assert type(a) is veltrane_embedded.StockSnapshotLine
    assert (a.sku, a.quantity_on_hand, a.quantity_available, a.location) == ("A", "1.50", "-1.5",
                                                                            None)
    assert (b.sku, b.quantity_on_hand, b.quantity_available, b.location) == ("B", "2", "0.000",
                                                                            "bin-7")
    assert a.product_id == product
    assert a.stock_snapshot_id == b.stock_snapshot_id == captured.id
    assert UUID_TEXT.match(a.id) and a.id != b.id
    assert repr(captured).startswith("<builtins.StockSnapshot object at 0x")


def test_totals_count_every_line_and_sum_exactly(snapshots):
    captured = snapshots.capture([line("A", "0.1"), line("A", "0.20"),
                                  line("C", "12345678901234567890.12345678")])
    assert captured.label is None
    assert captured.total_skus == 3
    assert captured.total_units == "12345678901234567890.42345678"
    # Lines of one SKU come in no fixed order among themselves.
    assert sorted(x.quantity_on_hand for x in captured.lines) == [
        "0.1", "0.20", "12345678901234567890.12345678"]
    assert [x.sku for x in captured.lines] == ["A", "A", "C"]


def test_a_sum_beyond_the_decimal_range_is_refused(snapshots):
    big = "79228162514264337593543950335"
    error = raised(RuntimeError, lambda: snapshots.capture([line("A", big), line("B", "1")]))
    assert str(error) == "Failed to capture stock snapshot: Validation error: Decimal overflow"
    assert snapshots.latest() is None


def test_capture_without_lines(snapshots):
    assert str(raised(RuntimeError, lambda: snapshots.capture([]))) == EMPTY_CAPTURE
    assert str(raised(RuntimeError, lambda: snapshots.capture((), "x"))) == EMPTY_CAPTURE
    assert snapshots.list() == []


@pytest.mark.parametrize(
    "lines, text",
    [
        ([line(product_id="nope")], "Invalid product_id UUID"),
        ([line(product_id=" " + str(uuid.uuid4()))], "Invalid product_id UUID"),
        ([line(on_hand="1e3")], "Invalid quantity_on_hand decimal"),
        ([line(on_hand="")], "Invalid quantity_on_hand decimal"),
        ([line(available="one")], "Invalid quantity_available decimal"),
        ([line(product_id="nope", on_hand="x")], "Invalid product_id UUID"),
        ([line(on_hand="x"), line(product_id="nope")], "Invalid quantity_on_hand decimal"),
        ([line(), line(available="x"), line(on_hand="x")], "Invalid quantity_available decimal"),
    ],
)
def test_the_first_unreadable_line_decides(snapshots, lines, text):
    assert str(raised(ValueError, lambda: snapshots.capture(lines))) == text
    assert snapshots.latest() is None


def test_lines_argument_kinds(snapshots):
    assert snapshots.capture((line("A"), line("B"))).total_skus == 2
    error = raised(TypeError, lambda: snapshots.capture("AB"))
    assert str(error) == "Can't extract `str` to `Vec`"
    if has_notes:
        assert error.__notes__ == ["while processing 'lines'"]
    raised(TypeError, lambda: snapshots.capture(line()))
    error = raised(TypeError, lambda: snapshots.capture([line(), "A"]))
    assert str(error) == "'str' object is not an instance of 'CaptureStockLineInput'"
    raised(TypeError, lambda: snapshots.capture([line()], label=5))


def test_lines_are_copied_when_read(snapshots):
    def rewrite(first):
        first.quantity_on_hand = "9"
        first.sku = "Z"

    first = line("A", "5")
    captured = snapshots.capture(RewritingSequence([first, line("B", "1")], rewrite))
    assert (first.sku, first.quantity_on_hand) == ("Z", "9")
    for lines in (captured.lines, snapshots.get(captured.id).lines):
        assert [(x.sku, x.quantity_on_hand) for x in lines] == [("A", "5"), ("B", "1")]


def test_get_and_delete(snapshots):
    captured = snapshots.capture([line("A", "1.50")], "x")
    fetched = snapshots.get(captured.id.upper())
    assert (fetched.id, fetched.label, fetched.total_units) == (captured.id, "x", "1.50")
    assert fetched.captured_at == captured.captured_at
    assert [x.id for x in fetched.lines] == [x.id for x in captured.lines]
    assert snapshots.get(str(uuid.uuid4())) is None
    assert snapshots.delete(str(uuid.uuid4())) is None
    assert snapshots.delete(id=captured.id) is None
    assert snapshots.get(captured.id) is None
    for call in (lambda: snapshots.get("nope"), lambda: snapshots.delete(captured.id[:-1])):
        assert str(raised(ValueError, call)) == "Invalid stock snapshot UUID"


def test_latest_and_list(snapshots):
    assert snapshots.latest() is None
    first = snapshots.capture([line("A", "1.5"), line("B", "2")], "first")
    second = snapshots.capture([line("C", "7")], "second")
    assert snapshots.latest().id == second.id
    assert len(snapshots.latest().lines) == 1
    listed = snapshots.list()
    assert [s.id for s in listed] == [second.id, first.id]
    assert all(s.lines == [] for s in listed)
    assert (listed[1].total_skus, listed[1].total_units) == (2, "3.5")
    assert len(snapshots.get(first.id).lines) == 2
    assert [s.id for s in snapshots.list(offset=1)] == [first.id]
    assert [s.id for s in snapshots.list(limit=1)] == [second.id]
    assert snapshots.list(limit=0) == []


def test_latest_reports_a_failed_read(tmp_path):
    path = str(tmp_path / "store.db")
    snapshots = Commerce(path).stock_snapshots
    snapshots.capture([line()])
    with sqlite3.connect(path) as db:
        db.execute("DROP TABLE stock_snapshot_lines")
        db.execute("DROP TABLE stock_snapshots")
    db.close()
    error = raised(RuntimeError, snapshots.latest)
    assert str(error).startswith("Failed to get latest stock snapshot: Database error: ")


def test_list_limits(snapshots):
    for _ in range(1001):
        snapshots.capture([line()])
    assert len(snapshots.list()) == 500
    assert len(snapshots.list(limit=5000)) == 1000
    assert len(snapshots.list(limit=None, offset=1000)) == 1


BEYOND_64_BITS = "Python int too large to convert to C long"


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        (dict(limit=-1), OverflowError, OUT_OF_RANGE),
        (dict(offset=2**32), OverflowError, OUT_OF_RANGE),
        (dict(limit=2**63 - 1), OverflowError, OUT_OF_RANGE),
        (dict(limit=-2**63), OverflowError, OUT_OF_RANGE),
        (dict(limit=2**64), OverflowError, BEYOND_64_BITS),
        (dict(offset=-2**63 - 1), OverflowError, BEYOND_64_BITS),
        (dict(limit="5"), TypeError, None),
        (dict(offset=1.0), TypeError, None),
    ],
)
def test_list_argument_errors(snapshots, kwargs, error, text):
    value = raised(error, lambda: snapshots.list(**kwargs))
    if text is not None:
        assert str(value) == text
    if has_notes:
        assert value.__notes__ == [f"while processing '{next(iter(kwargs))}'"]
