"""Engagement on an embedded store: a gift card, a loyalty programme and store credit.

A gift card sold and spent in two goes (one charge refunded), a loyalty programme with two
tiers where a customer earns and redeems points, and store credit issued for a return and
partly applied to a later purchase. Amounts of these classes are exact decimal strings, in
and out.
"""
import sys

from veltrane_embedded import Commerce, LoyaltyTierInput


def main():
    commerce = Commerce(":memory:")
    ada = commerce.customers.create("ada@example.com", "Ada", "Lovelace")

    # A gift card: amounts are exact decimal strings.
    cards = commerce.gift_cards
    card = cards.create("50.00", "GBP", recipient_email="ada@example.com", sender_name="Charles",
                        message="Happy birthday!")
    print(f"gift card {card.code}: {card.current_balance} {card.currency} ({card.status})")
    cards.charge(card.id, "18.50", reference_id="order-1001")
    cards.charge(card.id, "12.00", reference_id="order-1002")
    last = cards.refund(card.id, "12.00", reference_id="order-1002")
    print(f"  after two charges and a refund: {last.balance_after}")
    found = cards.get_by_code(card.code)
    print("  found by its code:", found.id == card.id)
    for entry in reversed(cards.get_transactions(card.id)):  # newest come first
        print(f"  {entry.transaction_type:>7} {entry.amount:>7} -> balance {entry.balance_after}")

    # Loyalty: a point per pound, and two tiers stored with the programme (gold from 500
    # points, with a 1.5 multiplier). An account keeps the tier it was enrolled at: points
    # earned do not move it to another tier, and adjust_points adds the points it is given.
    loyalty = commerce.loyalty
    programme = loyalty.create_program(
        "Friends", 1, description="A point per pound",
        tiers=[LoyaltyTierInput("bronze"), LoyaltyTierInput("gold", min_points=500,
                                                            multiplier=1.5)])
    account = loyalty.enroll(ada.id, programme.id)
    print(f"loyalty: {programme.name}, Ada enrolled at tier {account.tier}")
    loyalty.adjust_points(account.id, 620, "earn", reference_id="order-1001",
                          description="spring order")
    account = loyalty.get_account(account.id)
    print(f"  earned 620: balance {account.points_balance}, tier {account.tier} "
          "(the enrolment tier stays; points do not change it)")
    reward = loyalty.create_reward(programme.id, "Free delivery", 200, "free_shipping")
    loyalty.adjust_points(account.id, -reward.points_cost, "redeem", description=reward.name)
    account = loyalty.get_account(account.id)
    print(f"  redeemed '{reward.name}' for {reward.points_cost}: balance "
          f"{account.points_balance}, lifetime {account.lifetime_points}")

    # Store credit for a returned kettle, 20.00 of it spent later. A store credit's rows carry
    # the signed change of the balance (an apply is negative), where a gift card's rows above
    # carry the amount and their type says which way it went.
    credits = commerce.store_credits
    credit = credits.create(ada.id, "34.99", "GBP", reason="return", note="kettle returned")
    print(f"store credit: {credit.current_balance} {credit.currency} ({credit.reason})")
    spent = credits.apply(credit.id, "20.00", reference_id="order-1003")
    print(f"  applied to order-1003: {spent.transaction_type} {spent.amount} (the change of the "
          f"balance), {spent.balance_after} left")
    return 0


if __name__ == "__main__":
    sys.exit(main())
