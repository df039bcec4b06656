/*
 * Reads JSON text into Value trees, and also offers pull-style stepping
 * (begin_object/next_key/end_object, begin_array/next_element/end_array) over the same cursor.
 * index_ is the shared byte offset into text_, and peek_byte skips whitespace before every token.
 * depth_ counts open containers against max_depth_ on both paths, while open_ records the
 * containers opened through the pull calls and whether each has seen its first entry. parse reads
 * one value and then finish rejects any non-whitespace after it. Every error throws ParseError
 * with a line and column computed from the offset at the time of failure.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <utility>

#include "base/json_number.h"

namespace veltrane::base::json {
namespace {

// Bare messages; ParseError appends the line and column.
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for any byte that is not a hex digit, which read_hex4 treats as an invalid escape.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Standard UTF-8 encoding by range: U+00E9 gives 0xC3 0xA9, because 0xE9 >> 6 is 3 and 0xE9 & 0x3F
// is 0x29.
void append_utf8(std::string& out, unsigned code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::string with_position(const std::string& message, Position position) {
  std::string text = message;
  text.append(" at line ");
  append_unsigned(text, position.line);
  text.append(" column ");
  append_unsigned(text, position.column);
  return text;
}

}  // namespace

// The what() text carries the position, while message_ and position_ keep the bare message and the
// position apart.
ParseError::ParseError(std::string message, Position position)
    : Error(with_position(message, position)), message_(std::move(message)), position_(position) {}

// A value followed by anything other than whitespace fails in finish, for example "1 2".
Value parse(std::string_view text, const ReadOptions& options) {
  Reader reader(text, options);
  Value value = reader.read_value();
  reader.finish();
  return value;
}

Reader::Reader(std::string_view text, const ReadOptions& options)
    : text_(text), max_depth_(options.max_depth) {}

// Lines count from 1. The column is the number of bytes since the last newline before index, so an
// index one past a byte gives that byte's 1-based column.
Position Reader::position_of(std::size_t index) const {
  const std::string_view before = text_.substr(0, index);
  Position position;
  position.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  position.column = last_break == std::string_view::npos ? index : index - last_break - 1;
  return position;
}

Position Reader::position() const { return position_of(index_); }

// Used for errors found while index_ still sits on the offending byte, so the reported column is
// that byte's own. It is clamped to the text size so an error at the end of the text points just
// past the last byte.
Position Reader::next_position() const { return position_of(std::min(text_.size(), index_ + 1)); }

void Reader::fail(std::string message) const { throw ParseError(std::move(message), position()); }

void Reader::fail_at_next(std::string message) const {
  throw ParseError(std::move(message), next_position());
}

// Only the four JSON whitespace bytes are skipped. index_ is left on the next byte, which is
// returned as unsigned char so bytes 0x80 and above cannot be confused with the -1 used for end of
// text.
int Reader::peek_byte() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return static_cast<unsigned char>(c);
    }
    ++index_;
  }
  return -1;
}

std::optional<char> Reader::peek() {
  const int c = peek_byte();
  if (c < 0) return std::nullopt;
  return static_cast<char>(c);
}

void Reader::finish() {
  if (peek_byte() >= 0) fail_at_next(std::string(kTrailingCharacters));
}

// The limit is checked before the bracket is consumed, so the error points at the bracket. For
// example, max_depth 1 allows "[1]" but rejects the inner "[" of "[[1]]".
void Reader::open_container() {
  if (depth_ >= max_depth_) fail_at_next(std::string(kRecursionLimit));
  ++index_;
  ++depth_;
}

// Reads nothing unless the next token is "{". The new open_ entry is an object that has not yet
// seen its first member.
bool Reader::begin_object() {
  if (peek_byte() != '{') return false;
  open_container();
  open_.push_back({true, true});
  return true;
}

bool Reader::begin_array() {
  if (peek_byte() != '[') return false;
  open_container();
  open_.push_back({false, true});
  return true;
}

// Once take_key has consumed "}" and closed the depth, the entry is popped here so open_ stays in
// step with depth_.
std::optional<std::string> Reader::next_key() {
  if (open_.empty() || !open_.back().object) throw UsageError("next_key outside an object");
  std::string key;
  if (take_key(open_.back().first, key)) return key;
  open_.pop_back();
  return std::nullopt;
}

bool Reader::next_element() {
  if (open_.empty() || open_.back().object) throw UsageError("next_element outside an array");
  if (take_element(open_.back().first)) return true;
  open_.pop_back();
  return false;
}

// This closes the object only when "}" is next. Any other byte fails, and the message depends on
// whether that byte is a comma, the end of the text, or anything else.
void Reader::end_object() {
  if (open_.empty() || !open_.back().object) throw UsageError("end_object outside an object");
  const int c = peek_byte();
  if (c == '}') {
    ++index_;
    --depth_;
    open_.pop_back();
    return;
  }
  if (c == ',') fail_at_next(std::string(kTrailingComma));
  if (c < 0) fail_at_next(std::string(kEofObject));
  fail_at_next(std::string(kTrailingCharacters));
}

void Reader::end_array() {
  if (open_.empty() || open_.back().object) throw UsageError("end_array outside an array");
  int c = peek_byte();
  if (c == ']') {
    ++index_;
    --depth_;
    open_.pop_back();
    return;
  }
  // The byte after the comma decides the message: "[1,]" is reported as a trailing comma, anything
  // else as trailing characters.
  if (c == ',') {
    ++index_;
    c = peek_byte();
    fail_at_next(std::string(c == ']' ? kTrailingComma : kTrailingCharacters));
  }
  if (c < 0) fail_at_next(std::string(kEofList));
  fail_at_next(std::string(kTrailingCharacters));
}

// Moves to the next member of an object whose "{" was read: false after consuming "}", true with
// the key read and the ":" consumed.
bool Reader::take_key(bool& first, std::string& key) {
  // The first flag requires the first member to come without a comma and every later one to be
  // preceded by one. "{" followed by "," takes the first branch and then fails because the key is
  // not a string.
  int c = peek_byte();
  if (c == '}') {
    ++index_;
    --depth_;
    return false;
  }
  if (c == ',' && !first) {
    ++index_;
    c = peek_byte();
  } else if (c < 0) {
    fail_at_next(std::string(kEofObject));
  } else if (first) {
    first = false;
  } else {
    fail_at_next(std::string(kExpectedObjectCommaOrEnd));
  }
  // After a comma, "}" (as in {"a":1,}) is reported as a trailing comma.
  if (c < 0) fail_at_next(std::string(kEofValue));
  if (c == '}') fail_at_next(std::string(kTrailingComma));
  if (c != '"') fail_at_next(std::string(kKeyMustBeString));
  ++index_;
  read_string_body(key);
  c = peek_byte();
  if (c == ':') {
    ++index_;
    return true;
  }
  fail_at_next(std::string(c < 0 ? kEofObject : kExpectedColon));
}

// Moves to the next element of an array whose "[" was read: false after consuming "]".
bool Reader::take_element(bool& first) {
  // This follows the same comma rule as take_key. "[1 2]" fails with expected `,` or `]` because
  // the element after the first has no comma.
  int c = peek_byte();
  if (c == ']') {
    ++index_;
    --depth_;
    return false;
  }
  if (c == ',' && !first) {
    ++index_;
    c = peek_byte();
  } else if (c < 0) {
    fail_at_next(std::string(kEofList));
  } else if (first) {
    first = false;
  } else {
    fail_at_next(std::string(kExpectedListCommaOrEnd));
  }
  if (c == ']') fail_at_next(std::string(kTrailingComma));
  if (c < 0) fail_at_next(std::string(kEofValue));
  return true;
}

// The value is built with an explicit stack instead of recursion. A container's Frame keeps the
// key read for the value that comes next, and first tracks the comma rule.
Value Reader::read_value() {
  // Containers under construction, innermost last; the loop never recurses, so the depth limit
  // alone bounds the memory a text can make the reader use.
  struct Frame {
    Value value;
    std::string key;
    bool first = true;
  };
  std::vector<Frame> stack;
  for (;;) {
    // A value starts here.
    Value value;
    const int c = peek_byte();
    if (c < 0) fail_at_next(std::string(kEofValue));
    bool opened = false;
    if (c == '{' || c == '[') {
      open_container();
      // open_container checks the depth and raises depth_, and the matching take_key or
      // take_element lowers it again when the closing bracket is consumed.
      stack.push_back(Frame{c == '{' ? Value(Object()) : Value(Array()), {}, true});
      opened = true;
    } else {
      read_scalar(c, value);
    }
    // Hand the finished value to its container and find where the next value starts, closing
    // every container that ends on the way.
    for (;;) {
      if (stack.empty()) return value;
      Frame& top = stack.back();
      // A freshly opened container has no value to hand over yet. It only asks for its first
      // entry, so "[]" closes right away and becomes the returned value.
      if (!opened) {
        if (Array* items = top.value.if_array()) {
          items->push_back(std::move(value));
        } else {
          top.value.as_object().push_back(Member{std::move(top.key), std::move(value)});
        }
      }
      opened = false;
      // For an object, take_key fills top.key with the key of the next member, and the append
      // above uses that key once the member's value is finished.
      const bool more =
          top.value.is_object() ? take_key(top.first, top.key) : take_element(top.first);
      if (more) break;
      // The closed container becomes the finished value that is passed to the next frame down, or
      // returned once the stack is empty.
      value = std::move(top.value);
      stack.pop_back();
    }
  }
}

// index_ still sits on first_byte here. Strings skip the quote, while literals and numbers re-read
// the byte themselves.
void Reader::read_scalar(int first_byte, Value& out) {
  switch (first_byte) {
    case '"': {
      ++index_;
      std::string text;
      read_string_body(text);
      out = Value(std::move(text));
      return;
    }
    case 't':
      read_literal("true");
      out = Value(true);
      return;
    case 'f':
      read_literal("false");
      out = Value(false);
      return;
    case 'n':
      read_literal("null");
      out = Value();
      return;
    default:
      if (first_byte == '-' || is_digit(first_byte)) {
        read_number(out);
        return;
      }
      fail_at_next(std::string(kExpectedValue));
  }
}

// The first letter has been looked at; the rest must follow letter by letter.
void Reader::read_literal(std::string_view word) {
  // "tru" at the end of the text fails with EOF, while "trux" fails with expected ident at the
  // wrong byte, which has already been consumed.
  ++index_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (index_ == text_.size()) fail(std::string(kEofValue));
    if (text_[index_++] != word[i]) fail(std::string(kExpectedIdent));
  }
}

void Reader::read_number(Value& out) {
  const std::size_t start = index_;
  const bool negative = text_[index_] == '-';
  if (negative) ++index_;
  // Reading past the end yields '\0', which is neither a digit nor '.', 'e', '+' or '-', so each
  // scan stops without its own bounds check.
  auto at = [this](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };

  // Integer part: one 0, or a digit 1-9 and more digits.
  if (index_ == text_.size()) fail(std::string(kEofValue));
  const std::size_t int_start = index_;
  const char lead = text_[index_++];
  // A leading zero cannot be followed by a digit, so "01" fails at its second byte.
  if (lead == '0') {
    if (is_digit(at(index_))) fail_at_next(std::string(kInvalidNumber));
  } else if (lead >= '1' && lead <= '9') {
    while (is_digit(at(index_))) ++index_;
  } else {
    fail(std::string(kInvalidNumber));
  }
  const std::size_t int_end = index_;
  // Only a number with neither a fraction nor an exponent is tried as an integer.
  bool integer = true;
  std::size_t frac_start = index_;
  std::size_t frac_end = index_;
  if (at(index_) == '.') {
    integer = false;
    frac_start = ++index_;
    while (is_digit(at(index_))) ++index_;
    frac_end = index_;
    if (frac_end == frac_start) {
      fail_at_next(std::string(index_ == text_.size() ? kEofValue : kInvalidNumber));
    }
  }
  // The decimal exponent of the first non-zero digit, before the written exponent; none when
  // every digit is zero.
  std::optional<std::int64_t> lead_exponent;
  // A non-zero integer digit sits int_end - i - 1 places above the units, so "123.4" gives 2.
  for (std::size_t i = int_start; i < int_end && !lead_exponent; ++i) {
    if (text_[i] != '0') lead_exponent = static_cast<std::int64_t>(int_end - i) - 1;
  }
  // In the fraction, the i-th digit after the point has exponent -(i+1), so "0.005" gives -3.
  for (std::size_t i = frac_start; i < frac_end && !lead_exponent; ++i) {
    if (text_[i] != '0') lead_exponent = -static_cast<std::int64_t>(i - frac_start) - 1;
  }
  std::int64_t exponent = 0;
  if (at(index_) == 'e' || at(index_) == 'E') {
    integer = false;
    ++index_;
    bool exponent_negative = false;
    if (at(index_) == '+' || at(index_) == '-') exponent_negative = text_[index_++] == '-';
    if (index_ == text_.size()) fail(std::string(kEofValue));
    if (!is_digit(text_[index_++])) fail(std::string(kInvalidNumber));
    exponent = text_[index_ - 1] - '0';
    while (is_digit(at(index_))) {
      exponent = exponent * 10 + (text_[index_++] - '0');
      // The exponent is stopped once it grows past 32 bits. "1e99999999999" is out of range, while
      // "1e-99999999999" and "0e99999999999" give a zero of the number's sign.
      if (exponent > INT32_MAX) {
        // An exponent beyond 32 bits: infinite unless the value is zero or the exponent
        // negative, in which case the number is a zero of its sign.
        if (lead_exponent && !exponent_negative) fail(std::string(kNumberOutOfRange));
        while (is_digit(at(index_))) ++index_;
        out = Value(negative ? -0.0 : 0.0);
        return;
      }
    }
    if (exponent_negative) exponent = -exponent;
  }

  const std::string_view digits = text_.substr(int_start, int_end - int_start);
  if (integer) {
    // Only the digits are parsed, without the sign. Values beyond 2^64 - 1 fail from_chars and
    // fall through to the double path.
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (parsed.ec == std::errc()) {
      if (!negative) {
        out = Value(magnitude);
        return;
      }
      // The magnitude 2^63 is mapped to INT64_MIN directly, because negating it as int64 would
      // overflow. "-9223372036854775809" is past that limit and becomes a double.
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        out = Value(magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
        return;
      }
    }
    // -0 and integers beyond 64 bits are doubles.
  }
  double result = 0;
  // The full text, sign included, is parsed as a double.
  const auto parsed = std::from_chars(text_.data() + start, text_.data() + index_, result);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Out of range either way: too large when the first non-zero digit stands at or above the
    // units, too small (a zero) when it stands below.
    if (lead_exponent && *lead_exponent + exponent >= 0) fail(std::string(kNumberOutOfRange));
    // The zero is set explicitly because from_chars leaves result unchanged when the value is out
    // of range. For example, "1e400" has lead 0 + 400 >= 0 and fails, while "1e-400" has -400 and
    // becomes 0.0.
    result = negative ? -0.0 : 0.0;
  }
  out = Value(result);
}

// The opening quote has been read; reads up to and including the closing one.
void Reader::read_string_body(std::string& out) {
  const std::size_t size = text_.size();
  for (;;) {
    // Plain printable ASCII bytes are appended in one run. The run stops at a quote, a backslash,
    // a control byte or any byte 0x80 and above, and each of these is handled below.
    const std::size_t run = index_;
    while (index_ < size) {
      const unsigned char c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++index_;
    }
    out.append(text_.substr(run, index_ - run));
    if (index_ == size) fail(std::string(kEofString));
    const unsigned char c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      ++index_;
      return;
    }
    if (c == '\\') {
      ++index_;
      read_escape(out);
      continue;
    }
    // index_ is moved past the control byte so the error column points at it.
    if (c < 0x20) {
      ++index_;
      fail(std::string(kControlCharacter));
    }
    // A multi-byte UTF-8 sequence, checked against the well-formed byte ranges.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The lead byte sets the length, and the allowed range of the second byte rules out overlong
    // forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4). Lead bytes 0x80–0xC1
    // and 0xF5–0xFF are rejected outright.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      ++index_;
      fail(std::string(kInvalidCodePoint));
    }
    // Only the second byte uses the narrowed range. low and high are reset so every later
    // continuation byte must be 0x80–0xBF.
    for (std::size_t i = 1; i < length; ++i) {
      if (index_ + i == size) {
        index_ = size;
        fail(std::string(kEofString));
      }
      const unsigned char next = static_cast<unsigned char>(text_[index_ + i]);
      if (next < low || next > high) {
        // The bad continuation byte is counted as read, so the column points at it.
        index_ += i + 1;
        fail(std::string(kInvalidCodePoint));
      }
      low = 0x80;
      high = 0xBF;
    }
    out.append(text_.substr(index_, length));
    index_ += length;
  }
}

// The backslash has been read.
void Reader::read_escape(std::string& out) {
  if (index_ == text_.size()) fail(std::string(kEofString));
  switch (text_[index_++]) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default: fail(std::string(kInvalidEscape));
  }
  unsigned code_point = read_hex4();
  if (code_point >= 0xDC00 && code_point <= 0xDFFF) fail(std::string(kLoneSurrogate));
  if (code_point >= 0xD800 && code_point <= 0xDBFF) {
    // A leading surrogate must be followed at once by the escape of a trailing one.
    for (char expected : {'\\', 'u'}) {
      if (index_ == text_.size()) fail(std::string(kEofString));
      if (text_[index_++] != expected) fail(std::string(kUnexpectedEndOfHexEscape));
    }
    const unsigned trailing = read_hex4();
    if (trailing < 0xDC00 || trailing > 0xDFFF) fail(std::string(kLoneSurrogate));
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (trailing - 0xDC00);
  }
  append_utf8(out, code_point);
}

unsigned Reader::read_hex4() {
  // index_ never exceeds the size here, so the subtraction cannot wrap. A short escape jumps to
  // the end so the EOF error points there.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    fail(std::string(kEofString));
  }
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(static_cast<unsigned char>(text_[index_++]));
    if (digit < 0) fail(std::string(kInvalidEscape));
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace veltrane::base::json
