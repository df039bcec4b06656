"""Checks the C++ JSON reader and writers against Python's json module on random valid documents.

Each document is generated as text with varied whitespace, escapes (short forms, \\u escapes in
either case, surrogate pairs), repeated keys and numbers of every class. Python's json.loads
reads the same text (keeping members in order) and the expected output is rendered here from
that reading; the driver (tests/cpp/drivers/json_driver.cpp) runs once with every document piped
in. Doubles are rendered from repr's shortest digits by the layout rules of each form.
"""

import json
import math
import random
import struct
import subprocess
from decimal import Decimal

from built_programs import built_test_file

SEED = 85781
DOCUMENTS = 600
MODES = ("held", "normalized", "indented", "numbers")


def driver_path():
    return built_test_file("json_driver")


# ---- document text generation --------------------------------------------------------------

CHAR_POOL = (
    list("abcxyzABC019 ")
    + ['"', "\\", "/", "\x7f", "\u00e9", "\u00f6", "\u20ac", "\u2028", "\ufb33", "\uffff"]
    + [chr(c) for c in range(0x20)]
    + ["\U0001f600", "\U00010000", "\U0010ffff"]
)
KEY_POOL = ["a", "b", "B", "ab", "", "\u00e9", "\U0001f600", "\ufb33", "k\n", "Z"]
SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
                 "\t": "\\t", "/": "\\/"}
BOUNDARY_INTEGERS = [0, 1, -1, 2**53, 2**53 + 1, 2**63 - 1, 2**63, 2**64 - 1, 2**64, 2**64 + 1,
                     -(2**63), -(2**63) - 1, -(2**64)]


def hex_escape(unit, rng):
    text = f"{unit:04x}"
    return "\\u" + (text.upper() if rng.random() < 0.5 else text)


def char_text(ch, rng):
    code = ord(ch)
    must_escape = code < 0x20 or ch in '"\\'
    if ch in SHORT_ESCAPES and rng.random() < (0.7 if must_escape else 0.2):
        return SHORT_ESCAPES[ch]
    if must_escape or rng.random() < 0.15:
        if code > 0xFFFF:
            code -= 0x10000
            return hex_escape(0xD800 + (code >> 10), rng) + hex_escape(0xDC00 + (code & 0x3FF), rng)
        return hex_escape(code, rng)
    return ch


def string_text(value, rng):
    return '"' + "".join(char_text(ch, rng) for ch in value) + '"'


def random_string(rng):
    return "".join(rng.choice(CHAR_POOL) for _ in range(rng.randrange(0, 12)))


def digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


def number_text(rng):
    r = rng.random()
    if r < 0.15:
        return str(rng.randint(-1000, 1000))
    if r < 0.30:
        return str(rng.choice(BOUNDARY_INTEGERS) + rng.choice([0, 0, 1, -1]))
    if r < 0.35:
        return rng.choice(["-", ""]) + rng.choice("123456789") + digits(rng, rng.randrange(19, 40))
    if r < 0.40:
        return rng.choice(["-0", "-0.0", "0.0", "0e5", "-1e-400", "1e-400", "5e-324",
                           "2.4703282292062328e-324", "1.7976931348623157e308", "1e16", "1e15",
                           "0.00001", "0.000001", "1e21", "1e-7", "100", "100.0"])
    if r < 0.70:
        # A random double written by repr: shortest digits, exponents such as e-05 and e+16.
        while True:
            value = struct.unpack("<d", rng.randbytes(8))[0]
            if math.isfinite(value):
                return repr(value)
    # Free form: integer part, fraction and exponent, kept below the overflow border.
    whole = rng.choice(["0", rng.choice("123456789") + digits(rng, rng.randrange(0, 8))])
    text = rng.choice(["", "-"]) + whole
    if rng.random() < 0.7:
        text += "." + digits(rng, rng.randrange(1, 22))
    if rng.random() < 0.6 or "." not in text:
        exponent = rng.randrange(-340, 300 - len(whole))
        sign = "-" if exponent < 0 else rng.choice(["", "+"])
        text += rng.choice("eE") + sign + str(abs(exponent))
    return text


def space(rng):
    return rng.choice(["", "", "", " ", "\t", "\n", "\r\n", "  "])


def value_text(rng, depth):
    r = rng.random()
    if depth < 6 and r < 0.22:
        items = [value_text(rng, depth + 1) for _ in range(rng.randrange(0, 5))]
        return "[" + space(rng) + ("," + space(rng)).join(i + space(rng) for i in items) + "]"
    if depth < 6 and r < 0.44:
        members = []
        for _ in range(rng.randrange(0, 6)):
            key = rng.choice(KEY_POOL) if rng.random() < 0.7 else random_string(rng)
            members.append(string_text(key, rng) + space(rng) + ":" + space(rng)
                           + value_text(rng, depth + 1) + space(rng))
        return "{" + space(rng) + ("," + space(rng)).join(members) + "}"
    if r < 0.55:
        return rng.choice(["null", "true", "false"])
    if r < 0.80:
        return number_text(rng)
    return string_text(random_string(rng), rng)


# ---- expected output, from Python's reading ------------------------------------------------


class Number:
    def __init__(self, kind, value):
        self.kind = kind
        self.value = value


class Members(list):
    """An object's (key, value) pairs in document order, repeats included."""


def read_int(text):
    if text == "-0":
        return Number("d", -0.0)
    n = int(text)
    if 0 <= n < 2**64:
        return Number("u", n)
    if -(2**63) <= n < 0:
        return Number("i", n)
    return Number("d", float(n))


def python_read(text):
    return json.loads(text, object_pairs_hook=Members, parse_int=read_int,
                      parse_float=lambda s: Number("d", float(s)))


def shortest(x):
    """Shortest round-trip digits of |x| and the position of the point after the first digit."""
    sign, digit_tuple, exponent = Decimal(repr(abs(x))).normalize().as_tuple()
    text = "".join(map(str, digit_tuple))
    return text, len(text) + exponent


def positional(d, n, whole_suffix):
    if n <= 0:
        return "0." + "0" * -n + d
    if n >= len(d):
        return d + "0" * (n - len(d)) + whole_suffix
    return d[:n] + "." + d[n:]


def exponential(d, n):
    e = n - 1
    return d[0] + ("." + d[1:] if len(d) > 1 else "") + "e" + ("-" if e < 0 else "+") + str(abs(e))


def writer_double(x):
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    if x == 0:
        return sign + "0.0"
    d, n = shortest(x)
    return sign + (positional(d, n, ".0") if -5 <= n - 1 <= 15 else exponential(d, n))


def ecmascript_double(x):
    if x == 0:
        return "0"
    d, n = shortest(x)
    return ("-" if x < 0 else "") + (positional(d, n, "") if -6 < n <= 21 else exponential(d, n))


def scalar(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, Number):
        return str(v.value) if v.kind in "ui" else writer_double(v.value)
    return json.dumps(v, ensure_ascii=False)


def members_of(v, normalized):
    if not normalized:
        return list(v)
    last = {}
    for key, item in v:
        last[key] = item
    return sorted(last.items(), key=lambda kv: kv[0].encode("utf-8"))


def compact(v, normalized):
    if isinstance(v, Members):
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + compact(x, normalized)
                              for k, x in members_of(v, normalized)) + "}"
    if isinstance(v, list):
        return "[" + ",".join(compact(x, normalized) for x in v) + "]"
    return scalar(v)


def indented(v, depth=0):
    inner = "  " * (depth + 1)
    if isinstance(v, Members) and v:
        lines = [inner + json.dumps(k, ensure_ascii=False) + ": " + indented(x, depth + 1)
                 for k, x in v]
        return "{\n" + ",\n".join(lines) + "\n" + "  " * depth + "}"
    if isinstance(v, list) and v and not isinstance(v, Members):
        lines = [inner + indented(x, depth + 1) for x in v]
        return "[\n" + ",\n".join(lines) + "\n" + "  " * depth + "]"
    if isinstance(v, Members):
        return "{}"
    if isinstance(v, list):
        return "[]"
    return scalar(v)


def numbers(v, out):
    if isinstance(v, Members):
        for _, x in v:
            numbers(x, out)
    elif isinstance(v, list):
        for x in v:
            numbers(x, out)
    elif isinstance(v, Number):
        if v.kind in "ui":
            out.append(f"{v.kind} {v.value}\n")
        else:
            out.append(f"d {writer_double(v.value)} {ecmascript_double(v.value)}\n")
    return out


def expected(mode, tree):
    if mode == "held":
        return compact(tree, False)
    if mode == "normalized":
        return compact(tree, True)
    if mode == "indented":
        return indented(tree)
    return "".join(numbers(tree, []))


# ---- the comparison ------------------------------------------------------------------------


def run_driver(records):
    payload = b"".join(f"{mode} {len(doc)}\n".encode() + doc for mode, doc in records)
    proc = subprocess.run([str(driver_path())], input=payload, capture_output=True, timeout=120,
                          check=False)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    out, pos, results = proc.stdout, 0, []
    while pos < len(out):
        line_end = out.index(b"\n", pos)
        status, length = out[pos:line_end].decode().split(" ")
        body_end = line_end + 1 + int(length)
        results.append((status, out[line_end + 1:body_end].decode("utf-8")))
        pos = body_end
    return results


def test_random_documents_match_python():
    rng = random.Random(SEED)
    docs = [space(rng) + value_text(rng, 0) + space(rng) for _ in range(DOCUMENTS)]
    records = [(mode, doc.encode("utf-8")) for doc in docs for mode in MODES]
    results = run_driver(records)
    assert len(results) == len(records)
    mismatches = []
    classes = set()
    for (mode, raw), (status, text) in zip(records, results):
        doc = raw.decode("utf-8")
        tree = python_read(doc)
        want = expected(mode, tree)
        classes.update(line[0] for line in numbers(tree, []))
        if status != "ok" or text != want:
            mismatches.append(f"{mode} {doc!r}\n  got  {status} {text!r}\n  want {want!r}")
    assert not mismatches, f"{len(mismatches)} mismatches, first:\n" + "\n".join(mismatches[:5])
    assert classes == {"u", "i", "d"}, "the documents should hold numbers of every class"
