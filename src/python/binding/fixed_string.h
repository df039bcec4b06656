// A string literal usable as a template argument, so that signatures and templates given in
// tables are parsed and checked while compiling.
#pragma once

#include <cstddef>
#include <string_view>

namespace veltrane::python {

// Reports a mistake in a table while compiling: a constant evaluation that reaches this call
// (it is not constexpr) fails, and the compiler shows the reason given.
inline void table_error(const char* /*reason*/) {}

// std::string_view::find for compile-time parsing: g++ 12 cannot evaluate the library's
// find on a template argument's text in constant expressions when UBSan is on.
constexpr std::size_t find_in(std::string_view text, std::string_view part, std::size_t from = 0) {
  for (std::size_t i = from; i + part.size() <= text.size(); ++i) {
    if (text.substr(i, part.size()) == part) return i;
  }
  return std::string_view::npos;
}

template <std::size_t N>
struct FixedString {
  char data[N]{};

  constexpr FixedString(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) data[i] = text[i];
  }
  constexpr std::string_view view() const { return {data, N - 1}; }
  constexpr const char* c_str() const { return data; }
  constexpr bool empty() const { return N == 1; }
};

}  // namespace veltrane::python
