// A 128-bit identifier: random version 4 generation and the usual text forms.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrane::base {

// The operating system's random source could not be read.
class UuidGenerationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil identifier (all zero bits).
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  static constexpr Uuid nil() { return Uuid(); }

  // A random (version 4, RFC 4122 variant) identifier from the OS's secure random source.
  // Throws UuidGenerationError when that source fails.
  static Uuid new_v4();

  // Reads exactly one of: 8-4-4-4-12 hyphenated (36 characters), 32 hex digits,
  // the hyphenated form in braces (38), or "urn:uuid:" and the hyphenated form (45).
  // Hex digits may be in either case; nothing is trimmed. On failure returns nullopt and,
  // when `error` is given, stores a description of the fault there.
  static std::optional<Uuid> parse(std::string_view text, std::string* error = nullptr);

  // 36 characters, lower-case, hyphenated.
  std::string to_string() const;
  // 32 lower-case hex digits.
  std::string simple() const;

  const Bytes& bytes() const { return bytes_; }
  bool is_nil() const { return *this == Uuid(); }
  // The version number held in the identifier (4 for new_v4).
  unsigned version() const { return bytes_[6] >> 4; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace veltrane::base

template <>
struct std::hash<veltrane::base::Uuid> {
  std::size_t operator()(const veltrane::base::Uuid& id) const noexcept;
};
