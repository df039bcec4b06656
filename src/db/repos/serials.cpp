/*
 * Stores serialized units in serial_numbers, their audit trail in serial_history and holds on them
 * in serial_reservations. Lifecycle operations go through run_event, which reads the unit inside
 * an immediate transaction, lets the caller update it and write one history row stamped with the
 * same time, then reads the unit again through get once the transaction is done. Reserving moves a
 * unit to reserved, and releasing returns it to available only if it is still reserved. list and
 * count share serial_conditions so their filters agree, and trace gathers history, product name,
 * lot and warranty through separate queries and repositories.
 */
#include "db/repos/serials.h"

#include <algorithm>
#include <cstdio>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/lots.h"
#include "db/repos/warranties.h"
#include "db/statement_builders.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
using core::SerialStatus;
namespace json = base::json;

namespace {

// Table labels used by the column parsers when a stored value fails to convert.
constexpr std::string_view kSerialLabel = "serial";
constexpr std::string_view kReservationLabel = "serial_reservation";
// Page size for list and get_history when the filter gives none; get_available_serials takes its
// limit from the caller instead.
constexpr std::uint32_t kDefaultLimit = 100;

// Enum text as an owned string, the form bound as a status parameter and written into history
// rows.
std::string text_of(SerialStatus s) { return std::string(core::enum_text(s)); }

// One serial_history row; columns left empty are stored as NULL.
struct HistoryRow {
  // serial_id, event_type and both statuses are always written as given; the optional members
  // become NULL when empty.
  std::string serial_id;
  std::string event_type;
  std::string from_status;
  std::string to_status;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::int32_t> from_location_id;
  std::optional<std::int32_t> to_location_id;
  std::optional<base::Uuid> from_owner_id;
  std::optional<base::Uuid> to_owner_id;
  std::optional<std::string> performed_by;
  std::optional<std::string> notes;
};

// Each history row gets a fresh id; the caller passes its own time so the row carries the same
// timestamp as the unit change it records.
void insert_history(Connection& conn, const HistoryRow& h, const std::string& time) {
  execute(conn,
          "INSERT INTO serial_history (id, serial_id, event_type, reference_type, reference_id, "
          "from_status, to_status, from_location_id, to_location_id, from_owner_id, "
          "to_owner_id, performed_by, notes, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid_param(base::Uuid::new_v4()), h.serial_id, h.event_type,
           optional_text_param(h.reference_type), optional_uuid_param(h.reference_id),
           h.from_status, h.to_status, optional_int_param(h.from_location_id),
           optional_int_param(h.to_location_id), optional_uuid_param(h.from_owner_id),
           optional_uuid_param(h.to_owner_id), optional_text_param(h.performed_by),
           optional_text_param(h.notes), time});
}

// Empty when no unit has this id, leaving the caller to decide whether that is an error.
std::optional<core::SerialNumber> read_unit(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM serial_numbers WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_serial_number(st);
}

// Turns a missing unit into CommerceError::not_found, for operations that cannot continue without
// it.
core::SerialNumber unit_or_not_found(Connection& conn, const std::string& id) {
  auto unit = read_unit(conn, id);
  if (!unit) throw CommerceError::not_found();
  return std::move(*unit);
}

// A missing reservation is reported as CommerceError::not_found, the same error as a missing unit.
core::SerialReservation get_reservation(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM serial_reservations WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) throw CommerceError::not_found();
  return read_serial_reservation(st);
}

// Absent attributes are stored as the JSON text null, not as SQL NULL.
std::string attributes_text(const std::optional<json::Value>& v) {
  return v ? json::write_compact(*v) : std::string("null");
}

// A lifecycle event: read the unit, check it, update it and write its history row, all under
// the write lock; the unit is read back afterwards.
template <class Event>
core::SerialNumber run_event(SerialRepository& repo, ConnectionPool& pool, const base::Clock& clock,
                             const base::Uuid& id, Event&& event) {
  // The unit handed to the event is its state before the change, which is where the from_status,
  // from_location_id and from_owner_id of each history row come from.
  const std::string id_text = id.to_string();
  with_immediate_transaction(pool, [&](Connection& conn) {
    // The time is read inside the transaction, so the unit update and its history row share one
    // timestamp.
    const std::string time = datetime_to_rfc3339(clock.now());
    const core::SerialNumber unit = unit_or_not_found(conn, id_text);
    event(conn, unit, time);
  });
  // Read back through get after the transaction has finished, so the caller gets the stored row;
  // if it is gone by then, not_found is thrown.
  auto unit = repo.get(id);
  if (!unit) throw CommerceError::not_found();
  return std::move(*unit);
}

// Changes only status and updated_at; owner, location and the dated columns stay as they are.
void set_status(Connection& conn, const std::string& id, SerialStatus status,
                const std::string& time) {
  execute(conn, "UPDATE serial_numbers SET status = ?, updated_at = ? WHERE id = ?",
          {text_of(status), time, id});
}

// Fills what every event needs: from_status is the status before the event and to_status the
// target, so an event that keeps the status records the same value twice.
HistoryRow history(const core::SerialNumber& unit, core::SerialEventType type, SerialStatus to) {
  HistoryRow h;
  h.serial_id = unit.id.to_string();
  h.event_type = std::string(core::enum_text(type));
  h.from_status = text_of(unit.status);
  h.to_status = text_of(to);
  return h;
}

}  // namespace

// Strips the hyphens from a new random UUID, keeps the first 12 hex digits and uppercases them: a
// UUID starting 1a2b3c4d-5e6f gives SN-1A2B3C4D5E6F, always 15 characters.
std::string generate_serial_number() {
  std::string hex;
  for (char c : base::Uuid::new_v4().to_string()) {
    if (c != '-') hex += c;
  }
  return "SN-" + base::to_upper(hex.substr(0, 12));
}

core::SerialNumber read_serial_number(const Statement& row) {
  // An empty string in a UUID column is treated as absent before parsing, so it reads as no value
  // instead of failing.
  auto optional_uuid = [&](std::string_view column) {
    auto text = read_optional_text_column(row, column);
    if (text && text->empty()) text.reset();
    return parse_optional_uuid_text(text, kSerialLabel, column);
  };
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column), kSerialLabel,
                                         column);
  };
  core::SerialNumber s;
  s.id = parse_uuid_text(read_text_column(row, "id"), kSerialLabel, "id");
  s.serial = read_text_column(row, "serial");
  s.sku = read_text_column(row, "sku");
  s.status = parse_enum_column<SerialStatus>(read_text_column(row, "status"), kSerialLabel,
      "status");
  s.lot_id = optional_uuid("lot_id");
  s.lot_number = read_optional_text_column(row, "lot_number");
  // The location is read by column index through the int32 reader, NULL giving no value.
  s.current_location_id = read_optional_int32_at(row, row.column_index("current_location_id"));
  s.current_owner_id = optional_uuid("current_owner_id");
  s.current_owner_type = read_optional_text_column(row, "current_owner_type");
  s.warranty_id = optional_uuid("warranty_id");
  s.manufactured_at = optional_time("manufactured_at");
  s.received_at = optional_time("received_at");
  s.sold_at = optional_time("sold_at");
  s.activated_at = optional_time("activated_at");
  s.last_service_at = optional_time("last_service_at");
  s.notes = read_optional_text_column(row, "notes");
  auto attributes = read_optional_text_column(row, "attributes");
  // Attributes are parsed only when the column holds non-empty text; NULL or empty text leaves
  // them unset.
  if (attributes && !attributes->empty()) {
    s.attributes = parse_json_value_text(*attributes, kSerialLabel, "attributes");
  }
  s.created_at = parse_datetime_value(read_text_column(row, "created_at"), kSerialLabel,
      "created_at");
  s.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kSerialLabel,
      "updated_at");
  return s;
}

core::SerialReservation read_serial_reservation(const Statement& row) {
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column),
                                         kReservationLabel, column);
  };
  core::SerialReservation r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kReservationLabel, "id");
  r.serial_id = parse_uuid_text(read_text_column(row, "serial_id"), kReservationLabel, "serial_id");
  r.reference_type = read_text_column(row, "reference_type");
  r.reference_id =
      parse_uuid_text(read_text_column(row, "reference_id"), kReservationLabel, "reference_id");
  r.reserved_by = read_optional_text_column(row, "reserved_by");
  r.reserved_at =
      parse_datetime_value(read_text_column(row, "reserved_at"), kReservationLabel, "reserved_at");
  r.expires_at = optional_time("expires_at");
  r.confirmed_at = optional_time("confirmed_at");
  r.released_at = optional_time("released_at");
  return r;
}

// ---- Units ------------------------------------------------------------------------------------

core::SerialNumber SerialRepository::create(const core::CreateSerialNumber& input) {
  // The id and timestamp are fixed before the insert; the new unit always starts as available, and
  // no history row is written here.
  const base::Uuid id = base::Uuid::new_v4();
  const std::string time = datetime_to_rfc3339(clock_->now());
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // insert_numbered is given the caller's serial, if any, and a generator of SN- numbers; the
      // insert lambda runs with the number it hands over.
      insert_numbered(
          "serial_numbers.serial", input.serial, [&] { return generate_serial_number(); },
          [&](const std::string& number) {
            execute(
                *conn,
                "INSERT INTO serial_numbers (id, serial, sku, status, lot_id, lot_number, "
                "current_location_id, manufactured_at, notes, attributes, created_at, updated_at) "
                "VALUES (?, ?, ?, 'available', ?, ?, ?, ?, ?, ?, ?, ?)",
                {uuid_param(id), number, input.sku, optional_uuid_param(input.lot_id),
                 optional_text_param(input.lot_number),
                 optional_int_param(input.current_location_id),
                 optional_timestamp_param(input.manufactured_at), optional_text_param(input.notes),
                 attributes_text(input.attributes), time, time});
          });
    });
  }
  // The pooled connection was released at the closing brace above, before get takes one for the
  // read back.
  auto unit = get(id);
  if (!unit) throw CommerceError::not_found();
  return std::move(*unit);
}

std::vector<core::SerialNumber> SerialRepository::create_bulk(
    const core::BulkCreateSerialNumbers& input) {
  // Negative counts are refused before any transaction; a count of 0 inserts nothing and returns
  // an empty vector.
  if (input.count < 0) throw CommerceError::validation_error("Serial count cannot be negative");
  // All units and their history rows are inserted in one immediate transaction and share one
  // created_at text.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string time = datetime_to_rfc3339(clock_->now());
    std::vector<core::SerialNumber> out;
    // The reservation is capped at 4096, so a very large count does not preallocate its whole
    // result up front.
    out.reserve(static_cast<std::size_t>(std::min(input.count, 4096)));
    for (std::int32_t n = 1; n <= input.count; ++n) {
      core::SerialNumber s;
      s.id = base::Uuid::new_v4();
      std::optional<std::string> chosen;
      if (input.serial_prefix) {
        char digits[16];
        // The running number is zero-padded to at least six digits: prefix BOX with n = 7 gives
        // BOX-000007, and n = 1234567 gives BOX-1234567. Without a prefix, chosen stays empty and
        // a generated number is used.
        std::snprintf(digits, sizeof digits, "%06d", n);
        chosen = *input.serial_prefix + "-" + digits;
      }
      // The serial kept in the result is the one insert_numbered reports, which matters when it
      // was generated.
      s.serial = insert_numbered(
          "serial_numbers.serial", chosen, [&] { return generate_serial_number(); },
          [&](const std::string& number) {
            execute(conn,
                    "INSERT INTO serial_numbers (id, serial, sku, status, lot_id, lot_number, "
                    "current_location_id, manufactured_at, created_at, updated_at) "
                    "VALUES (?, ?, ?, 'available', ?, ?, ?, ?, ?, ?)",
                    {uuid_param(s.id), number, input.sku, optional_uuid_param(input.lot_id),
                     optional_text_param(input.lot_number),
                     optional_int_param(input.current_location_id),
                     optional_timestamp_param(input.manufactured_at), time, time});
          });
      // Each bulk unit gets a created history row, with from and to status both available.
      HistoryRow h;
      h.serial_id = s.id.to_string();
      h.event_type = "created";
      h.from_status = h.to_status = "available";
      insert_history(conn, h, time);
      // The returned units are built from the input rather than read back, so columns this insert
      // does not set, such as notes and attributes, stay empty.
      s.sku = input.sku;
      s.lot_id = input.lot_id;
      s.lot_number = input.lot_number;
      s.current_location_id = input.current_location_id;
      s.manufactured_at = input.manufactured_at;
      s.created_at = s.updated_at = clock_->now();
      out.push_back(std::move(s));
    }
    return out;
  });
}

std::optional<core::SerialNumber> SerialRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return read_unit(*conn, id.to_string()); });
}

// Exact match on the stored serial; an unknown serial returns empty.
std::optional<core::SerialNumber> SerialRepository::get_by_serial(std::string_view serial) {
  return find_one(*pool_, "SELECT * FROM serial_numbers WHERE serial = ?", text_param(serial),
                  read_serial_number);
}

core::SerialNumber SerialRepository::update(const base::Uuid& id,
                                            const core::UpdateSerialNumber& input) {
  // updated_at is always written; each field present in input appends one assignment and its
  // parameter in the same order.
  std::string sql = "UPDATE serial_numbers SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(clock_->now())};
  // A status set here writes no history row, unlike change_status.
  if (input.status) {
    sql += ", status = ?";
    params.push_back(text_of(*input.status));
  }
  // Present fields are bound as values, so this method can set location, lot, warranty, notes or
  // attributes but cannot clear them to NULL.
  if (input.current_location_id) {
    sql += ", current_location_id = ?";
    params.push_back(int_param(*input.current_location_id));
  }
  if (input.lot_id) {
    sql += ", lot_id = ?";
    params.push_back(uuid_param(*input.lot_id));
  }
  if (input.warranty_id) {
    sql += ", warranty_id = ?";
    params.push_back(uuid_param(*input.warranty_id));
  }
  if (input.notes) {
    sql += ", notes = ?";
    params.push_back(*input.notes);
  }
  if (input.attributes) {
    sql += ", attributes = ?";
    params.push_back(json::write_compact(*input.attributes));
  }
  sql += " WHERE id = ?";
  // The id binds last, after all SET parameters.
  params.push_back(uuid_param(id));
  {
    PooledConnection conn = take_connection(*pool_);
    // Runs outside a transaction; an unknown id updates nothing, and the read back below turns
    // that into not_found.
    mapped([&] { execute(*conn, sql, params); });
  }
  auto unit = get(id);
  if (!unit) throw CommerceError::not_found();
  return std::move(*unit);
}

namespace {

// The conditions of a serial list, in their fixed order, with their parameters.
std::string serial_conditions(const core::SerialNumberFilter& f, std::vector<SqlParam>& params) {
  // Conditions and parameters are pushed together, so their order always lines up with the
  // placeholders; list then appends limit and offset after them. With no conditions the result is
  // an empty string and no WHERE.
  std::vector<std::string> conditions;
  auto add = [&](std::string condition, SqlParam param) {
    conditions.push_back(std::move(condition));
    params.push_back(std::move(param));
  };
  if (f.serial) add("serial = ?", *f.serial);
  // The prefix is matched literally; LIKE still ignores the case of ASCII letters.
  if (f.serial_prefix) {
    // A prefix of SN-1 becomes the pattern SN-1% once its wildcard characters are escaped.
    add("serial LIKE ? ESCAPE '\\'", escape_like_pattern(*f.serial_prefix) + "%");
  }
  if (f.sku) add("sku = ?", *f.sku);
  if (f.status) add("status = ?", text_of(*f.status));
  // Several statuses become one IN list with one placeholder and parameter each; combined with
  // status, both must hold.
  if (f.statuses) {
    conditions.push_back("status IN (" + sql_placeholders(f.statuses->size()) + ")");
    for (auto s : *f.statuses) params.push_back(text_of(s));
  }
  if (f.lot_id) add("lot_id = ?", uuid_param(*f.lot_id));
  if (f.lot_number) add("lot_number = ?", *f.lot_number);
  if (f.current_location_id) add("current_location_id = ?", int_param(*f.current_location_id));
  if (f.current_owner_id) add("current_owner_id = ?", uuid_param(*f.current_owner_id));
  if (f.current_owner_type) add("current_owner_type = ?", *f.current_owner_type);
  if (f.warranty_id) add("warranty_id = ?", uuid_param(*f.warranty_id));
  // has_warranty adds a condition without a parameter, so it is pushed directly rather than
  // through add.
  if (f.has_warranty) {
    conditions.push_back(*f.has_warranty ? "warranty_id IS NOT NULL" : "warranty_id IS NULL");
  }
  // All date bounds are inclusive, and either bound can be given without the other.
  if (f.manufactured_from) add("manufactured_at >= ?", timestamp_param(*f.manufactured_from));
  if (f.manufactured_to) add("manufactured_at <= ?", timestamp_param(*f.manufactured_to));
  if (f.sold_from) add("sold_at >= ?", timestamp_param(*f.sold_from));
  if (f.sold_to) add("sold_at <= ?", timestamp_param(*f.sold_to));
  std::string sql;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? "WHERE " : " AND ";
    sql += conditions[i];
  }
  return sql;
}

}  // namespace

std::vector<core::SerialNumber> SerialRepository::list(const core::SerialNumberFilter& f) {
  std::vector<SqlParam> params;
  std::string sql = "SELECT * FROM serial_numbers " + serial_conditions(f, params);
  // Newest first; limit and offset bind after the condition parameters.
  sql += " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  // Without a limit at most 100 rows come back; offset defaults to 0.
  params.push_back(int_param(f.limit.value_or(kDefaultLimit)));
  params.push_back(int_param(f.offset.value_or(0)));
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::SerialNumber> out;
    while (st.step()) out.push_back(read_serial_number(st));
    return out;
  });
}

void SerialRepository::delete_serial(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  // Checks and deletes in one transaction, so no event recorded in between is deleted with it.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    // Only an available unit can be deleted.
    const core::SerialNumber unit = unit_or_not_found(conn, id_text);
    if (unit.status != SerialStatus::kAvailable) {
      throw CommerceError::validation_error("Can only delete serials with 'available' status");
    }
    // Any history event other than created blocks the delete, so a unit that was ever reserved,
    // moved or released stays even when it is available again.
    if (query_int64(conn,
                    "SELECT COUNT(*) FROM serial_history WHERE serial_id = ? AND event_type != ?",
                    {id_text, std::string("created")}) > 0) {
      throw CommerceError::validation_error("Cannot delete serial with transaction history");
    }
    // Children go before the unit: its created history rows, any reservations, then the unit
    // itself.
    execute(conn, "DELETE FROM serial_history WHERE serial_id = ?", {id_text});
    execute(conn, "DELETE FROM serial_reservations WHERE serial_id = ?", {id_text});
    execute(conn, "DELETE FROM serial_numbers WHERE id = ?", {id_text});
  });
}

// ---- Status and reservations ------------------------------------------------------------------

core::SerialNumber SerialRepository::change_status(const core::ChangeSerialStatus& input) {
  // Any status may be set here; no transition is checked.
  return run_event(*this, *pool_, *clock_, input.serial_id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // COALESCE keeps the current location, owner and owner type when the input
                     // leaves them out, so these can be changed but not cleared.
                     execute(conn,
                             "UPDATE serial_numbers SET status = ?, current_location_id = "
                             "COALESCE(?, current_location_id), current_owner_id = COALESCE(?, "
                             "current_owner_id), current_owner_type = COALESCE(?, "
                             "current_owner_type), updated_at = ? WHERE id = ?",
                             {text_of(input.new_status),
                              optional_int_param(input.current_location_id),
                              optional_uuid_param(input.current_owner_id),
                              optional_text_param(input.current_owner_type), time,
                              uuid_param(unit.id)});
                     HistoryRow h =
                         history(unit, core::SerialEventType::kStatusChanged, input.new_status);
                     h.reference_type = input.reference_type;
                     h.reference_id = input.reference_id;
                     h.from_location_id = unit.current_location_id;
                     // The history row takes the input's location and owner as the destination, so
                     // when the input leaves them out the row stores NULL even though the unit
                     // keeps its values.
                     h.to_location_id = input.current_location_id;
                     h.from_owner_id = unit.current_owner_id;
                     h.to_owner_id = input.current_owner_id;
                     h.performed_by = input.performed_by;
                     h.notes = input.notes;
                     insert_history(conn, h, time);
                   });
}

core::SerialReservation SerialRepository::reserve(const core::ReserveSerial& input) {
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    const std::string time = datetime_to_rfc3339(now);
    // Only an available unit can be reserved.
    const core::SerialNumber unit = unit_or_not_found(conn, input.serial_id.to_string());
    if (unit.status != SerialStatus::kAvailable) {
      throw CommerceError::validation_error(
          "Serial is not available for reservation, current status: " + text_of(unit.status));
    }
    // A reservation is active while it is neither released nor confirmed and has no expiry or one
    // later than now; an expired one no longer blocks a new reservation.
    if (query_int64(conn,
                    "SELECT COUNT(*) FROM serial_reservations WHERE serial_id = ? AND released_at "
                    "IS NULL AND confirmed_at IS NULL AND (expires_at IS NULL OR expires_at > ?)",
                    {uuid_param(unit.id), time}) > 0) {
      throw CommerceError::validation_error("Serial already has an active reservation");
    }
    core::SerialReservation r;
    r.id = base::Uuid::new_v4();
    r.serial_id = input.serial_id;
    r.reference_type = input.reference_type;
    r.reference_id = input.reference_id;
    r.reserved_by = input.reserved_by;
    r.reserved_at = now;
    // checked_add_seconds yields nothing when the sum leaves the timestamp range, which is
    // refused; expires_in_seconds of 900 sets expiry 15 minutes after reserved_at.
    if (input.expires_in_seconds) {
      r.expires_at = now.checked_add_seconds(*input.expires_in_seconds);
      if (!r.expires_at) throw CommerceError::validation_error(
          "Reservation expiry is out of range");
    }
    execute(conn,
            "INSERT INTO serial_reservations (id, serial_id, reference_type, reference_id, "
            "reserved_by, reserved_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(r.id), uuid_param(r.serial_id), r.reference_type,
             uuid_param(r.reference_id), optional_text_param(r.reserved_by), time,
             optional_timestamp_param(r.expires_at)});
    // Reserving moves the unit to reserved and records the reservation's reference and reserver in
    // history.
    set_status(conn, unit.id.to_string(), SerialStatus::kReserved, time);
    HistoryRow h = history(unit, core::SerialEventType::kReserved, SerialStatus::kReserved);
    h.reference_type = r.reference_type;
    h.reference_id = r.reference_id;
    h.performed_by = r.reserved_by;
    insert_history(conn, h, time);
    return r;
  });
}

void SerialRepository::release_reservation(const base::Uuid& reservation_id) {
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string time = datetime_to_rfc3339(clock_->now());
    const core::SerialReservation r = get_reservation(conn, reservation_id);
    // A reservation ends once: confirmed or already released ones are refused.
    if (r.confirmed_at || r.released_at) {
      throw CommerceError::validation_error("Reservation is already released or confirmed");
    }
    execute(conn, "UPDATE serial_reservations SET released_at = ? WHERE id = ?",
            {time, uuid_param(r.id)});
    const core::SerialNumber unit = unit_or_not_found(conn, r.serial_id.to_string());
    // Only a unit still held by its reservation becomes sellable again; a sold or shipped unit
    // keeps its status.
    const SerialStatus to =
        unit.status == SerialStatus::kReserved ? SerialStatus::kAvailable : unit.status;
    // The status is written only when it changes, but the history row below is written in both
    // cases; for a sold unit it records sold to sold.
    if (to != unit.status) set_status(conn, unit.id.to_string(), to, time);
    HistoryRow h = history(unit, core::SerialEventType::kReleased, to);
    h.reference_type = r.reference_type;
    h.reference_id = r.reference_id;
    insert_history(conn, h, time);
  });
}

// Confirming runs without a transaction and touches only the reservation; the unit's status and
// history are left as they are.
void SerialRepository::confirm_reservation(const base::Uuid& reservation_id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    const std::string time = datetime_to_rfc3339(clock_->now());
    const core::SerialReservation r = get_reservation(*conn, reservation_id);
    if (r.released_at) throw CommerceError::validation_error("Reservation has been released");
    // Confirming twice is no error; the first confirmed_at is kept.
    if (r.confirmed_at) return;
    execute(*conn, "UPDATE serial_reservations SET confirmed_at = ? WHERE id = ?",
            {time, uuid_param(r.id)});
  });
}

// ---- Lifecycle events -------------------------------------------------------------------------

core::SerialNumber SerialRepository::move_location(const core::MoveSerialLocation& input) {
  // Moves a unit without changing its status; the history row records the same status as from and
  // to, along with both locations.
  return run_event(*this, *pool_, *clock_, input.serial_id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     execute(conn,
                             "UPDATE serial_numbers SET current_location_id = ?, updated_at = ? "
                             "WHERE id = ?",
                             {int_param(input.to_location_id), time, uuid_param(unit.id)});
                     HistoryRow h =
                         history(unit, core::SerialEventType::kLocationChanged, unit.status);
                     h.from_location_id = unit.current_location_id;
                     h.to_location_id = input.to_location_id;
                     h.performed_by = input.performed_by;
                     h.notes = input.notes;
                     insert_history(conn, h, time);
                   });
}

core::SerialNumber SerialRepository::transfer_owner(const core::TransferSerialOwner& input) {
  return run_event(*this, *pool_, *clock_, input.serial_id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // Setting a new owner always moves the unit to transferred, whatever its
                     // status was.
                     execute(conn,
                             "UPDATE serial_numbers SET current_owner_id = ?, current_owner_type "
                             "= ?, status = 'transferred', updated_at = ? WHERE id = ?",
                             {uuid_param(input.new_owner_id), input.new_owner_type, time,
                              uuid_param(unit.id)});
                     HistoryRow h = history(unit, core::SerialEventType::kTransferred,
                                            SerialStatus::kTransferred);
                     h.reference_type = input.reference_type;
                     h.reference_id = input.reference_id;
                     h.from_owner_id = unit.current_owner_id;
                     h.to_owner_id = input.new_owner_id;
                     h.notes = input.notes;
                     insert_history(conn, h, time);
                   });
}

core::SerialNumber SerialRepository::sell(const base::Uuid& id, const base::Uuid& customer_id,
                                          const std::optional<base::Uuid>& order_id) {
  return run_event(*this, *pool_, *clock_, id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // No status is checked, so any unit can be sold; the buyer becomes a customer
                     // owner, and sold_at and updated_at take the same time.
                     execute(conn,
                             "UPDATE serial_numbers SET status = 'sold', current_owner_id = ?, "
                             "current_owner_type = 'customer', sold_at = ?, updated_at = ? "
                             "WHERE id = ?",
                             {uuid_param(customer_id), time, time, uuid_param(unit.id)});
                     HistoryRow h = history(unit, core::SerialEventType::kSold,
                         SerialStatus::kSold);
                     // The order reference is recorded only when an order id is given.
                     if (order_id) {
                       h.reference_type = "order";
                       h.reference_id = order_id;
                     }
                     h.to_owner_id = customer_id;
                     insert_history(conn, h, time);
                   });
}

core::SerialNumber SerialRepository::ship(const base::Uuid& id, const base::Uuid& shipment_id) {
  return run_event(*this, *pool_, *clock_, id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // Only the status changes; owner and location stay as they were, and the
                     // shipment is kept as the history reference.
                     set_status(conn, unit.id.to_string(), SerialStatus::kShipped, time);
                     HistoryRow h =
                         history(unit, core::SerialEventType::kShipped, SerialStatus::kShipped);
                     h.reference_type = "shipment";
                     h.reference_id = shipment_id;
                     insert_history(conn, h, time);
                   });
}

core::SerialNumber SerialRepository::record_return(const base::Uuid& id,
                                                   const base::Uuid& return_id) {
  return run_event(*this, *pool_, *clock_, id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // A return clears the owner, and the previous owner is recorded as
                     // from_owner_id.
                     execute(conn,
                             "UPDATE serial_numbers SET status = 'returned', current_owner_id = "
                             "NULL, current_owner_type = NULL, updated_at = ? WHERE id = ?",
                             {time, uuid_param(unit.id)});
                     HistoryRow h =
                         history(unit, core::SerialEventType::kReturned, SerialStatus::kReturned);
                     h.reference_type = "return";
                     h.reference_id = return_id;
                     h.from_owner_id = unit.current_owner_id;
                     insert_history(conn, h, time);
                   });
}

// Not built on run_event because the update runs before the unit is read, so the history row sees
// the new activated_at.
core::SerialNumber SerialRepository::activate(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string time = datetime_to_rfc3339(clock_->now());
    // The AND activated_at IS NULL keeps the first activation time, yet a history row is written
    // on every call. An unknown id updates nothing and unit_or_not_found then throws.
    execute(conn,
            "UPDATE serial_numbers SET activated_at = ?, updated_at = ? WHERE id = ? AND "
            "activated_at IS NULL",
            {time, time, id_text});
    const core::SerialNumber unit = unit_or_not_found(conn, id_text);
    insert_history(conn, history(unit, core::SerialEventType::kActivated, unit.status), time);
  });
  auto unit = get(id);
  if (!unit) throw CommerceError::not_found();
  return std::move(*unit);
}

core::SerialNumber SerialRepository::quarantine(const base::Uuid& id, const std::string& reason) {
  return run_event(*this, *pool_, *clock_, id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // Any status can be quarantined; the reason is kept in the history notes.
                     set_status(conn, unit.id.to_string(), SerialStatus::kQuarantined, time);
                     HistoryRow h = history(unit, core::SerialEventType::kQuarantined,
                                            SerialStatus::kQuarantined);
                     h.notes = reason;
                     insert_history(conn, h, time);
                   });
}

core::SerialNumber SerialRepository::release_quarantine(const base::Uuid& id) {
  return run_event(*this, *pool_, *clock_, id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // Only a quarantined unit can be released, and it always returns to
                     // available.
                     if (unit.status != SerialStatus::kQuarantined) {
                       throw CommerceError::validation_error("Serial is not quarantined");
                     }
                     set_status(conn, unit.id.to_string(), SerialStatus::kAvailable, time);
                     insert_history(conn,
                                    history(unit, core::SerialEventType::kQuarantineReleased,
                                            SerialStatus::kAvailable),
                                    time);
                   });
}

core::SerialNumber SerialRepository::scrap(const base::Uuid& id, const std::string& reason) {
  return run_event(*this, *pool_, *clock_, id,
                   [&](Connection& conn, const core::SerialNumber& unit, const std::string& time) {
                     // Shipped, sold and already scrapped units are refused; every other status
                     // can be scrapped.
                     if (unit.status == SerialStatus::kShipped ||
                         unit.status == SerialStatus::kSold ||
                         unit.status == SerialStatus::kScrapped) {
                       throw CommerceError::validation_error(
                           "Serial cannot be scrapped in current state");
                     }
                     set_status(conn, unit.id.to_string(), SerialStatus::kScrapped, time);
                     HistoryRow h =
                         history(unit, core::SerialEventType::kScrapped, SerialStatus::kScrapped);
                     h.notes = reason;
                     insert_history(conn, h, time);
                   });
}

core::SerialHistory read_serial_history(const Statement& row) {
  constexpr std::string_view kLabel = "serial_history";
  auto optional_uuid = [&](std::string_view column) {
    // Unlike read_serial_number, an empty string in a UUID column goes to the parser as is rather
    // than being treated as absent.
    return parse_optional_uuid_text(read_optional_text_column(row, column), kLabel, column);
  };
  core::SerialHistory h;
  h.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  h.serial_id = parse_uuid_text(read_text_column(row, "serial_id"), kLabel, "serial_id");
  h.event_type = parse_enum_column<core::SerialEventType>(read_text_column(row, "event_type"),
                                                          kLabel, "event_type");
  h.reference_type = read_optional_text_column(row, "reference_type");
  h.reference_id = optional_uuid("reference_id");
  h.from_status =
      parse_enum_column<SerialStatus>(read_text_column(row, "from_status"), kLabel, "from_status");
  h.to_status =
      parse_enum_column<SerialStatus>(read_text_column(row, "to_status"), kLabel, "to_status");
  h.from_location_id = read_optional_int32_at(row, row.column_index("from_location_id"));
  h.to_location_id = read_optional_int32_at(row, row.column_index("to_location_id"));
  h.from_owner_id = optional_uuid("from_owner_id");
  h.to_owner_id = optional_uuid("to_owner_id");
  h.performed_by = read_optional_text_column(row, "performed_by");
  h.notes = read_optional_text_column(row, "notes");
  h.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  return h;
}

std::vector<core::SerialHistory> SerialRepository::get_history(
    const base::Uuid& id, const core::SerialHistoryFilter& filter) {
  // Each filter appends its condition and parameter in a fixed order; date bounds are inclusive
  // and compared with the stored created_at.
  std::string sql = "SELECT * FROM serial_history WHERE serial_id = ?";
  std::vector<SqlParam> params{uuid_param(id)};
  if (filter.event_type) {
    sql += " AND event_type = ?";
    params.push_back(enum_param(*filter.event_type));
  }
  if (filter.reference_type) {
    sql += " AND reference_type = ?";
    params.emplace_back(*filter.reference_type);
  }
  if (filter.from_date) {
    sql += " AND created_at >= ?";
    params.push_back(timestamp_param(*filter.from_date));
  }
  if (filter.to_date) {
    sql += " AND created_at <= ?";
    params.push_back(timestamp_param(*filter.to_date));
  }
  // Newest first, 100 rows by default.
  sql += " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  params.push_back(int_param(filter.limit.value_or(kDefaultLimit)));
  params.push_back(int_param(filter.offset.value_or(0)));
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::SerialHistory> out;
    while (st.step()) out.push_back(read_serial_history(st));
    return out;
  });
}

// Returns empty when the serial is unknown; otherwise the parts are read one after another on
// separate connections, not as one snapshot.
std::optional<core::SerialTraceability> SerialRepository::trace(std::string_view serial) {
  auto unit = get_by_serial(serial);
  if (!unit) return std::nullopt;
  core::SerialTraceability t;
  core::SerialHistoryFilter newest;
  // Only the 10 newest history events are included.
  newest.limit = 10;
  t.history = get_history(unit->id, newest);
  {
    PooledConnection conn = take_connection(*pool_);
    t.product_name = mapped([&]() -> std::optional<std::string> {
      // The variant is found by SKU; the LEFT JOIN still names a variant with no product, taking
      // the product's name when there is one and the variant's otherwise. No matching variant
      // leaves product_name empty.
      auto st = conn->prepare(
          "SELECT COALESCE(p.name, v.name) FROM product_variants v "
          "LEFT JOIN products p ON p.id = v.product_id WHERE v.sku = ?");
      st.bind_text(1, unit->sku);
      if (!st.step()) return std::nullopt;
      return std::string(st.column_text(0));
    });
  }
  LotRepository lots(pool_, *clock_);
  // The lot is looked up by id first, and by lot number only when there is no id or the id finds
  // nothing.
  if (unit->lot_id) t.lot = lots.get_lot(*unit->lot_id);
  if (!t.lot && unit->lot_number) t.lot = lots.get_lot_by_number(*unit->lot_number);
  if (unit->warranty_id) {
    // A warranty summary is added only when the warranty id resolves; whether it is in effect is
    // judged against the repository clock.
    if (auto w = WarrantyRepository(pool_, *clock_).get(*unit->warranty_id)) {
      t.warranty = core::SerialWarrantySummary{*unit->warranty_id,
                                               std::string(core::enum_text(w->warranty_type)),
                                               w->end_date, w->is_in_effect(*clock_)};
    }
  }
  t.serial = std::move(*unit);
  return t;
}

core::SerialLookup SerialRepository::lookup_serial(std::string_view serial) {
  core::SerialLookup out;
  auto unit = get_by_serial(serial);
  // An unknown serial is no error: found stays false and message explains it.
  if (!unit) {
    out.message = "Serial number not found";
    return out;
  }
  out.found = true;
  out.serial_id = unit->id;
  out.sku = unit->sku;
  out.status = unit->status;
  return out;
}

std::vector<core::SerialNumber> SerialRepository::get_available_serials(std::string_view sku,
                                                                        uint32_t limit) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Oldest available units first, so callers get units in the order they were created, up to
    // limit.
    auto st = conn->prepare(
        "SELECT * FROM serial_numbers WHERE sku = ? AND status = ? ORDER BY created_at ASC "
        "LIMIT ?");
    st.bind_all(std::vector<SqlParam>{std::string(sku), text_of(SerialStatus::kAvailable),
                                      int_param(limit)});
    std::vector<core::SerialNumber> out;
    while (st.step()) out.push_back(read_serial_number(st));
    return out;
  });
}

std::vector<core::SerialNumber> SerialRepository::get_serials_by_lot(const base::Uuid& lot_id) {
  core::SerialNumberFilter f;
  f.lot_id = lot_id;
  // Goes through list, so at most 100 units come back.
  return list(f);
}

std::vector<core::SerialNumber> SerialRepository::get_serials_by_customer(
    const base::Uuid& customer_id) {
  core::SerialNumberFilter f;
  f.current_owner_id = customer_id;
  // Matches only units owned with type customer, the owner type sell writes.
  f.current_owner_type = "customer";
  return list(f);
}

int64_t SerialRepository::count(const core::SerialNumberFilter& filter) {
  std::vector<SqlParam> params;
  // Shares serial_conditions with list, so a filter counts the same rows list pages through; limit
  // and offset play no part.
  const std::string sql = "SELECT COUNT(*) FROM serial_numbers " + serial_conditions(filter, params);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

BatchResult<core::SerialNumber> SerialRepository::create_batch(
    const std::vector<core::CreateSerialNumber>& inputs) {
  BatchResult<core::SerialNumber> result;
  // Each input is created on its own, so earlier units stay when a later one fails; a
  // CommerceError is recorded with the input's index, while any other exception ends the batch.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      result.add_success(create(inputs[i]));
    } catch (const CommerceError& e) {
      result.add_failure(e, i);
    }
  }
  return result;
}

namespace {

std::vector<core::SerialNumber> serials_where_in(ConnectionPool& pool, std::string_view column,
                                                 std::vector<SqlParam> values) {
  // An empty list returns without a query, which would otherwise hold an empty IN list.
  if (values.empty()) return {};
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    // No ORDER BY, so rows come back in no promised order, and ids or serials with no unit are
    // simply absent.
    auto st = conn->prepare("SELECT * FROM serial_numbers WHERE " + std::string(column) +
                            " IN (" + sql_placeholders(values.size()) + ")");
    st.bind_all(values);
    std::vector<core::SerialNumber> out;
    while (st.step()) out.push_back(read_serial_number(st));
    return out;
  });
}

}  // namespace

std::vector<core::SerialNumber> SerialRepository::get_batch(const std::vector<base::Uuid>& ids) {
  return serials_where_in(*pool_, "id", id_params(ids));
}

std::vector<core::SerialNumber> SerialRepository::get_batch_by_serials(
    const std::vector<std::string>& serials) {
  // Serials are bound as text parameters through the vector's range constructor.
  return serials_where_in(*pool_, "serial", {serials.begin(), serials.end()});
}

}  // namespace veltrane::db
