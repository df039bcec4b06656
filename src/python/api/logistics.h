// The logistics API classes: shipments, shipping zones, warehouses, cycle counts, transfer
// orders, units of measure, lots, serial numbers, fulfillment waves, customer returns, receipts
// and inbound shipments. Warehouses, lots, serials, fulfillment and receiving report a store
// failure by its text alone, the others after "Failed to <what>: ". The completion of a cycle
// count and the creation, approval and rejection of a return publish events.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Shipments : StoreRef {
  static ClassDef py_class;
};

struct ShippingZones : StoreRef {
  static ClassDef py_class;
};

struct WarehouseApi : StoreRef {
  static ClassDef py_class;
};

struct CycleCounts : StoreRef {
  static ClassDef py_class;
};

struct TransferOrders : StoreRef {
  static ClassDef py_class;
};

struct UnitsOfMeasure : StoreRef {
  static ClassDef py_class;
};

struct LotsApi : StoreRef {
  static ClassDef py_class;
};

struct SerialsApi : StoreRef {
  static ClassDef py_class;
};

struct FulfillmentApi : StoreRef {
  static ClassDef py_class;
};

struct Returns : StoreRef {
  static ClassDef py_class;
};

struct ReceivingApi : StoreRef {
  static ClassDef py_class;
};

struct InboundShipments : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
