#include "base/uuid.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/random.h>  // getrandom on Linux, getentropy on macOS

namespace veltrane::base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};

void fill_secure_random(std::uint8_t* out, std::size_t size) {
#if defined(__APPLE__)
  if (getentropy(out, size) != 0) {
    throw UuidGenerationError(std::string("secure random source failed: ") +
                              std::strerror(errno));
  }
#else
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw UuidGenerationError(std::string("secure random source failed: ") +
                                std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
#endif
}

// The value of each hex digit; -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return values;
}();

int hex_value(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

std::string describe_char(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  std::string out = "byte 0x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xf];
  return out;
}

bool fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

// Checks the structure of the text and, when it is sound, fills `out`, in one pass over it.
// Faults are reported in the order a reader would look for them: a stray character first,
// then the framing, then the group layout.
bool parse_into(std::string_view text, Uuid::Bytes& out, std::string* error) {
  // The hyphenated form that every stored identifier has, read without the general checks;
  // any fault in it is left to them, so that it is described the same way.
  if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
      text[23] == '-') {
    static constexpr std::uint8_t kDigitAt[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                                  12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                                  26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    int any_bad = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const int high = hex_value(text[kDigitAt[2 * i]]);
      const int low = hex_value(text[kDigitAt[2 * i + 1]]);
      any_bad |= high | low;
      out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (any_bad >= 0) return true;
  }
  std::string_view body = text;
  std::size_t offset = 0;  // position of body[0] within text
  bool framed = false;
  if (text.substr(0, kUrnPrefix.size()) == kUrnPrefix) {
    body = text.substr(kUrnPrefix.size());
    offset = kUrnPrefix.size();
    framed = true;
  } else if (!text.empty() && text.front() == '{') {
    body = text.substr(1);
    offset = 1;
    framed = true;
    if (!body.empty() && body.back() == '}') body.remove_suffix(1);
  }

  std::size_t groups = 1;
  std::size_t group_length = 0;
  std::size_t digits = 0;
  // The first of the five groups whose length is wrong, with that length.
  std::size_t bad_group = 5;
  std::size_t bad_length = 0;
  auto end_group = [&] {
    if (bad_group == 5 && groups <= 5 && group_length != kGroupLengths[groups - 1]) {
      bad_group = groups - 1;
      bad_length = group_length;
    }
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '-') {
      end_group();
      ++groups;
      group_length = 0;
      continue;
    }
    const int value = hex_value(c);
    if (value < 0) {
      return fail(error, "invalid character " + describe_char(c) + " at position " +
                             std::to_string(offset + i + 1));
    }
    if (digits < 32) {
      std::uint8_t& byte = out[digits / 2];
      byte = digits % 2 == 0 ? static_cast<std::uint8_t>(value << 4)
                             : static_cast<std::uint8_t>(byte | value);
    }
    ++digits;
    ++group_length;
  }
  end_group();
  if (offset == 1 && text.back() != '}') {
    return fail(error, "missing closing '}'");
  }

  if (groups == 1 && !framed) {
    if (body.size() != 32) {
      return fail(error,
                  "invalid length: expected 32 hex digits or 36 characters with hyphens, found " +
                      std::to_string(body.size()));
    }
    return true;
  }
  if (groups != 5) {
    return fail(error,
                "invalid group count: expected 5 groups, found " + std::to_string(groups));
  }
  if (bad_group != 5) {
    return fail(error, "invalid length for group " + std::to_string(bad_group + 1) +
                           ": expected " + std::to_string(kGroupLengths[bad_group]) +
                           " hex digits, found " + std::to_string(bad_length));
  }
  return true;
}

}  // namespace

Uuid Uuid::new_v4() {
  Bytes bytes;
  fill_secure_random(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text, std::string* error) {
  Bytes bytes;
  if (!parse_into(text, bytes, error)) return std::nullopt;
  return Uuid(bytes);
}

std::string Uuid::to_string() const {
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    out[at++] = kHexDigits[bytes_[i] >> 4];
    out[at++] = kHexDigits[bytes_[i] & 0xf];
  }
  return out;
}

std::string Uuid::simple() const {
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : bytes_) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xf];
  }
  return out;
}

}  // namespace veltrane::base

std::size_t std::hash<veltrane::base::Uuid>::operator()(
    const veltrane::base::Uuid& id) const noexcept {
  // The bytes of a v4 identifier are already uniformly random, so folding the halves is
  // enough; no mixing step is needed.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  return static_cast<std::size_t>(high ^ low);
}
