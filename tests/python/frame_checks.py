"""The call-frame checks every class family shares: text signatures and docstrings, the classes a
store hands out, 32-bit ranges, UUID forms, the poisoned lock and input rewritten during a call.
A test module lists its own cases and takes the tests from here, so one family cannot drift from
another."""

import inspect
import uuid

import pytest

import veltrane_embedded as ve

hooks = getattr(ve, "_test_hooks", None)
needs_hooks = pytest.mark.skipif(hooks is None, reason="needs a test build")

ID = str(uuid.uuid4())
OUT_OF_RANGE = "out of range integral type conversion attempted"
POISONED = "Lock error: poisoned lock: another task failed inside"

# Other spellings of a hyphenated lower-case UUID text that name the same record.
UUID_FORMS = [
    pytest.param(str.upper, id="upper"),
    pytest.param(lambda t: "{" + t + "}", id="braces"),
    pytest.param(lambda t: uuid.UUID(t).hex, id="simple"),
    pytest.param(lambda t: uuid.UUID(t).hex.upper(), id="simple-upper"),
    pytest.param(lambda t: uuid.UUID(t).urn, id="urn"),
]


@pytest.fixture
def store():
    return ve.Commerce(":memory:")


class RewritingSequence:
    """A sequence whose last item, when fetched, rewrites the first through `rewrite`: a call that
    copies each item as it fetches it keeps the first as it was then."""

    def __init__(self, items, rewrite):
        self.items, self.rewrite = items, rewrite

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        if index == len(self.items) - 1:
            self.rewrite(self.items[0])
        return self.items[index]


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return info.value


def raised_text(exc_type, call):
    return str(raised(exc_type, call))


def signature_test(methods):
    """A test over rows of (class, method, text signature, docstring after the signature)."""

    @pytest.mark.parametrize("cls, method, signature, doc", methods,
                             ids=[f"{c.__name__}.{m}" for c, m, _, _ in methods])
    def test(cls, method, signature, doc):
        function = getattr(cls, method)
        assert function.__text_signature__ == signature
        assert function.__doc__ == doc
        assert str(inspect.signature(function)) == \
            signature.replace("$self", "self, /").replace("=...", "=Ellipsis")

    return test


def public_methods(cls):
    return {m for m in dir(cls) if not m.startswith("_")}


def listed_methods(methods, cls):
    return {m for c, m, _, _ in methods if c is cls}


def check_store_classes(store, properties, methods, class_docs):
    """Each store property gives its class, a new object each time, with its class docstring;
    the class's public methods are exactly those `methods` lists for it."""
    for name, cls in properties.items():
        first, second = getattr(store, name), getattr(store, name)
        assert type(first) is cls and first is not second
        assert cls.__doc__ == class_docs[cls]
        assert public_methods(cls) == listed_methods(methods, cls)


def out_of_range_test(calls):
    """A test that each `call(store)` fails on a 32-bit argument out of range, before anything
    else about its arguments is read."""

    @pytest.mark.parametrize("call", calls)
    def test(store, call):
        assert str(raised(OverflowError, lambda: call(store))) == OUT_OF_RANGE

    return test


def check_poisoned_lock(store, calls):
    """After the store's lock is poisoned, every call is refused with the lock's text."""
    hooks.poison_lock(store)
    for call in calls:
        assert str(raised(RuntimeError, call)) == POISONED
