/*
 * Stores warranties and their claims in two SQL tables, each row read back by column name into its
 * model. Plain reads take a pooled connection and run inside `mapped`. Operations that must judge
 * stored state first run in a write transaction that loads the row, checks it, writes, and reads
 * it back, so callers always get the row as stored. Claims change status in two ways:
 * `update_claim` checks `transition_allowed` plus field rules, while the approve, deny, complete
 * and cancel operations go through `claim_step` and `claim_guard`. Batch variants either run
 * `run_per_item` over the single-item methods or put every item in one `run_atomic` call.
 */
#include "db/repos/warranties.h"

#include "base/unicode.h"
#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::ClaimResolution;
using core::ClaimStatus;
using core::CommerceError;
using core::WarrantyStatus;

// Both labels go to every parse helper together with the column name, naming the kind of record
// being read.
constexpr std::string_view kLabel = "warranty";
constexpr std::string_view kClaimLabel = "warranty_claim";
// 30 × 86,400 seconds. Example: 12 months adds 31,104,000 seconds, which is 360 days, so a
// one-year warranty ends five days before the calendar anniversary.
constexpr int64_t kSecondsPerMonth = 2'592'000;  // every month counts as 30 days

// Looks up the column by name and reads it as a nullable int32; used for `duration_months` and
// `max_claims`, which may be NULL.
std::optional<int32_t> optional_int32(const Statement& row, std::string_view column) {
  return read_optional_int32_at(row, row.column_index(column));
}

// Binds one text parameter and steps once, so only the first row the query yields is read; no row
// gives nullopt. The optional's type is deduced from what `read` returns.
template <class Read>
auto find_one(Connection& conn, std::string_view sql, const std::string& value, Read&& read)
    -> std::optional<decltype(read(std::declval<const Statement&>()))> {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read(st);
}

std::optional<core::Warranty> find_warranty(Connection& conn, const base::Uuid& id) {
  return find_one(conn, "SELECT * FROM warranties WHERE id = ?", id.to_string(),
                  read_warranty_row);
}

// Turns absence into `not_found`, so every caller that needs the warranty stops before writing
// anything.
core::Warranty existing_warranty(Connection& conn, const base::Uuid& id) {
  auto w = find_warranty(conn, id);
  if (!w) throw CommerceError::not_found();
  return std::move(*w);
}

std::optional<core::WarrantyClaim> find_claim(Connection& conn, const base::Uuid& id) {
  return find_one(conn, "SELECT * FROM warranty_claims WHERE id = ?", id.to_string(),
                  read_warranty_claim_row);
}

// Same rule as `existing_warranty`, for claims.
core::WarrantyClaim existing_claim(Connection& conn, const base::Uuid& id) {
  auto c = find_claim(conn, id);
  if (!c) throw CommerceError::not_found();
  return std::move(*c);
}

// The end a warranty gets: the given one, else the start plus its months; an end outside the
// years 0001 to 9999 could not be stored in its text form and is refused.
std::optional<base::Timestamp> end_date_of(const core::CreateWarranty& in,
                                           const base::Timestamp& start) {
  // An explicit end date wins even when a duration is also given, and it does not pass through the
  // year range check below.
  if (in.end_date) return in.end_date;
  // Neither end date nor duration: the warranty has no end, and the `active_only` filter treats a
  // NULL end as never passed.
  if (!in.duration_months) return std::nullopt;
  // The int32 month count is widened before multiplying, and `checked_add_seconds` yields empty on
  // overflow. Example: 24 months adds 62,208,000 seconds, 720 days after the start.
  auto end = start.checked_add_seconds(int64_t{*in.duration_months} * kSecondsPerMonth);
  // An empty result and a year outside 1 to 9999 both get the same validation error.
  if (!end || end->civil().year < 1 || end->civil().year > 9999) {
    throw CommerceError::validation_error("Warranty end date is out of range");
  }
  return end;
}

// Inserts the warranty and gives the record as written.
core::Warranty insert_warranty(Connection& conn, const core::CreateWarranty& in,
                               const base::Clock& clock) {
  core::Warranty w;
  // A fresh id on every call, so retrying this function inserts a second warranty rather than
  // repeating the first.
  w.id = base::Uuid::new_v4();
  const base::Timestamp now = clock.now();
  w.warranty_number = core::warranty_number(clock);
  // Defaults chain: with neither date given, purchase and start both become `now`; with only a
  // purchase date, the start copies it.
  w.purchase_date = in.purchase_date.value_or(now);
  w.start_date = in.start_date.value_or(w.purchase_date);
  // Must follow the start default, because the month-based end is counted from the start finally
  // chosen.
  w.end_date = end_date_of(in, w.start_date);
  w.customer_id = in.customer_id;
  w.order_id = in.order_id;
  w.order_item_id = in.order_item_id;
  w.product_id = in.product_id;
  w.sku = in.sku;
  w.serial_number = in.serial_number;
  // Every new warranty starts active with zero claims used, whatever the input holds.
  w.status = WarrantyStatus::kActive;
  w.warranty_type = in.warranty_type.value_or(core::WarrantyType::kStandard);
  w.provider = in.provider;
  w.coverage_description = in.coverage_description;
  w.duration_months = in.duration_months;
  w.max_coverage_amount = in.max_coverage_amount;
  w.deductible = in.deductible;
  w.max_claims = in.max_claims;
  w.claims_used = 0;
  w.terms = in.terms;
  w.notes = in.notes;
  w.created_at = now;
  w.updated_at = now;
  // Parameters follow the 24 listed columns in order; a value added or moved in one list must
  // match in the other. `claims_used` is bound as a literal 0 and both timestamps as `now`.
  execute(conn,
          "INSERT INTO warranties (id, warranty_number, customer_id, order_id, order_item_id, "
          "product_id, sku, serial_number, status, warranty_type, provider, "
          "coverage_description, purchase_date, start_date, end_date, duration_months, "
          "max_coverage_amount, deductible, max_claims, claims_used, terms, notes, created_at, "
          "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?)",
          {uuid_param(w.id), w.warranty_number, uuid_param(w.customer_id),
           optional_uuid_param(w.order_id), optional_uuid_param(w.order_item_id),
           optional_uuid_param(w.product_id), optional_text_param(w.sku),
           optional_text_param(w.serial_number), enum_param(w.status), enum_param(w.warranty_type),
           optional_text_param(w.provider), optional_text_param(w.coverage_description),
           timestamp_param(w.purchase_date), timestamp_param(w.start_date),
           optional_timestamp_param(w.end_date), optional_int_param(w.duration_months),
           optional_decimal_param(w.max_coverage_amount), optional_decimal_param(w.deductible),
           optional_int_param(w.max_claims), int_param(0), optional_text_param(w.terms),
           optional_text_param(w.notes), timestamp_param(now), timestamp_param(now)});
  // The in-memory record, not a re-read; `create` reads the row back itself, but `create_many`
  // returns these directly.
  return w;
}

// Merges `in` over the stored warranty and writes it.
void write_update(Connection& conn, const core::Warranty& w, const core::UpdateWarranty& in,
                  const base::Timestamp& now) {
  // Seven columns can change. Each set field of `in` replaces the stored value and each unset one
  // keeps it, so this path can never clear a nullable field back to NULL. `updated_at` is always
  // rewritten.
  execute(conn,
          "UPDATE warranties SET status = ?, serial_number = ?, end_date = ?, "
          "coverage_description = ?, terms = ?, notes = ?, updated_at = ? WHERE id = ?",
          {enum_param(in.status.value_or(w.status)),
           optional_text_param(in.serial_number ? in.serial_number : w.serial_number),
           optional_timestamp_param(in.end_date ? in.end_date : w.end_date),
           optional_text_param(in.coverage_description ? in.coverage_description
                                                       : w.coverage_description),
           optional_text_param(in.terms ? in.terms : w.terms),
           optional_text_param(in.notes ? in.notes : w.notes), timestamp_param(now),
           uuid_param(w.id)});
}

// Each set filter field appends an " AND …" clause and pushes its value in the same order, so
// callers must append the text after a WHERE clause such as "1=1" and bind `params` as built.
std::string warranty_conditions(const core::WarrantyFilter& f, const base::Clock& clock,
                                std::vector<SqlParam>& params) {
  std::string sql;
  if (f.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*f.customer_id));
  }
  if (f.order_id) {
    sql += " AND order_id = ?";
    params.push_back(uuid_param(*f.order_id));
  }
  if (f.product_id) {
    sql += " AND product_id = ?";
    params.push_back(uuid_param(*f.product_id));
  }
  if (f.sku) {
    sql += " AND sku = ?";
    // The SKU text is placed directly as a parameter, as is the serial number below.
    params.emplace_back(*f.sku);
  }
  if (f.serial_number) {
    sql += " AND serial_number = ?";
    params.emplace_back(*f.serial_number);
  }
  if (f.warranty_type) {
    sql += " AND warranty_type = ?";
    params.push_back(enum_param(*f.warranty_type));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  // Combines with any `status` filter; for example status expired plus `active_only` can match no
  // row, since both status conditions must hold.
  if (f.active_only.value_or(false)) {
    // The current instant in the stored form: an end earlier today is already past.
    sql += " AND status = 'active' AND (end_date IS NULL OR end_date >= ?)";
    params.push_back(timestamp_param(clock.now()));
  }
  return sql;
}

// Same building pattern as `warranty_conditions`, over the claim filter's three fields.
std::string claim_conditions(const core::WarrantyClaimFilter& f, std::vector<SqlParam>& params) {
  std::string sql;
  if (f.warranty_id) {
    sql += " AND warranty_id = ?";
    params.push_back(uuid_param(*f.warranty_id));
  }
  if (f.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*f.customer_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  return sql;
}

// Newest first by `created_at`, then whatever limit and offset `append_limit_offset` adds. All
// matching rows are read into a vector whose element type is deduced from `read`.
template <class Read>
auto read_page(Connection& conn, std::string sql, std::vector<SqlParam>& params,
               std::optional<uint32_t> limit, std::optional<uint32_t> offset, Read&& read) {
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, limit, offset);
  auto st = conn.prepare(sql);
  st.bind_all(params);
  std::vector<std::remove_cvref_t<decltype(read(st))>> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

// Every refusal in this file is a validation error; `[[noreturn]]` lets a call end a branch the
// way a `throw` would.
[[noreturn]] void refuse(std::string text) {
  throw CommerceError::validation_error(std::move(text));
}

// The moves `update_claim` allows between different statuses.
bool transition_allowed(ClaimStatus from, ClaimStatus to) {
  using S = ClaimStatus;
  // Same-status moves never reach here, since `update_claim` skips the check when the status is
  // unchanged. Example: submitted to in_progress is refused and must pass through under_review or
  // approved first. Cancelled is reachable from every non-final status.
  switch (from) {
    case S::kSubmitted:
      return to == S::kUnderReview || to == S::kInfoRequested || to == S::kApproved ||
             to == S::kDenied || to == S::kCancelled;
    case S::kUnderReview:
      return to == S::kInfoRequested || to == S::kApproved || to == S::kDenied ||
             to == S::kInProgress || to == S::kCancelled;
    case S::kInfoRequested:
      return to == S::kUnderReview || to == S::kApproved || to == S::kDenied ||
             to == S::kCancelled;
    case S::kApproved:
      return to == S::kInProgress || to == S::kCompleted || to == S::kCancelled;
    case S::kInProgress:
      return to == S::kCompleted || to == S::kCancelled;
    case S::kDenied:
    case S::kCompleted:
    case S::kCancelled:
      // Denied, completed and cancelled are final: no move leaves them.
      return false;
  }
  // Reached only for a value outside the named statuses.
  return false;
}

// The four single-purpose status operations that `claim_step` checks through `claim_guard`.
enum class ClaimAction { kApprove, kDeny, kComplete, kCancel };

// The refusal of a status operation for the claim's stored status, or none when it proceeds.
std::optional<std::string_view> claim_guard(ClaimAction action, ClaimStatus status) {
  using S = ClaimStatus;
  // The three statuses before a decision. Approve and deny proceed only from these; complete
  // proceeds only from approved or in progress; cancel proceeds from anything but the three final
  // statuses.
  const bool open = status == S::kSubmitted || status == S::kUnderReview ||
                    status == S::kInfoRequested;
  switch (action) {
    case ClaimAction::kApprove:
      if (open) return std::nullopt;
      switch (status) {
        case S::kApproved: return "Claim is already approved";
        case S::kDenied: return "Cannot approve a denied claim";
        case S::kInProgress: return "Cannot approve a claim already in progress";
        case S::kCompleted: return "Cannot approve a completed claim";
        // After the open statuses and the four named cases, cancelled is the only status left, so
        // the message names it.
        default: return "Cannot approve a cancelled claim";
      }
    case ClaimAction::kDeny:
      if (open) return std::nullopt;
      switch (status) {
        case S::kApproved: return "Cannot deny an approved claim";
        case S::kDenied: return "Claim is already denied";
        case S::kInProgress: return "Cannot deny a claim in progress";
        case S::kCompleted: return "Cannot deny a completed claim";
        default: return "Cannot deny a cancelled claim";
      }
    case ClaimAction::kComplete:
      // An open claim gets its own message here, where approve and deny let it through.
      if (open) return "Claim must be approved before completion";
      switch (status) {
        case S::kApproved:
        case S::kInProgress: return std::nullopt;
        case S::kDenied: return "Cannot complete a denied claim";
        case S::kCompleted: return "Claim is already completed";
        default: return "Cannot complete a cancelled claim";
      }
    case ClaimAction::kCancel:
      switch (status) {
        case S::kDenied: return "Cannot cancel a denied claim";
        case S::kCompleted: return "Cannot cancel a completed claim";
        case S::kCancelled: return "Claim is already cancelled";
        default: return std::nullopt;
      }
  }
  // Reached only for an action outside the enum.
  return std::nullopt;
}

// Empty text and text of only white space both count as blank; used for denial reasons.
bool blank(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace

// Reads every column by name, so the column order of `SELECT *` does not matter.
core::Warranty read_warranty_row(const Statement& row) {
  core::Warranty w;
  w.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  w.warranty_number = read_text_column(row, "warranty_number");
  w.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kLabel, "customer_id");
  w.order_id =
      parse_optional_uuid_text(read_optional_text_column(row, "order_id"), kLabel, "order_id");
  w.order_item_id = parse_optional_uuid_text(read_optional_text_column(row, "order_item_id"),
                                             kLabel, "order_item_id");
  w.product_id =
      parse_optional_uuid_text(read_optional_text_column(row, "product_id"), kLabel, "product_id");
  w.sku = read_optional_text_column(row, "sku");
  w.serial_number = read_optional_text_column(row, "serial_number");
  w.status = parse_enum_column<WarrantyStatus>(read_text_column(row, "status"), kLabel, "status");
  w.warranty_type = parse_enum_column<core::WarrantyType>(read_text_column(row, "warranty_type"),
                                                          kLabel, "warranty_type");
  w.provider = read_optional_text_column(row, "provider");
  w.coverage_description = read_optional_text_column(row, "coverage_description");
  w.purchase_date =
      parse_datetime_value(read_text_column(row, "purchase_date"), kLabel, "purchase_date");
  w.start_date = parse_datetime_value(read_text_column(row, "start_date"), kLabel, "start_date");
  w.end_date =
      parse_optional_datetime_value(read_optional_text_column(row, "end_date"), kLabel, "end_date");
  w.duration_months = optional_int32(row, "duration_months");
  w.max_coverage_amount = parse_optional_decimal_text(
      read_optional_text_column(row, "max_coverage_amount"), kLabel, "max_coverage_amount");
  w.deductible = parse_optional_decimal_text(read_optional_text_column(row, "deductible"), kLabel,
                                             "deductible");
  w.max_claims = optional_int32(row, "max_claims");
  // Read as non-null, unlike the other two integer columns; `insert_warranty` always writes 0.
  w.claims_used = read_int32_column(row, "claims_used");
  w.terms = read_optional_text_column(row, "terms");
  w.notes = read_optional_text_column(row, "notes");
  w.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  w.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return w;
}

core::WarrantyClaim read_warranty_claim_row(const Statement& row) {
  // These two lambdas shorten the repeated nullable reads, and both pass the claim label.
  auto opt_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column), kClaimLabel,
                                         column);
  };
  auto opt_decimal = [&](std::string_view column) {
    return parse_optional_decimal_text(read_optional_text_column(row, column), kClaimLabel, column);
  };
  core::WarrantyClaim c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kClaimLabel, "id");
  c.claim_number = read_text_column(row, "claim_number");
  c.warranty_id = parse_uuid_text(read_text_column(row, "warranty_id"), kClaimLabel, "warranty_id");
  c.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kClaimLabel, "customer_id");
  c.status = parse_enum_column<ClaimStatus>(read_text_column(row, "status"), kClaimLabel, "status");
  // Read as non-null: `create_claim` always stores 'none' until a resolution is set.
  c.resolution = parse_enum_column<ClaimResolution>(read_text_column(row, "resolution"),
                                                    kClaimLabel, "resolution");
  c.issue_description = read_text_column(row, "issue_description");
  c.issue_category = read_optional_text_column(row, "issue_category");
  c.issue_date = opt_time("issue_date");
  c.contact_phone = read_optional_text_column(row, "contact_phone");
  c.contact_email = read_optional_text_column(row, "contact_email");
  c.shipping_address = read_optional_text_column(row, "shipping_address");
  c.repair_cost = opt_decimal("repair_cost");
  c.replacement_product_id =
      parse_optional_uuid_text(read_optional_text_column(row, "replacement_product_id"),
                               kClaimLabel, "replacement_product_id");
  c.refund_amount = opt_decimal("refund_amount");
  c.denial_reason = read_optional_text_column(row, "denial_reason");
  c.internal_notes = read_optional_text_column(row, "internal_notes");
  c.customer_notes = read_optional_text_column(row, "customer_notes");
  c.submitted_at =
      parse_datetime_value(read_text_column(row, "submitted_at"), kClaimLabel, "submitted_at");
  c.approved_at = opt_time("approved_at");
  c.resolved_at = opt_time("resolved_at");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kClaimLabel, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kClaimLabel, "updated_at");
  return c;
}

core::Warranty WarrantyRepository::create(const core::CreateWarranty& input) {
  base::Uuid id;
  {
    // The inner scope releases this connection before `get` takes its own, so the call never holds
    // two connections at once.
    PooledConnection conn = take_connection(*pool_);
    // Only the new id leaves the lambda; the returned record is read back afterwards.
    id = mapped([&] { return insert_warranty(*conn, input, *clock_).id; });
  }
  // Read back so the caller gets the stored form; a row that cannot be found then still throws
  // `not_found`.
  auto w = get(id);
  if (!w) throw CommerceError::not_found();
  return std::move(*w);
}

std::optional<core::Warranty> WarrantyRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_warranty(*conn, id); });
}

std::optional<core::Warranty> WarrantyRepository::get_by_number(const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_one(*conn, "SELECT * FROM warranties WHERE warranty_number = ?", number,
                    read_warranty_row);
  });
}

// When several warranties share a serial number, only the first row the query yields is returned.
std::optional<core::Warranty> WarrantyRepository::get_by_serial(const std::string& serial_number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_one(*conn, "SELECT * FROM warranties WHERE serial_number = ?", serial_number,
                    read_warranty_row);
  });
}

// Unlike `void_warranty` and `expire`, no status rule is checked here: a status in `input` is
// written as given.
core::Warranty WarrantyRepository::update(const base::Uuid& id, const core::UpdateWarranty& input) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const core::Warranty w = existing_warranty(*conn, id);
    write_update(*conn, w, input, clock_->now());
    return existing_warranty(*conn, id);
  });
}

// The filter's conditions go after "WHERE 1=1", then `read_page` adds the order and paging.
std::vector<core::Warranty> WarrantyRepository::list(const core::WarrantyFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql =
        "SELECT * FROM warranties WHERE 1=1" + warranty_conditions(filter, *clock_, params);
    return read_page(*conn, sql, params, filter.limit, filter.offset, read_warranty_row);
  });
}

std::vector<core::Warranty> WarrantyRepository::for_customer(const base::Uuid& customer_id) {
  // Only the customer is set; limit and offset stay unset, so paging is left to
  // `append_limit_offset`.
  core::WarrantyFilter f;
  f.customer_id = customer_id;
  return list(f);
}

std::vector<core::Warranty> WarrantyRepository::for_order(const base::Uuid& order_id) {
  core::WarrantyFilter f;
  f.order_id = order_id;
  return list(f);
}

// Expired is checked before voided; any other stored status, transferred included, can be voided.
core::Warranty WarrantyRepository::void_warranty(const base::Uuid& id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const core::Warranty w = existing_warranty(conn, id);
    if (w.status == WarrantyStatus::kExpired) refuse("Cannot void an expired warranty");
    if (w.status == WarrantyStatus::kVoided) refuse("Warranty is already voided");
    core::UpdateWarranty in;
    in.status = WarrantyStatus::kVoided;
    write_update(conn, w, in, clock_->now());
    return existing_warranty(conn, id);
  });
}

// Mirrors `void_warranty`, with the two refusals swapped to fit expiry.
core::Warranty WarrantyRepository::expire(const base::Uuid& id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const core::Warranty w = existing_warranty(conn, id);
    if (w.status == WarrantyStatus::kExpired) refuse("Warranty is already expired");
    if (w.status == WarrantyStatus::kVoided) refuse("Cannot expire a voided warranty");
    core::UpdateWarranty in;
    in.status = WarrantyStatus::kExpired;
    write_update(conn, w, in, clock_->now());
    return existing_warranty(conn, id);
  });
}

// Refuses expired and voided warranties and a transfer to the current owner, then writes the new
// owner and the literal status text 'transferred' in one statement.
core::Warranty WarrantyRepository::transfer(const base::Uuid& id,
                                            const base::Uuid& new_customer_id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const core::Warranty w = existing_warranty(conn, id);
    if (w.status == WarrantyStatus::kExpired) refuse("Cannot transfer an expired warranty");
    if (w.status == WarrantyStatus::kVoided) refuse("Cannot transfer a voided warranty");
    if (w.customer_id == new_customer_id) refuse("Warranty already belongs to this customer");
    execute(conn,
            "UPDATE warranties SET customer_id = ?, status = ?, updated_at = ? WHERE id = ?",
            {uuid_param(new_customer_id), std::string("transferred"),
             timestamp_param(clock_->now()), uuid_param(id)});
    return existing_warranty(conn, id);
  });
}

core::WarrantyClaim WarrantyRepository::create_claim(const core::CreateWarrantyClaim& in) {
  // Drawn once, so a retried attempt writes the same claim.
  const base::Uuid id = base::Uuid::new_v4();
  // The timestamp and claim number are also drawn once, before the transaction, like the id.
  const base::Timestamp now = clock_->now();
  const std::string number = core::claim_number(*clock_);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Judged under the write lock: a warranty voided or used up meanwhile is refused.
    const core::Warranty w = existing_warranty(conn, in.warranty_id);
    if (!w.is_in_effect(*clock_)) refuse("Warranty is not valid for claims");
    // The limit check and the increment are one statement: a NULL `max_claims` means no limit.
    // Example: with `max_claims` 3, `claims_used` 2 becomes 3, while `claims_used` 3 changes no
    // row.
    execute(conn,
            "UPDATE warranties SET claims_used = claims_used + 1, updated_at = ? WHERE id = ? "
            "AND (max_claims IS NULL OR claims_used < max_claims)",
            {timestamp_param(now), uuid_param(w.id)});
    // The warranty was found above, so zero changed rows can only mean the limit was reached. No
    // method here decrements `claims_used`, so denied or cancelled claims still count.
    if (conn.changes() == 0) refuse("Warranty claim limit reached");
    // The claim's customer is copied from the warranty's current owner, not from the input; status
    // and resolution start as 'submitted' and 'none'.
    execute(conn,
            "INSERT INTO warranty_claims (id, claim_number, warranty_id, customer_id, status, "
            "resolution, issue_description, issue_category, issue_date, contact_phone, "
            "contact_email, shipping_address, customer_notes, submitted_at, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'submitted', 'none', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(id), number, uuid_param(w.id), uuid_param(w.customer_id),
             in.issue_description, optional_text_param(in.issue_category),
             optional_timestamp_param(in.issue_date), optional_text_param(in.contact_phone),
             optional_text_param(in.contact_email), optional_text_param(in.shipping_address),
             optional_text_param(in.customer_notes), timestamp_param(now), timestamp_param(now),
             timestamp_param(now)});
    return existing_claim(conn, id);
  });
}

std::optional<core::WarrantyClaim> WarrantyRepository::get_claim(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_claim(*conn, id); });
}

std::optional<core::WarrantyClaim> WarrantyRepository::get_claim_by_number(
    const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_one(*conn, "SELECT * FROM warranty_claims WHERE claim_number = ?", number,
                    read_warranty_claim_row);
  });
}

core::WarrantyClaim WarrantyRepository::update_claim(const base::Uuid& id,
                                                     const core::UpdateWarrantyClaim& in) {
  // Drawn once before the transaction, so every timestamp this call sets is equal to `updated_at`.
  const base::Timestamp now = clock_->now();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const core::WarrantyClaim c = existing_claim(conn, id);
    // Each amount is the input value if set, else the stored one; the same merge applies to the
    // reason and other fields below.
    const auto refund = in.refund_amount ? in.refund_amount : c.refund_amount;
    const auto repair = in.repair_cost ? in.repair_cost : c.repair_cost;
    // Amounts are checked only when this call sets one of them; stored amounts are not checked
    // again on a status-only update.
    if (in.refund_amount || in.repair_cost) {
      if ((refund && *refund < base::Decimal()) || (repair && *repair < base::Decimal())) {
        refuse("Claim payout amounts must be non-negative");
      }
      const core::Warranty w = existing_warranty(conn, c.warranty_id);
      // A warranty with no coverage limit accepts any non-negative payout.
      if (w.max_coverage_amount) {
        // The payout is refund plus repair, each missing one counted as zero; the deductible plays
        // no part. Example: refund 80 and repair 30 against a limit of 100 gives 110 and is
        // refused; refund 80 alone passes.
        const auto payout =
            refund.value_or(base::Decimal()).checked_add(repair.value_or(base::Decimal()));
        // An overflowing sum raises the decimal overflow error rather than a validation error.
        if (!payout) throw core::decimal_overflow();
        if (*payout > *w.max_coverage_amount) {
          refuse("Claim payout " + payout->to_string() + " exceeds warranty coverage limit " +
                 w.max_coverage_amount->to_string());
        }
      }
    }
    // An unset status keeps the stored one, and an unchanged status skips the transition table.
    const ClaimStatus status = in.status.value_or(c.status);
    if (status != c.status && !transition_allowed(c.status, status)) {
      refuse("Invalid claim status transition from " + std::string(core::enum_text(c.status)) +
             " to " + std::string(core::enum_text(status)));
    }
    ClaimResolution resolution = in.resolution.value_or(c.resolution);
    const auto reason = in.denial_reason ? in.denial_reason : c.denial_reason;
    auto approved_at = c.approved_at;
    auto resolved_at = c.resolved_at;
    // A denied resolution is allowed only when the target status is denied; the other status
    // branches call this check.
    auto not_denied = [&] {
      if (resolution == ClaimResolution::kDenied) {
        refuse("Denied resolution is only valid for denied claims");
      }
    };
    switch (status) {
      case ClaimStatus::kDenied:
        // Only an explicit non-denied resolution is refused here; an unset one is forced to denied
        // on the next line.
        if (in.resolution && *in.resolution != ClaimResolution::kDenied) {
          refuse("Denied claims must use denied resolution");
        }
        resolution = ClaimResolution::kDenied;
        // The merged reason counts, so a reason stored earlier satisfies this without resending
        // it.
        if (!reason || blank(*reason)) refuse("Denial reason is required");
        // Set only on entering denied, so later updates of an already denied claim keep the first
        // resolution time.
        if (c.status != ClaimStatus::kDenied) resolved_at = now;
        break;
      case ClaimStatus::kCompleted:
        // The resolution may come from the stored claim; a claim still holding 'none' must send
        // one to complete.
        if (resolution == ClaimResolution::kNone || resolution == ClaimResolution::kDenied) {
          refuse("Completed claims require a non-denied resolution");
        }
        if (c.status != ClaimStatus::kCompleted) resolved_at = now;
        break;
      case ClaimStatus::kApproved:
        // Approval time is kept once set, so a later move to in progress or completed leaves it as
        // it was.
        if (c.status != ClaimStatus::kApproved) approved_at = now;
        not_denied();
        break;
      case ClaimStatus::kCancelled:
        if (c.status != ClaimStatus::kCancelled) resolved_at = now;
        not_denied();
        break;
      // Statuses such as under review or in progress keep both timestamps as stored.
      default:
        not_denied();
        break;
    }
    // Writes every mutable column at once from the merged values, so fields left unset in `in` are
    // rewritten with their stored values.
    execute(conn,
            "UPDATE warranty_claims SET status = ?, resolution = ?, repair_cost = ?, "
            "replacement_product_id = ?, refund_amount = ?, denial_reason = ?, "
            "internal_notes = ?, customer_notes = ?, approved_at = ?, resolved_at = ?, "
            "updated_at = ? WHERE id = ?",
            {enum_param(status), enum_param(resolution), optional_decimal_param(repair),
             optional_uuid_param(in.replacement_product_id ? in.replacement_product_id
                                                           : c.replacement_product_id),
             optional_decimal_param(refund), optional_text_param(reason),
             optional_text_param(in.internal_notes ? in.internal_notes : c.internal_notes),
             optional_text_param(in.customer_notes ? in.customer_notes : c.customer_notes),
             optional_timestamp_param(approved_at), optional_timestamp_param(resolved_at),
             timestamp_param(now), uuid_param(id)});
    return existing_claim(conn, id);
  });
}

std::vector<core::WarrantyClaim> WarrantyRepository::list_claims(
    const core::WarrantyClaimFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    // Same layout as `list`, with the claim conditions.
    std::string sql = "SELECT * FROM warranty_claims WHERE 1=1" + claim_conditions(filter, params);
    return read_page(*conn, sql, params, filter.limit, filter.offset, read_warranty_claim_row);
  });
}

std::vector<core::WarrantyClaim> WarrantyRepository::claims_for_warranty(
    const base::Uuid& warranty_id) {
  // Only the warranty is set; paging again follows `append_limit_offset`.
  core::WarrantyClaimFilter f;
  f.warranty_id = warranty_id;
  return list_claims(f);
}

namespace {

// Checks the stored status under the write lock, then writes: a status another process
// changed meanwhile is judged as it now stands.
template <class Write>
core::WarrantyClaim claim_step(ConnectionPool& pool, const base::Uuid& id, ClaimAction action,
                               Write&& write) {
  // Order within the transaction: a missing claim reports `not_found`, then the guard's refusal,
  // then any refusal in `write`. The claim is read back after the write.
  return with_write_transaction(pool, [&](Connection& conn) {
    const core::WarrantyClaim c = existing_claim(conn, id);
    if (auto refusal = claim_guard(action, c.status)) refuse(std::string(*refusal));
    write(conn);
    return existing_claim(conn, id);
  });
}

}  // namespace

core::WarrantyClaim WarrantyRepository::approve_claim(const base::Uuid& id) {
  // One timestamp serves both `approved_at` and `updated_at`, so the two are equal. Approval
  // leaves the resolution as stored.
  const SqlParam now = timestamp_param(clock_->now());
  return claim_step(*pool_, id, ClaimAction::kApprove, [&](Connection& conn) {
    execute(conn,
            "UPDATE warranty_claims SET status = ?, approved_at = ?, updated_at = ? WHERE id = ?",
            {std::string("approved"), now, now, uuid_param(id)});
  });
}

core::WarrantyClaim WarrantyRepository::deny_claim(const base::Uuid& id,
                                                   const std::string& reason) {
  const SqlParam now = timestamp_param(clock_->now());
  return claim_step(*pool_, id, ClaimAction::kDeny, [&](Connection& conn) {
    // Checked after the guard, so a blank reason on an already denied claim gets "Claim is already
    // denied" rather than this message.
    if (blank(reason)) refuse("Denial reason is required");
    execute(conn,
            "UPDATE warranty_claims SET status = ?, resolution = ?, denial_reason = ?, "
            "resolved_at = ?, updated_at = ? WHERE id = ?",
            {std::string("denied"), std::string("denied"), reason, now, now, uuid_param(id)});
  });
}

core::WarrantyClaim WarrantyRepository::complete_claim(const base::Uuid& id,
                                                       ClaimResolution resolution) {
  const SqlParam now = timestamp_param(clock_->now());
  return claim_step(*pool_, id, ClaimAction::kComplete, [&](Connection& conn) {
    // `none` and `denied` are refused here; `deny_claim` is the path that stores a denied
    // resolution.
    if (resolution == ClaimResolution::kNone) refuse("Claim resolution is required for completion");
    if (resolution == ClaimResolution::kDenied) refuse("Use deny_claim for denied resolutions");
    execute(conn,
            "UPDATE warranty_claims SET status = ?, resolution = ?, resolved_at = ?, "
            "updated_at = ? WHERE id = ?",
            {std::string("completed"), enum_param(resolution), now, now, uuid_param(id)});
  });
}

// Cancelling sets `resolved_at` but leaves the stored resolution unchanged.
core::WarrantyClaim WarrantyRepository::cancel_claim(const base::Uuid& id) {
  const SqlParam now = timestamp_param(clock_->now());
  return claim_step(*pool_, id, ClaimAction::kCancel, [&](Connection& conn) {
    execute(conn,
            "UPDATE warranty_claims SET status = ?, resolved_at = ?, updated_at = ? WHERE id = ?",
            {std::string("cancelled"), now, now, uuid_param(id)});
  });
}

// The same conditions as `list` with no order or paging, so with an equal filter it counts every
// row `list` could page through.
int64_t WarrantyRepository::count(const core::WarrantyFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    const std::string sql =
        "SELECT COUNT(*) FROM warranties WHERE 1=1" + warranty_conditions(filter, *clock_, params);
    return query_int64(*conn, sql, params);
  });
}

int64_t WarrantyRepository::count_claims(const core::WarrantyClaimFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    const std::string sql =
        "SELECT COUNT(*) FROM warranty_claims WHERE 1=1" + claim_conditions(filter, params);
    return query_int64(*conn, sql, params);
  });
}

// Each input runs through `create` on its own, with `no_batch_id` since a new warranty has no id
// to report beforehand.
BatchResult<core::Warranty> WarrantyRepository::create_batch(
    const std::vector<core::CreateWarranty>& inputs) {
  return run_per_item<core::Warranty>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<core::Warranty> WarrantyRepository::create_many(
    const std::vector<core::CreateWarranty>& inputs) {
  // All inputs go through one `run_atomic` call; the records returned are `insert_warranty`'s
  // in-memory ones, not re-read from the table.
  return run_atomic<core::Warranty>(*pool_, inputs,
                                    [&](Connection& conn, const core::CreateWarranty& in) {
                                      return insert_warranty(conn, in, *clock_);
                                    });
}

BatchResult<core::Warranty> WarrantyRepository::update_batch(
    const std::vector<std::pair<base::Uuid, core::UpdateWarranty>>& items) {
  // The second callback reports each item's warranty id as text, where `create_batch` passes
  // `no_batch_id`.
  return run_per_item<core::Warranty>(
      items.size(), [&](std::size_t i) { return update(items[i].first, items[i].second); },
      [&](std::size_t i) -> std::optional<std::string> { return items[i].first.to_string(); });
}

std::vector<core::Warranty> WarrantyRepository::update_many(
    const std::vector<std::pair<base::Uuid, core::UpdateWarranty>>& items) {
  return run_atomic<core::Warranty>(
      *pool_, items, [&](Connection& conn, const std::pair<base::Uuid, core::UpdateWarranty>& item) {
        // The time is drawn per item, so items in one call can get different `updated_at` values.
        const base::Timestamp now = clock_->now();
        const core::Warranty w = existing_warranty(conn, item.first);
        write_update(conn, w, item.second, now);
        return existing_warranty(conn, item.first);
      });
}

// Each id goes through `void_warranty` with its status refusals, and the id itself is returned for
// the items that succeed.
BatchResult<base::Uuid> WarrantyRepository::void_batch(const std::vector<base::Uuid>& ids) {
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        void_warranty(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

// No status rule applies here: every listed row becomes voided whatever its status, and ids with
// no row change nothing and raise no error.
void WarrantyRepository::void_many(const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  // After the size check, an empty list returns before any transaction is opened.
  if (ids.empty()) return;
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    // Status and `updated_at` come first, then the ids in list order, matching the placeholders
    // built below.
    std::vector<SqlParam> params{std::string("voided"), timestamp_param(clock_->now())};
    for (const auto& id : ids) params.push_back(uuid_param(id));
    execute(conn,
            "UPDATE warranties SET status = ?, updated_at = ? WHERE id IN (" +
                sql_placeholders(ids.size()) + ")",
            params);
  });
}

std::vector<core::Warranty> WarrantyRepository::get_many(const std::vector<base::Uuid>& ids) {
  return select_by_ids(*pool_, "warranties", ids, read_warranty_row);
}

}  // namespace veltrane::db
