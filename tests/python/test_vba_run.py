"""Running macros: run_macro, Vm.run and Vm.variables, and what stays in a Vm from one run to the next."""
import inspect

import pytest

import vantrel
from vantrel import Vm, run_macro


def sub(body, name="Main"):
    return f"Sub {name}()\n{body}\nEnd Sub\n"


def raises_exactly(exc, message):
    return pytest.raises(exc, match=f"^{__import__('re').escape(message)}$")


def test_signatures():
    assert str(inspect.signature(run_macro)) == "(vba_code, macro_name, on_msgbox='skip')"
    assert str(inspect.signature(Vm.run)) == "(self, /, vba_code, macro_name)"
    assert str(inspect.signature(Vm.variables)) == "(self, /)"


def test_run_macro_returns_the_active_sheet_cells():
    code = sub('Cells(1, 1).Value = 1\nRange("B2").Value = "x"\nRange("C3").Value = Empty')
    assert run_macro(code, "Main") == {(1, 1): 1, (2, 2): "x"}
    assert run_macro(sub("x = 1"), "Main") == {}
    # Cells of other sheets are not returned.
    assert run_macro(sub('Worksheets.Add\nWorksheets(2).Cells(1, 1).Value = 5\nWorksheets(1).Activate'), "Main") == {}


@pytest.mark.parametrize(
    "code, name, message",
    [
        (sub("x = 1"), "Other", "Sub 'Other' not found"),
        ("Function F()\nF = 1\nEnd Function\n", "F", "Sub 'F' not found"),
        (sub("x = 1 / 0"), "Main", "Division by zero"),
    ],
)
def test_run_failures_are_runtime_errors(code, name, message):
    with raises_exactly(RuntimeError, message):
        run_macro(code, name)
    with raises_exactly(RuntimeError, message):
        Vm().run(code, name)


def test_parse_failures_are_syntax_errors_with_the_parser_message():
    for call in (lambda code: run_macro(code, "Main"), lambda code: Vm().run(code, "Main")):
        with pytest.raises(SyntaxError) as info:
            call("Sub Main()\nx = (1 + 2\nEnd Sub\n")
        assert info.value.args == ("expected RParen, got Newline",)


def test_macro_names_match_without_case_and_the_later_sub_wins():
    code = sub('Range("A1").Value = "first"') + sub('Range("A1").Value = "second"', name="MAIN")
    assert run_macro(code, "main") == {(1, 1): "second"}


def test_arguments_are_checked():
    with pytest.raises(TypeError):
        run_macro(sub("x = 1"), "Main", None)
    with pytest.raises(TypeError):
        run_macro(1, "Main")
    with pytest.raises(TypeError):
        Vm().run(sub("x = 1"))


@pytest.mark.parametrize("mode, fails", [("skip", False), ("error", True)])
def test_msgbox_modes(mode, fails):
    code = sub('MsgBox "hi " & 1 + 1\nRange("A1").Value = 1')
    if fails:
        with raises_exactly(RuntimeError, "MsgBox: hi 2"):
            run_macro(code, "Main", mode)
        with raises_exactly(RuntimeError, "MsgBox: hi 2"):
            Vm(mode).run(code, "Main")
    else:
        assert run_macro(code, "Main", on_msgbox=mode) == {(1, 1): 1}
        # The prompt is evaluated even when nothing is shown.
        with raises_exactly(RuntimeError, "Division by zero"):
            run_macro(sub("MsgBox 1 / 0"), "Main", mode)


def test_msgbox_failure_is_trappable_as_1004():
    vm = Vm("error")
    vm.run(sub("On Error Resume Next\nMsgBox Null\nn = Err.Number\nd = Err.Description"), "Main")
    assert vm.variables()["n"] == 1004
    assert vm.variables()["d"] == "MsgBox: Null"


def test_variables_persist_and_run_state_resets():
    vm = Vm()
    assert vm.variables() == {}
    vm.run(sub("Dim e\nkept = 41\nOn Error Resume Next\nx = 1 / 0\nExit For"), "Main")
    assert vm.variables() == {"e": None, "kept": 41}
    # Err was set by the trapped failure of the first run; the second run starts with it cleared, and
    # the Exit For left pending does not stop its statements.
    vm.run(sub("kept = kept + 1\nn = Err.Number\nd = Err.Description"), "Main")
    assert vm.variables() == {"e": None, "kept": 42, "n": 0, "d": ""}


def test_procedure_tables_are_replaced_but_object_variables_stay():
    vm = Vm()
    vm.run(sub('Set r = Range("B2")') + "Function F()\nF = 1\nEnd Function\n", "Main")
    with raises_exactly(RuntimeError, "Unknown VBA function: 'f'"):
        vm.run(sub("x = F()"), "Main")
    vm.run(sub("r.Value = 9"), "Main")
    assert vm.get_cell(2, 2) == 9


def test_failure_keeps_what_ran_before_it():
    vm = Vm()
    with raises_exactly(RuntimeError, "The constant 'xlnope' is not supported"):
        vm.run(sub("Cells(1, 1).Value = 1\na = 2\nb = xlNope\nc = 3"), "Main")
    assert vm.cells() == {(1, 1): 1}
    assert vm.variables() == {"a": 2}


def test_syntax_error_leaves_the_vm_unchanged():
    vm = Vm()
    vm.run(sub("a = 1"), "Main")
    with pytest.raises(SyntaxError):
        vm.run("Sub Main()\na = (\nEnd Sub", "Main")
    vm.run(sub("b = a"), "Main")
    assert vm.variables() == {"a": 1, "b": 1}


def test_option_base_is_set_by_each_module():
    vm = Vm()
    vm.run("Option Base 1\n" + sub("Dim a(3)\nlo = 0\nOn Error Resume Next\nlo = a(0)\nfirst = Err.Number"), "Main")
    assert vm.variables()["first"] == 9
    vm.run(sub("Dim b(3)\nb(0) = 5\nv = b(0)"), "Main")
    assert vm.variables()["v"] == 5
    assert vm.variables()["b"] == [5, None, None, None]


def test_registration():
    assert vantrel.__all__[-1] == "run_macro"
    assert run_macro.__name__ == "run_macro"


@pytest.mark.parametrize(
    "statement, message",
    [
        ("x = WorksheetFunction.VLookup(1, 2, 3)", "WorksheetFunction.vlookup is not implemented"),
        ("x = Foo()", "Unknown VBA function: 'foo'"),
        ("x = Foo(1 / 0)", "Unknown VBA function: 'foo'"),  # found before anything runs
    ],
)
def test_functions_not_run_fail_by_name(statement, message):
    with raises_exactly(RuntimeError, message):
        run_macro(sub(statement), "Main")


def test_statements_that_do_nothing():
    code = sub('Debug.Print "x"\nPublic p\nHere:\nWith Range("A1")\n.ClearContents\nEnd With\nx = 1')
    vm = Vm()
    with pytest.warns(RuntimeWarning) as reported:
        vm.run(code, "Main")
    assert vm.variables() == {"x": 1} and vm.cells() == {}
    assert [str(w.message) for w in reported] == ["Debug.Print/Debug.Assert has no effect (no-op)"]
