"""One macro that uses every statement kind the interpreter runs, and one that calls every built-in once:
both pass the check before the run and run to their end with VBA's results."""
import pytest

from vantrel import Vm

STATEMENTS = """
Type Pt
X
Y
End Type

Dim total

Sub Main()
    Dim d
    Dim n As Long, arr(2), pts(1) As Pt
    Dim p As Pt
    Dim grid(1 To 2)
    Static kept
    Const k = 5
    total = 0
    ReDim dyn(3)
    dyn(0) = 1
    Erase dyn
    arr(1) = k
    p.X = 1
    p.Y.Z = 2
    pts(1).X = 3
    Cells(1, 1).Value = "a"
    Range("A2").Value = 2
    Range("A2").Offset(1, 0).Value = 3
    Worksheets("Sheet1").Cells(1, 2).Value = 4
    Worksheets("Sheet1").Range("B2").Value = 5
    With Worksheets("Sheet1")
        .Range("B3").Value = 6
    End With
    Set r = Range("C1")
    With r
        .Value = 7
    End With
    For i = 1 To 3
        If i = 2 Then Exit For
    Next
    For Each c In Range("A1:A3")
        n = n + 1
    Next
    Do
        n = n + 1
        If n > 5 Then Exit Do
    Loop
    Select Case n
        Case 1 To 3
            kind = "small"
        Case Else
            kind = "big"
    End Select
    On Error Resume Next
    d = 1 / 0
    Err.Clear
    On Error GoTo handler
    Err.Raise 1000, "src", "boom"
    GoTo after
handler:
    raised = Err.Number & " " & Err.Description
    Resume Next
after:
    Call Helper(1)
    Helper 2
    tw = Twice(2)
    MsgBox "done"
    Debug.Print "x"
    Worksheets("Work").Activate
        Range("A1:B4").Value = 1
        Range("A2").Value = 3
        Range("A1:B4").Sort Key1:=Range("A1"), Order1:=xlDescending, Header:=xlNo
        Range("C1").Formula = "=A2*2"
        Range("A1:B2").Name = "Top"
        Range("Top").Copy Destination:=Range("D1")
        Set src = Range("A1")
        src.Copy Destination:=Range("F1")
        Range("A1:B1").Copy
        Range("A6").Paste
        Range("A7").PasteSpecial Transpose:=True
        Rows(10).Insert
        Columns(9).Delete
        Range("A20:XFD20").Insert
        Range("A20:XFD20").Delete
        Range("H1").EntireColumn.Insert
        Range("H1").EntireColumn.Delete
        Range("B4").ClearContents
        Application.Calculation = xlCalculationManual
        Range("A2").Value = 5
        manual = Range("C1").Value
        Application.Calculation = xlCalculationAutomatic
        Range("A1:A8").AutoFilter Field:=1, Criteria1:=1
        Range("A1").Select
    Worksheets("Sheet1").Activate
    Worksheets("Copies").Paste Destination:=Range("A1")
    Worksheets.Add
    Worksheets("Sheet4").Protect
    Worksheets("Sheet4").Unprotect
    Worksheets("Copies").Delete
    Application.ScreenUpdating = False
End Sub

Sub Helper(v)
    total = total + v
    If v = 1 Then Exit Sub
    total = total + 10
End Sub

Function Twice(v)
    Twice = v * 2
    Exit Function
    Twice = 0
End Function
"""

BUILTINS = """
Sub Main()
    a1 = Array(1, 2, 3)
    ub = UBound(a1)
    lb = LBound(a1)
    tn = TypeName(1.5)
    vt = VarType("s")
    isn = IsNumeric("12")
    ise = IsEmpty(Empty)
    isnl = IsNull(Null)
    isa = IsArray(a1)
    ci = CInt(2.5)
    cl = CLng(3.5)
    cd = CDbl("1.5")
    cs = CSng(2)
    cst = CStr(12)
    cb = CBool("true")
    rd = Round(2.5)
    it = Int(-1.5)
    fx = Fix(-1.5)
    sg = Sgn(-3)
    ab = Abs(-4)
    sq = Sqr(16)
    ii = IIf(True, "y", "n")
    nw = Now() > 0
    dt = Date > 0
    tm = Time >= 0
    Range("A1").Value = 9
    rg = Range("A1")
    ln = Len("abc")
    md = Mid("abcdef", 2, 3)
    lf = Left("abc", 2)
    rt = Right("abc", 2)
    ins = InStr("abc", "c")
    rp = Replace("a-b", "-", "+")
    tr = Trim("  x ")
    ltr = LTrim(" x")
    rtr = RTrim("x ")
    uc = UCase("a")
    lc = LCase("A")
    sp = Split("a,b", ",")
    jn = Join(sp, "-")
    ch = Chr(65)
    ac = Asc("A")
    vl = Val("12abc")
    st = Str(5)
    fm = Format(1234.5, "#,##0.00")
    w1 = WorksheetFunction.Sum(1, 2)
    w2 = WorksheetFunction.Max(1, 5)
    w3 = WorksheetFunction.Min(1, 5)
    w4 = WorksheetFunction.Average(2, 4)
    w5 = WorksheetFunction.Count(1, "a", 2)
    w6 = WorksheetFunction.CountA(1, "a")
    w7 = WorksheetFunction.CountBlank(Range("Z1:Z2"))
    w8 = WorksheetFunction.CountIf(a1, ">1")
    w9 = WorksheetFunction.SumIf(a1, ">1")
    w10 = WorksheetFunction.Match(2, a1, 0)
    w11 = WorksheetFunction.Index(a1, 2)
    w12 = WorksheetFunction.Abs(-1)
    w13 = WorksheetFunction.Sqrt(9)
    w14 = WorksheetFunction.Log(100)
    w15 = WorksheetFunction.Power(2, 3)
    w16 = Application.WorksheetFunction.Round(2.5, 0)
End Sub
"""


def test_every_statement_kind_runs():
    vm = Vm()
    for name in ("Work", "Copies", "sheet1"):
        vm.set_sheet(name)
    with pytest.warns(RuntimeWarning) as reported:  # the statements that do nothing
        vm.run(STATEMENTS, "Main")
    assert [str(w.message) for w in reported] == ["Debug.Print/Debug.Assert has no effect (no-op)"]
    got = vm.variables()
    assert got["arr"] == [None, 5, None]
    assert got["dyn"] == [None, None, None, None]
    assert got["p"] == {"x": 1, "y": {"z": 2}}
    assert got["pts"][1]["x"] == 3
    assert (got["i"], got["n"], got["kind"]) == (2, 6, "big")
    assert (got["raised"], got["total"], got["tw"]) == ("1000 boom", 13, 4)
    cells = vm.get_sheet("sheet1")
    assert cells == {(1, 1): "a", (2, 1): 2, (3, 1): 3, (1, 2): 4, (2, 2): 5, (3, 2): 6, (1, 3): 7}
    # Worksheets.Add made its sheet the active one.
    assert vm.sheet_names() == ["sheet1", "sheet4", "work"] and vm.active_sheet() == "sheet4"
    work = vm.get_sheet("work")
    assert [[work.get((r, c)) for c in range(1, 7)] for r in range(1, 9)] == [
        [3, 1, 10, 3, 1, 3],
        [5, 1, None, 1, 1, None],
        [1, 1, None, None, None, None],
        [1, None, None, None, None, None],
        [None] * 6,
        [3, 1, None, None, None, None],
        [3, None, None, None, None, None],
        [1, None, None, None, None, None],
    ]
    assert vm.hidden_rows("work") == [2, 5, 6, 7] and got["manual"] == 2


def test_every_builtin_runs():
    vm = Vm()
    vm.run(BUILTINS, "Main")
    got = vm.variables()
    expected = {
        "ub": 2, "lb": 0, "tn": "Double", "vt": 8, "isn": True, "ise": True, "isnl": True, "isa": True,
        "ci": 2, "cl": 4, "cd": 1.5, "cs": 2, "cst": "12", "cb": True, "rd": 2, "it": -2, "fx": -1, "sg": -1,
        "ab": 4, "sq": 4, "ii": "y", "nw": True, "dt": True, "tm": True, "rg": 9,
        "ln": 3, "md": "bcd", "lf": "ab", "rt": "bc", "ins": 3, "rp": "a+b", "tr": "x", "ltr": "x", "rtr": "x",
        "uc": "A", "lc": "a", "sp": ["a", "b"], "jn": "a-b", "ch": "A", "ac": 65, "vl": 12, "st": " 5",
        "fm": "1,234.50",
        "w1": 3, "w2": 5, "w3": 1, "w4": 3, "w5": 2, "w6": 2, "w7": 2, "w8": 2, "w9": 5, "w10": 2, "w11": 2,
        "w12": 1, "w13": 3, "w14": 2, "w15": 8, "w16": 3,
    }  # fmt: skip
    assert {name: got[name] for name in expected} == expected
