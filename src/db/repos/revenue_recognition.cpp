/*
 * Stores revenue contracts, their performance obligations and per-period schedule entries, and
 * recognizes deferred revenue up to a date. The row readers in the anonymous namespace turn text
 * columns into models, and the lookup helpers built on them are shared by the public methods.
 * Reads take a pooled connection and run inside `mapped`; writes run inside
 * `with_write_transaction`. A contract is created in draft together with its obligations.
 * `generate_schedule` must run for an obligation before `recognize` can succeed, because it
 * replaces that obligation's entries with deferred ones. `recognize` marks due entries recognized,
 * raises the obligation's recognized amount, can complete an active contract, and can post a
 * journal entry on the same connection.
 */
#include "db/repos/revenue_recognition.h"

#include <unordered_map>

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/general_ledger.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::RevenueContractStatus;

// These labels name the entity in parse errors, so a bad column reports which kind of row it came
// from.
constexpr std::string_view kContractLabel = "revenue_contract";
constexpr std::string_view kObligationLabel = "performance_obligation";
constexpr std::string_view kEntryLabel = "revenue_schedule_entry";
// Sets the most contract ids bound into one `IN (...)` query in `list_contracts`. For example,
// 1200 contracts are fetched in chunks of 500, 500 and 200.
constexpr std::size_t kObligationChunk = 500;

// An empty text value is treated like NULL and gives no id, so a blank order or invoice column
// reads as absent instead of failing to parse. Errors carry the contract label, so this helper is
// only meant for contract columns.
std::optional<base::Uuid> optional_uuid(const Statement& row, std::string_view column) {
  auto text = read_optional_text_column(row, column);
  if (text && text->empty()) return std::nullopt;
  return parse_optional_uuid_text(text, kContractLabel, column);
}

// Columns are read by name from `SELECT *`. `obligations` is left unfilled here; `contract_by_id`
// adds it with a second query.
core::RevenueContract read_contract_row(const Statement& row) {
  core::RevenueContract c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kContractLabel, "id");
  c.contract_number = read_text_column(row, "contract_number");
  c.customer_id =
      parse_uuid_text(read_text_column(row, "customer_id"), kContractLabel, "customer_id");
  c.order_id = optional_uuid(row, "order_id");
  c.invoice_id = optional_uuid(row, "invoice_id");
  c.transaction_price = parse_decimal_text(read_text_column(row, "transaction_price"),
                                           kContractLabel, "transaction_price");
  c.currency = parse_currency_code_text(read_text_column(row, "currency"), kContractLabel);
  c.status = parse_enum_column<RevenueContractStatus>(read_text_column(row, "status"),
                                                      kContractLabel, "status");
  c.effective_date = parse_date_column(read_text_column(row, "effective_date"), kContractLabel,
                                       "effective_date");
  c.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kContractLabel, "created_at");
  c.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kContractLabel, "updated_at");
  return c;
}

core::PerformanceObligation read_obligation_row(const Statement& row) {
  core::PerformanceObligation o;
  // A NULL standalone selling price leaves the field at its default instead of raising a parse
  // error.
  auto ssp = read_optional_text_column(row, "standalone_selling_price");
  if (ssp) {
    o.standalone_selling_price =
        parse_decimal_text(*ssp, kObligationLabel, "standalone_selling_price");
  }
  o.id = parse_uuid_text(read_text_column(row, "id"), kObligationLabel, "id");
  o.contract_id =
      parse_uuid_text(read_text_column(row, "contract_id"), kObligationLabel, "contract_id");
  o.description = read_text_column(row, "description");
  o.allocated_amount = parse_decimal_text(read_text_column(row, "allocated_amount"),
                                          kObligationLabel, "allocated_amount");
  // The recognition method is stored as JSON text. A parse failure is rethrown through
  // `throw_json_column_error` with the raw text, the label and the column name.
  const std::string method = read_text_column(row, "recognition_method");
  try {
    o.recognition_method = core::parse_recognition_method_json(method);
  } catch (const std::exception& e) {
    throw_json_column_error(method, kObligationLabel, "recognition_method", e);
  }
  o.recognized_amount = parse_decimal_text(read_text_column(row, "recognized_amount"),
                                           kObligationLabel, "recognized_amount");
  o.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kObligationLabel, "created_at");
  o.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kObligationLabel, "updated_at");
  return o;
}

core::RevenueScheduleEntry read_schedule_row(const Statement& row) {
  core::RevenueScheduleEntry e;
  // The period is stored as a 64-bit integer and checked before the narrowing cast. A stored -1
  // therefore raises a conversion error instead of wrapping to 4294967295.
  const int64_t period = read_integer_column(row, "period");
  if (period < 0 || period > UINT32_MAX) {
    throw SqliteError::conversion(row.column_index("period"), StoredType::Integer,
                                  "out of range integral type conversion attempted");
  }
  e.period = static_cast<uint32_t>(period);
  e.period_start =
      parse_date_column(read_text_column(row, "period_start"), kEntryLabel, "period_start");
  e.amount = parse_decimal_text(read_text_column(row, "amount"), kEntryLabel, "amount");
  e.status = parse_enum_column<core::RevenueEntryStatus>(read_text_column(row, "status"),
                                                         kEntryLabel, "status");
  return e;
}

// Obligations inserted by `create_contract` all share the same `created_at`, so the `id` tie-break
// decides their order. Those ids are random v4 UUIDs, so the order is not the order of the input.
std::vector<core::PerformanceObligation> obligations_of(Connection& conn,
                                                        const base::Uuid& contract_id) {
  auto st = conn.prepare(
      "SELECT * FROM performance_obligations WHERE contract_id = ? ORDER BY created_at, id");
  st.bind_text(1, contract_id.to_string());
  std::vector<core::PerformanceObligation> out;
  while (st.step()) out.push_back(read_obligation_row(st));
  return out;
}

std::optional<core::RevenueContract> contract_by_id(Connection& conn, const base::Uuid& id) {
  std::optional<core::RevenueContract> c;
  {
    auto st = conn.prepare("SELECT * FROM revenue_contracts WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    c = read_contract_row(st);
  }
  c->obligations = obligations_of(conn, id);
  return c;
}

// Turns a missing contract into a NotFound error. The write paths use it both to load a contract
// and to reread it after writing.
core::RevenueContract contract_or_not_found(Connection& conn, const base::Uuid& id) {
  auto c = contract_by_id(conn, id);
  if (!c) throw CommerceError::not_found();
  return std::move(*c);
}

std::optional<core::PerformanceObligation> obligation_by_id(Connection& conn,
                                                            const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM performance_obligations WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_obligation_row(st);
}

core::PerformanceObligation obligation_or_not_found(Connection& conn, const base::Uuid& id) {
  auto o = obligation_by_id(conn, id);
  if (!o) throw CommerceError::not_found();
  return std::move(*o);
}

// Entries come back in ascending period order, and both `get_schedule` and `recognize` rely on
// that order.
std::vector<core::RevenueScheduleEntry> schedule_entries(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare(
      "SELECT * FROM revenue_schedule_entries WHERE obligation_id = ? ORDER BY period");
  st.bind_text(1, id.to_string());
  std::vector<core::RevenueScheduleEntry> out;
  while (st.step()) out.push_back(read_schedule_row(st));
  return out;
}

// Runs the sum inside `with_decimal_errors`, so decimal arithmetic failures surface through it. An
// empty list yields a default-constructed Decimal.
base::Decimal total_of(const std::vector<core::RevenueScheduleEntry>& entries) {
  return core::with_decimal_errors([&] {
    base::Decimal sum;
    for (const auto& e : entries) sum += e.amount;
    return sum;
  });
}

}  // namespace

core::RevenueContract RevenueRecognitionRepository::create_contract(
    const core::CreateRevenueContract& in) {
  // Validation happens before an id, a number or a connection is taken, so invalid input never
  // opens a transaction.
  core::validate_revenue_contract(in);
  const base::Uuid id = base::Uuid::new_v4();
  const SqlParam now = timestamp_param(clock_->now());
  // A contract number supplied by the caller is stored as given. Otherwise a number is generated
  // from the repository clock.
  const std::string number =
      in.contract_number ? *in.contract_number : core::revenue_contract_number(*clock_);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // The status is fixed to 'draft', and a missing currency falls back to the USD code.
    // `created_at` and `updated_at` share one timestamp.
    execute(conn,
            "INSERT INTO revenue_contracts (id, contract_number, customer_id, order_id, "
            "invoice_id, transaction_price, currency, status, effective_date, created_at, "
            "updated_at)\n                 VALUES (?, ?, ?, ?, ?, ?, ?, 'draft', ?, ?, ?)",
            {uuid_param(id), number, uuid_param(in.customer_id), optional_uuid_param(in.order_id),
             optional_uuid_param(in.invoice_id), decimal_param(in.transaction_price),
             std::string(in.currency.value_or(core::usd_code()).text()),
             in.effective_date.to_string(), now, now});
    for (const auto& o : in.obligations) {
      // Each obligation starts with `recognized_amount` '0' and a fresh id. These ids are not kept
      // locally; they are only seen through the reread below.
      execute(conn,
              "INSERT INTO performance_obligations (id, contract_id, description, "
              "standalone_selling_price, allocated_amount, recognition_method, recognized_amount, "
              "created_at, updated_at)\n                     VALUES (?, ?, ?, ?, ?, ?, '0', ?, ?)",
              {uuid_param(base::Uuid::new_v4()), uuid_param(id), o.description,
               optional_decimal_param(o.standalone_selling_price),
               decimal_param(o.allocated_amount),
               core::recognition_method_json(o.recognition_method), now, now});
    }
    // Rereads inside the same transaction, so the caller receives the stored form, including
    // generated obligation ids and the chosen number.
    return contract_or_not_found(conn, id);
  });
}

std::optional<core::RevenueContract> RevenueRecognitionRepository::get_contract(
    const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Returns nullopt when no contract has this id.
  return mapped([&] { return contract_by_id(*conn, id); });
}

std::vector<core::RevenueContract> RevenueRecognitionRepository::list_contracts(
    const core::RevenueContractFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // `WHERE 1=1` lets each present filter append its own `AND` clause without tracking whether it
    // is the first one.
    std::string sql = "SELECT * FROM revenue_contracts WHERE 1=1";
    std::vector<SqlParam> params;
    if (f.customer_id) {
      sql += " AND customer_id = ?";
      params.push_back(uuid_param(*f.customer_id));
    }
    if (f.order_id) {
      sql += " AND order_id = ?";
      params.push_back(uuid_param(*f.order_id));
    }
    if (f.invoice_id) {
      sql += " AND invoice_id = ?";
      params.push_back(uuid_param(*f.invoice_id));
    }
    if (f.status) {
      sql += " AND status = ?";
      params.push_back(enum_param(*f.status));
    }
    if (f.effective_from) {
      sql += " AND effective_date >= ?";
      params.emplace_back(f.effective_from->to_string());
    }
    if (f.effective_to) {
      sql += " AND effective_date <= ?";
      params.emplace_back(f.effective_to->to_string());
    }
    if (f.search) {
      // `escape_like_pattern` makes `%` and `_` in the search text match literally, and the
      // surrounding `%` turns the search into a substring match on the contract number.
      sql += " AND contract_number LIKE ? ESCAPE '\\'";
      params.emplace_back("%" + escape_like_pattern(*f.search) + "%");
    }
    if (f.cursor) {
      // The row-value comparison keeps only rows that sort after the cursor in the `created_at
      // DESC, id DESC` order, which continues a page where the previous one ended.
      sql += " AND (created_at, id) < (?, ?)";
      params.emplace_back(f.cursor->created_at);
      params.emplace_back(f.cursor->id);
    }
    sql += " ORDER BY created_at DESC, id DESC";
    // The offset is dropped whenever a cursor is given, so paging uses either the keyset or the
    // offset, never both.
    append_limit_offset(sql, f.limit, f.cursor ? std::nullopt : f.offset);
    std::vector<core::RevenueContract> contracts;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      while (st.step()) contracts.push_back(read_contract_row(st));
    }
    // Obligations are grouped by the contract id text read from each row and matched back to
    // contracts by `to_string()` below.
    std::unordered_map<std::string, std::vector<core::PerformanceObligation>> by_contract;
    for (std::size_t first = 0; first < contracts.size(); first += kObligationChunk) {
      const std::size_t n = std::min(kObligationChunk, contracts.size() - first);
      std::vector<SqlParam> ids;
      for (std::size_t i = 0; i < n; ++i) ids.push_back(uuid_param(contracts[first + i].id));
      // One query per chunk keeps the number of bound parameters at most `kObligationChunk`. An
      // empty contract list runs no obligation query.
      auto st = conn->prepare("SELECT * FROM performance_obligations WHERE contract_id IN (" +
                              sql_placeholders(n) + ") ORDER BY created_at, id");
      st.bind_all(ids);
      while (st.step()) {
        std::string owner = read_text_column(st, "contract_id");
        by_contract[owner].push_back(read_obligation_row(st));
      }
    }
    for (auto& c : contracts) {
      auto it = by_contract.find(c.id.to_string());
      // Contracts without any obligations keep their default `obligations` value.
      if (it != by_contract.end()) c.obligations = std::move(it->second);
    }
    return contracts;
  });
}

core::RevenueContract RevenueRecognitionRepository::update_contract(
    const base::Uuid& id, const core::UpdateRevenueContract& in,
    core::RevenueContractStatus* status_before) {
  // A nonzero count of recognized entries blocks regeneration. Deleting the entries below would
  // otherwise discard revenue that has already been recognized.
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::RevenueContract c = contract_or_not_found(conn, id);
    // `status_before` may be null. It is written before the transition check, so it is set even
    // when that check throws.
    if (status_before) *status_before = c.status;
    // The transition rule is checked only when a new status is supplied. The other fields change
    // without any status check.
    if (in.status && !core::revenue_contract_transition_allowed(c.status, *in.status)) {
      throw CommerceError::conflict("revenue contract cannot transition from " +
                                    std::string(core::enum_text(c.status)) + " to " +
                                    std::string(core::enum_text(*in.status)));
    }
    // Only fields that are present overwrite the loaded values. This method therefore cannot clear
    // an order or invoice id back to NULL.
    if (in.order_id) c.order_id = in.order_id;
    if (in.invoice_id) c.invoice_id = in.invoice_id;
    if (in.status) c.status = *in.status;
    if (in.effective_date) c.effective_date = *in.effective_date;
    // All four mutable columns are rewritten from the merged values, and the row is then reread
    // within the transaction.
    execute(conn,
            "UPDATE revenue_contracts SET order_id = ?, invoice_id = ?, status = ?, "
            "effective_date = ?, updated_at = ? WHERE id = ?",
            {optional_uuid_param(c.order_id), optional_uuid_param(c.invoice_id),
             enum_param(c.status), c.effective_date.to_string(), now, uuid_param(id)});
    return contract_or_not_found(conn, id);
  });
}

std::vector<core::PerformanceObligation> RevenueRecognitionRepository::list_obligations(
    const base::Uuid& contract_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return obligations_of(*conn, contract_id); });
}

std::optional<core::PerformanceObligation> RevenueRecognitionRepository::get_obligation(
    const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return obligation_by_id(*conn, id); });
}

core::RevenueSchedule RevenueRecognitionRepository::generate_schedule(
    const base::Uuid& obligation_id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::PerformanceObligation o = obligation_or_not_found(conn, obligation_id);
    if (query_int64(conn,
                    "SELECT COUNT(*) FROM revenue_schedule_entries WHERE obligation_id = ? AND "
                    "status = 'recognized'",
                    {uuid_param(obligation_id)}) > 0) {
      throw CommerceError::conflict("cannot regenerate a schedule with recognized revenue entries");
    }
    // A missing parent contract surfaces here as `SqliteError::no_rows`, not as NotFound.
    base::Date effective;
    {
      auto st = conn.prepare("SELECT effective_date FROM revenue_contracts WHERE id = ?");
      st.bind_text(1, o.contract_id.to_string());
      if (!st.step()) throw SqliteError::no_rows();
      effective = parse_date_column(read_text_column(st, "effective_date"), kContractLabel,
                                    "effective_date");
    }
    core::RevenueSchedule schedule;
    schedule.obligation_id = obligation_id;
    schedule.method = o.recognition_method;
    // `core::revenue_schedule` derives the entries from the obligation and the contract's
    // effective date.
    schedule.entries = core::revenue_schedule(o, effective);
    // The total here is the allocated amount, while `get_schedule` and `recognize` sum the stored
    // entries. The two figures differ whenever the generated entries do not add up to the
    // allocation.
    schedule.total_amount = o.allocated_amount;
    // The old entries are deleted and the new ones inserted in the same transaction. Every
    // inserted entry is stored as 'deferred', whatever status the generated entry carries.
    execute(conn, "DELETE FROM revenue_schedule_entries WHERE obligation_id = ?",
            {uuid_param(obligation_id)});
    for (const auto& e : schedule.entries) {
      execute(conn,
              "INSERT INTO revenue_schedule_entries (obligation_id, period, period_start, amount, "
              "status)\n                     VALUES (?, ?, ?, ?, ?)",
              {uuid_param(obligation_id), int_param(e.period), e.period_start.to_string(),
               decimal_param(e.amount), text_param("deferred")});
    }
    return schedule;
  });
}

std::optional<core::RevenueSchedule> RevenueRecognitionRepository::get_schedule(
    const base::Uuid& obligation_id) {
  PooledConnection conn = take_connection(*pool_);
  // Returns nullopt both when the obligation is missing and when it has no stored entries.
  return mapped([&]() -> std::optional<core::RevenueSchedule> {
    auto o = obligation_by_id(*conn, obligation_id);
    if (!o) return std::nullopt;
    core::RevenueSchedule s;
    s.obligation_id = obligation_id;
    s.method = o->recognition_method;
    s.entries = schedule_entries(*conn, obligation_id);
    if (s.entries.empty()) return std::nullopt;
    s.total_amount = total_of(s.entries);
    return s;
  });
}

RevenueRecognitionRepository::Recognition RevenueRecognitionRepository::recognize(
    const base::Uuid& obligation_id, const base::Date& through) {
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::PerformanceObligation o = obligation_or_not_found(conn, obligation_id);
    auto entries = schedule_entries(conn, obligation_id);
    // Recognition requires a stored schedule. Calling this before `generate_schedule` raises a
    // Conflict.
    if (entries.empty()) {
      throw CommerceError::conflict("no revenue schedule has been generated for this obligation");
    }
    Recognition result;
    // The in-memory sum uses the same filter as the UPDATE below, so `amount` and `entries`
    // describe exactly the rows being flipped. For example, three deferred entries of 100 starting
    // on or before `through`, plus one starting later, give an amount of 300 and 3 entries.
    // Calling again with the same date then gives zero.
    const base::Decimal due = core::with_decimal_errors([&] {
      base::Decimal sum;
      for (const auto& e : entries) {
        if (e.status == core::RevenueEntryStatus::kDeferred && e.period_start <= through) {
          sum += e.amount;
          ++result.entries;
        }
      }
      return sum;
    });
    result.amount = due;
    execute(conn,
            "UPDATE revenue_schedule_entries SET status = 'recognized'\n                 WHERE "
            "obligation_id = ? AND status = 'deferred' AND period_start <= ?",
            {uuid_param(obligation_id), through.to_string()});
    // `due` is added to the recognized amount read at the start of this transaction.
    const base::Decimal recognized =
        core::with_decimal_errors([&] { return o.recognized_amount + due; });
    execute(conn,
            "UPDATE performance_obligations SET recognized_amount = ?, updated_at = ? WHERE id = ?",
            {decimal_param(recognized), now, uuid_param(obligation_id)});
    // The contract is reread after the obligation update, so its obligations carry the new
    // recognized amounts.
    core::RevenueContract contract = contract_or_not_found(conn, o.contract_id);
    // Only an active contract is moved to 'completed', and `result.completed` is set only in that
    // case.
    if (contract.status == RevenueContractStatus::kActive) {
      // A contract whose loop finds no obligations leaves `all` true and is completed.
      bool all = true;
      for (const auto& ob : contract.obligations) {
        all = all && ob.recognized_amount >= ob.allocated_amount;
      }
      if (all) {
        execute(conn,
                "UPDATE revenue_contracts SET status = 'completed', updated_at = ? WHERE id = ?",
                {now, uuid_param(contract.id)});
        result.completed = contract_or_not_found(conn, contract.id);
      }
    }
    core::RevenueSchedule& schedule = result.schedule;
    schedule.obligation_id = obligation_id;
    schedule.method = o.recognition_method;
    // The entries are reread after the status update, so the returned schedule shows the newly
    // recognized entries and their summed total.
    schedule.entries = schedule_entries(conn, obligation_id);
    schedule.total_amount = total_of(schedule.entries);

    // The ledger entry stands or falls with the recognition it records.
    auto config = get_auto_posting_config_in(conn);
    // No journal entry is made when there is no auto-posting config, when the revenue flag is off,
    // or when `due` is not above zero, for example when no entry fell due.
    if (!config || !config->auto_post_revenue_recognition || !(due > base::Decimal())) {
      return result;
    }
    std::optional<base::Uuid> unearned = config->unearned_revenue_account_id;
    // Without a configured unearned revenue account, the first posting account with that sub type
    // is used. If neither exists, the whole recognition fails.
    if (!unearned) unearned = first_posting_account_in(conn, core::AccountSubType::kUnearnedRevenue);
    if (!unearned) {
      throw CommerceError::validation_error(
          "auto-post revenue recognition requires an unearned_revenue account in the "
          "auto-posting config or chart of accounts");
    }
    core::CreateJournalEntry entry;
    entry.description = "Revenue recognition for obligation " + obligation_id.to_string();
    entry.entry_date = through;
    entry.entry_type = core::JournalEntryType::kStandard;
    entry.source_document_type = "revenue_recognition";
    entry.source_document_id = obligation_id;
    entry.auto_post = true;
    // The two lines carry `due` on opposite amount fields, the unearned account first and the
    // sales revenue account second, so the entry balances.
    entry.lines.push_back({*unearned, due, base::Decimal(), "Deferred Revenue"});
    entry.lines.push_back(
        {config->sales_revenue_account_id, base::Decimal(), due, "Sales Revenue"});
    // The journal entry is created on this transaction's connection with the repository clock, and
    // the entry date is `through`.
    create_journal_entry_in_transaction(conn, entry, *clock_);
    return result;
  });
}

}  // namespace veltrane::db
