"""Companies: B2B accounts, their addresses and price overrides, and contacts."""

import sqlite3
import uuid

import pytest

from veltrane_embedded import (Commerce, Company, CompanyPriceOverride, CompanyShippingAddress,
                               Contact)

NO_COMPANY = ("Failed to create contact: Validation error: "
              "a contact must be linked to at least one company")


@pytest.fixture
def companies():
    return Commerce(":memory:").companies


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return info.value


def test_create_with_defaults_and_docs(companies):
    c = companies.create("Acme")
    assert type(c) is Company
    assert (c.status, c.currency, c.tags, c.metadata) == ("active", "USD", [], "null")
    assert (c.reference, c.email, c.phone, c.payment_terms_days) == (None, None, None, None)
    assert c.created_at == c.updated_at
    assert Company.currency.__doc__ == "ISO 4217 currency code"
    assert Company.status.__doc__ == "active, inactive"
    assert CompanyPriceOverride.price.__doc__ == "Exact decimal string"
    assert CompanyShippingAddress.country.__doc__ == "ISO 3166-1 alpha-2 country code"


@pytest.mark.parametrize("currency, stored", [("eur", "EUR"), ("XYZ", "XYZ"), ("uSd", "USD")])
def test_currency_letters(companies, currency, stored):
    assert companies.create("A", currency=currency).currency == stored


@pytest.mark.parametrize("currency", ["EU", "EURO", "E1R", "", "EÜR"])
def test_bad_currency(companies, currency):
    assert str(raised(ValueError, lambda: companies.create("A", currency=currency))) == \
        "Invalid currency code"
    assert companies.list() == []


def test_parse_orders_of_create_and_update(companies):
    assert str(raised(ValueError, lambda: companies.create("A", currency="EU", metadata="{"))) == \
        "Invalid currency code"
    c = companies.create("A", metadata='{"b":2,"a":1}', tags=("x",), payment_terms_days=True)
    assert (c.metadata, c.tags, c.payment_terms_days) == ('{"a":1,"b":2}', ["x"], 1)
    error = raised(ValueError, lambda: companies.update(c.id, currency="EU", metadata="{"))
    assert str(error).startswith("Invalid metadata JSON: ")
    assert str(raised(ValueError, lambda: companies.update(c.id, currency="EU", status="x"))) == \
        "Invalid currency code"
    error = raised(ValueError, lambda: companies.update("bad", status="disabled"))
    assert str(error).startswith("Invalid company UUID: ")
    assert str(raised(ValueError, lambda: companies.update(c.id, status="disabled"))) == \
        "Invalid company status: disabled"


def test_payment_terms(companies):
    assert companies.create("A", payment_terms_days=-5).payment_terms_days == -5
    raised(OverflowError, lambda: companies.create("A", payment_terms_days=2147483648))
    raised(TypeError, lambda: companies.create("A", payment_terms_days=1.5))
    assert len(companies.list()) == 1


def test_update_is_partial(companies):
    c = companies.create("Acme", reference="R1", tags=["a"], metadata="[1]", currency="eur")
    same = companies.update(c.id.upper())
    assert (same.name, same.reference, same.currency, same.tags, same.metadata) == (
        "Acme", "R1", "EUR", ["a"], "[1]")
    changed = companies.update(c.id, name="Acme Corp", reference="", currency="gbp",
                               payment_terms_days=30, status="INACTIVE", tags=[], metadata="null")
    assert (changed.name, changed.reference, changed.currency, changed.payment_terms_days) == (
        "Acme Corp", "", "GBP", 30)
    assert (changed.status, changed.tags, changed.metadata) == ("inactive", [], "null")
    assert str(raised(RuntimeError, lambda: companies.update(str(uuid.uuid4()), name="x"))) == \
        "Failed to update company: Record not found"


def test_list_search_and_order(companies):
    companies.create("acme corp")
    companies.create("Zeta", email="sales@acme.test")
    companies.create("50% off", reference="R")
    companies.create("abc")
    companies.update(companies.create("Idle").id, status="inactive")
    assert [c.name for c in companies.list()] == ["50% off", "Idle", "Zeta", "abc", "acme corp"]
    assert [c.name for c in companies.list(search="ACME")] == ["Zeta", "acme corp"]
    assert [c.name for c in companies.list(search="50%")] == ["50% off"]
    assert companies.list(search="a_c") == []
    assert len(companies.list(search="")) == 5
    assert [c.name for c in companies.list(status="inactive")] == ["Idle"]
    assert len(companies.list(status="Active", limit=2, offset=1)) == 2
    assert companies.list(limit=0) == []


def test_delete_and_contacts(companies):
    a = companies.create("A")
    b = companies.create("B")
    assert companies.delete(a.id) is None and companies.delete(a.id) is None
    assert companies.get(a.id) is None
    assert companies.list_addresses(a.id) == [] and companies.list_price_overrides(a.id) == []
    zed = companies.create_contact("zed", company_ids=[a.id.upper(), b.id])
    ann = companies.create_contact("Ann", last_name="Lee", company_ids=[uuid.UUID(a.id).hex, a.id])
    companies.create_contact("Bob", company_ids=[b.id])
    assert type(ann) is Contact
    assert ann.company_ids == [a.id, a.id]
    assert (ann.portal_enabled, ann.is_active, ann.last_name) == (False, True, "Lee")
    assert [c.first_name for c in companies.list_contacts(a.id)] == ["Ann", "zed"]
    assert companies.get_contact(zed.id).company_ids == [a.id, b.id]
    assert companies.get_contact(b.id) is None
    assert str(raised(ValueError, lambda: companies.get_contact("c"))).startswith(
        "Invalid contact UUID: ")


def test_contacts_need_good_company_ids(companies):
    for ids in (None, [], ()):
        assert str(raised(RuntimeError, lambda: companies.create_contact("A", company_ids=ids))) \
            == NO_COMPANY
    good = str(uuid.uuid4())
    error = raised(ValueError, lambda: companies.create_contact("A", company_ids=[good, "x"]))
    assert str(error).startswith("Invalid company_id UUID: ")
    assert companies.list_contacts(good) == []


def test_addresses_and_price_overrides_as_stored(tmp_path):
    path = str(tmp_path / "store.db")
    companies = Commerce(path).companies
    c = companies.create("A")
    product = str(uuid.uuid4())
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO company_shipping_addresses (id, company_id, label, line1, city, "
                   "country, is_default, created_at, updated_at) VALUES (?, ?, 'HQ', 'Main 1', "
                   "'Oslo', 'NO', 0, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')",
                   (str(uuid.uuid4()), c.id))
        db.execute("INSERT INTO company_shipping_addresses (id, company_id, line1, city, country, "
                   "is_default, created_at, updated_at) VALUES (?, ?, 'Dock 2', 'Bergen', 'NO', "
                   "1, '2024-02-01T00:00:00+00:00', '2024-02-01T00:00:00+00:00')",
                   (str(uuid.uuid4()), c.id))
        db.execute("INSERT INTO company_price_overrides (company_id, product_id, price, currency, "
                   "created_at, updated_at) VALUES (?, ?, '12.50', 'EUR', "
                   "'2024-01-01T00:00:00Z', '2024-01-01 10:00:00')", (c.id, product))
    db.close()
    default, other = companies.list_addresses(c.id)
    assert (default.line1, default.is_default, default.label, default.region) == (
        "Dock 2", True, None, None)
    assert (other.label, other.city, other.country, other.company_id) == ("HQ", "Oslo", "NO", c.id)
    (price,) = companies.list_price_overrides(c.id)
    assert (price.product_id, price.price, price.currency) == (product, "12.50", "EUR")
    assert price.updated_at == "2024-01-01T10:00:00+00:00"
    companies.delete(c.id)
    assert companies.list_addresses(c.id) == [] and companies.list_price_overrides(c.id) == []
