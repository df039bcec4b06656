"""Billing and the books on an embedded store.

A customer with a credit line, an order with its invoice sent, a card payment for the order
with a partial refund, a credit memo, the receivables aging; then the ledger side: the chart of
accounts, an open month, a delivery van depreciated through the month close, and the trial
balance.

Invoices and bills made from Python carry no lines (their lines and manual journal entries
have no Python method), so the invoice below has a total of 0 and the receivables aging,
which ages open invoices, has nothing to count; the amounts that move money are the payments.
Nothing reaches the ledger either: depreciation is posted only when the auto-posting settings
ask for it, which Python cannot write, and no Python method posts payments or invoices. The
depreciation is kept on the asset, and the trial balance stays at 0.00.
"""
import datetime
import sys
from decimal import Decimal

from veltrane_embedded import Commerce, CreateOrderItemInput


def month_bounds(today):
    start = today.replace(day=1)
    end = (start + datetime.timedelta(days=32)).replace(day=1) - datetime.timedelta(days=1)
    return start, end


def main():
    commerce = Commerce(":memory:")

    grace = commerce.customers.create("grace@example.com", "Grace", "Hopper")
    account = commerce.credit.create_credit_account(grace.id, Decimal("500.00"),
                                                    payment_terms="net_30")
    print(f"credit account: limit {account.credit_limit:.2f}, available "
          f"{account.available_credit:.2f}, terms {account.payment_terms} ({account.status})")
    check = commerce.credit.check_credit(grace.id, Decimal("120.00"))
    print(f"credit check for 120.00: approved={check.approved}, "
          f"available {check.available_credit:.2f}")

    # Sales: an order for two books and its invoice, sent.
    commerce.inventory.create_item("BOOK-1", "Compilers, 2nd ed.", initial_quantity=10)
    order = commerce.orders.create(
        grace.id, [CreateOrderItemInput("BOOK-1", "Compilers, 2nd ed.", 2, Decimal("45.00"))])
    print("order:", order)
    invoice = commerce.invoices.create(grace.id, order_id=order.id,
                                       billing_email="ap@example.com")
    invoice = commerce.invoices.send(invoice.id)
    print("invoice:", invoice, "due", invoice.due_date[:10], "- no lines, so its total is 0")

    # A card payment for the order, completed, then part of it refunded. The method is one of
    # the words payments know (credit_card, debit_card, bank_transfer, paypal, crypto).
    payment = commerce.payments.create(Decimal("90.00"), currency="USD", order_id=order.id,
                                       customer_id=grace.id, payment_method="debit_card")
    payment = commerce.payments.complete(payment.id)
    print("payment:", payment, "by", payment.payment_method)
    refund = commerce.payments.create_refund(payment.id, Decimal("15.00"), reason="damaged cover")
    print("refund:", refund, "- it stays pending: no Python method completes a refund")

    memo = commerce.accounts_receivable.create_credit_memo(grace.id, Decimal("5.00"),
                                                           "late delivery")
    print(f"credit memo {memo.credit_memo_number}: {memo.amount:.2f} ({memo.status})")
    # The aging counts what open invoices still owe; the one invoice here has no lines.
    aging = commerce.accounts_receivable.get_aging_summary()
    print(f"receivables aging: current {aging.current:.2f}, 1-30 {aging.days_1_30:.2f}, "
          f"31-60 {aging.days_31_60:.2f}, 61-90 {aging.days_61_90:.2f}, "
          f"over 90 {aging.days_over_90:.2f}, total {aging.total:.2f} "
          "(the invoice has no lines, so it owes nothing)")

    # The books: a chart of accounts and this month open for postings.
    ledger = commerce.general_ledger
    chart = {a.account_number: a for a in ledger.initialize_chart_of_accounts()}
    print(f"chart of accounts: {len(chart)} accounts, e.g. 1010 {chart['1010'].name}, "
          f"4010 {chart['4010'].name}")
    start, end = month_bounds(datetime.date.today())
    period = ledger.create_period(start.strftime("%Y-%m"), start.year, start.month,
                                  start.isoformat(), end.isoformat())
    period = ledger.open_period(period.id)
    print(f"period {period.period_name}: {period.status}")

    # A van bought this month, written off over five years down to its salvage value.
    expense = ledger.create_account("5100", "Depreciation Expense", "expense")
    accumulated = ledger.create_account("1590", "Accumulated Depreciation", "asset")
    van = commerce.fixed_assets.create(
        "Delivery van", "vehicle", start.isoformat(), "36000.00", "6000.00", 60,
        "straight_line", asset_account_id=chart["1200"].id,
        accumulated_depreciation_account_id=accumulated.id,
        depreciation_expense_account_id=expense.id)
    van = commerce.fixed_assets.place_in_service(van.id, start.isoformat())
    schedule = commerce.fixed_assets.generate_schedule(van.id)
    first = schedule.entries[0]
    print(f"van: {van.status}, {len(schedule.entries)} monthly periods of {first.amount}, "
          f"total {schedule.total_depreciation}")

    # The month close, first as a dry run: what each step would post.
    report = ledger.close_month(period.id, dry_run=True)
    step = report.depreciation
    print(f"month close (dry run): depreciation {step.status}, {step.entry_count} entry, "
          f"{step.total_amount}")
    # The close records the month's depreciation on the asset; without auto-posting settings it
    # posts no journal entry.
    report = ledger.close_month(period.id, skip_period_close=True)
    van = commerce.fixed_assets.get(van.id)
    print(f"after the close: van book value {van.book_value}, "
          f"accumulated {van.accumulated_depreciation}")

    # No journal entry was made: the books stay empty.
    balance = ledger.get_trial_balance()
    print(f"trial balance: debits {balance.total_debits:.2f}, credits "
          f"{balance.total_credits:.2f}, balanced={balance.is_balanced}")
    print("  (no journal entries: Python cannot write the auto-posting settings that post "
          "depreciation, nor post payments or invoices)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
