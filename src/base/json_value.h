#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// The JSON value tree shared by every reader and writer of the system.
namespace veltrane::base::json {

// Numbers keep the class they were read in: kUnsigned for integers from 0 to 2^64-1 written
// without fraction or exponent, kSigned for such integers from -1 down to -2^63, kDouble for
// everything else (5.0, 1e1, -0, integers beyond 64 bits).
enum class Kind { kNull, kBool, kUnsigned, kSigned, kDouble, kString, kArray, kObject };

// Every failure of the JSON facilities derives from Error.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by the as_ accessors when a value is of another kind.
class KindError : public Error {
 public:
  using Error::Error;
};

// A reader or writer used out of order (a member without a key, closing what is not open).
class UsageError : public Error {
 public:
  using Error::Error;
};

class Value;
struct Member;
using Array = std::vector<Value>;
// Members in document order; a key repeated in the text gives two members.
using Object = std::vector<Member>;

class Value {
 public:
  // The constructors that build the variant are defined below Member: clang instantiates the
  // variant's (constexpr) members where they are used, which needs Member complete.
  Value() noexcept;
  Value(std::nullptr_t) noexcept;
  Value(bool value) noexcept;
  // Integers take the reader's classes: negative ones are kSigned, all others kUnsigned.
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T value) noexcept;
  Value(double value) noexcept;
  Value(std::string value) noexcept;
  Value(std::string_view value);
  Value(const char* value);
  Value(Array value) noexcept;
  Value(Object value) noexcept;

  // Copying, comparing and destroying walk the tree without recursion, so any depth is safe.
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::kNull; }
  bool is_bool() const noexcept { return kind() == Kind::kBool; }
  bool is_unsigned() const noexcept { return kind() == Kind::kUnsigned; }
  bool is_signed() const noexcept { return kind() == Kind::kSigned; }
  bool is_double() const noexcept { return kind() == Kind::kDouble; }
  bool is_integer() const noexcept { return is_unsigned() || is_signed(); }
  bool is_number() const noexcept { return is_integer() || is_double(); }
  bool is_string() const noexcept { return kind() == Kind::kString; }
  bool is_array() const noexcept { return kind() == Kind::kArray; }
  bool is_object() const noexcept { return kind() == Kind::kObject; }

  // Null when the value is of another kind.
  const bool* if_bool() const noexcept { return std::get_if<bool>(&data_); }
  const std::uint64_t* if_unsigned() const noexcept { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* if_signed() const noexcept { return std::get_if<std::int64_t>(&data_); }
  const double* if_double() const noexcept { return std::get_if<double>(&data_); }
  const std::string* if_string() const noexcept { return std::get_if<std::string>(&data_); }
  const Array* if_array() const noexcept { return std::get_if<Array>(&data_); }
  Array* if_array() noexcept { return std::get_if<Array>(&data_); }
  const Object* if_object() const noexcept { return std::get_if<Object>(&data_); }
  Object* if_object() noexcept { return std::get_if<Object>(&data_); }

  // Throw KindError when the value is of another kind.
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_double() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // The value of the last member named `key` (a repeated key's last value wins); null when
  // there is none or this is not an object.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;

  // Rewrites every object of the tree to hold each key once, the last repeat winning, with the
  // members in ascending byte order of their keys.
  void normalize();
  Value normalized() const;

  // Same kinds and values throughout; members compare in order, doubles by value.
  friend bool operator==(const Value& a, const Value& b);

 private:
  void release_children() noexcept;

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) = default;
};

inline Value::Value() noexcept = default;
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool value) noexcept : data_(value) {}
inline Value::Value(double value) noexcept : data_(value) {}
inline Value::Value(std::string value) noexcept : data_(std::move(value)) {}
inline Value::Value(std::string_view value) : data_(std::string(value)) {}
inline Value::Value(const char* value) : data_(std::string(value)) {}
inline Value::Value(Array value) noexcept : data_(std::move(value)) {}
inline Value::Value(Object value) noexcept : data_(std::move(value)) {}
template <std::integral T>
  requires(!std::same_as<T, bool>)
Value::Value(T value) noexcept {
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) {
      data_ = static_cast<std::int64_t>(value);
      return;
    }
  }
  data_ = static_cast<std::uint64_t>(value);
}

// The words error messages use for a value found: string "a\tb" (quotes, backslashes and
// control characters escaped), integer `5`, floating point `5.0`, boolean `true`, null,
// sequence, map.
std::string describe(const Value& value);

std::string_view kind_name(Kind kind);

}  // namespace veltrane::base::json
