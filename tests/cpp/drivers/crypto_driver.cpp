// Runs the crypto layer's primitives for the Python oracle tests, many cases per run.
//
// Each input line is a command and its arguments separated by blanks; byte strings are given
// in hexadecimal, "-" standing for the empty one. One output line answers each input line:
//   ed25519 MESSAGE SIGNATURE KEY              -> true | false
//   mldsa65 MESSAGE SIGNATURE KEY              -> ok | the CryptoError text
//   hybrid MESSAGE ML_SIG ED_SIG ML_KEY ED_KEY -> true | false
//   merkle LEAF...                             -> the root (hex)
//   jcs JSON_TEXT                              -> the canonical bytes (hex)
//   pph JSON_TEXT [SALT]                       -> the payload plain hash (hex)
// The last two answer "error: " and the message when reading or canonicalising fails.
// An unreadable line gets "bad input: " and the reason.
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hex.h"
#include "base/json_reader.h"
#include "crypto/canonical_json.h"
#include "crypto/crypto_error.h"
#include "crypto/ed25519.h"
#include "crypto/merkle.h"
#include "crypto/ml_dsa65.h"
#include "crypto/ml_dsa65_portable.h"
#include "crypto/payload_hash.h"
#include "crypto/x402_signature.h"

namespace {

namespace crypto = veltrane::crypto;
using veltrane::base::hex_decode;

std::string bytes_arg(const std::vector<std::string>& args, std::size_t index) {
  if (index >= args.size()) throw std::invalid_argument("missing argument");
  return args[index] == "-" ? std::string() : hex_decode(args[index]);
}

template <typename Check>
std::string check_text(Check check) {
  try {
    check();
    return "ok";
  } catch (const crypto::CryptoError& e) {
    if (e.kind() != crypto::CryptoError::SignatureVerification) return "wrong kind";
    return e.what();
  }
}

template <std::size_t N>
void copy_exact(const std::string& bytes, std::array<std::uint8_t, N>& out) {
  if (bytes.size() != N) throw std::invalid_argument("fixed-size argument of the wrong length");
  std::memcpy(out.data(), bytes.data(), N);
}

std::string answer(const std::vector<std::string>& args) {
  const std::string& command = args.at(0);
  if (command == "ed25519") {
    const std::string message = bytes_arg(args, 1);
    const std::string signature = bytes_arg(args, 2);
    const std::string key = bytes_arg(args, 3);
    return crypto::ed25519_verify(crypto::byte_view(message), crypto::byte_view(signature),
                                  crypto::byte_view(key))
               ? "true"
               : "false";
  }
  if (command == "mldsa65") {
    const std::string message = bytes_arg(args, 1);
    const std::string signature = bytes_arg(args, 2);
    const std::string key = bytes_arg(args, 3);
    const auto m = crypto::byte_view(message);
    const auto s = crypto::byte_view(signature);
    const auto k = crypto::byte_view(key);
    const std::string result = check_text([&] { crypto::ml_dsa65_check(m, s, k); });
    // The portable verifier must agree with whichever path the build uses, and the boolean
    // form with the checked one.
    const std::string portable =
        check_text([&] { crypto::detail::ml_dsa65_check_portable(m, s, k); });
    if (portable != result) return "paths disagree: " + result + " / " + portable;
    if (crypto::ml_dsa65_verify(m, s, k) != (result == "ok")) return "verify disagrees";
    return result;
  }
  if (command == "hybrid") {
    const std::string message = bytes_arg(args, 1);
    crypto::HybridSignature signature;
    crypto::HybridPublicKey key;
    const std::string ml_signature = bytes_arg(args, 2);
    signature.ml_dsa65.assign(ml_signature.begin(), ml_signature.end());
    copy_exact(bytes_arg(args, 3), signature.ed25519);
    const std::string ml_key = bytes_arg(args, 4);
    key.ml_dsa65.assign(ml_key.begin(), ml_key.end());
    copy_exact(bytes_arg(args, 5), key.ed25519);
    return crypto::verify_x402_payer_signature(crypto::byte_view(message), signature, key)
               ? "true"
               : "false";
  }
  if (command == "merkle") {
    std::vector<crypto::MerkleLeaf> leaves(args.size() - 1);
    for (std::size_t i = 0; i < leaves.size(); ++i) copy_exact(bytes_arg(args, i + 1), leaves[i]);
    return veltrane::base::hex_encode(crypto::merkle_root_of_leaves(leaves));
  }
  if (command == "jcs" || command == "pph") {
    const std::string text = bytes_arg(args, 1);
    try {
      const auto value = veltrane::base::json::parse(text);
      if (command == "jcs") return veltrane::base::hex_encode(crypto::jcs_canonical_bytes(value));
      std::optional<crypto::PayloadSalt> salt;
      if (args.size() > 2) copy_exact(bytes_arg(args, 2), salt.emplace());
      return veltrane::base::hex_encode(crypto::payload_plain_hash_bytes(value, salt));
    } catch (const veltrane::base::json::ParseError& e) {
      return std::string("error: ") + e.what();
    } catch (const crypto::CryptoError& e) {
      return std::string("error: ") + e.what();
    }
  }
  throw std::invalid_argument("unknown command");
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream fields(line);
    std::vector<std::string> args;
    for (std::string field; fields >> field;) args.push_back(field);
    std::string out;
    try {
      if (args.empty()) throw std::invalid_argument("empty line");
      out = answer(args);
    } catch (const std::exception& e) {
      out = std::string("bad input: ") + e.what();
    }
    std::cout << out << '\n';
  }
  return 0;
}
