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
