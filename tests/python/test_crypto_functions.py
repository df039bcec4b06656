"""The module functions jcs_canonicalize, payload_plain_hash and merkle_root: exact bytes,
digests against hashlib, and their argument errors."""

import hashlib
import struct
import sys

import pytest

import veltrane_embedded
from veltrane_embedded import jcs_canonicalize, merkle_root, payload_plain_hash

has_notes = sys.version_info >= (3, 11)
TAG = b"QOB_PAYLOAD_PLAIN_V1"
PAD = hashlib.sha256(b"QOB_PAD_LEAF_V1").digest()


def node(left, right):
    return hashlib.sha256(b"QOB_NODE_V1" + left + right).digest()


def reference_root(leaves):
    if not leaves:
        return PAD
    level = list(leaves)
    while len(level) & (len(level) - 1):
        level.append(PAD)
    while len(level) > 1:
        level = [node(level[i], level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


def leaf(n):
    return hashlib.sha256(b"leaf %d" % n).digest()


def raises(exception, message, call, note=None):
    with pytest.raises(exception) as info:
        call()
    assert type(info.value) is exception
    assert str(info.value) == message
    if has_notes:
        assert getattr(info.value, "__notes__", None) == ([note] if note else None)


# --- shape -----------------------------------------------------------------------------------

SHAPES = [
    (jcs_canonicalize, "(json_str)",
     "RFC 8785 JCS canonical-form bytes for a JSON string.\n\n"
     "Returns the canonical UTF-8 byte sequence (callers SHA-256 it themselves\n"
     "when comparing against ground truth)."),
    (payload_plain_hash, "(json_str, salt=None)",
     "QOB v1.0 payload-plain hash.\n\n"
     "Equivalent to `sha256(domain.PAYLOAD_PLAIN || optional_salt || jcs(payload))`.\n"
     "Salt, when provided, must be exactly 16 bytes."),
    (merkle_root, "(leaves)",
     "Merkle root for a list of 32-byte leaves.\n\n"
     "Returns a 32-byte digest. Each leaf must be exactly 32 bytes. An empty\n"
     "list yields the empty-tree sentinel from `veltrane-crypto`."),
]


@pytest.mark.parametrize("function, signature, doc", SHAPES,
                         ids=[shape[0].__name__ for shape in SHAPES])
def test_function_shape(function, signature, doc):
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc
    assert function.__module__ == veltrane_embedded.__name__
    assert function.__self__ is veltrane_embedded
    assert type(function).__name__ == "builtin_function_or_method"


def test_functions_lead_the_exports():
    assert veltrane_embedded.__all__[:3] == ["jcs_canonicalize", "payload_plain_hash",
                                             "merkle_root"]


# --- jcs_canonicalize -------------------------------------------------------------------------

RFC_SORTING_INPUT = """{
  "\\u20ac": "Euro Sign",
  "\\r": "Carriage Return",
  "\\ufb33": "Hebrew Letter Dalet With Dagesh",
  "1": "One",
  "\\ud83d\\ude00": "Emoji: Grinning Face",
  "\\u0080": "Control",
  "\\u00f6": "Latin Small Letter O With Diaeresis"
}"""
RFC_SORTING_OUTPUT = (
    '{"\\r":"Carriage Return","1":"One","\u0080":"Control",'
    '"\u00f6":"Latin Small Letter O With Diaeresis","\u20ac":"Euro Sign",'
    '"\U0001f600":"Emoji: Grinning Face","\ufb33":"Hebrew Letter Dalet With Dagesh"}'
).encode()

RFC_VALUES_INPUT = r"""{
  "numbers": [333333333.33333329, 1E30, 4.50,
              2e-3, 0.000000000000000000000000001],
  "string": "\u20ac$\u000F\u000aA'\u0042\u0022\u005c\\\"\/",
  "literals": [null, true, false]
}"""
RFC_VALUES_OUTPUT = (
    '{"literals":[null,true,false],"numbers":[333333333.3333333,1e+30,4.5,0.002,1e-27],'
    '"string":"\u20ac$\\u000f\\nA\'B\\"\\\\\\\\\\"/"}'
).encode()

CANONICAL = [
    ('{ "b" : 1, "a" : [ 1.0, -0, 1e21 ] }', b'{"a":[1,0,1e+21],"b":1}'),
    ('{"b":1,"a":{"d":[],"c":{}}}', b'{"a":{"c":{},"d":[]},"b":1}'),
    (RFC_SORTING_INPUT, RFC_SORTING_OUTPUT),
    (RFC_VALUES_INPUT, RFC_VALUES_OUTPUT),
    ('"\\u001f\\t\u007f\u2028"', b'"\\u001f\\t\x7f\xe2\x80\xa8"'),
    ('"\\u0000\\b\\f\\n\\r\\/"', b'"\\u0000\\b\\f\\n\\r/"'),
    ('{"ab":1,"a":2}', b'{"a":2,"ab":1}'),
    ('{"\ue000":1,"\U00010000":2}', '{"\U00010000":2,"\ue000":1}'.encode()),
    ('{"a":1,"a":2}', b'{"a":2}'),
    ("[9007199254740992, 9007199254740993]", b"[9007199254740992,9007199254740992]"),
    ("[18446744073709551615, -9223372036854775808]",
     b"[18446744073709552000,-9223372036854776000]"),
    ("[1e20, 123e18, 1e-6, 1e-7, 4.5e-5, 1.5e300, 0.30000000000000004, 1.0e2, -5]",
     b"[100000000000000000000,123000000000000000000,0.000001,1e-7,0.000045,1.5e+300,"
     b"0.30000000000000004,100,-5]"),
    ("[]", b"[]"),
    ("{}", b"{}"),
    ('""', b'""'),
    (" \t\r\n null \n", b"null"),
    ("[true,false]", b"[true,false]"),
]


@pytest.mark.parametrize("text, expected", CANONICAL)
def test_jcs_canonicalize(text, expected):
    result = jcs_canonicalize(text)
    assert type(result) is bytes
    assert result == expected


# RFC 8785 Appendix B: IEEE 754 bit patterns and their canonical text.
RFC_NUMBERS = [
    ("0000000000000000", "0"),
    ("8000000000000000", "0"),
    ("0000000000000001", "5e-324"),
    ("8000000000000001", "-5e-324"),
    ("7fefffffffffffff", "1.7976931348623157e+308"),
    ("ffefffffffffffff", "-1.7976931348623157e+308"),
    ("4340000000000000", "9007199254740992"),
    ("c340000000000000", "-9007199254740992"),
    ("4430000000000000", "295147905179352830000"),
    ("44b52d02c7e14af5", "9.999999999999997e+22"),
    ("44b52d02c7e14af6", "1e+23"),
    ("44b52d02c7e14af7", "1.0000000000000001e+23"),
    ("444b1ae4d6e2ef4e", "999999999999999700000"),
    ("444b1ae4d6e2ef4f", "999999999999999900000"),
    ("444b1ae4d6e2ef50", "1e+21"),
    ("3eb0c6f7a0b5ed8c", "9.999999999999997e-7"),
    ("3eb0c6f7a0b5ed8d", "0.000001"),
    ("41b3de4355555553", "333333333.3333332"),
    ("41b3de4355555554", "333333333.33333325"),
    ("41b3de4355555555", "333333333.3333333"),
    ("41b3de4355555556", "333333333.3333334"),
    ("41b3de4355555557", "333333333.33333343"),
    ("becbf647612f3696", "-0.0000033333333333333333"),
    ("43143ff3c1cb0959", "1424953923781206.2"),
]


@pytest.mark.parametrize("bits, expected", RFC_NUMBERS)
def test_jcs_numbers(bits, expected):
    value = struct.unpack(">d", bytes.fromhex(bits))[0]
    # repr is the shortest text that reads back as the same double, so the input is exact.
    assert jcs_canonicalize(repr(value)) == expected.encode()
    assert jcs_canonicalize(f"[{value!r}]") == f"[{expected}]".encode()


def test_jcs_accepts_127_levels_and_refuses_128():
    assert jcs_canonicalize("[" * 127 + "]" * 127) == b"[" * 127 + b"]" * 127
    raises(ValueError, "invalid JSON: recursion limit exceeded at line 1 column 128",
           lambda: jcs_canonicalize("[" * 128 + "]" * 128))


INVALID_JSON = [
    ("[1] x", "trailing characters at line 1 column 5"),
    ("1e400", "number out of range at line 1 column 5"),
    ('["\\ud800\\u0041"]', "lone leading surrogate in hex escape at line 1 column 14"),
    ('["\\ud800"]', "unexpected end of hex escape at line 1 column 9"),
    ('{\n"a":}', "expected value at line 2 column 5"),
    ("", "EOF while parsing a value at line 1 column 0"),
]


@pytest.mark.parametrize("text, message", INVALID_JSON)
def test_invalid_json(text, message):
    raises(ValueError, "invalid JSON: " + message, lambda: jcs_canonicalize(text))
    raises(ValueError, "invalid JSON: " + message, lambda: payload_plain_hash(text))
    # The JSON is read before the salt's length is looked at.
    raises(ValueError, "invalid JSON: " + message, lambda: payload_plain_hash(text, bytes(15)))


class Text(str):
    pass


class Octets(bytes):
    pass


def test_subclasses_of_str_and_bytes_are_accepted():
    assert jcs_canonicalize(Text('{"b":1,"a":2}')) == b'{"a":2,"b":1}'
    assert payload_plain_hash("{}", Octets(16)) == payload_plain_hash("{}", bytes(16))


# --- payload_plain_hash -----------------------------------------------------------------------

PAYLOADS = ["{}", '{"b":1,"a":[1.0,"x\\u00e9"]}', "null", '"\U0001f600"', "[1e21, -0.5]"]
SALTS = [None, bytes(16), bytes(range(16)), b"\xff" * 16]


@pytest.mark.parametrize("salt", SALTS)
@pytest.mark.parametrize("text", PAYLOADS)
def test_payload_plain_hash_is_sha256_of_tag_salt_and_canonical_bytes(text, salt):
    expected = hashlib.sha256(TAG + (salt or b"") + jcs_canonicalize(text)).digest()
    result = payload_plain_hash(text, salt)
    assert type(result) is bytes and len(result) == 32
    assert result == expected


def test_payload_plain_hash_known_inputs():
    assert payload_plain_hash("{}") == hashlib.sha256(TAG + b"{}").digest()
    assert payload_plain_hash(" { } ", bytes(16)) == hashlib.sha256(TAG + bytes(16) + b"{}").digest()
    assert (payload_plain_hash('{"b":1,"a":2}')
            == payload_plain_hash('{ "a" : 2 , "b" : 1 }')
            == payload_plain_hash('{"\\u0061":2,"b":1.0}')
            == hashlib.sha256(TAG + b'{"a":2,"b":1}').digest())
    assert payload_plain_hash('{"n":9007199254740992}') == payload_plain_hash(
        '{"n":9007199254740993}')


def test_payload_plain_hash_salt_forms():
    plain = payload_plain_hash('{"a":1}')
    assert payload_plain_hash('{"a":1}', None) == plain
    assert payload_plain_hash(json_str='{"a":1}', salt=None) == plain
    assert payload_plain_hash('{"a":1}', salt=bytes(16)) != plain
    assert payload_plain_hash(salt=bytes(16), json_str='{"a":1}') == payload_plain_hash(
        '{"a":1}', bytes(16))


@pytest.mark.parametrize("length", [0, 15, 17, 32])
def test_payload_plain_hash_salt_length(length):
    raises(ValueError, f"salt must be exactly 16 bytes, got {length}",
           lambda: payload_plain_hash("{}", bytes(length)))


@pytest.mark.parametrize("salt", [bytearray(16), memoryview(bytes(16)), "0123456789abcdef", 0,
                                  [0] * 16])
def test_payload_plain_hash_salt_must_be_bytes(salt):
    message = f"'{type(salt).__name__}' object is not an instance of 'bytes'"
    raises(TypeError, message, lambda: payload_plain_hash("{}", salt), "while processing 'salt'")
    # The salt's type is checked before the JSON is read.
    raises(TypeError, message, lambda: payload_plain_hash("[1] x", salt),
           "while processing 'salt'")


@pytest.mark.parametrize("function", [jcs_canonicalize, payload_plain_hash])
@pytest.mark.parametrize("argument", [b"{}", bytearray(b"{}"), None, 1])
def test_json_str_must_be_str(function, argument):
    message = f"'{type(argument).__name__}' object is not an instance of 'str'"
    raises(TypeError, message, lambda: function(argument), "while processing 'json_str'")


def test_json_str_is_checked_before_salt():
    raises(TypeError, "'bytes' object is not an instance of 'str'",
           lambda: payload_plain_hash(b"{}", bytearray(16)), "while processing 'json_str'")


# --- merkle_root ------------------------------------------------------------------------------

@pytest.mark.parametrize("count", [0, 1, 2, 3, 4, 5, 8, 9, 17])
def test_merkle_root_against_reference(count):
    leaves = [leaf(i) for i in range(count)]
    result = merkle_root(leaves)
    assert type(result) is bytes and len(result) == 32
    assert result == reference_root(leaves)


def test_merkle_root_shapes():
    a, b, c = leaf(1), leaf(2), leaf(3)
    assert merkle_root([]) == PAD
    assert merkle_root(leaves=()) == PAD
    assert merkle_root([a]) == a
    assert merkle_root([PAD]) == PAD
    assert merkle_root([a, b]) == node(a, b)
    assert merkle_root([a, b, c]) == node(node(a, b), node(c, PAD)) == merkle_root([a, b, c, PAD])
    assert merkle_root([b, a]) != merkle_root([a, b])


def test_merkle_root_leaf_forms():
    leaves = [leaf(i) for i in range(5)]
    expected = reference_root(leaves)
    forms = [leaves[0], bytearray(leaves[1]), list(leaves[2]), tuple(leaves[3]), Octets(leaves[4])]
    assert merkle_root(forms) == expected
    assert merkle_root(tuple(forms)) == expected


def test_merkle_root_leaf_lengths():
    raises(ValueError, "leaf 1 must be 32 bytes, got 31",
           lambda: merkle_root([bytes(32), bytes(31)]))
    raises(ValueError, "leaf 0 must be 32 bytes, got 33", lambda: merkle_root([bytes(33)]))
    raises(ValueError, "leaf 2 must be 32 bytes, got 0",
           lambda: merkle_root([bytes(32), bytes(32), b"", bytes(5)]))


NOT_LEAVES = [
    ("x", TypeError, "Can't extract `str` to `Vec`"),
    (b"\x00", TypeError, "expected a sequence, not 'int'"),
    (5, TypeError, "expected a sequence, not 'int'"),
    (None, TypeError, "expected a sequence, not 'NoneType'"),
    ({}, TypeError, "expected a sequence, not 'dict'"),
    ((leaf for leaf in []), TypeError, "expected a sequence, not 'generator'"),
    (["x"], TypeError, "Can't extract `str` to `Vec`"),
    ([bytes(31), "x"], TypeError, "Can't extract `str` to `Vec`"),
    ([bytes(32), 7], TypeError, "expected a sequence, not 'int'"),
    ([[300] * 32], OverflowError, "out of range integral type conversion attempted"),
    ([[0] * 31 + [-1]], OverflowError, "out of range integral type conversion attempted"),
    ([[0.5] * 32], TypeError, "'float' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("leaves, exception, message", NOT_LEAVES)
def test_merkle_root_conversion_errors(leaves, exception, message):
    raises(exception, message, lambda: merkle_root(leaves), "while processing 'leaves'")


# --- binding ----------------------------------------------------------------------------------

BINDING = [
    (lambda: jcs_canonicalize(), "jcs_canonicalize() missing 1 required positional argument: "
                                 "'json_str'"),
    (lambda: jcs_canonicalize("{}", "{}"),
     "jcs_canonicalize() takes 1 positional argument but 2 were given"),
    (lambda: payload_plain_hash("{}", None, None),
     "payload_plain_hash() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: payload_plain_hash("{}", json_str="{}"),
     "payload_plain_hash() got multiple values for argument 'json_str'"),
    (lambda: payload_plain_hash(salt=None),
     "payload_plain_hash() missing 1 required positional argument: 'json_str'"),
    (lambda: merkle_root(leaf=[]), "merkle_root() got an unexpected keyword argument 'leaf'"),
]


@pytest.mark.parametrize("call, message", BINDING)
def test_binding_errors(call, message):
    raises(TypeError, message, call)

