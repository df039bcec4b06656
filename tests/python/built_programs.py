"""Programs and libraries the C++ test build leaves in its tree, for tests that drive them."""

import os
import pathlib

# `make build` puts the C++ test build here; VELTRANE_BUILD_DIR names another one.
DEFAULT_BUILD_DIR = pathlib.Path(__file__).resolve().parents[2] / "build" / "py"


def build_dir():
    return pathlib.Path(os.environ.get("VELTRANE_BUILD_DIR") or DEFAULT_BUILD_DIR)


def built_test_file(name):
    """`name` under <build dir>/tests/cpp; a missing file fails the test, never skips it, so the
    oracle suites cannot pass unseen for want of a build."""
    path = build_dir() / "tests" / "cpp" / name
    assert path.is_file(), (f"{name} not built: {path} is missing (run `make build`, or set "
                            f"VELTRANE_BUILD_DIR to a build made with VELTRANE_TESTS=ON)")
    return path


def preload(name):
    """LD_PRELOAD naming the built library `name`, after the libraries already preloaded (a
    sanitizer runtime, which must come first)."""
    path = built_test_file(name)
    return " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(path)]))


def kill_preload():
    """LD_PRELOAD naming the kill-at-a-call library."""
    return preload("libkill_at_rename.so")
