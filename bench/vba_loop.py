"""A VBA loop against the same loop in plain Python, and VBA cell writes against openpyxl.

The loop Sub runs `For i = 1 To 1000000` with `s = s + i * 2` and, every 1000th step, `t = t & "x"`;
the Python side is the same loop in a function. The writing Sub stores `Cells(i, 1).Value = i * 2` for
100,000 rows of a fresh Vm; openpyxl writes the same cells into a fresh workbook. The same writing Sub
then runs on a Vm whose sheet holds 1,000 formulas reading the written column, which automatic
calculation brings up to date once, when the run ends. The write-and-read Sub writes a cell of A1:A10 and
reads a SUM over them 3,000 times, on a sheet holding 100 and then 10,000 formulas that read neither,
where automatic calculation recalculates before each read what the write affects. Each timing is the best
of three runs. Exits 1 when a goal is missed: the VBA loop at most 3x the Python loop's time, the VBA cell
writes faster than openpyxl's, the writes beside formulas at most 2x the writes without, and the
write-and-read loop beside 10,000 formulas at most 1.5x the loop beside 100.
"""
import sys
import time

import openpyxl

import vantrel

LOOP_N = 1_000_000
CELLS_N = 100_000
FORMULAS_N = 1_000
REPEAT = 3

LOOP_SUB = f"""
Sub Bench()
    s = 0
    t = ""
    For i = 1 To {LOOP_N}
        s = s + i * 2
        If i Mod 1000 = 0 Then t = t & "x"
    Next i
End Sub
"""

CELLS_SUB = f"""
Sub Bench()
    For i = 1 To {CELLS_N}
        Cells(i, 1).Value = i * 2
    Next i
End Sub
"""


READ_N = 3_000
UNRELATED_FEW = 100
UNRELATED_MANY = 10_000

READ_SUB = f"""
Sub Bench()
    s = 0
    For i = 1 To {READ_N}
        Cells(i Mod 10 + 1, 1).Value = i
        s = s + Range("B1").Value
    Next i
End Sub
"""


def python_loop():
    s = 0
    t = ""
    for i in range(1, LOOP_N + 1):
        s = s + i * 2
        if i % 1000 == 0:
            t = t + "x"
    return s, t


def vba_loop():
    vm = vantrel.Vm()
    vm.run(LOOP_SUB, "Bench")
    return vm


def vba_cells():
    vm = vantrel.Vm()
    vm.run(CELLS_SUB, "Bench")
    return vm


def vba_cells_beside_formulas():
    """The writing Sub's time alone, on a sheet prepared with the formulas beforehand."""
    vm = vantrel.Vm()
    for i in range(1, FORMULAS_N + 1):
        vm.set_cell_formula(i, 3, f"=A{i}+1")
    start = time.perf_counter()
    vm.run(CELLS_SUB, "Bench")
    return time.perf_counter() - start, vm


def vba_write_and_read(unrelated):
    """The write-and-read Sub's time alone, best of three on one Vm, beside `unrelated` formulas."""
    vm = vantrel.Vm()
    for row in range(1, 11):
        vm.set_cell(row, 1, row)
    vm.set_cell_formula(1, 2, "=SUM(A1:A10)")
    for row in range(1, unrelated + 1):
        vm.set_cell_formula(row, 4, f"=E{row}*2+C{row}")
    elapsed = float("inf")
    for _ in range(REPEAT):
        start = time.perf_counter()
        vm.run(READ_SUB, "Bench")
        elapsed = min(elapsed, time.perf_counter() - start)
    return elapsed, vm


def openpyxl_cells():
    ws = openpyxl.Workbook().active
    for i in range(1, CELLS_N + 1):
        ws.cell(row=i, column=1, value=i * 2)
    return ws


def best(fn):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    py_time, (s, t) = best(python_loop)
    vba_time, vm = best(vba_loop)
    variables = vm.variables()
    assert variables["s"] == s and variables["t"] == t, "the VBA loop computed something else"
    loop_ratio = vba_time / py_time
    print(f"loop, {LOOP_N:,} steps: VBA {vba_time * 1000:.1f} ms, Python {py_time * 1000:.1f} ms, "
          f"ratio {loop_ratio:.2f}x (goal: at most 3x)")

    xl_time, ws = best(openpyxl_cells)
    cells_time, vm = best(vba_cells)
    assert vm.get_cell(CELLS_N, 1) == CELLS_N * 2 and ws.cell(CELLS_N, 1).value == CELLS_N * 2
    speedup = xl_time / cells_time
    print(f"Cells writes, {CELLS_N:,} cells: VBA {cells_time * 1000:.1f} ms, openpyxl {xl_time * 1000:.1f} ms, "
          f"VBA {speedup:.1f}x faster (goal: faster than openpyxl)")

    formula_time = float("inf")
    for _ in range(REPEAT):
        elapsed, vm = vba_cells_beside_formulas()
        formula_time = min(formula_time, elapsed)
    assert vm.get_cell(FORMULAS_N, 3) == FORMULAS_N * 2 + 1, "the formulas were not brought up to date"
    formula_ratio = formula_time / cells_time
    print(f"Cells writes beside {FORMULAS_N:,} formulas, {CELLS_N:,} cells: VBA {formula_time * 1000:.1f} ms, "
          f"without formulas {cells_time * 1000:.1f} ms, ratio {formula_ratio:.2f}x (goal: at most 2x)")

    column = list(range(1, 11))
    for _ in range(REPEAT):
        expected = 0
        for i in range(1, READ_N + 1):
            column[i % 10] = i
            expected += sum(column)
    few_time, vm = vba_write_and_read(UNRELATED_FEW)
    assert vm.variables()["s"] == expected, "the SUM read was not current"
    many_time, vm = vba_write_and_read(UNRELATED_MANY)
    assert vm.variables()["s"] == expected, "the SUM read was not current"
    read_ratio = many_time / few_time
    print(f"write and read a SUM, {READ_N:,} times: beside {UNRELATED_MANY:,} formulas {many_time * 1000:.1f} ms, "
          f"beside {UNRELATED_FEW:,} {few_time * 1000:.1f} ms, ratio {read_ratio:.2f}x (goal: at most 1.5x)")

    if loop_ratio > 3 or speedup <= 1 or formula_ratio > 2 or read_ratio > 1.5:
        sys.exit(1)


if __name__ == "__main__":
    main()
