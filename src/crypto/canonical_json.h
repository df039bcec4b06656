// Canonical JSON (RFC 8785, the JSON Canonicalization Scheme): the one byte form of a JSON
// value that every party hashes.
#pragma once

#include <string>

#include "base/json_value.h"

namespace veltrane::crypto {

// The canonical UTF-8 bytes of `value`: no whitespace; object members sorted by the UTF-16 code
// units of their keys, each key once (a key held more than once keeps its last value); strings
// with only the escapes \" \\ \b \t \n \f \r and \u00xx for the other control characters;
// numbers in the ECMAScript Number-to-String form, integers first converted to double.
//
// Throws CryptoError (kind Serialization) for a non-finite double, or for a string that is not
// valid UTF-8 (which no value read from JSON text holds). Any depth is handled: the walk does
// not recurse.
std::string jcs_canonical_bytes(const base::json::Value& value);

}  // namespace veltrane::crypto
