"""tools/check_every_test_ran.py over a folder of test programs and the reports their shards
left: it passes only when the shards of every program ran, between them, each test it lists."""

import pathlib
import subprocess
import sys
import textwrap

import pytest

TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_every_test_ran.py"

# What each program prints for --gtest_list_tests, as GoogleTest prints it.
LISTINGS = {
    "a_tests": """\
        Running main() from gtest_main.cc
        Alpha.
          One
          Two
        Inst/Param.
          Case/0  # GetParam() = 1
          Case/1  # GetParam() = 2
        """,
    "b_tests": """\
        Beta.
          Only
        """,
}
ALPHA = ["Alpha.One", "Alpha.Two"]
PARAM = ["Inst/Param.Case/0", "Inst/Param.Case/1"]


def program(folder, name, listing):
    path = folder / name
    path.write_text(f"#!/bin/sh\ncat <<'EOF'\n{textwrap.dedent(listing)}EOF\n")
    path.chmod(0o755)


def report(folder, name, shard, tests):
    """The report a shard of `name` leaves, naming the tests it ran."""
    cases = "".join(
        f'    <testcase name="{test.rsplit(".", 1)[1]}" status="run" result="completed" '
        f'time="0" classname="{test.rsplit(".", 1)[0]}" />\n' for test in tests)
    path = folder / "gtest-results" / name / f"shard_{shard}.xml"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n'
                    f'<testsuites tests="{len(tests)}" name="AllTests">\n'
                    f'  <testsuite name="All" tests="{len(tests)}">\n{cases}  </testsuite>\n'
                    '</testsuites>\n')


@pytest.mark.parametrize("shards, status, said", [
    pytest.param({"a_tests": [ALPHA, PARAM], "b_tests": [["Beta.Only"]]}, 0,
                 "the shards ran all 5 tests of the 2 test programs", id="all ran"),
    # As many tests as the program lists, not the same ones.
    pytest.param({"a_tests": [ALPHA, ALPHA], "b_tests": [["Beta.Only"]]}, 1,
                 "a_tests: its shards ran 2 of the 4 tests it lists; not run: "
                 "Inst/Param.Case/0, Inst/Param.Case/1", id="every shard ran the first slice"),
    # A program built and not registered with ctest leaves no report.
    pytest.param({"a_tests": [ALPHA, PARAM]}, 1,
                 "b_tests: built, but no ctest shard ran it (is it registered with ctest? a "
                 "program left over from an older build: remove it)", id="a program no shard ran"),
])
def test_the_shards_of_every_program_ran_each_test_it_lists(tmp_path, shards, status, said):
    for name, listing in LISTINGS.items():
        program(tmp_path, name, listing)
    for name, slices in shards.items():
        for shard, tests in enumerate(slices, 1):
            report(tmp_path, name, shard, tests)
    done = subprocess.run([sys.executable, str(TOOL), str(tmp_path)], capture_output=True,
                          text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (
        status, f"check_every_test_ran: {said}\n", "")
