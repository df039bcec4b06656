"""Runs commands through the crypto_driver program (see tests/cpp/drivers/crypto_driver.cpp)."""

import subprocess

from built_programs import built_test_file


def driver_path():
    return built_test_file("crypto_driver")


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
