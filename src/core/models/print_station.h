// Print stations: paired agents that poll the store for the next job of their own queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/print_station.h"

namespace veltrane::core {

// Carries neither the pairing token nor its digest.
struct PrintStation {
  base::Uuid id;
  std::string name;
  std::vector<std::string> printers;
  bool revoked = false;
  std::optional<base::Timestamp> last_seen_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// The one place the pairing token exists: handed to the caller once, kept nowhere.
struct PairStationResult {
  PrintStation station;
  std::string token;
};

struct PrintJob {
  base::Uuid id;
  base::Uuid station_id;
  std::optional<std::string> printer_name;
  PrintPayloadKind payload_kind = PrintPayloadKind::kZpl;
  std::string payload;
  PrintJobStatus status = PrintJobStatus::kQueued;
  base::Timestamp created_at;
  std::optional<base::Timestamp> picked_up_at;
};

struct PairPrintStation {
  std::string name;
  std::vector<std::string> printers;
};

struct EnqueuePrintJob {
  std::string payload;
  std::optional<std::string> printer_name;
  PrintPayloadKind payload_kind = PrintPayloadKind::kZpl;
};

struct PrintJobFilter {
  std::optional<PrintJobStatus> status;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
