#!/bin/sh
# Prints the Debian packages that the Python interpreter $1 (default python3) needs before
# `make` can use it: python3-venv when it cannot make a virtualenv with pip (Debian keeps
# ensurepip out of its Python) and python3-dev when its C headers are missing. Only Debian's own
# Python is judged: one under /usr/local, a pyenv or any other build of its own brings both,
# and no Debian package would change it. Prints nothing when nothing is needed.
python=$(command -v "${1:-python3}") || exit 0
real=$(readlink -f "$python") || exit 0
case "$real" in
  /usr/local/*) exit 0 ;;
  /usr/*) ;;
  *) exit 0 ;;
esac
needed=""
"$python" -c "import ensurepip, venv" >/dev/null 2>&1 || needed="python3-venv"
"$python" -c "import os, sys, sysconfig
sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))" \
  >/dev/null 2>&1 || needed="$needed python3-dev"
echo $needed
