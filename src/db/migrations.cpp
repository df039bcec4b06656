#include "db/migrations.h"

#include <atomic>
#include <string>

#include "base/hash.h"
#include "core/errors.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kFts5Migration = "028_bm25_search";

bool probe_fts5(Connection& conn) {
  try {
    auto st = conn.prepare("SELECT sqlite_compileoption_used('ENABLE_FTS5')");
    return st.step() && st.column_type(0) == StoredType::Integer && st.column_int64(0) == 1;
  } catch (const SqliteError&) {
    return false;
  }
}

std::atomic<Fts5Probe> fts5_probe{nullptr};

bool has_fts5(Connection& conn) {
  Fts5Probe probe = fts5_probe.load();
  return probe ? probe(conn) : probe_fts5(conn);
}

bool has_checksum_column(Connection& conn) {
  auto st = conn.prepare("PRAGMA table_info(_migrations)");
  while (st.step()) {
    if (st.column_text(1) == "checksum") return true;
  }
  return false;
}

// Applies one migration in its own transaction. Taking the write lock first
// and looking at the ledger again inside it keeps two processes opening a new
// file at once from both applying the same migration.
void apply(Connection& conn, const Migration& m, const std::string& checksum) {
  conn.execute_batch("BEGIN IMMEDIATE");
  try {
    bool recorded;
    {
      auto st = conn.prepare("SELECT 1 FROM _migrations WHERE name = ?");
      st.bind_text(1, m.name);
      recorded = st.step();
    }
    if (!recorded) {
      conn.execute_batch(std::string(m.sql));
      auto st = conn.prepare("INSERT INTO _migrations (name, checksum) VALUES (?, ?)");
      st.bind_text(1, m.name);
      st.bind_text(2, checksum);
      st.run();
    }
    conn.execute_batch("COMMIT");
  } catch (...) {
    if (conn.in_transaction()) {
      try {
        conn.execute_batch("ROLLBACK");
      } catch (const SqliteError&) {
      }
    }
    throw;
  }
}

void migrate(Connection& conn, std::span<const Migration> migrations) {
  conn.execute_batch(
      "CREATE TABLE IF NOT EXISTS _migrations ("
      "id INTEGER PRIMARY KEY, "
      "name TEXT NOT NULL UNIQUE, "
      "checksum TEXT, "
      "applied_at TEXT NOT NULL DEFAULT (datetime('now')))");
  if (!has_checksum_column(conn)) {
    conn.execute_batch("ALTER TABLE _migrations ADD COLUMN checksum TEXT");
  }
  for (const Migration& m : migrations) {
    if (m.name == kFts5Migration && !has_fts5(conn)) continue;
    std::string checksum = migration_checksum(m.sql);
    std::optional<std::string> recorded;
    bool found;
    {
      auto st = conn.prepare("SELECT checksum FROM _migrations WHERE name = ?");
      st.bind_text(1, m.name);
      found = st.step();
      // A checksum stored as anything but text is a damaged ledger, not a missing checksum.
      if (found) recorded = read_optional_text_column(st, "checksum");
    }
    if (!found) {
      apply(conn, m, checksum);
    } else if (!recorded || recorded->empty()) {
      auto st = conn.prepare("UPDATE _migrations SET checksum = ? WHERE name = ?");
      st.bind_text(1, checksum);
      st.bind_text(2, m.name);
      st.run();
    } else if (*recorded != checksum) {
      throw core::CommerceError::database_error(
          "Migration failed: migration checksum mismatch for " + std::string(m.name) +
          ": expected " + *recorded + ", found " + checksum);
    }
  }
}

}  // namespace

void set_fts5_probe(Fts5Probe probe) { fts5_probe.store(probe); }

std::string migration_checksum(std::string_view sql) { return base::sha256_hex(sql); }

void run_migrations(Connection& conn, std::span<const Migration> migrations) {
  try {
    migrate(conn, migrations);
  } catch (const SqliteError& e) {
    throw core::CommerceError::database_error("Database error: " + e.text());
  }
}

}  // namespace veltrane::db
