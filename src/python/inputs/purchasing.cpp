/*
 * Describes to Python the two purchasing input classes. For each one, input_class joins a field
 * table to a docstring that opens with its constructor signature. Quantities and costs are held as
 * strings, and the shared kExactDecimal text documents them as exact decimals.
 */
#include "python/inputs/purchasing.h"

#include "python/binding/classes.h"

namespace veltrane::python {
namespace {

// One doc text shared by every decimal-string field in both tables.
constexpr const char* kExactDecimal = "Exact decimal string";

constexpr FieldDef kSupplierSkuBulkItemInputFields[] = {
    settable_field<&SupplierSkuBulkItemInput::product_id>("product_id"),
    settable_field<&SupplierSkuBulkItemInput::sku>("sku"),
    settable_field<&SupplierSkuBulkItemInput::unit_cost>("unit_cost", kExactDecimal),
};

// unit_cost is required here, unlike the optional unit_cost of the bulk SKU item. The allowed
// reason values appear only as doc text.
constexpr FieldDef kVendorReturnItemInputFields[] = {
    settable_field<&VendorReturnItemInput::product_id>("product_id"),
    settable_field<&VendorReturnItemInput::quantity>("quantity", kExactDecimal),
    settable_field<&VendorReturnItemInput::unit_cost>("unit_cost", kExactDecimal),
    settable_field<&VendorReturnItemInput::reason>(
        "reason", "Snake-case reason: defective, overage, wrong_item, other"),
};

}  // namespace

constinit ClassDef SupplierSkuBulkItemInput::py_class =
    input_class<SupplierSkuBulkItemInput,
                "SupplierSkuBulkItemInput(product_id, sku, unit_cost=None)\n--\n\n"
                "A single item in a bulk supplier-SKU upsert, keyed by internal product.",
                kSupplierSkuBulkItemInputFields>();

constinit ClassDef VendorReturnItemInput::py_class =
    input_class<VendorReturnItemInput,
                "VendorReturnItemInput(product_id, quantity, unit_cost, reason=None)\n--\n\n"
                "A line on a create-vendor-return request. Quantities and money are exact\n"
                "decimal strings; `reason` is one of defective, overage, wrong_item, other.",
                kVendorReturnItemInputFields>();

}  // namespace veltrane::python
