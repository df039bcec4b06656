"""Prints what the build's virtualenv is keyed on: the interpreter running this script, as a
short hash (for a file name) and then its real path and version.

The ways of reaching one interpreter all print the same line: a virtualenv made from it (whether
activated or not: its python knows the interpreter it was made from), a symlink to it
(/usr/bin/python3 -> python3.11) and a shim that runs it (pyenv's has exec'd it by the time this
runs). A patch release installed over it keeps the line too: a virtualenv and an extension
module made for 3.11.2 serve 3.11.4 alike. Another program file, another minor version or
another ABI (a free-threaded or debug build) is another interpreter."""

import hashlib
import os
import sys

program = os.path.realpath(getattr(sys, "_base_executable", None) or sys.executable)
version = f"{sys.implementation.name} {sys.version_info[0]}.{sys.version_info[1]}{getattr(sys, 'abiflags', '')}"
name = f"{program} ({version})"
print(hashlib.sha256(name.encode()).hexdigest()[:12], name)
