/*
 * Keeps x402 prepaid credit accounts, one per payer address, asset and network, and a ledger of
 * credits and debits in which each row holds the balance it left. Reads take a pooled connection
 * and run their SQL inside mapped(...). apply_transaction does the account lookup or creation, the
 * balance update and the ledger insert inside one with_write_transaction call.
 * get_or_create_account and get_balance insert a zero-balance account with INSERT OR IGNORE and
 * then read it back by its key. list_transactions builds its WHERE, ORDER BY, LIMIT and OFFSET
 * from whichever filter fields are set.
 */
#include "db/repos/x402_credits.h"

#include <limits>

#include "db/repo_support.h"
#include "db/repos/carts.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Labels passed with each field name to the parse helpers when reading account and ledger rows.
constexpr std::string_view kAccountLabel = "x402_credit_account";
constexpr std::string_view kTxLabel = "x402_credit_tx";
// Upper bound for amounts and balances, which are bound to SQL as int64 values.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

std::string network_text(core::X402Network n) {
  return std::string(core::enum_text(n));
}
std::string direction_text(core::X402CreditDirection d) {
  return std::string(core::enum_text(d));
}

// Columns are read by name, so this works on rows from SELECT *; ids, asset, network and
// timestamps are parsed from their stored text.
core::X402CreditAccount read_account_row(const Statement& row) {
  core::X402CreditAccount a;
  a.id = parse_uuid_text(read_text_column(row, "id"), kAccountLabel, "id");
  a.payer_address = read_text_column(row, "payer_address");
  a.asset = parse_x402_asset_field(read_text_column(row, "asset"), kAccountLabel, "asset");
  a.network = parse_x402_network_field(read_text_column(row, "network"), kAccountLabel, "network");
  a.balance = read_integer_column(row, "balance");
  a.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kAccountLabel, "created_at");
  a.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kAccountLabel, "updated_at");
  return a;
}

core::X402CreditTransaction read_tx_row(const Statement& row) {
  core::X402CreditTransaction t;
  t.id = parse_uuid_text(read_text_column(row, "id"), kTxLabel, "id");
  t.account_id = parse_uuid_text(read_text_column(row, "account_id"), kTxLabel, "account_id");
  t.payer_address = read_text_column(row, "payer_address");
  t.asset = parse_x402_asset_field(read_text_column(row, "asset"), kTxLabel, "asset");
  t.network = parse_x402_network_field(read_text_column(row, "network"), kTxLabel, "network");
  t.direction = parse_enum_column<core::X402CreditDirection>(read_text_column(row, "direction"),
                                                             kTxLabel, "direction");
  // The column holds a signed integer; apply_transaction only stores amounts up to kI64Max, so the
  // cast back to unsigned keeps the value.
  t.amount = static_cast<std::uint64_t>(read_integer_column(row, "amount"));
  t.balance_after = read_integer_column(row, "balance_after");
  t.reason = read_optional_text_column(row, "reason");
  t.reference_id = read_optional_text_column(row, "reference_id");
  t.metadata = read_optional_text_column(row, "metadata");
  t.created_at = parse_datetime_value(read_text_column(row, "created_at"), kTxLabel, "created_at");
  return t;
}

}  // namespace

// Only the first matching row is read; nullopt when there is none.
std::optional<core::X402CreditAccount> X402CreditRepository::get_account(
    const std::string& payer_address, core::X402Asset asset, core::X402Network network) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::X402CreditAccount> {
    auto st = conn->prepare(
        "SELECT * FROM x402_credit_accounts WHERE payer_address = ? AND asset = ? AND "
        "network = ?");
    st.bind_all(std::vector<SqlParam>{payer_address, core::x402_asset_column_text(asset),
                                      network_text(network)});
    if (!st.step()) return std::nullopt;
    return read_account_row(st);
  });
}

core::X402CreditAccount X402CreditRepository::get_or_create_account(
    const std::string& payer_address, core::X402Asset asset, core::X402Network network) {
  {
    PooledConnection conn = take_connection(*pool_);
    const base::Timestamp now = clock_->now();
    mapped([&] {
      execute(*conn,
              "INSERT OR IGNORE INTO x402_credit_accounts (id, payer_address, asset, network, "
              "balance, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {uuid_param(base::Uuid::new_v4()), payer_address, core::x402_asset_column_text(asset),
               network_text(network), int_param(0), timestamp_param(now), timestamp_param(now)});
    });
  }
  // The generated id is never returned directly: the row is always re-read by payer, asset and
  // network, and a missing row throws not_found.
  auto account = get_account(payer_address, asset, network);
  if (!account) throw CommerceError::not_found();
  return std::move(*account);
}

// Always goes through get_or_create_account, so asking for a balance writes an empty account on
// first use.
int64_t X402CreditRepository::get_balance(const std::string& payer_address, core::X402Asset asset,
                                          core::X402Network network) {
  return get_or_create_account(payer_address, asset, network).balance;
}

core::X402CreditTransaction X402CreditRepository::apply_transaction(
    const core::X402CreditTransactionInput& in) {
  // Checked before any database work. For example, an amount of 2^63 is rejected, while 2^63 - 1
  // passes and converts to int64 unchanged.
  if (in.amount > static_cast<std::uint64_t>(kI64Max)) {
    throw CommerceError::validation_error("x402 credit amount exceeds i64 range");
  }
  const auto amount = static_cast<int64_t>(in.amount);
  const std::string asset = core::x402_asset_column_text(in.asset);
  const std::string network = network_text(in.network);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    base::Uuid account_id;
    int64_t balance = 0;
    auto st = conn.prepare(
        "SELECT id, balance FROM x402_credit_accounts WHERE payer_address = ? AND asset = ? "
        "AND network = ?");
    st.bind_all(std::vector<SqlParam>{in.payer_address, asset, network});
    // Existing account: take its id and balance, then reset the SELECT so it is finished before
    // the same connection runs the writes below.
    if (st.step()) {
      const std::string id_text(st.column_text(0));
      std::string error;
      auto parsed = base::Uuid::parse(id_text, &error);
      if (!parsed) throw CommerceError::database_error("Invalid UUID: " + error);
      account_id = *parsed;
      balance = st.column_int64(1);
      st.reset();
    } else {
      st.reset();
      account_id = base::Uuid::new_v4();
      const base::Timestamp created = clock_->now();
      execute(conn,
              "INSERT INTO x402_credit_accounts (id, payer_address, asset, network, balance, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {uuid_param(account_id), in.payer_address, asset, network, int_param(0),
               timestamp_param(created), timestamp_param(created)});
    }
    // A negative stored balance is treated as a database error, not as something to credit or
    // debit.
    if (balance < 0) {
      throw CommerceError::database_error("x402 credit balance negative in database");
    }
    int64_t after = 0;
    // Debit: with a balance of 30, an amount of 50 throws not_permitted, and an amount of 30
    // leaves 0.
    if (in.direction == core::X402CreditDirection::kDebit) {
      if (balance < amount) throw CommerceError::not_permitted("Insufficient x402 credit balance");
      after = balance - amount;
    } else {
      // Written as a subtraction so that the check itself cannot overflow. With a balance of
      // kI64Max - 5, an amount of 6 is rejected and 5 is accepted.
      if (amount > kI64Max - balance)
        throw CommerceError::validation_error("x402 balance overflow");
      after = balance + amount;
    }
    const base::Timestamp now = clock_->now();
    execute(conn, "UPDATE x402_credit_accounts SET balance = ?, updated_at = ? WHERE id = ?",
            {int_param(after), timestamp_param(now), uuid_param(account_id)});
    // The returned entry copies the input and the same `now` used for the stored row; amount keeps
    // the unsigned input value.
    core::X402CreditTransaction t;
    t.id = base::Uuid::new_v4();
    t.account_id = account_id;
    t.payer_address = in.payer_address;
    t.asset = in.asset;
    t.network = in.network;
    t.direction = in.direction;
    t.amount = in.amount;
    t.balance_after = after;
    t.reason = in.reason;
    t.reference_id = in.reference_id;
    t.metadata = in.metadata;
    t.created_at = now;
    execute(conn,
            "INSERT INTO x402_credit_transactions (id, account_id, payer_address, asset, "
            "network, direction, amount, balance_after, reason, reference_id, metadata, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(t.id), uuid_param(account_id), in.payer_address, asset, network,
             direction_text(in.direction), int_param(amount), int_param(after),
             optional_text_param(in.reason), optional_text_param(in.reference_id),
             optional_text_param(in.metadata), timestamp_param(now)});
    return t;
  });
}

std::vector<core::X402CreditTransaction> X402CreditRepository::list_transactions(
    const core::X402CreditTransactionFilter& f) {
  // Each set filter field adds one condition and one parameter in the same order. The first
  // condition is joined with WHERE and the rest with AND.
  std::string sql = "SELECT * FROM x402_credit_transactions";
  std::vector<std::string> conditions;
  std::vector<SqlParam> params;
  if (f.payer_address) {
    conditions.push_back("payer_address = ?");
    params.push_back(*f.payer_address);
  }
  if (f.asset) {
    conditions.push_back("asset = ?");
    params.push_back(core::x402_asset_column_text(*f.asset));
  }
  if (f.network) {
    conditions.push_back("network = ?");
    params.push_back(network_text(*f.network));
  }
  if (f.direction) {
    conditions.push_back("direction = ?");
    params.push_back(direction_text(*f.direction));
  }
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY created_at DESC";
  // A limit binds LIMIT ?. An offset without a limit still needs a LIMIT clause: offset 20 alone
  // gives "LIMIT -1 OFFSET ?".
  if (f.limit) {
    sql += " LIMIT ?";
    params.push_back(static_cast<int64_t>(*f.limit));
  } else if (f.offset) {
    // SQLite has no OFFSET without LIMIT; -1 means no limit.
    sql += " LIMIT -1";
  }
  if (f.offset) {
    sql += " OFFSET ?";
    params.push_back(static_cast<int64_t>(*f.offset));
  }
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::X402CreditTransaction> out;
    while (st.step()) out.push_back(read_tx_row(st));
    return out;
  });
}

}  // namespace veltrane::db
