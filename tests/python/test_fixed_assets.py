"""FixedAssets: the register, schedules, depreciation posting and the events they publish."""

import datetime
import json

import pytest

import veltrane_embedded
from veltrane_embedded import AssetDisposal, Commerce, DepreciationSchedule, FixedAsset

hooks = getattr(veltrane_embedded, "_test_hooks", None)
needs_hooks = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")
MISSING = "00000000-0000-4000-8000-000000000001"


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def assets(store):
    return store.fixed_assets


def published(store):
    return [{k: v for k, v in json.loads(text).items() if k != "timestamp"}
            for text in hooks.published_events(store)]


def new_asset(assets, **kw):
    args = dict(name="Van", category="vehicle", acquisition_date="2024-01-15",
                acquisition_cost="1200.00", salvage_value="0", useful_life_months=12,
                depreciation_method="straight_line")
    args.update(kw)
    return assets.create(**args)


def test_create_defaults_and_the_record(assets):
    assert assets.is_supported() is True
    asset = new_asset(assets, description="Blue", currency="eur", category="LAND")
    assert type(asset) is FixedAsset
    assert asset.asset_number.startswith("FA-")
    assert (asset.category, asset.status, asset.currency, asset.depreciation_method) == (
        "land", "draft", "EUR", "straight_line")
    assert (asset.acquisition_cost, asset.accumulated_depreciation, asset.book_value) == (
        "1200.00", "0", "1200.00")
    assert (asset.declining_balance_rate, asset.in_service_date, asset.disposal) == (
        None, None, None)
    assert assets.get(asset.id.upper()).id == asset.id
    assert assets.get(MISSING) is None
    declining = new_asset(assets, depreciation_method="declining_balance",
                          declining_balance_rate="0.4", in_service_date="2024-02-01")
    assert (declining.status, declining.declining_balance_rate, declining.in_service_date,
            declining.currency) == ("in_service", "0.4", "2024-02-01", "USD")
    # The rate of another method is neither read nor kept.
    assert new_asset(assets, declining_balance_rate="abc").declining_balance_rate is None


@pytest.mark.parametrize("kw, error, text", [
    (dict(category=" land"), ValueError, "Invalid fixed asset category"),
    (dict(category="car", depreciation_method="x"), ValueError, "Invalid fixed asset category"),
    (dict(depreciation_method="Straight_Line"), ValueError,
     "Invalid depreciation method (expected straight_line, declining_balance, or "
     "units_of_production)"),
    (dict(depreciation_method="declining_balance"), ValueError,
     "declining_balance requires declining_balance_rate"),
    (dict(depreciation_method="declining_balance", declining_balance_rate="x", currency="US"),
     ValueError, "Invalid declining_balance_rate decimal"),
    (dict(currency="US", acquisition_date="x"), ValueError, "Invalid currency code"),
    (dict(acquisition_date="2024-02-30", acquisition_cost="x"), ValueError,
     "Invalid acquisition_date date (expected YYYY-MM-DD)"),
    (dict(acquisition_cost="1.5x"), ValueError, "Invalid acquisition_cost decimal"),
    (dict(salvage_value="x", in_service_date="x"), ValueError, "Invalid salvage_value decimal"),
    (dict(in_service_date="2024-1-1", location_id="x"), ValueError,
     "Invalid in_service_date date (expected YYYY-MM-DD)"),
    (dict(location_id="x", asset_account_id="x"), ValueError, "Invalid location_id UUID"),
    (dict(depreciation_expense_account_id="x"), ValueError,
     "Invalid depreciation_expense_account_id UUID"),
    (dict(useful_life_months=-1), OverflowError,
     "out of range integral type conversion attempted"),
    (dict(useful_life_months=0), RuntimeError,
     "Failed to create fixed asset: Invalid input: useful_life_months - must be positive"),
    (dict(depreciation_method="declining_balance", declining_balance_rate="1"), RuntimeError,
     "Failed to create fixed asset: Invalid input: depreciation_method.rate - must be between "
     "0 and 1 exclusive"),
    (dict(acquisition_cost=1200.0), TypeError, None),
])
def test_create_refusals(assets, kw, error, text):
    with pytest.raises(error) as raised:
        new_asset(assets, **kw)
    if text is not None:
        assert str(raised.value) == text
    assert assets.list() == []


def test_list_filters(assets):
    van = new_asset(assets, name="Delivery Van")
    desk = new_asset(assets, name="Desk 50%", category="furniture_and_fixtures",
                     acquisition_date="2023-06-01", in_service_date="2023-06-01")
    assert [a.id for a in assets.list()] == [desk.id, van.id]
    assert [a.id for a in assets.list(category="FURNITURE_AND_FIXTURES")] == [desk.id]
    assert [a.id for a in assets.list(status="In_Service")] == [desk.id]
    assert [a.id for a in assets.list(acquired_to="2023-12-31")] == [desk.id]
    assert [a.id for a in assets.list(acquired_from="2024-01-15")] == [van.id]
    assert [a.id for a in assets.list(search="van")] == [van.id]
    assert [a.id for a in assets.list(search="%")] == [desk.id]
    assert assets.list(limit=0) == []
    assert [a.id for a in assets.list(limit=1, offset=1)] == [van.id]
    for kw, text in [(dict(status="active"), "Invalid fixed asset status"),
                     (dict(acquired_from="2024-13-01"),
                      "Invalid acquired_from date (expected YYYY-MM-DD)"),
                     (dict(location_id="x"), "Invalid location_id UUID")]:
        with pytest.raises(ValueError) as raised:
            assets.list(**kw)
        assert str(raised.value) == text


def test_update(assets):
    asset = new_asset(assets)
    same = assets.update(asset.id)
    assert (same.name, same.updated_at >= asset.updated_at) == ("Van", True)
    changed = assets.update(asset.id, description="", category="Vehicle", salvage_value="100.00",
                            useful_life_months=24)
    assert (changed.description, changed.category, changed.salvage_value,
            changed.useful_life_months) == ("", "vehicle", "100.00", 24)
    for kw, error, text in [
        (dict(category="car"), ValueError, "Invalid fixed asset category"),
        (dict(salvage_value="1,5"), ValueError, "Invalid salvage_value decimal"),
        (dict(in_service_date="01-02-2024"), ValueError,
         "Invalid in_service_date date (expected YYYY-MM-DD)"),
        (dict(asset_account_id="x"), ValueError, "Invalid asset_account_id UUID"),
        (dict(salvage_value=1.0), TypeError, None),
        (dict(useful_life_months=-1), OverflowError,
         "out of range integral type conversion attempted"),
        (dict(name="   "), RuntimeError,
         "Failed to update fixed asset: Invalid input: name - cannot be empty if provided"),
    ]:
        with pytest.raises(error) as raised:
            assets.update(asset.id, **kw)
        if text is not None:
            assert str(raised.value) == text
    with pytest.raises(ValueError, match="^Invalid UUID$"):
        assets.update("nope")


@needs_hooks
def test_service_write_off_and_their_events(store, assets):
    asset = new_asset(assets, acquisition_cost="1000", useful_life_months=4)
    placed = assets.place_in_service(asset.id, "2024-01-31")
    assert (placed.status, placed.in_service_date) == ("in_service", "2024-01-31")
    with pytest.raises(RuntimeError) as raised:
        assets.place_in_service(asset.id, "2024-02-01")
    assert str(raised.value) == ("Failed to place asset in service: Conflict: fixed asset cannot "
                                 "transition from in_service to in_service")
    with pytest.raises(RuntimeError) as raised:
        assets.place_in_service(MISSING, "2024-02-01")
    assert str(raised.value) == "Failed to place asset in service: Record not found"
    with pytest.raises(ValueError) as raised:
        assets.place_in_service(asset.id, "2024-02-30")
    assert str(raised.value) == "Invalid date date (expected YYYY-MM-DD)"
    assets.generate_schedule(asset.id)
    posted = assets.post_depreciation(asset.id, 1)
    assert (posted.accumulated_depreciation, posted.book_value) == ("250", "750")
    written = assets.write_off(asset.id, notes="flood")
    disposal = written.disposal
    assert type(disposal) is AssetDisposal
    today = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    assert (written.status, disposal.disposal_date, disposal.proceeds, disposal.gain_loss,
            disposal.book_value_at_disposal, disposal.notes) == (
        "written_off", today, "0", "-750", "750", "flood")
    assert written.disposal is not disposal
    assert published(store) == [
        dict(type="fixed_asset_placed_in_service", asset_id=asset.id,
             asset_number=asset.asset_number, in_service_date="2024-01-31",
             acquisition_cost="1000"),
        dict(type="depreciation_posted", asset_id=asset.id, asset_number=asset.asset_number,
             periods=1, amount="250", accumulated_depreciation="250"),
        dict(type="fixed_asset_written_off", asset_id=asset.id,
             asset_number=asset.asset_number, write_off_date=today, loss="750"),
    ]


@needs_hooks
def test_dispose_records_gain_or_loss_and_announces_it(store, assets):
    asset = new_asset(assets, in_service_date="2024-01-01")
    for proceeds, text in [("-1", "Failed to dispose fixed asset: Validation error: proceeds "
                                  "must be non-negative")]:
        with pytest.raises(RuntimeError) as raised:
            assets.dispose(asset.id, proceeds)
        assert str(raised.value) == text
    with pytest.raises(ValueError, match="^Invalid proceeds decimal$"):
        assets.dispose(asset.id, "1.5x", date="bad")
    with pytest.raises(ValueError, match=r"^Invalid date date \(expected YYYY-MM-DD\)$"):
        assets.dispose(asset.id, "1", date="2024-02-30")
    sold = assets.dispose(asset.id, "1500", date="2024-06-30")
    assert (sold.status, sold.disposal.gain_loss) == ("disposed", "300.00")
    with pytest.raises(RuntimeError) as raised:
        assets.write_off(asset.id)
    assert str(raised.value) == ("Failed to write off fixed asset: Conflict: fixed asset cannot "
                                 "transition from disposed to written_off")
    assert [e["type"] for e in published(store)] == ["fixed_asset_disposed"]


@needs_hooks
def test_schedules_and_posting(store, assets):
    asset = new_asset(assets, in_service_date="2024-01-01")
    assert assets.get_schedule(asset.id) is None
    assert assets.get_schedule(MISSING) is None
    schedule = assets.generate_schedule(asset.id)
    assert type(schedule) is DepreciationSchedule
    assert (schedule.asset_id, schedule.method, schedule.declining_balance_rate,
            schedule.total_depreciation, len(schedule.entries)) == (
        asset.id, "straight_line", None, "1200.00", 12)
    first = schedule.entries[0]
    assert (first.period, first.amount, first.accumulated, first.book_value, first.status) == (
        1, "100.00", "100.00", "1100.00", "scheduled")
    assets.post_depreciation(asset.id, 9)
    assert [e.status for e in assets.get_schedule(asset.id).entries].count("posted") == 9
    last = assets.post_depreciation(asset.id, 12)  # only three are left
    assert (last.accumulated_depreciation, last.book_value, last.status) == (
        "1200.00", "0.00", "fully_depreciated")
    for call, text in [
        (lambda: assets.post_depreciation(asset.id, 0),
         "Failed to post depreciation: Validation error: periods must be positive"),
        (lambda: assets.generate_schedule(asset.id),
         "Failed to generate schedule: Conflict: cannot regenerate a schedule with posted "
         "depreciation entries"),
        (lambda: assets.post_depreciation(MISSING, 1), "Failed to post depreciation: "
         "Record not found"),
    ]:
        with pytest.raises(RuntimeError) as raised:
            call()
        assert str(raised.value) == text
    events = [e for e in published(store) if e["type"] == "depreciation_posted"]
    assert [(e["periods"], e["amount"]) for e in events] == [(9, "900.00"), (12, "300.00")]
