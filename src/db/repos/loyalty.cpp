/*
 * Stores loyalty programs, member accounts and the points ledger in SQLite through the connection
 * pool. Reads go through find_one and find_all, which take a pooled connection and map each row
 * with one of the read_*_row functions. Writes run inside with_write_transaction and then reload
 * the written row on the same connection through load_one, so callers get the row as stored. A
 * program's tiers live in one text column as a JSON array, written by loyalty_tiers_to_json and
 * read back by parse_loyalty_tiers. Points change only in adjust_points, which moves the balance,
 * the lifetime total and the ledger in one transaction.
 */
#include "db/repos/loyalty.h"

#include <cmath>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
namespace json = base::json;

// Entity labels passed to the column parsers, so an unreadable stored value is reported with the
// kind of row it came from.
constexpr std::string_view kProgramLabel = "loyalty_program";
constexpr std::string_view kAccountLabel = "loyalty_account";
constexpr std::string_view kTxnLabel = "loyalty_transaction";

// Runs on a connection that is already inside the caller's transaction. A missing row is an error
// rather than an empty result, because each caller loads a row it has just inserted.
template <class T, class Read>
T load_one(Connection& conn, std::string_view sql, const std::string& id, Read read) {
  auto st = conn.prepare(sql);
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read(st);
}

// Unlike load_one, this takes its own pooled connection and returns nullopt when no row matches.
// The query runs inside mapped, as every pooled read in this file does.
template <class T, class Read>
std::optional<T> find_one(ConnectionPool& pool, std::string_view sql,
                          std::span<const SqlParam> params, Read read) {
  PooledConnection conn = take_connection(pool);
  return mapped([&]() -> std::optional<T> {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    if (!st.step()) return std::nullopt;
    return read(st);
  });
}

// Collects every matching row in query order; no match gives an empty vector.
template <class T, class Read>
std::vector<T> find_all(ConnectionPool& pool, const std::string& sql,
                        std::span<const SqlParam> params, Read read) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<T> out;
    while (st.step()) out.push_back(read(st));
    return out;
  });
}

// One tier object: the four keys once each, any order, others skipped.
std::optional<core::LoyaltyTier> read_tier(const json::Value& v) {
  const auto* object = v.if_object();
  if (!object) return std::nullopt;
  core::LoyaltyTier tier;
  // Flags indexed by the key number chosen below. They reject a key given twice and, after the
  // loop, any of the four keys left out.
  bool seen[4] = {false, false, false, false};
  for (const auto& m : *object) {
    // Each known key maps to 0 to 3; any other key gets -1 and is ignored.
    int k = m.key == "name"         ? 0
            : m.key == "min_points" ? 1
            : m.key == "multiplier" ? 2
            : m.key == "perks"      ? 3
                                    : -1;
    if (k < 0) continue;
    if (seen[k]) return std::nullopt;
    seen[k] = true;
    switch (k) {
      case 0:
        if (!m.value.is_string()) return std::nullopt;
        tier.name = m.value.as_string();
        break;
      case 1:
        // min_points must be a JSON unsigned integer, so a negative or fractional value rejects
        // the whole tier.
        if (!m.value.is_unsigned()) return std::nullopt;
        tier.min_points = m.value.as_unsigned();
        break;
      case 2:
        // Accepts a double or either integer form, so 2 and 2.0 both give a multiplier of 2.0.
        if (const auto* d = m.value.if_double()) {
          tier.multiplier = *d;
        } else if (const auto* u = m.value.if_unsigned()) {
          tier.multiplier = static_cast<double>(*u);
        } else if (const auto* s = m.value.if_signed()) {
          tier.multiplier = static_cast<double>(*s);
        } else {
          return std::nullopt;
        }
        break;
      default: {
        // perks must be an array holding only strings; one non-string element rejects the tier,
        // while an empty array gives a tier with no perks.
        const auto* perks = m.value.if_array();
        if (!perks) return std::nullopt;
        for (const auto& p : *perks) {
          if (!p.is_string()) return std::nullopt;
          tier.perks.push_back(p.as_string());
        }
      }
    }
  }
  // For example, {"name":"gold","min_points":100,"multiplier":1.5} has no perks key and is
  // refused.
  if (!(seen[0] && seen[1] && seen[2] && seen[3])) return std::nullopt;
  return tier;
}

}  // namespace

// Keys go out in a fixed order, with name and perks passed through the escaping helpers and
// min_points written as decimal digits. An empty vector gives "[]".
std::string loyalty_tiers_to_json(const std::vector<core::LoyaltyTier>& tiers) {
  std::string out = "[";
  for (size_t i = 0; i < tiers.size(); ++i) {
    const auto& t = tiers[i];
    if (i > 0) out += ',';
    out += "{\"name\":";
    json::append_escaped_string(out, t.name);
    out += ",\"min_points\":";
    out += std::to_string(t.min_points);
    write_json_number_entry(out, false, "multiplier", t.multiplier);
    out += ",\"perks\":";
    write_json_string_array(t.perks, out);
    out += '}';
  }
  out += ']';
  return out;
}

// Tiers keep the order of the array. One invalid item discards the tiers already read, so a
// partial list is never returned.
std::vector<core::LoyaltyTier> parse_loyalty_tiers(const std::optional<std::string>& text) {
  if (!text) return {};
  json::Value root;
  try {
    root = json::parse(*text);
  } catch (const json::ParseError&) {
    return {};
  }
  const auto* items = root.if_array();
  if (!items) return {};
  std::vector<core::LoyaltyTier> tiers;
  for (const auto& item : *items) {
    auto tier = read_tier(item);
    if (!tier) return {};
    tiers.push_back(std::move(*tier));
  }
  return tiers;
}

// Row mapper for SELECT * on loyalty_programs. A bad tiers value never throws, while a bad id,
// status or date throws through the parse helpers under the program label.
core::LoyaltyProgram read_loyalty_program_row(const Statement& row) {
  core::LoyaltyProgram p;
  p.tiers = parse_loyalty_tiers(read_optional_text_column(row, "tiers"));
  p.id = parse_uuid_text(read_text_column(row, "id"), kProgramLabel, "id");
  p.name = read_text_column(row, "name");
  p.description = read_optional_text_column(row, "description");
  p.points_per_dollar = read_int32_column(row, "points_per_dollar");
  p.status = parse_enum_column<core::LoyaltyProgramStatus>(read_text_column(row, "status"),
                                                           kProgramLabel, "status");
  p.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kProgramLabel, "created_at");
  p.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kProgramLabel, "updated_at");
  return p;
}

core::LoyaltyAccount read_loyalty_account_row(const Statement& row) {
  core::LoyaltyAccount a;
  a.id = parse_uuid_text(read_text_column(row, "id"), kAccountLabel, "id");
  a.program_id = parse_uuid_text(read_text_column(row, "program_id"), kAccountLabel, "program_id");
  a.customer_id =
      parse_uuid_text(read_text_column(row, "customer_id"), kAccountLabel, "customer_id");
  a.points_balance = read_integer_column(row, "points_balance");
  // lifetime_points reads as 0 unless the stored value has integer type, so NULL or any other
  // storage gives 0 instead of an error.
  const int lifetime = row.column_index("lifetime_points");
  a.lifetime_points =
      row.column_type(lifetime) == StoredType::Integer ? row.column_int64(lifetime) : 0;
  a.tier = read_text_column(row, "tier");
  a.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kAccountLabel, "created_at");
  a.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kAccountLabel, "updated_at");
  return a;
}

core::LoyaltyTransaction read_loyalty_transaction_row(const Statement& row) {
  core::LoyaltyTransaction t;
  t.id = parse_uuid_text(read_text_column(row, "id"), kTxnLabel, "id");
  t.account_id = parse_uuid_text(read_text_column(row, "account_id"), kTxnLabel, "account_id");
  t.points = read_integer_column(row, "points");
  t.transaction_type = parse_enum_column<core::LoyaltyTransactionType>(
      read_text_column(row, "type"), kTxnLabel, "type");
  t.reference_id = read_optional_text_column(row, "reference_id");
  // The notes column carries the transaction's description.
  t.description = read_optional_text_column(row, "notes");
  t.created_at = parse_datetime_value(read_text_column(row, "created_at"), kTxnLabel, "created_at");
  return t;
}

// The tiers are checked before the id, timestamp and JSON are made, so a bad multiplier fails
// without opening a transaction. A new program always starts with status "active", and its
// created_at equals its updated_at.
core::LoyaltyProgram LoyaltyRepository::create_program(const core::CreateLoyaltyProgram& input) {
  for (const auto& tier : input.tiers) {
    // Written as null, such a multiplier would make the whole stored list unreadable.
    if (!std::isfinite(tier.multiplier)) {
      throw CommerceError::validation_error("Tier multiplier must be a finite number");
    }
  }
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  const std::string tiers = loyalty_tiers_to_json(input.tiers);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(
        conn,
        "INSERT INTO loyalty_programs (id, name, description, points_per_dollar, status, "
        "tiers, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {text_param(id), text_param(input.name), optional_text_param(input.description),
         int_param(input.points_per_dollar), text_param("active"), text_param(tiers), now, now});
    return load_one<core::LoyaltyProgram>(conn, "SELECT * FROM loyalty_programs WHERE id = ?", id,
                                          read_loyalty_program_row);
  });
}

std::optional<core::LoyaltyProgram> LoyaltyRepository::get_program(const base::Uuid& id) {
  const SqlParam params[] = {uuid_param(id)};
  return find_one<core::LoyaltyProgram>(*pool_, "SELECT * FROM loyalty_programs WHERE id = ?",
                                        params, read_loyalty_program_row);
}

std::vector<core::LoyaltyProgram> LoyaltyRepository::list_programs() {
  return find_all<core::LoyaltyProgram>(*pool_,
                                        "SELECT * FROM loyalty_programs ORDER BY created_at DESC",
                                        {}, read_loyalty_program_row);
}

// Every new account starts with a zero balance, zero lifetime points, tier "bronze" and status
// "active", whatever tiers the program defines.
core::LoyaltyAccount LoyaltyRepository::enroll(const core::EnrollLoyaltyCustomer& input) {
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(
        conn,
        "INSERT INTO loyalty_accounts (id, program_id, customer_id, points_balance, "
        "lifetime_points, tier, status, created_at, updated_at) VALUES (?, ?, ?, 0, 0, "
        "'bronze', 'active', ?, ?)",
        {text_param(id), uuid_param(input.program_id), uuid_param(input.customer_id), now, now});
    return load_one<core::LoyaltyAccount>(conn, "SELECT * FROM loyalty_accounts WHERE id = ?", id,
                                          read_loyalty_account_row);
  });
}

std::optional<core::LoyaltyAccount> LoyaltyRepository::get_account(const base::Uuid& id) {
  const SqlParam params[] = {uuid_param(id)};
  return find_one<core::LoyaltyAccount>(*pool_, "SELECT * FROM loyalty_accounts WHERE id = ?",
                                        params, read_loyalty_account_row);
}

// Returns the first matching row only.
std::optional<core::LoyaltyAccount> LoyaltyRepository::get_account_by_customer(
    const base::Uuid& customer_id, const base::Uuid& program_id) {
  const SqlParam params[] = {uuid_param(customer_id), uuid_param(program_id)};
  return find_one<core::LoyaltyAccount>(
      *pool_, "SELECT * FROM loyalty_accounts WHERE customer_id = ? AND program_id = ?", params,
      read_loyalty_account_row);
}

std::vector<core::LoyaltyAccount> LoyaltyRepository::list_accounts(
    const core::LoyaltyAccountFilter& filter) {
  // WHERE 1=1 lets each filter that is present append its own AND clause. Parameters are pushed in
  // the same order as their placeholders.
  std::string sql = "SELECT * FROM loyalty_accounts WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.program_id) {
    sql += " AND program_id = ?";
    params.push_back(uuid_param(*filter.program_id));
  }
  if (filter.tier) {
    sql += " AND tier = ?";
    params.push_back(*filter.tier);
  }
  sql += " ORDER BY created_at DESC";
  // Paging is applied after the newest-first ordering.
  append_limit_offset(sql, filter.limit, filter.offset);
  return find_all<core::LoyaltyAccount>(*pool_, sql, params, read_loyalty_account_row);
}

core::LoyaltyTransaction LoyaltyRepository::adjust_points(const core::AdjustLoyaltyPoints& input) {
  const std::string txn_id = base::Uuid::new_v4().to_string();
  const std::string account = input.account_id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Read once the write lock is held: rows are dated in the order the balance moved.
    const SqlParam now = timestamp_param(clock_->now());
    // Balance and lifetime are read inside the same transaction that writes them, so the checks
    // below see the values being replaced.
    auto st =
        conn.prepare("SELECT points_balance, lifetime_points FROM loyalty_accounts WHERE id = ?");
    st.bind_text(1, account);
    if (!st.step()) throw SqliteError::no_rows();
    const int64_t balance = read_integer_column(st, "points_balance");
    const int lifetime_at = st.column_index("lifetime_points");
    const int64_t lifetime =
        st.column_type(lifetime_at) == StoredType::Integer ? st.column_int64(lifetime_at) : 0;
    // The read statement is reset before the writes that follow on this connection.
    st.reset();
    int64_t after = 0;
    // For example, a balance of 50 with points -80 gives -30, which is refused below; with +30 it
    // gives 80.
    if (__builtin_add_overflow(balance, input.points, &after)) {
      throw CommerceError::validation_error("Points adjustment overflows");
    }
    if (after < 0) throw CommerceError::validation_error("Insufficient points balance");
    int64_t lifetime_after = 0;
    // SQLite would turn an overflowing sum into a real number, which reads back as 0.
    if (input.points > 0 && __builtin_add_overflow(lifetime, input.points, &lifetime_after)) {
      throw CommerceError::validation_error("Points adjustment overflows");
    }
    // The balance is written as the checked value rather than added in SQL.
    execute(conn, "UPDATE loyalty_accounts SET points_balance = ?, updated_at = ? WHERE id = ?",
            {int_param(after), now, text_param(account)});
    if (input.points > 0) {
      execute(conn,
              "UPDATE loyalty_accounts SET lifetime_points = lifetime_points + ? WHERE id = ?",
              {int_param(input.points), text_param(account)});
    }
    execute(conn,
            "INSERT INTO loyalty_transactions (id, account_id, points, type, reference_id, notes, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {text_param(txn_id), text_param(account), int_param(input.points),
             enum_param(input.transaction_type), optional_text_param(input.reference_id),
             optional_text_param(input.description), now});
    // Returns the ledger row as stored, reloaded inside the same transaction.
    return load_one<core::LoyaltyTransaction>(conn,
                                              "SELECT * FROM loyalty_transactions WHERE id = ?",
                                              txn_id, read_loyalty_transaction_row);
  });
}

std::vector<core::LoyaltyTransaction> LoyaltyRepository::transactions(
    const base::Uuid& account_id, std::optional<uint32_t> limit) {
  std::string sql =
      "SELECT * FROM loyalty_transactions WHERE account_id = ? ORDER BY created_at DESC";
  // The limit is appended as literal digits, so no parameter is bound for it.
  if (limit) sql += " LIMIT " + std::to_string(*limit);
  const SqlParam params[] = {uuid_param(account_id)};
  return find_all<core::LoyaltyTransaction>(*pool_, sql, params, read_loyalty_transaction_row);
}

}  // namespace veltrane::db
