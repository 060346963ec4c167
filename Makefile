# make test   builds the sanitizer build and runs every test (ctest and pytest)
# make demo   installs the optimised package into .venv and runs examples/demo.py
# make bench  installs the optimised package and the peers, then runs the benchmarks
# make fuzz   installs clang, builds the libFuzzer harnesses (build/fuzz) and runs them all for
#             FUZZ_SECONDS (60) each; FUZZ=NAME runs one (see scripts/fuzz.sh, fuzz/)
# make fuzz-build   the same build without running anything
# make fuzz-check   what CI runs: clang reads every source of that build (-fsyntax-only) without generating
#                   code, which shows what clang refuses at a fifth of a build's cost
# make memory-test  the address-space-limit tests (tests/python/test_memory.py) against an optimised build:
#                   AddressSanitizer reserves more address space than any limit leaves, so make test skips them
SHELL := /bin/bash
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
ASAN_DIR := build/asan
JOBS ?= $(shell nproc)
FUZZ_DIR := build/fuzz
FUZZ ?= all
FUZZ_SECONDS ?= 60
FUZZ_BUILD_TYPE ?= RelWithDebInfo

.PHONY: test demo bench fuzz fuzz-build fuzz-check memory-test system venv install clean configure-asan

system:
	@scripts/install-system-deps.sh

$(VENV)/.stamp-dev: requirements-dev.txt
	@[ -x $(PY) ] || $(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q -r requirements-dev.txt
	@touch $@

venv: system $(VENV)/.stamp-dev

# The sanitizer build at -Og with line tables: the sanitizers check the same at any level and their reports
# need only file and line; -Og compiles in two thirds of -O1's time (and a third of -O2 -g's).
configure-asan:
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" -DVANTREL_SANITIZE=ON \
	  -DVANTREL_TESTS=ON -DPython_EXECUTABLE=$(abspath $(PY))

# pytest's files run in JOBS worker processes (pytest-xdist), each file on one worker, so that a module's
# fixtures are built once.
test: venv configure-asan
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)
	scripts/run-pytest-asan.sh $(PY) $(ASAN_DIR) -n $(JOBS) --dist loadfile --durations=15 tests/python

install: venv
	$(PY) -m pip install -q .

demo: install
	$(PY) examples/demo.py

bench: install
	$(PY) -m pip install -q -r requirements-bench.txt
	@failed=""; for b in bench/*.py; do echo "== $$b"; $(PY) $$b || failed="$$failed $$b"; done; \
	  if [ -n "$$failed" ]; then echo "goals missed or failed:$$failed"; exit 1; fi

fuzz-build: venv
	@scripts/install-system-deps.sh --fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(FUZZ_BUILD_TYPE) -DCMAKE_CXX_COMPILER=clang++ \
	  -DVANTREL_FUZZ=ON -DPython_EXECUTABLE=$(abspath $(PY))
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)

fuzz-check: venv
	@scripts/install-system-deps.sh --fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(FUZZ_BUILD_TYPE) -DCMAKE_CXX_COMPILER=clang++ \
	  -DVANTREL_FUZZ=ON -DVANTREL_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DPython_EXECUTABLE=$(abspath $(PY))
	$(PY) scripts/clang-check.py $(FUZZ_DIR) $(JOBS)

fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ) $(FUZZ_SECONDS)

memory-test: venv
	@cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(abspath $(PY))
	cmake --build build/rel -j $(JOBS) --target vantrel
	PYTHONPATH=build/rel/src/python $(PY) -m pytest -q tests/python/test_memory.py

clean:
	rm -rf build
