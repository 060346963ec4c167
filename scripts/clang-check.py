#!/usr/bin/env python3
"""Checks that clang takes every source of a configured build, without generating code.

Usage: clang-check.py BUILD_DIR JOBS

Each command of BUILD_DIR/compile_commands.json runs again with -fsyntax-only in place of its output:
parsing and template instantiation, where clang refuses what g++ takes, cost a fraction of compiling.
Fails, printing clang's messages, when any source fails or draws a warning: the build stays free of
warnings under clang as under g++.
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# Options that name an output, each followed by its value.
OUTPUT_OPTIONS = {"-o", "-MT", "-MF", "-MQ"}


def syntax_only(command):
    words = shlex.split(command)
    if os.path.basename(words[0]) == "ccache":
        words = words[1:]
    checked = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in OUTPUT_OPTIONS:
            skip = True
        elif word not in ("-c", "-MD", "-MMD"):
            checked.append(word)
    return checked + ["-fsyntax-only"]


def check(entry):
    done = subprocess.run(syntax_only(entry["command"]), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stderr


def main(build_dir, jobs):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, messages in pool.map(check, entries):
            if code != 0 or messages:
                failed += 1
                print(f"clang-check: {source} {'failed' if code != 0 else 'warns'}\n{messages}", file=sys.stderr)
    print(f"clang-check: {len(entries) - failed} of {len(entries)} sources taken")
    return 1 if failed or not entries else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
