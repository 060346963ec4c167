"""Ordinary formulas of files and of VBA's .Formula intersect as Excel did before dynamic arrays: a range
meeting an operator or a one-value parameter gives the cell in the formula's own row or column (else
#VALUE!), inside SUM and the other aggregates too, while reference and array parameters take it whole.
Typed formulas keep arrays, and save as array formulas where their answer needs them. Then the functions
whose arguments Excel lifts over arrays otherwise than one element of every argument at a time."""
import math
from datetime import date

import openpyxl
import pandas as pd
import pytest
from openpyxl.worksheet.formula import ArrayFormula

import vantrel
from vantrel import ExcelError

VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")

# A1:A4 names, B1:B4 amounts, C1:C4 counts; each formula stands in column E of these rows: rows 1 to 3
# cross the ranges, rows 6 and 8 do not (B2:B4 is not crossed by row 1 either).
DATA = [("x", 1, 2), ("y", 10, 3), ("x", 100, 4), ("z", 1000, 5)]
ROWS = [1, 2, 3, 6, 8]


def every(value):
    return [value] * len(ROWS)


# (formula, its value in each row of ROWS), by the rule above. LibreOffice's recalculation gives the same
# in every row for each formula but those marked "not LibreOffice": it lacks LET and XLOOKUP, does not take
# INDEX's array whole, and cuts N's range to one cell, where Excel's cached values show the first cell.
LEGACY = [
    ('=SUM((A1:A4="x")*B1:B4)', [1, 0, 100, VALUE, VALUE]),
    ('=SUM(IF(A1:A4="x",B1:B4))', [1111, 0, 1111, VALUE, VALUE]),  # IF gives the range, SUM takes it whole
    ("=SUM(B2:B4*C2:C4)", [VALUE, 30, 400, VALUE, VALUE]),
    ('=MAX(IF(A1:A4<>"x",B1:B4))', [0, 1000, 0, VALUE, VALUE]),
    ("=SUM(LEN(A1:A4))", [1, 1, 1, VALUE, VALUE]),
    ("=AND(B1:B4>5)", [False, True, True, VALUE, VALUE]),
    ('=COUNT(IF(A1:A4="x",B1:B4))', [4, 1, 4, 0, 0]),  # FALSE given directly counts, an error does not
    ('=TEXTJOIN(",",TRUE,IF(B1:B4>5,A1:A4,"-"))', ["-", "x,y,x,z", "x,y,x,z", VALUE, VALUE]),
    ('=CONCAT(A1:A4&"!")', ["x!", "y!", "x!", VALUE, VALUE]),
    ("=CONCAT(A1:A4)", every("xyxz")),
    ("=SUM(B1:B4,C1:C4*2)", [1115, 1117, 1119, VALUE, VALUE]),
    ("=AVERAGE(B1:B4/C1:C4)", [0.5, 10 / 3, 25, VALUE, VALUE]),
    ("=MEDIAN(B1:B4-1)", [0, 9, 99, VALUE, VALUE]),
    ("=B1:B4*2", [2, 20, 200, VALUE, VALUE]),
    ("=C2:C4", [VALUE, 3, 4, VALUE, VALUE]),
    ("=ISNUMBER(B1:B4)", [True, True, True, False, False]),
    # Reference and array parameters take the range whole in every row.
    ("=SUM(CHOOSE(2,B1:B4,C1:C4))", every(14)),
    ("=SUM(ROW(B1:B4))", every(10)),
    ('=SUMPRODUCT((A1:A4="x")*B1:B4)', every(101)),
    ('=INDEX(B1:B4,MATCH(1,(A1:A4="x")*(B1:B4>5),0))', every(100)),
    ('=LOOKUP(2,1/(A1:A4="x"),B1:B4)', every(100)),
    ('=AGGREGATE(14,6,B1:B4/(A1:A4="x"),1)', every(100)),
    ("=CORREL(B1:B4*1,C1:C4)", every(0.824140716620699)),
    ("=SUM(INDEX(B1:B4*2,0))", every(2222)),  # not LibreOffice
    ("=LET(a,B1:B4*2,SUM(a))", every(2222)),  # not LibreOffice
    ("=XLOOKUP(10,B1:B4*1,A1:A4)", every("y")),  # not LibreOffice
    ("=N(B1:B4)", every(1)),  # not LibreOffice
]

# The functions newer than Excel 2007 as Excel writes them into a file.
PREFIXED = {"TEXTJOIN(": "_xlfn.TEXTJOIN(", "CONCAT(": "_xlfn.CONCAT(", "AGGREGATE(": "_xlfn.AGGREGATE(",
            "XLOOKUP(": "_xlfn.XLOOKUP(", "LET(a,B1:B4*2,SUM(a))": "_xlfn.LET(_xlpm.a,B1:B4*2,SUM(_xlpm.a))"}


def as_written(formula):
    for plain, prefixed in PREFIXED.items():
        formula = formula.replace(plain, prefixed)
    return formula


def same(got, expected):
    """Equal values of one kind (TRUE is not 1), numbers to 12 digits."""
    if isinstance(got, list) or isinstance(expected, list):
        return isinstance(got, list) and len(got) == len(expected) and all(map(same, got, expected))
    if isinstance(got, bool) or isinstance(expected, bool) or not isinstance(expected, (int, float)):
        return type(got) is type(expected) and got == expected
    return isinstance(got, (int, float)) and math.isclose(got, expected, rel_tol=1e-12)


def data_sheet(sheet):
    for row, values in enumerate(DATA, start=1):
        for col, value in enumerate(values, start=1):
            sheet.cell(row, col, value)


def data_vm():
    vm = vantrel.Vm()
    vm.set_range("A1:C4", [list(values) for values in DATA])
    return vm


def test_ordinary_formulas_written_by_openpyxl_intersect_through_load_recalculation_and_save(tmp_path):
    book = openpyxl.Workbook()
    sheet = book.active
    data_sheet(sheet)
    for k, (formula, _) in enumerate(LEGACY):
        for row in ROWS:
            sheet.cell(row, 5 + k, as_written(formula))
    book.save(tmp_path / "in.xlsx")

    vm = vantrel.load_workbook(str(tmp_path / "in.xlsx"))
    vm.recalculate()
    for k, (formula, expected) in enumerate(LEGACY):
        got = [vm.get_cell(row, 5 + k) for row in ROWS]
        assert same(got, expected), (formula, got)

    vm.save_workbook(str(tmp_path / "out.xlsx"))
    cached = openpyxl.load_workbook(tmp_path / "out.xlsx", data_only=True).active
    frame = pd.read_excel(tmp_path / "out.xlsx", header=None, engine="openpyxl")
    for k, (formula, expected) in enumerate(LEGACY):
        for row, value in zip(ROWS, expected):
            shown = cached.cell(row, 5 + k).value
            read = frame.iat[row - 1, 4 + k]
            if isinstance(value, ExcelError):
                assert shown == value.code and pd.isna(read), (formula, row)
            elif isinstance(value, (bool, str)):
                assert shown == value and read == value, (formula, row)
            else:
                assert shown == pytest.approx(value) and read == pytest.approx(value), (formula, row)
    # Still ordinary formulas: no array formula was made of them.
    assert not any(isinstance(c.value, ArrayFormula) for r in openpyxl.load_workbook(tmp_path / "out.xlsx").active for c in r)


def test_vba_formula_intersects_inside_aggregates():
    vm = data_vm()
    vm.run('Sub T()\n Range("E1:E8").Formula = "=SUM(($A$1:$A$4=""x"")*$B$1:$B$4)"\nEnd Sub', "T")
    assert [vm.get_cell(row, 5) for row in ROWS] == [1, 0, 100, VALUE, VALUE]
    vm.recalculate()
    assert [vm.get_cell(row, 5) for row in ROWS] == [1, 0, 100, VALUE, VALUE]


# Typed formulas keep arrays everywhere; one whose answer needs them is saved as an array formula, so that
# Excel, and this engine loading the file, answer as it did.
@pytest.mark.parametrize(
    "formula, typed, array_formula",
    [
        ('=SUM((A1:A4="x")*B1:B4)', 101, True),
        ("=SUM(LEN(A1:A4))", 4, True),  # a range in a one-value parameter
        ('=SUM(IF(A1:A4="x",B1:B4))', 101, True),
        ("=N(B1:B4)", 1, True),  # over-marked: alike in either context, kept safe
        # A reference a function builds, meeting an operator or a one-value parameter inside SUM.
        ("=SUM(OFFSET(B1,0,0,4,1)*2)", 2222, True),
        ("=SUM(LEN(INDEX(A1:B4,0,1)))", 4, True),
        ('=COUNT(1/INDIRECT("B1:B4"))', 4, True),
        ("=LET(a,OFFSET(B1,0,0,4,1),SUM(a*2))", 2222, True),
        ("=SUM(OFFSET(B1,0,0,4,1))", 1111, False),
        ("=SUM(B1:B4)", 1111, False),
        ("=SUM(IF(A1>0,B1:B4,C1:C4))", 1111, False),  # IF passes the range whole to SUM
        ("=VLOOKUP(\"y\",A1:B4,2,FALSE)", 10, False),
        ('=COUNTIF(A1:A4,"x")+SUMPRODUCT(B1:B4)', 1113, False),
        ("=IFERROR(INDEX(B1:B4,2),0)", 10, False),
        ("=DMAX(A1:C4,2,A1:A2)+DMIN(A1:C4,2,A1:A2)", 20, False),  # the database and criteria are ranges
        ('=TEXTJOIN(B1:B2,TRUE,A1:A4)', "x1y10x1z", False),  # delimiters taken in turn
    ],
)
def test_typed_formula_keeps_arrays_and_saves_as_array_formula_where_it_needs_them(tmp_path, formula, typed, array_formula):
    vm = data_vm()
    vm.set_cell_formula(8, 5, formula)
    assert vm.get_cell(8, 5) == typed
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert isinstance(openpyxl.load_workbook(tmp_path / "out.xlsx").active["E8"].value, ArrayFormula) == array_formula
    back = vantrel.load_workbook(str(tmp_path / "out.xlsx"))
    back.recalculate()
    assert back.get_cell(8, 5) == typed


# Typed formulas: an aggregate takes whole the array a one-value function gives over an array, including
# the values of the references INDEX and OFFSET build one per element.
@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=SUM(INDEX(B1:B4,C1:C2-1))", 11),
        ("=MAX(INDEX(B1:B4,SEQUENCE(2)))", 10),
        ("=SUM(OFFSET(B1,C1:C2-2,0))", 11),
        ('=TEXTJOIN(",",TRUE,INDEX(A1:A4,C1:C2-1))', "x,y"),
        ("=GCD(C1:C4*2)", 2),
        ("=LCM(C1:C4*1)", 60),
        ("=GCD(SEQUENCE(3)*2,C3)", 2),
    ],
)
def test_typed_aggregates_take_arrays_given_by_one_value_functions(formula, expected):
    vm = data_vm()
    vm.set_cell_formula(8, 5, formula)
    assert vm.get_cell(8, 5) == expected


# ---- the element-wise list

# A1:C1 numbers, A2:C2 dates (serials), A3:C3 rates, A4:D4 cash flows, A5:C5 texts; E1:G2 a block.
ELEMENT_DATA = {
    "A1:C1": [[1, 2, 3]],
    "A2:C2": [[40000, 40031, 40100]],  # 2009-07-06, 2009-08-06, 2009-10-14
    "A3:C3": [[0.1, 0.5, 0.9]],
    "A4:D4": [[-100, 30, 40, 50]],
    "A5:C5": [["a", "b", "c"]],
    "E1:G2": [[1, 2, 3], [4, 0, 6]],
}


def element_vm():
    vm = vantrel.Vm()
    for ref, rows in ELEMENT_DATA.items():
        vm.set_range(ref, rows)
    return vm


IRR_OF_FLOWS = 0.08896339469334992  # IRR(-100, 30, 40, 50)


@pytest.mark.parametrize(
    "formula, expected",
    [
        # The functions Excel refuses a range of several cells in a one-value argument: #VALUE!, never
        # applied to each cell; an array (+A2:C2 is the cells' values) they still take element by element.
        ("=EDATE(A2:C2,1)", VALUE),
        ("=EDATE(+A2:C2,1)", [date(2009, 8, 6), date(2009, 9, 6), date(2009, 11, 14)]),
        ("=EDATE(A2,A1:C1)", VALUE),
        ("=EOMONTH(A2:C2,0)", VALUE),
        ("=EOMONTH(+A2:C2,0)", [date(2009, 7, 31), date(2009, 8, 31), date(2009, 10, 31)]),
        ("=WEEKNUM(A2:C2)", VALUE),
        ("=WEEKNUM(+A2:C2)", [28, 32, 42]),
        ("=MROUND(A1:C1,2)", VALUE),
        ("=MROUND(+A1:C1,2)", [2, 2, 4]),
        ("=MROUND(OFFSET(A1,0,0,1,2),2)", VALUE),  # a range a function builds too
        ("=XNPV(A3:B3,A4:C4,A2:C2)", VALUE),
        ("=XIRR(A4:C4,A2:C2,A3:B3)", VALUE),
        ("=EDATE(A2:A2,1)", date(2009, 8, 6)),  # one cell is one value
        # N reads the first cell of a range of several.
        ("=N(A1:C1)", 1),
        ("=N(A5:C5)", 0),
        ("=N(+A1:C1)", [1, 2, 3]),
        # A range in the one-value argument lifts over that argument only; the values stay whole.
        ("=NPV(A3:C3,A4:D4)", [-1.912437675022204, -31.604938271604937, -34.65289554254495]),
        ("=IRR(A4:D4,A3:B3)", [IRR_OF_FLOWS, IRR_OF_FLOWS]),
        ("=LARGE(A4:D4,A1:C1)", [50, 40, 30]),
        ("=SMALL(A4:D4,A1:C1)", [-100, 30, 40]),
        ("=PERCENTILE(A4:D4,A3:C3)", [-61, 35, 47]),
        ("=QUARTILE(A4:D4,A1:C1)", [-2.5, 35, 42.5]),
        ("=PERCENTILE.INC(A4:D4,A3:C3)", [-61, 35, 47]),
        # FILTER with one row as wide as the data keeps columns; any other shape is #VALUE!.
        ("=FILTER(E1:G2,E1:G1>1)", [2, 3, 0, 6]),
        ("=INDEX(FILTER(E1:G2,E1:G1>1),2,1)", 0),
        ("=FILTER(E1:G2*1,E1:G1<>2)", [1, 3, 4, 6]),
        ("=FILTER(E1:G2,E1:E2>1)", [4, 0, 6]),
        ("=FILTER(E1:G1,E1:G1>5,\"none\")", "none"),
        ("=FILTER(E1:G2,E1:F1>1)", VALUE),
        ('=SWITCH(E1:G1,1,"one",2,"two","other")', ["one", "two", "other"]),
        ('=SWITCH(E1:G1,1,"one",2,"two")', ["one", "two", NA]),
        # TOCOL and TOROW of an array, scanned by row or by column.
        ("=TOCOL(E1:G2*1)", [1, 2, 3, 4, 0, 6]),
        ("=TOCOL(E1:G2*1,0,TRUE)", [1, 4, 2, 0, 3, 6]),
        ("=INDEX(TOCOL(E1:G2*1,0,TRUE),2,1)", 4),
        ("=INDEX(TOROW(E1:G2,0,TRUE),1,2)", 4),
        ("=TOROW(E1:G2/E2:G2,2,TRUE)", [0.25, 1, 0.5, 1]),
        # Error values sort after Booleans ascending and before everything descending; blanks stay last.
        ("=SORT(TOCOL(1/E1:G2))", [1 / 6, 0.25, 1 / 3, 0.5, 1, DIV0]),
        ("=SORT(TOCOL(1/E1:G2),1,-1)", [DIV0, 1, 0.5, 1 / 3, 0.25, 1 / 6]),
        ("=SORT(IF(E1:E2>1,TRUE,1/(E1:E2-1)),1,-1)", [DIV0, True]),
        # UNIQUE by columns of an array.
        ("=UNIQUE(E1:G2*0,TRUE)", [0, 0]),
        ("=UNIQUE(TOROW(E1:G2*0+E1:E2),TRUE)", [1, 4]),
        ("=UNIQUE(E1:G2>=1,TRUE)", [True, True, True, False]),
        # SUBSTITUTE and ERROR.TYPE over a 2-D array keep its rows and columns.
        ('=SUBSTITUTE(E1:G2&"x","x","y")', ["1y", "2y", "3y", "4y", "0y", "6y"]),
        ('=INDEX(SUBSTITUTE(E1:G2&"x","x","y"),2,3)', "6y"),
        ("=ERROR.TYPE(E1:G2/E2:G2)", [NA, 2, NA, NA, 2, NA]),
        ("=INDEX(ERROR.TYPE(E1:G2/E2:G2),2,2)", 2),
    ],
)
def test_element_wise_functions_give_excels_arrays(formula, expected):
    vm = element_vm()
    vm.set_cell_formula(10, 10, formula)
    got = vm.get_cell(10, 10)
    assert same(got, expected), got
