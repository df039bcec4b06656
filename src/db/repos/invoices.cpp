/*
 * Stores invoices and their lines in the SQLite tables invoices and invoice_items. It covers
 * creation with derived due dates and line totals, merged updates, status changes, payments,
 * filtered listing and batches. Multi-row writes run in an immediate transaction and then read the
 * invoice back on the same pooled connection, while single status changes run one UPDATE in
 * autocommit mode. The header's subtotal, total and balance_due come from
 * recalculate_invoice_totals, which create, update and recalculate_totals call after writing; line
 * edits on their own leave those totals as stored. Listing applies SQL filters first, then amount
 * bounds and paging in memory, and loads lines only for the page it returns.
 */
#include "db/repos/invoices.h"

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "db/batch_shapes.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using base::Decimal;
using core::CommerceError;

// Labels passed to the row parsers and error builders, so a column that fails to parse is reported
// with the record kind it came from.
constexpr std::string_view kLabel = "invoice";
constexpr std::string_view kItemLabel = "invoice_item";
// Most invoice ids bound in one IN (...) query by load_items_for_invoices; 1,200 ids run as three
// queries of 500, 500 and 200.
constexpr std::size_t kItemChunk = 500;
// Turns payment_terms_days into seconds for the default due date: 30 days is 2,592,000 seconds.
constexpr int64_t kSecondsPerDay = 86400;

constexpr std::string_view kSelectInvoice = "SELECT * FROM invoices WHERE id = ?";
constexpr std::string_view kSelectItem = "SELECT * FROM invoice_items WHERE id = ?";
// Appended to a WHERE clause and binds no parameter. The cutoff is SQLite's own current time, not
// the repository clock, and paid or voided invoices never count as overdue.
constexpr std::string_view kOverdue =
    " AND due_date < datetime('now') AND status NOT IN ('paid', 'voided')";

// Two places, a midpoint away from zero; two places or fewer stay as they are.
Decimal r2(const Decimal& d) {
  return d.round_dp(2, base::Rounding::HalfUp);
}


// Checked sum; an overflow throws decimal_overflow rather than wrapping or losing digits, and sub
// below does the same for differences.
Decimal add(const Decimal& a, const Decimal& b) {
  auto r = a.checked_add(b);
  if (!r) throw core::decimal_overflow();
  return *r;
}
Decimal sub(const Decimal& a, const Decimal& b) {
  auto r = a.checked_sub(b);
  if (!r) throw core::decimal_overflow();
  return *r;
}

// quantity × unit price − discount + tax, exact, absent amounts counting as 0.
Decimal line_amount(const Decimal& quantity, const Decimal& unit_price,
                    const std::optional<Decimal>& discount, const std::optional<Decimal>& tax) {
  // Example: quantity 3 at 2.50 with discount 1.00 and tax 0.40 gives 7.50 − 1.00 + 0.40 = 6.90.
  // The product, the subtraction and the addition are each overflow-checked, and nothing is
  // rounded here.
  auto product = quantity.checked_mul(unit_price);
  if (!product) throw core::decimal_overflow();
  return add(sub(*product, discount.value_or(Decimal())), tax.value_or(Decimal()));
}

// Reads the header row only and leaves items empty; callers that need the lines use load_invoice
// or attach_items.
std::optional<core::Invoice> query_invoice(Connection& conn, const std::string& id) {
  auto st = conn.prepare(kSelectInvoice);
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_invoice_row(st);
}

std::vector<core::InvoiceItem> load_invoice_items(Connection& conn, const std::string& id) {
  // Lines come back in sort_order; lines with equal sort_order have no defined order among
  // themselves.
  auto st = conn.prepare("SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY sort_order");
  st.bind_text(1, id);
  std::vector<core::InvoiceItem> out;
  while (st.step()) out.push_back(read_invoice_item_row(st));
  return out;
}

std::optional<core::Invoice> load_invoice(Connection& conn, const std::string& id) {
  auto invoice = query_invoice(conn, id);
  if (invoice) invoice->items = load_invoice_items(conn, id);
  return invoice;
}

// Like load_invoice, but an absent invoice becomes CommerceError::not_found, which the write paths
// rely on when the id has no row.
core::Invoice load_existing(Connection& conn, const std::string& id) {
  auto invoice = load_invoice(conn, id);
  if (!invoice) throw CommerceError::not_found();
  return std::move(*invoice);
}

// The lines of many invoices, keyed by the invoice id's text, in chunks of 500 ids.
std::map<std::string, std::vector<core::InvoiceItem>> load_items_for_invoices(
    Connection& conn, const std::vector<std::string>& ids) {
  std::map<std::string, std::vector<core::InvoiceItem>> out;
  for (std::size_t start = 0; start < ids.size(); start += kItemChunk) {
    const std::size_t n = std::min(kItemChunk, ids.size() - start);
    auto st = conn.prepare("SELECT * FROM invoice_items WHERE invoice_id IN (" +
                           sql_placeholders(n) + ") ORDER BY sort_order");
    for (std::size_t i = 0; i < n; ++i) st.bind_text(static_cast<int>(i + 1), ids[start + i]);
    // An id that occurs once in the input falls in a single chunk, so all of its lines come from
    // one query and keep their sort_order within the owner's vector.
    while (st.step()) {
      // Lines are grouped by the stored invoice_id text, and attach_items looks them up with
      // Uuid::to_string, so a lookup only matches when the stored text has that same form.
      std::string owner = read_text_column(st, "invoice_id");
      out[owner].push_back(read_invoice_item_row(st));
    }
  }
  return out;
}

// Fills items in place for each invoice; an invoice with no lines keeps the items it already had,
// which is empty for a freshly read row.
void attach_items(Connection& conn, std::vector<core::Invoice>& invoices) {
  std::vector<std::string> ids;
  ids.reserve(invoices.size());
  for (const auto& inv : invoices) ids.push_back(inv.id.to_string());
  auto items = load_items_for_invoices(conn, ids);
  for (std::size_t i = 0; i < invoices.size(); ++i) {
    auto it = items.find(ids[i]);
    if (it != items.end()) invoices[i].items = std::move(it->second);
  }
}

// Runs `body` in a plain immediate transaction, then reads the invoice back on the same
// connection after the commit.
template <class Body>
core::Invoice write_then_read(ConnectionPool& pool, const std::string& id, Body&& body) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    {
      ImmediateTransaction tx(*conn);
      body(*conn);
      tx.commit();
    }
    // Returns the invoice with its lines, or not_found when the id has no row.
    return load_existing(*conn, id);
  });
}

// A one-statement status change in autocommit mode, then the invoice read back.
core::Invoice set_and_read(ConnectionPool& pool, std::string_view sql,
                           std::initializer_list<SqlParam> params, const std::string& id) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    // An UPDATE that matches no row is not an error by itself; the read that follows turns an
    // unknown id into not_found.
    execute(*conn, sql, params);
    return load_existing(*conn, id);
  });
}

core::InvoiceItem insert_item(Connection& conn, const std::string& invoice_id,
                              const core::CreateInvoiceItem& in, int32_t sort_order, bool round,
                              const base::Timestamp& now) {
  core::InvoiceItem item;
  item.id = base::Uuid::new_v4();
  // The invoice id arrives as text and is parsed back to a Uuid for the returned item; the text
  // itself is what gets bound in the INSERT.
  item.invoice_id = *base::Uuid::parse(invoice_id);
  item.order_item_id = in.order_item_id;
  item.product_id = in.product_id;
  item.sku = in.sku;
  item.description = in.description;
  item.quantity = in.quantity;
  item.unit_of_measure = in.unit_of_measure;
  item.unit_price = in.unit_price;
  const Decimal discount = in.discount_amount.value_or(Decimal());
  const Decimal tax = in.tax_amount.value_or(Decimal());
  // The total is built from the unrounded inputs and rounded once at the end. With round set, a
  // discount of 0.005 is stored as 0.01 and a total of 6.905 as 6.91. Quantity and unit_price are
  // stored as given either way.
  const Decimal total = line_amount(in.quantity, in.unit_price, in.discount_amount, in.tax_amount);
  item.discount_amount = round ? r2(discount) : discount;
  item.tax_amount = round ? r2(tax) : tax;
  item.line_total = round ? r2(total) : total;
  item.sort_order = sort_order;
  // The returned item holds exactly the values inserted, so callers can use it without reading the
  // row back.
  item.created_at = item.updated_at = now;
  const SqlParam at = timestamp_param(now);
  execute(conn,
          "INSERT INTO invoice_items (id, invoice_id, order_item_id, product_id, sku, "
          "description, quantity, unit_of_measure, unit_price, discount_amount, tax_amount, "
          "line_total, sort_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?)",
          {uuid_param(item.id), invoice_id, optional_uuid_param(item.order_item_id),
           optional_uuid_param(item.product_id), optional_text_param(item.sku), item.description,
           decimal_param(item.quantity), optional_text_param(item.unit_of_measure),
           decimal_param(item.unit_price), decimal_param(item.discount_amount),
           decimal_param(item.tax_amount), decimal_param(item.line_total),
           int_param(item.sort_order), at, at});
  return item;
}

// The invoice row and its lines as create stores them (amounts rounded to two places when
// `round`), with the totals recalculated; gives the lines in input order.
std::vector<core::InvoiceItem> insert_invoice(Connection& conn, const core::CreateInvoice& in,
                                              const std::string& id, const std::string& number,
                                              bool round, const base::Timestamp& now) {
  // A missing invoice_date defaults to the creation time, which also anchors the default due date.
  const base::Timestamp invoice_date = in.invoice_date.value_or(now);
  base::Timestamp due_date;
  if (in.due_date) {
    due_date = *in.due_date;
  } else {
    // Without an explicit due date, due = invoice_date + payment_terms_days days (30 when absent),
    // widened to 64 bits before multiplying; 14 days adds 1,209,600 seconds. A result outside the
    // timestamp range throws a validation error.
    auto due = invoice_date.checked_add_seconds(int64_t{in.payment_terms_days.value_or(30)} *
                                                kSecondsPerDay);
    if (!due) throw CommerceError::validation_error("Due date out of range");
    due_date = *due;
  }
  // Header discount, tax and shipping default to 0 and are rounded like the lines when round is
  // set; discount_percent and tax_rate below stay optional and unrounded.
  auto amount = [&](const std::optional<Decimal>& d) {
    const Decimal v = d.value_or(Decimal());
    return decimal_param(round ? r2(v) : v);
  };
  const SqlParam at = timestamp_param(now);
  // The row starts as a draft with subtotal, total, amount_paid and balance_due all "0", and with
  // currency USD when none is given. The real totals are written once the lines exist.
  execute(conn,
          "INSERT INTO invoices (id, invoice_number, customer_id, order_id, status, invoice_type, "
          "invoice_date, due_date, payment_terms, currency, billing_name, billing_email, "
          "billing_address, billing_city, billing_state, billing_postal_code, billing_country, "
          "subtotal, discount_amount, discount_percent, tax_amount, tax_rate, shipping_amount, "
          "total, amount_paid, balance_due, po_number, notes, terms, footer, created_at, "
          "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {id, number, uuid_param(in.customer_id), optional_uuid_param(in.order_id),
           text_param("draft"), enum_param(in.invoice_type.value_or(core::InvoiceType::kStandard)),
           timestamp_param(invoice_date), timestamp_param(due_date),
           optional_text_param(in.payment_terms),
           std::string(in.currency ? in.currency->text() : "USD"),
           optional_text_param(in.billing_name), optional_text_param(in.billing_email),
           optional_text_param(in.billing_address), optional_text_param(in.billing_city),
           optional_text_param(in.billing_state), optional_text_param(in.billing_postal_code),
           optional_text_param(in.billing_country), text_param("0"), amount(in.discount_amount),
           optional_decimal_param(in.discount_percent), amount(in.tax_amount),
           optional_decimal_param(in.tax_rate), amount(in.shipping_amount), text_param("0"),
           text_param("0"), text_param("0"), optional_text_param(in.po_number),
           optional_text_param(in.notes), optional_text_param(in.terms),
           optional_text_param(in.footer), at, at});
  std::vector<core::InvoiceItem> items;
  items.reserve(in.items.size());
  for (std::size_t p = 0; p < in.items.size(); ++p) {
    const auto& line = in.items[p];
    // A line without sort_order takes its position in the input, so the third line gets 2.
    items.push_back(insert_item(conn, id, line, line.sort_order.value_or(static_cast<int32_t>(p)),
                                round, now));
  }
  // Must run after every line is inserted, because it sums the stored line_total values into
  // subtotal, total and balance_due.
  recalculate_invoice_totals(conn, *base::Uuid::parse(id), now);
  return items;
}

core::Invoice update_in(Connection& conn, const std::string& id, const core::UpdateInvoice& in,
                        const base::Timestamp& now) {
  // The stored row supplies every field the update leaves out; a missing invoice fails before
  // anything is written.
  auto stored = query_invoice(conn, id);
  if (!stored) throw CommerceError::not_found();
  // Each field takes the given value or else the stored one, so an update can change a field but
  // never clear an optional field back to null.
  auto text = [](const std::optional<std::string>& given, const std::optional<std::string>& kept) {
    return optional_text_param(given ? given : kept);
  };
  auto amount = [](const std::optional<Decimal>& given, const Decimal& kept) {
    return decimal_param(given.value_or(kept));
  };
  auto optional_amount = [](const std::optional<Decimal>& given,
                            const std::optional<Decimal>& kept) {
    return optional_decimal_param(given ? given : kept);
  };
  const core::Invoice& s = *stored;
  execute(conn,
          "UPDATE invoices SET due_date = ?, payment_terms = ?, billing_name = ?, billing_email = "
          "?, billing_address = ?, billing_city = ?, billing_state = ?, billing_postal_code = ?, "
          "billing_country = ?, discount_amount = ?, discount_percent = ?, tax_amount = ?, "
          "tax_rate = ?, shipping_amount = ?, po_number = ?, notes = ?, terms = ?, footer = ?, "
          "updated_at = ? WHERE id = ?",
          {timestamp_param(in.due_date.value_or(s.due_date)),
           text(in.payment_terms, s.payment_terms), text(in.billing_name, s.billing_name),
           text(in.billing_email, s.billing_email), text(in.billing_address, s.billing_address),
           text(in.billing_city, s.billing_city), text(in.billing_state, s.billing_state),
           text(in.billing_postal_code, s.billing_postal_code),
           text(in.billing_country, s.billing_country),
           amount(in.discount_amount, s.discount_amount),
           optional_amount(in.discount_percent, s.discount_percent),
           amount(in.tax_amount, s.tax_amount), optional_amount(in.tax_rate, s.tax_rate),
           amount(in.shipping_amount, s.shipping_amount), text(in.po_number, s.po_number),
           text(in.notes, s.notes), text(in.terms, s.terms), text(in.footer, s.footer),
           timestamp_param(now), id});
  // Discount, tax or shipping may have changed, so totals are recomputed from the lines before the
  // row is read back. The row comes back without its lines, and callers attach them.
  recalculate_invoice_totals(conn, s.id, now);
  auto read = query_invoice(conn, id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// The SQL clauses of a filter (everything but the amount bounds and paging).
std::string filter_conditions(const core::InvoiceFilter& f, std::vector<SqlParam>& params) {
  std::string sql;
  // Each clause is appended together with its parameter in the same order, so placeholders and
  // params line up for bind_all. The fragment always starts with " AND " and is meant to follow
  // WHERE 1=1.
  if (f.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*f.customer_id));
  }
  if (f.order_id) {
    sql += " AND order_id = ?";
    params.push_back(uuid_param(*f.order_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  if (f.invoice_type) {
    sql += " AND invoice_type = ?";
    params.push_back(enum_param(*f.invoice_type));
  }
  if (f.overdue_only.value_or(false)) sql += kOverdue;
  // Date bounds are inclusive at both ends, and each applies only when it is set.
  const std::pair<const std::optional<base::Timestamp>*, std::string_view> bounds[] = {
      {&f.invoice_date_from, " AND invoice_date >= ?"},
      {&f.invoice_date_to, " AND invoice_date <= ?"},
      {&f.due_date_from, " AND due_date >= ?"},
      {&f.due_date_to, " AND due_date <= ?"},
  };
  for (const auto& [value, clause] : bounds) {
    if (*value) {
      sql += clause;
      params.push_back(timestamp_param(**value));
    }
  }
  if (f.search) {
    // Backslash is the LIKE escape, so wildcard characters in the search text match literally
    // after escape_like_pattern; the surrounding % make it a substring match on invoice_number.
    sql += " AND invoice_number LIKE ? ESCAPE '\\'";
    std::string pattern = "%";
    pattern += escape_like_pattern(*f.search);
    pattern += '%';
    params.emplace_back(std::move(pattern));
  }
  return sql;
}

bool within_amount_bounds(const core::InvoiceFilter& f, const Decimal& total,
                          const Decimal& balance_due) {
  if (f.min_total && total < *f.min_total) return false;
  if (f.max_total && total > *f.max_total) return false;
  if (f.min_balance_due && balance_due < *f.min_balance_due) return false;
  return true;
}

// A stored status that does not parse as an InvoiceStatus is reported as a database error, not a
// validation error.
[[noreturn]] void throw_bad_status(std::string_view text, const std::string& fault) {
  throw CommerceError::database_error(invalid_column_message(
      core::enum_type_path<core::InvoiceStatus>(), kLabel, "status", text, fault));
}

// A stored status that must be a draft for the invoice to be deleted.
void require_draft(std::string_view status, const std::optional<std::string>& id) {
  auto parsed = core::parse_enum<core::InvoiceStatus>(status);
  if (!parsed.value) throw_bad_status(status, parsed.error);
  if (*parsed.value == core::InvoiceStatus::kDraft) return;
  // Single deletes pass no id and get the short message; batch deletes name the invoice that
  // blocked the whole batch.
  if (!id) throw CommerceError::validation_error("Can only delete draft invoices");
  throw CommerceError::validation_error("Can only delete draft invoices. Invoice " + *id +
                                        " has status " + std::string(status));
}

}  // namespace

core::Invoice read_invoice_row(const Statement& row) {
  core::Invoice v;
  // Every column is read by name, so the order of columns from SELECT * does not matter; each
  // parser gets the label and column name for its error message.
  auto opt = [&](std::string_view column) { return read_optional_text_column(row, column); };
  auto dec = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kLabel, column);
  };
  auto opt_dec = [&](std::string_view column) {
    return parse_optional_decimal_text(opt(column), kLabel, column);
  };
  auto time = [&](std::string_view column) {
    return parse_datetime_value(read_text_column(row, column), kLabel, column);
  };
  auto opt_time = [&](std::string_view column) {
    return parse_optional_datetime_value(opt(column), kLabel, column);
  };
  v.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  v.invoice_number = read_text_column(row, "invoice_number");
  v.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kLabel, "customer_id");
  v.order_id = parse_optional_uuid_text(opt("order_id"), kLabel, "order_id");
  v.status =
      parse_enum_column<core::InvoiceStatus>(read_text_column(row, "status"), kLabel, "status");
  v.invoice_type = parse_enum_column<core::InvoiceType>(read_text_column(row, "invoice_type"),
                                                        kLabel, "invoice_type");
  v.invoice_date = time("invoice_date");
  v.due_date = time("due_date");
  v.payment_terms = opt("payment_terms");
  v.currency = read_currency_column(row);
  v.billing_name = opt("billing_name");
  v.billing_email = opt("billing_email");
  v.billing_address = opt("billing_address");
  v.billing_city = opt("billing_city");
  v.billing_state = opt("billing_state");
  v.billing_postal_code = opt("billing_postal_code");
  v.billing_country = opt("billing_country");
  v.subtotal = dec("subtotal");
  v.discount_amount = dec("discount_amount");
  v.discount_percent = opt_dec("discount_percent");
  v.tax_amount = dec("tax_amount");
  v.tax_rate = opt_dec("tax_rate");
  v.shipping_amount = dec("shipping_amount");
  v.total = dec("total");
  v.amount_paid = dec("amount_paid");
  v.balance_due = dec("balance_due");
  v.po_number = opt("po_number");
  v.notes = opt("notes");
  v.terms = opt("terms");
  v.footer = opt("footer");
  v.sent_at = opt_time("sent_at");
  v.viewed_at = opt_time("viewed_at");
  v.paid_at = opt_time("paid_at");
  v.voided_at = opt_time("voided_at");
  v.created_at = time("created_at");
  v.updated_at = time("updated_at");
  return v;
}

core::InvoiceItem read_invoice_item_row(const Statement& row) {
  core::InvoiceItem i;
  // Every line amount is a required decimal text; unlike the header, a line has no optional
  // amounts.
  auto dec = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kItemLabel, column);
  };
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.invoice_id = parse_uuid_text(read_text_column(row, "invoice_id"), kItemLabel, "invoice_id");
  i.order_item_id = parse_optional_uuid_text(read_optional_text_column(row, "order_item_id"),
                                             kItemLabel, "order_item_id");
  i.product_id = parse_optional_uuid_text(read_optional_text_column(row, "product_id"),
                                          kItemLabel, "product_id");
  i.sku = read_optional_text_column(row, "sku");
  i.description = read_text_column(row, "description");
  i.quantity = dec("quantity");
  i.unit_of_measure = read_optional_text_column(row, "unit_of_measure");
  i.unit_price = dec("unit_price");
  i.discount_amount = dec("discount_amount");
  i.tax_amount = dec("tax_amount");
  i.line_total = dec("line_total");
  i.sort_order = read_int32_column(row, "sort_order");
  i.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kItemLabel, "created_at");
  i.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kItemLabel, "updated_at");
  return i;
}

void recalculate_invoice_totals(Connection& conn, const base::Uuid& id,
                                const base::Timestamp& now) {
  const std::string id_text = id.to_string();
  Decimal sum;
  {
    // Lines whose line_total is NULL or empty text are skipped, not counted as zero or rejected.
    auto st = conn.prepare("SELECT line_total FROM invoice_items WHERE invoice_id = ?");
    st.bind_text(1, id_text);
    while (st.step()) {
      if (st.is_null(0)) continue;
      const std::string text = read_text_column(st, "line_total");
      if (text.empty()) continue;
      // The sum stays unrounded until all lines are added: 10.005 and 5 sum to 15.005, which
      // rounds to a subtotal of 15.01.
      sum = add(sum, parse_decimal_field(text, kItemLabel, "line_total"));
    }
  }
  std::string discount, tax, shipping, paid;
  {
    auto st = conn.prepare(
        "SELECT discount_amount, tax_amount, shipping_amount, amount_paid FROM invoices WHERE id "
        "= ?");
    st.bind_text(1, id_text);
    // Checked after the lines are read: an unknown id has no lines and fails here with not_found
    // before anything is written.
    if (!st.step()) throw CommerceError::not_found();
    discount = read_text_column(st, "discount_amount");
    tax = read_text_column(st, "tax_amount");
    shipping = read_text_column(st, "shipping_amount");
    paid = read_text_column(st, "amount_paid");
  }
  const Decimal subtotal = r2(sum);
  Decimal total = sub(subtotal, parse_decimal_field(discount, kLabel, "discount_amount"));
  total = add(total, parse_decimal_field(tax, kLabel, "tax_amount"));
  // total = r2(subtotal − discount + tax + shipping) and balance = r2(total − amount_paid).
  // Continuing the example with discount 1, tax 0.50, shipping 2 and 6.51 paid gives total 16.51
  // and balance 10.00. Status is not touched, so a balance at or below zero does not mark the
  // invoice paid.
  total = r2(add(total, parse_decimal_field(shipping, kLabel, "shipping_amount")));
  const Decimal balance = r2(sub(total, parse_decimal_field(paid, kLabel, "amount_paid")));
  execute(conn,
          "UPDATE invoices SET subtotal = ?, total = ?, balance_due = ?, updated_at = ? WHERE id "
          "= ?",
          {decimal_param(subtotal), decimal_param(total), decimal_param(balance),
           timestamp_param(now), id_text});
}

// ---- Creation, lookups, update, listing -------------------------------------------------------

core::Invoice InvoiceRepository::create(core::CreateInvoice input) {
  // The id, timestamp and number are fixed before the transaction. create rounds amounts to two
  // places, while create_many_atomic and add_item store them unrounded.
  const std::string id = base::Uuid::new_v4().to_string();
  const base::Timestamp now = clock_->now();
  const std::string number = core::invoice_number(*clock_);
  return write_then_read(*pool_, id, [&](Connection& conn) {
    insert_invoice(conn, input, id, number, true, now);
  });
}

std::optional<core::Invoice> InvoiceRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return load_invoice(*conn, id.to_string()); });
}

std::optional<core::Invoice> InvoiceRepository::get_by_number(const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::Invoice> {
    auto st = conn->prepare("SELECT * FROM invoices WHERE invoice_number = ?");
    st.bind_text(1, number);
    if (!st.step()) return std::nullopt;
    core::Invoice invoice = read_invoice_row(st);
    // The lines are loaded by the id read from the row, on the same connection.
    invoice.items = load_invoice_items(*conn, invoice.id.to_string());
    return invoice;
  });
}

core::Invoice InvoiceRepository::update(const base::Uuid& id, core::UpdateInvoice input) {
  const std::string id_text = id.to_string();
  const base::Timestamp now = clock_->now();
  return write_then_read(*pool_, id_text,
                         [&](Connection& conn) { update_in(conn, id_text, input, now); });
}

std::vector<core::Invoice> InvoiceRepository::list(const core::InvoiceFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    // SQL applies the column filters and the newest-first order. Amount bounds and paging follow
    // in memory, where the decimal texts are compared exactly.
    std::string sql = "SELECT * FROM invoices WHERE 1=1" + filter_conditions(filter, params) +
                      " ORDER BY invoice_date DESC";
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Invoice> kept;
    while (st.step()) {
      core::Invoice invoice = read_invoice_row(st);
      if (within_amount_bounds(filter, invoice.total, invoice.balance_due)) {
        kept.push_back(std::move(invoice));
      }
    }
    // Paging comes after the amount bounds, so offset and limit count only kept rows. With 10
    // kept, offset 8 and limit 5, the page holds rows 8 and 9; an offset past the end gives an
    // empty page.
    const std::size_t offset = std::min<std::size_t>(filter.offset.value_or(0), kept.size());
    std::size_t end = kept.size();
    if (filter.limit) end = std::min(end, offset + *filter.limit);
    std::vector<core::Invoice> page(std::make_move_iterator(kept.begin() + offset),
                                    std::make_move_iterator(kept.begin() + end));
    // Lines are loaded only for the returned page, in chunked queries.
    attach_items(*conn, page);
    return page;
  });
}

std::vector<core::Invoice> InvoiceRepository::for_customer(const base::Uuid& customer_id) {
  core::InvoiceFilter filter;
  // No limit or offset is set, so every invoice of the customer is returned with its lines.
  filter.customer_id = customer_id;
  return list(filter);
}

std::vector<core::Invoice> InvoiceRepository::for_order(const base::Uuid& order_id) {
  core::InvoiceFilter filter;
  filter.order_id = order_id;
  return list(filter);
}

// ---- Life cycle ---------------------------------------------------------------------------------

void InvoiceRepository::delete_invoice(const base::Uuid& id) {
  // The status check and both deletes run in one immediate transaction, so they commit together or
  // not at all.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string id_text = id.to_string();
    {
      auto st = conn.prepare("SELECT status FROM invoices WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw CommerceError::not_found();
      require_draft(read_text_column(st, "status"), std::nullopt);
    }
    // Lines are deleted first, then the header; an unknown id has already failed with not_found
    // above.
    execute(conn, "DELETE FROM invoice_items WHERE invoice_id = ?", {id_text});
    execute(conn, "DELETE FROM invoices WHERE id = ?", {id_text});
  });
}

core::Invoice InvoiceRepository::send(const base::Uuid& id) {
  const SqlParam now = timestamp_param(clock_->now());
  const std::string id_text = id.to_string();
  // Writes status sent and overwrites sent_at, whatever the current status is.
  return set_and_read(*pool_,
                      "UPDATE invoices SET status = ?, sent_at = ?, updated_at = ? WHERE id = ?",
                      {text_param("sent"), now, now, id_text}, id_text);
}

core::Invoice InvoiceRepository::mark_viewed(const base::Uuid& id) {
  const SqlParam now = timestamp_param(clock_->now());
  const std::string id_text = id.to_string();
  // Only a sent invoice moves to viewed, and other statuses stay as they are. viewed_at keeps its
  // first value through COALESCE, while updated_at changes on every call.
  return set_and_read(*pool_,
                      "UPDATE invoices SET status = CASE WHEN status = 'sent' THEN 'viewed' ELSE "
                      "status END,\nviewed_at = COALESCE(viewed_at, ?), updated_at = ? WHERE id "
                      "= ?",
                      {now, now, id_text}, id_text);
}

core::Invoice InvoiceRepository::record_payment(const base::Uuid& id,
                                                const core::RecordInvoicePayment& payment) {
  // Zero and negative amounts are rejected before any connection is taken.
  if (!(payment.amount > Decimal())) {
    throw CommerceError::validation_error("Invoice payment amount must be positive");
  }
  const SqlParam now = timestamp_param(clock_->now());
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    Decimal total, paid;
    {
      auto st = conn.prepare("SELECT total, amount_paid FROM invoices WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw CommerceError::not_found();
      total = parse_decimal_text(read_text_column(st, "total"), kLabel, "total");
      paid = parse_decimal_text(read_text_column(st, "amount_paid"), kLabel, "amount_paid");
    }
    // Example: total 100.00, paid 40.00 and a payment of 60.00 give balance 0.00 and status paid.
    // A payment of 70.00 gives −10.00, still paid, and the negative balance is stored. A payment
    // of 20.00 leaves 40.00 due with status partially_paid.
    const Decimal new_paid = r2(add(paid, payment.amount));
    const Decimal balance = r2(sub(total, new_paid));
    const bool settled = !(balance > Decimal());
    // paid_at takes now when settled. Otherwise NULL is bound and COALESCE keeps any earlier
    // paid_at. The new status is written whatever the status was before.
    execute(conn,
            "UPDATE invoices SET amount_paid = ?, balance_due = ?, status = ?,\npaid_at = "
            "COALESCE(?, paid_at), updated_at = ? WHERE id = ?",
            {decimal_param(new_paid), decimal_param(balance),
             text_param(settled ? "paid" : "partially_paid"), settled ? now : SqlParam(nullptr),
             now, id_text});
    return load_existing(conn, id_text);
  });
}

core::Invoice InvoiceRepository::void_invoice(const base::Uuid& id) {
  const SqlParam now = timestamp_param(clock_->now());
  const std::string id_text = id.to_string();
  // As with send, the status is set whatever the current one is; amounts and balance_due stay as
  // stored.
  return set_and_read(*pool_,
                      "UPDATE invoices SET status = ?, voided_at = ?, updated_at = ? WHERE id = ?",
                      {text_param("voided"), now, now, id_text}, id_text);
}

core::Invoice InvoiceRepository::mark_written_off(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  return set_and_read(*pool_, "UPDATE invoices SET status = ?, updated_at = ? WHERE id = ?",
                      {text_param("written_off"), timestamp_param(clock_->now()), id_text},
                      id_text);
}

core::Invoice InvoiceRepository::mark_disputed(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  return set_and_read(*pool_, "UPDATE invoices SET status = ?, updated_at = ? WHERE id = ?",
                      {text_param("disputed"), timestamp_param(clock_->now()), id_text},
                      id_text);
}

// ---- Lines, totals, overdue and count ---------------------------------------------------------

core::InvoiceItem InvoiceRepository::add_item(const base::Uuid& invoice_id,
                                              core::CreateInvoiceItem item) {
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Added lines keep their amounts unrounded, and sort_order defaults to 0. The invoice's stored
    // totals stay as they are until recalculate_totals runs. The line is then read back from the
    // table.
    core::InvoiceItem added =
        insert_item(*conn, invoice_id.to_string(), item, item.sort_order.value_or(0), false, now);
    auto st = conn->prepare(kSelectItem);
    st.bind_text(1, added.id.to_string());
    if (!st.step()) throw CommerceError::not_found();
    return read_invoice_item_row(st);
  });
}

core::InvoiceItem InvoiceRepository::update_item(const base::Uuid& item_id,
                                                 core::UpdateInvoiceItem item) {
  const SqlParam now = timestamp_param(clock_->now());
  // The new line_total comes from the request alone and is computed before a connection is taken,
  // so an overflow fails without touching the database.
  const Decimal total =
      line_amount(item.quantity, item.unit_price, item.discount_amount, item.tax_amount);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const std::string id = item_id.to_string();
    // Every column is replaced: an absent discount, tax or sort_order becomes 0. The invoice
    // totals are not recalculated.
    execute(*conn,
            "UPDATE invoice_items SET sku = ?, description = ?, quantity = ?, unit_of_measure = "
            "?,\nunit_price = ?, discount_amount = ?, tax_amount = ?, line_total = ?, sort_order "
            "= ?,\nupdated_at = ? WHERE id = ?",
            {optional_text_param(item.sku), item.description, decimal_param(item.quantity),
             optional_text_param(item.unit_of_measure), decimal_param(item.unit_price),
             decimal_param(item.discount_amount.value_or(Decimal())),
             decimal_param(item.tax_amount.value_or(Decimal())), decimal_param(total),
             int_param(item.sort_order.value_or(0)), now, id});
    auto st = conn->prepare(kSelectItem);
    st.bind_text(1, id);
    // An unknown item id updates nothing and surfaces here as not_found.
    if (!st.step()) throw CommerceError::not_found();
    return read_invoice_item_row(st);
  });
}

void InvoiceRepository::remove_item(const base::Uuid& item_id) {
  PooledConnection conn = take_connection(*pool_);
  // Deleting an unknown id is not an error, and the invoice's totals are left as stored.
  mapped([&] { execute(*conn, "DELETE FROM invoice_items WHERE id = ?", {uuid_param(item_id)}); });
}

std::vector<core::InvoiceItem> InvoiceRepository::get_items(const base::Uuid& invoice_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return load_invoice_items(*conn, invoice_id.to_string()); });
}

core::Invoice InvoiceRepository::recalculate_totals(const base::Uuid& id) {
  const base::Timestamp now = clock_->now();
  return write_then_read(*pool_, id.to_string(),
                         [&](Connection& conn) { recalculate_invoice_totals(conn, id, now); });
}

std::vector<core::Invoice> InvoiceRepository::get_overdue() {
  core::InvoiceFilter filter;
  filter.overdue_only = true;
  return list(filter);
}

int64_t InvoiceRepository::count(const core::InvoiceFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    const std::string conditions = filter_conditions(filter, params);
    // Without amount bounds, the count is a single COUNT(*) query; offset and limit never apply to
    // count.
    if (!filter.min_total && !filter.max_total && !filter.min_balance_due) {
      return query_int64(*conn, "SELECT COUNT(*) FROM invoices WHERE 1=1" + conditions, params);
    }
    // Stored amounts are decimal texts: the bounds are compared exactly here, as list does.
    auto st = conn->prepare("SELECT total, balance_due FROM invoices WHERE 1=1" + conditions);
    st.bind_all(params);
    int64_t n = 0;
    while (st.step()) {
      const Decimal total = parse_decimal_text(read_text_column(st, "total"), kLabel, "total");
      const Decimal balance =
          parse_decimal_text(read_text_column(st, "balance_due"), kLabel, "balance_due");
      if (within_amount_bounds(filter, total, balance)) ++n;
    }
    return n;
  });
}

// ---- Batches ------------------------------------------------------------------------------------

BatchResult<core::Invoice> InvoiceRepository::create_many(std::vector<core::CreateInvoice> inputs) {
  // Each input goes through create in its own transaction, so one failure leaves the others
  // committed; failures carry no id.
  return run_per_item<core::Invoice>(
      inputs.size(), [&](std::size_t i) { return create(std::move(inputs[i])); }, no_batch_id);
}

std::vector<core::Invoice> InvoiceRepository::create_many_atomic(
    std::vector<core::CreateInvoice> inputs) {
  // All inputs share one transaction through run_atomic. Amounts are stored unrounded here, and
  // each invoice takes its own clock reading and number.
  return run_atomic<core::Invoice>(*pool_, inputs, [&](Connection& conn, const auto& input) {
    const std::string id = base::Uuid::new_v4().to_string();
    const base::Timestamp now = clock_->now();
    auto items = insert_invoice(conn, input, id, core::invoice_number(*clock_), false, now);
    auto invoice = query_invoice(conn, id);
    if (!invoice) throw CommerceError::not_found();
    // The lines returned by insert_invoice are attached directly, which saves a second read of
    // invoice_items.
    invoice->items = std::move(items);
    return std::move(*invoice);
  });
}

BatchResult<core::Invoice> InvoiceRepository::update_many(
    std::vector<std::pair<base::Uuid, core::UpdateInvoice>> updates) {
  return run_per_item<core::Invoice>(
      updates.size(),
      [&](std::size_t i) { return update(updates[i].first, std::move(updates[i].second)); },
      batch_pair_id_of(updates));
}

std::vector<core::Invoice> InvoiceRepository::update_many_atomic(
    std::vector<std::pair<base::Uuid, core::UpdateInvoice>> updates) {
  auto out =
      run_atomic<core::Invoice>(*pool_, updates, [&](Connection& conn, const auto& update) {
        // update_in returns rows without their lines, and each update reads the clock on its own.
        return update_in(conn, update.first.to_string(), update.second, clock_->now());
      });
  // Lines are attached after run_atomic returns, on a separately taken connection; an empty result
  // skips taking one.
  if (out.empty()) return out;
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { attach_items(*conn, out); });
  return out;
}

BatchResult<base::Uuid> InvoiceRepository::delete_many(std::vector<base::Uuid> ids) {
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        // Each id is deleted through delete_invoice in its own transaction; a success reports the
        // id back.
        delete_invoice(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void InvoiceRepository::delete_many_atomic(std::vector<base::Uuid> ids) {
  check_batch_size(ids.size());
  // An empty list returns after the size check without touching the database.
  if (ids.empty()) return;
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const auto params = id_params(ids);
    // One placeholder list and one params vector serve the SELECT and both DELETEs, so all three
    // statements bind the same ids.
    std::string in = "(";
    in += sql_placeholders(ids.size());
    in += ')';
    {
      auto st = conn.prepare("SELECT id, status FROM invoices WHERE id IN " + in);
      st.bind_all(params);
      // Every row found must be a draft; the first non-draft throws with its id before either
      // DELETE runs. Ids with no row are skipped silently, unlike delete_invoice, which throws
      // not_found.
      while (st.step()) {
        require_draft(read_text_column(st, "status"), read_text_column(st, "id"));
      }
    }
    execute(conn, "DELETE FROM invoice_items WHERE invoice_id IN " + in, params);
    execute(conn, "DELETE FROM invoices WHERE id IN " + in, params);
  });
}

std::vector<core::Invoice> InvoiceRepository::get_many(const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The query has no ORDER BY, so results need not follow the order of ids, and ids with no row
    // are simply absent.
    auto st = conn->prepare("SELECT * FROM invoices WHERE id IN (" +
                            sql_placeholders(ids.size()) + ")");
    st.bind_all(id_params(ids));
    std::vector<core::Invoice> out;
    while (st.step()) out.push_back(read_invoice_row(st));
    attach_items(*conn, out);
    return out;
  });
}

}  // namespace veltrane::db
