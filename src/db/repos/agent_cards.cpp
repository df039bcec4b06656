/*
 * Stores agent cards. The network, asset and skill lists are written as JSON string arrays, read
 * back strictly, and filtered by LIKE patterns on the stored JSON text. `create`, `verify`,
 * `suspend` and `reactivate` write on one pooled connection and give it back, then return the card
 * by reading it again through `get`. `update` instead reads, merges and writes inside one
 * immediate transaction. `filter_conditions` builds the WHERE clause shared by `list` and `count`,
 * so both see the same rows.
 */
#include "db/repos/agent_cards.h"

#include <stdexcept>

#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

constexpr std::string_view kLabel = "agent_card";

// Turns each enum value into its JSON text and writes one JSON array of strings, the form that
// `read_list` parses back.
template <core::DomainEnum E>
std::string list_json(const std::vector<E>& items) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (E item : items) texts.emplace_back(core::enum_json_text(item));
  std::string out;
  write_json_string_array(texts, out);
  return out;
}

SqlParam skills_param(const std::vector<core::A2ASkill>& skills) {
  // An empty skill list is stored as NULL, not as "[]". `read_card_row` treats NULL and empty text
  // alike, so an empty list reads back as the default list.
  if (skills.empty()) return nullptr;
  return list_json(skills);
}

// A stored list: one JSON array of known item texts, matched exactly.
template <core::DomainEnum E>
std::vector<E> read_list(std::string_view text, std::string_view column) {
  // A JSON syntax error and an unknown item both end up in `throw_json_column_error` with the raw
  // text, the label and the column, so one kind of error reports both.
  try {
    std::vector<E> out;
    for (const std::string& item : json_parse_string_list(text)) {
      auto value = core::parse_enum_json<E>(item);
      if (!value) {
        std::string expected;
        // Builds the list of allowed texts by casting each index from 0 up to `enum_count`, which
        // relies on the enum's values being numbered in that range. With two variants the message
        // reads like "expected one of `x`, `y`".
        for (std::size_t i = 0; i < core::enum_count<E>(); ++i) {
          // The first name gets only an opening backtick, and each later name gets a
          // comma-separated prefix.
          expected += i == 0 ? "`" : ", `";
          expected += core::enum_json_text(static_cast<E>(i));
          expected += '`';
        }
        throw std::runtime_error("unknown variant `" + item + "`, expected one of " + expected);
      }
      out.push_back(*value);
    }
    return out;
  } catch (const std::exception& e) {
    throw_json_column_error(text, kLabel, column, e);
  }
}

core::AgentCard read_card_row(const Statement& row) {
  core::AgentCard c;
  const std::string networks = read_text_column(row, "supported_networks");
  const std::string assets = read_text_column(row, "supported_assets");
  const auto skills = read_optional_text_column(row, "a2a_skills");
  c.supported_networks = read_list<core::X402Network>(networks, "supported_networks");
  c.supported_assets = read_list<core::X402Asset>(assets, "supported_assets");
  // `a2a_skills` may be NULL or empty text, and either leaves the card's skill list at its
  // default. The other two list columns are read as required text.
  if (skills && !skills->empty()) c.a2a_skills = read_list<core::A2ASkill>(*skills, "a2a_skills");
  c.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  c.name = read_text_column(row, "name");
  c.description = read_optional_text_column(row, "description");
  c.wallet_address = read_text_column(row, "wallet_address");
  c.public_key = read_text_column(row, "public_key");
  c.trust_level = parse_enum_column<core::TrustLevel>(read_text_column(row, "trust_level"), kLabel,
                                                      "trust_level");
  c.verified_at = parse_optional_datetime_value(read_optional_text_column(row, "verified_at"),
                                                kLabel, "verified_at");
  c.verification_method = read_optional_text_column(row, "verification_method");
  c.endpoint_url = read_optional_text_column(row, "endpoint_url");
  c.endpoint_protocol = read_optional_text_column(row, "endpoint_protocol");
  c.merchant_id = read_optional_text_column(row, "merchant_id");
  c.merchant_name = read_optional_text_column(row, "merchant_name");
  c.business_category = read_optional_text_column(row, "business_category");
  c.max_transaction_amount = read_optional_integer_column(row, "max_transaction_amount");
  c.daily_volume_limit = read_optional_integer_column(row, "daily_volume_limit");
  // Booleans are stored as integers, and only an exact 1 counts as true.
  c.requires_kyc = read_int32_column(row, "requires_kyc") == 1;
  c.active = read_int32_column(row, "active") == 1;
  c.suspended_at = parse_optional_datetime_value(read_optional_text_column(row, "suspended_at"),
                                                 kLabel, "suspended_at");
  c.suspension_reason = read_optional_text_column(row, "suspension_reason");
  c.metadata = read_optional_text_column(row, "metadata");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return c;
}

// Binds one text parameter and decodes only the first row; with no row it returns nullopt rather
// than throwing.
std::optional<core::AgentCard> find_agent_card(Connection& conn, std::string_view sql,
                                               const std::string& value) {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_card_row(st);
}

// Defaults for missing inputs: the VelChain network, the USDC asset, no skills (stored as NULL),
// standard trust and no KYC. `active` is fixed to 1 in the SQL, which is why there are 20
// placeholders for 21 columns. Both timestamps take the same `now`, and only the id is returned,
// so callers read the card again.
base::Uuid insert_card(Connection& conn, const core::CreateAgentCard& in,
                       const base::Timestamp& now) {
  const base::Uuid id = base::Uuid::new_v4();
  const auto networks =
      in.supported_networks.value_or(std::vector<core::X402Network>{core::X402Network::kVelChain});
  const auto assets =
      in.supported_assets.value_or(std::vector<core::X402Asset>{core::X402Asset::kUsdc});
  execute(conn,
          "INSERT INTO agent_cards (\n"
          "    id, name, description, wallet_address, public_key, supported_networks,\n"
          "    supported_assets, a2a_skills, trust_level, endpoint_url, endpoint_protocol,\n"
          "    merchant_id, merchant_name, business_category, max_transaction_amount,\n"
          "    daily_volume_limit, requires_kyc, active, metadata, created_at, updated_at\n"
          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
          {uuid_param(id),
           in.name,
           optional_text_param(in.description),
           in.wallet_address,
           in.public_key,
           list_json(networks),
           list_json(assets),
           skills_param(in.a2a_skills.value_or(std::vector<core::A2ASkill>{})),
           enum_param(in.trust_level.value_or(core::TrustLevel::kStandard)),
           optional_text_param(in.endpoint_url),
           optional_text_param(in.endpoint_protocol),
           optional_text_param(in.merchant_id),
           optional_text_param(in.merchant_name),
           optional_text_param(in.business_category),
           optional_int_param(in.max_transaction_amount),
           optional_int_param(in.daily_volume_limit),
           bool_param(in.requires_kyc.value_or(false)),
           optional_text_param(in.metadata),
           timestamp_param(now),
           timestamp_param(now)});
  return id;
}

// `%"<item>"%` with the item escaped: a whole list item, so base never matches base_sepolia.
std::string item_pattern(std::string_view item) {
  return "%\"" + escape_like_pattern(item) + "\"%";
}

// Each condition and its parameter are added together, so placeholder order always matches
// parameter order; `1=1` keeps an empty filter valid.
std::string filter_conditions(const core::AgentCardFilter& f, std::vector<SqlParam>& p) {
  std::string where = "1=1";
  auto add = [&](const char* condition, const std::string& value) {
    where += " AND ";
    where += condition;
    p.emplace_back(value);
  };
  if (f.wallet_address) add("wallet_address = ?", *f.wallet_address);
  if (f.trust_level) add("trust_level = ?", std::string(core::enum_text(*f.trust_level)));
  if (f.min_trust_level) {
    // Selects every level whose index is at least the minimum's. For example, with four levels and
    // a minimum at index 1, three placeholders are bound to the texts of levels 1, 2 and 3.
    const auto from = static_cast<std::size_t>(*f.min_trust_level);
    const std::size_t levels = core::enum_count<core::TrustLevel>();
    where += " AND trust_level IN (" + sql_placeholders(levels - from) + ")";
    for (std::size_t i = from; i < levels; ++i) {
      p.emplace_back(std::string(core::enum_text(static_cast<core::TrustLevel>(i))));
    }
  }
  if (f.supported_network) {
    // The ESCAPE clause pairs with `escape_like_pattern`, so `%` or `_` inside an item text is
    // matched literally rather than as a wildcard.
    add("supported_networks LIKE ? ESCAPE '\\'",
        item_pattern(core::enum_json_text(*f.supported_network)));
  }
  if (f.supported_asset) {
    add("supported_assets LIKE ? ESCAPE '\\'",
        item_pattern(core::enum_json_text(*f.supported_asset)));
  }
  if (f.a2a_skill) {
    add("a2a_skills LIKE ? ESCAPE '\\'", item_pattern(core::enum_json_text(*f.a2a_skill)));
  }
  // Not built with `add`, because `add` binds text and this column is compared as the integer 1 or
  // 0.
  if (f.active) {
    where += " AND active = ?";
    p.emplace_back(static_cast<int64_t>(*f.active ? 1 : 0));
  }
  if (f.merchant_id) add("merchant_id = ?", *f.merchant_id);
  return where;
}

}  // namespace

// Throws `not_found` when the row is absent. That is how `verify`, `suspend` and `reactivate`
// report an unknown id, since their UPDATE simply changes no rows.
core::AgentCard AgentCardRepository::reread(const base::Uuid& id) {
  auto c = get(id);
  if (!c) throw CommerceError::not_found();
  return std::move(*c);
}

core::AgentCard AgentCardRepository::create(const core::CreateAgentCard& input) {
  base::Uuid id;
  {
    PooledConnection conn = take_connection(*pool_);
    id = mapped([&] { return insert_card(*conn, input, clock_->now()); });
  }
  return reread(id);
}

std::optional<core::AgentCard> AgentCardRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_agent_card(*conn, "SELECT * FROM agent_cards WHERE id = ?", id.to_string());
  });
}

std::optional<core::AgentCard> AgentCardRepository::get_by_wallet(
    const std::string& wallet_address) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_agent_card(*conn, "SELECT * FROM agent_cards WHERE wallet_address = ?",
                           wallet_address);
  });
}

core::AgentCard AgentCardRepository::update(const base::Uuid& id, const core::UpdateAgentCard& in) {
  // Read, merge and write under one write lock, so a concurrent change is never written back
  // over with the values read before it.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    auto stored = find_agent_card(conn, "SELECT * FROM agent_cards WHERE id = ?", id.to_string());
    if (!stored) throw CommerceError::not_found();
    core::AgentCard& c = *stored;
    // Only fields present in the input replace stored ones, so an update can set an optional
    // column but never clear it back to NULL.
    if (in.name) c.name = *in.name;
    if (in.description) c.description = in.description;
    if (in.supported_networks) c.supported_networks = *in.supported_networks;
    if (in.supported_assets) c.supported_assets = *in.supported_assets;
    if (in.a2a_skills) c.a2a_skills = *in.a2a_skills;
    if (in.trust_level) c.trust_level = *in.trust_level;
    if (in.endpoint_url) c.endpoint_url = in.endpoint_url;
    if (in.endpoint_protocol) c.endpoint_protocol = in.endpoint_protocol;
    if (in.merchant_id) c.merchant_id = in.merchant_id;
    if (in.merchant_name) c.merchant_name = in.merchant_name;
    if (in.business_category) c.business_category = in.business_category;
    if (in.max_transaction_amount) c.max_transaction_amount = in.max_transaction_amount;
    if (in.daily_volume_limit) c.daily_volume_limit = in.daily_volume_limit;
    if (in.requires_kyc) c.requires_kyc = *in.requires_kyc;
    if (in.active) c.active = *in.active;
    if (in.metadata) c.metadata = in.metadata;
    // Writes every column from the merged card, not just the changed ones. That is why the read
    // and the write must share the transaction.
    execute(
        conn,
        "UPDATE agent_cards SET name = ?, description = ?, supported_networks = ?, "
        "supported_assets = ?, a2a_skills = ?, trust_level = ?, endpoint_url = ?, "
        "endpoint_protocol = ?, merchant_id = ?, merchant_name = ?, business_category = ?, "
        "max_transaction_amount = ?, daily_volume_limit = ?, requires_kyc = ?, active = ?, "
        "metadata = ?, updated_at = ? WHERE id = ?",
        {c.name, optional_text_param(c.description), list_json(c.supported_networks),
         list_json(c.supported_assets), skills_param(c.a2a_skills), enum_param(c.trust_level),
         optional_text_param(c.endpoint_url), optional_text_param(c.endpoint_protocol),
         optional_text_param(c.merchant_id), optional_text_param(c.merchant_name),
         optional_text_param(c.business_category), optional_int_param(c.max_transaction_amount),
         optional_int_param(c.daily_volume_limit), bool_param(c.requires_kyc), bool_param(c.active),
         optional_text_param(c.metadata), timestamp_param(clock_->now()), uuid_param(id)});
  });
  // Reads again after the transaction has committed, on a new connection, so the result is the
  // stored row.
  return reread(id);
}

void AgentCardRepository::delete_card(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  const int64_t deleted = mapped([&] {
    execute(*conn, "DELETE FROM agent_cards WHERE id = ?", {uuid_param(id)});
    // `changes()` is read on the same connection right after the DELETE, so it counts only that
    // statement's rows; zero means the id was unknown.
    return conn->changes();
  });
  if (deleted == 0) throw CommerceError::not_found();
}

std::vector<core::AgentCard> AgentCardRepository::list(const core::AgentCardFilter& filter) {
  std::vector<SqlParam> params;
  const std::string sql = "SELECT * FROM agent_cards WHERE " + filter_conditions(filter, params) +
                          " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  // The limit defaults to 100 and is capped at 1000; a request for 5000 gets 1000.
  const int64_t limit = std::min<std::uint32_t>(filter.limit.value_or(100), 1000);
  const int64_t offset = filter.offset.value_or(0);
  params.reserve(params.size() + 2);
  params.emplace_back(limit);
  params.emplace_back(offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_rows(*conn, sql, params, read_card_row); });
}

std::int64_t AgentCardRepository::count(const core::AgentCardFilter& filter) {
  std::vector<SqlParam> params;
  // Same conditions as `list` but with no paging, so it counts every match.
  const std::string sql =
      "SELECT COUNT(*) FROM agent_cards WHERE " + filter_conditions(filter, params);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

core::AgentCard AgentCardRepository::verify(const base::Uuid& id, core::TrustLevel level,
                                            const std::string& method) {
  {
    PooledConnection conn = take_connection(*pool_);
    // The two timestamps come from separate clock reads, so `verified_at` and `updated_at` can
    // differ slightly.
    const base::Timestamp verified_at = clock_->now();
    const base::Timestamp updated_at = clock_->now();
    mapped([&] {
      execute(*conn,
              "UPDATE agent_cards SET\n"
              "    trust_level = ?, verified_at = ?, verification_method = ?, updated_at = ?\n"
              "WHERE id = ?",
              {enum_param(level), timestamp_param(verified_at), method, timestamp_param(updated_at),
               uuid_param(id)});
    });
  }
  return reread(id);
}

core::AgentCard AgentCardRepository::suspend(const base::Uuid& id, const std::string& reason) {
  {
    PooledConnection conn = take_connection(*pool_);
    const base::Timestamp suspended_at = clock_->now();
    const base::Timestamp updated_at = clock_->now();
    mapped([&] {
      execute(*conn,
              "UPDATE agent_cards SET\n"
              "    active = 0, suspended_at = ?, suspension_reason = ?, updated_at = ?\n"
              "WHERE id = ?",
              {timestamp_param(suspended_at), reason, timestamp_param(updated_at), uuid_param(id)});
    });
  }
  return reread(id);
}

core::AgentCard AgentCardRepository::reactivate(const base::Uuid& id) {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE agent_cards SET\n"
              "    active = 1, suspended_at = NULL, suspension_reason = NULL, updated_at = ?\n"
              "WHERE id = ?",
              {timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return reread(id);
}

std::vector<core::AgentCard> AgentCardRepository::list_active(const core::AgentCardFilter& filter) {
  // Forces `active` to true on a copy, overriding any value the caller's filter held.
  core::AgentCardFilter active = filter;
  active.active = true;
  return list(active);
}

BatchResult<core::AgentCard> AgentCardRepository::create_batch(
    const std::vector<core::CreateAgentCard>& inputs) {
  // Each input goes through `create` on its own, with its own connection and read-back, so one
  // input's failure does not undo the ones already created.
  return run_per_item<core::AgentCard>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<core::AgentCard> AgentCardRepository::create_batch_atomic(
    const std::vector<core::CreateAgentCard>& inputs) {
  // All inserts run inside `run_atomic` with a fresh `now` each. The cards are read again only
  // after it returns, in input order.
  const auto ids = run_atomic<base::Uuid>(*pool_, inputs,
                                          [&](Connection& conn, const core::CreateAgentCard& in) {
                                            return insert_card(conn, in, clock_->now());
                                          });
  std::vector<core::AgentCard> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(reread(id));
  return out;
}

std::vector<core::AgentCard> AgentCardRepository::get_batch(const std::vector<base::Uuid>& ids) {
  return select_by_ids(*pool_, "agent_cards", ids, read_card_row);
}

}  // namespace veltrane::db
