/*
 * Stores customers and their addresses. Customer writes go through helpers that take the caller's
 * connection, so a single call and an atomic batch run the same insert or update inside one
 * transaction. Deleting a customer only marks its status deleted, and listings and counts hide
 * such rows unless a status is asked for. Each customer row also points at its default shipping
 * and billing address, and the address helpers change those pointers together with the addresses'
 * is_default flags inside one transaction.
 */
#include "db/repos/customers.h"

#include "base/json_writer.h"
#include "core/enums/enum_text.h"
#include "core/validation.h"
#include "db/batch_shapes.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

constexpr std::string_view kLabel = "customer";
constexpr std::string_view kAddressLabel = "customer_address";

// Tags are stored as one JSON array of strings in a text column.
std::string tags_json(const std::vector<std::string>& tags) {
  std::string out;
  write_json_string_array(tags, out);
  return out;
}

// Binds value to the single placeholder of sql and reads only the first row; an empty optional
// when none matches.
std::optional<core::Customer> find_customer(Connection& conn, std::string_view sql,
                                            const std::string& value) {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_customer_row(st);
}

// The caller supplies id and now so an atomic batch can mint them per item inside its own
// transaction. Email uniqueness is an exact match checked in that transaction before the insert.
// New customers start active and unverified, accepts_marketing defaults to false, tags to an empty
// list, and metadata stays NULL when absent.
core::Customer insert_customer(Connection& conn, const core::CreateCustomer& input,
                               const base::Uuid& id, const base::Timestamp& now) {
  if (query_int64(conn, "SELECT EXISTS(SELECT 1 FROM customers WHERE email = ? LIMIT 1)",
                  {input.email}) != 0) {
    throw CommerceError(CommerceError::EmailAlreadyExists{input.email});
  }
  core::Customer c;
  c.id = id;
  c.email = input.email;
  c.first_name = input.first_name;
  c.last_name = input.last_name;
  c.phone = input.phone;
  c.status = core::CustomerStatus::kActive;
  c.accepts_marketing = input.accepts_marketing.value_or(false);
  c.tags = input.tags.value_or(std::vector<std::string>{});
  c.metadata = input.metadata;
  c.created_at = now;
  c.updated_at = now;
  std::optional<std::string> metadata;
  if (c.metadata) metadata = base::json::write_compact(*c.metadata);
  execute(conn,
          "INSERT INTO customers (id, email, first_name, last_name, phone, status,\n"
          "                       accepts_marketing, email_verified, tags, metadata, created_at, "
          "updated_at)\n         VALUES (?, ?, ?, ?, ?, 'active', ?, 0, ?, ?, ?, ?)",
          {uuid_param(id), c.email, c.first_name, c.last_name, optional_text_param(c.phone),
           bool_param(c.accepts_marketing), tags_json(c.tags), optional_text_param(metadata),
           timestamp_param(now), timestamp_param(now)});
  // The model is returned as built, not reread from the row.
  return c;
}

// Reads the version first, so a missing customer fails with CustomerNotFound before any field is
// validated. Each supplied field is validated and appends its own "column = ?" together with its
// parameter, keeping placeholders and parameters in the same order; updated_at and version change
// even when no field is set.
core::Customer update_in(Connection& conn, const base::Uuid& id, const core::UpdateCustomer& in,
                         const base::Timestamp& now) {
  const std::string id_text = id.to_string();
  int32_t version;
  {
    auto st = conn.prepare("SELECT version FROM customers WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw CommerceError(CommerceError::CustomerNotFound{id});
    version = read_int32_column(st, "version");
  }
  std::string sql = "UPDATE customers SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(now)};
  if (in.email) {
    core::validate_email(*in.email);
    auto st = conn.prepare("SELECT id FROM customers WHERE email = ?");
    st.bind_text(1, *in.email);
    // The email may already belong to this same customer; only another row holding it is a
    // conflict.
    if (st.step() && read_text_column(st, "id") != id_text) {
      throw CommerceError(CommerceError::EmailAlreadyExists{*in.email});
    }
    sql += ", email = ?";
    params.emplace_back(*in.email);
  }
  if (in.first_name) {
    core::validate_required_length(core::fields::kCustomerFirstName, *in.first_name);
    sql += ", first_name = ?";
    params.emplace_back(*in.first_name);
  }
  if (in.last_name) {
    core::validate_required_length(core::fields::kCustomerLastName, *in.last_name);
    sql += ", last_name = ?";
    params.emplace_back(*in.last_name);
  }
  if (in.phone) {
    core::validate_phone(*in.phone);
    sql += ", phone = ?";
    params.emplace_back(*in.phone);
  }
  if (in.status) {
    sql += ", status = ?";
    params.emplace_back(std::string(core::enum_text(*in.status)));
  }
  if (in.accepts_marketing) {
    sql += ", accepts_marketing = ?";
    params.push_back(bool_param(*in.accepts_marketing));
  }
  if (in.tags) {
    sql += ", tags = ?";
    params.emplace_back(tags_json(*in.tags));
  }
  if (in.metadata) {
    sql += ", metadata = ?";
    params.emplace_back(base::json::write_compact(*in.metadata));
  }
  // The version guard turns a change made since the read into a version conflict instead of an
  // overwrite.
  sql += ", version = version + 1 WHERE id = ? AND version = ?";
  params.emplace_back(id_text);
  params.emplace_back(int64_t{version});
  execute(conn, sql, params);
  if (conn.changes() == 0) throw version_conflict("customer", id_text, version);
  // Reread inside the same transaction, so the result reflects this update.
  auto read = find_customer(conn, "SELECT * FROM customers WHERE id = ?", id_text);
  if (!read) throw CommerceError(CommerceError::CustomerNotFound{id});
  return std::move(*read);
}

// Clears is_default on the customer's addresses that compete with a new default: a shipping
// default clears shipping and both rows, a billing default clears billing and both rows, and a
// both default clears every address of the customer.
std::string_view clearing_sql(core::AddressType kind) {
  switch (kind) {
    case core::AddressType::kShipping:
      return "UPDATE customer_addresses SET is_default = 0 WHERE customer_id = ? AND "
             "(address_type = 'shipping' OR address_type = 'both')";
    case core::AddressType::kBilling:
      return "UPDATE customer_addresses SET is_default = 0 WHERE customer_id = ? AND "
             "(address_type = 'billing' OR address_type = 'both')";
    case core::AddressType::kBoth:
      break;
  }
  return "UPDATE customer_addresses SET is_default = 0 WHERE customer_id = ?";
}

// Points the customer's default column, or both columns, at the address and touches updated_at.
void point_defaults(Connection& conn, const std::string& customer_id, const std::string& address_id,
                    core::AddressType kind, const SqlParam& now) {
  switch (kind) {
    case core::AddressType::kShipping:
      execute(conn,
              "UPDATE customers SET default_shipping_address_id = ?, updated_at = ? WHERE id = ?",
              {address_id, now, customer_id});
      return;
    case core::AddressType::kBilling:
      execute(conn,
              "UPDATE customers SET default_billing_address_id = ?, updated_at = ? WHERE id = ?",
              {address_id, now, customer_id});
      return;
    case core::AddressType::kBoth:
      execute(conn,
              "UPDATE customers SET default_shipping_address_id = ?, default_billing_address_id = "
              "?, updated_at = ? WHERE id = ?",
              {address_id, address_id, now, customer_id});
      return;
  }
}

// Nulls the pointer column matching the removed address's type; an address of type both nulls both
// columns.
void clear_pointers(Connection& conn, const std::string& customer_id, core::AddressType kind,
                    const SqlParam& now) {
  std::string_view sql =
      kind == core::AddressType::kShipping
          ? "UPDATE customers SET default_shipping_address_id = NULL, updated_at = ? WHERE id = ?"
      : kind == core::AddressType::kBilling
          ? "UPDATE customers SET default_billing_address_id = NULL, updated_at = ? WHERE id = ?"
          : "UPDATE customers SET default_shipping_address_id = NULL, default_billing_address_id "
            "= NULL, updated_at = ? WHERE id = ?";
  execute(conn, sql, {now, customer_id});
}

// Clearing comes first because the clearing query also matches the new default address itself; run
// the other way round, the address just flagged would lose its flag.
void make_default(Connection& conn, const std::string& customer_id, const std::string& address_id,
                  core::AddressType kind, const SqlParam& now) {
  execute(conn, clearing_sql(kind), {customer_id});
  execute(conn, "UPDATE customer_addresses SET is_default = 1 WHERE id = ?", {address_id});
  point_defaults(conn, customer_id, address_id, kind, now);
}

// A missing row raises the storage layer's no-rows error, not NotFound; callers pass an id they
// have just written or checked.
core::CustomerAddress read_address(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM customer_addresses WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_customer_address_row(st);
}

// Every condition begins with " AND " and is meant to follow "WHERE 1=1"; parameters are appended
// in the same order. Email matches any substring of the stored address. Without a status, deleted
// customers are left out; asking for the deleted status shows them.
std::string filter_conditions(Connection& conn, const core::CustomerFilter& f,
                              std::vector<SqlParam>& params) {
  std::string sql;
  if (f.email) {
    sql += " AND email LIKE ? ESCAPE '\\'";
    params.emplace_back("%" + escape_like_pattern(*f.email) + "%");
  }
  if (f.status) {
    sql += " AND status = ?";
    params.emplace_back(std::string(core::enum_text(*f.status)));
  } else {
    sql += " AND status != 'deleted'";
  }
  if (f.tag) {
    // With JSON functions the tag must equal one array element exactly. Otherwise the stored text
    // is searched: tag sale is written as ["sale"], the brackets are stripped to "sale" with its
    // quotes, escaped and wrapped as %"sale"%, so the quotes keep sale from matching inside
    // wholesale.
    if (json_functions_available(conn)) {
      sql += " AND EXISTS (SELECT 1 FROM json_each(tags) WHERE value = ?)";
      params.emplace_back(*f.tag);
    } else {
      sql += " AND tags LIKE ? ESCAPE '\\'";
      std::string quoted;
      write_json_string_array({*f.tag}, quoted);  // ["tag"]: the element as stored
      params.emplace_back("%" + escape_like_pattern(quoted.substr(1, quoted.size() - 2)) + "%");
    }
  }
  if (f.accepts_marketing) {
    sql += " AND accepts_marketing = ?";
    params.push_back(bool_param(*f.accepts_marketing));
  }
  return sql;
}

}  // namespace

// Probes for SQLite's JSON functions by running json_valid; any SQLite error while preparing or
// stepping counts as unavailable. The probe runs again on each list and count.
bool json_functions_available(Connection& conn) {
  try {
    auto st = conn.prepare("SELECT json_valid('[]')");
    return st.step() && st.column_type(0) == StoredType::Integer && st.column_int64(0) == 1;
  } catch (const SqliteError&) {
    return false;
  }
}

// Reads rows from SELECT *, so every named column must be present. Tags are parsed as a string
// list, a NULL metadata leaves it empty, and both flags are integers where any nonzero value is
// true.
core::Customer read_customer_row(const Statement& row) {
  core::Customer c;
  const std::string tags = read_text_column(row, "tags");
  c.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  c.email = read_text_column(row, "email");
  c.first_name = read_text_column(row, "first_name");
  c.last_name = read_text_column(row, "last_name");
  c.phone = read_optional_text_column(row, "phone");
  c.status =
      parse_enum_column<core::CustomerStatus>(read_text_column(row, "status"), kLabel, "status");
  c.accepts_marketing = read_int32_column(row, "accepts_marketing") != 0;
  c.email_verified = read_int32_column(row, "email_verified") != 0;
  c.tags = parse_string_list_json(tags, kLabel, "tags");
  if (auto metadata = read_optional_text_column(row, "metadata")) {
    c.metadata = parse_json_value_text(*metadata, kLabel, "metadata");
  }
  c.default_shipping_address_id =
      parse_optional_uuid_text(read_optional_text_column(row, "default_shipping_address_id"),
                               kLabel, "default_shipping_address_id");
  c.default_billing_address_id =
      parse_optional_uuid_text(read_optional_text_column(row, "default_billing_address_id"), kLabel,
                               "default_billing_address_id");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return c;
}

// address_type must parse as an AddressType, or the whole row fails with a column error.
core::CustomerAddress read_customer_address_row(const Statement& row) {
  core::CustomerAddress a;
  a.id = parse_uuid_text(read_text_column(row, "id"), kAddressLabel, "id");
  a.customer_id =
      parse_uuid_text(read_text_column(row, "customer_id"), kAddressLabel, "customer_id");
  a.address_type = parse_enum_column<core::AddressType>(read_text_column(row, "address_type"),
                                                        kAddressLabel, "address_type");
  a.first_name = read_text_column(row, "first_name");
  a.last_name = read_text_column(row, "last_name");
  a.company = read_optional_text_column(row, "company");
  a.line1 = read_text_column(row, "line1");
  a.line2 = read_optional_text_column(row, "line2");
  a.city = read_text_column(row, "city");
  a.state = read_optional_text_column(row, "state");
  a.postal_code = read_text_column(row, "postal_code");
  a.country = read_text_column(row, "country");
  a.phone = read_optional_text_column(row, "phone");
  a.is_default = read_int32_column(row, "is_default") != 0;
  a.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kAddressLabel, "created_at");
  a.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kAddressLabel, "updated_at");
  return a;
}

// ---- Customers ------------------------------------------------------------------------------

core::Customer CustomerRepository::create(core::CreateCustomer input) {
  // Validated before the transaction; the id is fixed once per call.
  core::validate_new_customer(input);
  const base::Uuid id = base::Uuid::new_v4();
  return with_write_transaction(
      *pool_, [&](Connection& conn) { return insert_customer(conn, input, id, clock_->now()); });
}

// Returns customers whose status is deleted too; only listing and counting hide them.
std::optional<core::Customer> CustomerRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return find_customer(*conn, "SELECT * FROM customers WHERE id = ?", id.to_string()); });
}

// Exact email match, deleted customers included.
std::optional<core::Customer> CustomerRepository::get_by_email(const std::string& email) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return find_customer(*conn, "SELECT * FROM customers WHERE email = ?", email); });
}

// update_in runs inside an immediate transaction, so its version read, email check and write all
// see one state.
core::Customer CustomerRepository::update(const base::Uuid& id, core::UpdateCustomer input) {
  return with_immediate_transaction(
      *pool_, [&](Connection& conn) { return update_in(conn, id, input, clock_->now()); });
}

// Newest first with id breaking ties, so the order is total and a cursor resumes exactly where the
// last page ended.
std::vector<core::Customer> CustomerRepository::list(const core::CustomerFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql =
        "SELECT * FROM customers WHERE 1=1" + filter_conditions(*conn, filter, params);
    // The cursor is the created_at and id of the last row already seen; for (t, x) only rows older
    // than t, or at t with an id below x, follow. Any offset is ignored when a cursor is given.
    if (filter.cursor) {
      // One row-value bound, which the listing index seeks to.
      sql += " AND (created_at, id) < (?, ?)";
      params.emplace_back(filter.cursor->first);
      params.emplace_back(filter.cursor->second);
    }
    sql += " ORDER BY created_at DESC, id DESC";
    append_limit_offset(sql, filter.limit, filter.cursor ? std::nullopt : filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Customer> out;
    while (st.step()) out.push_back(read_customer_row(st));
    return out;
  });
}

// Same filters as list, without cursor, limit or offset, so it counts every matching row.
uint64_t CustomerRepository::count(const core::CustomerFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql =
        "SELECT COUNT(*) FROM customers WHERE 1=1" + filter_conditions(*conn, filter, params);
    return static_cast<uint64_t>(query_int64(*conn, sql, params));
  });
}

// Soft delete: the row stays with status deleted. An unknown id changes no row and raises no
// error.
void CustomerRepository::delete_customer(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "UPDATE customers SET status = ?, updated_at = ? WHERE id = ?",
            {std::string("deleted"), timestamp_param(clock_->now()), uuid_param(id)});
  });
}

// ---- Addresses --------------------------------------------------------------------------------

core::CustomerAddress CustomerRepository::add_address(core::CreateCustomerAddress in) {
  // Inserts the row first and, when it is a default, runs make_default, which clears competing
  // flags and flags this one again, all in one transaction; the row is then reread for the result.
  core::validate_customer_address(in);
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string customer = in.customer_id.to_string();
    execute(
        conn,
        "INSERT INTO customer_addresses (id, customer_id, address_type, first_name, last_name,\n"
        "            company, line1, line2, city, state, postal_code, country, phone, "
        "is_default,\n            created_at, updated_at)\n         VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, customer, std::string(core::enum_text(in.address_type)), in.first_name, in.last_name,
         optional_text_param(in.company), in.line1, optional_text_param(in.line2), in.city,
         optional_text_param(in.state), in.postal_code, in.country, optional_text_param(in.phone),
         bool_param(in.is_default), now, now});
    if (in.is_default) make_default(conn, customer, id, in.address_type, now);
    return read_address(conn, id);
  });
}

std::vector<core::CustomerAddress> CustomerRepository::get_addresses(
    const base::Uuid& customer_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM customer_addresses WHERE customer_id = ? ORDER BY created_at, id");
    st.bind_text(1, customer_id.to_string());
    std::vector<core::CustomerAddress> out;
    while (st.step()) out.push_back(read_customer_address_row(st));
    return out;
  });
}

core::CustomerAddress CustomerRepository::update_address(const base::Uuid& address_id,
                                                         core::CreateCustomerAddress in) {
  // Only the address fields change; address_type, is_default and the customer's pointers stay as
  // stored even when the input differs. The address must already belong to the customer named in
  // the input.
  core::validate_customer_address(in);
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string id = address_id.to_string();
    if (query_int64(conn,
                    "SELECT COUNT(*) FROM customer_addresses WHERE id = ? AND customer_id = ?",
                    {id, uuid_param(in.customer_id)}) == 0) {
      throw CommerceError::validation_error("Address does not belong to customer");
    }
    execute(conn,
            "UPDATE customer_addresses SET first_name = ?, last_name = ?, company = ?, line1 = ?, "
            "line2 = ?, city = ?, state = ?, postal_code = ?, country = ?, phone = ?, updated_at = "
            "? WHERE id = ?",
            {in.first_name, in.last_name, optional_text_param(in.company), in.line1,
             optional_text_param(in.line2), in.city, optional_text_param(in.state), in.postal_code,
             in.country, optional_text_param(in.phone), timestamp_param(clock_->now()), id});
    return read_address(conn, id);
  });
}

// A default address has the customer's pointer columns for its type nulled before the row is
// deleted, inside the same transaction; no other address is promoted.
void CustomerRepository::delete_address(const base::Uuid& address_id) {
  const SqlParam now = timestamp_param(clock_->now());
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string id = address_id.to_string();
    std::string customer, type;
    bool is_default;
    {
      auto st = conn.prepare(
          "SELECT customer_id, address_type, is_default FROM customer_addresses WHERE id = ?");
      st.bind_text(1, id);
      if (!st.step()) throw CommerceError::not_found();
      customer = read_text_column(st, "customer_id");
      type = read_text_column(st, "address_type");
      is_default = read_integer_column(st, "is_default") != 0;
    }
    // The stored type text is parsed again here; text that is no AddressType is reported as a
    // database error naming the column.
    if (is_default) {
      auto kind = core::parse_enum<core::AddressType>(type);
      if (!kind.value) {
        throw CommerceError::database_error(
            invalid_column_message(core::enum_type_path<core::AddressType>(), kAddressLabel,
                                   "address_type", type, kind.error));
      }
      clear_pointers(conn, customer, *kind.value, now);
    }
    execute(conn, "DELETE FROM customer_addresses WHERE id = ?", {id});
  });
}

// kind comes from the argument, not from the stored address_type, so a shipping address can be
// made the billing default. An address of another customer is a validation error; a missing one is
// NotFound.
void CustomerRepository::set_default_address(const base::Uuid& customer_id,
                                             const base::Uuid& address_id, core::AddressType kind) {
  const SqlParam now = timestamp_param(clock_->now());
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string id = address_id.to_string();
    const std::string customer = customer_id.to_string();
    {
      auto st = conn.prepare("SELECT customer_id FROM customer_addresses WHERE id = ?");
      st.bind_text(1, id);
      if (!st.step()) throw CommerceError::not_found();
      if (read_text_column(st, "customer_id") != customer) {
        throw CommerceError::validation_error("Address does not belong to customer");
      }
    }
    make_default(conn, customer, id, kind, now);
  });
}

// ---- Batches ----------------------------------------------------------------------------------

BatchResult<core::Customer> CustomerRepository::create_batch(
    std::vector<core::CreateCustomer> inputs) {
  // Each item runs create in its own transaction, so a failing item does not undo earlier ones.
  return run_per_item<core::Customer>(
      inputs.size(), [&](std::size_t i) { return create(std::move(inputs[i])); }, no_batch_id);
}

std::vector<core::Customer> CustomerRepository::create_batch_atomic(
    std::vector<core::CreateCustomer> inputs) {
  // All items share one transaction through run_atomic, with an id and timestamp minted per item.
  return run_atomic<core::Customer>(*pool_, inputs, [&](Connection& conn, const auto& input) {
    // The same rules as a single creation: no customer is stored that create refuses.
    core::validate_new_customer(input);
    return insert_customer(conn, input, base::Uuid::new_v4(), clock_->now());
  });
}

BatchResult<core::Customer> CustomerRepository::update_batch(
    std::vector<std::pair<base::Uuid, core::UpdateCustomer>> updates) {
  // Each pair runs update in its own immediate transaction; results are reported against the
  // pair's id.
  return run_per_item<core::Customer>(
      updates.size(),
      [&](std::size_t i) { return update(updates[i].first, std::move(updates[i].second)); },
      batch_pair_id_of(updates));
}

std::vector<core::Customer> CustomerRepository::update_batch_atomic(
    std::vector<std::pair<base::Uuid, core::UpdateCustomer>> updates) {
  // All updates share the connection run_atomic gives, and each still checks its own version.
  return run_atomic<core::Customer>(*pool_, updates, [&](Connection& conn, const auto& update) {
    return update_in(conn, update.first, update.second, clock_->now());
  });
}

// Soft-deletes one id at a time and returns each id that did not throw; since delete_customer does
// not fail on an unknown id, such ids also come back.
BatchResult<base::Uuid> CustomerRepository::delete_batch(std::vector<base::Uuid> ids) {
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        delete_customer(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void CustomerRepository::delete_batch_atomic(std::vector<base::Uuid> ids) {
  // Marks every id deleted in one call, with one timestamp for all of them.
  set_status_by_ids(*pool_, "customers", "deleted", clock_->now(), ids);
}

std::vector<core::Customer> CustomerRepository::get_batch(const std::vector<base::Uuid>& ids) {
  return select_by_ids(*pool_, "customers", ids, [](const Statement& row) { return read_customer_row(row); });
}

}  // namespace veltrane::db
