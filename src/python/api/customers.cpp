/*
 * Exposes customer operations to Python as the Customers class. Each function takes the store
 * handle, converts its arguments, makes one call into the store, and turns the core record into
 * its Python form. Creation goes through the embedded facade together with the store's event bus.
 * Reads, listing and counting go straight to the customers repository. The method table pairs each
 * function with its Python signature and docstring, and the class definition is built from that
 * table during constant initialization.
 */
#include "python/api/customers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "db/repos/customers.h"
#include "embedded/facade/catalog.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/sales.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

Customer create(const Customers& api, std::string email, std::string first_name,
                std::string last_name, std::optional<std::string> phone,
                std::optional<bool> accepts_marketing) {
  // No field is checked here: the strings and options move into the core input exactly as the
  // caller gave them, so any refusal of a bad e-mail or name comes from the facade call below.
  core::CreateCustomer input;
  input.email = std::move(email);
  input.first_name = std::move(first_name);
  input.last_name = std::move(last_name);
  input.phone = std::move(phone);
  input.accepts_marketing = accepts_marketing;
  // The facade gets the backend and the event bus of the same store, so a customer that is written
  // and any event it leads to stay tied to one store.
  embedded::CommerceInner& store = api.store();
  return customer_to_py(
      embedded::customers_create(store.backend(), store.event_bus(), std::move(input)));
}

std::optional<Customer> get(const Customers& api, std::string id) {
  // The id is parsed before the store is touched, so a malformed id raises at once without a
  // lookup. A well-formed id that matches no customer returns None rather than raising.
  const base::Uuid customer_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  std::optional<core::Customer> customer = api.store().backend().customers().get(customer_id);
  if (!customer) return std::nullopt;
  return customer_to_py(std::move(*customer));
}

std::optional<Customer> get_by_email(const Customers& api, std::string email) {
  // The e-mail goes to the repository as given, with no trimming or case change here. A miss
  // returns None, in the same way as get.
  std::optional<core::Customer> customer = api.store().backend().customers().get_by_email(email);
  if (!customer) return std::nullopt;
  return customer_to_py(std::move(*customer));
}

std::vector<Customer> list(const Customers& api) {
  // Both list and count pass a default-constructed filter, so the two read under the same filter
  // settings and their results describe the same set.
  return each_to_py<Customer>(api.store().backend().customers().list(core::CustomerFilter{}),
                              &customer_to_py);
}

std::uint64_t count(const Customers& api) {
  return api.store().backend().customers().count(core::CustomerFilter{});
}

// Each entry binds a function to a docstring and a short phrase naming the operation. The
// docstring opens with the Python text-signature line ended by the "--" separator, which is where
// the parameter names and None defaults seen from Python come from.
constexpr MethodDef kCustomersMethods[] = {
    api_method<&create,
               "create($self, email, first_name, last_name, phone=None, "
               "accepts_marketing=None)\n--\n\n"
               "Create a new customer.\n\n"
               "Args:\n"
               "    email: Customer email address (required)\n"
               "    first_name: First name (required)\n"
               "    last_name: Last name (required)\n"
               "    phone: Phone number (optional)\n"
               "    accepts_marketing: Marketing opt-in (optional, default False)\n\n"
               "Returns:\n"
               "    Customer: The created customer",
               "create customer">(),
    api_method<&get,
               "get($self, id)\n--\n\n"
               "Get a customer by ID.\n\n"
               "Args:\n"
               "    id: Customer UUID\n\n"
               "Returns:\n"
               "    Customer or None if not found",
               "get customer">(),
    api_method<&get_by_email,
               "get_by_email($self, email)\n--\n\n"
               "Get a customer by email.\n\n"
               "Args:\n"
               "    email: Customer email address\n\n"
               "Returns:\n"
               "    Customer or None if not found",
               "get customer">(),
    api_method<&list,
               "list($self)\n--\n\n"
               "List all customers.\n\n"
               "Returns:\n"
               "    List[Customer]: All customers",
               "list customers">(),
    api_method<&count,
               "count($self)\n--\n\n"
               "Count customers.\n\n"
               "Returns:\n"
               "    int: Number of customers",
               "count customers">(),
};

}  // namespace

// constinit forces this definition to be built during constant initialization, so the method table
// it refers to must stay constexpr.
constinit ClassDef Customers::py_class =
    module_made_class<Customers>("Customers", "Customer management operations.", kCustomersMethods);

}  // namespace veltrane::python
