"""The spellings in which an answer may echo a credential back: as it is, JSON-escaped and
percent-encoded. The fakes put them in their answers; the tests check that none comes out."""

import json
import re
import urllib.parse


def _units(c):
    if ord(c) < 0x10000:
        return [ord(c)]
    v = ord(c) - 0x10000
    return [0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)]


def _every_character_escaped(secret, digits):
    return "".join("\\u" + format(unit, digits) for c in secret for unit in _units(c))


def spellings(secret):
    as_json = json.dumps(secret)[1:-1]  # non-ASCII as \uXXXX
    percent = urllib.parse.quote(secret, safe="")
    return [
        secret,
        as_json,
        as_json.replace("/", "\\/"),
        _every_character_escaped(secret, "04x"),
        _every_character_escaped(secret, "04X"),
        percent,
        re.sub(r"%[0-9A-F]{2}", lambda m: m.group(0).lower(), percent),
        urllib.parse.quote_plus(secret, safe=""),
    ]
