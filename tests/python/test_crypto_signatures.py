"""Checks the Ed25519, ML-DSA-65 and hybrid verifiers against the `cryptography` and
`dilithium-py` packages, through the crypto_driver program. Forged forms that a lax Ed25519
verifier would accept are built here with plain integer arithmetic on the curve."""

import hashlib
import os

import pytest
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from dilithium_py.ml_dsa import ML_DSA_65

from crypto_driver import flip, run

BAD_KEY = "Signature verification failed: Invalid ML-DSA-65 public key"
BAD_SIGNATURE = "Signature verification failed: Invalid ML-DSA-65 signature"
FAILED = "Signature verification failed: ML-DSA-65 verification failed"


# --- Ed25519 ------------------------------------------------------------------------------

P = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
D = -121665 * pow(121666, P - 2, P) % P
SQRT_M1 = pow(2, (P - 1) // 4, P)


def point_add(a, b):
    (x1, y1), (x2, y2) = a, b
    t = D * x1 * x2 * y1 * y2 % P
    return ((x1 * y2 + x2 * y1) * pow(1 + t, P - 2, P) % P,
            (y1 * y2 + x1 * x2) * pow(1 - t, P - 2, P) % P)


def point_mul(k, point):
    result = (0, 1)
    while k:
        if k & 1:
            result = point_add(result, point)
        point = point_add(point, point)
        k >>= 1
    return result


def recover_x(y, sign):
    xx = (y * y - 1) * pow(D * y * y + 1, P - 2, P) % P
    x = pow(xx, (P + 3) // 8, P)
    if (x * x - xx) % P:
        x = x * SQRT_M1 % P
    if (x * x - xx) % P:
        return None
    return P - x if x % 2 != sign and x else x


def encode(point):
    x, y = point
    return (y | ((x & 1) << 255)).to_bytes(32, "little")


BASE = (recover_x(4 * pow(5, P - 2, P) % P, 0), 4 * pow(5, P - 2, P) % P)


def torsion_points():
    """The eight points of order dividing 8, found as L times points of the full group."""
    found = set()
    y = 2
    while len(found) < 8:
        x = recover_x(y, 0)
        if x is not None:
            t = point_mul(L, (x, y))
            for k in range(8):
                found.add(point_mul(k, t))
        y += 1
    return sorted(found)


def order_of(point):
    for order in (1, 2, 4, 8):
        if point_mul(order, point) == (0, 1):
            return order
    raise AssertionError("not a torsion point")


def challenge(r_bytes, key_bytes, message):
    return int.from_bytes(hashlib.sha512(r_bytes + key_bytes + message).digest(), "little") % L


def keypair(seed):
    private = Ed25519PrivateKey.from_private_bytes(seed)
    public = private.public_key().public_bytes(serialization.Encoding.Raw,
                                               serialization.PublicFormat.Raw)
    h = hashlib.sha512(seed).digest()
    scalar = int.from_bytes(h[:32], "little")
    scalar &= (1 << 254) - 8
    scalar |= 1 << 254
    return private, public, scalar


def openssl_accepts(message, signature, key):
    try:
        Ed25519PublicKey.from_public_bytes(key).verify(signature, message)
        return True
    except (InvalidSignature, ValueError):
        return False


def test_ed25519_matches_cryptography():
    commands, expected = [], []
    for i in range(40):
        private, public, _ = keypair(hashlib.sha256(b"ed %d" % i).digest())
        message = os.urandom(32)
        signature = private.sign(message)
        commands.append(("ed25519", message, signature, public))
        expected.append("true")
        for bit in (i, 200 + i, 256 + 3 * i, 511 - i):
            commands.append(("ed25519", message, flip(signature, bit), public))
            expected.append("false")
        commands.append(("ed25519", flip(message, i), signature, public))
        expected.append("false")
        commands.append(("ed25519", message, signature, flip(public, 7 * i % 256)))
        expected.append("false")
    assert run(commands) == expected


def test_ed25519_refuses_s_plus_l():
    private, public, _ = keypair(b"\x01" * 32)
    message = hashlib.sha256(b"manifest").digest()
    signature = private.sign(message)
    s = int.from_bytes(signature[32:], "little")
    bad = signature[:32] + (s + L).to_bytes(32, "little")
    assert run([("ed25519", message, signature, public), ("ed25519", message, bad, public)]) == [
        "true", "false"]


def test_ed25519_refuses_small_order_keys():
    # With A of order n and k = H(R || A || M) a multiple of n, [r]B = R + [k]A holds for
    # S = r: a cofactorless verifier accepts a signature that no private key made.
    r = 12345678901234567890
    r_point = point_mul(r, BASE)
    r_bytes = encode(r_point)
    commands = []
    for torsion in torsion_points():
        key = encode(torsion)
        order = order_of(torsion)
        counter = 0
        while True:
            message = hashlib.sha256(b"forge %d" % counter).digest()
            if challenge(r_bytes, key, message) % order == 0:
                break
            counter += 1
        signature = r_bytes + r.to_bytes(32, "little")
        assert openssl_accepts(message, signature, key), key.hex()
        commands.append(("ed25519", message, signature, key))
    assert len(commands) == 8
    assert run(commands) == ["false"] * 8


def test_ed25519_refuses_non_canonical_keys():
    # The identity as y = p + 1 and with the sign bit set, and y = 0 written as p: each makes
    # [k]A the identity or of order 4, so S = r again satisfies the equation.
    r = 987654321
    r_bytes = encode(point_mul(r, BASE))
    encodings = [
        (P + 1).to_bytes(32, "little"),
        (1 | 1 << 255).to_bytes(32, "little"),
        ((P - 1) | 1 << 255).to_bytes(32, "little"),
        P.to_bytes(32, "little"),
    ]
    commands = []
    for key in encodings:
        counter = 0
        while challenge(r_bytes, key, hashlib.sha256(b"n %d" % counter).digest()) % 4:
            counter += 1
        message = hashlib.sha256(b"n %d" % counter).digest()
        commands.append(("ed25519", message, r_bytes + r.to_bytes(32, "little"), key))
    assert run(commands) == ["false"] * len(encodings)


def test_ed25519_refuses_small_order_and_non_canonical_r():
    private, public, scalar = keypair(hashlib.sha256(b"honest signer").digest())
    message = hashlib.sha256(b"commitment").digest()
    commands = []
    # R the identity and S = k * a: [S]B - [k]A is the identity, as R claims.
    for r_bytes in [encode((0, 1)), (P + 1).to_bytes(32, "little"),
                    (1 | 1 << 255).to_bytes(32, "little")]:
        s = challenge(r_bytes, public, message) * scalar % L
        commands.append(("ed25519", message, r_bytes + s.to_bytes(32, "little"), public))
    identity_signature = commands[0][2]
    assert openssl_accepts(message, identity_signature, public)
    # R of order 8 is refused as well.
    for torsion in torsion_points():
        if order_of(torsion) == 8:
            commands.append(("ed25519", message, encode(torsion) + bytes(32), public))
    assert run(commands) == ["false"] * len(commands)


# --- ML-DSA-65 ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def ml_keys():
    return [ML_DSA_65.key_derive(hashlib.sha256(b"ml key %d" % i).digest()) for i in range(3)]


def test_ml_dsa65_matches_dilithium_py(ml_keys):
    commands, expected = [], []
    for i, (pk, sk) in enumerate(ml_keys):
        for j in range(3):
            message = hashlib.sha256(b"payload %d %d" % (i, j)).digest()
            signature = ML_DSA_65.sign(sk, message)
            commands.append(("mldsa65", message, signature, pk))
            expected.append("ok")
            commands.append(("mldsa65", flip(message, 8 * j + i), signature, pk))
            expected.append(FAILED)
            commands.append(("mldsa65", message, signature, ml_keys[(i + 1) % 3][0]))
            expected.append(FAILED)
            commands.append(("mldsa65", message, ML_DSA_65.sign(sk, message, ctx=b"ctx"), pk))
            expected.append(FAILED)
    # Messages of other lengths than a digest verify too.
    pk, sk = ml_keys[0]
    for message in (b"", b"x", bytes(range(256)) * 5):
        commands.append(("mldsa65", message, ML_DSA_65.sign(sk, message), pk))
        expected.append("ok")
    assert run(commands) == expected


def test_ml_dsa65_flipped_bits_and_lengths(ml_keys):
    pk, sk = ml_keys[1]
    message = hashlib.sha256(b"flips").digest()
    signature = ML_DSA_65.sign(sk, message)
    commands = [("mldsa65", message, flip(signature, bit), pk)
                for bit in range(0, len(signature) * 8, 331)]
    commands += [("mldsa65", message, signature, flip(pk, bit)) for bit in range(0, len(pk) * 8, 997)]
    answers = run(commands)
    for command, answer in zip(commands, answers):
        assert answer in (FAILED, BAD_SIGNATURE)
        # A hint can only be malformed where the hint lives.
        if answer == BAD_SIGNATURE:
            assert command[2] != signature

    lengths = [
        (signature, pk[:1951], BAD_KEY),
        (signature, pk + b"\0", BAD_KEY),
        (signature[:3308], pk, BAD_SIGNATURE),
        (signature + b"\0", pk, BAD_SIGNATURE),
        (signature[:3308], pk[:1951], BAD_KEY),
    ]
    assert run([("mldsa65", message, s, k) for s, k, _ in lengths]) == [t for _, _, t in lengths]


def test_hybrid_needs_both_halves(ml_keys):
    ml_pk, ml_sk = ml_keys[2]
    ed_private, ed_public, _ = keypair(hashlib.sha256(b"hybrid").digest())
    message = hashlib.sha256(b"x402 payment").digest()
    ml_sig = ML_DSA_65.sign(ml_sk, message)
    ed_sig = ed_private.sign(message)
    cases = [
        ((ml_sig, ed_sig, ml_pk, ed_public), "true"),
        ((ml_sig, flip(ed_sig, 3), ml_pk, ed_public), "false"),
        ((flip(ml_sig, 3), ed_sig, ml_pk, ed_public), "false"),
        ((ml_sig, ed_private.sign(flip(message, 0)), ml_pk, ed_public), "false"),
        ((ML_DSA_65.sign(ml_sk, flip(message, 0)), ed_sig, ml_pk, ed_public), "false"),
        ((ml_sig[:-1], ed_sig, ml_pk, ed_public), "false"),
    ]
    assert run([("hybrid", message, *parts) for parts, _ in cases]) == [e for _, e in cases]
