"""CurrencyOperations: exchange rates, conversion, store settings and formatting."""

import re
import sqlite3

import pytest

from veltrane_embedded import (Commerce, ConversionResult, ExchangeRate, SetExchangeRateInput,
                               StoreCurrencySettings)


@pytest.fixture
def currency():
    return Commerce(":memory:").currency


def bad_code(text):
    return f"Invalid currency code '{text}': Unknown currency code: {text}"


def settings_tuple(s):
    return (s.base_currency, s.enabled_currencies, s.auto_convert, s.rounding_mode)


def test_settings_defaults_and_changes(currency):
    s = currency.get_settings()
    assert type(s) is StoreCurrencySettings
    assert settings_tuple(s) == ("USD", ["USD", "EUR", "GBP"], True, "half_up")
    assert (currency.base_currency(), currency.is_enabled("gbp"), currency.is_enabled("JPY")) == (
        "USD", True, False)
    assert settings_tuple(currency.set_base_currency("jpy")) == (
        "JPY", ["USD", "EUR", "GBP"], True, "half_up")
    assert (currency.base_currency(), currency.is_enabled("JPY")) == ("JPY", False)
    updated = currency.update_settings("EUR", ["usd", "EUR", "usd", "CHF", "BTC"], False,
                                       "Half_Even")
    assert settings_tuple(updated) == ("EUR", ["USD", "EUR", "USD", "CHF", "BTC"], False,
                                       "half_even")
    # The list is replaced; the other three fields stay.
    assert settings_tuple(currency.enable_currencies(["GBP", "usdc"])) == (
        "EUR", ["GBP", "USDC"], False, "half_even")
    assert currency.enabled_currencies() == ["GBP", "USDC"]
    assert currency.update_settings("USD", []).auto_convert is True


@pytest.mark.parametrize("call, text", [
    (lambda c: c.update_settings("XYZ", ["EUR", "ABC"]), bad_code("ABC")),
    (lambda c: c.update_settings("XYZ", ["EUR"]), bad_code("XYZ")),
    (lambda c: c.update_settings("USD", ["EUR"], None, "half-up"),
     "Invalid rounding_mode (expected half_up, half_down, up, down, or half_even)"),
    (lambda c: c.enable_currencies(["EUR", " USD"]), bad_code(" USD")),
    (lambda c: c.set_base_currency("XYZ"), bad_code("XYZ")),
    (lambda c: c.is_enabled("US"), bad_code("US")),
])
def test_settings_refusals_change_nothing(currency, call, text):
    with pytest.raises(ValueError) as raised:
        call(currency)
    assert str(raised.value) == text
    assert settings_tuple(currency.get_settings()) == ("USD", ["USD", "EUR", "GBP"], True,
                                                       "half_up")


def rates(currency, **kw):
    return [(r.base_currency, r.quote_currency, r.rate) for r in currency.list_rates(**kw)]


def test_rates_are_stored_listed_derived_and_deleted(currency):
    first = currency.set_rate("sek", "NOK", 0.5)
    assert type(first) is ExchangeRate
    assert (first.base_currency, first.quote_currency, first.rate, first.source) == (
        "SEK", "NOK", 0.5, "manual")
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT.*\+00:00", first.rate_at)
    second = currency.set_rate("SEK", "NOK", 0.25, "ecb")
    assert (second.id, second.rate, second.source) == (first.id, 0.25, "ecb")
    currency.set_rate("DKK", "NOK", 2.0)
    currency.set_rate("SEK", "CZK", 0.0)
    currency.set_rate("SEK", "PLN", -3.0)
    assert rates(currency, base_currency="SEK") == [("SEK", "CZK", 0.0), ("SEK", "NOK", 0.25),
                                                    ("SEK", "PLN", -3.0)]
    assert rates(currency, quote_currency="nok") == [("DKK", "NOK", 2.0), ("SEK", "NOK", 0.25)]
    everything = rates(currency)
    assert everything == sorted(everything) and ("DKK", "NOK", 2.0) in everything
    assert [r.quote_currency for r in currency.get_rates_for("sek")] == ["CZK", "NOK", "PLN"]
    assert currency.get_rates_for("THB") == []
    identity = currency.get_rate("USD", "usd")
    assert (identity.id, identity.rate, identity.source) == (
        "00000000-0000-0000-0000-000000000000", 1.0, "identity")
    assert currency.get_rate("NOK", "SEK").rate == 4.0
    assert currency.get_rate("NOK", "PLN") is None
    currency.delete_rate(first.id)
    assert currency.get_rate("SEK", "NOK") is None
    with pytest.raises(RuntimeError) as raised:
        currency.delete_rate(first.id)
    assert str(raised.value) == "Failed to delete rate: Record not found"


def test_set_rates_reads_every_item_before_writing(currency):
    seeded = rates(currency)
    items = [SetExchangeRateInput("SEK", "NOK", 0.9), SetExchangeRateInput("SEK", "XYZ", 1.0)]
    with pytest.raises(ValueError) as raised:
        currency.set_rates(items)
    assert str(raised.value) == bad_code("XYZ")
    with pytest.raises(ValueError, match="^Invalid exchange rate$"):
        currency.set_rates([SetExchangeRateInput("SEK", "XYZ", float("nan"))])
    assert currency.set_rates([]) == []
    with pytest.raises(TypeError):
        currency.set_rates("SEK")
    with pytest.raises(TypeError):
        currency.set_rates([("SEK", "NOK", 1.0)])
    assert rates(currency) == seeded
    stored = currency.set_rates([SetExchangeRateInput("NOK", "SEK", 1.25, "feed"),
                                 SetExchangeRateInput("DKK", "SEK", 1.1)])
    assert [(r.base_currency, r.rate, r.source) for r in stored] == [
        ("NOK", 1.25, "feed"), ("DKK", 1.1, "manual")]


def test_set_rates_keeps_the_writes_before_a_failing_one(tmp_path):
    path = str(tmp_path / "store.db")
    currency = Commerce(path).currency
    with sqlite3.connect(path) as db:
        db.execute("CREATE TRIGGER refuse_gbp BEFORE INSERT ON exchange_rates "
                   "WHEN NEW.quote_currency = 'GBP' BEGIN SELECT RAISE(ABORT, 'refused'); END")
    db.close()
    with pytest.raises(RuntimeError) as raised:
        currency.set_rates([SetExchangeRateInput("SEK", "NOK", 0.5),
                            SetExchangeRateInput("SEK", "GBP", 0.75),
                            SetExchangeRateInput("SEK", "CHF", 0.9)])
    assert str(raised.value).startswith("Failed to set rates: ")
    assert "refused" in str(raised.value)
    assert rates(currency, base_currency="SEK") == [("SEK", "NOK", 0.5)]


@pytest.mark.parametrize("call, text", [
    (lambda c: c.set_rate("XYZ", "ABC", float("nan")), "Invalid exchange rate"),
    (lambda c: c.set_rate("USD", "EUR", float("inf")), "Invalid exchange rate"),
    (lambda c: c.set_rate("USD", "EUR", 1e29), "Invalid exchange rate"),
    (lambda c: c.set_rate("USD", "XYZ", 1.0), bad_code("XYZ")),
    (lambda c: c.set_rate("ABC", "XYZ", 1.0), bad_code("ABC")),
    (lambda c: c.get_rate("EUR", "XXX"), bad_code("XXX")),
    (lambda c: c.get_rates_for("XYZ"), bad_code("XYZ")),
    (lambda c: c.list_rates("USD", "usdx"), bad_code("usdx")),
    (lambda c: c.convert("XYZ", "ABC", float("nan")), "Invalid amount"),
    (lambda c: c.convert("USD", "XYZ", 1.0), bad_code("XYZ")),
    (lambda c: c.delete_rate("abc"), "Invalid UUID"),
    (lambda c: c.format(1e30, "USD"), "Invalid amount"),
    (lambda c: c.format(float("nan"), "XXX"), "Invalid amount"),
    (lambda c: c.format(1.0, "XXX"), bad_code("XXX")),
])
def test_argument_refusals(currency, call, text):
    seeded = rates(currency)
    with pytest.raises(ValueError) as raised:
        call(currency)
    assert str(raised.value) == text
    assert rates(currency) == seeded


def test_conversion(currency):
    same = currency.convert("EUR", "eur", 12.5)
    assert type(same) is ConversionResult
    assert (same.original_amount, same.converted_amount, same.rate, same.inverse_rate) == (
        12.5, 12.5, 1.0, 1.0)
    with pytest.raises(RuntimeError) as raised:
        currency.convert("USD", "SEK", 10.0)
    assert str(raised.value) == (
        "Failed to convert currency: Validation error: No exchange rate found for USD to SEK")
    currency.set_rate("SEK", "USD", 0.8)
    back = currency.convert("USD", "SEK", 10.0)
    assert (back.original_currency, back.target_currency, back.rate, back.inverse_rate,
            back.converted_amount) == ("USD", "SEK", 1.25, 0.8, 12.5)
    currency.set_rate("NOK", "PLN", 7e28)
    with pytest.raises(RuntimeError) as raised:
        currency.convert("NOK", "PLN", 7e28)
    assert str(raised.value) == "Failed to convert currency: Validation error: Decimal overflow"
    assert currency.convert("NOK", "PLN", 1).converted_amount == 7e28  # the lock is usable


@pytest.mark.parametrize("amount, code, text", [
    (10.5, "USD", "$10.5"),
    (100, "EUR", "\u20ac100"),
    (-5.25, "usd", "$-5.25"),
    (19.99, "USD", "$19.98999999999999843680598132"),
    (0.1, "EUR", "\u20ac0.1000000000000000055511151231"),
    (-0.0, "GBP", "\u00a3-0"),
    (5, "usdc", "USDC5"),
    (3, "JPY", "\u00a53"),
    (3, "PLN", "z\u01423"),
    (3, "AED", "\u062f.\u06253"),
    (3, "ETH", "\u039e3"),
])
def test_format(currency, amount, code, text):
    assert currency.format(amount, code) == text
