"""Procedure calls: argument binding and its undoing, arguments handed back by reference, procedure
locals, Function results, Exit signals across calls, the Call statement, and the call-depth limit
("Out of stack space", Err 28). Names a callee shares with the test are declared at module level."""
import threading

import pytest

from vba_helpers import failure, run, typed, variables

TWICE = "Dim inner\nSub Twice(x)\nx = x * 2\ninner = x\nEnd Sub\n"


def test_arguments_by_reference_and_parameters_are_restored():
    assert variables("v = 5\nCall Twice(v)", TWICE) == {"v": 10, "inner": 10}
    assert variables("x = 1\nv = 5\nTwice v", TWICE) == {"x": 1, "v": 10, "inner": 10}
    # In parentheses, or as an expression, the argument is a copy.
    assert variables("v = 5\nTwice (v)", TWICE) == {"v": 5, "inner": 10}
    assert variables("v = 5\nCall Twice(v * 1)", TWICE) == {"v": 5, "inner": 10}
    byval = "Sub Twice(ByVal x)\nx = x * 2\nEnd Sub\n"
    assert variables("x = 1\nv = 5\nCall Twice(v)", byval) == {"x": 1, "v": 5}


def test_callee_names_are_its_own():
    procedures = "Sub Helper()\nDim i\ni = 50\nscratch = 1\nFor j = 1 To 2\nNext j\nEnd Sub\n"
    assert variables("i = 1\nj = 2\nCall Helper()", procedures) == {"i": 1, "j": 2}


def test_missing_and_extra_arguments_fail_before_the_run():
    procedures = "Dim seen_a, seen_b\nSub P(a, b)\nseen_a = a\nseen_b = b\nb = 99\nEnd Sub\n"
    assert failure("b = 7\nCall P(1)", procedures) == "'p' expects 2 argument(s), got 1"
    assert failure("Call P(1, 2, 3)", procedures) == "'p' expects 2 argument(s), got 3"


@pytest.mark.parametrize(
    "function, expected",
    [
        ("Function F()\nEnd Function\n", None),
        ("Function F()\nF = 3\nF = F + 1\nEnd Function\n", 4),
        ("Function F()\nIf True Then\nF = 7\nExit Function\nEnd If\nF = 8\nEnd Function\n", 7),
        ("Function F()\nF = 1\nExit Sub\nF = 2\nEnd Function\n", 1),
    ],
)
def test_function_results(function, expected):
    result = variables("f = \"kept\"\nx = F()\ny = 1", function)
    assert typed(result["x"]) == typed(expected)
    assert result["f"] == "kept" and result["y"] == 1


def test_recursive_function():
    factorial = "Function Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = n * Fact(n - 1)\nEnd If\nEnd Function\n"
    assert variables("x = Fact(20)", factorial) == {"x": 2432902008176640000}


def test_a_function_wins_over_a_variable_and_a_sub_is_not_an_expression():
    assert variables('g = "var"\nx = G()', "Function G()\nG = \"fn\"\nEnd Function\n") == {"g": "var", "x": "fn"}
    assert failure("x = P(1)", "Sub P(a)\nEnd Sub\n") == "Unknown VBA function: 'p'"


def test_call_prefers_the_function():
    procedures = "Dim who\nSub Same()\nwho = \"sub\"\nEnd Sub\nFunction Same()\nwho = \"function\"\nEnd Function\n"
    assert variables("Call Same()", procedures) == {"who": "function"}


def test_call_statement_failures():
    assert failure("Call Nowhere(1)") == "Sub/Function 'nowhere' not found"
    # The name is looked up before anything runs.
    assert failure("Call Nowhere(1 / 0)") == "Sub/Function 'nowhere' not found"
    # A failure inside the callee is the Call's failure, after the callee's binding is undone.
    vm_vars = variables("On Error Resume Next\nCall Twice(\"a\")\nn = Err.Number", TWICE)
    assert vm_vars == {"inner": None, "n": 13}  # the module variable, never assigned


def test_exit_signals_cross_procedures():
    procedures = (
        "Sub Inner()\nExit Function\nafter_exit = 1\nEnd Sub\n"
        "Sub Middle()\nCall Inner()\nafter_inner = 1\nEnd Sub\n"
        "Function Outer()\nCall Middle()\nafter_middle = 1\nOuter = 5\nEnd Function\n"
    )
    # Exit Function ends the Subs until the Function consumes it; the caller goes on.
    assert variables("x = Outer()\ny = 2", procedures) == {"x": None, "y": 2}
    # At the top level it ends the run successfully.
    assert variables("Call Middle()\ny = 2", procedures) == {}


def test_exit_sub_in_a_called_sub_ends_only_that_sub():
    procedures = "Dim small\nSub Check(v)\nIf v > 1 Then Exit Sub\nsmall = v\nEnd Sub\n"
    assert variables("Call Check(5)\nCall Check(1)\ndone = True", procedures) == {"small": 1, "done": True}


INFINITE = "Dim depth\nFunction F(n)\ndepth = n\nF = F(n + 1)\nEnd Function\n"


def test_endless_recursion_is_out_of_stack_space():
    assert failure("x = F(1)", INFINITE) == "Out of stack space"
    result = variables("On Error Resume Next\nx = F(1)\nn = Err.Number\nd = Err.Description", INFINITE)
    assert result["n"] == 28 and result["d"] == "Out of stack space"
    assert result["depth"] == 999  # the run's own Sub is the first of the 1,000 frames


def test_endless_recursion_of_subs_with_deep_expressions_ends_cleanly():
    deep = "-" * 900 + "n"
    procedures = f"Sub S(n)\nCall S({deep} + 1)\nEnd Sub\n"
    assert failure("Call S(1)", procedures) == "Out of stack space"
    nested_blocks = "If True Then\n" * 400 + "Call T(n + 1)\n" + "End If\n" * 400
    assert failure("Call T(1)", f"Sub T(n)\n{nested_blocks}End Sub\n") == "Out of stack space"


def test_deep_formulas_written_at_every_depth_of_a_deep_recursion():
    # Each level nests blocks to spend stack faster than the call limit; on the way back every level
    # writes a formula nested as deep as Excel allows. Near the end of the stack the write fails
    # cleanly; further up it succeeds.
    deep_formula = "=" + "SUM(" * 64 + "1" + ")" * 64
    blocks = "If True Then\n" * 60 + "x = F(n + 1)\n" + "End If\n" * 60
    procedures = (f"Dim refused, depth\nFunction F(n)\nOn Error Resume Next\ndepth = n\n{blocks}"
                  f'Range("A1").Formula = "{deep_formula}"\nIf Err.Number = 28 Then refused = refused + 1\nEnd Function\n')
    vm = run("refused = 0\nx = F(1)", procedures=procedures)
    assert vm.get_cell(1, 1) == 1
    assert vm.variables()["refused"] >= 1


def test_endless_recursion_on_a_small_thread_stack_ends_cleanly():
    result = {}

    def work():
        result.update(variables("On Error Resume Next\nx = F(1)\nn = Err.Number", INFINITE))

    previous = threading.stack_size(512 * 1024)
    try:
        thread = threading.Thread(target=work)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    assert result["n"] == 28 and 10 < result["depth"] <= 999


def test_long_operator_chains_evaluate_without_deep_recursion():
    chain = " + ".join(["1"] * 100_000)
    assert variables(f"x = {chain}") == {"x": 100_000}
    concat = " & ".join(['"a"'] * 20_000)
    assert len(variables(f"x = {concat}")["x"]) == 20_000


def test_each_run_gets_its_own_frames():
    vm = run("On Error Resume Next\nx = F(1)", procedures=INFINITE)
    run("y = 1", vm=vm)
    assert vm.variables()["y"] == 1
