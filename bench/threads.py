"""Four workbooks loaded, recalculated and saved in four threads, against the same four done one after
another, in one run. load_workbook, recalculate and save_workbook let other threads run while they work.
One job alone already keeps about two cores busy (the save compresses its parts in threads of its own; the
run prints the measured figure: the process's CPU time over the wall time of the jobs one after another),
so four jobs in threads share the machine's cores with the jobs' own threads, and the goal is 2.5x.

Each workbook: 100,000 rows of five numbers and texts and two formulas per row, written once by vantrel.
Exits 1 when the threads are under 2.5x faster than one after another (or the machine has under four
cores, where the goal cannot hold; the ratio is still printed).
"""
import os
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import vantrel

BOOKS = 4
ROWS = 100_000
GOAL = 2.5
REPEAT = 3


def write_book(path, seed):
    vm = vantrel.Vm()
    rows = [[r + seed, (r * 7 + seed) % 1000 / 8, f"item {r % 500}", r % 3 == 0, (r * seed) % 97] for r in range(1, ROWS + 1)]
    vm.set_range(f"A1:E{ROWS}", rows)
    vm.set_cell_formula_batch(
        {key: text for r in range(1, ROWS + 1) for key, text in (((r, 6), f"=A{r}*B{r}"), ((r, 7), f"=IF(D{r},F{r},E{r})"))})
    vm.save_workbook(path)


def job(source, target):
    vm = vantrel.load_workbook(source)
    vm.set_cell(1, 1, 0)
    vm.recalculate()
    vm.save_workbook(target)
    return vm.get_cell(ROWS, 7)


def sequential(pairs):
    start = time.perf_counter()
    cpu = time.process_time()
    results = [job(source, target) for source, target in pairs]
    wall = time.perf_counter() - start
    return wall, results, (time.process_time() - cpu) / wall


def threaded(pairs):
    start = time.perf_counter()
    with ThreadPoolExecutor(max_workers=len(pairs)) as pool:
        results = list(pool.map(lambda pair: job(*pair), pairs))
    return time.perf_counter() - start, results


def main():
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    with tempfile.TemporaryDirectory() as folder:
        pairs = []
        for i in range(BOOKS):
            source = os.path.join(folder, f"book{i}.xlsx")
            write_book(source, i + 1)
            pairs.append((source, os.path.join(folder, f"out{i}.xlsx")))
        one_by_one = min(sequential(pairs) for _ in range(REPEAT))
        together = min(threaded(pairs) for _ in range(REPEAT))
    ratio = one_by_one[0] / together[0]
    print(f"one job at a time keeps {one_by_one[2]:.1f} cores busy (CPU time over wall time)")
    print(f"{BOOKS} workbooks of {ROWS:,} rows, each loaded, recalculated and saved: one after another"
          f" {one_by_one[0]:.3f} s, in {BOOKS} threads {together[0]:.3f} s: {ratio:.2f}x (goal {GOAL}x on"
          f" {BOOKS} cores; this machine has {cores}) (best of {REPEAT})")
    if one_by_one[1] != together[1]:
        print(f"results differ: {one_by_one[1]} against {together[1]}")
        return 1
    if cores < BOOKS:
        print(f"fewer than {BOOKS} cores: the goal is not checked")
        return 0
    return 0 if ratio >= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
