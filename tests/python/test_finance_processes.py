"""Several processes closing one month, recognising one obligation or depreciating one asset at
once: each period is booked once, the ledger agrees with the registers, and the amounts the
processes announce add up to what is stored."""

import datetime
import json
import sqlite3
from decimal import Decimal

import pytest

from frame_checks import needs_hooks
from ledger_books import books_with_depreciation, today
from together import run_together
from veltrane_embedded import Commerce, PerformanceObligationInput

CUSTOMER = "11111111-2222-4333-8444-555555555555"

WORKER = r"""
import json, sys
import veltrane_embedded
mode, path, target, arg = sys.argv[1:5]
store = veltrane_embedded.Commerce(path)
print("ready", flush=True)
sys.stdin.readline()
out = {}
try:
    if mode == "close":
        report = store.general_ledger.close_month(
            target, skip_period_close=True, skip_depreciation=arg == "skip_depreciation")
        out["steps"] = [[s.entry_count, s.total_amount, s.warnings]
                        for s in (report.depreciation, report.revenue_recognition)]
    elif mode == "recognize":
        store.revenue_recognition.recognize(target, arg)
    elif mode == "complete":
        store.revenue_recognition.update_contract(target, status="completed")
    else:
        store.fixed_assets.post_depreciation(target, int(arg))
except RuntimeError as e:
    out["refused"] = str(e)
out["events"] = [json.loads(text) for text in veltrane_embedded._test_hooks.published_events(store)]
print(json.dumps(out))
"""


def run(path, calls):
    return [json.loads(out) for out in run_together(
        [(WORKER, [mode, path, target, arg]) for mode, target, arg in calls], 90)]


def events(results, kind):
    return [e for r in results for e in r["events"] if e["type"] == kind]


def total(values):
    return sum((Decimal(v) for v in values), Decimal(0))


def query(path, sql, *args):
    with sqlite3.connect(path) as db:
        rows = db.execute(sql, args).fetchall()
    db.close()
    return rows


def months_back(day, months):
    index = day.year * 12 + day.month - 1 - months
    return datetime.date(index // 12, index % 12 + 1, 1)


PRESSES = 8
# Several obligations, so that a close that reaches the recognition step late still meets some
# that another close is recognising.
OBLIGATIONS = 16
ROUNDS = 5  # the processes start together, yet how their reads interleave varies per round


def books(path):
    """The depreciation books plus PRESSES assets and OBLIGATIONS support obligations (two to a
    contract) that each have 11 monthly periods due by today, with revenue recognition posted to
    the ledger as well."""
    store, period, van = books_with_depreciation(path)  # the van has one period due
    gl = store.general_ledger
    unearned = gl.create_account("2400", "Unearned Revenue", "liability")
    query(str(path), "UPDATE gl_auto_posting_config SET auto_post_revenue_recognition = 1, "
          "unearned_revenue_account_id = ?", unearned.id)
    start = months_back(today(), 10).isoformat()
    expense, accumulated = (gl.get_account_by_number(n).id for n in ("5100", "1590"))
    assets = [van.id]
    for n in range(PRESSES):
        asset = store.fixed_assets.create(
            f"Press {n}", "machinery", start, "3600", "0", 36, "straight_line",
            in_service_date=start, accumulated_depreciation_account_id=accumulated,
            depreciation_expense_account_id=expense)
        store.fixed_assets.generate_schedule(asset.id)
        assets.append(asset.id)
    end = (months_back(today(), -2) - datetime.timedelta(days=1)).isoformat()
    revenue = store.revenue_recognition
    obligations = []
    for n in range(OBLIGATIONS // 2):
        support = [PerformanceObligationInput(f"Support {n}.{k}", "1200.00", "ratable_over_time",
                                              recognition_start=start, recognition_end=end)
                   for k in range(2)]
        contract = revenue.create_contract(CUSTOMER, "2400.00", start, support)
        revenue.update_contract(contract.id, status="active")
        for obligation in contract.obligations:
            revenue.generate_schedule(obligation.id)
            obligations.append(obligation.id)
    return store, period, assets, obligations


def assert_running_totals(announced, running_key):
    """Each announcement's running total is the one before it plus its own amount."""
    running = Decimal(0)
    for event in sorted(announced, key=lambda e: Decimal(e[running_key])):
        running += Decimal(event["amount"])
        assert Decimal(event[running_key]) == running


def ledger_sums(path, source, number):
    """(debits, credits) that the entries from `source` booked to account `number`."""
    rows = query(path, "SELECT l.debit_amount, l.credit_amount FROM gl_journal_entry_lines l "
                 "JOIN gl_journal_entries e ON e.id = l.journal_entry_id "
                 "WHERE e.source_document_type = ? AND l.account_number = ?", source, number)
    return total(r[0] for r in rows), total(r[1] for r in rows)


# Closes that depreciate first reach the recognition step at different moments: one may sleep
# on the write lock while another books the rest, and so never read a schedule that another is
# recognising. Closes that skip depreciation start that step together, each reading the first
# schedules before any of them has recognised one, which a report counted from those reads
# instead of from what its own transaction booked would show.
@needs_hooks
@pytest.mark.parametrize("skip_depreciation", [False, True], ids=["all_steps", "no_depreciation"])
@pytest.mark.parametrize("processes", [2, 4])
def test_closes_of_one_month_at_once_book_each_period_once(tmp_path, processes,
                                                           skip_depreciation):
    for round_ in range(ROUNDS):
        close_at_once(tmp_path / f"books{round_}.db", processes, skip_depreciation)


def close_at_once(file, processes, skip_depreciation):
    path = str(file)
    store, period, assets, obligations = books(file)
    skip = "skip_depreciation" if skip_depreciation else ""
    results = run(path, [("close", period.id, skip)] * processes)
    assert [r.get("refused") for r in results] == [None] * processes

    fixed = store.fixed_assets
    posted = [[e.status for e in fixed.get_schedule(a).entries].count("posted") for a in assets]
    assert posted == ([0] * (1 + PRESSES) if skip_depreciation else [1] + [11] * PRESSES)
    stored = total(fixed.get(a).accumulated_depreciation for a in assets)
    assert stored == Decimal(0 if skip_depreciation else 100 + 1100 * PRESSES)
    schedules = [store.revenue_recognition.get_schedule(o) for o in obligations]
    assert [[e.status for e in s.entries].count("recognized") for s in schedules] == \
        [11] * OBLIGATIONS
    assert [Decimal(s.recognized_total) for s in schedules] == [Decimal(1100)] * OBLIGATIONS
    revenue = Decimal(1100 * OBLIGATIONS)

    # Each run reports, and announces, only what it booked itself.
    steps = [r["steps"] for r in results]
    assert sum(s[0][0] for s in steps) == sum(posted)
    assert total(s[0][1] for s in steps) == stored
    assert sum(s[1][0] for s in steps) == 11 * OBLIGATIONS
    assert total(s[1][1] for s in steps) == revenue
    assert all(s[0][2] == [] and s[1][2] == [] for s in steps)
    closes = events(results, "month_end_close_completed")
    assert len(closes) == processes
    assert total(e["depreciation_total"] for e in closes) == stored
    assert total(e["revenue_recognized_total"] for e in closes) == revenue

    # The ledger holds what the registers hold, no more.
    assert ledger_sums(path, "fixed_asset_depreciation", "5100") == (stored, 0)
    assert ledger_sums(path, "fixed_asset_depreciation", "1590") == (0, stored)
    assert ledger_sums(path, "revenue_recognition", "2400") == (revenue, 0)

    # A further close books nothing more and closes the period.
    report = store.general_ledger.close_month(period.id, skip_depreciation=skip_depreciation)
    assert [(s.entry_count, s.total_amount) for s in (
        report.depreciation, report.revenue_recognition)] == [(0, "0"), (0, "0")]
    assert report.period_status == "closed"
    assert total(fixed.get(a).accumulated_depreciation for a in assets) == stored
    assert ledger_sums(path, "fixed_asset_depreciation", "5100") == (stored, 0)
    balance = store.general_ledger.get_trial_balance()
    assert balance.is_balanced and balance.total_debits == balance.total_credits


@needs_hooks
@pytest.mark.parametrize("processes", [2, 4])
def test_concurrent_recognitions_announce_what_each_recognised(tmp_path, processes):
    for round_ in range(ROUNDS):
        recognize_at_once(str(tmp_path / f"store{round_}.db"), processes)


def active_contract(path):
    revenue = Commerce(path).revenue_recognition
    support = PerformanceObligationInput("Support", "300.00", "ratable_over_time",
                                         recognition_start="2024-01-01",
                                         recognition_end="2024-03-31")
    contract = revenue.create_contract(CUSTOMER, "300.00", "2024-01-01", [support])
    revenue.update_contract(contract.id, status="active")
    obligation = contract.obligations[0].id
    revenue.generate_schedule(obligation)
    return revenue, contract, obligation


def recognize_at_once(path, processes):
    revenue, contract, obligation = active_contract(path)
    throughs = ["2024-03-31", "2024-02-29", "2024-03-31", "2024-01-31"][:processes]
    results = run(path, [("recognize", obligation, t) for t in throughs])
    assert [r.get("refused") for r in results] == [None] * processes

    announced = events(results, "revenue_recognized")
    assert total(e["amount"] for e in announced) == Decimal("300.00")
    assert revenue.get_schedule(obligation).recognized_total == "300.00"
    assert_running_totals(announced, "total_recognized")
    completed = events(results, "revenue_contract_completed")
    assert [e["contract_id"] for e in completed] == [contract.id]


@needs_hooks
@pytest.mark.parametrize("processes", [2, 4])
def test_a_contract_completed_by_racing_calls_is_announced_once(tmp_path, processes):
    for round_ in range(ROUNDS):
        path = str(tmp_path / f"store{round_}.db")
        revenue, contract, obligation = active_contract(path)
        calls = [("complete", contract.id, ""), ("recognize", obligation, "2024-03-31")] * 2
        results = run(path, calls[:processes])
        assert [r.get("refused") for r in results] == [None] * processes
        assert revenue.get_contract(contract.id).status == "completed"
        assert total(e["amount"] for e in events(results, "revenue_recognized")) == Decimal(300)
        completed = events(results, "revenue_contract_completed")
        assert [e["contract_id"] for e in completed] == [contract.id]


@needs_hooks
@pytest.mark.parametrize("processes", [2, 4])
def test_concurrent_depreciation_announces_what_each_posted(tmp_path, processes):
    for round_ in range(ROUNDS):
        depreciate_at_once(str(tmp_path / f"store{round_}.db"), processes)


def depreciate_at_once(path, processes):
    fixed = Commerce(path).fixed_assets
    asset = fixed.create("Van", "vehicle", "2024-01-01", "1200.00", "0", 12, "straight_line",
                         in_service_date="2024-01-01")
    fixed.generate_schedule(asset.id)
    # Five periods asked by each of four processes outrun the twelve scheduled.
    results = run(path, [("depreciate", asset.id, 5)] * processes)
    refusals = [r["refused"] for r in results if "refused" in r]
    assert refusals == ["Failed to post depreciation: Conflict: depreciation can only be posted "
                        "for in-service assets"] * (processes - min(processes, 3))

    stored = fixed.get(asset.id)
    expected = Decimal(100 * min(5 * processes, 12))
    assert Decimal(stored.accumulated_depreciation) == expected
    announced = events(results, "depreciation_posted")
    assert len(announced) == processes - len(refusals)
    assert total(e["amount"] for e in announced) == expected
    assert_running_totals(announced, "accumulated_depreciation")
    assert max(Decimal(e["accumulated_depreciation"]) for e in announced) == expected
