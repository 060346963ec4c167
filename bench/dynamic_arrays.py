"""Dynamic-array functions over a million cells: SORT, SORTBY, UNIQUE, FILTER, MAP, TRANSPOSE and SEQUENCE.

Each formula runs over a column of 100,000 and of 1,000,000 random numbers (UNIQUE over 1,000 distinct
values); the time is the best of three set_cell_formula calls. The peer is plain Python doing the same work
on a list of the same numbers (sorted, dict.fromkeys, a comprehension, zip), timed in the same run.
Exits 1 when a goal is missed: the million-cell run within GROWTH times the 100,000-cell run (cost must
stay near n log n), and within SECONDS_PER_MILLION.

The growth goal catches superlinear cost. A fast 100,000-cell run fits the processor's caches where the
million-cell one does not, so its growth rises with no fault; the peer's growth over the same two sizes, timed
in the same run, shows what that costs an n log n sort on this machine. A function within PEER_MARGIN of
its peer's growth meets the goal too.
"""
import random
import sys
import time

import vantrel

SMALL = 100_000
LARGE = 1_000_000
REPEAT = 3
GROWTH = 15
PEER_MARGIN = 1.25
SECONDS_PER_MILLION = 2.0

CASES = {
    # name: (formula over n rows, Python peer over the list of column A and of column B)
    "SORT": ("=SORT(A1:A{n})", lambda a, b: sorted(a)),
    "SORTBY": ("=SORTBY(B1:B{n}, A1:A{n}, -1)",
               lambda a, b: [b[i] for i in sorted(range(len(a)), key=a.__getitem__, reverse=True)]),
    "UNIQUE": ("=UNIQUE(C1:C{n})", lambda a, b: list(dict.fromkeys(x % 1000 for x in b))),
    "FILTER": ("=FILTER(B1:B{n}, A1:A{n} > 0.5)", lambda a, b: [y for x, y in zip(a, b) if x > 0.5]),
    "MAP": ("=MAP(A1:A{n}, LAMBDA(x, x * 2))", lambda a, b: [x * 2 for x in a]),
    "TRANSPOSE": ("=TRANSPOSE(A1:A{n})", lambda a, b: list(a)),
    "SEQUENCE": ("=SEQUENCE({n})", lambda a, b: list(range(1, len(a) + 1))),
}


def filled_vm(rng):
    vm = vantrel.Vm()
    a = [rng.random() for _ in range(LARGE)]
    b = [rng.randrange(10**9) for _ in range(LARGE)]
    vm.set_range(f"A1:C{LARGE}", [[x, y, y % 1000] for x, y in zip(a, b)])
    return vm, a, b


def best(run):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    vm, a, b = filled_vm(random.Random(22))
    missed = []
    print(f"{'function':<10} {'100k s':>8} {'1M s':>8} {'growth':>7} {'python 1M s':>12} {'ratio':>6}"
          f" {'python growth':>14}")
    small_a, small_b = a[:SMALL], b[:SMALL]
    for name, (template, peer) in CASES.items():
        small = best(lambda: vm.set_cell_formula(1, 10, template.format(n=SMALL)))
        large = best(lambda: vm.set_cell_formula(1, 10, template.format(n=LARGE)))
        python = best(lambda: peer(a, b))
        python_growth = python / best(lambda: peer(small_a, small_b))
        growth = large / small
        print(f"{name:<10} {small:8.3f} {large:8.3f} {growth:7.1f} {python:12.3f} {large / python:6.2f}"
              f" {python_growth:14.1f}")
        if (growth > GROWTH and growth > python_growth * PEER_MARGIN) or large > SECONDS_PER_MILLION:
            missed.append(name)
    if missed:
        print("missed goals:", ", ".join(missed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
