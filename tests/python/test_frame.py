"""The call frame, argument copies and borrow flags, through the test build's probes."""

import sys

import pytest

import veltrane_embedded

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")
has_notes = sys.version_info >= (3, 11)

ADDRESS = dict(first_name="Ann", last_name="Lee", line1="1 Main St", city="Paris",
               postal_code="75001", country="FR")


def item(sku="sku-1"):
    return veltrane_embedded.CreateOrderItemInput(sku, "Widget", 2, 9.5)


def test_domain_work_runs_under_the_store_mutex_and_arguments_are_converted_before():
    api = hooks.probe_api()
    seen = []

    class Amount:
        def __float__(self):
            seen.append(api.locked)
            return 1.5

    assert api.call(Amount(), "x") == ["1.5", "x", "locked"]
    assert seen == [False]
    assert api.locked is False


def test_unlocked_methods_run_without_the_store_mutex():
    api = hooks.probe_api()
    assert api.peek("x") == "x unlocked"
    assert api.peek(label="y") == "y unlocked"
    with pytest.raises(TypeError) as info:
        api.peek()
    assert str(info.value) == "_ProbeApi.peek() missing 1 required positional argument: 'label'"


def test_keywords_defaults_and_results():
    api = hooks.probe_api()
    assert api.call(amount=0.1) == ["0.1000000000000000055511151231", "", "locked"]
    assert api.call(2, label=None) == ["2", "", "locked"]
    assert api.count() == 2
    assert type(api.count()) is int


def test_failures_under_the_lock_are_raised_after_it_and_leave_the_store_usable():
    api = hooks.probe_api()
    with pytest.raises(ValueError) as info:
        api.call(float("inf"))
    assert str(info.value) == "Invalid amount: expected a finite decimal value"
    with pytest.raises(RuntimeError) as info:
        api.fail("bad input")
    assert str(info.value) == "Failed to run the probe: Validation error: bad input"
    with pytest.raises(RuntimeError) as info:
        api.fail_bare("bad input")
    assert str(info.value) == "Validation error: bad input"
    assert api.locked is False
    assert api.call(1.0)[2] == "locked"
    assert api.count() == 3


def test_domain_errors_of_free_functions():
    with pytest.raises(RuntimeError) as info:
        hooks.fail_in_domain("boom")
    assert str(info.value) == "Failed to probe the frame: Validation error: boom"
    with pytest.raises(RuntimeError) as info:
        hooks.fail_in_domain_bare("boom")
    assert str(info.value) == "Validation error: boom"


CALL_ERRORS = [
    (lambda api: api.call(), TypeError,
     "_ProbeApi.call() missing 1 required positional argument: 'amount'"),
    (lambda api: api.call(1.0, "a", "b"), TypeError,
     "_ProbeApi.call() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda api: api.call(1.0, colour="red"), TypeError,
     "_ProbeApi.call() got an unexpected keyword argument 'colour'"),
    (lambda api: api.call(1.0, amount=2.0), TypeError,
     "_ProbeApi.call() got multiple values for argument 'amount'"),
    (lambda api: api.count(1), TypeError, "_ProbeApi.count() takes no arguments (1 given)"),
    (lambda api: api.call("1.5"), TypeError, "must be real number, not str"),
    (lambda api: api.call(1.0, 5), TypeError, "'int' object is not an instance of 'str'"),
    (lambda api: hooks.parse_uuid_arg("x"), TypeError,
     "parse_uuid_arg() missing 1 required positional argument: 'name'"),
]


@pytest.mark.parametrize("call, error, message", CALL_ERRORS)
def test_argument_errors(call, error, message):
    api = hooks.probe_api()
    with pytest.raises(error) as info:
        call(api)
    assert str(info.value) == message
    assert api.count() == 0


def test_conversion_errors_name_the_parameter():
    if not has_notes:
        pytest.skip("exception notes need Python 3.11")
    api = hooks.probe_api()
    with pytest.raises(TypeError) as info:
        api.call(1.0, label=5)
    assert info.value.__notes__ == ["while processing 'label'"]


def test_a_type_error_wins_over_an_unreadable_text():
    # Conversion of every argument precedes the readers that run under the lock.
    with pytest.raises(TypeError):
        hooks.parse_uuid_arg("not a uuid", 5)


def test_method_introspection():
    cls = type(hooks.probe_api())
    assert cls.call.__text_signature__ == "($self, amount, label=None)"
    assert cls.call.__doc__ == "Runs under the lock."
    assert cls.count.__text_signature__ == "($self)"
    assert cls.locked.__doc__ == "Whether the store mutex is taken."
    assert hooks.parse_uuid_arg.__text_signature__ == "(text, name)"
    with pytest.raises(TypeError, match="cannot create 'builtins._ProbeApi' instances"):
        cls()
    with pytest.raises(AttributeError):
        hooks.probe_api().locked = True


def test_objects_of_one_state_share_it():
    first = hooks.probe_api()
    first.call(1.0)
    assert hooks.probe_api().count() == 0
    assert first.count() == 1


def test_input_objects_are_copied_when_a_call_reads_them():
    address = veltrane_embedded.CartAddress(**ADDRESS)
    copy = hooks.copy_cart_address(address)
    assert copy is not address
    assert [copy.first_name, copy.city, copy.email] == ["Ann", "Paris", None]
    original = item()
    copies = hooks.copy_order_items((original, original))
    original.sku = "changed"
    assert [c.sku for c in copies] == ["sku-1", "sku-1"]
    assert copies[0] is not copies[1]


@pytest.mark.parametrize("call, message", [
    (lambda: hooks.copy_order_items("abc"), "Can't extract `str` to `Vec`"),
    (lambda: hooks.copy_order_items(item()), "expected a sequence, not 'CreateOrderItemInput'"),
    (lambda: hooks.copy_order_items([item(), veltrane_embedded.CartAddress(**ADDRESS)]),
     "'CartAddress' object is not an instance of 'CreateOrderItemInput'"),
    (lambda: hooks.copy_cart_address(dict(ADDRESS)), "'dict' object is not an instance of "
                                                     "'CartAddress'"),
])
def test_foreign_input_objects_are_type_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_a_write_while_borrowed_is_refused_and_changes_nothing():
    obj = item()

    def write():
        obj.sku = "new"

    with pytest.raises(RuntimeError) as info:
        hooks.hold_shared_borrow(obj, write)
    assert str(info.value) == "Already borrowed"
    assert obj.sku == "sku-1"
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        hooks.hold_exclusive_borrow(obj, write)


def test_a_read_while_mutably_borrowed_is_refused():
    obj = item()
    address = veltrane_embedded.CartAddress(**ADDRESS)
    for target, read in [
        (obj, lambda: obj.sku),
        (address, lambda: repr(address)),
        (address, lambda: hooks.copy_cart_address(address)),
        (obj, lambda: hooks.copy_order_items([obj])),
    ]:
        with pytest.raises(RuntimeError) as info:
            hooks.hold_exclusive_borrow(target, read)
        assert str(info.value) == "Already mutably borrowed"


def test_shared_borrows_allow_reads_and_are_released():
    obj = item()
    assert hooks.hold_shared_borrow(obj, lambda: hooks.hold_shared_borrow(obj, lambda: obj.sku)) \
        == "sku-1"
    obj.sku = "after"
    assert obj.sku == "after"
