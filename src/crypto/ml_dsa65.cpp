#include "crypto/ml_dsa65.h"

#include <openssl/opensslv.h>

#include "base/crypto_error.h"
#include "crypto/crypto_error.h"
#include "crypto/ml_dsa65_portable.h"

// OpenSSL has verified ML-DSA itself since 3.5; older versions use our own arithmetic.
#if OPENSSL_VERSION_NUMBER >= 0x30500000L
#define VELTRANE_OPENSSL_ML_DSA 1
#include <openssl/err.h>
#include <openssl/evp.h>
#else
#define VELTRANE_OPENSSL_ML_DSA 0
#endif

namespace veltrane::crypto {

namespace {

#if VELTRANE_OPENSSL_ML_DSA

// Length and hint checks stay ours so that both paths fail with the same texts.
void check_with_openssl(ByteView message, ByteView signature, ByteView public_key) {
  if (public_key.size() != kMlDsa65PublicKeySize) {
    throw CryptoError::signature_verification("Invalid ML-DSA-65 public key");
  }
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key_ex(nullptr, "ML-DSA-65", nullptr, public_key.data(),
                                                 public_key.size());
  if (key == nullptr) {
    ERR_clear_error();
    throw CryptoError::signature_verification("Invalid ML-DSA-65 public key");
  }
  if (signature.size() != kMlDsa65SignatureSize || !detail::ml_dsa65_hint_well_formed(signature)) {
    EVP_PKEY_free(key);
    throw CryptoError::signature_verification("Invalid ML-DSA-65 signature");
  }
  // Pure ML-DSA with the empty context string is what the digest-less one-shot API does by
  // default.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = false;
  if (ctx != nullptr &&
      EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1) {
    static const unsigned char kEmpty = 0;
    const unsigned char* data = message.empty() ? &kEmpty : message.data();
    ok = EVP_DigestVerify(ctx, signature.data(), signature.size(), data, message.size()) == 1;
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  ERR_clear_error();
  if (!ok) throw CryptoError::signature_verification("ML-DSA-65 verification failed");
}

#endif

}  // namespace

void ml_dsa65_check(ByteView message, ByteView signature, ByteView public_key) {
  try {
#if VELTRANE_OPENSSL_ML_DSA
    check_with_openssl(message, signature, public_key);
#else
    detail::ml_dsa65_check_portable(message, signature, public_key);
#endif
  } catch (const base::CryptoError& e) {
    // OpenSSL itself failed (an allocation, say): still no valid signature.
    throw CryptoError::signature_verification(e.what());
  }
}

bool ml_dsa65_verify(ByteView message, ByteView signature, ByteView public_key) noexcept {
  try {
    ml_dsa65_check(message, signature, public_key);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace veltrane::crypto
