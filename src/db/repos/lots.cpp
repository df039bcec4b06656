/*
 * Keeps production lots and their stock. Each lot row holds produced, remaining, reserved and
 * quarantined quantities as decimal text, and the methods that change these quantities write a
 * lot_transactions journal row in the same immediate transaction. Reservations live in
 * lot_reservations and raise the reserved quantity until they are released or confirmed, while
 * per-location stock lives in lot_locations and is written by lot creation and transfers. Splits
 * and merges make new lots out of existing ones and journal both sides, and quarantine sets free
 * quantity aside. Certificates, expiry queries and traces read the same tables, and the anonymous
 * helpers parse rows, build filters and do checked decimal arithmetic for the repository methods.
 */
#include "db/repos/lots.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
namespace json = base::json;

namespace {

// These labels go to the parse helpers with each column name, naming which kind of record a stored
// value came from.
constexpr std::string_view kLotLabel = "lot";
constexpr std::string_view kTxLabel = "lot_transaction";
constexpr std::string_view kCertLabel = "lot_certificate";
constexpr std::string_view kLocationLabel = "lot_location";
constexpr std::string_view kReservationLabel = "lot_reservation";
// Page size list_lots uses when the filter sets no limit; get_lots_by_sku inherits it as well.
constexpr std::uint32_t kDefaultLimit = 100;

using Type = core::LotTransactionType;

std::string status_text(core::LotStatus s) { return std::string(core::enum_text(s)); }

// Absent attributes are stored as the text {} rather than NULL, the same literal merge_lots
// writes, so the required attributes column in read_lot_row always has text to parse.
std::string attributes_json(const std::optional<json::Value>& v) {
  if (!v) return "{}";
  return json::write_compact(*v, json::KeyOrder::kNormalized);
}

// Sums and differences of quantities in this file go through these two wrappers, which run the
// arithmetic inside with_decimal_errors.
base::Decimal add(const base::Decimal& a, const base::Decimal& b) {
  return core::with_decimal_errors([&] { return a + b; });
}
base::Decimal sub(const base::Decimal& a, const base::Decimal& b) {
  return core::with_decimal_errors([&] { return a - b; });
}

// Builds the InsufficientStock error from the lot's SKU and both quantities as decimal text;
// consume_quantity, reserve_quantity and confirm_reservation use it.
CommerceError insufficient(const core::Lot& lot, const base::Decimal& requested,
                           const base::Decimal& available) {
  return CommerceError::InsufficientStock{lot.sku, requested.to_string(), available.to_string()};
}

// The lot inside the caller's transaction, or none.
std::optional<core::Lot> read_lot(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM lots WHERE id = ?");
  st.bind_text(1, id);
  // No row gives an empty optional, which lets each caller choose between a not_found and a
  // validation error.
  if (!st.step()) return std::nullopt;
  return read_lot_row(st);
}

// A missing lot here becomes a validation error, unlike the not_found that release, confirm and
// quarantine throw.
core::Lot lot_or_validation(Connection& conn, const base::Uuid& id) {
  auto lot = read_lot(conn, id.to_string());
  if (!lot) throw CommerceError::validation_error("Lot not found");
  return std::move(*lot);
}

// None means the lot has no row at that location, which transfer_quantity and quantity_at_location
// keep apart from a row that holds zero.
std::optional<base::Decimal> lot_location_quantity(Connection& conn, const std::string& lot,
                                                   std::int32_t location) {
  auto st = conn.prepare("SELECT quantity FROM lot_locations WHERE lot_id = ? AND location_id = ?");
  st.bind_text(1, lot);
  st.bind_int64(2, location);
  if (!st.step()) return std::nullopt;
  return parse_decimal_field(read_text_column(st, "quantity"), kLocationLabel, "quantity");
}

// An open reservation as read for release or confirm, carrying its reference so the journal entry
// for either can point at the same reference.
struct OpenReservation {
  std::string id;
  base::Uuid lot_id;
  base::Decimal quantity;
  std::string reference_type;
  base::Uuid reference_id;
};

OpenReservation open_reservation(Connection& conn, const base::Uuid& id) {
  // Only reservations with neither released_at nor confirmed_at match, so releasing or confirming
  // one a second time finds no row and throws not_found.
  auto st = conn.prepare(
      "SELECT lot_id, quantity, reference_type, reference_id FROM lot_reservations WHERE id = ? "
      "AND released_at IS NULL AND confirmed_at IS NULL");
  st.bind_text(1, id.to_string());
  if (!st.step()) throw CommerceError::not_found();
  OpenReservation r;
  r.id = id.to_string();
  r.lot_id = parse_uuid_field(read_text_column(st, "lot_id"), kReservationLabel, "lot_id");
  r.quantity = parse_decimal_field(read_text_column(st, "quantity"), kReservationLabel, "quantity");
  r.reference_type = read_text_column(st, "reference_type");
  r.reference_id =
      parse_uuid_field(read_text_column(st, "reference_id"), kReservationLabel, "reference_id");
  return r;
}

// Clamps a negative result to zero, so a reserved quantity smaller than the reservation being
// removed is stored as zero: reserved 3 minus a reservation of 5 gives 0, not -2.
base::Decimal floor_zero(const base::Decimal& d) { return d.is_negative() ? base::Decimal() : d; }

// Adds one AND clause per set filter field, pushing its parameter in the same order, onto SQL that
// already has a WHERE; list_lots and count_lots share it so they match the same rows.
void append_lot_conditions(std::string& sql, std::vector<SqlParam>& params,
                           const core::LotFilter& f) {
  if (f.sku) {
    sql += " AND sku = ?";
    params.push_back(*f.sku);
  }
  if (f.lot_number) {
    sql += " AND lot_number = ?";
    params.push_back(*f.lot_number);
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(status_text(*f.status));
  }
  if (f.supplier_id) {
    sql += " AND supplier_id = ?";
    params.push_back(uuid_param(*f.supplier_id));
  }
  // Compared as a number, so a remaining quantity stored as "0.00" does not pass.
  if (f.has_remaining.value_or(false)) sql += " AND decimal_sign(quantity_remaining) > 0";
}

// Runs a lot query on one pooled connection inside mapped and turns every row into a Lot with
// read_lot_row.
std::vector<core::Lot> query_lots(ConnectionPool& pool, const std::string& sql,
                                  const std::vector<SqlParam>& params) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Lot> out;
    while (st.step()) out.push_back(read_lot_row(st));
    return out;
  });
}

// Formats the timestamp's civil time as year, month, day, hour, minute and second digits with no
// separators, for default merged lot numbers.
std::string utc_digits(const base::Timestamp& t) {
  const auto c = t.civil();
  char buf[32];
  // A seconds value above 59 is written as 59, so that field keeps two digits.
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02u%02u%02u", static_cast<int>(c.year), c.month,
                c.day, c.hour, c.minute, std::min(c.second, 59u));
  return buf;
}

}  // namespace

// ---- Readers and the journal writer -----------------------------------------------------------

core::Lot read_lot_row(const Statement& row) {
  // Empty text in an optional id column counts as absent rather than being parsed as a UUID.
  auto optional_uuid = [&](std::string_view column) {
    auto text = read_optional_text_column(row, column);
    if (text && text->empty()) text.reset();
    return parse_optional_uuid_text(text, kLotLabel, column);
  };
  // Shorthand readers that bind kLotLabel, so each field line below only names its column.
  auto quantity = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kLotLabel, column);
  };
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column), kLotLabel, column);
  };
  auto time = [&](std::string_view column) {
    return parse_datetime_value(read_text_column(row, column), kLotLabel, column);
  };
  core::Lot l;
  l.id = parse_uuid_text(read_text_column(row, "id"), kLotLabel, "id");
  l.lot_number = read_text_column(row, "lot_number");
  l.sku = read_text_column(row, "sku");
  l.status = parse_enum_column<core::LotStatus>(read_text_column(row, "status"), kLotLabel,
      "status");
  l.quantity_produced = quantity("quantity_produced");
  l.quantity_remaining = quantity("quantity_remaining");
  l.quantity_reserved = quantity("quantity_reserved");
  l.quantity_quarantined = quantity("quantity_quarantined");
  l.production_date = time("production_date");
  l.expiration_date = optional_time("expiration_date");
  l.best_before_date = optional_time("best_before_date");
  l.supplier_lot = read_optional_text_column(row, "supplier_lot");
  l.supplier_id = optional_uuid("supplier_id");
  l.work_order_id = optional_uuid("work_order_id");
  l.purchase_order_id = optional_uuid("purchase_order_id");
  l.cost_per_unit = parse_optional_decimal_text(read_optional_text_column(row, "cost_per_unit"),
                                                kLotLabel, "cost_per_unit");
  // Read as required text, which holds for rows written here: create_lot writes attributes_json,
  // split copies the source's value and merge writes {}.
  l.attributes = parse_json_value_text(read_text_column(row, "attributes"), kLotLabel,
      "attributes");
  l.notes = read_optional_text_column(row, "notes");
  l.created_at = time("created_at");
  l.updated_at = time("updated_at");
  return l;
}

// Location ids are nullable integers, while reference_id is required; every insert in this file
// supplies one.
core::LotTransaction read_lot_transaction_row(const Statement& row) {
  core::LotTransaction t;
  t.id = parse_uuid_text(read_text_column(row, "id"), kTxLabel, "id");
  t.lot_id = parse_uuid_text(read_text_column(row, "lot_id"), kTxLabel, "lot_id");
  t.transaction_type = parse_enum_column<core::LotTransactionType>(
      read_text_column(row, "transaction_type"), kTxLabel, "transaction_type");
  t.quantity = parse_decimal_text(read_text_column(row, "quantity"), kTxLabel, "quantity");
  t.reference_type = read_text_column(row, "reference_type");
  t.reference_id = parse_uuid_text(read_text_column(row, "reference_id"), kTxLabel, "reference_id");
  t.from_location_id = read_optional_int32_at(row, row.column_index("from_location_id"));
  t.to_location_id = read_optional_int32_at(row, row.column_index("to_location_id"));
  t.reason = read_optional_text_column(row, "reason");
  t.performed_by = read_optional_text_column(row, "performed_by");
  t.created_at = parse_datetime_value(read_text_column(row, "created_at"), kTxLabel, "created_at");
  return t;
}

// Certificate rows require id, lot and type; number, document, issuer, both dates and notes may be
// NULL.
core::LotCertificate read_lot_certificate_row(const Statement& row) {
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column), kCertLabel,
                                         column);
  };
  core::LotCertificate c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kCertLabel, "id");
  c.lot_id = parse_uuid_text(read_text_column(row, "lot_id"), kCertLabel, "lot_id");
  c.certificate_type = parse_enum_column<core::CertificateType>(
      read_text_column(row, "certificate_type"), kCertLabel, "certificate_type");
  c.certificate_number = read_optional_text_column(row, "certificate_number");
  c.document_url = read_optional_text_column(row, "document_url");
  c.issued_by = read_optional_text_column(row, "issued_by");
  c.issued_at = optional_time("issued_at");
  c.expires_at = optional_time("expires_at");
  c.notes = read_optional_text_column(row, "notes");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kCertLabel,
      "created_at");
  return c;
}

// Writes one journal row and returns it as written. It does not touch the lot, so each caller
// makes the matching lot or location change in the same transaction. The quantity is stored as
// given, signed: consumption, release, split-off and merge-out pass negative amounts.
core::LotTransaction insert_lot_transaction(
    Connection& conn, const base::Clock& clock, const base::Uuid& lot_id,
    core::LotTransactionType type, const base::Decimal& quantity, std::string_view reference_type,
    const base::Uuid& reference_id, std::optional<std::int32_t> from_location,
    std::optional<std::int32_t> to_location, std::optional<std::string> reason,
    std::optional<std::string> performed_by) {
  core::LotTransaction t;
  t.id = base::Uuid::new_v4();
  // This is a separate clock.now() call, so the entry's time can differ slightly from the now the
  // caller stamped on the lot.
  t.created_at = clock.now();
  t.lot_id = lot_id;
  t.transaction_type = type;
  t.quantity = quantity;
  t.reference_type = std::string(reference_type);
  t.reference_id = reference_id;
  t.from_location_id = from_location;
  t.to_location_id = to_location;
  t.reason = std::move(reason);
  t.performed_by = std::move(performed_by);
  execute(conn,
          "INSERT INTO lot_transactions (id, lot_id, transaction_type, quantity, reference_type, "
          "reference_id, from_location_id, to_location_id, reason, performed_by, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid_param(t.id), uuid_param(lot_id), std::string(core::enum_text(type)),
           decimal_param(quantity), t.reference_type, uuid_param(reference_id),
           optional_int_param(from_location), optional_int_param(to_location),
           optional_text_param(t.reason), optional_text_param(t.performed_by),
           timestamp_param(t.created_at)});
  return t;
}

// Builds LOT-, the SKU's first six characters upper-cased, a dash, the time in Unix milliseconds,
// a dash and the last eight characters of a fresh v4 UUID. Example: SKU ab-12345 at millisecond
// 1234 gives LOT-AB-123-1234- followed by those eight characters.
std::string generate_lot_number(std::string_view sku, const base::Timestamp& now) {
  // The first six characters, cut at a character boundary.
  std::size_t end = 0;
  // Counts characters, not bytes: each pass takes one lead byte and then skips UTF-8 continuation
  // bytes (top bits 10), so a multibyte character is never cut. Example: a SKU starting with a
  // two-byte letter and then BCDEFG ends the prefix at byte 7, six characters.
  for (int chars = 0; chars < 6 && end < sku.size(); ++chars) {
    ++end;
    while (end < sku.size() && (static_cast<unsigned char>(sku[end]) & 0xC0) == 0x80) ++end;
  }
  // The UUID tail makes two numbers generated in the same millisecond for the same prefix unlikely
  // to match.
  const std::string random = base::Uuid::new_v4().to_string();
  return "LOT-" + base::to_upper(sku.substr(0, end)) + "-" + std::to_string(now.unix_millis()) +
         "-" + random.substr(random.size() - 8);
}

// ---- Lots -------------------------------------------------------------------------------------

core::Lot LotRepository::create_lot(const core::CreateLot& input) {
  // A new lot starts active with remaining equal to produced and nothing reserved or quarantined.
  // The lot row, its received journal entry and, when a location is given, its lot_locations row
  // are written in one immediate transaction, and the returned Lot is the one built here, not read
  // back.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Uuid id = base::Uuid::new_v4();
    const base::Timestamp now = clock_->now();
    core::Lot lot;
    lot.id = id;
    // A supplied lot number is used as given; otherwise one is generated from the SKU and this
    // call's time.
    lot.lot_number = input.lot_number ? *input.lot_number : generate_lot_number(input.sku, now);
    lot.sku = input.sku;
    lot.status = core::LotStatus::kActive;
    lot.quantity_produced = input.quantity;
    lot.quantity_remaining = input.quantity;
    // Without a production date the lot counts as produced at creation time.
    lot.production_date = input.production_date.value_or(now);
    lot.expiration_date = input.expiration_date;
    lot.best_before_date = input.best_before_date;
    lot.supplier_lot = input.supplier_lot;
    lot.supplier_id = input.supplier_id;
    lot.work_order_id = input.work_order_id;
    lot.purchase_order_id = input.purchase_order_id;
    lot.cost_per_unit = input.cost_per_unit;
    if (input.attributes) lot.attributes = *input.attributes;
    lot.notes = input.notes;
    lot.created_at = now;
    lot.updated_at = now;
    execute(conn,
            "INSERT INTO lots (id, lot_number, sku, status, quantity_produced, "
            "quantity_remaining, quantity_reserved, quantity_quarantined, production_date, "
            "expiration_date, best_before_date, supplier_lot, supplier_id, work_order_id, "
            "purchase_order_id, cost_per_unit, attributes, notes, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, '0', '0', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(id), lot.lot_number, lot.sku, std::string("active"),
             decimal_param(input.quantity), decimal_param(input.quantity),
             timestamp_param(lot.production_date), optional_timestamp_param(lot.expiration_date),
             optional_timestamp_param(lot.best_before_date), optional_text_param(lot.supplier_lot),
             optional_uuid_param(lot.supplier_id), optional_uuid_param(lot.work_order_id),
             optional_uuid_param(lot.purchase_order_id), optional_decimal_param(lot.cost_per_unit),
             attributes_json(input.attributes), optional_text_param(lot.notes),
             timestamp_param(now), timestamp_param(now)});
    // The received entry points at the work order when there is one, else the purchase order, else
    // the new lot itself.
    std::string_view reference_type = "lot_creation";
    base::Uuid reference_id = id;
    if (input.work_order_id) {
      reference_type = "work_order";
      reference_id = *input.work_order_id;
    } else if (input.purchase_order_id) {
      reference_type = "purchase_order";
      reference_id = *input.purchase_order_id;
    }
    // Written directly rather than through insert_lot_transaction, so it has no reason or
    // performed_by and shares the lot's created_at.
    execute(conn,
            "INSERT INTO lot_transactions (id, lot_id, transaction_type, quantity, "
            "reference_type, reference_id, to_location_id, created_at) "
            "VALUES (?, ?, 'received', ?, ?, ?, ?, ?)",
            {uuid_param(base::Uuid::new_v4()), uuid_param(id), decimal_param(input.quantity),
             std::string(reference_type), uuid_param(reference_id),
             optional_int_param(input.location_id), timestamp_param(now)});
    // Without a location the quantity is placed nowhere in lot_locations, so a later transfer from
    // any location finds no row for this lot.
    if (input.location_id) {
      execute(conn,
              "INSERT INTO lot_locations (lot_id, location_id, quantity, updated_at) "
              "VALUES (?, ?, ?, ?)",
              {uuid_param(id), int_param(*input.location_id), decimal_param(input.quantity),
               timestamp_param(now)});
    }
    return lot;
  });
}

// Reads one lot on a pooled connection outside any transaction; an unknown id gives none.
std::optional<core::Lot> LotRepository::get_lot(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return read_lot(*conn, id.to_string()); });
}

// An unknown number gives none; when rows exist the first one the query returns is taken.
std::optional<core::Lot> LotRepository::get_lot_by_number(std::string_view lot_number) {
  auto rows =
      query_lots(*pool_, "SELECT * FROM lots WHERE lot_number = ?", {std::string(lot_number)});
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// Writes only the fields set in input, plus updated_at every time; an absent optional leaves its
// column as it is, so nothing can be cleared to NULL here. Quantities are not touched, so nothing
// is journalled, even for a status change.
core::Lot LotRepository::update_lot(const base::Uuid& id, const core::UpdateLot& input) {
  {
    PooledConnection conn = take_connection(*pool_);
    std::string sql = "UPDATE lots SET updated_at = ?";
    std::vector<SqlParam> params{timestamp_param(clock_->now())};
    if (input.status) {
      sql += ", status = ?";
      params.push_back(status_text(*input.status));
    }
    if (input.expiration_date) {
      sql += ", expiration_date = ?";
      params.push_back(timestamp_param(*input.expiration_date));
    }
    if (input.best_before_date) {
      sql += ", best_before_date = ?";
      params.push_back(timestamp_param(*input.best_before_date));
    }
    if (input.cost_per_unit) {
      sql += ", cost_per_unit = ?";
      params.push_back(decimal_param(*input.cost_per_unit));
    }
    if (input.attributes) {
      sql += ", attributes = ?";
      params.push_back(attributes_json(input.attributes));
    }
    if (input.notes) {
      sql += ", notes = ?";
      params.push_back(*input.notes);
    }
    sql += " WHERE id = ?";
    params.push_back(uuid_param(id));
    mapped([&] { execute(*conn, sql, params); });
  }
  // An id with no row updates nothing without error; it only shows up here, as not_found.
  auto lot = get_lot(id);
  if (!lot) throw CommerceError::not_found();
  return std::move(*lot);
}

// Filtered lots, newest first, a page of kDefaultLimit (100) from offset 0 unless the filter sets
// limit or offset.
std::vector<core::Lot> LotRepository::list_lots(const core::LotFilter& filter) {
  // WHERE 1=1 lets each appended condition begin with AND.
  std::string sql = "SELECT * FROM lots WHERE 1=1";
  std::vector<SqlParam> params;
  append_lot_conditions(sql, params, filter);
  sql += " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  params.push_back(int_param(filter.limit.value_or(kDefaultLimit)));
  params.push_back(int_param(filter.offset.value_or(0)));
  return query_lots(*pool_, sql, params);
}

// A lot can be deleted only while its journal holds at most the one received entry create_lot
// writes; any later movement, reservation or quarantine adds a row and blocks deletion.
void LotRepository::delete_lot(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  // The count and the delete in one transaction, so a journal row written in between is seen.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const auto rows =
        query_int64(conn, "SELECT COUNT(*) FROM lot_transactions WHERE lot_id = ?", {id_text});
    // Example: a created lot has 1 row and may go; after one reservation it has 2 and is refused.
    if (rows > 1) {
      throw CommerceError::validation_error("Cannot delete lot with transaction history");
    }
    execute(conn, "DELETE FROM lots WHERE id = ?", {id_text});
  });
}

// ---- Quantities, reservations and transfers ---------------------------------------------------

core::LotTransaction LotRepository::adjust_quantity(const core::AdjustLotQuantity& input) {
  // Adds a signed change to remaining and journals it as adjusted. Example: remaining 10 with
  // change -4 gives 6; change -12 would give -2 and is refused. Status, reserved and quarantined
  // are left as they are.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const core::Lot lot = lot_or_validation(conn, input.lot_id);
    const base::Timestamp now = clock_->now();
    const base::Decimal remaining = add(lot.quantity_remaining, input.quantity_change);
    if (remaining.is_negative()) {
      throw CommerceError::validation_error("Cannot reduce quantity below zero");
    }
    execute(conn, "UPDATE lots SET quantity_remaining = ?, updated_at = ? WHERE id = ?",
            {decimal_param(remaining), timestamp_param(now), uuid_param(lot.id)});
    // Without a reference the entry is filed under manual_adjustment pointing at the lot itself;
    // the location is recorded as the destination.
    return insert_lot_transaction(conn, *clock_, lot.id, Type::kAdjusted, input.quantity_change,
                                  input.reference_type.value_or("manual_adjustment"),
                                  input.reference_id.value_or(lot.id), std::nullopt,
                                  input.location_id, input.reason, input.performed_by);
  });
}

core::LotTransaction LotRepository::consume_quantity(const core::ConsumeLotQuantity& input) {
  // A negative consumption would add to the lot.
  if (!(input.quantity > base::Decimal())) {
    throw CommerceError::validation_error("Consume quantity must be positive");
  }
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const core::Lot lot = lot_or_validation(conn, input.lot_id);
    const base::Decimal available = lot.available_quantity();
    // Only an active lot can be consumed; any other status reports insufficient stock with the
    // current available figure rather than a status error.
    if (lot.status != core::LotStatus::kActive || input.quantity > available) {
      throw insufficient(lot, input.quantity, available);
    }
    const base::Timestamp now = clock_->now();
    const base::Decimal remaining = sub(lot.quantity_remaining, input.quantity);
    // Example: remaining 5, consume 5 leaves 0 and marks the lot consumed; consume 3 leaves 2 and
    // it stays active. The reserved quantity is not changed.
    const auto status =
        remaining > base::Decimal() ? core::LotStatus::kActive : core::LotStatus::kConsumed;
    execute(conn,
            "UPDATE lots SET quantity_remaining = ?, status = ?, updated_at = ? WHERE id = ?",
            {decimal_param(remaining), status_text(status), timestamp_param(now),
             uuid_param(lot.id)});
    // Journalled as a negative quantity, with the location as the source.
    return insert_lot_transaction(conn, *clock_, lot.id, Type::kConsumed, -input.quantity,
                                  input.reference_type, input.reference_id, input.location_id,
                                  std::nullopt, std::nullopt, input.performed_by);
  });
}

base::Uuid LotRepository::reserve_quantity(const core::ReserveLotQuantity& input) {
  // A negative reservation would free reserved quantity.
  if (!(input.quantity > base::Decimal())) {
    throw CommerceError::validation_error("Reserve quantity must be positive");
  }
  // Reserving takes nothing out of remaining: it raises quantity_reserved and records a
  // reservation row whose id is returned for release or confirm.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const core::Lot lot = lot_or_validation(conn, input.lot_id);
    const base::Decimal available = lot.available_quantity();
    if (lot.status != core::LotStatus::kActive || input.quantity > available) {
      throw insufficient(lot, input.quantity, available);
    }
    const base::Uuid id = base::Uuid::new_v4();
    const base::Timestamp now = clock_->now();
    SqlParam expires = nullptr;
    // The expiry is given in seconds from now; a result outside the timestamp range is refused,
    // and without it expires_at stays NULL.
    if (input.expires_in_seconds) {
      auto at = now.checked_add_seconds(*input.expires_in_seconds);
      if (!at) throw CommerceError::validation_error("Reservation expiry is out of range");
      expires = timestamp_param(*at);
    }
    execute(conn,
            "INSERT INTO lot_reservations (id, lot_id, quantity, reference_type, reference_id, "
            "reserved_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(id), uuid_param(lot.id), decimal_param(input.quantity),
             input.reference_type, uuid_param(input.reference_id), timestamp_param(now), expires});
    // The new reserved quantity is computed from the value read at the start of this same
    // transaction.
    execute(conn, "UPDATE lots SET quantity_reserved = ?, updated_at = ? WHERE id = ?",
            {decimal_param(add(lot.quantity_reserved, input.quantity)), timestamp_param(now),
             uuid_param(lot.id)});
    insert_lot_transaction(conn, *clock_, lot.id, Type::kReserved, input.quantity,
                           input.reference_type, input.reference_id, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt);
    return id;
  });
}

// Stamps released_at, lowers reserved by the reservation's quantity (floored at zero) and journals
// a negative released entry under the reservation's own reference; remaining is unchanged.
void LotRepository::release_reservation(const base::Uuid& reservation_id) {
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const OpenReservation r = open_reservation(conn, reservation_id);
    const base::Timestamp now = clock_->now();
    execute(conn, "UPDATE lot_reservations SET released_at = ? WHERE id = ?",
            {timestamp_param(now), r.id});
    const auto lot = read_lot(conn, r.lot_id.to_string());
    if (!lot) throw CommerceError::not_found();
    execute(conn, "UPDATE lots SET quantity_reserved = ?, updated_at = ? WHERE id = ?",
            {decimal_param(floor_zero(sub(lot->quantity_reserved, r.quantity))),
             timestamp_param(now), uuid_param(lot->id)});
    insert_lot_transaction(conn, *clock_, lot->id, Type::kReleased, -r.quantity, r.reference_type,
                           r.reference_id, std::nullopt, std::nullopt,
                           std::string("Reservation released"), std::nullopt);
  });
}

// Turns a reservation into consumption: reserved and remaining both drop by its quantity and the
// journal records it as consumed, so trace lists it among usages. Example: remaining 10, reserved
// 4, reservation 4 gives remaining 6 and reserved 0.
void LotRepository::confirm_reservation(const base::Uuid& reservation_id) {
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const OpenReservation r = open_reservation(conn, reservation_id);
    const base::Timestamp now = clock_->now();
    execute(conn, "UPDATE lot_reservations SET confirmed_at = ? WHERE id = ?",
            {timestamp_param(now), r.id});
    const auto lot = read_lot(conn, r.lot_id.to_string());
    if (!lot) throw CommerceError::not_found();
    // The check is against remaining alone, and the lot's status is not consulted.
    if (lot->quantity_remaining < r.quantity) {
      throw insufficient(*lot, r.quantity, lot->quantity_remaining);
    }
    // Unlike consume_quantity, this leaves the lot's status as it is even when remaining reaches
    // zero.
    execute(conn,
            "UPDATE lots SET quantity_reserved = ?, quantity_remaining = ?, updated_at = ? WHERE "
            "id = ?",
            {decimal_param(floor_zero(sub(lot->quantity_reserved, r.quantity))),
             decimal_param(sub(lot->quantity_remaining, r.quantity)), timestamp_param(now),
             uuid_param(lot->id)});
    insert_lot_transaction(conn, *clock_, lot->id, Type::kConsumed, -r.quantity, r.reference_type,
                           r.reference_id, std::nullopt, std::nullopt,
                           std::string("Reservation confirmed"), std::nullopt);
  });
}

// Moves quantity between two lot_locations rows of one lot; the lot's own totals stay as they are.
// The move is journalled as transferred, with the lot as its own reference and both locations
// recorded.
core::LotTransaction LotRepository::transfer_quantity(const core::TransferLotQuantity& input) {
  if (!(input.quantity > base::Decimal())) {
    throw CommerceError::validation_error("Transfer quantity must be positive");
  }
  const std::string lot = input.lot_id.to_string();
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    const auto source = lot_location_quantity(conn, lot, input.from_location_id);
    // No row at the source is its own error, separate from a row that holds too little.
    if (!source) {
      throw CommerceError::validation_error("Lot " + lot + " has no quantity at source location " +
                                            std::to_string(input.from_location_id));
    }
    // Moving exactly what the source holds is allowed; the source row stays, holding zero.
    if (*source < input.quantity) {
      throw CommerceError::validation_error(
          "Insufficient quantity at source location " + std::to_string(input.from_location_id) +
          ": requested " + input.quantity.to_string() + ", available " + source->to_string());
    }
    execute(conn,
            "UPDATE lot_locations SET quantity = ?, updated_at = ? WHERE lot_id = ? AND "
            "location_id = ?",
            {decimal_param(sub(*source, input.quantity)), timestamp_param(now), lot,
             int_param(input.from_location_id)});
    // Read after the source update, so moving to the same location reads the reduced amount and
    // adds it back. Example: source 10, move 4 to itself: the source becomes 6, then the
    // destination reads 6 and writes 10.
    const auto destination = lot_location_quantity(conn, lot, input.to_location_id);
    // Upsert: a destination with no row gets one holding the moved quantity, and an existing row
    // gets the sum computed above.
    execute(conn,
            "INSERT INTO lot_locations (lot_id, location_id, quantity, updated_at) VALUES (?, ?, "
            "?, ?) ON CONFLICT(lot_id, location_id) DO UPDATE SET quantity = excluded.quantity, "
            "updated_at = excluded.updated_at",
            {lot, int_param(input.to_location_id),
             decimal_param(destination ? add(*destination, input.quantity) : input.quantity),
             timestamp_param(now)});
    return insert_lot_transaction(conn, *clock_, input.lot_id, Type::kTransferred, input.quantity,
                                  "transfer", input.lot_id, input.from_location_id,
                                  input.to_location_id, input.reason, input.performed_by);
  });
}

// ---- Split and merge --------------------------------------------------------------------------

core::Lot LotRepository::split_lot(const core::SplitLot& input) {
  // A negative split would add to the source.
  if (!(input.quantity > base::Decimal())) {
    throw CommerceError::validation_error("Split quantity must be positive");
  }
  // The new id is chosen before the transaction so the new lot can be read back after it finishes.
  const base::Uuid new_id = base::Uuid::new_v4();
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const core::Lot source = lot_or_validation(conn, input.lot_id);
    // Reserved goods stay in the source, where their reservation can still be confirmed.
    if (sub(source.quantity_remaining, source.quantity_reserved) < input.quantity) {
      throw CommerceError::validation_error("Insufficient quantity to split");
    }
    // Example: LOT-A split without a new number becomes LOT-A-SPLIT.
    const std::string number =
        input.new_lot_number ? *input.new_lot_number : source.lot_number + "-SPLIT";
    const base::Timestamp now = clock_->now();
    SqlParam notes = nullptr;
    // Notes are set only when given, prefixed with the source lot number; otherwise the new lot's
    // notes are NULL.
    if (input.notes) notes = "Split from " + source.lot_number + ": " + *input.notes;
    // INSERT ... SELECT copies SKU, status, dates, supplier and order links, cost and attributes
    // from the source row; the new lot's produced and remaining are the split quantity, with
    // nothing reserved or quarantined.
    execute(conn,
            "INSERT INTO lots (id, lot_number, sku, status, quantity_produced, "
            "quantity_remaining, quantity_reserved, quantity_quarantined, production_date, "
            "expiration_date, best_before_date, supplier_lot, supplier_id, work_order_id, "
            "purchase_order_id, cost_per_unit, attributes, notes, created_at, updated_at) "
            "SELECT ?, ?, sku, status, ?, ?, '0', '0', production_date, expiration_date, "
            "best_before_date, supplier_lot, supplier_id, work_order_id, purchase_order_id, "
            "cost_per_unit, attributes, ?, ?, ? FROM lots WHERE id = ?",
            {uuid_param(new_id), number, decimal_param(input.quantity),
             decimal_param(input.quantity), notes, timestamp_param(now), timestamp_param(now),
             uuid_param(source.id)});
    // Only the source's remaining drops; its reserved quantity and status stay. Example: remaining
    // 10 and reserved 3 allow a split of up to 7, leaving remaining 3.
    execute(conn, "UPDATE lots SET quantity_remaining = ?, updated_at = ? WHERE id = ?",
            {decimal_param(sub(source.quantity_remaining, input.quantity)), timestamp_param(now),
             uuid_param(source.id)});
    // Both sides are journalled under lot_split, each referencing the other lot: a negative split
    // entry on the source and a received entry on the new lot.
    insert_lot_transaction(conn, *clock_, source.id, Type::kSplit, -input.quantity, "lot_split",
                           new_id, std::nullopt, std::nullopt, input.notes, std::nullopt);
    insert_lot_transaction(conn, *clock_, new_id, Type::kReceived, input.quantity, "lot_split",
                           source.id, std::nullopt, std::nullopt,
                           "Split from lot " + source.lot_number, std::nullopt);
  });
  auto lot = get_lot(new_id);
  if (!lot) throw CommerceError::not_found();
  return std::move(*lot);
}

core::Lot LotRepository::merge_lots(const core::MergeLots& input) {
  // Duplicate ids pass this size check and are caught by the set comparison below.
  if (input.lot_ids.size() < 2) {
    throw CommerceError::validation_error("Need at least 2 lots to merge");
  }
  // Counted twice, a lot listed twice would create stock.
  if (std::set<base::Uuid>(input.lot_ids.begin(), input.lot_ids.end()).size() !=
      input.lot_ids.size()) {
    throw CommerceError::validation_error("Cannot merge a lot with itself");
  }
  const base::Uuid new_id = base::Uuid::new_v4();
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    std::vector<core::Lot> sources;
    base::Decimal total;
    // Every listed lot is read in order inside the transaction; a missing one stops the whole
    // merge.
    for (const auto& id : input.lot_ids) {
      auto lot = read_lot(conn, id.to_string());
      if (!lot) throw CommerceError::validation_error("Lot " + id.to_string() + " not found");
      // The first lot read fixes the SKU that every later one must match.
      if (!sources.empty() && lot->sku != sources.front().sku) {
        throw CommerceError::validation_error("Cannot merge lots with different SKUs");
      }
      // The new active lot would set held quantity free.
      if (!lot->quantity_reserved.is_zero() || !lot->quantity_quarantined.is_zero()) {
        throw CommerceError::validation_error("Cannot merge lot " + lot->lot_number +
                                              ": reserved or quarantined quantity cannot be "
                                              "merged");
      }
      // The merged total is the sum of remaining: lots holding 4 and 6 give a new lot that
      // produced and holds 10.
      total = add(total, lot->quantity_remaining);
      sources.push_back(std::move(*lot));
    }
    // The default number is MERGED- followed by the time digits of a fresh clock.now() call, not
    // the now above.
    const std::string number = input.new_lot_number ? *input.new_lot_number
                                                    : "MERGED-" + utc_digits(clock_->now());
    // Production date, expiry dates and cost come from the first listed lot only; supplier and
    // order links are not carried over and attributes are written as {}.
    const core::Lot& first = sources.front();
    SqlParam notes = nullptr;
    if (input.notes) notes = "Merged lots: " + *input.notes;
    execute(conn,
            "INSERT INTO lots (id, lot_number, sku, status, quantity_produced, "
            "quantity_remaining, quantity_reserved, quantity_quarantined, production_date, "
            "expiration_date, best_before_date, cost_per_unit, attributes, notes, created_at, "
            "updated_at) VALUES (?, ?, ?, 'active', ?, ?, '0', '0', ?, ?, ?, ?, '{}', ?, ?, ?)",
            {uuid_param(new_id), number, first.sku, decimal_param(total), decimal_param(total),
             timestamp_param(first.production_date),
             optional_timestamp_param(first.expiration_date),
             optional_timestamp_param(first.best_before_date),
             optional_decimal_param(first.cost_per_unit), notes, timestamp_param(now),
             timestamp_param(now)});
    // Each source is emptied and marked consumed whatever its status, and journalled as a negative
    // merged entry of its whole remaining that points at the new lot.
    for (const auto& s : sources) {
      execute(conn,
              "UPDATE lots SET status = 'consumed', quantity_remaining = '0', updated_at = ? "
              "WHERE id = ?",
              {timestamp_param(now), uuid_param(s.id)});
      insert_lot_transaction(conn, *clock_, s.id, Type::kMerged, -s.quantity_remaining,
                             "lot_merge", new_id, std::nullopt, std::nullopt,
                             "Merged into lot " + number, std::nullopt);
    }
    // The new lot's received entry references the first source.
    insert_lot_transaction(conn, *clock_, new_id, Type::kReceived, total, "lot_merge", first.id,
                           std::nullopt, std::nullopt, std::string("Created from merge"),
                           std::nullopt);
  });
  auto lot = get_lot(new_id);
  if (!lot) throw CommerceError::not_found();
  return std::move(*lot);
}

// ---- Quarantine, journal and locations --------------------------------------------------------

core::Lot LotRepository::quarantine(const base::Uuid& id, const std::string& reason) {
  // Sets the status to quarantine and adds the lot's free quantity to quarantined: available 7
  // with quarantined 0 gives quarantined 7. Remaining is not reduced.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const auto lot = read_lot(conn, id.to_string());
    if (!lot) throw CommerceError::not_found();
    const base::Timestamp now = clock_->now();
    // Only what is free goes into quarantine; a shortfall never frees quarantined goods.
    base::Decimal added = lot->available_quantity();
    if (added.is_negative()) added = base::Decimal();
    execute(conn,
            "UPDATE lots SET status = ?, quantity_quarantined = ?, updated_at = ? WHERE id = ?",
            {status_text(core::LotStatus::kQuarantine),
             decimal_param(add(lot->quantity_quarantined, added)), timestamp_param(now),
             uuid_param(id)});
    // The journal holds the amount added, which is zero when nothing was free.
    insert_lot_transaction(conn, *clock_, id, Type::kQuarantined, added, "quarantine", id,
                           std::nullopt, std::nullopt, reason, std::nullopt);
  });
  auto lot = get_lot(id);
  if (!lot) throw CommerceError::not_found();
  return std::move(*lot);
}

core::Lot LotRepository::release_quarantine(const base::Uuid& id) {
  // Returns the lot to active whatever its status was, clears quarantined in full and journals the
  // amount that was held.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    base::Decimal quarantined;
    {
      auto st = conn.prepare("SELECT quantity_quarantined FROM lots WHERE id = ?");
      st.bind_text(1, id.to_string());
      // A missing lot raises the no-rows SqliteError inside the transaction, where the other
      // methods here throw not_found.
      if (!st.step()) throw SqliteError::no_rows();
      quarantined = parse_decimal_field(read_text_column(st, "quantity_quarantined"), kLotLabel,
                                        "quantity_quarantined");
    }
    execute(conn,
            "UPDATE lots SET status = 'active', quantity_quarantined = '0', updated_at = ? WHERE "
            "id = ?",
            {timestamp_param(now), uuid_param(id)});
    insert_lot_transaction(conn, *clock_, id, Type::kQuarantineReleased, quarantined,
                           "quarantine_release", id, std::nullopt, std::nullopt,
                           std::string("Released from quarantine"), std::nullopt);
  });
  auto lot = get_lot(id);
  if (!lot) throw CommerceError::not_found();
  return std::move(*lot);
}

// Newest first, at most limit rows, the limit coming from the caller.
std::vector<core::LotTransaction> LotRepository::get_transactions(const base::Uuid& lot_id,
                                                                  std::uint32_t limit) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM lot_transactions WHERE lot_id = ? ORDER BY created_at DESC LIMIT ?");
    st.bind_text(1, lot_id.to_string());
    st.bind_int64(2, limit);
    std::vector<core::LotTransaction> out;
    while (st.step()) out.push_back(read_lot_transaction_row(st));
    return out;
  });
}

// None when the lot has no row at that location, as opposed to a row holding zero.
std::optional<base::Decimal> LotRepository::quantity_at_location(const base::Uuid& lot_id,
                                                                 std::int32_t location_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return lot_location_quantity(*conn, lot_id.to_string(), location_id); });
}

// Every location row of the lot, including rows a transfer has brought to zero, with no ORDER BY.
std::vector<core::LotLocation> LotRepository::get_locations(const base::Uuid& lot_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT lot_id, location_id, quantity, updated_at FROM lot_locations WHERE lot_id = ?");
    st.bind_text(1, lot_id.to_string());
    std::vector<core::LotLocation> out;
    while (st.step()) {
      core::LotLocation l;
      l.lot_id = parse_uuid_text(read_text_column(st, "lot_id"), kLocationLabel, "lot_id");
      l.location_id = read_int32_column(st, "location_id");
      l.quantity = parse_decimal_text(read_text_column(st, "quantity"), kLocationLabel, "quantity");
      l.updated_at =
          parse_datetime_value(read_text_column(st, "updated_at"), kLocationLabel, "updated_at");
      out.push_back(std::move(l));
    }
    return out;
  });
}

// ---- Certificates and expiry ------------------------------------------------------------------

core::LotCertificate LotRepository::add_certificate(const core::CreateLotCertificate& input) {
  // The returned certificate is the input plus a new id and the clock's time, built here and
  // inserted as is rather than read back.
  core::LotCertificate c;
  c.id = base::Uuid::new_v4();
  c.lot_id = input.lot_id;
  c.certificate_type = input.certificate_type;
  c.certificate_number = input.certificate_number;
  c.document_url = input.document_url;
  c.issued_by = input.issued_by;
  c.issued_at = input.issued_at;
  c.expires_at = input.expires_at;
  c.notes = input.notes;
  c.created_at = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn,
            "INSERT INTO lot_certificates (id, lot_id, certificate_type, certificate_number, "
            "document_url, issued_by, issued_at, expires_at, notes, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(c.id), uuid_param(c.lot_id),
             std::string(core::enum_text(c.certificate_type)),
             optional_text_param(c.certificate_number), optional_text_param(c.document_url),
             optional_text_param(c.issued_by), optional_timestamp_param(c.issued_at),
             optional_timestamp_param(c.expires_at), optional_text_param(c.notes),
             timestamp_param(c.created_at)});
  });
  return c;
}

// Newest first by creation time.
std::vector<core::LotCertificate> LotRepository::get_certificates(const base::Uuid& lot_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM lot_certificates WHERE lot_id = ? ORDER BY created_at DESC");
    st.bind_text(1, lot_id.to_string());
    std::vector<core::LotCertificate> out;
    while (st.step()) out.push_back(read_lot_certificate_row(st));
    return out;
  });
}

// An unknown id matches no row, and this code raises no error for it.
void LotRepository::delete_certificate(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM lot_certificates WHERE id = ?", {id.to_string()}); });
}

// Active lots whose expiration lies after now and no later than days_ahead days ahead; lots
// already expired are left to expired_lots.
std::vector<core::Lot> LotRepository::expiring_lots(std::int32_t days_ahead) {
  const base::Timestamp now = clock_->now();
  // Widened to 64 bits before multiplying, so a large day count cannot overflow int32;
  // checked_add_seconds then refuses a result outside the timestamp range. Example: 7 days is
  // 604,800 seconds. A negative count puts the cutoff before now, and no row can match.
  const auto cutoff = now.checked_add_seconds(static_cast<std::int64_t>(days_ahead) * 86'400);
  if (!cutoff) throw CommerceError::validation_error("Expiry cutoff is out of range");
  // Both bounds in the writer's form, so the stored texts compare in time order.
  return query_lots(*pool_,
                    "SELECT * FROM lots WHERE status = 'active' AND expiration_date IS NOT NULL "
                    "AND expiration_date <= ? AND expiration_date > ? "
                    "ORDER BY expiration_date ASC",
                    {timestamp_param(*cutoff), timestamp_param(now)});
}

// Active lots whose expiration is at or before now, soonest first; their status is not changed
// here.
std::vector<core::Lot> LotRepository::expired_lots() {
  return query_lots(*pool_,
                    "SELECT * FROM lots WHERE status = 'active' AND expiration_date IS NOT NULL "
                    "AND expiration_date <= ? ORDER BY expiration_date ASC",
                    {timestamp_param(clock_->now())});
}

// ---- Lookups, trace and batches ---------------------------------------------------------------

std::vector<core::Lot> LotRepository::get_lots_by_sku(std::string_view sku) {
  // Active lots of the SKU with something remaining, through list_lots, so the result is one page
  // of at most 100 from offset 0.
  core::LotFilter f;
  f.sku = std::string(sku);
  f.status = core::LotStatus::kActive;
  f.has_remaining = true;
  return list_lots(f);
}

// Origins come from the lot's purchase order and work order links, each stamped with the lot's
// produced quantity and creation time; usages come from its consumed and shipped journal rows,
// oldest first.
core::LotTrace LotRepository::trace(const base::Uuid& id) {
  auto lot = get_lot(id);
  if (!lot) throw CommerceError::not_found();
  core::LotTrace t;
  t.lot = std::move(*lot);
  auto origin = [&](core::LotTraceKind kind, const base::Uuid& ref) {
    core::LotTraceEntry e;
    e.kind = kind;
    e.reference_id = ref;
    e.lot_number = t.lot.lot_number;
    e.quantity = t.lot.quantity_produced;
    e.occurred_at = t.lot.created_at;
    t.origins.push_back(std::move(e));
  };
  // A lot with both links gets two origins, purchase order first; one with neither gets none.
  if (t.lot.purchase_order_id) origin(core::LotTraceKind::kPurchaseOrder, *t.lot.purchase_order_id);
  if (t.lot.work_order_id) origin(core::LotTraceKind::kWorkOrder, *t.lot.work_order_id);
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    auto st = conn->prepare(
        "SELECT transaction_type, reference_type, reference_id, quantity, created_at FROM "
        "lot_transactions WHERE lot_id = ? AND transaction_type IN ('consumed', 'shipped') "
        "ORDER BY created_at ASC");
    st.bind_text(1, id.to_string());
    while (st.step()) {
      core::LotTraceEntry e;
      const std::string ref = read_text_column(st, "reference_type");
      // The reference type picks the kind; any type other than work_order, order or shipment
      // counts as other.
      e.kind = ref == "work_order" ? core::LotTraceKind::kWorkOrder
               : ref == "order"    ? core::LotTraceKind::kOrder
               : ref == "shipment" ? core::LotTraceKind::kShipment
                                   : core::LotTraceKind::kOther;
      e.reference_id = parse_uuid_text(read_text_column(st, "reference_id"), kTxLabel,
          "reference_id");
      // Quantities are taken as journalled, so consumed rows written in this file show up
      // negative.
      e.quantity = parse_decimal_text(read_text_column(st, "quantity"), kTxLabel, "quantity");
      e.occurred_at =
          parse_datetime_value(read_text_column(st, "created_at"), kTxLabel, "created_at");
      e.lot_number = t.lot.lot_number;
      t.usages.push_back(std::move(e));
    }
  });
  return t;
}

// The same conditions as list_lots with no limit or offset, so every match is counted.
std::int64_t LotRepository::count_lots(const core::LotFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM lots WHERE 1=1";
  std::vector<SqlParam> params;
  append_lot_conditions(sql, params, filter);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

// Each input is created in its own transaction; a CommerceError records the failure with its index
// and the loop goes on, so lots created earlier stay. Any other exception leaves the loop.
BatchResult<core::Lot> LotRepository::create_lots_batch(
    const std::vector<core::CreateLot>& inputs) {
  BatchResult<core::Lot> result;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      result.add_success(create_lot(inputs[i]));
    } catch (const CommerceError& e) {
      result.add_failure(e, i);
    }
  }
  return result;
}

// Unknown ids are skipped, so the result can be shorter than ids and positions need not line up;
// each lookup takes its own pooled connection.
std::vector<core::Lot> LotRepository::get_lots_batch(const std::vector<base::Uuid>& ids) {
  std::vector<core::Lot> out;
  for (const auto& id : ids) {
    if (auto lot = get_lot(id)) out.push_back(std::move(*lot));
  }
  return out;
}

}  // namespace veltrane::db
