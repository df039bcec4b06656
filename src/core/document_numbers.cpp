/*
 * Builds each document number from one clock reading, formatted as civil time in one of five digit
 * layouts, plus the leading hex digits of a fresh version 4 UUID. make() joins prefix, time part
 * and suffix with hyphens. time_part() picks the layout, and random_hex() cuts the suffix and sets
 * its letter case. payment_number() alone skips make() and writes Unix milliseconds in plain
 * decimal, so its middle part has no fixed width. Nothing keeps state between calls.
 */
#include "core/document_numbers.h"

#include <cstdio>

#include "base/uuid.h"

namespace veltrane::core {
namespace {

enum class Case { kLower, kUpper };
// For a civil time of 09:05:07.123, kDate gives the eight date digits. kMinutes adds "0905",
// kSeconds adds "090507" and kMillis adds "090507123". kTimeOfDay gives "090507" with no date.
enum class TimePart { kDate, kMinutes, kSeconds, kMillis, kTimeOfDay };

// The leading digits of a new version 4 UUID; all of them are random.
std::string random_hex(std::size_t digits, Case letter_case) {
  // substr keeps the first `digits` characters, or the whole text if it is shorter.
  std::string hex = base::Uuid::new_v4().simple().substr(0, digits);
  // kLower leaves the UUID text as produced, and kUpper rewrites only the letters a to f.
  if (letter_case == Case::kUpper) {
    for (char& c : hex) {
      // Digits 0 to 9 pass unchanged; 'c' becomes 'c' - 'a' + 'A', which is 'C'.
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return hex;
}

// %Y%m%d, optionally followed by %H%M, or by %H%M%S and %3f; or %H%M%S alone.
std::string time_part(const base::Timestamp& now, TimePart part) {
  // Read once, so every field written below comes from the same instant.
  const base::CivilTime t = now.civil();
  // 48 bytes hold the longest layout, 17 digits plus the terminator, with room to spare.
  char buf[48];
  if (part == TimePart::kTimeOfDay) {
    // Time of day returns at once, without the date.
    std::snprintf(buf, sizeof buf, "%02u%02u%02u", t.hour, t.minute, t.second);
    return buf;
  }
  // n counts the characters written, 8 for a four-digit year, and marks where the next part
  // starts.
  int n = std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(t.year), t.month,
                        t.day);
  if (part == TimePart::kMinutes) {
    // n is not advanced here, which holds only because nothing is appended after the minutes.
    std::snprintf(buf + n, sizeof buf - n, "%02u%02u", t.hour, t.minute);
  } else if (part != TimePart::kDate) {
    // Reached by kSeconds and kMillis, and n becomes 14.
    n += std::snprintf(buf + n, sizeof buf - n, "%02u%02u%02u", t.hour, t.minute, t.second);
  }
  if (part == TimePart::kMillis) {
    // Nanoseconds truncate to milliseconds: 123,456,789 gives "123", and 5,000,000 gives "005"
    // through the zero padding.
    std::snprintf(buf + n, sizeof buf - n, "%03u", static_cast<unsigned>(t.nanos / 1'000'000));
  }
  return buf;
}

// Both hyphens are added here, so a prefix is passed without one.
std::string make(std::string_view prefix, const base::Clock& clock, TimePart part,
                 std::size_t digits, Case letter_case) {
  const base::Timestamp now = clock.now();
  std::string number(prefix);
  number += '-';
  number += time_part(now, part);
  number += '-';
  number += random_hex(digits, letter_case);
  return number;
}

}  // namespace

std::string backorder_number(const base::Clock& clock) {
  return make("BO", clock, TimePart::kDate, 12, Case::kUpper);
}

std::string credit_application_number(const base::Clock& clock) {
  return make("CAPP", clock, TimePart::kDate, 6, Case::kUpper);
}

std::string invoice_number(const base::Clock& clock) {
  return make("INV", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string bom_number(const base::Clock& clock) {
  return make("BOM", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string work_order_number(const base::Clock& clock) {
  // Shares prefix "WO" with write_off_number(). A work order has a 17-digit time part and 8
  // lower-case hex digits, and a write-off has 8 date digits and 6 upper-case ones, so the two
  // differ in length and letter case.
  return make("WO", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string payment_number(std::string_view prefix, const base::Clock& clock) {
  const base::Timestamp now = clock.now();
  std::string number(prefix);
  number += '-';
  // Decimal Unix milliseconds without padding, so the length of this part varies with the value.
  number += std::to_string(now.unix_millis());
  number += '-';
  number += random_hex(12, Case::kUpper);
  return number;
}

std::string purchase_order_number(const base::Clock& clock) {
  return make("PO", clock, TimePart::kSeconds, 8, Case::kLower);
}

std::string supplier_code(const base::Clock& clock) {
  return make("SUP", clock, TimePart::kSeconds, 8, Case::kLower);
}

std::string shipment_number(const base::Clock& clock) {
  return make("SHP", clock, TimePart::kSeconds, 8, Case::kUpper);
}

std::string warranty_number(const base::Clock& clock) {
  return make("WRN", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string claim_number(const base::Clock& clock) {
  return make("CLM", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string inspection_number(const base::Clock& clock) {
  return make("INS", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string ncr_number(const base::Clock& clock) {
  return make("NCR", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string cost_adjustment_number(const base::Clock& clock) {
  // Numbers made in the same minute share everything but the 4 hex digits.
  return make("CADJ", clock, TimePart::kMinutes, 4, Case::kUpper);
}

std::string journal_entry_number(const base::Clock& clock) {
  return make("JE", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string fixed_asset_number(const base::Clock& clock) {
  return make("FA", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string revenue_contract_number(const base::Clock& clock) {
  return make("RC", clock, TimePart::kMillis, 8, Case::kLower);
}

std::string wave_number(const base::Clock& clock) {
  return make("WV", clock, TimePart::kSeconds, 8, Case::kUpper);
}

std::string carton_number(const base::Clock& clock) {
  // The time part has no date, so numbers from different days can share it.
  return make("CTN", clock, TimePart::kTimeOfDay, 8, Case::kUpper);
}

std::string bill_number(const base::Clock& clock) {
  return make("BILL", clock, TimePart::kDate, 6, Case::kUpper);
}

std::string supplier_payment_number(const base::Clock& clock) {
  return make("APMT", clock, TimePart::kDate, 6, Case::kUpper);
}

std::string payment_run_number(const base::Clock& clock) {
  return make("RUN", clock, TimePart::kMinutes, 4, Case::kUpper);
}

std::string write_off_number(const base::Clock& clock) {
  // Same prefix as work_order_number() but a shorter, upper-case shape.
  return make("WO", clock, TimePart::kDate, 6, Case::kUpper);
}

std::string credit_memo_number(const base::Clock& clock) {
  return make("CM", clock, TimePart::kDate, 6, Case::kUpper);
}

}  // namespace veltrane::core
