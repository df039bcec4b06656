/*
 * Stores gift cards and a ledger of their balance movements in SQLite. A card is created with a
 * given code or one derived from a fresh UUID, read back through read_gift_card_row, and changed
 * either field by field (update, disable) or through charge and refund. Charge and refund read the
 * balance and status inside the write transaction and check them. They then hand the new balance
 * and status to write_movement, which updates the card and inserts a transaction row in the same
 * transaction. Each write returns the row reloaded from the database.
 */
#include "db/repos/gift_cards.h"

#include <cctype>

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::GiftCardStatus;

// Entity labels passed to the parse helpers along with each column name: kLabel for card rows,
// kTxnLabel for transaction rows.
constexpr std::string_view kLabel = "gift_card";
constexpr std::string_view kTxnLabel = "gift_card_txn";

// write_movement binds these in the order new balance, status, timestamp, card id.
constexpr std::string_view kUpdateBalanceSql =
    "UPDATE gift_cards SET current_balance = ?, status = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kInsertTxnSql =
    "INSERT INTO gift_card_transactions (id, gift_card_id, amount, balance_after, type, "
    "reference_id, created_at)\n                 VALUES (?, ?, ?, ?, ?, ?, ?)";

// A missing id raises SqliteError::no_rows rather than giving an empty result. update and disable
// reach this after an UPDATE that matched no row.
core::GiftCard load_card(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM gift_cards WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_gift_card_row(st);
}

core::GiftCardTransaction load_transaction(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM gift_card_transactions WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_gift_card_transaction_row(st);
}

// Runs sql with key as its only parameter and maps the first row; no row gives an empty optional.
// It uses a pooled connection with no transaction.
std::optional<core::GiftCard> find_card(ConnectionPool& pool, std::string_view sql,
                                        const std::string& key) {
  PooledConnection conn = take_connection(pool);
  return mapped([&]() -> std::optional<core::GiftCard> {
    auto st = conn->prepare(sql);
    st.bind_text(1, key);
    if (!st.step()) return std::nullopt;
    return read_gift_card_row(st);
  });
}

// Writes the new balance and status and the ledger row that records the change. `now` is read
// inside the transaction, once the write lock is held: rows are then dated in the order the
// balance moved, and the newest carries the card's balance.
core::GiftCardTransaction write_movement(Connection& conn, const std::string& card_id,
                                         const std::string& txn_id, const base::Decimal& amount,
                                         const base::Decimal& balance, GiftCardStatus status,
                                         std::string_view type,
                                         const std::optional<std::string>& reference_id,
                                         const SqlParam& now) {
  // Both statements bind the same now, so the card's updated_at equals the new row's created_at.
  // The amount is stored as given, positive for charges and refunds alike; type tells them apart
  // and balance_after holds the card's new balance.
  execute(conn, kUpdateBalanceSql,
          {decimal_param(balance), enum_param(status), now, text_param(card_id)});
  execute(conn, kInsertTxnSql,
          {text_param(txn_id), text_param(card_id), decimal_param(amount), decimal_param(balance),
           text_param(type), optional_text_param(reference_id), now});
  return load_transaction(conn, txn_id);
}

}  // namespace

// Uppercases the first 16 characters of the UUID's simple form and puts a hyphen before characters
// 4, 8 and 12. That gives four groups of four: 16 characters plus 3 hyphens, the 19 reserved.
std::string generate_gift_card_code() {
  const std::string hex = base::Uuid::new_v4().simple();
  std::string code;
  code.reserve(19);
  for (size_t i = 0; i < 16; ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    code += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
  }
  return code;
}

core::GiftCard read_gift_card_row(const Statement& row) {
  core::GiftCard c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  c.code = read_text_column(row, "code");
  c.initial_balance =
      parse_decimal_text(read_text_column(row, "initial_balance"), kLabel, "initial_balance");
  c.current_balance =
      parse_decimal_text(read_text_column(row, "current_balance"), kLabel, "current_balance");
  c.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  c.status = parse_enum_column<GiftCardStatus>(read_text_column(row, "status"), kLabel, "status");
  // recipient_email, sender_name and message are read from the customer_id, issued_by and notes
  // columns, the same columns that create and update write them to.
  c.recipient_email = read_optional_text_column(row, "customer_id");
  c.sender_name = read_optional_text_column(row, "issued_by");
  c.message = read_optional_text_column(row, "notes");
  c.expires_at = parse_optional_datetime_value(read_optional_text_column(row, "expires_at"), kLabel,
                                               "expires_at");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return c;
}

core::GiftCardTransaction read_gift_card_transaction_row(const Statement& row) {
  core::GiftCardTransaction t;
  t.id = parse_uuid_text(read_text_column(row, "id"), kTxnLabel, "id");
  t.gift_card_id =
      parse_uuid_text(read_text_column(row, "gift_card_id"), kTxnLabel, "gift_card_id");
  t.amount = parse_decimal_text(read_text_column(row, "amount"), kTxnLabel, "amount");
  t.balance_after =
      parse_decimal_text(read_text_column(row, "balance_after"), kTxnLabel, "balance_after");
  t.transaction_type = parse_enum_column<core::GiftCardTransactionType>(
      read_text_column(row, "type"), kTxnLabel, "type");
  t.reference_id = read_optional_text_column(row, "reference_id");
  t.created_at = parse_datetime_value(read_text_column(row, "created_at"), kTxnLabel, "created_at");
  return t;
}

core::GiftCard GiftCardRepository::create(const core::CreateGiftCard& input) {
  // Only a negative balance is refused; a zero initial balance creates an active card with nothing
  // to spend.
  if (input.initial_balance.is_negative()) {
    throw CommerceError::validation_error("Gift card initial balance cannot be negative");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  // A caller-supplied code is stored as given; otherwise a generated one is used.
  const std::string code = input.code ? *input.code : generate_gift_card_code();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO gift_cards (id, code, initial_balance, current_balance, currency, "
            "status, customer_id, issued_by, notes, expires_at, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {text_param(id), text_param(code), decimal_param(input.initial_balance),
             decimal_param(input.initial_balance), text_param(input.currency.text()),
             text_param("active"), optional_text_param(input.recipient_email),
             optional_text_param(input.sender_name), optional_text_param(input.message),
             optional_timestamp_param(input.expires_at), now, now});
    return load_card(conn, id);
  });
}

std::optional<core::GiftCard> GiftCardRepository::get(const base::Uuid& id) {
  return find_card(*pool_, "SELECT * FROM gift_cards WHERE id = ?", id.to_string());
}

std::optional<core::GiftCard> GiftCardRepository::get_by_code(const std::string& code) {
  return find_card(*pool_, "SELECT * FROM gift_cards WHERE code = ?", code);
}

core::GiftCard GiftCardRepository::update(const base::Uuid& id, const core::UpdateGiftCard& input) {
  const SqlParam now = timestamp_param(clock_->now());
  // The SET clause grows with the fields present. With only status given, the statement is "UPDATE
  // gift_cards SET updated_at = ?, status = ? WHERE id = ?" with parameters now, status, id.
  // updated_at changes on every call.
  std::string sql = "UPDATE gift_cards SET updated_at = ?";
  std::vector<SqlParam> params{now};
  if (input.status) {
    sql += ", status = ?";
    params.push_back(enum_param(*input.status));
  }
  if (input.recipient_email) {
    sql += ", customer_id = ?";
    params.push_back(text_param(*input.recipient_email));
  }
  // expires_at wraps an inner optional: present with an empty inner value, it writes NULL and
  // clears the expiry.
  if (input.expires_at) {
    sql += ", expires_at = ?";
    params.push_back(optional_timestamp_param(*input.expires_at));
  }
  sql += " WHERE id = ?";
  const std::string id_text = id.to_string();
  // The id goes last so it matches the WHERE placeholder appended last.
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, sql, params);
    return load_card(conn, id_text);
  });
}

std::vector<core::GiftCard> GiftCardRepository::list(const core::GiftCardFilter& filter) {
  // WHERE 1=1 lets each filter append " AND ..." without tracking whether it is the first
  // condition.
  std::string sql = "SELECT * FROM gift_cards WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.code) {
    sql += " AND code = ?";
    params.push_back(*filter.code);
  }
  sql += " ORDER BY created_at DESC";
  // Paging is appended after ORDER BY, so limit and offset apply to the newest-first order.
  append_uncapped_paging(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::GiftCard> out;
    while (st.step()) out.push_back(read_gift_card_row(st));
    return out;
  });
}

core::GiftCardTransaction GiftCardRepository::charge(
    const base::Uuid& id, const base::Decimal& amount,
    const std::optional<std::string>& reference_id) {
  // The negated test refuses zero and negative amounts alike.
  if (!(amount > base::Decimal())) {
    throw CommerceError::validation_error("Charge amount must be positive");
  }
  const std::string txn_id = base::Uuid::new_v4().to_string();
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    auto st =
        conn.prepare("SELECT current_balance, status, expires_at FROM gift_cards WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw SqliteError::no_rows();
    const auto status =
        parse_enum_column<GiftCardStatus>(read_text_column(st, "status"), kLabel, "status");
    // Only an active card can be charged. Depleted, disabled and expired statuses are refused
    // before the expiry date is looked at.
    if (status != GiftCardStatus::kActive) {
      throw CommerceError::validation_error("Gift card is not active");
    }
    const auto expires = parse_optional_datetime_value(read_optional_text_column(st, "expires_at"),
                                                       kLabel, "expires_at");
    // An expiry exactly equal to now still passes; only a strictly earlier expiry is refused.
    if (expires && *expires < now) throw CommerceError::validation_error("Gift card has expired");
    const base::Decimal balance =
        parse_decimal_text(read_text_column(st, "current_balance"), kLabel, "current_balance");
    // The select is reset so it is finished before write_movement runs its UPDATE and INSERT on
    // the same connection.
    st.reset();
    // Charging the whole balance is allowed: a balance of 25 charged 25 leaves 0 and the card
    // becomes depleted, while a charge of 10 leaves it active with 15.
    if (balance < amount) throw CommerceError::validation_error("Insufficient gift card balance");
    const base::Decimal after = balance - amount;  // within range: 0 <= after <= balance
    const GiftCardStatus next =
        after.is_zero() ? GiftCardStatus::kDepleted : GiftCardStatus::kActive;
    return write_movement(conn, id_text, txn_id, amount, after, next, "charge", reference_id,
                          timestamp_param(now));
  });
}

core::GiftCardTransaction GiftCardRepository::refund(
    const base::Uuid& id, const base::Decimal& amount,
    const std::optional<std::string>& reference_id) {
  if (!(amount > base::Decimal())) {
    throw CommerceError::validation_error("Refund amount must be positive");
  }
  const std::string txn_id = base::Uuid::new_v4().to_string();
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const SqlParam now = timestamp_param(clock_->now());
    auto st = conn.prepare("SELECT current_balance, status FROM gift_cards WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw SqliteError::no_rows();
    const auto status =
        parse_enum_column<GiftCardStatus>(read_text_column(st, "status"), kLabel, "status");
    // Only a disabled card refuses refunds, and no expiry date is compared here.
    if (status == GiftCardStatus::kDisabled) {
      throw CommerceError::validation_error("Cannot refund to a disabled gift card");
    }
    const base::Decimal balance =
        parse_decimal_text(read_text_column(st, "current_balance"), kLabel, "current_balance");
    st.reset();
    // checked_add gives an empty result on overflow, which becomes a validation error so that no
    // out-of-range balance is stored.
    const auto after = balance.checked_add(amount);
    if (!after) throw CommerceError::validation_error("Gift card balance would overflow");
    // A depleted or active card becomes active again, while an expired one stays expired. For
    // example, a depleted card at 0 refunded 5 is left active with 5.
    const GiftCardStatus next =
        status == GiftCardStatus::kExpired ? GiftCardStatus::kExpired : GiftCardStatus::kActive;
    return write_movement(conn, id_text, txn_id, amount, *after, next, "refund", reference_id, now);
  });
}

// Sets disabled from any status, with no balance change and no transaction row. An unknown id
// surfaces as no_rows from load_card.
core::GiftCard GiftCardRepository::disable(const base::Uuid& id) {
  const SqlParam now = timestamp_param(clock_->now());
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE gift_cards SET status = 'disabled', updated_at = ? WHERE id = ?",
            {now, text_param(id_text)});
    return load_card(conn, id_text);
  });
}

// Newest first. An unknown card yields an empty list, since the card itself is not looked up.
std::vector<core::GiftCardTransaction> GiftCardRepository::transactions(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM gift_card_transactions WHERE gift_card_id = ? ORDER BY created_at DESC");
    st.bind_text(1, id.to_string());
    std::vector<core::GiftCardTransaction> out;
    while (st.step()) out.push_back(read_gift_card_transaction_row(st));
    return out;
  });
}

}  // namespace veltrane::db
