/*
 * Stores EDI documents in the edi_documents table and turns each row into a core::EdiDocument
 * through read_edi_document_row, which every query here uses. The writes (create and
 * update_status) run inside a write transaction that ends by reading the row back by id, so
 * callers get what was actually stored, including columns they did not set. The reads take a
 * pooled connection and run their queries inside mapped. stats runs its three queries inside one
 * read transaction.
 */
#include "db/repos/edi_documents.h"

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "edi_document";
constexpr std::string_view kSelectById = "SELECT * FROM edi_documents WHERE id = ?";

// Runs a two-column grouping query and pairs each group key with its count. A NULL key becomes an
// empty string, so rows with no value still show up as a group.
std::vector<std::pair<std::string, int64_t>> counts(Connection& conn, std::string_view sql) {
  return query_rows(conn, sql, {}, [](const Statement& row) {
    const std::string key = row.is_null(0) ? std::string() : std::string(row.column_text(0));
    return std::pair<std::string, int64_t>(key, row.column_int64(1));
  });
}

}  // namespace

core::EdiDocument read_edi_document_row(const Statement& row) {
  core::EdiDocument d;
  d.id = read_uuid_column(row, "id", kLabel);
  d.document_type = read_text_column(row, "document_type");
  d.direction = read_enum_column<core::EdiDirection>(row, "direction", kLabel);
  d.status = read_enum_column<core::EdiStatus>(row, "status", kLabel);
  d.partner = read_optional_text_column(row, "partner");
  d.reference = read_optional_text_column(row, "reference");
  d.payload = read_optional_text_column(row, "payload");
  d.error_message = read_optional_text_column(row, "error_message");
  d.created_at = read_timestamp_column(row, "created_at", kLabel);
  d.updated_at = read_timestamp_column(row, "updated_at", kLabel);
  return d;
}

// A new document always starts as pending, and error_message is left out of the insert. created_at
// and updated_at get the same clock reading, which is taken before the transaction begins.
core::EdiDocument EdiDocumentRepository::create(core::CreateEdiDocument in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO edi_documents (id, document_type, direction, status, partner, "
            "reference, payload, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, 'pending', ?, ?, ?, ?, ?)",
            {id, in.document_type, enum_param(in.direction), optional_text_param(in.partner),
             optional_text_param(in.reference), optional_text_param(in.payload), now, now});
    return read_back(conn, kSelectById, {id}, read_edi_document_row);
  });
}

std::optional<core::EdiDocument> EdiDocumentRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return query_one(*conn, kSelectById, {uuid_param(id)}, read_edi_document_row); });
}

std::vector<core::EdiDocument> EdiDocumentRepository::list(const core::EdiDocumentFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // 1=1 matches every row, so the statement stays valid whether or not any filter condition
    // follows it.
    ListQuery query("SELECT * FROM edi_documents WHERE 1=1");
    query.where_if("document_type", f.document_type);
    // Enum filters compare against the same enum_param text form that the writes bind.
    query.where_if("direction", f.direction, [](auto d) { return enum_param(d); });
    query.where_if("status", f.status, [](auto s) { return enum_param(s); });
    query.where_if("partner", f.partner);
    return query.run(*conn, "created_at DESC", f.limit, f.offset, read_edi_document_row);
  });
}

core::EdiDocument EdiDocumentRepository::update_status(const base::Uuid& id,
                                                       core::EdiStatus status,
                                                       std::optional<std::string> error_message) {
  // The id text is bound for the update and reused for the read-back. Only status, error_message
  // and updated_at change, so the type, partner and payload survive any number of status changes.
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "UPDATE edi_documents SET status = ?, error_message = ?, updated_at = ? WHERE id = ?",
            {enum_param(status), optional_text_param(error_message), now, id_text});
    return read_back(conn, kSelectById, {id_text}, read_edi_document_row);
  });
}

core::EdiDocumentStats EdiDocumentRepository::stats() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The snapshot must stay alive until s is returned. Without it, a write committing between the
    // queries could make total differ from the sums of by_status or by_document_type.
    ReadTransaction snapshot(*conn);
    core::EdiDocumentStats s;
    s.total = query_int64(*conn, "SELECT COUNT(*) FROM edi_documents", {});
    s.by_status = counts(*conn,
                         "SELECT status, COUNT(*) FROM edi_documents GROUP BY status ORDER BY "
                         "status");
    s.by_document_type = counts(*conn,
                                "SELECT document_type, COUNT(*) FROM edi_documents GROUP BY "
                                "document_type ORDER BY document_type");
    return s;
  });
}

}  // namespace veltrane::db
