#include "db/migrations.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "base/hash.h"
#include "core/errors.h"
#include "db/repo_support.h"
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

bool has_ledger(Connection& conn) {
  auto st =
      conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_migrations'");
  return st.step();
}

// Compares the ledger with `migrations` and refuses a recorded migration whose text has changed.
// With `write`, also creates the ledger, applies and records what is missing and fills missing
// checksums. Returns whether there was anything to write.
bool reconcile(Connection& conn, std::span<const Migration> migrations, bool write) {
  if (!has_ledger(conn)) {
    if (!write) return true;
    conn.execute_batch(
        "CREATE TABLE _migrations ("
        "id INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL UNIQUE, "
        "checksum TEXT, "
        "applied_at TEXT NOT NULL DEFAULT (datetime('now')))");
  } else if (!has_checksum_column(conn)) {
    if (!write) return true;
    conn.execute_batch("ALTER TABLE _migrations ADD COLUMN checksum TEXT");
  }
  bool writes = false;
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
    if (found && recorded && !recorded->empty()) {
      if (*recorded != checksum) {
        throw core::CommerceError::database_error(
            "Migration failed: migration checksum mismatch for " + std::string(m.name) +
            ": expected " + *recorded + ", found " + checksum);
      }
      continue;
    }
    writes = true;
    if (!write) continue;
    if (!found) conn.execute_batch(std::string(m.sql));
    auto st = conn.prepare(found ? "UPDATE _migrations SET checksum = ?1 WHERE name = ?2"
                                 : "INSERT INTO _migrations (checksum, name) VALUES (?1, ?2)");
    st.bind_text(1, checksum);
    st.bind_text(2, m.name);
    st.run();
  }
  return writes;
}

void migrate(Connection& conn, std::span<const Migration> migrations) {
  // Reading first: opening an up-to-date store takes no write lock.
  if (!reconcile(conn, migrations, false)) return;
  // The whole run is one transaction, the ledger's creation included, so a run that fails
  // leaves the file as it was: a foreign database whose tables clash with the store's is
  // refused untouched. Looking at the ledger again under the write lock keeps two processes
  // opening a new file at once from both applying a migration.
  ImmediateTransaction tx(conn);
  reconcile(conn, migrations, true);
  tx.commit();
}

// The times SQLite's datetime('now') and date('now') give at this moment.
std::pair<std::string, std::string> now_texts(Connection& conn) {
  auto st = conn.prepare("SELECT datetime('now'), date('now')");
  st.step();
  return {std::string(st.column_text(0)), std::string(st.column_text(1))};
}

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void set_fts5_probe(Fts5Probe probe) { fts5_probe.store(probe); }

bool fts5_probe_replaced() { return fts5_probe.load() != nullptr; }

std::string migration_checksum(std::string_view sql) { return base::sha256_hex(sql); }

void run_migrations(Connection& conn, std::span<const Migration> migrations) {
  try {
    migrate(conn, migrations);
  } catch (const SqliteError& e) {
    throw core::CommerceError::database_error(e.text());
  }
}

std::optional<MigratedImage> MigratedImage::build(
    const std::function<std::unique_ptr<Connection>()>& open_empty) {
  std::unique_ptr<Connection> conn = open_empty();
  const NowTexts before = now_texts(*conn);
  run_migrations(*conn, embedded_migrations());
  const NowTexts after = now_texts(*conn);
  // Every time the migrations wrote is one of the seconds of the run, or its day, however long
  // a loaded machine made it take. A clock that went back, or leapt further than any run takes
  // (each second is a value every new store binds), is not followed.
  constexpr std::int64_t kLongestRunSeconds = 600;
  if (after.first < before.first) return std::nullopt;
  std::set<std::string> seconds;
  std::set<std::string> days;
  {
    auto st = conn->prepare("SELECT datetime(?1, ?2 || ' seconds'), date(?1, ?2 || ' seconds')");
    for (std::int64_t s = 0; seconds.empty() || *seconds.rbegin() < after.first; ++s) {
      if (s > kLongestRunSeconds) return std::nullopt;
      st.reset();
      st.bind_text(1, before.first);
      st.bind_int64(2, s);
      if (!st.step()) return std::nullopt;
      seconds.emplace(st.column_text(0));
      days.emplace(st.column_text(1));
    }
  }

  std::vector<std::string> tables;
  {
    auto st = conn->prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'");
    while (st.step()) tables.emplace_back(st.column_text(0));
  }
  std::set<std::pair<std::string, bool>> stamped;  // (column, holds the date alone)
  std::vector<Restamp> restamps;
  for (const std::string& table : tables) {
    stamped.clear();
    auto st = conn->prepare("SELECT * FROM " + quoted_identifier(table));
    while (st.step()) {
      for (int i = 0; i < st.column_count(); ++i) {
        if (st.column_type(i) != StoredType::Text) continue;
        const std::string value(st.column_text(i));
        const bool date_only = days.contains(value);
        if (date_only || seconds.contains(value)) {
          stamped.emplace(std::string(st.column_name(i)), date_only);
        }
      }
    }
    for (const auto& [column, date_only] : stamped) {
      const std::set<std::string>& values = date_only ? days : seconds;
      std::string placeholders;
      for (std::size_t i = 0; i < values.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
      restamps.push_back(
          Restamp{"UPDATE " + quoted_identifier(table) + " SET " + quoted_identifier(column) +
                      " = " + (date_only ? "date('now')" : "datetime('now')") + " WHERE " +
                      quoted_identifier(column) + " IN (" + placeholders + ")",
                  {values.begin(), values.end()}});
    }
  }

  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(conn->raw(), "main", &size, 0);
  if (data == nullptr || size < 100) {
    sqlite3_free(data);
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(data, data + size);
  sqlite3_free(data);
  std::optional<NowTexts> made_at;
  if (after == before) made_at = before;
  return MigratedImage(std::move(bytes), std::move(restamps), std::move(made_at));
}

std::vector<unsigned char> MigratedImage::new_store() const {
  try {
    auto conn = Connection::open(":memory:");
    std::vector<unsigned char> file;
    if (made_at_ && now_texts(*conn) == *made_at_) {
      file = bytes_;  // its times are those of now
    } else {
      // Stamped in a private in-memory copy, so the file is whole from its first byte and
      // opening it writes nothing.
      auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes_.size()));
      if (copy == nullptr) throw SqliteError::sqlite(SQLITE_NOMEM, std::nullopt);
      std::copy(bytes_.begin(), bytes_.end(), copy);
      const auto size = static_cast<sqlite3_int64>(bytes_.size());
      int rc = sqlite3_deserialize(conn->raw(), "main", copy, size, size,
                                   SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
      if (rc != SQLITE_OK) throw conn->last_error(rc);
      conn->execute_batch("BEGIN");
      for (const Restamp& r : restamps_) {
        auto st = conn->prepare(r.sql);
        for (std::size_t i = 0; i < r.values.size(); ++i) {
          st.bind_text(static_cast<int>(i + 1), r.values[i]);
        }
        st.run();
      }
      conn->execute_batch("COMMIT");
      sqlite3_int64 stamped_size = 0;
      const unsigned char* stamped =
          sqlite3_serialize(conn->raw(), "main", &stamped_size, SQLITE_SERIALIZE_NOCOPY);
      if (stamped == nullptr || stamped_size < 100) {
        throw SqliteError::sqlite(SQLITE_NOMEM, std::nullopt);
      }
      file.assign(stamped, stamped + stamped_size);
    }
    // Header bytes 18 and 19 name the journal format: the store starts in write-ahead logging,
    // as init_connection would switch it.
    file[18] = file[19] = 2;
    return file;
  } catch (const SqliteError& e) {
    throw core::CommerceError::database_error(e.text());
  }
}

}  // namespace veltrane::db
