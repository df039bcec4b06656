"""The helper that runs the tests' child processes keeps to the deadline it is given."""

import sys

import pytest

from child_processes import run_children


def test_a_child_running_past_its_deadline_fails_the_test(tmp_path):
    sleeper = [sys.executable, "-c", "import time; time.sleep(5)"]
    with pytest.raises(pytest.fail.Exception, match=r"^child 0 \(.*\) had not exited after 0.5 s$"):
        run_children(tmp_path, [sleeper], deadline=0.5)
