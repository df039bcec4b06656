# The two entry points a fresh machine needs: `make demo` and `make test`.
# Both install what is missing (Debian packages, a project virtualenv), build
# the extension with pip (scikit-build-core + CMake + Ninja) and run.

PYTHON ?= python3
VENV := .venv
VPY := $(VENV)/bin/python
BUILD_DIR := build/py
ASAN_DIR := build/asan
DEB_PACKAGES := libsqlite3-dev libssl-dev libcurl4-openssl-dev libgtest-dev ccache ninja-build pkg-config unicode-data
PY_PACKAGES := pip scikit-build-core cmake ninja pytest pytest-xdist cryptography dilithium-py numpy
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps system-deps venv build install demo test test-cpp test-python test-asan bench clean

all: build

system-deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(VENV)/.stamp: Makefile
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade $(PY_PACKAGES)
	touch $@

venv: $(VENV)/.stamp

deps: system-deps venv

# One CMake build serves both the installed module and the C++ tests.
install: deps
	$(VPY) -m pip install -q --no-build-isolation \
	  -Cbuild-dir=$(BUILD_DIR) -Ccmake.define.VELTRANE_TESTS=ON \
	  -Cbuild.tool-args=-j$(JOBS) .

build: install

demo: install
	$(VPY) examples/quickstart.py

test-cpp: install
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

test-python: install
	VELTRANE_BUILD_DIR=$(abspath $(BUILD_DIR)) $(VPY) -m pytest -q -n $(JOBS) tests/python

test: test-cpp test-python

# Every benchmark, engine against a plain program, and one table of speed ratios.
bench: install
	$(VPY) bench/run_all.py $(BENCH)

# Sanitizer build: the same C++ tests, and the Python tests with the module
# built under ASan/UBSan (the runtime is preloaded into the interpreter).
test-asan: deps
	$(VENV)/bin/cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DVELTRANE_TESTS=ON -DVELTRANE_SANITIZE=ON -DPython_EXECUTABLE=$(abspath $(VPY))
	$(VENV)/bin/cmake --build $(ASAN_DIR) -j$(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  PYTHONPATH=$(abspath $(ASAN_DIR)) VELTRANE_BUILD_DIR=$(abspath $(ASAN_DIR)) \
	  $(VPY) -m pytest -q tests/python

clean:
	rm -rf build $(VENV)
