#!/usr/bin/env python3
"""Generates src/base/unicode_tables.inc from the Unicode Character Database.

Usage: gen_unicode_tables.py [UCD_DIR] [-o OUTPUT]

UCD_DIR holds UnicodeData.txt, SpecialCasing.txt, PropList.txt and
DerivedCoreProperties.txt (default: /usr/share/unicode, Debian's unicode-data).
The output is committed, so the engine behaves the same on every machine
whatever the host's own Unicode data; rerun this script to move to a newer
Unicode version.
"""

import argparse
import pathlib
import re
import sys

MAX_CODE_POINT = 0x10FFFF

# Order fixes the numeric values of base::GeneralCategory; keep them in sync.
GENERAL_CATEGORIES = [
    "Lu", "Ll", "Lt", "Lm", "Lo",
    "Mn", "Mc", "Me",
    "Nd", "Nl", "No",
    "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po",
    "Sm", "Sc", "Sk", "So",
    "Zs", "Zl", "Zp",
    "Cc", "Cf", "Cs", "Co", "Cn",
]
GC_BITS = 5
NUMERIC_CATEGORIES = {"Nd", "Nl", "No"}
MAX_FULL_MAPPING = 3


class UcdError(Exception):
    pass


def file_version(path):
    """Reads the version from a UCD file's first line, e.g. '# PropList-15.0.0.txt'."""
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.match(r"#\s*\w+-(\d+\.\d+\.\d+)\.txt", first)
    if not m:
        raise UcdError(f"{path}: no version in its first line")
    return m.group(1)


def data_lines(path):
    """Yields the ';'-separated fields of each data line, comments stripped."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_range(text):
    first, _, last = text.partition("..")
    return int(first, 16), int(last or first, 16)


def read_unicode_data(path):
    """Returns (category of each assigned code point, simple lower map, simple upper map)."""
    category = {}
    lower = {}
    upper = {}
    range_first = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name, gc = fields[1], fields[2]
        if gc not in GENERAL_CATEGORIES:
            raise UcdError(f"U+{cp:04X}: unknown general category {gc}")
        if name.endswith(", First>"):
            range_first = cp
            continue
        if name.endswith(", Last>"):
            if range_first is None:
                raise UcdError(f"U+{cp:04X}: range end without start")
            for c in range(range_first, cp + 1):
                category[c] = gc
            range_first = None
            continue
        category[cp] = gc
        if fields[12]:
            upper[cp] = [int(fields[12], 16)]
        if fields[13]:
            lower[cp] = [int(fields[13], 16)]
    return category, lower, upper


def apply_special_casing(path, lower, upper):
    """Overrides the simple maps with SpecialCasing's unconditional full mappings."""
    for fields in data_lines(path):
        # code; lower; title; upper; [conditions;]  -- the split leaves a last empty field.
        conditions = fields[4] if len(fields) > 5 else ""
        if conditions:
            continue  # language- or context-dependent: not part of the default mapping
        cp = int(fields[0], 16)
        for target, text in ((lower, fields[1]), (upper, fields[3])):
            mapped = [int(x, 16) for x in text.split()]
            if not 1 <= len(mapped) <= MAX_FULL_MAPPING:
                raise UcdError(f"U+{cp:04X}: mapping of {len(mapped)} code points")
            if mapped == [cp]:
                target.pop(cp, None)
            else:
                target[cp] = mapped


def read_property(path, prop):
    members = set()
    for fields in data_lines(path):
        if len(fields) >= 2 and fields[1] == prop:
            first, last = parse_range(fields[0])
            members.update(range(first, last + 1))
    if not members:
        raise UcdError(f"{path}: no code point has {prop}")
    return members


def to_ranges(members):
    ranges = []
    for cp in sorted(members):
        if ranges and ranges[-1][1] == cp - 1:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def category_runs(category):
    """Contiguous runs covering every code point; unlisted ones are Cn."""
    runs = []
    previous = None
    for cp in range(MAX_CODE_POINT + 1):
        gc = category.get(cp, "Cn")
        if gc != previous:
            runs.append((cp, gc))
            previous = gc
    return runs


def case_runs(mapping):
    """Groups single-code-point mappings into runs of equal delta and stride 1 or 2.

    Returns (runs, specials): runs are (first, last, stride, delta); specials are the
    mappings to more than one code point.
    """
    singles = sorted((cp, m[0] - cp) for cp, m in mapping.items() if len(m) == 1)
    specials = sorted((cp, m) for cp, m in mapping.items() if len(m) > 1)
    runs = []
    i = 0
    while i < len(singles):
        first, delta = singles[i]
        last, stride = first, 1
        j = i + 1
        if j < len(singles) and singles[j][1] == delta and singles[j][0] - first in (1, 2):
            stride = singles[j][0] - first
            while j < len(singles) and singles[j][1] == delta and singles[j][0] - last == stride:
                last = singles[j][0]
                j += 1
        runs.append((first, last, stride, delta))
        i = j
    return runs, specials


def hex_cp(cp):
    return f"0x{cp:04X}"


def emit_array(out, decl, items, per_line):
    out.append(f"{decl} = {{")
    for k in range(0, len(items), per_line):
        out.append("    " + " ".join(item + "," for item in items[k:k + per_line]))
    out.append("};")
    out.append("")


def generate(ucd_dir):
    ucd = pathlib.Path(ucd_dir)
    paths = {name: ucd / f"{name}.txt" for name in
             ("UnicodeData", "SpecialCasing", "PropList", "DerivedCoreProperties")}
    for path in paths.values():
        if not path.is_file():
            raise UcdError(f"missing {path}")
    versions = {file_version(paths[n]) for n in ("SpecialCasing", "PropList",
                                                  "DerivedCoreProperties")}
    if len(versions) != 1:
        raise UcdError(f"UCD files of different versions: {sorted(versions)}")
    version = versions.pop()

    category, lower, upper = read_unicode_data(paths["UnicodeData"])
    apply_special_casing(paths["SpecialCasing"], lower, upper)
    white_space = read_property(paths["PropList"], "White_Space")
    alphabetic = read_property(paths["DerivedCoreProperties"], "Alphabetic")
    cased = read_property(paths["DerivedCoreProperties"], "Cased")
    case_ignorable = read_property(paths["DerivedCoreProperties"], "Case_Ignorable")
    numeric = {cp for cp, gc in category.items() if gc in NUMERIC_CATEGORIES}

    out = [
        f"// Generated by tools/gen_unicode_tables.py from Unicode {version}; do not edit.",
        "// Included by unicode.cpp only, which defines CodeRange, CaseRun and FullMapping.",
        "",
        f'constexpr char kUnicodeVersionText[] = "{version}";',
        "",
    ]

    def emit_ranges(name, members):
        items = [f"{{{hex_cp(a)}, {hex_cp(b)}}}" for a, b in to_ranges(members)]
        emit_array(out, f"constexpr CodeRange {name}[]", items, 5)

    emit_ranges("kWhiteSpace", white_space)
    emit_ranges("kAlphabetic", alphabetic)
    emit_ranges("kNumeric", numeric)
    emit_ranges("kCased", cased)
    emit_ranges("kCaseIgnorable", case_ignorable)

    out.append(f"// Each entry is (first code point << {GC_BITS}) | category; a run lasts")
    out.append("// until the next entry's first code point.")
    gc_items = [f"0x{(cp << GC_BITS) | GENERAL_CATEGORIES.index(gc):07X}"
                for cp, gc in category_runs(category)]
    emit_array(out, "constexpr std::uint32_t kCategoryRuns[]", gc_items, 8)

    for name, mapping in (("Lower", lower), ("Upper", upper)):
        runs, specials = case_runs(mapping)
        out.append("// {first, last, stride, delta}: first, first + stride, ... up to last map to")
        out.append("// themselves plus delta.")
        items = [f"{{{hex_cp(a)}, {hex_cp(b)}, {s}, {d}}}" for a, b, s, d in runs]
        emit_array(out, f"constexpr CaseRun k{name}Runs[]", items, 3)
        items = []
        for cp, m in specials:
            targets = ", ".join(hex_cp(c) for c in m + [0] * (MAX_FULL_MAPPING - len(m)))
            items.append(f"{{{hex_cp(cp)}, {{{targets}}}}}")
        emit_array(out, f"constexpr FullMapping k{name}Full[]", items, 2)

    return "\n".join(out).rstrip("\n") + "\n"


def main(argv):
    repo = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ucd_dir", nargs="?", default="/usr/share/unicode",
                        help="directory of the UCD files (default: %(default)s)")
    parser.add_argument("-o", "--output", default=str(repo / "src/base/unicode_tables.inc"),
                        help="file to write (default: %(default)s)")
    args = parser.parse_args(argv)
    try:
        text = generate(args.ucd_dir)
    except (OSError, UcdError, ValueError, IndexError) as e:
        print(f"gen_unicode_tables: {e}", file=sys.stderr)
        return 1
    pathlib.Path(args.output).write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
