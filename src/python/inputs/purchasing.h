// Input classes of purchasing: bulk supplier SKU items and vendor return lines.
#pragma once

#include <optional>
#include <string>

#include "python/binding/class_def.h"

namespace veltrane::python {

struct SupplierSkuBulkItemInput {
  std::string product_id;
  std::string sku;
  std::optional<std::string> unit_cost;
  static ClassDef py_class;
};

struct VendorReturnItemInput {
  std::string product_id;
  std::string quantity;
  std::string unit_cost;
  std::optional<std::string> reason;
  static ClassDef py_class;
};

}  // namespace veltrane::python
