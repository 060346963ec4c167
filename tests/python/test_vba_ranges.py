"""Cells, Range and Offset reads and writes with their sheet-qualified twins, range objects (Set, Union,
Areas, SpecialCells), With targets, sheet references and address resolution."""
import pytest

from vantrel import ExcelError, Vm
from vba_helpers import failure, run, typed, variables, with_sheets


def test_cells_write_and_read():
    vm = run("For i = 1 To 3\nCells(i, 2).Value = i * 1.5\nNext\nx = Cells(2, 2).Value + Cells(9, 9).Value")
    assert vm.cells() == {(1, 2): 1.5, (2, 2): 3, (3, 2): 4.5}
    assert typed(vm.variables()["x"]) == typed(3.0)  # i * 1.5 is a Double, whole or not
    assert run('Cells(1, "3").Value = "c"').cells() == {(1, 3): "c"}


@pytest.mark.parametrize(
    "statement, message",
    [
        ("Cells(0, 1).Value = 1", "Cell row must be a positive integer, got 0"),
        ("Cells(1.5, 1).Value = 1", "Cell row must be a positive integer, got 1.5"),
        ("Cells(1, 2.5).Value = 1", "Cell col must be a positive integer, got 2.5"),
        ("Cells(0, 0).Value = 1", "Cell row must be a positive integer, got 0"),
        ("Cells(-3, 1).Value = 1", "Cell row must be a positive integer, got -3"),
        ("x = Cells(Sqr(-1), 1).Value", "Invalid procedure call or argument"),
        ('x = Cells("nan", 1).Value', "Cannot convert 'nan' to number"),
        ('x = Cells("x", 1).Value', "Cannot convert 'x' to number"),
        ("Cells(1, 1).Value = 1 / 0", "Division by zero"),
    ],
)
def test_cells_failures_write_nothing(statement, message):
    vm = Vm()
    assert failure(statement, vm=vm) == message
    assert vm.cells() == {}


def test_range_value_and_formula_writes():
    vm = run('Range("A1:B2").Value = 7\nRange("$C$1").Value = "abs"\nRange("d1:D2").Formula = "=A1+B2+1"')
    # D2 is filled as Excel fills it: =A2+B3+1.
    assert vm.get_range("A1:D2") == [[7, 7, "abs", 15], [7, 7, None, 8]]
    vm = run('Range("A1:B2").Formula = "=1+1"')
    assert vm.get_range("A1:B2") == [[2, 2], [2, 2]]
    # Formulas are kept as text and recalculate.
    vm.set_cell(3, 1, 1)
    vm.run('Sub Main()\nRange("C1").Formula = "=A3*10"\nEnd Sub', "Main")
    vm.set_cell(3, 1, 2)
    vm.recalculate()
    assert vm.get_cell(1, 3) == 20


def test_formula_failure_stops_at_the_first_cell():
    vm = Vm()
    assert failure('Range("A1:B2").Formula = "=1/"', vm=vm) != ""
    assert vm.cells() == {}
    vm = run('On Error Resume Next\nRange("A1:B1").Formula = "=A2+"\nn = Err.Number')
    assert vm.cells() == {} and vm.variables()["n"] == 1004


@pytest.mark.parametrize(
    "statement, message",
    [
        ('Range("A1:").Value = 1', "RangeWrite: invalid address 'A1:'"),
        ('Range("A1,B2:").Value = 1', "RangeWrite: invalid address 'A1,B2:'"),
        ('Range("A1").Offset(1, 1).Value = 1 / 0', "Division by zero"),
        ('Range("A1:B2").Offset(-1, 1).Value = 1', "Range.Offset(-1, 1) of A1 leaves the sheet"),
        ('Worksheets("Sheet1").Range("nope").Value = 1', "SheetRangeWrite: invalid address 'nope'"),
        ('x = Range("zz").Value', "RangeRead: invalid address 'ZZ'"),
        ('x = Range("A1:B2").Offset(0, -1).Value', "Range.Offset(0, -1) of A1 leaves the sheet"),
        ('x = Worksheets("Sheet1").Range("nope").Value', "SheetRangeRead: invalid address 'NOPE'"),
        ('Range("A1:XFD1048576").Value = 1', "range too large (17179869184 cells); maximum is 50,000,000"),
        ('x = Range("A1:XFD1048576").Value', "range too large (17179869184 cells); maximum is 50,000,000"),
    ],
)
def test_range_failures(statement, message):
    assert failure(statement) == message


def test_offsets():
    vm = run('Range("C3").Offset(-1, 2).Value = 1\nRange("$C$3").Offset(1.9, 0).Value = 2\n'
             'x = Range("E2").Offset(0, 0).Value')
    assert vm.cells() == {(2, 5): 1, (4, 3): 2}
    assert vm.variables() == {"x": 1}
    assert failure('y = Range("A1").Offset(-1, 0).Value') == "RangeOffsetRead: offset (-1, 0) from 'A1' leaves the sheet"


def test_range_reads():
    vm = Vm()
    vm.set_range("A1:B2", [[1, 2], [3, None]])
    vm.run('Sub Main()\nx = Range("A1:B2").Value\ny = Range("B2:A1").Value\nz = Range("$B$1").Value\nEnd Sub', "Main")
    assert vm.variables() == {"x": [[1, 2], [3, None]], "y": [], "z": 2}


def test_sheet_qualified_writes_and_reads():
    vm = run('Worksheets("New").Cells(1, 1).Value = 1\nSheets("New").Range("B1:B2").Value = "b"\n'
             'x = Worksheets("NEW").Cells(2, 2).Value\ny = Worksheets("New").Range("A1:A2").Value',
             vm=with_sheets("New"))
    assert vm.active_sheet() == "sheet1" and vm.cells() == {}
    assert vm.get_sheet("new") == {(1, 1): 1, (1, 2): "b", (2, 2): "b"}
    assert vm.variables() == {"x": "b", "y": [[1], [None]]}


def test_sheet_qualified_formula_write_restores_the_active_sheet():
    vm = run('Worksheets("Data").Cells(1, 1).Value = 4\nWorksheets("Data").Range("B1").Formula = "=A1*2"\n'
             'On Error Resume Next\nWorksheets("Data").Range("C1").Formula = "=(("\nn = Err.Number', vm=with_sheets("Data"))
    assert vm.active_sheet() == "sheet1"
    assert vm.get_sheet("data") == {(1, 1): 4, (1, 2): 8}
    assert vm.variables()["n"] == 1004


def test_sheet_references():
    vm = with_sheets("Data", "archive", "2.5")
    vm.set_cell(1, 1, "s1")
    vm.run('Sub Main()\nWorksheets("Data").Cells(1, 1).Value = "data"\nWorksheets("archive").Cells(1, 1).Value = "arc"\n'
           "a = Worksheets(1).Cells(1, 1).Value\nb = Worksheets(2).Cells(1, 1).Value\nc = Worksheets(3).Cells(1, 1).Value\n"
           "Worksheets(\"2.5\").Cells(1, 1).Value = 1\nEnd Sub", "Main")
    # Positions count the sheets in workbook order, not by name.
    assert {k: vm.variables()[k] for k in "abc"} == {"a": "s1", "b": "data", "c": "arc"}
    assert "2.5" in vm.sheet_names()
    for missing in ("Worksheets(9).Cells(1, 1).Value", "Worksheets(0).Name"):
        assert failure(f"x = {missing}") == "Subscript out of range"
    assert failure('x = Workbooks("Book1").Worksheets("S").Range("A1").Value') == "Workbook 'Book1' not found"


def test_object_variables_as_sheets():
    vm = run('Set ws = ActiveSheet\nws.Range("A1").Value = 5\nws.Cells(1, 2).Value = ws.Range("A1").Value + 1')
    assert vm.cells() == {(1, 1): 5, (1, 2): 6}
    assert failure('ws.Range("A1").Value = 1') == (
        "Object variable 'ws' is not set (Set was never called, or it holds Nothing)"
    )
    assert failure('Set wb = ThisWorkbook\nx = wb.Range("A1").Value') == (
        "Range: expected a Range object, got a Workbook reference"
    )
    assert failure('Set ws = Nothing\nws.Range("A1").Value = 1') == "Object variable or With block variable not set"


def test_counts_and_active_sheet():
    result = variables("r = Rows.Count\nc = Columns.Count")
    assert result == {"r": 1048576, "c": 16384}


def test_union_areas_and_multi_area_rules():
    vm = run('Set u = Union(Range("A1"), Range("C3:D4"), Range("A1"))\nn = u.Areas.Count\nSet a = u.Areas(2.9)\n'
             'a.Value = 1\nSet two = Range("A1, B5")\nm = two.Areas.Count')
    assert vm.variables() == {"n": 3, "m": 2}
    assert vm.get_range("C3:D4") == [[1, 1], [1, 1]]
    assert failure('Set u = Union(Range("A1"), Range("B1"))\nx = u.Value') == (
        "Range.Value: multi-area range has no single .Value — read through .Areas(n) instead"
    )
    assert run('Set u = Union(Range("A1"), Range("C1"))\nu.Value = 1').get_range("A1:C1") == [[1, None, 1]]
    assert failure('Set r = Range("A1")\nSet a = r.Areas(0)') == "Areas: index 0 out of range (range has 1 area)"
    assert failure('Set r = Range("A1,B1,C1")\nSet a = r.Areas(4)') == "Areas: index 4 out of range (range has 3 areas)"
    assert failure('Set r = Range("A1,")') == "Range: invalid address 'A1,'"
    assert failure("Set u = Union(Range(\"A1\"), ws)") == (
        "Object variable 'ws' is not set (Set was never called, or it holds Nothing)"
    )
    assert failure('Set ws = ActiveSheet\nSet u = Union(Range("A1"), ws)') == (
        "Union: expected a Range object, got a Worksheet reference"
    )
    assert failure('Set other = Worksheets("Other").Range("A1")\nSet u = Union(Range("A1"), other)',
                   vm=with_sheets("Other")) == "Union: all ranges must be on the same sheet"


NO_SUCH_MEMBER = "Object doesn't support this property or method"


@pytest.mark.parametrize(
    "statement",
    [
        "x = r.Text",
        "x = r.Value.Count",
        "With r\nx = .Text\nEnd With",
        "r.Font = 1 / 0",
        'r.NumberFormat = "0.00"',
        "r.Font.Bold = True",
        "r.Areas.Count = 9",
    ],
)
def test_range_variable_members_without_a_model_fail_with_438(statement):
    # A member the interpreter does not model must fail, not read as Empty or be dropped; the value of a
    # write is not evaluated first.
    body = f'Set r = Range("B3:C4")\nr.Value = 1\nx = "kept"\nOn Error Resume Next\n{statement}\n'
    vm = run(body + "n = Err.Number\nd = Err.Description")
    assert {k: vm.variables()[k] for k in "xnd"} == {"x": "kept", "n": 438, "d": NO_SUCH_MEMBER}
    assert vm.cells() == {(3, 2): 1, (3, 3): 1, (4, 2): 1, (4, 3): 1}
    assert failure(f'Set r = Range("B3:C4")\n{statement}') == NO_SUCH_MEMBER


def test_range_variable_members_that_are_modelled():
    vm = run('Set r = Range("B3:C4")\nr.Value = 2\nSet u = Union(r, Range("A1"))\nWith u\nn = .Areas.Count\nEnd With\n'
             'Set c = Range("A1")\nc.Formula = "=B3*3"\nv = c.Value\nWith c\nw = .Value\nEnd With')
    assert vm.variables() == {"n": 2, "v": 6, "w": 6}
    got = run('Set r = Range("B3:C4")\nr.Value2 = 9\na = r.Row\nb = r.Column\nc = r.Count\nd = r.Address\n'
              'With r\ne = .Areas.Count & .Address & .Row\nEnd With\nf = r.Value2\n'
              'g = r.Rows.Count & "x" & r.Columns.Count & "x" & Range("A1:E2,A1:A9").Rows.Count').variables()
    assert {k: got[k] for k in "abcdefg"} == {
        "a": 3, "b": 2, "c": 4, "d": "$B$3:$C$4", "e": "1$B$3:$C$43", "f": [[9, 9], [9, 9]], "g": "2x2x2"
    }


def test_special_cells_visible():
    vm = Vm()
    for row in (3, 4, 8):
        vm.set_row_hidden(row)
    vm.set_column_hidden(2)
    vm.run('Sub Main()\nSet v = Range("A1:C10").SpecialCells(xlCellTypeVisible)\nn = v.Areas.Count\n'
           "For k = 1 To n\nSet a = v.Areas(k)\na.Value = k\nNext\nEnd Sub", "Main")
    assert vm.variables()["n"] == 6
    grid = vm.get_range("A1:C10")
    assert [row[0] for row in grid] == [1, 1, None, None, 3, 3, 3, None, 5, 5]
    assert [row[2] for row in grid] == [2, 2, None, None, 4, 4, 4, None, 6, 6]
    assert all(row[1] is None for row in grid)
    assert failure('Set v = Range("A3:A4").SpecialCells(xlCellTypeVisible)', vm=vm) == (
        "SpecialCells: no visible cells were found (Error 1004)"
    )


def test_with_targets():
    # Cells and Range inside a With range count from its first cell.
    vm = run('With Range("C3:D4")\n.Value = 1\n.Cells(1, 1).Value = "a1"\n.Range("B1").Formula = "=D4+1"\n'
             'x = .Value\nEnd With\nWith Cells(5, 5)\n.Value = 5\nEnd With')
    assert vm.get_range("A1:E5") == [
        [None] * 5,
        [None] * 5,
        [None, None, "a1", 2, None],
        [None, None, 1, 1, None],
        [None] * 4 + [5],
    ]
    assert vm.variables()["x"] == [["a1", 2], [1, 1]]
    assert failure('With Cells(5, 5)\n.Font.Bold = True\nEnd With') == "Range property/method 'font.bold' is not implemented"
    vm = run('Set ws = ActiveSheet\nWith Worksheets("Data")\n.Range("B2").Formula = "=1+1"\nEnd With\n'
             'With ws\n.Range("A1").Value = "ws"\nEnd With\nWith ThisWorkbook.Sheets("data")\n.Range("A1").Value = 2\nEnd With',
             vm=with_sheets("Data"))
    assert vm.get_sheet("data") == {(1, 1): 2, (2, 2): 2}
    assert vm.cells() == {(1, 1): "ws"}
    assert failure('With ThisWorkbook.Sheets("x")\n.Range("A1").Value = 2\nEnd With') == "Subscript out of range"
    assert failure('With Range("A1")\n.Range("A1:").Value = 1\nEnd With') == "Range: invalid address 'A1:'"
    assert failure("Set n = Nothing\nWith n\n.Value = 1\nEnd With") == "Object variable or With block variable not set"


def test_a_range_outliving_its_sheet_is_object_required():
    vm = run('Set r = Worksheets("Data").Range("A1")', vm=with_sheets("Data"))
    vm.delete_sheet("data")
    assert failure("r.Value = 1", vm=vm) == "Object required"
    assert failure('r.Formula = "=1"', vm=vm) == "Object required"
    assert vm.sheet_names() == ["sheet1"] and vm.cells() == {}


def test_object_variable_formulas_and_values():
    vm = Vm()
    vm.set_cell(1, 1, 3)
    vm.run('Sub Main()\nSet r = Range("B1:B3")\nr.Formula = "=A1*2"\nSet c = Range("C1")\nc.Value = r.Value\nEnd Sub', "Main")
    # The formula is filled down (=A2*2, =A3*2); a one-cell target takes the first element of the array.
    assert vm.get_range("B1:C3") == [[6, 6], [0, None], [0, None]]


def test_error_values_and_dates_pass_through_cells():
    vm = run('Range("A1").Formula = "=1/0"\nx = Range("A1").Value\nOn Error Resume Next\ny = Range("A1").Value + 1\nd = Err.Description')
    assert vm.variables()["x"] == ExcelError("#DIV/0!")
    assert vm.variables()["d"] == "Type mismatch"  # an Error value takes part in no operation


def test_values_of_every_kind_are_stored_whole():
    vm = run("Dim a(1)\na(0) = 1\nDim p As P\np.x = 2\nCells(1, 1).Value = a\nCells(1, 2).Value = p\nCells(1, 3).Value = Null",
             procedures="Type P\nX\nEnd Type\n")
    # An array gives one cell its first element, as in Excel; Null is a stored value.
    assert vm.cells() == {(1, 1): 1, (1, 2): {"x": 2}, (1, 3): None}
