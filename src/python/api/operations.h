// The operations API classes: vector search, analytics, custom objects, activity logs, topology snapshots, fraud
// screening and search configurations. Each method makes one call into its domain's storage
// (the custom-object deletes two); only the custom-object writes publish events. Vector search
// holds the store lock only while it reads records, never while it waits for the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/models/analytics.h"
#include "db/embedding_service.h"
#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Vector search keeps the key given to Commerce.vector; it is never shown. Only the test
// build's hooks set another embeddings endpoint.
struct VectorSearch : StoreRef {
  std::string openai_api_key;
  std::optional<db::EmbeddingServiceSettings> service_settings;
  static ClassDef py_class;
};

struct Analytics : StoreRef {
  static ClassDef py_class;
};

// The report window and bucket texts of the analytics methods. Neither ever fails: texts are
// lower-cased whole (nothing trimmed) and an unknown period means the last 30 days, an unknown
// granularity a day. Absent texts stay unset, for the reports' own defaults.
core::TimeGranularity parse_analytics_granularity(const std::string& text);
core::AnalyticsQuery analytics_query_from_args(const std::optional<std::string>& period,
                                               const std::optional<std::string>& granularity,
                                               std::optional<std::uint32_t> limit);

struct CustomObjectsApi : StoreRef {
  static ClassDef py_class;
};

struct ActivityLogs : StoreRef {
  static ClassDef py_class;
};

struct TopologySnapshots : StoreRef {
  static ClassDef py_class;
};

struct Fraud : StoreRef {
  static ClassDef py_class;
};

struct SearchConfigs : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
