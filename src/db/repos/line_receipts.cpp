/*
 * Receives a quantity against one line of a receiving parent, using the table and column names a
 * ReceivingLines value supplies. It reads the line's expected and already received quantities,
 * refuses a new total above what is expected, and writes that total back. It runs on the caller's
 * connection and leaves the parent's status to receive_line_quantity.
 */
#include "db/repos/line_receipts.h"

#include "db/sqlite_error.h"
#include "db/values.h"

namespace veltrane::db {

void add_received_quantity(Connection& conn, const ReceivingLines& t,
                           const std::string& parent_text, const std::string& line_text,
                           const base::Decimal& quantity) {
  base::Decimal expected;
  base::Decimal received;
  {
    // Matching the parent as well as the line id means a line that belongs to another parent reads
    // as no rows.
    auto st = conn.prepare("SELECT " + std::string(t.expected_column) +
                           ", quantity_received FROM " + std::string(t.items) +
                           " WHERE id = ? AND " + std::string(t.parent_column) + " = ?");
    st.bind_text(1, line_text);
    st.bind_text(2, parent_text);
    if (!st.step()) throw SqliteError::no_rows();
    // A stored quantity that does not read fails the receipt; counting it as zero would let
    // the line take more than was announced.
    expected = parse_decimal_text(read_text_column(st, t.expected_column), t.item_label,
                                  t.expected_column);
    received = parse_decimal_text(read_text_column(st, "quantity_received"), t.item_label,
                                  "quantity_received");
  }
  const base::Decimal updated = core::with_decimal_errors([&] { return received + quantity; });
  // Reaching exactly the expected quantity passes: expected 10, received 6 and quantity 4 give 10
  // and are written, while quantity 5 gives 11 and is refused.
  if (updated > expected) {
    std::string message = "receiving " + quantity.to_string() + " would exceed the " +
                          expected.to_string() + " expected on this line";
    if (t.exceed_names_received) message += " (" + received.to_string() + " already received)";
    throw core::CommerceError::validation_error(message);
  }
  execute(conn, "UPDATE " + std::string(t.items) + " SET quantity_received = ? WHERE id = ?",
          {decimal_param(updated), line_text});
}

}  // namespace veltrane::db
