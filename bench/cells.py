"""Cell access against openpyxl over a 1,000 x 1,000 block, and resident memory per stored cell.

Each timing is the best of three runs of the same Python loop shape on both sides; a set run starts from
an empty workbook. Exits 1 when a goal is missed: set_cell, iter_rows and cells at least 5x openpyxl,
get_cell at least 3x, and at most 64 resident bytes per stored numeric cell at 1,000,000 cells.

cells() builds a dict of a million (row, col) tuples, and CPython's own building of such a dict sets a
floor under any implementation: the run times CPython's C code (dict over zip) making the same dict of the
same tuples, with each value made anew in C as cells() must make it (read from an array of doubles, whose
iteration makes a new float for each). Where that floor is itself under 5x openpyxl, the goal for cells is
to stay within 10% of the floor. The floor with the values handed over as they are, which no call returning
new objects can reach, is printed beside it.
"""
import gc
import sys
import time
from array import array

import openpyxl
import psutil

import vantrel

N = 1000
REPEAT = 3
FLOOR_MARGIN = 1.1


def value(r, c):
    return r + c * 0.001


def best(run, setup=lambda: None):
    times = []
    for _ in range(REPEAT):
        target = setup()
        gc.collect()
        start = time.perf_counter()
        run(target)
        times.append(time.perf_counter() - start)
    return min(times)


def vm_set(vm):
    set_cell = vm.set_cell
    for r in range(1, N + 1):
        for c in range(1, N + 1):
            set_cell(r, c, r + c * 0.001)


def ws_set(ws):
    cell = ws.cell
    for r in range(1, N + 1):
        for c in range(1, N + 1):
            cell(r, c, r + c * 0.001)


def vm_get(vm):
    get_cell = vm.get_cell
    for r in range(1, N + 1):
        for c in range(1, N + 1):
            get_cell(r, c)


def ws_get(ws):
    cell = ws.cell
    for r in range(1, N + 1):
        for c in range(1, N + 1):
            cell(r, c).value


def resident_bytes_per_cell():
    process = psutil.Process()
    gc.collect()
    before = process.memory_info().rss
    vm = vantrel.Vm()
    vm_set(vm)
    gc.collect()
    after = process.memory_info().rss
    assert len(vm.cells()) == N * N
    return (after - before) / (N * N)


def new_sheet():
    return openpyxl.Workbook().active


def filled_vm():
    vm = vantrel.Vm()
    vm_set(vm)
    return vm


def filled_sheet():
    ws = new_sheet()
    ws_set(ws)
    return ws


def main():
    per_cell = resident_bytes_per_cell()
    vm = filled_vm()
    ws = filled_sheet()
    assert vm.iter_rows() == [[c.value for c in row] for row in ws.iter_rows()]

    cells = vm.cells()
    rows, cols, values = [r for r, _ in cells], [c for _, c in cells], list(cells.values())
    del cells
    # Not map((0.0).__add__, values): a Python-level call per value would add what cells() never pays.
    doubles = array("d", values)
    floor = best(lambda _: dict(zip(zip(rows, cols), doubles)))
    handed_floor = best(lambda _: dict(zip(zip(rows, cols), values)))
    results = [
        ("set_cell", best(vm_set, vantrel.Vm), best(ws_set, new_sheet), 5),
        ("get_cell", best(vm_get, lambda: vm), best(ws_get, lambda: ws), 3),
        ("iter_rows", best(lambda v: v.iter_rows(), lambda: vm),
         best(lambda w: [[c.value for c in row] for row in w.iter_rows()], lambda: ws), 5),
        ("cells", best(lambda v: v.cells(), lambda: vm),
         best(lambda w: {(c.row, c.column): c.value for row in w.iter_rows() for c in row if c.value is not None},
              lambda: ws), 5),
    ]

    ok = per_cell <= 64
    print(f"{N:,} x {N:,} cells, best of {REPEAT}; openpyxl {openpyxl.__version__}")
    print(f"{'operation':<10} {'vantrel':>10} {'openpyxl':>10} {'ratio':>8}  goal")
    for name, ours, theirs, goal in results:
        ratio = theirs / ours
        shown = f">= {goal}x"
        if name == "cells" and theirs / floor < goal:
            goal = theirs / (floor * FLOOR_MARGIN)
            shown = f">= {goal:.1f}x, CPython's floor + {FLOOR_MARGIN - 1:.0%}"
        ok &= ratio >= goal
        print(f"{name:<10} {ours:>9.3f}s {theirs:>9.3f}s {ratio:>7.1f}x  {shown}")
    print(f"CPython's floor for cells, the same dict built in C: {floor:.3f}s ({results[-1][2] / floor:.1f}x openpyxl); "
          f"with the values handed over: {handed_floor:.3f}s ({results[-1][2] / handed_floor:.1f}x)")
    print(f"resident memory per stored numeric cell: {per_cell:.1f} bytes (goal <= 64)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
