"""Checks the engine's Unicode tables against Python's own str.lower, str.upper and
unicodedata, code point by code point, through the unicode_driver program."""

import pathlib
import random
import re
import subprocess
import sys
import unicodedata

import pytest
from built_programs import built_test_file

ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLES = ROOT / "src" / "base" / "unicode_tables.inc"
GENERATOR = ROOT / "tools" / "gen_unicode_tables.py"
UCD_DIR = pathlib.Path("/usr/share/unicode")

PYTHON_VERSION = tuple(int(x) for x in unicodedata.unidata_version.split("."))
LETTERS = {"Lu", "Ll", "Lt", "Lm", "Lo"}
NUMERIC = {"Nd", "Nl", "No"}
# Alphabetic is the letters, Nl and Other_Alphabetic; the latter holds only marks and
# a few symbols (circled letters).
ALPHABETIC_CATEGORIES = LETTERS | {"Nl", "Mn", "Mc", "So"}


def driver_path():
    return built_test_file("unicode_driver")


def run_driver(texts):
    """Sends each text (a list of code points) and returns (version tuple, result rows)."""
    stdin = "".join(" ".join(f"{cp:x}" for cp in text) + "\n" for text in texts)
    proc = subprocess.run([str(driver_path())], input=stdin, capture_output=True, text=True,
                          check=False, timeout=300)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.split("\n")
    assert lines[-1] == ""
    header, rows = lines[0], lines[1:-1]
    assert header.startswith("version "), header
    assert len(rows) == len(texts)
    version = tuple(int(x) for x in header.split()[1].split("."))
    return version, [row.split("\t") for row in rows]


def code_points(field):
    return "".join(chr(int(x, 16)) for x in field.split())


def added_later(ch, ours, theirs, category_of, version, python_version=PYTHON_VERSION):
    """Whether `theirs`, Python's mapping of `ch` from Unicode `python_version`, is one that a
    Unicode newer than the engine's `version` added, where the engine maps `ch` to `ours`: the
    engine leaves `ch` as it is and Python maps it to a character that the engine's tables do
    not assign yet (`category_of` gives the engine's categories). Unicode never makes a case
    pair of two characters it had already encoded, so older tables cannot know the mapping."""
    return (version < python_version and ours == ch and theirs != ch
            and any(category_of(c) == "Cn" for c in theirs))


def test_every_code_point_matches_python():
    cps = [cp for cp in range(0x110000) if not 0xD800 <= cp <= 0xDFFF]
    version, rows = run_driver([[cp] for cp in cps])
    categories = {chr(cp): row[2] for cp, row in zip(cps, rows)}
    failures = []
    compared = 0
    for cp, row in zip(cps, rows):
        lower, upper, category, numeric, alphabetic, _ = row
        ch = chr(cp)
        py_category = unicodedata.category(ch)
        if category != py_category:
            # Only a difference of Unicode versions may explain a disagreement: a character
            # assigned (or recategorised) in the newer one.
            if version == PYTHON_VERSION:
                failures.append(f"U+{cp:04X}: category {category}, Python {py_category}")
            elif py_category == "Cn" and version < PYTHON_VERSION:
                failures.append(f"U+{cp:04X}: assigned here ({category}) but not in newer Python")
            elif category == "Cn" and version > PYTHON_VERSION:
                failures.append(f"U+{cp:04X}: Python ({py_category}) assigns it, older tables")
            continue
        compared += 1
        for name, ours, theirs in (("lower", lower, ch.lower()), ("upper", upper, ch.upper())):
            ours = code_points(ours)
            if ours != theirs and not added_later(ch, ours, theirs, categories.get, version):
                failures.append(f"U+{cp:04X}: {name} {ours!r}, Python {theirs!r}")
        if (numeric == "1") != (category in NUMERIC):
            failures.append(f"U+{cp:04X}: numeric {numeric} for {category}")
        if category in LETTERS | {"Nl"} and alphabetic != "1":
            failures.append(f"U+{cp:04X}: {category} but not alphabetic")
        if alphabetic == "1" and category not in ALPHABETIC_CATEGORIES:
            failures.append(f"U+{cp:04X}: alphabetic but {category}")
    assert not failures, "\n".join(failures[:40])
    # Versions may differ by a few thousand new characters, never by most of the space.
    assert compared > len(cps) * 9 // 10


# Unicode 16.0 gave U+019B and U+0264 capitals it encoded then (U+A7DC, U+A7CB).
@pytest.mark.parametrize("ch, ours, theirs, unassigned, version, later", [
    ("\u019b", "\u019b", "\ua7dc", {"\ua7dc"}, (15, 0, 0), True),
    ("\u0264", "\u0264", "\ua7cb", {"\ua7cb"}, (15, 0, 0), True),
    # Tables as new as Python's know every mapping it has.
    ("\u019b", "\u019b", "\ua7dc", {"\ua7dc"}, (16, 0, 0), False),
    # A mapping to a character the tables assign, or a wrong one, is a fault.
    ("a", "a", "A", set(), (15, 0, 0), False),
    ("a", "B", "A", set(), (15, 0, 0), False),
    ("\u019b", "\u0264", "\ua7dc", {"\ua7dc"}, (15, 0, 0), False),
    ("\u00df", "\u00df", "SS", set(), (15, 0, 0), False),
])
def test_a_mapping_added_later_is_told_from_a_wrong_one(ch, ours, theirs, unassigned, version,
                                                         later):
    def category_of(c):
        return "Cn" if c in unassigned else "Lu"
    assert added_later(ch, ours, theirs, category_of, version, (16, 0, 0)) == later


def test_strings_match_python_case_mapping():
    """Final sigma depends on the neighbours; random texts over characters whose context
    matters (cased, case-ignorable, neither) are compared with Python's str methods."""
    pool = [0x3A3, 0x3C3, 0x3C2, 0x391, ord("a"), ord("B"), ord("'"), ord("."), 0x301, 0xAD,
            ord(" "), ord("1"), 0x130, 0xDF, 0xFB01, 0x2B0, 0x345, 0x65E5, 0x1C5, 0x10400]
    rng = random.Random(20240613)
    texts = [[cp] for cp in pool]
    texts += [[rng.choice(pool) for _ in range(rng.randint(2, 8))] for _ in range(4000)]
    _, rows = run_driver(texts)
    failures = []
    for text, row in zip(texts, rows):
        s = "".join(chr(cp) for cp in text)
        if code_points(row[0]) != s.lower():
            failures.append(f"lower({s!r}) = {code_points(row[0])!r}, Python {s.lower()!r}")
        if code_points(row[1]) != s.upper():
            failures.append(f"upper({s!r}) = {code_points(row[1])!r}, Python {s.upper()!r}")
    assert not failures, "\n".join(failures[:40])


def test_committed_tables_are_what_the_generator_writes(tmp_path):
    header = TABLES.read_text(encoding="utf-8").splitlines()[0]
    m = re.search(r"from Unicode (\d+\.\d+\.\d+)", header)
    assert m, header
    installed = UCD_DIR / "PropList.txt"
    if not installed.is_file():
        pytest.skip(f"no Unicode Character Database in {UCD_DIR}")
    with open(installed, encoding="utf-8") as f:
        if m.group(1) not in f.readline():
            pytest.skip(f"the installed Unicode data is not version {m.group(1)}")
    out = tmp_path / "tables.inc"
    proc = subprocess.run([sys.executable, str(GENERATOR), str(UCD_DIR), "-o", str(out)],
                          capture_output=True, text=True, check=False)
    assert proc.returncode == 0, proc.stderr
    assert out.read_text(encoding="utf-8") == TABLES.read_text(encoding="utf-8"), \
        "src/base/unicode_tables.inc is stale: rerun tools/gen_unicode_tables.py"


def test_generator_refuses_an_incomplete_database(tmp_path):
    (tmp_path / "PropList.txt").write_text("# PropList-15.0.0.txt\n", encoding="utf-8")
    proc = subprocess.run([sys.executable, str(GENERATOR), str(tmp_path), "-o",
                           str(tmp_path / "out.inc")], capture_output=True, text=True, check=False)
    assert proc.returncode == 1
    assert "missing" in proc.stderr and "UnicodeData.txt" in proc.stderr
    assert not (tmp_path / "out.inc").exists()
