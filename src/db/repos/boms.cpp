/*
 * Stores bills of materials: a header row in manufacturing_boms and its component rows in
 * manufacturing_bom_components, with create, read, update, soft delete to 'obsolete', and batch
 * variants of each. Single reads go through read_bom_fields, which loads the lines of each header
 * with one query per header, while list reads headers with read_bom_row and then fills their lines
 * with chunked IN queries in attach_lines. Each public call takes a pooled connection or a
 * transaction and maps database errors through sqlite_text_errors or SqliteTextErrors. create and
 * create_many write a header and all its lines inside one transaction.
 */
#include "db/repos/boms.h"

#include <map>

#include "core/document_numbers.h"
#include "db/batch_shapes.h"
#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Table names used to label conversion errors of header and line rows.
constexpr std::string_view kLabel = "bom";
constexpr std::string_view kLineLabel = "bom_component";
// At most this many ids go into one IN list; for example 1,203 BOMs are read in three queries of
// 500, 500 and 203 ids.
constexpr std::size_t kInChunk = 500;

constexpr std::string_view kSelectBom =
    "SELECT id, bom_number, product_id, name, description, revision, status, created_by, "
    "updated_by, created_at, updated_at FROM manufacturing_boms";
constexpr std::string_view kSelectLine =
    "SELECT id, bom_id, component_product_id, component_sku, name, quantity, unit_of_measure, "
    "position, notes, created_at, updated_at FROM manufacturing_bom_components";
// Lines without a position come first, since SQLite sorts NULL lowest; lines with equal positions
// fall back to creation order.
constexpr std::string_view kLineOrder = " ORDER BY position, created_at";

// Reads by column name, so it depends on the column names of kSelectLine and not on their order.
core::BomComponent read_line(const Statement& row) {
  core::BomComponent c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kLineLabel, "id");
  c.bom_id = parse_uuid_text(read_text_column(row, "bom_id"), kLineLabel, "bom_id");
  c.component_product_id = parse_optional_uuid_text(
      read_optional_text_column(row, "component_product_id"), kLineLabel, "component_product_id");
  c.component_sku = read_optional_text_column(row, "component_sku");
  c.name = read_text_column(row, "name");
  c.quantity = parse_decimal_text(read_text_column(row, "quantity"), kLineLabel, "quantity");
  c.unit_of_measure = read_text_column(row, "unit_of_measure");
  c.position = read_optional_text_column(row, "position");
  c.notes = read_optional_text_column(row, "notes");
  c.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kLineLabel, "created_at");
  c.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kLineLabel, "updated_at");
  return c;
}

// One query for one BOM; lists use attach_lines instead to avoid a query per header.
std::vector<core::BomComponent> lines_of(Connection& conn, const base::Uuid& bom_id) {
  auto st = conn.prepare(std::string(kSelectLine) + " WHERE bom_id = ?" + std::string(kLineOrder));
  st.bind_text(1, bom_id.to_string());
  std::vector<core::BomComponent> out;
  while (st.step()) out.push_back(read_line(st));
  return out;
}

// Gives every BOM its lines, read with one query per chunk of ids.
void attach_lines(Connection& conn, std::vector<core::Bom>& boms) {
  // Keyed by the id text; all lines of one BOM come from the same chunk, so each vector keeps the
  // position order of the query.
  std::map<std::string, std::vector<core::BomComponent>> by_bom;
  for (std::size_t start = 0; start < boms.size(); start += kInChunk) {
    // The last chunk is shorter: with 1,203 BOMs and start 1,000, n is 203.
    const std::size_t n = std::min(kInChunk, boms.size() - start);
    auto st = conn.prepare(std::string(kSelectLine) + " WHERE bom_id IN (" + sql_placeholders(n) +
                           ")" + std::string(kLineOrder));
    for (std::size_t i = 0; i < n; ++i) {
      st.bind_text(static_cast<int>(i + 1), boms[start + i].id.to_string());
    }
    while (st.step()) {
      auto line = read_line(st);
      by_bom[line.bom_id.to_string()].push_back(std::move(line));
    }
  }
  // A BOM with no lines keeps the empty components it was read with.
  for (auto& bom : boms) {
    auto it = by_bom.find(bom.id.to_string());
    if (it != by_bom.end()) bom.components = it->second;
  }
}

// Unknown status text becomes DatabaseError naming the stored value and the parse error.
core::BomStatus status_field(const std::string& text) {
  auto parsed = core::parse_enum<core::BomStatus>(text);
  if (!parsed.value) {
    throw CommerceError::database_error("Invalid bom.status '" + text + "': " + parsed.error);
  }
  return *parsed.value;
}

// One header row (the select of kSelectBom) with its lines; conversion failures are
// DatabaseError with the bare message.
core::Bom read_bom_fields(Connection& conn, const Statement& row) {
  core::Bom b;
  b.id = parse_uuid_field(read_text_column(row, "id"), kLabel, "id");
  // Lines are read on the same connection while the header statement is still positioned on its
  // row, before the remaining header columns are read.
  b.components = lines_of(conn, b.id);
  b.bom_number = read_text_column(row, "bom_number");
  b.product_id = parse_uuid_field(read_text_column(row, "product_id"), kLabel, "product_id");
  b.name = read_text_column(row, "name");
  b.description = read_optional_text_column(row, "description");
  b.revision = read_text_column(row, "revision");
  b.status = status_field(read_text_column(row, "status"));
  b.created_by =
      parse_optional_uuid_field(read_optional_text_column(row, "created_by"), kLabel, "created_by");
  b.updated_by =
      parse_optional_uuid_field(read_optional_text_column(row, "updated_by"), kLabel, "updated_by");
  b.created_at = parse_datetime_field(read_text_column(row, "created_at"), kLabel, "created_at");
  b.updated_at = parse_datetime_field(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return b;
}

// A list row, read with the column readers (conversion failures stay SqliteError).
core::Bom read_bom_row(const Statement& row) {
  core::Bom b;
  b.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  b.bom_number = read_text_column(row, "bom_number");
  b.product_id = parse_uuid_text(read_text_column(row, "product_id"), kLabel, "product_id");
  b.name = read_text_column(row, "name");
  b.description = read_optional_text_column(row, "description");
  b.revision = read_text_column(row, "revision");
  b.status = parse_enum_column<core::BomStatus>(read_text_column(row, "status"), kLabel, "status");
  b.created_by =
      parse_optional_uuid_text(read_optional_text_column(row, "created_by"), kLabel, "created_by");
  b.updated_by =
      parse_optional_uuid_text(read_optional_text_column(row, "updated_by"), kLabel, "updated_by");
  b.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  b.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return b;
}

std::optional<core::Bom> load(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare(std::string(kSelectBom) + " WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_bom_fields(conn, st);
}

core::Bom load_existing(Connection& conn, const base::Uuid& id) {
  auto bom = load(conn, id);
  // Turns an absent row into NotFound for the callers that need an existing BOM.
  if (!bom) throw CommerceError::not_found();
  return std::move(*bom);
}

// Returns the line as built from the input, not read back; the unit of measure defaults to "each".
core::BomComponent insert_line(Connection& conn, const base::Uuid& bom_id,
                               const core::CreateBomComponent& in, const base::Timestamp& now) {
  core::BomComponent c;
  c.id = base::Uuid::new_v4();
  c.bom_id = bom_id;
  c.component_product_id = in.component_product_id;
  c.component_sku = in.component_sku;
  c.name = in.name;
  c.quantity = in.quantity;
  c.unit_of_measure = in.unit_of_measure.value_or("each");
  c.position = in.position;
  c.notes = in.notes;
  c.created_at = now;
  c.updated_at = now;
  execute(conn,
          "INSERT INTO manufacturing_bom_components (id, bom_id, component_product_id, "
          "component_sku, name, quantity, unit_of_measure, position, notes, created_at, "
          "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid_param(c.id), uuid_param(bom_id), optional_uuid_param(c.component_product_id),
           optional_text_param(c.component_sku), c.name, decimal_param(c.quantity),
           c.unit_of_measure, optional_text_param(c.position), optional_text_param(c.notes),
           timestamp_param(now), timestamp_param(now)});
  return c;
}

// The header and its lines; `line_clock` gives each line its own reading, else the lines
// carry the header's instant.
core::Bom insert_bom(Connection& conn, const core::CreateBom& in, const base::Clock& clock,
                     bool line_clock) {
  core::Bom b;
  b.id = base::Uuid::new_v4();
  // The document number comes from the same clock the timestamps are read from.
  b.bom_number = core::bom_number(clock);
  const base::Timestamp now = clock.now();
  b.product_id = in.product_id;
  b.name = in.name;
  b.description = in.description;
  // Revision defaults to "A"; every new BOM starts as draft, written as a literal in the SQL.
  b.revision = in.revision.value_or("A");
  b.status = core::BomStatus::kDraft;
  b.created_by = in.created_by;
  b.created_at = now;
  b.updated_at = now;
  execute(conn,
          "INSERT INTO manufacturing_boms (id, bom_number, product_id, name, description, "
          "revision, status, created_by, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, 'draft', ?, ?, ?)",
          {uuid_param(b.id), b.bom_number, uuid_param(b.product_id), b.name,
           optional_text_param(b.description), b.revision, optional_uuid_param(b.created_by),
           timestamp_param(now), timestamp_param(now)});
  if (in.components) {
    for (const auto& line : *in.components) {
      // create passes line_clock true, so each line has its own reading; create_many passes false,
      // so all lines share the header's instant.
      b.components.push_back(insert_line(conn, b.id, line, line_clock ? clock.now() : now));
    }
  }
  return b;
}

void write_update(Connection& conn, const base::Uuid& id, const std::string& name,
                  const std::optional<std::string>& description, const std::string& revision,
                  core::BomStatus status, const std::optional<base::Uuid>& updated_by,
                  const base::Timestamp& now) {
  execute(conn,
          "UPDATE manufacturing_boms SET name = ?, description = ?, revision = ?, status = ?, "
          "updated_by = ?, updated_at = ? WHERE id = ?",
          {name, optional_text_param(description), revision, enum_param(status),
           optional_uuid_param(updated_by), timestamp_param(now), uuid_param(id)});
}

// Each condition starts with " AND " so it can follow "WHERE 1=1", and its parameters are pushed
// in the order of its placeholders; list and count share it, so a count matches the filter of a
// list.
std::string conditions(const core::BomFilter& f, std::vector<SqlParam>& params) {
  std::string sql;
  if (f.product_id) {
    sql += " AND product_id = ?";
    params.push_back(uuid_param(*f.product_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  if (f.search) {
    // A search text is matched as typed: "%" and "_" in it are plain characters.
    sql += " AND (name LIKE ? ESCAPE '\\' OR bom_number LIKE ? ESCAPE '\\')";
    // The text is escaped and wrapped in "%" so it matches anywhere: searching "frame" finds
    // "Steel frame" and "FRAME-02"; the same pattern is bound twice, once for name and once for
    // bom_number.
    const std::string pattern = "%" + escape_like_pattern(*f.search) + "%";
    params.emplace_back(pattern);
    params.emplace_back(pattern);
  }
  return sql;
}

}  // namespace

core::Bom BomRepository::create(const core::CreateBom& input) {
  // An immediate transaction, so the header and all its lines commit together or not at all.
  return with_immediate_transaction<SqliteTextErrors>(
      *pool_, [&](Connection& conn) { return insert_bom(conn, input, *clock_, true); });
}

std::optional<core::Bom> BomRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] { return load(*conn, id); });
}

// The inner scope returns the connection to the pool before get takes one of its own.
std::optional<core::Bom> BomRepository::get_by_number(const std::string& number) {
  std::optional<base::Uuid> id;
  {
    PooledConnection conn = take_connection(*pool_);
    sqlite_text_errors([&] {
      auto st = conn->prepare("SELECT id FROM manufacturing_boms WHERE bom_number = ?");
      st.bind_text(1, number);
      if (st.step()) id = parse_uuid_field(read_text_column(st, "id"), kLabel, "id");
    });
  }
  if (!id) return std::nullopt;
  return get(*id);
}

core::Bom BomRepository::update(const base::Uuid& id, const core::UpdateBom& input) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    // NotFound before anything is written when the id is absent.
    const core::Bom stored = load_existing(*conn, id);
    // Absent fields keep their stored values; description is replaced only when the input holds
    // one, so an update cannot clear it, while updated_by is always written from the input.
    write_update(*conn, id, input.name.value_or(stored.name),
                 input.description ? input.description : stored.description,
                 input.revision.value_or(stored.revision), input.status.value_or(stored.status),
                 input.updated_by, clock_->now());
    // Read back so the result holds the stored row with its lines.
    return load_existing(*conn, id);
  });
}

std::vector<core::Bom> BomRepository::list(const core::BomFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    std::vector<SqlParam> params;
    std::string sql = std::string(kSelectBom) + " WHERE 1=1" + conditions(filter, params) +
                      " ORDER BY created_at DESC LIMIT ? OFFSET ?";
    params.push_back(int_param(filter.limit.value_or(100)));
    params.push_back(int_param(filter.offset.value_or(0)));
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Bom> out;
    while (st.step()) out.push_back(read_bom_row(st));
    // Lines are filled after all headers are read, with one query per 500 headers.
    attach_lines(*conn, out);
    return out;
  });
}

void BomRepository::delete_bom(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  sqlite_text_errors([&] {
    // A soft delete: the header becomes obsolete and its lines stay in place.
    execute(*conn, "UPDATE manufacturing_boms SET status = 'obsolete', updated_at = ? WHERE id = ?",
            {timestamp_param(clock_->now()), uuid_param(id)});
  });
}

core::BomComponent BomRepository::add_component(const base::Uuid& bom_id,
                                                const core::CreateBomComponent& input) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] { return insert_line(*conn, bom_id, input, clock_->now()); });
}

core::BomComponent BomRepository::update_component(const base::Uuid& id,
                                                   const core::CreateBomComponent& input) {
  PooledConnection conn = take_connection(*pool_);
  // The line is rebuilt from the input rather than merged: optional fields left out are written as
  // NULL and the unit falls back to "each".
  return sqlite_text_errors([&] {
    const base::Timestamp now = clock_->now();
    core::BomComponent c;
    c.id = id;
    c.component_product_id = input.component_product_id;
    c.component_sku = input.component_sku;
    c.name = input.name;
    c.quantity = input.quantity;
    c.unit_of_measure = input.unit_of_measure.value_or("each");
    c.position = input.position;
    c.notes = input.notes;
    c.updated_at = now;
    execute(*conn,
            "UPDATE manufacturing_bom_components SET component_product_id = ?, component_sku = ?, "
            "name = ?, quantity = ?, unit_of_measure = ?, position = ?, notes = ?, updated_at = ? "
            "WHERE id = ?",
            {optional_uuid_param(c.component_product_id), optional_text_param(c.component_sku),
             c.name, decimal_param(c.quantity), c.unit_of_measure, optional_text_param(c.position),
             optional_text_param(c.notes), timestamp_param(now), uuid_param(id)});
    // bom_id and created_at are not in the input, so they are read back after the update.
    auto st =
        conn->prepare("SELECT bom_id, created_at FROM manufacturing_bom_components WHERE id = ?");
    st.bind_text(1, id.to_string());
    // An id that matched no line reaches this point and fails here.
    if (!st.step()) throw SqliteError::no_rows();
    c.bom_id = parse_uuid_field(read_text_column(st, "bom_id"), kLineLabel, "bom_id");
    c.created_at = parse_datetime_field(read_text_column(st, "created_at"), kLineLabel,
                                        "created_at");
    return c;
  });
}

void BomRepository::remove_component(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  sqlite_text_errors([&] {
    execute(*conn, "DELETE FROM manufacturing_bom_components WHERE id = ?", {uuid_param(id)});
  });
}

std::vector<core::BomComponent> BomRepository::get_components(const base::Uuid& bom_id) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] { return lines_of(*conn, bom_id); });
}

core::Bom BomRepository::activate(const base::Uuid& id) {
  core::UpdateBom input;
  input.status = core::BomStatus::kActive;
  // Goes through update, so status is the only field taken from the input; the others keep their
  // stored values.
  return update(id, input);
}

int64_t BomRepository::count(const core::BomFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    std::vector<SqlParam> params;
    const std::string sql =
        "SELECT COUNT(*) FROM manufacturing_boms WHERE 1=1" + conditions(filter, params);
    // The same conditions as list, without ordering or paging.
    return query_int64(*conn, sql, params);
  });
}

BatchResult<core::Bom> BomRepository::create_batch(const std::vector<core::CreateBom>& inputs) {
  // Each item runs in its own transaction through create, so one failure does not undo the others;
  // results carry no id.
  return run_per_item<core::Bom>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<core::Bom> BomRepository::create_many(const std::vector<core::CreateBom>& inputs) {
  // All inputs in one transaction: any failure leaves none of them stored.
  return run_atomic<core::Bom, SqliteTextErrors>(
      *pool_, inputs,
      [&](Connection& conn, const core::CreateBom& in) { return insert_bom(conn, in, *clock_, false); });
}

BatchResult<core::Bom> BomRepository::update_batch(
    const std::vector<std::pair<base::Uuid, core::UpdateBom>>& items) {
  return run_per_item<core::Bom>(
      items.size(), [&](std::size_t i) { return update(items[i].first, items[i].second); },
      [&](std::size_t i) -> std::optional<std::string> { return items[i].first.to_string(); });
}

std::vector<core::Bom> BomRepository::update_many(
    const std::vector<std::pair<base::Uuid, core::UpdateBom>>& items) {
  return run_atomic<core::Bom, SqliteTextErrors>(
      *pool_, items, [&](Connection& conn, const std::pair<base::Uuid, core::UpdateBom>& item) {
        const auto& [id, in] = item;
        const base::Timestamp now = clock_->now();
        // Reads only the fields the merge needs, not the lines that load_existing would fetch.
        auto st = conn.prepare(
            "SELECT name, description, revision, status FROM manufacturing_boms WHERE id = ?");
        st.bind_text(1, id.to_string());
        if (!st.step()) throw CommerceError::not_found();
        const std::string name = read_text_column(st, "name");
        const auto description = read_optional_text_column(st, "description");
        const std::string revision = read_text_column(st, "revision");
        const core::BomStatus stored_status = status_field(read_text_column(st, "status"));
        // The read statement is reset before writing on the same connection.
        st.reset();
        write_update(conn, id, in.name.value_or(name), in.description ? in.description : description,
                     in.revision.value_or(revision), in.status.value_or(stored_status),
                     in.updated_by, now);
        // Read back before COMMIT, so a reported failure never follows committed updates.
        return load_existing(conn, id);
      });
}

BatchResult<base::Uuid> BomRepository::delete_batch(const std::vector<base::Uuid>& ids) {
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        // Each id is soft-deleted on its own, and the id is returned as that item's result.
        delete_bom(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void BomRepository::delete_many(const std::vector<base::Uuid>& ids) {
  // Sets every listed id obsolete in one call, timestamped with a single clock reading.
  set_status_by_ids<SqliteTextErrors>(*pool_, "manufacturing_boms", "obsolete", clock_->now(),
                                      ids);
}

std::vector<core::Bom> BomRepository::get_many(const std::vector<base::Uuid>& ids) {
  // The batch size is checked before the empty case; an empty list returns without taking a
  // connection.
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    // Rows come back in database order, not the order of ids; absent ids are left out, and an id
    // listed twice yields its row once.
    auto st = conn->prepare(std::string(kSelectBom) + " WHERE id IN (" +
                            sql_placeholders(ids.size()) + ")");
    st.bind_all(id_params(ids));
    std::vector<core::Bom> out;
    while (st.step()) out.push_back(read_bom_fields(*conn, st));
    return out;
  });
}

}  // namespace veltrane::db
