"""On Error, Resume and the Err object: Resume Next, GoTo handlers, GoTo 0, Err.Raise with its defaults,
Err.Clear, the failure-text to Err.Number mapping, and handlers across procedure calls."""
import pytest

from vantrel import Vm
from vba_helpers import failure, run, variables

ERR = "n = Err.Number\nd = Err.Description\ns = Err.Source\nf = Err.HelpFile\nc = Err.HelpContext"


def err_after(statement, procedures=""):
    result = variables(f"On Error Resume Next\n{statement}\n{ERR}", procedures)
    return result["n"], result["d"]


@pytest.mark.parametrize(
    "statement, number, description",
    [
        ("x = 1 / 0", 11, "Division by zero"),
        ('x = "a" * 2', 13, "Type mismatch"),
        ("For i = Null To 3\nNext", 94, "Invalid use of Null"),
        ("Dim a(2)\na(3) = 1", 9, "Subscript out of range"),
        ("x = (-9223372036854775807 - 1) \\ -1", 6, "Integer division overflow"),
        (".a = 1", 91, "Object variable or With block variable not set"),
        ("x = xlNope", 1004, "The constant 'xlnope' is not supported"),
        ("Cells(0, 1).Value = 1", 1004, "Cell row must be a positive integer, got 0"),
        ("Worksheets(\"Missing\").Delete", 9, "Subscript out of range"),
        ("Range(\"A0\").Value = 1", 1004, "RangeWrite: invalid address 'A0'"),
    ],
)
def test_trapped_failures_fill_err(statement, number, description):
    assert err_after(statement) == (number, description)


def test_resume_next_goes_on_at_the_same_level():
    result = variables("On Error Resume Next\nFor i = 1 To 3\nx = 1 / 0\ndone = i\nNext\nafter = 1")
    assert result["done"] == 3 and result["after"] == 1
    # VBA goes on at the statement after a failing If condition: the first of the Then branch.
    result = variables("On Error Resume Next\nIf 1 / 0 Then\ninside = 1\nEnd If\nafter = 1")
    assert result == {"inside": 1, "after": 1}


@pytest.mark.parametrize(
    "raise_args, number, description, source",
    [
        ("513", 513, "Application-defined or object-defined error", ""),
        ("6", 6, "Overflow", ""),
        ("9", 9, "Subscript out of range", ""),
        ("28", 28, "Out of stack space", ""),
        ("5.5", 6, "Overflow", ""),
        ("5", 5, "Invalid procedure call or argument", ""),
        ("11", 11, "Division by zero", ""),
        ("13", 13, "Type mismatch", ""),
        ("91", 91, "Object variable or With block variable not set", ""),
        ("94", 94, "Invalid use of Null", ""),
        ("438", 438, "Object doesn't support this property or method", ""),
        ("4.5", 4, "Application-defined or object-defined error", ""),
        ('1000, "MyApp", "Went wrong"', 1000, "Went wrong", "MyApp"),
        ('True, 7, 8', -1, "8", "7"),
    ],
)
def test_err_raise_trapped(raise_args, number, description, source):
    result = variables(f"On Error Resume Next\nErr.Raise {raise_args}\n{ERR}")
    assert (result["n"], result["d"], result["s"]) == (number, description, source)


def test_err_raise_every_field_and_untrapped():
    result = variables(f'On Error Resume Next\nErr.Raise 1001, "src", "desc", "help.chm", 2.5\n{ERR}')
    assert (result["n"], result["d"], result["s"], result["f"], result["c"]) == (1001, "desc", "src", "help.chm", 2)
    assert failure('Err.Raise 1000, "MyApp", "Desc"') == "Desc"
    assert failure("Err.Raise 513") == "Application-defined or object-defined error"
    # A failing argument is the statement's failure; nothing is left pending.
    assert err_after("Err.Raise 1 / 0\ny = xlNope") == (1004, "The constant 'xlnope' is not supported")


def test_err_clear_and_successful_statements():
    result = variables(f"On Error Resume Next\nx = 1 / 0\ny = 1\nkept = Err.Number\nErr.Clear\n{ERR}")
    assert result["kept"] == 11
    assert (result["n"], result["d"], result["s"], result["c"]) == (0, "", "", 0)


def test_on_error_goto_handler():
    body = "On Error GoTo Handler\nx = 1\ny = 1 / 0\nz = 1\nExit Sub\nHandler:\nn = Err.Number\nd = Err.Description"
    assert variables(body) == {"x": 1, "n": 11, "d": "Division by zero"}
    # The handler runs with GotoZero: a second failure ends the procedure.
    assert failure(body + "\nw = xlNope") == "The constant 'xlnope' is not supported"
    assert failure("On Error GoTo Missing\nx = 1 / 0") == "On Error GoTo: label 'missing' not found"
    assert failure("On Error GoTo H\nx = 1 / 0\nIf x Then\nH:\nEnd If") == \
        "On Error GoTo: the label 'h' stands inside a block; put the handler outside any block"


def test_on_error_goto_zero_and_resume():
    assert failure("On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0") == "Division by zero"
    # Resume Next in a handler returns after the failed statement, with the handler armed again.
    result = variables("n = 0\nOn Error GoTo H\nx = 1 / 0\nback = 1\ny = 1 / 0\nExit Sub\nH:\nn = n + 1\nResume Next")
    assert result == {"back": 1, "n": 2}
    # Reached with no failure being handled, Resume is itself an error.
    assert failure("x = 1\nResume Next") == "Resume without error"


def test_handlers_across_calls():
    procedures = (
        "Sub Fails()\nstarted = 1\nx = 1 / 0\nnot_reached = 1\nEnd Sub\n"
        "Sub Quiet()\nOn Error Resume Next\nx = 1 / 0\nquiet_done = 1\nEnd Sub\n"
    )
    # The callee lets the failure through; the caller's handler takes it.
    result = variables("On Error GoTo H\nCall Fails()\nafter = 1\nExit Sub\nH:\nn = Err.Number", procedures)
    assert result == {"n": 11}  # the callee's own names are gone with it
    # A callee's own Resume Next handles its failures; the caller's mode is back afterwards.
    assert failure("Call Quiet()\ny = 1 / 0", procedures) == "Division by zero"
    assert variables("Call Quiet()\nn = Err.Number", procedures) == {"n": 11}
    # Raised in a callee, trapped in the caller.
    raiser = "Sub Raiser()\nErr.Raise 700, \"inner\"\nEnd Sub\n"
    result = variables(f"On Error Resume Next\nCall Raiser()\n{ERR}", raiser)
    assert (result["n"], result["d"], result["s"]) == (700, "Application-defined or object-defined error", "inner")


def test_pending_raise_does_not_survive_into_the_next_run():
    vm = Vm()
    with pytest.raises(RuntimeError):
        run("Err.Raise 42", vm=vm)
    run(f"On Error Resume Next\nx = 1 / 0\n{ERR}", vm=vm)
    assert vm.variables()["n"] == 11
