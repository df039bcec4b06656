// The sync configuration readers: the JSON document, the environment (one NAME=VALUE a line,
// names under the default prefix) and the sequencer URL. Any input is read or refused with a
// configuration error; what is read passes its own checks, and its debug text never depends
// on the credential.
#include "fuzz_support.h"
#include "sync/config.h"
#include "sync/sync_error.h"

namespace sync = veltrane::sync;
using veltrane::fuzz::expect;
using veltrane::fuzz::read_or_refuse;

namespace {

void check(const sync::SyncRuntimeConfig& config, std::string_view input) {
  config.validate();
  if (!config.auth) return;
  sync::SyncRuntimeConfig other = config;
  other.auth = sync::SyncRuntimeAuth(config.auth->kind(), config.auth->value() + "-other");
  const std::string shown = sync::to_debug_string(config);
  expect(shown == sync::to_debug_string(other), "the debug text hides the credential", input,
         shown);
}

sync::Environment environment_of(std::string_view text) {
  sync::Environment environment;
  while (!text.empty()) {
    const auto [line, rest] = veltrane::fuzz::split_at(text, '\n');
    const auto [name, value] = veltrane::fuzz::split_at(line, '=');
    environment[std::string(sync::kDefaultEnvironmentPrefix) + std::string(name)] =
        std::string(value);
    text = rest;
  }
  return environment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  if (const auto config = read_or_refuse<sync::SyncError>(
          [&] { return sync::SyncRuntimeConfig::from_json(text); })) {
    check(*config, text);
  }
  if (const auto config = read_or_refuse<sync::SyncError>([&] {
        return sync::SyncRuntimeConfig::from_env(sync::kDefaultEnvironmentPrefix,
                                                 environment_of(text));
      })) {
    check(*config, text);
  }
  if (const auto url = read_or_refuse<sync::SyncError>(
          [&] { return sync::normalize_sequencer_base_url(text); })) {
    const std::string again = sync::normalize_sequencer_base_url(*url);
    expect(again == *url, "a normalized URL stays as it is", *url, again);
  }
  return 0;
}
