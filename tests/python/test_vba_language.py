"""Ordinary macros as VBA runs them: comments, nested single-line If, Static, module state, comparisons
and Option Compare, End, the For counter and declared field types. Each macro runs through Vm.run and
run_macro and must leave the cells VBA leaves."""
import pytest

from vantrel import Vm, run_macro

COMMENTS = """
Sub Main()
Rem the whole line is a comment, even with words like If or End Sub
    Cells(1, 1).Value = 1: Rem after a colon too
    rem lower case
    Cells(2, 1).Value = "Rem is text here"
End Sub
"""

NESTED_IF = """
Sub Main()
    a = True: b = False
    If a Then If b Then Cells(1, 1).Value = "both" Else Cells(1, 1).Value = "a only"
    If b Then If a Then Cells(2, 1).Value = "x" Else Cells(2, 1).Value = "y"
    If a Then Cells(3, 1).Value = 1 Else If b Then Cells(3, 1).Value = 2 Else Cells(3, 1).Value = 3
    If b Then Cells(4, 1).Value = 1 Else If a Then Cells(4, 1).Value = 2: Cells(5, 1).Value = 5
End Sub
"""

STATIC = """
Function NextId() As Long
    Static n As Long
    n = n + 1
    NextId = n
End Function

Sub Bump()
    Static calls, seen(1 To 3)
    calls = calls + 1
    seen(calls) = calls * 10
    Cells(calls, 2).Value = seen(1) + seen(2) + seen(3)
End Sub

Static Sub Tally()
    Dim k As Long
    k = k + 1
    Cells(k, 3).Value = k
End Sub

Sub Main()
    For i = 1 To 3
        Cells(i, 1).Value = NextId()
        Bump
        Tally
    Next
End Sub
"""

MODULE_STATE = """
Option Explicit
Private total As Long
Dim label As String, list(1 To 3), started As Date
Public Const Rate = 0.5, Limit As Long = 10
Const Twice = Limit * 2

Public Enum Colour
    Red
    Green = 5
    Blue
End Enum

Sub AddIt(n)
    total = total + n
    list(n) = n
End Sub

Sub Main()
    Dim c As Colour
    AddIt 2
    AddIt 3
    Cells(1, 1).Value = total
    Cells(2, 1).Value = Rate * 4
    Cells(3, 1).Value = Colour.Blue
    Cells(4, 1).Value = Blue + Red + c
    Cells(5, 1).Value = "[" & label & "]"
    Cells(6, 1).Value = list(2) + list(3)
    Cells(7, 1).Value = Twice
    Cells(8, 1).Value = TypeName(started)
End Sub
"""

COMPARISONS = """
Sub Main()
    If "a" = "A" Then Cells(1, 1).Value = "same" Else Cells(1, 1).Value = "differ"
    Cells(2, 1).Value = InStr("Hello", "LL")
    Cells(3, 1).Value = ("5" = 5)
    Cells(4, 1).Value = (-1 = True)
    Cells(5, 1).Value = StrComp("abc", "ABC")
    Select Case "b"
        Case "B": Cells(6, 1).Value = "upper"
        Case Else: Cells(6, 1).Value = "other"
    End Select
    Cells(7, 1).Value = Replace("aAa", "a", "x")
    Cells(8, 1).Value = UBound(Split("aXbxc", "x"))
    Cells(9, 1).Value = ("a" < "B")
    Cells(10, 1).Value = (1 = True)
    Cells(11, 1).Value = (" 7 " > 10)
    Cells(12, 1).Value = InStr(1, "Hello", "LL", vbBinaryCompare)
End Sub
"""

END_RUN = """
Sub Finish()
    Cells(3, 1).Value = 3
    On Error Resume Next
    With Range("Z1")
        For i = 1 To 5
            If i = 2 Then End
            Cells(4, i).Value = i
        Next
    End With
    Cells(5, 1).Value = "not reached"
End Sub

Sub Main()
    Cells(1, 1).Value = 1
    Finish
    Cells(2, 1).Value = 2
End Sub
"""

FOR_COUNTER = """
Sub Main()
    n = 0: m = 0
    For i = 1 To 10
        n = n + 1
        i = i + 1
    Next
    Cells(1, 1).Value = n
    Cells(2, 1).Value = i
    For j = 10 To 1 Step -1
        If j = 8 Then j = 3
        Cells(3, 1).Value = Cells(3, 1).Value & j
    Next
    Dim k As Integer
    For k = 1 To 3
        k = k + 0.6
        m = m + 1
    Next
    Cells(4, 1).Value = m
End Sub
"""

DECLARED_TYPES = """
Type Pt
    X As Long
    Y As Double
    Name As String
    When As Date
    Inner As Pt2
End Type

Type Pt2
    Z As Integer
End Type

Sub Twice(v)
    v = v * 2
End Sub

Sub Main()
    Dim p As Pt, d As Date, pts(2) As Pt
    p.X = 2.7
    Cells(1, 1).Value = p.X
    Cells(2, 1).Value = TypeName(d) & " " & (d = 0) & " " & TypeName(p.When)
    Call Twice(p.X)
    Cells(3, 1).Value = p.X
    p.Y = 1.25
    Twice p.Y
    Cells(4, 1).Value = p.Y
    p.Name = 12
    Cells(5, 1).Value = TypeName(p.Name)
    p.Inner.Z = 4.5
    Cells(6, 1).Value = p.Inner.Z
    pts(1).X = 1.5
    Cells(7, 1).Value = pts(1).X
    With p
        .Y = "2.5"
        .Inner.Z = 7.5
    End With
    Cells(8, 1).Value = TypeName(p.Y) & " " & p.Inner.Z
End Sub
"""

CASES = {
    "comments": (COMMENTS, {(1, 1): 1, (2, 1): "Rem is text here"}),
    "nested single-line If": (NESTED_IF, {(1, 1): "a only", (3, 1): 1, (4, 1): 2, (5, 1): 5}),
    "Static": (
        STATIC,
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (1, 2): 10, (2, 2): 30, (3, 2): 60, (1, 3): 1, (2, 3): 2, (3, 3): 3},
    ),
    "module state": (
        MODULE_STATE,
        {(1, 1): 5, (2, 1): 2, (3, 1): 6, (4, 1): 6, (5, 1): "[]", (6, 1): 5, (7, 1): 20, (8, 1): "Date"},
    ),
    "comparisons": (
        COMPARISONS,
        {(1, 1): "differ", (2, 1): 0, (3, 1): True, (4, 1): True, (5, 1): 1, (6, 1): "other", (7, 1): "xAx",
         (8, 1): 1, (9, 1): False, (10, 1): False, (11, 1): False, (12, 1): 0},
    ),
    "Option Compare Text": (
        "Option Compare Text\n" + COMPARISONS,
        {(1, 1): "same", (2, 1): 3, (3, 1): True, (4, 1): True, (5, 1): 0, (6, 1): "upper", (7, 1): "xxx",
         (8, 1): 2, (9, 1): True, (10, 1): False, (11, 1): False, (12, 1): 0},
    ),
    "End": (END_RUN, {(1, 1): 1, (3, 1): 3, (4, 1): 1}),
    # A text of digits written to a cell is a number there, as typed into Excel.
    "For counter": (FOR_COUNTER, {(1, 1): 5, (2, 1): 11, (3, 1): 109321, (4, 1): 2}),
    "declared types": (
        DECLARED_TYPES,
        {(1, 1): 3, (2, 1): "Date True Date", (3, 1): 6, (4, 1): 2.5, (5, 1): "String", (6, 1): 4, (7, 1): 2,
         (8, 1): "Double 8"},
    ),
}


@pytest.mark.parametrize("code, cells", CASES.values(), ids=CASES.keys())
def test_macros_leave_vbas_cells(code, cells):
    vm = Vm()
    vm.run(code, "Main")
    assert vm.cells() == cells
    assert run_macro(code, "Main") == cells


def test_static_and_module_state_start_afresh_each_run():
    vm = Vm()
    for _ in range(2):
        vm.run(STATIC, "Main")
        assert vm.get_cell(3, 1) == 3
        vm.run(MODULE_STATE, "Main")
        assert vm.get_cell(1, 1) == 5


def test_a_local_declaration_hides_the_module_variable():
    code = """
Dim count As Long
Sub Local()
    Dim count
    count = "mine"
End Sub
Sub Main()
    count = 7
    Local
    Cells(1, 1).Value = count
End Sub
"""
    assert run_macro(code, "Main") == {(1, 1): 7}


def test_end_in_a_function_keeps_what_was_written_and_runs_no_handler():
    code = """
Function Stop1()
    Cells(1, 1).Value = "before"
    End
End Function
Sub Main()
    On Error GoTo handler
    x = Stop1()
    Cells(2, 1).Value = "after"
    Exit Sub
handler:
    Cells(3, 1).Value = "handled"
End Sub
"""
    vm = Vm()
    vm.run(code, "Main")
    assert vm.cells() == {(1, 1): "before"}
    vm.run("Sub Main()\nCells(2, 2).Value = 1\nEnd Sub", "Main")  # the next run starts cleanly
    assert vm.get_cell(2, 2) == 1


@pytest.mark.parametrize(
    "body, message",
    [
        ("If a Then For i = 1 To 2", "single-line If cannot hold a block statement"),
        ("If a Then With Range(\"A1\")", "single-line If cannot hold a block statement"),
        ("If a Then If b Then", "single-line If cannot hold a block If"),
        ("End If", "'End' without a block to close"),
    ],
)
def test_shapes_vba_refuses_are_syntax_errors(body, message):
    with pytest.raises(SyntaxError, match=message):
        run_macro(f"Sub Main()\n{body}\nEnd Sub\n", "Main")


def test_for_counter_set_to_text_is_a_type_mismatch():
    code = 'Sub Main()\nFor i = 1 To 3\ni = "x"\nNext\nEnd Sub\n'
    with pytest.raises(RuntimeError, match="Cannot convert 'x' to number"):
        run_macro(code, "Main")
