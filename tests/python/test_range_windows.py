"""SUM, AVERAGE and COUNT windows sliding down a column read the column's numbers laid out flat for the
pass; each answer must be the one the formula got when it was stored, which reads cell by cell."""
import math

import pytest

from vantrel import ExcelError, Vm

# Numbers of every kind, -0, texts (also one reading as a number), Booleans, blanks and error values.
COLUMN = [1, 2.5, "7", None, True, -0.0, 3, -3, 1e308, 1e308, -1e308, 0.1, 0.2, None, "x", False, 10**15, 0.3,
          -0.0, -0.0, None, 4, 5, 6]


def sheet(column):
    vm = Vm()
    for r, value in enumerate(column, start=1):
        if value is not None:
            vm.set_cell(r, 1, value)
    return vm


@pytest.mark.parametrize("function", ["SUM", "AVERAGE", "COUNT"])
@pytest.mark.parametrize("extra", [None, ExcelError("#N/A")], ids=["plain", "error"])
def test_windows_answer_as_storing_does(function, extra):
    column = COLUMN[:9] + ([extra] if extra is not None else []) + COLUMN[9:]
    vm = sheet(column)
    n = len(column)
    stored = {}
    for first in range(1, n + 2):
        for width in (1, 2, 3, 5, 8, n + 4):
            r = 100 + len(stored)
            vm.set_cell_formula(r, 2, f"={function}(A{first}:A{first + width - 1})")
            stored[r] = vm.get_cell(r, 2)
    vm.recalculate()
    for r, value in stored.items():
        got = vm.get_cell(r, 2)
        if isinstance(value, float) and math.isnan(value):
            assert math.isnan(got)
        else:
            assert repr(got) == repr(value), r


@pytest.mark.parametrize("corner", [(1, 1), (3, 2)], ids=["at A1", "inside"])
def test_a_range_covering_most_of_the_sheet_reads_as_its_cells(corner):
    """A range of thousands of cells holding most of the sheet is read in one walk of the sheet's cells;
    what it reads must be each cell as it stands, with the cells around it left out."""
    row0, col0 = corner
    rows = 2500
    values = [[COLUMN[(r * 3 + c) % len(COLUMN)] for c in range(2)] for r in range(rows)]
    values[7][1] = ExcelError("#DIV/0!")
    vm = Vm()
    for r, line in enumerate(values):
        for c, value in enumerate(line):
            if value is not None:
                vm.set_cell(row0 + r, col0 + c, value)
    # Cells just outside the range on every side, which wrap round in position arithmetic.
    for r, c in [(row0 - 1, col0), (row0, col0 - 1), (row0 + rows, col0), (row0, col0 + 2)]:
        if r >= 1 and c >= 1:
            vm.set_cell(r, c, "outside")
    first = f"{'ABC'[col0 - 1]}{row0}"
    last = f"{'ABC'[col0]}{row0 + rows - 1}"
    vm.set_cell_formula(1, 10, f"={first}:{last}")
    vm.recalculate()
    # The anchor J1 reads as the whole answer; its other cells as what they show.
    got = [[vm.get_cell(1, 11)]] + vm.get_range(f"J2:K{rows}")
    expected = [[0 if value is None else value for value in line] for line in values]
    expected[0] = expected[0][1:]
    assert [[repr(v) for v in line] for line in got] == [[repr(v) for v in line] for line in expected]
