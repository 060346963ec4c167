"""VBA text building and scanning against the same loop in plain Python.

The Sub builds a 100,000-piece text with `s = s & Mid(src, (i Mod 27) + 1, 1)` and then counts the
commas in it with an InStr loop that starts each search after the last comma found; the Python side is
the same two loops with slicing and str.find. Each side runs once, in this one run. Exits 1 when the
goal is missed: the VBA macro at most 3x the Python loop's time (which needs appends to stay linear).
"""
import sys
import time

import vantrel

PIECES = 100_000
SOURCE = "abcdefghijklmnopqrstuvwxyz,"

STRINGS_SUB = f"""
Sub Bench()
    src = "{SOURCE}"
    s = ""
    For i = 1 To {PIECES}
        s = s & Mid(src, (i Mod 27) + 1, 1)
    Next i
    n = 0
    p = InStr(s, ",")
    Do While p > 0
        n = n + 1
        p = InStr(p + 1, s, ",")
    Loop
End Sub
"""


def python_strings():
    src = SOURCE
    s = ""
    for i in range(1, PIECES + 1):
        k = i % 27
        s = s + src[k : k + 1]
    n = 0
    p = s.find(",")
    while p >= 0:
        n = n + 1
        p = s.find(",", p + 1)
    return s, n


def vba_strings():
    vm = vantrel.Vm()
    vm.run(STRINGS_SUB, "Bench")
    return vm


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def main():
    py_time, (s, n) = timed(python_strings)
    vba_time, vm = timed(vba_strings)
    variables = vm.variables()
    assert variables["s"] == s and variables["n"] == n, "the VBA macro computed something else"
    ratio = vba_time / py_time
    print(f"text of {PIECES:,} pieces built with & and Mid, {n:,} InStr scans: VBA {vba_time * 1000:.1f} ms, "
          f"Python {py_time * 1000:.1f} ms, ratio {ratio:.2f}x (goal: at most 3x)")
    if ratio > 3:
        sys.exit(1)


if __name__ == "__main__":
    main()
