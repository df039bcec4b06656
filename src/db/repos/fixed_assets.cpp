/*
 * Stores the fixed-asset register and its depreciation schedules in the fixed_assets and
 * fixed_asset_depreciation_entries tables, and maps their rows to core models through
 * read_fixed_asset_row and read_entry_row. Each write opens a write transaction from the pool,
 * applies its change and reads the asset back with find_or_not_found, so callers see the stored
 * row. Status changes go through transition, which admits only draft to in_service, and in_service
 * or fully_depreciated to disposed or written_off. Posting picks scheduled entries and hands them
 * to post_entries, which marks them posted, updates the asset and may add a journal entry in the
 * same transaction.
 */
#include "db/repos/fixed_assets.h"

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/general_ledger.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::FixedAssetStatus;

// Label given to the column parsers when reading fixed_assets rows; kEntryLabel plays the same
// part for depreciation entry rows.
constexpr std::string_view kLabel = "fixed_asset";
constexpr std::string_view kEntryLabel = "depreciation_entry";

// An empty string is treated like NULL and yields no value instead of reaching the UUID parser;
// any other text must parse as a UUID.
std::optional<base::Uuid> optional_uuid(const Statement& row, std::string_view column) {
  auto text = read_optional_text_column(row, column);
  if (text && text->empty()) return std::nullopt;
  return parse_optional_uuid_text(text, kLabel, column);
}

// NULL gives no value; any text, including an empty string, is passed to parse_date_column as it
// is.
std::optional<base::Date> optional_date(const Statement& row, std::string_view column) {
  auto text = read_optional_text_column(row, column);
  if (!text) return std::nullopt;
  return parse_date_column(*text, kLabel, column);
}

// Amounts are kept as text columns and parsed back into base::Decimal; the caller's label lets the
// same helper serve both asset rows and entry rows.
base::Decimal decimal(const Statement& row, std::string_view column, std::string_view label) {
  return parse_decimal_text(read_text_column(row, column), label, column);
}

// Maps one schedule row. The period is read as a 64-bit integer and must fit uint32_t before the
// cast: -1 or 4294967296 both throw a conversion error instead of wrapping.
core::DepreciationEntry read_entry_row(const Statement& row) {
  core::DepreciationEntry e;
  const int64_t period = read_integer_column(row, "period");
  if (period < 0 || period > UINT32_MAX) {
    throw SqliteError::conversion(row.column_index("period"), StoredType::Integer,
                                  "out of range integral type conversion attempted");
  }
  e.period = static_cast<uint32_t>(period);
  e.amount = decimal(row, "amount", kEntryLabel);
  e.accumulated = decimal(row, "accumulated", kEntryLabel);
  e.book_value = decimal(row, "book_value", kEntryLabel);
  e.status = parse_enum_column<core::DepreciationEntryStatus>(read_text_column(row, "status"),
                                                             kEntryLabel, "status");
  return e;
}

// Reads the asset on the given connection, so it sees the caller's uncommitted writes in the same
// transaction, and turns a missing row into CommerceError::not_found.
core::FixedAsset find_or_not_found(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM fixed_assets WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) throw CommerceError::not_found();
  return read_fixed_asset_row(st);
}

// The first placeholder is always the asset id; when limit is set it binds the second placeholder,
// which callers use either as a LIMIT or as an upper period bound. Rows keep the order the SQL
// gives them.
std::vector<core::DepreciationEntry> entries_of(Connection& conn, const base::Uuid& id,
                                                std::string_view sql, std::optional<int64_t> limit) {
  auto st = conn.prepare(sql);
  st.bind_text(1, id.to_string());
  if (limit) st.bind_int64(2, *limit);
  std::vector<core::DepreciationEntry> out;
  while (st.step()) out.push_back(read_entry_row(st));
  return out;
}

// Period range for the journal description: first 3 and last 3 give "period 3", while 4 and 6 give
// "periods 4-6".
std::string period_text(uint32_t first, uint32_t last) {
  if (first == last) return "period " + std::to_string(first);
  return "periods " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

// Maps a full SELECT * row to core::FixedAsset, with every typed column going through its parser
// under kLabel.
core::FixedAsset read_fixed_asset_row(const Statement& row) {
  core::FixedAsset a;
  a.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  a.asset_number = read_text_column(row, "asset_number");
  a.name = read_text_column(row, "name");
  a.description = read_optional_text_column(row, "description");
  a.category = parse_enum_column<core::FixedAssetCategory>(read_text_column(row, "category"),
                                                           kLabel, "category");
  a.acquisition_date =
      parse_date_column(read_text_column(row, "acquisition_date"), kLabel, "acquisition_date");
  a.acquisition_cost = decimal(row, "acquisition_cost", kLabel);
  a.salvage_value = decimal(row, "salvage_value", kLabel);
  // Useful life gets the same uint32_t range check as an entry's period before it is narrowed.
  const int64_t life = read_integer_column(row, "useful_life_months");
  if (life < 0 || life > UINT32_MAX) {
    throw SqliteError::conversion(row.column_index("useful_life_months"), StoredType::Integer,
                                  "out of range integral type conversion attempted");
  }
  a.useful_life_months = static_cast<uint32_t>(life);
  // The depreciation method is stored as JSON text. Any exception from parsing it is passed,
  // together with the raw text and the column name, to throw_json_column_error.
  const std::string method = read_text_column(row, "depreciation_method");
  try {
    a.depreciation_method = core::parse_depreciation_method_json(method);
  } catch (const std::exception& e) {
    throw_json_column_error(method, kLabel, "depreciation_method", e);
  }
  a.status = parse_enum_column<FixedAssetStatus>(read_text_column(row, "status"), kLabel, "status");
  a.in_service_date = optional_date(row, "in_service_date");
  a.location_id = optional_uuid(row, "location_id");
  a.asset_account_id = optional_uuid(row, "asset_account_id");
  a.accumulated_depreciation_account_id = optional_uuid(row, "accumulated_depreciation_account_id");
  a.depreciation_expense_account_id = optional_uuid(row, "depreciation_expense_account_id");
  a.accumulated_depreciation = decimal(row, "accumulated_depreciation", kLabel);
  a.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  // A disposal is present only when disposal_date is set. The proceeds, book value and gain or
  // loss columns are then read as required decimals, so a disposed row has to carry all three.
  if (auto disposed = optional_date(row, "disposal_date")) {
    core::AssetDisposal d;
    d.disposal_date = *disposed;
    d.proceeds = decimal(row, "disposal_proceeds", kLabel);
    d.book_value_at_disposal = decimal(row, "disposal_book_value", kLabel);
    d.gain_loss = decimal(row, "disposal_gain_loss", kLabel);
    d.notes = read_optional_text_column(row, "disposal_notes");
    a.disposal = std::move(d);
  }
  a.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  a.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return a;
}

// Creates the asset and returns it as stored.
core::FixedAsset FixedAssetRepository::create(const core::CreateFixedAsset& in) {
  // Validation runs before an id, a number or a transaction is taken, so invalid input leaves
  // nothing behind.
  core::first_field_violation(core::fixed_asset_violations(in));
  const base::Uuid id = base::Uuid::new_v4();
  const SqlParam now = timestamp_param(clock_->now());
  // A supplied asset number is used as given. Otherwise one is generated from the repository
  // clock.
  const std::string number = in.asset_number ? *in.asset_number : core::fixed_asset_number(*clock_);
  // Giving an in-service date skips the draft stage, and the date is stored alongside the status.
  const std::string status = in.in_service_date ? "in_service" : "draft";
  std::optional<std::string> in_service;
  if (in.in_service_date) in_service = in.in_service_date->to_string();
  // accumulated_depreciation starts at the literal '0', currency falls back to usd_code when none
  // is given, and created_at and updated_at share one clock reading.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO fixed_assets (id, asset_number, name, description, category, "
            "acquisition_date, acquisition_cost, salvage_value, useful_life_months, "
            "depreciation_method, status, in_service_date, location_id, asset_account_id, "
            "accumulated_depreciation_account_id, depreciation_expense_account_id, "
            "accumulated_depreciation, currency, created_at, updated_at) VALUES (?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '0', ?, ?, ?)",
            {uuid_param(id), number, in.name, optional_text_param(in.description),
             enum_param(in.category), in.acquisition_date.to_string(),
             decimal_param(in.acquisition_cost), decimal_param(in.salvage_value),
             int_param(in.useful_life_months), core::depreciation_method_json(in.depreciation_method),
             status, optional_text_param(in_service), optional_uuid_param(in.location_id),
             optional_uuid_param(in.asset_account_id),
             optional_uuid_param(in.accumulated_depreciation_account_id),
             optional_uuid_param(in.depreciation_expense_account_id),
             std::string(in.currency.value_or(core::usd_code()).text()), now, now});
    // Reading the row back returns the stored form, including the defaults written by the INSERT.
    return find_or_not_found(conn, id);
  });
}

std::optional<core::FixedAsset> FixedAssetRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "fixed_assets", id, read_fixed_asset_row);
}

// Each filter field that is set adds one condition and pushes its parameters in placeholder order,
// and bind_all relies on that order.
std::vector<core::FixedAsset> FixedAssetRepository::list(const core::FixedAssetFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // WHERE 1=1 lets every optional condition be appended with a plain AND.
    std::string sql = "SELECT * FROM fixed_assets WHERE 1=1";
    std::vector<SqlParam> params;
    if (f.category) {
      sql += " AND category = ?";
      params.push_back(enum_param(*f.category));
    }
    if (f.status) {
      sql += " AND status = ?";
      params.push_back(enum_param(*f.status));
    }
    if (f.location_id) {
      sql += " AND location_id = ?";
      params.push_back(uuid_param(*f.location_id));
    }
    if (f.acquired_from) {
      sql += " AND acquisition_date >= ?";
      params.emplace_back(f.acquired_from->to_string());
    }
    if (f.acquired_to) {
      sql += " AND acquisition_date <= ?";
      params.emplace_back(f.acquired_to->to_string());
    }
    if (f.search) {
      // The search text is escaped for LIKE with backslash as the escape character and wrapped in
      // %, then bound twice, once for name and once for asset_number.
      sql += " AND (name LIKE ? ESCAPE '\\' OR asset_number LIKE ? ESCAPE '\\')";
      const std::string pattern = "%" + escape_like_pattern(*f.search) + "%";
      params.emplace_back(pattern);
      params.emplace_back(pattern);
    }
    if (f.cursor) {
      // The row-value comparison keeps only rows strictly after the cursor in the descending
      // (created_at, id) order used below. The id breaks ties between assets created at the same
      // instant.
      sql += " AND (created_at, id) < (?, ?)";
      params.emplace_back(f.cursor->created_at);
      params.emplace_back(f.cursor->id);
    }
    sql += " ORDER BY created_at DESC, id DESC";
    // With a cursor, the offset is dropped because the keyset condition already skips the earlier
    // pages.
    append_limit_offset(sql, f.limit, f.cursor ? std::nullopt : f.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::FixedAsset> out;
    while (st.step()) out.push_back(read_fixed_asset_row(st));
    return out;
  });
}

// Merge update. It loads the current row in the same transaction, overlays each field that is set
// on the input and writes every updatable column back. Acquisition date and cost, method, currency
// and status are never changed here.
core::FixedAsset FixedAssetRepository::update(const base::Uuid& id,
                                              const core::UpdateFixedAsset& in) {
  core::first_field_violation(core::fixed_asset_violations(in));
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::FixedAsset a = find_or_not_found(conn, id);
    // Disposed and written-off assets are final, so any update to them is a conflict.
    if (a.status == FixedAssetStatus::kDisposed || a.status == FixedAssetStatus::kWrittenOff) {
      throw CommerceError::conflict("disposed or written-off assets cannot be updated");
    }
    if (in.name) a.name = *in.name;
    // Optional fields are replaced only when the input sets them, so this method cannot clear a
    // stored description, date, location or account.
    if (in.description) a.description = in.description;
    if (in.category) a.category = *in.category;
    if (in.salvage_value) a.salvage_value = *in.salvage_value;
    if (in.useful_life_months) a.useful_life_months = *in.useful_life_months;
    if (in.in_service_date) a.in_service_date = in.in_service_date;
    if (in.location_id) a.location_id = in.location_id;
    if (in.asset_account_id) a.asset_account_id = in.asset_account_id;
    if (in.accumulated_depreciation_account_id) {
      a.accumulated_depreciation_account_id = in.accumulated_depreciation_account_id;
    }
    if (in.depreciation_expense_account_id) {
      a.depreciation_expense_account_id = in.depreciation_expense_account_id;
    }
    std::optional<std::string> in_service;
    if (a.in_service_date) in_service = a.in_service_date->to_string();
    execute(conn,
            "UPDATE fixed_assets SET name = ?, description = ?, category = ?, salvage_value = ?, "
            "useful_life_months = ?, in_service_date = ?, location_id = ?, asset_account_id = ?, "
            "accumulated_depreciation_account_id = ?, depreciation_expense_account_id = ?, "
            "updated_at = ? WHERE id = ?",
            {a.name, optional_text_param(a.description), enum_param(a.category),
             decimal_param(a.salvage_value), int_param(a.useful_life_months),
             optional_text_param(in_service), optional_uuid_param(a.location_id),
             optional_uuid_param(a.asset_account_id),
             optional_uuid_param(a.accumulated_depreciation_account_id),
             optional_uuid_param(a.depreciation_expense_account_id), now, uuid_param(id)});
    return find_or_not_found(conn, id);
  });
}

// Carries out the two allowed kinds of status change inside one write transaction and returns the
// reloaded asset.
core::FixedAsset FixedAssetRepository::transition(const base::Uuid& id,
                                                  FixedAssetStatus target,
                                                  const base::Date& date,
                                                  const std::optional<base::Decimal>& proceeds,
                                                  const std::optional<std::string>& notes) {
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::FixedAsset a = find_or_not_found(conn, id);
    // Placing in service is allowed only from draft.
    const bool placing = a.status == FixedAssetStatus::kDraft &&
                         target == FixedAssetStatus::kInService;
    // Ending is allowed from in_service or fully_depreciated. That excludes draft assets and ones
    // already disposed or written off.
    const bool ending =
        (a.status == FixedAssetStatus::kInService ||
         a.status == FixedAssetStatus::kFullyDepreciated) &&
        (target == FixedAssetStatus::kDisposed || target == FixedAssetStatus::kWrittenOff);
    if (placing) {
      // The given date replaces any in-service date already stored on the draft.
      execute(conn,
              "UPDATE fixed_assets SET status = 'in_service', in_service_date = ?, updated_at = ? "
              "WHERE id = ?",
              {date.to_string(), now, uuid_param(id)});
    } else if (ending) {
      // Missing proceeds count as zero, and the gain or loss is proceeds minus the current book
      // value. For example, proceeds of 300 against a book value of 500 record -200.
      const base::Decimal paid = proceeds.value_or(base::Decimal());
      const base::Decimal book = a.book_value();
      const base::Decimal gain = core::with_decimal_errors([&] { return paid - book; });
      execute(conn,
              "UPDATE fixed_assets SET status = ?, disposal_date = ?, disposal_proceeds = ?, "
              "disposal_book_value = ?, disposal_gain_loss = ?, disposal_notes = ?, updated_at = "
              "? WHERE id = ?",
              {enum_param(target), date.to_string(), decimal_param(paid), decimal_param(book),
               decimal_param(gain), optional_text_param(notes), now, uuid_param(id)});
    } else {
      // Every other pair is refused, including same-state moves such as in_service to in_service
      // and skips such as draft to disposed.
      throw CommerceError::conflict("fixed asset cannot transition from " +
                                    std::string(core::enum_text(a.status)) + " to " +
                                    std::string(core::enum_text(target)));
    }
    return find_or_not_found(conn, id);
  });
}

core::FixedAsset FixedAssetRepository::place_in_service(const base::Uuid& id,
                                                        const base::Date& date) {
  return transition(id, FixedAssetStatus::kInService, date, std::nullopt, std::nullopt);
}

core::FixedAsset FixedAssetRepository::dispose(const base::Uuid& id, const base::Date& date,
                                               const base::Decimal& proceeds,
                                               const std::optional<std::string>& notes) {
  // Proceeds are checked before a transaction opens. Zero is accepted.
  if (proceeds.is_negative()) {
    throw CommerceError::validation_error("proceeds must be non-negative");
  }
  return transition(id, FixedAssetStatus::kDisposed, date, proceeds, notes);
}

core::FixedAsset FixedAssetRepository::write_off(const base::Uuid& id, const base::Date& date,
                                                 const std::optional<std::string>& notes) {
  // A write-off records zero proceeds, so its gain or loss is the negated book value.
  return transition(id, FixedAssetStatus::kWrittenOff, date, base::Decimal(), notes);
}

// Rebuilds the schedule from the asset's current fields, whatever its status. The posted-entry
// count, the delete and the inserts all run in one write transaction.
core::DepreciationSchedule FixedAssetRepository::generate_schedule(const base::Uuid& id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::FixedAsset a = find_or_not_found(conn, id);
    if (query_int64(conn,
                    "SELECT COUNT(*) FROM fixed_asset_depreciation_entries WHERE asset_id = ? AND "
                    "status = 'posted'",
                    {uuid_param(id)}) > 0) {
      throw CommerceError::conflict("cannot regenerate a schedule with posted depreciation entries");
    }
    core::DepreciationSchedule schedule;
    schedule.asset_id = id;
    schedule.method = a.depreciation_method;
    schedule.entries = core::depreciation_schedule(a);
    // The total here is the asset's depreciable amount, not a sum of the computed entries.
    schedule.total_depreciation = a.depreciable_amount();
    // Old entries are removed first, so the new schedule fully replaces the previous one, and
    // every new row is stored as scheduled.
    execute(conn, "DELETE FROM fixed_asset_depreciation_entries WHERE asset_id = ?",
            {uuid_param(id)});
    for (const auto& e : schedule.entries) {
      execute(conn,
              "INSERT INTO fixed_asset_depreciation_entries (asset_id, period, amount, "
              "accumulated, book_value, status) VALUES (?, ?, ?, ?, ?, ?)",
              {uuid_param(id), int_param(e.period), decimal_param(e.amount),
               decimal_param(e.accumulated), decimal_param(e.book_value), text_param("scheduled")});
    }
    return schedule;
  });
}

// Returns no value when the asset is missing or has no stored entries. The asset is read through
// get before a connection is taken for the entries.
std::optional<core::DepreciationSchedule> FixedAssetRepository::get_schedule(const base::Uuid& id) {
  auto asset = get(id);
  if (!asset) return std::nullopt;
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::DepreciationSchedule> {
    core::DepreciationSchedule s;
    s.asset_id = id;
    s.method = asset->depreciation_method;
    s.entries = entries_of(
        *conn, id, "SELECT * FROM fixed_asset_depreciation_entries WHERE asset_id = ? ORDER BY period",
        std::nullopt);
    if (s.entries.empty()) return std::nullopt;
    // Unlike generate_schedule, the total here is the sum of the stored entry amounts.
    core::with_decimal_errors([&] {
      for (const auto& e : s.entries) s.total_depreciation += e.amount;
    });
    return s;
  });
}

FixedAssetRepository::Posting FixedAssetRepository::post_depreciation(const base::Uuid& id,
                                                                      uint32_t periods) {
  // Zero periods is rejected before any transaction opens.
  if (periods == 0) throw CommerceError::validation_error("periods must be positive");
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::FixedAsset a = find_or_not_found(conn, id);
    if (a.status != FixedAssetStatus::kInService) {
      throw CommerceError::conflict("depreciation can only be posted for in-service assets");
    }
    // LIMIT binds periods, so at most that many scheduled entries are taken, oldest period first.
    // Posted entries are skipped because of the status filter.
    auto due = entries_of(conn, id,
                          "SELECT * FROM fixed_asset_depreciation_entries WHERE asset_id = ? AND "
                          "status = 'scheduled' ORDER BY period LIMIT ?",
                          int64_t{periods});
    if (due.empty()) {
      throw CommerceError::conflict("no scheduled depreciation entries remain to post");
    }
    return post_entries(conn, a, due);
  });
}

FixedAssetRepository::Posting FixedAssetRepository::post_due_depreciation(
    const base::Uuid& id, const base::Date& through) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::FixedAsset a = find_or_not_found(conn, id);
    // With no in-service date the last due period is 0, and nothing is posted.
    const uint32_t last =
        a.in_service_date ? core::last_depreciation_period_due(*a.in_service_date, through) : 0;
    // Nothing due gives a Posting carrying only the asset, with zero entries and a default amount.
    if (last == 0) return Posting{.asset = std::move(a)};
    auto due = entries_of(conn, id,
                          "SELECT * FROM fixed_asset_depreciation_entries WHERE asset_id = ? AND "
                          "status = 'scheduled' AND period >= 1 AND period <= ? ORDER BY period",
                          int64_t{last});
    // The status check comes after the due check, so an asset with nothing due returns an empty
    // posting without error whatever its status.
    if (due.empty()) return Posting{.asset = std::move(a)};
    if (a.status != FixedAssetStatus::kInService) {
      throw CommerceError::conflict("depreciation can only be posted for in-service assets");
    }
    return post_entries(conn, a, due);
  });
}

// Runs inside the caller's write transaction: the entries, the register and the ledger entry
// are written together, so the ledger and the register cannot disagree.
FixedAssetRepository::Posting FixedAssetRepository::post_entries(
    Connection& conn, const core::FixedAsset& a, const std::vector<core::DepreciationEntry>& due) {
  // One clock reading serves both the asset's updated_at and the journal entry date.
  const base::Timestamp now = clock_->now();
  const base::Uuid& id = a.id;
  base::Decimal posted;
  // The sum of the due amounts becomes both the Posting amount and the journal amount.
  core::with_decimal_errors([&] {
    for (const auto& e : due) posted += e.amount;
  });
  // Each entry is marked posted by asset and period, so a later selection for scheduled entries no
  // longer returns it.
  for (const auto& e : due) {
    execute(conn,
            "UPDATE fixed_asset_depreciation_entries SET status = 'posted' WHERE asset_id = ? "
            "AND period = ?",
            {uuid_param(id), int_param(e.period)});
  }
  // The asset's accumulated depreciation is taken from the last due entry, which relies on both
  // callers ordering by period. For example, posting periods 4-6 where period 6 carries 1800 sets
  // the asset to 1800.
  const base::Decimal accumulated = due.back().accumulated;
  // The asset becomes fully_depreciated once accumulated reaches the depreciable amount. For
  // example, with a depreciable amount of 6000, an accumulated 6000 flips the status while 5900
  // leaves it in service.
  const auto status = accumulated >= a.depreciable_amount() ? FixedAssetStatus::kFullyDepreciated
                                                            : FixedAssetStatus::kInService;
  execute(conn,
          "UPDATE fixed_assets SET accumulated_depreciation = ?, status = ?, updated_at = ? "
          "WHERE id = ?",
          {decimal_param(accumulated), enum_param(status), timestamp_param(now), uuid_param(id)});
  // The asset is reloaded after its update, so the result carries the new status and accumulated
  // depreciation.
  Posting result{.asset = find_or_not_found(conn, id),
                 .entries = static_cast<uint32_t>(due.size()),
                 .amount = posted};

  // The ledger entry stands or falls with the depreciation it records.
  auto config = get_auto_posting_config_in(conn);
  // No journal entry is written without a configuration, with auto-posting of depreciation turned
  // off, or when the posted total is not above zero.
  if (!config || !config->auto_post_depreciation || !(posted > base::Decimal())) return result;
  // Each side uses the asset's own account id, passed to resolve_posting_account_in together with
  // the sub type expected for that side.
  const base::Uuid expense = resolve_posting_account_in(
      conn, a.depreciation_expense_account_id, core::AccountSubType::kDepreciationExpense);
  const base::Uuid accumulated_account =
      resolve_posting_account_in(conn, a.accumulated_depreciation_account_id,
                                 core::AccountSubType::kAccumulatedDepreciation);
  core::CreateJournalEntry entry;
  entry.description = "Depreciation " + a.asset_number + " " +
                      period_text(due.front().period, due.back().period);
  entry.entry_date = now.date();
  entry.entry_type = core::JournalEntryType::kStandard;
  entry.source_document_type = "fixed_asset_depreciation";
  entry.source_document_id = id;
  entry.auto_post = true;
  // The two lines carry the same amount in opposite columns, one against the expense account and
  // one against accumulated depreciation, so the entry balances.
  entry.lines.push_back({expense, posted, base::Decimal(), "Depreciation Expense"});
  entry.lines.push_back({accumulated_account, base::Decimal(), posted, "Accumulated Depreciation"});
  create_journal_entry_in_transaction(conn, entry, *clock_);
  return result;
}

}  // namespace veltrane::db
