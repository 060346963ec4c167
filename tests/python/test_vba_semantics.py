"""Ordinary macros, as a new user writes them, checked cell by cell against the cells VBA leaves."""
import datetime
import warnings

import pytest

from vantrel import ExcelError, Vm, run_macro

from vba_helpers import failure, raises_exactly, run, typed, variables

NA = ExcelError("#N/A")

# (name, module source with a Sub Main, the cells VBA leaves on the active sheet)
MACROS = [
    (
        "helper reuses the caller's loop counter",
        """
Sub Main()
    For i = 1 To 3
        Cells(i, 1).Value = i
        Helper
    Next i
End Sub
Sub Helper()
    For i = 1 To 5
        Cells(10, 1).Value = i
    Next i
End Sub
""",
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (10, 1): 5},
    ),
    (
        "recursive function with a local",
        """
Function SumTo(n)
    Dim here
    here = n
    If n > 0 Then
        SumTo = SumTo(n - 1) + here
    Else
        SumTo = 0
    End If
End Function
Sub Main()
    Range("A1").Value = SumTo(4)
End Sub
""",
        {(1, 1): 10},
    ),
    (
        "a helper's Dim, ReDim, For Each and Set names stay its own",
        """
Sub Helper()
    Dim total As Long
    ReDim arr(2)
    arr(0) = 7
    total = 99
    For Each c In Range("C1:C2")
        k = k + 1
    Next c
End Sub
Sub Main()
    total = 1: arr = 2: k = 3: c = 4
    Helper
    Range("A1").Value = total
    Range("A2").Value = arr
    Range("A3").Value = k
    Range("A4").Value = c
End Sub
""",
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (4, 1): 4},
    ),
    (
        "module-level variables are shared by every procedure",
        """
Dim counter As Long
Private label As String
Sub Bump()
    counter = counter + 1
    label = "bumped"
End Sub
Sub Main()
    counter = 10
    Bump
    Bump
    Range("A1").Value = counter
    Range("A2").Value = label
End Sub
""",
        {(1, 1): 12, (2, 1): "bumped"},
    ),
    (
        "ByRef arguments come back, ByVal and parenthesised ones do not",
        """
Sub AddOne(x)
    x = x + 1
End Sub
Sub AddOneByVal(ByVal x)
    x = x + 1
End Sub
Function Twice(ByRef y)
    y = y * 2
    Twice = y
End Function
Sub Main()
    Dim a(1 To 2)
    d = 5
    AddOne d
    Range("A1").Value = d
    Call AddOne(d)
    Range("A2").Value = d
    AddOne (d)
    Range("A3").Value = d
    AddOneByVal d
    Range("A4").Value = d
    AddOne d + 0
    Range("A5").Value = d
    a(2) = 10
    AddOne a(2)
    Range("A6").Value = a(2)
    r = Twice(d)
    Range("A7").Value = d
    Range("A8").Value = r
    r = Twice((d))
    Range("A9").Value = d
End Sub
""",
        {(1, 1): 6, (2, 1): 7, (3, 1): 7, (4, 1): 7, (5, 1): 7, (6, 1): 11, (7, 1): 14, (8, 1): 14, (9, 1): 14},
    ),
    (
        "an output argument never set before the call",
        """
Sub GetTotal(result)
    result = 42
End Sub
Sub Main()
    GetTotal answer
    Range("A1").Value = answer
End Sub
""",
        {(1, 1): 42},
    ),
    (
        "ByRef into a declared variable converts to its type",
        """
Sub Halve(v)
    v = v / 4
End Sub
Sub Main()
    Dim n As Long
    n = 10
    Halve n
    Range("A1").Value = n
End Sub
""",
        {(1, 1): 2},
    ),
    (
        "declared types: zero values and conversion on assignment",
        """
Sub Main()
    Dim n As Long, i As Integer, b As Boolean, s As String, d As Double, y As Byte, c As Currency
    Range("A1").Value = n
    Range("A2").Value = b
    Range("A3").Value = "[" & s & "]"
    Range("A4").Value = d
    n = 2.7
    Range("B1").Value = n
    n = 2.5
    Range("B2").Value = n
    n = 3.5
    Range("B3").Value = n
    i = "  42 "
    Range("B4").Value = i
    b = 5
    Range("B5").Value = b
    s = 12.5
    Range("B6").Value = "'" & s
    y = 255
    Range("B7").Value = y
    c = 1.23456
    Range("B8").Value = c
    n = True
    Range("B9").Value = n
End Sub
""",
        {
            (1, 1): 0, (2, 1): False, (3, 1): "[]", (4, 1): 0.0,
            (1, 2): 3, (2, 2): 2, (3, 2): 4, (4, 2): 42, (5, 2): True, (6, 2): "12.5", (7, 2): 255,
            (8, 2): 1.2346, (9, 2): -1,
        },
    ),
    (
        "arrays of a declared type start at its zero value and convert their elements",
        """
Sub Main()
    Dim a(1 To 3) As Long
    Dim t(1 To 2) As String
    a(2) = 4.6
    Range("A1").Value = a(1)
    Range("A2").Value = a(2)
    Range("A3").Value = "[" & t(1) & "]"
    ReDim Preserve a(1 To 4)
    Range("A4").Value = a(4)
End Sub
""",
        {(1, 1): 0, (2, 1): 5, (3, 1): "[]", (4, 1): 0},
    ),
    (
        "typed parameters and Function results",
        """
Function Half(x As Long) As Long
    Half = x / 2
End Function
Function Nothing1() As Long
End Function
Sub Main()
    Range("A1").Value = Half(7.4)
    Range("A2").Value = Nothing1()
End Sub
""",
        {(1, 1): 4, (2, 1): 0},
    ),
    (
        "plus joins two texts and adds numeric text to numbers",
        """
Sub Main()
    Range("A1").Value = "'" + "2" + "3"
    Range("A2").Value = "2" + 3
    Range("A3").Value = "a" + "b" + "c"
    Range("A4").Value = 1 + 2
End Sub
""",
        {(1, 1): "23", (2, 1): 5.0, (3, 1): "abc", (4, 1): 3},  # a numeric text adds as a Double
    ),
    (
        "numbers turned into text round to 15 significant digits",
        """
Sub Main()
    Range("A1").Value = "v=" & (0.1 + 0.2)
    Range("A2").Value = "'" & 1 / 3
    Range("A3").Value = (0.1 + 0.2) & (1 / 3)
    Dim s As String
    s = 2 / 3
    Range("A4").Value = "'" & s
    Range("A5").Value = "'" & 123456.7 * 3
    Range("A6").Value = 0.1 + 0.2
End Sub
""",
        {
            (1, 1): "v=0.3", (2, 1): "0.333333333333333", (3, 1): "0.30.333333333333333",
            (4, 1): "0.666666666666667", (5, 1): "370370.1", (6, 1): 0.30000000000000004,
        },
    ),
    (
        "the For counter after its loop",
        """
Sub Main()
    For i = 1 To 3
    Next i
    Range("A1").Value = i
    For j = 10 To 1 Step -3
    Next j
    Range("A2").Value = j
    For k = 1 To 10
        If k = 4 Then Exit For
    Next k
    Range("A3").Value = k
    For m = 5 To 1
    Next m
    Range("A4").Value = m
    For x = 1 To 2 Step 0.5
    Next x
    Range("A5").Value = x
End Sub
""",
        {(1, 1): 4, (2, 1): -2, (3, 1): 4, (4, 1): 5, (5, 1): 2.5},
    ),
    (
        "a multi-cell read is a two-dimensional array",
        """
Sub Main()
    Range("A1").Value = 1
    Range("B1").Value = 2
    Range("A2").Value = 3
    Range("B2").Value = 4
    v = Range("A1:B2").Value
    Range("D1").Value = v(1, 2)
    Range("D2").Value = v(2, 1)
    total = 0
    For r = 1 To 2
        For c = 1 To 2
            total = total + v(r, c)
        Next c
    Next r
    Range("D3").Value = total
End Sub
""",
        # Numbers read from cells are Doubles, and a Double goes back into a cell as a float.
        {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4, (1, 4): 2.0, (2, 4): 3.0, (3, 4): 10.0},
    ),
    (
        "an array written to a range spreads over its cells, #N/A beyond",
        """
Sub Main()
    Dim m(1 To 2, 1 To 2)
    m(1, 1) = "a": m(1, 2) = "b": m(2, 1) = "c": m(2, 2) = "d"
    Range("A1:C3").Value = m
    Dim row(0 To 1)
    row(0) = 10: row(1) = 20
    Range("E1:G2").Value = row
End Sub
""",
        {
            (1, 1): "a", (1, 2): "b", (1, 3): NA, (2, 1): "c", (2, 2): "d", (2, 3): NA,
            (3, 1): NA, (3, 2): NA, (3, 3): NA,
            (1, 5): 10, (1, 6): 20, (1, 7): NA, (2, 5): 10, (2, 6): 20, (2, 7): NA,
        },
    ),
    (
        "a range read back, changed and written back",
        """
Sub Main()
    Range("A1").Value = 1
    Range("A2").Value = 2
    Range("A3").Value = 3
    v = Range("A1:A3").Value
    For i = 1 To 3
        v(i, 1) = v(i, 1) * 10
    Next i
    Range("B1:B3").Value = v
End Sub
""",
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (1, 2): 10.0, (2, 2): 20.0, (3, 2): 30.0},
    ),
    (
        "Resume Next continues after the failed statement, Resume retries it",
        """
Sub Main()
    On Error GoTo Handler
    tries = 0
    Range("A1").Value = 1 / tries
    Range("A2").Value = "after"
    x = 10 / 0
    Range("A3").Value = "next"
    Exit Sub
Handler:
    Range("B1").Value = Range("B1").Value + 1
    If Err.Number = 11 And tries = 0 Then
        tries = 4
        Resume
    End If
    Resume Next
End Sub
""",
        {(1, 1): 0.25, (2, 1): "after", (3, 1): "next", (1, 2): 2.0},
    ),
]


@pytest.mark.parametrize("source, cells", [case[1:] for case in MACROS], ids=[case[0] for case in MACROS])
def test_ordinary_macros_leave_vbas_cells(source, cells):
    result = run_macro(source, "Main")
    assert {key: typed(value) for key, value in result.items()} == {
        key: typed(value) for key, value in cells.items()
    }


def test_the_started_sub_keeps_its_names():
    vm = run("Dim n As Long\nn = 4.2\nFor i = 1 To 2\nNext i\nDim d As Date")
    assert {k: typed(v) for k, v in vm.variables().items()} == {
        "n": ("int", 4), "i": ("int", 3), "d": ("date", datetime.date(1899, 12, 31)),  # Date 0, which Excel shows as 1900-01-00
    }


def test_declarations_belong_to_their_run():
    vm = run("Dim i As Integer\ni = 7")
    run("i = i + 100000", vm=vm)
    assert vm.variables()["i"] == 100007


def test_range_reads_come_back_to_python_as_nested_lists():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell(1, 2, "x")
    vm.set_cell(2, 2, 2.5)
    vm.run("Sub Main()\nv = Range(\"A1:B2\").Value\nEnd Sub", "Main")
    assert vm.variables()["v"] == [[1, "x"], [None, 2.5]]


@pytest.mark.parametrize(
    "body, message",
    [
        ("Dim i As Integer\ni = 40000", "Overflow"),
        ("Dim y As Byte\ny = -1", "Overflow"),
        ("Dim n As Long\nn = 2147483648", "Overflow"),
        ("Dim n As Long\nn = \"abc\"", "Type mismatch"),
        ("Dim d As Double\nd = \"1,,5\"", "Type mismatch"),
        ("Dim a(2) As Integer\na(1) = 100000", "Overflow"),
        ("x = \"a\" + 1", "Type mismatch"),
        ("q.Value = 1", "Object required"),
        ("q.Font.Bold = True", "Object required"),
        ("Dim a(1 To 2, 1 To 2)\nx = a(1)", "Subscript out of range"),
        ("Dim a(1 To 2)\nx = a(1, 1)", "Subscript out of range"),
        ("Dim a(1 To 2)\na(1, 1) = 5", "Subscript out of range"),
    ],
)
def test_conversion_and_shape_failures(body, message):
    assert failure(body) == message


@pytest.mark.parametrize(
    "body, number",
    [
        ("Dim i As Integer\ni = 40000", 6),
        ("Dim n As Long\nn = \"abc\"", 13),
        ("q.Value = 1", 424),
        ("Resume Next", 20),
    ],
)
def test_err_numbers_of_the_new_failures(body, number):
    got = variables(f"On Error Resume Next\n{body}\ne = Err.Number")
    assert got["e"] == number
    assert "q" not in got


def test_msgbox_and_err_raise_write_numbers_as_vba_does():
    with raises_exactly(RuntimeError, "MsgBox: 0.3"):
        run_macro("Sub Main()\nMsgBox 0.1 + 0.2\nEnd Sub", "Main", on_msgbox="error")
    assert failure("Err.Raise 1000, , 1 / 3") == "0.333333333333333"


def test_a_failed_typed_assignment_leaves_the_variable():
    got = variables("Dim n As Long\nn = 7\nOn Error Resume Next\nn = \"x\"")
    assert typed(got["n"]) == ("int", 7)


def test_records_keep_their_fields():
    code = "Type Pt\n  X As Double\nEnd Type\nSub Main()\nDim p As Pt\np.x = 3\nq = p.x\nEnd Sub"
    vm = Vm()
    vm.run(code, "Main")
    assert vm.variables()["q"] == 3


def test_byref_hands_back_what_was_assigned_before_a_failure():
    procedures = "Sub Bad(x)\nx = 99\nx = 1 / 0\nEnd Sub\n"
    got = variables("d = 1\nOn Error Resume Next\nBad d", procedures=procedures)
    assert got["d"] == 99


def test_resume_next_inside_a_block_goes_on_in_the_block():
    body = (
        "On Error GoTo H\nFor i = 1 To 2\nx = 1 / 0\nn = n + 1\nNext i\nExit Sub\nH:\nResume Next"
    )
    assert variables(body)["n"] == 2


def test_the_handler_is_in_force_again_after_resume_next():
    body = (
        "n = 0\nOn Error GoTo H\nx = 1 / 0\ny = 1 / 0\nz = 1\nExit Sub\nH:\nn = n + 1\nResume Next"
    )
    got = variables(body)
    assert got["n"] == 2 and got["z"] == 1


NOTICE_MACRO = """
Sub Main()
    For i = 1 To 3
        Range("A1").Resize(2, 2).Value = 7
        Debug.Print i
        DoEvents
    Next i
    Range("B1").Value2 = 5
    Set ws = Worksheets(1)
    ws.Range("E1").Value = 1
End Sub
"""


def test_statements_without_effect_are_reported_once_each_after_the_run():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cells = run_macro(NOTICE_MACRO, "Main")
    assert cells == {(1, 1): 7, (1, 2): 5, (2, 1): 7, (2, 2): 7, (1, 5): 1}
    assert all(w.category is RuntimeWarning for w in caught)
    assert [str(w.message) for w in caught] == [
        "Debug.Print/Debug.Assert has no effect (no-op)",
        "'doevents' as a bare statement (no Call keyword or parentheses) is not supported and was skipped",
    ]


def test_notices_are_reported_after_a_failed_run_too_and_the_failure_wins():
    code = "Sub Main()\nDebug.Print 5\nx = 1 / 0\nEnd Sub"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with raises_exactly(RuntimeError, "Division by zero"):
            Vm().run(code, "Main")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            Vm().run("Sub Main()\nDebug.Print 5\nEnd Sub", "Main")


def test_a_run_without_skipped_statements_warns_nothing():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run("x = 1")
