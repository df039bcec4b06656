# The two entry points a fresh machine needs: `make demo` and `make test`.
# Both install what is missing (Debian packages, a project virtualenv), build
# the extension with pip (scikit-build-core + CMake + Ninja) and run.
# `make fuzz` builds the fuzz targets with clang and runs each for FUZZ_SECONDS.

PYTHON ?= python3
VENV := build/venv
VPY := $(VENV)/bin/python
BUILD_DIR := build/py
ASAN_DIR := build/asan
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
# Only `make fuzz` needs the clang toolchain; the other targets never install it. The unversioned
# libclang-rt-dev (libFuzzer and the sanitizer runtimes) follows whichever clang the suite has.
FUZZ_DEB_PACKAGES := clang libclang-rt-dev
DEB_PACKAGES := libsqlite3-dev libssl-dev libcurl4-openssl-dev libgtest-dev ccache ninja-build pkg-config unicode-data
# Debian's own Python makes the virtualenv and builds the module only with python3-venv and
# python3-dev; the script names those that $(PYTHON) lacks, and none for any other Python.
# Expanded only when system-deps runs.
PYTHON_DEB_PACKAGES = $(shell sh tools/python_deb_packages.sh $(PYTHON))
PY_PACKAGES := pip scikit-build-core cmake ninja pytest pytest-xdist cryptography dilithium-py numpy
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps system-deps fuzz-deps venv build install demo test test-cpp test-python test-asan \
  stress bench fuzz clean time-clean-build

all: build

# Installs those of the Debian packages $(1) that are missing, waiting for another apt run's locks.
define install_debian_packages
	@sh tools/install_debian_packages.sh $(1)
endef

system-deps:
	$(call install_debian_packages,$(DEB_PACKAGES) $(PYTHON_DEB_PACKAGES))

fuzz-deps: system-deps
	$(call install_debian_packages,$(FUZZ_DEB_PACKAGES))

# The build's own virtualenv lives in build/ with the builds made with it, apart from any `.venv`
# of the user's (docs/building.md's pip section makes one): make removes only what it made, and a
# $(VENV) without the mark it leaves there stops it. The venv follows the interpreter itself, not
# the text of $(PYTHON) (tools/python_identity.py: its real path and version): an activated venv,
# a symlink or a shim reaching the same interpreter use the same venv and build. Made from
# another interpreter, the venv is made again, and the builds that used its headers go with it;
# a venv made afresh takes them along too, as nothing says which interpreter they were made for.
PYTHON_IDENTITY := $(shell $(PYTHON) tools/python_identity.py)
PYTHON_NAME = $(wordlist 2,$(words $(PYTHON_IDENTITY)),$(PYTHON_IDENTITY))
VENV_MARK := $(VENV)/.made-by-make
VENV_STAMP = $(VENV)/.stamp-$(firstword $(PYTHON_IDENTITY))

# After system-deps, which may install what `python3 -m venv` needs.
$(VENV_STAMP): Makefile | system-deps
	@if [ -e $(VENV) ] && [ ! -f $(VENV_MARK) ]; then \
	  echo "$(VENV) was not made by make, which leaves it alone: move it away and run make again" >&2; \
	  exit 1; \
	fi; \
	if [ -e $(VENV) ] && [ ! -f $@ ]; then \
	  made="$$(cat $(VENV_MARK))"; \
	  if [ "$$made" = '$(PYTHON_NAME)' ]; then \
	    echo "$(VENV) was left unfinished: making it again"; \
	  else \
	    echo "$(VENV) was made from $$made, not from $(PYTHON_NAME): making it again"; \
	  fi; \
	  rm -rf $(VENV); \
	fi; \
	if [ ! -e $(VENV) ]; then \
	  old=""; for d in $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR); do [ ! -e $$d ] || old="$$old $$d"; done; \
	  [ -z "$$old" ] || echo "removing$$old: built with an earlier virtualenv"; \
	  rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) && mkdir -p $(VENV) && echo '$(PYTHON_NAME)' > $(VENV_MARK); \
	fi
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade $(PY_PACKAGES)
	touch $@

venv: $(VENV_STAMP)

deps: system-deps venv

# One CMake build serves both the installed module and the C++ tests. `install` builds and
# installs the module alone (all the demo needs); `build` then builds the test programs in the
# same tree, so neither builds anything twice.
# The times of a build from clean are said only when there is no build yet: ninja's own progress
# shows what an incremental build has left.
install: deps
	@ls $(BUILD_DIR)/veltrane_embedded.*.so >/dev/null 2>&1 || \
	  echo "Building the module from clean: about 5 minutes on 2 cores (JOBS=$(JOBS) here)"
	$(VPY) -m pip install -v --no-build-isolation \
	  -Cbuild-dir=$(BUILD_DIR) -Ccmake.define.VELTRANE_TESTS=ON \
	  -Cbuild.targets=veltrane_embedded -Cbuild.tool-args=-j$(JOBS) .

build: install
	@ls $(BUILD_DIR)/tests/cpp/*_tests >/dev/null 2>&1 || \
	  echo "Building the test programs from clean: about 2 minutes on 2 cores"
	$(VENV)/bin/cmake --build $(BUILD_DIR) -j$(JOBS)

demo: install
	$(VPY) examples/quickstart.py

# Every ctest test of the build tree $(1), then a check that the shards of each test program it
# holds ran, together, every test the program lists: a build change that drops tests (a program
# not registered, shards that overlap or leave a slice out) fails instead of passing quietly.
# Each shard leaves its report in tests/cpp/gtest-results; the last run's go first.
define run_cpp_tests
rm -rf $(1)/tests/cpp/gtest-results
cd $(1) && $(abspath $(VENV))/bin/ctest --output-on-failure -j$(JOBS)
$(VPY) tools/check_every_test_ran.py $(1)/tests/cpp
endef

test-cpp: build
	$(call run_cpp_tests,$(BUILD_DIR))

test-python: build
	VELTRANE_BUILD_DIR=$(abspath $(BUILD_DIR)) $(VPY) -m pytest -q -n $(JOBS) tests/python

# Both suites run when the first fails, so one run shows every failure; either failing fails it.
test: build
	@cpp=0; py=0; \
	$(MAKE) --no-print-directory -o install -o build test-cpp || cpp=1; \
	$(MAKE) --no-print-directory -o install -o build test-python || py=1; \
	[ $$cpp = 0 ] || echo "make test: the C++ tests failed (see above)"; \
	[ $$py = 0 ] || echo "make test: the Python tests failed"; \
	[ $$cpp$$py = 00 ]

# On demand only, never part of `make test`: forks a process FORKS times while its threads make
# and drop stores; fails when a child hangs on a lock copied held. A FORKS that is not a whole
# number above 0 that fork_stress can take (an int) is refused as make reads this file, before a
# build of minutes from clean; quoted, so that an empty or spaced FORKS is refused too, not read
# as the default.
FORKS ?= 30000
ifneq ($(filter stress,$(MAKECMDGOALS)),)
ifneq ($(shell n='$(subst ','\'',$(FORKS))'; case "$$n" in (''|*[!0-9]*) ;; \
  (*) [ "$$n" -gt 0 ] && [ "$$n" -le 2147483647 ] && echo count ;; esac 2>/dev/null),count)
$(error FORKS, the number of forks of make stress, must be a whole number above 0, not '$(FORKS)')
endif
endif
stress: build
	$(BUILD_DIR)/tests/cpp/fork_stress "$(FORKS)"

# Every benchmark, engine against a plain program, and one table of speed ratios.
bench: install
	$(VPY) bench/run_all.py $(BENCH)

# Sanitizer build: the same C++ tests, and the Python tests with the module
# built under ASan/UBSan (the runtime is preloaded into the interpreter).
# use_sigaltstack=0: ASan gives no thread a signal stack of its own, so it takes none down as a
# thread ends; it would take down, and abort on, one that the thread's Python code set
# (faulthandler.register from a thread that then ends).
test-asan: deps
	$(VENV)/bin/cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DVELTRANE_TESTS=ON -DVELTRANE_SANITIZE=ON -DPython_EXECUTABLE=$(abspath $(VPY))
	$(VENV)/bin/cmake --build $(ASAN_DIR) -j$(JOBS)
	$(call run_cpp_tests,$(ASAN_DIR))
	ASAN_OPTIONS=detect_leaks=0:use_sigaltstack=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  PYTHONPATH=$(abspath $(ASAN_DIR)) VELTRANE_BUILD_DIR=$(abspath $(ASAN_DIR)) \
	  $(VPY) -m pytest -q -n $(JOBS) tests/python

# libFuzzer targets under ASan/UBSan, built by clang apart from the other builds; each runs for
# FUZZ_SECONDS (JOBS at a time) and any finding fails the run. Not part of `make test`.
fuzz: fuzz-deps venv
	$(VENV)/bin/cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DVELTRANE_FUZZ=ON -DPython_EXECUTABLE=$(abspath $(VPY))
	$(VENV)/bin/cmake --build $(FUZZ_DIR) --target fuzz_targets -j$(JOBS)
	tools/run_fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

# A clean clone's `make test` timed step by step on two cores without ccache, as on the
# smallest CI machine (tools/time_clean_build.sh: CORES, REV).
time-clean-build:
	tools/time_clean_build.sh

clean:
	rm -rf build
