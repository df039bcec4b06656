// The purchasing API classes: purchase orders and suppliers, vendor returns, supplier SKUs,
// payment obligations, vendor credits and prepayments. Each method makes one call into the
// purchasing storage; all but purchase orders are optional domains, checked after the
// arguments are read. None publishes an event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/uuid.h"
#include "db/backend.h"
#include "python/api/store_ref.h"
#include "python/binding/class_def.h"
#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python {

struct PurchaseOrders : StoreRef {
  static ClassDef py_class;
};

struct VendorReturns : StoreRef {
  static ClassDef py_class;
};

struct SupplierSkus : StoreRef {
  static ClassDef py_class;
};

struct PaymentObligations : StoreRef {
  static ClassDef py_class;
};

struct VendorCredits : StoreRef {
  static ClassDef py_class;
};

struct Prepayments : StoreRef {
  static ClassDef py_class;
};

namespace purchasing {

// The backend once the optional domain is granted; a refusal carries the method's prefix.
inline const db::DatabaseBackend& granted(const StoreRef& api, db::Feature feature) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(static_cast<std::uint8_t>(feature));
  return backend;
}

inline bool supported(const StoreRef& api, db::Feature feature) {
  return api.store().backend().supports(static_cast<std::uint8_t>(feature));
}

}  // namespace purchasing

}  // namespace veltrane::python
