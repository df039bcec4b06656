// Turning OpenSSL's thread-local error queue into a CryptoError.
#pragma once

#include <string_view>

namespace veltrane::base::detail {

// Throws CryptoError with `what` and OpenSSL's first queued reason, clearing the queue.
[[noreturn]] void throw_openssl_error(std::string_view what);

}  // namespace veltrane::base::detail
