/*
 * Builds the link to a carrier's public tracking page from a fixed per-carrier prefix followed by
 * the tracking number, percent-encoded byte by byte. tracking_url_for looks up the prefix and
 * returns nothing when it is empty. Otherwise it copies the prefix and appends the encoded number.
 */
#include "core/models/shipment.h"

namespace veltrane::core {

namespace {

// Only ASCII letters, digits and - . _ ~ pass through; every other byte, including each byte of
// 0x80 and above, is encoded.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// "." and ".." would be dot segments of the path; a number of dots only is encoded whole.
void append_encoded(std::string& out, std::string_view number) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // For example ".." is fully encoded to "%2E%2E", while "a.b" keeps its dots. An empty number
  // leaves dots_only false and appends nothing.
  const bool dots_only = !number.empty() && number.find_first_not_of('.') == std::string::npos;
  for (unsigned char c : number) {
    if (unreserved(c) && !dots_only) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low one: a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

std::string_view tracking_prefix(ShippingCarrier carrier) {
  switch (carrier) {
    case ShippingCarrier::kUps:
      return "https://www.ups.com/track?tracknum=";
    case ShippingCarrier::kFedEx:
      return "https://www.fedex.com/apps/fedextrack/?tracknumbers=";
    case ShippingCarrier::kUsps:
      return "https://tools.usps.com/go/TrackConfirmAction?tLabels=";
    case ShippingCarrier::kDhl:
      return "https://www.dhl.com/us-en/home/tracking/tracking-express.html?submit=1&tracking-id=";
    case ShippingCarrier::kOnTrac:
      return "https://www.ontrac.com/tracking/?number=";
    case ShippingCarrier::kLaserShip:
      return "https://www.lasership.com/track/";
    // kOther falls out of the switch to the empty view, which tracking_url_for reads as "no page".
    case ShippingCarrier::kOther:
      break;
  }
  return {};
}

}  // namespace

std::optional<std::string> tracking_url_for(ShippingCarrier carrier, std::string_view number) {
  const std::string_view prefix = tracking_prefix(carrier);
  // An empty number with a known carrier still yields the bare prefix.
  if (prefix.empty()) return std::nullopt;
  std::string url(prefix);
  append_encoded(url, number);
  return url;
}

}  // namespace veltrane::core
