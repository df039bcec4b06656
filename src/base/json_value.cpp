/*
 * Implements the Value tree's copying, moving, destruction, typed access, member lookup,
 * normalisation, equality and the wording used in error messages. Copying, normalize and
 * operator== walk the tree with an explicit stack, and release_children moves descendants into one
 * flat list before any container dies, so a deep tree never deepens the call stack. A moved-from
 * Value is left null. The as_ accessors all fail through throw_kind, whose text takes its words
 * from kind_name.
 */
#include "base/json_value.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/json_number.h"

namespace veltrane::base::json {
namespace {

// Gives, for example, "JSON value is a negative integer, not an unsigned integer" when as_unsigned
// is called on -3.
[[noreturn]] void throw_kind(Kind found, Kind wanted) {
  std::string text = "JSON value is ";
  text.append(kind_name(found));
  text.append(", not ");
  text.append(kind_name(wanted));
  throw KindError(text);
}

void append_described_char(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\0': out.append("\\0"); return;
    default: break;
  }
  if (c < 0x20 || c == 0x7f) {
    out.append("\\u{");
    if (c >= 0x10) out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xf]);
    out.push_back('}');
  } else {
    out.push_back(static_cast<char>(c));
  }
}

}  // namespace

Value::Value(const Value& other) {
  // Containers are copied level by level from an explicit work list: each destination slot is
  // made first (an exact reserve keeps the slots in place), then filled.
  std::vector<std::pair<const Value*, Value*>> work{{&other, this}};
  // The pairs are independent, so the order they are taken in does not matter; each destination
  // stays a null Value until its own pair is popped.
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    if (const Array* items = from->if_array()) {
      Array& copy = to->data_.emplace<Array>();
      copy.reserve(items->size());
      for (const Value& item : *items) {
        copy.emplace_back();
        work.emplace_back(&item, &copy.back());
      }
    } else if (const Object* members = from->if_object()) {
      Object& copy = to->data_.emplace<Object>();
      copy.reserve(members->size());
      for (const Member& member : *members) {
        copy.push_back(Member{member.key, Value()});
        work.emplace_back(&member.value, &copy.back().value);
      }
    } else {
      to->data_ = from->data_;
    }
  }
}

// The source becomes null rather than an emptied container, so its kind() reads kNull and its
// destructor frees nothing.
Value::Value(Value&& other) noexcept : data_(std::move(other.data_)) {
  other.data_.emplace<std::monostate>();
}

Value& Value::operator=(const Value& other) {
  // The full copy is built before this value changes. A failed allocation therefore leaves it as
  // it was, and a source inside this value's own tree is copied before that tree is released.
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value's own tree: take it out before letting go of the rest.
    Value taken(static_cast<Value&&>(other));
    release_children();
    data_ = std::move(taken.data_);
    taken.data_.emplace<std::monostate>();
  }
  return *this;
}

Value::~Value() { release_children(); }

void Value::release_children() noexcept {
  const bool has_children = (is_array() && !std::get<Array>(data_).empty()) ||
                            (is_object() && !std::get<Object>(data_).empty());
  // Scalars and empty containers return here without allocating the pending list.
  if (!has_children) return;
  // Children are moved to a flat list before their containers die, so no destructor nests
  // inside another. Should the list fail to grow, what is left is freed recursively.
  try {
    std::vector<Value> pending;
    auto take_children = [&pending](Value& value) {
      if (Array* items = value.if_array()) {
        for (Value& item : *items) pending.push_back(std::move(item));
        // Clearing destroys the moved-from shells now, while they are childless; this value's own
        // container is left empty but keeps its kind.
        items->clear();
      } else if (Object* members = value.if_object()) {
        for (Member& member : *members) pending.push_back(std::move(member.value));
        members->clear();
      }
    };
    take_children(*this);
    while (!pending.empty()) {
      // The value taken out dies at the end of this iteration, after its children have joined the
      // list. For [[1],[2]] the two inner arrays are queued, then each gives up its integer before
      // being destroyed.
      Value last = std::move(pending.back());
      pending.pop_back();
      take_children(last);
    }
  } catch (...) {
  }
}

bool Value::as_bool() const {
  if (const bool* v = if_bool()) return *v;
  // throw_kind is [[noreturn]], so no return is needed after it; the other as_ accessors follow
  // the same pattern.
  throw_kind(kind(), Kind::kBool);
}

std::uint64_t Value::as_unsigned() const {
  if (const std::uint64_t* v = if_unsigned()) return *v;
  throw_kind(kind(), Kind::kUnsigned);
}

std::int64_t Value::as_signed() const {
  if (const std::int64_t* v = if_signed()) return *v;
  throw_kind(kind(), Kind::kSigned);
}

double Value::as_double() const {
  if (const double* v = if_double()) return *v;
  throw_kind(kind(), Kind::kDouble);
}

const std::string& Value::as_string() const {
  if (const std::string* v = if_string()) return *v;
  throw_kind(kind(), Kind::kString);
}

const Array& Value::as_array() const {
  if (const Array* v = if_array()) return *v;
  throw_kind(kind(), Kind::kArray);
}

Array& Value::as_array() {
  if (Array* v = if_array()) return *v;
  throw_kind(kind(), Kind::kArray);
}

const Object& Value::as_object() const {
  if (const Object* v = if_object()) return *v;
  throw_kind(kind(), Kind::kObject);
}

Object& Value::as_object() {
  if (Object* v = if_object()) return *v;
  throw_kind(kind(), Kind::kObject);
}

const Value* Value::find(std::string_view key) const noexcept {
  const Object* members = if_object();
  if (members == nullptr) return nullptr;
  // Scanning from the back makes the last repeat win: for {"a":1,"a":2} the result is the 2. The
  // search is linear in the member count.
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

void Value::normalize() {
  // Each object is sorted and deduplicated before its members' values are pushed, so values of
  // dropped members are never visited.
  std::vector<Value*> work{this};
  while (!work.empty()) {
    Value* value = work.back();
    work.pop_back();
    if (Array* items = value->if_array()) {
      for (Value& item : *items) work.push_back(&item);
    } else if (Object* members = value->if_object()) {
      // A stable sort keeps repeats in document order, so the last of each run is the winner.
      std::stable_sort(members->begin(), members->end(),
                       [](const Member& a, const Member& b) { return a.key < b.key; });
      // Winners are compacted forward in place, and kept never passes i. Keys b:1, a:2, b:3 sort
      // to a:2, b:1, b:3. Then b:1 is dropped because the next key is also b, leaving a:2, b:3.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < members->size(); ++i) {
        const bool superseded =
            i + 1 < members->size() && (*members)[i + 1].key == (*members)[i].key;
        if (superseded) continue;
        if (kept != i) (*members)[kept] = std::move((*members)[i]);
        ++kept;
      }
      members->resize(kept);
      for (Member& member : *members) work.push_back(&member.value);
    }
  }
}

Value Value::normalized() const {
  Value copy(*this);
  copy.normalize();
  return copy;
}

bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    // Checking kinds first guarantees that the other side's if_array or if_object below is not
    // null. An unsigned 5 and a double 5.0 differ here.
    if (x->kind() != y->kind()) return false;
    if (const Array* xs = x->if_array()) {
      const Array& ys = *y->if_array();
      if (xs->size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs->size(); ++i) work.emplace_back(&(*xs)[i], &ys[i]);
    } else if (const Object* xs = x->if_object()) {
      const Object& ys = *y->if_object();
      if (xs->size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs->size(); ++i) {
        // Members are matched by position, so the same members in another order are unequal unless
        // both sides were normalized.
        if ((*xs)[i].key != ys[i].key) return false;
        work.emplace_back(&(*xs)[i].value, &ys[i].value);
      }
    } else if (!(x->data_ == y->data_)) {
      return false;
    }
  }
  return true;
}

std::string describe(const Value& value) {
  std::string out;
  switch (value.kind()) {
    case Kind::kNull:
      out = "null";
      break;
    case Kind::kBool:
      out = value.as_bool() ? "boolean `true`" : "boolean `false`";
      break;
    case Kind::kUnsigned:
      out = "integer `";
      append_unsigned(out, value.as_unsigned());
      out.push_back('`');
      break;
    case Kind::kSigned:
      out = "integer `";
      append_signed(out, value.as_signed());
      out.push_back('`');
      break;
    case Kind::kDouble: {
      const double v = value.as_double();
      out = "floating point `";
      // Non-finite doubles are spelled out here instead of being passed to append_double.
      if (std::isnan(v)) {
        out.append("NaN");
      } else if (std::isinf(v)) {
        out.append(v < 0 ? "-inf" : "inf");
      } else {
        append_double(out, v, ExponentSign::kNegativeOnly);
      }
      out.push_back('`');
      break;
    }
    case Kind::kString:
      out = "string \"";
      for (char c : value.as_string()) append_described_char(out, static_cast<unsigned char>(c));
      out.push_back('"');
      break;
    // Containers are named only by kind; their contents are not described.
    case Kind::kArray:
      out = "sequence";
      break;
    case Kind::kObject:
      out = "map";
      break;
  }
  return out;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "a boolean";
    case Kind::kUnsigned: return "an unsigned integer";
    // Signed values are named as negative because only negative integers are stored in that class.
    case Kind::kSigned: return "a negative integer";
    case Kind::kDouble: return "a floating-point number";
    case Kind::kString: return "a string";
    case Kind::kArray: return "an array";
    case Kind::kObject: return "an object";
  }
  return "unknown";
}

}  // namespace veltrane::base::json
