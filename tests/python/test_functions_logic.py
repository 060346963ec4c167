"""Logical and information worksheet functions through Vm.set_cell_formula: counts, lazy branches,
and which functions catch a failure of their argument."""
import pytest

from vantrel import ExcelError, Vm

NA = ExcelError("#N/A")

# A1 text, A2 Integer, A3 Float, A4 Boolean, A5 #N/A, A6 numeric text, A7 empty, A8 #DIV/0!; B1 a formula.
CELLS = {
    (1, 1): "abc",
    (2, 1): 2,
    (3, 1): 2.5,
    (4, 1): True,
    (5, 1): ExcelError("#N/A"),
    (6, 1): "3",
    (8, 1): ExcelError("#DIV/0!"),
}


class Fails:
    """The expectation that the formula fails with this message."""

    def __init__(self, message):
        self.message = message


def evaluate(formula):
    vm = Vm()
    for (row, col), value in CELLS.items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(1, 2, "=1+1")
    vm.set_cell_formula(20, 20, formula)
    return vm.get_cell(20, 20)


def check(formula, expected):
    if isinstance(expected, Fails):
        with pytest.raises(ValueError) as info:
            evaluate(formula)
        assert str(info.value) == expected.message
        return
    got = evaluate(formula)
    assert type(got) is type(expected), (formula, got)
    assert got == expected, formula


@pytest.mark.parametrize(
    "formula, message",
    [
        ("IF(1)", "IF requires 2 or 3 arguments"),
        ("IF(1, 2, 3, 4)", "IF requires 2 or 3 arguments"),
        ("IFS()", "IFS requires an even number of arguments"),
        ('IFS(1, 2, 1/"x")', "IFS requires an even number of arguments"),  # before evaluating anything
        ("SWITCH(1, 2)", "SWITCH requires at least 3 arguments"),
        ("IFERROR(1)", "IFERROR requires 2 arguments"),
        ("IFERROR(1, 2, 3)", "IFERROR requires 2 arguments"),
        ("XOR()", "XOR requires at least 1 argument"),
        ("NOT()", "NOT requires 1 argument"),
        ("N()", "N requires 1 argument"),
        ("NA(1)", "NA takes no arguments"),
        ("ISBLANK()", "ISBLANK requires 1 argument"),
        ("ISERR()", "ISERR requires 1 argument"),
        ("ISERROR(1, 2)", "ISERROR requires 1 argument"),
        ("ISNA()", "ISNA requires 1 argument"),
        ("ISLOGICAL()", "ISLOGICAL requires 1 argument"),
        ("ISNUMBER()", "ISNUMBER requires 1 argument"),
        ("ISTEXT()", "ISTEXT requires 1 argument"),
        ("ISNONTEXT()", "ISNONTEXT requires 1 argument"),
        ("TYPE()", "TYPE requires 1 argument"),
        ("ERROR.TYPE()", "ERROR.TYPE requires 1 argument"),
        ("FORMULATEXT()", "FORMULATEXT requires 1 argument"),
        ("CELL()", "CELL requires 1 or 2 arguments"),
        ("CELL(1, 2, 3)", "CELL requires 1 or 2 arguments"),
    ],
)
def test_wrong_argument_counts_fail(formula, message):
    check(formula, Fails(message))


def test_count_failures_are_failures_to_the_catching_functions_too():
    assert evaluate('IFERROR(IF(1), "caught")') == "caught"
    assert evaluate("ISERR(ISNA())") is True


# Arguments that would show if evaluated: 1/"x" is #VALUE!.
@pytest.mark.parametrize(
    "formula, expected",
    [
        ('IF(1, "a")', "a"),
        ('IF(0, "a")', False),
        ("IF(0, 1/0, 2)", 2),
        ('IF(0, 1/"x", 2)', 2),
        ('IF(1, 2, 1/"x")', 2),
        ("IF(A5, 1, 2)", NA),  # an error value as the condition is the answer
        ('IF("FALSE", 1, 2)', 2),  # the texts TRUE and FALSE read as their meaning
        ('IF("true", 1, 2)', 1),
        ('IF(A1, 1, 2)', ExcelError("#VALUE!")),  # any other text is no condition
        ('IF(A5, 1/"x", 1/"y")', NA),  # neither branch is evaluated
        ("IF(A7, 1, 2)", 2),
        ("IF(A1:A2, 1, 2)", [ExcelError("#VALUE!"), 1]),  # each element its own condition
        ('IF(1/"x", 1, 2)', ExcelError("#VALUE!")),
        ('IF(1, 1/"x", 2)', ExcelError("#VALUE!")),
        ("IFS(FALSE, 1)", NA),
        ('IFS(0, 1/"x", 1, "b", 1/"x", 3)', "b"),
        ('IFS(1/"x", 1)', ExcelError("#VALUE!")),
        ('SWITCH(2, 1, "a", 2, "b")', "b"),
        ('SWITCH(3, 1, "a", 2, "b", "z")', "z"),
        ('SWITCH(3, 1, "a")', NA),
        ('SWITCH("X", "x", 1)', 1),
        ('SWITCH(1, 1.0, "f")', "f"),
        ('SWITCH(1, "1", "text", "number never equals text")', "number never equals text"),
        ('SWITCH(A5, A5, "e", "default")', NA),  # an error value as the selector is the answer
        ('SWITCH(1, A8, "e", "default")', ExcelError("#DIV/0!")),
        # The = operator's comparison, a blank taken as the number 0: it equals 0, not "" or FALSE.
        ('SWITCH(A7, "", "blank", "other")', "other"),
        ('SWITCH(A7, 1, "one", 0, "zero")', "zero"),
        ('SWITCH(A7, TRUE, "t", FALSE, "f")', NA),
        ('SWITCH(FALSE, A7, "blank", FALSE, "f")', "f"),
        ('SWITCH(1, 1, "a", 1/"x")', "a"),
        ('SWITCH(2, 1, 1/"x", 2, "b")', "b"),
        ('SWITCH(3, 1, 1/"x", 2, "b", 1/"y")', ExcelError("#VALUE!")),
        ("IFERROR(A1 + 1, 0)", 0),
        ('IFERROR(1/0, "e")', "e"),
        ("IFERROR(5, 1/0)", 5),
        ('IFERROR(NA(), 1/"y")', ExcelError("#VALUE!")),
        ('IFERROR(FOO(), "n")', "n"),
        ('IFERROR(A7, "e")', 0),  # a blank result shows 0
        ('IFERROR("", "e")', ""),
    ],
)
def test_branches_evaluate_only_what_they_reach(formula, expected):
    check(formula, expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("AND()", True),
        ("OR()", False),
        ("AND(TRUE, A7)", True),  # blanks and texts in references are passed over
        ("AND(A5, TRUE)", NA),  # an error value anywhere is the answer
        ("OR(A5, 1)", NA),
        ("OR(1, A8)", ExcelError("#DIV/0!")),
        ("AND(FALSE, A5)", NA),  # every argument is evaluated
        ('OR(0, 1, 1/"x")', ExcelError("#VALUE!")),
        ('AND(1, 1/"x")', ExcelError("#VALUE!")),
        ('OR("FALSE")', False),
        ('AND("True", 1)', True),
        ('OR(A1, 1)', True),
        ("AND(A1:A2)", True),
        ("AND(A2, A6)", True),
        ("OR(A1, FALSE)", False),
        ("OR(A7)", ExcelError("#VALUE!")),  # no logical value left
        ("AND(A1, A6)", ExcelError("#VALUE!")),
        ("AND(A1:A4)", True),
        ("AND(A1:A5)", NA),
        ("XOR(A2:A4)", True),
        ('AND("x")', ExcelError("#VALUE!")),  # a text typed as an argument must read as TRUE or FALSE
        ("OR(SEQUENCE(3, 1, 0))", True),
        ("AND(SEQUENCE(3, 1, 0))", False),
        ("XOR(1, 1, 1)", True),
        ("XOR(1, 1)", False),
        ("XOR(0)", False),
        ('XOR(1, 1/"x")', ExcelError("#VALUE!")),
        ("NOT(0)", True),
        ('NOT("")', ExcelError("#VALUE!")),
        ("NOT(A8)", ExcelError("#DIV/0!")),
        ('NOT("FALSE")', True),
        ("NOT(2.5)", False),
        ('NOT(1/"x")', ExcelError("#VALUE!")),
    ],
)
def test_logic(formula, expected):
    check(formula, expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("N(TRUE)", 1),
        ("N(FALSE)", 0),
        ('N("7")', 0),
        ("N(2.5)", 2.5),
        ("N(-4)", -4),
        ("N(A7)", 0),
        ("N(A8)", ExcelError("#DIV/0!")),
        ('N(1/"x")', ExcelError("#VALUE!")),
        ("NA()", NA),
        ("NA", ExcelError("#NAME?")),  # a function written without parentheses is a name none defines
        ("ISNUMBER(1.5)", True),
        ("ISNUMBER(2)", True),
        ('ISNUMBER("1")', False),
        ("ISNUMBER(TRUE)", False),
        ("ISBLANK(A7)", True),
        ('ISBLANK("")', False),
        ("ISBLANK(A5)", False),
        ("ISLOGICAL(A4)", True),
        ("ISLOGICAL(1)", False),
        ("ISTEXT(A6)", True),
        ("ISTEXT(A7)", False),
        ("ISNUMBER(A1:A2)", [False, True]),
        ("TYPE(1)", 1),
        ("TYPE(2.5)", 1),
        ("TYPE(A7)", 1),
        ('TYPE("a")', 2),
        ("TYPE(TRUE)", 4),
        ("TYPE(NA())", 16),
        ("ERROR.TYPE(NA())", 7),
        ("ERROR.TYPE(1/0)", 2),
        ("ERROR.TYPE(FOO())", 5),
        ("ERROR.TYPE(SQRT(-1))", 6),
        ("ERROR.TYPE(1)", NA),
        ('ERROR.TYPE("#N/A")', NA),
    ],
)
def test_values_and_information(formula, expected):
    check(formula, expected)


# A failure of the argument (here a reference to another sheet), the two kinds of error value, and
# plain values, as each information function sees them. Only IFERROR, ISERROR, ISERR, ISNA,
# ISNONTEXT and ERROR.TYPE take a failure as a result; the rest pass it on.
FAILING = 'INDIRECT("x!A1") + 1'  # a reference to another sheet is beyond the Limits
FAILURE = Fails("cross-sheet formula evaluation is not supported yet")


@pytest.mark.parametrize(
    "function, on_failure, on_na, on_div0, on_number, on_text",
    [
        ("ISERROR", True, True, True, False, False),
        ("ISERR", True, False, True, False, False),
        ("ISNA", False, True, False, False, False),
        ("ISNONTEXT", True, True, True, True, False),
        ("ERROR.TYPE", 3, 7, 2, NA, NA),
        ("ISTEXT", FAILURE, False, False, False, True),
        ("ISNUMBER", FAILURE, False, False, True, False),
        ("ISBLANK", FAILURE, False, False, False, False),
        ("ISLOGICAL", FAILURE, False, False, False, False),
        ("TYPE", FAILURE, 16, 16, 1, 2),
        ("NOT", FAILURE, NA, ExcelError("#DIV/0!"), False, ExcelError("#VALUE!")),
        ("N", FAILURE, NA, ExcelError("#DIV/0!"), 2, 0),
    ],
)
def test_which_functions_catch_failures(function, on_failure, on_na, on_div0, on_number, on_text):
    for argument, expected in [(FAILING, on_failure), ("A5", on_na), ("A8", on_div0), ("A2", on_number),
                               ("A1", on_text)]:
        check(f"{function}({argument})", expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        ('IFERROR(A1 + 1, "caught")', "caught"),
        ('IFERROR(A1:A2, "caught")', ["abc", 2]),
        ("ISERROR(A1:A2)", [False, False]),
        ("ISNA(SWITCH(1, 2, 3))", True),
        ("ISNA(IFS(FALSE, 1))", True),
        ('ERROR.TYPE(MOD(1, 0))', 2),  # #DIV/0!
        ('IFERROR(ISTEXT(INDIRECT("x!A1") + 1), "caught")', "caught"),  # caught a level further up
        # A reference to another sheet is refused before anything is evaluated, catchers included.
        ("IFERROR(Sheet2!A1, 0)", Fails("cross-sheet formula evaluation is not supported yet")),
        ("ISERROR(Sheet1!A1)", Fails("cross-sheet formula evaluation is not supported yet")),
    ],
)
def test_catching_any_failure(formula, expected):
    check(formula, expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("FORMULATEXT(B1)", "=1+1"),
        ("FORMULATEXT(B1:A1)", "=1+1"),  # the first corner as written
        ("FORMULATEXT(A1:B1)", NA),
        ("FORMULATEXT(A2)", NA),
        ("FORMULATEXT(Z99)", NA),
        ("FORMULATEXT(1)", ExcelError("#VALUE!")),
        ('FORMULATEXT(1/"x")', ExcelError("#VALUE!")),  # read, never evaluated
        ('CELL("address", C7)', "$C$7"),
        ('CELL("ADDRESS", AA10:A1)', "$AA$10"),
        ('CELL("row")', 1),
        ('CELL("ROW", C7)', 7),
        ('CELL("col", C7)', 3),
        ('CELL("width")', 8),
        ('CELL("type", A7)', "b"),
        ('CELL("type", A1)', "l"),
        ('CELL("type", A2)', "v"),
        ('CELL("type", A5)', "v"),
        ('CELL("type")', "l"),  # A1, since a formula has no cell of its own
        ('CELL("contents", A3)', 2.5),
        ('CELL("contents", A5)', NA),
        ('CELL("contents")', "abc"),
        ('CELL("contents", 1/"x")', "abc"),  # not a reference: A1, and never evaluated
        ('CELL("contents", A7)', 0),  # a blank result shows 0
        ('CELL("unknown", A1)', 0),
        ('CELL("color")', 0),
        ('CELL("format", A1)', ""),
        ('CELL("prefix")', ""),
        ('CELL("filename")', ""),
        ('CELL(1/"x")', 0),
    ],
)
def test_formula_text_and_cell(formula, expected):
    check(formula, expected)


def test_formula_text_keeps_the_text_as_stored():
    vm = Vm()
    vm.set_cell_formula(1, 1, "  =SUM( 1 , 2 )")
    vm.set_cell_formula(1, 2, "=FORMULATEXT(A1)")
    assert vm.get_cell(1, 2) == "  =SUM( 1 , 2 )"

