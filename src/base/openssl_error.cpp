#include "base/openssl_error.h"

#include <openssl/err.h>

#include <string>

#include "base/crypto_error.h"

namespace veltrane::base::detail {

void throw_openssl_error(std::string_view what) {
  std::string text(what);
  // The earliest queued error is the root cause; later ones are consequences.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  throw CryptoError(text);
}

}  // namespace veltrane::base::detail
