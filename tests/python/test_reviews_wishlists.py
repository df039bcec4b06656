"""Reviews and Wishlists: ratings, moderation, the summary; wishlists and their entries."""

import uuid

import pytest

from veltrane_embedded import Commerce, Review, ReviewSummary, Wishlist, WishlistItem

ID = str(uuid.uuid4())
CUSTOMER = str(uuid.uuid4())


@pytest.fixture
def store():
    return Commerce(":memory:")


def error(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_create_and_read_a_review(store):
    product = str(uuid.uuid4())
    review = store.reviews.create(product, CUSTOMER, 5, title="Great")
    assert type(review) is Review
    assert (review.product_id, review.customer_id, review.rating, review.title, review.body,
            review.status, review.verified_purchase, review.helpful_count,
            review.reported_count) == (product, CUSTOMER, 5, "Great", None, "pending", False, 0, 0)
    assert review.created_at == review.updated_at
    assert store.reviews.get(review.id.upper()).id == review.id
    assert store.reviews.get(ID) is None
    assert store.reviews.get_summary(product).total_reviews == 0


@pytest.mark.parametrize("rating", [0, 6, 255])
def test_ratings_outside_one_to_five_that_fit_a_byte_meet_the_table_rule(store, rating):
    text = error(RuntimeError, lambda: store.reviews.create(ID, CUSTOMER, rating))
    assert text.startswith("Failed to create review: Validation error: ")
    assert "CHECK constraint failed" in text
    assert store.reviews.list() == []


@pytest.mark.parametrize("call, message", [
    (lambda r: r.create(ID, CUSTOMER, 300), "rating must be between 1 and 5"),
    (lambda r: r.create("bad", "bad", 300), "Invalid product UUID"),
    (lambda r: r.create(ID, "bad", 300), "Invalid customer UUID"),
    (lambda r: r.get("x"), "Invalid UUID"),
    (lambda r: r.update("x", rating=0), "Invalid UUID"),
    (lambda r: r.update(ID, rating=0), "rating must be between 1 and 5"),
    (lambda r: r.update(ID, rating=6, status="bad"), "rating must be between 1 and 5"),
    (lambda r: r.update(ID, rating=300), "rating must be between 1 and 5"),
    (lambda r: r.update(ID, status="approve"), "Invalid review status"),
    (lambda r: r.list(product_id="x", customer_id="x"), "Invalid product UUID"),
    (lambda r: r.list(customer_id="x", status="x"), "Invalid customer UUID"),
    (lambda r: r.list(status="approve", min_rating=256), "Invalid review status"),
    (lambda r: r.list(min_rating=256), "min_rating out of range"),
    (lambda r: r.get_summary("x"), "Invalid product UUID"),
    (lambda r: r.mark_reported("x"), "Invalid UUID"),
    (lambda r: r.mark_helpful("x"), "Invalid UUID"),
    (lambda r: r.delete("x"), "Invalid UUID"),
])
def test_review_argument_texts(store, call, message):
    assert error(ValueError, lambda: call(store.reviews)) == message
    assert store.reviews.list() == []


def test_moderation_counters_and_summary(store):
    reviews = store.reviews
    product = str(uuid.uuid4())
    made = [reviews.create(product, CUSTOMER, r, verified_purchase=r == 3) for r in (5, 5, 3, 1)]
    for review in made[:3]:
        assert reviews.update(review.id, status="APPROVED").status == "approved"
    summary = reviews.get_summary(product)
    assert type(summary) is ReviewSummary
    assert (summary.product_id, summary.total_reviews) == (product, 3)
    assert summary.average_rating == pytest.approx(13 / 3)
    assert summary.rating_distribution == [0, 0, 1, 0, 2]
    summary.rating_distribution.append(9)
    assert summary.rating_distribution == [0, 0, 1, 0, 2]
    assert reviews.get_summary(ID).rating_distribution == [0, 0, 0, 0, 0]
    assert [r.rating for r in reviews.list(min_rating=4)] == [5, 5]
    assert reviews.list(min_rating=6) == [] and len(reviews.list(min_rating=0)) == 4
    assert [r.rating for r in reviews.list(verified_only=True)] == [3]
    assert sorted(r.rating for r in reviews.list(verified_only=False)) == [1, 5, 5]
    assert [r.id for r in reviews.list(status="pending")] == [made[3].id]
    assert [r.id for r in reviews.list(limit=1, offset=1)] == [made[2].id]
    reviews.mark_reported(made[0].id)
    reviews.mark_reported(made[0].id)
    reviews.mark_helpful(made[0].id)
    assert reviews.mark_reported(ID) is None and reviews.mark_helpful(ID) is None
    again = reviews.get(made[0].id)
    assert (again.reported_count, again.helpful_count) == (2, 1)


def test_review_update_and_delete(store):
    reviews = store.reviews
    review = reviews.create(ID, CUSTOMER, 4, title="t", body="b")
    same = reviews.update(review.id)
    assert (same.rating, same.title, same.body, same.status) == (4, "t", "b", "pending")
    changed = reviews.update(review.id, rating=2, title=None, body="new")
    assert (changed.rating, changed.title, changed.body) == (2, "t", "new")
    assert error(RuntimeError, lambda: reviews.update(ID, rating=1)) == \
        "Failed to update review: Record not found"
    assert reviews.delete(review.id) is None and reviews.get(review.id) is None
    assert reviews.delete(ID) is None


def test_review_list_pages_at_five_hundred_and_caps_at_a_thousand(store):
    for _ in range(1001):
        store.reviews.create(ID, CUSTOMER, 3)
    assert len(store.reviews.list()) == 500
    assert len(store.reviews.list(limit=5000)) == 1000


def test_wishlist_create_update_and_items(store):
    wishlists = store.wishlists
    wishlist = wishlists.create(CUSTOMER, "")
    assert type(wishlist) is Wishlist
    assert (wishlist.customer_id, wishlist.name, wishlist.is_public, wishlist.items) == (
        CUSTOMER, "", False, [])
    assert wishlist.created_at == wishlist.updated_at
    product, other = str(uuid.uuid4()), str(uuid.uuid4())
    item = wishlists.add_item(wishlist.id, product)
    assert type(item) is WishlistItem
    assert (item.product_id, item.variant_id, item.note, item.quantity, item.priority) == (
        product, None, None, 1, None)
    second = wishlists.add_item(wishlist.id, other, variant_id="NOT-A-UUID", note="n",
                                quantity=0, priority=-3)
    assert (second.variant_id, second.note, second.quantity, second.priority) == (
        "NOT-A-UUID", "n", 0, -3)
    conflict = error(RuntimeError, lambda: wishlists.add_item(wishlist.id, product, quantity=7))
    assert conflict.startswith("Failed to add wishlist item: Conflict: UNIQUE constraint failed")
    read = wishlists.get(wishlist.id)
    assert [(i.product_id, i.quantity) for i in read.items] == [(product, 1), (other, 0)]
    assert read.items[1].variant_id == "NOT-A-UUID"
    assert read.items is not read.items
    renamed = wishlists.update(wishlist.id, is_public=True)
    assert (renamed.name, renamed.is_public, len(renamed.items)) == ("", True, 2)
    assert wishlists.update(wishlist.id, name="Gifts").name == "Gifts"
    assert wishlists.remove_item(wishlist.id, product) is None
    assert wishlists.remove_item(wishlist.id, product) is None
    assert [i.product_id for i in wishlists.get(wishlist.id).items] == [other]
    assert wishlists.delete(wishlist.id) is None
    assert wishlists.get(wishlist.id) is None and wishlists.delete(wishlist.id) is None


@pytest.mark.parametrize("call, exc, message", [
    (lambda w: w.create("bad", "n"), ValueError, "Invalid customer UUID"),
    (lambda w: w.get("bad"), ValueError, "Invalid UUID"),
    (lambda w: w.update("bad"), ValueError, "Invalid UUID"),
    (lambda w: w.delete("bad"), ValueError, "Invalid UUID"),
    (lambda w: w.list(customer_id="bad"), ValueError, "Invalid customer UUID"),
    (lambda w: w.add_item("bad", "bad"), ValueError, "Invalid wishlist UUID"),
    (lambda w: w.add_item(ID, "bad"), ValueError, "Invalid product UUID"),
    (lambda w: w.remove_item(ID, "bad"), ValueError, "Invalid product UUID"),
    (lambda w: w.update(ID), RuntimeError, "Failed to update wishlist: Record not found"),
    (lambda w: w.add_item(ID, ID), RuntimeError, "Failed to add wishlist item: Record not found"),
    (lambda w: w.add_item("bad", "bad", quantity=-1), OverflowError,
     "out of range integral type conversion attempted"),
])
def test_wishlist_refusals(store, call, exc, message):
    assert error(exc, lambda: call(store.wishlists)) == message
    assert store.wishlists.list() == []


def test_wishlist_list_filters(store):
    wishlists = store.wishlists
    private = wishlists.create(CUSTOMER, "a")
    public = wishlists.create(CUSTOMER, "b", is_public=True)
    elsewhere = wishlists.create(ID, "c")
    assert [w.id for w in wishlists.list()] == [elsewhere.id, public.id, private.id]
    assert [w.id for w in wishlists.list(is_public=False)] == [elsewhere.id, private.id]
    assert [w.id for w in wishlists.list(customer_id=CUSTOMER, is_public=True)] == [public.id]
    assert [w.id for w in wishlists.list(offset=1, limit=1)] == [public.id]
