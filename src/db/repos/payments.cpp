/*
 * Stores and reads payments, refunds and payment methods in SQLite tables, taking connections from
 * a shared pool. Row readers turn result rows into core records by parsing ids, enums, decimals
 * and timestamps, while the lenient helpers let rows from tables without the crypto columns still
 * load. Simple writes take a pooled connection, run one statement inside mapped, release the
 * connection and then read the row back through get or get_refund, so callers receive stored
 * values. Read-check-write sequences (update, refund creation and completion, default payment
 * methods) run inside write transactions so the check and the write see the same state. Batch
 * methods either handle items one by one, collecting per-item failures, or run every item together
 * through run_atomic or a single transaction.
 */
#include "db/repos/payments.h"

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "db/batch_shapes.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Record names passed to the parse helpers together with a column name, so a malformed value is
// reported with the record it came from.
constexpr std::string_view kLabel = "payment";
constexpr std::string_view kRefundLabel = "refund";
constexpr std::string_view kMethodLabel = "payment_method";


// Linear scan over the result's column names with an exact string comparison. It runs once for
// every lenient read, so reading one payment row scans the column list several times.
bool has_column(const Statement& row, std::string_view column) {
  for (int i = 0; i < row.column_count(); ++i) {
    if (row.column_name(i) == column) return true;
  }
  return false;
}

// Fields of the record that the table has no column for: empty when the column is missing or
// unreadable; a present enum text must still parse.
std::optional<std::string> lenient_text(const Statement& row, std::string_view column) {
  // A missing column yields empty before any read is tried, so a table without the crypto columns
  // still reads.
  if (!has_column(row, column)) return std::nullopt;
  try {
    return read_optional_text_column(row, column);
  } catch (const SqliteError&) {
    return std::nullopt;
  }
}
// Same rule as lenient_text, for integer columns.
std::optional<int64_t> lenient_integer(const Statement& row, std::string_view column) {
  if (!has_column(row, column)) return std::nullopt;
  try {
    return read_optional_integer_column(row, column);
  } catch (const SqliteError&) {
    return std::nullopt;
  }
}
// Missing or unreadable text gives empty, but any text that is present goes through
// parse_enum_column unchanged.
template <core::DomainEnum E>
std::optional<E> lenient_enum(const Statement& row, std::string_view record,
                              std::string_view column) {
  auto text = lenient_text(row, column);
  if (!text) return std::nullopt;
  return parse_enum_column<E>(*text, record, column);
}

// Strict counterpart of lenient_integer: the column must exist, a null gives empty, and range
// checking is left to checked_int32, which is given the column's index.
std::optional<int32_t> optional_int32(const Statement& row, std::string_view column) {
  auto v = read_optional_integer_column(row, column);
  if (!v) return std::nullopt;
  return checked_int32(*v, row.column_index(column));
}

// Strict counterpart of lenient_enum: the column must be readable, a null gives empty, and present
// text must parse.
template <core::DomainEnum E>
std::optional<E> optional_enum(const Statement& row, std::string_view record,
                               std::string_view column) {
  auto text = read_optional_text_column(row, column);
  if (!text) return std::nullopt;
  return parse_enum_column<E>(*text, record, column);
}

// Binds the single value to the first placeholder and reads only the first row. If several rows
// match, for example the same external id, only the first row stepped is returned; no match gives
// empty.
std::optional<core::Payment> find_payment(Connection& conn, std::string_view sql,
                                          const std::string& value) {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_payment_row(st);
}

std::optional<core::Refund> find_refund(Connection& conn, std::string_view sql,
                                        const std::string& value) {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_refund_row(st);
}

// SELECT * works because every row reader looks columns up by name, so column order does not
// matter.
constexpr std::string_view kSelectPayment = "SELECT * FROM payments WHERE id = ?";
constexpr std::string_view kSelectRefund = "SELECT * FROM refunds WHERE id = ?";

// The new row as create writes it; the record built from the same values.
core::Payment insert_payment(Connection& conn, const core::CreatePayment& in,
                             const base::Uuid& id, std::string number,
                             const base::Timestamp& now) {
  // The record starts as pending with nothing refunded, and the INSERT below writes the same
  // literals "pending" and "0" for those two columns.
  core::Payment p;
  p.id = id;
  p.payment_number = std::move(number);
  p.order_id = in.order_id;
  p.invoice_id = in.invoice_id;
  p.customer_id = in.customer_id;
  p.status = core::PaymentTransactionStatus::kPending;
  p.payment_method = in.payment_method;
  p.amount = in.amount;
  // A missing currency falls back to USD.
  p.currency = in.currency.value_or(*core::parse_currency_code("USD"));
  p.amount_refunded = base::Decimal();
  p.external_id = in.external_id;
  p.idempotency_key = in.idempotency_key;
  p.processor = in.processor;
  p.card_brand = in.card_brand;
  p.card_last4 = in.card_last4;
  p.card_exp_month = in.card_exp_month;
  p.card_exp_year = in.card_exp_year;
  p.blockchain_network = in.blockchain_network;
  p.stablecoin_type = in.stablecoin_type;
  p.from_wallet_address = in.from_wallet_address;
  p.to_wallet_address = in.to_wallet_address;
  p.token_address = in.token_address;
  p.billing_email = in.billing_email;
  p.billing_name = in.billing_name;
  p.billing_address = in.billing_address;
  p.description = in.description;
  p.metadata = in.metadata;
  // created_at and updated_at share one clock reading, bound twice through `at`.
  p.created_at = p.updated_at = now;
  const SqlParam at = timestamp_param(now);
  // The 24 placeholders match the 24 listed columns in order; reordering either list shifts every
  // value into the wrong column.
  execute(conn,
          "INSERT INTO payments (id, payment_number, order_id, invoice_id, customer_id, status, "
          "payment_method, amount, currency, amount_refunded, external_id, idempotency_key, "
          "processor, card_brand, card_last4, card_exp_month, card_exp_year, billing_email, "
          "billing_name, billing_address, description, metadata, created_at, updated_at) VALUES "
          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid_param(id), p.payment_number, optional_uuid_param(p.order_id),
           optional_uuid_param(p.invoice_id), optional_uuid_param(p.customer_id),
           text_param("pending"), enum_param(p.payment_method), decimal_param(p.amount),
           std::string(p.currency.text()), text_param("0"), optional_text_param(p.external_id),
           optional_text_param(p.idempotency_key), optional_text_param(p.processor),
           optional_enum_param(p.card_brand), optional_text_param(p.card_last4),
           optional_int_param(p.card_exp_month), optional_int_param(p.card_exp_year),
           optional_text_param(p.billing_email), optional_text_param(p.billing_name),
           optional_text_param(p.billing_address), optional_text_param(p.description),
           optional_text_param(p.metadata), at, at});
  // Returns the locally built record, not a re-read; create reads the row back afterwards, but
  // create_many_atomic returns this record directly.
  return p;
}

core::Payment update_in(Connection& conn, const base::Uuid& id, const core::UpdatePayment& in,
                        const base::Timestamp& now) {
  // The same id text is used for both reads and the UPDATE's WHERE clause.
  const std::string id_text = id.to_string();
  auto stored = find_payment(conn, kSelectPayment, id_text);
  // An unknown id throws not_found before anything is written.
  if (!stored) throw CommerceError::not_found();
  // A given value replaces the stored one and an absent value keeps it, so this path can never set
  // a field back to null. Example: external_id absent and stored as "x" is written as "x" again.
  auto merged = [](const std::optional<std::string>& given,
                   const std::optional<std::string>& kept) {
    return optional_text_param(given ? given : kept);
  };
  // Status falls back to the stored one, and updated_at is refreshed even when nothing else
  // changes.
  execute(conn,
          "UPDATE payments SET status = ?, external_id = ?, failure_reason = ?, failure_code = ?, "
          "metadata = ?, updated_at = ? WHERE id = ?",
          {enum_param(in.status.value_or(stored->status)),
           merged(in.external_id, stored->external_id),
           merged(in.failure_reason, stored->failure_reason),
           merged(in.failure_code, stored->failure_code), merged(in.metadata, stored->metadata),
           timestamp_param(now), id_text});
  // The read-back runs on the same connection inside the caller's transaction, so it sees the
  // write.
  auto read = find_payment(conn, kSelectPayment, id_text);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// Each set filter field appends " AND col = ?" and pushes its parameter in the same order, which
// keeps placeholders and parameters aligned. Example: order_id and status set give " AND order_id
// = ? AND status = ?" with two parameters; with no field set the result is empty and callers rely
// on "WHERE 1=1".
std::string filter_conditions(const core::PaymentFilter& f, std::vector<SqlParam>& params) {
  std::string sql;
  if (f.order_id) {
    sql += " AND order_id = ?";
    params.push_back(uuid_param(*f.order_id));
  }
  if (f.invoice_id) {
    sql += " AND invoice_id = ?";
    params.push_back(uuid_param(*f.invoice_id));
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

}  // namespace

// Required columns (id, number, status, method, amounts, created_at/updated_at) throw through the
// parse helpers when missing or malformed; optional columns map null to empty.
core::Payment read_payment_row(const Statement& row) {
  core::Payment p;
  p.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  p.payment_number = read_text_column(row, "payment_number");
  p.order_id = parse_optional_uuid_text(read_optional_text_column(row, "order_id"), kLabel,
                                        "order_id");
  p.invoice_id = parse_optional_uuid_text(read_optional_text_column(row, "invoice_id"), kLabel,
                                          "invoice_id");
  p.customer_id = parse_optional_uuid_text(read_optional_text_column(row, "customer_id"), kLabel,
                                           "customer_id");
  p.status = parse_enum_column<core::PaymentTransactionStatus>(read_text_column(row, "status"),
                                                               kLabel, "status");
  p.payment_method = parse_enum_column<core::PaymentMethodType>(
      read_text_column(row, "payment_method"), kLabel, "payment_method");
  p.amount = parse_decimal_text(read_text_column(row, "amount"), kLabel, "amount");
  // Currency is read by read_currency_column, which takes no column name.
  p.currency = read_currency_column(row);
  p.amount_refunded =
      parse_decimal_text(read_text_column(row, "amount_refunded"), kLabel, "amount_refunded");
  p.external_id = read_optional_text_column(row, "external_id");
  p.idempotency_key = read_optional_text_column(row, "idempotency_key");
  p.processor = read_optional_text_column(row, "processor");
  p.card_brand = optional_enum<core::CardBrand>(row, kLabel, "card_brand");
  p.card_last4 = read_optional_text_column(row, "card_last4");
  p.card_exp_month = optional_int32(row, "card_exp_month");
  p.card_exp_year = optional_int32(row, "card_exp_year");
  // The crypto fields are read leniently, so payments in tables without these columns still load
  // with the fields left empty.
  p.blockchain_network = lenient_enum<core::BlockchainNetwork>(row, kLabel, "blockchain_network");
  p.stablecoin_type = lenient_enum<core::StablecoinType>(row, kLabel, "stablecoin_type");
  p.from_wallet_address = lenient_text(row, "from_wallet_address");
  p.to_wallet_address = lenient_text(row, "to_wallet_address");
  p.tx_hash = lenient_text(row, "tx_hash");
  p.block_number = lenient_integer(row, "block_number");
  // A confirmations value outside the int32 range is dropped silently and the field stays unset.
  // Example: 3000000000 is above INT32_MAX, so it is skipped. Card expiry values go through
  // checked_int32 instead.
  if (auto confirmations = lenient_integer(row, "confirmations")) {
    if (*confirmations >= INT32_MIN && *confirmations <= INT32_MAX) {
      p.confirmations = static_cast<int32_t>(*confirmations);
    }
  }
  p.token_address = lenient_text(row, "token_address");
  p.qob_intent_id = lenient_text(row, "qob_intent_id");
  p.billing_email = read_optional_text_column(row, "billing_email");
  p.billing_name = read_optional_text_column(row, "billing_name");
  p.billing_address = read_optional_text_column(row, "billing_address");
  p.description = read_optional_text_column(row, "description");
  p.failure_reason = read_optional_text_column(row, "failure_reason");
  p.failure_code = read_optional_text_column(row, "failure_code");
  p.metadata = read_optional_text_column(row, "metadata");
  p.paid_at =
      parse_optional_datetime_value(read_optional_text_column(row, "paid_at"), kLabel, "paid_at");
  // A null version reads as 1.
  p.version = optional_int32(row, "version").value_or(1);
  p.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  p.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return p;
}

// Every refund column is read strictly; there are no lenient columns here.
core::Refund read_refund_row(const Statement& row) {
  core::Refund r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kRefundLabel, "id");
  r.refund_number = read_text_column(row, "refund_number");
  r.payment_id = parse_uuid_text(read_text_column(row, "payment_id"), kRefundLabel, "payment_id");
  r.status = parse_enum_column<core::RefundStatus>(read_text_column(row, "status"), kRefundLabel,
                                                   "status");
  r.amount = parse_decimal_text(read_text_column(row, "amount"), kRefundLabel, "amount");
  r.currency = read_currency_column(row);
  r.reason = read_optional_text_column(row, "reason");
  r.external_id = read_optional_text_column(row, "external_id");
  r.idempotency_key = read_optional_text_column(row, "idempotency_key");
  r.failure_reason = read_optional_text_column(row, "failure_reason");
  r.notes = read_optional_text_column(row, "notes");
  r.refunded_at = parse_optional_datetime_value(read_optional_text_column(row, "refunded_at"),
                                                kRefundLabel, "refunded_at");
  r.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kRefundLabel, "created_at");
  r.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kRefundLabel, "updated_at");
  return r;
}

// The wallet and crypto columns are lenient as in payments; all other columns are strict.
core::PaymentMethod read_payment_method_row(const Statement& row) {
  core::PaymentMethod m;
  m.id = parse_uuid_text(read_text_column(row, "id"), kMethodLabel, "id");
  m.customer_id =
      parse_uuid_text(read_text_column(row, "customer_id"), kMethodLabel, "customer_id");
  m.method_type = parse_enum_column<core::PaymentMethodType>(
      read_text_column(row, "method_type"), kMethodLabel, "method_type");
  // Any nonzero integer counts as default.
  m.is_default = read_int32_column(row, "is_default") != 0;
  m.card_brand = optional_enum<core::CardBrand>(row, kMethodLabel, "card_brand");
  m.card_last4 = read_optional_text_column(row, "card_last4");
  m.card_exp_month = optional_int32(row, "card_exp_month");
  m.card_exp_year = optional_int32(row, "card_exp_year");
  m.cardholder_name = read_optional_text_column(row, "cardholder_name");
  m.bank_name = read_optional_text_column(row, "bank_name");
  m.account_last4 = read_optional_text_column(row, "account_last4");
  m.wallet_address = lenient_text(row, "wallet_address");
  m.blockchain_network =
      lenient_enum<core::BlockchainNetwork>(row, kMethodLabel, "blockchain_network");
  m.stablecoin_type = lenient_enum<core::StablecoinType>(row, kMethodLabel, "stablecoin_type");
  m.external_id = read_optional_text_column(row, "external_id");
  m.billing_address = read_optional_text_column(row, "billing_address");
  m.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kMethodLabel, "created_at");
  m.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kMethodLabel, "updated_at");
  return m;
}

// ---- Payments ---------------------------------------------------------------------------------

core::Payment PaymentRepository::create(core::CreatePayment input) {
  // When the key already exists, that payment is returned as stored, without comparing the rest of
  // the input to it.
  if (input.idempotency_key) {
    // This connection belongs to the if block and is released before the insert takes another.
    PooledConnection conn = take_connection(*pool_);
    auto existing = mapped([&] {
      return find_payment(*conn, "SELECT * FROM payments WHERE idempotency_key = ?",
                          *input.idempotency_key);
    });
    if (existing) return std::move(*existing);
  }
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  // The number is built from the "PAY" prefix and the repository's clock.
  std::string number = core::payment_number("PAY", *clock_);
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] { insert_payment(*conn, input, id, std::move(number), now); });
  }
  // The caller receives the row read back from the table, not the record insert_payment built.
  auto read = get(id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// Empty when no row has this id.
std::optional<core::Payment> PaymentRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_payment(*conn, kSelectPayment, id.to_string()); });
}

// Looks up by the payment_number generated in create.
std::optional<core::Payment> PaymentRepository::get_by_number(const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_payment(*conn, "SELECT * FROM payments WHERE payment_number = ?", number);
  });
}

// When several payments share an external id, only the first row found is returned.
std::optional<core::Payment> PaymentRepository::get_by_external_id(
    const std::string& external_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_payment(*conn, "SELECT * FROM payments WHERE external_id = ?", external_id);
  });
}

// The timestamp is taken before the transaction; the read, merge, write and read-back all run
// under the write lock.
core::Payment PaymentRepository::update(const base::Uuid& id, core::UpdatePayment input) {
  const base::Timestamp now = clock_->now();
  return with_write_transaction(*pool_,
                                [&](Connection& conn) { return update_in(conn, id, input, now); });
}

// Newest first by created_at; limit and offset are appended after ORDER BY, so paging follows that
// order.
std::vector<core::Payment> PaymentRepository::list(const core::PaymentFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql = "SELECT * FROM payments WHERE 1=1" + filter_conditions(filter, params);
    sql += " ORDER BY created_at DESC";
    append_limit_offset(sql, filter.limit, filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Payment> out;
    while (st.step()) out.push_back(read_payment_row(st));
    return out;
  });
}

// Only order_id is set, so limit and offset stay at whatever a default filter holds.
std::vector<core::Payment> PaymentRepository::list_for_order(const base::Uuid& order_id) {
  core::PaymentFilter filter;
  filter.order_id = order_id;
  return list(filter);
}

std::vector<core::Payment> PaymentRepository::list_for_invoice(const base::Uuid& invoice_id) {
  core::PaymentFilter filter;
  filter.invoice_id = invoice_id;
  return list(filter);
}

// Going through update means an unknown id throws not_found and all other fields are kept.
core::Payment PaymentRepository::mark_processing(const base::Uuid& id) {
  core::UpdatePayment change;
  change.status = core::PaymentTransactionStatus::kProcessing;
  return update(id, change);
}

// A single UPDATE with no status check and no transaction; paid_at and updated_at share one
// timestamp. An unknown id updates no row, so not_found comes from the following get.
core::Payment PaymentRepository::mark_completed(const base::Uuid& id) {
  const SqlParam now = timestamp_param(clock_->now());
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn, "UPDATE payments SET status = ?, paid_at = ?, updated_at = ? WHERE id = ?",
              {text_param("completed"), now, now, uuid_param(id)});
    });
  }
  auto read = get(id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// An absent code writes null and clears any earlier failure_code, unlike update, which keeps
// stored values.
core::Payment PaymentRepository::mark_failed(const base::Uuid& id, const std::string& reason,
                                             const std::optional<std::string>& code) {
  const SqlParam now = timestamp_param(clock_->now());
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE payments SET status = ?, failure_reason = ?, failure_code = ?, updated_at = "
              "? WHERE id = ?",
              {text_param("failed"), reason, optional_text_param(code), now, uuid_param(id)});
    });
  }
  auto read = get(id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// Sets cancelled through update whatever the current status is.
core::Payment PaymentRepository::cancel(const base::Uuid& id) {
  core::UpdatePayment change;
  change.status = core::PaymentTransactionStatus::kCancelled;
  return update(id, change);
}

// ---- Refunds ----------------------------------------------------------------------------------

core::Refund PaymentRepository::create_refund(core::CreateRefund input) {
  // Reusing a key returns the earlier refund only when it belongs to the same payment.
  if (input.idempotency_key) {
    PooledConnection conn = take_connection(*pool_);
    auto existing = mapped([&] {
      return find_refund(*conn, "SELECT * FROM refunds WHERE idempotency_key = ?",
                         *input.idempotency_key);
    });
    if (existing) {
      // Handing back another payment's refund would report a refund that never happened.
      if (existing->payment_id != input.payment_id) {
        throw CommerceError::conflict("Idempotency key already used for another payment");
      }
      return std::move(*existing);
    }
  }
  // The id is generated outside the transaction so the read after commit can find the row.
  const base::Uuid id = base::Uuid::new_v4();
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Read once the write lock is held: refunds are dated in the order they drew on the payment.
    const SqlParam now = timestamp_param(clock_->now());
    const std::string number = core::payment_number("REF", *clock_);
    const std::string payment_id = input.payment_id.to_string();
    // The payment is read inside the transaction, so its amount_refunded cannot change before the
    // insert.
    auto payment = find_payment(conn, kSelectPayment, payment_id);
    if (!payment) throw CommerceError::not_found();
    // Sum of pending and processing refunds. Completed refunds are already counted in
    // amount_refunded (complete_refund adds them there), and failed or cancelled refunds reserve
    // nothing.
    base::Decimal outstanding;
    {
      auto st = conn.prepare(
          "SELECT amount FROM refunds WHERE payment_id = ? AND status IN ('pending', "
          "'processing')");
      st.bind_text(1, payment_id);
      // Each addition is checked; an overflow throws and abandons the transaction before any
      // insert.
      while (st.step()) {
        auto amount = parse_decimal_text(read_text_column(st, "amount"), kRefundLabel, "amount");
        auto sum = outstanding.checked_add(amount);
        if (!sum) throw core::decimal_overflow();
        outstanding = *sum;
      }
    }
    // Only the in-memory copy is raised so validate_refund_amount sees reserved refunds as already
    // taken. Example: amount 100, refunded 30 and 50 pending means the validator sees 80. The
    // payment row itself is not changed.
    auto reserved = payment->amount_refunded.checked_add(outstanding);
    if (!reserved) throw core::decimal_overflow();
    payment->amount_refunded = *reserved;
    // The validated amount, not input.amount, is what gets stored; from_float is passed through to
    // the validator.
    const base::Decimal amount =
        core::validate_refund_amount(*payment, input.amount, input.from_float);
    // The refund's currency comes from the payment, not from the input.
    execute(conn,
            "INSERT INTO refunds (id, refund_number, payment_id, status, amount, currency, "
            "reason, external_id, idempotency_key, notes, created_at, updated_at) VALUES (?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(id), number, payment_id, text_param("pending"), decimal_param(amount),
             std::string(payment->currency.text()), optional_text_param(input.reason),
             optional_text_param(input.external_id), optional_text_param(input.idempotency_key),
             optional_text_param(input.notes), now, now});
  });
  // Read back after commit on a separate connection.
  auto read = get_refund(id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

std::optional<core::Refund> PaymentRepository::get_refund(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_refund(*conn, kSelectRefund, id.to_string()); });
}

std::vector<core::Refund> PaymentRepository::list_refunds(const base::Uuid& payment_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM refunds WHERE payment_id = ? ORDER BY created_at DESC");
    st.bind_text(1, payment_id.to_string());
    std::vector<core::Refund> out;
    while (st.step()) out.push_back(read_refund_row(st));
    return out;
  });
}

// The refund is read first to learn its payment and amount. Its status is read again inside the
// transaction, so the checks below use the current value.
core::Refund PaymentRepository::complete_refund(const base::Uuid& id) {
  auto refund = get_refund(id);
  if (!refund) throw CommerceError::not_found();
  with_write_transaction(*pool_, [&](Connection& conn) {
    const SqlParam now = timestamp_param(clock_->now());
    const std::string id_text = id.to_string();
    core::RefundStatus status;
    {
      auto st = conn.prepare("SELECT status FROM refunds WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw CommerceError::not_found();
      status = parse_enum_column<core::RefundStatus>(read_text_column(st, "status"),
                                                     kRefundLabel, "status");
    }
    // Failed and cancelled refunds cannot be completed.
    if (status == core::RefundStatus::kFailed || status == core::RefundStatus::kCancelled) {
      throw CommerceError::validation_error("Cannot complete a " +
                                            std::string(core::enum_text(status)) + " refund");
    }
    // An already completed refund returns without writing, so repeated calls never add its amount
    // twice.
    if (status == core::RefundStatus::kCompleted) return;
    execute(conn, "UPDATE refunds SET status = ?, refunded_at = ?, updated_at = ? WHERE id = ?",
            {text_param("completed"), now, now, id_text});
    // payment_id and amount come from the read taken before the transaction; no method in this
    // file changes either field of a refund.
    const std::string payment_id = refund->payment_id.to_string();
    base::Decimal refunded, amount;
    {
      auto st = conn.prepare("SELECT amount_refunded, amount FROM payments WHERE id = ?");
      st.bind_text(1, payment_id);
      if (!st.step()) throw CommerceError::not_found();
      refunded = parse_decimal_text(read_text_column(st, "amount_refunded"), kLabel,
                                    "amount_refunded");
      amount = parse_decimal_text(read_text_column(st, "amount"), kLabel, "amount");
    }
    // Example: payment 100, refunded 60, refund 40 gives 100 >= 100, so the payment becomes
    // refunded; a refund of 30 gives 90 and partially refunded.
    auto total = refunded.checked_add(refund->amount);
    if (!total) throw core::decimal_overflow();
    const auto new_status = *total >= amount ? core::PaymentTransactionStatus::kRefunded
                                             : core::PaymentTransactionStatus::kPartiallyRefunded;
    execute(conn,
            "UPDATE payments SET amount_refunded = ?, status = ?, updated_at = ? WHERE id = ?",
            {decimal_param(*total), enum_param(new_status), now, payment_id});
  });
  // Returns the refund as stored after the commit.
  auto read = get_refund(id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// Sets failed from any status without a transaction and leaves the payment's amount_refunded
// unchanged. An unknown id surfaces as not_found from the following get.
core::Refund PaymentRepository::fail_refund(const base::Uuid& id, const std::string& reason) {
  const SqlParam now = timestamp_param(clock_->now());
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE refunds SET status = ?, failure_reason = ?, updated_at = ? WHERE id = ?",
              {text_param("failed"), reason, now, uuid_param(id)});
    });
  }
  auto read = get_refund(id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// ---- Payment methods --------------------------------------------------------------------------

core::PaymentMethod PaymentRepository::create_payment_method(core::CreatePaymentMethod in) {
  // When the new method is default, the customer's existing defaults are cleared in the same
  // transaction as the insert, so both happen or neither does.
  const base::Uuid id = base::Uuid::new_v4();
  const SqlParam now = timestamp_param(clock_->now());
  // An absent is_default counts as false.
  const bool is_default = in.is_default.value_or(false);
  with_write_transaction(*pool_, [&](Connection& conn) {
    if (is_default) {
      execute(conn, "UPDATE payment_methods SET is_default = 0 WHERE customer_id = ?",
              {uuid_param(in.customer_id)});
    }
    execute(conn,
            "INSERT INTO payment_methods (id, customer_id, method_type, is_default, card_brand, "
            "card_last4, card_exp_month, card_exp_year, cardholder_name, bank_name, "
            "account_last4, external_id, billing_address, created_at, updated_at) VALUES (?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(id), uuid_param(in.customer_id), enum_param(in.method_type),
             bool_param(is_default), optional_enum_param(in.card_brand),
             optional_text_param(in.card_last4), optional_int_param(in.card_exp_month),
             optional_int_param(in.card_exp_year), optional_text_param(in.cardholder_name),
             optional_text_param(in.bank_name), optional_text_param(in.account_last4),
             optional_text_param(in.external_id), optional_text_param(in.billing_address), now,
             now});
  });
  // Read back after commit on a new connection; a missing row throws not_found.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM payment_methods WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) throw CommerceError::not_found();
    return read_payment_method_row(st);
  });
}

// The default method comes first, then the rest newest first.
std::vector<core::PaymentMethod> PaymentRepository::list_payment_methods(
    const base::Uuid& customer_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM payment_methods WHERE customer_id = ? ORDER BY is_default DESC, "
        "created_at DESC");
    st.bind_text(1, customer_id.to_string());
    std::vector<core::PaymentMethod> out;
    while (st.step()) out.push_back(read_payment_method_row(st));
    return out;
  });
}

// Silent for an unknown id: nothing checks whether a row was deleted.
void PaymentRepository::delete_payment_method(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM payment_methods WHERE id = ?", {uuid_param(id)}); });
}

// Clears every default of the customer, then sets the chosen one. If the method id does not belong
// to this customer, the second UPDATE matches nothing and the customer is left without a default.
void PaymentRepository::set_default_payment_method(const base::Uuid& customer_id,
                                                   const base::Uuid& payment_method_id) {
  with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE payment_methods SET is_default = 0 WHERE customer_id = ?",
            {uuid_param(customer_id)});
    execute(conn, "UPDATE payment_methods SET is_default = 1 WHERE id = ? AND customer_id = ?",
            {uuid_param(payment_method_id), uuid_param(customer_id)});
  });
}

// ---- Count and batches ------------------------------------------------------------------------

uint64_t PaymentRepository::count(const core::PaymentFilter& filter) {
  // Uses the same conditions as list but ignores limit and offset.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql = "SELECT COUNT(*) FROM payments WHERE 1=1" + filter_conditions(filter, params);
    return static_cast<uint64_t>(query_int64(*conn, sql, params));
  });
}

// Each item goes through create with its own connections, so a failing item does not undo the
// others; run_per_item collects the results.
BatchResult<core::Payment> PaymentRepository::create_many(std::vector<core::CreatePayment> inputs) {
  return run_per_item<core::Payment>(
      inputs.size(), [&](std::size_t i) { return create(std::move(inputs[i])); }, no_batch_id);
}

// All items go through one run_atomic call. Idempotency keys are not looked up here, unlike
// create, and each item gets its own id, number and clock reading. The records returned are the
// ones insert_payment built.
std::vector<core::Payment> PaymentRepository::create_many_atomic(
    std::vector<core::CreatePayment> inputs) {
  return run_atomic<core::Payment>(*pool_, inputs, [&](Connection& conn, const auto& input) {
    return insert_payment(conn, input, base::Uuid::new_v4(), core::payment_number("PAY", *clock_),
                          clock_->now());
  });
}

// Each item runs through update in its own write transaction; batch_pair_id_of supplies
// identifiers for the batch result.
BatchResult<core::Payment> PaymentRepository::update_many(
    std::vector<std::pair<base::Uuid, core::UpdatePayment>> updates) {
  return run_per_item<core::Payment>(
      updates.size(),
      [&](std::size_t i) { return update(updates[i].first, std::move(updates[i].second)); },
      batch_pair_id_of(updates));
}

// Items share the connection run_atomic provides and call update_in directly, each reading the
// clock separately.
std::vector<core::Payment> PaymentRepository::update_many_atomic(
    std::vector<std::pair<base::Uuid, core::UpdatePayment>> updates) {
  return run_atomic<core::Payment>(*pool_, updates, [&](Connection& conn, const auto& update) {
    return update_in(conn, update.first, update.second, clock_->now());
  });
}

// Batch size is checked before anything runs. Refunds of these payments are left in place, unlike
// delete_many_atomic.
BatchResult<base::Uuid> PaymentRepository::delete_many(std::vector<base::Uuid> ids) {
  check_batch_size(ids.size());
  BatchResult<base::Uuid> result;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // A connection that cannot be had ends the whole call; earlier deletions stay.
    PooledConnection conn = take_connection(*pool_);
    try {
      const bool removed = mapped([&] {
        execute(*conn, "DELETE FROM payments WHERE id = ?", {uuid_param(ids[i])});
        // changes() is read right after the DELETE on the same connection, so it counts only that
        // statement's rows.
        return conn->changes() > 0;
      });
      // Zero affected rows means the id did not exist and is recorded as a not_found failure.
      if (!removed) throw CommerceError::not_found();
      result.add_success(ids[i]);
    } catch (const CommerceError& e) {
      // The failure is recorded with its index and id text. Only CommerceError is caught, so any
      // other exception ends the call.
      result.add_failure(e, i, ids[i].to_string());
    }
  }
  return result;
}

void PaymentRepository::delete_many_atomic(std::vector<base::Uuid> ids) {
  check_batch_size(ids.size());
  // An empty list returns before a transaction is opened, which also avoids building an empty "()"
  // list.
  if (ids.empty()) return;
  // An immediate transaction runs both deletes together.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    // One parameter list serves both statements, because both IN lists have the same placeholders
    // in the same order.
    const auto params = id_params(ids);
    std::string in = "(";
    in += sql_placeholders(ids.size());
    in += ')';
    // Refunds are deleted before their payments so no refund is left pointing at a payment that no
    // longer exists.
    execute(conn, "DELETE FROM refunds WHERE payment_id IN " + in, params);
    execute(conn, "DELETE FROM payments WHERE id IN " + in, params);
  });
}

// Each matched row is read through read_payment_row.
std::vector<core::Payment> PaymentRepository::get_many(const std::vector<base::Uuid>& ids) {
  return select_by_ids(*pool_, "payments", ids,
                       [](const Statement& row) { return read_payment_row(row); });
}

}  // namespace veltrane::db
