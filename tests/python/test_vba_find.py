"""Cells.Find(...).Row and .Column: text matching with LookIn, LookAt and MatchCase, the search order
and direction starting after the After cell, Nothing on a miss, and the arguments that are refused."""
import pytest

from vantrel import Vm
from vba_helpers import run


def sheet():
    # A1 is searched last unless After names another cell; C3 shows 15 from its formula; A4 shows
    # "1,234.50" through its number format.
    vm = Vm()
    vm.set_range("A1:C3", [["total", "x", "Total sum"], ["a", 5, "TOTAL"], [15, "5", None]])
    vm.set_cell_formula(3, 3, "=SUM(7,8)")
    vm.set_range("A4", [[1234.5]])
    vm.set_number_format("A4", "#,##0.00")
    return vm


def find(arguments, vm=None):
    vm = vm or sheet()
    run(f"r = Cells.Find({arguments}).Row\nc = Cells.Find({arguments}).Column", vm=vm)
    return vm.variables()["r"], vm.variables()["c"]


@pytest.mark.parametrize(
    "arguments, cell",
    [
        # A partial, case-blind match by default, starting after A1.
        ('What:="total"', (1, 3)),
        ('What:="total", LookAt:=xlWhole', (2, 3)),
        ('What:="total", LookAt:=xlPart', (1, 3)),
        ('What:="total", LookAt:=xlWhole, MatchCase:=True', (1, 1)),
        ('What:="TOTAL", MatchCase:=True', (2, 3)),
        ('What:="TOTAL", MatchCase:=False, LookAt:=xlWhole', (2, 3)),
        # A number is searched as its text, so the text "5" and the 5 inside 15 match it.
        ('What:=5, LookAt:=xlWhole, After:=Range("B2")', (3, 2)),
        ('What:="5"', (2, 2)),
        ('What:="5", SearchOrder:=xlByColumns', (3, 1)),
        ('What:="5", SearchOrder:=xlByRows', (2, 2)),
        ('What:="total", SearchDirection:=xlPrevious', (2, 3)),
        ('What:="total", SearchDirection:=xlNext', (1, 3)),
        ('What:="total", After:=Cells(1, 3)', (2, 3)),
        ('What:="total", After:=Range("C2")', (1, 1)),
        ('What:="total", After:=Range("c2"), SearchDirection:=xlPrevious', (1, 3)),
        # The formula text is searched unless LookIn:=xlValues asks for what the cell shows.
        ('What:="sum("', (3, 3)),
        ('What:="15", LookAt:=xlWhole, After:=Range("A3")', (3, 1)),
        ('What:="15", LookAt:=xlWhole, After:=Range("A3"), LookIn:=xlValues', (3, 3)),
        ('What:="15", LookAt:=xlWhole, After:=Range("A3"), LookIn:=xlFormulas', (3, 1)),
        ('What:="1,234.50", LookIn:=xlValues', (4, 1)),
        ('What:="1234.5"', (4, 1)),
        ('What:="total", MatchByte:=False, SearchFormat:=False', (1, 3)),
        # By place, as VBA's parameters stand: What, After, LookIn, LookAt, SearchOrder, SearchDirection, MatchCase.
        ('"total"', (1, 3)),
        ('"total", , , xlWhole', (2, 3)),
        ('"15", Range("A3"), xlValues, xlWhole', (3, 3)),
        ('"total", Cells(1, 3), LookAt:=xlPart, SearchDirection:=xlNext', (2, 3)),
        ('"TOTAL", , , , , , True', (2, 3)),
    ],
)
def test_find_matches(arguments, cell):
    assert find(arguments) == cell


def test_find_arguments_are_expressions():
    vm = sheet()
    run('w = "TOT"\nhow = 1\nxlwhole = 2', vm=vm)
    # A variable named like a constant is the variable.
    assert find("What:=w & \"AL\", LookAt:=how, MatchCase:=1 = 1", vm) == (2, 3)
    assert find("What:=\"total\", LookAt:=xlWhole", vm) == (1, 3)


def test_find_miss_is_nothing():
    vm = sheet()
    run('On Error Resume Next\nr = Cells.Find(What:="1,234.50").Row\nn = Err.Number\nd = Err.Description', vm=vm)
    assert vm.variables() == {"n": 91, "d": "Object variable or With block variable not set"}
    with pytest.raises(RuntimeError, match="^Object variable or With block variable not set$"):
        run('x = Cells.Find(What:="nowhere").Column', vm=Vm())


@pytest.mark.parametrize(
    "arguments, message",
    [
        ('What:="x", LookIn:=xlComments', "Cells.Find: LookIn:=-4144 is not supported"),
        ('What:="x", LookAt:=3', "Cells.Find: LookAt:=3 is not supported"),
        ('What:="x", SearchOrder:=0', "Cells.Find: SearchOrder:=0 is not supported"),
        ('What:="x", SearchDirection:=1 + 2', "Cells.Find: SearchDirection:=3 is not supported"),
        ('What:="x", MatchByte:=True', "Cells.Find: MatchByte:=True is not supported"),
        ('What:="x", SearchFormat:=True', "Cells.Find: SearchFormat:=True is not supported"),
        ("LookAt:=xlWhole", "Cells.Find: What:= is missing or empty"),
        ('What:=""', "Cells.Find: What:= is missing or empty"),
        ("What:=Date", "Cells.Find: What:= a Date is not supported; search for its text"),
        (
            'What:="x", After:=Cells(20000000, 1)',
            "Cell (20000000, 1) is outside the sheet (rows 1 to 1048576, columns 1 to 16384)",
        ),
    ],
)
def test_find_refuses_what_it_cannot_honour(arguments, message):
    vm = sheet()
    run(f"On Error Resume Next\nr = Cells.Find({arguments}).Row\nn = Err.Number\nd = Err.Description", vm=vm)
    assert vm.variables() == {"n": 1004, "d": message}


@pytest.mark.parametrize(
    "expression, message",
    [
        ('Cells.Find(What:="x", Lookat:=1, Foo:=2).Row', "Named argument not found: foo"),
        ('Cells.Find(What:="x", What:="y").Row', "Named argument already specified: what"),
        (
            'Cells.Find(What:="x", After:=Cells(1, 1), After:=Cells(2, 2)).Row',
            "Named argument already specified: after",
        ),
        ('Cells.Find(What:="x", LookAt:=1, LookAt:=2).Row', "Named argument already specified: lookat"),
        ('Cells.Find("x", What:="y").Row', "Named argument already specified: what"),
        ('Cells.Find("x", , , , , , , , , 1).Row', "Cells.Find takes at most 9 arguments"),
        ('Cells.Find(What:="x").Value', "unexpected property after Cells.Find(...): value"),
        ('Cells.Find(What:="x").Address', "unexpected property after Cells.Find(...): address"),
        ('Cells.Find(What:="x", After:=Range("A1:B2")).Row', "Cells.Find: After must be one cell, got A1:B2"),
        (
            'Cells.Find(What:="x", After:=a).Row',
            'Cells.Find: After must be Cells(row, column) or Range("cell"), got Ident("a")',
        ),
    ],
)
def test_find_rejects_malformed_calls(expression, message):
    with pytest.raises(SyntaxError) as info:
        run(f"x = {expression}")
    assert str(info.value).startswith(message)


def test_find_as_the_recorder_writes_it_is_refused_naming_the_form():
    with pytest.raises(SyntaxError, match=r"^Cells\.Find\(\.\.\.\) is read only through \.Row or \.Column, not as a "
                                          r"statement: Cells\.Find\(\.\.\.\)\.activate"):
        run('Cells.Find(What:="x", After:=ActiveCell, LookIn:=xlFormulas, LookAt:=xlPart, '
            'SearchOrder:=xlByRows, SearchDirection:=xlNext, MatchCase:=False, SearchFormat:=False).Activate')
