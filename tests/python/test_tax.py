"""TaxApi: jurisdictions, rates, exemptions, settings and the reference tables."""

import sqlite3
import uuid
from datetime import datetime, timedelta, timezone

import pytest

from veltrane_embedded import (CanadianTaxInfo, Commerce, EuVatInfo, TaxApi, TaxExemption,
                               TaxJurisdiction, TaxRate, TaxSettings, UsStateTaxInfo)

CATEGORY_TEXT = ("Invalid {} (expected standard, reduced, super_reduced, zero_rated, exempt, "
                 "digital, clothing, food, prepared_food, medical, educational, or luxury)")


@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "store.db")


@pytest.fixture
def store(path):
    return Commerce(path)


@pytest.fixture
def tax(store):
    return store.tax


def customer(store):
    return store.customers.create(f"{uuid.uuid4()}@example.com", "Ada", "Lovelace").id


def sql(path, statement, *args):
    with sqlite3.connect(path) as db:
        rows = db.execute(statement, args).fetchall()
    db.close()
    return rows


def count(path, table):
    return sql(path, f"SELECT COUNT(*) FROM {table}")[0][0]


# The store comes with real jurisdictions and rates; the tests work in a country of their own.
def jurisdiction(tax, code="ZZ-A", **kw):
    return tax.create_jurisdiction("Zedland A", code, "ZZ", **kw)


# ---- Reference tables ------------------------------------------------------------------------

def test_eu_vat_rows():
    de = TaxApi.get_eu_vat_info("de")
    assert type(de) is EuVatInfo
    assert (de.country_code, de.country_name, de.standard_rate, de.reduced_rate,
            de.super_reduced_rate, de.parking_rate) == ("DE", "Germany", 0.19, 0.07, None, None)
    ie = TaxApi.get_eu_vat_info(country_code="IE")
    assert (ie.reduced_rate, ie.super_reduced_rate, ie.parking_rate) == (0.135, 0.048, 0.135)
    assert TaxApi.get_eu_vat_info("fr").super_reduced_rate == 0.055
    assert TaxApi.get_eu_vat_info("GB").standard_rate == 0.20


def test_canadian_rows():
    on = TaxApi.get_canadian_tax_info("on")
    assert type(on) is CanadianTaxInfo
    assert (on.province_code, on.gst_rate, on.pst_rate, on.hst_rate, on.qst_rate,
            on.total_rate) == ("ON", 0.0, None, 0.13, None, 0.13)
    bc = TaxApi.get_canadian_tax_info("BC")
    assert (bc.gst_rate, bc.pst_rate, bc.total_rate) == (0.05, 0.07, 0.12)
    qc = TaxApi.get_canadian_tax_info("qc")
    assert (qc.province_name, qc.gst_rate, qc.qst_rate, qc.total_rate) == (
        "Quebec", 0.05, 0.09975, 0.14975)


def test_us_state_rows(tax):
    oregon = TaxApi.get_us_state_info("OR")
    assert type(oregon) is UsStateTaxInfo
    assert (oregon.state_name, oregon.state_rate) == ("Oregon", 0.0)
    flags = ("has_local_taxes", "origin_based", "tax_shipping", "tax_clothing", "tax_food",
             "tax_digital")
    assert [getattr(oregon, f) for f in flags] == [False] * 6
    ny = tax.get_us_state_info("ny")
    assert (ny.state_code, ny.state_rate) == ("NY", 0.04)
    assert [getattr(ny, f) for f in flags] == [True, False, True, False, False, True]
    ca = TaxApi.get_us_state_info(state_code="CA")
    assert (ca.state_rate, ca.origin_based) == (0.0725, True)
    assert ca is not TaxApi.get_us_state_info("CA")


@pytest.mark.parametrize("lookup, code", [
    (TaxApi.get_eu_vat_info, " DE"), (TaxApi.get_eu_vat_info, "DEU"),
    (TaxApi.get_eu_vat_info, ""), (TaxApi.get_eu_vat_info, "PL"),
    (TaxApi.get_canadian_tax_info, "YT"), (TaxApi.get_us_state_info, "NV"),
    (TaxApi.get_us_state_info, "C"),
])
def test_codes_outside_the_tables(lookup, code):
    assert lookup(code) is None


def test_lookups_refuse_non_text():
    for lookup in (TaxApi.get_eu_vat_info, TaxApi.get_us_state_info, TaxApi.is_eu_country):
        with pytest.raises(TypeError):
            lookup(None)


@pytest.mark.parametrize("code, member", [
    ("de", True), ("DE", True), ("Gr", True), ("SE", True), ("EL", False), ("GB", False),
    ("NO", False), ("CH", False), (" DE", False), ("DEU", False),
])
def test_is_eu_country(tax, code, member):
    assert TaxApi.is_eu_country(code) is member
    assert tax.is_eu_country(code) is member


# ---- Jurisdictions ---------------------------------------------------------------------------

def test_create_and_read_jurisdictions(tax):
    us = tax.create_jurisdiction("Zedland", "ZZ", "ZZ")
    assert type(us) is TaxJurisdiction
    assert (us.level, us.parent_id, us.postal_codes, us.active) == ("country", None, [], True)
    a = jurisdiction(tax, parent_id=us.id.upper(), level="State", state_code="A",
                     postal_codes=("94105", "90001"))
    assert (a.parent_id, a.level, a.state_code, a.postal_codes) == (
        us.id, "state", "A", ["94105", "90001"])
    assert jurisdiction(tax, "ZZ-X", level="province").level == "country"
    assert tax.get_jurisdiction(a.id).code == "ZZ-A"
    assert tax.get_jurisdiction(str(uuid.uuid4())) is None
    assert tax.get_jurisdiction_by_code("ZZ-A").id == a.id
    assert tax.get_jurisdiction_by_code("zz-a") is None
    assert [j.code for j in tax.list_jurisdictions(country_code="ZZ")] == ["ZZ", "ZZ-X", "ZZ-A"]
    assert [j.code for j in tax.list_jurisdictions("ZZ", level="province")] == ["ZZ", "ZZ-X"]
    assert tax.list_jurisdictions(country_code="zz") == []
    assert [j.code for j in tax.list_jurisdictions("ZZ", "A", active_only=True)] == ["ZZ-A"]


def test_jurisdiction_refusals(path, tax):
    jurisdiction(tax)
    with pytest.raises(RuntimeError) as e:
        jurisdiction(tax)
    assert str(e.value).startswith("Failed to create jurisdiction: Conflict: ")
    with pytest.raises(ValueError) as e:
        jurisdiction(tax, "ZZ-B", parent_id="not-a-uuid")
    assert str(e.value) == "Invalid parent_id UUID"
    with pytest.raises(ValueError) as e:
        tax.get_jurisdiction("x")
    assert str(e.value) == "Invalid UUID"
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        jurisdiction(tax, "ZZ-B", postal_codes="94105")
    assert len(tax.list_jurisdictions(country_code="ZZ")) == 1


# ---- Rates -----------------------------------------------------------------------------------

def test_create_rate_exact_and_read_back(path, tax):
    j = jurisdiction(tax)
    rate = tax.create_rate(j.id, 0.0825, "CA state", "2025-01-01", tax_type="VAT",
                           product_category="FOOD", description="d", is_compound=True,
                           priority=3, effective_to="2025-12-31")
    assert type(rate) is TaxRate
    assert (rate.rate, rate.tax_type, rate.product_category, rate.is_compound, rate.priority,
            rate.effective_from, rate.effective_to, rate.active) == (
        0.08250000000000002, "vat", "food", True, 3, "2025-01-01", "2025-12-31", True)
    assert sql(path, "SELECT rate FROM tax_rates WHERE id = ?", rate.id) == [
        ("0.0825000000000000038857805861",)]
    assert tax.get_rate(rate.id).name == "CA state"
    assert tax.get_rate(str(uuid.uuid4())) is None
    plain = tax.create_rate(j.id, 20, "Flat", "2025-01-01", tax_type="consumption tax")
    assert (plain.rate, plain.tax_type, plain.product_category, plain.effective_to) == (
        20.0, "sales_tax", "standard", None)
    assert tax.create_rate(j.id, -0.5, "Odd", "2025-06-01", effective_to="2025-01-01").rate == -0.5


def test_list_rates_filters(tax):
    a, b = jurisdiction(tax), jurisdiction(tax, "ZZ-B")
    tax.create_rate(a.id, 0.1, "B", "2025-01-01", priority=1)
    tax.create_rate(a.id, 0.1, "A", "2025-01-01", priority=1, product_category="food")
    tax.create_rate(b.id, 0.1, "C", "2025-01-01", priority=-1, tax_type="vat")
    ours = lambda rates: [r.name for r in rates if r.name in ("A", "B", "C")]
    assert ours(tax.list_rates()) == ["C", "A", "B"]
    assert [r.name for r in tax.list_rates(jurisdiction_id=a.id)] == ["A", "B"]
    assert ours(tax.list_rates(tax_type="nonsense")) == ["A", "B"]
    assert [r.name for r in tax.list_rates(product_category="FOOD", active_only=True)] == ["A"]


@pytest.mark.parametrize("kw, error, text", [
    (dict(jurisdiction_id="x"), ValueError, "Invalid jurisdiction UUID"),
    (dict(effective_from="2025-13-01"), RuntimeError, "Invalid date format: "),
    (dict(effective_from="2025/01/01"), RuntimeError, "Invalid date format: "),
    (dict(product_category="groceries"), ValueError, CATEGORY_TEXT.format("product_category")),
    (dict(rate=float("nan")), ValueError, "Invalid rate: expected a finite decimal value"),
    (dict(rate=float("inf")), ValueError, "Invalid rate: expected a finite decimal value"),
    (dict(effective_to="someday"), ValueError,
     "Invalid effective_to date (expected YYYY-MM-DD)"),
    (dict(priority=2**31), OverflowError, "out of range integral type conversion attempted"),
    (dict(is_compound=1), TypeError, None),
])
def test_create_rate_refusals(path, tax, kw, error, text):
    before = count(path, "tax_rates")
    args = dict(jurisdiction_id=jurisdiction(tax).id, rate=0.1, name="R",
                effective_from="2025-01-01")
    args.update(kw)
    with pytest.raises(error) as e:
        tax.create_rate(**args)
    if text is not None:
        assert str(e.value).startswith(text) if text.endswith(": ") else str(e.value) == text
    assert count(path, "tax_rates") == before


def test_rate_for_a_missing_jurisdiction_and_bad_list_filter(path, tax):
    with pytest.raises(RuntimeError) as e:
        tax.create_rate(str(uuid.uuid4()), 0.1, "R", "2025-01-01")
    assert str(e.value).startswith("Failed to create rate: ")
    with pytest.raises(ValueError) as e:
        tax.list_rates(jurisdiction_id="x")
    assert str(e.value) == "Invalid jurisdiction_id UUID"
    with pytest.raises(ValueError) as e:
        tax.get_rate("x")
    assert str(e.value) == "Invalid UUID"


# ---- Exemptions ------------------------------------------------------------------------------

def test_create_exemption_and_reads(store, tax):
    j = jurisdiction(tax)
    buyer = customer(store)
    ex = tax.create_exemption(buyer, "NON_PROFIT", "2025-01-01", certificate_number="C-1",
                              issuing_authority="IRS", jurisdiction_ids=[j.id.upper()],
                              exempt_categories=("Food", "medical"), expires_at="2999-01-01",
                              notes="n")
    assert type(ex) is TaxExemption
    assert (ex.exemption_type, ex.jurisdiction_ids, ex.exempt_categories, ex.effective_from,
            ex.expires_at, ex.verified, ex.active) == (
        "nonprofit", [j.id], ["food", "medical"], "2025-01-01", "2999-01-01", False, True)
    assert tax.create_exemption(buyer, "charity", "2025-01-01").exemption_type == "other"
    assert tax.get_exemption(ex.id).certificate_number == "C-1"
    assert tax.get_exemption(str(uuid.uuid4())) is None
    assert len(tax.get_customer_exemptions(buyer)) == 2
    assert tax.customer_is_exempt(buyer) is True
    assert tax.customer_is_exempt(str(uuid.uuid4())) is False


def test_exemptions_in_force_follow_the_calendar(path, store, tax):
    buyer = customer(store)
    today = datetime.now(timezone.utc).date()
    day = lambda n: (today + timedelta(days=n)).isoformat()
    tax.create_exemption(buyer, "resale", day(1))
    expired = tax.create_exemption(buyer, "resale", day(-9), expires_at=day(-1))
    inactive = tax.create_exemption(buyer, "resale", day(-9))
    sql(path, "UPDATE tax_exemptions SET active = 0 WHERE id = ?", inactive.id)
    assert tax.customer_is_exempt(buyer) is False
    assert tax.get_customer_exemptions(buyer) == []
    assert tax.get_exemption(expired.id).id == expired.id
    ends_today = tax.create_exemption(buyer, "resale", day(-9), expires_at=day(0))
    assert [e.id for e in tax.get_customer_exemptions(buyer)] == [ends_today.id]
    assert tax.customer_is_exempt(buyer) is True


@pytest.mark.parametrize("kw, error, text", [
    (dict(customer_id="x"), ValueError, "Invalid customer UUID"),
    (dict(effective_from="2025/01/01"), RuntimeError, "Invalid date format: "),
    (dict(jurisdiction_ids=[str(uuid.uuid4()), "nope"]), ValueError,
     "Invalid jurisdiction_ids UUID"),
    (dict(exempt_categories=["food", "snacks"]), ValueError,
     CATEGORY_TEXT.format("exempt_categories")),
    (dict(expires_at="2025/12/31"), ValueError, "Invalid expires_at date (expected YYYY-MM-DD)"),
    (dict(jurisdiction_ids="abc"), TypeError, "Can't extract `str` to `Vec`"),
])
def test_create_exemption_refusals(path, store, tax, kw, error, text):
    args = dict(customer_id=customer(store), exemption_type="resale",
                effective_from="2025-01-01")
    args.update(kw)
    with pytest.raises(error) as e:
        tax.create_exemption(**args)
    assert str(e.value).startswith(text) if text.endswith(": ") else str(e.value) == text
    assert count(path, "tax_exemptions") == 0


@pytest.mark.parametrize("call", [
    lambda t: t.get_exemption("x"), lambda t: t.get_customer_exemptions("x"),
    lambda t: t.customer_is_exempt("x"),
])
def test_exemption_ids_must_read(tax, call):
    with pytest.raises(ValueError) as e:
        call(tax)
    assert str(e.value) == "Invalid UUID"


# ---- Settings --------------------------------------------------------------------------------

def test_settings_switch(tax):
    first = tax.get_settings()
    assert type(first) is TaxSettings
    assert (first.id, first.enabled, first.calculation_method, first.compound_method,
            first.default_product_category, first.decimal_places) == (
        "00000000-0000-0000-0000-000000000000", True, "exclusive", "combined", "standard", 2)
    assert tax.is_enabled() is True
    off = tax.set_enabled(False)
    assert off.enabled is False and tax.is_enabled() is False
    on = tax.set_enabled(True)
    keep = ("calculation_method", "compound_method", "tax_shipping", "tax_handling",
            "tax_gift_wrap", "default_product_category", "rounding_mode", "decimal_places",
            "validate_addresses", "tax_provider", "created_at")
    assert [getattr(on, k) for k in keep] == [getattr(first, k) for k in keep]
    assert on.enabled is True
    with pytest.raises(TypeError):
        tax.set_enabled(1)


def test_set_enabled_writes_missing_settings(path, tax):
    sql(path, "DELETE FROM tax_settings")
    assert tax.set_enabled(False).enabled is False
    assert sql(path, "SELECT COUNT(*) FROM tax_settings") == [(1,)]
