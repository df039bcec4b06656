"""The Analytics API: report windows and buckets, figure conversions and argument checks, over a
file store whose rows are placed in time with sqlite3."""

import datetime
import math
import re
import sqlite3

import pytest

import veltrane_embedded
from veltrane_embedded import Analytics, Commerce, CreateOrderItemInput

hooks = getattr(veltrane_embedded, "_test_hooks", None)
OVERFLOW = "out of range integral type conversion attempted"


def stamp(days_ago, hours=0):
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=days_ago,
                                                                               hours=hours)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%f000+00:00")


class Shop:
    def __init__(self, path):
        self.path = str(path)
        self.store = Commerce(self.path)
        self.analytics = self.store.analytics
        self.customer = self.store.customers.create("buyer@example.com", "Bu", "Yer")

    def sql(self, statement, *args):
        with sqlite3.connect(self.path) as db:
            return db.execute(statement, args).fetchall()

    def order(self, days_ago, total, sku="MUG", quantity=1, status="pending"):
        made = self.store.orders.create(self.customer.id,
                                        [CreateOrderItemInput(sku, "Mug", 1, 1.0)])
        self.sql("UPDATE orders SET created_at = ?, total_amount = ?, status = ? WHERE id = ?",
                 stamp(days_ago, 1 if days_ago else 0), total, status, made.id)
        self.sql("UPDATE order_items SET quantity = ?, total = ? WHERE order_id = ?",
                 quantity, total, made.id)
        return made

    def sales(self, sku, *quantities, kind="sale"):
        item = self.store.inventory.create_item(sku, f"Item {sku}")
        row = self.sql("SELECT id FROM inventory_items WHERE sku = ?", sku)[0][0]
        for quantity in quantities:
            self.sql("INSERT INTO inventory_transactions (item_id, transaction_type, quantity, "
                     "created_at) VALUES (?, ?, ?, ?)", row, kind, quantity, stamp(1))
        return item


@pytest.fixture
def shop(tmp_path):
    return Shop(tmp_path / "shop.db")


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_signatures_and_class_doc():
    assert Analytics.__doc__ == "Business intelligence and forecasting operations."
    assert Analytics.revenue_forecast.__text_signature__ == (
        "($self, periods_ahead=None, granularity=None)")
    assert Analytics.product_performance.__doc__ == (
        "Get product performance with period comparison.")
    assert veltrane_embedded.RevenueForecast.__doc__ == "Revenue forecast."


@pytest.mark.parametrize(
    "period, revenue",
    [
        (None, 3.0), ("bogus", 3.0), ("", 3.0), (" today", 3.0), ("last30days", 3.0),
        ("TODAY", 1.0), ("Today", 1.0), ("LAST_7_DAYS", 3.0),
        ("this_quarter", 7.0), ("thisquarter", 7.0),
        # the 90 days before this quarter's window, not the same window again
        ("last_quarter", 8.0), ("LastQuarter", 8.0),
        ("last_year", 31.0), ("all", 63.0), ("ALL_TIME", 63.0),
    ],
)
def test_period_texts(shop, period, revenue):
    for days, total in [(0, "1"), (2, "2"), (40, "4"), (100, "8"), (200, "16"), (800, "32")]:
        shop.order(days, total)
    summary = shop.analytics.sales_summary(period)
    assert summary.total_revenue == revenue
    assert shop.analytics.sales_summary(period, 1).total_revenue == revenue


def test_granularity_texts(shop):
    shop.order(0, "5")
    shop.order(3, "7")
    day = re.compile(r"^\d{4}-\d\d-\d\d$")
    for granularity in [None, "fortnight", "DAILY"]:
        rows = shop.analytics.revenue_by_period("all", granularity)
        assert [r.revenue for r in rows] == [7.0, 5.0]
        assert all(day.match(r.period) for r in rows)
        assert all(r.period_start.endswith("+00:00") for r in rows)
    weekly = shop.analytics.revenue_by_period("all", "Weekly")
    assert all(re.match(r"^\d{4}-W\d\d$", r.period) for r in weekly)
    assert sum(r.order_count for r in weekly) == 2


def test_exact_amounts_read_back_as_their_floats(shop):
    shop.order(0, "19.99")
    assert shop.analytics.sales_summary("today").total_revenue == 19.99
    shop.order(0, "0.1")
    shop.order(0, "0.2")
    summary = shop.analytics.sales_summary("today")
    assert summary.total_revenue == 20.29 and summary.order_count == 3
    assert [p.revenue for p in shop.analytics.top_products("today")] == [20.29]
    other = Shop(shop.path + "2")
    other.order(0, "0.1")
    other.order(0, "0.2")
    assert other.analytics.sales_summary().total_revenue == 0.3


def test_counts_cross_whole(shop):
    shop.order(0, "3", sku="BULK", quantity=2**32 + 5)
    top = shop.analytics.top_products()
    assert [(p.sku, p.units_sold, p.order_count) for p in top] == [("BULK", 2**32 + 5, 1)]
    performance = shop.analytics.product_performance()
    assert [(p.sku, p.units_sold, p.previous_units_sold, p.previous_revenue,
             p.units_growth_percent, p.revenue_growth_percent) for p in performance] == [
        ("BULK", 2**32 + 5, 0, 0.0, 0.0, 0.0)]
    assert performance[0].product_id == top[0].product_id
    shop.sales("SHRINK", "-5", kind="adjustment_out")
    movement = shop.analytics.inventory_movement()
    assert [(m.sku, m.units_adjusted, m.net_change) for m in movement] == [("SHRINK", -5, -5)]


def test_top_products_limits(shop):
    for i in range(12):
        shop.order(0, str(i + 1), sku=f"S{i}")
    assert len(shop.analytics.top_products()) == 10
    assert shop.analytics.top_products(limit=0) == []
    assert len(shop.analytics.top_products(limit=5000)) == 12


@pytest.mark.parametrize(
    "quantity, average, trend",
    [("-14.7", 0.49, "falling"), ("-15", 0.5, "stable"), ("-30", 1.0, "stable"),
     ("-30.3", 1.01, "rising")],
)
def test_demand_trend_words(shop, quantity, average, trend):
    shop.sales("D", quantity)
    rows = shop.analytics.demand_forecast(["D"], 10)
    assert [(r.sku, r.average_daily_demand, r.trend, r.confidence) for r in rows] == [
        ("D", average, trend, 0.7)]
    assert rows[0].forecasted_demand == pytest.approx(average * 10)
    assert [r.forecasted_demand for r in shop.analytics.demand_forecast(["D"], 0)] == [0.0]


def test_demand_forecast_sku_lists(shop):
    shop.sales("A", "-30")
    shop.sales("B", "-60")
    everything = [r.sku for r in shop.analytics.demand_forecast()]
    assert sorted(everything) == ["A", "B"]
    assert [r.sku for r in shop.analytics.demand_forecast([])] == everything
    assert [r.sku for r in shop.analytics.demand_forecast(("B",))] == ["B"]


def test_revenue_forecast_rows_and_labels(shop):
    shop.order(1, "30")
    shop.order(2, "60")
    monthly = shop.analytics.revenue_forecast()
    assert [(f.period, f.confidence_level, f.based_on_periods) for f in monthly] == [
        ("Period +1", 0.8, 12), ("Period +2", 0.8, 12), ("Period +3", 0.8, 12)]
    one_month = len({stamp(1)[:7], stamp(2)[:7]}) == 1
    expected = (90.0, 76.5, 103.5) if one_month else (45.0, 38.25, 51.75)
    assert [(f.forecasted_revenue, f.lower_bound, f.upper_bound) for f in monthly] == [expected] * 3
    daily = shop.analytics.revenue_forecast(1, "fortnight")
    assert [(f.period, f.forecasted_revenue, f.based_on_periods) for f in daily] == [
        ("Period +1", 45.0, 3)]
    assert shop.analytics.revenue_forecast(0) == []


def test_single_record_reports(shop):
    shop.order(0, "10", status="confirmed")
    shop.order(0, "5", status="weird")
    breakdown = shop.analytics.order_status_breakdown()
    assert (breakdown.confirmed, breakdown.pending, breakdown.cancelled) == (1, 0, 0)
    fulfillment = shop.analytics.fulfillment_metrics()
    assert (fulfillment.avg_time_to_ship_hours, fulfillment.avg_time_to_deliver_hours,
            fulfillment.on_time_shipping_percent, fulfillment.on_time_delivery_percent) == (
        None, None, None, None)
    assert fulfillment.awaiting_shipment == 1
    metrics = shop.analytics.customer_metrics()
    assert (metrics.total_customers, metrics.returning_customers) == (1, 1)
    assert metrics.average_orders_per_customer == 2.0
    top = shop.analytics.top_customers()
    assert [(c.customer_id, c.name, c.order_count, c.total_spent) for c in top] == [
        (shop.customer.id, "Bu Yer", 2, 15.0)]
    assert shop.analytics.return_metrics().total_returns == 0
    assert shop.analytics.inventory_health().total_skus == 0


def test_low_stock_threshold(shop):
    shop.store.inventory.create_item("LOW", "Low")
    shop.sql("UPDATE inventory_balances SET quantity_on_hand = '4', quantity_allocated = '1' "
             "WHERE item_id = (SELECT id FROM inventory_items WHERE sku = 'LOW')")
    rows = shop.analytics.low_stock_items()
    assert [(r.sku, r.on_hand, r.allocated, r.available, r.average_daily_sales,
             r.days_of_stock) for r in rows] == [("LOW", 4.0, 1.0, 3.0, None, None)]
    assert [r.sku for r in shop.analytics.low_stock_items(5)] == ["LOW"]
    assert shop.analytics.low_stock_items(2.5) == []


@pytest.mark.parametrize(
    "call, exc_type, text",
    [
        (lambda a: a.top_products(limit=2.0), TypeError, ""),
        (lambda a: a.top_products(limit=-1), OverflowError, OVERFLOW),
        (lambda a: a.top_products(limit=4294967296), OverflowError, OVERFLOW),
        (lambda a: a.sales_summary(period=7), TypeError, ""),
        (lambda a: a.demand_forecast("SKU"), TypeError, "Can't extract `str` to `Vec`"),
        (lambda a: a.demand_forecast([1]), TypeError, ""),
        (lambda a: a.revenue_forecast(-1), OverflowError, OVERFLOW),
        (lambda a: a.inventory_health(1), TypeError, ""),
        (lambda a: a.low_stock_items("5"), TypeError, ""),
        (lambda a: a.low_stock_items(math.nan), ValueError, "Invalid threshold"),
        (lambda a: a.low_stock_items(math.inf), ValueError, "Invalid threshold"),
        (lambda a: a.low_stock_items(-math.inf), ValueError, "Invalid threshold"),
        (lambda a: a.low_stock_items(1e30), ValueError, "Invalid threshold"),
    ],
)
def test_argument_errors(shop, call, exc_type, text):
    message = raised(exc_type, lambda: call(shop.analytics))
    assert message.startswith(text)
    if exc_type is ValueError:
        assert message == text


def test_storage_failure_is_reported_not_zeroed(shop):
    shop.sql("DROP TABLE order_items")
    shop.sql("ALTER TABLE orders RENAME TO gone_orders")
    assert raised(RuntimeError, lambda: shop.analytics.revenue_by_period()).startswith(
        "Failed to get revenue: ")
    assert raised(RuntimeError, lambda: shop.analytics.fulfillment_metrics()).startswith(
        "Failed to get fulfillment metrics: ")
    # argument errors still come first
    assert raised(ValueError, lambda: shop.analytics.low_stock_items(math.nan)) == (
        "Invalid threshold")


@pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")
def test_lock_error_after_conversion_before_parsing():
    store = Commerce(":memory:")
    hooks.poison_lock(store)
    assert raised(TypeError, lambda: store.analytics.low_stock_items("5"))
    assert raised(RuntimeError, lambda: store.analytics.low_stock_items(math.nan)).startswith(
        "Lock error: ")
