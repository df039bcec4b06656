/*
 * Binds goods receiving to a Python class: creating expected receipts, fetching and listing them,
 * completing them and reading their lines. Each method parses its IDs and then makes one call into
 * the receiving repository, except creation, which goes through the embedded facade. Every
 * failure-word text in the table is empty.
 */
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/repos/receiving.h"
#include "embedded/facade/returns.h"
#include "python/api/logistics.h"
#include "python/api/logistics_support.h"
#include "python/binding/frame.h"
#include "python/records/logistics.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// An expected purchase-order receipt without lines. A supplier that does not read is refused
// rather than dropped, so no receipt is recorded without the supplier the caller named.
Receipt create_receipt(const ReceivingApi& api, std::string warehouse_id,
                       std::optional<std::string> supplier_id) {
  core::CreateReceipt input;
  // Receipts created here are always of the purchase-order type; this method offers no way to
  // choose another type.
  input.receipt_type = core::ReceiptType::kPurchaseOrder;
  // The warehouse is parsed first, so a bad warehouse number is refused before the supplier is
  // read.
  input.warehouse_id = logistics::parse_warehouse_number(warehouse_id);
  input.supplier_id = parse_optional_uuid_arg(supplier_id, "supplier_id");
  return receipt_to_py(embedded::receiving_create_receipt(api.store().backend(), input));
}

std::optional<Receipt> get_receipt(const ReceivingApi& api, std::string id) {
  return optional_to_py<Receipt>(
      api.store().backend().receiving().get_receipt(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &receipt_to_py);
}

std::vector<Receipt> list_receipts(const ReceivingApi& api) {
  // A default filter, so no criteria narrow the list.
  return each_to_py<Receipt>(api.store().backend().receiving().list(core::ReceiptFilter{}),
                             &receipt_to_py);
}

Receipt complete_receiving(const ReceivingApi& api, std::string id) {
  return receipt_to_py(api.store().backend().receiving().complete_receiving(
      parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::vector<ReceiptLine> get_receipt_items(const ReceivingApi& api, std::string receipt_id) {
  // Each line of the receipt is converted on its own into a Python record.
  return each_to_py<ReceiptLine>(api.store().backend().receiving().get_receipt_items(
                                     parse_uuid_arg(receipt_id, "", UuidFault::kOmitted)),
                                 &receipt_line_to_py);
}

constexpr MethodDef kReceivingMethods[] = {
    api_method<&create_receipt, "create_receipt($self, warehouse_id, supplier_id=None)\n--\n\n",
               "">(),
    api_method<&get_receipt, "get_receipt($self, id)\n--\n\n", "">(),
    api_method<&list_receipts, "list_receipts($self)\n--\n\n", "">(),
    api_method<&complete_receiving, "complete_receiving($self, id)\n--\n\n", "">(),
    api_method<&get_receipt_items, "get_receipt_items($self, receipt_id)\n--\n\n", "">(),
};

}  // namespace

constinit ClassDef ReceivingApi::py_class =
    module_made_class<ReceivingApi>("ReceivingApi", "", kReceivingMethods);

}  // namespace veltrane::python
