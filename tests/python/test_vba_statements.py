"""Workbook and sheet statements: Range.End, Copy and Paste, Clear, row and column edits, Sort, AutoFilter, names,
Worksheets.Add, Delete, Activate and Select, Protect, Application properties, and the grid's edges."""
import warnings

import pytest

from vantrel import Vm
from vba_helpers import failure, run, variables


def column_a(rows):
    vm = Vm()
    for r in rows:
        vm.set_cell(r, 1, r)
    return vm


@pytest.mark.parametrize(
    "rows, expr, expected",
    [
        (range(1, 11), "Cells(Rows.Count, 1).End(xlUp).Row", 10),
        (range(1, 11), "Cells(1, 1).End(xlDown).Row", 10),
        (range(1, 11), "Cells(10, 1).End(xlUp).Row", 1),
        (range(1, 11), "Cells(5, 1).End(xlDown).Row", 10),
        ([1, 2, 3, 7, 8, 9], "Cells(3, 1).End(xlDown).Row", 7),
        ([1, 2, 3, 7, 8, 9], "Cells(4, 1).End(xlDown).Row", 7),
        ([1, 2, 3, 7, 8, 9], "Cells(6, 1).End(xlUp).Row", 3),
        ([1, 2, 3, 7, 8, 9], "Cells(7, 1).End(xlDown).Row", 9),
        ([], "Cells(1, 1).End(xlDown).Row", 1048576),
        ([], "Cells(100, 1).End(xlUp).Row", 1),
        ([2], "Cells(2, 5).End(xlUp).Column", 5),
        ([2], "Cells(2, 5).End(xlToLeft).Row", 2),
    ],
)
def test_end_vertical(rows, expr, expected):
    vm = run(f"x = {expr}", vm=column_a(rows))
    assert vm.variables()["x"] == expected


def test_end_horizontal_and_stale_index():
    vm = Vm()
    for c in (1, 2, 3, 6, 7):
        vm.set_cell(4, c, "v")
    vm.set_cell(4, 9, "")  # an empty text counts as occupied
    code = ("a = Cells(4, 1).End(xlToRight).Column\nb = Cells(4, 5).End(xlToLeft).Column\n"
            "c = Cells(4, 6).End(xlToRight).Column\nd = Cells(4, 16384).End(xlToLeft).Column\n"
            "Cells(4, 9).Value = Empty\ne = Cells(4, 16384).End(xlToLeft).Column\n"
            "Cells(4, 4).Value = 1\nf = Cells(4, 1).End(xlToRight).Column")
    assert run(code, vm=vm).variables() == {"a": 3, "b": 3, "c": 7, "d": 9, "e": 7, "f": 4}
    # A write from Python, a row insertion and a sheet switch each make the index stale.
    vm = column_a(range(1, 11))
    run("x = Cells(Rows.Count, 1).End(xlUp).Row", vm=vm)
    vm.set_cell(11, 1, 1)
    assert run("x = Cells(Rows.Count, 1).End(xlUp).Row", vm=vm).variables()["x"] == 11
    vm.set_sheet("Other")
    vm.set_sheet("sheet1")
    code = ("Rows(1).Insert\nx = Cells(Rows.Count, 1).End(xlUp).Row\n"
            "y = Worksheets(\"Other\").Cells(Rows.Count, 1).End(xlUp).Row\n"
            "z = Cells(Rows.Count, 1).End(xlUp).Row")
    assert run(code, vm=vm).variables() == {"x": 12, "y": 1, "z": 12}


def test_end_walks_a_long_column_without_rescanning():
    vm = Vm()
    vm.set_range("A1:A100000", [[i] for i in range(1, 100_001)])
    code = ("For i = 1 To 2000\nlast = Cells(Rows.Count, 1).End(xlUp).Row\n"
            "down = Cells(1, 1).End(xlDown).Row\nNext")
    assert run(code, vm=vm).variables()["down"] == 100_000


# ---- the grid's edges: nothing reaches row or column 0 or leaves the sheet


@pytest.mark.parametrize(
    "statement, message",
    [
        ('Range("A0").Value = 1', "RangeWrite: invalid address 'A0'"),
        ('Range("XFE1").Value = 1', "RangeWrite: invalid address 'XFE1'"),
        ('Range("A1:A1048577").Value = 1', "RangeWrite: invalid address 'A1:A1048577'"),
        ('Range("A1").Offset(-1, -1).Value = 1', "RangeOffsetWrite: offset (-1, -1) from 'A1' leaves the sheet"),
        ('Range("A2").Offset(0, -1).Value = 1', "RangeOffsetWrite: offset (0, -1) from 'A2' leaves the sheet"),
        ('Range("A1").Offset(1048576, 0).Value = 1',
         "RangeOffsetWrite: offset (1048576, 0) from 'A1' leaves the sheet"),
        ('Range("A1").Offset(-4294967296, 0).Value = 1',
         "RangeOffsetWrite: offset (-4294967296, 0) from 'A1' leaves the sheet"),
        ("Cells(0, 1).Value = 1", "Cell row must be a positive integer, got 0"),
        ("Cells(1048577, 1).Value = 1",
         "Cell (1048577, 1) is outside the sheet (rows 1 to 1048576, columns 1 to 16384)"),
        ('Worksheets("Sheet1").Cells(1, 16385).Value = 1',
         "Cell (1, 16385) is outside the sheet (rows 1 to 1048576, columns 1 to 16384)"),
        ("With Cells(5000000000, 1)\n.Value = 1\nEnd With",
         "Cell (4294967295, 1) is outside the sheet (rows 1 to 1048576, columns 1 to 16384)"),
        ("Rows(0).Delete", "Row 0 is outside the sheet (1 to 1048576)"),
        ("Rows(-1).Insert", "Row -1 is outside the sheet (1 to 1048576)"),
        ("Columns(16385).Delete", "Column 16385 is outside the sheet (1 to 16384)"),
        ('Range("B3:A1").EntireRow.Delete', "EntireRow: the corners of 'B3:A1' are in reverse order"),
        ('Range("A3:B1").EntireColumn.Insert', "EntireColumn: the corners of 'A3:B1' are in reverse order"),
        ('Range("B3:A1").Sort Key1:=Range("A1")', "RangeSort: the corners of 'B3:A1' are in reverse order"),
        ('Range("A0").Copy', "Range: invalid address 'A0'"),
        ('Range("A1").Copy Destination:=Range("A1048576")', None),
        ('Range("A1:A2").Copy Destination:=Range("A1048576")', "Paste error: destination runs off the sheet"),
    ],
)
def test_nothing_is_stored_off_the_grid(statement, message):
    vm = Vm()
    vm.set_cell(1, 1, "a1")
    vm.set_cell(2, 1, "a2")
    before = vm.cells()
    if message is None:
        run(statement, vm=vm)
        assert vm.get_cell(1048576, 1) == "a1"
        return
    assert failure(statement, vm=vm) == message
    assert vm.cells() == before and vm.sheet_names() == ["sheet1"]
    err = run(f"On Error Resume Next\n{statement}\nn = Err.Number", vm=vm).variables()["n"]
    assert err == 1004


def test_insert_refuses_to_push_cells_off_the_sheet():
    vm = Vm()
    vm.set_cell(1048576, 1, "last")
    vm.set_cell(1, 16384, "right")
    assert failure("Rows(1).Insert", vm=vm) == "Insert: cells would be shifted off the sheet"
    assert failure("Columns(2).Insert", vm=vm) == "Insert: cells would be shifted off the sheet"
    run("Rows(1048576).Delete\nColumns(16384).Delete\nRows(1).Insert\nColumns(1).Insert", vm=vm)
    assert vm.cells() == {}


# ---- rows and columns


def test_row_and_column_edits_carry_formulas():
    vm = Vm()
    for r in range(1, 5):
        vm.set_cell(r, 1, r * 10)
    vm.set_cell_formula(5, 2, "=SUM(A1:A4)")
    run("Rows(2).Delete", vm=vm)
    assert vm.get_sheet("sheet1")[(4, 2)] == 80  # recalculated when the run ends
    run("Rows(1).Insert\nColumns(1).Insert\nRange(\"A1:B2\").EntireRow.Delete", vm=vm)
    vm.recalculate()
    assert vm.cells() == {(1, 2): 30, (2, 2): 40, (3, 3): 70}
    run('Range("B1:C1").EntireColumn.Insert\nRange("A1").EntireRow.Insert\nCells(2, 4).Value = 1', vm=vm)
    vm.recalculate()
    assert vm.cells() == {(2, 4): 1, (3, 4): 40, (4, 5): 41}


def test_range_delete_needs_whole_rows():
    vm = Vm()
    for r in range(1, 4):
        vm.set_cell(r, 1, r)
        vm.set_cell(r, 3, r * 100)
    before = vm.cells()
    assert failure('Range("B2:C3").Delete', vm=vm) == (
        "RangeDelete: 'B2:C3' is not whole rows (use .EntireRow or .EntireColumn, or Delete Shift:=xlUp)")
    assert failure('Range("A2").Insert Shift:=xlDown', vm=vm) == (
        "RangeInsert: 'A2' is not whole rows (use .EntireRow or .EntireColumn)")
    assert vm.cells() == before
    assert run('On Error Resume Next\nRange("B2:C3").Delete\nn = Err.Number', vm=vm).variables()["n"] == 1004
    run('Range("A2:XFD2").Delete', vm=vm)
    assert vm.cells() == {(1, 1): 1, (1, 3): 100, (2, 1): 3, (2, 3): 300}


# ---- sheets


def test_worksheets_add_names_and_delete():
    vm = run("Worksheets.Add")
    assert vm.sheet_names() == ["sheet1", "sheet2"] and vm.active_sheet() == "sheet2"
    vm = Vm()
    vm.set_sheet("sheet3")
    vm.set_sheet("sheet1")
    run("Worksheets.Add\nWorksheets(\"Sheet3\").Delete", vm=vm)
    assert vm.sheet_names() == ["sheet1", "sheet4"]
    # Deleting the active sheet activates its neighbour; the only sheet cannot go.
    vm.set_sheet("sheet1")
    run("Worksheets(\"sheet1\").Delete", vm=vm)
    assert vm.sheet_names() == ["sheet4"] and vm.active_sheet() == "sheet4"
    assert failure("Worksheets(1).Delete", vm=vm) == "Cannot delete the only sheet of the workbook"
    assert failure('Worksheets("Missing").Delete', vm=vm) == "Subscript out of range"
    assert run('On Error Resume Next\nWorksheets("Missing").Delete\nn = Err.Number', vm=vm).variables()["n"] == 9
    assert vm.sheet_names() == ["sheet4"]


def test_deleting_the_active_sheet_inside_a_with_block():
    vm = Vm()
    vm.set_sheet("data")
    vm.set_sheet("other")
    vm.set_sheet("sheet1")
    # A With block over a sheet never changes the active sheet; the active one deleted inside it leaves
    # its neighbour active, and unqualified writes go there.
    vm = run('With Worksheets("Data")\nWorksheets("Sheet1").Delete\nCells(1, 1).Value = "inside"\nEnd With', vm=vm)
    assert vm.active_sheet() == "data" and vm.get_sheet("data") == {(1, 1): "inside"}
    assert sorted(vm.sheet_names()) == ["data", "other"]


@pytest.mark.parametrize(
    "body, active, written",
    [
        # The added sheet becomes the active sheet: unqualified writes and ActiveSheet go to it.
        ('Worksheets.Add\nRange("A1").Value = 5', "sheet2", "sheet2"),
        ('Sheets.Add\nActiveSheet.Range("A1").Value = 5', "sheet2", "sheet2"),
        ('Worksheets.Add\nCells(1, 1).Value = 5\nWorksheets.Add', "sheet3", "sheet2"),
        # Inside a With block too, and it stays active after End With.
        ('With Worksheets("Sheet1")\nWorksheets.Add\nRange("A1").Value = 5\nEnd With', "sheet2", "sheet2"),
        # A later qualified write still goes where it says and changes nothing active.
        ('Worksheets.Add\nWorksheets("Sheet1").Range("A1").Value = 5', "sheet2", "sheet1"),
    ],
)
def test_worksheets_add_activates_the_new_sheet(body, active, written):
    vm = run(body)
    assert vm.active_sheet() == active and vm.get_sheet(written) == {(1, 1): 5}


def three_sheets():
    """Sheets data (A1 = 21, A1:A4 filled), other and sheet1, with sheet1 active; in workbook order sheet1, data, other."""
    vm = Vm()
    vm.set_sheet("Data")
    for r in range(1, 5):
        vm.set_cell(r, 1, 21 if r == 1 else r)
    vm.set_sheet("Other")
    vm.set_sheet("sheet1")
    return vm


@pytest.mark.parametrize(
    "activate",
    [
        'Worksheets("Data").Activate',
        'Sheets("DATA").Select',
        "Sheets(2).Activate",
        "Worksheets(2).Select",
        'ThisWorkbook.Worksheets("Data").Activate',
        'ActiveWorkbook.Sheets("data").Select',
        'Worksheets("Data").Activate: ActiveSheet.Activate',
    ],
)
def test_activate_and_select_make_the_sheet_active(activate):
    # Unqualified writes, reads, formulas, End and ActiveSheet all follow the sheet made active.
    vm = run(f'{activate}\nRange("B1").Value = 1\nCells(2, 2).Value = Range("A2").Value\n'
             f'Range("B3").Formula = "=A1*2"\nActiveSheet.Range("B4").Value = Cells(Rows.Count, 1).End(xlUp).Row',
             vm=three_sheets())
    assert vm.active_sheet() == "data"
    assert vm.get_range("B1:B4", sheet="data") == [[1], [2], [42], [4]]
    assert vm.get_sheet("sheet1") == {} and vm.get_sheet("other") == {}


@pytest.mark.parametrize(
    "body, active, cells",
    [
        # The activated sheet stands after End With; the With sheet keeps its own .Range statements.
        ('With Worksheets("Other")\nWorksheets("Data").Activate\nRange("B1").Value = 1\n.Range("B2").Value = 2\n'
         'End With\nRange("B3").Value = 3', "data", {"data": [[1], [None], [3]], "other": [[None], [2], [None]]}),
        # Activating the With sheet itself keeps it active afterwards too.
        ('With Worksheets("Other")\nWorksheets("Other").Activate\nEnd With\nRange("B1").Value = 1', "other",
         {"other": [[1], [None], [None]]}),
        # Without an Activate the block changes no active sheet: an unqualified Range is the active sheet's.
        ('With Worksheets("Other")\nRange("B1").Value = 1\nEnd With\nRange("B2").Value = 2', "sheet1",
         {"other": [[None], [None], [None]], "sheet1": [[1], [2], [None]]}),
        # An Activate in a called Sub lasts past its End Sub.
        ('Go\nRange("B1").Value = 1', "other", {"other": [[1], [None], [None]]}),
    ],
)
def test_activate_inside_with_stands_after_end_with(body, active, cells):
    vm = run(body, vm=three_sheets(), procedures='Sub Go()\nSheets("Other").Select\nEnd Sub\n')
    assert vm.active_sheet() == active
    for sheet, values in cells.items():
        assert vm.get_range("B1:B3", sheet=sheet) == values


@pytest.mark.parametrize(
    "statement",
    ['Worksheets("Missing").Activate', 'Sheets("Missing").Select', "Sheets(4).Activate", "Worksheets(0).Select",
     "Worksheets(4).Delete"],
)
def test_activating_a_missing_sheet_is_error_9(statement):
    vm = three_sheets()
    assert failure(statement, vm=vm) == "Subscript out of range"
    run(f'On Error Resume Next\n{statement}\nn = Err.Number\nRange("B1").Value = 1', vm=vm)
    assert vm.variables()["n"] == 9 and vm.get_sheet("sheet1") == {(1, 2): 1}
    # Nothing is created or switched.
    assert vm.sheet_names() == ["data", "other", "sheet1"] and vm.active_sheet() == "sheet1"


@pytest.mark.parametrize(
    "statement, notice",
    [
        ('Worksheets("Data").Visible = False', "Sheets(...).visible is not implemented"),
        ('Sheets("Data").Move', "Sheets(...).move is not implemented"),
        ('Sheets("Data").Select Replace:=False', "Select: Replace is not supported"),
        ("Sheets.Select", "Sheets.select is not implemented"),
    ],
)
def test_other_sheet_members_are_run_time_errors(statement, notice):
    vm = three_sheets()
    assert failure(statement, vm=vm) == notice and vm.active_sheet() == "sheet1"


def test_activate_warns_nothing():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert run('Sheets("Data").Activate\nSheets("Other").Select', vm=three_sheets()).active_sheet() == "other"


def test_protect_and_unprotect():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_sheet("sheet1")
    run('Worksheets("Data").Protect UserInterfaceOnly:=True\nWorksheets("Data").Cells(1, 1).Value = 1', vm=vm)
    run('Worksheets("Data").Protect Password:="p"', vm=vm)
    for statement in ('Worksheets("Data").Cells(1, 1).Value = 2', 'Worksheets("Data").Range("A1").Value = 2',
                      'With Worksheets("Data")\n.Range("A1").Value = 2\nEnd With',
                      'Worksheets("Data").Range("A1:B1").Clear',
                      'Worksheets("Data").Activate\nRows(1).Delete',
                      'Range("A1").Copy\nWorksheets("Data").Paste Destination:=Range("A1")',
                      'Worksheets("Data").Delete'):
        # Sheet-qualified statements name the sheet as written, the others by its key.
        assert failure(statement, vm=vm) in ("Cannot edit: sheet 'Data' is protected",
                                             "Cannot edit: sheet 'data' is protected")
    assert vm.get_sheet("data") == {(1, 1): 1}
    assert failure('Worksheets("Nope").Protect', vm=vm) == "Subscript out of range"
    run('Worksheets("Data").Unprotect "p"\nWorksheets("Data").Cells(1, 1).Value = 3', vm=vm)
    assert vm.get_sheet("data") == {(1, 1): 3}


# ---- Application


def test_calculation_switching():
    vm = Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell_formula(1, 2, "=A1*10")
    # Manual calculation reads what is stored; switching back recalculates, and automatic reads are current.
    code = ("Application.Calculation = xlCalculationManual\nCells(1, 1).Value = 5\nb1 = Cells(1, 2).Value\n"
            "Application.Calculation = xlCalculationAutomatic\nb2 = Cells(1, 2).Value\n"
            "Cells(1, 1).Value = 7\nb3 = Cells(1, 2).Value\n"
            "Application.Calculation = xlCalculationManual\nCells(1, 1).Value = 8\nCalculate\nb4 = Cells(1, 2).Value\n"
            "Cells(1, 1).Value = 9")
    assert run(code, vm=vm).variables() == {"b1": 20, "b2": 50, "b3": 70, "b4": 80}
    # A run that leaves manual calculation leaves its formulas as they were.
    assert vm.get_cell(1, 2) == 80
    run("Application.Calculation = xlCalculationAutomatic", vm=vm)
    assert vm.get_cell(1, 2) == 80


def test_application_properties():
    vm = run('Application.ScreenUpdating = False\nApplication.DisplayAlerts = False\nApplication.StatusBar = "x"\n'
             'Application.EnableEvents = True\nApplication.Cursor = xlWait\nApplication.StatusBar = False\n'
             'Range("A1").Copy\nApplication.CutCopyMode = False\nOn Error Resume Next\n'
             'Range("B1").Paste\nmsg = Err.Description')
    assert vm.variables()["msg"] == "Paste error: Clipboard is empty"


# The value is evaluated before anything else, and a property Application does not have is error 438.
@pytest.mark.parametrize(
    "statement, number, description",
    [
        ("Application.Foo = 1 / 0", 11, "Division by zero"),
        ("Application.ScreenUpdating = 1 / 0", 11, "Division by zero"),
        ('Application.StatusBar = CDbl("x")', 13, "Type mismatch"),
        ("a = Split(\"a\")\nApplication.CutCopyMode = a(5)", 9, "Subscript out of range"),
        ("Application.Foo = 1", 438, "Object doesn't support this property or method"),
        ("Application.Iteration = True", 438, "Object doesn't support this property or method"),
    ],
)
def test_application_property_failures(statement, number, description):
    assert failure(statement) == description
    got = variables(f"On Error Resume Next\n{statement}\nn = Err.Number\nd = Err.Description")
    assert (got["n"], got["d"]) == (number, description)
    assert failure(f"Err.Raise {number}") == description


# ---- Clear, Sort, names


@pytest.mark.parametrize("order, expected", [("xlAscending", [2, "x", True, None]), ("xlDescending", [True, "x", 2, None])])
def test_a_macro_sort_orders_kinds_as_excel_and_puts_empty_keys_last(order, expected):
    vm = Vm()
    vm.set_range("A1:A4", [[None], [2], [True], ["x"]])
    run(f'Range("A1:A4").Sort Key1:=Range("A1"), Order1:={order}, Header:=xlNo', vm=vm)
    assert [row[0] for row in vm.get_range("A1:A4")] == expected


def test_clear_sort_and_names():
    vm = Vm()
    vm.set_range("A1:B4", [["k", "v"], [3, "c"], [1, "a"], [2, "b"]])
    vm.set_cell_formula(6, 1, "=1+1")
    run('Range("A2:B4").Sort Key1:=Range("A2"), Order1:=xlAscending, Header:=xlNo', vm=vm)
    assert vm.get_range("A1:B4") == [["k", "v"], [1, "a"], [2, "b"], [3, "c"]]
    run('Range("A1:B4").Sort Key1:=Range("B1"), Order1:=xlDescending, Header:=xlYes', vm=vm)
    assert vm.get_range("A1:B4") == [["k", "v"], [3, "c"], [2, "b"], [1, "a"]]
    run('Range("A1:B2").Name = "Top"\nRange("top").ClearContents\nRange("A5:A6").Clear', vm=vm)
    assert vm.cells() == {(3, 1): 2, (3, 2): "b", (4, 1): 1, (4, 2): "a"}
    run('Range("B3").EntireRow.ClearContents', vm=vm)
    assert vm.cells() == {(4, 1): 1, (4, 2): "a"}
    run('Range("B3").EntireColumn.Clear', vm=vm)
    assert vm.cells() == {(4, 1): 1}
    run('Range("A1:XFD1048576").Clear', vm=vm)
    assert vm.cells() == {}
    assert failure('Range("A1:").Clear') == "RangeClear: invalid address 'A1:'"
    assert failure('Range("nope").Sort Key1:=Range("A1")') == "Range: invalid address 'NOPE'"


# ---- AutoFilter


@pytest.fixture
def tags():
    vm = Vm()
    vm.set_range("A1:C6", [["id", "tag", "n"], [1, "x", 5], [2, "X", 6], [3, "x", 7], [4, None, 6], [5, "x*", 9]])
    return vm


@pytest.mark.parametrize(
    "arguments, hidden",
    [
        # The text without letter case: wildcards and an empty cell differ from x, X does not.
        ('Field:=2, Criteria1:="x"', [5, 6]),
        ('Field:=3, Criteria1:=6', [2, 4, 6]),
        ('Criteria1:="6", Field:=1 + 2', [2, 4, 6]),
        ('Field:=0, Criteria1:=1', [3, 4, 5, 6]),  # field 0 is the first column, as field 1
        ('Field:=1.9, Criteria1:="1"', [3, 4, 5, 6]),
        ('Field:=2, Criteria1:="x*"', [2, 3, 4, 5]),
        ('Field:=2, Criteria1:=""', [2, 3, 4, 6]),
        ('2, "x"', [5, 6]),  # by place
        ('2, Criteria1:="x", VisibleDropDown:=False', [5, 6]),
    ],
)
def test_autofilter_hides_the_rows_whose_text_differs(tags, arguments, hidden):
    run(f'Range("A1:C6").AutoFilter {arguments}', vm=tags)
    assert tags.hidden_rows() == hidden
    assert tags.autofilter() is None and tags.get_range("A1:C6")[3] == [3, "x", 7]


def test_autofilter_never_shows_a_row_again(tags):
    tags.set_row_hidden(4)  # a matching row hidden before stays hidden
    tags.set_row_hidden(9)  # and a row outside the range is left alone
    run('Range("A1:C6").AutoFilter Field:=2, Criteria1:="x"\nRange("A1:C6").AutoFilter Field:=2, Criteria1:="x"\n'
        'Range("A1:C3").AutoFilter Field:=3, Criteria1:=5', vm=tags)
    assert tags.hidden_rows() == [3, 4, 5, 6, 9]
    run('Range("A1:A1").AutoFilter Field:=1, Criteria1:="none"', vm=tags)  # a header and no data rows
    assert tags.hidden_rows() == [3, 4, 5, 6, 9]




@pytest.mark.parametrize(
    "statement, message",
    [
        ('Range("A1:C").AutoFilter Field:=1, Criteria1:="x"', "Range: invalid address 'A1:C'"),
        ('Range("C6:A1").AutoFilter Field:=1, Criteria1:="x"',
         "RangeAutoFilter: the corners of 'C6:A1' are in reverse order"),
        ('Range("A1:C6").AutoFilter Field:=4, Criteria1:="x"',
         "RangeAutoFilter: field 4 is outside 'A1:C6', which has 3 columns"),
        ('Range("B1:B6").AutoFilter Field:=5000000000, Criteria1:="x"',
         "RangeAutoFilter: field 5000000000 is outside 'B1:B6', which has 1 column"),
        ('Range("A1:C6").AutoFilter Field:=2, Criteria1:="x", Operator:=xlOr, Criteria2:="X"',
         "AutoFilter: Operator is not supported"),
        ('Range("A1:C6").AutoFilter 2, "x", 1, "y"', "AutoFilter: Operator is not supported"),
        ('Range("A1:C6").AutoFilter Field:=2, Criteria2:="X"', "AutoFilter: Criteria2 is not supported"),
        ('Range("A1:C6").AutoFilter',
         "AutoFilter without Field and Criteria1 (which removes a filter and shows its rows) is not supported"),
        ('Range("A1:C6").AutoFilter Field:=2',
         "AutoFilter: Field without Criteria1 (which shows the field's rows) is not supported"),
        ('Range("A1:C6").AutoFilter Criteria1:="x"', "AutoFilter: Criteria1 needs a Field"),
        ('Range("A1:C6").AutoFilter Field:=2, Criteria1:=1 / 0', "Division by zero"),
        ('Worksheets("Sheet1").Protect\nRange("A1:C6").AutoFilter Field:=2, Criteria1:="x"',
         "Cannot edit: sheet 'sheet1' is protected"),
    ],
)
def test_autofilter_refusals_hide_nothing(tags, statement, message):
    assert failure(statement, vm=tags) == message
    assert tags.hidden_rows() == []
    number = 11 if message == "Division by zero" else 1004
    assert run(f"On Error Resume Next\n{statement}\nn = Err.Number", vm=tags).variables()["n"] == number


# ---- Copy and Paste


@pytest.fixture
def grid():
    vm = Vm()
    vm.set_range("A1:B3", [[1, 2], [3, 4], [5, 6]])
    return vm


@pytest.mark.parametrize(
    "code, expected",
    [
        ('Range("A1:B2").Copy\nRange("D5").Paste', {(5, 4): 1, (5, 5): 2, (6, 4): 3, (6, 5): 4}),
        ('Range("A1:B2").Copy\nRange("D5").PasteSpecial Transpose:=True',
         {(5, 4): 1, (5, 5): 3, (6, 4): 2, (6, 5): 4}),
        ('Range("A1").Copy Destination:=Range("C1:D4")', {(r, c): 1 for r in range(1, 5) for c in (3, 4)}),
        ('Range("A1,B3").Copy\nRange("E1,G1").Paste', {(1, 5): 1, (1, 7): 6}),
        ('Range("A1:B1").Copy Destination:=Range("D1:E1")', {(1, 4): 1, (1, 5): 2}),
        ('Set r = Range("B2:B3")\nr.Copy Destination:=Range("D1")', {(1, 4): 4, (2, 4): 6}),
    ],
)
def test_copy_and_paste(grid, code, expected):
    before = grid.cells()
    run(code, vm=grid)
    assert {k: v for k, v in grid.cells().items() if k not in before} == expected


@pytest.mark.parametrize(
    "code, message",
    [
        ('Range("D1").Paste', "Paste error: Clipboard is empty"),
        ('Range("A1:B3").Copy\nRange("D1:E2").Paste', "Paste error: shape mismatch (source 3x2, destination 2x2)"),
        ('Range("A1:B3").Copy\nRange("D1:E3").PasteSpecial Transpose:=True',
         "Paste error: shape mismatch (source 2x3, destination 3x2)"),
        ('Range("A1").Copy\nRange("1").Paste', "Range: invalid address '1'"),
        ('Range("A1").Copy\nRange("A1:").Paste', "Range: invalid address 'A1:'"),
        ('Range("A1,B1").Copy\nRange("E1,G1").PasteSpecial Transpose:=True',
         "Paste error: multi-area paste is not yet supported by vantrel (diagnosed, not executed)"),
        ('Range("A1").Copy\nRange("E1,G1").Paste',
         "Paste error: multi-area paste is not yet supported by vantrel (diagnosed, not executed)"),
        ('Range("A1,B2").Copy\nRange("E1").Paste',
         "Paste error: source has 2 disjoint areas but the destination is a single area"),
        ('Range("A1,B1").Copy\nRange("E1,F1,G1").Paste', "Paste error: source has 2 areas but destination has 3 areas"),
        ('Range("A1,B1:B2").Copy\nRange("E1,G1").Paste',
         "Paste error: area 2 shape mismatch (source 2x1, destination 1x1)"),
        ('Range("nope").Copy', "Range: invalid address 'nope'"),
        ("r.Copy", "'r' is Nothing — Set was never called"),
        ("Set r = Nothing\nr.Copy", "Object variable or With block variable not set"),
        ("Set r = ActiveSheet\nr.Copy", "Copy: expected a Range object, got a Worksheet reference"),
    ],
)
def test_paste_refusals_write_nothing(grid, code, message):
    before = grid.cells()
    assert failure(code, vm=grid) == message
    assert grid.cells() == before


def test_paste_merges_formulas_and_runs(grid):
    grid.set_cell_formula(1, 3, "=A1*100")
    grid.merge_cells("B6:B8")
    grid.merge_cells("E1:G1")
    # The pasted formula reads one column to the right, as in Excel: =B1*100.
    run('Range("C1").Copy\nRange("D1").Paste', vm=grid)
    assert grid.get_cell(1, 4) == 200
    assert failure('Range("A1").Copy\nRange("B7").Paste', vm=grid) == (
        "Paste error: destination cell is inside a merged range but isn't its top-left cell")
    assert failure('Range("A1:C1").Copy\nRange("D1:F1").Paste', vm=grid) == (
        "Paste error: destination partially overlaps a merged range")
    grid.merge_cells("A1:B1")
    assert failure('Range("A1:B2").Copy\nRange("D10:E11").Paste', vm=grid) == (
        "Paste error: source and destination merge layouts differ")
    grid.merge_cells("D10:E10")
    run('Range("A1:B2").Copy\nRange("D10:E11").Paste', vm=grid)
    assert grid.get_range("D10:E11") == [[1, None], [3, 4]]  # merging A1:B1 emptied B1
    assert "D10:E10" in grid.merged_cells()
    # The snapshot survives the run and later changes of its source.
    run('Range("A2:B3").Copy', vm=grid)
    grid.set_cell(2, 1, "changed")
    grid.set_sheet("Other")
    grid.set_sheet("sheet1")
    run('Worksheets("Other").Paste Destination:=Range("A1")', vm=grid)
    assert grid.get_range("A1:B2", sheet="other") == [[3, 4], [5, 6]]
    assert grid.active_sheet() == "sheet1"
