// Reads JSON documents from stdin and writes them back, for comparison with Python's json module.
//
// Input: records "<mode> <length>\n" followed by <length> bytes of document. For each record the
// output is "ok <length>\n<text>" or "error <length>\n<message>", where the text is:
//   held        compact, members as read (repeats included)
//   normalized  compact, keys in byte order, the last repeat winning
//   indented    indented, members as read
//   numbers     every number in document order, one a line: "u <digits>" or "i <digits>" for
//               integers, "d <writer form> <ECMAScript form>" for doubles
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "base/json_number.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace json = veltrane::base::json;

namespace {

std::string list_numbers(const json::Value& root) {
  std::string out;
  std::vector<const json::Value*> pending{&root};
  while (!pending.empty()) {
    const json::Value* v = pending.back();
    pending.pop_back();
    if (const json::Array* items = v->if_array()) {
      for (auto it = items->rbegin(); it != items->rend(); ++it) pending.push_back(&*it);
    } else if (const json::Object* members = v->if_object()) {
      for (auto it = members->rbegin(); it != members->rend(); ++it) pending.push_back(&it->value);
    } else if (const std::uint64_t* u = v->if_unsigned()) {
      out += "u ";
      json::append_unsigned(out, *u);
      out += '\n';
    } else if (const std::int64_t* i = v->if_signed()) {
      out += "i ";
      json::append_signed(out, *i);
      out += '\n';
    } else if (const double* d = v->if_double()) {
      out += "d ";
      json::append_double(out, *d);
      out += ' ';
      json::append_ecmascript_number(out, *d);
      out += '\n';
    }
  }
  return out;
}

std::string render(const std::string& mode, const json::Value& v) {
  if (mode == "held") return json::write_compact(v);
  if (mode == "normalized") return json::write_compact(v, json::KeyOrder::kNormalized);
  if (mode == "indented") return json::write_indented(v);
  if (mode == "numbers") return list_numbers(v);
  throw json::UsageError("unknown mode " + mode);
}

void emit(const char* status, const std::string& body) {
  std::cout << status << ' ' << body.size() << '\n';
  std::cout.write(body.data(), static_cast<std::streamsize>(body.size()));
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string mode;
  std::size_t length = 0;
  while (std::cin >> mode >> length) {
    std::cin.get();  // the line feed after the header
    std::string document(length, '\0');
    if (!std::cin.read(document.data(), static_cast<std::streamsize>(length))) {
      std::cerr << "truncated record\n";
      return 2;
    }
    try {
      emit("ok", render(mode, json::parse(document)));
    } catch (const json::Error& e) {
      emit("error", e.what());
    }
  }
  std::cout.flush();
  return 0;
}
