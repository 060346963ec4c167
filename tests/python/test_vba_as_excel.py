"""Where ordinary macros used to part from VBA: Range.End as Ctrl+arrow, texts entered as typed, the sheet
Worksheets.Add returns, error values in expressions, undeclared variables, Resume inside blocks, the
subset's literal forms and conversions, and parse errors that name what is not supported."""
import pytest

from vantrel import ExcelError, Vm

from vba_helpers import failure, raises_exactly, run, typed, variables, with_sheets

DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")


def cells_of(source, setup=None):
    """The active sheet's cells after running Main on a Vm that setup(vm) filled."""
    vm = Vm()
    if setup:
        setup(vm)
    vm.run(source, "Main")
    return {key: typed(value) for key, value in vm.cells().items()}


def a1_to_a3(vm):
    for row in (1, 2, 3):
        vm.set_cell(row, 1, row)


# (name, setup, Sub Main, the cells VBA leaves on the active sheet)
MACROS = [
    (
        "End goes where Ctrl and an arrow go",
        lambda vm: (a1_to_a3(vm), vm.set_cell(1, 3, "c")),
        """
Sub Main()
    Range("E1").Value = Range("A3").End(xlUp).Row
    Range("E2").Value = Range("A3").End(xlDown).Row
    Range("E3").Value = Range("A1").End(xlToRight).Column
    Range("E4").Value = Range("B1").End(xlDown).Row
End Sub
""",
        {(1, 1): 1, (2, 1): 2, (3, 1): 3, (1, 3): "c", (1, 5): 1, (2, 5): 1048576, (3, 5): 3, (4, 5): 1048576},
    ),
    (
        "a text starting with = is a formula",
        lambda vm: vm.set_cell(1, 3, 5),
        """
Sub Main()
    Range("E1").Value = "=C1*2"
    Range("F1").Value = "3 1/2"
    Range("G1").Value = "#N/A"
    Range("H1").Value = "'=C1"
End Sub
""",
        {(1, 3): 5, (1, 5): 10, (1, 6): 3.5, (1, 7): NA, (1, 8): "=C1"},
    ),
    (
        "Worksheets.Add returns the new sheet",
        None,
        """
Sub Main()
    Worksheets.Add.Name = "Summary"
    Set ws = Worksheets.Add
    ws.Name = "Detail"
    ws.Range("A1").Value = ws.Name
    Worksheets("Summary").Range("A1").Value = 2
    Worksheets("Detail").Range("A2").Value = Worksheets("Summary").Range("A1").Value
End Sub
""",
        {(1, 1): "Detail", (2, 1): 2.0},  # read from a cell: a Double
    ),
    (
        "an error value in an expression is Type mismatch",
        lambda vm: vm.set_cell(1, 1, DIV0),
        """
Sub Main()
    On Error Resume Next
    If Range("A1").Value = 0 Then Range("B1").Value = "equal"
    Range("B2").Value = Err.Number
    Err.Clear
    Range("B3").Value = Range("A1").Value + 1
    Range("B4").Value = Err.Number
    Err.Clear
    x = Range("A1").Value
    Range("B5").Value = x
    If IsError(x) Then Range("B6").Value = "error"
End Sub
""",
        {(1, 1): DIV0, (1, 2): "equal", (2, 2): 13, (4, 2): 13, (5, 2): DIV0, (6, 2): "error"},
    ),
    (
        "an undeclared variable starts Empty",
        None,
        """
Sub Main()
    n = n + 1
    Range("A1").Value = n
    Range("A2").Value = IsEmpty(never)
End Sub
""",
        {(1, 1): 1, (2, 1): True},
    ),
    (
        "Resume Next inside a For body continues the loop",
        None,
        """
Sub Main()
    On Error GoTo H
    For i = 1 To 3
        Cells(i, 1).Value = 10 / (i - 2)
        Cells(i, 2).Value = i
    Next i
    Exit Sub
H:
    Cells(i, 3).Value = Err.Number
    Resume Next
End Sub
""",
        {(1, 1): -10.0, (1, 2): 1, (2, 2): 2, (2, 3): 11, (3, 1): 10.0, (3, 2): 3},
    ),
    (
        "exponent literals, a call's element and Copy to a positional destination",
        None,
        """
Sub Main()
    Range("A1").Value = 1E+3
    Range("A2").Value = Split("a,b,c", ",")(1)
    Range("A1:A2").Copy Range("C1")
End Sub
""",
        {(1, 1): 1000.0, (2, 1): "b", (1, 3): 1000.0, (2, 3): "b"},
    ),
    (
        "conversions read the thousands separator",
        None,
        """
Sub Main()
    Range("A1").Value = CDbl("1,234.5")
    Range("A2").Value = IsNumeric("1,234.5")
    Range("A3").Value = Val("1,234.5")
End Sub
""",
        {(1, 1): 1234.5, (2, 1): True, (3, 1): 1},
    ),
]


@pytest.mark.parametrize("setup, source, cells", [case[1:] for case in MACROS], ids=[case[0] for case in MACROS])
def test_the_macros_leave_vbas_cells(setup, source, cells):
    assert cells_of(source, setup) == {key: typed(value) for key, value in cells.items()}


def test_worksheets_add_names_the_sheet_it_returns():
    vm = Vm()
    vm.run(MACROS[2][2], "Main")
    assert vm.sheet_names() == ["detail", "sheet1", "summary"]
    assert vm.active_sheet() == "detail"
    assert vm.get_sheet("Summary") == {(1, 1): 2}


# ---- Range.End from 36 start cells: runs, single cells, empty cells and lines, and the grid's edges

LAST_ROW, LAST_COL = 1_048_576, 16_384


@pytest.fixture(scope="module")
def end_sheet():
    vm = Vm()
    for row in (3, 4, 5, 8, 10, 11):
        vm.set_cell(row, 13, "v")
    for row in (1, 2, LAST_ROW - 1, LAST_ROW):
        vm.set_cell(row, 6, "v")
    for col in (3, 4, 5, 8, 10, 11):
        vm.set_cell(20, col, "v")
    for col in (1, 2, LAST_COL - 1, LAST_COL):
        vm.set_cell(30, col, "v")
    return vm


# (start cell, direction, the cell Ctrl+arrow reaches). Filled: M3:M5, M8, M10:M11, F1:F2,
# F1048575:F1048576, C20:E20, H20, J20:K20, A30:B30, XFC30:XFD30; column G and row 40 are empty.
END_CASES = [
    ("M5", "xlUp", "M3"), ("M3", "xlUp", "M1"), ("M8", "xlUp", "M5"), ("M7", "xlUp", "M5"),
    ("M1048576", "xlUp", "M11"), ("M1", "xlUp", "M1"), ("G500", "xlUp", "G1"), ("F2", "xlUp", "F1"),
    ("M11", "xlUp", "M10"), ("F1048576", "xlUp", "F1048575"),
    ("M3", "xlDown", "M5"), ("M5", "xlDown", "M8"), ("M8", "xlDown", "M10"), ("M6", "xlDown", "M8"),
    ("M11", "xlDown", "M1048576"), ("M12", "xlDown", "M1048576"), ("G1", "xlDown", "G1048576"),
    ("F1048575", "xlDown", "F1048576"), ("F1048576", "xlDown", "F1048576"), ("M1", "xlDown", "M3"),
    ("E20", "xlToLeft", "C20"), ("C20", "xlToLeft", "A20"), ("H20", "xlToLeft", "E20"), ("G20", "xlToLeft", "E20"),
    ("XFD20", "xlToLeft", "K20"), ("A20", "xlToLeft", "A20"), ("B30", "xlToLeft", "A30"), ("B40", "xlToLeft", "A40"),
    ("C20", "xlToRight", "E20"), ("E20", "xlToRight", "H20"), ("H20", "xlToRight", "J20"), ("A20", "xlToRight", "C20"),
    ("K20", "xlToRight", "XFD20"), ("A40", "xlToRight", "XFD40"), ("XFC30", "xlToRight", "XFD30"),
    ("XFD30", "xlToRight", "XFD30"),
]
DIRECTION_CODES = {"xlUp": -4162, "xlDown": -4121, "xlToLeft": -4159, "xlToRight": -4161}


def a1(address):
    letters = address.rstrip("0123456789")
    col = 0
    for letter in letters:
        col = col * 26 + ord(letter) - 64
    return int(address[len(letters):]), col


@pytest.mark.parametrize("start, direction, reached", END_CASES)
def test_end_goes_where_ctrl_and_the_arrow_go(end_sheet, start, direction, reached):
    row, col = a1(start)
    want_row, want_col = a1(reached)
    vertical = direction in ("xlUp", "xlDown")
    # Every form: a Range's .Address and .Value, the Cells(...).End(...).Row/.Column shape, a numeric
    # direction, and a range variable's End in an expression.
    body = (
        f'a = Range("{start}").End({direction}).Address\n'
        f'v = Range("{start}").End({direction}).Value\n'
        f"n = Cells({row}, {col}).End({direction}).{'Row' if vertical else 'Column'}\n"
        f"c = Cells({row}, {col}).End({DIRECTION_CODES[direction]}).Address\n"
        f'Set r = Range("{start}")\n'
        f"k = r.End({direction}).Row * 100000 + r.End({direction}).Column"
    )
    got = run(body, vm=end_sheet).variables()
    reached_address = f"${reached.rstrip('0123456789')}${want_row}"
    assert got["a"] == got["c"] == reached_address
    assert got["n"] == (want_row if vertical else want_col)
    assert got["k"] == want_row * 100000 + want_col
    assert got["v"] == end_sheet.get_cell(want_row, want_col)


def test_end_sees_formulas_and_writes_made_between_navigations():
    vm = Vm()
    vm.set_cell_formula(2, 1, '=""')  # a formula fills its cell whatever it shows
    body = (
        "a = Cells(1, 1).End(xlDown).Row\nCells(3, 1).Value = 1\nb = Cells(1, 1).End(xlDown).Row\n"
        "c = Cells(2, 1).End(xlDown).Row\nCells(3, 1).Value = Empty\nd = Cells(2, 1).End(xlDown).Row"
    )
    assert run(body, vm=vm).variables() == {"a": 2, "b": 2, "c": 3, "d": LAST_ROW}


# ---- texts written to .Value are entered as typed


@pytest.mark.parametrize(
    "text, value",
    [
        ("12", 12), ("1,234.50", 1234.5), ("45.7%", 0.457), ("3 1/2", 3.5), ("-3 1/2", -3.5), ("0 3/4", 0.75),
        ("#N/A", NA), ("#div/0!", DIV0), ("TRUE", True), ("'#N/A", "#N/A"), ("'=1+1", "=1+1"),
        ("3 1/0", "3 1/0"), ("#NOPE", "#NOPE"), ("x 1/2", "x 1/2"), ("", None),
    ],
)
def test_value_texts_are_entered_as_typed(text, value):
    for write in ('Range("A1").Value = t', "Cells(1, 1).Value = t", 'Worksheets("sheet1").Range("A1").Value = t',
                  'Set r = Range("A1")\nr.Value = t', 'Range("A1:A2").Value = Array(t, t)'):
        vm = run(f't = "{text}"\n{write}')
        assert typed(vm.get_cell(1, 1)) == typed(value), write


def test_formula_texts_fill_ranges_as_formula_does():
    vm = Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    body = (
        'Range("B1:B3").Value = "=A1*10"\nCells(1, 3).Value = "=SUM(A1:A3)"\n'
        'Range("D1:E1").Value = Array("=A2", 7)\nRange("A1").Offset(0, 5).Value = "=B3+1"\n'
        'Worksheets("sheet1").Cells(1, 7).Value = "=F1*2"\nx = Range("G1").Value'
    )
    run(body, vm=vm)
    assert vm.get_range("B1:G1") == [[10, 6, 2, 7, 31, 62]]
    assert vm.get_range("B2:B3") == [[20], [30]]
    assert vm.variables()["x"] == 62
    vm.set_cell(2, 1, 5)  # the cells hold formulas that read A2
    vm.recalculate()
    assert vm.get_range("B1:D2") == [[10, 9, 5], [50, None, None]]


def test_a_formula_text_that_does_not_parse_is_error_1004():
    got = variables('On Error Resume Next\nRange("A1").Value = "=1+"\nn = Err.Number')
    assert got["n"] == 1004


# ---- error values in expressions


@pytest.mark.parametrize(
    "expr",
    ["e = 0", "e <> 0", "e > 1", "e + 1", "-e", "Not e", "CDbl(e)", "e * 2", "1 - e",
     # An error value is no text either, to the text functions or to a String variable.
     "Len(e)", "UCase(e)", "Left(e, 2)", "InStr(e, \"D\")", "Replace(e, \"D\", \"x\")", "Trim(e)", "Val(e)", "Str(e)",
     "Split(e, \",\")", "StrComp(\"a\", e)"],
)
def test_computing_with_an_error_value_is_type_mismatch(expr):
    vm = Vm()
    vm.set_cell(1, 1, DIV0)
    got = run(f'e = Range("A1").Value\nOn Error Resume Next\nx = {expr}\nn = Err.Number', vm=vm).variables()
    assert got["n"] == 13 and "x" not in got


def test_error_values_in_conditions_select_case_and_string_variables_are_type_mismatch():
    vm = Vm()
    vm.set_cell(1, 1, NA)
    body = (
        'Dim s As String\ns = "kept"\n'
        'e = Range("A1").Value\nOn Error Resume Next\nIf e Then x = 1\na = Err.Number\nErr.Clear\n'
        "Select Case e\nCase 1\ny = 1\nEnd Select\nb = Err.Number\nErr.Clear\n"
        'Range("B1").Value = e\nk = IsError(e) And Not IsError(1)\nc = Err.Number\ns = e\nd = Err.Number'
    )
    got = run(body, vm=vm).variables()
    assert (got["a"], got["b"], got["c"], got["d"], got["k"], got["s"]) == (13, 13, 0, 13, True, "kept")
    assert vm.get_cell(1, 2) == NA


# ---- undeclared variables and Option Explicit


def test_option_explicit_names_the_first_undeclared_variable():
    module = "Option Explicit\nDim shared\nSub Main()\n{}\nEnd Sub\n"
    declared = (
        "Dim i, x, total As Long\nConst k = 2\nReDim a(1)\nStatic s\nFor i = 1 To k\ntotal = total + i\nNext\n"
        "shared = total\nRange(\"A1\").Value = total & vbTab & \"x\"\nx = Helper(1)"
    )
    vm = Vm()
    vm.run(module.format(declared) + "Function Helper(p)\nHelper = p\nEnd Function\n", "Main")
    assert vm.get_cell(1, 1) == "3\tx"
    for body, name in [("n = n + 1", "n"), ("Dim a\na = b", "b"), ("For j = 1 To 2\nNext", "j"),
                       ("Set r = Range(\"A1\")", "r"), ("Range(\"A1\").Value = total", "total"),
                       ("Dim c\nFor Each c In Range(\"A1:A2\")\nd = c\nNext", "d")]:
        with raises_exactly(RuntimeError, f"Variable not defined: '{name}'"):
            Vm().run(module.format(body), "Main")


def test_a_name_without_a_value_is_a_function_call_its_own_result_or_a_sub():
    procedures = (
        "Function Five()\nFive = 5\nEnd Function\n"
        "Function Grow()\nwas = IsEmpty(Grow)\nGrow = 2\nGrow = Grow + 1 + was\nEnd Function\n"
        "Sub Other()\nEnd Sub\n"
    )
    assert variables("x = Five + 1\ny = Grow", procedures=procedures) == {"x": 6, "y": 2}
    # Passed to a Sub, the name gives the Function's result, not a new variable the Sub could set.
    shown = procedures + "Sub Show(v)\nRange(\"A1\").Value = v\nv = 7\nEnd Sub\n"
    vm = run("Show Five\nx = Five", procedures=shown)
    assert (vm.get_cell(1, 1), vm.variables()) == (5, {"x": 5})
    assert failure("x = Other", procedures=procedures) == "Unknown VBA function: 'other'"


@pytest.mark.parametrize(
    "body, expected",
    [("s = s & Helper", "ax"), ("s = s & \"-\" & Helper", "a-x"), ("s = InStr(s, Helper)", 0),
     ("s = Replace(s, \"a\", Helper)", "x")],
)
def test_a_function_named_without_parentheses_runs_after_the_operands_before_it(body, expected):
    # Helper changes s, which VBA has already read: s stays what it was for the operation.
    procedures = "Dim s\nFunction Helper()\ns = {}\nHelper = \"x\"\nEnd Function\n"
    for changed in ("5", "\"zzx\""):
        vm = run(f's = "a"\n{body}', procedures=procedures.format(changed))
        assert vm.variables()["s"] == expected


def test_an_unknown_vba_or_excel_constant_fails_naming_itself():
    assert failure("x = vbRed") == "The constant 'vbred' is not supported"
    assert variables("x = vbNewLine")["x"] == "\r\n"


@pytest.mark.parametrize(
    "body, message",
    [
        ("x = Int(Rnd * 6)", "Unknown VBA function: 'rnd'"),
        ("f = FreeFile", "Unknown VBA function: 'freefile'"),
        ("x = ThisWorkbook.Path", "thisworkbook.path is not supported"),
        ("x = ActiveWindow.Zoom", "activewindow.zoom is not supported"),
    ],
)
def test_names_that_are_no_variables_fail_rather_than_read_empty(body, message):
    # An unassigned variable reads Empty; these would make it give a plausible wrong answer.
    assert failure(body) == message


def test_err_alone_is_its_number():
    got = variables("On Error Resume Next\nx = 1 / 0\nIf Err Then hit = True\nn = Err\nErr.Clear\nz = Err")
    assert got == {"hit": True, "n": 11, "z": 0}


# ---- Resume and Resume Next into blocks


IF_BLOCK = "If {} Then\nr = \"then\"\nElse\nr = \"else\"\nEnd If\nr = r & \"|after\""

RESUME_MODULE = """
Sub Main()
    On Error GoTo H
{}
    Exit Sub
H:
    fails = fails + 1
    If fails = 1 And retry Then
        d = 1
        Resume
    End If
    Resume Next
End Sub
"""


@pytest.mark.parametrize(
    "body, expected",
    [
        ("For i = 1 To 3\nr = r & (1 / (i - 2))\nr = r & \"-\"\nNext", "-1--1-"),
        ("For Each c In Range(\"A1:A3\")\nr = r & (1 / (c.Row - 2))\nr = r & \"-\"\nNext", "-1--1-"),
        ("i = 0\nDo While i < 3\ni = i + 1\nr = r & (1 / (i - 2))\nr = r & \"-\"\nLoop", "-1--1-"),
        ("If True Then\nr = 1 / 0\nr = \"after\"\nEnd If", "after"),
        ("Select Case 2\nCase 2\nr = 1 / 0\nr = \"after\"\nEnd Select", "after"),
        ("With Range(\"A1\")\nr = 1 / 0\nr = .Row & \"after\"\nEnd With", "1after"),
        ("For i = 1 To 2\nFor j = 1 To 2\nr = r & (1 / (j - 1 + i - 1))\nNext j\nr = r & \"|\"\nNext i", "1|10.5|"),
        ("retry = True\nd = 0\nFor i = 1 To 2\nr = r & (2 / d)\nNext", "22"),
        # The statement after a failing If or ElseIf condition is the first of its branch.
        (IF_BLOCK.format("1 / 0 > 0"), "then|after"),
        ("If 1 / 0 > 0 Then r = \"then\" Else r = \"else\"\nr = r & \"|after\"", "then|after"),
        ("If False Then\nr = \"a\"\nElseIf 1 / 0 Then\nr = \"b\"\nElse\nr = \"c\"\nEnd If", "b"),
        ("retry = True\nd = 0\n" + IF_BLOCK.format("1 / d < 0"), "else|after"),
    ],
    ids=["For", "For Each", "Do", "If", "Select", "With", "nested", "Resume retries", "If condition",
         "one-line If condition", "ElseIf condition", "Resume retries a condition"],
)
def test_resume_returns_into_the_block_that_failed(body, expected):
    vm = Vm()
    vm.run(RESUME_MODULE.format(body), "Main")
    assert vm.variables()["r"] == expected
    if "retry" not in body:  # On Error Resume Next goes on where Resume Next from the handler does
        resumed = run("On Error Resume Next\n" + body.replace("fails", "f"))
        assert resumed.variables()["r"] == expected


ACTIVE_HANDLER = """
Sub Main()
    On Error Resume Next
    Other
    Range("A1").Value = Err.Number
End Sub
Sub Other()
    On Error GoTo H
    x = 1 / 0
    Range("A2").Value = "resumed"
    y = CDbl("x")
    Range("A3").Value = "went on"
    Exit Sub
H:
{}
End Sub
"""


@pytest.mark.parametrize(
    "handler, cells",
    [
        # A failure inside a running handler is the caller's, whatever On Error the handler sets.
        ("On Error Resume Next\ny = CDbl(\"x\")\nRange(\"A4\").Value = \"handler went on\"", {(1, 1): 13}),
        # The On Error a handler sets stays in force after Resume: GoTo 0 leaves the next failure untrapped.
        ("On Error GoTo 0\nResume Next", {(1, 1): 13, (2, 1): "resumed"}),
        # On Error GoTo -1 clears Err and ends the running handler, so that failures are trapped again.
        ("On Error GoTo -1\nRange(\"A4\").Value = Err.Number\nOn Error GoTo H2\nz = 1 / 0\nExit Sub\n"
         "H2:\nRange(\"A5\").Value = Err.Number\nResume Next", {(1, 1): 0, (4, 1): 0, (5, 1): 11}),
        ("On Error GoTo -1\nOn Error GoTo 0\nResume Next", {(1, 1): 20}),
    ],
    ids=["Resume Next in a handler", "GoTo 0 then Resume Next", "GoTo -1", "Resume after GoTo -1"],
)
def test_a_running_handler_passes_failures_on_until_resume_or_goto_minus_1(handler, cells):
    vm = Vm()
    vm.run(ACTIVE_HANDLER.format(handler), "Main")
    assert vm.cells() == cells


def test_a_handler_that_ends_the_procedure_leaves_the_loop_and_a_failing_handler_goes_to_the_caller():
    procedures = (
        "Sub Inner()\nOn Error GoTo H\nFor i = 1 To 3\nx = 1 / 0\nCells(i, 2).Value = \"seen\"\nNext\n"
        "Exit Sub\nH:\nCells(i, 1).Value = Cells(i, 1).Value + 1\nEnd Sub\n"
        "Sub Failing()\nOn Error GoTo H\nFor i = 1 To 3\nx = 1 / 0\nNext\nExit Sub\nH:\ny = 1 / 0\nResume Next\nEnd Sub\n"
    )
    vm = run("Inner\nOn Error Resume Next\nFailing\nn = Err.Number\nafter = 1", procedures=procedures)
    assert vm.cells() == {(1, 1): 1}
    assert (vm.variables()["n"], vm.variables()["after"]) == (11, 1)


# ---- literal forms, subscripts of call results, conversions


@pytest.mark.parametrize(
    "expr, value",
    [
        ("1E+3", 1000.0), ("2.5e-4", 0.00025), ("1E3", 1000.0), ("1.5D2", 150.0), ("-1e2 + 1", -99.0),
        ("TypeName(1E3)", "Double"), ("Split(\"a,b,c\", \",\")(2)", "c"), ("Array(1, 2)(0)", 1),
        ("UBound(Split(\"a b\", \" \"))", 1), ("Array(Array(1, 2), 3)(0)(1)", 2),
        ("CDbl(\"1,234.5\")", 1234.5), ("CLng(\"-1,234\")", -1234), ("CInt(\"1,000\")", 1000),
        ("IsNumeric(\"1,234.5\")", True), ("IsNumeric(\"1,,2\")", False), ("IsNumeric(\",5\")", False),
        ("\"1,000\" + 1", 1001.0), ("Val(\"1,234.5\") = 1", True),
    ],
)
def test_literal_and_conversion_forms(expr, value):
    assert typed(variables(f"x = {expr}")["x"]) == typed(value)


@pytest.mark.parametrize(
    "expr, message",
    [("Array(1, 2)(5)", "Subscript out of range"), ("Left(\"ab\", 1)(0)", "Type mismatch"),
     ("CDbl(\"1,2.3,4\")", "Type mismatch")],
)
def test_subscripts_and_conversions_that_fail(expr, message):
    assert failure(f"x = {expr}") == message


# ---- parse errors name what is not supported


@pytest.mark.parametrize(
    "statement, message",
    [
        ('r = Range("A1:A9").Find("x").Row', "Range(...).find(...) is not supported"),
        ('Set f = Range("A1:A9").Find(What:="x")', "Range(...).find(...) is not supported"),
        ('x = Application.VLookup(1, Range("A1:B2"), 2, False)', "Application.vlookup is not supported"),
        ('Application.Run "Other"', "Application.run is not supported"),
        ('Worksheets.Add.Range("A1").Value = 1', "Worksheets.Add.range is not supported"),
    ],
)
def test_parse_errors_name_what_is_not_supported(statement, message):
    with pytest.raises(SyntaxError) as info:
        run(statement)
    assert str(info.value).startswith(message)


COMPUTED = 'a computed address in Range(...) is not supported: give a literal text (Range("C2:C9")), or use ' \
    "Cells(r, c) and .Resize"
SPANNED = 'Range(Cells(...), Cells(...)) is not supported: give the address as a literal text (Range("A1:B2")), or ' \
    "step from a cell with .Resize (Cells(1, 1).Resize(2, 2))"
OPEN = "Workbooks.Open is not supported: a macro works on the Vm's one workbook, which Python loads and saves"


@pytest.mark.parametrize(
    "statement, exception, message",
    [
        ('last = 5\nRange("C2:C" & last).Value = 1', SyntaxError, COMPUTED),
        ('x = Range("A" & 2).Value', SyntaxError, COMPUTED),
        ('a = "A1"\nRange(a).Value = 1', SyntaxError, COMPUTED),
        ('For Each c In Range("A1:A" & 3)\nNext', SyntaxError, COMPUTED),
        ('Worksheets("Sheet1").Range("B" & 1).Value = 1', SyntaxError, COMPUTED),
        ("Range(Cells(1, 1), Cells(2, 2)).Value = 1", SyntaxError, SPANNED),
        ("n = Range(Cells(1, 1), Cells(2, 2)).Count", SyntaxError, SPANNED),
        ('Columns("B").Delete', RuntimeError, 'Columns("B") is not supported: give a number, as in Columns(2)'),
        ('Rows("2:3").Delete', RuntimeError, 'Rows("2:3") is not supported: give a number, as in Rows(2)'),
        ('r = "2:3"\nRows(r).Insert', RuntimeError, 'Rows("2:3") is not supported: give a number, as in Rows(2)'),
        ('x = Range("A1").Formula', RuntimeError, "reading Range.Formula is not supported"),
        ("x = Cells(1, 1).Formula", RuntimeError, "reading Range.Formula is not supported"),
        ('Set r = Range("A1")\nx = r.Formula', RuntimeError, "reading Range.Formula is not supported"),
        ('x = Worksheets("Sheet1").Range("A1").Formula', RuntimeError, "reading Range.Formula is not supported"),
        ('x = Range("A1").HasFormula', RuntimeError, "reading Range.HasFormula is not supported"),
        ("x = ActiveCell.HasFormula", RuntimeError, "reading Range.HasFormula is not supported"),
        ('x = Range("A1").NumberFormat', RuntimeError, "reading Range.NumberFormat is not supported"),
        ('x = Range("A1").CurrentRegion.Address', SyntaxError, "Range.CurrentRegion is not supported"),
        ('Set r = Range("A1").CurrentRegion', SyntaxError, "Range.CurrentRegion is not supported"),
        ('Workbooks.Open "C:\\data.xlsx"', SyntaxError, OPEN),
        ('Set wb = Workbooks.Open("C:\\data.xlsx")', SyntaxError, OPEN),
        ("Workbooks.Add", SyntaxError, "Workbooks.Add is not supported: a macro works on the Vm's one workbook, "
                                        "which Python loads and saves"),
        ('Attribute Main.VB_ProcData.VB_Invoke_Func = " \\n14"', SyntaxError,
         "an Attribute line inside a procedure is not supported: remove it, as the VBA editor does when it imports "
         "the module"),
    ],
)
def test_limits_of_the_subset_fail_naming_the_form(statement, exception, message):
    with pytest.raises(exception) as info:
        run(statement)
    assert str(info.value) == message


def test_the_forms_beside_those_limits_still_run():
    vm = run('Range("A1:B2").Value = 1\nRows("2").Delete\nColumns(2).Delete\nattribute = 3\n'
             'Range("C1").Formula = "=A1*2"\nx = Range("C1").Value')
    assert vm.cells() == {(1, 1): 1, (1, 3): 2}
    assert vm.variables() == {"attribute": 3, "x": 2}


@pytest.mark.parametrize(
    "statement, order",
    [
        ("Worksheets.Add", "A Sheet4 B C"),
        ("Worksheets.Add Before:=Worksheets(\"C\")", "A B Sheet4 C"),
        ("Sheets.Add After:=Sheets(Sheets.Count)", "A B C Sheet4"),
        ("Set ws = ThisWorkbook.Worksheets.Add(After:=ActiveSheet)", "A B Sheet4 C"),
        ("Set w = Worksheets(\"A\")\nWorksheets.Add , w", "A Sheet4 B C"),
        ("Worksheets.Add(Before:=Sheets(1), Type:=xlWorksheet).Name = \"First\"", "First A B C"),
    ],
)
def test_worksheets_add_puts_the_sheet_where_excel_does(statement, order):
    # Without Before:= or After:= the new sheet goes before the active one (B here); it is active after.
    vm = Vm()
    vm.rename_sheet("sheet1", "A")
    for name in ("B", "C", "B"):
        vm.set_sheet(name)
    body = f"{statement}\nnew = ActiveSheet.Name\nFor i = 1 To Worksheets.Count\nSet s = Worksheets(i)\n" \
           "names = names & \" \" & s.Name\nNext"
    got = run(body, vm=vm).variables()
    assert got["names"].split() == order.split()
    assert got["new"] in ("Sheet4", "First")


def test_a_refused_sheet_name_is_error_1004_and_the_added_sheet_stays():
    vm = Vm()
    body = 'On Error Resume Next\nWorksheets.Add.Name = "Bad/Name"\na = Err.Number\nErr.Clear\n' \
           'Set ws = Worksheets.Add\nws.Name = "sheet1"\nb = Err.Number'
    got = run(body, vm=vm).variables()
    assert (got["a"], got["b"]) == (1004, 1004)
    assert vm.sheet_names() == ["sheet1", "sheet2", "sheet3"]


def test_a_sheet_name_reads_and_takes_a_name_in_every_form():
    vm = with_sheets("Data")
    body = (
        'Set ws = Worksheets("Data")\na = ws.Name\nb = Worksheets("Data").Name\nc = ActiveSheet.Name\n'
        'With Worksheets("Data")\nd = .Name\n.Name = "Input"\ne = .Name\nEnd With\n'
        'With ActiveSheet\nf = .Name\n.Range("A1").Value = 5\n.Cells(2, 1).Value = .Range("A1").Value + 1\nEnd With'
    )
    got = run(body, vm=vm).variables()
    assert [got[k] for k in "abcdef"] == ["Data", "Data", "sheet1", "Data", "Input", "sheet1"]
    assert vm.sheet_names() == ["input", "sheet1"] and vm.cells() == {(1, 1): 5, (2, 1): 6}
    # The last filled row of another sheet, as macros find it through the sheet's own Rows.Count.
    last_row = "With Worksheets(\"Input\")\nn = .Cells(.Rows.Count, 1).End(xlUp).Row + .Columns.Count\nEnd With"
    vm.set_sheet("Input")
    vm.set_cell(3, 1, "x")
    vm.set_sheet("sheet1")
    assert run(last_row, vm=vm).variables()["n"] == 3 + 16384
    # A sheet has no other member here: reading one fails rather than reading Empty.
    assert failure("With ActiveSheet\nx = .UsedRange\nEnd With") == "Object doesn't support this property or method"


def test_a_renamed_sheet_keeps_the_variables_that_hold_it():
    vm = with_sheets("Data")
    body = (
        'Set ws = Worksheets("Data")\nSet r = ws.Range("A1")\nWorksheets("Data").Name = "Input"\nr.Value = 1\n'
        'ws.Range("A2").Value = ws.Name\nActiveSheet.Name = "Main"\nRange("B1").Value = ActiveSheet.Range("A1").Value'
    )
    run(body, vm=vm)
    assert vm.sheet_names() == ["input", "main"] and vm.active_sheet() == "main"
    assert vm.get_sheet("Input") == {(1, 1): 1, (2, 1): "Input"}
