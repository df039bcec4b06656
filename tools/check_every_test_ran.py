"""Checks, after ctest, that the C++ tests ran at all: every GoogleTest program built in a test
build's tests/cpp folder (each `*_tests`) had its tests run, all of them, by its ctest shards.

Each shard leaves a report (GTEST_OUTPUT, set in tests/cpp/CMakeLists.txt) in
gtest-results/<program>/; the tests those reports name together must be every test the program
lists (--gtest_list_tests). A build change that registers a program with ctest no more, gives
every shard the same slice or counts one shard too many passes ctest and fails here.

Usage: check_every_test_ran.py BUILD_DIR/tests/cpp   (exits 1 naming what did not run)
"""

import os
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ET

RESULTS = "gtest-results"
SHOWN = 10  # missing tests named one by one; the rest are counted


def listed_tests(program):
    # A GTEST_* setting of the caller's (a filter, a shard, an output file) must not change the list.
    env = {k: v for k, v in os.environ.items() if not k.startswith("GTEST_")}
    out = subprocess.run([str(program), "--gtest_list_tests"], env=env, capture_output=True,
                         text=True, timeout=300, check=True).stdout
    tests = set()
    suite = None
    for line in out.splitlines():
        text = line.split("#", 1)[0].rstrip()  # parameters are shown after a '#'
        if line.startswith(" "):
            if suite and text:
                tests.add(suite + text.strip())
        else:
            # A suite's line ends with its '.'; anything else (a main's greeting) is not a suite.
            suite = text if text.endswith(".") else None
    return tests


def reported_tests(folder):
    tests = set()
    for report in sorted(folder.glob("*.xml")):
        for case in ET.parse(report).getroot().iter("testcase"):
            tests.add(f"{case.get('classname')}.{case.get('name')}")
    return tests


def main(tests_dir):
    tests_dir = pathlib.Path(tests_dir)
    programs = sorted(p for p in tests_dir.glob("*_tests") if p.is_file() and os.access(p, os.X_OK))
    if not programs:
        print(f"check_every_test_ran: no test programs (*_tests) in {tests_dir}")
        return 1
    faults = []
    total = 0
    for program in programs:
        listed = listed_tests(program)
        total += len(listed)
        ran = reported_tests(tests_dir / RESULTS / program.name)
        if not ran:
            faults.append(f"{program.name}: built, but no ctest shard ran it (is it registered "
                          f"with ctest? a program left over from an older build: remove it)")
            continue
        missing = sorted(listed - ran)
        if missing:
            names = ", ".join(missing[:SHOWN])
            more = f" and {len(missing) - SHOWN} more" if len(missing) > SHOWN else ""
            faults.append(f"{program.name}: its shards ran {len(listed & ran)} of the "
                          f"{len(listed)} tests it lists; not run: {names}{more}")
    for fault in faults:
        print(f"check_every_test_ran: {fault}")
    if not faults:
        print(f"check_every_test_ran: the shards ran all {total} tests of the {len(programs)} "
              f"test programs")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    sys.exit(main(sys.argv[1]))
