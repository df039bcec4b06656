"""Programs and libraries the C++ test build leaves in its tree, for tests that drive them."""

import os
import pathlib

import pytest


def built_test_file(name):
    """`name` under <VELTRANE_BUILD_DIR>/tests/cpp; skips when no build directory is given."""
    build_dir = os.environ.get("VELTRANE_BUILD_DIR")
    if not build_dir:
        pytest.skip("VELTRANE_BUILD_DIR is not set")
    path = pathlib.Path(build_dir) / "tests" / "cpp" / name
    assert path.is_file(), f"{name} not built: {path} is missing (build with VELTRANE_TESTS=ON)"
    return path


def kill_preload():
    """LD_PRELOAD naming the kill-at-a-call library, after the libraries already preloaded (a
    sanitizer runtime, which must come first)."""
    path = built_test_file("libkill_at_rename.so")
    return " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(path)]))
