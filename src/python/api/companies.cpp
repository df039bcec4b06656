/*
 * Binds B2B companies and their contacts to Python as the Companies class. Each function first
 * parses its text arguments (UUIDs, status enum, currency, JSON metadata). Most then require the
 * companies feature on the backend, call the companies repository and convert the result with a
 * matching *_to_py helper. update differs: it hands the backend to embedded::companies_update and
 * makes no require call of its own here. Contacts share the repository and the feature flag with
 * companies, and list_contacts finds them by a company id.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/companies.h"
#include "embedded/facade/b2b.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Feature flag passed to backend.require by every function here except update and is_supported.
constexpr auto kFeature = db::Feature::kCompanies;

// Parses a company id, labelling errors with "company". get_contact uses its own "contact" label
// instead.
base::Uuid company_id(const std::string& text) {
  return parse_uuid_arg(text, "company");
}

// Shared by update and list, so both accept exactly the same status strings and give the same
// error prefix.
core::CompanyStatus company_status(const std::string& text) {
  return parse_enum_text<core::CompanyStatus>(text, "Invalid company status: ");
}

// Uses supports instead of require, so calling it never depends on the feature being present.
bool is_supported(const Companies& api) {
  return api.store().backend().supports(kFeature);
}

// Currency and metadata are parsed only when given, and before require, so bad text raises even on
// a backend without companies. When tags is None, CreateCompany keeps its default tags.
Company create(const Companies& api, std::string name, std::optional<std::string> reference,
               std::optional<std::string> email, std::optional<std::string> phone,
               std::optional<std::string> currency, std::optional<std::int32_t> payment_terms_days,
               std::optional<std::vector<std::string>> tags, std::optional<std::string> metadata) {
  core::CreateCompany input;
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  if (metadata) input.metadata = parse_json_arg(*metadata, "metadata");
  input.name = std::move(name);
  input.reference = std::move(reference);
  input.email = std::move(email);
  input.phone = std::move(phone);
  input.payment_terms_days = payment_terms_days;
  if (tags) input.tags = std::move(*tags);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return company_to_py(backend.companies().create(std::move(input)));
}

// Returns None when no company has this well-formed id; a malformed id raises before the feature
// check.
std::optional<Company> get(const Companies& api, std::string id) {
  const base::Uuid key = company_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<Company>(backend.companies().get(key), &company_to_py);
}

// Empty optionals mean "leave unchanged". tags moves in as an optional, so None and an empty list
// stay different inputs. payment_terms_days is copied as is, with no range check here.
Company update(const Companies& api, std::string id, std::optional<std::string> name,
               std::optional<std::string> reference, std::optional<std::string> email,
               std::optional<std::string> phone, std::optional<std::string> currency,
               std::optional<std::int32_t> payment_terms_days, std::optional<std::string> status,
               std::optional<std::vector<std::string>> tags, std::optional<std::string> metadata) {
  const base::Uuid key = company_id(id);
  core::UpdateCompany input;
  // Metadata before currency here, the other way round from create.
  if (metadata) input.metadata = parse_json_arg(*metadata, "metadata");
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  if (status) input.status = company_status(*status);
  input.name = std::move(name);
  input.reference = std::move(reference);
  input.email = std::move(email);
  input.phone = std::move(phone);
  input.payment_terms_days = payment_terms_days;
  input.tags = std::move(tags);
  return company_to_py(embedded::companies_update(api.store().backend(), key, std::move(input)));
}

// status is validated only when given. search, limit and offset pass to CompanyFilter unchanged.
std::vector<Company> list(const Companies& api, std::optional<std::string> status,
                          std::optional<std::string> search, std::optional<std::uint32_t> limit,
                          std::optional<std::uint32_t> offset) {
  core::CompanyFilter filter;
  if (status) filter.status = company_status(*status);
  filter.search = std::move(search);
  filter.limit = limit;
  filter.offset = offset;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<Company>(backend.companies().list(filter), &company_to_py);
}

// Returns None to Python. The id is parsed before the feature check, so a malformed id raises
// first.
void delete_company(const Companies& api, std::string id) {
  const base::Uuid key = company_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.companies().delete_company(key);
}

// Lists the shipping addresses of the company with the parsed id, each converted with
// company_address_to_py.
std::vector<CompanyShippingAddress> list_addresses(const Companies& api, std::string id) {
  const base::Uuid key = company_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<CompanyShippingAddress>(backend.companies().list_addresses(key),
                                            &company_address_to_py);
}

// Lists the company's per-product price overrides, each converted with
// company_price_override_to_py.
std::vector<CompanyPriceOverride> list_price_overrides(const Companies& api, std::string id) {
  const base::Uuid key = company_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<CompanyPriceOverride>(backend.companies().list_price_overrides(key),
                                          &company_price_override_to_py);
}

// company_ids are parsed in list order, so the first malformed id raises and nothing is created.
// When company_ids is None, no ids are added to the contact. Duplicates in the list are passed on
// as given.
Contact create_contact(const Companies& api, std::string first_name,
                       std::optional<std::string> last_name, std::optional<std::string> email,
                       std::optional<std::string> phone, std::optional<std::string> title,
                       std::optional<std::vector<std::string>> company_ids) {
  core::CreateContact input;
  if (company_ids) {
    input.company_ids.reserve(company_ids->size());
    for (const std::string& text : *company_ids) {
      input.company_ids.push_back(parse_uuid_arg(text, "company_id"));
    }
  }
  input.first_name = std::move(first_name);
  input.last_name = std::move(last_name);
  input.email = std::move(email);
  input.phone = std::move(phone);
  input.title = std::move(title);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return contact_to_py(backend.companies().create_contact(std::move(input)));
}

// Returns None when no contact has the id, using the contacts lookup of the companies repository.
std::optional<Contact> get_contact(const Companies& api, std::string id) {
  const base::Uuid key = parse_uuid_arg(id, "contact");
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<Contact>(backend.companies().get_contact(key), &contact_to_py);
}

// Takes a company id, not a contact id, and returns that company's contacts in repository order.
std::vector<Contact> list_contacts(const Companies& api, std::string company) {
  const base::Uuid key = company_id(company);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<Contact>(backend.companies().list_contacts(key), &contact_to_py);
}

// Each entry gives the Python signature, docstring and operation name. The Python-side names
// differ from the C++ ones for delete (delete_company), and the list_contacts parameter is called
// company in C++.
constexpr MethodDef kCompaniesMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the companies backend is available on this engine build.">(),
    api_method<&create,
               "create($self, name, reference=None, email=None, phone=None, currency=None, "
               "payment_terms_days=None, tags=None, metadata=None)\n--\n\n"
               "Create a company.",
               "create company">(),
    api_method<&get, "get($self, id)\n--\n\nGet a company by ID.", "get company">(),
    api_method<&update,
               "update($self, id, name=None, reference=None, email=None, phone=None, "
               "currency=None, payment_terms_days=None, status=None, tags=None, "
               "metadata=None)\n--\n\n"
               "Update a company (partial update; omitted fields are unchanged).",
               "update company">(),
    api_method<&list,
               "list($self, status=None, search=None, limit=None, offset=None)\n--\n\n"
               "List companies matching the filter.",
               "list companies">(),
    api_method<&delete_company, "delete($self, id)\n--\n\nDelete a company.", "delete company">(),
    api_method<&list_addresses,
               "list_addresses($self, id)\n--\n\nList a company's shipping addresses.",
               "list company addresses">(),
    api_method<&list_price_overrides,
               "list_price_overrides($self, id)\n--\n\n"
               "List a company's product price overrides.",
               "list company price overrides">(),
    api_method<&create_contact,
               "create_contact($self, first_name, last_name=None, email=None, phone=None, "
               "title=None, company_ids=None)\n--\n\n"
               "Create a contact linked to one or more companies.",
               "create contact">(),
    api_method<&get_contact, "get_contact($self, id)\n--\n\nGet a contact by ID.", "get contact">(),
    api_method<&list_contacts,
               "list_contacts($self, company_id)\n--\n\nList contacts for a company.",
               "list contacts">(),
};

}  // namespace

// Registers the class under the Python name Companies with the table above.
constinit ClassDef Companies::py_class = module_made_class<Companies>(
    "Companies",
    "B2B company (account) operations. Money is exchanged as exact decimal\n"
    "strings, timestamps as RFC 3339 strings, enums as snake_case strings.",
    kCompaniesMethods);

}  // namespace veltrane::python
