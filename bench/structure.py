"""Row insertion at the top of a 200,000-row sheet holding 100,000 formulas, against openpyxl.

openpyxl's insert_rows moves the cells without rewriting any formula; ours also rewrites every formula
reference, so the ratio shows the whole cost of a structural edit. Each timing is the best of three runs
on a freshly filled sheet. Exits 1 when the goal is missed: at least 10x openpyxl.
"""
import sys
import time

import openpyxl

import vantrel

ROWS = 200_000
FORMULAS = 100_000
REPEAT = 3
GOAL = 10.0


def formula(r):
    return f"=A{r}*2+SUM(A{r}:C{r})-$C$1"


def filled_vm():
    vm = vantrel.Vm()
    vm.set_range(f"A1:A{ROWS}", [[r] for r in range(1, ROWS + 1)])
    vm.set_cell_formula_batch({(r, 2): formula(r) for r in range(1, FORMULAS + 1)})
    return vm


def filled_sheet():
    ws = openpyxl.Workbook().active
    for r in range(1, ROWS + 1):
        ws.cell(r, 1, r)
    for r in range(1, FORMULAS + 1):
        ws.cell(r, 2, formula(r))
    return ws


def best(make, run):
    times = []
    for _ in range(REPEAT):
        target = make()
        start = time.perf_counter()
        run(target)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    ours = best(filled_vm, lambda vm: vm.insert_rows(1))
    theirs = best(filled_sheet, lambda ws: ws.insert_rows(1))
    ratio = theirs / ours
    print(
        f"insert_rows(1) over {ROWS:,} rows and {FORMULAS:,} formulas: vantrel {ours * 1000:.0f} ms, "
        f"openpyxl {theirs * 1000:.0f} ms, {ratio:.1f}x (goal {GOAL:.0f}x)"
    )
    return 0 if ratio >= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
