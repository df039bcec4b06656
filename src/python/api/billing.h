// The billing API classes: customer payments and refunds, invoices, supplier bills, receivables,
// customer credit and tax. Each method makes one to three calls into its domain's storage; none
// publishes an event.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Payments : StoreRef {
  static ClassDef py_class;
};

struct Invoices : StoreRef {
  static ClassDef py_class;
};

struct AccountsPayableApi : StoreRef {
  static ClassDef py_class;
};

struct AccountsReceivableApi : StoreRef {
  static ClassDef py_class;
};

struct CreditApi : StoreRef {
  static ClassDef py_class;
};

struct TaxApi : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
