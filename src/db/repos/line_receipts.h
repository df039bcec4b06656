// Receiving against announced lines (inbound shipments, transfer orders): a line takes what
// arrives up to what it expects, and its parent becomes partially or fully received.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/decimal.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/pool.h"
#include "db/repo_support.h"
#include "db/transaction.h"

namespace veltrane::db {

// The tables and columns a receiving parent keeps its lines in.
struct ReceivingLines {
  std::string_view parents;
  std::string_view items;
  std::string_view parent_column;
  std::string_view expected_column;
  std::string_view item_label;
  // Whether the over-receipt message also says what the line had already received.
  bool exceed_names_received;
};

// Adds `quantity` to line `line_text` of parent `parent_text`; more than the line expects is a
// ValidationError, a line not of that parent a SqliteError no-rows.
void add_received_quantity(Connection& conn, const ReceivingLines& t,
                           const std::string& parent_text, const std::string& line_text,
                           const base::Decimal& quantity);

// Receives `quantity` on one line and settles the parent's status from all its lines: a
// cancelled parent stays cancelled, one with something received becomes partially received or,
// with everything in, received at `time`. `load(conn, id)` reads the parent with its items;
// `expected` names the item's expected quantity.
template <class Load, class Item>
auto receive_line_quantity(ConnectionPool& pool, const ReceivingLines& t,
                           const std::string& parent_text, const std::string& line_text,
                           const base::Decimal& quantity, const std::string& time, Load&& load,
                           base::Decimal Item::*expected) {
  if (!(quantity > base::Decimal())) {
    throw core::CommerceError::validation_error("receive quantity must be positive");
  }
  return with_write_transaction(pool, [&](Connection& conn) {
    add_received_quantity(conn, t, parent_text, line_text, quantity);
    const auto parent = load(conn, parent_text);
    using Status = decltype(parent.status);
    std::string status(core::enum_text(parent.status));
    SqlParam received_at = nullptr;
    if (parent.status != Status::kCancelled) {
      const auto [total_received, total_expected] = core::with_decimal_errors([&] {
        base::Decimal r, e;
        for (const auto& item : parent.items) {
          r += item.quantity_received;
          e += item.*expected;
        }
        return std::pair{r, e};
      });
      if (total_received > base::Decimal()) {
        if (total_received < total_expected) {
          status = "partially_received";
        } else {
          status = "received";
          received_at = time;
        }
      }
    }
    execute(conn,
            "UPDATE " + std::string(t.parents) +
                " SET status = ?, received_at = COALESCE(?, received_at), updated_at = ? "
                "WHERE id = ?",
            {status, received_at, time, parent_text});
    return load(conn, parent_text);
  });
}

}  // namespace veltrane::db
