/*
 * Produces JSON text step by step into a caller's string. Writer keeps a stack of open containers,
 * each flagged while nothing has been written into it, plus key_pending_ between a key and its
 * value. Every value method and begin_ call first goes through before_value, which adds the comma
 * and indentation and checks the order of calls; key does that work itself inside objects. value
 * walks a whole tree with its own frame stack and drives the same public methods, and
 * write_compact and write_indented wrap it into a fresh string.
 */
#include "base/json_writer.h"

#include <algorithm>

#include "base/json_number.h"

namespace veltrane::base::json {
namespace {

// new_line writes this once per level, counting depth_ plus the containers open.
constexpr std::string_view kIndentUnit = "  ";

// The escape of each byte below 0x20 and of the two characters that always need one; empty for
// bytes written as they are.
std::string_view escape_of(unsigned char c) {
  static constexpr std::string_view kControl[0x20] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  if (c < 0x20) return kControl[c];
  if (c == '"') return "\\\"";
  if (c == '\\') return "\\\\";
  return {};
}

}  // namespace

void append_escaped_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // run marks where the pending unescaped stretch starts, so plain text is copied in one append
  // per stretch. For a"b, "a" is copied at i = 1, then the escape is added and run becomes 2. The
  // final append copies b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view escape = escape_of(static_cast<unsigned char>(text[i]));
    if (escape.empty()) continue;
    out.append(text.substr(run, i - run));
    out.append(escape);
    run = i + 1;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

Writer::Writer(std::string& out, Layout layout) : out_(out), layout_(layout) {}

Writer::Writer(std::string& out, Layout layout, std::size_t depth)
    : out_(out), layout_(layout), depth_(depth) {}

void Writer::new_line() {
  out_.push_back('\n');
  // end_object and end_array call this after popping, so the count already puts the closing
  // bracket at the container's own level. With depth_ 0, a member of an object inside an array is
  // indented four spaces.
  for (std::size_t i = 0; i < depth_ + open_.size(); ++i) out_.append(kIndentUnit);
}

// Separates and indents whatever comes next in the innermost container: a key in an object, a
// value in an array.
void Writer::before_value() {
  // With nothing open, a value gets no separator, indentation or order check.
  if (open_.empty()) return;
  Open& top = open_.back();
  if (top.object) {
    // Inside an object, key has already written the comma and indentation, so only the awaited key
    // is consumed here.
    if (!key_pending_) throw UsageError("JSON object member written without a key");
    key_pending_ = false;
    return;
  }
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  if (layout_ == Layout::kIndented) new_line();
}

void Writer::key(std::string_view name) {
  // A second key before the first one's value is refused, as is a key in an array or with nothing
  // open.
  if (open_.empty() || !open_.back().object || key_pending_) {
    throw UsageError("JSON key written outside an object or twice");
  }
  Open& top = open_.back();
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  if (layout_ == Layout::kIndented) new_line();
  append_escaped_string(out_, name);
  out_.append(layout_ == Layout::kIndented ? ": " : ":");
  key_pending_ = true;
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back({true, true});
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back({false, true});
}

void Writer::end_object() {
  if (open_.empty() || !open_.back().object || key_pending_) {
    throw UsageError("JSON object closed while not open or after a key");
  }
  // The empty flag is read before the pop, so an empty container stays as its two brackets with no
  // line break inside.
  const bool empty = open_.back().empty;
  open_.pop_back();
  if (layout_ == Layout::kIndented && !empty) new_line();
  out_.push_back('}');
}

void Writer::end_array() {
  // No key check is needed here, because key never sets key_pending_ while an array is innermost.
  if (open_.empty() || open_.back().object) throw UsageError("JSON array closed while not open");
  const bool empty = open_.back().empty;
  open_.pop_back();
  if (layout_ == Layout::kIndented && !empty) new_line();
  out_.push_back(']');
}

void Writer::null_value() {
  before_value();
  out_.append("null");
}

void Writer::bool_value(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void Writer::unsigned_value(std::uint64_t value) {
  before_value();
  append_unsigned(out_, value);
}

void Writer::signed_value(std::int64_t value) {
  before_value();
  append_signed(out_, value);
}

void Writer::double_value(double value) {
  before_value();
  append_double(out_, value);
}

void Writer::string_value(std::string_view text) {
  before_value();
  append_escaped_string(out_, text);
}

void Writer::value(const Value& root, KeyOrder order) {
  // One frame per open container of the tree: the container, how far it has been written and,
  // for normalized objects, the members to write in their order.
  struct Frame {
    const Value* container;
    std::size_t next = 0;
    std::vector<const Member*> members;
    bool as_held = true;
  };
  std::vector<Frame> stack;
  // Scalars are written whole. A container is opened and given a frame, and the loop below writes
  // its contents and closes it.
  auto start = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::kNull: null_value(); return;
      case Kind::kBool: bool_value(*v.if_bool()); return;
      case Kind::kUnsigned: unsigned_value(*v.if_unsigned()); return;
      case Kind::kSigned: signed_value(*v.if_signed()); return;
      case Kind::kDouble: double_value(*v.if_double()); return;
      case Kind::kString: string_value(*v.if_string()); return;
      case Kind::kArray:
        begin_array();
        stack.push_back(Frame{&v});
        return;
      case Kind::kObject: {
        begin_object();
        Frame frame{&v};
        const Object& members = *v.if_object();
        // A tree normalised once (keys unique and ascending) is written as held, unsorted.
        frame.as_held =
            order == KeyOrder::kAsHeld ||
            std::adjacent_find(members.begin(), members.end(), [](const Member& a,
                                                                  const Member& b) {
              return !(a.key < b.key);
            }) == members.end();
        if (!frame.as_held) {
          // Pointers are sorted and deduplicated, keeping the last of each equal run as normalize
          // does, while the tree itself stays unchanged.
          for (const Member& member : members) frame.members.push_back(&member);
          // Stable, so that of repeated keys the one written last in the document stays last.
          std::stable_sort(frame.members.begin(), frame.members.end(),
                           [](const Member* a, const Member* b) { return a->key < b->key; });
          std::size_t kept = 0;
          for (std::size_t i = 0; i < frame.members.size(); ++i) {
            const bool superseded = i + 1 < frame.members.size() &&
                                    frame.members[i + 1]->key == frame.members[i]->key;
            if (!superseded) frame.members[kept++] = frame.members[i];
          }
          frame.members.resize(kept);
        }
        stack.push_back(std::move(frame));
        return;
      }
    }
  };
  start(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (const Array* items = frame.container->if_array()) {
      if (frame.next == items->size()) {
        end_array();
        stack.pop_back();
      } else {
        start((*items)[frame.next++]);
      }
      continue;
    }
    const Object& members = *frame.container->if_object();
    const std::size_t count = frame.as_held ? members.size() : frame.members.size();
    if (frame.next == count) {
      end_object();
      stack.pop_back();
      continue;
    }
    const Member& member = frame.as_held ? members[frame.next] : *frame.members[frame.next];
    // next is advanced before key and start because start may push onto stack, reallocating it and
    // leaving frame dangling. For the same reason, frame is taken afresh on each pass of the loop.
    ++frame.next;
    key(member.key);
    start(member.value);
  }
}

std::string write_compact(const Value& value, KeyOrder order) {
  std::string out;
  Writer(out, Layout::kCompact).value(value, order);
  return out;
}

std::string write_indented(const Value& value, KeyOrder order) {
  std::string out;
  Writer(out, Layout::kIndented).value(value, order);
  return out;
}

}  // namespace veltrane::base::json
