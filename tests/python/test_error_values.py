"""Formulas answer with Excel's error values where Excel does, and never fail for them: operators over text,
division by zero, a range where one value is needed, ranges built by OFFSET, INDIRECT and INDEX, lookups,
references, dates and times, the number and date readers and LAMBDA. Each case goes through set_cell_formula,
recalculate of a workbook loaded from a file, and the saved file read back by openpyxl (an error as t="e")."""
import datetime
import zipfile

import openpyxl
import pytest

from formula_cases import DIV0, NA, NUM, REF, VALUE, cell as address, same
from vantrel import ExcelError, Vm, load_workbook


# A1 a text, A2:C2 a row of numbers, A3 a numeric text, A4 TRUE; B5:D5 a one-row range; D1:E3 a table of
# keys and values; F1:F3 a one-column range.
SHEET = {
    "A1": "abc", "A2": 10, "B2": 20, "C2": 30, "A3": "5", "A4": True,
    "B5": 7, "C5": 8, "D5": 9,
    "D1": "x", "D2": "y", "D3": "z", "E1": 1, "E2": 2, "E3": 3,
    "F1": 1, "F2": 2, "F3": 3,
}
COLUMN = 20  # T: where a case without a cell of its own is written, one row each


def at(where, formula, expected):
    """A case that must stand in a given cell (implicit intersection reads the formula's own row or column)."""
    return (formula, expected, where)


OPERATORS = [
    ('="a"+1', VALUE), ("=A1*2", VALUE), ("=-A1", VALUE), ('=-"5"', -5), ("=-A3", -5), ("=A3*2", 10),
    ("=-A4", -1), ('="a"*"b"', VALUE), ("=1/0", DIV0), ("=A2/G1", DIV0), ("=A2/(A2-10)", DIV0), ('=1/0+"a"', DIV0),
    ("=-NA()", NA), ('=IFERROR("a"+1,0)', 0), ("=ISERROR(-A1)", True), ('=A1&1', "abc1"), ("=SUM(A1*2,1)", VALUE),
]
# A typed formula takes ranges whole wherever it stands (a loaded ordinary formula intersects them).
INTERSECTION = [
    at("J2", "=F1:F3*2", [2, 4, 6]), at("J9", "=F1:F3*2", [2, 4, 6]), at("C20", "=B5:D5*2", [14, 16, 18]),
    at("J20", "=B5:D5*2", [14, 16, 18]), at("K3", "=F1:F3", [1, 2, 3]), at("M3", "=SUM(F1:F3)*F1:F3", [6, 12, 18]),
    at("N2", "=ABS(F1:F3)", [1, 2, 3]), at("O2", "=A1:B2*2", [VALUE, 0, 20, 40]),
    at("P2", "=OFFSET(F1,0,0,3,1)*10", [10, 20, 30]), at("Q2", '=INDIRECT("F1:F3")+1', [2, 3, 4]),
]
# The same formulas stored as ordinary formulas of a file intersect each range with the formula's own row
# or column, as Excel evaluates such a file.
LOADED = {
    "J2": 4, "J9": VALUE, "C20": 16, "J20": VALUE, "K3": 3, "M3": 18, "N2": 2, "O2": VALUE, "P2": 20, "Q2": 3,
}

BUILT_RANGES = [
    ("=VLOOKUP(10,OFFSET(A1,1,0,1,3),3,FALSE)", 30), ('=VLOOKUP("y",INDIRECT("D1:E3"),2,FALSE)', 2),
    ("=HLOOKUP(20,OFFSET(A2,0,0,1,3),1,FALSE)", 20), ("=INDEX(OFFSET(D1,0,0,3,2),2,2)", 2),
    ('=MATCH("z",INDIRECT("D1:D3"),0)', 3), ("=LOOKUP(2,OFFSET(E1,0,0,3,1),OFFSET(D1,0,0,3,1))", "y"),
    ('=XLOOKUP("z",INDIRECT("D1:D3"),OFFSET(E1,0,0,3,1))', 3), ("=VLOOKUP(2,INDEX(D1:E3,0,2),1,FALSE)", 2),
    ('=VLOOKUP(1,INDIRECT("nowhere"),2)', REF), ("=VLOOKUP(1,OFFSET(A1,-1,0),1)", REF), ("=INDEX(SEQUENCE(3),2)", 2),
    ("=VLOOKUP(1,SEQUENCE(3),1)", VALUE), ("=VLOOKUP(1,NA(),1)", NA),
    ("=SUM(BYROW(OFFSET(E1,0,0,3,2),LAMBDA(r,SUM(r))))", 12), ('=BYCOL(INDIRECT("nowhere"),LAMBDA(c,1))', REF),
]
LOOKUPS = [
    ('=VLOOKUP("q",D1:E3,2,FALSE)', NA), ('=HLOOKUP("q",D1:E3,2,FALSE)', NA), ('=MATCH("q",D1:D3,0)', NA),
    ('=XLOOKUP("q",D1:D3,E1:E3)', NA), ('=XMATCH("q",D1:D3)', NA), ('=LOOKUP("a",D1:D3)', NA),
    ('=CHOOSE(4,"a","b","c")', VALUE), ('=CHOOSE(0,"a")', VALUE), ('=CHOOSE("x",1,2)', VALUE), ('=CHOOSE(2,"a","b")', "b"),
    ("=VLOOKUP(NA(),D1:E3,2)", NA), ("=VLOOKUP(1/0,D1:E3,2)", DIV0), ("=MATCH(-A1,D1:D3,0)", VALUE),
    ('=VLOOKUP("y",D1:E3,"x",FALSE)', VALUE), ('=VLOOKUP("y",D1:E3,0.5,FALSE)', VALUE), ('=INDEX(D1:E3,"x")', VALUE),
    ('=XLOOKUP(1,E1:E3,D1:D3,"none",5)', VALUE), ("=MATCH(2,E1:E3,2)", 2), ('=IFNA(VLOOKUP("q",D1:E3,2,0),"none")', "none"),
]
REFERENCES = [
    ("=OFFSET(5,1,1)", VALUE), ("=INDIRECT(5)", REF), ('=INDIRECT("zz")', REF), ("=INDIRECT(NA())", NA),
    ('=OFFSET(A1,"x",0)', VALUE), ('=SUM(OFFSET(A1,"x",0))', VALUE), ('=ROW(OFFSET(A1,"x",0))', VALUE),
    ('=ISERROR(INDIRECT("?"))', True),
]
ADDRESSES = [
    ("=ADDRESS(2,3,1,FALSE)", "R2C3"), ("=ADDRESS(2,3,4,FALSE)", "R[2]C[3]"), ("=ADDRESS(2,3,2,FALSE)", "R2C[3]"),
    ("=ADDRESS(2,3,3,FALSE)", "R[2]C3"), ('=ADDRESS(2,3,3,TRUE,"My Sheet")', "'My Sheet'!$C2"),
    ('=ADDRESS(2,3,1,TRUE,"Data")', "Data!$C$2"), ('=ADDRESS(2,3,1,FALSE,"It\'s")', "'It''s'!R2C3"),
    ("=ADDRESS(2,3,2)", "C$2"), ("=ADDRESS(1048576,16384)", "$XFD$1048576"), ("=ADDRESS(1,16385)", VALUE),
    ("=ADDRESS(0,1)", VALUE), ("=ADDRESS(1048577,1)", VALUE), ("=ADDRESS(1,1,5)", VALUE), ("=ADDRESS(1,1,0)", VALUE),
    ('=ADDRESS("x",1)', VALUE), ("=ADDRESS(1,1,1,TRUE,NA())", NA),
]
DATES = [
    ('=DATEVALUE("nope")', VALUE), ('=DATEVALUE("1/1/1987 02:00 AM")+0', 31778), ('=DATEVALUE("5-Jan-2024")+0', 45296),
    ('=DATEVALUE("January 5, 2024")+0', 45296), ('=DATEVALUE("jan 5 2024")+0', 45296), ('=DATEVALUE("Mar-2024")+0', 45352),
    ('=DATEVALUE("2024/2/30")', VALUE), ('=DATEVALUE("5-Foo-2024")', VALUE), ('=DATEVALUE(45000)', VALUE),
    ('=TIMEVALUE("10:30 PM")', 0.9375), ('=TIMEVALUE("12:00 AM")', 0.0), ('=TIMEVALUE("12:30 pm")', 0.5208333333333334),
    ('=TIMEVALUE("6 PM")', 0.75), ('=TIMEVALUE("1/1/2024 6:00 PM")', 0.75), ('=TIMEVALUE("2:24:00.5")', 0.10000578703703704),
    ('=TIMEVALUE("x")', VALUE), ('=TIMEVALUE("13:00 PM")', VALUE), ('=TIMEVALUE("10:75")', 0.46875),
    ('=DATEDIF(DATE(2024,1,2),DATE(2024,1,1),"D")', NUM), ('=DATEDIF(1,2,"Q")', NUM),
    ("=WEEKDAY(DATE(2024,1,1),11)", 1), ("=WEEKDAY(DATE(2024,1,1),12)", 7), ("=WEEKDAY(DATE(2024,1,1),13)", 6),
    ("=WEEKDAY(DATE(2024,1,1),16)", 3), ("=WEEKDAY(DATE(2024,1,1),17)", 2), ("=WEEKDAY(1,18)", NUM), ("=WEEKDAY(1,4)", NUM),
    ('=YEAR("x")', VALUE), ('=YEAR("2024-03-05")', 2024), ('=MONTH("5-Mar-2024")', 3), ("=DAY(NA())", NA),
    ('=DATE("x",1,1)', VALUE), ("=YEAR(A1)", VALUE), ("=NETWORKDAYS.INTL(1,10,99)", NUM),
    ("=WORKDAY(DATE(2024,1,1),1,NA())", NA), ('=WORKDAY(DATE(2024,1,1),"x")', VALUE),
    ('=VALUE("50%")', 0.5), ('=VALUE("abc")', VALUE), ('=VALUE(" 5 ")', 5), ('=VALUE("$1,234.50")', 1234.5),
    ('=VALUE("(5)")', -5), ('=VALUE("1/1/2024")', 45292), ('=VALUE("10:30 PM")', 0.9375), ("=VALUE(A4)", VALUE),
    ('=VALUE("1,2.5")', 12.5), ('=VALUE("1.5,0")', VALUE), ("=VALUE(7)", 7),
    ('=NUMBERVALUE("9%%")', 0.0009), ('=NUMBERVALUE("x")', VALUE), ('=NUMBERVALUE(" 3 000 ")', 3000),
    ('=NUMBERVALUE("1.2.3")', VALUE), ('=NUMBERVALUE("1,5.0")', 15), ('=NUMBERVALUE("1.5,0")', VALUE),
]
LAMBDAS = [
    ("=LET(f,LAMBDA(x,x+1),f(1,2))", VALUE), ("=MAP(F1:F3,5)", VALUE), ("=LET(x,1/0,x+1)", DIV0),
    ("=REDUCE(0,F1:F3,LAMBDA(a,b,a+b))", 6), ("=MAP(F1:F2,E1:E3,LAMBDA(a,b,a))", VALUE),
    ('=LET(x,"a",IFERROR(x*2,"no"))', "no"), ("=SUM(BYROW(E1:F3,LAMBDA(r,SUM(r))))", 12),
]
# Times round to the second, a Boolean is no date to EDATE and EOMONTH, day 0 is the number 0, a date joined to
# text (or given to a text function) is the text of its serial.
TIMES_AND_DATES = [
    ("=MINUTE(TIME(0,13,0))", 13), ("=SECOND(TIME(16,48,0))", 0), ("=HOUR(0.99999999)", 0), ("=MINUTE(0.5+1/86400/3)", 0),
    ("=SECOND(TIME(1,2,3)+0.4/86400)", 3), ('=MINUTE("10:30 PM")', 30), ('=HOUR(TIMEVALUE("10:30 PM"))', 22),
    ("=EDATE(TRUE,0)", VALUE), ("=YEAR(TRUE)", 1900), ("=HOUR(FALSE)", 0), ("=EOMONTH(FALSE,1)", VALUE),
    ("=DATE(1900,1,0)*1", 0), ("=DATEVALUE(\"2024-01-05\")-DATEVALUE(\"2024-01-05\")", 0),
    ('=DATE(2024,1,1)&""', "45292"), ("=LEN(DATE(2024,1,1))", 5), ('=CONCAT(DATE(2024,1,1),"x")', "45292x"),
    ('=EDATE(DATE(2024,1,31),1)&"!"', "45351!"),
]
CASES = OPERATORS + INTERSECTION + BUILT_RANGES + LOOKUPS + REFERENCES + ADDRESSES + DATES + LAMBDAS + TIMES_AND_DATES


def placed():
    """Each case with the cell it is written to: its own, or the next row of column T."""
    out = []
    for k, case in enumerate(CASES):
        formula, expected = case[0], case[1]
        where = address(case[2]) if len(case) == 3 else (k + 1, COLUMN)
        out.append((formula, expected, where))
    return out


PLACED = placed()


def sheet():
    vm = Vm()
    for where, value in SHEET.items():
        vm.set_cell(*address(where), value)
    return vm


@pytest.mark.parametrize("formula, expected, where", PLACED, ids=[f"{c[0]}@{c[2]}" for c in PLACED])
def test_set_cell_formula_stores_excels_answer(formula, expected, where):
    vm = sheet()
    vm.set_cell_formula(*where, formula)
    assert same(vm.get_cell(*where), expected), vm.get_cell(*where)


@pytest.fixture(scope="module")
def recalculated(tmp_path_factory):
    """The sheet and every case written by openpyxl, loaded, recalculated (no exception), saved again."""
    folder = tmp_path_factory.mktemp("errors")
    source = str(folder / "cases.xlsx")
    wb = openpyxl.Workbook()
    for where, value in SHEET.items():
        wb.active[where] = value
    for formula, _, (row, col) in PLACED:
        wb.active.cell(row, col, formula)
    wb.save(source)
    vm = load_workbook(source)
    vm.recalculate()
    saved = str(folder / "saved.xlsx")
    vm.save_workbook(saved)
    return vm, saved


def test_recalculate_of_a_loaded_workbook_gives_the_same_answers(recalculated):
    vm, _ = recalculated
    loaded = {address(where): value for where, value in LOADED.items()}
    wrong = [(f, vm.get_cell(*w), loaded.get(w, e)) for f, e, w in PLACED if not same(vm.get_cell(*w), loaded.get(w, e))]
    assert wrong == []


def test_the_saved_file_caches_the_answers_and_errors_as_error_cells(recalculated):
    _, saved = recalculated
    values = openpyxl.load_workbook(saved, data_only=True).active
    loaded = {address(where): value for where, value in LOADED.items()}
    wrong = []
    for formula, expected, (row, col) in PLACED:
        expected = loaded.get((row, col), expected)
        got = values.cell(row, col)
        if isinstance(expected, ExcelError):
            ok = got.data_type == "e" and got.value == expected.code
        elif isinstance(expected, str):
            ok = got.value == expected
        else:
            ok = same(got.value, expected)
        if not ok:
            wrong.append((formula, got.value, expected))
    assert wrong == []
    # The markup itself: every error answer is a cell of type "e".
    with zipfile.ZipFile(saved) as package:
        xml = package.read("xl/worksheets/sheet1.xml").decode()
    errors = sum(isinstance(loaded.get(w, expected), ExcelError) for _, expected, w in PLACED)
    assert xml.count('t="e"') == errors


CHAIN = {
    "C1": '=VLOOKUP("q",D1:E3,2,FALSE)', "C2": "=C1*2", "C3": "=IFERROR(C2,0)", "C4": '=IFNA(C1,"none")',
    "C5": "=ISNA(C2)", "C6": "=C4&C3",
}
CHAIN_VALUES = [NA, NA, 0, "none", True, "none0"]


def test_an_error_flows_down_a_chain_and_is_caught_without_an_exception(tmp_path):
    vm = sheet()
    for where, formula in CHAIN.items():
        vm.set_cell_formula(*address(where), formula)
    assert [vm.get_cell(r, 3) for r in range(1, 7)] == CHAIN_VALUES

    # The same chain from a file whose cached values are stale: the pass replaces every one of them.
    source = str(tmp_path / "chain.xlsx")
    wb = openpyxl.Workbook()
    for where, value in SHEET.items():
        wb.active[where] = value
    for where, formula in CHAIN.items():
        wb.active[where] = formula
    wb.save(source)
    loaded = load_workbook(source)
    loaded.recalculate()
    assert [loaded.get_cell(r, 3) for r in range(1, 7)] == CHAIN_VALUES
    # Once found, the key flows through again.
    loaded.set_cell(3, 4, "q")
    loaded.recalculate()
    assert [loaded.get_cell(r, 3) for r in range(1, 7)] == [3, 6, 6, 3, False, "36"]


def test_a_date_of_day_0_is_a_date_as_a_later_one_is():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=DATE(1900,1,0)")
    vm.set_cell_formula(2, 1, "=DATE(1900,1,1)")
    vm.set_cell_formula(3, 1, '=DATEVALUE("1/5/2024")')
    assert [vm.get_cell(r, 1) for r in (1, 2, 3)] == [
        datetime.date(1899, 12, 31), datetime.date(1900, 1, 1), datetime.date(2024, 1, 5)]


@pytest.mark.parametrize("formula, message", [
    ("=SUM(1", None),                      # does not parse
    ("=Sheet2!A1", "cross-sheet formula evaluation is not supported yet"),
    ('=INDIRECT("Sheet2!A1")', "cross-sheet formula evaluation is not supported yet"),
    ("=VLOOKUP(1)", "VLOOKUP requires 3 or 4 arguments"),
])
def test_only_what_does_not_parse_or_the_limits_exclude_fails(formula, message):
    vm = sheet()
    with pytest.raises(ValueError) as caught:
        vm.set_cell_formula(1, 12, formula)
    if message is not None:
        assert str(caught.value) == message
    assert vm.get_cell(1, 12) is None


def test_worksheet_function_in_vba_still_raises_1004_where_the_answer_is_an_error_value():
    vm = sheet()
    vm.run(
        """
Sub Main()
    On Error Resume Next
    x = WorksheetFunction.Match("q", Range("D1:D3"), 0)
    Range("K1").Value = Err.Number
    Err.Clear
    x = WorksheetFunction.Index(Range("E1:E3"), 5)
    Range("K2").Value = Err.Number
    Err.Clear
    Range("K3").Value = WorksheetFunction.Match("z", Range("D1:D3"), 0)
End Sub
""",
        "Main",
    )
    assert [vm.get_cell(r, 11) for r in (1, 2, 3)] == [1004, 1004, 3]
