// EDI document storage: documents exchanged with trading partners, their processing status,
// and counts by status and by document type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/edi_document.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class EdiDocumentRepository {
 public:
  explicit EdiDocumentRepository(std::shared_ptr<ConnectionPool> pool,
                                 const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::EdiDocument create(core::CreateEdiDocument input);
  std::optional<core::EdiDocument> get(const base::Uuid& id);
  // Newest first.
  std::vector<core::EdiDocument> list(const core::EdiDocumentFilter& filter);
  // Any status may follow any other; the message replaces the last one (none clears it).
  core::EdiDocument update_status(const base::Uuid& id, core::EdiStatus status,
                                  std::optional<std::string> error_message);
  // The three counts come from one read transaction, so they agree.
  core::EdiDocumentStats stats();

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::EdiDocument read_edi_document_row(const Statement& row);

}  // namespace veltrane::db
