// The text digest an event carries of its payload, and the compact JSON writing the sequencer
// wire uses.
#pragma once

#include <string>
#include <string_view>

#include "base/json_value.h"

namespace veltrane::sync {

// 64 lower-case hex digits: SHA-256 over "QOB_PAYLOAD_PLAIN_V1" and the RFC 8785 form of the
// payload. Payloads read from JSON text hold only finite numbers, so this does not fail on them.
std::string event_payload_hash_hex(const base::json::Value& payload);

// Compact JSON (no whitespace), object members in ascending key order.
void write_compact_json_value(const base::json::Value& value, std::string& out);
void write_json_escaped_string(std::string_view text, std::string& out);

}  // namespace veltrane::sync
