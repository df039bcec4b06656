/*
 * Exposes bills of materials to Python as BomApi. Each method parses any id argument, fills a core
 * input where one is needed, and makes a single call into the BOM repository. It then converts
 * what comes back into Python records. Components belong to a BOM by its id, so add_component and
 * get_components take an id obtained from create, get or list.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/boms.h"
#include "python/api/manufacturing.h"
#include "python/binding/frame.h"
#include "python/records/manufacturing.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

Bom create(const BomApi& api, std::string name, std::string product_id,
           std::optional<std::string> description, std::optional<std::string> revision) {
  core::CreateBom input;
  // Only the product id is parsed. Name, description and revision go through as given, and absent
  // optional texts stay empty.
  input.product_id = parse_uuid_arg(product_id, "product", UuidFault::kOmitted);
  input.name = std::move(name);
  input.description = std::move(description);
  input.revision = std::move(revision);
  return bom_to_py(api.store().backend().boms().create(input));
}

std::optional<Bom> get(const BomApi& api, std::string id) {
  // The id is parsed before the lookup. An unknown id yields an empty result rather than an error.
  return optional_to_py<Bom>(
      api.store().backend().boms().get(parse_uuid_arg(id, "", UuidFault::kOmitted)), &bom_to_py);
}

// The repository's first page: the 100 newest, with no way to page further.
std::vector<Bom> list(const BomApi& api) {
  return each_to_py<Bom>(api.store().backend().boms().list(core::BomFilter{}), &bom_to_py);
}

BomComponent add_component(const BomApi& api, std::string bom_id, std::string name, Amount quantity,
                           std::optional<std::string> component_sku,
                           std::optional<std::string> unit_of_measure) {
  // The BOM id is read before the quantity, so a bad id fails first.
  const base::Uuid bom = parse_uuid_arg(bom_id, "BOM", UuidFault::kOmitted);
  core::CreateBomComponent input;
  input.quantity = decimal_from_py_float(quantity, "quantity");
  input.name = std::move(name);
  input.component_sku = std::move(component_sku);
  input.unit_of_measure = std::move(unit_of_measure);
  return bom_component_to_py(api.store().backend().boms().add_component(bom, input));
}

std::vector<BomComponent> get_components(const BomApi& api, std::string bom_id) {
  // Components are converted one by one, in the order the repository returns them.
  return each_to_py<BomComponent>(api.store().backend().boms().get_components(
                                      parse_uuid_arg(bom_id, "BOM", UuidFault::kOmitted)),
                                  &bom_component_to_py);
}

Bom activate(const BomApi& api, std::string id) {
  // Returns the BOM as the repository leaves it after activation.
  return bom_to_py(
      api.store().backend().boms().activate(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::int64_t count(const BomApi& api) {
  // Uses the same empty filter as list.
  return api.store().backend().boms().count(core::BomFilter{});
}

// Unlike the backorder table, each entry here adds a one-line description after the CPython text
// signature. It also adds a third string with the operation's wording.
constexpr MethodDef kBomMethods[] = {
    api_method<&create,
               "create($self, name, product_id, description=None, revision=None)\n--\n\n"
               "Create a new BOM.",
               "create BOM">(),
    api_method<&get, "get($self, id)\n--\n\nGet a BOM by ID.", "get BOM">(),
    api_method<&list, "list($self)\n--\n\nList all BOMs.", "list BOMs">(),
    api_method<&add_component,
               "add_component($self, bom_id, name, quantity, component_sku=None, "
               "unit_of_measure=None)\n--\n\n"
               "Add a component to a BOM.",
               "add component">(),
    api_method<&get_components, "get_components($self, bom_id)\n--\n\nGet components for a BOM.",
               "get components">(),
    api_method<&activate, "activate($self, id)\n--\n\nActivate a BOM.", "activate BOM">(),
    api_method<&count, "count($self)\n--\n\nCount BOMs.", "count BOMs">(),
};

}  // namespace

// Registers BomApi under that name with a one-line class docstring over the method table above.
constinit ClassDef BomApi::py_class =
    module_made_class<BomApi>("BomApi", "Bill of Materials management operations.", kBomMethods);

}  // namespace veltrane::python
