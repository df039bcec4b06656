"""Customers: creation with its field checks, reading, listing and counting."""

import sqlite3
import sys
import uuid

import pytest

from veltrane_embedded import Commerce, Customer, Customers

has_notes = sys.version_info >= (3, 11)


@pytest.fixture
def customers():
    return Commerce(":memory:").customers


def test_create_stores_the_fields_as_given(customers):
    created = customers.create("ada@example.com", "Ada", "Lovelace", phone="+44 20 7946 0958",
                               accepts_marketing=True)
    assert type(created) is Customer
    assert str(uuid.UUID(created.id)) == created.id
    assert (created.email, created.first_name, created.last_name) == (
        "ada@example.com", "Ada", "Lovelace")
    assert created.phone == "+44 20 7946 0958"
    assert created.status == "active"
    assert created.accepts_marketing is True
    assert created.created_at == created.updated_at and created.created_at.endswith("+00:00")
    assert created.full_name == "Ada Lovelace"
    assert repr(created) == f"Customer(id='{created.id}', email='ada@example.com', name='Ada Lovelace')"
    assert str(created) == repr(created)
    plain = customers.create("bob@example.com", "Bob", "O'Brien")
    assert plain.phone is None and plain.accepts_marketing is False
    assert repr(plain).endswith("name='Bob O'Brien')")


@pytest.mark.parametrize(
    "email, first, last, phone, text",
    [
        ("   ", "Ada", "L", None, "email - cannot be empty"),
        ("ada.example.com", "Ada", "L", None, "email - must be a valid email address"),
        ("ada@example.com", " ", "\t", None, "first_name - cannot be empty"),
        ("ada@example.com", "Ada", "\u2003", None, "last_name - cannot be empty"),
        ("ada@example.com", "Ada", "L", "", "phone - cannot be empty if provided"),
        ("ada@example.com", "A" * 101, "L", None, "customer.first_name - cannot exceed 100 characters"),
    ],
)
def test_refused_fields_report_the_first_problem(customers, email, first, last, phone, text):
    with pytest.raises(RuntimeError) as info:
        customers.create(email, first, last, phone=phone)
    assert str(info.value) == "Failed to create customer: Invalid input: " + text
    assert customers.count() == 0


def test_repository_rules_and_duplicates(customers):
    with pytest.raises(RuntimeError) as info:
        customers.create("ada@example.com", "Ada", "L", phone="call me")
    assert str(info.value) == (
        "Failed to create customer: Validation error: Phone number contains invalid characters")
    # Blanks around the address pass the checks and are kept.
    padded = customers.create(" ada@example.com ", "Ada", "L")
    assert padded.email == " ada@example.com "
    customers.create("Ada@Example.com", "Ada", "L")
    customers.create("ada@example.com", "Ada", "L")
    with pytest.raises(RuntimeError) as info:
        customers.create("ada@example.com", "Other", "Person")
    assert str(info.value) == "Failed to create customer: Email already exists: ada@example.com"
    assert customers.count() == 3


def test_argument_kinds(customers):
    with pytest.raises(TypeError) as info:
        customers.create("ada@example.com", "Ada", "L", accepts_marketing=1)
    if has_notes:
        assert info.value.__notes__ == ["while processing 'accepts_marketing'"]
    with pytest.raises(TypeError):
        customers.create("ada@example.com", "Ada", None)
    with pytest.raises(TypeError):
        customers.get(uuid.uuid4())
    with pytest.raises(TypeError):
        customers.count(1)
    assert customers.count() == 0


def test_get_by_any_uuid_form_and_by_exact_email(customers):
    created = customers.create("ada@example.com", "Ada", "L")
    u = uuid.UUID(created.id)
    for form in (created.id, created.id.upper(), u.hex, "{" + created.id + "}", u.urn):
        assert customers.get(form).email == "ada@example.com"
    assert customers.get(str(uuid.uuid4())) is None
    for bad in ("", "not-a-uuid", " " + created.id):
        with pytest.raises(ValueError) as info:
            customers.get(bad)
        assert str(info.value) == "Invalid UUID"
    assert customers.get_by_email("ada@example.com").id == created.id
    assert customers.get_by_email("ADA@example.com") is None
    assert customers.get_by_email(" ada@example.com") is None


def test_list_is_newest_first_and_leaves_out_deleted_customers(tmp_path):
    path = str(tmp_path / "store.db")
    customers = Commerce(path).customers
    made = [customers.create(f"c{i}@example.com", f"C{i}", "Last") for i in range(3)]
    assert [c.email for c in customers.list()] == [c.email for c in reversed(made)]
    with sqlite3.connect(path) as db:
        db.execute("UPDATE customers SET status = 'deleted' WHERE id = ?", (made[0].id,))
        db.execute("UPDATE customers SET last_name = '' WHERE id = ?", (made[1].id,))
    assert [c.email for c in customers.list()] == ["c2@example.com", "c1@example.com"]
    assert customers.count() == 2
    assert customers.get(made[0].id).status == "deleted"
    assert customers.get(made[1].id).full_name == "C1 "


def test_method_signatures_and_docs():
    expected = {
        "create": ("($self, email, first_name, last_name, phone=None, accepts_marketing=None)",
                   "Create a new customer."),
        "get": ("($self, id)", "Get a customer by ID."),
        "get_by_email": ("($self, email)", "Get a customer by email."),
        "list": ("($self)", "List all customers."),
        "count": ("($self)", "Count customers."),
    }
    assert Customers.__doc__ == "Customer management operations."
    for name, (signature, summary) in expected.items():
        method = getattr(Customers, name)
        assert method.__text_signature__ == signature
        assert method.__doc__.splitlines()[0] == summary
    assert "    accepts_marketing: Marketing opt-in (optional, default False)" in (
        Customers.create.__doc__)
    assert Customer.__doc__ == "Customer data returned from operations."
    assert Customer.full_name.__doc__ == "Get the full name."
    assert [n for n in dir(Customer) if not n.startswith("_")] == sorted(
        ["id", "email", "first_name", "last_name", "phone", "status", "accepts_marketing",
         "created_at", "updated_at", "full_name"])


def test_records_are_read_only_and_outlive_the_store():
    customers = Commerce(":memory:").customers
    created = customers.create("ada@example.com", "Ada", "L")
    del customers
    with pytest.raises(AttributeError):
        created.email = "x"
    with pytest.raises(TypeError):
        Customer()
    assert created.email == "ada@example.com"
