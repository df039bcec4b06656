#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"

// JSON writers: compact (no whitespace) and indented (two spaces a level, ": " after keys).
// Doubles take the form of append_double ("100.0", "1e+16", non-finite as null); strings are
// escaped by append_escaped_string. Writing never fails on a value.
namespace veltrane::base::json {

enum class Layout { kCompact, kIndented };

enum class KeyOrder {
  kAsHeld,      // members as the value holds them, repeats included
  kNormalized,  // ascending byte order of the keys, each key once with its last value
};

// Appends text in double quotes: `"` and `\` after a backslash, \b \t \n \f \r, every other
// character below U+0020 as \u00XX (lower-case hex); "/", U+007F and all non-ASCII bytes as
// they are.
void append_escaped_string(std::string& out, std::string_view text);

// Builds a document piece by piece into `out`. Indented layout: every member or element on a
// line of its own, closing brackets back at the container's indentation, an empty container as
// its two brackets; no line feed after the document. Out-of-order use throws UsageError.
class Writer {
 public:
  explicit Writer(std::string& out, Layout layout = Layout::kCompact);
  // Indented as if `depth` containers were already open around what is written: a value
  // written this way can be placed inside a larger document written in one piece.
  Writer(std::string& out, Layout layout, std::size_t depth);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next value written is this member's.
  void key(std::string_view name);

  void null_value();
  void bool_value(bool value);
  void unsigned_value(std::uint64_t value);
  void signed_value(std::int64_t value);
  void double_value(double value);
  void string_value(std::string_view text);
  // A whole value tree, at any depth (the walk does not recurse).
  void value(const Value& value, KeyOrder order = KeyOrder::kAsHeld);

 private:
  void before_value();
  void new_line();

  struct Open {
    bool object;
    bool empty;
  };
  std::string& out_;
  Layout layout_;
  std::size_t depth_ = 0;
  std::vector<Open> open_;
  bool key_pending_ = false;
};

std::string write_compact(const Value& value, KeyOrder order = KeyOrder::kAsHeld);
std::string write_indented(const Value& value, KeyOrder order = KeyOrder::kAsHeld);

}  // namespace veltrane::base::json
