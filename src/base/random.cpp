/*
 * Fills buffers from OpenSSL's RAND_bytes in pieces of at most INT_MAX bytes and reports a failed
 * call as CryptoError through the shared OpenSSL error helper.
 */
#include "base/random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "base/openssl_error.h"

namespace veltrane::base {

void random_bytes(std::span<std::uint8_t> out) {
  // RAND_bytes counts in int, so large buffers are filled in pieces.
  constexpr std::size_t kChunk = static_cast<std::size_t>(INT_MAX);
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t n = std::min(kChunk, out.size() - done);
    if (RAND_bytes(out.data() + done, static_cast<int>(n)) != 1) {
      detail::throw_openssl_error("secure random source failed");
    }
    done += n;
  }
}

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // The string's own storage is filled in place, so no second buffer is needed.
  random_bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), count));
  return bytes;
}

}  // namespace veltrane::base
