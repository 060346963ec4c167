"""Aggregates, order statistics and dispersion through set_cell_formula: which values count, result types,
what no values or a k outside give, error values passed on, SUBTOTAL and AGGREGATE function numbers, and
the failures that remain (argument counts, the range cap)."""
import math

import pytest

import vantrel
from formula_cases import Fails, cases, check, fill
from vantrel import ExcelError

NUM = ExcelError("#NUM!")
NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")

# A1:A4 1..4; B a number, a numeric text and TRUE; C1:C3 missing; D1 the empty text; E numbers around an
# error value; F1:F4 1, 5, 7, 9; G1 a text.
SHEET = {
    "A1": 1, "A2": 2, "A3": 3, "A4": 4,
    "B1": 1, "B2": "2", "B3": True,
    "D1": "",
    "E1": 5, "E2": DIV0, "E3": 3, "E4": 9, "E5": 1,
    "F1": 1, "F2": 5, "F3": 7, "F4": 9,
    "G1": "x",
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
    ("=COUNT(E1:E5)", 4),
    ("=COUNTA(E1:E5, 1/0)", 6),
    ("=AVERAGE(2, 4)", 3.0),
    ("=AVERAGE(A5:A1)", 2.5),
    ("=AVERAGE(A1:A4, B1:B3)", 2.2),
    ("=AVERAGE(A1:A1048576)", 2.5),
    ("=MAX(2, 4.0)", 4),
    ("=MIN(F1:F4, 0.5)", 0.5),
    ("=MEDIAN(1, 2)", 1.5),
    ("=LARGE(F1:F4, 2.9)", 7),
    ("=PERCENTILE.INC(A1:A4, 1)", 4),
    ("=PERCENTRANK.INC(A1:A4, 3, 1)", 0.6),
    ("=PERCENTRANK(A1, 1)", 1.0),
    ("=PERCENTRANK(A1:A4, 4, 400)", 1.0),
    ("=MODE.MULT(2, 2.0, 3)", 2),
    # Numbers typed directly count however they are written; text in a reference does not.
    ('=MAX(1, "2")', 2),
    ('=MIN("3", 5)', 3),
    ("=AVERAGE(1, TRUE)", 1.0),
    ('=VAR(1, "3")', 2.0),
    ("=MAX(B1:B3)", 1),
    ("=AVERAGEA(B1:B3)", 2 / 3),
    # A range that a function gives counts as its cells, as a written one does.
    ("=COUNT(OFFSET(A1, 0, 0, 4, 2))", 5),
    ("=COUNTA(INDEX(B1:B3, 0))", 3),
    ("=AVERAGE(OFFSET(A1, 1, 0, 3))", 3.0),
    ('=MAX(INDIRECT("F1:F3"))', 7),
    ("=LARGE(OFFSET(F1, 0, 0, 4), 2)", 7),
)
def test_values(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    # No values to work on.
    ("=AVERAGE()", DIV0),
    ("=AVERAGE(B2)", DIV0),
    ("=AVERAGEA(C1:C3)", DIV0),
    ("=MAX()", 0),
    ("=MIN(C1:C3)", 0),
    ("=MEDIAN(G1)", NUM),
    ("=MODE.MULT(1.5, 2.5)", NA),
    ("=MODE(C1:C3)", NA),
    ("=VAR(5)", DIV0),
    ("=STDEV.S()", DIV0),
    ("=VARP()", DIV0),
    ("=STDEV.P(C1:C3)", DIV0),
    ("=PERCENTILE(C1:C3, 0.5)", NUM),
    ("=PERCENTRANK(C1:C3, 1)", NUM),
    ("=CORREL(C1:C3, C1:C3)", DIV0),
    ("=COVARIANCE.S(1, 2)", DIV0),
    # A k or a value outside.
    ("=LARGE(F1:F4, 0)", NUM),
    ("=LARGE(F1:F4, 5)", NUM),
    ("=SMALL(F1:F4, -1)", NUM),
    ("=PERCENTILE(A1:A4, 1.01)", NUM),
    ("=PERCENTILE(C1:C3, -1)", NUM),
    ("=QUARTILE(A1:A4, 5)", NUM),
    ("=QUARTILE.EXC(A1:A4, 0)", NUM),
    ("=PERCENTILE.EXC(A1:A4, 0.1)", NUM),
    ("=PERCENTRANK(A1:A4, 5)", NA),
    ("=PERCENTRANK(A1:A4, 3, 0)", NUM),
    ("=RANK(6, F1:F4)", NA),
    ("=CORREL(A1:A4, F1:F3)", NA),
    ("=COVAR(A1:A3, A1:A4)", NA),
    # Error values given or met in a range are the answer.
    ("=AVERAGE(E1:E5)", DIV0),
    ("=MAX(E1:E5)", DIV0),
    ("=MIN(F1:F4, NA())", NA),
    ("=MEDIAN(E1:E5)", DIV0),
    ("=MODE.MULT(E1:E5)", DIV0),
    ("=LARGE(E1:E5, 1)", DIV0),
    ("=SMALL(F1:F4, NA())", NA),
    ("=RANK(5, E1:E5)", DIV0),
    ("=RANK(NA(), F1:F4)", NA),
    ("=PERCENTILE(E1:E5, 0.5)", DIV0),
    ("=PERCENTILE(A1:A4, G1)", VALUE),
    ("=STDEV(E1:E5)", DIV0),
    ("=VARPA(E1:E5)", DIV0),
    ("=CORREL(E1:E4, F1:F4)", DIV0),
    ("=COVARIANCE.P(F1:F4, E1:E4)", DIV0),
    ('=MAX(1, "x")', VALUE),
    ("=IFERROR(LARGE(F1:F4, 9), -1)", -1),
    # Wrong argument counts and the range cap stay failures.
    ("=MEDIAN()", Fails("MEDIAN requires at least 1 argument")),
    ("=MODE.MULT()", Fails("MODE.MULT requires at least 1 argument")),
    ("=LARGE(E1:E5)", Fails("LARGE requires 2 arguments")),
    ("=SMALL(E1:E5, 1, 2)", Fails("SMALL requires 2 arguments")),
    ("=RANK(1)", Fails("RANK requires 2 or 3 arguments")),
    ("=PERCENTILE(A1:A4)", Fails("PERCENTILE requires 2 arguments")),
    ("=PERCENTRANK(A1:A4)", Fails("PERCENTRANK requires 2 or 3 arguments")),
    ("=CORREL(A1:A3)", Fails("CORREL requires 2 arguments")),
    ("=COVAR(A1:A3)", Fails("COVAR requires 2 arguments")),
    ("=SUBTOTAL(1)", Fails("SUBTOTAL requires at least 2 arguments")),
    ("=AGGREGATE(1, 0)", Fails("AGGREGATE requires at least 3 arguments")),
    ("=AVERAGE(A1:A1048576, 1)", Fails("Range too large (1048576 cells); maximum is 1,000,000")),
    ("=VAR(A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
    ("=COUNT(A1:B500001)", Fails("Range too large (1000002 cells); maximum is 1,000,000")),
)
def test_error_values_and_failures(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=SUBTOTAL(109, A1:A3)", 6),
    ("=SUBTOTAL(101, A1:A4)", 2.5),
    ("=SUBTOTAL(2, B1:B3)", 1),
    ("=SUBTOTAL(3, B1:B3)", 3),
    ("=SUBTOTAL(4, F1:F4)", 9),
    ("=SUBTOTAL(6, A1:A4)", 24),
    ("=SUBTOTAL(7, 2, 4)", math.sqrt(2)),
    ("=SUBTOTAL(108, 2, 4)", 1.0),
    ("=SUBTOTAL(10, A1:A4)", 5 / 3),
    ("=SUBTOTAL(11, A1:A4)", 1.25),
    ("=SUBTOTAL(1, C1:C3)", DIV0),
    ("=SUBTOTAL(9, E1:E5)", DIV0),
    ("=SUBTOTAL(12, A1)", VALUE),
    ("=SUBTOTAL(-5, A1)", VALUE),
    ("=AGGREGATE(14, 6, A1:A4, 2)", 3),
    ("=AGGREGATE(14, 6, E1:E5, 2)", 5),
    ("=AGGREGATE(14, 0, E1:E5, 2)", DIV0),
    ("=AGGREGATE(15, 6, E1:E5, 1)", 1),
    ("=AGGREGATE(15, 6, E1:E5)", VALUE),
    ("=AGGREGATE(16, 0, A1:A4, 0.5)", 2.5),
    ("=AGGREGATE(17, 0, A1:A4, 1)", 1.75),
    ("=AGGREGATE(18, 0, A1:A4, 0.25)", 1.25),
    ("=AGGREGATE(19, 0, A1:A4, 3)", 3.75),
    ("=AGGREGATE(1, 0, A1:A4)", 2.5),
    ("=AGGREGATE(1, 2, E1:E5)", 4.5),
    ("=AGGREGATE(1, 0, C1:C3)", DIV0),
    ("=AGGREGATE(2, 0, B1:B3)", 1),
    ("=AGGREGATE(3, 0, B1:B3, C1:C3)", 3),
    ("=AGGREGATE(3, 7, E1:E5)", 4),
    ("=AGGREGATE(4, 3, E1:E5)", 9),
    ("=AGGREGATE(5, 6, E1:E5)", 1),
    ("=AGGREGATE(6, 0, A1:A4)", 24),
    ("=AGGREGATE(7, 6, 2, 4)", math.sqrt(2)),
    ("=AGGREGATE(9, 0, A1:A4)", 10),
    ("=AGGREGATE(9, 1, E1:E5)", DIV0),
    ("=AGGREGATE(11, 0, A1:A4)", 1.25),
    ("=AGGREGATE(12, 0, A1:A4)", 2.5),
    ("=AGGREGATE(13, 0, 1, 2, 2)", 2),
    ("=AGGREGATE(20, 0, A1)", VALUE),
    ("=AGGREGATE(1, 8, A1)", VALUE),
    ('=AGGREGATE(1, "x", A1)', VALUE),
    ("=AGGREGATE(13, 0, A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
)
def test_function_numbers(vm, formula, expected):
    check(vm, formula, expected)


def test_single_ranges_over_the_whole_sheet_read_the_stored_cells():
    # Every row, and the columns before the formula's own: its cell would be a cycle.
    vm = fill(vantrel.Vm(), {"A1": 1, "B2": 2.5, "CU1048576": 10, "C3": "text"})
    check(vm, "=AVERAGE(A1:CU1048576)", 13.5 / 3)
    check(vm, "=MAX(CU1048576:A1)", 10)
    check(vm, "=MIN(A1:CU1048576)", 1)


