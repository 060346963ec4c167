"""recalculate() per formula on one-kind sheets of 20,000 formulas, best of several passes.

Each sheet holds the numbers 1..20,000 in column A and one kind of formula in column B:
  ref      =A{r}+1
  chain    =A1+1, then =B{r-1}+1
  sum      =SUM(A{r}:A{r+99})
  if       =IF(A{r}>100,A{r},0)
  vlookup  =VLOOKUP(A{r},A{r}:A{r+99},1,FALSE)   (an exact lookup over 100 rows)
The figure is the time of one recalculate() divided by the formula count. The goal for `ref` is under
150 ns per formula.
One more kind is a single array formula over 100,000 rows of columns A, B and C:
  sumproduct  =SUMPRODUCT((A1:A100000>5)*(B1:B100000<50)*C1:C100000)   (two conditions)
whose figure is the time of one recalculate() per 100,000 rows; the goal is under 2 ms, or at most 1.5 times
CPython's floor for reading the same cells: its C code summing the values of a dict holding the same
300,000 numbers keyed by (row, col), made row by row as set_range makes them (a hash table walked once,
as the formula's ranges are read from the sheet's cells; the formula also compares and multiplies).
And one dynamic array filling 100,000 rows, with a SUM over its extent:
  spill  B1 =A1:A100000*2, C1 =SUM(B1:B100000)
whose figure is the time of one recalculate() after a value of column A changed; the goal is under 5 ms.
Run: PYTHONPATH=build/rel/src/python python bench/recalc_kinds.py [kind ...]
"""
import sys
import time

import vantrel

ROWS = 20_000
PASSES = 7
REF_GOAL_NS = 150
ARRAY_ROWS = 100_000
ARRAY_GOAL_MS = 2.0
ARRAY_FLOOR_TIMES = 1.5
ARRAY_FORMULA = f"=SUMPRODUCT((A1:A{ARRAY_ROWS}>5)*(B1:B{ARRAY_ROWS}<50)*C1:C{ARRAY_ROWS})"
SPILL_ROWS = 100_000
SPILL_GOAL_MS = 5.0

KINDS = {
    "ref": lambda r: f"=A{r}+1",
    "chain": lambda r: "=A1+1" if r == 1 else f"=B{r - 1}+1",
    "sum": lambda r: f"=SUM(A{r}:A{r + 99})",
    "if": lambda r: f"=IF(A{r}>100,A{r},0)",
    "vlookup": lambda r: f"=VLOOKUP(A{r},A{r}:A{r + 99},1,FALSE)",
}


def per_formula_ns(kind):
    vm = vantrel.Vm()
    for r in range(1, ROWS + 100):
        vm.set_cell(r, 1, r)
    vm.set_cell_formula_batch({(r, 2): KINDS[kind](r) for r in range(1, ROWS + 1)})
    best = None
    for _ in range(PASSES):
        start = time.perf_counter()
        vm.recalculate()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best / ROWS * 1e9


def array_formula_ms():
    vm = vantrel.Vm()
    vm.set_range(f"A1:C{ARRAY_ROWS}", [[r % 10, r % 100, r] for r in range(1, ARRAY_ROWS + 1)])
    vm.set_cell_formula(1, 5, ARRAY_FORMULA)
    expected = sum(r for r in range(1, ARRAY_ROWS + 1) if r % 10 > 5 and r % 100 < 50)
    assert vm.get_cell(1, 5) == expected, vm.get_cell(1, 5)
    best = None
    for _ in range(PASSES):
        start = time.perf_counter()
        vm.recalculate()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best * 1e3 * 100_000 / ARRAY_ROWS


def array_floor_ms():
    cells = {}
    for r in range(1, ARRAY_ROWS + 1):
        cells[(r, 1)], cells[(r, 2)], cells[(r, 3)] = float(r % 10), float(r % 100), float(r)
    best = None
    for _ in range(PASSES):
        start = time.perf_counter()
        sum(cells.values())
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best * 1e3 * 100_000 / ARRAY_ROWS


def spill_ms():
    vm = vantrel.Vm()
    vm.set_range(f"A1:A{SPILL_ROWS}", [[r] for r in range(1, SPILL_ROWS + 1)])
    vm.set_cell_formula(1, 2, f"=A1:A{SPILL_ROWS}*2")
    vm.set_cell_formula(1, 3, f"=SUM(B1:B{SPILL_ROWS})")
    assert vm.get_cell(1, 3) == SPILL_ROWS * (SPILL_ROWS + 1), vm.get_cell(1, 3)
    best = None
    for n in range(PASSES):
        vm.set_cell(SPILL_ROWS, 1, n)
        start = time.perf_counter()
        vm.recalculate()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    assert vm.get_cell(SPILL_ROWS, 2) == 2 * (PASSES - 1)
    assert vm.get_cell(1, 3) == SPILL_ROWS * (SPILL_ROWS - 1) + 2 * (PASSES - 1)
    return best * 1e3


# The kinds with one figure of their own: how it is measured, its goal in ms and what it times.
ONE_FIGURE = {
    "spill": (spill_ms, SPILL_GOAL_MS, f"1 dynamic array over {SPILL_ROWS:,} rows and a SUM over it: recalculate {{:.2f}} ms"),
    "sumproduct": (array_formula_ms, ARRAY_GOAL_MS,
                   f"1 array formula over {ARRAY_ROWS:,} rows: recalculate {{:.2f}} ms per 100,000 rows"),
}


def main(kinds):
    ok = True
    for name, (measure, goal, what) in ONE_FIGURE.items():
        if kinds and name not in kinds:
            continue
        ms = measure()
        if name == "sumproduct":
            floor = array_floor_ms()
            goal = max(goal, ARRAY_FLOOR_TIMES * floor)
            print(f"{name:8} {what.format(ms)} (goal under {goal:.2f} ms: 2.0 ms, or {ARRAY_FLOOR_TIMES}x CPython's "
                  f"floor of {floor:.2f} ms)")
        else:
            print(f"{name:8} {what.format(ms)} (goal under {goal} ms)")
        ok = ok and ms < goal
    for kind in [kind for kind in kinds if kind in KINDS] if kinds else KINDS:
        ns = per_formula_ns(kind)
        goal = f" (goal under {REF_GOAL_NS} ns)" if kind == "ref" else ""
        print(f"{kind:8} {ROWS:,} formulas: recalculate {ns:,.0f} ns per formula{goal}")
        if kind == "ref" and ns >= REF_GOAL_NS:
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
