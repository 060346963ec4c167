"""Control flow: For loops (float bounds read once, Integer counters, the last value), For Each over a
range, Do and While loops, Select Case, Exit statements and GoTo."""
import pytest

from vba_helpers import failure, raises_exactly, run, typed, variables, with_sheets

COLLECT = 'seen = seen & "," & {}'


def seen_values(loop):
    result = variables(f'seen = ""\n{loop}')
    return result["seen"]


@pytest.mark.parametrize(
    "header, seen, last",
    [
        # After a loop that ends by its test the counter is one step past the end.
        ("For i = 1 To 3", ",1,2,3", 4),
        ("For i = 3 To 1", "", 3),
        ("For i = 1 To 2 Step 0.5", ",1,1.5,2", 2.5),
        ("For i = 10 To 1 Step -3", ",10,7,4,1", -2),
        ("For i = 1 To 1", ",1", 2),
        ("For i = 0.5 To 2", ",0.5,1.5", 2.5),
        ('For i = "1" To "3"', ",1,2,3", 4),
    ],
)
def test_for_values(header, seen, last):
    result = variables(f'seen = ""\n{header}\n{COLLECT.format("i")}\nNext i')
    assert result["seen"] == seen
    assert typed(result.get("i")) == typed(last)


def test_for_counter_types_and_float_accumulation():
    result = variables("n = 0\nFor x = 0 To 1 Step 0.1\nn = n + 1\nlast = x\nNext")
    assert result["n"] == 11 and result["last"] == 0.9999999999999999
    result = variables("n = 0\nFor x = 1 To 2 Step 0.1\nn = n + 1\nNext")
    assert result["n"] == 10
    result = variables("For i = 1 To 2 Step 0.5\nIf i = 1.5 Then half = i Else whole = i\nNext")
    assert typed(result["half"]) == typed(1.5) and typed(result["whole"]) == typed(2)


def test_for_bounds_are_read_once_and_the_body_steers_the_counter():
    result = variables("n = 3\ncount = 0\nFor i = 1 To n\nn = 10\ni = i + 1\ncount = count + 1\nNext")
    assert result["count"] == 2 and result["i"] == 5
    result = variables("count = 0\nFor i = 1 To 3\ni = 100\ncount = count + 1\nNext")
    assert result["count"] == 1 and result["i"] == 101


@pytest.mark.parametrize(
    "header, message",
    [
        ("For i = 1 To 5 Step 0", "For loop: step cannot be zero"),
        ("For i = 9007199254740992 To 9007199254740994", "For loop: step does not change the counter"),
        ('For i = "a" To 5', "Cannot convert 'a' to number"),
        # A counter stepped past the largest Double overflows instead of ending the loop at infinity.
        ("For i = 10 ^ 308 To 1.7 * 10 ^ 308 Step 10 ^ 308", "Overflow"),
    ],
)
def test_for_failures(header, message):
    assert failure(f"{header}\ncount = 1\nNext") == message


def test_for_on_the_unchanging_counter_runs_the_body_once_before_failing():
    result = variables("count = 0\nOn Error Resume Next\nFor i = 9007199254740992 To 9007199254740994\ncount = count + 1\nNext\nn = Err.Number")
    assert result["count"] == 1 and result["n"] == 1004


def test_for_each_over_a_range():
    vm = run('Range("A1").Value = 1\nRange("B1").Value = 2\nRange("A2").Value = 3\nseen = ""\n'
             'For Each c In Range("A1:B2")\nseen = seen & "," & c\nc.Value = c.Value & "!"\nNext')
    assert vm.variables()["seen"] == ",1,2,3,"
    assert vm.get_range("A1:B2") == [["1!", "2!"], ["3!", "!"]]
    # Cells are read as the loop reaches them.
    result = variables('For Each c In Range("A1:A3")\nRange("A2").Value = "new"\nlast = c\nNext\nfirst_seen = c')
    assert result["last"] is None and result["first_seen"] is None


def test_for_each_failures():
    assert failure('For Each c In Range("A1:")\nNext') == "Range: invalid address 'A1:'"
    assert failure("Dim arr(2)\nFor Each c In arr\nx = 1\nNext") == (
        "For Each over an array, Split(...) or a collection is not supported: loop with For i = LBound(a) To UBound(a)"
    )


@pytest.mark.parametrize(
    "loop, expected",
    [
        ("x = 0\nDo While x < 3\nx = x + 1\nLoop", 3),
        ("x = 0\nDo Until x >= 3\nx = x + 1\nLoop", 3),
        ("x = 10\nDo\nx = x + 1\nLoop Until x > 3", 11),
        ("x = 10\nDo\nx = x + 1\nLoop While x < 3", 11),
        ("x = 0\nWhile x < 4\nx = x + 2\nWend", 4),
        ("x = 0\nWhile False\nx = 1\nWend", 0),
        ("x = 0\nDo\nx = x + 1\nIf x = 5 Then Exit Do\nLoop", 5),
    ],
)
def test_do_loops(loop, expected):
    assert variables(loop)["x"] == expected


@pytest.mark.parametrize(
    "selector, arm",
    [
        ("5", "is_gt_4"),
        ("2", "range"),
        ('"b"', "text_range"),
        ("7", "list"),
        ("0", "else"),
        # Texts compare by character code: "B" sorts before "a", and a text after every number.
        ('"B"', "is_gt_4"),
    ],
)
def test_select_case(selector, arm):
    body = (
        f"Select Case {selector}\n"
        "Case 1 To 3\narm = \"range\"\n"
        'Case "a" To "c"\narm = "text_range"\n'
        "Case Is > 4, 9\nIf arm = \"\" Then arm = \"is_gt_4\"\n"
        "Case Else\narm = \"else\"\n"
        "End Select"
    )
    arms = {"7": "is_gt_4"}
    result = variables('arm = ""\n' + body)
    assert result["arm"] == arms.get(selector, arm)


def test_select_case_evaluates_tests_only_when_reached():
    result = variables("Select Case 1\nCase 1\nx = 1\nCase 1 / 0\nx = 2\nEnd Select")
    assert result["x"] == 1
    assert failure("Select Case 2\nCase 1\nx = 1\nCase 1 / 0\nx = 2\nEnd Select") == "Division by zero"


def test_exit_for_and_exit_do_go_to_their_own_loop():
    result = variables("For i = 1 To 3\nDo\nExit For\nLoop\nafter_do = 1\nNext\nafter_for = i")
    assert result == {"i": 1, "after_for": 1}
    # Exit Do outside any Do ends every enclosing construct up to the procedure.
    assert variables("For i = 1 To 3\nExit Do\nNext\nafter = 1") == {"i": 1}


def test_goto_to_top_level_labels():
    result = variables("n = 0\nAgain:\nn = n + 1\nIf n < 5 Then GoTo Again")
    assert result["n"] == 5
    result = variables("GoTo Skip\nx = 1\nSkip:\ny = 2")
    assert result == {"y": 2}
    assert failure("If True Then\nInside:\nEnd If\nGoTo Inside") == "GoTo: label 'inside' not found"


def test_goto_from_a_nested_loop_leaves_the_loop_at_once():
    result = variables("count = 0\nFor i = 1 To 10\nFor j = 1 To 10\ncount = count + 1\nGoTo Done\nafter = 1\nNext\nNext\nDone:\nfinished = 1")
    assert result == {"count": 1, "i": 1, "j": 1, "finished": 1}


def test_goto_label_lookup_is_per_procedure():
    procedures = "Sub Jump()\nGoTo Here\nEnd Sub\n"
    assert failure("Here:\nCall Jump()", procedures) == "GoTo: label 'here' not found"


def test_with_blocks_on_sheets_and_records():
    vm = run('With Worksheets("Data")\n.Range("B2").Value = 5\n.Cells(1, 1).Value = "a"\nEnd With\n'
             'Range("A1").Value = "active"', vm=with_sheets("Data"))
    assert sorted(vm.sheet_names()) == ["data", "sheet1"]
    assert vm.get_sheet("data") == {(1, 1): "a", (2, 2): 5}
    assert vm.active_sheet() == "sheet1" and vm.cells() == {(1, 1): "active"}
    result = variables("With rec\n.a.b = 3\n.c = 4\nx = .a.b\ny = .missing\nEnd With")
    assert result["rec"] == {"a": {"b": 3}, "c": 4}
    assert result["x"] == 3 and result["y"] is None


@pytest.mark.parametrize("statement", [
    'With Worksheets("Dta")\n.Range("B2").Value = 5\nEnd With',
    'Worksheets("Dta").Range("A1").Value = 1',
    'Worksheets("Dta").Range("A1").Formula = "=1"',
    'Worksheets("Dta").Cells(1, 1).Value = 1',
    'x = Worksheets("Dta").Range("A1").Value',
    'x = Worksheets("Dta").Cells(1, 1).Value',
    'Worksheets("Dta").Range("A1").Offset(1, 0).Value = 1',
    'Range("A1").Copy\nWorksheets("Dta").Paste Destination:=Range("B1")',
    'Worksheets("Dta").Activate',
    'Worksheets("Dta").Calculate',
])
def test_a_sheet_name_naming_no_sheet_is_error_9_and_creates_nothing(statement):
    vm = run(f"On Error Resume Next\n{statement}\nn = Err.Number\nOn Error GoTo 0\nRange(\"Z1\").Value = n")
    assert vm.sheet_names() == ["sheet1"] and vm.get_cell(1, 26) == 9


def test_with_sheet_leaves_the_active_sheet_alone():
    vm = run("On Error Resume Next\nWith Worksheets(\"Data\")\nx = 1 / 0\nEnd With\nn = Err.Number", vm=with_sheets("Data"))
    assert vm.active_sheet() == "sheet1" and vm.variables()["n"] == 11


def test_exit_inside_with_pops_the_target():
    result = variables("For i = 1 To 2\nWith rec\n.a = i\nExit For\nEnd With\nNext\nx = 1")
    assert result["rec"] == {"a": 1} and result["x"] == 1
    assert failure("For i = 1 To 2\nWith rec\nExit For\nEnd With\nNext\n.a = 1") == (
        "Object variable or With block variable not set"
    )


@pytest.mark.parametrize("body", [
    "Again:\nx = 1\nAgain:\nGoTo Again",
    "Again:\nIf True Then\nagain:\nEnd If",  # names are matched without case, nested blocks included
    "For i = 1 To 2\nTwice:\nNext\nDo\nTwice:\nLoop",
])
def test_label_defined_twice_in_a_procedure_is_refused(body):
    with raises_exactly(SyntaxError, "Label already defined"):
        run(body)


def test_one_label_name_in_two_procedures_is_allowed():
    procedures = "Sub Other()\nHere:\nn = 1\nEnd Sub\n"
    assert variables("m = 0\nHere:\nm = m + 1\nCall Other()\nIf m < 2 Then GoTo Here", procedures)["m"] == 2
