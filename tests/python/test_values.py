"""Value forms and argument readers, reached through the test build's probes."""

import gc
import uuid

import pytest

import veltrane_embedded

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")

BRACED = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"
CANONICAL = "6f9619ff-8b86-d011-b42d-00c04fc964ff"


@pytest.mark.parametrize("text", [
    CANONICAL,
    CANONICAL.upper(),
    CANONICAL.replace("-", ""),
    BRACED,
    "urn:uuid:" + CANONICAL,
    "urn:uuid:" + CANONICAL.upper(),
])
def test_uuid_shapes_read_back_as_lower_case_hyphenated_text(text):
    assert hooks.parse_uuid_arg(text, "order") == CANONICAL
    assert hooks.parse_optional_uuid_arg(text, "order") == CANONICAL


@pytest.mark.parametrize("text", [
    " " + CANONICAL,
    CANONICAL + " ",
    "6f9619ff8-b86-d011-b42d-00c04fc964ff",
    CANONICAL[:-1],
    CANONICAL + "0",
    CANONICAL.replace("-", "", 1),
    "{" + CANONICAL,
    "URN:UUID:" + CANONICAL,
    "6f9619ff-8b86-d011-b42d-00c04fc964fg",
    "",
])
def test_uuid_refusals(text):
    with pytest.raises(ValueError) as info:
        hooks.parse_uuid_arg(text, "order")
    message = str(info.value)
    assert message.startswith("Invalid order UUID: ") and len(message) > len("Invalid order UUID: ")
    with pytest.raises(ValueError) as info:
        hooks.parse_optional_uuid_arg(text, "customer")
    assert str(info.value) == "Invalid customer UUID"


def test_optional_readers_keep_none():
    assert hooks.parse_optional_uuid_arg(None, "customer") is None
    assert hooks.parse_optional_timestamp_arg(None, "starts_at") is None
    assert hooks.opt_decimal_from_py_float(None, "price") is None


def test_a_uuid_object_is_refused_as_a_wrong_type():
    with pytest.raises(TypeError):
        hooks.parse_uuid_arg(uuid.UUID(CANONICAL), "order")


@pytest.mark.parametrize("text, expected", [
    ("12.500", "12.500"),
    ("0.05", "0.05"),
    ("7", "7"),
    ("-0.00", "-0.00"),
    ("79228162514264337593543950335", "79228162514264337593543950335"),
    ("0.0000000000000000000000000001", "0.0000000000000000000000000001"),
])
def test_decimal_text_keeps_its_scale(text, expected):
    assert hooks.parse_decimal_arg(text, "quantity") == expected


@pytest.mark.parametrize("text", [
    "", "abc", "1e5", "1,5", "1_000", " 1", "1.2.3",
    "79228162514264337593543950336",
    "0.00000000000000000000000000001",
])
def test_decimal_text_refusals(text):
    with pytest.raises(ValueError) as info:
        hooks.parse_decimal_arg(text, "original_price")
    assert str(info.value) == "Invalid original_price decimal"


@pytest.mark.parametrize("value, expected", [
    (0.1, "0.1000000000000000055511151231"),
    (19.99, "19.98999999999999843680598132"),
    (2.5, "2.5"),
    (8.25, "8.25"),
    (5.0, "5"),
    (0.0, "0"),
    (-0.0, "0"),
    (1e-30, "0"),
    (-1.5, "-1.5"),
    (7e28, "69999999999999999280861413376"),
])
def test_floats_become_the_exact_decimal_of_their_binary_value(value, expected):
    assert hooks.opt_decimal_from_py_float(value, "unit_price") == expected


@pytest.mark.parametrize("value", [float("nan"), float("inf"), float("-inf"), 1e30, -1e29])
def test_float_refusals(value):
    with pytest.raises(ValueError) as info:
        hooks.opt_decimal_from_py_float(value, "unit_price")
    assert str(info.value) == "Invalid unit_price: expected a finite decimal value"


@pytest.mark.parametrize("text, expected", [
    ("19.99", 19.99),
    ("19.98999999999999843680598132", 19.99),
    ("0.1000000000000000055511151231", 0.1),
    ("0.00", 0.0),
    ("7", 7.0),
    ("-2.50", -2.5),
])
def test_decimal_float_form(text, expected):
    value = hooks.decimal_float_form(text)
    assert type(value) is float and value == expected


@pytest.mark.parametrize("text", ["2024-02-29", "2023-12-31", "0001-01-01"])
def test_dates(text):
    assert hooks.parse_date_arg(text, "due_date") == text


@pytest.mark.parametrize("text", [
    "2024-02-30", "2023-02-29", "2024-3-05", "2024-03-05T00:00:00", " 2024-03-05",
    "2024-03-05 ", "20240305", "",
])
def test_date_refusals(text):
    with pytest.raises(ValueError) as info:
        hooks.parse_date_arg(text, "due_date")
    assert str(info.value) == "Invalid due_date date (expected YYYY-MM-DD)"


@pytest.mark.parametrize("text, expected", [
    ("2024-03-05T14:07:09Z", "2024-03-05T14:07:09+00:00"),
    ("2024-03-05T16:07:09+02:00", "2024-03-05T14:07:09+00:00"),
    ("2024-03-05T10:07:09-04:00", "2024-03-05T14:07:09+00:00"),
    ("2024-03-05T14:07:09.12Z", "2024-03-05T14:07:09.120+00:00"),
    ("2024-03-05T14:07:09.123456Z", "2024-03-05T14:07:09.123456+00:00"),
    ("2024-03-05T14:07:09.000000001Z", "2024-03-05T14:07:09.000000001+00:00"),
    ("2024-03-05T14:07:09.000Z", "2024-03-05T14:07:09+00:00"),
    ("2016-12-31T23:59:59.999999999Z", "2016-12-31T23:59:59.999999999+00:00"),
])
def test_timestamps_are_read_into_utc(text, expected):
    assert hooks.parse_optional_timestamp_arg(text, "starts_at") == expected


@pytest.mark.parametrize("text", [
    "2024-03-05", "2024-03-05T14:07:09", "2024-03-05T25:00:00Z", "yesterday", "",
    "2016-12-31T23:59:60Z",
])
def test_timestamp_refusals(text):
    with pytest.raises(ValueError) as info:
        hooks.parse_optional_timestamp_arg(text, "starts_at")
    assert str(info.value) == "Invalid starts_at RFC 3339 timestamp"


@pytest.mark.parametrize("text, expected", [
    ('{"b": 1, "a": [1, 2]}', '{"a":[1,2],"b":1}'),
    ('{"k": 1, "k": 2}', '{"k":2}'),
    ('{"z": {"y": null, "x": true}}', '{"z":{"x":true,"y":null}}'),
    ('"text"', '"text"'),
    ("0.1", "0.1"),
    ("[]", "[]"),
])
def test_json_text_is_compact_with_sorted_keys(text, expected):
    assert hooks.parse_json_arg(text, "metadata") == expected


@pytest.mark.parametrize("text", ["", "[1,]", '{"a": 1,}', "{'a': 1}", "[1] x", "// c\n1",
                                  "[" * 100000])
def test_json_refusals_carry_the_readers_message(text):
    with pytest.raises(ValueError) as info:
        hooks.parse_json_arg(text, "metadata")
    message = str(info.value)
    assert message.startswith("Invalid metadata JSON: ")
    assert " at line " in message and " column " in message


@pytest.mark.parametrize("text, variant", [
    ("fixed_amount_off", "FixedAmountOff"),
    ("FIXED_AMOUNT_OFF", "FixedAmountOff"),
    ("bogo", "BuyXGetY"),
    ("BOGO", "BuyXGetY"),
    ("buy_x_get_y", "BuyXGetY"),
    ("free_shipping", "FreeShipping"),
    ("tiered_discount", "TieredDiscount"),
    ("bundle_discount", "BundleDiscount"),
    ("percentage_off", "PercentageOff"),
    ("first_order_discount", "PercentageOff"),
    ("gift_with_purchase", "PercentageOff"),
    (" free_shipping", "PercentageOff"),
    ("", "PercentageOff"),
])
def test_lenient_promotion_type(text, variant):
    assert hooks.parse_promotion_type(text) == variant


@pytest.mark.parametrize("value, text", [
    (100.0, "100"),
    (0.0, "0"),
    (-0.0, "-0"),
    (19.5, "19.5"),
    (0.1, "0.1"),
    (1234567.891, "1234567.891"),
    (1e21, "1" + "0" * 21),
    (1e-7, "0.0000001"),
    (-3.25, "-3.25"),
    (float("nan"), "NaN"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
])
def test_float_text_form(value, text):
    assert hooks.float_text(value) == text


ADDRESS = dict(first_name="Ann", last_name="Lee", line1="1 Main St", city="Paris",
               postal_code="75001", country="FR")


def probe(**overrides):
    args = dict(
        id=BRACED, created_at="2024-03-05T16:07:09+02:00", day="2024-03-05", amount=0.1,
        exact="12.500", count=-3, sequence=2**64 - 1, active=True,
        data='{"b": [1, 2], "a": null}', currency="usd", promotion_type="BOGO",
        line_quantities=["0.05", "7"],
    )
    args.update(overrides)
    return hooks.probe_record(**args)


def test_record_attributes_take_their_value_forms():
    record = probe(discount=19.99, note="hi", address=veltrane_embedded.CartAddress(**ADDRESS))
    assert record.id == CANONICAL
    assert record.created_at == "2024-03-05T14:07:09+00:00"
    assert record.day == "2024-03-05"
    assert record.amount == 0.1 and type(record.amount) is float
    assert record.exact == "12.500"
    assert (record.count, record.sequence, record.active) == (-3, 2**64 - 1, True)
    assert record.note == "hi"
    assert record.discount == 19.99
    assert record.data == '{"a":null,"b":[1,2]}'
    assert record.currency == "USD"
    assert record.promotion_type == "buy_x_get_y"
    assert record.promotion_type_lower == "buyxgety"
    assert record.promotion_type_name == "BuyXGetY"
    assert [(line.label, line.quantity) for line in record.lines] == [
        ("line 1", "0.05"), ("line 2", "7")]
    assert repr(record.address) == "CartAddress(name='Ann Lee', city='Paris')"


def test_absent_optional_attributes_read_none():
    record = probe()
    assert (record.note, record.discount, record.address) == (None, None, None)


def test_reads_make_new_objects():
    record = probe(address=veltrane_embedded.CartAddress(**ADDRESS))
    first, second = record.lines, record.lines
    assert first is not second and first[0] is not second[0]
    first.clear()
    assert len(record.lines) == 2
    assert record.address is not record.address
    assert record.id is not record.id


def test_record_text_form_writes_floats_and_integers_plainly():
    record = probe(amount=100.0)
    assert repr(record) == (f"_ProbeRecord(id='{CANONICAL}', amount=100 USD, count=-3, "
                            f"sequence={2**64 - 1}, type=buy_x_get_y)")
    assert str(record) == repr(record)
    assert repr(probe(amount=1e21)).startswith(f"_ProbeRecord(id='{CANONICAL}', amount=1{'0' * 21} USD")


def test_record_classes_are_read_only_snapshots():
    record = probe()
    cls = type(record)
    assert cls.__module__ == "builtins" and cls.__mro__ == (cls, object)
    assert cls.__doc__ == "A record with an attribute of every value form."
    assert cls.__text_signature__ is None
    assert cls.amount.__doc__ == "Money in float form"
    with pytest.raises(TypeError, match="cannot create 'builtins._ProbeRecord' instances"):
        cls()
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Derived", (cls,), {})
    with pytest.raises(AttributeError, match="is not writable"):
        record.count = 1
    with pytest.raises(AttributeError):
        record.undeclared = 1
    assert not gc.is_tracked(record)
    assert type(record.lines[0]).__doc__ is None


def test_reader_failures_inside_a_native_function_are_value_errors():
    with pytest.raises(ValueError, match="^Invalid id UUID: "):
        probe(id="nope")
    with pytest.raises(ValueError, match=r"^Invalid amount: expected a finite decimal value$"):
        probe(amount=float("nan"))
    with pytest.raises(ValueError, match="^Invalid quantity decimal$"):
        probe(line_quantities=["1", "x"])
