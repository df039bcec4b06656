/*
 * Turns the tax settings' free-text rounding mode into a TaxRounding, then rounds amounts with it
 * through base::Decimal. tax_rounding_from_text runs on the text; round_tax maps each strategy
 * onto round_dp. Any text it does not recognise, and any blank text, falls back to half-up.
 */
#include "core/models/tax.h"

#include <string>

namespace veltrane::core {

TaxRounding tax_rounding_from_text(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  // Empty or all-blank text gives half-up.
  if (first == std::string_view::npos) return TaxRounding::kHalfUp;
  // Keeps from the first to the last non-blank byte: "  Floor\n" becomes "Floor".
  text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
  std::string t(text);
  for (char& c : t) {
    // Only ASCII letters are lowered. "HALF-EVEN" becomes "half-even", matches no name and falls
    // to half-up.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (t == "half_even" || t == "half_to_even" || t == "banker" || t == "bankers") {
    return TaxRounding::kHalfEven;
  }
  if (t == "half_down") return TaxRounding::kHalfDown;
  if (t == "down" || t == "truncate" || t == "toward_zero") return TaxRounding::kDown;
  if (t == "up" || t == "away_from_zero") return TaxRounding::kUp;
  if (t == "floor") return TaxRounding::kFloor;
  if (t == "ceil" || t == "ceiling") return TaxRounding::kCeiling;
  return TaxRounding::kHalfUp;
}

base::Decimal round_tax(const base::Decimal& value, uint32_t places, TaxRounding rounding) {
  using base::Rounding;
  switch (rounding) {
    case TaxRounding::kHalfEven:
      return value.round_dp(places, Rounding::HalfEven);
    case TaxRounding::kHalfDown:
      return value.round_dp(places, Rounding::HalfDown);
    case TaxRounding::kDown:
      return value.round_dp(places, Rounding::Down);
    case TaxRounding::kUp:
      return value.round_dp(places, Rounding::Up);
    case TaxRounding::kFloor:
      // With Down truncating and Up moving away from zero, a negative value needs Up to reach
      // minus infinity: -1.234 at 2 places gives -1.24, while 1.239 gives 1.23.
      return value.round_dp(places, value.is_negative() ? Rounding::Up : Rounding::Down);
    case TaxRounding::kCeiling:
      // The mirror of floor: 1.231 gives 1.24, while -1.239 gives -1.23.
      return value.round_dp(places, value.is_negative() ? Rounding::Down : Rounding::Up);
    case TaxRounding::kHalfUp:
      break;
  }
  // kHalfUp ends up here, as does any value the switch does not list.
  return value.round_dp(places, Rounding::HalfUp);
}

}  // namespace veltrane::core
