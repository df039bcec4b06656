#include "crypto/shake.h"

#include <openssl/evp.h>

#include <utility>

#include "base/openssl_error.h"

namespace veltrane::crypto::detail {

namespace {

const EVP_MD* algorithm(ShakeVariant variant) {
  return variant == ShakeVariant::k128 ? EVP_shake128() : EVP_shake256();
}

EVP_MD_CTX* absorb(ShakeVariant variant, std::initializer_list<ByteView> input) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) base::detail::throw_openssl_error("cannot allocate a SHAKE context");
  bool ok = EVP_DigestInit_ex(ctx, algorithm(variant), nullptr) == 1;
  for (const ByteView part : input) {
    if (!ok) break;
    ok = part.empty() || EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
  }
  if (!ok) {
    EVP_MD_CTX_free(ctx);
    base::detail::throw_openssl_error("cannot compute SHAKE");
  }
  return ctx;
}

void finish(EVP_MD_CTX* ctx, std::span<std::uint8_t> out) {
  if (EVP_DigestFinalXOF(ctx, out.data(), out.size()) != 1) {
    EVP_MD_CTX_free(ctx);
    base::detail::throw_openssl_error("cannot compute SHAKE");
  }
  EVP_MD_CTX_free(ctx);
}

}  // namespace

void shake(ShakeVariant variant, std::initializer_list<ByteView> input,
           std::span<std::uint8_t> out) {
  finish(absorb(variant, input), out);
}

ShakeReader::ShakeReader(ShakeVariant variant, std::initializer_list<ByteView> input,
                         std::size_t expected)
    : absorbed_(absorb(variant, input)) {
  try {
    produce(expected);
  } catch (...) {
    EVP_MD_CTX_free(absorbed_);
    throw;
  }
}

ShakeReader::~ShakeReader() {
  EVP_MD_CTX_free(absorbed_);
}

std::uint8_t ShakeReader::next() {
  if (position_ == output_.size()) produce(output_.size() * 2);
  return output_[position_++];
}

// OpenSSL 3.0 finishes an XOF only once per context, so a longer stream is made by finishing a
// copy of the absorbed state at the new length: SHAKE's output of length n is a prefix of its
// output of any greater length, so the bytes already handed out stay valid.
void ShakeReader::produce(std::size_t length) {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (copy == nullptr) base::detail::throw_openssl_error("cannot allocate a SHAKE context");
  if (EVP_MD_CTX_copy_ex(copy, absorbed_) != 1) {
    EVP_MD_CTX_free(copy);
    base::detail::throw_openssl_error("cannot copy a SHAKE context");
  }
  std::vector<std::uint8_t> output(length);
  finish(copy, output);
  output_ = std::move(output);
}

}  // namespace veltrane::crypto::detail
