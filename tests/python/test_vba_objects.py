"""Range objects as VBA runs them: steps from a range (Offset, Resize, Cells), ActiveCell and Selection,
one cell given an array, cells off the grid, Find's wildcards, and statements that act or raise."""
import datetime
import warnings

import pytest

from vantrel import Vm, run_macro
from vba_helpers import failure, run, sub

# Ordinary macros, each with the cells VBA leaves on the active sheet.
MACROS = [
    ("array into one cell", "Cells(1, 1).Value = Array(7, 8)", {(1, 1): 7}),
    (
        "array into one cell by offset, object and sheet",
        'Range("A1").Offset(0, 1).Value = Array("a", "b")\nSet r = Range("C1")\nr.Value = Array(1, 2)\n'
        'ActiveSheet.Cells(1, 4).Value = Array(True, False)',
        {(1, 2): "a", (1, 3): 1, (1, 4): True},
    ),
    (
        "offset of a range variable in a loop",
        'Set r = Range("B2")\nFor i = 0 To 2\nr.Offset(i, 1).Value = i * 10\nNext',
        {(2, 3): 0, (3, 3): 10, (4, 3): 20},
    ),
    (
        "resize of a range variable",
        'Set r = Range("A1")\nr.Resize(2, 3).Value = 5\nr.Resize(, 1).Offset(2).Value = "below"',
        {(1, 1): 5, (1, 2): 5, (1, 3): 5, (2, 1): 5, (2, 2): 5, (2, 3): 5, (3, 1): "below"},
    ),
    (
        "offset and value2 inside With",
        'With Range("B2")\n.Offset(1, 0).Value = "below"\n.Value2 = "here"\n.Offset(0, 1).Value2 = .Value2 & "!"\n'
        "End With",
        {(2, 2): "here", (3, 2): "below", (2, 3): "here!"},
    ),
    (
        "offset of the For Each cell",
        'Range("A1").Value = 1\nRange("A2").Value = 2\nFor Each c In Range("A1:A2")\n'
        "c.Offset(0, 4).Value = c.Value * 2\nNext",
        {(1, 1): 1, (2, 1): 2, (1, 5): 2, (2, 5): 4},
    ),
    (
        "Cells and Range inside With count from the With range",
        'With Range("C3:D4")\n.Cells(1, 2).Value = "x"\n.Range("A2").Value = "y"\nEnd With',
        {(3, 4): "x", (4, 3): "y"},
    ),
    (
        "steps from Cells and reads through them",
        'Cells(2, 2).Offset(1, 1).Value = 9\nRange("A1:B1").Value = 3\nv = Range("A1").Resize(1, 2).Value\n'
        'Range("C1").Value = v(1, 2) + Cells(2, 2).Offset(1, 1).Value + Range("C3").Cells(1, 1).Value2',
        {(3, 3): 9, (1, 1): 3, (1, 2): 3, (1, 3): 21},
    ),
    ("ActiveCell is A1 until a selection", 'ActiveCell.Value = "start"', {(1, 1): "start"}),
    (
        "Select then ActiveCell",
        'Range("B2").Select\nActiveCell.Value = "b2"\nActiveCell.Offset(1, 0).Select\nActiveCell.Value = ActiveCell.Row',
        {(2, 2): "b2", (3, 2): 3},
    ),
    ("Cells(...).Select then Selection", 'Cells(3, 1).Select\nSelection.Value = "s"', {(3, 1): "s"}),
    (
        "Activate inside the selection moves only the active cell",
        'Range("A1:B2").Select\nSelection.Value = 1\nRange("B2").Activate\n'
        "ActiveCell.Value = Selection.Count & Selection.Address",
        {(1, 1): 1, (1, 2): 1, (2, 1): 1, (2, 2): "4$A$1:$B$2"},
    ),
    (
        "walking down with ActiveCell",
        'Range("A1").Value = 1\nRange("A2").Value = 2\nRange("A3").Value = 3\nRange("A1").Select\n'
        'Do While ActiveCell.Value <> ""\nActiveCell.Offset(0, 1).Value = ActiveCell.Value * 10\n'
        "ActiveCell.Offset(1, 0).Select\nLoop",
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (1, 2): 10, (2, 2): 20, (3, 2): 30},
    ),
    (
        "clearing through an object",
        'Range("A1:B2").Value = 1\nSet r = Range("A1")\nr.Resize(1, 2).ClearContents\nRange("B2").Select\n'
        "Selection.Clear",
        {(2, 1): 1},
    ),
    (
        "copying the selection",
        'Range("A1:B1").Value = 4\nRange("A1:B1").Select\nSelection.Copy\nRange("A3").PasteSpecial',
        {(1, 1): 4, (1, 2): 4, (3, 1): 4, (3, 2): 4},
    ),
    (
        "reading off the grid is error 1004",
        'On Error Resume Next\nx = Range("A1").Offset(-1, 0).Value\nRange("A1").Value = Err.Number\nErr.Clear\n'
        'Set r = Range("B1")\nx = r.Offset(0, -2).Value\nRange("B1").Value = Err.Number\nErr.Clear\n'
        "x = Cells(1, 16385).Value\nRange(\"C1\").Value = Err.Number\nErr.Clear\n"
        'x = ActiveCell.Offset(0, -1).Row\nRange("D1").Value = Err.Number',
        {(1, 1): 1004, (1, 2): 1004, (1, 3): 1004, (1, 4): 1004},
    ),
    (
        "Find with * backwards gives the last used row and column",
        'Range("A1").Value = "x"\nRange("B7").Value = "y"\nRange("C4").Value = 1\n'
        'Range("E1").Value = Cells.Find(What:="*", SearchDirection:=xlPrevious).Row\n'
        'Range("E2").Value = Cells.Find(What:="*", SearchOrder:=xlByColumns, SearchDirection:=xlPrevious).Column',
        {(1, 1): "x", (7, 2): "y", (4, 3): 1, (1, 5): 7, (2, 5): 5},
    ),
    (
        "Find with ? and ~",
        'Range("A1").Value = "a*c"\nRange("A2").Value = "abc"\nRange("A3").Value = "xaBcx"\n'
        'Range("B1").Value = Cells.Find(What:="a?c", LookAt:=xlWhole).Row\n'
        'Range("B2").Value = Cells.Find(What:="a~*c", LookAt:=xlWhole).Row\n'
        'Range("B3").Value = Cells.Find(What:="A?C", After:=Range("A2"), MatchCase:=False).Row',
        {(1, 1): "a*c", (2, 1): "abc", (3, 1): "xaBcx", (1, 2): 2, (2, 2): 1, (3, 2): 3},
    ),
]


@pytest.mark.parametrize("body, cells", [m[1:] for m in MACROS], ids=[m[0] for m in MACROS])
def test_ordinary_macros_leave_vbas_cells(body, cells):
    vm = Vm()
    vm.run(sub(body), "Main")
    assert vm.cells() == cells
    assert run_macro(sub(body), "Main") == cells


def test_selection_belongs_to_its_sheet_and_stays_between_runs():
    vm = run('Worksheets.Add\nWorksheets("Sheet1").Activate\nRange("B2:C3").Select\nRange("C3").Activate')
    vm.run(sub('x = ActiveCell.Address\nWorksheets("Sheet2").Activate\ny = ActiveCell.Address\n'
               'Range("D4").Select\nWorksheets("Sheet1").Activate\nz = Selection.Address & " " & ActiveCell.Column'),
           "Main")
    assert {k: vm.variables()[k] for k in "xyz"} == {"x": "$C$3", "y": "$A$1", "z": "$B$2:$C$3 3"}
    # Only the active sheet's cells can be selected or activated.
    assert failure('Set r = Range("A1")\nWorksheets.Add\nr.Select') == (
        "Select method of Range class failed"
    )


def test_sheet_objects():
    vm = run('Worksheets.Add\nWorksheets(1).Activate\nSet ws = Worksheets("Sheet2")\nws.Range("A1").Value = 1\n'
             'ws.Activate\n'
             'Set c = ws.Cells(2, 2)\nc.Value = 2')
    assert vm.active_sheet() == "sheet2" and vm.cells() == {(1, 1): 1, (2, 2): 2}
    assert failure('Set ws = Worksheets("Nope")') == "Subscript out of range"
    assert failure('Set r = Range("A1")\nr.Resize(0, 1).Value = 1') == (
        "Range.Resize(0, 1): a range has at least one row and one column"
    )
    assert failure('Range("B2").Cells(0, -1).Value = 1') == "Range.Cells(0, -1) of B2 leaves the sheet"
    assert failure('x = Range("A1").Resize(2, 20000).Value') == "Range.Resize(2, 20000) of A1 leaves the sheet"
    assert run('Range("B2").Cells(0, 0).Value = 1').cells() == {(1, 1): 1}


def test_value2_reads_a_date_as_its_serial_number():
    vm = run('Range("A1").Value = Date\nSet r = Range("A1")\nx = r.Value2\ny = Range("A1:A2").Value2\nz = r.Value')
    got = vm.variables()
    assert isinstance(got["z"], datetime.date)
    serial = float((got["z"] - datetime.date(1899, 12, 30)).days)
    assert (got["x"], got["y"]) == (serial, [[serial], [None]]) and isinstance(got["x"], float)


# Every kind of statement the parser reads without modelling: harmless ones are reported as a
# RuntimeWarning after the run; any other raises a run-time error naming it, which On Error traps.
HARMLESS = [
    ("Debug.Print 1", "Debug.Print/Debug.Assert has no effect (no-op)"),
    ("DoEvents", "'doevents' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"),
    ("Beep", "'beep' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"),
    ("Randomize", "'randomize' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"),
]

RAISING = [
    ("Stop", "'stop' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"),
    ("Dim a(2)\na(1).Select", "'a(...).select' read without assignment has no effect"),
    ("Set ws = ActiveSheet\nws.PrintOut", "'ws.printout' read without assignment has no effect"),
    ('Set d = CreateObject("Scripting.Dictionary")', "'Set d = ...' targets an unmodeled object expression and was skipped"),
    ('Range("A1").Font.Bold = True', "Range property/method 'font' is not implemented"),
    ('Set r = Range("A1")\nr.Offset(1, 0).Font.Bold = True', "Range property/method 'font.bold' is not implemented"),
    ('Range("A1").Offset(1, 0).AutoFit', "Range property/method 'autofit' is not implemented"),
    ('Range("A1").EntireRow.Hidden = True', "EntireRow/EntireColumn.hidden is not implemented"),
    ("Rows(2).Hidden = True", "rows({index}).hidden is not implemented"),
    ("Sheets.Select", "Sheets.select is not implemented"),
    ('Sheets("Sheet1").Name = "New"', "Sheets(...).name is not implemented"),
    ('Workbooks("Book1").Close', "Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)"),
    ('With Range("A1")\n.Calculate\nEnd With', "With-block '.calculate' read without assignment has no effect"),
    ('With Range("A1")\n. = 1\nEnd With', "With-block dotted statement is not recognized and was skipped"),
    ('With Range("A1")\n.Font.Bold = True\nEnd With', "With-block '.font.bold = ...' is not implemented"),
    ('With Range("A1")\n.Cells(1, 1).Font.Bold = True\nEnd With', "With-block '.cells(...).font.bold = ...' is not implemented"),
    ('Set ws = ActiveSheet\nws.Name = "New"', "'ws.name = ...' is not implemented"),
    ("If True Then 10", "single-line 'If ... Then ...' branch isn't a recognized statement shape"),
]


@pytest.mark.parametrize("statement, text", HARMLESS)
def test_statements_without_effect_are_reported(statement, text):
    with pytest.warns(RuntimeWarning) as reported:
        vm = run(f'{statement}\nRange("A1").Value = "went on"')
    assert [str(w.message) for w in reported] == [text] and vm.cells() == {(1, 1): "went on"}


@pytest.mark.parametrize("statement, text", RAISING)
def test_statements_that_cannot_be_carried_out_raise(statement, text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert failure(statement) == text
        vm = run(f'On Error Resume Next\n{statement}\nRange("A1").Value = Err.Number & " " & Err.Description')
    assert vm.cells() == {(1, 1): f"1004 {text}"}


@pytest.mark.parametrize(
    "statement, cells",
    [
        ('Range("B1").Select\nActiveCell.Value = 1', {(1, 2): 1}),
        ('Set r = Range("C1")\nr.Activate\nActiveCell.Value = 1', {(1, 3): 1}),
        ('Set ws = Worksheets("Sheet1")\nws.Select\nRange("A2").Value = 1', {(2, 1): 1}),
        ('Set r = Cells(1, 4)\nr.Value2 = 1', {(1, 4): 1}),
        ('Range("A3").Value = 1\nWith Range("A3")\n.ClearContents\nEnd With\nRange("A4").Value = 1', {(4, 1): 1}),
    ],
)
def test_shapes_that_were_notices_now_act(statement, cells):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert run(statement).cells() == cells
