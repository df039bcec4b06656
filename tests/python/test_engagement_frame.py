"""The call frame of the engagement classes: signatures, docstrings, argument kinds, the lock."""

import pytest

import veltrane_embedded as ve
from frame_checks import (ID, OUT_OF_RANGE, UUID_FORMS, check_poisoned_lock, check_store_classes,
                          needs_hooks, out_of_range_test, raised, signature_test)
from veltrane_embedded import Commerce

# (class, method, text signature, docstring after the signature)
METHODS = [
    (ve.GiftCards, "is_supported", "($self)",
     "Whether the gift-cards backend is available on this engine build."),
    (ve.GiftCards, "create",
     "($self, initial_balance, currency, code=None, recipient_email=None, sender_name=None, "
     "message=None, expires_at=None)",
     "Create a gift card. `initial_balance` and money amounts are exact\n"
     "decimal strings (e.g. \"50.00\"). `expires_at` is an RFC 3339 timestamp."),
    (ve.GiftCards, "get", "($self, id)", "Get a gift card by ID."),
    (ve.GiftCards, "get_by_code", "($self, code)", "Get a gift card by its redemption code."),
    (ve.GiftCards, "update", "($self, id, status=None, recipient_email=None)",
     "Update a gift card's status and/or recipient email."),
    (ve.GiftCards, "list", "($self, status=None, code=None, limit=None, offset=None)",
     "List gift cards, optionally filtered by status and/or code."),
    (ve.GiftCards, "charge", "($self, id, amount, reference_id=None)",
     "Charge (debit) an amount from a gift card. `amount` is a decimal string."),
    (ve.GiftCards, "refund", "($self, id, amount, reference_id=None)",
     "Refund (credit) an amount to a gift card. `amount` is a decimal string."),
    (ve.GiftCards, "disable", "($self, id)", "Disable a gift card so it can no longer be used."),
    (ve.GiftCards, "get_transactions", "($self, gift_card_id)",
     "Get the transaction history for a gift card."),
    (ve.StoreCredits, "is_supported", "($self)",
     "Whether the store-credits backend is available on this engine build."),
    (ve.StoreCredits, "create",
     "($self, customer_id, amount, currency, reason=None, reference_id=None, note=None, "
     "expires_at=None)",
     "Issue a store credit to a customer. `amount` is an exact decimal string\n"
     "(e.g. \"25.00\"). `reason` is one of return, loyalty, compensation,\n"
     "promotion, manual, gift_card (defaults to \"return\"). `expires_at` is an\n"
     "RFC 3339 timestamp."),
    (ve.StoreCredits, "get", "($self, id)", "Get a store credit by ID."),
    (ve.StoreCredits, "list",
     "($self, customer_id=None, status=None, reason=None, limit=None, offset=None)",
     "List store credits, optionally filtered by customer, status, or reason."),
    (ve.StoreCredits, "adjust", "($self, id, amount, note=None, reference_id=None)",
     "Adjust a store credit balance. `amount` is a signed decimal string\n"
     "(\"10.00\" adds, \"-10.00\" subtracts). The balance may not go below zero."),
    (ve.StoreCredits, "apply", "($self, id, amount, reference_id=None)",
     "Apply (redeem) an amount from a store credit, returning the ledger\n"
     "transaction. `amount` is a decimal string."),
    (ve.StoreCredits, "get_transactions", "($self, store_credit_id)",
     "Get the transaction history for a store credit."),
    (ve.Reviews, "is_supported", "($self)",
     "Whether the reviews backend is available on this engine build."),
    (ve.Reviews, "create",
     "($self, product_id, customer_id, rating, title=None, body=None, verified_purchase=False)",
     "Create a product review. `rating` is a star rating 1\u20135."),
    (ve.Reviews, "get", "($self, id)", "Get a review by ID."),
    (ve.Reviews, "update", "($self, id, rating=None, title=None, body=None, status=None)",
     "Update a review's rating, title, body, and/or moderation status\n"
     "(pending, approved, rejected, flagged)."),
    (ve.Reviews, "list",
     "($self, product_id=None, customer_id=None, status=None, min_rating=None, "
     "verified_only=None, limit=None, offset=None)",
     "List reviews, optionally filtered."),
    (ve.Reviews, "delete", "($self, id)", "Delete a review."),
    (ve.Reviews, "get_summary", "($self, product_id)",
     "Aggregate rating summary for a product (average, total, star distribution)."),
    (ve.Reviews, "mark_helpful", "($self, id)", "Increment the helpful counter on a review."),
    (ve.Reviews, "mark_reported", "($self, id)", "Increment the reported counter on a review."),
    (ve.Wishlists, "is_supported", "($self)",
     "Whether the wishlists backend is available on this engine build."),
    (ve.Wishlists, "create", "($self, customer_id, name, is_public=False)",
     "Create a wishlist for a customer."),
    (ve.Wishlists, "get", "($self, id)", "Get a wishlist by ID."),
    (ve.Wishlists, "update", "($self, id, name=None, is_public=None)",
     "Rename a wishlist and/or change its visibility."),
    (ve.Wishlists, "list", "($self, customer_id=None, is_public=None, limit=None, offset=None)",
     "List wishlists, optionally filtered by customer or visibility."),
    (ve.Wishlists, "delete", "($self, id)", "Delete a wishlist."),
    (ve.Wishlists, "add_item",
     "($self, wishlist_id, product_id, variant_id=None, note=None, quantity=None, "
     "priority=None)",
     "Add a product to a wishlist, returning the added item."),
    (ve.Wishlists, "remove_item", "($self, wishlist_id, product_id)",
     "Remove a product from a wishlist."),
    (ve.Segments, "is_supported", "($self)",
     "Whether the segments backend is available on this engine build."),
    (ve.Segments, "create", "($self, name, description=None, segment_type=None, rules=...)",
     "Create a customer segment. `segment_type` is \"static\" (default) or\n"
     "\"dynamic\"; `rules` is a list of `SegmentRuleInput`."),
    (ve.Segments, "get", "($self, id)", "Get a segment by ID."),
    (ve.Segments, "update", "($self, id, name=None, description=None, rules=None)",
     "Update a segment's name, description, and/or rules."),
    (ve.Segments, "list", "($self, segment_type=None, name=None, limit=None, offset=None)",
     "List segments, optionally filtered by type or name."),
    (ve.Segments, "delete", "($self, id)", "Delete a segment."),
    (ve.Segments, "add_member", "($self, segment_id, customer_id)",
     "Add a customer to a (static) segment, returning the membership record."),
    (ve.Segments, "remove_member", "($self, segment_id, customer_id)",
     "Remove a customer from a segment."),
    (ve.Segments, "list_members", "($self, segment_id, limit=None, offset=None)",
     "List a segment's members."),
    (ve.Segments, "is_member", "($self, segment_id, customer_id)",
     "Whether a customer is a member of a segment."),
    (ve.Loyalty, "is_supported", "($self)",
     "Whether the loyalty backend is available on this engine build."),
    (ve.Loyalty, "create_program", "($self, name, points_per_dollar, description=None, tiers=...)",
     "Create a loyalty program. `tiers` is a list of LoyaltyTierInput."),
    (ve.Loyalty, "get_program", "($self, id)", None),
    (ve.Loyalty, "list_programs", "($self)", None),
    (ve.Loyalty, "enroll", "($self, customer_id, program_id)",
     "Enroll a customer in a loyalty program."),
    (ve.Loyalty, "get_account", "($self, id)", None),
    (ve.Loyalty, "adjust_points",
     "($self, account_id, points, transaction_type, reference_id=None, description=None)",
     "Adjust an account's points. `transaction_type` is e.g. \"earn\", \"redeem\"."),
    (ve.Loyalty, "get_transactions", "($self, account_id, limit=None)", None),
    (ve.Loyalty, "create_reward",
     "($self, program_id, name, points_cost, reward_type, description=None, value=None)",
     "Create a reward. `value` is an exact decimal string (optional)."),
    (ve.Loyalty, "get_reward", "($self, id)", None),
    (ve.Loyalty, "delete_reward", "($self, id)", None),
    (ve.Loyalty, "get_account_by_customer", "($self, customer_id, program_id)", None),
    (ve.Loyalty, "list_accounts",
     "($self, customer_id=None, program_id=None, tier=None, limit=None, offset=None)", None),
    (ve.Loyalty, "list_rewards",
     "($self, program_id=None, reward_type=None, is_active=None, limit=None, offset=None)", None),
    (ve.Subscriptions, "create_plan",
     "($self, code, name, price, billing_interval=None, billing_interval_count=None, "
     "description=None, currency=None, setup_fee=None, trial_days=None)",
     "Create a subscription plan."),
    (ve.Subscriptions, "get_plan", "($self, id)", "Get a subscription plan by ID."),
    (ve.Subscriptions, "list_plans", "($self, status=None, billing_interval=None, limit=None, "
     "offset=None)", "List all subscription plans."),
    (ve.Subscriptions, "activate_plan", "($self, id)", "Activate a subscription plan."),
    (ve.Subscriptions, "archive_plan", "($self, id)", "Archive a subscription plan."),
    (ve.Subscriptions, "subscribe", "($self, customer_id, plan_id, skip_trial=None, price=None)",
     "Subscribe a customer to a plan."),
    (ve.Subscriptions, "get", "($self, id)", "Get a subscription by ID."),
    (ve.Subscriptions, "get_by_number", "($self, number)", "Get a subscription by number."),
    (ve.Subscriptions, "list",
     "($self, customer_id=None, plan_id=None, status=None, limit=None, offset=None)",
     "List subscriptions."),
    (ve.Subscriptions, "pause", "($self, id, reason=None)", "Pause a subscription."),
    (ve.Subscriptions, "resume", "($self, id)", "Resume a paused subscription."),
    (ve.Subscriptions, "cancel", "($self, id, immediate=None, reason=None)",
     "Cancel a subscription."),
    (ve.Subscriptions, "skip_next_cycle", "($self, id, reason=None)",
     "Skip the next billing cycle."),
    (ve.Subscriptions, "list_billing_cycles",
     "($self, subscription_id=None, status=None, limit=None, offset=None)",
     "List billing cycles."),
    (ve.Subscriptions, "get_billing_cycle", "($self, id)", "Get a billing cycle by ID."),
    (ve.Subscriptions, "get_events", "($self, subscription_id)",
     "Get events for a subscription."),
]

PROPERTIES = {"gift_cards": ve.GiftCards, "store_credits": ve.StoreCredits,
              "reviews": ve.Reviews, "wishlists": ve.Wishlists, "segments": ve.Segments,
              "loyalty": ve.Loyalty, "subscriptions": ve.Subscriptions}
CLASS_DOCS = {ve.GiftCards: None, ve.StoreCredits: None, ve.Reviews: None, ve.Wishlists: None,
              ve.Segments: None, ve.Loyalty: None,
              ve.Subscriptions: "Subscriptions API for subscription management."}


@pytest.fixture
def store():
    return Commerce(":memory:")


test_signatures_and_docstrings = signature_test(METHODS)


def test_every_method_is_listed_and_every_class_is_supported(store):
    check_store_classes(store, PROPERTIES, METHODS, CLASS_DOCS)
    for name, cls in PROPERTIES.items():
        api = getattr(store, name)
        if cls is not ve.Subscriptions:
            assert api.is_supported() is True
            with pytest.raises(TypeError):
                api.is_supported(1)


test_counts_out_of_range_win_over_bad_texts = out_of_range_test([
    lambda s: s.gift_cards.list(limit=-1),
    lambda s: s.gift_cards.list(offset=2**32),
    lambda s: s.store_credits.list(limit=-1),
    lambda s: s.store_credits.list(customer_id="bad", offset=-1),
    lambda s: s.reviews.list(product_id="bad", min_rating=-1),
    lambda s: s.reviews.create("bad", "bad", -1),
    lambda s: s.reviews.update("bad", rating=2**32),
    lambda s: s.wishlists.list(limit=-1),
    lambda s: s.wishlists.add_item("bad", "bad", quantity=-1),
    lambda s: s.wishlists.add_item("bad", "bad", priority=2**31),
    lambda s: s.segments.list_members("bad", limit=-1),
    lambda s: s.loyalty.create_program("P", -1),
    lambda s: s.loyalty.get_transactions("bad", limit=-1),
    lambda s: s.loyalty.list_rewards(program_id="bad", offset=2**32),
    lambda s: s.subscriptions.list(customer_id="bad", limit=-1),
    lambda s: s.subscriptions.list_plans(status="bad", offset=-1),
    lambda s: s.subscriptions.create_plan("C", "N", 1.0, trial_days=2**31),
    lambda s: s.subscriptions.create_plan("C", "N", 1.0, billing_interval_count=-2**31 - 1),
])


@pytest.mark.parametrize("call", [
    lambda s: s.gift_cards.list(limit="5"),
    lambda s: s.gift_cards.charge(ID, 5.0),
    lambda s: s.gift_cards.create(50, "USD"),
    lambda s: s.store_credits.create(ID, 25.0, "USD"),
    lambda s: s.store_credits.apply("bad", 10),
    lambda s: s.store_credits.list(status=1),
    lambda s: s.reviews.create(ID, ID, 5, verified_purchase=None),
    lambda s: s.reviews.create(ID, ID, 5, verified_purchase=1),
    lambda s: s.reviews.list(verified_only=1),
    lambda s: s.wishlists.create(ID, "w", is_public=None),
    lambda s: s.wishlists.create(ID, "w", is_public=1),
    lambda s: s.wishlists.update(ID, is_public="yes"),
    lambda s: s.loyalty.list_rewards(is_active=1),
    lambda s: s.loyalty.adjust_points(ID, 1.5, "earn"),
    lambda s: s.subscriptions.cancel(ID, immediate=1),
    lambda s: s.subscriptions.subscribe("bad", "bad", price="20"),
    lambda s: s.subscriptions.subscribe(ID, ID, skip_trial=0),
    lambda s: s.subscriptions.create_plan("C", "N", "10"),
])
def test_wrong_kinds_are_type_errors(store, call):
    with pytest.raises(TypeError):
        call(store)
    assert store.gift_cards.list() == [] and store.store_credits.list() == []
    assert store.reviews.list() == [] and store.wishlists.list() == []


def test_limit_at_the_top_of_its_range_is_accepted(store):
    store.gift_cards.create("1", "USD")
    assert len(store.gift_cards.list(limit=4294967295)) == 1


@pytest.mark.parametrize("form", UUID_FORMS)
def test_uuid_forms_name_the_same_record(store, form):
    card = store.gift_cards.create("5.00", "USD")
    credit = store.store_credits.create(ID, "5.00", "USD")
    assert store.gift_cards.get(form(card.id)).id == card.id
    assert store.store_credits.get(form(credit.id)).id == credit.id


@needs_hooks
def test_a_poisoned_lock_refuses_every_call_after_the_argument_kinds(store):
    card = store.gift_cards.create("5.00", "USD")
    other = Commerce(":memory:")
    check_poisoned_lock(store, [
        lambda: store.gift_cards.get(card.id), lambda: store.gift_cards.get("bad"),
        lambda: store.store_credits.list(), lambda: store.gift_cards.is_supported(),
        lambda: store.reviews.get_summary("bad"), lambda: store.wishlists.list(),
        lambda: store.segments.create("s"), lambda: store.loyalty.list_programs(),
        lambda: store.subscriptions.list_plans(status="bad")])
    assert str(raised(OverflowError, lambda: store.gift_cards.list(limit=-1))) == OUT_OF_RANGE
    assert other.gift_cards.list() == []
