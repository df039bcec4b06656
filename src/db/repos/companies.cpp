/*
 * Stores B2B companies, their shipping addresses and price overrides, and their contacts. The row
 * readers map each row to its model by column name, using a separate record label per table.
 * create, update and create_contact write inside with_write_transaction and read the row back on
 * the same connection. Lookups, lists and deletes take one pooled connection and run their
 * statement inside mapped. A contact keeps its company links as a JSON list of ids in one text
 * column, and list_contacts finds contacts by matching that text with LIKE.
 */
#include "db/repos/companies.h"

#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "company";
constexpr std::string_view kAddressLabel = "company_address";
constexpr std::string_view kOverrideLabel = "price_override";
constexpr std::string_view kContactLabel = "contact";
constexpr std::string_view kSelectById = "SELECT * FROM companies WHERE id = ?";
constexpr std::string_view kSelectContact = "SELECT * FROM contacts WHERE id = ?";

// Stores a currency as its text code, the same form that read_company_row parses back with
// parse_currency_code_text.
SqlParam currency_param(const core::CurrencyCode& code) {
  return std::string(code.text());
}

}  // namespace

core::Company read_company_row(const Statement& row) {
  core::Company c;
  c.id = read_uuid_column(row, "id", kLabel);
  c.name = read_text_column(row, "name");
  c.reference = read_optional_text_column(row, "reference");
  c.email = read_optional_text_column(row, "email");
  c.phone = read_optional_text_column(row, "phone");
  c.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  // payment_terms_days may be NULL. It is read by column index into an optional, so an absent
  // value stays absent rather than becoming 0.
  c.payment_terms_days =
      read_optional_int32_at(row, row.column_index("payment_terms_days"));
  c.status = read_enum_column<core::CompanyStatus>(row, "status", kLabel);
  c.tags = parse_string_list_json(read_text_column(row, "tags"), kLabel, "tags");
  c.metadata = parse_json_value_text(read_text_column(row, "metadata"), kLabel, "metadata");
  c.created_at = read_timestamp_column(row, "created_at", kLabel);
  c.updated_at = read_timestamp_column(row, "updated_at", kLabel);
  return c;
}

core::CompanyShippingAddress read_company_address_row(const Statement& row) {
  core::CompanyShippingAddress a;
  a.id = read_uuid_column(row, "id", kAddressLabel);
  a.company_id = read_uuid_column(row, "company_id", kAddressLabel);
  a.label = read_optional_text_column(row, "label");
  a.name = read_optional_text_column(row, "name");
  a.line1 = read_text_column(row, "line1");
  a.line2 = read_optional_text_column(row, "line2");
  a.city = read_text_column(row, "city");
  a.region = read_optional_text_column(row, "region");
  a.postal_code = read_optional_text_column(row, "postal_code");
  a.country = read_text_column(row, "country");
  a.is_default = read_bool_column(row, "is_default");
  a.created_at = read_timestamp_column(row, "created_at", kAddressLabel);
  a.updated_at = read_timestamp_column(row, "updated_at", kAddressLabel);
  return a;
}

core::CompanyPriceOverride read_price_override_row(const Statement& row) {
  core::CompanyPriceOverride o;
  o.company_id = read_uuid_column(row, "company_id", kOverrideLabel);
  o.product_id = read_uuid_column(row, "product_id", kOverrideLabel);
  o.price = parse_decimal_text(read_text_column(row, "price"), kOverrideLabel, "price");
  o.currency = parse_currency_code_text(read_text_column(row, "currency"), kOverrideLabel);
  o.created_at = read_timestamp_column(row, "created_at", kOverrideLabel);
  o.updated_at = read_timestamp_column(row, "updated_at", kOverrideLabel);
  return o;
}

core::Contact read_contact_row(const Statement& row) {
  core::Contact c;
  c.id = read_uuid_column(row, "id", kContactLabel);
  c.first_name = read_text_column(row, "first_name");
  c.last_name = read_optional_text_column(row, "last_name");
  c.email = read_optional_text_column(row, "email");
  c.phone = read_optional_text_column(row, "phone");
  c.title = read_optional_text_column(row, "title");
  c.company_ids =
      parse_uuid_list_json(read_text_column(row, "company_ids"), kContactLabel, "company_ids");
  c.portal_enabled = read_bool_column(row, "portal_enabled");
  c.is_active = read_bool_column(row, "is_active");
  c.created_at = read_timestamp_column(row, "created_at", kContactLabel);
  c.updated_at = read_timestamp_column(row, "updated_at", kContactLabel);
  return c;
}

// A company without a currency is stored as "USD". New companies always start 'active', with
// created_at equal to updated_at.
core::Company CompanyRepository::create(core::CreateCompany in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string currency(in.currency ? in.currency->text() : "USD");
  const std::string tags = string_array_json(in.tags);
  const std::string metadata = json_value_text(in.metadata);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO companies (id, name, reference, email, phone, currency, "
            "payment_terms_days, status, tags, metadata, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, ?, 'active', ?, ?, ?, ?)",
            {id, in.name, optional_text_param(in.reference), optional_text_param(in.email),
             optional_text_param(in.phone), currency, optional_int_param(in.payment_terms_days),
             tags, metadata, now, now});
    return read_back(conn, kSelectById, {id}, read_company_row);
  });
}

std::optional<core::Company> CompanyRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_one(*conn, kSelectById, {uuid_param(id)}, read_company_row); });
}

// Each optional field of the input is offered to PartialUpdate. Currency, terms, status, tags and
// metadata pass through converters into their stored text or integer form.
core::Company CompanyRepository::update(const base::Uuid& id, core::UpdateCompany in) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    PartialUpdate update("companies", now);
    update.set_if("name", in.name);
    update.set_if("reference", in.reference);
    update.set_if("email", in.email);
    update.set_if("phone", in.phone);
    update.set_if("currency", in.currency, currency_param);
    update.set_if("payment_terms_days", in.payment_terms_days,
                  [](int32_t days) { return int_param(days); });
    update.set_if("status", in.status, [](auto s) { return enum_param(s); });
    update.set_if("tags", in.tags, [](const auto& t) { return SqlParam(string_array_json(t)); });
    update.set_if("metadata", in.metadata,
                  [](const auto& m) { return SqlParam(json_value_text(m)); });
    update.run(conn, id_text);
    return read_back(conn, kSelectById, {id_text}, read_company_row);
  });
}

// "WHERE 1=1" lets the status filter and the search clause both be appended as " AND ..." pieces.
std::vector<core::Company> CompanyRepository::list(const core::CompanyFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM companies WHERE 1=1");
    query.where_if("status", f.status, [](auto s) { return enum_param(s); });
    if (f.search) {
      // The search text is escaped before being wrapped in % signs, and ESCAPE names the backslash
      // as the escape character. So % or _ typed in a search match only themselves; a search for
      // "10_a" does not match "10Xa". The same pattern is bound three times, once for each column.
      const std::string pattern = "%" + escape_like_pattern(*f.search) + "%";
      query.condition(
          " AND (name LIKE ? ESCAPE '\\' OR reference LIKE ? ESCAPE '\\' OR email LIKE ? ESCAPE "
          "'\\')",
          {pattern, pattern, pattern});
    }
    return query.run(*conn, "name ASC", f.limit, f.offset, read_company_row);
  });
}

// A single DELETE on a pooled connection, without a transaction. An id that matches no row simply
// deletes nothing.
void CompanyRepository::delete_company(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM companies WHERE id = ?", {uuid_param(id)}); });
}

std::vector<core::CompanyShippingAddress> CompanyRepository::list_addresses(
    const base::Uuid& company_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // is_default DESC puts the rows flagged default first. Within each group, the oldest
    // created_at comes first.
    return query_rows(*conn,
                      "SELECT * FROM company_shipping_addresses WHERE company_id = ? ORDER BY "
                      "is_default DESC, created_at ASC",
                      {uuid_param(company_id)}, read_company_address_row);
  });
}

std::vector<core::CompanyPriceOverride> CompanyRepository::list_price_overrides(
    const base::Uuid& company_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_rows(*conn, "SELECT * FROM company_price_overrides WHERE company_id = ?",
                      {uuid_param(company_id)}, read_price_override_row);
  });
}

// The company-link rule is checked before any id is made or any connection is taken. New contacts
// start with the portal off and active.
core::Contact CompanyRepository::create_contact(core::CreateContact in) {
  if (in.company_ids.empty()) {
    throw core::CommerceError::validation_error("a contact must be linked to at least one company");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string company_ids = uuid_list_to_json(in.company_ids);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO contacts (id, first_name, last_name, email, phone, title, company_ids, "
            "portal_enabled, is_active, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, ?, 0, 1, ?, ?)",
            {id, in.first_name, optional_text_param(in.last_name), optional_text_param(in.email),
             optional_text_param(in.phone), optional_text_param(in.title), company_ids, now, now});
    // The contact is read back by its new id on the same connection inside the transaction.
    return read_back(conn, kSelectContact, {id}, read_contact_row);
  });
}

std::optional<core::Contact> CompanyRepository::get_contact(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return query_one(*conn, kSelectContact, {uuid_param(id)}, read_contact_row); });
}

std::vector<core::Contact> CompanyRepository::list_contacts(const base::Uuid& company_id) {
  // An id text holds no LIKE wildcard, so the quoted id needs no escaping.
  const std::string pattern = "%\"" + company_id.to_string() + "\"%";
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Inactive contacts are skipped even when they are linked to the company.
    return query_rows(
        *conn,
        "SELECT * FROM contacts WHERE is_active = 1 AND company_ids LIKE ? ORDER BY first_name",
        {pattern}, read_contact_row);
  });
}

}  // namespace veltrane::db
