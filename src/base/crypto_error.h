// The error raised when the cryptographic library fails.
#pragma once

#include <stdexcept>

namespace veltrane::base {

// A failure inside OpenSSL (allocation, a refused operation, an unavailable random source).
// Never a wrong answer: callers get either this exception or a correct result.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltrane::base
