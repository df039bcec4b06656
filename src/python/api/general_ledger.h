// The general ledger: accounts, periods, journal entries, the trial balance, the currency
// revaluation and the month-end close. The account, entry and trial-balance methods raise a
// domain failure's text alone; the others prefix it.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct GeneralLedgerApi : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
