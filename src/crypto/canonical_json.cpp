#include "crypto/canonical_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json_number.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "crypto/crypto_error.h"

namespace veltrane::crypto {

namespace {

namespace json = base::json;

void check_utf8(std::string_view text) {
  if (!base::is_valid_utf8(text)) throw CryptoError::serialization("invalid UTF-8 in a string");
}

// The first UTF-16 code unit of a scalar value: itself in the BMP, else its high surrogate.
std::uint32_t first_utf16_unit(char32_t c) {
  return c < 0x10000 ? static_cast<std::uint32_t>(c) : 0xD800 + ((c - 0x10000) >> 10);
}

// Order of the UTF-16 code unit sequences of two valid UTF-8 texts. UTF-8 byte order is code
// point order, which differs from UTF-16 order only where a supplementary character (a
// surrogate pair, D800-DBFF first) meets a BMP character from U+E000 up; so only the first
// differing character needs decoding.
bool utf16_less(std::string_view a, std::string_view b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ib == b.end()) return false;  // b is a prefix of a, or equal
  if (ia == a.end()) return true;   // a is a proper prefix of b
  // Both strings agree up to here, so the character boundary is the same in both.
  std::size_t start = static_cast<std::size_t>(ia - a.begin());
  while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0) == 0x80) --start;
  std::size_t pa = start, pb = start;
  const char32_t ca = base::decode_utf8(a, pa).value_or(0);
  const char32_t cb = base::decode_utf8(b, pb).value_or(0);
  const std::uint32_t ua = first_utf16_unit(ca), ub = first_utf16_unit(cb);
  if (ua != ub) return ua < ub;
  return ca < cb;  // two supplementary characters with the same high surrogate
}

void write_number(std::string& out, double value) {
  if (!json::append_ecmascript_number(out, value)) {
    const char* name = std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
    throw CryptoError::serialization(std::string("non-finite number ") + name +
                                     " cannot be canonicalized (RFC 8785 §3.2.2.3)");
  }
}

void write_string(std::string& out, std::string_view text) {
  check_utf8(text);
  json::append_escaped_string(out, text);
}

// A container being written: its members in canonical order (objects) or its elements.
struct Frame {
  const json::Array* array = nullptr;
  std::vector<const json::Member*> members;
  std::size_t next = 0;
};

Frame open_object(const json::Object& object) {
  Frame frame;
  frame.members.reserve(object.size());
  for (const json::Member& member : object) {
    check_utf8(member.key);
    frame.members.push_back(&member);
  }
  std::stable_sort(
      frame.members.begin(), frame.members.end(),
      [](const json::Member* a, const json::Member* b) { return utf16_less(a->key, b->key); });
  // Of a repeated key, keep the last member: after the stable sort, the last of its run.
  auto kept = frame.members.begin();
  for (auto it = frame.members.begin(); it != frame.members.end(); ++it) {
    const auto following = it + 1;
    if (following != frame.members.end() && (*following)->key == (*it)->key) continue;
    *kept++ = *it;
  }
  frame.members.erase(kept, frame.members.end());
  return frame;
}

}  // namespace

std::string jcs_canonical_bytes(const json::Value& value) {
  std::string out;
  std::vector<Frame> stack;
  const json::Value* current = &value;
  while (true) {
    // Write `current`; a container is opened and its children are written by the loop below.
    if (current != nullptr) {
      switch (current->kind()) {
        case json::Kind::kNull:
          out += "null";
          break;
        case json::Kind::kBool:
          out += *current->if_bool() ? "true" : "false";
          break;
        case json::Kind::kUnsigned:
          write_number(out, static_cast<double>(*current->if_unsigned()));
          break;
        case json::Kind::kSigned:
          write_number(out, static_cast<double>(*current->if_signed()));
          break;
        case json::Kind::kDouble:
          write_number(out, *current->if_double());
          break;
        case json::Kind::kString:
          write_string(out, *current->if_string());
          break;
        case json::Kind::kArray: {
          out.push_back('[');
          Frame frame;
          frame.array = current->if_array();
          stack.push_back(std::move(frame));
          break;
        }
        case json::Kind::kObject:
          out.push_back('{');
          stack.push_back(open_object(*current->if_object()));
          break;
      }
      current = nullptr;
    }
    if (stack.empty()) break;
    Frame& top = stack.back();
    if (top.array != nullptr) {
      if (top.next == top.array->size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out.push_back(',');
      current = &(*top.array)[top.next++];
    } else {
      if (top.next == top.members.size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out.push_back(',');
      const json::Member* member = top.members[top.next++];
      json::append_escaped_string(out, member->key);
      out.push_back(':');
      current = &member->value;
    }
  }
  return out;
}

}  // namespace veltrane::crypto
