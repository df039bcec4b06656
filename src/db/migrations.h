// The schema's ordered migrations and the procedure that applies them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace veltrane::db {

struct Migration {
  std::string_view name;  // "NNN_title"
  std::string_view sql;   // exact bytes; the checksum binds them
};

// Every migration compiled into the module, in application order.
std::span<const Migration> embedded_migrations();

// SHA-256 of a migration text as 64 lower-case hex digits.
std::string migration_checksum(std::string_view sql);

// Brings the schema up to date on `conn`: records each applied migration in
// `_migrations` with its checksum, fills checksums missing from older ledgers
// and refuses a recorded migration whose text has changed. All or nothing: a
// run that fails leaves the file as it was, ledger included. Throws
// CommerceError (DatabaseError).
void run_migrations(Connection& conn, std::span<const Migration> migrations);

// Whether the connection's SQLite has FTS5, which the full-text migration needs; a store
// without it skips that migration unrecorded, so a later open with FTS5 applies it. Tests
// replace the probe to open a store as a build without FTS5 would; null restores the real one.
using Fts5Probe = bool (*)(Connection& conn);
void set_fts5_probe(Fts5Probe probe);
// Whether a test has replaced the probe.
bool fts5_probe_replaced();

// An empty store with every embedded migration applied, kept as the bytes of its database
// file, from which new stores are made instead of migrating each.
class MigratedImage {
 public:
  // Migrates the empty database that `open_empty` returns and keeps its bytes; nullopt when
  // SQLite cannot give them or the clock went back, or leapt ahead by minutes, during the run.
  // Throws what migrating throws.
  static std::optional<MigratedImage> build(
      const std::function<std::unique_ptr<Connection>()>& open_empty);

  // The file of a new store: the image with the times of now wherever the migrations wrote
  // the time of their run (the ledger's applied_at, dates of seed rows), in write-ahead
  // logging mode. Throws CommerceError (DatabaseError) as migrating does.
  std::vector<unsigned char> new_store() const;

 private:
  struct Restamp {
    std::string sql;                  // UPDATE setting one column to now where it holds one of
    std::vector<std::string> values;  // the times of the run, as the column holds them
  };
  using NowTexts = std::pair<std::string, std::string>;  // datetime('now') and date('now')
  MigratedImage(std::vector<unsigned char> bytes, std::vector<Restamp> restamps,
                std::optional<NowTexts> made_at)
      : bytes_(std::move(bytes)), restamps_(std::move(restamps)), made_at_(std::move(made_at)) {}

  std::vector<unsigned char> bytes_;
  std::vector<Restamp> restamps_;
  std::optional<NowTexts> made_at_;  // the one time of a run that stayed within one second
};

}  // namespace veltrane::db
