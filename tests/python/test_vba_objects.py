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
    # Writing cells as Excel does.
    (
        "an empty text empties the cell",
        'Range("A1:A3").Value = 1\nRange("A3").Value = ""\nRange("B1").Value = IsEmpty(Range("A3").Value)\n'
        'Range("B2").Value = Range("A65536").End(xlUp).Row\nRange("B3").Value = WorksheetFunction.CountA(Range("A1:A3"))',
        {(1, 1): 1, (2, 1): 1, (1, 2): True, (2, 2): 2, (3, 2): 2},
    ),
    (
        "a text is read as if typed",
        'Range("A1").Value = "42"\nRange("A2").Value = "1,234.50"\nRange("A3").Value = "$1,234.50"\n'
        'Range("A4").Value = "45.7%"\nRange("A5").Value = "1/2/2020"\nRange("A6").Value = "TRUE"\n'
        'Range("A7").Value = "\'007"\nRange("A8").Value = "abc"\nRange("A9").Value = Format(1234.5, "#,##0.00")\n'
        'Range("A10").Formula = "=SUM(A9,A1)"\nCells(11, 1).Value = "false"\nRange("A12").Value = "1e3"\n'
        'Range("A13").Value = "-(5)"\nSet r = Range("A14")\nr.Value = "(5)"',
        {(1, 1): 42, (2, 1): 1234.5, (3, 1): 1234.5, (4, 1): 0.457, (5, 1): datetime.date(2020, 1, 2),
         (6, 1): True, (7, 1): "007", (8, 1): "abc", (9, 1): 1234.5, (10, 1): 1276.5, (11, 1): False,
         (12, 1): 1000, (13, 1): "-(5)", (14, 1): -5},
    ),
    (
        "a formula written to a range is filled as Excel fills it",
        'Range("A1").Value = 1\nRange("A2").Value = 2\nRange("A3").Value = 3\nRange("B1:B3").Formula = "=A1*10"\n'
        'Range("C1:D1").Formula = "=$A$1+A1"',
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (1, 2): 10, (2, 2): 20, (3, 2): 30, (1, 3): 2, (1, 4): 11},
    ),
    # Automatic calculation.
    (
        "a total row read back after the loop that fills its inputs",
        'Range("A6").Formula = "=SUM(A1:A5)"\nRange("B6").Formula = "=A6*2"\nFor i = 1 To 5\n'
        "Cells(i, 1).Value = i\nCells(i, 3).Value = Range(\"A6\").Value\nNext\nRange(\"D1\").Value = Range(\"B6\").Value",
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (4, 1): 4, (5, 1): 5, (6, 1): 15, (6, 2): 30,
         (1, 3): 1, (2, 3): 3, (3, 3): 6, (4, 3): 10, (5, 3): 15, (1, 4): 30},
    ),
    (
        "Find reads the values after the last write",
        'Range("B2").Formula = "=A2*10"\nRange("A2").Value = 4\nRange("C1").Value = Cells.Find(What:="40", LookIn:=xlValues).Row\n'
        'Range("A2").Value = 5\nRange("C2").Value = Cells.Find(What:="50", LookIn:=xlValues, LookAt:=xlWhole).Column',
        {(2, 1): 5, (2, 2): 50, (1, 3): 2, (2, 3): 2},
    ),
    (
        "formulas are current when the run ends",
        'Range("B1").Formula = "=A1*2"\nRange("A1").Value = 7\nRange("C1:C2").Formula = "=B1+1"\nRange("B2").Value = 1',
        {(1, 1): 7, (1, 2): 14, (2, 2): 1, (1, 3): 15, (2, 3): 2},
    ),
    (
        "every Calculate form recalculates, also in manual calculation",
        "Application.Calculation = xlCalculationManual\nRange(\"B1\").Formula = \"=A1*2\"\nRange(\"A1\").Value = 1\n"
        'Range("C1").Value = Range("B1").Value\nCalculate\nRange("C2").Value = Range("B1").Value\n'
        'Range("A1").Value = 2\nApplication.Calculate\nRange("C3").Value = Range("B1").Value\n'
        'Range("A1").Value = 3\nWorksheets("Sheet1").Calculate\nRange("C4").Value = Range("B1").Value\n'
        'Range("A1").Value = 4\nRange("B1").Calculate\nRange("C5").Value = Range("B1").Value\n'
        'Range("A1").Value = 5\nActiveSheet.Calculate\nRange("C6").Value = Range("B1").Value\n'
        "Application.Calculation = xlCalculationAutomatic",
        {(1, 1): 5, (1, 2): 10, (1, 3): 0, (2, 3): 2, (3, 3): 4, (4, 3): 6, (5, 3): 8, (6, 3): 10},
    ),
    # Which sheet.
    (
        "inside a sheet With only the dotted Range and Cells are that sheet's",
        'Worksheets.Add\nWorksheets("Sheet1").Activate\nWith Worksheets("Sheet2")\nRange("A1").Value = 1\n'
        '.Range("A2").Value = 2\nCells(3, 1).Value = 3\n.Cells(4, 1).Value = 4\nRange("B1").Value = .Range("A2").Value\n'
        'Range("B2").Value = .Cells(4, 1).Value\nEnd With',
        {(1, 1): 1, (3, 1): 3, (1, 2): 2, (2, 2): 4},
    ),
    (
        "a sheet name that names no sheet is error 9 and creates nothing",
        'On Error Resume Next\nWorksheets("Dta").Range("A1").Value = 1\nRange("A1").Value = Err.Number\nErr.Clear\n'
        'x = Worksheets("Dta").Cells(1, 1).Value\nRange("A2").Value = Err.Number\nErr.Clear\n'
        'With Worksheets("Dta")\n.Range("A1").Value = 1\nEnd With\nRange("A3").Value = Err.Number\nErr.Clear\n'
        'Set ws = Worksheets("Dta")\nRange("A4").Value = Err.Number',
        {(1, 1): 9, (2, 1): 9, (3, 1): 9, (4, 1): 9},
    ),
    # WorksheetFunction criteria follow the worksheet's rules.
    (
        "WorksheetFunction criteria as the worksheet reads them",
        'Range("A1").Value = "cat"\nRange("A2").Value = "Bat"\nRange("A3").Value = "apple"\nRange("A4").Value = "a"\n'
        'Range("B1:B4").Value = 2\nRange("B4").Value = 8\n'
        'Range("C1").Value = WorksheetFunction.CountIf(Range("A1:A4"), "?a*")\n'
        'Range("C2").Formula = "=COUNTIF(A1:A4,""?a*"")"\n'
        'Range("C3").Value = WorksheetFunction.SumIf(Range("A1:A4"), "<>cat", Range("B1:B4"))\n'
        'Range("C4").Value = WorksheetFunction.AverageIf(Range("B1:B4"), ">=2")\n'
        'Range("C5").Value = WorksheetFunction.CountIfs(Range("A1:A4"), "*a*", Range("B1:B4"), 2)\n'
        'Range("C6").Value = WorksheetFunction.SumIfs(Range("B1:B4"), Range("A1:A4"), "BAT")\n'
        'Range("C7").Value = WorksheetFunction.AverageIfs(Range("B1:B4"), Range("A1:A4"), "a*")',
        {(1, 1): "cat", (2, 1): "Bat", (3, 1): "apple", (4, 1): "a", (1, 2): 2, (2, 2): 2, (3, 2): 2, (4, 2): 8,
         (1, 3): 2, (2, 3): 2, (3, 3): 12, (4, 3): 3.5, (5, 3): 3, (6, 3): 2, (7, 3): 5},
    ),
    # Values.
    (
        "division, Booleans in arithmetic, trims and Asc",
        'On Error Resume Next\nx = 0 / 0\nRange("A1").Value = Err.Number\nErr.Clear\nx = 1 / 0\n'
        'Range("A2").Value = Err.Number\nErr.Clear\nx = Asc("")\nRange("A3").Value = Err.Number\nErr.Clear\n'
        'Range("B1").Value = -True\nRange("B2").Value = True + 1\nRange("B3").Value = False - True\n'
        'Range("C1").Value = "[" & Trim("  a" & vbTab & " ") & "]"\nRange("C2").Value = Len(LTrim(vbLf & " a"))\n'
        'Range("C3").Value = "[" & RTrim(" a " & vbCr & " ") & "]"',
        {(1, 1): 6, (2, 1): 11, (3, 1): 5, (1, 2): 1, (2, 2): 0, (3, 2): 1, (1, 3): "[a\t]", (2, 3): 3,
         (3, 3): "[ a \r]"},
    ),
    (
        "whole-number constants, variables and fields stay whole in cells",
        "Type Item\nQty As Integer\nEnd Type\nConst K = 5\n"
        'Sub Main()\nDim i As Integer, n As Long, b As Byte, it As Item\ni = 3: n = 4: b = 6: it.Qty = 7\n'
        'Range("A1").Value = K\nRange("A2").Value = i\nCells(3, 1).Value = n\nSet r = Range("A4")\nr.Value = b\n'
        'With Range("A5")\n.Value = it.Qty\nEnd With\nRange("A6:A7").Value = n\nEnd Sub',
        {(1, 1): 5, (2, 1): 3, (3, 1): 4, (4, 1): 6, (5, 1): 7, (6, 1): 4, (7, 1): 4},
    ),
    # Forms the README promises.
    (
        "Cells of a range variable, read and written",
        'Set r = Range("B2:C3")\nr.Cells(1, 2).Value = 5\nRange("A1").Value = r.Cells(2, 1).Address\n'
        'Range("A2").Value = r.Cells(1, 2).Value\nr.Cells(2, 2).Offset(0, 1).Value = "d3"',
        {(2, 3): 5, (1, 1): "$B$3", (2, 1): 5, (3, 4): "d3"},
    ),
    (
        "For Each over Selection, a range variable and a sheet's range",
        'Range("A1:A2").Value = 2\nRange("A1:A2").Select\nFor Each c In Selection\nc.Value = c.Value + c.Row\nNext\n'
        'Set r = Range("B1:C1")\nFor Each c In r\nc.Value = c.Column\nNext\nSet ws = Worksheets(1)\n'
        'For Each c In ws.Range("D1:D2")\nc.Value = c.Row * 10\nNext\nFor Each c In Worksheets("Sheet1").Range("E1")\n'
        "c.Value = \"e\"\nNext",
        {(1, 1): 3, (2, 1): 4, (1, 2): 2, (1, 3): 3, (1, 4): 10, (2, 4): 20, (1, 5): "e"},
    ),
    (
        "With forms over sheet ranges",
        'Worksheets.Add\nWorksheets("Sheet1").Activate\nWith Worksheets("Sheet2").Range("G1:H2")\n.Value = 1\nEnd With\n'
        'Range("A1").Value = Worksheets("Sheet2").Range("H2").Value\nSet ws = Worksheets("Sheet1")\n'
        'With ws.Range("B1:C1")\n.Value = 3\n.Cells(1, 2).Value = 4\nEnd With\nWith Worksheets("Sheet1")\n'
        'With .Range("D1:E1")\n.Value = 5\nEnd With\nRange("F1").Value = .Range("E1").Value + 1\nEnd With',
        {(1, 1): 1, (1, 2): 3, (1, 3): 4, (1, 4): 5, (1, 5): 5, (1, 6): 6},
    ),
    (
        "End after any range expression",
        'For i = 1 To 4\nCells(i, 1).Value = i\nNext\nCells(1, 2).Value = "b"\nCells(1, 3).Value = "c"\n'
        'Range("E1").Value = Range("A65536").End(xlUp).Row\nSet ws = ActiveSheet\n'
        'Range("E2").Value = ws.Cells(ws.Rows.Count, 1).End(xlUp).Row\n'
        'Range("E3").Value = Worksheets("Sheet1").Cells(1, 1).End(xlDown).Row\n'
        'Range("E4").Value = Range("A1").End(xlToRight).Column\nSet r = Range("A2")\n'
        'Range("E5").Value = r.End(xlDown).Address\nRange("A1").End(xlDown).Offset(1, 0).Value = "next"',
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (4, 1): 4, (5, 1): "next", (1, 2): "b", (1, 3): "c",
         (1, 5): 4, (2, 5): 4, (3, 5): 4, (4, 5): 3, (5, 5): "$A$4"},
    ),
    (
        "Cells with a column letter, Rows.Count and Columns.Count of a range",
        'Cells(2, "B").Value = 5\nRange("A1").Value = Cells(2, "b").Value\nSet r = Range("A1:C4")\n'
        'Range("D1").Value = r.Rows.Count\nRange("D2").Value = r.Columns.Count\nWith Range("A1:B2")\n'
        'Range("D3").Value = .Rows.Count * 10 + .Columns.Count\nEnd With',
        {(2, 2): 5, (1, 1): 5, (1, 4): 4, (2, 4): 3, (3, 4): 22},
    ),
    (
        "GoTo a label inside the loop body",
        "For i = 1 To 4\nIf i Mod 2 = 0 Then GoTo NextRow\nCells(i, 1).Value = i\nNextRow:\nNext i\n"
        'j = 0\nDo While j < 3\nj = j + 1\nIf j = 2 Then GoTo Skip\nCells(j, 2).Value = j\nSkip:\nLoop',
        {(1, 1): 1, (3, 1): 3, (1, 2): 1, (3, 2): 3},
    ),
]


@pytest.mark.parametrize("body, cells", [m[1:] for m in MACROS], ids=[m[0] for m in MACROS])
def test_ordinary_macros_leave_vbas_cells(body, cells):
    source = body if body.startswith("Type ") else sub(body)  # a whole module, or the statements of Main
    vm = Vm()
    vm.run(source, "Main")
    assert vm.cells() == cells
    assert run_macro(source, "Main") == cells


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
    ("Dim a(2)\na(1).Select", "'a(...).select' is not supported"),
    ("Set ws = ActiveSheet\nws.PrintOut", "'ws.printout' is not supported"),
    ('Set d = CreateObject("Scripting.Dictionary")', "'Set d = ...' targets an unmodeled object expression and was skipped"),
    ('Range("A1").Font.Bold = True', "Range property/method 'font' is not implemented"),
    ('Set r = Range("A1")\nr.Offset(1, 0).Font.Bold = True', "Range property/method 'font.bold' is not implemented"),
    ('Range("A1").Offset(1, 0).AutoFit', "Range property/method 'autofit' is not implemented"),
    ('Range("A1").EntireRow.Hidden = True', "Range property/method 'hidden' is not implemented"),
    ("Rows(2).Hidden = True", "Range property/method 'hidden' is not implemented"),
    ("Sheets.Select", "Sheets.select is not implemented"),
    ('Sheets("Sheet1").Copy', "Sheets(...).copy is not implemented"),
    ('Workbooks("Book1").Close', "Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)"),
    ('With Range("A1")\n. = 1\nEnd With', "With-block dotted statement is not recognized and was skipped"),
    ('With Range("A1")\n.Font.Bold = True\nEnd With', "Range property/method 'font.bold' is not implemented"),
    ('With Range("A1")\n.Cells(1, 1).Font.Bold = True\nEnd With', "Range property/method 'font.bold' is not implemented"),
    ('Set ws = ActiveSheet\nws.Visible = False', "'ws.visible = ...' is not implemented"),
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
        ('With Range("A1")\n.Calculate\n.Value = 2\nEnd With', {(1, 1): 2}),
    ],
)
def test_shapes_that_were_notices_now_act(statement, cells):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert run(statement).cells() == cells
