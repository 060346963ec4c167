"""A range reaches every call however it is written: WorksheetFunction and a module's Function in a cell get
its cells, a name keeps its sheet, and Paste, PasteSpecial, Sort, Name, SpecialCells, Copy and Delete act on
a literal Range, a sheet's range or rows, a variable, Selection or the object of a With alike."""
import openpyxl
import pytest

from vantrel import ExcelError, Vm
from vba_helpers import failure, run, with_sheets


def two_sheets():
    """Sheet1 (active) holds 3, 1, 2 in A1:A3 and a, b, a in B1:B3; S2 holds 30, 10, 20 in A1:A3."""
    vm = with_sheets("S2")
    vm.set_sheet("S2")
    for row, value in enumerate([30, 10, 20], start=1):
        vm.set_cell(row, 1, value)
    vm.set_sheet("Sheet1")
    for row, (number, text) in enumerate([(3, "a"), (1, "b"), (2, "a")], start=1):
        vm.set_cell(row, 1, number)
        vm.set_cell(row, 2, text)
    return vm


@pytest.mark.parametrize(
    "body, expected",
    [
        ('Set r = Range("A1:A3")\nx = WorksheetFunction.Sum(r)', 6),
        ('Dim r As Range\nSet r = Range("A1:A3")\nx = Application.WorksheetFunction.Max(r)', 3),
        ('Range("A1:A3").Select\nx = WorksheetFunction.CountA(Selection)', 3),
        ('Set r = Range("A1:A3")\nx = WorksheetFunction.Average(r)', 2),
        ('Set k = Range("B1:B3")\nx = WorksheetFunction.CountIf(k, "a")', 2),
        ('Set k = Range("B1:B3")\nSet v = Range("A1:A3")\nx = WorksheetFunction.SumIf(k, "a", v)', 5),
        ('Set r = Range("A1:A3")\nx = WorksheetFunction.Match(2, r, 0)', 3),
        ('Set prices = Range("A1:B3")\nm = WorksheetFunction.Match(1, Range("A1:A3"), 0)\n'
         "x = WorksheetFunction.Index(prices, m, 2)", "b"),
        ('Set r = Worksheets("S2").Range("A1:A3")\nx = WorksheetFunction.Sum(r)', 60),
        ('Set ws = Worksheets("S2")\nx = WorksheetFunction.Min(ws.Range("A1:A3"))', 10),
        # A range where a value is wanted reads as its value, its items as cells.
        ('Set r = Range("A1:B3")\nx = r(4)', "b"),
        ('Set r = Range("A1:B3")\nx = r(2, 2) & r(2).Value', "ba"),
        ('Set r = Range("A1:B3")\nx = r.Cells.Count + r(7).Row', 10),
        ('Set r = Range("A2")\nx = r * 10', 10),
    ],
)
def test_worksheet_functions_and_values_read_a_range_however_it_arrives(body, expected):
    assert run(body, vm=two_sheets()).variables()["x"] == expected


@pytest.mark.parametrize(
    "body, expected",
    [
        ('Set r = Range("A1:B3")\nx = r.Columns(2).Address', "$B$1:$B$3"),
        ('Set r = Range("A1:B3")\nx = r.Rows(2).Address', "$A$2:$B$2"),
        ('Set r = Range("A1:B3")\nx = r.Areas(1).Address', "$A$1:$B$3"),
        ('Set r = Range("A2:B3")\nx = r.EntireRow.Row * 100 + r.EntireRow.Rows.Count', 202),
        ('Set r = Range("A1:B3")\nx = WorksheetFunction.CountIf(r.Columns(2), "a")', 2),
        ('Set ws = Worksheets("S2")\nx = WorksheetFunction.Sum(ws.Columns(1))', 60),
        ('With Range("A1:B3")\nx = .Rows(3).Address & .EntireColumn.Count\nEnd With', "$A$3:$B$32097152"),
    ],
)
def test_steps_from_a_variable_or_with_object_read_as_they_do_in_a_statement(body, expected):
    assert run(body, vm=two_sheets()).variables()["x"] == expected


def test_a_failing_match_through_a_variable_is_still_error_1004():
    got = run('Set r = Range("A1:A3")\nOn Error Resume Next\nx = WorksheetFunction.Match(9, r, 0)\nn = Err.Number',
              vm=two_sheets()).variables()
    assert got["n"] == 1004


RANGE_FUNCTIONS = """Function Twice(c As Range)
    Twice = c.Value * 2
End Function
Function Shape(rng)
    Shape = rng.Count & "/" & rng.Cells.Count & "/" & rng.Rows.Count & "/" & rng.Row & "/" & rng.Column & "/" & rng.Address
End Function
Function Corner(rng)
    Corner = rng.Cells(2, 2).Value & rng(3) & rng(2, 1)
End Function
Function Total(rng As Range)
    For Each c In rng
        Total = Total + c.Value
    Next
End Function
Function Plain(x As Double)
    Plain = TypeName(x)
End Function
Function Kind(x)
    Kind = TypeName(x)
End Function
Function Writes(c)
    c.Value = 1
    Writes = 2
End Function
"""


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=Twice(A2)", 8),
        ("=Shape(A1:B3)", "6/6/3/1/1/$A$1:$B$3"),
        ("=Corner(A1:B3)", "644"),
        ("=Total(A1:B3)", 21),
        ("=Plain(A1)", "Double"),
        ("=Kind(A1)", "Range"),
        ("=Kind(5)", "Double"),
        # A Function so called still cannot change the workbook.
        ("=Writes(A1)", ExcelError("#VALUE!")),
    ],
)
def test_a_function_in_a_cell_receives_a_range_for_a_reference(formula, expected):
    vm = Vm()
    for row, (left, right) in enumerate([(1, 2), (4, 6), (3, 5)], start=1):
        vm.set_cell(row, 1, left)
        vm.set_cell(row, 2, right)
    quoted = formula.replace('"', '""')
    got = run(f'Range("D1").Formula = "{quoted}"\nx = Range("D1").Value', vm=vm, procedures=RANGE_FUNCTIONS)
    assert got.variables()["x"] == expected
    assert got.get_range("A1:B3") == [[1, 2], [4, 6], [3, 5]]


def test_a_name_the_macro_defines_keeps_its_sheet():
    vm = two_sheets()
    got = run('Range("A1:A3").Name = "Amt"\nWorksheets("S2").Activate\nRange("Amt").Value = 7\n'
              'x = WorksheetFunction.Sum(Range("Amt"))\ny = Range("Amt").Cells(2, 1).Value\n'
              'For Each c In Range("Amt")\nn = n + c.Value\nNext\n'
              'Set ws = Worksheets("S2")\nws.Range("A1").Name = "Top"\nWorksheets("Sheet1").Activate\n'
              'z = Range("Top").Value', vm=vm).variables()
    assert (got["x"], got["y"], got["z"], got["n"]) == (21, 7, 30, 21)
    assert vm.get_range("A1:A3", sheet="S2") == [[30], [10], [20]]
    run('Worksheets("S2").Activate\nRange("Amt").ClearContents', vm=vm)
    assert vm.get_range("A1:A3", sheet="Sheet1") == [[None]] * 3
    assert vm.get_range("A1:A3", sheet="S2") == [[30], [10], [20]]


@pytest.mark.parametrize("index", ['Range("C1").Value', "2.0", "1.6", "2"])
def test_a_sheet_index_may_be_any_number(index):
    vm = two_sheets()
    vm.set_cell(1, 3, 2)
    assert run(f"Set ws = Worksheets({index})\nx = ws.Name", vm=vm).variables()["x"] == "S2"
    run("Worksheets(2.0).Activate", vm=vm)
    assert vm.active_sheet() == "s2"


def sheet1_and_s2(vm):
    return vm.get_range("A1:G3", sheet="Sheet1"), vm.get_range("A1:G3", sheet="S2")


SHEET1 = [[3, "a"], [1, "b"], [2, "a"]]
S2 = [[30], [10], [20]]


def columns(rows, width=7):
    """Rows of `width` cells, each given row padded with None."""
    return [list(row) + [None] * (width - len(row)) for row in rows]


@pytest.mark.parametrize(
    "body, sheet1, s2",
    [
        # Sort on every receiver.
        ('Range("A1:B3").Sort Key1:=Range("A1")', [[1, "b"], [2, "a"], [3, "a"]], S2),
        ('Worksheets("S2").Range("A1:A3").Sort Key1:=Worksheets("S2").Range("A1")', SHEET1, [[10], [20], [30]]),
        ('Set ws = Worksheets("S2")\nws.Range("A1:A3").Sort Key1:=ws.Range("A1"), Order1:=xlDescending', SHEET1,
         [[30], [20], [10]]),
        ('Set r = Range("A1:B3")\nr.Sort Key1:=Range("B1")', [[3, "a"], [2, "a"], [1, "b"]], S2),
        ('Range("A1:B3").Select\nSelection.Sort Key1:=Range("A1"), Order1:=xlDescending',
         [[3, "a"], [2, "a"], [1, "b"]], S2),
        ('With Worksheets("S2").Range("A1:A3")\n.Sort Key1:=Worksheets("S2").Range("A1")\nEnd With', SHEET1, [[10], [20], [30]]),
        ('Cells(1, 1).Resize(3, 1).Sort Key1:=Range("A1")', [[1, "a"], [2, "b"], [3, "a"]], S2),
        # Paste and PasteSpecial.
        ('Range("A1:A3").Copy\nWorksheets("S2").Range("D1").PasteSpecial xlPasteValues', SHEET1,
         [[30, None, None, 3], [10, None, None, 1], [20, None, None, 2]]),
        ('Range("A1:A3").Copy\nRange("D1").Select\nSelection.PasteSpecial', [[3, "a", None, 3], [1, "b", None, 1],
                                                                             [2, "a", None, 2]], S2),
        ('Range("A1:A3").Copy\nRange("D2").Select\nActiveSheet.Paste', [[3, "a"], [1, "b", None, 3], [2, "a", None, 1]],
         S2),
        ('Set ws = Worksheets("S2")\nRange("B1:B2").Copy\nws.Paste Destination:=ws.Range("E1")', SHEET1,
         [[30, None, None, None, "a"], [10, None, None, None, "b"], [20]]),
        ('Range("A1").Copy\nSet r = Worksheets("S2").Range("B3")\nr.PasteSpecial Paste:=xlPasteValues', SHEET1,
         [[30], [10], [20, 3]]),
        ('Range("A3").Copy\nWith Worksheets("S2")\n.Range("C1").PasteSpecial\nEnd With', SHEET1,
         [[30, None, 2], [10], [20]]),
        # Name.
        ('Worksheets("S2").Range("A1:A2").Name = "Vals"\nRange("Vals").ClearContents', SHEET1, [[None], [None], [20]]),
        ('Set r = Worksheets("S2").Range("A3")\nr.Name = "Last"\nRange("A1").Value = Range("Last").Value',
         [[20, "a"], [1, "b"], [2, "a"]], S2),
        # Copy from every receiver.
        ('Range("A1:A2").Select\nSelection.Copy Worksheets("S2").Range("G1")', SHEET1,
         [[30, None, None, None, None, None, 3], [10, None, None, None, None, None, 1], [20]]),
        ('With Worksheets("S2").Range("A1")\n.Copy Range("F1")\nEnd With', [[3, "a", None, None, None, 30], [1, "b"],
                                                                              [2, "a"]], S2),
        # Rows deleted through every receiver.
        ("Rows(2).Delete", [[3, "a"], [2, "a"], []], S2),
        ('Worksheets("S2").Rows(2).Delete', SHEET1, [[30], [20], []]),
        ('Set ws = Worksheets("S2")\nws.Rows(1).Delete', SHEET1, [[10], [20], []]),
        ('Set r = Range("B2")\nr.EntireRow.Delete', [[3, "a"], [2, "a"], []], S2),
        ('Range("A1").Select\nSelection.EntireRow.Delete', [[1, "b"], [2, "a"], []], S2),
        ('With Worksheets("S2")\n.Rows(3).Delete\nEnd With', SHEET1, [[30], [10], []]),
        ('Worksheets("S2").Range("A2").EntireRow.Delete', SHEET1, [[30], [20], []]),
        # Cells deleted with the rest of their columns (rows) moving in.
        ('Range("A1:B1").Delete Shift:=xlUp', [[1, "b"], [2, "a"], []], S2),
        ('Range("A2").Delete Shift:=xlToLeft', [[3, "a"], ["b"], [2, "a"]], S2),
        ('Worksheets("S2").Range("A1").Delete xlShiftUp', SHEET1, [[10], [20], []]),
        # Delete and Insert with their arguments on a variable or the object of a With.
        ('Set r = Range("A2")\nr.Delete Shift:=xlUp', [[3, "a"], [2, "b"], [None, "a"]], S2),
        ('With Range("A1:B1")\n.Delete Shift:=xlUp\nEnd With', [[1, "b"], [2, "a"], []], S2),
        ('With Range("B2")\n.EntireRow.Delete\nEnd With', [[3, "a"], [2, "a"], []], S2),
        ('Set r = Range("A2").EntireRow\nr.Insert Shift:=xlDown', [[3, "a"], [], [1, "b"]], S2),
        ('With Worksheets("S2").Range("A2")\n.EntireRow.Insert CopyOrigin:=xlFormatFromLeftOrAbove\nEnd With',
         SHEET1, [[30], [], [10]]),
        # A sheet's Paste inside a With over it.
        ('Range("A1:A2").Copy\nWith Worksheets("S2")\n.Paste Destination:=.Range("C1")\nEnd With', SHEET1,
         [[30, None, 3], [10, None, 1], [20]]),
        ('Range("B1").Copy\nWith ActiveSheet\n.Range("D3").Select\n.Paste\nEnd With',
         [[3, "a"], [1, "b"], [2, "a", None, "a"]], S2),
    ],
)
def test_range_statements_act_on_every_receiver(body, sheet1, s2):
    vm = run(body, vm=two_sheets())
    assert sheet1_and_s2(vm) == (columns(sheet1), columns(s2))


def test_visible_cells_copy_as_one_block():
    vm = two_sheets()
    vm.set_row_hidden(2)
    run('Range("A1:B3").SpecialCells(xlCellTypeVisible).Copy Range("D1")\n'
        'Set r = Range("A1:A3")\nr.SpecialCells(xlCellTypeVisible).Copy\nWorksheets("S2").Range("C1").PasteSpecial',
        vm=vm)
    assert vm.get_range("D1:E3") == [[3, "a"], [2, "a"], [None, None]]
    assert vm.get_range("C1:C3", sheet="S2") == [[3], [2], [None]]


def test_cells_deleted_upward_keep_the_references_excel_keeps():
    vm = Vm()
    for row in range(1, 5):
        vm.set_cell(row, 1, row * 10)
        vm.set_cell(row, 2, row)
    vm.set_cell_formula(1, 4, "=A2")   # a deleted cell
    vm.set_cell_formula(2, 4, "=A4*2")  # a cell that moves up
    vm.set_cell_formula(3, 4, "=B2")   # a column that stays
    vm.set_cell_formula(4, 4, "=SUM(A1:A4)")  # a range whose end moves up: it shrinks
    run('Range("A2").Delete Shift:=xlUp', vm=vm)
    assert vm.get_range("A1:B4") == [[10, 1], [30, 2], [40, 3], [None, 4]]
    assert vm.get_range("D1:D3") == [[ExcelError("#REF!")], [80], [2]]
    vm.set_cell(3, 1, 50)  # the cell D2 reads now
    vm.recalculate()
    assert vm.get_cell(2, 4) == 100
    assert vm.get_cell(4, 4) == 10 + 30 + 50


@pytest.mark.parametrize(
    "statement, formula, moved",
    [
        # A range within the moving cells' columns follows as a row deletion moves it.
        ('Range("A5").Delete Shift:=xlUp', "=COUNTA(A2:A20)", "=COUNTA(A2:A19)"),
        ('Range("A5:B6").Delete Shift:=xlUp', "=SUM(A2:A20)", "=SUM(A2:A18)"),
        ('Range("A5").Delete Shift:=xlUp', "=SUM(A4:A6)", "=SUM(A4:A5)"),
        ('Range("A5").Delete Shift:=xlUp', "=SUM(A5:A5)", "=SUM(#REF!)"),
        ('Range("C2").Delete Shift:=xlToLeft', "=SUM(A2:H2)", "=SUM(A2:G2)"),
        # Outside those columns, or wholly before the deleted cells, a range stays.
        ('Range("A5").Delete Shift:=xlUp', "=SUM(B1:B20)", "=SUM(B1:B20)"),
        ('Range("A5").Delete Shift:=xlUp', "=SUM(A1:B4)", "=SUM(A1:B4)"),
    ],
)
def test_cells_deleted_with_a_shift_move_the_references_as_excel_does(tmp_path, statement, formula, moved):
    vm = Vm()
    vm.set_range("A1:B20", [[row, row] for row in range(1, 21)])
    vm.set_cell_formula(1, 10, formula)
    run(statement, vm=vm)
    path = tmp_path / "deleted.xlsx"
    vm.save_workbook(str(path))
    assert openpyxl.load_workbook(path).active["J1"].value == moved


def test_a_delete_with_shift_that_would_cut_a_range_fails_naming_it_and_changes_nothing():
    vm = Vm()
    vm.set_range("A1:B3", [[1, 1], [2, 2], [3, 3]])
    vm.set_cell_formula(5, 1, "=SUM(A1:B3)")
    before = vm.cells()
    assert failure('Range("A2").Delete Shift:=xlUp', vm=vm) == (
        "Delete: Shift:=xlUp of A2: cannot delete A2:A2: the formula in sheet1!A5 reads a range across cells that "
        "move and cells that stay")
    assert vm.cells() == before


@pytest.mark.parametrize(
    "statement, column_a",
    [
        ("Union(Rows(2), Rows(4)).Delete", [1, 3, 5, 6, None, None]),
        ('Union(Range("A2"), Range("B4:B5")).EntireRow.Delete', [1, 3, 6, None, None, None]),
        ('Range("A2,A4:A5").EntireRow.Delete Shift:=xlUp', [1, 3, 6, None, None, None]),
        ("Rows(2).Delete Shift:=xlUp", [1, 3, 4, 5, 6, None]),
        # Rows that touch make one area, as Excel's Union joins them; apart, each takes its own rows.
        ("Union(Rows(2), Rows(3)).Insert", [1, None, None, 2, 3, 4]),
        ("Union(Rows(2), Rows(4)).Insert Shift:=xlDown", [1, None, 2, 3, None, 4]),
        ('Union(Range("A2"), Range("A4")).Value = 0', [1, 0, 3, 0, 5, 6]),
        ('Union(Range("A2"), Range("A4")).Formula = "=A1*10"', [1, 10, 3, 30, 5, 6]),
        ('Union(Range("A2"), Range("A4")).ClearContents', [1, None, 3, None, 5, 6]),
    ],
)
def test_statements_on_a_range_of_several_areas(statement, column_a):
    vm = Vm()
    vm.set_range("A1:A6", [[row] for row in range(1, 7)])
    run(statement, vm=vm)
    assert [row[0] for row in vm.get_range("A1:A6")] == column_a


@pytest.mark.parametrize(
    "statement, message",
    [
        ('Union(Range("A2"), Range("A4")).Delete Shift:=xlUp',
         "Delete: Shift:=xlUp of a range of 2 areas is not supported"),
        ('Union(Range("A2"), Range("A4")).Delete', "Delete: 'A2,A4' is not whole rows (use .EntireRow or "
                                                    ".EntireColumn, or Delete Shift:=xlUp)"),
        ("Union(Rows(2), Columns(2)).Delete", "Delete: 'A2:XFD2,B1:B1048576' is not whole rows (use .EntireRow or "
                                              ".EntireColumn, or Delete Shift:=xlUp)"),
        ('Union(Range("A1:A2"), Range("A4:A5")).Sort', "Sort: the command cannot be used on a range of 2 areas"),
        ("Rows(2).Delete Shift:=xlDown", "Delete: Shift:=-4121 is not supported"),
        ("Union(Rows(2), Rows(1048576)).Insert", "Insert: cells would be shifted off the sheet"),
        # Every area is checked before the last is deleted.
        ("Union(Rows(1), Rows(5)).Delete", "Cannot delete rows 1 to 1: they hold the header row of table 'T'"),
    ],
)
def test_statements_on_several_areas_that_excel_refuses_change_nothing(statement, message):
    vm = Vm()
    vm.set_range("A1:A6", [[row] for row in range(1, 7)])
    vm.set_range("C1:C3", [["h"], [1], [2]])
    vm.create_table("C1:C3", name="T")
    vm.set_cell(1048576, 1, "last")
    before = vm.cells()
    assert failure(statement, vm=vm) == message
    assert vm.cells() == before


@pytest.mark.parametrize(
    "statement, message",
    [
        ('Range("B1:C2").Delete', "Delete: 'B1:C2' is not whole rows (use .EntireRow or .EntireColumn, or "
                                   "Delete Shift:=xlUp)"),
        ('Range("B1").Delete Shift:=xlDown', "Delete: Shift:=-4121 is not supported"),
        ('Set ws = ActiveSheet\nws.Sort Key1:=Range("A1")', "Sort: expected a Range object, got a Worksheet reference"),
        ('ActiveSheet.PasteSpecial', "Worksheet.PasteSpecial is not supported: paste special onto a range"),
        ('Set ws = ActiveSheet\nws.PrintOut', "'ws.printout' is not supported"),
        ('With Range("A1")\n.AutoFit\nEnd With', "Range property/method 'autofit' is not implemented"),
        # Arguments on these receivers are bound by name as anywhere else.
        ('Set r = Range("A2")\nr.Delete Size:=1', "Delete: Size is not supported"),
        ('With Range("A2")\n.EntireRow.Insert Shift:=xlShiftUp\nEnd With', "Insert: Shift:=-4162 is not supported"),
        ('Worksheets("S2").Delete xlUp', "Delete: takes at most 0 arguments"),
        ('Range("A1").Copy\nWith Worksheets("S2")\n.Paste Link:=True\nEnd With', "Paste: Link:=True is not supported"),
        ('Range("A1").Copy\nActiveSheet.Paste Bogus:=1', "Paste: Bogus is not supported"),
    ],
)
def test_forms_outside_the_subset_fail_naming_themselves(statement, message):
    assert failure(statement, vm=two_sheets()) == message


def long_formula(kind):
    if kind == "length":
        return 's = "=1"\nFor i = 1 To 4100\ns = s & "+1"\nNext'
    if kind == "nesting":
        return 's = "1"\nFor i = 1 To 65\ns = "ABS(" & s & ")"\nNext\ns = "=" & s'
    return 's = "=SUM(1"\nFor i = 1 To 255\ns = s & ",1"\nNext\ns = s & ")"'


@pytest.mark.parametrize("kind", ["length", "nesting", "arguments"])
@pytest.mark.parametrize("write", ['Range("A1").Formula = s', 'Cells(1, 1).Value = s', 'Range("A1:A2").Value = s'])
def test_a_formula_past_excels_limits_is_error_1004(kind, write):
    got = run(f"{long_formula(kind)}\nOn Error Resume Next\n{write}\nn = Err.Number\nd = Err.Description")
    assert got.variables()["n"] == 1004 and got.cells() == {}
    assert got.variables()["d"].startswith(("formula is", "formula nests", "function SUM"))
