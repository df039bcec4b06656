/*
 * Exercises ReturnRepository against a store holding one order with two lines. The tests cover
 * creation with per-line refund amounts and the rule that live returns of a line can't exceed its
 * ordered quantity. They also cover idempotency-key replay, status changes with version counting,
 * filtered and paged listing, the batch forms with their 1000-item cap, and how stored status
 * texts are read back. Each test starts from the order built in SetUp, and the helpers build
 * request inputs and the exact over-return text. Refusals are compared as whole strings through
 * error_text, and row counts confirm that refused calls stored nothing.
 */
#include "db/repos/returns.h"

#include "db/repos/customers.h"
#include "db/repos/orders.h"
#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::ReturnReason;
using core::ReturnStatus;

// Every test gets a fresh order with line A (3 at 19.99) and line B (2 at 10.50), created through
// repositories that share the test clock.
class ReturnTest : public StoreTest {
 protected:
  // Sharing clock_ lets tests compare created_at with clock_.now() and space out creation times.
  ReturnRepository repo_{db_.pool_handle(), clock_};
  OrderRepository orders_{db_.pool_handle(), clock_};
  core::Order order_;

  void SetUp() override {
    const std::string customer = base::Uuid::new_v4().to_string();
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" + customer +
         "', 'c@example.com', 'C', 'D')");
    core::CreateOrder o;
    o.customer_id = *base::Uuid::parse(customer);
    o.items = {line("A", 3, "19.99"), line("B", 2, "10.50")};
    order_ = orders_.create(o);
  }

  // Builds an order line with a new product id and the price given as decimal text.
  static core::CreateOrderItem line(std::string sku, int32_t quantity, const char* price) {
    core::CreateOrderItem i;
    i.product_id = base::Uuid::new_v4();
    i.sku = sku;
    i.name = "Line " + sku;
    i.quantity = quantity;
    i.unit_price = dec(price);
    return i;
  }

  // Id of the stored order line at position i: 0 is line A and 1 is line B.
  base::Uuid item(std::size_t i) const { return order_.items[i].id; }

  // Every request targets the fixture order with reason defective and leaves each line's condition
  // unset, which create stores as new.
  core::CreateReturn request(std::vector<std::pair<base::Uuid, int32_t>> lines,
                             std::optional<std::string> key = std::nullopt) const {
    core::CreateReturn in;
    in.order_id = order_.id;
    in.reason = ReturnReason::kDefective;
    for (auto [id, q] : lines) in.items.push_back({id, q, std::nullopt});
    in.idempotency_key = std::move(key);
    return in;
  }

  // The exact over-return refusal. It has "3 ordered" written in, so it only fits item(0).
  std::string no_more_text(const base::Uuid& id, int requested, int left, int already) const {
    return "Validation error: Cannot return " + std::to_string(requested) + " of order item " +
           id.to_string() + ": only " + std::to_string(left) + " remain returnable (3 ordered, " +
           std::to_string(already) + " already returned)";
  }
};

// Refunds are unit price times quantity: 19.99 × 3 = 59.97 and 10.50 × 2 = 21.00, and the return
// total is 80.97.
TEST_F(ReturnTest, CreateStoresLinesAmountsAndTotal) {
  const core::Return r = repo_.create(request({{item(0), 3}, {item(1), 2}}));
  EXPECT_EQ(r.status, ReturnStatus::kRequested);
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.customer_id, order_.customer_id);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].refund_amount.to_string(), "59.97");
  EXPECT_EQ(r.items[1].refund_amount.to_string(), "21.00");
  EXPECT_EQ(r.items[0].condition, core::ItemCondition::kNew);
  EXPECT_EQ(r.refund_amount->to_string(), "80.97");
  EXPECT_EQ(r.created_at, clock_.now());
  const auto again = repo_.get(r.id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->items.size(), 2u);
  // An unknown id yields an empty result rather than an error.
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

// Of 3 ordered units the first return takes 2. A second request for 2 is refused with 1 left and 2
// already returned, and rejecting the first return frees its units again.
TEST_F(ReturnTest, ReturnableQuantityCountsEveryLiveReturn) {
  const auto first = repo_.create(request({{item(0), 2}}));
  EXPECT_EQ(error_text([&] {
              repo_.create(request({{item(0), 2}}));
            }),
            no_more_text(item(0), 2, 1, 2));
  repo_.reject(first.id, "no");
  EXPECT_NO_THROW(repo_.create(request({{item(0), 2}})));
  // Two lines of one request count together, and the refusal stores nothing.
  const int64_t before = count("SELECT COUNT(*) FROM returns");
  // One unit is left after the new 2-unit return. The first line takes it, so the second line sees
  // 0 left and 3 already returned, counting its sibling line.
  core::CreateReturn twice = request({{item(0), 1}, {item(0), 1}});
  EXPECT_EQ(error_text([&] { repo_.create(twice); }), no_more_text(item(0), 1, 0, 3));
  EXPECT_EQ(count("SELECT COUNT(*) FROM returns"), before);
}

// The first line of 2 is counted before the second, leaving 1 of 3. Neither the header nor any
// line row is written.
TEST_F(ReturnTest, TwoLinesOverTheOrderedQuantityStoreNothing) {
  EXPECT_EQ(error_text([&] {
              repo_.create(request({{item(0), 2}, {item(0), 2}}));
            }),
            no_more_text(item(0), 2, 1, 2));
  EXPECT_EQ(count("SELECT COUNT(*) FROM returns"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM return_items"), 0);
}

// The zero-quantity case follows a valid line, showing that every line is checked and not just the
// first.
TEST_F(ReturnTest, CreateRefusals) {
  const auto other = base::Uuid::new_v4();
  const struct {
    core::CreateReturn input;
    std::string text;
  } cases[] = {
      {request({}), "Validation error: Return must have at least one item"},
      {request({{item(0), 1}, {item(1), 0}}),
       "Validation error: Return item quantity must be positive, got 0"},
      {request({{other, 1}}), "Validation error: Order item " + other.to_string() + " not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text([&] { repo_.create(c.input); }), c.text);
  auto missing = request({{item(0), 1}});
  missing.order_id = other;
  // An unknown order is refused with a not-found text that has no validation prefix.
  EXPECT_EQ(error_text([&] { repo_.create(missing); }), "Order not found: " + other.to_string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM returns"), 0);
}

// Reusing a key with an identical request returns the first return. A different quantity, empty
// items, another reason or another condition gives a conflict.
TEST_F(ReturnTest, IdempotencyKeyReplaysOnlyTheSameRequest) {
  const auto first = repo_.create(request({{item(0), 1}}, "k-1"));
  const auto replay = repo_.create(request({{item(0), 1}}, "k-1"));
  EXPECT_EQ(replay.id, first.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM returns"), 1);
  const char* conflict = "Conflict: idempotency key already used for a different return";
  EXPECT_EQ(error_text([&] { repo_.create(request({{item(0), 2}}, "k-1")); }), conflict);
  EXPECT_EQ(error_text([&] { repo_.create(request({}, "k-1")); }), conflict);
  auto other_reason = request({{item(0), 1}}, "k-1");
  other_reason.reason = ReturnReason::kDamaged;
  EXPECT_EQ(error_text([&] { repo_.create(other_reason); }), conflict);
  auto used = request({{item(0), 1}}, "k-1");
  used.items[0].condition = core::ItemCondition::kUsed;
  EXPECT_EQ(error_text([&] { repo_.create(used); }), conflict);
  // Batches follow the same rule.
  const auto batch =
      repo_.create_batch({request({{item(0), 1}}, "k-1"), request({{item(0), 2}}, "k-1")});
  ASSERT_EQ(batch.succeeded.size(), 1u);
  EXPECT_EQ(batch.succeeded[0].id, first.id);
  ASSERT_EQ(batch.failed.size(), 1u);
  EXPECT_EQ(batch.failed[0].index, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM returns"), 1);
}

// approve lifts the version from 1 to 2, and reject of an approved return is refused with the
// approve text.
TEST_F(ReturnTest, StatusChanges) {
  const auto r = repo_.create(request({{item(0), 1}}));
  const auto approved = repo_.approve(r.id);
  EXPECT_EQ(approved.status, ReturnStatus::kApproved);
  EXPECT_EQ(approved.version, 2);
  EXPECT_EQ(error_text([&] { repo_.approve(r.id); }),
            "Return cannot be approved in status: approved");
  EXPECT_EQ(error_text([&] { repo_.reject(r.id, "x"); }),
            "Return cannot be approved in status: approved");
  const auto fresh = repo_.create(request({{item(1), 1}}));
  // complete is refused from requested; moving to inspecting (version 2) allows it, giving version
  // 3, and a completed return can still be cancelled.
  EXPECT_EQ(error_text([&] { repo_.complete(fresh.id); }),
            "Operation not permitted: Return cannot be completed in status: requested");
  repo_.update(fresh.id, {.status = ReturnStatus::kInspecting});
  const auto done = repo_.complete(fresh.id);
  EXPECT_EQ(done.status, ReturnStatus::kCompleted);
  EXPECT_EQ(done.version, 3);
  EXPECT_EQ(repo_.cancel(fresh.id).status, ReturnStatus::kCancelled);
  const auto rejected = repo_.reject(repo_.create(request({{item(1), 1}})).id, "");
  // An empty rejection reason is stored as an empty string, not left unset.
  EXPECT_EQ(rejected.notes, std::optional<std::string>(""));
  const auto nobody = base::Uuid::new_v4();
  // The unary plus turns each capture-free lambda into a plain function pointer, so the list has
  // one element type.
  for (auto op : {+[](ReturnRepository&r, const base::Uuid&id) { r.approve(id); },
                  +[](ReturnRepository&r, const base::Uuid&id) { r.complete(id); },
                  +[](ReturnRepository&r, const base::Uuid&id) { r.cancel(id); }}) {
    EXPECT_EQ(error_text([&] { op(repo_, nobody); }), "Return not found: " + nobody.to_string());
  }
}

// Each update raises the version (1, 2, 3), and fields absent from an update keep their stored
// values.
TEST_F(ReturnTest, UpdateCountsVersionsAndKeepsAbsentFields) {
  const auto r = repo_.create(request({{item(0), 1}}));
  repo_.update(r.id, {.tracking_number = "T-1"});
  const auto after = repo_.update(r.id, {.refund_amount = dec("5.50")});
  EXPECT_EQ(after.version, 3);
  EXPECT_EQ(after.tracking_number, std::optional<std::string>("T-1"));
  EXPECT_EQ(after.refund_amount->to_string(), "5.50");
  EXPECT_EQ(after.items.size(), 1u);
}

TEST_F(ReturnTest, ListOrderCursorOffsetAndCount) {
  std::vector<core::Return> made;
  for (int i = 0; i < 3; ++i) {
    // A one-second step gives each return a distinct created_at, so newest-first order is fixed:
    // made[2], made[1], made[0].
    clock_.advance_seconds(1);
    made.push_back(repo_.create(request({{item(0), 1}})));
  }
  repo_.approve(made[0].id);
  const auto all = repo_.list({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, made[2].id);
  EXPECT_EQ(all[0].items.size(), 1u);
  core::ReturnFilter page{.limit = 1};
  // A cursor at made[2] yields the next older return, made[1]; the offset of 5 has no effect.
  page.cursor = core::ReturnCursor{datetime_to_rfc3339(made[2].created_at), made[2].id.to_string()};
  page.offset = 5;  // dropped under a cursor
  const auto next = repo_.list(page);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].id, made[1].id);
  // Without a cursor, offset 2 skips the two newest returns and lands on made[0].
  const auto offset = repo_.list({.limit = 1, .offset = 2});
  ASSERT_EQ(offset.size(), 1u);
  EXPECT_EQ(offset[0].id, made[0].id);
  EXPECT_EQ(repo_.list({.status = ReturnStatus::kApproved}).size(), 1u);
  // A count agrees with its list.
  const core::ReturnFilter narrow{.order_id = order_.id,
                                  .status = ReturnStatus::kRequested,
                                  .reason = ReturnReason::kDefective,
                                  .created_from = made[1].created_at};
  EXPECT_EQ(repo_.count(narrow), 2);
  EXPECT_EQ(repo_.count(narrow), static_cast<int64_t>(repo_.list(narrow).size()));
  EXPECT_EQ(repo_.count({.reason = ReturnReason::kDamaged}), 0);
}

// Every refused batch starts with a valid request, yet nothing is stored, so all inputs are
// checked before any write. The third case counts across requests: 2 + 2 of item(0) leaves 1 left
// with 2 already.
TEST_F(ReturnTest, AtomicCreationChecksEveryInputFirst) {
  EXPECT_EQ(error_text([&] {
              repo_.create_batch_atomic({request({{item(0), 1}}), request({{item(1), -1}})});
            }),
            "Validation error: Return item quantity must be positive, got -1");
  EXPECT_EQ(error_text([&] {
              repo_.create_batch_atomic({request({{item(0), 1}}), request({})});
            }),
            "Validation error: Return must have at least one item");
  EXPECT_EQ(error_text([&] {
              repo_.create_batch_atomic({request({{item(0), 2}}), request({{item(0), 2}})});
            }),
            no_more_text(item(0), 2, 1, 2));
  EXPECT_EQ(
      error_text([&] {
        repo_.create_batch_atomic({request({{item(0), 1}}, "k"), request({{item(1), 1}}, "k")});
      }).rfind("Conflict: ", 0),
      0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM returns"), 0);
  // 21.00 is 2 × 10.50 for line B.
  const auto made = repo_.create_batch_atomic({request({{item(0), 1}}), request({{item(1), 2}})});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1].refund_amount->to_string(), "21.00");
  EXPECT_EQ(repo_.get(made[1].id)->items.size(), 1u);
}

TEST_F(ReturnTest, BatchUpdatesDeletesAndReads) {
  const auto a = repo_.create(request({{item(0), 1}}));
  const auto b = repo_.create(request({{item(1), 1}}));
  const auto nobody = base::Uuid::new_v4();
  // One missing id refuses the whole atomic update, so a keeps no notes.
  EXPECT_EQ(error_text([&] {
              repo_.update_batch_atomic({{a.id, {.notes = "n"}}, {nobody, {.notes = "n"}}});
            }),
            "Return not found: " + nobody.to_string());
  EXPECT_FALSE(repo_.get(a.id)->notes);
  const auto atomic = repo_.update_batch_atomic({{a.id, {.notes = "n"}}});
  // The atomic batch update leaves the version at 1, while the per-item batch update below raises
  // it to 2.
  EXPECT_EQ(atomic[0].version, 1);
  EXPECT_EQ(atomic[0].items.size(), 1u);
  const auto per_item = repo_.update_batch({{a.id, {.notes = "m"}}, {nobody, {}}});
  EXPECT_EQ(per_item.succeeded[0].version, 2);
  EXPECT_EQ(per_item.failed[0].id, std::optional<std::string>(nobody.to_string()));
  EXPECT_EQ(repo_.get_batch({a.id, nobody}).size(), 1u);
  // The missing id still counts toward success_count, which is 2.
  const auto deleted = repo_.delete_batch({a.id, nobody});
  EXPECT_EQ(deleted.success_count, 2u);
  EXPECT_FALSE(repo_.get(a.id));
  // A repeated id is accepted, and deleting a return also removes its line rows.
  repo_.delete_batch_atomic({b.id, b.id});
  EXPECT_EQ(count("SELECT COUNT(*) FROM return_items"), 0);
}

// Each vector repeats one id, so the cap counts entries, not distinct ids: 1000 passes and 1001 is
// refused.
TEST_F(ReturnTest, BatchSizeLimit) {
  const std::vector<base::Uuid> thousand(1000, base::Uuid::new_v4());
  const std::vector<base::Uuid> over(1001, base::Uuid::new_v4());
  EXPECT_EQ(repo_.delete_batch(thousand).total, 1000u);
  EXPECT_NO_THROW(repo_.delete_batch_atomic(thousand));
  EXPECT_TRUE(repo_.get_batch(thousand).empty());
  const char* text = "Validation error: Batch size 1001 exceeds maximum of 1000";
  EXPECT_EQ(error_text([&] { repo_.delete_batch(over); }), text);
  EXPECT_EQ(error_text([&] { repo_.delete_batch_atomic(over); }), text);
  EXPECT_EQ(error_text([&] { repo_.get_batch(over); }), text);
  // The 1001 default-built inputs are refused on size alone, before any of them is validated.
  EXPECT_EQ(error_text([&] { repo_.create_batch(std::vector<core::CreateReturn>(1001)); }), text);
  EXPECT_EQ(error_text([&] { repo_.create_batch_atomic(std::vector<core::CreateReturn>(1001)); }),
            text);
}

// Stored texts are matched loosely on read: 'CANCELED' reads as cancelled and 'WrongItem' as wrong
// item. An unknown status makes get throw with a text naming the column and the value.
TEST_F(ReturnTest, StoredTextsRead) {
  const auto r = repo_.create(request({{item(0), 1}}));
  exec("UPDATE returns SET status = 'CANCELED', reason = 'WrongItem'");
  const auto read = repo_.get(r.id);
  EXPECT_EQ(read->status, ReturnStatus::kCancelled);
  EXPECT_EQ(read->reason, ReturnReason::kWrongItem);
  exec("UPDATE returns SET status = 'shipped'");
  EXPECT_NE(error_text([&] { repo_.get(r.id); })
                .find("Invalid veltrane_core::models::returns::ReturnStatus for return.status: "
                      "'shipped' - Matching variant not found"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrane::db
