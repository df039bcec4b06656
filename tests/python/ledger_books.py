"""A store on disk whose ledger posts depreciation automatically, so that a close has revenue
and expense activity to close. The posting configuration has no Python method; it is written
straight into the store's file."""

import datetime
import sqlite3
import uuid

from veltrane_embedded import Commerce


def today():
    return datetime.datetime.now(datetime.timezone.utc).date()


def books_with_depreciation(path):
    """A store with the standard chart, automatic depreciation posting, an FX gain and loss
    account and an open period that
    holds today (entries are dated today). Returns (store, period, asset)."""
    store = Commerce(str(path))
    gl = store.general_ledger
    chart = {a.account_number: a.id for a in gl.initialize_chart_of_accounts()}
    expense = gl.create_account("5100", "Depreciation Expense", "expense")
    accumulated = gl.create_account("1590", "Accumulated Depreciation", "asset")
    fx = gl.create_account("7900", "FX Gain/Loss", "revenue")
    now = datetime.datetime.now(datetime.timezone.utc).isoformat()
    with sqlite3.connect(str(path)) as db:
        db.execute(
            "INSERT INTO gl_auto_posting_config (id, config_name, cash_account_id, "
            "accounts_receivable_account_id, inventory_account_id, accounts_payable_account_id, "
            "sales_revenue_account_id, cogs_account_id, fx_gain_loss_account_id, "
            "auto_post_depreciation, created_at, updated_at) "
            "VALUES (?, 'books', ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
            (str(uuid.uuid4()), chart["1010"], chart["1100"], chart["1200"], chart["2010"],
             chart["4010"], chart["5010"], fx.id, now, now))
    db.close()
    day = today()
    start = day.replace(day=1)
    period = gl.create_period(f"{start:%b %Y}", day.year, day.month, start.isoformat(),
                              day.isoformat())
    gl.open_period(period.id)
    asset = store.fixed_assets.create(
        "Van", "vehicle", start.isoformat(), "1200", "0", 12, "straight_line",
        in_service_date=start.isoformat(), accumulated_depreciation_account_id=accumulated.id,
        depreciation_expense_account_id=expense.id)
    store.fixed_assets.generate_schedule(asset.id)
    return store, period, asset
