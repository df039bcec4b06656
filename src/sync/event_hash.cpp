/*
 * Thin bridges from the sync layer to shared code: the hex digest of an event payload's plain
 * hash, normalized compact JSON writing of a value, and string escaping.
 */
#include "sync/event_hash.h"

#include "base/hex.h"
#include "base/json_writer.h"
#include "crypto/payload_hash.h"

namespace veltrane::sync {

std::string event_payload_hash_hex(const base::json::Value& payload) {
  return base::hex_encode(crypto::payload_plain_hash_bytes(payload));
}

void write_compact_json_value(const base::json::Value& value, std::string& out) {
  base::json::Writer writer(out);
  writer.value(value, base::json::KeyOrder::kNormalized);
}

void write_json_escaped_string(std::string_view text, std::string& out) {
  base::json::append_escaped_string(out, text);
}

}  // namespace veltrane::sync
