/*
 * Implements ML-DSA-65 verification with its own arithmetic modulo q, drawing all hashing and
 * sampling from the SHAKE helpers. ml_dsa65_check_portable first checks the key length and decodes
 * the key: it unpacks t1, scales it by 2^d and takes its NTT, expands the 6x5 matrix A by
 * rejection sampling, and hashes the key into tr. It then checks the signature length, decodes z
 * and the hint, and runs verify. verify hashes tr and the message into mu, rebuilds the challenge
 * from c_tilde, computes A·z − c·t1·2^d in the NTT domain, rounds the result with the hint into
 * w1, and accepts only when hashing mu and w1 gives c_tilde back. ml_dsa65_hint_well_formed reuses
 * the hint decoder alone.
 */
#include "crypto/ml_dsa65_portable.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/hash.h"
#include "crypto/crypto_error.h"
#include "crypto/ml_dsa65.h"
#include "crypto/shake.h"

namespace veltrane::crypto::detail {

namespace {

// ML-DSA-65 parameters (FIPS 204, table 1).
constexpr std::int32_t kQ = 8380417;
constexpr int kN = 256;
constexpr int kK = 6;  // rows of A
constexpr int kL = 5;  // columns of A
constexpr int kD = 13;
constexpr int kTau = 49;
constexpr int kOmega = 55;
constexpr std::int32_t kGamma1 = 1 << 19;
constexpr std::int32_t kGamma2 = (kQ - 1) / 32;
constexpr std::int32_t kBeta = 196;      // tau * eta
constexpr std::size_t kCTildeSize = 48;  // lambda / 4

constexpr std::size_t kRhoSize = 32;
constexpr std::size_t kT1PolySize = kN * 10 / 8;  // 10 bits per coefficient
constexpr std::size_t kZPolySize = kN * 20 / 8;   // 20 bits: bitlen(2 * gamma1 - 1)
constexpr std::size_t kW1PolySize = kN * 4 / 8;   // 4 bits: bitlen((q - 1) / (2 gamma2) - 1)
// Worked: 48 bytes of c_tilde plus 5 polynomials of 640 bytes put the hint at offset 3248.
constexpr std::size_t kHintOffset = kCTildeSize + kL * kZPolySize;
// 32 + 6 * 320 = 1952 and 3248 + 55 + 6 = 3309, so the build stops if the layout and the public
// sizes in ml_dsa65.h drift apart.
static_assert(kRhoSize + kK * kT1PolySize == kMlDsa65PublicKeySize);
static_assert(kHintOffset + kOmega + kK == kMlDsa65SignatureSize);

// Coefficients are kept reduced to [0, q).
using Poly = std::array<std::int32_t, kN>;

// Both inputs are below q < 2^23, so the product stays under 2^46 and fits in 64 bits; the result
// is in [0, q).
std::int32_t mul_mod(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a) * b % kQ);
}
// With both inputs in [0, q) the sum is below 2q < 2^31, so one subtraction brings it back into
// range without overflow.
std::int32_t add_mod(std::int32_t a, std::int32_t b) {
  const std::int32_t r = a + b;
  return r >= kQ ? r - kQ : r;
}
// A difference of two values in [0, q) lies in (-q, q), so adding q once is enough.
std::int32_t sub_mod(std::int32_t a, std::int32_t b) {
  const std::int32_t r = a - b;
  return r < 0 ? r + kQ : r;
}

// zetas[k] = 1753^bitrev8(k) mod q, 1753 being the 512th root of unity FIPS 204 fixes.
constexpr std::array<std::int32_t, kN> make_zetas() {
  std::array<std::int32_t, kN> zetas{};
  for (int k = 0; k < kN; ++k) {
    int reversed = 0;
    // Reverses the 8 bits of k, e.g. k = 1 gives 128 and k = 2 gives 64.
    for (int bit = 0; bit < 8; ++bit) reversed |= ((k >> bit) & 1) << (7 - bit);
    std::int64_t power = 1;
    // Plain repeated multiplication, at most 255 steps per entry, all evaluated at compile time.
    for (int i = 0; i < reversed; ++i) power = power * 1753 % kQ;
    zetas[k] = static_cast<std::int32_t>(power);
  }
  return zetas;
}
constexpr std::array<std::int32_t, kN> kZetas = make_zetas();
constexpr std::int32_t kInverse256 = 8347681;  // 256^-1 mod q

// Forward NTT in place: eight levels of butterflies with len halving from 128 to 1, taking
// kZetas[1] to kZetas[255] in order (kZetas[0] is never read). Inputs must be in [0, q); outputs
// stay there.
void ntt(Poly& w) {
  int m = 0;
  for (int len = 128; len >= 1; len /= 2) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int32_t zeta = kZetas[++m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = mul_mod(zeta, w[j + len]);
        w[j + len] = sub_mod(w[j], t);
        w[j] = add_mod(w[j], t);
      }
    }
  }
}

// Inverse NTT in place: walks the same zetas backwards from kZetas[255] to kZetas[1], negated as q
// − zeta, with len doubling; the final multiplication by 256^-1 removes the factor of 256 the two
// transforms leave.
void inverse_ntt(Poly& w) {
  int m = kN;
  for (int len = 1; len < kN; len *= 2) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int32_t zeta = kQ - kZetas[--m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = w[j];
        w[j] = add_mod(t, w[j + len]);
        w[j + len] = mul_mod(zeta, sub_mod(t, w[j + len]));
      }
    }
  }
  for (auto& c : w) c = mul_mod(c, kInverse256);
}

// Little-endian bit unpacking of 256 coefficients of `bits` bits each (FIPS 204
// SimpleBitUnpack without the offset).
void unpack_bits(const std::uint8_t* in, unsigned bits, std::array<std::int32_t, kN>& out) {
  // acc never holds more than bits + 7 bits (27 for 20-bit coefficients), so 64 bits suffice;
  // exactly 256 * bits / 8 bytes are read. For 10 bits, coefficient 0 is byte 0 plus the low 2
  // bits of byte 1.
  std::uint64_t acc = 0;
  unsigned have = 0;
  for (int i = 0; i < kN; ++i) {
    while (have < bits) {
      acc |= static_cast<std::uint64_t>(*in++) << have;
      have += 8;
    }
    out[i] = static_cast<std::int32_t>(acc & ((1u << bits) - 1));
    acc >>= bits;
    have -= bits;
  }
}

// RejNTTPoly: a uniform polynomial in the NTT domain from SHAKE128(rho || s || r).
void sample_uniform(const std::uint8_t* rho, int row, int column, Poly& out) {
  // The column index comes before the row index in the SHAKE128 input.
  const std::uint8_t suffix[2] = {static_cast<std::uint8_t>(column),
                                  static_cast<std::uint8_t>(row)};
  // 5 blocks of 168 bytes give 280 candidates; about one in a thousand is rejected.
  ShakeReader reader(ShakeVariant::k128, {ByteView(rho, kRhoSize), ByteView(suffix)}, 5 * 168);
  int j = 0;
  while (j < kN) {
    const std::uint32_t b0 = reader.next();
    const std::uint32_t b1 = reader.next();
    // Three bytes are read little-endian with the top bit of the third cleared, giving a 23-bit
    // candidate; values of q or more are skipped, and the reader produces more output if the 840
    // bytes run out.
    const std::uint32_t b2 = reader.next() & 0x7f;
    const std::uint32_t candidate = (b2 << 16) | (b1 << 8) | b0;
    if (candidate < static_cast<std::uint32_t>(kQ)) out[j++] = static_cast<std::int32_t>(candidate);
  }
}

// SampleInBall: the challenge polynomial with tau coefficients of +-1.
void sample_in_ball(const std::uint8_t* c_tilde, Poly& c) {
  // One 136-byte block usually suffices: 8 bytes of sign bits, then index bytes.
  ShakeReader reader(ShakeVariant::k256, {ByteView(c_tilde, kCTildeSize)}, 136);
  std::uint64_t signs = 0;
  // The first 8 output bytes form the sign bits, low bit first; only 49 of the 64 are consumed.
  for (int i = 0; i < 8; ++i) signs |= static_cast<std::uint64_t>(reader.next()) << (8 * i);
  c.fill(0);
  // For i from 207 to 255 an index j ≤ i is drawn by rejection; c[i] takes the old c[j] and c[j]
  // becomes ±1, with −1 stored as q − 1 so coefficients stay in [0, q). This leaves exactly 49
  // nonzero coefficients.
  for (int i = kN - kTau; i < kN; ++i) {
    int j;
    do {
      j = reader.next();
    } while (j > i);
    c[i] = c[j];
    c[j] = (signs & 1) ? kQ - 1 : 1;
    signs >>= 1;
  }
}

// Decompose and UseHint for gamma2 = (q - 1) / 32, where r1 has 16 values.
std::int32_t use_hint(bool hint, std::int32_t r) {
  // Splits r into r1·2·gamma2 + r0 with r0 centred. Worked: r = 300000 gives r0 = 300000 − 523776
  // = −223776 and r1 = 1; with the hint set, r0 ≤ 0 moves r1 to 0.
  constexpr std::int32_t kAlpha = 2 * kGamma2;
  std::int32_t r0 = r % kAlpha;
  if (r0 > kAlpha / 2) r0 -= kAlpha;
  std::int32_t r1;
  // The one wrap-around case: r = q − 1 = 8380416 gives r0 = 0 and r − r0 = q − 1, so r1 becomes 0
  // and r0 becomes −1 instead of r1 being 16.
  if (r - r0 == kQ - 1) {
    r1 = 0;
    r0 -= 1;
  } else {
    r1 = (r - r0) / kAlpha;
  }
  if (!hint) return r1;
  // A hint moves r1 one step up or down within 0..15, wrapping around through the mask.
  return r0 > 0 ? (r1 + 1) & 15 : (r1 + 15) & 15;
}

struct PublicKey {
  // Points into the caller's key bytes, so the decoded key is only usable while those bytes are.
  const std::uint8_t* rho;
  std::array<Poly, kK> t1_ntt;             // NTT(t1 * 2^d)
  std::array<std::array<Poly, kL>, kK> a;  // the expanded matrix, in the NTT domain
  std::array<std::uint8_t, 64> tr;
};

void decode_public_key(ByteView bytes, PublicKey& key) {
  key.rho = bytes.data();
  for (int i = 0; i < kK; ++i) {
    unpack_bits(bytes.data() + kRhoSize + i * kT1PolySize, 10, key.t1_ntt[i]);
    for (auto& c : key.t1_ntt[i]) c <<= kD;  // below 2^23 and at most q - 1
    ntt(key.t1_ntt[i]);
  }
  for (int r = 0; r < kK; ++r) {
    for (int s = 0; s < kL; ++s) sample_uniform(key.rho, r, s, key.a[r][s]);
  }
  // tr is the 64-byte SHAKE256 of the whole encoded key and is later prefixed to the message when
  // mu is computed.
  shake(ShakeVariant::k256, {bytes}, key.tr);
}

struct Signature {
  // Points into the caller's signature bytes; the first 48 bytes are the commitment hash.
  const std::uint8_t* c_tilde;
  std::array<Poly, kL> z;  // reduced to [0, q)
  // False when any coefficient's magnitude reaches gamma1 − beta. Decoding still succeeds, so an
  // out-of-bound z is reported by verify as a failed verification rather than as an invalid
  // signature.
  bool z_within_bound;
  std::array<std::array<bool, kN>, kK> hint;
};

// HintBitUnpack; false for a malformed encoding.
bool decode_hint(const std::uint8_t* y, std::array<std::array<bool, kN>, kK>* hint) {
  // y holds 55 index bytes followed by 6 running end counts. Worked: ends {2, 2, 5, ...} give
  // polynomial 0 the indices y[0], y[1], polynomial 1 none, and polynomial 2 y[2] to y[4].
  int index = 0;
  for (int i = 0; i < kK; ++i) {
    const int end = y[kOmega + i];
    // The ends must never decrease and never exceed 55.
    if (end < index || end > kOmega) return false;
    const int first = index;
    while (index < end) {
      // Indices must strictly increase within one polynomial; the first index of a polynomial is
      // not compared with the last index of the previous one.
      if (index > first && y[index - 1] >= y[index]) return false;
      // A null hint only validates the encoding, as ml_dsa65_hint_well_formed does.
      if (hint != nullptr) (*hint)[i][y[index]] = true;
      ++index;
    }
  }
  // Every slot after the last used index must be zero.
  for (int i = index; i < kOmega; ++i) {
    if (y[i] != 0) return false;
  }
  return true;
}

bool decode_signature(ByteView bytes, Signature& sig) {
  sig.c_tilde = bytes.data();
  sig.z_within_bound = true;
  for (int i = 0; i < kL; ++i) {
    unpack_bits(bytes.data() + kCTildeSize + i * kZPolySize, 20, sig.z[i]);
    for (auto& c : sig.z[i]) {
      // Stored values map as 0 to gamma1 = 524288 and 2^20 − 1 to −524287.
      const std::int32_t value = kGamma1 - c;  // in (-gamma1, gamma1]
      if (std::abs(value) >= kGamma1 - kBeta) sig.z_within_bound = false;
      c = value < 0 ? value + kQ : value;
    }
  }
  // decode_hint only ever sets entries to true, so every row is cleared first.
  for (auto& row : sig.hint) row.fill(false);
  return decode_hint(bytes.data() + kHintOffset, &sig.hint);
}

bool verify(ByteView message, const PublicKey& key, Signature& sig) {
  // The bound is checked before any hashing or NTT work.
  if (!sig.z_within_bound) return false;

  // mu = H(tr || M'), M' = 0 (pure ML-DSA) || 0 (context length) || message.
  const std::uint8_t prefix[2] = {0, 0};
  std::array<std::uint8_t, 64> mu;
  shake(ShakeVariant::k256, {ByteView(key.tr), ByteView(prefix), message}, mu);

  Poly c;
  sample_in_ball(sig.c_tilde, c);
  ntt(c);
  // z is transformed in place, so after this call sig no longer holds the decoded z and must not
  // be verified again.
  for (auto& z : sig.z) ntt(z);

  std::array<std::uint8_t, kK * kW1PolySize> w1_encoded;
  for (int i = 0; i < kK; ++i) {
    Poly w;
    for (int j = 0; j < kN; ++j) {
      std::int32_t sum = 0;
      for (int s = 0; s < kL; ++s) sum = add_mod(sum, mul_mod(key.a[i][s][j], sig.z[s][j]));
      // Pointwise in the NTT domain: the sum over s of A[i][s]·z[s], minus c·t1[i]·2^d.
      w[j] = sub_mod(sum, mul_mod(c[j], key.t1_ntt[i][j]));
    }
    inverse_ntt(w);
    // Two 4-bit values per byte, the even coefficient in the low nibble; polynomial i fills bytes
    // i*128 to i*128+127.
    for (int j = 0; j < kN; j += 2) {
      const std::int32_t low = use_hint(sig.hint[i][j], w[j]);
      const std::int32_t high = use_hint(sig.hint[i][j + 1], w[j + 1]);
      w1_encoded[i * kW1PolySize + j / 2] = static_cast<std::uint8_t>(low | (high << 4));
    }
  }

  std::array<std::uint8_t, kCTildeSize> c_tilde;
  shake(ShakeVariant::k256, {ByteView(mu), ByteView(w1_encoded)}, c_tilde);
  // The recomputed 48-byte commitment hash must match the one carried in the signature.
  return base::constant_time_equal(ByteView(c_tilde), ByteView(sig.c_tilde, kCTildeSize));
}

}  // namespace

bool ml_dsa65_hint_well_formed(ByteView signature) {
  // The length is checked here as well, so callers may pass a signature of any length.
  return signature.size() == kMlDsa65SignatureSize &&
         decode_hint(signature.data() + kHintOffset, nullptr);
}

void ml_dsa65_check_portable(ByteView message, ByteView signature, ByteView public_key) {
  // The order of checks is key length, then signature length and encoding, then verification, so
  // the first failing check decides the error text.
  if (public_key.size() != kMlDsa65PublicKeySize) {
    throw CryptoError::signature_verification("Invalid ML-DSA-65 public key");
  }
  // About 40 KB of working storage, freed when the call ends.
  auto key = std::make_unique<PublicKey>();
  // The key is fully decoded and A expanded before the signature is looked at.
  decode_public_key(public_key, *key);

  auto sig = std::make_unique<Signature>();
  if (signature.size() != kMlDsa65SignatureSize || !decode_signature(signature, *sig)) {
    throw CryptoError::signature_verification("Invalid ML-DSA-65 signature");
  }
  if (!verify(message, *key, *sig)) {
    throw CryptoError::signature_verification("ML-DSA-65 verification failed");
  }
}

}  // namespace veltrane::crypto::detail
