import sys
import types

import pytest

import veltrane_embedded
from input_classes import INPUT_CLASSES, parameters, required_arguments, sample

NAMES = list(INPUT_CLASSES)
has_notes = sys.version_info >= (3, 11)


def cls_of(name):
    return getattr(veltrane_embedded, name)


def make(name, **overrides):
    spec = INPUT_CLASSES[name]
    return cls_of(name)(**{**required_arguments(spec), **overrides})


@pytest.mark.parametrize("name", NAMES)
def test_signature_docstring_and_fields(name):
    spec, cls = INPUT_CLASSES[name], cls_of(name)
    assert cls.__text_signature__ == spec.signature
    assert cls.__doc__ == spec.doc
    properties = [k for k, v in vars(cls).items() if isinstance(v, types.GetSetDescriptorType)]
    assert properties == [field for field, _ in spec.fields]
    for field, _ in spec.fields:
        assert getattr(cls, field).__doc__ == spec.field_docs.get(field)


@pytest.mark.parametrize("name", NAMES)
def test_keywords_in_any_order_read_back_under_their_own_names(name):
    spec = INPUT_CLASSES[name]
    values = {field: sample(kind) for field, kind in spec.fields}
    obj = cls_of(name)(**dict(reversed(values.items())))
    for field, value in values.items():
        assert getattr(obj, field) == value


@pytest.mark.parametrize("name", NAMES)
def test_positional_arguments_follow_the_signature(name):
    spec = INPUT_CLASSES[name]
    kinds = dict(spec.fields)
    params = [param for param, _ in parameters(spec)]
    obj = cls_of(name)(*[sample(kinds[p]) for p in params])
    for param in params:
        assert getattr(obj, param) == sample(kinds[param])


DEFAULTS = {"None": None, "False": False, "0": 0, "1.0": 1.0, "...": []}


@pytest.mark.parametrize("name", NAMES)
def test_omitted_parameters_take_their_defaults(name):
    spec = INPUT_CLASSES[name]
    obj = make(name)
    for param, default in parameters(spec):
        if default is not None:
            value = getattr(obj, param)
            assert value == DEFAULTS[default] and type(value) is type(DEFAULTS[default])


@pytest.mark.parametrize("name", NAMES)
def test_assignment(name):
    spec = INPUT_CLASSES[name]
    obj = make(name)
    for field, kind in spec.fields:
        before = getattr(obj, field)
        if spec.settable:
            setattr(obj, field, sample(kind, 1))
            assert getattr(obj, field) == sample(kind, 1)
            if kind.startswith("opt_"):
                setattr(obj, field, None)
                assert getattr(obj, field) is None
            with pytest.raises(AttributeError, match="^property has no deleter$"):
                delattr(obj, field)
        else:
            with pytest.raises(AttributeError, match="is not writable"):
                setattr(obj, field, sample(kind, 1))
            with pytest.raises(AttributeError, match="is not writable"):
                delattr(obj, field)
            assert getattr(obj, field) == before


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    def __float__(self):
        return 4.25


class Text(str):
    pass


# (field kind, given, read back)
ACCEPTED = [
    ("text", Text("sub"), "sub"),
    ("text", "", ""),
    ("text", "naïve 東京", "naïve 東京"),
    ("float", 10, 10.0),
    ("float", True, 1.0),
    ("float", Real(), 4.25),
    ("float", Index(3), 3.0),
    ("float", float("nan"), None),  # None: NaN compares unequal; checked below
    ("i32", True, 1),
    ("i32", Index(-5), -5),
    ("i32", 2147483647, 2147483647),
    ("i32", -2147483648, -2147483648),
    ("i64", 2**63 - 1, 2**63 - 1),
    ("opt_u32", 4294967295, 4294967295),
    ("opt_i32", -5, -5),
    ("texts", ("a", "b"), ["a", "b"]),
    ("texts", [], []),
]

# (field kind, given, exception)
REFUSED = [
    ("text", 5, TypeError),
    ("text", None, TypeError),
    ("text", b"bytes", TypeError),
    ("text", "\ud800", UnicodeEncodeError),
    ("opt_text", 5, TypeError),
    ("float", "1.5", TypeError),
    ("float", None, TypeError),
    ("float", 10**400, OverflowError),
    ("i32", 2.5, TypeError),
    ("i32", "7", TypeError),
    ("i32", None, TypeError),
    ("i32", 2**31, OverflowError),
    ("i32", -(2**31) - 1, OverflowError),
    ("i64", 2**63, OverflowError),
    ("opt_i32", 2**31, OverflowError),
    ("opt_u32", -1, OverflowError),
    ("opt_u32", 2**32, OverflowError),
    ("bool", 1, TypeError),
    ("bool", 0, TypeError),
    ("bool", None, TypeError),
    ("opt_bool", 1, TypeError),
    ("texts", "ab", TypeError),
    ("texts", ["a", 1], TypeError),
    ("texts", 5, TypeError),
    ("texts", {"a": 1}, TypeError),
]

# A settable field of each kind.
FIELD_OF_KIND = {
    "text": ("CreateOrderItemInput", "sku"),
    "opt_text": ("CreateOrderItemInput", "product_id"),
    "float": ("CreateOrderItemInput", "unit_price"),
    "i32": ("CreateOrderItemInput", "quantity"),
    "i64": ("LoyaltyTierInput", "min_points"),
    "opt_i32": ("FacetConfigInput", "sort_order"),
    "opt_u32": ("FacetConfigInput", "max_values"),
    "bool": ("CustomFieldDefinitionInput", "required"),
    "opt_bool": ("SearchFieldInput", "enabled"),
    "texts": ("LoyaltyTierInput", "perks"),
}


@pytest.mark.parametrize("kind, given, expected", ACCEPTED)
def test_kinds_accept(kind, given, expected):
    name, field = FIELD_OF_KIND[kind]
    through_constructor = getattr(make(name, **{field: given}), field)
    obj = make(name)
    setattr(obj, field, given)
    for value in (through_constructor, getattr(obj, field)):
        if expected is None:
            assert value != value
        else:
            assert value == expected and type(value) is type(expected)


@pytest.mark.parametrize("kind, given, error", REFUSED)
def test_kinds_refuse(kind, given, error):
    name, field = FIELD_OF_KIND[kind]
    with pytest.raises(error) as info:
        make(name, **{field: given})
    if has_notes:
        assert info.value.__notes__ == [f"while processing '{field}'"]
    obj = make(name)
    before = getattr(obj, field)
    with pytest.raises(error):
        setattr(obj, field, given)
    assert getattr(obj, field) == before


TYPE_ERROR_TEXTS = [
    ("CreateOrderItemInput", "sku", 5, TypeError, "'int' object is not an instance of 'str'"),
    ("CustomFieldDefinitionInput", "list", 1, TypeError,
     "'int' object is not an instance of 'bool'"),
    ("SynonymGroupInput", "synonyms", "abc", TypeError, "Can't extract `str` to `Vec`"),
    ("SynonymGroupInput", "synonyms", 3, TypeError, "expected a sequence, not 'int'"),
    ("CreateReturnItemInput", "quantity", 2**31, OverflowError,
     "out of range integral type conversion attempted"),
]


@pytest.mark.parametrize("name, field, given, error, message", TYPE_ERROR_TEXTS)
def test_conversion_error_texts(name, field, given, error, message):
    with pytest.raises(error) as info:
        make(name, **{field: given})
    assert str(info.value) == message


def test_the_first_refused_argument_in_parameter_order_is_reported():
    with pytest.raises(TypeError) as info:
        veltrane_embedded.CreateOrderItemInput(unit_price="x", quantity=2.5, name="n", sku="s")
    assert str(info.value) == "'float' object cannot be interpreted as an integer"


def test_numpy_booleans_count_as_flags():
    numpy = pytest.importorskip("numpy")
    obj = make("ChannelProductSyncItem", delete=numpy.bool_(True))
    assert obj.delete is True
    obj.delete = numpy.bool_(False)
    assert obj.delete is False


AddressArgs = dict(first_name="Ann", last_name="Lee", line1="1 Main St", city="Paris",
                   postal_code="75001", country="FR")

BINDING_ERRORS = [
    ("CreateReturnItemInput", (), {},
     "CreateReturnItemInput.__new__() missing 2 required positional arguments: "
     "'order_item_id' and 'quantity'"),
    ("CreateOrderItemInput", ("s",), {},
     "CreateOrderItemInput.__new__() missing 3 required positional arguments: "
     "'name', 'quantity', and 'unit_price'"),
    ("CreateReturnItemInput", ("id",), {},
     "CreateReturnItemInput.__new__() missing 1 required positional argument: 'quantity'"),
    ("CreateReturnItemInput", ("id", 1, 2), {},
     "CreateReturnItemInput.__new__() takes 2 positional arguments but 3 were given"),
    ("IngestLineItemInput", ("a", "1", None, 4), {},
     "IngestLineItemInput.__new__() takes from 2 to 3 positional arguments but 4 were given"),
    ("CreateReturnItemInput", ("id", 1), {"color": "red"},
     "CreateReturnItemInput.__new__() got an unexpected keyword argument 'color'"),
    ("CreateReturnItemInput", ("id", 1), {"quantity": 2},
     "CreateReturnItemInput.__new__() got multiple values for argument 'quantity'"),
]


@pytest.mark.parametrize("name, args, kwargs, message", BINDING_ERRORS)
def test_argument_binding_errors(name, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        cls_of(name)(*args, **kwargs)
    assert str(info.value) == message


def test_cart_address_text_form():
    address = veltrane_embedded.CartAddress(**AddressArgs)
    assert repr(address) == "CartAddress(name='Ann Lee', city='Paris')"
    assert str(address) == repr(address) and f"{address}" == repr(address)
    odd = veltrane_embedded.CartAddress(**{**AddressArgs, "first_name": "O'Brien",
                                           "last_name": "", "city": "a\\b\nc"})
    assert repr(odd) == "CartAddress(name='O'Brien ', city='a\\b\nc')"


def test_cart_address_optional_fields_default_to_none():
    address = veltrane_embedded.CartAddress(**AddressArgs)
    assert [address.company, address.line2, address.state, address.phone, address.email] == [
        None] * 5


def test_list_fields_give_a_new_list_on_every_read():
    tier = veltrane_embedded.LoyaltyTierInput("gold", perks=["a"])
    first = tier.perks
    first.append("b")
    assert tier.perks == ["a"] and tier.perks is not tier.perks
    with pytest.raises(TypeError):
        tier.perks = "single"
    with pytest.raises(TypeError):
        tier.perks = ["ok", 3]
    assert tier.perks == ["a"]


def test_content_is_stored_unjudged():
    item = veltrane_embedded.CreateReturnItemInput("not-a-uuid", 0)
    assert (item.order_item_id, item.quantity) == ("not-a-uuid", 0)
    rule = veltrane_embedded.SegmentRuleInput("f", "bogus", "")
    assert rule.operator == "bogus"
