// Decimal texts: any text is read or refused with a description; what is read is written and
// read back to the same value and scale. Two decimals joined by "|" also go through the checked
// arithmetic, rounding and comparison, whose answers must agree with one another.
#include "base/decimal.h"
#include "fuzz_support.h"

using veltrane::base::Decimal;
using veltrane::base::Rounding;
using veltrane::fuzz::expect;

namespace {

std::optional<Decimal> read(std::string_view text) {
  std::string fault;
  const auto value = Decimal::parse(text, &fault);
  if (!value) {
    expect(!fault.empty(), "a refusal says why", text);
    return std::nullopt;
  }
  const std::string written = value->to_string();
  const auto again = Decimal::parse(written);
  expect(again.has_value() && *again == *value && again->scale() == value->scale() &&
             again->to_string() == written,
         "a written decimal reads back the same", text, written);
  return value;
}

// The text of a result, scale included, or "none".
std::string text_of(const std::optional<Decimal>& result) {
  return result ? result->to_string() : "none";
}

void exercise(const Decimal& a, const Decimal& b, std::string_view text) {
  expect(Decimal::compare(a, b) == -Decimal::compare(b, a), "comparison is antisymmetric", text);
  expect(text_of(a.checked_add(b)) == text_of(b.checked_add(a)), "addition commutes", text,
         text_of(a.checked_add(b)));
  expect(text_of(a.checked_mul(b)) == text_of(b.checked_mul(a)), "multiplication commutes", text,
         text_of(a.checked_mul(b)));
  if (const auto difference = a.checked_sub(b)) {
    const auto negated = b.checked_sub(a);
    expect(negated.has_value() && *negated == -*difference, "b - a is -(a - b)", text,
           difference->to_string());
  }
  (void)a.checked_div(b);
  for (const Rounding mode :
       {Rounding::HalfUp, Rounding::HalfDown, Rounding::Up, Rounding::Down, Rounding::HalfEven}) {
    const std::uint32_t places = b.scale();
    const Decimal rounded = a.round_dp(places, mode);
    expect(a.scale() <= places ? rounded.scale() == a.scale() && rounded == a
                               : rounded.scale() == places,
           "rounding gives the places asked", text, rounded.to_string());
    if (const auto rescaled = a.rescale(places, mode)) {
      expect(rescaled->scale() == places && (a.scale() > places || *rescaled == a),
             "rescaling gives the places asked", text, rescaled->to_string());
    }
  }
  (void)a.to_i64();
  (void)Decimal::from_double(a.to_double());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  if (text.find('|') == std::string_view::npos) {
    read(text);
    return 0;
  }
  const auto [left, right] = veltrane::fuzz::split_at(text, '|');
  const auto a = read(left);
  const auto b = read(right);
  if (a && b) exercise(*a, *b, text);
  return 0;
}
