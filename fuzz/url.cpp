// URLs: any text is parsed or refused with a URL error; a URL parsed serialises to a text that
// parses to the same URL, and so does its stored base form. A second line, when there is one,
// is set as the path.
#include "base/url.h"
#include "fuzz_support.h"

namespace base = veltrane::base;
using veltrane::fuzz::expect;
using veltrane::fuzz::read_or_refuse;

namespace {

// The parts of a URL, joined so that two URLs compare by one text.
std::string parts(const base::Url& url) {
  std::string out = url.scheme() + '\n' + url.username() + '\n' + url.password() + '\n' +
                    url.host() + '\n' + std::to_string(url.effective_port()) + '\n' + url.path();
  out += '\n' + url.query().value_or("<none>") + '\n' + url.fragment().value_or("<none>");
  return out;
}

// The URL's text parses back to the same parts and the same text.
void expect_stable(const base::Url& url, std::string_view input) {
  const std::string href = url.href();
  const base::Url again = base::parse_url(href);
  expect(parts(again) == parts(url), "a serialised URL parses to the same parts", input, href);
  expect(again.href() == href, "a serialised URL serialises the same", href, again.href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const veltrane::fuzz::Halves lines =
      veltrane::fuzz::split_at(veltrane::fuzz::as_text(data, size), '\n');
  const std::string_view first = lines.first;
  const std::string_view second = lines.second;
  auto url = read_or_refuse<base::UrlError>([&] { return base::parse_url(first); });
  if (!url) return 0;
  expect_stable(*url, first);

  const std::string stored = base::base_url_text(*url);
  const base::Url base_url = base::parse_url(stored);
  expect(base::base_url_text(base_url) == stored, "a stored base URL stays as it is", first,
         stored);
  read_or_refuse<base::UrlError>([&] { return base::join_url(stored, second); });

  if (read_or_refuse<base::UrlError>([&] {
        url->set_path(second);
        return true;
      })) {
    expect_stable(*url, second);
  }
  return 0;
}
