"""Aggregates and order statistics through set_cell_formula: which values count, result types, the
NaN sort rule, SUBTOTAL and AGGREGATE function numbers, and the failures with their messages."""
import math

import pytest

import vantrel
from formula_cases import Fails, cases, check, fill
from vantrel import ExcelError

NUM = ExcelError("#NUM!")

# A1:A4 1..4; B a number, a numeric text and TRUE; C1:C3 missing; D1 the empty text; E numbers around an
# error value; F1:F4 1, 5, 7, 9; G1 a text; H1:H7 a NaN between two runs of numbers.
SHEET = {
    "A1": 1, "A2": 2, "A3": 3, "A4": 4,
    "B1": 1, "B2": "2", "B3": True,
    "D1": "",
    "E1": 5, "E2": ExcelError("#DIV/0!"), "E3": 3, "E4": 9, "E5": 1,
    "F1": 1, "F2": 5, "F3": 7, "F4": 9,
    "G1": "x",
    "H1": 9, "H2": 8, "H3": 7, "H4": 6, "H5": math.nan, "H6": 2, "H7": 1,
}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


@cases(
    ("=COUNT(B1:B3)", 1),
    ("=COUNTA(B1:B3)", 3),
    ("=COUNTBLANK(C1:C3)", 3),
    ("=COUNTA(C1:C3)", 0),
    ("=COUNTA(D1)", 1),
    ("=COUNTBLANK(D1, C1)", 2),
    ("=COUNT()", 0),
    ("=COUNTA(E1:E5, 1/0)", 6),
    ("=AVERAGE(2, 4)", 3.0),
    ("=AVERAGE(A5:A1)", 2.5),
    ("=AVERAGE(A1:A4, B1:B3)", 2.2),
    ("=AVERAGE(A1:A1048576)", 2.5),
    ("=MAX(2, 4.0)", 4),
    ("=MAX(E1:E5)", 9),
    ("=MIN(E1:E5, 0.5)", 0.5),
    ("=MEDIAN(1, 2)", 1.5),
    ("=MEDIAN(E1:E5)", 4),
    ("=MEDIAN(H1:H7)", 9),
    ("=LARGE(E1:E5, 2)", 5),
    ("=SMALL(E1:E5, 1)", 1),
    ("=LARGE(F1:F4, 2.9)", 7),
    ("=MODE.MULT(1, 2, 2, 3, 3)", 2),
    ("=MODE.MULT(4, 5, 6)", 4),
    ("=MODE.MULT(2, 2.0, 3)", 2),
    ("=RANK(5, F1:F4)", 3),
    ("=RANK(5, F1:F4, 1)", 2),
    ("=RANK(6, F1:F4)", 3),
    ("=PERCENTILE(A1:A4, 0.5)", 2.5),
    ("=PERCENTILE.INC(A1:A4, 1)", 4),
    ("=PERCENTILE(A1:A4, 0.25)", 1.75),
    ("=PERCENTRANK(A1:A4, 3)", 0.666),
    ("=PERCENTRANK.INC(A1:A4, 3, 1)", 0.6),
    ("=PERCENTRANK(A1, 1)", 1.0),
    ("=PERCENTRANK(A1:A4, 4, 400)", 1.0),
    # A range that a function gives counts as its cells, as a written one does.
    ("=COUNT(OFFSET(A1, 0, 0, 4, 2))", 5),
    ("=COUNTA(INDEX(B1:B3, 0))", 3),
    ("=AVERAGE(OFFSET(A1, 1, 0, 3))", 3.0),
    ("=MAX(INDIRECT(\"F1:F3\"))", 7),
    ("=LARGE(OFFSET(E1, 0, 0, 5), 2)", 5),
)
def test_values(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=SUBTOTAL(109, A1:A3)", 6),
    ("=SUBTOTAL(101, A1:A4)", 2.5),
    ("=SUBTOTAL(2, B1:B3)", 1),
    ("=SUBTOTAL(3, B1:B3)", 3),
    ("=SUBTOTAL(4, E1:E5)", 9),
    ("=SUBTOTAL(5, E1:E5)", 1),
    ("=SUBTOTAL(6, A1:A4)", 24),
    ("=SUBTOTAL(7, A1:A3)", Fails("SUBTOTAL: unsupported function_num 7")),
    ("=SUBTOTAL(-5, A1)", Fails("SUBTOTAL: unsupported function_num 0")),
    ("=SUBTOTAL(1, C1:C3)", Fails("AVERAGE: no numeric values")),
    ("=AGGREGATE(14, 6, E1:E5, 2)", 9),
    ("=AGGREGATE(15, 0, E1:E5)", 1),
    ("=AGGREGATE(16, 0, A1:A4, 0.5)", 2.5),
    ("=AGGREGATE(1, 0, A1:A4)", 2.5),
    ("=AGGREGATE(2, 0, B1:B3)", 1),
    ("=AGGREGATE(3, 0, B1:B3, C1:C3)", 3),
    ("=AGGREGATE(4, 0, E1:E5)", 9),
    ("=AGGREGATE(5, 0, E1:E5)", 1),
    ("=AGGREGATE(6, 0, A1:A4)", 24),
    ("=AGGREGATE(9, 0, A1:A4)", 10),
    ("=AGGREGATE(12, 0, A1:A4)", 2.5),
    ("=AGGREGATE(16, 0, A1:A4)", Fails("PERCENTILE requires 2 arguments")),
    ('=AGGREGATE(1, "x", A1)', ExcelError("#VALUE!")),
    ("=AGGREGATE(13, 0, A1)", Fails("AGGREGATE: unsupported function_num 13")),
    ("=AGGREGATE(113, 0, A1)", Fails("AGGREGATE: unsupported function_num 13")),
    ("=AGGREGATE(1, 0, C1:C3)", Fails("AGGREGATE: no values")),
    ("=AGGREGATE(13, 0, A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
)
def test_function_numbers(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=AVERAGE()", Fails("AVERAGE: no numeric values")),
    ("=AVERAGE(B2:B3)", Fails("AVERAGE: no numeric values")),
    ("=MAX()", Fails("MAX: no numeric values")),
    ("=MIN(C1:C3)", Fails("MIN: no numeric values")),
    ("=MEDIAN()", Fails("MEDIAN requires at least 1 argument")),
    ("=MEDIAN(G1)", Fails("MEDIAN: no numeric values")),
    ("=MODE.MULT()", Fails("MODE.MULT requires at least 1 argument")),
    ("=MODE.MULT(1.5, 2.5)", Fails("MODE.MULT: no numeric values")),
    ("=LARGE(E1:E5)", Fails("LARGE requires 2 arguments")),
    ("=SMALL(E1:E5, 1, 2)", Fails("SMALL requires 2 arguments")),
    ("=LARGE(E1:E5, G1)", ExcelError("#VALUE!")),
    ("=LARGE(E1:E5, NA())", ExcelError("#N/A")),
    ("=LARGE(F1:F4, 0)", Fails("LARGE: k out of range")),
    ("=LARGE(F1:F4, 5)", Fails("LARGE: k out of range")),
    ("=SMALL(F1:F4, -1)", Fails("SMALL: k out of range")),
    ("=RANK(1)", Fails("RANK requires 2 or 3 arguments")),
    ("=PERCENTILE(A1:A4)", Fails("PERCENTILE requires 2 arguments")),
    ("=PERCENTILE(C1:C3, 1.01)", Fails("PERCENTILE: k must be 0 to 1")),
    ("=PERCENTILE(C1:C3, 0.5)", Fails("PERCENTILE: no numeric values")),
    ("=PERCENTRANK(A1:A4)", Fails("PERCENTRANK requires 2 or 3 arguments")),
    ("=PERCENTRANK(A1:A4, 2.5)", Fails("PERCENTRANK: value not in array")),
    ("=PERCENTRANK(C1:C3, 1)", Fails("PERCENTRANK: no values")),
    ("=SUBTOTAL(1)", Fails("SUBTOTAL requires at least 2 arguments")),
    ("=AGGREGATE(1, 0)", Fails("AGGREGATE requires at least 3 arguments")),
    ("=AVERAGE(A1:A1048576, 1)", Fails("Range too large (1048576 cells); maximum is 1,000,000")),
    ("=COUNT(A1:B500001)", Fails("Range too large (1000002 cells); maximum is 1,000,000")),
    ("=IFERROR(MAX(), -1)", -1),
)
def test_failures(vm, formula, expected):
    check(vm, formula, expected)


def test_single_ranges_over_the_whole_sheet_read_the_stored_cells():
    vm = fill(vantrel.Vm(), {"A1": 1, "B2": 2.5, "XFD1048576": 10, "C3": "text"})
    check(vm, "=AVERAGE(A1:XFD1048576)", 13.5 / 3)
    check(vm, "=MAX(XFD1048576:A1)", 10)
    check(vm, "=MIN(A1:XFD1048576)", 1)


def test_nan_never_reaches_a_cell():
    vm = fill(vantrel.Vm(), {"A1": math.nan, "A2": math.nan, "B1": 1, "B2": math.nan})
    check(vm, "=MAX(A1:A2)", NUM)
    check(vm, "=MAX(B1:B2)", 1)
    check(vm, "=MIN(B2, B1)", 1)
    check(vm, "=AVERAGE(B1:B2)", NUM)
