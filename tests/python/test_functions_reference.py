"""Reference worksheet functions through set_cell_formula: ROW, COLUMN, ADDRESS, OFFSET and INDIRECT.
Each case gives a value (of exactly that Python type) or the ValueError message of a failure."""
import pytest

import vantrel
from formula_cases import Fails, cases, check, fill
from vantrel import ExcelError

REF = ExcelError("#REF!")
VALUE = ExcelError("#VALUE!")

SHEET = {"A1": 1, "B1": "one", "B2": "two", "C2": 2.5, "C3": "C3", "A1048576": "last row"}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


@cases(
    # No argument: the formula's own cell; one that is not a reference gives 1.
    ("=ROW()", 10_000),
    ("=COLUMN()", 100),
    ("=ROW(5)", 1),
    ("=COLUMN(\"C7\")", 1),
    ("=ROW(C7)", 7),
    ("=COLUMN(C7)", 3),
    ("=ROW($C$7)", 7),
    ("=COLUMN(XFD1)", 16384),
    ("=ROW(A1048576)", 1048576),
    ("=ROW(A1048577)", ExcelError("#NAME?")),
    # A range gives its corner written first.
    ("=ROW(B2:D9)", [2, 3, 4, 5, 6, 7, 8, 9]),
    ("=ROW(D9:B2)", [2, 3, 4, 5, 6, 7, 8, 9]),
    ("=COLUMN(D9:B2)", [2, 3, 4]),
    # Further arguments are never evaluated; a non-reference first one is, for its failures.
    ("=ROW(A1, 1/0, 1+\"x\")", 1),
    ("=COLUMN(1, 2)", 1),
    ("=ROW(1+\"x\")", VALUE),
    ("=COLUMN(A1:B2+1)", 1),
)
def test_row_and_column(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=ADDRESS(1, 1)", "$A$1"),
    ("=ADDRESS(5, 28, 1)", "$AB$5"),
    ("=ADDRESS(5, 28, 2)", "AB$5"),
    ("=ADDRESS(5, 28, 3)", "$AB5"),
    ("=ADDRESS(1, 27, 4)", "AA1"),
    ("=ADDRESS(3, 2, 0)", VALUE),
    ("=ADDRESS(3, 2, -1)", VALUE),
    ("=ADDRESS(2, 3, 2, FALSE, 7)", "'7'!R2C[3]"),
    ("=ADDRESS(2, 3, 1, 1/0, 1+\"x\")", ExcelError("#DIV/0!")),
    ("=ADDRESS(1, 702)", "$ZZ$1"),
    ("=ADDRESS(1, 703)", "$AAA$1"),
    ("=ADDRESS(2.9, 1.9)", "$A$2"),
    # Nothing is checked against the grid; coordinates are unsigned 32-bit.
    ("=ADDRESS(0, 1)", VALUE),
    ("=ADDRESS(5, 0)", VALUE),
    ("=ADDRESS(-3, 4294967296)", VALUE),
    ("=ADDRESS(1, \"x\")", VALUE),
    ("=ADDRESS(1, 1, 1/0)", ExcelError("#DIV/0!")),
    ("=ADDRESS(1)", Fails("ADDRESS requires 2 to 5 arguments")),
)
def test_address(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=OFFSET(A1, 1, 1)", "two"),
    ("=OFFSET(B2, -1, 0)", "one"),
    ("=OFFSET(B2, 0, 1)", 2.5),
    ("=OFFSET(B2, 0.9, -0.9)", "two"),
    ("=OFFSET(B2, -2, 0)", REF),
    ("=OFFSET(B2, 0, -2)", REF),
    ("=OFFSET(B2, 5, 5)", 0),  # a blank cell, which the formula shows as 0
    # The grid's last row and column are the edge: one past them is #REF!.
    ("=OFFSET(B2, 1048574, 16382)", 0), ("=OFFSET(B2, 1048575, 0)", REF), ("=OFFSET(B2, 0, 16383)", REF),
    ("=SUM(OFFSET(B2, 0, 0, 1048576, 1))", REF),
    # A range moves as a whole and keeps its size unless a height and width are given; one cell of it
    # is a value, several #VALUE!; arguments after the width are never evaluated.
    ("=OFFSET(A1:D4, 1, 2, 1, 1)", 2.5),
    ("=OFFSET(A1:D4, 1, 2)", [2.5, 0, 0, 0, 'C3', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
    ("=OFFSET(B2:B2, 0, 0, 2, 2)", ['two', 2.5, 0, 'C3']),
    ("=OFFSET(D4:A1, -1, -1)", REF),  # the rectangle A1:D4, whichever corner is written first
    ("=OFFSET(A1, 1, 1, 0, 1)", REF),
    ("=OFFSET(A1, 1, 1, 1, 1, 1/0, 1+\"x\")", "two"),
    # Targets beyond the 32-bit rows and columns are #REF!.
    ("=OFFSET(A1, 1048575, 0)", "last row"),
    ("=OFFSET(A1, 4294967295, 0)", REF),
    ("=OFFSET(A1, 0, 99999999999999999999)", REF),
    ("=OFFSET(A1, -99999999999999999999, 0)", REF),
    ("=OFFSET(5, 1, 1)", VALUE),
    ("=OFFSET(1/0, 1, 1)", ExcelError("#DIV/0!")),
    ("=OFFSET(A1, \"x\", 1)", VALUE),
    ("=OFFSET(A1, 1)", Fails("OFFSET requires at least 3 arguments")),
)
def test_offset(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=INDIRECT(\"B2\")", "two"),
    ("=INDIRECT(\"c2\")", 2.5),
    ("=INDIRECT(\"  B2 \")", "two"),
    ("=INDIRECT(\"B2:C3\")", ['two', 2.5, 0, 'C3']),  # several cells where one value is needed
    ("=INDIRECT(\"C3:B2\")", ['two', 2.5, 0, 'C3']),
    ("=INDIRECT(\"C3:C3\")", "C3"),
    ("=INDIRECT(\"B\"&1)", "one"),
    ("=INDIRECT(C3)", "C3"),
    ("=INDIRECT(\"A0\")", REF),
    ("=INDIRECT(\"A1048576\")", "last row"),
    # Every "$" is dropped before the address is read.
    ("=INDIRECT(\"$B$2\")", "two"),
    ("=INDIRECT(\"b$2\")", "two"),
    ("=INDIRECT(\"$B$2:$B$2\")", "two"),
    ("=INDIRECT(\"B2\", TRUE, 1/0)", Fails("INDIRECT requires 1 or 2 arguments")),
    ("=INDIRECT(5)", REF),
    ("=INDIRECT(TRUE)", REF),
    ("=INDIRECT(Z99)", REF),
    ("=INDIRECT(1/0)", ExcelError("#DIV/0!")),
    ("=INDIRECT(\"Sheet1!A1\")", Fails("cross-sheet formula evaluation is not supported yet")),
    ("=INDIRECT(\" $B#2\")", REF),
    ("=INDIRECT(\"\")", REF),
    ("=INDIRECT(\"A4294967296\")", REF),
    ("=INDIRECT()", Fails("INDIRECT requires 1 or 2 arguments")),
)
def test_indirect(vm, formula, expected):
    check(vm, formula, expected)
