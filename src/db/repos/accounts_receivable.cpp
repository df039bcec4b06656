/*
 * Implements the receivables repository over pooled SQL connections: aging of open invoices per
 * customer, collection activities and dunning, write-offs, credit memos, payment applications,
 * customer statements and two measures (DSO and average days to pay). Reads take a pooled
 * connection and run inside `mapped`; writes that touch several rows or tables run inside
 * with_write_transaction, and every Decimal sum or comparison is run through `exact`. Each change
 * to what an invoice has been paid goes through change_invoice_amount_paid, which derives
 * amount_paid, balance_due and status from the stored total, so credit memo application, payment
 * application and deleting an application all move invoice balances the same way. The row readers
 * read columns by position, so each `k...Select` text and its reader must keep the same column
 * order.
 */
#include "db/repos/accounts_receivable.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/repos/invoices.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using base::Decimal;
using core::CommerceError;

// Record names handed to the parse helpers together with a column name; kInvoice is also used when
// single invoice columns are read outside a full invoice row.
constexpr std::string_view kInvoice = "invoice";
constexpr std::string_view kActivity = "collection_activity";
constexpr std::string_view kWriteOff = "write_off";
constexpr std::string_view kMemo = "credit_memo";
constexpr std::string_view kApplication = "payment_application";

// Thirteen columns, in the order read_collection_activity_row reads them by position (0 to 12);
// adding or moving a column here means changing that reader too.
constexpr std::string_view kActivitySelect =
    "SELECT id, invoice_id, customer_id, activity_type, activity_date, dunning_letter_type, "
    "notes, contact_method, contact_result, promise_to_pay_date, promise_to_pay_amount, "
    "performed_by, created_at FROM ar_collection_activities";
// Thirteen columns read by position 0 to 12 in read_write_off_row; the two must change together.
constexpr std::string_view kWriteOffSelect =
    "SELECT id, write_off_number, invoice_id, customer_id, amount, reason, notes, write_off_date, "
    "approved_by, approved_at, reversed_at, gl_journal_entry_id, created_at FROM ar_write_offs";
// Fourteen columns read by position 0 to 13 in read_credit_memo_row. The embedded newline and
// spaces are only whitespace inside the SQL, so callers can append " WHERE ..." directly.
constexpr std::string_view kMemoSelect =
    "SELECT id, credit_memo_number, customer_id, original_invoice_id, reason, amount, "
    "applied_amount, unapplied_amount, status, notes, issue_date, gl_journal_entry_id, "
    "created_at, updated_at\n             FROM ar_credit_memos";
// Six columns read by position 0 to 5 in read_payment_application_row.
constexpr std::string_view kApplicationSelect =
    "SELECT id, payment_id, invoice_id, applied_amount, applied_date, created_at\n"
    "             FROM ar_payment_applications";

// Runs `body` through core::with_decimal_errors and passes its result back; decltype(auto) keeps
// the exact return type of the body, references included. Decimal sums and comparisons in this
// file are wrapped in it.
template <class Body>
decltype(auto) exact(Body&& body) {
  return core::with_decimal_errors(std::forward<Body>(body));
}

// Steps the statement to its end and converts each row with `read`; a query with no rows gives an
// empty vector.
template <class T, class Read>
std::vector<T> read_all(Statement& st, Read&& read) {
  std::vector<T> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

// Column `i` of a row read by position.
std::string text_at(const Statement& row, int i) {
  // The column name is looked up from the position and passed on, so the name-based readers and
  // the parse helpers below still get a column name to report.
  return read_text_column(row, row.column_name(i));
}
std::optional<std::string> optional_text_at(const Statement& row, int i) {
  return read_optional_text_column(row, row.column_name(i));
}
// The positional helpers below all read the column as text first and then parse it, handing the
// record and column names to the parser.
base::Uuid uuid_at(const Statement& row, int i, std::string_view record) {
  return parse_uuid_text(text_at(row, i), record, row.column_name(i));
}
Decimal decimal_at(const Statement& row, int i, std::string_view record) {
  return parse_decimal_text(text_at(row, i), record, row.column_name(i));
}
base::Timestamp time_at(const Statement& row, int i, std::string_view record) {
  return parse_datetime_value(text_at(row, i), record, row.column_name(i));
}
std::optional<base::Timestamp> optional_time_at(const Statement& row, int i,
                                                std::string_view record) {
  return parse_optional_datetime_value(optional_text_at(row, i), record, row.column_name(i));
}
template <core::DomainEnum E>
E enum_at(const Statement& row, int i, std::string_view record) {
  return parse_enum_column<E>(text_at(row, i), record, row.column_name(i));
}

// The owning customer of an invoice, read on the caller's connection; throws not_found when there
// is no such invoice. Activities and write-offs take their customer from here, not from their
// input.
base::Uuid invoice_customer(Connection& conn, const base::Uuid& invoice_id) {
  auto st = conn.prepare("SELECT customer_id FROM invoices WHERE id = ?1");
  st.bind_text(1, invoice_id.to_string());
  if (!st.step()) throw CommerceError::not_found();
  return parse_uuid_field(read_text_column(st, "customer_id"), kInvoice, "customer_id");
}

// The column name is concatenated into the SQL text rather than bound, so it has to be a fixed
// column name; the callers in this file pass only "balance_due". Throws not_found for a missing
// invoice.
Decimal invoice_decimal(Connection& conn, const base::Uuid& invoice_id, std::string_view column) {
  auto st = conn.prepare("SELECT " + std::string(column) + " FROM invoices WHERE id = ?1");
  st.bind_text(1, invoice_id.to_string());
  if (!st.step()) throw CommerceError::not_found();
  return parse_decimal_field(read_text_column(st, column), kInvoice, column);
}

// Builds the activity from the input and inserts it, returning the built struct rather than
// rereading the row. The customer is looked up before the insert, so a missing invoice throws
// not_found and nothing is written. Both activity_date and created_at take `now`.
core::CollectionActivity insert_activity(Connection& conn,
                                         const core::CreateCollectionActivity& in,
                                         const base::Timestamp& now) {
  core::CollectionActivity a;
  a.id = base::Uuid::new_v4();
  a.invoice_id = in.invoice_id;
  a.customer_id = invoice_customer(conn, in.invoice_id);
  a.activity_type = in.activity_type;
  a.activity_date = now;
  a.dunning_letter_type = in.dunning_letter_type;
  a.notes = in.notes;
  a.contact_method = in.contact_method;
  a.contact_result = in.contact_result;
  a.promise_to_pay_date = in.promise_to_pay_date;
  a.promise_to_pay_amount = in.promise_to_pay_amount;
  a.performed_by = in.performed_by;
  a.created_at = now;
  // One parameter is bound to ?5 and ?13, so activity_date and created_at are stored identically.
  const SqlParam at = timestamp_param(now);
  execute(conn,
          "INSERT INTO ar_collection_activities (id, invoice_id, customer_id, activity_type, "
          "activity_date, dunning_letter_type, notes, contact_method, contact_result, "
          "promise_to_pay_date, promise_to_pay_amount, performed_by, created_at) VALUES (?1, ?2, "
          "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
          {uuid_param(a.id), uuid_param(a.invoice_id), uuid_param(a.customer_id),
           enum_param(a.activity_type), at, optional_enum_param(a.dunning_letter_type),
           optional_text_param(a.notes), optional_text_param(a.contact_method),
           optional_text_param(a.contact_result), optional_timestamp_param(a.promise_to_pay_date),
           optional_decimal_param(a.promise_to_pay_amount), optional_text_param(a.performed_by),
           at});
  return a;
}

// Absent when no write-off has this id.
std::optional<core::WriteOff> find_write_off(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare(std::string(kWriteOffSelect) + " WHERE id = ?1");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_write_off_row(st);
}

// `where` is appended to the select and must use ?1, which receives `value` as text; callers pass
// either the id text or a credit memo number.
std::optional<core::CreditMemo> find_memo(Connection& conn, std::string_view where,
                                          const std::string& value) {
  auto st = conn.prepare(std::string(kMemoSelect) + std::string(where));
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_credit_memo_row(st);
}

// The per-customer aging of open invoices with a positive balance; rows give (due, balance,
// created) lazily so that dates are read only for counted invoices.
struct AgingGroup {
  // Filled by core::add_to_aging_bucket, which picks the bucket from `now` against the due date.
  core::AgingBuckets buckets;
  // Number of invoices added, that is, those with a positive balance.
  int32_t count = 0;
  // Earliest created_at among the added invoices; absent until the first add.
  std::optional<base::Timestamp> oldest;

  // Keeps the smallest created time: adding invoices created at t=5 and then t=2 leaves oldest at
  // t=2; equal times keep the first.
  void add(const base::Timestamp& now, const base::Timestamp& due, const Decimal& balance,
           const base::Timestamp& created) {
    core::add_to_aging_bucket(buckets, now, due, balance);
    ++count;
    if (!oldest || *oldest > created) oldest = created;
  }

  // The total is summed here from the five buckets rather than taken from buckets.total, so it is
  // right without close_aging_buckets; callers run it inside `exact` because of those additions.
  // Buckets of 100 current and 50 in 1-30 give a total of 150.
  core::CustomerAging to_aging(const base::Uuid& customer) const {
    core::CustomerAging a;
    a.customer_id = customer;
    a.current = buckets.current;
    a.days_1_30 = buckets.days_1_30;
    a.days_31_60 = buckets.days_31_60;
    a.days_61_90 = buckets.days_61_90;
    a.days_over_90 = buckets.days_over_90;
    a.total_outstanding =
        buckets.current + buckets.days_1_30 + buckets.days_31_60 + buckets.days_61_90 +
        buckets.days_over_90;
    a.invoice_count = count;
    a.oldest_invoice_date = oldest;
    return a;
  }
};

// kDaysOver90 breaks out to the final return, which also answers for any value outside the listed
// cases.
const Decimal& bucket_amount(const core::CustomerAging& a, core::AgingBucket b) {
  switch (b) {
    case core::AgingBucket::kCurrent:
      return a.current;
    case core::AgingBucket::kDays1To30:
      return a.days_1_30;
    case core::AgingBucket::kDays31To60:
      return a.days_31_60;
    case core::AgingBucket::kDays61To90:
      return a.days_61_90;
    case core::AgingBucket::kDaysOver90:
      break;
  }
  return a.days_over_90;
}

// The customer's aging at `now`; absent when the customer has no row in `customers`.
std::optional<core::CustomerAging> customer_aging(Connection& conn, const base::Uuid& customer_id,
                                                  const base::Timestamp& now) {
  // Absent only when the customer row is missing; a customer with no open invoice still gets a
  // result with zero buckets, a count of 0 and no oldest date.
  return mapped([&]() -> std::optional<core::CustomerAging> {
    std::string name, email;
    {
      auto st = conn.prepare("SELECT first_name, last_name, email FROM customers WHERE id = ?1");
      st.bind_text(1, customer_id.to_string());
      if (!st.step()) return std::nullopt;
      // The name joins first and last name with one space.
      name = text_at(st, 0) + " " + text_at(st, 1);
      email = text_at(st, 2);
    }
    AgingGroup group;
    exact([&] {
      // Open means any status other than paid, voided or written_off, the same rule used by the
      // summary, detail, dunning and DSO queries.
      auto st = conn.prepare(
          "SELECT due_date, balance_due, created_at\n      FROM invoices\n      WHERE "
          "customer_id = ?1\n      AND status NOT IN ('paid', 'voided', 'written_off')");
      st.bind_text(1, customer_id.to_string());
      while (st.step()) {
        const auto balance = parse_decimal_field(text_at(st, 1), kInvoice, "balance_due");
        // Zero and negative balances are skipped, so they count toward no bucket, no invoice count
        // and no oldest date.
        if (!(balance > Decimal())) continue;
        const auto due = parse_datetime_field(text_at(st, 0), kInvoice, "due_date");
        const auto created = parse_datetime_field(text_at(st, 2), kInvoice, "created_at");
        group.add(now, due, balance, created);
      }
    });
    // Name and email are set after to_aging, which fills only the aging figures.
    auto aging = exact([&] { return group.to_aging(customer_id); });
    aging.customer_name = std::move(name);
    aging.customer_email = std::move(email);
    return aging;
  });
}

// Sums the first column of every row. NULL or empty text is skipped, so a query with no rows, or
// only NULLs, gives Decimal(). Negative values are added like any other, unlike the aging paths
// that drop non-positive balances.
Decimal sum_query(Connection& conn, const std::string& sql, std::span<const SqlParam> params,
                  std::string_view record, std::string_view column) {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  Decimal sum;
  while (st.step()) {
    auto text = optional_text_at(st, 0);
    if (!text || text->empty()) continue;
    sum += parse_decimal_field(*text, record, column);
  }
  return sum;
}

}  // namespace

// ---- Row readers -------------------------------------------------------------------

core::CollectionActivity read_collection_activity_row(const Statement& row) {
  // Positions follow kActivitySelect.
  core::CollectionActivity a;
  a.id = uuid_at(row, 0, kActivity);
  a.invoice_id = uuid_at(row, 1, kActivity);
  a.customer_id = uuid_at(row, 2, kActivity);
  a.activity_type = enum_at<core::CollectionActivityType>(row, 3, kActivity);
  a.activity_date = time_at(row, 4, kActivity);
  // Only parsed when not NULL; a NULL leaves the letter type absent instead of going through the
  // required-text path of enum_at.
  if (!row.is_null(5)) a.dunning_letter_type = enum_at<core::DunningLetterType>(row, 5, kActivity);
  a.notes = optional_text_at(row, 6);
  a.contact_method = optional_text_at(row, 7);
  a.contact_result = optional_text_at(row, 8);
  a.promise_to_pay_date = optional_time_at(row, 9, kActivity);
  a.promise_to_pay_amount =
      parse_optional_decimal_text(optional_text_at(row, 10), kActivity, "promise_to_pay_amount");
  a.performed_by = optional_text_at(row, 11);
  a.created_at = time_at(row, 12, kActivity);
  return a;
}

// Positions follow kWriteOffSelect; a NULL reversed_at means the write-off is still in force.
core::WriteOff read_write_off_row(const Statement& row) {
  core::WriteOff w;
  w.id = uuid_at(row, 0, kWriteOff);
  w.write_off_number = text_at(row, 1);
  w.invoice_id = uuid_at(row, 2, kWriteOff);
  w.customer_id = uuid_at(row, 3, kWriteOff);
  w.amount = decimal_at(row, 4, kWriteOff);
  w.reason = enum_at<core::WriteOffReason>(row, 5, kWriteOff);
  w.notes = optional_text_at(row, 6);
  w.write_off_date = time_at(row, 7, kWriteOff);
  w.approved_by = optional_text_at(row, 8);
  w.approved_at = optional_time_at(row, 9, kWriteOff);
  w.reversed_at = optional_time_at(row, 10, kWriteOff);
  w.gl_journal_entry_id =
      parse_optional_uuid_text(optional_text_at(row, 11), kWriteOff, "gl_journal_entry_id");
  w.created_at = time_at(row, 12, kWriteOff);
  return w;
}

// Positions follow kMemoSelect.
core::CreditMemo read_credit_memo_row(const Statement& row) {
  core::CreditMemo m;
  m.id = uuid_at(row, 0, kMemo);
  m.credit_memo_number = text_at(row, 1);
  m.customer_id = uuid_at(row, 2, kMemo);
  m.original_invoice_id =
      parse_optional_uuid_text(optional_text_at(row, 3), kMemo, "original_invoice_id");
  m.reason = enum_at<core::CreditMemoReason>(row, 4, kMemo);
  m.amount = decimal_at(row, 5, kMemo);
  m.applied_amount = decimal_at(row, 6, kMemo);
  m.unapplied_amount = decimal_at(row, 7, kMemo);
  m.status = enum_at<core::CreditMemoStatus>(row, 8, kMemo);
  m.notes = optional_text_at(row, 9);
  m.issue_date = time_at(row, 10, kMemo);
  m.gl_journal_entry_id =
      parse_optional_uuid_text(optional_text_at(row, 11), kMemo, "gl_journal_entry_id");
  m.created_at = time_at(row, 12, kMemo);
  m.updated_at = time_at(row, 13, kMemo);
  return m;
}

// Positions follow kApplicationSelect.
core::PaymentApplication read_payment_application_row(const Statement& row) {
  core::PaymentApplication p;
  p.id = uuid_at(row, 0, kApplication);
  p.payment_id = uuid_at(row, 1, kApplication);
  p.invoice_id = uuid_at(row, 2, kApplication);
  p.applied_amount = decimal_at(row, 3, kApplication);
  p.applied_date = time_at(row, 4, kApplication);
  p.created_at = time_at(row, 5, kApplication);
  return p;
}

// Adds `delta` (negative to take a payment back) to amount_paid and derives the rest from the
// stored total. Status becomes paid when the balance is at most zero, partially_paid when
// something is paid, else sent, replacing whatever status the invoice had, overdue included.
// Example: total 100, paid 30, delta 50 gives paid 80, balance 20, partially_paid; paid 30 with
// delta -30 gives 0, 100, sent. It opens no transaction, so callers run it inside theirs.
void change_invoice_amount_paid(Connection& conn, const base::Uuid& invoice_id,
                                const Decimal& delta) {
  exact([&] {
    auto st = conn.prepare("SELECT total, amount_paid FROM invoices WHERE id = ?1");
    st.bind_text(1, invoice_id.to_string());
    if (!st.step()) throw CommerceError::not_found();
    const Decimal total = parse_decimal_field(read_text_column(st, "total"), kInvoice, "total");
    const Decimal paid =
        parse_decimal_field(read_text_column(st, "amount_paid"), kInvoice, "amount_paid") + delta;
    // Ends the read before the UPDATE runs on the same connection, so the statement is not left
    // active during the write.
    st.reset();
    const Decimal balance = total - paid;
    const char* status = balance <= Decimal()   ? "paid"
                         : paid > Decimal()     ? "partially_paid"
                                                : "sent";
    execute(conn, "UPDATE invoices SET amount_paid = ?1, balance_due = ?2, status = ?3 WHERE id = ?4",
            {decimal_param(paid), decimal_param(balance), text_param(status),
             uuid_param(invoice_id)});
  });
}

// ---- Aging -------------------------------------------------------------------------

core::ArAgingSummary AccountsReceivableRepository::get_aging_summary() {
  // One timestamp is used both to age every invoice and as the summary's as-of time, so the
  // buckets and the reported date agree.
  PooledConnection conn = take_connection(*pool_);
  const base::Timestamp now = clock_->now();
  core::AgingBuckets b;
  mapped([&] {
    exact([&] {
      auto st = conn->prepare(
          "SELECT due_date, balance_due FROM invoices WHERE status NOT IN ('paid', 'voided', "
          "'written_off')");
      while (st.step()) {
        const auto due = parse_datetime_field(text_at(st, 0), kInvoice, "due_date");
        const auto balance = parse_decimal_field(text_at(st, 1), kInvoice, "balance_due");
        // Only positive balances are bucketed, matching customer_aging.
        if (balance > Decimal()) core::add_to_aging_bucket(b, now, due, balance);
      }
      // Runs once, after every row is added and before b.total is read below.
      core::close_aging_buckets(b);
    });
  });
  // Aggregate initialization, so the values must stay in the field order of core::ArAgingSummary.
  return {now, b.current, b.days_1_30, b.days_31_60, b.days_61_90, b.days_over_90, b.total};
}

std::optional<core::CustomerAging> AccountsReceivableRepository::get_aging_by_customer(
    const base::Uuid& customer_id) {
  PooledConnection conn = take_connection(*pool_);
  return customer_aging(*conn, customer_id, clock_->now());
}

// Groups open invoices with a positive balance by customer, then filters, sorts by total
// outstanding (largest first), and only then applies offset and limit in memory.
std::vector<core::CustomerAging> AccountsReceivableRepository::get_aging_detail(
    const core::ArAgingFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  // LEFT JOIN keeps invoices whose customer row is missing; their name and email come back NULL.
  std::string sql =
      "SELECT\n      i.customer_id,\n      c.first_name,\n      c.last_name,\n      c.email,\n"
      "      i.due_date,\n      i.balance_due,\n      i.created_at\n      FROM invoices i\n"
      "      LEFT JOIN customers c ON i.customer_id = c.id\n"
      "      WHERE i.status NOT IN ('paid', 'voided', 'written_off')";
  // ?1 appears only with a customer filter, and is bound only in that case below.
  if (filter.customer_id) sql += " AND i.customer_id = ?1";
  const base::Timestamp now = clock_->now();
  struct Group {
    AgingGroup aging;
    std::optional<std::string> name, email;
  };
  // Keyed by the customer id's text, so iteration runs in that text order; the pair also keeps the
  // parsed id for to_aging.
  std::map<std::string, std::pair<base::Uuid, Group>> groups;
  mapped([&] {
    exact([&] {
      auto st = conn->prepare(sql);
      if (filter.customer_id) st.bind_text(1, filter.customer_id->to_string());
      while (st.step()) {
        const std::string id_text = text_at(st, 0);
        const auto customer = parse_uuid_field(id_text, kInvoice, "customer_id");
        auto first = optional_text_at(st, 1);
        auto last = optional_text_at(st, 2);
        auto email = optional_text_at(st, 3);
        const std::string due_text = text_at(st, 4);
        const std::string balance_text = text_at(st, 5);
        const std::string created_text = text_at(st, 6);
        const auto balance = parse_decimal_field(balance_text, kInvoice, "balance_due");
        // Skipped before grouping, so a customer whose open invoices all have zero or negative
        // balances does not appear at all.
        if (!(balance > Decimal())) continue;
        const auto due = parse_datetime_field(due_text, kInvoice, "due_date");
        const auto created = parse_datetime_field(created_text, kInvoice, "created_at");
        auto [it, fresh] = groups.try_emplace(customer.to_string(), customer, Group{});
        Group& g = it->second.second;
        // Name and email come from the first counted row of each customer. Both names give "first
        // last", one name gives just that one, and neither leaves the name absent.
        if (fresh) {
          if (first && last) {
            g.name = *first + " " + *last;
          } else if (first || last) {
            g.name = first ? first : last;
          }
          g.email = std::move(email);
        }
        g.aging.add(now, due, balance, created);
      }
    });
  });
  std::vector<core::CustomerAging> rows;
  exact([&] {
    for (const auto& [key, entry] : groups) {
      auto a = entry.second.aging.to_aging(entry.first);
      a.customer_name = entry.second.name;
      a.customer_email = entry.second.email;
      // Overdue here means anything in a bucket past current.
      if (filter.overdue_only &&
          !(a.days_1_30 + a.days_31_60 + a.days_61_90 + a.days_over_90 > Decimal())) {
        continue;
      }
      // The minimum is inclusive: a total equal to min_balance is kept.
      if (filter.min_balance && a.total_outstanding < *filter.min_balance) continue;
      if (filter.bucket && !(bucket_amount(a, *filter.bucket) > Decimal())) continue;
      rows.push_back(std::move(a));
    }
  });
  // The map is in id order already, so a stable sort by total keeps ties by id.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.total_outstanding > b.total_outstanding;
  });
  // An offset past the end is capped at the size, which leaves the list empty rather than failing.
  const std::size_t skip = std::min<std::size_t>(filter.offset.value_or(0), rows.size());
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(skip));
  if (filter.limit && rows.size() > *filter.limit) rows.resize(*filter.limit);
  return rows;
}

// ---- Collections and dunning -------------------------------------------------------

core::CollectionActivity AccountsReceivableRepository::create_collection_activity(
    const core::CreateCollectionActivity& input) {
  // A single insert with no transaction of its own; a missing invoice throws not_found from the
  // customer lookup.
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return insert_activity(*conn, input, now); });
}

std::vector<core::CollectionActivity> AccountsReceivableRepository::list_collection_activities(
    const core::CollectionActivityFilter& filter) {
  // "WHERE 1=1" lets every optional filter append " AND ..."; the unnumbered ? placeholders take
  // the params in the order they are pushed, so the two must stay in step.
  std::string sql = std::string(kActivitySelect) + " WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.invoice_id) {
    sql += " AND invoice_id = ?";
    params.push_back(uuid_param(*filter.invoice_id));
  }
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.activity_type) {
    sql += " AND activity_type = ?";
    params.push_back(enum_param(*filter.activity_type));
  }
  sql += " ORDER BY activity_date DESC";
  if (filter.limit) {
    sql += " LIMIT ?";
    params.push_back(int_param(*filter.limit));
  }
  if (filter.offset) {
    // SQLite accepts OFFSET only after a LIMIT, and LIMIT -1 sets no bound, so an offset alone
    // still works.
    if (!filter.limit) sql += " LIMIT -1";
    sql += " OFFSET ?";
    params.push_back(int_param(*filter.offset));
  }
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all<core::CollectionActivity>(st, read_collection_activity_row);
  });
}

void AccountsReceivableRepository::set_collection_status(const base::Uuid& invoice_id,
                                                         core::CollectionStatus status) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "UPDATE invoices SET collection_status = ?1 WHERE id = ?2",
            {enum_param(status), uuid_param(invoice_id)});
  });
}

// Open invoices past due and not dunned in the last seven days, oldest due date first. Both times
// come from the database's datetime('now'), not from clock_. Full rows are read and those without
// a positive balance are dropped in memory afterwards.
std::vector<core::Invoice> AccountsReceivableRepository::get_invoices_for_dunning() {
  PooledConnection conn = take_connection(*pool_);
  auto invoices = mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM invoices WHERE status NOT IN ('paid', 'voided', 'written_off') AND "
        "due_date < datetime('now') AND (last_dunning_date IS NULL OR last_dunning_date < "
        "datetime('now', '-7 days')) ORDER BY due_date ASC");
    return read_all<core::Invoice>(st, read_invoice_row);
  });
  std::erase_if(invoices, [](const core::Invoice& i) { return !(i.balance_due > Decimal()); });
  return invoices;
}

// In one write transaction: increments dunning_count (NULL counts as 0), stamps last_dunning_date
// with the database time, sets collection_status from the letter type, and inserts the activity
// dated by clock_. A missing invoice makes the updates match no row, and insert_activity then
// throws not_found inside the same transaction.
core::CollectionActivity AccountsReceivableRepository::record_dunning(
    const base::Uuid& invoice_id, core::DunningLetterType letter_type,
    const std::optional<std::string>& performed_by) {
  core::CreateCollectionActivity in;
  in.invoice_id = invoice_id;
  in.activity_type = core::CollectionActivityType::kDunningLetterSent;
  in.dunning_letter_type = letter_type;
  // Gives notes such as "Sent <letter text> dunning letter", with the text from core::enum_text.
  in.notes = "Sent " + std::string(core::enum_text(letter_type)) + " dunning letter";
  in.performed_by = performed_by;
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "UPDATE invoices SET last_dunning_date = datetime('now'), dunning_count = "
            "COALESCE(dunning_count, 0) + 1 WHERE id = ?1",
            {uuid_param(invoice_id)});
    execute(conn, "UPDATE invoices SET collection_status = ?1 WHERE id = ?2",
            {enum_param(core::collection_status_after(letter_type)), uuid_param(invoice_id)});
    return insert_activity(conn, in, clock_->now());
  });
}

// ---- Write-offs --------------------------------------------------------------------

core::WriteOff AccountsReceivableRepository::create_write_off(const core::CreateWriteOff& input) {
  // approved_at is set only when approved_by is given. The invoice's amount_paid and balance_due
  // are left as they are; only its status fields change.
  core::WriteOff w;
  w.id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  w.invoice_id = input.invoice_id;
  w.amount = input.amount;
  w.reason = input.reason;
  w.notes = input.notes;
  w.write_off_date = now;
  w.approved_by = input.approved_by;
  if (input.approved_by) w.approved_at = now;
  w.created_at = now;
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Looked up first, so a missing invoice throws not_found before the guarded update; the
    // conflict below is therefore reached when the invoice is already written off.
    w.customer_id = invoice_customer(conn, input.invoice_id);
    execute(conn,
            "UPDATE invoices SET status = 'written_off', collection_status = 'written_off' "
            "WHERE id = ?1 AND status != 'written_off'",
            {uuid_param(input.invoice_id)});
    if (conn.changes() == 0) {
      throw CommerceError::conflict("Invoice not found or already written off");
    }
    // The number comes from core::write_off_number and is inserted through insert_numbered, which
    // also receives the column that holds it.
    w.write_off_number = insert_numbered(
        "ar_write_offs.write_off_number", [&] { return core::write_off_number(*clock_); },
        [&](const std::string& number) {
          execute(
              conn,
              "INSERT INTO ar_write_offs (id, write_off_number, invoice_id, customer_id, amount, "
              "reason, notes, write_off_date, approved_by, approved_at, created_at) VALUES (?1, "
              "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
              {uuid_param(w.id), text_param(number), uuid_param(w.invoice_id),
               uuid_param(w.customer_id), decimal_param(w.amount), enum_param(w.reason),
               optional_text_param(w.notes), timestamp_param(now),
               optional_text_param(w.approved_by), optional_timestamp_param(w.approved_at),
               timestamp_param(now)});
        });
  });
  return w;
}

std::optional<core::WriteOff> AccountsReceivableRepository::get_write_off(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_write_off(*conn, id); });
}

std::vector<core::WriteOff> AccountsReceivableRepository::list_write_offs(
    const core::WriteOffFilter& filter) {
  // Reversed write-offs are left out unless include_reversed is set; only a limit is applied, no
  // offset.
  std::string sql = std::string(kWriteOffSelect) + " WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.invoice_id) {
    sql += " AND invoice_id = ?";
    params.push_back(uuid_param(*filter.invoice_id));
  }
  if (!filter.include_reversed) sql += " AND reversed_at IS NULL";
  sql += " ORDER BY write_off_date DESC";
  if (filter.limit) {
    sql += " LIMIT ?";
    params.push_back(int_param(*filter.limit));
  }
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all<core::WriteOff>(st, read_write_off_row);
  });
}

// Reads and checks the write-off first, then in the transaction sets reversed_at only while it is
// still NULL, so a reversal committed in between ends in a conflict rather than a second reversal.
// The invoice then goes to overdue with collection status none, whatever its due date. The
// returned copy is the one read first, with reversed_at set to `now`.
core::WriteOff AccountsReceivableRepository::reverse_write_off(const base::Uuid& id) {
  const base::Timestamp now = clock_->now();
  auto found = get_write_off(id);
  if (!found) throw CommerceError::not_found();
  if (found->reversed_at) throw CommerceError::validation_error("Write-off already reversed");
  with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "UPDATE ar_write_offs SET reversed_at = ?1 WHERE id = ?2 AND reversed_at IS NULL",
            {timestamp_param(now), uuid_param(id)});
    if (conn.changes() == 0) {
      throw CommerceError::conflict("Write-off not found or already reversed");
    }
    execute(conn, "UPDATE invoices SET status = 'overdue', collection_status = 'none' WHERE id = ?1",
            {uuid_param(found->invoice_id)});
  });
  found->reversed_at = now;
  return std::move(*found);
}

// ---- Credit memos ------------------------------------------------------------------

core::CreditMemo AccountsReceivableRepository::create_credit_memo(
    const core::CreateCreditMemo& input) {
  // A single insert, without a transaction. The row starts with applied_amount '0',
  // unapplied_amount equal to amount and status open.
  PooledConnection conn = take_connection(*pool_);
  core::CreditMemo m;
  m.id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  m.customer_id = input.customer_id;
  m.original_invoice_id = input.original_invoice_id;
  m.reason = input.reason;
  m.amount = input.amount;
  m.unapplied_amount = input.amount;
  m.notes = input.notes;
  m.issue_date = m.created_at = m.updated_at = now;
  const SqlParam at = timestamp_param(now);
  mapped([&] {
    m.credit_memo_number = insert_numbered(
        "ar_credit_memos.credit_memo_number", [&] { return core::credit_memo_number(*clock_); },
        [&](const std::string& number) {
          execute(
              *conn,
              "INSERT INTO ar_credit_memos (id, credit_memo_number, customer_id, "
              "original_invoice_id, reason, amount, applied_amount, unapplied_amount, status, "
              "notes, issue_date, created_at, updated_at)\n             VALUES (?1, ?2, ?3, ?4, "
              "?5, ?6, '0', ?7, 'open', ?8, ?9, ?10, ?11)",
              {uuid_param(m.id), text_param(number), uuid_param(m.customer_id),
               optional_uuid_param(m.original_invoice_id), enum_param(m.reason),
               decimal_param(m.amount), decimal_param(m.amount), optional_text_param(m.notes), at,
               at, at});
        });
  });
  return m;
}

std::optional<core::CreditMemo> AccountsReceivableRepository::get_credit_memo(
    const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_memo(*conn, " WHERE id = ?1", id.to_string()); });
}

std::optional<core::CreditMemo> AccountsReceivableRepository::get_credit_memo_by_number(
    const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_memo(*conn, " WHERE credit_memo_number = ?1", number); });
}

// With has_unapplied_balance the LIMIT stays out of the SQL and is applied after the in-memory
// filter. With a limit of 5 and the newest 5 memos fully applied, a SQL limit would return
// nothing, while this returns up to 5 memos that still have a balance.
std::vector<core::CreditMemo> AccountsReceivableRepository::list_credit_memos(
    const core::CreditMemoFilter& filter) {
  std::string sql = std::string(kMemoSelect) + " WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  sql += " ORDER BY issue_date DESC";
  if (filter.limit && !filter.has_unapplied_balance) {
    sql += " LIMIT ?";
    params.push_back(int_param(*filter.limit));
  }
  PooledConnection conn = take_connection(*pool_);
  auto memos = mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all<core::CreditMemo>(st, read_credit_memo_row);
  });
  if (filter.has_unapplied_balance) {
    std::erase_if(memos, [](const auto& m) { return !(m.unapplied_amount > Decimal()); });
    if (filter.limit && memos.size() > *filter.limit) memos.resize(*filter.limit);
  }
  return memos;
}

// Checks outside any transaction first (positive amount, memo exists and can be applied, amount
// within its unapplied balance, same customer as the invoice), then checks again inside the write
// transaction before writing. Example: unapplied 100 and amount 40 leave applied +40, unapplied
// 60, partially applied; an amount of 100 leaves 0 and fully applied.
core::CreditMemo AccountsReceivableRepository::apply_credit_memo(const base::Uuid& credit_memo_id,
                                                                 const base::Uuid& invoice_id,
                                                                 const Decimal& amount) {
  if (!(amount > Decimal())) {
    throw CommerceError::validation_error(
        "Credit memo application amount must be greater than zero");
  }
  auto memo = get_credit_memo(credit_memo_id);
  if (!memo) throw CommerceError::not_found();
  if (memo->status == core::CreditMemoStatus::kFullyApplied ||
      memo->status == core::CreditMemoStatus::kVoided || !(memo->unapplied_amount > Decimal())) {
    throw CommerceError::validation_error("Credit memo cannot be applied");
  }
  if (amount > memo->unapplied_amount) {
    throw CommerceError::validation_error("Amount exceeds unapplied balance");
  }
  // The lookup takes its own pooled connection, which goes back to the pool when the lambda
  // returns, before the write transaction starts.
  const base::Uuid customer = [&] {
    PooledConnection conn = take_connection(*pool_);
    return mapped([&] { return invoice_customer(*conn, invoice_id); });
  }();
  if (customer != memo->customer_id) {
    throw CommerceError::validation_error("Credit memo and invoice customer must match");
  }
  const base::Uuid application_id = base::Uuid::new_v4();
  struct Outcome {
    Decimal applied, unapplied;
    core::CreditMemoStatus status;
    base::Timestamp at;
  };
  const Outcome out = with_write_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    return exact([&] {
      std::string applied_text, unapplied_text, status_text;
      {
        auto st = conn.prepare(
            "SELECT applied_amount, unapplied_amount, status FROM ar_credit_memos WHERE id = ?1");
        st.bind_text(1, credit_memo_id.to_string());
        if (!st.step()) throw CommerceError::not_found();
        applied_text = text_at(st, 0);
        unapplied_text = text_at(st, 1);
        status_text = text_at(st, 2);
      }
      // A void committed since the first read is reported as a conflict.
      if (status_text == "voided") {
        throw CommerceError::conflict("Credit memo was voided concurrently");
      }
      const Decimal applied = parse_decimal_field(applied_text, kMemo, "applied_amount");
      const Decimal unapplied = parse_decimal_field(unapplied_text, kMemo, "unapplied_amount");
      if (amount > unapplied) {
        throw CommerceError::validation_error("Amount exceeds unapplied balance");
      }
      // The invoice's balance is read inside the transaction, so the credit cannot take the
      // invoice below zero.
      if (amount > invoice_decimal(conn, invoice_id, "balance_due")) {
        throw CommerceError::validation_error("Credit amount exceeds invoice balance due");
      }
      Outcome o{applied + amount, unapplied - amount, core::CreditMemoStatus::kPartiallyApplied,
                now};
      if (o.unapplied <= Decimal()) o.status = core::CreditMemoStatus::kFullyApplied;
      const SqlParam at = timestamp_param(now);
      execute(conn,
              "INSERT INTO ar_credit_memo_applications (id, credit_memo_id, invoice_id, "
              "applied_amount, applied_date, created_at)\n                     VALUES (?1, ?2, ?3, "
              "?4, ?5, ?6)",
              {uuid_param(application_id), uuid_param(credit_memo_id), uuid_param(invoice_id),
               decimal_param(amount), at, at});
      // The guard compares the stored unapplied_amount with the exact text read above, so any
      // other change to the memo since that read updates no row and ends in the conflict.
      execute(conn,
              "UPDATE ar_credit_memos SET applied_amount = ?1, unapplied_amount = ?2, status = "
              "?3\n                     WHERE id = ?4 AND unapplied_amount = ?5",
              {decimal_param(o.applied), decimal_param(o.unapplied), enum_param(o.status),
               uuid_param(credit_memo_id), text_param(unapplied_text)});
      if (conn.changes() == 0) {
        throw CommerceError::conflict("Credit memo was modified concurrently");
      }
      // The invoice update comes last, after both guards have passed.
      change_invoice_amount_paid(conn, invoice_id, amount);
      return o;
    });
  });
  // The returned memo is the copy read before the transaction, with only these four fields taken
  // from the write.
  memo->applied_amount = out.applied;
  memo->unapplied_amount = out.unapplied;
  memo->status = out.status;
  memo->updated_at = out.at;
  return std::move(*memo);
}

// The applied amount is read inside the transaction, so a memo with any application cannot be
// voided. The status update is guarded too, so voiding twice gives a conflict; a memo deleted
// after the first read gives not_found.
core::CreditMemo AccountsReceivableRepository::void_credit_memo(const base::Uuid& id) {
  auto memo = get_credit_memo(id);
  if (!memo) throw CommerceError::not_found();
  with_write_transaction(*pool_, [&](Connection& conn) {
    {
      auto st = conn.prepare("SELECT applied_amount FROM ar_credit_memos WHERE id = ?1");
      st.bind_text(1, id.to_string());
      if (!st.step()) throw CommerceError::not_found();
      if (parse_decimal_field(text_at(st, 0), kMemo, "applied_amount") > Decimal()) {
        throw CommerceError::validation_error("Cannot void credit memo with applications");
      }
    }
    execute(conn, "UPDATE ar_credit_memos SET status = 'voided' WHERE id = ?1 AND status != 'voided'",
            {uuid_param(id)});
    if (conn.changes() == 0) {
      throw CommerceError::conflict("Credit memo not found or already voided");
    }
  });
  memo->status = core::CreditMemoStatus::kVoided;
  memo->updated_at = clock_->now();
  return std::move(*memo);
}

// Every memo of the customer with unapplied_amount above zero, newest issue date first, with no
// limit.
std::vector<core::CreditMemo> AccountsReceivableRepository::list_unapplied_credit_memos(
    const base::Uuid& customer_id) {
  core::CreditMemoFilter filter;
  filter.customer_id = customer_id;
  filter.has_unapplied_balance = true;
  return list_credit_memos(filter);
}

// ---- Payment applications ----------------------------------------------------------

std::vector<core::PaymentApplication> AccountsReceivableRepository::apply_payment(
    const core::ApplyPaymentInput& input) {
  // An empty list returns at once, without opening a transaction.
  if (input.applications.empty()) return {};
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Read once the write lock is held: applications are dated in the order balances moved.
    const base::Timestamp now = clock_->now();
    return exact([&] {
      std::vector<core::PaymentApplication> out;
      // What the payment can still give: its amount less refunds and earlier applications.
      // An unknown payment is left to the foreign key at the commit.
      std::optional<Decimal> available;
      {
        auto st = conn.prepare("SELECT amount, amount_refunded FROM payments WHERE id = ?1");
        st.bind_text(1, input.payment_id.to_string());
        if (st.step()) {
          available = parse_decimal_field(text_at(st, 0), "payment", "amount") -
                      parse_decimal_field(text_at(st, 1), "payment", "amount_refunded");
        }
      }
      // Example: amount 500, refunded 100 and 300 already applied leave 100 available.
      // Applications of 70 and then 40 fail on the second, since only 30 remains.
      if (available) {
        const SqlParam id[] = {uuid_param(input.payment_id)};
        *available -= sum_query(
            conn, "SELECT applied_amount FROM ar_payment_applications WHERE payment_id = ?1", id,
            kApplication, "applied_amount");
      }
      std::optional<base::Uuid> customer;
      // Applications are checked and written in order, and each reads balance_due after the
      // earlier ones changed it. Two applications of 60 to an invoice owing 100 fail on the
      // second, which sees 40. The first invoice's customer is the one every later invoice must
      // match.
      for (const auto& a : input.applications) {
        if (!(a.amount > Decimal())) {
          throw CommerceError::validation_error(
              "Payment application amount must be greater than zero");
        }
        const base::Uuid owner = invoice_customer(conn, a.invoice_id);
        if (!customer) {
          customer = owner;
        } else if (*customer != owner) {
          throw CommerceError::validation_error(
              "All invoice applications for a payment must belong to the same customer");
        }
        if (a.amount > invoice_decimal(conn, a.invoice_id, "balance_due")) {
          throw CommerceError::validation_error(
              "Payment application amount exceeds invoice balance due");
        }
        if (available) {
          if (a.amount > *available) {
            throw CommerceError::validation_error(
                "Payment application amount exceeds unapplied payment amount");
          }
          *available -= a.amount;
        }
        core::PaymentApplication p{base::Uuid::new_v4(), input.payment_id, a.invoice_id,
                                   a.amount, now, now};
        const SqlParam at = timestamp_param(now);
        execute(conn,
                "INSERT INTO ar_payment_applications (id, payment_id, invoice_id, "
                "applied_amount, applied_date, created_at)\n                     VALUES (?1, ?2, "
                "?3, ?4, ?5, ?6)",
                {uuid_param(p.id), uuid_param(p.payment_id), uuid_param(p.invoice_id),
                 decimal_param(p.applied_amount), at, at});
        change_invoice_amount_paid(conn, a.invoice_id, a.amount);
        out.push_back(std::move(p));
      }
      return out;
    });
  });
}

std::vector<core::PaymentApplication> AccountsReceivableRepository::list_payment_applications(
    const base::Uuid& payment_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(std::string(kApplicationSelect) + " WHERE payment_id = ?1");
    st.bind_text(1, payment_id.to_string());
    return read_all<core::PaymentApplication>(st, read_payment_application_row);
  });
}

void AccountsReceivableRepository::delete_payment_application(const base::Uuid& id) {
  with_write_transaction(*pool_, [&](Connection& conn) {
    std::string invoice_text, amount_text;
    {
      auto st = conn.prepare(
          "SELECT invoice_id, applied_amount FROM ar_payment_applications WHERE id = ?1");
      st.bind_text(1, id.to_string());
      if (!st.step()) throw CommerceError::not_found();
      invoice_text = text_at(st, 0);
      amount_text = text_at(st, 1);
    }
    // Deleting and giving the amount back to the invoice happen in one transaction, and the
    // invoice status is derived again from its new balance.
    execute(conn, "DELETE FROM ar_payment_applications WHERE id = ?1", {uuid_param(id)});
    const auto invoice = parse_uuid_field(invoice_text, kApplication, "invoice_id");
    const auto amount = parse_decimal_field(amount_text, kApplication, "applied_amount");
    change_invoice_amount_paid(conn, invoice, -amount);
  });
}

// ---- Statements and measures -------------------------------------------------------

std::optional<core::CustomerReceivableSummary>
AccountsReceivableRepository::get_customer_receivable_summary(const base::Uuid& customer_id) {
  // Absent only when the customer row is missing. Aging and credit memos are read on separate
  // connections, one after the other, not as one snapshot.
  auto aging = get_aging_by_customer(customer_id);
  if (!aging) return std::nullopt;
  const auto memos = list_unapplied_credit_memos(customer_id);
  return exact([&] {
    core::CustomerReceivableSummary s;
    s.customer_id = customer_id;
    s.customer_name = aging->customer_name.value_or("");
    s.total_outstanding = aging->total_outstanding;
    // Past due is everything beyond the current bucket.
    s.past_due = aging->days_1_30 + aging->days_31_60 + aging->days_61_90 + aging->days_over_90;
    for (const auto& m : memos) s.open_credits += m.unapplied_amount;
    s.oldest_invoice_date = aging->oldest_invoice_date;
    return s;
  });
}

std::vector<core::CustomerReceivableSummary>
AccountsReceivableRepository::get_customer_receivable_summaries(
    const std::vector<base::Uuid>& customer_ids) {
  std::vector<core::CustomerReceivableSummary> out;
  // Unknown customers are skipped; order follows the input, and a repeated id gives a repeated
  // summary.
  for (const auto& id : customer_ids) {
    if (auto s = get_customer_receivable_summary(id)) out.push_back(std::move(*s));
  }
  return out;
}

core::CustomerStatement AccountsReceivableRepository::get_customer_statement(
    const core::StatementRequest& request) {
  PooledConnection conn = take_connection(*pool_);
  const base::Timestamp now = clock_->now();
  core::CustomerStatement s;
  s.customer_id = request.customer_id;
  s.statement_date = now;
  s.period_end = request.period_end.value_or(now);
  if (request.period_start) {
    s.period_start = *request.period_start;
  } else {
    // Without a start, the period starts 30 days of 86,400 seconds before now; a result out of
    // range gives a validation error instead.
    auto start = now.checked_add_seconds(-30 * 86'400);
    if (!start) throw CommerceError::validation_error("Statement period out of range");
    s.period_start = *start;
  }
  const std::vector<SqlParam> params = {uuid_param(request.customer_id),
                                        timestamp_param(s.period_start),
                                        timestamp_param(s.period_end)};
  mapped([&] {
    auto st = conn->prepare(
        "SELECT first_name || ' ' || last_name, email FROM customers WHERE id = ?1");
    st.bind_text(1, request.customer_id.to_string());
    // The customer row is required: a missing customer throws not_found before the aging and lines
    // are read.
    if (!st.step()) throw CommerceError::not_found();
    s.customer_name = text_at(st, 0);
    s.customer_email = optional_text_at(st, 1);
  });
  auto aging = customer_aging(*conn, request.customer_id, now);
  if (!aging) throw CommerceError::not_found();
  s.aging = std::move(*aging);
  mapped([&] {
    // Invoices created inside the period, both ends included, become charge lines.
    auto st = conn->prepare(
        "SELECT created_at, invoice_number, total FROM invoices\n             WHERE "
        "customer_id = ?1 AND created_at >= ?2 AND created_at <= ?3\n             ORDER BY "
        "created_at");
    st.bind_all(params);
    while (st.step()) {
      core::StatementLine line;
      line.charge = parse_decimal_field(text_at(st, 2), "statement_invoice", "total");
      line.date = parse_datetime_field(text_at(st, 0), "statement_invoice", "created_at");
      line.kind = core::StatementLineKind::kInvoice;
      line.reference = text_at(st, 1);
      line.description = "Invoice";
      s.lines.push_back(std::move(line));
    }
  });
  mapped([&] {
    // Payment applications dated inside the period become credit lines, referenced by the first 8
    // characters of the payment id.
    auto st = conn->prepare(
        "SELECT pa.applied_date, p.id, pa.applied_amount\n             FROM "
        "ar_payment_applications pa\n             JOIN payments p ON pa.payment_id = p.id\n"
        "             JOIN invoices i ON pa.invoice_id = i.id\n             WHERE i.customer_id "
        "= ?1 AND pa.applied_date >= ?2 AND pa.applied_date <= ?3\n             ORDER BY "
        "pa.applied_date");
    st.bind_all(params);
    while (st.step()) {
      core::StatementLine line;
      line.credit =
          parse_decimal_field(text_at(st, 2), "statement_payment", "applied_amount");
      line.date = parse_datetime_field(text_at(st, 0), "statement_payment", "applied_date");
      line.kind = core::StatementLineKind::kPayment;
      line.reference = text_at(st, 1).substr(0, 8);
      line.description = "Payment";
      s.lines.push_back(std::move(line));
    }
  });
  // Invoice lines were appended first, so a stable sort by date keeps an invoice ahead of a
  // payment with the same date.
  std::stable_sort(s.lines.begin(), s.lines.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
  exact([&] {
    // The running balance follows the lines as they are shown, by date.
    Decimal balance;
    for (auto& line : s.lines) {
      if (line.charge) {
        balance += *line.charge;
        s.total_charges += *line.charge;
      }
      if (line.credit) {
        balance -= *line.credit;
        s.total_payments += *line.credit;
      }
      line.balance = balance;
    }
  });
  // The closing balance is the aging total of all open invoices, not the running balance of the
  // period's lines.
  s.closing_balance = s.aging.total_outstanding;
  return s;
}

Decimal AccountsReceivableRepository::get_total_receivable() {
  // Only positive balances of open invoices count, as in get_aging_summary.
  return get_aging_summary().total;
}

Decimal AccountsReceivableRepository::get_dso(int32_t days) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return exact([&] {
      // All open balance_due values are summed, negatives included; sales are the totals of every
      // invoice created in the last `days` days by the database clock, whatever their status.
      // Receivables of 5000, sales of 15000 and 30 days give 10.
      const Decimal receivables = sum_query(
          *conn,
          "SELECT balance_due FROM invoices WHERE status NOT IN ('paid', 'voided', "
          "'written_off')",
          {}, "invoices", "balance_due");
      // A whole number of days is the only value written into the text.
      const Decimal sales = sum_query(
          *conn,
          "SELECT total FROM invoices WHERE created_at >= datetime('now', '-" +
              std::to_string(days) + " days')",
          {}, "invoices", "total");
      // No sales in the window gives Decimal() instead of a division by zero.
      if (sales.is_zero()) return Decimal();
      return receivables / sales * Decimal::from_i64(days);
    });
  });
}

std::optional<int32_t> AccountsReceivableRepository::get_average_days_to_pay(
    const base::Uuid& customer_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<int32_t> {
    // The average is taken over applications, not invoices, so an invoice paid in three parts
    // counts three times. Only invoices now paid are included.
    auto st = conn->prepare(
        "SELECT AVG(JULIANDAY(pa.applied_date) - JULIANDAY(i.invoice_date))\n             FROM "
        "ar_payment_applications pa\n             JOIN invoices i ON pa.invoice_id = i.id\n"
        "             WHERE i.customer_id = ?1 AND i.status = 'paid'");
    st.bind_text(1, customer_id.to_string());
    // AVG over no rows is NULL, so a customer with no matching applications gets no value.
    if (!st.step() || st.is_null(0)) return std::nullopt;
    // Truncation is toward zero: 12.7 days gives 12 and -0.5 gives 0.
    const double days = std::trunc(st.column_double(0));
    // A value outside int32_t would make the cast undefined, so it is refused first; a NaN fails
    // both comparisons and is refused too.
    if (!(days >= -2147483648.0 && days <= 2147483647.0)) {
      throw CommerceError::database_error("Average days to pay out of range");
    }
    return static_cast<int32_t>(days);
  });
}

}  // namespace veltrane::db
