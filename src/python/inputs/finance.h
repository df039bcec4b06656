// Input classes of finance: exchange rates and revenue performance obligations.
#pragma once

#include <optional>
#include <string>

#include "python/binding/class_def.h"
#include "python/values/amount.h"

namespace veltrane::python {

// source is std::optional, so its None default stays apart from any string, even an empty one.
struct SetExchangeRateInput {
  std::string base_currency;
  std::string quote_currency;
  Amount rate;
  std::optional<std::string> source;
  static ClassDef py_class;
};

// Money fields here are plain strings holding exact decimal text, while SetExchangeRateInput's
// rate is an Amount.
struct PerformanceObligationInput {
  std::string description;
  std::string allocated_amount;
  std::string recognition_method;
  std::optional<std::string> standalone_selling_price;
  std::optional<std::string> recognition_start;
  std::optional<std::string> recognition_end;
  static ClassDef py_class;
};

}  // namespace veltrane::python
