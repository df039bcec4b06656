/*
 * Stores customer wishlists in one table and their entries in a second, with each entry pointing
 * at its list through wishlist_id. Reads return a wishlist with its entries attached: get runs one
 * query for the list and one for its entries, while list fetches the wishlist rows first and then
 * loads entries in chunks of ids, grouping them by owner. Every write runs inside
 * with_write_transaction. Adding or removing an entry also stamps the parent's updated_at in the
 * same transaction. Both row readers are shared with other code through the header.
 */
#include "db/repos/wishlists.h"

#include <unordered_map>

#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "wishlist";
constexpr std::string_view kItemLabel = "wishlist_item";
// Caps how many ids are bound into one IN query. For example, 1,200 wishlists are loaded with
// three item queries of 500, 500 and 200 ids.
constexpr size_t kItemChunk = 500;

// Throws no_rows for an unknown id. The write paths call it on the same connection inside their
// transaction, so it sees the row they have just written.
core::Wishlist load_wishlist(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM wishlists WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_wishlist_row(st);
}

// Returns an empty vector when the list has no entries. Entries come back oldest first.
std::vector<core::WishlistItem> load_items(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM wishlist_items WHERE wishlist_id = ? ORDER BY added_at");
  st.bind_text(1, id);
  std::vector<core::WishlistItem> out;
  while (st.step()) out.push_back(read_wishlist_item_row(st));
  return out;
}

}  // namespace

// Leaves items empty; callers attach the entries themselves.
core::Wishlist read_wishlist_row(const Statement& row) {
  core::Wishlist w;
  w.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  w.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kLabel, "customer_id");
  w.name = read_text_column(row, "name");
  // Any nonzero stored integer reads as true.
  w.is_public = read_int32_column(row, "is_public") != 0;
  w.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  w.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return w;
}

core::WishlistItem read_wishlist_item_row(const Statement& row) {
  core::WishlistItem i;
  // Copies neither the row's own id nor its wishlist_id; list reads wishlist_id separately to
  // group the entries.
  i.product_id = parse_uuid_text(read_text_column(row, "product_id"), kItemLabel, "product_id");
  i.variant_id = read_optional_text_column(row, "variant_id");
  i.added_at = parse_datetime_value(read_text_column(row, "added_at"), kItemLabel, "added_at");
  i.notes = read_optional_text_column(row, "notes");
  i.quantity = static_cast<uint32_t>(read_integer_column(row, "quantity"));
  // priority is nullable; on NULL the field keeps its default.
  const int priority = row.column_index("priority");
  if (!row.is_null(priority)) i.priority = read_int32_column(row, "priority");
  return i;
}

core::Wishlist WishlistRepository::create(const core::CreateWishlist& input) {
  // The id is generated up front so the row can be reloaded by it, and created_at and updated_at
  // share one clock reading.
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO wishlists (id, customer_id, name, is_public, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?)",
            {text_param(id), uuid_param(input.customer_id), text_param(input.name),
             bool_param(input.is_public), now, now});
    // Returns the row as stored, including any values the table itself supplies.
    return load_wishlist(conn, id);
  });
}

std::optional<core::Wishlist> WishlistRepository::get(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  PooledConnection conn = take_connection(*pool_);
  // Reads the list and its entries with two separate statements and no transaction.
  return mapped([&]() -> std::optional<core::Wishlist> {
    auto st = conn->prepare("SELECT * FROM wishlists WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) return std::nullopt;
    core::Wishlist w = read_wishlist_row(st);
    // Finishes the first statement before the entry query runs on the same connection.
    st.reset();
    w.items = load_items(*conn, id_text);
    return w;
  });
}

core::Wishlist WishlistRepository::update(const base::Uuid& id, const core::UpdateWishlist& input) {
  // updated_at is always set, so an update with neither name nor is_public given still refreshes
  // the timestamp.
  std::string sql = "UPDATE wishlists SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(clock_->now())};
  if (input.name) {
    sql += ", name = ?";
    params.push_back(text_param(*input.name));
  }
  if (input.is_public) {
    sql += ", is_public = ?";
    params.push_back(bool_param(*input.is_public));
  }
  sql += " WHERE id = ?";
  const std::string id_text = id.to_string();
  // The id is pushed last to match the trailing WHERE placeholder.
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, sql, params);
    // An UPDATE that matches no row does not fail by itself; it is this reload that throws no_rows
    // for an unknown id.
    core::Wishlist w = load_wishlist(conn, id_text);
    w.items = load_items(conn, id_text);
    return w;
  });
}

std::vector<core::Wishlist> WishlistRepository::list(const core::WishlistFilter& filter) {
  // "1=1" lets each optional filter be appended as " AND ...".
  std::string sql = "SELECT * FROM wishlists WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.is_public) {
    sql += " AND is_public = ?";
    params.push_back(bool_param(*filter.is_public));
  }
  sql += " ORDER BY created_at DESC";
  // The limit and offset apply to wishlist rows, not to their entries.
  append_limit_offset(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::Wishlist> lists;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      while (st.step()) lists.push_back(read_wishlist_row(st));
    }
    // With no wishlists there are no ids to bind, so the entry queries are skipped.
    if (lists.empty()) return lists;
    std::unordered_map<std::string, std::vector<core::WishlistItem>> groups;
    for (size_t start = 0; start < lists.size(); start += kItemChunk) {
      const size_t n = std::min(kItemChunk, lists.size() - start);
      std::vector<SqlParam> ids;
      ids.reserve(n);
      for (size_t k = 0; k < n; ++k) ids.push_back(uuid_param(lists[start + k].id));
      auto st = conn->prepare("SELECT * FROM wishlist_items WHERE wishlist_id IN (" +
                              sql_placeholders(n) + ") ORDER BY added_at");
      st.bind_all(ids);
      while (st.step()) {
        // Entries are grouped by the stored wishlist_id text and matched below against each list's
        // id.to_string().
        std::string owner = read_text_column(st, "wishlist_id");
        groups[owner].push_back(read_wishlist_item_row(st));
      }
    }
    for (auto& w : lists) {
      auto it = groups.find(w.id.to_string());
      // Each group is used by one list only, so it is moved out. Lists with no entries keep an
      // empty vector.
      if (it != groups.end()) w.items = std::move(it->second);
    }
    return lists;
  });
}

void WishlistRepository::remove(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Entries are deleted before their list, and both deletes share one transaction.
    execute(conn, "DELETE FROM wishlist_items WHERE wishlist_id = ?", {text_param(id_text)});
    execute(conn, "DELETE FROM wishlists WHERE id = ?", {text_param(id_text)});
  });
}

core::WishlistItem WishlistRepository::add_item(const base::Uuid& wishlist_id,
                                                const core::AddWishlistItem& input) {
  const std::string list_id = wishlist_id.to_string();
  const std::string entry_id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    {
      // This check turns an unknown wishlist into no_rows instead of inserting an entry with no
      // parent.
      auto st = conn.prepare("SELECT id FROM wishlists WHERE id = ?");
      st.bind_text(1, list_id);
      if (!st.step()) throw SqliteError::no_rows();
    }
    execute(conn,
            "INSERT INTO wishlist_items (id, wishlist_id, product_id, variant_id, priority, "
            "quantity, added_at, notes)\n                 VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {text_param(entry_id), text_param(list_id), uuid_param(input.product_id),
             optional_text_param(input.variant_id), optional_int_param(input.priority),
             int_param(input.quantity.value_or(1)), now, optional_text_param(input.notes)});
    // The parent's updated_at gets the same instant as the entry's added_at.
    execute(conn, "UPDATE wishlists SET updated_at = ? WHERE id = ?", {now, text_param(list_id)});
    auto st = conn.prepare("SELECT * FROM wishlist_items WHERE id = ?");
    st.bind_text(1, entry_id);
    if (!st.step()) throw SqliteError::no_rows();
    return read_wishlist_item_row(st);
  });
}

void WishlistRepository::remove_item(const base::Uuid& wishlist_id, const base::Uuid& product_id) {
  const std::string list_id = wishlist_id.to_string();
  const SqlParam now = timestamp_param(clock_->now());
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Deletes every entry for that product. The parent's timestamp is touched even when no entry
    // matched.
    execute(conn, "DELETE FROM wishlist_items WHERE wishlist_id = ? AND product_id = ?",
            {text_param(list_id), uuid_param(product_id)});
    execute(conn, "UPDATE wishlists SET updated_at = ? WHERE id = ?", {now, text_param(list_id)});
  });
}

}  // namespace veltrane::db
