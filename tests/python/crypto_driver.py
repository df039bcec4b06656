"""Runs commands through the crypto_driver program (see tests/cpp/drivers/crypto_driver.cpp)."""

import os
import pathlib
import subprocess

import pytest


def driver_path():
    build_dir = os.environ.get("VELTRANE_BUILD_DIR")
    if not build_dir:
        pytest.skip("VELTRANE_BUILD_DIR is not set")
    path = pathlib.Path(build_dir) / "tests" / "cpp" / "crypto_driver"
    assert path.is_file(), f"crypto_driver not built: {path} is missing"
    return path


def run(commands):
    """Sends commands (tuples of a name and byte strings) and returns one answer each."""
    def arg(value):
        return value if isinstance(value, str) else (value.hex() or "-")
    stdin = "".join(" ".join(arg(part) for part in command) + "\n" for command in commands)
    proc = subprocess.run([str(driver_path())], input=stdin, capture_output=True, text=True,
                          check=False, timeout=300)
    assert proc.returncode == 0, proc.stderr
    answers = proc.stdout.split("\n")
    assert answers[-1] == ""
    assert len(answers) - 1 == len(commands)
    return answers[:-1]


def flip(data, bit):
    out = bytearray(data)
    out[bit // 8] ^= 1 << (bit % 8)
    return bytes(out)
