"""Checks canonical JSON, the payload plain hash and the merkle root against a reference
written here (RFC 8785 with Python's own shortest float repr, digests with hashlib), through
the crypto_driver program."""

import hashlib
import json
import os
import random

from crypto_driver import run

PAD = hashlib.sha256(b"QOB_PAD_LEAF_V1").digest()
TAG = b"QOB_PAYLOAD_PLAIN_V1"
ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f",
           "\r": "\\r"}


def es_number(x):
    """ECMAScript Number::toString from repr's shortest round-trip digits."""
    if x == 0:
        return "0"
    if x < 0:
        return "-" + es_number(-x)
    mantissa, _, exponent = repr(x).partition("e")
    whole, _, fraction = mantissa.partition(".")
    all_digits = whole + fraction
    stripped = all_digits.lstrip("0")
    n = len(whole) + int(exponent or 0) - (len(all_digits) - len(stripped))
    digits = stripped.rstrip("0")
    k = len(digits)
    if k <= n <= 21:
        return digits + "0" * (n - k)
    if 0 < n <= 21:
        return digits[:n] + "." + digits[n:]
    if -6 < n <= 0:
        return "0." + "0" * -n + digits
    tail = "." + digits[1:] if k > 1 else ""
    return f"{digits[0]}{tail}e{'+' if n - 1 > 0 else '-'}{abs(n - 1)}"


def es_string(text):
    return '"' + "".join(ESCAPES.get(c, f"\\u{ord(c):04x}" if ord(c) < 0x20 else c)
                         for c in text) + '"'


def reference_jcs(value):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, (int, float)):
        return es_number(float(value))
    if isinstance(value, str):
        return es_string(value)
    if isinstance(value, list):
        return "[" + ",".join(reference_jcs(v) for v in value) + "]"
    keys = sorted(value, key=lambda k: k.encode("utf-16-be"))
    return "{" + ",".join(es_string(k) + ":" + reference_jcs(value[k]) for k in keys) + "}"


def random_text(rng):
    pools = ["abc", "\u0000\u001f\t\n\"\\/\u007f", "\u00e9\u2028\u20ac\ue000\uffff",
             "\U00010000\U0001f600\U0010ffff", "aab"]
    return "".join(rng.choice(rng.choice(pools)) for _ in range(rng.randrange(0, 5)))


def random_number(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return rng.randrange(-2**63, 2**64)
    if kind == 1:
        return rng.randrange(-1000, 1000)
    if kind == 2:
        return rng.uniform(-1e6, 1e6)
    if kind == 3:
        return rng.choice([1, -1]) * 10.0 ** rng.randrange(-330, 308) * rng.random()
    if kind == 4:
        return float(rng.randrange(-10**22, 10**22))
    return rng.choice([0.0, -0.0, 5e-324, 1e21, 1e-7, 1e-6, 2.0**53 + 2, 1.7976931348623157e308])


def random_value(rng, depth=0):
    kind = rng.randrange(7 if depth < 4 else 5)
    if kind == 0:
        return rng.choice([None, True, False])
    if kind in (1, 2):
        return random_number(rng)
    if kind in (3, 4):
        return random_text(rng)
    if kind == 5:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {random_text(rng): random_value(rng, depth + 1) for _ in range(rng.randrange(5))}


def test_canonical_json_and_payload_hash_match_reference():
    rng = random.Random(8785)
    values = [random_value(rng) for _ in range(400)]
    texts = []
    for value in values:
        # Other notations of the same data: shuffled keys, indentation, escaped non-ASCII.
        text = json.dumps(value, ensure_ascii=rng.random() < 0.5,
                          indent=rng.choice([None, 2]))
        texts.append(text)
    salt = os.urandom(16)
    commands = []
    for text in texts:
        commands.append(("jcs", text.encode()))
        commands.append(("pph", text.encode()))
        commands.append(("pph", text.encode(), salt))
    answers = run(commands)
    for i, value in enumerate(values):
        expected = reference_jcs(value).encode()
        assert answers[3 * i] == expected.hex(), texts[i]
        assert answers[3 * i + 1] == hashlib.sha256(TAG + expected).hexdigest()
        assert answers[3 * i + 2] == hashlib.sha256(TAG + salt + expected).hexdigest()


def test_repeated_keys_keep_the_last_value():
    text = '{"b":1,"a":{"x":1,"x":2},"b":[3]}'
    assert run([("jcs", text.encode())]) == [b'{"a":{"x":2},"b":[3]}'.hex()]


def test_reader_errors_are_reported():
    answers = run([("jcs", b"[1] x"), ("pph", b"1e400"), ("jcs", b"[" * 128 + b"]" * 128)])
    assert answers == ["error: trailing characters at line 1 column 5",
                       "error: number out of range at line 1 column 5",
                       "error: recursion limit exceeded at line 1 column 128"]


def reference_root(leaves):
    if not leaves:
        return PAD
    if len(leaves) == 1:
        return leaves[0]
    width = 1
    while width < len(leaves):
        width *= 2
    level = list(leaves) + [PAD] * (width - len(leaves))
    while len(level) > 1:
        level = [hashlib.sha256(b"QOB_NODE_V1" + level[i] + level[i + 1]).digest()
                 for i in range(0, len(level), 2)]
    return level[0]


def test_merkle_root_matches_hashlib():
    lists = [[os.urandom(32) for _ in range(count)]
             for count in list(range(0, 18)) + [31, 32, 33, 100, 257]]
    lists.append([PAD, PAD, PAD])
    answers = run([("merkle", *leaves) for leaves in lists])
    assert answers == [reference_root(leaves).hex() for leaves in lists]
    assert answers[0] == PAD.hex()
