// The JSON reader: any text is read or refused, and what it reads is written in both layouts and
// read back to the same tree and the same text.
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "fuzz_support.h"

namespace json = veltrane::base::json;
using veltrane::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  const auto value = veltrane::fuzz::read_or_refuse<json::Error>([&] { return json::parse(text); });
  if (!value) return 0;

  for (const auto write : {&json::write_compact, &json::write_indented}) {
    const std::string written = write(*value, json::KeyOrder::kAsHeld);
    const json::Value again = json::parse(written);
    expect(again == *value, "a written tree reads back equal", text, written);
    const std::string rewritten = write(again, json::KeyOrder::kAsHeld);
    expect(rewritten == written, "a tree read back writes the same text", written, rewritten);
  }

  const json::Value normalized = value->normalized();
  const std::string written = json::write_compact(*value, json::KeyOrder::kNormalized);
  expect(written == json::write_compact(normalized), "normalized writing matches normalize()", text,
         written);
  expect(normalized.normalized() == normalized, "normalize is idempotent", text, written);
  return 0;
}
