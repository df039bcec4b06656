// SHAKE128 and SHAKE256 (FIPS 202) over OpenSSL, as the ML-DSA layer reads them: one-shot
// digests of a given length, and readers that hand out the output stream byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "crypto/bytes.h"

struct evp_md_ctx_st;

namespace veltrane::crypto::detail {

enum class ShakeVariant { k128, k256 };

// `out.size()` bytes of SHAKE over the concatenation of `input`. Throws base::CryptoError
// when OpenSSL fails.
void shake(ShakeVariant variant, std::initializer_list<ByteView> input,
           std::span<std::uint8_t> out);

// Reads the output stream of SHAKE over a fixed input for as long as the caller needs it
// (rejection sampling does not know its length in advance).
class ShakeReader {
 public:
  // `expected` is the number of bytes the caller usually needs; more are produced on demand.
  ShakeReader(ShakeVariant variant, std::initializer_list<ByteView> input, std::size_t expected);
  ~ShakeReader();
  ShakeReader(const ShakeReader&) = delete;
  ShakeReader& operator=(const ShakeReader&) = delete;

  std::uint8_t next();

 private:
  void produce(std::size_t length);

  evp_md_ctx_st* absorbed_;
  std::vector<std::uint8_t> output_;
  std::size_t position_ = 0;
};

}  // namespace veltrane::crypto::detail
