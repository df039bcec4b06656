/*
 * Maps product reviews between the reviews table and core::Review, taking a pooled connection for
 * each call and reading time from the injected clock. create and update run inside one write
 * transaction and re-read the row with load_review before it ends, so callers get the stored
 * values. The counter bumps and remove are single statements. summary reads its three aggregates
 * inside one read transaction. read_review_row is the row mapper for every read path.
 */
#include "db/repos/reviews.h"

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

constexpr std::string_view kLabel = "review";

// Reads on the caller's connection, so inside a write transaction it sees that transaction's own
// insert or update. A missing row throws no_rows, which is also how update fails for an unknown
// id, because its UPDATE matches nothing.
core::Review load_review(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM reviews WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_review_row(st);
}

}  // namespace

core::Review read_review_row(const Statement& row) {
  core::Review r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  r.product_id = parse_uuid_text(read_text_column(row, "product_id"), kLabel, "product_id");
  r.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kLabel, "customer_id");
  r.rating = static_cast<uint8_t>(read_int32_column(row, "rating"));
  r.title = read_optional_text_column(row, "title");
  r.body = read_optional_text_column(row, "body");
  r.status =
      parse_enum_column<core::ReviewStatus>(read_text_column(row, "status"), kLabel, "status");
  r.verified_purchase = read_int32_column(row, "verified_purchase") != 0;
  r.helpful_count = read_int32_column(row, "helpful_count");
  // The column is named reported, not reported_count.
  r.reported_count = read_int32_column(row, "reported");
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return r;
}

core::Review ReviewRepository::create(const core::CreateReview& input) {
  const std::string id = base::Uuid::new_v4().to_string();
  // One timestamp fills both created_at and updated_at. The status is the literal pending,
  // whatever the input holds.
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(
        conn,
        "INSERT INTO reviews (id, product_id, customer_id, rating, title, body, status, "
        "verified_purchase, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {text_param(id), uuid_param(input.product_id), uuid_param(input.customer_id),
         int_param(input.rating), optional_text_param(input.title), optional_text_param(input.body),
         text_param("pending"), bool_param(input.verified_purchase), now, now});
    return load_review(conn, id);
  });
}

std::optional<core::Review> ReviewRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "reviews", id, read_review_row);
}

core::Review ReviewRepository::update(const base::Uuid& id, const core::UpdateReview& input) {
  // Each present field adds one clause, and its param is appended in the same order, with the id
  // last to match the WHERE. updated_at is always set, so an update with no fields still bumps it.
  // For example, rating 4 plus a status gives "UPDATE reviews SET updated_at = ?, rating = ?,
  // status = ? WHERE id = ?" with params now, 4, status, id.
  std::string sql = "UPDATE reviews SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(clock_->now())};
  if (input.rating) {
    sql += ", rating = ?";
    params.push_back(int_param(*input.rating));
  }
  if (input.title) {
    sql += ", title = ?";
    params.push_back(optional_text_param(*input.title));
  }
  if (input.body) {
    sql += ", body = ?";
    params.push_back(optional_text_param(*input.body));
  }
  if (input.status) {
    sql += ", status = ?";
    params.push_back(enum_param(*input.status));
  }
  sql += " WHERE id = ?";
  const std::string id_text = id.to_string();
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, sql, params);
    return load_review(conn, id_text);
  });
}

std::vector<core::Review> ReviewRepository::list(const core::ReviewFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The 1=1 base lets every filter append as an AND clause. A min_rating of 4 keeps 4- and
    // 5-star rows.
    ListQuery query("SELECT * FROM reviews WHERE 1=1");
    query.where_if("product_id", filter.product_id);
    query.where_if("customer_id", filter.customer_id);
    query.where_if("status", filter.status);
    if (filter.min_rating) query.condition(" AND rating >= ?", {int_param(*filter.min_rating)});
    query.where_if("verified_purchase", filter.verified_only, bool_param);
    return query.run(*conn, "created_at DESC", filter.limit, filter.offset, read_review_row);
  });
}

void ReviewRepository::remove(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM reviews WHERE id = ?", {uuid_param(id)}); });
}

core::ReviewSummary ReviewRepository::summary(const base::Uuid& product_id) {
  core::ReviewSummary s;
  s.product_id = product_id;
  const std::string id = product_id.to_string();
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // Holding a read transaction across the three queries makes the count, average and
    // distribution all describe the same approved rows.
    ReadTransaction snapshot(*conn);
    s.total_reviews = query_int64(
        *conn, "SELECT COUNT(*) FROM reviews WHERE product_id = ? AND status = 'approved'", {id});
    {
      // COALESCE turns the NULL average of a product with no approved reviews into 0.0.
      auto st = conn->prepare(
          "SELECT COALESCE(AVG(CAST(rating AS REAL)), 0.0) FROM reviews WHERE product_id = ? AND "
          "status = 'approved'");
      st.bind_text(1, id);
      if (st.step()) s.average_rating = st.column_double(0);
    }
    auto st = conn->prepare(
        "SELECT rating, COUNT(*) FROM reviews WHERE product_id = ? AND status = 'approved' GROUP "
        "BY rating");
    st.bind_text(1, id);
    while (st.step()) {
      const int32_t rating = checked_int32(st.column_int64(0), 0);
      const int32_t count = checked_int32(st.column_int64(1), 1);
      // Slots are rating - 1, clamped to 0..4. Rating 1 goes to slot 0 and rating 5 to slot 4,
      // while a stored 0 or 7 would land in slot 0 or 4. A rating with no approved rows leaves its
      // slot as ReviewSummary initialised it.
      const int index = rating - 1 < 0 ? 0 : (rating - 1 > 4 ? 4 : rating - 1);
      s.rating_distribution[static_cast<size_t>(index)] = count;
    }
  });
  return s;
}

void ReviewRepository::mark_helpful(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // The increment happens inside the statement, so concurrent calls each add one without a
    // separate read. An unknown id matches no row and returns normally.
    execute(*conn,
            "UPDATE reviews SET helpful_count = helpful_count + 1, updated_at = ? WHERE id = ?",
            {timestamp_param(clock_->now()), uuid_param(id)});
  });
}

void ReviewRepository::mark_reported(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "UPDATE reviews SET reported = reported + 1, updated_at = ? WHERE id = ?",
            {timestamp_param(clock_->now()), uuid_param(id)});
  });
}

}  // namespace veltrane::db
