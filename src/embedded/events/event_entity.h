// The entity an event concerns: one entity type and id per event kind, by which the event store
// files it. An event is filed under one entity only (an order's payment under the payment).
#pragma once

#include <string>
#include <string_view>

#include "core/events/commerce_event.h"

namespace veltrane::embedded {

struct EventEntity {
  std::string_view type;  // "order", "inventory", "reservation", ...
  // UUIDs in lower-case hyphenated text, inventory item numbers in decimal, SKUs as held,
  // dates as YYYY-MM-DD.
  std::string id;
};

EventEntity event_entity(const core::CommerceEvent& event);

}  // namespace veltrane::embedded
