// The commerce event reader: any text is read or refused with a message, and an event read is
// written and read back to an equal event and the same text.
#include "core/events/commerce_event.h"
#include "fuzz_support.h"

using veltrane::core::events::CommerceEvent;
using veltrane::core::events::DecodeFailure;
using veltrane::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  DecodeFailure failure;
  const auto event = CommerceEvent::from_json(text, &failure);
  if (!event) {
    expect(!failure.message.empty(), "a refusal says why", text);
    return 0;
  }
  const std::string written = event->to_json();
  DecodeFailure again_failure;
  const auto again = CommerceEvent::from_json(written, &again_failure);
  expect(again.has_value(), "a written event reads back", written, again_failure.text());
  expect(*again == *event, "a written event reads back equal", text, written);
  const std::string rewritten = again->to_json();
  expect(rewritten == written, "an event read back writes the same text", written, rewritten);
  return 0;
}
