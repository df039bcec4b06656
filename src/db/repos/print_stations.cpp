/*
 * Pairs print stations and queues print jobs for them. Pairing makes a random token, stores only
 * its SHA-256 hex and hands the plain token back once. A job starts as 'queued', next_job claims
 * the oldest queued job for a station and marks it 'picked_up', and complete_job sets 'printed' or
 * 'failed'. enqueue_job refuses unknown and revoked stations, and each poll through next_job
 * records when the station was last seen.
 */
#include "db/repos/print_stations.h"

#include "base/hash.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kStationLabel = "print_station";
constexpr std::string_view kJobLabel = "print_job";
constexpr std::string_view kSelectStation = "SELECT * FROM print_stations WHERE id = ?";
constexpr std::string_view kSelectJob = "SELECT * FROM print_jobs WHERE id = ?";

// 64 lower-case hex digits: two random version-4 identifiers without hyphens.
std::string new_pairing_token() {
  return base::Uuid::new_v4().simple() + base::Uuid::new_v4().simple();
}

}  // namespace

// The printers column holds a JSON array of strings, which is parsed into the list.
core::PrintStation read_print_station_row(const Statement& row) {
  core::PrintStation s;
  s.id = read_uuid_column(row, "id", kStationLabel);
  s.name = read_text_column(row, "name");
  s.printers = parse_string_list_json(read_text_column(row, "printers"), kStationLabel, "printers");
  s.revoked = read_bool_column(row, "revoked");
  s.last_seen_at = read_optional_timestamp_column(row, "last_seen_at", kStationLabel);
  s.created_at = read_timestamp_column(row, "created_at", kStationLabel);
  s.updated_at = read_timestamp_column(row, "updated_at", kStationLabel);
  return s;
}

core::PrintJob read_print_job_row(const Statement& row) {
  core::PrintJob j;
  j.id = read_uuid_column(row, "id", kJobLabel);
  j.station_id = read_uuid_column(row, "station_id", kJobLabel);
  j.printer_name = read_optional_text_column(row, "printer_name");
  j.payload_kind = read_enum_column<core::PrintPayloadKind>(row, "payload_kind", kJobLabel);
  j.payload = read_text_column(row, "payload");
  j.status = read_enum_column<core::PrintJobStatus>(row, "status", kJobLabel);
  j.created_at = read_timestamp_column(row, "created_at", kJobLabel);
  j.picked_up_at = read_optional_timestamp_column(row, "picked_up_at", kJobLabel);
  return j;
}

core::PairStationResult PrintStationRepository::pair(core::PairPrintStation in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  // The plain token exists only in memory and in the result; the row gets token_hash alone.
  std::string token = new_pairing_token();
  const std::string token_hash = base::sha256_hex(token);
  // The printer names are stored as one JSON array text.
  const std::string printers = string_array_json(in.printers);
  core::PrintStation station = with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO print_stations (id, name, token_hash, printers, revoked, created_at, "
            "updated_at)\n"
            "                 VALUES (?, ?, ?, ?, 0, ?, ?)",
            {id, in.name, token_hash, printers, now, now});
    return read_back(conn, kSelectStation, {id}, read_print_station_row);
  });
  // The token is moved into the result after the transaction has returned, so it is only handed
  // out once the station row has been stored and read back.
  return core::PairStationResult{std::move(station), std::move(token)};
}

std::vector<core::PrintStation> PrintStationRepository::list_stations() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_rows(*conn, "SELECT * FROM print_stations ORDER BY created_at DESC", {},
                      read_print_station_row);
  });
}

std::optional<core::PrintStation> PrintStationRepository::get_station(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return query_one(*conn, kSelectStation, {uuid_param(id)}, read_print_station_row); });
}

// Sets the flag and bumps updated_at; jobs already queued for the station are left as they are.
core::PrintStation PrintStationRepository::revoke_station(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE print_stations SET revoked = 1, updated_at = ? WHERE id = ?",
            {now, id_text});
    return read_back(conn, kSelectStation, {id_text}, read_print_station_row);
  });
}

core::PrintJob PrintStationRepository::enqueue_job(const base::Uuid& station_id,
                                                   core::EnqueuePrintJob in) {
  const std::string job_id = base::Uuid::new_v4().to_string();
  const std::string station = station_id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Jobs are handed out oldest first: their time is read once the write lock is held, so that
    // they are dated in the order they joined the queue.
    const std::string now = datetime_to_rfc3339(clock_->now());
    {
      // The revoked check and the insert share the write transaction, so a revocation cannot land
      // between them.
      auto st = conn.prepare("SELECT revoked FROM print_stations WHERE id = ?");
      st.bind_text(1, station);
      if (!st.step()) throw core::CommerceError::not_found();
      // Any nonzero value means revoked and gives Conflict; a missing station gives not_found.
      if (read_int32_column(st, "revoked") != 0) {
        throw core::CommerceError::conflict("station is revoked");
      }
    }
    execute(conn,
            "INSERT INTO print_jobs (id, station_id, printer_name, payload_kind, payload, status, "
            "created_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, 'queued', ?)",
            {job_id, station, optional_text_param(in.printer_name), enum_param(in.payload_kind),
             in.payload, now});
    return read_back(conn, kSelectJob, {job_id}, read_print_job_row);
  });
}

std::optional<core::PrintJob> PrintStationRepository::next_job(const base::Uuid& station_id) {
  const std::string station = station_id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  // The search and the claim share one immediate transaction, so no two polls, from any
  // process, take the same job.
  return with_write_transaction(*pool_, [&](Connection& conn) -> std::optional<core::PrintJob> {
    // Recorded on every poll, even when no job is waiting; an unknown station id updates no row
    // and raises nothing.
    execute(conn, "UPDATE print_stations SET last_seen_at = ?, updated_at = ? WHERE id = ?",
            {now, now, station});
    // Takes the single oldest queued job for the station by created_at, which enqueue_job sets
    // once the write lock is held.
    auto job_id = query_one(
        conn,
        "SELECT id FROM print_jobs WHERE station_id = ? AND status = 'queued' ORDER BY "
        "created_at ASC LIMIT 1",
        {station}, [](const Statement& row) { return read_text_column(row, "id"); });
    if (!job_id) return std::nullopt;
    // The claim changes status to 'picked_up' and stamps picked_up_at with the poll time.
    execute(conn, "UPDATE print_jobs SET status = 'picked_up', picked_up_at = ? WHERE id = ?",
            {now, *job_id});
    return read_back(conn, kSelectJob, {*job_id}, read_print_job_row);
  });
}

// Sets the status whatever the current one is: success gives 'printed', otherwise 'failed';
// picked_up_at is left unchanged.
core::PrintJob PrintStationRepository::complete_job(const base::Uuid& job_id, bool success) {
  const std::string id = job_id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE print_jobs SET status = ? WHERE id = ?",
            {std::string(success ? "printed" : "failed"), id});
    return read_back(conn, kSelectJob, {id}, read_print_job_row);
  });
}

std::vector<core::PrintJob> PrintStationRepository::list_jobs(const base::Uuid& station_id,
                                                              const core::PrintJobFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The station condition is bound from the start, and status is added only when the filter sets
    // it; newest jobs first.
    ListQuery query("SELECT * FROM print_jobs WHERE station_id = ?", {uuid_param(station_id)});
    query.where_if("status", f.status, [](auto s) { return enum_param(s); });
    return query.run(*conn, "created_at DESC", f.limit, f.offset, read_print_job_row);
  });
}

}  // namespace veltrane::db
