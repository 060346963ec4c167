"""Range.End in a VBA loop over a 100,000-row column, against the same loop reading one cell.

The column A of a fresh Vm holds 100,000 numbers. The End Sub runs 100,000 turns of
`Cells(Rows.Count, 1).End(xlUp).Row` and `Cells(1, 1).End(xlDown).Row`; the peer Sub runs the same
number of turns reading `Cells(i, 1).Value` twice. Each End must cost no more than a lookup in the
occupancy index, so the End loop may take at most 4x the reading loop. A third figure, reported only, is
an append loop that writes the next free cell after each End (`Cells(...End(xlUp).Row + 1, 1).Value = i`)
2,000 times: the index is built once and each write updates it in place. Each timing is the best of
three runs. Exits 1 when the goal is missed.
"""
import sys
import time

import vantrel

ROWS = 100_000
TURNS = 100_000
APPENDS = 2_000
REPEAT = 3

END_SUB = f"""
Sub Bench()
    For i = 1 To {TURNS}
        last = Cells(Rows.Count, 1).End(xlUp).Row
        down = Cells(1, 1).End(xlDown).Row
    Next i
End Sub
"""

READ_SUB = f"""
Sub Bench()
    For i = 1 To {TURNS}
        last = Cells(i, 1).Value
        down = Cells(1, 1).Value
    Next i
End Sub
"""

APPEND_SUB = f"""
Sub Bench()
    For i = 1 To {APPENDS}
        Cells(Cells(Rows.Count, 1).End(xlUp).Row + 1, 1).Value = i
    Next i
End Sub
"""


def column_vm():
    vm = vantrel.Vm()
    vm.set_range(f"A1:A{ROWS}", [[i] for i in range(1, ROWS + 1)])
    return vm


def timed(code):
    times = []
    for _ in range(REPEAT):
        vm = column_vm()
        start = time.perf_counter()
        vm.run(code, "Bench")
        times.append(time.perf_counter() - start)
    return min(times), vm


def main():
    end_time, vm = timed(END_SUB)
    assert vm.variables()["last"] == ROWS and vm.variables()["down"] == ROWS
    read_time, _ = timed(READ_SUB)
    ratio = end_time / read_time
    print(f"End(xlUp) + End(xlDown), {TURNS:,} turns over {ROWS:,} rows: {end_time * 1000:.1f} ms "
          f"({end_time / TURNS / 2 * 1e9:.0f} ns per End); two Cells reads per turn {read_time * 1000:.1f} ms; "
          f"ratio {ratio:.2f}x (goal: at most 4x)")
    append_time, vm = timed(APPEND_SUB)
    assert vm.get_cell(ROWS + APPENDS, 1) == APPENDS
    print(f"append after End(xlUp), {APPENDS:,} writes over {ROWS:,} rows: {append_time * 1000:.1f} ms "
          f"({append_time / APPENDS * 1e6:.1f} us per append)")
    if ratio > 4:
        sys.exit(1)


if __name__ == "__main__":
    main()
