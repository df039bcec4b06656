/*
 * Stores the local agent identity registry in SQLite, one row per (agent_registry, agent_id), plus
 * a key/value metadata table under the same pair. read_identity_row maps a row to the model,
 * find_identity looks a pair up on a connection the caller already holds, and filter_conditions
 * builds the WHERE text and its parameters for list and count together. Every write takes a pooled
 * connection or a write transaction, gives it back, and then rereads the row by its pair, so
 * callers get the stored state, and a missing pair ends in not_found. Metadata values are kept as
 * blobs and read back byte for byte.
 */
#include "db/repos/agent_identities.h"

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Passed with the column name to every parse helper in this file.
constexpr std::string_view kLabel = "agent_identity";

// Columns are read by name, so the column order of SELECT * does not matter. Nullable columns
// become empty optionals.
core::AgentIdentity read_identity_row(const Statement& row) {
  core::AgentIdentity a;
  if (auto type = read_optional_text_column(row, "wallet_proof_type")) {
    a.wallet_proof_type =
        parse_enum_column<core::AgentWalletProofType>(*type, kLabel, "wallet_proof_type");
  }
  a.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  a.agent_registry = read_text_column(row, "agent_registry");
  a.agent_id = read_text_column(row, "agent_id");
  a.agent_uri = read_text_column(row, "agent_uri");
  a.agent_wallet = read_optional_text_column(row, "agent_wallet");
  a.owner_address = read_optional_text_column(row, "owner_address");
  a.agent_card_id = parse_optional_uuid_text(read_optional_text_column(row, "agent_card_id"),
                                             kLabel, "agent_card_id");
  a.registration = read_optional_text_column(row, "registration");
  a.registration_hash = read_optional_text_column(row, "registration_hash");
  a.wallet_proof = read_optional_text_column(row, "wallet_proof");
  a.wallet_proof_chain_id = read_optional_integer_column(row, "wallet_proof_chain_id");
  a.wallet_proof_deadline = parse_optional_datetime_value(
      read_optional_text_column(row, "wallet_proof_deadline"), kLabel, "wallet_proof_deadline");
  // Only a stored 1 counts as active; 0 or any other integer reads as inactive.
  a.active = read_int32_column(row, "active") == 1;
  a.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  a.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return a;
}

// Takes a bare Connection rather than the pool, so update can call it inside its own transaction
// and get can call it on a pooled connection. Only the first matching row is read.
std::optional<core::AgentIdentity> find_identity(Connection& conn, const std::string& registry,
                                                 const std::string& agent_id) {
  auto st =
      conn.prepare("SELECT * FROM agent_identities WHERE agent_registry = ? AND agent_id = ?");
  st.bind_text(1, registry);
  st.bind_text(2, agent_id);
  if (!st.step()) return std::nullopt;
  return read_identity_row(st);
}

// Starting from "1=1" lets every condition begin with " AND ", and an empty filter matches all
// rows. Each condition pushes its value onto p in the same order as its placeholder. For example,
// a registry of "r" and active false give "1=1 AND agent_registry = ? AND active = ?" with params
// ["r", 0]. Callers that add LIMIT and OFFSET must append those values after these.
std::string filter_conditions(const core::AgentIdentityFilter& f, std::vector<SqlParam>& p) {
  std::string where = "1=1";
  auto add = [&](const char* condition, const std::string& value) {
    where += " AND ";
    where += condition;
    p.emplace_back(value);
  };
  if (f.agent_registry) add("agent_registry = ?", *f.agent_registry);
  if (f.agent_id) add("agent_id = ?", *f.agent_id);
  if (f.agent_wallet) add("agent_wallet = ?", *f.agent_wallet);
  if (f.owner_address) add("owner_address = ?", *f.owner_address);
  // The card id is compared as its text form, the same form the row reader parses back.
  if (f.agent_card_id) add("agent_card_id = ?", f.agent_card_id->to_string());
  if (f.active) {
    where += " AND active = ?";
    // Booleans are stored as 1 or 0, so the flag is bound as an integer, not as text.
    p.emplace_back(static_cast<int64_t>(*f.active ? 1 : 0));
  }
  return where;
}

}  // namespace

// Used after each write to return the stored row. It throws not_found when the pair has no row,
// for example when an UPDATE matched nothing.
core::AgentIdentity AgentIdentityRepository::reread(const std::string& agent_registry,
                                                    const std::string& agent_id) {
  auto a = get(agent_registry, agent_id);
  if (!a) throw CommerceError::not_found();
  return std::move(*a);
}

// Each call makes a fresh v4 id, but the row is read back by (agent_registry, agent_id), not by
// that id. active defaults to true when it is not given.
core::AgentIdentity AgentIdentityRepository::register_identity(
    const core::RegisterAgentIdentityInput& in) {
  {
    // The enclosing block ends this connection's scope before reread takes its own connection.
    PooledConnection conn = take_connection(*pool_);
    // One timestamp is read once, so created_at and updated_at start out equal.
    const base::Timestamp now = clock_->now();
    mapped([&] {
      execute(*conn,
              "INSERT INTO agent_identities (id, agent_registry, agent_id, agent_uri, "
              "agent_wallet, owner_address, agent_card_id, registration, registration_hash, "
              "wallet_proof_type, wallet_proof, wallet_proof_chain_id, wallet_proof_deadline, "
              "active, created_at, updated_at) VALUES "
              "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {uuid_param(base::Uuid::new_v4()), in.agent_registry, in.agent_id, in.agent_uri,
               optional_text_param(in.agent_wallet), optional_text_param(in.owner_address),
               optional_uuid_param(in.agent_card_id), optional_text_param(in.registration),
               optional_text_param(in.registration_hash), optional_enum_param(in.wallet_proof_type),
               optional_text_param(in.wallet_proof), optional_int_param(in.wallet_proof_chain_id),
               optional_timestamp_param(in.wallet_proof_deadline),
               bool_param(in.active.value_or(true)), timestamp_param(now), timestamp_param(now)});
    });
  }
  // The result carries the values as the database stored them, not the input.
  return reread(in.agent_registry, in.agent_id);
}

std::optional<core::AgentIdentity> AgentIdentityRepository::get(const std::string& agent_registry,
                                                                const std::string& agent_id) {
  PooledConnection conn = take_connection(*pool_);
  // Reuses find_identity, so get and update look rows up the same way.
  return mapped([&] { return find_identity(*conn, agent_registry, agent_id); });
}

std::optional<core::AgentIdentity> AgentIdentityRepository::get_by_wallet(
    const std::string& agent_wallet) {
  // If several identities share a wallet, only one of them is returned.
  return find_one(*pool_, "SELECT * FROM agent_identities WHERE agent_wallet = ?", agent_wallet,
                  read_identity_row);
}

core::AgentIdentity AgentIdentityRepository::update(const std::string& agent_registry,
                                                    const std::string& agent_id,
                                                    const core::UpdateAgentIdentityInput& in) {
  // Read, merge and write under one write lock, so a concurrent change is never written back
  // over with the values read before it.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    // A missing pair throws inside the transaction, so nothing is written.
    auto stored = find_identity(conn, agent_registry, agent_id);
    if (!stored) throw CommerceError::not_found();
    core::AgentIdentity& a = *stored;
    // Each given field replaces the stored one and each absent field keeps it. So an optional
    // column can be changed here but never set back to NULL; clear_agent_wallet handles the wallet
    // columns.
    if (in.agent_uri) a.agent_uri = *in.agent_uri;
    if (in.agent_wallet) a.agent_wallet = in.agent_wallet;
    if (in.owner_address) a.owner_address = in.owner_address;
    if (in.agent_card_id) a.agent_card_id = in.agent_card_id;
    if (in.registration) a.registration = in.registration;
    if (in.registration_hash) a.registration_hash = in.registration_hash;
    if (in.wallet_proof_type) a.wallet_proof_type = in.wallet_proof_type;
    if (in.wallet_proof) a.wallet_proof = in.wallet_proof;
    if (in.wallet_proof_chain_id) a.wallet_proof_chain_id = in.wallet_proof_chain_id;
    if (in.wallet_proof_deadline) a.wallet_proof_deadline = in.wallet_proof_deadline;
    if (in.active) a.active = *in.active;
    // Every column is written back, including the unchanged ones, from the merged copy.
    // agent_registry and agent_id appear only in WHERE, so the key never changes.
    execute(conn,
            "UPDATE agent_identities SET agent_uri = ?, agent_wallet = ?, owner_address = ?, "
            "agent_card_id = ?, registration = ?, registration_hash = ?, wallet_proof_type = ?, "
            "wallet_proof = ?, wallet_proof_chain_id = ?, wallet_proof_deadline = ?, active = ?, "
            "updated_at = ? WHERE agent_registry = ? AND agent_id = ?",
            {a.agent_uri, optional_text_param(a.agent_wallet), optional_text_param(a.owner_address),
             optional_uuid_param(a.agent_card_id), optional_text_param(a.registration),
             optional_text_param(a.registration_hash), optional_enum_param(a.wallet_proof_type),
             optional_text_param(a.wallet_proof), optional_int_param(a.wallet_proof_chain_id),
             optional_timestamp_param(a.wallet_proof_deadline), bool_param(a.active),
             timestamp_param(clock_->now()), agent_registry, agent_id});
  });
  // Reread after commit, on a fresh connection.
  return reread(agent_registry, agent_id);
}

// Every proof parameter is bound even when empty, so an absent one writes NULL over the stored
// value. If no row has this pair, the UPDATE changes nothing and the reread throws not_found.
core::AgentIdentity AgentIdentityRepository::set_agent_wallet(
    const std::string& agent_registry, const std::string& agent_id, const std::string& agent_wallet,
    std::optional<core::AgentWalletProofType> proof_type, std::optional<std::string> proof,
    std::optional<std::int64_t> proof_chain_id, std::optional<base::Timestamp> proof_deadline) {
  {
    PooledConnection conn = take_connection(*pool_);
    const base::Timestamp now = clock_->now();
    mapped([&] {
      execute(*conn,
              "UPDATE agent_identities SET agent_wallet = ?, wallet_proof_type = ?, "
              "wallet_proof = ?, wallet_proof_chain_id = ?, wallet_proof_deadline = ?, "
              "updated_at = ? WHERE agent_registry = ? AND agent_id = ?",
              {agent_wallet, optional_enum_param(proof_type), optional_text_param(proof),
               optional_int_param(proof_chain_id), optional_timestamp_param(proof_deadline),
               timestamp_param(now), agent_registry, agent_id});
    });
  }
  return reread(agent_registry, agent_id);
}

// Clears the wallet and all four proof columns together. owner_address, agent_card_id and the
// registration fields stay as they are.
core::AgentIdentity AgentIdentityRepository::clear_agent_wallet(const std::string& agent_registry,
                                                                const std::string& agent_id) {
  {
    PooledConnection conn = take_connection(*pool_);
    const base::Timestamp now = clock_->now();
    mapped([&] {
      execute(*conn,
              "UPDATE agent_identities SET agent_wallet = NULL, wallet_proof_type = NULL, "
              "wallet_proof = NULL, wallet_proof_chain_id = NULL, wallet_proof_deadline = NULL, "
              "updated_at = ? WHERE agent_registry = ? AND agent_id = ?",
              {timestamp_param(now), agent_registry, agent_id});
    });
  }
  return reread(agent_registry, agent_id);
}

std::vector<core::AgentIdentity> AgentIdentityRepository::list(
    const core::AgentIdentityFilter& filter) {
  std::vector<SqlParam> params;
  // The filter parameters go into params first, so the LIMIT and OFFSET values pushed after them
  // line up with the two trailing placeholders.
  const std::string sql = "SELECT * FROM agent_identities WHERE " +
                          filter_conditions(filter, params) +
                          " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  // Clamped to 1000. For example, a limit of 5000 runs as 1000, and no limit runs as 100. An
  // offset defaults to 0.
  const int64_t limit = std::min<std::uint32_t>(filter.limit.value_or(100), 1000);
  const int64_t offset = filter.offset.value_or(0);
  params.reserve(params.size() + 2);
  params.emplace_back(limit);
  params.emplace_back(offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_rows(*conn, sql, params, read_identity_row); });
}

std::int64_t AgentIdentityRepository::count(const core::AgentIdentityFilter& filter) {
  std::vector<SqlParam> params;
  // Uses the same conditions as list, without ordering or paging, so the count covers every match.
  const std::string sql =
      "SELECT COUNT(*) FROM agent_identities WHERE " + filter_conditions(filter, params);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

// An upsert keyed on (agent_registry, agent_id, metadata_key). On conflict only metadata_value and
// updated_at change, so the first created_at is kept. The identity itself is not looked up here.
void AgentIdentityRepository::set_metadata(const std::string& agent_registry,
                                           const std::string& agent_id,
                                           const core::AgentMetadataEntry& entry) {
  PooledConnection conn = take_connection(*pool_);
  const std::string now = datetime_to_rfc3339(clock_->now());
  mapped([&] {
    auto st = conn->prepare(
        "INSERT INTO agent_identity_metadata (agent_registry, agent_id, metadata_key, "
        "metadata_value, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(agent_registry, agent_id, metadata_key) "
        "DO UPDATE SET metadata_value = excluded.metadata_value, updated_at = excluded.updated_at");
    st.bind_text(1, agent_registry);
    st.bind_text(2, agent_id);
    st.bind_text(3, entry.metadata_key);
    // The string's bytes are bound as a blob, so embedded NUL or non-UTF-8 bytes survive the round
    // trip through get_metadata.
    st.bind_blob(
        4, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(entry.metadata_value.data()),
                                    entry.metadata_value.size()));
    st.bind_text(5, now);
    st.bind_text(6, now);
    st.run();
  });
}

std::optional<std::string> AgentIdentityRepository::get_metadata(const std::string& agent_registry,
                                                                 const std::string& agent_id,
                                                                 const std::string& metadata_key) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<std::string> {
    auto st = conn->prepare(
        "SELECT metadata_value FROM agent_identity_metadata WHERE agent_registry = ? AND "
        "agent_id = ? AND metadata_key = ?");
    st.bind_text(1, agent_registry);
    st.bind_text(2, agent_id);
    st.bind_text(3, metadata_key);
    if (!st.step()) return std::nullopt;
    // Only blob values are accepted. A value stored as text or a number, by other means, raises a
    // wrong-type error instead of being converted.
    if (st.column_type(0) != StoredType::Blob) {
      throw SqliteError::wrong_type(0, "metadata_value", st.column_type(0));
    }
    auto blob = st.column_blob(0);
    // Copies the blob bytes into a std::string of exactly the blob's size.
    return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
  });
}

void AgentIdentityRepository::delete_metadata(const std::string& agent_registry,
                                              const std::string& agent_id,
                                              const std::string& metadata_key) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn,
            "DELETE FROM agent_identity_metadata WHERE agent_registry = ? AND agent_id = ? AND "
            "metadata_key = ?",
            {agent_registry, agent_id, metadata_key});
  });
}

}  // namespace veltrane::db
