// The custom-object value rules over any field definitions and values. The input is one JSON
// text: [definitions, values], each definition [key, type number, required, list]. The verdict
// (accepted, or the one error) must not change when the values are stored as JSON text and read
// back.
#include "core/custom_object_values.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "core/errors.h"
#include "fuzz_support.h"

namespace json = veltrane::base::json;
namespace core = veltrane::core;
using veltrane::fuzz::expect;

namespace {

constexpr core::CustomFieldType kTypes[] = {
    core::CustomFieldType::kString,   core::CustomFieldType::kInteger,
    core::CustomFieldType::kDecimal,  core::CustomFieldType::kBoolean,
    core::CustomFieldType::kDateTime, core::CustomFieldType::kUuid,
    core::CustomFieldType::kJson,
};

// Definitions from their JSON form; none when the form is not followed (that input is only
// the fuzzer's own noise, not a value to judge).
std::optional<std::vector<core::CustomFieldDefinition>> definitions_of(const json::Value& list) {
  const json::Array* entries = list.if_array();
  if (entries == nullptr) return std::nullopt;
  std::vector<core::CustomFieldDefinition> definitions;
  for (const json::Value& entry : *entries) {
    const json::Array* fields = entry.if_array();
    if (fields == nullptr || fields->size() != 4 || !(*fields)[0].is_string() ||
        !(*fields)[1].is_unsigned() || !(*fields)[2].is_bool() || !(*fields)[3].is_bool()) {
      return std::nullopt;
    }
    core::CustomFieldDefinition definition;
    definition.key = (*fields)[0].as_string();
    definition.field_type = kTypes[(*fields)[1].as_unsigned() % std::size(kTypes)];
    definition.required = (*fields)[2].as_bool();
    definition.list = (*fields)[3].as_bool();
    definitions.push_back(std::move(definition));
  }
  return definitions;
}

// Empty when the values are accepted, else the error's text.
std::string verdict(const std::vector<core::CustomFieldDefinition>& definitions,
                    const json::Value& values) {
  try {
    core::validate_custom_object_values(definitions, values);
    return {};
  } catch (const core::CommerceError& e) {
    const std::string text = e.what();
    expect(!text.empty(), "a refusal says why");
    return text;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  const auto input = veltrane::fuzz::read_or_refuse<json::Error>([&] { return json::parse(text); });
  if (!input || !input->is_array() || input->as_array().size() != 2) return 0;
  const auto definitions = definitions_of(input->as_array()[0]);
  if (!definitions) return 0;
  const json::Value& values = input->as_array()[1];

  const std::string first = verdict(*definitions, values);
  const std::string stored = json::write_compact(values);
  const std::string again = verdict(*definitions, json::parse(stored));
  expect(again == first, "stored values keep their verdict", first, again);

  for (const core::CustomFieldType type : kTypes) {
    if (!values.is_null()) (void)core::validate_custom_value(type, values);
  }
  return 0;
}
