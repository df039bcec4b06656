#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"

// The strict JSON reader: UTF-8 text in, a value tree (or a pull interface for readers that
// decode records straight from the text) out, and one exact message with a position on failure.
namespace veltrane::base::json {

// Arrays and objects nested inside one another, the outermost counting as the first.
inline constexpr std::size_t kDefaultMaxDepth = 127;

struct ReadOptions {
  // Opening one container more fails with "recursion limit exceeded".
  std::size_t max_depth = kDefaultMaxDepth;
};

// A place in the text: lines count from 1 (a line ends at a line feed); the column is the number
// of bytes of that line up to the place, so a fault on the first byte of a line is column 1 and
// the end of an empty text is line 1 column 0.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

// what() is the message followed by " at line L column C".
class ParseError : public Error {
 public:
  ParseError(std::string message, Position position);

  const std::string& message() const noexcept { return message_; }
  std::size_t line() const noexcept { return position_.line; }
  std::size_t column() const noexcept { return position_.column; }

 private:
  std::string message_;
  Position position_;
};

// Reads exactly one JSON value; only blanks, tabs, line feeds and carriage returns may surround
// it. Objects keep every member in document order (see Value::normalize for last-key-wins).
Value parse(std::string_view text, const ReadOptions& options = {});

// A cursor over one JSON text for readers that decode as they go and report their own faults at
// the place reading stopped. The reading methods skip whitespace first and throw ParseError on
// malformed JSON; nesting opened here counts towards the depth limit of nested read_value calls.
class Reader {
 public:
  explicit Reader(std::string_view text, const ReadOptions& options = {});

  // The next byte after whitespace, not consumed; none at the end of the text.
  std::optional<char> peek();

  // Reads one whole value (any kind, nested containers included).
  Value read_value();

  // Enters an object or array when the next byte opens one (and returns true); otherwise
  // consumes nothing and returns false.
  bool begin_object();
  bool begin_array();

  // The methods below throw UsageError unless the innermost container opened here is of their
  // kind.

  // The next member's key, with its ":" consumed so that the value can be read; none once the
  // closing brace has been consumed.
  std::optional<std::string> next_key();
  // True when another element follows (read it next); false once "]" has been consumed.
  bool next_element();

  // Closes the innermost container when its reader wants nothing more: only the closing bracket
  // may come. A comma gives "trailing comma" (in an array only when "]" follows it), anything
  // else "trailing characters", the end of the text "EOF while parsing an object" or "a list".
  void end_object();
  void end_array();

  // Only whitespace may remain: otherwise "trailing characters".
  void finish();

  // Where reading stopped, and the same counting the next byte too (the place of a fault found
  // by looking at that byte).
  Position position() const;
  Position next_position() const;

  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_at_next(std::string message) const;

 private:
  int peek_byte();
  bool take_key(bool& first, std::string& key);
  bool take_element(bool& first);
  void open_container();
  void read_scalar(int first_byte, Value& out);
  void read_literal(std::string_view word);
  void read_number(Value& out);
  void read_string_body(std::string& out);
  void read_escape(std::string& out);
  unsigned read_hex4();
  Position position_of(std::size_t index) const;

  std::string_view text_;
  std::size_t index_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  // The containers opened through begin_object/begin_array, innermost last.
  struct Open {
    bool object;
    bool first;  // nothing read from it yet
  };
  std::vector<Open> open_;
};

}  // namespace veltrane::base::json
