/*
 * Quality storage: inspections with their item lines, non-conformance reports, quality holds and
 * defect codes, each kept in its own table and read through the row readers below. Inspection and
 * report lists share one filter builder, Conditions, and page_tail, which adds keyset or offset
 * paging newest first; inspection pages then get their items through chunked IN queries. Recording
 * an item result checks its quantities against the inspected amount, and completing an inspection
 * derives its status from its items' results. Most methods work on one pooled connection; creating
 * inspections and recording results run their steps in with_immediate_transaction.
 */
#include "db/repos/quality.h"

#include <algorithm>
#include <map>

#include "base/json_writer.h"
#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Record labels handed to the column parsers so a bad stored value is reported against the kind of
// row it came from.
constexpr std::string_view kInspection = "inspection";
constexpr std::string_view kItem = "inspection_item";
constexpr std::string_view kNcr = "non_conformance";
constexpr std::string_view kHold = "quality_hold";
constexpr std::string_view kDefect = "defect_code";
// Largest number of inspection ids bound in one IN query when items are attached to a page.
constexpr std::size_t kInChunk = 500;

// Reads a nullable timestamp column: NULL gives no value, and any other text must parse as a
// datetime or the read fails under the given label.
std::optional<base::Timestamp> optional_time(const Statement& row, std::string_view label,
                                             std::string_view column) {
  return parse_optional_datetime_value(read_optional_text_column(row, column), label, column);
}

// Binds one text value to the first placeholder and reads the first row only; the result is
// whatever the reader returns, wrapped in an optional that is empty when no row matches.
template <class Read>
auto find_one(Connection& conn, std::string_view sql, const std::string& value, Read&& read)
    -> std::optional<std::remove_cvref_t<decltype(read(std::declval<const Statement&>()))>> {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read(st);
}

// Binds every parameter in order and collects each row through the reader; the element type is
// deduced from what the reader returns.
template <class Read>
auto all_rows(Connection& conn, const std::string& sql, std::span<const SqlParam> params,
              Read&& read) {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  std::vector<std::remove_cvref_t<decltype(read(st))>> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

std::vector<core::InspectionItem> items_of(Connection& conn, const base::Uuid& id) {
  const SqlParam param = uuid_param(id);
  // The single parameter is passed as a one-element span; no ORDER BY is given, so items come in
  // whatever order the database returns them.
  return all_rows(conn, "SELECT * FROM inspection_items WHERE inspection_id = ?", {&param, 1},
                  read_inspection_item_row);
}

// Serves lookups by id and by number alike; the sql must take exactly the one text value.
std::optional<core::Inspection> find_inspection(Connection& conn, std::string_view sql,
                                                const std::string& value) {
  auto found = find_one(conn, sql, value, read_inspection_row);
  // Items are loaded with a second query only when the inspection row exists.
  if (found) found->items = items_of(conn, found->id);
  return found;
}

std::optional<core::Inspection> inspection_by_id(Connection& conn, const base::Uuid& id) {
  return find_inspection(conn, "SELECT * FROM inspections WHERE id = ?", id.to_string());
}

// The throwing form used after updates, where an absent row means the id named nothing; an unknown
// id becomes NotFound.
core::Inspection existing_inspection(Connection& conn, const base::Uuid& id) {
  auto found = inspection_by_id(conn, id);
  if (!found) throw CommerceError::not_found();
  return std::move(*found);
}

// Gives every inspection of a page its items, with one query per chunk of ids.
void attach_items(Connection& conn, std::vector<core::Inspection>& page) {
  std::map<std::string, std::vector<core::InspectionItem>> by_id;
  // Each chunk takes at most kInChunk ids: a page of 1200 inspections makes queries of 500, 500
  // and 200 ids, and an empty page makes none.
  for (std::size_t start = 0; start < page.size(); start += kInChunk) {
    const std::size_t n = std::min(kInChunk, page.size() - start);
    std::vector<SqlParam> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(uuid_param(page[start + i].id));
    for (auto& item : all_rows(conn,
                               "SELECT * FROM inspection_items WHERE inspection_id IN (" +
                                   sql_placeholders(n) + ")",
                               ids, read_inspection_item_row)) {
      // Items are grouped by the text form of their inspection id, the same key looked up below.
      by_id[item.inspection_id.to_string()].push_back(std::move(item));
    }
  }
  // An inspection with no item rows keeps the items it was read with.
  for (auto& inspection : page) {
    if (auto it = by_id.find(inspection.id.to_string()); it != by_id.end()) {
      inspection.items = std::move(it->second);
    }
  }
}

// Shared tail of the inspection and report lists: date bounds, the keyset cursor, newest first.
struct Conditions {
  // Starts as "1=1" so every later piece can be joined with " AND " whether or not one came
  // before; params stay in the same order as their placeholders.
  std::string sql = "1=1";
  std::vector<SqlParam> params;

  template <class Value>
  void add(bool present, std::string_view piece, Value&& value) {
    // A piece and its value are added together or not at all, which keeps placeholders and
    // parameters aligned.
    if (!present) return;
    sql += " AND ";
    sql += piece;
    params.emplace_back(std::forward<Value>(value));
  }
  void add_dates(const std::optional<base::Timestamp>& from,
                 const std::optional<base::Timestamp>& to) {
    // Both bounds are inclusive and compare against created_at.
    if (from) add(true, "created_at >= ?", timestamp_param(*from));
    if (to) add(true, "created_at <= ?", timestamp_param(*to));
  }
};

// Returns the full condition text but appends the cursor, limit and offset values onto c.params,
// so the query must bind c.params after this call, and c then no longer suits a count query.
std::string page_tail(Conditions& c, const std::optional<core::QualityCursor>& cursor,
                      const std::optional<uint32_t>& limit, const std::optional<uint32_t>& offset) {
  std::string sql = c.sql;
  if (cursor) {
    // The row-value comparison matches the created_at DESC, id DESC order, so the next page starts
    // strictly after the cursor row even when several rows share one created_at.
    sql += " AND (created_at, id) < (?, ?)";
    c.params.emplace_back(cursor->created_at);
    c.params.emplace_back(cursor->id);
  }
  sql += " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?";
  // The limit defaults to 500 and is capped at 1000; asking for 5000 gives 1000.
  c.params.push_back(int_param(limit ? std::min<uint32_t>(*limit, 1000) : 500));
  // With a cursor the offset is forced to 0, since the cursor already marks where the page starts.
  c.params.push_back(int_param(cursor ? 0 : offset.value_or(0)));
  return sql;
}

// Only present filters add a condition; an empty filter leaves "1=1" plus any date bounds.
Conditions inspection_conditions(const core::InspectionFilter& f) {
  Conditions c;
  if (f.inspection_type) c.add(true, "inspection_type = ?", enum_param(*f.inspection_type));
  if (f.status) c.add(true, "status = ?", enum_param(*f.status));
  if (f.reference_type) c.add(true, "reference_type = ?", *f.reference_type);
  if (f.reference_id) c.add(true, "reference_id = ?", uuid_param(*f.reference_id));
  if (f.inspector_id) c.add(true, "inspector_id = ?", *f.inspector_id);
  c.add_dates(f.from_date, f.to_date);
  return c;
}

Conditions ncr_conditions(const core::NonConformanceFilter& f) {
  Conditions c;
  if (f.source) c.add(true, "source = ?", enum_param(*f.source));
  if (f.severity) c.add(true, "severity = ?", enum_param(*f.severity));
  if (f.status) c.add(true, "status = ?", enum_param(*f.status));
  if (f.sku) c.add(true, "sku = ?", *f.sku);
  if (f.lot_number) c.add(true, "lot_number = ?", *f.lot_number);
  if (f.assigned_to) c.add(true, "assigned_to = ?", *f.assigned_to);
  c.add_dates(f.from_date, f.to_date);
  return c;
}

// The status an inspection's item results give it.
core::InspectionStatus derived_status(const std::vector<core::InspectionItem>& items) {
  using R = core::InspectionResult;
  using S = core::InspectionStatus;
  auto any = [&](auto pred) { return std::any_of(items.begin(), items.end(), pred); };
  // No items at all, or any item still pending, keeps the inspection in progress.
  if (items.empty() || any([](const auto& i) { return i.result == R::kPending; })) {
    return S::kInProgress;
  }
  // Every item passing gives passed.
  if (std::all_of(items.begin(), items.end(), [](const auto& i) { return i.result == R::kPass; })) {
    return S::kPassed;
  }
  // When no item passed, not even conditionally, the inspection failed; items fail and fail give
  // failed.
  if (!any([](const auto& i) { return i.result == R::kPass || i.result == R::kConditionalPass; })) {
    return S::kFailed;
  }
  // At least one pass or conditional pass mixed with other results, such as conditional pass with
  // fail, gives partial pass.
  return S::kPartialPass;
}

// Defect codes are stored as a JSON array of strings.
std::string codes_json(const std::vector<std::string>& codes) {
  std::string out;
  write_json_string_array(codes, out);
  return out;
}

}  // namespace

core::Inspection read_inspection_row(const Statement& row) {
  core::Inspection i;
  // Each UUID, enum and datetime column is parsed from text and reports a failure under the
  // inspection label with its column name.
  i.id = parse_uuid_text(read_text_column(row, "id"), kInspection, "id");
  i.inspection_number = read_text_column(row, "inspection_number");
  i.inspection_type = parse_enum_column<core::InspectionType>(
      read_text_column(row, "inspection_type"), kInspection, "inspection_type");
  i.reference_type = read_text_column(row, "reference_type");
  i.reference_id =
      parse_uuid_text(read_text_column(row, "reference_id"), kInspection, "reference_id");
  i.status = parse_enum_column<core::InspectionStatus>(read_text_column(row, "status"),
                                                       kInspection, "status");
  i.inspector_id = read_optional_text_column(row, "inspector_id");
  i.scheduled_at = optional_time(row, kInspection, "scheduled_at");
  i.started_at = optional_time(row, kInspection, "started_at");
  i.completed_at = optional_time(row, kInspection, "completed_at");
  i.notes = read_optional_text_column(row, "notes");
  i.created_at = parse_datetime_value(read_text_column(row, "created_at"), kInspection, "created_at");
  i.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kInspection, "updated_at");
  return i;
}

core::InspectionItem read_inspection_item_row(const Statement& row) {
  core::InspectionItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kItem, "id");
  i.inspection_id = parse_uuid_text(read_text_column(row, "inspection_id"), kItem, "inspection_id");
  i.sku = read_text_column(row, "sku");
  i.lot_number = read_optional_text_column(row, "lot_number");
  i.serial_number = read_optional_text_column(row, "serial_number");
  // The three quantity columns are parsed alike through pointers to their fields; any one that is
  // not a decimal fails the read.
  for (auto [field, column] : {std::pair{&i.quantity_inspected, "quantity_inspected"},
                               std::pair{&i.quantity_passed, "quantity_passed"},
                               std::pair{&i.quantity_failed, "quantity_failed"}}) {
    *field = parse_decimal_text(read_text_column(row, column), kItem, column);
  }
  // defect_codes must hold a JSON list of strings; measurements below may be NULL, which gives no
  // value.
  i.defect_codes =
      parse_string_list_json(read_text_column(row, "defect_codes"), kItem, "defect_codes");
  i.measurements = parse_optional_json_value(read_optional_text_column(row, "measurements"), kItem,
                                             "measurements");
  i.result = parse_enum_column<core::InspectionResult>(read_text_column(row, "result"), kItem,
                                                       "result");
  i.notes = read_optional_text_column(row, "notes");
  i.created_at = parse_datetime_value(read_text_column(row, "created_at"), kItem, "created_at");
  return i;
}

core::NonConformance read_non_conformance_row(const Statement& row) {
  core::NonConformance n;
  n.id = parse_uuid_text(read_text_column(row, "id"), kNcr, "id");
  n.ncr_number = read_text_column(row, "ncr_number");
  n.inspection_id = parse_optional_uuid_text(read_optional_text_column(row, "inspection_id"), kNcr,
                                             "inspection_id");
  n.source = parse_enum_column<core::NonConformanceSource>(read_text_column(row, "source"), kNcr,
                                                           "source");
  n.severity =
      parse_enum_column<core::Severity>(read_text_column(row, "severity"), kNcr, "severity");
  n.status = parse_enum_column<core::NcrStatus>(read_text_column(row, "status"), kNcr, "status");
  n.sku = read_text_column(row, "sku");
  n.lot_number = read_optional_text_column(row, "lot_number");
  n.serial_number = read_optional_text_column(row, "serial_number");
  n.quantity_affected =
      parse_decimal_text(read_text_column(row, "quantity_affected"), kNcr, "quantity_affected");
  n.description = read_text_column(row, "description");
  n.root_cause = read_optional_text_column(row, "root_cause");
  n.corrective_action = read_optional_text_column(row, "corrective_action");
  n.preventive_action = read_optional_text_column(row, "preventive_action");
  // Only NULL is absent: an empty disposition is a text that names none of the forms.
  if (auto d = read_optional_text_column(row, "disposition")) {
    // A present text must name one of the dispositions, or the read fails.
    n.disposition = parse_enum_column<core::Disposition>(*d, kNcr, "disposition");
  }
  // NULL gives no disposition quantity; any other text must parse as a decimal.
  n.disposition_quantity = parse_optional_decimal_text(
      read_optional_text_column(row, "disposition_quantity"), kNcr, "disposition_quantity");
  n.assigned_to = read_optional_text_column(row, "assigned_to");
  n.created_at = parse_datetime_value(read_text_column(row, "created_at"), kNcr, "created_at");
  n.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kNcr, "updated_at");
  n.closed_at = optional_time(row, kNcr, "closed_at");
  return n;
}

core::QualityHold read_quality_hold_row(const Statement& row) {
  core::QualityHold h;
  h.id = parse_uuid_text(read_text_column(row, "id"), kHold, "id");
  h.sku = read_text_column(row, "sku");
  h.lot_number = read_optional_text_column(row, "lot_number");
  h.serial_number = read_optional_text_column(row, "serial_number");
  // location_id is an optional integer read by column index rather than by name.
  h.location_id = read_optional_int32_at(row, row.column_index("location_id"));
  h.quantity_held = parse_decimal_text(read_text_column(row, "quantity_held"), kHold, "quantity_held");
  h.reason = read_text_column(row, "reason");
  h.hold_type =
      parse_enum_column<core::HoldType>(read_text_column(row, "hold_type"), kHold, "hold_type");
  h.ncr_id = parse_optional_uuid_text(read_optional_text_column(row, "ncr_id"), kHold, "ncr_id");
  h.inspection_id = parse_optional_uuid_text(read_optional_text_column(row, "inspection_id"),
                                             kHold, "inspection_id");
  h.placed_by = read_text_column(row, "placed_by");
  h.released_by = read_optional_text_column(row, "released_by");
  h.release_notes = read_optional_text_column(row, "release_notes");
  h.placed_at = parse_datetime_value(read_text_column(row, "placed_at"), kHold, "placed_at");
  h.released_at = optional_time(row, kHold, "released_at");
  h.expires_at = optional_time(row, kHold, "expires_at");
  return h;
}

core::DefectCode read_defect_code_row(const Statement& row) {
  core::DefectCode d;
  d.id = parse_uuid_text(read_text_column(row, "id"), kDefect, "id");
  d.code = read_text_column(row, "code");
  d.name = read_text_column(row, "name");
  d.description = read_optional_text_column(row, "description");
  d.category = read_text_column(row, "category");
  d.severity =
      parse_enum_column<core::Severity>(read_text_column(row, "severity"), kDefect, "severity");
  // Any nonzero stored value counts as active.
  d.is_active = read_int32_column(row, "is_active") != 0;
  d.created_at = parse_datetime_value(read_text_column(row, "created_at"), kDefect, "created_at");
  return d;
}

// ---- Inspections -------------------------------------------------------------------------

core::Inspection QualityRepository::create_inspection(const core::CreateInspection& in) {
  // The header row and every item row are written in one immediate transaction; the inspection
  // returned is the one built here, not read back.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    core::Inspection i;
    i.id = base::Uuid::new_v4();
    // The number is made from the clock inside the transaction, before the insert that stores it.
    i.inspection_number = core::inspection_number(*clock_);
    const base::Timestamp now = clock_->now();
    i.inspection_type = in.inspection_type;
    i.reference_type = in.reference_type;
    i.reference_id = in.reference_id;
    // New inspections always start pending, whatever the input holds.
    i.status = core::InspectionStatus::kPending;
    i.inspector_id = in.inspector_id;
    i.scheduled_at = in.scheduled_at;
    i.notes = in.notes;
    i.created_at = now;
    i.updated_at = now;
    execute(conn,
            "INSERT INTO inspections (id, inspection_number, inspection_type, reference_type, "
            "reference_id, status, inspector_id, scheduled_at, notes, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(i.id), i.inspection_number, enum_param(i.inspection_type),
             i.reference_type, uuid_param(i.reference_id), enum_param(i.status),
             optional_text_param(i.inspector_id), optional_timestamp_param(i.scheduled_at),
             optional_text_param(i.notes), timestamp_param(now), timestamp_param(now)});
    for (const auto& line : in.items) {
      core::InspectionItem item;
      item.id = base::Uuid::new_v4();
      item.inspection_id = i.id;
      item.sku = line.sku;
      item.lot_number = line.lot_number;
      item.serial_number = line.serial_number;
      item.quantity_inspected = line.quantity_inspected;
      item.created_at = now;
      // Items start with zero passed and failed quantities and an empty defect code list; their
      // result is the one the item built here carries.
      execute(conn,
              "INSERT INTO inspection_items (id, inspection_id, sku, lot_number, serial_number, "
              "quantity_inspected, quantity_passed, quantity_failed, defect_codes, result, "
              "created_at) VALUES (?, ?, ?, ?, ?, ?, '0', '0', '[]', ?, ?)",
              {uuid_param(item.id), uuid_param(i.id), item.sku,
               optional_text_param(item.lot_number), optional_text_param(item.serial_number),
               decimal_param(item.quantity_inspected), enum_param(item.result),
               timestamp_param(now)});
      i.items.push_back(std::move(item));
    }
    return i;
  });
}

std::optional<core::Inspection> QualityRepository::get_inspection(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return inspection_by_id(*conn, id); });
}

// Loads the same way as by id, but keyed on inspection_number.
std::optional<core::Inspection> QualityRepository::get_inspection_by_number(
    const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_inspection(*conn, "SELECT * FROM inspections WHERE inspection_number = ?", number);
  });
}

core::Inspection QualityRepository::update_inspection(const base::Uuid& id,
                                                      const core::UpdateInspection& in) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // updated_at is always set, so the SET list is never empty; only present fields are added
    // after it.
    std::string sets = "updated_at = ?";
    std::vector<SqlParam> params{timestamp_param(clock_->now())};
    if (in.status) {
      sets += ", status = ?";
      params.push_back(enum_param(*in.status));
    }
    if (in.inspector_id) {
      sets += ", inspector_id = ?";
      params.emplace_back(*in.inspector_id);
    }
    if (in.scheduled_at) {
      sets += ", scheduled_at = ?";
      params.push_back(timestamp_param(*in.scheduled_at));
    }
    if (in.notes) {
      sets += ", notes = ?";
      params.emplace_back(*in.notes);
    }
    // The id binds last, matching the WHERE placeholder.
    params.push_back(uuid_param(id));
    execute(*conn, "UPDATE inspections SET " + sets + " WHERE id = ?", params);
    // An unknown id updates no row and then fails here with NotFound.
    return existing_inspection(*conn, id);
  });
}

std::vector<core::Inspection> QualityRepository::list_inspections(
    const core::InspectionFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    Conditions c = inspection_conditions(filter);
    // The filter params come first, then page_tail adds cursor, limit and offset in placeholder
    // order.
    const std::string sql = "SELECT * FROM inspections WHERE " +
                            page_tail(c, filter.cursor, filter.limit, filter.offset);
    auto page = all_rows(*conn, sql, c.params, read_inspection_row);
    // Items for the whole page are fetched in chunks rather than one query per inspection.
    attach_items(*conn, page);
    return page;
  });
}

void QualityRepository::delete_inspection(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Deletes the inspection row by id; an unknown id changes nothing and raises nothing.
  mapped([&] { execute(*conn, "DELETE FROM inspections WHERE id = ?", {uuid_param(id)}); });
}

core::Inspection QualityRepository::start_inspection(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // One timestamp serves as both started_at and updated_at.
    const SqlParam now = timestamp_param(clock_->now());
    // The current status is overwritten whatever it was; an unknown id updates nothing and then
    // fails with NotFound.
    execute(*conn,
            "UPDATE inspections SET status = ?, started_at = ?, updated_at = ? WHERE id = ?",
            {std::string("in_progress"), now, now, uuid_param(id)});
    return existing_inspection(*conn, id);
  });
}

core::Inspection QualityRepository::complete(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const SqlParam now = timestamp_param(clock_->now());
    // Read before the update, so an unknown id fails with NotFound before anything is written, and
    // its items feed derived_status.
    const core::Inspection i = existing_inspection(*conn, id);
    // The status written comes from the items' results: all pass gives passed, and an inspection
    // with no items stays in progress.
    execute(*conn,
            "UPDATE inspections SET status = ?, completed_at = ?, updated_at = ? WHERE id = ?",
            {enum_param(derived_status(i.items)), now, now, uuid_param(id)});
    return existing_inspection(*conn, id);
  });
}

core::InspectionItem QualityRepository::record_item_result(const core::RecordItemResult& in) {
  // Checked before a connection is taken: a negative passed or failed quantity is refused
  // outright.
  if (in.quantity_passed < base::Decimal() || in.quantity_failed < base::Decimal()) {
    throw CommerceError::validation_error(
        "Inspection passed/failed quantities must not be negative");
  }
  // checked_add gives no value on overflow, which is raised as a decimal overflow error.
  const auto total = in.quantity_passed.checked_add(in.quantity_failed);
  if (!total) throw core::decimal_overflow();
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    const std::string item_id = in.item_id.to_string();
    // Reads only the inspected quantity to compare against; an unknown item is NotFound.
    const auto inspected = find_one(
        conn, "SELECT quantity_inspected FROM inspection_items WHERE id = ?", item_id,
        [](const Statement& row) {
          return parse_decimal_text(read_text_column(row, "quantity_inspected"), kItem,
                                    "quantity_inspected");
        });
    if (!inspected) throw CommerceError::not_found();
    // Passed plus failed may equal but not exceed the inspected quantity: 6 + 4 against 10 is
    // accepted, 7 + 4 is refused.
    if (*total > *inspected) {
      throw CommerceError::validation_error(
          "Inspection result exceeds inspected quantity: " + in.quantity_passed.to_string() +
          " passed + " + in.quantity_failed.to_string() + " failed > " + inspected->to_string() +
          " inspected");
    }
    std::optional<std::string> measurements;
    // Measurements are stored as compact JSON text; with none given the column is bound from an
    // empty optional.
    if (in.measurements) measurements = base::json::write_compact(*in.measurements);
    // Every result column is written on each call, including measurements and notes when the input
    // leaves them out.
    execute(conn,
            "UPDATE inspection_items SET quantity_passed = ?, quantity_failed = ?, result = ?, "
            "defect_codes = ?, measurements = ?, notes = ? WHERE id = ?",
            {decimal_param(in.quantity_passed), decimal_param(in.quantity_failed),
             enum_param(in.result), codes_json(in.defect_codes), optional_text_param(measurements),
             optional_text_param(in.notes), item_id});
    // The parent inspection is found through the item's inspection_id, so no separate parent
    // lookup is needed.
    execute(conn,
            "UPDATE inspections SET updated_at = ? WHERE id = (SELECT inspection_id FROM "
            "inspection_items WHERE id = ?)",
            {timestamp_param(now), item_id});
    // The item is read back in full so the caller gets the stored form.
    auto item = find_one(conn, "SELECT * FROM inspection_items WHERE id = ?", item_id,
                         read_inspection_item_row);
    if (!item) throw CommerceError::not_found();
    return std::move(*item);
  });
}

std::vector<core::InspectionItem> QualityRepository::get_inspection_items(
    const base::Uuid& inspection_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return items_of(*conn, inspection_id); });
}

int64_t QualityRepository::count_inspections(const core::InspectionFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const Conditions c = inspection_conditions(filter);
    // Uses only the filter conditions: cursor, limit and offset play no part in the count.
    return query_int64(*conn, "SELECT COUNT(*) FROM inspections WHERE " + c.sql, c.params);
  });
}

// ---- Non-conformance reports ---------------------------------------------------------------

core::NonConformance QualityRepository::create_ncr(const core::CreateNonConformance& in) {
  // The report returned is the one built here, not read back; status always starts open, and root
  // cause, actions and disposition start absent.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    core::NonConformance n;
    n.id = base::Uuid::new_v4();
    // The number comes from core::ncr_number with this repository's clock.
    n.ncr_number = core::ncr_number(*clock_);
    const base::Timestamp now = clock_->now();
    n.inspection_id = in.inspection_id;
    n.source = in.source;
    n.severity = in.severity;
    n.status = core::NcrStatus::kOpen;
    n.sku = in.sku;
    n.lot_number = in.lot_number;
    n.serial_number = in.serial_number;
    n.quantity_affected = in.quantity_affected;
    n.description = in.description;
    n.assigned_to = in.assigned_to;
    n.created_at = now;
    n.updated_at = now;
    execute(*conn,
            "INSERT INTO non_conformances (id, ncr_number, inspection_id, source, severity, "
            "status, sku, lot_number, serial_number, quantity_affected, description, "
            "assigned_to, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(n.id), n.ncr_number, optional_uuid_param(n.inspection_id),
             enum_param(n.source), enum_param(n.severity), enum_param(n.status), n.sku,
             optional_text_param(n.lot_number), optional_text_param(n.serial_number),
             decimal_param(n.quantity_affected), n.description, optional_text_param(n.assigned_to),
             timestamp_param(now), timestamp_param(now)});
    return n;
  });
}

// Reads the report row alone, with no related records attached.
std::optional<core::NonConformance> QualityRepository::get_ncr(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_one(*conn, "SELECT * FROM non_conformances WHERE id = ?", id.to_string(),
                    read_non_conformance_row);
  });
}

std::optional<core::NonConformance> QualityRepository::get_ncr_by_number(
    const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_one(*conn, "SELECT * FROM non_conformances WHERE ncr_number = ?", number,
                    read_non_conformance_row);
  });
}

namespace {

// Throwing lookup used after the update methods; an unknown id becomes NotFound.
core::NonConformance existing_ncr(Connection& conn, const base::Uuid& id) {
  auto n = find_one(conn, "SELECT * FROM non_conformances WHERE id = ?", id.to_string(),
                    read_non_conformance_row);
  if (!n) throw CommerceError::not_found();
  return std::move(*n);
}

}  // namespace

core::NonConformance QualityRepository::update_ncr(const base::Uuid& id,
                                                   const core::UpdateNonConformance& in) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // updated_at is always set; with only severity given the statement becomes "UPDATE
    // non_conformances SET updated_at = ?, severity = ? WHERE id = ?".
    std::string sets = "updated_at = ?";
    std::vector<SqlParam> params{timestamp_param(clock_->now())};
    auto set = [&](bool present, std::string_view piece, SqlParam value) {
      if (!present) return;
      sets += ", ";
      sets += piece;
      params.push_back(std::move(value));
    };
    if (in.status) set(true, "status = ?", enum_param(*in.status));
    if (in.severity) set(true, "severity = ?", enum_param(*in.severity));
    if (in.root_cause) set(true, "root_cause = ?", *in.root_cause);
    if (in.corrective_action) set(true, "corrective_action = ?", *in.corrective_action);
    if (in.preventive_action) set(true, "preventive_action = ?", *in.preventive_action);
    if (in.disposition) set(true, "disposition = ?", enum_param(*in.disposition));
    if (in.disposition_quantity) {
      set(true, "disposition_quantity = ?", decimal_param(*in.disposition_quantity));
    }
    if (in.assigned_to) set(true, "assigned_to = ?", *in.assigned_to);
    params.push_back(uuid_param(id));
    // An unknown id updates no row and then fails with NotFound when read back.
    execute(*conn, "UPDATE non_conformances SET " + sets + " WHERE id = ?", params);
    return existing_ncr(*conn, id);
  });
}

std::vector<core::NonConformance> QualityRepository::list_ncrs(
    const core::NonConformanceFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Filter params first, then cursor, limit and offset from page_tail, in placeholder order.
    Conditions c = ncr_conditions(filter);
    const std::string sql = "SELECT * FROM non_conformances WHERE " +
                            page_tail(c, filter.cursor, filter.limit, filter.offset);
    return all_rows(*conn, sql, c.params, read_non_conformance_row);
  });
}

core::NonConformance QualityRepository::close_ncr(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const SqlParam now = timestamp_param(clock_->now());
    // One timestamp is used for both closed_at and updated_at, and the stored status text is
    // closed.
    execute(*conn,
            "UPDATE non_conformances SET status = ?, closed_at = ?, updated_at = ? WHERE id = ?",
            {std::string("closed"), now, now, uuid_param(id)});
    return existing_ncr(*conn, id);
  });
}

core::NonConformance QualityRepository::cancel_ncr(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Cancelling sets only status and updated_at; closed_at is left as it was.
    execute(*conn, "UPDATE non_conformances SET status = ?, updated_at = ? WHERE id = ?",
            {std::string("cancelled"), timestamp_param(clock_->now()), uuid_param(id)});
    return existing_ncr(*conn, id);
  });
}

int64_t QualityRepository::count_ncrs(const core::NonConformanceFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const Conditions c = ncr_conditions(filter);
    return query_int64(*conn, "SELECT COUNT(*) FROM non_conformances WHERE " + c.sql, c.params);
  });
}

// ---- Holds and defect codes ----------------------------------------------------------------

core::QualityHold QualityRepository::create_hold(const core::CreateQualityHold& in) {
  // Built here and returned without reading back; the release fields start absent and placed_at
  // comes from the clock.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    core::QualityHold h;
    h.id = base::Uuid::new_v4();
    h.placed_at = clock_->now();
    h.sku = in.sku;
    h.lot_number = in.lot_number;
    h.serial_number = in.serial_number;
    h.location_id = in.location_id;
    h.quantity_held = in.quantity_held;
    h.reason = in.reason;
    h.hold_type = in.hold_type;
    h.ncr_id = in.ncr_id;
    h.inspection_id = in.inspection_id;
    h.placed_by = in.placed_by;
    h.expires_at = in.expires_at;
    execute(*conn,
            "INSERT INTO quality_holds (id, sku, lot_number, serial_number, location_id, "
            "quantity_held, reason, hold_type, ncr_id, inspection_id, placed_by, placed_at, "
            "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(h.id), h.sku, optional_text_param(h.lot_number),
             optional_text_param(h.serial_number), optional_int_param(h.location_id),
             decimal_param(h.quantity_held), h.reason, enum_param(h.hold_type),
             optional_uuid_param(h.ncr_id), optional_uuid_param(h.inspection_id), h.placed_by,
             timestamp_param(h.placed_at), optional_timestamp_param(h.expires_at)});
    return h;
  });
}

std::optional<core::QualityHold> QualityRepository::get_hold(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_one(*conn, "SELECT * FROM quality_holds WHERE id = ?", id.to_string(),
                    read_quality_hold_row);
  });
}

std::vector<core::QualityHold> QualityRepository::list_holds(const core::QualityHoldFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    Conditions c;
    if (f.sku) c.add(true, "sku = ?", *f.sku);
    if (f.lot_number) c.add(true, "lot_number = ?", *f.lot_number);
    if (f.hold_type) c.add(true, "hold_type = ?", enum_param(*f.hold_type));
    if (f.location_id) c.add(true, "location_id = ?", int_param(*f.location_id));
    // Active means not yet released; expires_at is not consulted.
    if (f.active_only.value_or(false)) c.sql += " AND released_at IS NULL";
    // The limit defaults to 100 with no cap and the offset to 0; both bind after the filter
    // values.
    c.params.push_back(int_param(f.limit.value_or(100)));
    c.params.push_back(int_param(f.offset.value_or(0)));
    return all_rows(*conn,
                    "SELECT * FROM quality_holds WHERE " + c.sql +
                        " ORDER BY placed_at DESC LIMIT ? OFFSET ?",
                    c.params, read_quality_hold_row);
  });
}

core::QualityHold QualityRepository::release_hold(const base::Uuid& id,
                                                  const core::ReleaseQualityHold& in) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // An unknown id updates nothing and then fails with NotFound below.
    execute(*conn,
            "UPDATE quality_holds SET released_by = ?, release_notes = ?, released_at = ? "
            "WHERE id = ?",
            {in.released_by, optional_text_param(in.release_notes),
             timestamp_param(clock_->now()), uuid_param(id)});
    auto h = find_one(*conn, "SELECT * FROM quality_holds WHERE id = ?", id.to_string(),
                      read_quality_hold_row);
    if (!h) throw CommerceError::not_found();
    return std::move(*h);
  });
}

// Goes through list_holds, so its default limit of 100 applies here too.
std::vector<core::QualityHold> QualityRepository::get_active_holds_for_sku(const std::string& sku) {
  core::QualityHoldFilter f;
  f.sku = sku;
  f.active_only = true;
  return list_holds(f);
}

// Same path as the SKU lookup, so only the first 100 active holds come back.
std::vector<core::QualityHold> QualityRepository::get_active_holds_for_lot(
    const std::string& lot_number) {
  core::QualityHoldFilter f;
  f.lot_number = lot_number;
  f.active_only = true;
  return list_holds(f);
}

int64_t QualityRepository::count_active_holds() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Counts every unreleased hold, with no filter applied.
    return query_int64(*conn, "SELECT COUNT(*) FROM quality_holds WHERE released_at IS NULL", {});
  });
}

core::DefectCode QualityRepository::create_defect_code(const core::CreateDefectCode& in) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    core::DefectCode d;
    d.id = base::Uuid::new_v4();
    d.code = in.code;
    d.name = in.name;
    d.description = in.description;
    d.category = in.category;
    d.severity = in.severity;
    // New codes always start active; the value returned is the one built here.
    d.is_active = true;
    d.created_at = clock_->now();
    execute(*conn,
            "INSERT INTO defect_codes (id, code, name, description, category, severity, "
            "is_active, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?)",
            {uuid_param(d.id), d.code, d.name, optional_text_param(d.description), d.category,
             enum_param(d.severity), timestamp_param(d.created_at)});
    return d;
  });
}

// Finds a code by its text whether or not it is active.
std::optional<core::DefectCode> QualityRepository::get_defect_code(const std::string& code) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_one(*conn, "SELECT * FROM defect_codes WHERE code = ?", code, read_defect_code_row);
  });
}

std::vector<core::DefectCode> QualityRepository::list_defect_codes(
    const std::optional<std::string>& category) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Either way only active codes are listed, sorted by code.
    if (category) {
      const SqlParam param = *category;
      return all_rows(*conn,
                      "SELECT * FROM defect_codes WHERE category = ? AND is_active = 1 ORDER BY "
                      "code",
                      {&param, 1}, read_defect_code_row);
    }
    return all_rows(*conn, "SELECT * FROM defect_codes WHERE is_active = 1 ORDER BY code", {},
                    read_defect_code_row);
  });
}

void QualityRepository::deactivate_defect_code(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // Clears only the active flag, so the row stays findable through get_defect_code; an unknown
    // id changes nothing.
    execute(*conn, "UPDATE defect_codes SET is_active = 0 WHERE id = ?", {uuid_param(id)});
  });
}

}  // namespace veltrane::db
