/*
 * Registers SQLite functions that add up money values exactly as base::Decimal. Each argument goes
 * through read_argument, which turns integers, doubles (via their shortest decimal digits) and
 * trimmed UTF-8 text into a Decimal, treats NULL as no contribution and reports everything else as
 * an error with SQLITE_CONSTRAINT_FUNCTION. The aggregates keep a running sum in SQLite's
 * per-group aggregate memory through add_to and return it as text from final_step, giving "0" for
 * a group without values. decimal_sign applies the same reading to one value and returns its sign.
 */
#include "db/aggregates.h"

#include <charconv>
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/unicode.h"
#include "db/sqlite_error.h"

namespace veltrane::db {
namespace {

using base::Decimal;

// Lives in the zeroed memory SQLite gives each group; present stays false until the first non-NULL
// value, and sum is only constructed at that point.
struct Accumulator {
  bool present;
  Decimal sum;
};

// The decimal a double stands for within its precision: its shortest
// round-trip digits, so 0.1 is 0.1 and not the binary value's expansion.
std::optional<Decimal> decimal_from_real(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return Decimal();
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double,
  // e.g. 0.1 becomes "1e-01".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(end - buf));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // Skips a '+' after the 'e'. Worked: "2.5e+03" yields digits "25" and exponent 3, so shift = 3 −
  // 1 = 2 and the value is 25 · 10^2 = 2500 at scale 0.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  // value = digits * 10^(exponent - (digits - 1))
  int shift = exponent - static_cast<int>(digits.size() - 1);
  unsigned __int128 coefficient = 0;
  for (char c : digits) coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
  if (shift >= 0) {
    for (int i = 0; i < shift; ++i) {
      coefficient *= 10;
      // Overflow is checked after each multiplication by 10, so the failure is reported before the
      // coefficient grows further; it surfaces as the conversion error in read_argument.
      if (coefficient > Decimal::kMaxCoefficient) return std::nullopt;
    }
    return Decimal::from_parts(coefficient, 0, negative);
  }
  uint32_t scale = static_cast<uint32_t>(-shift);
  if (scale <= Decimal::kMaxScale) return Decimal::from_parts(coefficient, scale, negative);
  // Beyond 28 places: round half-even to the 28 the type can hold.
  uint32_t drop = scale - Decimal::kMaxScale;
  // A shortest double has at most 17 significant digits, so dropping more than 20 always rounds to
  // zero; stopping here also keeps 10^drop inside 128 bits.
  if (drop > 20) return Decimal::from_parts(0, Decimal::kMaxScale, negative);
  unsigned __int128 divisor = 1;
  for (uint32_t i = 0; i < drop; ++i) divisor *= 10;
  unsigned __int128 quotient = coefficient / divisor;
  unsigned __int128 remainder = coefficient % divisor;
  // Half-even rounding. Worked: 2.5e-28 has digits 25 at scale 29, so drop = 1, divisor = 10,
  // quotient 2 and remainder 5; the tie keeps the even 2, giving 2 at scale 28.
  if (remainder * 2 > divisor || (remainder * 2 == divisor && (quotient & 1) != 0)) ++quotient;
  return Decimal::from_parts(quotient, Decimal::kMaxScale, negative);
}

// A text the decimal parser refused, in these functions' words: an empty text
// and a character outside plain decimal notation have fixed texts; other
// faults (a second point, too many places, too large) keep the parser's own.
std::string decimal_text_fault(std::string_view text, const std::string& parser_fault) {
  if (text.empty()) return "Invalid decimal: empty";
  // Only a single leading sign is allowed, so "--1" or "1e5" are reported as an unknown character,
  // while "1.2.3" keeps the parser's text.
  size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
  for (size_t i = start; i < text.size(); ++i) {
    if ((text[i] < '0' || text[i] > '9') && text[i] != '.') {
      return "Invalid decimal: unknown character";
    }
  }
  return "Invalid decimal: " + parser_fault;
}

// Reads one argument: nullopt for NULL (no contribution); on failure sets
// `error` and returns nullopt.
std::optional<Decimal> read_argument(sqlite3_value* value, const char* function, std::string& error) {
  // NULL and failure both return nullopt; callers tell them apart by whether error was set.
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return Decimal::from_i64(sqlite3_value_int64(value));
    case SQLITE_FLOAT: {
      auto d = decimal_from_real(sqlite3_value_double(value));
      if (!d) error = "Error while converting to Decimal";
      return d;
    }
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
      // Guards against a null text pointer and uses SQLite's byte count, so text with embedded
      // zero bytes is measured in full.
      std::string_view text(p == nullptr ? "" : p, static_cast<size_t>(sqlite3_value_bytes(value)));
      if (!base::is_valid_utf8(text)) {
        error = kInvalidUtf8Text;
        return std::nullopt;
      }
      // White space is trimmed before parsing, and the fault text is built from the trimmed text.
      std::string_view trimmed = base::trim_white_space(text);
      std::string fault;
      auto d = Decimal::parse(trimmed, &fault);
      if (!d) error = decimal_text_fault(trimmed, fault);
      return d;
    }
    default:
      // Only BLOB reaches here; its message names the calling function.
      error = std::string(function) + ": BLOB is not a valid money value";
      return std::nullopt;
  }
}

void fail(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
  // The code is set after the message so the error reports a constraint failure and not SQLite's
  // generic error.
  sqlite3_result_error_code(ctx, SQLITE_CONSTRAINT_FUNCTION);
}

// With create false and no earlier step, SQLite allocates nothing and the result is null, which
// final_step treats as an empty group.
Accumulator* accumulator(sqlite3_context* ctx, bool create) {
  // SQLite hands out zeroed memory on first use; `present` starts false.
  return static_cast<Accumulator*>(
      sqlite3_aggregate_context(ctx, create ? static_cast<int>(sizeof(Accumulator)) : 0));
}

bool add_to(sqlite3_context* ctx, const Decimal& value, const char* function) {
  Accumulator* acc = accumulator(ctx, true);
  // A null pointer here means SQLite could not allocate the group's memory.
  if (acc == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return false;
  }
  if (!acc->present) {
    // Placement new constructs the first value in the zeroed memory; later values go through
    // checked_add, and an overflow fails the query with the function's name in the message.
    new (&acc->sum) Decimal(value);
    acc->present = true;
    return true;
  }
  auto sum = acc->sum.checked_add(value);
  if (!sum) {
    fail(ctx, std::string(function) + ": decimal overflow");
    return false;
  }
  acc->sum = *sum;
  return true;
}

void sum_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string error;
  auto x = read_argument(argv[0], "decimal_sum", error);
  if (!error.empty()) return fail(ctx, error);
  if (x) add_to(ctx, *x, "decimal_sum");
}

void sum_product_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string error;
  auto a = read_argument(argv[0], "decimal_sum_product", error);
  // Both arguments are read before NULLs are considered, so an invalid second argument fails the
  // query even when the first is NULL.
  if (!error.empty()) return fail(ctx, error);
  auto b = read_argument(argv[1], "decimal_sum_product", error);
  if (!error.empty()) return fail(ctx, error);
  // A row with either argument NULL contributes nothing to the sum.
  if (!a || !b) return;
  auto product = a->checked_mul(*b);
  if (!product) return fail(ctx, "decimal_sum_product: decimal overflow");
  add_to(ctx, *product, "decimal_sum_product");
}

void final_step(sqlite3_context* ctx) {
  Accumulator* acc = accumulator(ctx, false);
  std::string text = acc != nullptr && acc->present ? acc->sum.to_string() : "0";
  // SQLITE_TRANSIENT makes SQLite copy the text before the local string goes away.
  sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// decimal_sign(x): -1, 0 or 1 for a stored decimal, compared as a number ("0.00" is 0).
void sign_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string error;
  auto x = read_argument(argv[0], "decimal_sign", error);
  if (!error.empty()) return fail(ctx, error);
  // A NULL argument gives NULL and not 0.
  if (!x) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, x->is_zero() ? 0 : (x->is_negative() ? -1 : 1));
}

}  // namespace

int register_decimal_aggregates(sqlite3* db) {
  // SQLITE_DETERMINISTIC declares the same inputs always give the same result, which these
  // functions satisfy since they depend only on their arguments.
  int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function_v2(db, "decimal_sum", 1, flags, nullptr, nullptr, sum_step,
                                      final_step, nullptr);
  // Registration stops at the first failure and returns its code; functions after it stay
  // unregistered.
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_create_function_v2(db, "decimal_sum_product", 2, flags, nullptr, nullptr,
                                  sum_product_step, final_step, nullptr);
  if (rc != SQLITE_OK) return rc;
  // decimal_sign is a scalar: it has a function callback and no step or final callbacks.
  return sqlite3_create_function_v2(db, "decimal_sign", 1, flags, nullptr, sign_step, nullptr,
                                    nullptr, nullptr);
}

}  // namespace veltrane::db
