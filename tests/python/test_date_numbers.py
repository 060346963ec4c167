"""A date made by a formula is a number to every function that reads numbers from a range, as in Excel:
counted, added, ordered, compared by criteria, selected by the database functions and used as XNPV's
dates, always as its serial."""
import statistics

import pytest

import vantrel
from formula_cases import RESULT, cases, check, fill

# A table whose first column holds dates made by DATE (serials 45285, 45296, 45352) and whose second
# column holds amounts; D1:D2 a database criterion on the dates.
FORMULAS = {
    "A2": "=DATE(2023,12,25)",
    "A3": "=DATE(2024,1,5)",
    "A4": "=DATE(2024,3,1)",
    "D2": '=">"&DATE(2024,1,1)',
}
VALUES = {"A1": "When", "B1": "Amount", "B2": -1000, "B3": 300, "B4": 800, "D1": "When"}
SERIALS = [45285, 45296, 45352]


@pytest.fixture(scope="module")
def vm():
    book = fill(vantrel.Vm(), VALUES)
    for address, formula in FORMULAS.items():
        book.set_cell_formula(int(address[1:]), ord(address[0]) - ord("A") + 1, formula)
    return book


def test_the_cells_hold_dates(vm):
    check(vm, "=DATE(2024,1,5)=45296", True)
    check(vm, "=A3-A2", 11)


@cases(
    ("=COUNT(A1:A4)", 3),
    ("=IF(ISNUMBER(A3), 1, 0)", 1),
    ("=SUM(A2:A4)", sum(SERIALS)),
    ("=AVERAGE(A2:A4)", sum(SERIALS) / 3),
    ("=MAX(A1:A4)", 45352),
    ("=MIN(A1:A4)", 45285),
    ("=LARGE(A2:A4, 2)", 45296),
    ("=SMALL(A2:A4, 1)", 45285),
    ("=MEDIAN(A2:A4)", 45296),
    ("=MODE.MULT(A2:A4, A3)", 45296),
    ('=COUNTIF(A2:A4, ">"&DATE(2024,1,1))', 2),
    ('=COUNTIF(A2:A4, "<>"&DATE(2024,1,5))', 2),
    ('=COUNTIF(A2:A4, "<=2024-01-05")', 2),
    ("=COUNTIF(A2:A4, DATE(2024,1,5))", 1),
    ('=SUMIF(A2:A4, ">="&DATE(2024,1,5), B2:B4)', 1100),
    ('=SUMIFS(B2:B4, A2:A4, ">="&DATE(2024,1,5), A2:A4, "<"&DATE(2024,3,1))', 300),
    ('=MAXIFS(A2:A4, B2:B4, ">0")', 45352),
    ('=AVERAGEIFS(A2:A4, B2:B4, ">0")', (45296 + 45352) / 2),
    ('=COUNTIFS(A2:A4, ">"&DATE(2023,12,31), B2:B4, ">500")', 1),
    ('=DSUM(A1:B4, "Amount", D1:D2)', 1100),
    ('=DSUM(A1:B4, "When", D1:D2)', 45296 + 45352),
    ('=DCOUNT(A1:B4, "When", D1:D2)', 2),
    ('=DAVERAGE(A1:B4, "When", D1:D2)', (45296 + 45352) / 2),
    ('=DMAX(A1:B4, "When", D1:D2)', 45352),
    ('=DMIN(A1:B4, "When", D1:D2)', 45296),
)
def test_dates_count_as_their_serials(vm, formula, expected):
    vm.set_cell_formula(*RESULT, formula)
    got = vm.get_cell(*RESULT)
    assert got == expected and not isinstance(got, bool)


def test_dispersion_and_dated_cash_flows(vm):
    vm.set_cell_formula(*RESULT, "=STDEV(A2:A4)")
    assert vm.get_cell(*RESULT) == pytest.approx(statistics.stdev(SERIALS), rel=1e-12)
    vm.set_cell_formula(*RESULT, "=XNPV(0.1, B2:B4, A2:A4)")
    assert vm.get_cell(*RESULT) == pytest.approx(-1000 + 300 / 1.1 ** (11 / 365) + 800 / 1.1 ** (67 / 365), rel=1e-12)
    vm.set_cell_formula(*RESULT, "=XIRR(B2:B4, A2:A4)")
    rate = vm.get_cell(*RESULT)
    assert -1000 + 300 / (1 + rate) ** (11 / 365) + 800 / (1 + rate) ** (67 / 365) == pytest.approx(0, abs=1e-7)
