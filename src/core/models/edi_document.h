// EDI documents exchanged with trading partners; the payload is kept as opaque text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/edi_document.h"

namespace veltrane::core {

struct EdiDocument {
  base::Uuid id;
  std::string document_type;
  EdiDirection direction = EdiDirection::kInbound;
  EdiStatus status = EdiStatus::kPending;
  std::optional<std::string> partner;
  std::optional<std::string> reference;
  std::optional<std::string> payload;
  std::optional<std::string> error_message;  // of the last status change
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateEdiDocument {
  std::string document_type;
  EdiDirection direction = EdiDirection::kInbound;
  std::optional<std::string> partner;
  std::optional<std::string> reference;
  std::optional<std::string> payload;
};

struct EdiDocumentFilter {
  std::optional<std::string> document_type;
  std::optional<EdiDirection> direction;
  std::optional<EdiStatus> status;
  std::optional<std::string> partner;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// Counts by stored status text and by document type, both in byte order of the text.
struct EdiDocumentStats {
  std::vector<std::pair<std::string, int64_t>> by_status;
  std::vector<std::pair<std::string, int64_t>> by_document_type;
  int64_t total = 0;
};

}  // namespace veltrane::core
