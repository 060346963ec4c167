// Statement trees (every statement kind), notices and statement parse failures with exact messages.
// Builds its inputs inline; never reads files.
#include <gtest/gtest.h>

#include <set>

#include "tree_print.h"

namespace vantrel {
namespace {

using testing::body_error;
using testing::body_of;

using testing::Case;

// Expands to the printed notice for a name called without Call or parentheses; it relies on
// adjacent string literals being joined, so name must itself be a literal: BARE("stop") becomes
// Notice("'stop' as a bare statement (no Call keyword or parentheses) is not supported and was
// skipped").
#define BARE(name) "Notice(\"'" name "' as a bare statement (no Call keyword or parentheses) is not supported and was skipped\")"
// Putting "Harmless" in front turns the printed node into HarmlessNotice(...), the form the tables
// expect for beep, randomize and doevents, while stop keeps the plain Notice.
#define HARMLESS_BARE(name) "Harmless" BARE(name)
// Printed notice for a single-line If whose branch holds no recognized statement, as after "Then
// 5" or an Else with nothing following it; the If node is still built, with this notice standing
// in its branch.
#define SINGLE_LINE "Notice(\"single-line 'If ... Then ...' branch isn't a recognized statement shape\")"

// Simple statements, declarations and blocks.
const Case kCoreCases[] = {
    {"x = 1 : y = 2", "[Assign(x, 1); Assign(y, 2)]"},
    {"Retry: x = 1", "[Label(retry); Assign(x, 1)]"},
    {"debug = 3", "[Assign(debug, 3)]"},
    {"do = 1", "[Assign(do, 1)]"},
    {"Let x = 1", "[Assign(x, 1)]"},
    {"let = 3", "[Assign(let, 3)]"},
    {"DoWork", "[CallProcedure(dowork, [])]"},
    {"DoWork 1, 2", "[CallProcedure(dowork, [1, 2])]"},
    {"DoWork -1, a & b", "[CallProcedure(dowork, [Neg(1), Concat(a, b)])]"},
    {"DoWork(1, 2)", "[CallProcedure(dowork, [1, 2])]"},
    {"Call DoWork(1, 2)", "[CallProcedure(dowork, [1, 2])]"},
    {"Call DoWork", "[CallProcedure(dowork, [])]"},
    {"Stop", "[" BARE("stop") "]"},
    {"End", "[End]"},
    {"If a Then End Else x = 1", "[If(a, [End], [Assign(x, 1)])]"},
    {"Beep", "[" HARMLESS_BARE("beep") "]"},
    {"Randomize 42: x = 1", "[" HARMLESS_BARE("randomize") "; Assign(x, 1)]"},
    {"DoEvents", "[" HARMLESS_BARE("doevents") "]"},
    {"a(1, 2) = 5", "[ArrayAssign(a, [1, 2], 5)]"},
    {"a(1).Name = 5", "[IndexedMemberAssign(a, [1], name, 5)]"},
    {"a(1).Name", "[Notice(\"'a(...).name' is not supported\")]"},
    {"p.X = 1", "[MemberAssign(p, x, 1)]"},
    {"Err.Number = 5", "[MemberAssign(err, number, 5)]"},
    {"p.Pos.X = 1", "[MemberPathAssign(p, [pos, x], 1)]"},
    {"ws.Activate", "[ObjectAction(Variable(ws), [activate], -)]"},
    {"ws.Calculate", "[Calculate(ObjectVar(ws))]"},
    {"r.Offset(1, 0).Value = 2", "[ObjectAction(Offset(Variable(r), 1, 0), [value], 2)]"},
    {"r.Resize(, 2).Font.Bold = True", "[ObjectAction(Resize(Variable(r), -, 2), [font, bold], True)]"},
    {"r.Value2 = 1", "[ObjectAction(Variable(r), [value2], 1)]"},
    {"r.Offset(1).Copy Destination:=Range(\"A1\")", "[ObjectAction(Offset(Variable(r), 1, -), [copy], -, Range(\"A1\"))]"},
    {"a.Range(\"A1:A2\").Copy b.Range(\"A1\")",
     "[ObjectAction(Range(Variable(a), \"A1:A2\", -), [copy], -, Range(Variable(b), \"A1\", -))]"},
    {"ActiveCell.Offset(1, 0).Select", "[ObjectAction(Offset(ActiveCell, 1, 0), [select], -)]"},
    {"Selection.Value = 1", "[ObjectAction(Selection, [value], 1)]"},
    {"ActiveCell = 5", "[ObjectAction(ActiveCell, [value], 5)]"},
    {"Selection = x + 1", "[ObjectAction(Selection, [value], Add(x, 1))]"},
    {"r.Cells(2).Value = 9", "[ObjectAction(Cells(Variable(r), 2, -), [value], 9)]"},
    {"ws.Protect Password:=\"p\"", "[ObjectAction(Variable(ws), [protect], -, [password:=\"p\"])]"},
    {"Application.Volatile", "[ObjectAction(Application, [volatile], -)]"},
    {"Cells(1, 2).Resize(2).ClearContents", "[ObjectAction(Resize(Cells(1, 2), 2, -), [clearcontents], -)]"},
    {"rng.Font.Bold", "[Notice(\"'rng.font.bold' is not supported\")]"},
    {"rng.Copy", "[ObjectCopy(rng, -)]"},
    {"rng.Copy Destination:=Range(\"B1\")", "[ObjectCopy(rng, \"B1\")]"},
    {"Err.Clear", "[ErrClear]"},
    {"Err.Raise 513, \"Mod\", \"Bad\"", "[ErrRaise(513, \"Mod\", \"Bad\", -, -)]"},
    {"Err.Raise 513, , , , 7", "[ErrRaise(513, -, -, -, 7)]"},
    {"Err.Raise 1000, , \"Bad input\"", "[ErrRaise(1000, -, \"Bad input\", -, -)]"},
    {"Err.Raise Number:=513, HelpContext:=7, Source:=\"M\"", "[ErrRaise(513, \"M\", -, -, 7)]"},
    {"Exit For: Exit Do: Exit Sub: Exit Function", "[ExitFor; ExitDo; ExitSub; ExitFunction]"},
    {"On Error GoTo 0", "[OnError(false)]"},
    {"On Error GoTo 5", "[OnError(false)]"},
    {"On Error GoTo Handler", "[OnErrorGoTo(handler)]"},
    {"On Error GoTo -1", "[ErrClear(ends handler)]"},
    {"On Error Resume Next", "[OnError(true)]"},
    {"Resume Next: Resume", "[Resume(true); Resume(false)]"},
    {"GoTo Done", "[GoTo(done)]"},
    {"MsgBox \"Done\", vbOKOnly, \"Title\"", "[MsgBox(\"Done\")]"},
    {"Set r = Range(\"a1:b2\")", "[Set(r, Range(\"A1:B2\"))]"},
    {"Set w = Nothing", "[Set(w, Variable(nothing))]"},
    {"Set ws = Sheets(\"Data\")", "[Set(ws, Sheet(\"Data\"))]"},
    {"Set r = Cells(1, 1)", "[Set(r, Cells(1, 1))]"},
    {"Set r = ws.Cells(1, 1).Offset(, 2)", "[Set(r, Offset(Cells(Variable(ws), 1, 1), -, 2))]"},
    {"Set r = ActiveCell", "[Set(r, ActiveCell)]"},
    {"Set u = Union(Range(\"A1\"), Range(\"C3:D4\"))", "[Set(u, Union([Range(\"A1\"), Range(\"C3:D4\")]))]"},
    {"Set u = Union(Range(\"A1\"), Cells(1, 1))", "[Set(u, Union([Range(\"A1\"), Cells(1, 1)]))]"},
    {"Set u = Union(Range(\"A1\"), Intersect(a, b))",
     "[Notice(\"'Set u = ...' targets an unmodeled object expression and was skipped\")]"},
    {"Set u = Union(r1, Union(r2, r3).Areas(1))",
     "[Set(u, Union([Variable(r1), Areas(Union([Variable(r2), Variable(r3)]), 1)]))]"},
    {"Set v = Range(\"A1:D9\").SpecialCells(xlCellTypeVisible).Areas(2)",
     "[Set(v, Areas(SpecialCellsVisible(Range(\"A1:D9\")), 2))]"},
    {"Set v = Range(\"A1\").SpecialCells(12)", "[Set(v, SpecialCellsVisible(Range(\"A1\")))]"},
    {"Set v = Range(\"A1\").SpecialCells(xlCellTypeConstants, 2)",
     "[Notice(\"'Set v = ...' targets an unmodeled object expression and was skipped\")]"},
    {"Debug.Print x: y = 1", "[HarmlessNotice(\"Debug.Print/Debug.Assert has no effect (no-op)\"); Assign(y, 1)]"},
    {"Static n As Long", "[Static([Dim(n)])]"},
    {"Static a(3), p As Pt", "[Static([DimArray(a, [(3, -)]); DimUserType(p, pt)])]"},
    {"Private n As Long", "[Nop]"},
    {"Private Const k = 1", "[Assign(k, 1)]"},
    {"Public Dim z", "[Dim(z)]"},
    {"Dim x", "[Dim(x)]"},
    {"Dim x As Long", "[Dim(x)]"},
    {"Dim x, y", "[DimList([Dim(x); Dim(y)])]"},
    {"Dim a(10)", "[DimArray(a, [(10, -)])]"},
    {"Dim m(1 To 3, 0 To 4) As Double", "[DimArray(m, [(3, 1), (4, 0)])]"},
    {"Dim a()", "[DimArray(a, [])]"},
    {"Dim pts(1 To 5) As Point", "[DimUserTypeArray(pts, [5], point)]"},
    {"Dim p As Point", "[DimUserType(p, point)]"},
    {"Dim ws As Worksheet, d As Date", "[DimList([DimUserType(ws, worksheet); Dim(d)])]"},
    {"Dim", "[Nop]"},
    {"Dim 5", "[Nop]"},
    {"Dim s As String * 20, n As Long = 5", "[DimList([Dim(s); Dim(n)])]"},
    {"Dim a As Long, b(3), c As MyType", "[DimList([Dim(a); DimArray(b, [(3, -)]); DimUserType(c, mytype)])]"},
    {"ReDim Preserve arr(1 To n)", "[ReDim(arr, [(n, 1)], true)]"},
    {"ReDim arr(5, 2) As String", "[ReDim(arr, [(5, -), (2, -)], false)]"},
    {"Const Pi As Double = 3.14159", "[Assign(pi, 3.14159)]"},
    {"Erase a", "[Erase(a)]"},
    {"If a > 1 Then x = 1 Else x = 2", "[If(Gt(a, 1), [Assign(x, 1)], [Assign(x, 2)])]"},
    {"If a Then x = 1: y = 2 Else z = 3", "[If(a, [Assign(x, 1); Assign(y, 2)], [Assign(z, 3)])]"},
    {"If a Then Exit Sub", "[If(a, [ExitSub], [])]"},
    // The nearest If takes the Else; the inner If's branch runs to the end of the line.
    {"If a Then If b Then x = 1 Else x = 2", "[If(a, [If(b, [Assign(x, 1)], [Assign(x, 2)])], [])]"},
    {"If a Then x = 1 Else If b Then x = 2: y = 3",
     "[If(a, [Assign(x, 1)], [If(b, [Assign(x, 2); Assign(y, 3)], [])])]"},
    {"If a Then DoWork 1, 2 Else DoOther", "[If(a, [CallProcedure(dowork, [1, 2])], [CallProcedure(doother, [])])]"},
    {"If a Then 5", "[If(a, [" SINGLE_LINE "], [])]"},
    {"If a Then x = 1 Else", "[If(a, [Assign(x, 1)], [" SINGLE_LINE "])]"},
    {"If a Then Else x = 1", "[If(a, [], [Assign(x, 1)])]"},
    {"If a Then .Value = 1", "[If(a, [ObjectAction(WithObject, [value], 1)], [])]"},
    {"If a Then x = 1:: Else y = 2", "[If(a, [Assign(x, 1)], [Assign(y, 2)])]"},
    {"If a Then\nx = 1\nElseIf b Then\nx = 2\nElse\nx = 3\nEnd If",
     "[If(a, [Assign(x, 1)], [If(b, [Assign(x, 2)], [Assign(x, 3)])])]"},
    {"If a Then\nx = 1\nElse If b Then\nx = 2\nEnd If", "[If(a, [Assign(x, 1)], [If(b, [Assign(x, 2)], [])])]"},
    {"If x Then: y = 1\nElse: y = 2\nEnd If", "[If(x, [Assign(y, 1)], [Assign(y, 2)])]"},
    {"For i = 10 To 1 Step -2\nx = i\nNext i", "[For(i, 10, 1, Neg(2), [Assign(x, i)])]"},
    {"For i = 1 To n\nNext k", "[For(i, 1, n, -, [])]"},
    {"For Each c In Range(\"a1:b2\")\nNext", "[ForEach(c, \"A1:B2\", [])]"},
    {"For Each c In myRange\nx = c\nNext c", "[ForEach(c, Variable(myrange), [Assign(x, c)])]"},
    {"For Each c In ws.Range(\"A1:A2\")\nNext", "[ForEach(c, Range(Variable(ws), \"A1:A2\", -), [])]"},
    {"For Each ws In Worksheets\nNext", "[ForEach(ws, Sheets, [])]"},
    {"For Each ws In ThisWorkbook.Sheets: n = n + 1: Next", "[ForEach(ws, Sheets, [Assign(n, Add(n, 1))])]"},
    {"For Each ws In wb.Worksheets\nNext", "[ForEach(ws, Sheets, [])]"},
    {"Do Until x > 3\nx = x + 1\nLoop", "[DoLoop(Until(Gt(x, 3)), -, [Assign(x, Add(x, 1))])]"},
    {"Do\nLoop While x < 3", "[DoLoop(-, While(Lt(x, 3)), [])]"},
    {"Do While a\nLoop Until b", "[DoLoop(While(a), Until(b), [])]"},
    {"Do\nExit Do\nLoop", "[DoLoop(-, -, [ExitDo])]"},
    {"While i < 3\ni = i + 1\nWend", "[DoLoop(While(Lt(i, 3)), -, [Assign(i, Add(i, 1))])]"},
    {"Select Case x\nCase 1, 3 To 5, Is >= 10\ny = 1\nCase Else\ny = 2\nCase 7\nEnd Select",
     "[SelectCase(x, [Arm([Equals(1), Between(3, 5), Compare(Ge, 10)], [Assign(y, 1)]), Arm([Equals(7)], [])], "
     "[Assign(y, 2)])]"},
    {"Select Case x\nEnd Select", "[SelectCase(x, [], [])]"},
};

// Range, Cells, sheet, Application, WorksheetFunction and With shapes.
const Case kShapeCases[] = {
    {"Range(\"A1:B2\").Value = 5", "[RangeWrite(\"A1:B2\", 5, false)]"},
    {"Range(\"c3\").Formula = \"=A1*2\"", "[RangeWrite(\"c3\", \"=A1*2\", true)]"},
    {"Range(\"A1\").Copy Destination:=Range(\"C1\")", "[RangeCopy(\"A1\", \"C1\")]"},
    {"Range(\"A1\").Copy", "[RangeCopy(\"A1\", -)]"},
    // Every argument is kept, by place or by name, as a value and, where its text names one, as an object.
    {"Range(\"A1:C10\").Sort Key1:=Range(\"C1\"), Order1:=xlDescending, Header:=xlYes",
     "[RangeSort(Range(\"A1:C10\"), [key1:=Call(range, [\"C1\"]), order1:=xldescending, header:=xlyes])]"},
    {"Range(\"A1:C10\").Sort Range(\"C1:C10\"), , Key2:=Cells(1, 2)",
     "[RangeSort(Range(\"A1:C10\"), [Call(range, [\"C1:C10\"]), -, key2:=ObjectRead(Cells(1, 2), [])])]"},
    {"Range(\"A1:C10\").Sort Key1:=keyCell, Order1:=2, Key4:=x",
     "[RangeSort(Range(\"A1:C10\"), [key1:=keycell, order1:=2, key4:=x])]"},
    {"Range(\"A1\").Name = \"Total\"", "[ObjectAction(Range(\"A1\"), [name], \"Total\")]"},
    {"Range(\"B2\").Paste", "[RangePaste(Range(\"B2\"), [])]"},
    {"Range(\"B2\").PasteSpecial Paste:=xlPasteValues, Operation:=xlAdd, Transpose:=True",
     "[RangePasteSpecial(Range(\"B2\"), [paste:=xlpastevalues, operation:=xladd, transpose:=True])]"},
    {"Range(\"B2\").PasteSpecial xlPasteValues", "[RangePasteSpecial(Range(\"B2\"), [xlpastevalues])]"},
    {"Range(\"A1\").Clear: Range(\"A2\").ClearContents", "[RangeClear(\"A1\", false); RangeClear(\"A2\", true)]"},
    {"Range(\"a1\").Offset(1, 0).Value = 7", "[RangeOffsetWrite(\"A1\", 1, 0, 7)]"},
    {"Range(\"A2\").Delete", "[RangeDelete(Range(\"A2\"), [])]"},
    {"Range(\"A2\").EntireRow.Delete", "[RangeDelete(EntireRow(Range(\"A2\"), -, -), [])]"},
    {"Range(\"B1\").EntireColumn.Insert Shift:=xlToRight",
     "[RangeInsert(EntireColumn(Range(\"B1\"), -, -), [shift:=xltoright])]"},
    {"Range(\"B1\").Insert Shift:=xlDown: x = 1", "[RangeInsert(Range(\"B1\"), [shift:=xldown]); Assign(x, 1)]"},
    {"Range(\"A2\").EntireRow.ClearContents", "[ObjectAction(EntireRow(Range(\"A2\"), -, -), [clearcontents], -)]"},
    {"Range(\"A2\").EntireRow.Hidden = True", "[ObjectAction(EntireRow(Range(\"A2\"), -, -), [hidden], True)]"},
    {"Range(\"A1\").Select", "[ObjectAction(Range(\"A1\"), [select], -)]"},
    {"Cells(1, 1).Formula = \"=A1\"", "[ObjectAction(Cells(1, 1), [formula], \"=A1\")]"},
    {"Range(\"A1:B2\").Offset(1, 0).Value = 2", "[ObjectAction(Offset(Range(\"A1:B2\"), 1, 0), [value], 2)]"},
    {"Range(\"A1\").Offset(1, 0).Value2 = 2", "[ObjectAction(Offset(Range(\"A1\"), 1, 0), [value2], 2)]"},
    {"Range(\"A1:D20\").AutoFilter Field:=2, Criteria1:=\"x\"",
     "[RangeAutoFilter(Range(\"A1:D20\"), [field:=2, criteria1:=\"x\"])]"},
    {"Range(\"A1:D20\").AutoFilter", "[RangeAutoFilter(Range(\"A1:D20\"), [])]"},
    {"Cells(2, 3).Value = 9", "[CellsWrite(2, 3, 9)]"},
    {"Rows(5).Insert Shift:=xlDown", "[RowsColumnsInsert(5, false, [shift:=xldown])]"},
    {"Columns(2).Delete", "[RowsColumnsDelete(2, true)]"},
    {"Rows(\"2:5\").Delete", "[RowsColumnsDelete(\"2:5\", false)]"},
    {"Columns(2).AutoFit", "[ObjectAction(Columns(Sheet(ActiveSheet), 2, -), [autofit], -)]"},
    {"Rows(i + 1).Select", "[ObjectAction(Rows(Sheet(ActiveSheet), Add(i, 1), -), [select], -)]"},
    {"Worksheets(\"Data\").Range(\"B2\").Value = 1", "[SheetRangeWrite(\"Data\", \"B2\", 1, false)]"},
    {"Sheets(2).Range(\"b2\").Formula = \"=1+1\"", "[SheetRangeWrite(2, \"b2\", \"=1+1\", true)]"},
    {"Worksheets(\"Data\").Cells(1, 2).Value = \"x\"", "[SheetCellsWrite(\"Data\", 1, 2, \"x\")]"},
    {"ActiveSheet.Range(\"A1\").Value = 0", "[SheetRangeWrite(ActiveSheet, \"A1\", 0, false)]"},
    {"ActiveSheet.Name = \"New\"", "[ObjectAction(Sheet(ActiveSheet), [name], \"New\")]"},
    {"ws.Range(\"A1\").Value = 2", "[ObjectAction(Range(Variable(ws), \"A1\", -), [value], 2)]"},
    {"Worksheets(\"S\").Calculate", "[Calculate(\"S\")]"},
    {"Calculate", "[Calculate(-)]"},
    {"ThisWorkbook.Worksheets(\"Log\").Cells(1, 1).Value = 5", "[SheetCellsWrite(\"Log\", 1, 1, 5)]"},
    {"wb.Worksheets(\"Log\").Delete", "[SheetDelete(\"Log\")]"},
    {"Workbooks(\"Book.xlsx\").Sheets(1).Delete", "[SheetDelete(WorkbookSheet(\"Book.xlsx\", 1))]"},
    {"Workbooks(\"Book.xlsx\").Activate",
     "[Notice(\"Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)\")]"},
    {"Worksheets.Add After:=Sheets(Sheets.Count)", "[WorksheetsAdd(After SheetsCount)]"},
    {"Worksheets.Add(After:=Sheets(1)).Name = \"S\"", "[WorksheetsAdd(After 1 Name \"S\")]"},
    {"Set ws = ThisWorkbook.Sheets.Add", "[WorksheetsAdd(Set ws)]"},
    {"Set ws = Sheets.Add(, ThisWorkbook.Worksheets(\"Data\"), Type:=xlWorksheet)", "[WorksheetsAdd(Set ws After \"Data\")]"},
    {"Sheets.Add Before:=ActiveSheet: Worksheets.Add wsLast", "[WorksheetsAdd(Before ActiveSheet); WorksheetsAdd(Before ObjectVar(wslast))]"},
    {"If a Then Sheets.Add Else Sheets.Add After:=ws", "[If(a, [WorksheetsAdd], [WorksheetsAdd(After ObjectVar(ws))])]"},
    {"Range(\"A1:A2\").Copy Range(\"C1\")", "[RangeCopy(\"A1:A2\", \"C1\")]"},
    {"Sheets.Select", "[Notice(\"Sheets.select is not implemented\")]"},
    {"Worksheets(\"Data\").Protect Password:=p, UserInterfaceOnly:=True",
     "[SheetProtect(\"Data\", [password:=p, userinterfaceonly:=True], true)]"},
    {"Worksheets(\"Data\").Unprotect p", "[SheetProtect(\"Data\", [p], false)]"},
    {"Worksheets(\"Data\").Paste Destination:=Range(\"C1\")",
     "[RangePaste(Sheet(\"Data\"), [destination:=Call(range, [\"C1\"])])]"},
    {"ActiveSheet.Paste", "[RangePaste(Sheet(ActiveSheet), [])]"},
    {"ws.Paste Worksheets(\"S\").Range(\"A1\")", "[RangePaste(Variable(ws), [ObjectRead(Range(Sheet(\"S\"), \"A1\", -), [])])]"},
    {"Selection.PasteSpecial Paste:=xlPasteValues", "[RangePasteSpecial(Selection, [paste:=xlpastevalues])]"},
    {"Worksheets(\"S\").Range(\"D1\").PasteSpecial", "[RangePasteSpecial(Range(Sheet(\"S\"), \"D1\", -), [])]"},
    {"ws.Range(\"A1:C9\").Sort Key1:=Range(\"B1\")",
     "[RangeSort(Range(Variable(ws), \"A1:C9\", -), [key1:=Call(range, [\"B1\"])])]"},
    {"ws.Rows(r).Delete", "[RangeDelete(Rows(Variable(ws), r, -), [])]"},
    {"Sheets(\"S\").Columns(2).Insert", "[RangeInsert(Columns(Sheet(\"S\"), 2, -), [])]"},
    {"Range(\"A2:B2\").Delete Shift:=xlUp", "[RangeDelete(Range(\"A2:B2\"), [shift:=xlup])]"},
    {"r.SpecialCells(xlCellTypeVisible).Copy Range(\"D1\")",
     "[ObjectAction(SpecialCellsVisible(Variable(r)), [copy], -, Range(\"D1\"))]"},
    {"With Range(\"A1:C9\")\n.Sort Key1:=Range(\"C1\")\n.Range(\"A1\").PasteSpecial xlPasteValues\nEnd With",
     "[WithObject(Object(Range(\"A1:C9\")), [RangeSort(WithObject, [key1:=Call(range, [\"C1\"])]); "
     "RangePasteSpecial(Range(WithObject, \"A1\", -), [xlpastevalues])])]"},
    {"With ws\n.Paste\n.Range(\"A2\").EntireRow.Delete\nEnd With",
     "[WithObject(Variable(ws), [RangePaste(WithObject, []); RangeDelete(EntireRow(Range(WithObject, \"A2\", -), -, -), [])])]"},
    {"Worksheets(\"Data\").Activate", "[SheetActivate(\"Data\")]"},
    {"Sheets(2).Select", "[SheetActivate(2)]"},
    {"ActiveWorkbook.Worksheets(\"Data\").Select", "[SheetActivate(\"Data\")]"},
    {"Sheets(2).Select Replace:=False", "[ObjectAction(Sheet(2), [select], -, [replace:=False])]"},
    {"Worksheets(\"Data\").Visible = False", "[Notice(\"Sheets(...).visible is not implemented\")]"},
    {"Application.Calculation = xlCalculationManual", "[SetCalculation(xlcalculationmanual)]"},
    {"Application.Calculation = prev", "[SetCalculation(prev)]"},
    {"Application.ScreenUpdating = False", "[ApplicationSet(screenupdating, False)]"},
    {"WorksheetFunction.Sum(1, 2)", "[Assign(_, Call(wsf_sum, [1, 2]))]"},
    {"Application.WorksheetFunction.Max(1, 2)", "[Assign(_, Call(wsf_max, [1, 2]))]"},
    // A dotted statement is the With object's, read as any object's is.
    {"With Worksheets(\"Data\")\n.Range(\"B1\").Value = 3\nEnd With",
     "[WithSheet(\"Data\", [ObjectAction(Range(WithObject, \"B1\", -), [value], 3)])]"},
    {"With Range(\"A1:B2\")\n.Value = 0\nEnd With",
     "[WithObject(Object(Range(\"A1:B2\")), [ObjectAction(WithObject, [value], 0)])]"},
    {"With Cells(2, 3)\n.Cells(1, 1) = 4\nEnd With",
     "[WithObject(Cells(2, 3), [ObjectAction(Cells(WithObject, 1, 1), [value], 4)])]"},
    {"With rng\n.Font.Bold = True\nEnd With",
     "[WithObject(Variable(rng), [ObjectAction(WithObject, [font, bold], True)])]"},
    {"With Application\n.Calculation = xlCalculationManual\n.Calculate\nEnd With",
     "[WithObject(Object(Application), [ObjectAction(WithObject, [calculation], xlcalculationmanual); "
     "ObjectAction(WithObject, [calculate], -)])]"},
    {"With Range(\"A1:C9\")\n.Sort Key1:=.Range(\"B1\"), Header:=xlYes\nEnd With",
     "[WithObject(Object(Range(\"A1:C9\")), [RangeSort(WithObject, [key1:=ObjectRead(Range(WithObject, \"B1\", -), []), "
     "header:=xlyes])])]"},
    {"With ws.Range(\"A1\")\n.ClearContents\nEnd With",
     "[WithObject(Object(Range(Variable(ws), \"A1\", -)), [ObjectAction(WithObject, [clearcontents], -)])]"},
    {"With r.Offset(1, 0)\n.Offset(0, 1).Value = 1\nEnd With",
     "[WithObject(Object(Offset(Variable(r), 1, 0)), [ObjectAction(Offset(WithObject, 0, 1), [value], 1)])]"},
    {"With Range(\"A1\").SpecialCells(xlCellTypeBlanks)\nx = 1\nEnd With", "[WithObject(Unmodeled, [Assign(x, 1)])]"},
    {"With Range(\"A1\"): .Value = 1: End With",
     "[WithObject(Object(Range(\"A1\")), [ObjectAction(WithObject, [value], 1)])]"},
    {".Range(\"A1\").Copy", "[ObjectAction(Range(WithObject, \"A1\", -), [copy], -)]"},
    {".Range(\"A1\").Offset(1, 0).Value = 2", "[ObjectAction(Offset(Range(WithObject, \"A1\", -), 1, 0), [value], 2)]"},
    {".Value = 5", "[ObjectAction(WithObject, [value], 5)]"},
    {".(1) = 2", "[Notice(\"With-block dotted statement is not recognized and was skipped\")]"},
};

// Parameterized on Case, whose source and expected fields are filled by the rows of kCoreCases and
// kShapeCases.
class Statements : public ::testing::TestWithParam<Case> {};

// body_of parses the source as a procedure body and prints its tree, and the whole string must
// match; a change in how any node prints therefore breaks every row that shows that node. The
// source is streamed so a failure names its row.
TEST_P(Statements, Tree) { EXPECT_EQ(body_of(GetParam().source), GetParam().expected) << GetParam().source; }

// Core and Shapes become the prefixes of the generated test names, and each row of a table becomes
// one test, so adding a row needs no other change.
INSTANTIATE_TEST_SUITE_P(Core, Statements, ::testing::ValuesIn(kCoreCases));
// Each table is passed as a whole array through ValuesIn, so a row's order in its table has no
// effect on the result of any other row.
INSTANTIATE_TEST_SUITE_P(Shapes, Statements, ::testing::ValuesIn(kShapeCases));

// Records the kind of each top-level statement and, for a DimList, the kind of each declaration
// inside it. Bodies of If, For, Do, With, Select Case and the list inside Static are not walked,
// so a kind that appears only nested in the tables is not counted.
void collect_kinds(const StmtList& body, std::set<StmtKind>& seen) {
    for (const SpannedVbaStmt& item : body) {
        seen.insert(item.stmt.kind());
        // Unpacking DimList is what lets Dim, DimArray and DimUserType from a row such as "Dim a
        // As Long, b(3), c As MyType" count toward coverage.
        if (const auto* list = item.stmt.as<VbaStmt::DimList>()) {
            // Only one level is opened: a declaration inside the list is recorded by its kind but
            // not examined further.
            for (const VbaStmt& declaration : list->declarations) seen.insert(declaration.kind());
        }
    }
}

// Guards the tables' coverage: each statement kind must come out of at least one source in
// kCoreCases or kShapeCases, so a parser change that stops producing a kind, or a row removed,
// shows up here.
TEST(Statements, EveryKindIsProducedBySomeSource) {
    std::set<StmtKind> seen;
    // parse_body returns the tree rather than its printed text, so kinds are read from the nodes
    // instead of from strings.
    for (const Case& c : kCoreCases) collect_kinds(testing::parse_body(c.source), seen);
    for (const Case& c : kShapeCases) collect_kinds(testing::parse_body(c.source), seen);
    // Each integer from 0 through 57 is cast to StmtKind and looked up in the set; the integer is
    // streamed so a failure reports which value no row produced.
    for (int kind = 0; kind < 58; ++kind) EXPECT_TRUE(seen.count(static_cast<StmtKind>(kind))) << kind;
    // End and Static are also checked by name, independent of their numeric values in StmtKind.
    EXPECT_TRUE(seen.count(StmtKind::End));
    EXPECT_TRUE(seen.count(StmtKind::Static));
}

// parse_body puts the source after "Sub t()\n", so spans are offsets into the whole text, and a
// statement's span ends where the next statement starts, taking in separators and newlines between
// them.
TEST(Statements, SpansRunToTheNextStatement) {
    // "Sub t()\n" is 8 characters; x starts at 8, y at 16 (after "x = 1 : ").
    const StmtList body = testing::parse_body("x = 1 : y = 2\nIf a Then\nz = 1\nElseIf b Then\nz = 2\nEnd If");
    ASSERT_EQ(body.size(), 3u);
    // The span of x = 1 covers "x = 1 : ", including the colon separator, and ends where y begins.
    EXPECT_EQ(body[0].span, (SourceSpan{8, 16}));
    // "y = 2\n" is 6 characters, so the span of y runs from 16 to 22, its newline included; the
    // block If starts at 22.
    EXPECT_EQ(body[1].span, (SourceSpan{16, 22}));
    // Only the start of the block If is checked, since it is the last statement and has no next
    // statement to end at.
    EXPECT_EQ(body[2].span.start, 22u);
    // A statement inside a block starts at its own first token.
    EXPECT_EQ(body[2].stmt.as<VbaStmt::If>()->then_body.at(0).span, (SourceSpan{32, 38}));
    // ElseIf is stored as an If nested in the outer If's else_body, so that list has exactly one
    // entry.
    const auto& nested = body[2].stmt.as<VbaStmt::If>()->else_body;
    ASSERT_EQ(nested.size(), 1u);
    // The ElseIf's span runs from "ElseIf" to the End of "End If".
    EXPECT_EQ(nested[0].span, (SourceSpan{38, 58}));
}

// Uses the same Case rows, but expected now holds the exact failure message instead of a printed
// tree.
class StatementErrors : public ::testing::TestWithParam<Case> {};

// body_error parses the source as a procedure body and yields the message of the failure, compared
// in full; the source is streamed so a failure names its row.
TEST_P(StatementErrors, Message) { EXPECT_EQ(body_error(GetParam().source), GetParam().expected) << GetParam().source; }

// Among the rules pinned here: -1 is the only negative GoTo target, so -2 stops at Int(2); Next
// cannot name two counters; Err.Raise takes at most five arguments and no positional one after a
// named one; Range(...) needs a literal address; and ReDim, Const and Erase each take a single
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementErrors,
    ::testing::Values(
        Case{"Exit Property", "unknown exit target: property"},
        Case{"If a Then Do: x = 1: Loop",
             "a single-line If cannot hold a block statement (write the If as a block with End If): Ident(\"do\")"},
        Case{"If a Then If b Then\nx = 1\nEnd If",
             "a single-line If cannot hold a block If: expected a statement after Then, got Newline"},
        Case{"End Select", "'End' without a block to close: End Ident(\"select\")"},
        Case{"On Error Stop", "unexpected On Error action: Ident(\"stop\")"},
        Case{"On Error GoTo -2", "expected newline, got Int(2)"},
        Case{"For Each v In Split(s, \",\")\nNext",
             "For Each over an array, Split(...) or a collection is not supported: loop with For i = LBound(a) To "
             "UBound(a)"},
        Case{"If a Like \"x*\" Then b = 1", "The Like operator is not supported: compare with InStr, Left or Right"},
        Case{"Resume Retry", "Resume <label> is not supported: use Resume, Resume Next, or GoTo after clearing the error"},
        Case{"Worksheets.Add Count:=2", "Worksheets.Add Count:= is not supported: add one sheet at a time"},
        Case{"Sheets.Add Type:=xlChart", "Worksheets.Add type:= is not supported"},
        Case{"Sheets.Add After:=Range(\"A1\")",
             "Worksheets.Add places the new sheet before or after Worksheets(...), Sheets(...), ActiveSheet or a "
             "sheet variable"},
        Case{"10 x = 1", "unexpected token starting statement: Int(10)"},
        Case{": x = 1", "unexpected token starting statement: Colon"},
        Case{"Call DoWork 1", "expected newline, got Int(1)"},
        Case{"DoWork x:=1", "expected newline, got ColonEq"},
        Case{"DoWork (1), 2", "expected newline, got Comma"},
        Case{"Err.Raise 1, 2, 3, 4, 5, 6", "Err.Raise takes at most 5 arguments"},
        Case{"Err.Raise Numbr:=5", "Named argument not found: numbr"},
        Case{"Err.Raise 5, Number:=6", "Named argument already specified: number"},
        Case{"Err.Raise Description:=\"x\"", "Err.Raise needs its Number"},
        Case{"Err.Raise Number:=5, 6", "expected a named argument after a named one, got Int(6)"},
        Case{"Range(\"A1\").Offset(Rows:=1).Value = 2", "Named argument not found: rows"},
        Case{"Range(\"A1\").Resize(RowSize:=1, RowSize:=2).Value = 2", "Named argument already specified: rowsize"},
        Case{"MsgBox \"a\", , \"t\"", "unexpected token in expression: Comma"},
        Case{"Select Case x\nDefault\nEnd Select", "expected 'Case' in Select Case, got Ident(\"default\")"},
        Case{"Select Case x\nCase Is 5\nEnd Select", "expected comparison operator, got Int(5)"},
        Case{"For i = 1 To 2\nFor j = 1 To 2\nNext j, i", "unexpected token starting statement: Comma"},
        Case{"If a Then\nElseIf b Then x = 2\nEnd If", "expected newline, got Ident(\"x\")"},
        Case{"If a Then\nx = 1\nElse y = 2\nEnd If", "expected newline, got Ident(\"y\")"},
        Case{"If a b", "expected 'then', got Ident(\"b\")"},
        Case{"For i 1 To 3", "expected Eq, got Int(1)"},
        Case{"For i = 1 2", "expected 'to', got Int(2)"},
        Case{"For Each c Of r", "expected 'in', got Ident(\"of\")"},
        Case{"For Each c In Range(a)", "a computed address in Range(...) is not supported: give a literal text (Range(\"C2:C9\")), or use Cells(r, c) and .Resize"},
        Case{"Do\nLoop: x = 1", "unexpected token starting statement: Colon"},
        Case{"ReDim a()", "unexpected token in expression: RParen"},
        Case{"ReDim a(5), b(3)", "expected newline, got Comma"},
        Case{"ReDim 5", "expected identifier, got Int(5)"},
        Case{"Const a = 1, b = 2", "expected newline, got Comma"},
        Case{"Const x 5", "expected Eq, got Int(5)"},
        Case{"Erase a, b", "expected newline, got Comma"},
        Case{"Dim a(5) As String * 10", "expected newline, got Star"},
        Case{"Dim c As New Collection", "expected newline, got Ident(\"collection\")"},
        Case{"Dim a(1 To 3", "expected RParen, got Newline"},
        Case{"Range(addr).Value = 1", "a computed address in Range(...) is not supported: give a literal text (Range(\"C2:C9\")), or use Cells(r, c) and .Resize"},
        Case{"Range(\"A\" & i).Value = 1", "a computed address in Range(...) is not supported: give a literal text (Range(\"C2:C9\")), or use Cells(r, c) and .Resize"},
        Case{"Range(\"a\").Delete Size:=1, 2", "expected a named argument after a named one, got Int(2)"},
        Case{"Cells.ClearContents", "expected LParen, got Dot"},
        Case{"Set r = Range(addr)", "a computed address in Range(...) is not supported: give a literal text (Range(\"C2:C9\")), or use Cells(r, c) and .Resize"},
        Case{"Worksheets(i).Delete", "expected a sheet name or index, got Ident(\"i\")"},
        Case{"Range(\"A1\").Copy 5", "Copy: expected a destination range, got Int(5)"},
        Case{"Application.Run \"m\"", "Application.run is not supported"},
        Case{"Worksheets.Add.Visible = False", "Worksheets.Add.visible is not supported: set the new sheet to a variable, "
                                               "or give it a name with Worksheets.Add.Name = ..."},
        Case{"Workbooks.Open \"f.xlsx\"", "Workbooks.Open is not supported: a macro works on the Vm's one workbook, which Python loads and saves"},
        Case{"With Sheets(2)\nEnd With", "expected string literal, got Int(2)"},
        Case{"With Range(\"A1\").Font\nEnd With", "expected newline, got Dot"},
        Case{"With Cells(1, 1).Interior\nEnd With", "expected newline, got Dot"},
        Case{"With Range(\"A1\")\nEnd With: x = 1", "unexpected token starting statement: Colon"},
        Case{"x = #1/2/2020#", "Date literals are not supported"}));

// Blocks left open at the end of the text.
TEST(StatementErrors, UnclosedBlocks) {
    // Each pair is a body that leaves one block open and the message for it; If, With and Select
    // Case report a missing 'end', while For, Do and While report their own closing word.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"If a Then\n", "expected 'end', got Eof"},
        {"For i = 1 To 3\n", "expected 'next', got Eof"},
        {"Do\nx = 1", "expected 'loop', got Eof"},
        {"While x\n", "expected 'wend', got Eof"},
        {"With rng\n", "expected 'end', got Eof"},
        {"Select Case x\n", "expected 'end', got Eof"},
        {"Select Case x\nCase 1\n", "expected 'end', got Eof"},
    };
    // body is the text after the Sub header, and message the failure it must produce.
    for (const auto& [body, message] : cases) {
        // No End Sub is appended, so the Sub's body runs to Eof and the unclosed inner block is
        // what fails; module_error parses the whole text as a module rather than as a body.
        EXPECT_EQ(testing::module_error(std::string("Sub t()\n") + std::string(body)), message) << body;
    }
}

}  // namespace
}  // namespace vantrel
