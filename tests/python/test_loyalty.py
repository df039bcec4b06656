"""Loyalty: programs with tiers, accounts and their points ledger, the reward catalogue."""

import uuid

import pytest

from veltrane_embedded import (Commerce, LoyaltyAccount, LoyaltyProgram, LoyaltyTier,
                               LoyaltyTierInput, LoyaltyTransaction, Reward)

ID = str(uuid.uuid4())
CUSTOMER = str(uuid.uuid4())


@pytest.fixture
def loyalty():
    return Commerce(":memory:").loyalty


def error(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_program_with_tiers(loyalty):
    gold = LoyaltyTierInput("Gold", min_points=-5, multiplier=-1.5, perks=["a", "a"])
    program = loyalty.create_program("Club", 4294967295, description="d",
                                     tiers=(gold, LoyaltyTierInput(" Silver ", 100, 0.0)))
    gold.name = "changed"
    assert type(program) is LoyaltyProgram
    assert (program.name, program.description, program.points_per_dollar, program.status) == (
        "Club", "d", 4294967295, "active")
    assert all(type(t) is LoyaltyTier for t in program.tiers)
    assert [(t.name, t.min_points, t.multiplier, t.perks) for t in program.tiers] == [
        ("Gold", 0, -1.5, ["a", "a"]), (" Silver ", 100, 0.0, [])]
    assert program.tiers is not program.tiers
    stored = loyalty.get_program(program.id)
    assert [t.name for t in stored.tiers] == ["Gold", " Silver "]
    assert stored.points_per_dollar == 4294967295
    assert loyalty.create_program("Bare", 1).tiers == []
    assert loyalty.create_program("Empty", 1, tiers=[]).tiers == []
    assert [p.name for p in loyalty.list_programs()] == ["Empty", "Bare", "Club"]
    assert loyalty.get_program(ID) is None


@pytest.mark.parametrize("tiers, message", [
    ("ab", "Can't extract `str` to `Vec`"),
    (None, None),
    ([LoyaltyTierInput("a"), "b"], None),
])
def test_tiers_of_the_wrong_kind(loyalty, tiers, message):
    text = error(TypeError, lambda: loyalty.create_program("P", 1, tiers=tiers))
    if message:
        assert text == message
    assert loyalty.list_programs() == []


def test_a_tier_multiplier_that_is_not_finite_is_refused(loyalty):
    tier = LoyaltyTierInput("Gold", multiplier=float("nan"))
    assert error(RuntimeError, lambda: loyalty.create_program("P", 1, tiers=[tier])) == (
        "Failed to create program: Validation error: Tier multiplier must be a finite number")
    assert loyalty.list_programs() == []


def test_accounts_and_points(loyalty):
    program = loyalty.create_program("Club", 1)
    account = loyalty.enroll(CUSTOMER, program.id)
    assert type(account) is LoyaltyAccount
    assert (account.customer_id, account.program_id, account.points_balance,
            account.lifetime_points, account.tier) == (CUSTOMER, program.id, 0, 0, "bronze")
    earned = loyalty.adjust_points(account.id.upper(), 10, "EARN", reference_id="o-1",
                                   description="order")
    assert type(earned) is LoyaltyTransaction
    assert (earned.account_id, earned.points, earned.transaction_type, earned.reference_id,
            earned.description) == (account.id, 10, "earn", "o-1", "order")
    assert error(RuntimeError, lambda: loyalty.adjust_points(account.id, -11, "redeem")) == (
        "Failed to adjust points: Validation error: Insufficient points balance")
    spent = loyalty.adjust_points(account.id, -10, "redeem")
    assert spent.points == -10
    after = loyalty.get_account(account.id)
    assert (after.points_balance, after.lifetime_points) == (0, 10)
    assert [t.points for t in loyalty.get_transactions(account.id)] == [-10, 10]
    assert [t.points for t in loyalty.get_transactions(account.id, limit=1)] == [-10]
    assert loyalty.get_transactions(account.id, limit=0) == []
    assert loyalty.get_transactions(ID) == [] and loyalty.get_account(ID) is None
    assert error(RuntimeError, lambda: loyalty.adjust_points(ID, 1, "earn")) == \
        "Failed to adjust points: Record not found"


def test_point_totals_that_overflow_are_refused_before_writing(loyalty):
    account = loyalty.enroll(CUSTOMER, ID)
    loyalty.adjust_points(account.id, 2**63 - 1, "bonus")
    assert error(RuntimeError, lambda: loyalty.adjust_points(account.id, 1, "earn")) == (
        "Failed to adjust points: Validation error: Points adjustment overflows")
    assert loyalty.get_account(account.id).points_balance == 2**63 - 1
    assert len(loyalty.get_transactions(account.id)) == 1
    assert error(OverflowError, lambda: loyalty.adjust_points(account.id, 2**63, "earn"))


def test_enrolling_twice_and_listing_accounts(loyalty):
    program = loyalty.create_program("Club", 1)
    first = loyalty.enroll(CUSTOMER, program.id)
    second = loyalty.enroll(CUSTOMER, program.id)
    other = loyalty.enroll(ID, program.id)
    assert first.id != second.id
    assert loyalty.get_account_by_customer(CUSTOMER, program.id).id in {first.id, second.id}
    assert loyalty.get_account_by_customer(ID, ID) is None
    assert [a.id for a in loyalty.list_accounts()] == [other.id, second.id, first.id]
    assert [a.id for a in loyalty.list_accounts(customer_id=CUSTOMER)] == [second.id, first.id]
    assert len(loyalty.list_accounts(program_id=program.id, tier="bronze")) == 3
    assert loyalty.list_accounts(tier="Bronze") == []
    assert [a.id for a in loyalty.list_accounts(limit=1, offset=1)] == [second.id]


def test_rewards(loyalty):
    free = loyalty.create_reward(ID, "Free", -5, "FREE_SHIPPING")
    assert type(free) is Reward
    assert (free.program_id, free.name, free.points_cost, free.reward_type, free.value,
            free.is_active, free.description) == (ID, "Free", 0, "free_shipping", None, True, None)
    ten = loyalty.create_reward(ID, "Ten", 100, "discount", description="d", value="10.50")
    assert ten.value == "10.50"
    assert loyalty.get_reward(ten.id).value == "10.50"
    assert [r.id for r in loyalty.list_rewards()] == [ten.id, free.id]
    assert [r.id for r in loyalty.list_rewards(reward_type="Discount")] == [ten.id]
    assert loyalty.list_rewards(is_active=False) == []
    assert [r.id for r in loyalty.list_rewards(program_id=ID, limit=1, offset=1)] == [free.id]
    assert loyalty.delete_reward(ten.id) is None and loyalty.delete_reward(ten.id) is None
    assert loyalty.get_reward(ten.id) is None


@pytest.mark.parametrize("call, message", [
    (lambda l: l.adjust_points("bad", 1, "earned"), "Invalid account UUID"),
    (lambda l: l.adjust_points(ID, 1, "earned"), "Invalid transaction_type"),
    (lambda l: l.create_reward("bad", "n", 1, "bad"), "Invalid program UUID"),
    (lambda l: l.create_reward(ID, "n", 1, "free shipping", value="x"), "Invalid reward_type"),
    (lambda l: l.create_reward(ID, "n", 1, "discount", value="ten"), "Invalid value decimal"),
    (lambda l: l.list_rewards(reward_type="free shipping"), "Invalid reward_type"),
    (lambda l: l.list_rewards(program_id="bad", reward_type="bad"), "Invalid program UUID"),
    (lambda l: l.get_program("x"), "Invalid UUID"),
    (lambda l: l.get_account("x"), "Invalid UUID"),
    (lambda l: l.get_reward("x"), "Invalid UUID"),
    (lambda l: l.delete_reward("x"), "Invalid UUID"),
    (lambda l: l.get_transactions("x"), "Invalid UUID"),
    (lambda l: l.enroll("x", "x"), "Invalid customer UUID"),
    (lambda l: l.enroll(ID, "x"), "Invalid program UUID"),
    (lambda l: l.get_account_by_customer("x", "x"), "Invalid customer UUID"),
    (lambda l: l.get_account_by_customer(ID, "x"), "Invalid program UUID"),
    (lambda l: l.list_accounts(customer_id="x", program_id="x"), "Invalid customer UUID"),
    (lambda l: l.list_accounts(program_id="x"), "Invalid program UUID"),
])
def test_argument_texts(loyalty, call, message):
    assert error(ValueError, lambda: call(loyalty)) == message
    assert loyalty.list_rewards() == [] and loyalty.list_accounts() == []
