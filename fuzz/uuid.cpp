// UUID texts: any text is read or refused with a description; an identifier read is written in
// both forms and read back to the same identifier.
#include "base/uuid.h"
#include "fuzz_support.h"

using veltrane::base::Uuid;
using veltrane::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  std::string fault;
  const auto id = Uuid::parse(text, &fault);
  if (!id) {
    expect(!fault.empty(), "a refusal says why", text);
    return 0;
  }
  for (const std::string& written : {id->to_string(), id->simple()}) {
    expect(Uuid::parse(written) == id, "a written identifier reads back equal", text, written);
  }
  return 0;
}
