// Input classes of the logistics domains: return items, cycle count lines, transfer and
// inbound shipment lines, shipping conditions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "python/binding/class_def.h"

namespace veltrane::python {

struct CreateReturnItemInput {
  std::string order_item_id;
  std::int32_t quantity = 0;
  static ClassDef py_class;
};

struct CycleCountLineInput {
  std::string sku;
  std::string expected_quantity;
  std::optional<std::string> lot_id;
  static ClassDef py_class;
};

struct RecordCycleCountLineInput {
  std::string sku;
  std::string counted_quantity;
  std::optional<std::string> lot_id;
  static ClassDef py_class;
};

struct TransferOrderItemInput {
  std::string product_id;
  std::string quantity;
  static ClassDef py_class;
};

struct InboundShipmentItemInput {
  std::string product_id;
  std::string sku;
  std::string quantity_expected;
  static ClassDef py_class;
};

// Also the form in which zone shipping methods return their conditions.
struct ShippingCondition {
  std::optional<std::string> min_weight;
  std::optional<std::string> max_weight;
  std::optional<std::string> min_price;
  std::optional<std::string> max_price;
  std::string rate;
  static ClassDef py_class;
};

}  // namespace veltrane::python
