"""GeneralLedgerApi: accounts, periods, journal entries, the trial balance, the revaluation and
the month-end close."""

import json
import sqlite3

import pytest

import veltrane_embedded
from ledger_books import books_with_depreciation, today
from veltrane_embedded import (CloseMonthReport, CloseMonthStep, Commerce, GlAccount, GlPeriod,
                               JournalEntry, RevaluationResult, TrialBalance)

hooks = getattr(veltrane_embedded, "_test_hooks", None)
needs_hooks = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")
MISSING = "00000000-0000-4000-8000-000000000001"


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def gl(store):
    return store.general_ledger


def published(store):
    return [{k: v for k, v in json.loads(text).items() if k != "timestamp"}
            for text in hooks.published_events(store)]


def steps(report):
    return [(s.status, s.entry_count, s.total_amount, s.warnings)
            for s in (report.depreciation, report.revenue_recognition, report.fx_revaluation,
                      report.period_close)]


def january(gl, open_it=True):
    period = gl.create_period("Jan 2024", 2024, 1, "2024-01-01", "2024-01-31")
    return gl.open_period(period.id) if open_it else period


def test_accounts(gl):
    chart = gl.initialize_chart_of_accounts()
    assert len(chart) == 13 and all(type(a) is GlAccount for a in chart)
    assert gl.initialize_chart_of_accounts() == []
    cash = gl.get_account_by_number("1010")
    assert (cash.name, cash.account_type, cash.status, cash.current_balance) == (
        "Cash", "Asset", "Active", 0.0)
    assert gl.get_account_by_number("1010 ") is None
    created = gl.create_account("6100", "Rent", "EXPENSE", description="Office")
    assert (created.account_type, created.account_number) == ("Expense", "6100")
    for form in (created.id, created.id.upper(), created.id.replace("-", ""),
                 "{" + created.id + "}"):
        assert gl.get_account(form).id == created.id
    assert gl.get_account(MISSING) is None
    assert [a.account_number for a in gl.list_accounts()][-2:] == ["5900", "6100"]
    with pytest.raises(RuntimeError) as raised:
        gl.create_account("6100", "Rent again", "expense")
    assert not str(raised.value).startswith("Failed to")


@pytest.mark.parametrize("call, error, text", [
    (lambda gl: gl.create_account("7000", "Cars", "vehicles"), ValueError,
     "Invalid account_type (expected asset, liability, equity, revenue, or expense)"),
    (lambda gl: gl.get_account("nope"), ValueError, "Invalid UUID"),
    (lambda gl: gl.get_journal_entry("nope"), ValueError, "Invalid UUID"),
    (lambda gl: gl.post_journal_entry("nope", "me"), ValueError, "Invalid UUID"),
    (lambda gl: gl.get_trial_balance("31/01/2024"), ValueError,
     "Invalid as_of_date date (expected YYYY-MM-DD)"),
    (lambda gl: gl.create_period("P", 2024, 1, "2024/01/01", "x"), ValueError,
     "Invalid start_date date (expected YYYY-MM-DD)"),
    (lambda gl: gl.create_period("P", 2024, 1, "2024-01-01", "2024-02-30"), ValueError,
     "Invalid end_date date (expected YYYY-MM-DD)"),
    (lambda gl: gl.create_period("P", 2**31, 1, "2024-01-01", "2024-01-31"), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda gl: gl.create_period("P", "2024", 1, "2024-01-01", "2024-01-31"), TypeError, None),
    (lambda gl: gl.open_period("nope"), ValueError, "Invalid UUID"),
    (lambda gl: gl.revalue("01-02-2024", "XYZ"), ValueError, "Invalid date format"),
    (lambda gl: gl.revalue("2024-02-01", "XYZ"), ValueError, "Invalid base currency code"),
    (lambda gl: gl.close_month("nope"), ValueError, "Invalid UUID"),
    (lambda gl: gl.close_month(MISSING, dry_run=1), TypeError, None),
    (lambda gl: gl.open_period(MISSING), RuntimeError, "Failed to open period: Record not found"),
    (lambda gl: gl.post_journal_entry(MISSING, "me"), RuntimeError, "Record not found"),
    (lambda gl: gl.close_month(MISSING), RuntimeError, "Failed to close month: Record not found"),
])
def test_refusals(gl, call, error, text):
    with pytest.raises(error) as raised:
        call(gl)
    if text is not None:
        assert str(raised.value) == text
    assert gl.list_accounts() == []


def test_periods_entries_and_trial_balance(gl):
    period = gl.create_period("Jan 2024", 2024, 1, "2024-01-01", "2024-01-31")
    assert type(period) is GlPeriod
    assert (period.period_name, period.fiscal_year, period.period_number, period.start_date,
            period.end_date, period.status, period.closed_by) == (
        "Jan 2024", 2024, 1, "2024-01-01", "2024-01-31", "future", None)
    with pytest.raises(RuntimeError) as raised:
        gl.create_period("Again", 2024, 1, "2024-01-01", "2024-01-31")
    assert str(raised.value).startswith("Failed to create period: Conflict: ")
    assert gl.create_period("Odd", 2024, 2, "2024-02-29", "2024-02-01").end_date == "2024-02-01"
    assert gl.open_period(period.id).status == "open"
    assert gl.open_period(period.id).status == "open"
    assert gl.get_journal_entry(MISSING) is None
    balance = gl.get_trial_balance()
    assert type(balance) is TrialBalance
    assert (balance.total_debits, balance.total_credits, balance.is_balanced) == (0.0, 0.0, True)
    assert gl.get_trial_balance("2024-01-31").is_balanced is True


@needs_hooks
def test_revaluation(store, gl):
    result = gl.revalue("2024-01-31", "eur")
    assert type(result) is RevaluationResult
    assert (result.as_of_date, result.base_currency, result.total_unrealized_gain_loss,
            result.lines, result.journal_entry) == ("2024-01-31", "EUR", "0", [], None)
    with pytest.raises(RuntimeError) as raised:
        gl.revalue("2024-01-31", "usdc")
    assert str(raised.value).startswith("Failed to revalue: Validation error: ")
    assert published(store) == []


@needs_hooks
def test_a_dry_run_writes_and_publishes_nothing(store, gl):
    period = january(gl)
    assets = store.fixed_assets
    asset = assets.create("Van", "vehicle", "2024-01-01", "1200", "0", 12, "straight_line",
                          in_service_date="2024-01-31")
    assets.generate_schedule(asset.id)
    before = published(store)
    report = gl.close_month(period.id, dry_run=True)
    assert type(report) is CloseMonthReport and type(report.depreciation) is CloseMonthStep
    assert (report.period_id, report.period_name, report.dry_run, report.closing_entry,
            report.period_status) == (period.id, "Jan 2024", True, None, "open")
    assert steps(report) == [("dry_run", 1, "100", []), ("dry_run", 0, "0", []),
                             ("skipped", 0, "0", []), ("dry_run", 0, "0", [])]
    assert report.depreciation is not report.depreciation
    assert assets.get(asset.id).accumulated_depreciation == "0"
    assert published(store) == before


@needs_hooks
def test_all_steps_skipped_still_announce_the_close(store, gl):
    period = january(gl)
    report = gl.close_month(period.id, skip_depreciation=True, skip_revenue_recognition=True,
                            skip_fx_revaluation=True, skip_period_close=True)
    assert steps(report) == [("skipped", 0, "0", [])] * 4
    assert (report.dry_run, report.closing_entry, report.period_status) == (False, None, "open")
    assert published(store) == [dict(
        type="month_end_close_completed", period_id=period.id, period_name="Jan 2024",
        depreciation_total="0", revenue_recognized_total="0", fx_unrealized_gain_loss="0",
        closing_entry_id=None)]


@needs_hooks
def test_depreciation_due_by_period_end_and_a_period_not_open(store, gl):
    assets = store.fixed_assets
    march = gl.create_period("Mar 2024", 2024, 3, "2024-03-01", "2024-03-31")  # never opened
    asset = assets.create("Van", "vehicle", "2024-01-01", "1200", "0", 12, "straight_line",
                          in_service_date="2024-01-31")
    assets.generate_schedule(asset.id)
    assets.create("Undated", "vehicle", "2024-01-01", "1200", "0", 12, "straight_line")
    unscheduled = assets.create("Desk", "furniture_and_fixtures", "2024-01-01", "600", "0", 6,
                                "straight_line", in_service_date="2024-01-01")
    # Entries 1 to 3 fall on 31 January, 29 February and 31 March.
    dry = gl.close_month(march.id, dry_run=True)
    assert dry.depreciation.entry_count == 3 and dry.depreciation.total_amount == "300"
    with pytest.raises(RuntimeError) as raised:
        gl.close_month(march.id)
    assert str(raised.value) == (
        "Failed to close month: Validation error: Period must be open to close")
    assert assets.get(asset.id).accumulated_depreciation == "300"
    schedule = assets.get_schedule(asset.id)
    assert [e.status for e in schedule.entries[:4]] == ["posted"] * 3 + ["scheduled"]
    assert [e["type"] for e in published(store)] == []
    # A rerun posts nothing twice and reports the asset without a schedule.
    report = gl.close_month(march.id, skip_period_close=True)
    assert steps(report)[0] == (
        "executed", 0, "0",
        [f"asset {unscheduled.asset_number}: no depreciation schedule generated"])


@needs_hooks
def test_every_in_service_asset_is_depreciated(store, gl):
    period = january(gl)
    assets = store.fixed_assets
    for n in range(501):
        asset = assets.create(f"Tool {n}", "equipment", "2024-01-01", "120", "0", 12,
                              "straight_line", in_service_date="2024-01-01")
        assets.generate_schedule(asset.id)
    report = gl.close_month(period.id, skip_period_close=True)
    assert (report.depreciation.entry_count, report.depreciation.total_amount) == (501, "5010")
    assert all(a.accumulated_depreciation == "10"
               for a in assets.list(limit=1000)) and len(assets.list(limit=1000)) == 501


@needs_hooks
def test_revaluation_step_warnings(store, gl):
    period = january(gl)
    gl.initialize_chart_of_accounts()
    store.currency.set_base_currency("usdc")
    for dry_run in (True, False):
        report = gl.close_month(period.id, dry_run=dry_run, skip_period_close=True)
        assert steps(report)[2] == (
            "skipped", 0, "0", ["store base currency USDC is not a valid ISO code"])


@needs_hooks
def test_a_revaluation_without_a_rate_skips_its_step(tmp_path):
    store, period, _ = books_with_depreciation(tmp_path / "books.db")
    gl = store.general_ledger
    gl.close_month(period.id, skip_fx_revaluation=True, skip_period_close=True)
    # Every USD account is foreign to a SEK store, and no rate joins the two.
    store.currency.set_base_currency("SEK")
    dry = gl.close_month(period.id, dry_run=True)
    assert steps(dry)[2] == ("dry_run", 11, "0", [])  # the posting accounts
    report = gl.close_month(period.id)
    status, count, total, warnings = steps(report)[2]
    assert (status, count, total, len(warnings)) == ("skipped", 0, "0", 1)
    assert warnings[0].startswith("fx revaluation skipped: No exchange rate available for ")
    assert (steps(report)[3][0], report.period_status) == ("executed", "closed")


@needs_hooks
def test_a_real_close_posts_the_closing_entry(tmp_path):
    store, period, asset = books_with_depreciation(tmp_path / "books.db")
    gl = store.general_ledger
    report = gl.close_month(period.id, closed_by="controller")
    assert steps(report) == [("executed", 1, "100", []), ("executed", 0, "0", []),
                             ("skipped", 0, "0", []), ("executed", 1, "100", [])]
    entry = report.closing_entry
    assert type(entry) is JournalEntry
    assert (entry.status, entry.entry_date, report.period_status) == (
        "Posted", today().isoformat(), "closed")
    assert gl.get_journal_entry(entry.id).entry_number == entry.entry_number
    assert gl.open_period(period.id).closed_by == "controller"
    events = [e for e in published(store) if e["type"] == "month_end_close_completed"]
    assert events == [dict(type="month_end_close_completed", period_id=period.id,
                           period_name=period.period_name, depreciation_total="100",
                           revenue_recognized_total="0", fx_unrealized_gain_loss="0",
                           closing_entry_id=entry.id)]
    with pytest.raises(RuntimeError) as raised:
        gl.close_month(period.id, skip_depreciation=True)
    assert str(raised.value) == (
        "Failed to close month: Validation error: Period must be open to close")
    assert len([e for e in published(store) if e["type"] == "month_end_close_completed"]) == 1


@needs_hooks
def test_revaluation_posts_its_adjustment_and_announces_it(tmp_path):
    store, period, _ = books_with_depreciation(tmp_path / "books.db")
    gl = store.general_ledger
    gl.close_month(period.id, skip_fx_revaluation=True, skip_period_close=True)
    store.currency.set_rate("USD", "SEK", 10.0)
    store.currency.set_base_currency("SEK")
    result = gl.revalue(today().isoformat())
    assert result.base_currency == "SEK" and result.journal_entry.status == "Posted"
    line = next(l for l in result.lines if l.account_number == "1590")
    assert (line.currency, line.normal_balance, line.foreign_balance, line.carrying_value,
            line.rate, line.revalued_value, line.adjustment) == (
        "USD", "debit", "-100", "-100", "10", "-1000", "-900")
    event = published(store)[-1]
    assert event == dict(type="fx_revaluation_posted", as_of_date=today().isoformat(),
                         base_currency="SEK",
                         total_unrealized_gain_loss=result.total_unrealized_gain_loss,
                         journal_entry_id=result.journal_entry.id)


def revaluations(store):
    return [e for e in published(store) if e["type"] == "fx_revaluation_posted"]


@needs_hooks
def test_revaluation_settles_when_the_gain_loss_account_is_foreign(tmp_path):
    # The chart was made before the base currency, so the gain/loss account 7900 is in USD as
    # well; the expense kept in SEK leaves every revaluation a gain or loss to book on 7900.
    store, period, _ = books_with_depreciation(tmp_path / "books.db")
    gl = store.general_ledger
    gl.close_month(period.id, skip_fx_revaluation=True, skip_period_close=True)
    with sqlite3.connect(str(tmp_path / "books.db")) as db:
        db.execute("UPDATE gl_accounts SET currency = 'SEK' WHERE account_number = '5100'")
    db.close()
    store.currency.set_rate("USD", "SEK", 10.0)
    store.currency.set_base_currency("SEK")
    as_of = today().isoformat()

    def run(rate=None):
        if rate is not None:
            store.currency.set_rate("USD", "SEK", rate)
        result = gl.revalue(as_of)
        adjusted = {l.account_number: l.adjustment for l in result.lines if l.adjustment != "0"}
        return adjusted, result.total_unrealized_gain_loss, result.journal_entry is not None

    assert run() == ({"1590": "-900"}, "-900", True)
    assert gl.get_account_by_number("7900").current_balance == -900.0
    for rate, expected in ((None, ({}, "0", False)), (None, ({}, "0", False)),
                           (11.0, ({"1590": "-100"}, "-100", True)),
                           (None, ({}, "0", False))):
        assert run(rate) == expected
    assert gl.get_account_by_number("7900").current_balance == -1000.0
    assert len(revaluations(store)) == 2
    # A month close at the unchanged rate finds nothing either.
    report = gl.close_month(period.id, skip_period_close=True)
    assert steps(report)[2] == ("executed", 0, "0", [])
    assert len(revaluations(store)) == 2


def test_deferred_revenue_due_by_period_end_is_recognized_once(store, gl):
    period = january(gl)
    revenue = store.revenue_recognition
    support = veltrane_embedded.PerformanceObligationInput(
        "Support", "300.00", "ratable_over_time", recognition_start="2024-01-01",
        recognition_end="2024-03-31")
    contract = revenue.create_contract("11111111-2222-4333-8444-555555555555", "300.00",
                                       "2024-01-01", [support])
    revenue.update_contract(contract.id, status="active")
    obligation = contract.obligations[0].id
    revenue.generate_schedule(obligation)
    assert steps(gl.close_month(period.id, dry_run=True))[1] == ("dry_run", 1, "100.00", [])
    report = gl.close_month(period.id, skip_period_close=True)
    assert steps(report)[1] == ("executed", 1, "100.00", [])
    assert revenue.get_schedule(obligation).recognized_total == "100.00"
    assert steps(gl.close_month(period.id, skip_period_close=True))[1] == (
        "executed", 0, "0", [])


def test_a_total_beyond_the_decimal_range_fails_the_close(store, gl):
    period = january(gl)
    for _ in range(2):
        asset = store.fixed_assets.create("Plant", "building", "2024-01-01",
                                          "70000000000000000000000000000", "0", 1,
                                          "straight_line", in_service_date="2024-01-01")
        store.fixed_assets.generate_schedule(asset.id)
    with pytest.raises(RuntimeError) as raised:
        gl.close_month(period.id, dry_run=True)
    assert str(raised.value) == "Failed to close month: Validation error: Decimal overflow"
    assert gl.open_period(period.id).status == "open"  # the store lock is free again
