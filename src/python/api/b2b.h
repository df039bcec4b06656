// The B2B and integration API classes: channels, companies, price levels and schedules,
// integration value and field mappings, the holding area of channel orders and print stations.
// Each method makes one call into its domain's storage; none publishes an event.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Channels : StoreRef {
  static ClassDef py_class;
};

struct Companies : StoreRef {
  static ClassDef py_class;
};

struct PriceLevels : StoreRef {
  static ClassDef py_class;
};

struct PriceSchedules : StoreRef {
  static ClassDef py_class;
};

struct IntegrationMappings : StoreRef {
  static ClassDef py_class;
};

struct IntegrationFieldMappings : StoreRef {
  static ClassDef py_class;
};

struct Purgatory : StoreRef {
  static ClassDef py_class;
};

struct PrintStations : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
