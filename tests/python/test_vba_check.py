"""The check of a whole module before a macro runs: missing labels, unknown names and argument counts
fail before any statement runs; a module that passes runs as it would without the check."""
import pytest

from vantrel import Vm, run_macro
from vba_helpers import raises_exactly, sub, variables

P2 = "Sub P(a, b)\nEnd Sub\n"
F1 = "Function F(a)\nF = a\nEnd Function\n"


@pytest.mark.parametrize(
    "body, procedures, message",
    [
        ("On Error GoTo handler\nx = 1", "", "On Error GoTo: label 'handler' not found"),
        ("GoTo nowhere", "", "GoTo: label 'nowhere' not found"),
        ("Call P(1)", P2, "'p' expects 2 argument(s), got 1"),
        ("P 1, 2, 3", P2, "'p' expects 2 argument(s), got 3"),
        ("x = F(1, 2)", F1, "'f' expects 1 argument(s), got 2"),
        ("x = 1 + F()", F1, "'f' expects 1 argument(s), got 0"),
        ("Call F()", F1, "'f' expects 1 argument(s), got 0"),
        ("MsgBox Foo(1)", "", "Unknown VBA function: 'foo'"),
        ("x = arr(3)", "", "Unknown VBA function: 'arr'"),
        ("Call Nowhere(1)", "", "Sub/Function 'nowhere' not found"),
        ("Nowhere", "", "Sub/Function 'nowhere' not found"),
        ("x = WorksheetFunction.Foo(1)", "", "WorksheetFunction.foo is not implemented"),
        # A Sub gives no value: named in an expression it fails as an unknown function, as it would run.
        ("x = P(1, 2)", P2, "Unknown VBA function: 'p'"),
        # Built-in counts come from the built-in tables; VBA refuses these before running too. Too few
        # fail with the built-in's own message, too many (which a run would drop unread) with the count.
        ('x = Left("abc")', "", "Left requires 2 arguments"),
        # No On Error handler takes a failure of the check: nothing runs to set one.
        ('On Error Resume Next\nx = Left("abc")', "", "Left requires 2 arguments"),
        ("x = IsEmpty(1, 2)", "", "'isempty' expects 0 to 1 argument(s), got 2"),
        ('x = Mid("abc", 1, 2, 3)', "", "'mid' expects 2 to 3 argument(s), got 4"),
        ("x = Now(1)", "", "'now' expects 0 argument(s), got 1"),
        ("x = WorksheetFunction.Power(2)", "", "Power requires 2 arguments"),
        (
            "x = WorksheetFunction.Sum(" + ", ".join(["1"] * 31) + ")",
            "",
            "'worksheetfunction.sum' expects 0 to 30 argument(s), got 31",
        ),
        ("Call Abs()", "", "Abs requires 1 argument"),
        # A variable of the same name never makes a Call statement skip the count.
        ("p = 1\nCall P(1, 2, 3)", P2, "'p' expects 2 argument(s), got 3"),
        # Nested blocks, Select Case tests, loop bounds and call arguments are all searched.
        ("For i = 1 To 2\n  If i > 1 Then\n    x = Len(Bad(i))\n  End If\nNext", "", "Unknown VBA function: 'bad'"),
        ("Select Case 1\n  Case 1 To Bad()\nEnd Select", "", "Unknown VBA function: 'bad'"),
        ("Do While Bad()\nLoop", "", "Unknown VBA function: 'bad'"),
        ("For i = 1 To Bad()\nNext", "", "Unknown VBA function: 'bad'"),
        ("Cells(Bad(), 1).Value = 1", "", "Unknown VBA function: 'bad'"),
        ("Err.Raise 5, Bad()", "", "Unknown VBA function: 'bad'"),
        ("ReDim a(Bad())", "", "Unknown VBA function: 'bad'"),
        # Pre-order: the outer call is checked before its arguments, the left operand before the right.
        ("x = Outer(Inner())", "", "Unknown VBA function: 'outer'"),
        ("x = Len(Inner()) + Right()", "", "Unknown VBA function: 'inner'"),
    ],
)
def test_problems_fail_before_anything_runs(body, procedures, message):
    vm = Vm()
    code = procedures + sub('Range("A1").Value = "ran"\ny = 1\n' + body)
    with raises_exactly(RuntimeError, message):
        vm.run(code, "Main")
    assert vm.get_cell(1, 1) is None
    assert "y" not in vm.variables()
    with raises_exactly(RuntimeError, message):
        run_macro(code, "Main")


def test_every_procedure_is_checked_subs_first_and_a_failure_keeps_earlier_variables():
    vm = Vm()
    vm.run(sub("kept = 1"), "Main")
    # Neither procedure with a problem is ever called; the Sub's problem is found before the Function's.
    code = (
        "Function Unused()\nGoTo missing\nEnd Function\n"
        + sub("kept = 2")
        + "Sub Other()\nIf False Then\n  x = Gone()\nEnd If\nEnd Sub\n"
    )
    with raises_exactly(RuntimeError, "Unknown VBA function: 'gone'"):
        vm.run(code, "Main")
    assert vm.variables()["kept"] == 1
    with raises_exactly(RuntimeError, "GoTo: label 'missing' not found"):
        vm.run("Function Unused()\nGoTo missing\nEnd Function\n" + sub("kept = 2"), "Main")


def test_recursive_function_calls_are_counted_too():
    bad = "Function Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = n * Fact(n - 1, 1)\nEnd If\nEnd Function\n"
    with raises_exactly(RuntimeError, "'fact' expects 1 argument(s), got 2"):
        Vm().run(bad + sub("x = Fact(3)"), "Main")
    good = bad.replace("Fact(n - 1, 1)", "Fact(n - 1)")
    assert variables("x = Fact(5)", procedures=good)["x"] == 120


@pytest.mark.parametrize(
    "body, procedures, expected",
    [
        # A label inside a block satisfies the check; this GoTo never runs.
        ("x = 1\nIf x = 2 Then GoTo done\nIf x = 3 Then\ndone:\nEnd If", "", {"x": 1}),
        ("On Error GoTo 0\nx = 1", "", {"x": 1}),
        ("On Error GoTo handler\nx = 1 / 0\nhandler:\nx = Err.Number", "", {"x": 11}),
        ("Dim arr(5)\narr(3) = 7\nx = arr(3)", "", {"x": 7}),
        ("arr = Array(4, 5)\nx = arr(1)", "", {"x": 5}),
        ("x = F(2) + Abs(-3) + WorksheetFunction.Match(2, Array(1, 2), 0)", F1, {"x": 7}),
        ("x = Now() > 0 And Now > 0", "", {"x": True}),
        # A built-in called as a statement runs for nothing but its arguments.
        (
            'Call Abs(-1)\nCall Len(G())\nx = Range("B1").Value',
            'Function G()\nRange("B1").Value = 5\nG = ""\nEnd Function\n',
            {"x": 5},
        ),
        ("Call P(1, 2)\nP 3, 4\nx = 1", P2, {"x": 1}),
    ],
)
def test_modules_that_pass_run_unchanged(body, procedures, expected):
    got = variables(body, procedures=procedures)
    for name, value in expected.items():
        assert got.get(name) == value


def test_module_level_variables_are_known_to_every_procedure():
    code = (
        "Dim data()\n"
        + sub("Call Fill\nx = data(1) + Twice(data(1))")
        + "Sub Fill()\nReDim data(2)\ndata(1) = 5\nEnd Sub\n"
        + "Function Twice(v)\nTwice = v * 2\nEnd Function\n"
    )
    vm = Vm()
    vm.run(code, "Main")
    assert vm.variables()["x"] == 15


def test_a_name_only_another_procedure_sets_is_not_known():
    # VBA refuses the helper's read of a name that is local to Main; so does the check.
    code = sub("arr = Array(1, 2)\nCall Helper") + "Sub Helper()\ny = arr(0)\nEnd Sub\n"
    with raises_exactly(RuntimeError, "Unknown VBA function: 'arr'"):
        Vm().run(code, "Main")


def test_long_expressions_are_walked_without_recursion():
    chain = " + ".join(["1"] * 100_000)
    with raises_exactly(RuntimeError, "Unknown VBA function: 'bad'"):
        Vm().run(sub(f"x = {chain} + Bad()"), "Main")
    assert variables(f"x = {chain} + Len(\"ab\")")["x"] == 100_002
