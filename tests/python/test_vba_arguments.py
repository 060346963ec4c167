"""What a macro names is done or refused by name: Sort's keys, PasteSpecial's Operation, SkipBlanks and
Transpose, the arguments of AutoFilter, Protect, Insert and the steps, With over every object it holds, and the
values of "&", Date arithmetic and Format's text codes."""
import datetime
import re

import openpyxl
import pytest

from vantrel import ExcelError, Vm
from vba_helpers import evaluate, failure, run, variables, with_sheets

# ---- Range.Sort


@pytest.fixture
def staff():
    vm = Vm()
    vm.set_range("A1:C7", [["name", "dept", "amt"], ["b", "x", 3], ["a", "y", 1], ["c", "x", 1], ["d", "y", 3],
                           ["e", "x", 2], ["f", "y", 1]])
    return vm


def names(vm):
    return [row[0] for row in vm.get_range("A2:A7")]


@pytest.mark.parametrize(
    "statement, order",
    [
        # The second and third keys order the rows the keys before them leave tied.
        ('Range("A2:C7").Sort Key1:=Range("B2"), Order1:=xlAscending, Key2:=Range("C2"), Order2:=xlDescending',
         ["b", "e", "c", "d", "a", "f"]),
        ('Range("A2:C7").Sort Key1:=Range("B2"), Key2:=Range("C2"), Order2:=xlDescending, Key3:=Range("A2"), '
         'Order3:=xlDescending', ["b", "e", "c", "d", "f", "a"]),
        # A key of several cells sorts by its column; by place as by name.
        ('Range("A1:C7").Sort Key1:=Range("C2:C7"), Header:=xlYes', ["a", "c", "f", "e", "b", "d"]),
        ('Range("A1:C7").Sort Range("C1"), xlAscending, Header:=xlYes', ["a", "c", "f", "e", "b", "d"]),
        # Keys as range variables, Cells and texts; Order as its number.
        ('Set k = Range("C1")\nRange("A1:C7").Sort Key1:=k, Order1:=2, Header:=xlYes', ["b", "d", "e", "a", "c", "f"]),
        ('Range("A1:C7").Sort Key1:=Cells(1, 2), Key2:="A1", Order2:=xlDescending, Header:=xlYes',
         ["e", "c", "b", "f", "d", "a"]),
        # xlGuess takes a row of texts over numbers for a header.
        ('Range("A1:C7").Sort Key1:=Range("C1"), Header:=xlGuess', ["a", "c", "f", "e", "b", "d"]),
        # The defaults of the other parameters are what a sort here does.
        ('Range("A1:C7").Sort Key1:=Range("C1"), Header:=xlYes, OrderCustom:=1, MatchCase:=False, '
         'Orientation:=xlTopToBottom, SortMethod:=xlPinYin, DataOption1:=xlSortNormal', ["a", "c", "f", "e", "b", "d"]),
        ('With Range("A1:C7")\n.Sort Key1:=.Range("C1"), Key2:=.Range("A1"), Order2:=xlDescending, Header:=xlYes\n'
         'End With', ["f", "c", "a", "e", "d", "b"]),
    ],
)
def test_sort_keys(staff, statement, order):
    run(statement, vm=staff)
    assert names(staff) == order
    assert staff.get_cell(1, 1) == "name"


@pytest.mark.parametrize(
    "arguments, message",
    [
        ('Key4:=Range("A1")', "Sort: Key4 is not supported"),
        ('Key1:=Range("E1")', "Sort: Key1 is outside the range to sort"),
        ('Key1:=Range("A1"), Key2:=Worksheets("Other").Range("B1")', "Sort: Key2 is outside the range to sort"),
        ('Range("A1"), Key1:=Range("B1")', "Sort: Key1 is given twice"),
        ("Key1:=5", "Sort: Key1 must be a range"),
        ('Key1:=Range("A1"), Order1:=3', "Sort: Order1:=3 is not supported"),
        ('Key1:=Range("A1"), Header:=7', "Sort: Header:=7 is not supported"),
        ('Key1:=Range("A1"), MatchCase:=True', "Sort: MatchCase:=True is not supported"),
        ('Key1:=Range("A1"), Orientation:=xlSortRows', "Sort: Orientation:=2 is not supported"),
        ('Key1:=Range("A1"), DataOption2:=xlSortTextAsNumbers', "Sort: DataOption2:=1 is not supported"),
        ('Key1:=Range("A1"), Type:=1', "Sort: Type is not supported"),
    ],
)
def test_sort_refusals_change_nothing(staff, arguments, message):
    staff.set_sheet("Other")
    staff.set_sheet("sheet1")
    before = staff.cells()
    assert failure(f'Range("A1:C7").Sort {arguments}', vm=staff) == message
    assert staff.cells() == before
    got = run(f'On Error Resume Next\nRange("A1:C7").Sort {arguments}\nn = Err.Number', vm=staff).variables()
    assert got["n"] == 1004


# ---- PasteSpecial


@pytest.fixture
def sums():
    vm = Vm()
    vm.set_range("A1:A3", [[1], [None], [3]])
    vm.set_range("C1:C3", [[10], [10], [10]])
    return vm


@pytest.mark.parametrize(
    "arguments, column",
    [
        ("Operation:=xlAdd", [11, 10, 13]),
        ("Paste:=xlPasteValues, Operation:=xlPasteSpecialOperationAdd", [11, 10, 13]),
        ("xlPasteAll, xlSubtract", [9, 10, 7]),
        ("Operation:=xlMultiply", [10, 0, 30]),
        ("Operation:=xlDivide", [10, ExcelError("#DIV/0!"), 10 / 3]),
        ("Operation:=xlDivide, SkipBlanks:=True", [10, 10, 10 / 3]),
        ("Operation:=xlNone, SkipBlanks:=True", [1, 10, 3]),
        ("Operation:=xlNone", [1, None, 3]),
        ("SkipBlanks:=False, Transpose:=False", [1, None, 3]),
    ],
)
def test_paste_special_operations(sums, arguments, column):
    run(f'Range("A1:A3").Copy\nRange("C1").PasteSpecial {arguments}', vm=sums)
    assert [row[0] for row in sums.get_range("C1:C3")] == column


def test_paste_special_operation_on_texts_formulas_and_transposed(sums):
    sums.set_range("E1:G1", [[10, "t", "5"]])
    sums.set_cell(1, 2, 5)
    sums.set_cell_formula(1, 4, "=B1*2")
    sums.set_cell(2, 1, "x")
    # A copied text is pasted as it stands; a destination text stays, unless it reads as a number.
    run('Range("A1:A3").Copy\nRange("E1").PasteSpecial Operation:=xlAdd, Transpose:=True', vm=sums)
    assert sums.get_range("E1:G1") == [[11, "x", 8.0]]
    # A formula on either side makes one of both: =(B1*2)+1, and =10*(B2*2) from =H1*2 moved to C2.
    sums.set_cell(2, 2, 4)
    sums.set_cell(1, 8, 3)
    sums.set_cell_formula(1, 9, "=H1*2")
    run('Range("A1").Copy\nRange("D1").PasteSpecial Operation:=xlAdd\n'
        'Range("I1").Copy\nRange("C2").PasteSpecial Operation:=xlMultiply', vm=sums)
    assert (sums.get_cell(1, 4), sums.get_cell(2, 3)) == (11, 80)
    sums.set_cell(1, 2, 7)
    sums.set_cell(2, 2, 5)
    sums.recalculate()
    assert (sums.get_cell(1, 4), sums.get_cell(2, 3)) == (15, 100)
    # Values alone: the copied formula's value, onto a blank that counts 0.
    run('Range("I1").Copy\nRange("J1").PasteSpecial Paste:=xlPasteValues, Operation:=xlMultiply', vm=sums)
    assert sums.get_cell(1, 10) == 0


@pytest.mark.parametrize(
    "arguments, message",
    [
        ("Operation:=9", "PasteSpecial: Operation:=9 is not supported"),
        ("Bogus:=1", "PasteSpecial: Bogus is not supported"),
        ("xlPasteValues, xlNone, False, False, 1", "PasteSpecial: takes at most 4 arguments"),
    ],
)
def test_paste_special_refusals(sums, arguments, message):
    before = sums.cells()
    assert failure(f'Range("A1:A3").Copy\nRange("C1").PasteSpecial {arguments}', vm=sums) == message
    assert sums.cells() == before


# ---- With over every object it holds


def test_with_application_sets_and_reads_its_members():
    vm = Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell_formula(1, 2, "=A1*10")
    got = run("With Application\n.ScreenUpdating = False\n.Calculation = xlCalculationManual\nm = .Calculation\n"
              "End With\nCells(1, 1).Value = 5\nb = Cells(1, 2).Value\nx = Application.Calculation\n"
              "With Application\n.Calculation = xlCalculationAutomatic\n.Calculate\nEnd With\nc = Cells(1, 2).Value\n"
              "With Application.WorksheetFunction\ns = .Sum(1, 2, 3)\nEnd With\n"
              "With Application\nt = .WorksheetFunction.Max(4, 9)\nEnd With", vm=vm).variables()
    assert (got["m"], got["x"], got["b"], got["c"], got["s"], got["t"]) == (-4135, -4135, 20, 50, 6, 9)


@pytest.mark.parametrize(
    "body, message",
    [
        ("With Application\n.Foo = 1\nEnd With", "Object doesn't support this property or method"),
        ("With Application\nx = .Foo\nEnd With", "Application.foo is not supported"),
        ('With Range("A1")\nx = .Sum(1)\nEnd With', "With-block '.sum(...)' is not supported"),
        ("With ThisWorkbook\n.Saved = True\nEnd With", "With-block '.saved' is not implemented"),
        ("With ActiveWindow\nx = .Zoom\nEnd With", "With-block '.zoom' is not implemented"),
        ('With Range("A1")\n.Font.Bold = True\nEnd With', "Range property/method 'font.bold' is not implemented"),
    ],
)
def test_with_refuses_what_its_object_does_not_have(body, message):
    assert failure(body) == message


def test_with_runs_each_objects_own_statements():
    vm = with_sheets("Data")
    vm.set_range("A1:B3", [["k", "v"], [2, "x"], [1, "y"]])
    run('With Range("A1:B3")\n.Sort Key1:=.Range("A1"), Header:=xlYes\n.Copy\nEnd With\n'
        'With Range("D1")\n.PasteSpecial Transpose:=True\n.Calculate\nEnd With\n'
        'With Range("A1:B3")\n.AutoFilter Field:=2, Criteria1:="y"\nEnd With\n'
        'With Worksheets("Data")\n.Protect Password:="p"\nEnd With', vm=vm)
    assert vm.get_range("D1:F2") == [["k", 1, 2], ["v", "y", "x"]]
    assert vm.hidden_rows() == [3]
    assert failure('Worksheets("Data").Range("A1").Value = 1', vm=vm) == "Cannot edit: sheet 'Data' is protected"
    run('With Worksheets("Data")\n.Unprotect "p"\n.Name = "Done"\n.Range("A1").Value = 1\nEnd With\n'
        'With Worksheets("Done")\n.Delete\nEnd With', vm=vm)
    assert vm.sheet_names() == ["sheet1"]


# ---- Protect, Insert, AutoFilter, steps and Err.Raise: each argument honoured or refused


def test_protect_keeps_its_password():
    vm = with_sheets("Data")
    wrong = ("The password you supplied is not correct. Verify that the CAPS LOCK key is off and be sure to use the "
             "correct capitalization.")
    run('Worksheets("Data").Protect "pw", Contents:=True', vm=vm)
    assert failure('Worksheets("Data").Unprotect', vm=vm) == wrong
    assert failure('Worksheets("Data").Unprotect Password:="PW"', vm=vm) == wrong
    run('Worksheets("Data").Unprotect "pw"\nWorksheets("Data").Cells(1, 1).Value = 1', vm=vm)
    # Without its contents, or for the user alone, a protected sheet stays open to macros.
    run('Worksheets("Data").Protect Password:="pw", Contents:=False, AllowInsertingRows:=True\n'
        'Worksheets("Data").Cells(1, 1).Value = 2\nWorksheets("Data").Unprotect "pw"', vm=vm)
    assert vm.get_sheet("data") == {(1, 1): 2}


@pytest.mark.parametrize(
    "statement, message",
    [
        ('Worksheets("Data").Protect AllowInsertingRows:=True', "Protect: AllowInsertingRows:=True is not supported"),
        ('Worksheets("Data").Protect AllowSorting:=True', "Protect: AllowSorting:=True is not supported"),
        ('Worksheets("Data").Protect Passwrd:="x"', "Protect: Passwrd is not supported"),
        ("Rows(2).Insert CopyOrigin:=xlFormatFromRightOrBelow", "Insert: CopyOrigin:=1 is not supported"),
        ("Rows(2).Insert Shift:=xlShiftUp", "Insert: Shift:=-4162 is not supported"),
        ('Range("A2").EntireRow.Insert Foo:=1', "Insert: Foo is not supported"),
        ('Range("A1:B3").AutoFilter Field:=2, Criteria1:="x", Operator:=xlOr, Criteria2:="y"',
         "AutoFilter: Operator is not supported"),
        ('Range("A1:B3").AutoFilter Field:=2, Criteria1:="x", SubField:=1', "AutoFilter: SubField is not supported"),
        ('Range("A1:B3").AutoFilter Field:=2, VisibleDropDown:=False',
         "AutoFilter: VisibleDropDown:=False without Criteria1 is not supported"),
        ("Cells(1, 1).ClearContents 1", "ClearContents: takes at most 0 arguments"),
        ('Worksheets("Data").Activate 1', "Activate: takes at most 0 arguments"),
    ],
)
def test_arguments_refused_by_name(statement, message):
    vm = with_sheets("Data")
    vm.set_range("A1:B3", [["k", "v"], [1, "x"], [2, "y"]])
    before = vm.cells()
    assert failure(statement, vm=vm) == message
    assert vm.cells() == before and vm.hidden_rows() == []


def test_arguments_by_place_and_by_name():
    vm = Vm()
    vm.set_range("A1:B3", [["k", "v"], [1, "x"], [2, "y"]])
    got = run('Rows(1).Insert Shift:=xlShiftDown, CopyOrigin:=xlFormatFromLeftOrAbove\n'
              'Range("A2:B4").AutoFilter 2, "y", VisibleDropDown:=False\n'
              'Range("A1").Offset(ColumnOffset:=3, RowOffset:=1).Value = 5\n'
              'Range("E1").Resize(ColumnSize:=2).Value = 6\n'
              'On Error Resume Next\nErr.Raise Number:=513, Description:="Bad"\nn = Err.Number\nd = Err.Description',
              vm=vm).variables()
    assert vm.get_range("A2:B4") == [["k", "v"], [1, "x"], [2, "y"]]
    assert vm.hidden_rows() == [3]
    assert (vm.get_cell(2, 4), vm.get_range("E1:F1"), got["n"], got["d"]) == (5, [[6, 6]], 513, "Bad")


@pytest.mark.parametrize(
    "statement, message",
    [
        ('Range("A1").Offset(Rows:=1).Value = 1', "Named argument not found: rows"),
        ('Set r = Range("A1")\nr.Offset(1, 2, 3).Value = 1', "Range.Offset takes at most 2 arguments"),
        ('x = Range("A1").Resize(RowSize:=1, rowsize:=2).Count', "Named argument already specified: rowsize"),
        ('x = Range("A1").Address(False, RowAbsolute:=True)', "Named argument already specified: rowabsolute"),
        ("Err.Raise 513, , , , , 6", "Err.Raise takes at most 5 arguments"),
        ("Err.Raise Numbr:=513", "Named argument not found: numbr"),
        ("Worksheets.Add Where:=ActiveSheet", "Named argument not found: where"),
        ('Range("A1").Copy Dest:=Range("B1")', "Named argument not found: dest"),
        ('Range("A1").Copy Destination:=Range("B1"), destination:=Range("C1")',
         "Named argument already specified: destination"),
        ('Set r = Range("A1")\nr.Copy Range("B1"), Range("C1")', "Copy takes at most 1 argument"),
    ],
)
def test_calls_known_when_the_module_is_read_are_bound_then(statement, message):
    with pytest.raises(SyntaxError, match=f"^{re.escape(message)}"):
        run(statement)


# ---- Values: "&" with an error value, Date arithmetic, Format's text codes


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("TypeName(Date + 1)", "Date"),
        ("TypeName(1 + Date)", "Date"),
        ("TypeName(Date - 1)", "Date"),
        ("TypeName(Date - Date)", "Double"),
        ("TypeName(Date * 1)", "Double"),
        ("TypeName(Now)", "Date"),
        ("TypeName(Time)", "Date"),
        ("(Date + 1) - Date", 1.0),
        ("CDbl(Date) - CDbl(Date - 2)", 2.0),
        ("CDbl(Date + 0.25) - CDbl(Date)", 0.25),
        ('Format(Date + 0.75, "hh:nn")', "18:00"),
        ("CStr(Date + 0.5) = CStr(Date) & \" 12:00:00 PM\"", True),
    ],
)
def test_date_arithmetic(expr, expected):
    assert evaluate(expr) == expected


def test_dates_written_into_cells_are_dates(tmp_path):
    got = run('d = Date + 1\nRange("A1").Value = d\nRange("A2").Value = Date - 1\nRange("A3").Value = Now\n'
              "n = Now\nt = Date + 0.5")
    today = datetime.date.today()
    cells = got.cells()
    assert (cells[(1, 1)], cells[(2, 1)]) == (today + datetime.timedelta(days=1), today - datetime.timedelta(days=1))
    assert isinstance(cells[(3, 1)], float) and cells[(3, 1)] % 1 != 0
    assert got.variables()["t"] == datetime.datetime.combine(today, datetime.time(12))
    assert isinstance(got.variables()["n"], datetime.datetime)
    path = tmp_path / "dates.xlsx"
    got.save_workbook(str(path))
    sheet = openpyxl.load_workbook(path).active
    assert sheet["A1"].value.date() == today + datetime.timedelta(days=1)
    assert sheet["A3"].is_date and "h" in sheet["A3"].number_format.lower()
    assert failure("x = Date + 10000000") == "Overflow"


@pytest.mark.parametrize(
    "value, pattern, expected",
    [
        ('"8888888"', "(@@@)&&&-&&&&", "(   )888-8888"),
        ('"HELLO"', "<", "hello"),
        ('"This is it"', ">", "THIS IS IT"),
        ('"5551234"', "@@@-@@@@", "555-1234"),
        ('"abc"', "@@@@@", "  abc"),
        ('"abc"', "!@@@@@", "abc  "),
        ('"abc"', "&&&&&", "abc"),
        ('"abcdef"', "@@@", "abcdef"),
        ('"abcdef"', "!@@@", "abcdef"),
        ('"ab"', ">!@@-@", "AB- "),
        ('""', '@;"empty"', "empty"),
        ("123", "@@@@@", "  123"),
        ("0.5", "hh:nn", "12:00"),
        ("0.5 + 1 / 1440", "h:n", "12:1"),
    ],
)
def test_format_text_codes(value, pattern, expected):
    quoted = pattern.replace('"', '""')
    assert evaluate(f'Format({value}, "{quoted}")') == expected
