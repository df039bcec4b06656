// What the fuzz targets share: the input as text, refusals told apart from faults, and the
// check that turns a broken invariant into a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>

namespace veltrane::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at the first `separator`: the part before it and the part after it (empty
// when there is none).
struct Halves {
  std::string_view first;
  std::string_view second;
};

inline Halves split_at(std::string_view text, char separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

namespace detail {
// True when the exception being handled is one of `Refusals`.
template <class First, class... Rest>
bool is_refusal() {
  try {
    throw;
  } catch (const First&) {
    return true;
  } catch (...) {
    if constexpr (sizeof...(Rest) > 0) {
      return is_refusal<Rest...>();
    } else {
      return false;
    }
  }
}
}  // namespace detail

// Runs `read`: the failures it declares (`Refusals`) are the answer to bad input and give
// nothing; any other exception escapes, so the run ends as a finding.
template <class... Refusals, class Read>
auto read_or_refuse(Read&& read) -> std::optional<std::invoke_result_t<Read>> {
  try {
    return read();
  } catch (...) {
    if (!detail::is_refusal<Refusals...>()) throw;
    return std::nullopt;
  }
}

// A broken invariant: shows what broke with the two texts compared and aborts, which libFuzzer
// records as a crash with the input that caused it.
inline void expect(bool holds, std::string_view what, std::string_view first = {},
                   std::string_view second = {}) {
  if (holds) return;
  // An empty view may hold no pointer at all, which %s must never be given.
  const auto chars = [](std::string_view text) { return text.empty() ? "" : text.data(); };
  std::fprintf(stderr, "invariant broken: %.*s\n  first:  %.*s\n  second: %.*s\n",
               static_cast<int>(what.size()), chars(what), static_cast<int>(first.size()),
               chars(first), static_cast<int>(second.size()), chars(second));
  std::abort();
}

}  // namespace veltrane::fuzz
