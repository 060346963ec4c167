#!/usr/bin/env bash
# Runs pytest against the sanitizer build: the ASan runtime (and libstdc++, whose throw it intercepts)
# preloaded into the interpreter, leak detection off for the interpreter itself. Arguments after the
# build folder go to pytest (default: the whole suite).
set -euo pipefail
py=$1
build=$2
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export PYTHONMALLOC=malloc
export PYTHONPATH="$build/src/python:$build/probe${PYTHONPATH:+:$PYTHONPATH}"
shift 2
[ $# -gt 0 ] || set -- tests/python
exec "$py" -m pytest -q "$@"
