// Date and date-time texts: the strict RFC 3339 reader, the stored date-time forms, dates, and
// the event reader's lenient forms. Any text is read or refused; what is read is written and
// read back to the same instant or date.
#include "base/time.h"
#include "core/events/event_time_text.h"
#include "fuzz_support.h"

namespace base = veltrane::base;
namespace events = veltrane::core::events;
using veltrane::fuzz::expect;
using veltrane::fuzz::read_or_refuse;

namespace {

void expect_same(const base::Timestamp& read, const std::optional<base::Timestamp>& again,
                 std::string_view text, const std::string& written) {
  expect(again.has_value() && *again == read, "a written instant reads back equal", text, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);

  if (const auto instant =
          read_or_refuse<base::TimeParseError>([&] { return base::parse_rfc3339(text); })) {
    // The strict form has four-digit years, and an offset can move the instant out of them.
    const std::int32_t year = instant->civil().year;
    for (const std::string& written : {instant->to_rfc3339(), instant->to_rfc3339_z()}) {
      if (year >= 0 && year <= 9999) {
        expect_same(*instant, base::parse_rfc3339(written), text, written);
      }
      expect_same(*instant, base::parse_datetime_text(written), text, written);
      expect_same(*instant, events::parse_event_timestamp(written, nullptr), text, written);
    }
  }

  if (const auto instant = base::parse_datetime_text(text)) {
    const std::string written = instant->to_rfc3339();
    expect_same(*instant, base::parse_datetime_text(written), text, written);
  }

  if (const auto date =
          read_or_refuse<base::TimeParseError>([&] { return base::parse_date(text); })) {
    const std::string written = date->to_string();
    expect(base::parse_date(written) == *date, "a written date reads back equal", text, written);
  }

  std::string fault;
  if (const auto instant = events::parse_event_timestamp(text, &fault)) {
    const std::string written = instant->to_rfc3339_z();
    expect_same(*instant, events::parse_event_timestamp(written, &fault), text, written);
  } else {
    expect(!fault.empty(), "a refused instant says why", text);
  }

  fault.clear();
  if (const auto date = events::parse_event_date(text, &fault)) {
    const std::string written = date->to_string();
    const auto again = events::parse_event_date(written, &fault);
    expect(again == date, "a written event date reads back equal", text, written);
  } else {
    expect(!fault.empty(), "a refused date says why", text);
  }
  return 0;
}
