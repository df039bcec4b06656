"""Checks the C++ Decimal against Python's decimal module on many random cases.

The driver (tests/cpp/drivers/decimal_driver.cpp) runs once with every case piped in; each
expected line is computed here independently with ample precision: the exact result, kept when
it fits (scale <= 28, coefficient < 2^96), otherwise rounded half-even at the greatest scale that
fits, and an overflow when not even scale 0 fits.
"""

import random
import subprocess
from decimal import (
    ROUND_DOWN,
    ROUND_HALF_DOWN,
    ROUND_HALF_EVEN,
    ROUND_HALF_UP,
    ROUND_UP,
    Context,
    Decimal,
)

from built_programs import built_test_file

LIMIT = 2**96
MAX_SCALE = 28
CASES_PER_KIND = 2000
SEED = 96028

# Wide enough that every exact sum, product and terminating quotient of two of our values is
# exact, and a non-terminating quotient carries far more digits than any rounding looks at.
CTX = Context(prec=400, rounding=ROUND_HALF_EVEN, Emin=-999999, Emax=999999, traps=[])

MODES = {
    "HalfUp": ROUND_HALF_UP,
    "HalfDown": ROUND_HALF_DOWN,
    "Up": ROUND_UP,
    "Down": ROUND_DOWN,
    "HalfEven": ROUND_HALF_EVEN,
}


def driver_path():
    return built_test_file("decimal_driver")


# ---- value generation ---------------------------------------------------------------------


def rand_coefficient(rng):
    r = rng.random()
    if r < 0.08:
        return 0
    if r < 0.30:
        return rng.randrange(1, 1000)
    if r < 0.50:
        return rng.randrange(1, 10 ** rng.randrange(2, 20))
    if r < 0.68:
        return rng.randrange(LIMIT - 10 ** rng.randrange(1, 8), LIMIT)
    if r < 0.80:
        return 10 ** rng.randrange(0, 29) * rng.choice([1, 1, 2, 5, 25, 3])
    return rng.randrange(1, LIMIT >> rng.randrange(0, 95))


def rand_scale(rng):
    r = rng.random()
    if r < 0.40:
        return rng.randrange(0, 4)
    if r < 0.70:
        return rng.randrange(25, MAX_SCALE + 1)
    return rng.randrange(0, MAX_SCALE + 1)


def make(coefficient, scale, negative):
    digits = tuple(int(ch) for ch in str(coefficient))
    return Decimal((1 if negative else 0, digits, -scale))


def rand_decimal(rng):
    c = rand_coefficient(rng)
    while c >= LIMIT:
        c //= 10
    return make(c, rand_scale(rng), rng.random() < 0.4)


def text(d):
    return format(d, "f")


def coefficient_of(d):
    return int("".join(map(str, d.as_tuple().digits)))


def scale_of(d):
    return -d.as_tuple().exponent


# ---- expected results ---------------------------------------------------------------------


def settle(exact, preferred_scale):
    """The exact value at its preferred scale when it fits, else the greatest fitting scale."""
    for t in range(min(preferred_scale, MAX_SCALE), -1, -1):
        q = exact.quantize(Decimal(1).scaleb(-t), rounding=ROUND_HALF_EVEN, context=CTX)
        if coefficient_of(q) < LIMIT:
            return text(q)
    return "ERR Decimal overflow"


def expect_arith(op, a, b):
    if op == "add":
        r = CTX.add(a, b)
        return settle(r, scale_of(r))
    if op == "sub":
        r = CTX.subtract(a, b)
        return settle(r, scale_of(r))
    if op == "mul":
        r = CTX.multiply(a, b)
        return settle(r, scale_of(r))
    if op == "div":
        if b.is_zero():
            return "ERR Division by zero"
        r = CTX.divide(a, b)
        # Python keeps the ideal exponent for exact quotients; ours never goes below scale 0.
        return settle(r, max(0, scale_of(r)))
    if op == "cmp":
        return str((a > b) - (a < b))
    raise AssertionError(op)


def expect_round(a, places, mode):
    if scale_of(a) <= places:
        return text(a)
    return text(a.quantize(Decimal(1).scaleb(-places), rounding=MODES[mode], context=CTX))


def expect_rescale(a, scale, mode):
    if scale > MAX_SCALE:
        return "ERR out of range"
    q = a.quantize(Decimal(1).scaleb(-scale), rounding=MODES[mode], context=CTX)
    return text(q) if coefficient_of(q) < LIMIT else "ERR out of range"


def quote_byte(byte):
    return f"'{chr(byte)}'" if 0x20 <= byte < 0x7F else f"'\\x{byte:02x}'"


def expect_parse(raw):
    if not raw:
        return "ERR empty string"
    start = 1 if raw[:1] in (b"+", b"-") else 0
    seen_point = False
    for pos in range(start, len(raw)):
        byte = raw[pos]
        if 0x30 <= byte <= 0x39:
            continue
        if byte == 0x2E:
            if seen_point:
                return f"ERR second decimal point at position {pos}"
            seen_point = True
            continue
        return f"ERR invalid digit {quote_byte(byte)} at position {pos}"
    body = raw[start:].decode("ascii")
    whole, _, fraction = body.partition(".")
    if not (whole + fraction):
        return "ERR no digits"
    if len(fraction) > MAX_SCALE:
        return "ERR too many decimal places"
    if int(whole + fraction) >= LIMIT:
        return "ERR number too large"
    return text(Decimal(raw.decode("ascii")))


# ---- case generation ----------------------------------------------------------------------


def rand_parse_text(rng):
    d = rand_decimal(rng)
    t = text(d)
    r = rng.random()
    if r < 0.35:  # valid spellings of the same value
        if not t.startswith("-") and rng.random() < 0.3:
            t = "+" + t
        if rng.random() < 0.3:
            sign = t[0] if t[0] in "+-" else ""
            t = sign + "0" * rng.randrange(1, 40) + t[len(sign):]
        if t.endswith(tuple("0123456789")) and "." not in t and rng.random() < 0.3:
            t += "."
        if rng.random() < 0.3 and "0." in t and t.lstrip("+-").startswith("0."):
            t = t.replace("0.", ".", 1)
        return t.encode()
    if r < 0.55:  # one stray byte
        noise = rng.choice(
            [b"x", b"e", b"E", b" ", b",", b"_", b"-", b"+", b".", b"/"]
            + [b"\t", b"\x00", b"\x7f", b"\xc3"]
        )
        pos = rng.randrange(0, len(t) + 1)
        return t[:pos].encode() + noise + t[pos:].encode()
    if r < 0.70:  # too many places, sometimes only trailing zeros
        extra = rng.randrange(1, 4)
        if rng.random() < 0.5:
            return (t + ("" if "." in t else ".") + "0" * (MAX_SCALE + extra)).encode()
        return ("0." + "".join(rng.choice("0123456789") for _ in range(MAX_SCALE + extra))).encode()
    if r < 0.85:  # coefficients at and beyond 2^96
        if rng.random() < 0.7:
            c = LIMIT + rng.randrange(-3, 1000)
        else:
            c = rng.randrange(LIMIT, LIMIT * 10**9)
        digits = str(c)
        scale = rng.randrange(0, min(len(digits), MAX_SCALE + 1))
        s = digits if scale == 0 else digits[:-scale] + "." + digits[-scale:]
        return (rng.choice(["", "-", "+"]) + s).encode()
    return rng.choice([b"", b"-", b"+", b".", b"-.", b"+.", b"..", b"1..2", b"1e5", b"Infinity",
                       b"NaN", b" 1", b"1 ", b"0x10"])


def rand_operands(rng, op):
    a = rand_decimal(rng)
    b = rand_decimal(rng)
    r = rng.random()
    if op == "div" and r < 0.35:
        # Divisors that leave terminating quotients, and dividends that are multiples of them.
        c = 2 ** rng.randrange(0, 40) * 5 ** rng.randrange(0, 20)
        b = make(c, rand_scale(rng), rng.random() < 0.4)
        if coefficient_of(b) >= LIMIT:
            b = make(rng.choice([2, 4, 5, 8, 25, 125]), rng.randrange(0, 4), False)
        if rng.random() < 0.5:
            m = make(rng.randrange(1, 10**6), rng.randrange(0, 5), False)
            p = CTX.multiply(b, m)
            if coefficient_of(p) < LIMIT and scale_of(p) <= MAX_SCALE:
                a = p
    elif op in ("add", "sub") and r < 0.15:
        # Both near the limit: sums overflow, differences stay exact.
        scale = rng.randrange(0, 29)
        a = make(rng.randrange(LIMIT - 10**9, LIMIT), scale, rng.random() < 0.5)
        scale = rng.choice([scale, rng.randrange(0, 29)])
        b = make(rng.randrange(LIMIT - 10**9, LIMIT), scale, rng.random() < 0.5)
    elif op in ("add", "sub") and r < 0.3:
        a = make(rng.randrange(LIMIT - 10**6, LIMIT), rng.randrange(0, 3), rng.random() < 0.5)
        b = make(rng.randrange(1, 10**6), rng.randrange(0, 29), rng.random() < 0.5)
    elif op in ("add", "sub") and r < 0.4:
        b = -a if op == "add" else a
    elif op == "mul" and r < 0.2:
        a = make(rng.randrange(1, 10**15), rng.randrange(10, 29), rng.random() < 0.5)
        b = make(rng.randrange(1, 10**15), rng.randrange(10, 29), rng.random() < 0.5)
    return a, b


def build_cases():
    rng = random.Random(SEED)
    lines, expected = [], []

    def add(line, want):
        lines.append(line)
        expected.append(want)

    for _ in range(2 * CASES_PER_KIND):
        raw = rand_parse_text(rng)
        add(b"parse " + raw, expect_parse(raw))
    for op in ("add", "sub", "mul", "div", "cmp"):
        for _ in range(CASES_PER_KIND):
            a, b = rand_operands(rng, op)
            add(f"{op} {text(a)} {text(b)}".encode(), expect_arith(op, a, b))
    for _ in range(CASES_PER_KIND):
        a = rand_decimal(rng)
        places = rng.randrange(0, 31)
        mode = rng.choice(list(MODES))
        add(f"round {text(a)} {places} {mode}".encode(), expect_round(a, places, mode))
    for _ in range(CASES_PER_KIND // 2):
        a = rand_decimal(rng)
        scale = rng.randrange(0, 31)
        mode = rng.choice(list(MODES))
        add(f"rescale {text(a)} {scale} {mode}".encode(), expect_rescale(a, scale, mode))
    return lines, expected


def test_decimal_matches_python_decimal():
    driver = driver_path()
    lines, expected = build_cases()
    proc = subprocess.run(
        [str(driver)], input=b"\n".join(lines) + b"\n", capture_output=True, timeout=120
    )
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    got = proc.stdout.decode("ascii").split("\n")
    assert got[-1] == ""
    got = got[:-1]
    assert len(got) == len(lines)
    mismatches = [
        f"{line.decode('ascii', 'backslashreplace')!r}: got {g!r}, want {w!r}"
        for line, g, w in zip(lines, got, expected)
        if g != w
    ]
    assert not mismatches, f"{len(mismatches)} mismatches:\n" + "\n".join(mismatches[:20])
