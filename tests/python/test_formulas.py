"""Formula cells: set_cell_formula, set_cell_formula_batch and recalculate, through literals, references and
operators (the evaluator's rules as Python sees them)."""
import contextlib
import inspect
import math
import warnings
from xml.sax.saxutils import escape as xml_escape

import pytest

from formula_cases import cell as address
from package_files import worksheet, write_xlsx
from vantrel import ExcelError, Vm, load_workbook

I64_MAX = 2**63 - 1


@pytest.fixture
def vm():
    return Vm()


@contextlib.contextmanager
def raises_exactly(exc, message):
    """pytest.raises comparing the whole message (pytest's match would also see the frame's notes)."""
    with pytest.raises(exc) as info:
        yield info
    assert type(info.value) is exc
    assert str(info.value) == message


def value_of(formula, cells=None):
    vm = Vm()
    for (row, col), value in (cells or {}).items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(9, 9, formula)
    return vm.get_cell(9, 9)


def failure_of(formula, cells=None):
    with pytest.raises(ValueError) as info:
        value_of(formula, cells)
    return str(info.value)


def test_signatures():
    assert str(inspect.signature(Vm.set_cell_formula)) == "(self, /, row, col, formula)"
    assert str(inspect.signature(Vm.set_cell_formula_batch)) == "(self, /, formulas)"
    assert str(inspect.signature(Vm.recalculate)) == "(self, /)"


def test_set_cell_formula_stores_the_text_as_given_with_its_value(vm):
    vm.set_cell(1, 1, 2)
    vm.set_cell_formula(1, 2, "=A1*3")
    vm.set_cell_formula(1, 3, "  ==A1+B1 ")
    vm.set_cell_formula(row=1, col=4, formula="A1-1")
    assert vm.cells() == {(1, 1): 2, (1, 2): 6, (1, 3): 8, (1, 4): 1}
    # The grid's corners take formulas; positions off it are refused.
    vm.set_cell_formula(1_048_576, 16_384, "=A1")
    assert vm.get_cell(1_048_576, 16_384) == 2
    with pytest.raises(ValueError, match="^row must be between 1 and 1_048_576, got 0$"):
        vm.set_cell_formula(0, 1, "=1")


def test_formula_values_go_stale_until_recalculated(vm):
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.set_cell(1, 1, 5)
    assert vm.get_cell(1, 2) == 2
    vm.recalculate()
    assert vm.get_cell(1, 2) == 10


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=1", 1),
        ("=1.0", 1),
        ("=1.", 1),
        ("=1.5", 1.5),
        ("=0.5+0.5", 1),
        ("=0.1+0.2", 0.30000000000000004),
        ("=7/2", 3.5),
        ("=6/3", 2),
        ("=-0", 0),
        ("=0*-1", 0),
        ("=9223372036854775807+1", I64_MAX),  # 2^63 in doubles saturates
        ("=9223372036854775808", I64_MAX),
        ("=-9223372036854775807-1", -(2**63)),
        ("=-(-9223372036854775807-1)", I64_MAX),  # the smallest integer negated saturates
        ("=99999999999999999999", 1e20),
        ("=1+2*3", 7),
        ("=(1+2)*3", 9),
        ("=1-2-3", -4),
        ("=2*-3", -6),
        ("=+4", 4),
        ("=1--1", 2),
    ],
)
def test_number_results(formula, expected):
    value = value_of(formula)
    assert value == expected
    assert type(value) is type(expected)


def test_minus_keeps_the_kind_of_number():
    assert value_of("=-A1", {(1, 1): 2.0}) == -2.0 and type(value_of("=-A1", {(1, 1): 2.0})) is float
    negated_zero = value_of("=-A1", {(1, 1): 0.0})
    assert negated_zero == 0.0 and math.copysign(1, negated_zero) == -1
    assert value_of("=-A1", {(1, 1): -(2**63)}) == I64_MAX


@pytest.mark.parametrize(
    "formula, expected",
    [
        ('="3"+1', 4),
        ('="1e3"*1', 1000),
        ('="-.5"*2', -1),
        ('="inf"+0', ExcelError("#VALUE!")),  # inf, infinity and nan are words, not numbers
        ('="-Infinity"+0', ExcelError("#VALUE!")),
        ('="nan"*1', ExcelError("#VALUE!")),
        ("=TRUE+TRUE", 2),
        ("=A1+1", 1),  # an empty cell reads as 0
        ('=1=1', True),
        ('=1="1"', False),  # text never equals a number
        ('="ABC"="abc"', True),  # letters fold
        ('="é"="É"', True),  # every letter's
        ('="é"="e"', False),
        ('="10">"9"', False),  # two texts compare as texts
        ('="a"<"b"', True),
        ('="10">9', True),
        ("=1<2=TRUE", True),
        ("=A1=A2", True),  # two empty cells
        ('=A1=""', True),  # empty equals the empty text, 0 and FALSE
        ("=A1=0", True),
        ("=A1<1", True),  # but orders as 0
        ("=1<>1.5", True),
        ("=2>=2", True),
        ("=2<=1", False),
        ('=TRUE&"x"', "TRUEx"),
        ('=1.5&""', "1.5"),
        ('=A1&""', ""),
        ('="a"&1+2', "a3"),
        ('="say ""hi"""', 'say "hi"'),
    ],
)
def test_conversions_and_comparisons(formula, expected):
    value = value_of(formula)
    assert value == expected
    assert type(value) is type(expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        # Operators, conditions and one-value functions apply to an array element by element, as in Excel.
        ("=SEQUENCE(2)+1", [2, 3]),
        ('="x"&SEQUENCE(2)', ["x1", "x2"]),
        ('=TEXTSPLIT("a,b", ",")&"x"', ["ax", "bx"]),
        ("=IF(SEQUENCE(2)-1, 1, 2)", [2, 1]),
        ("=NOT(SEQUENCE(2)-1)", [True, False]),
        ("=SEQUENCE(2)=1", [True, False]),
        ('="a"<>TEXTSPLIT("a,b", ",")', [False, True]),
    ],
)
def test_arrays_element_by_element(formula, expected):
    assert value_of(formula) == expected


@pytest.mark.parametrize(
    "formula, expected",
    [
        ('="x"+1', ExcelError("#VALUE!")),
        ('=" 3"+1', 4),  # read as Excel reads text where a number is needed
        ('="1,000"*2', 2000),
        ('="50%"*2', 1),
        ('="1/5/2024"+0', 45296),
        ('=""+1', ExcelError("#VALUE!")),
        ("=-A1", 0),
        ('=-"5"', -5),
        ("=-TRUE", -1),
        ('=-"a"', ExcelError("#VALUE!")),
        ("=A1:B2", [0, 0, 0, 0]),  # a typed formula takes the range whole, its blanks as 0
        ('=(1/0)+(-"a")', ExcelError("#DIV/0!")),
        ('=("x"+1)=(1/0)', ExcelError("#VALUE!")),
    ],
)
def test_text_that_is_no_number_and_ranges_give_error_values(formula, expected):
    value = value_of(formula)
    assert (type(value), value) == (type(expected), expected)


def test_error_values_flow_through_operators():
    div0, na = ExcelError("#DIV/0!"), ExcelError("#N/A")
    assert value_of("=1/0") == div0
    assert value_of("=1/A1") == div0  # an empty divisor is zero
    assert value_of('=1/0+"x"') == div0  # the error is taken before the text is converted
    assert value_of('=1/0&"x"') == div0
    assert value_of("=1/0=1/0") == div0
    cells = {(1, 1): na, (1, 2): ExcelError("#REF!")}
    for formula in ["=A1", "=A1+1", '="x"&A1', "=A1=A1", "=A1<>1", "=A1<B1", "=A1*B1"]:
        assert value_of(formula, cells) == na
    assert value_of("=B1+A1", cells) == ExcelError("#REF!")
    assert value_of("=-(1/0)") == div0 and value_of("=-A1", cells) == na  # minus passes an error on


def test_names_without_a_function_give_name_error():
    assert value_of("=NOSUCHFUNCTION(1, 2)") == ExcelError("#NAME?")
    assert value_of("=x") == ExcelError("#NAME?")
    assert value_of("=true") is True  # TRUE and FALSE are literals, not names


@pytest.mark.parametrize(
    "formula",
    ["=Sheet1!A1", "=sheet2!A1+1", "='My Sheet'!B2", "=Sheet2!A1:B2", "=NOSUCHFUNCTION(1, -Sheet2!A1)"],
)
def test_sheet_qualified_references_are_refused(vm, formula):
    # Even the active sheet's own name, and even where the reference would never be evaluated.
    vm.set_cell(1, 1, 1)
    with raises_exactly(ValueError, "cross-sheet formula evaluation is not supported yet"):
        vm.set_cell_formula(1, 1, formula)
    assert vm.cells() == {(1, 1): 1}


@pytest.mark.parametrize(
    "formula, message",
    [
        ("", "Unexpected end of formula"),
        ("=", "Unexpected end of formula"),
        ("=1+", "Unexpected end of formula"),
        ("= =1", "Unexpected character: '='"),
        ("=1 2", "Unexpected input at position 2: '2'"),
        ("=SUM(A1) )", "Unexpected input at position 8: ')'"),
        ('="é" 1', "Unexpected input at position 4: '1'"),  # positions count characters, not bytes
        ("=2^3", "the ^ operator is not supported: use POWER(x, y)"),
        ("=50%", "the % operator is not supported: divide by 100"),
        ("=1e5", "numbers with an exponent (1E+3) are not supported: write the digits"),
        ("=A:A", "whole-column references are not supported: give the rows (A1:A1048576)"),
        ('="abc', "Unterminated string literal"),
        ("=(1", "Expected ')'"),
        ("=#N/A", "error values written in a formula (#N/A) are not supported, but #REF!"),
        ("={1,2}", "array constants ({1,2}) are not supported"),
        ("=IF(A1,,1)", "empty arguments are not supported: give every argument a value"),
        ("=_xlfn.X(1)", "names containing '_' are not supported"),
        ("=1\n+1", "Unexpected input at position 1: '\n+1'"),
        ("='My Sheet'+1", "Unexpected character: '''"),
        ("='My Sheet", "Unterminated sheet name (missing closing ')"),
        ("=$1", "Expected column letters after '$'"),
        ("=$ab", "Expected row number after 'AB'"),
        ("=SUM(1 2)", "Expected ')' after arguments of 'SUM'"),
        ("=log10(1", "Expected ')' after arguments of 'LOG10'"),
        ("=A1:1", "Expected column letters in range"),
        ("=Sheet2!1", "Expected column letters in range"),
        ("=A1:b", "Expected row number after 'B' in range"),
        ("=$A$1048577", "Reference '$A$1048577' is outside the sheet, whose last cell is XFD1048576"),
        ("=Sheet2!A1:Sheet2!B2", "Unexpected input at position 16: '!B2'"),
        # What Excel reads and vantrel does not is named, as the README lists it.
        ("=SUM(A:A)", "whole-column references are not supported: give the rows (A1:A1048576)"),
        ("=SUM($B:$C)", "whole-column references are not supported: give the rows (A1:A1048576)"),
        ("=COUNT(Data!A:A)", "whole-column references are not supported: give the rows (A1:A1048576)"),
        ("=SUM(1:1)", "whole-row references are not supported: give the columns (A1:XFD1)"),
        ("=SUM($2:$3)", "whole-row references are not supported: give the columns (A1:XFD1)"),
        ("=1E+3", "numbers with an exponent (1E+3) are not supported: write the digits"),
        ("=A1*2.5e-3", "numbers with an exponent (1E+3) are not supported: write the digits"),
        ("=SUM(A1:C3 B2:D4)", "the intersection operator (a space between references) is not supported"),
        ("=A1 (B1)", "the intersection operator (a space between references) is not supported"),
        ("=SUM((A1:A2,C1))", "unions of references (a list in parentheses) are not supported"),
        ("=@A1:A3", "the @ operator is not supported"),
        ("=SUM(1,)", "empty arguments are not supported: give every argument a value"),
        ("=ROUND(,2)", "empty arguments are not supported: give every argument a value"),
        ("=Table1[Col]", "structured table references (Table1[Col]) are not supported"),
        ("=[1]Sheet1!A1", "references to other workbooks are not supported"),
        ("=a_b+1", "names containing '_' are not supported"),
    ],
)
def test_parse_failures_store_nothing(vm, formula, message):
    vm.set_cell_formula(1, 1, "=2")
    with raises_exactly(ValueError, message):
        vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) == 2
    vm.set_cell(1, 2, 3)
    vm.recalculate()  # the cell still holds its own formula, not the refused one
    assert vm.get_cell(1, 1) == 2


def test_parser_accepts_edge_references():
    assert value_of("=A0") == ExcelError("#NAME?")  # no row 0: a name, which none defines
    assert value_of("=SUM(A0:A1)", {(1, 1): 2}) == ExcelError("#NAME?")  # so a range from it is no range
    assert value_of("=XFE1+A4294967295") == ExcelError("#NAME?")
    assert value_of("=$A$1+B$1+$C1", {(1, 1): 1, (1, 2): 2, (1, 3): 3}) == 6
    assert value_of("=a1 + \tb1", {(1, 1): 1, (1, 2): 2}) == 3


EDGE_CELLS = {(1_048_576, 16_384): 7, (1, 16_384): 1, (1_048_576, 1): 2, (1, 1): 3}


@pytest.mark.parametrize(
    "formula, expected",
    [
        # The grid's last row and column are cells.
        ("=XFD1048576", 7), ("=$XFD$1048576*2", 14), ("=xfd1+A1048576", 3), ("=SUM(A1:XFD1)", 4),
        ("=SUM(A1048576:XFD1048576)", 9), ('=INDIRECT("XFD1048576")', 7),
        # One past them a cell's spelling is a name, which none defines, also as a corner of ":".
        ("=XFE1", ExcelError("#NAME?")), ("=A1048577", ExcelError("#NAME?")), ("=xfe1048577", ExcelError("#NAME?")),
        ("=XFE1+1", ExcelError("#NAME?")), ("=SUM(A1:XFE1)", ExcelError("#NAME?")),
        ("=SUM(A1048577:A1)", ExcelError("#NAME?")), ("=TEXT1:A2", ExcelError("#NAME?")),
        ("=SUM(XFE1 :A2)", ExcelError("#NAME?")),
        ("=TAKE(H1:J2,2,A=TEXT1:A2)", ExcelError("#NAME?")), ("=Sheet1!XFE1", ExcelError("#NAME?")),
        ("=IFERROR(XFE1,5)", 5), ("=XFE1(2)", ExcelError("#NAME?")),
        # Such a name may be a LET name, also where a reference stands.
        ("=LET(XFE1, A1048576, XFE1*2)", 4), ("=LET(XFE1, A1:A1048576, SUM(XFE1:XFD1))", 13),
        ("=LET(XFE1, 1/0, A1:XFE1)", ExcelError("#DIV/0!")),
        # A text naming such a cell names none.
        ('=INDIRECT("XFE1")', ExcelError("#REF!")), ('=SUM(INDIRECT("A1:A1048577"))', ExcelError("#REF!")),
    ],
)
def test_references_end_at_the_grid(formula, expected):
    assert value_of(formula, EDGE_CELLS) == expected


@pytest.mark.parametrize(
    "formula, expected",
    [
        # Excel calls a function only where parentheses follow its name; alone the name is one none defines.
        ("=PI", ExcelError("#NAME?")), ("=SUM+1", ExcelError("#NAME?")), ("=IF(TRUE,TODAY)", ExcelError("#NAME?")),
        ("=ISERROR(NOW)", True), ("=CONVERT", ExcelError("#NAME?")), ("=SUM(A1:PI())", ExcelError("#VALUE!")),
        ("=PI()*0", 0), ("=TRUE", True),
        # LET and LAMBDA names are read as names, also when a function has the same one.
        ("=LET(sum,2,sum+1)", 3), ("=LET(f,LAMBDA(x,x*2),f(3))", 6),
    ],
)
def test_function_names_without_parentheses(formula, expected):
    assert value_of(formula) == expected


def test_copies_past_the_grid_are_names_not_copies():
    # Set together, a copy one row or column past the edge must not pass for a copy of its neighbour.
    vm = Vm()
    vm.set_cell(1_048_576, 1, 5)
    vm.set_cell(1, 16_384, 7)
    vm.set_cell_formula_batch({(1, 2): "=A1048576+1", (2, 2): "=A1048577+1", (3, 1): "=XFD1+1", (3, 2): "=XFE1+1"})
    vm.recalculate()
    assert [vm.get_cell(r, c) for r, c in ((1, 2), (2, 2), (3, 1), (3, 2))] == [6, ExcelError("#NAME?"), 8,
                                                                               ExcelError("#NAME?")]


@pytest.mark.parametrize("formula, reference", [("=$XFE$1", "$XFE$1"), ("=SUM(A1:A$1048577)", "A$1048577"),
                                                ("=Sheet1!$A$0", "$A$0")])
def test_anchored_references_past_the_grid_are_refused(formula, reference):
    # With "$" the text can be no name.
    assert failure_of(formula) == f"Reference '{reference}' is outside the sheet, whose last cell is XFD1048576"


def test_nesting_depth():
    assert value_of("=" + "(" * 1000 + "7" + ")" * 1000) == 7
    assert failure_of("=" + "(" * 1001 + "7" + ")" * 1001) == "Formula is nested too deeply"
    # Functions nest no deeper than Excel takes typed into a cell, which is checked first.
    assert failure_of("=" + "F(" * 1001 + "7" + ")" * 1001) == (
        "formula nests functions 1001 levels deep, more than the 64 Excel takes")
    assert value_of("=" + "ABS(" * 64 + "-7" + ")" * 64) == 7


# A text constant holds up to 255 characters, counted as Excel counts: a doubled quote is one, a character past
# U+FFFF two. A quoted sheet name is no text, and a loaded formula is not checked.
@pytest.mark.parametrize("formula, expected", [
    ('=LEN("' + "x" * 255 + '")', 255),
    ('=LEN("' + '""' * 255 + '")', 255),
    ('="' + "\U0001F600" * 127 + 'x"', "\U0001F600" * 127 + "x"),
    ('=LEN("' + "x" * 256 + '")', None),
    ('=LEN("' + '""' * 256 + '")', None),
    ('=LEN("' + "\U0001F600" * 128 + '")', None),
    ('="a"&"' + "x" * 300 + '"&"b"', None),
    ('="' + "x" * 256, None),  # never closed: the limit speaks before the parser
])
def test_text_constants_hold_255_characters(formula, expected):
    if expected is not None:
        assert value_of(formula) == expected
        return
    assert failure_of(formula) == "Text values in formulas are limited to 255 characters"
    with pytest.raises(ValueError, match="^Text values in formulas are limited to 255 characters$"):
        Vm().set_cell_formula_batch({(1, 1): "=1", (2, 1): formula})


def test_a_loaded_formula_keeps_a_longer_text(tmp_path):
    assert loaded_value(tmp_path, 'LEN("' + "x" * 300 + '")').get_cell(1, 2) == 300


def loaded_value(tmp_path, formula, column_a=()):
    """The value a loaded formula in B1 takes at recalculation, over numbers in A1, A2, ...: a formula longer
    than the 8,192 characters a typed one may hold reaches the engine only from a file."""
    cells = [f'<c r="A{r}"><v>{v}</v></c>' for r, v in enumerate(column_a, start=1)] or [""]
    formula_cell = f"<c r=\"B1\"><f>{xml_escape(formula.lstrip('='))}</f></c>"
    rows = [f'<row r="{r}">{cell}{formula_cell if r == 1 else ""}</row>' for r, cell in enumerate(cells, start=1)]
    write_xlsx(tmp_path / "long.xlsx", [("Sheet1", worksheet("".join(rows)))])
    vm = load_workbook(tmp_path / "long.xlsx")
    vm.recalculate()
    return vm


def test_long_operator_chains_are_not_nesting(tmp_path):
    assert loaded_value(tmp_path, "=" + "+".join(["1"] * 100_000)).get_cell(1, 2) == 100_000
    vm = loaded_value(tmp_path, "=" + "+".join(f"A{i}" for i in range(1, 4001)), range(1, 4001))
    assert vm.get_cell(1, 2) == 4000 * 4001 // 2
    vm.set_cell(1, 1, 1001)
    vm.recalculate()
    assert vm.get_cell(1, 2) == 4000 * 4001 // 2 + 1000
    # A chain of "&" extends its running text: mixed parts keep their text forms in order, up to the cell
    # text limit, past which the chain's answer is #VALUE!.
    chain = ['"a"', "1", "TRUE", "C1", "2.5"]
    assert loaded_value(tmp_path, "=" + "&".join(chain * 3_600)).get_cell(1, 2) == "a1TRUE2.5" * 3_600
    assert loaded_value(tmp_path, "=" + "&".join(chain * 20_000)).get_cell(1, 2) == ExcelError("#VALUE!")


@pytest.mark.parametrize("formula", ['=INDIRECT("x!A1")+1', '=-INDIRECT("x!A1")', "=Sheet1!A1", "=1 2"])
def test_failing_set_cell_formula_leaves_the_cell(vm, formula):
    vm.set_cell_formula(1, 1, "=3")
    vm.set_cell(1, 2, "plain")
    before = vm.cells()
    with pytest.raises(ValueError):
        vm.set_cell_formula(1, 1, formula)
    with pytest.raises(ValueError):
        vm.set_cell_formula(1, 2, formula)
    with pytest.raises(ValueError):
        vm.set_cell_formula(5, 5, formula)
    assert vm.cells() == before
    vm.recalculate()
    assert vm.cells() == before  # A1 kept its formula: no other formula was stored


@pytest.mark.parametrize(
    "args, exc, message",
    [
        ((1, 1, 5), TypeError, "'int' object is not an instance of 'str'"),
        ((1, 1, None), TypeError, "'None' is not an instance of 'str'"),
        ((4294967296, 1, "=1"), OverflowError, "out of range integral type conversion attempted"),
        ((1, 1), TypeError, "Vm.set_cell_formula() missing 1 required positional argument: 'formula'"),
        ((1, 1, "=1", 2), TypeError, "Vm.set_cell_formula() takes 3 positional arguments but 4 were given"),
    ],
)
def test_set_cell_formula_argument_checks(vm, args, exc, message):
    with raises_exactly(exc, message):
        vm.set_cell_formula(*args)
    assert vm.cells() == {}


def test_set_cell_formula_refuses_what_the_interpreter_cannot_convert(vm):
    with pytest.raises(OverflowError):
        vm.set_cell_formula(-1, 1, "=1")
    with pytest.raises(TypeError):
        vm.set_cell_formula(1.0, 1, "=1")
    with pytest.raises(UnicodeEncodeError):
        vm.set_cell_formula(1, 1, "=\ud800")
    assert vm.cells() == {}


def test_a_reentrant_call_meets_the_borrow(vm):
    class Row:
        def __index__(self):
            vm.set_cell_formula(2, 2, "=1")
            return 1

    with raises_exactly(RuntimeError, "Already borrowed"):
        vm.set_cell_formula(Row(), 1, "=1")
    assert vm.cells() == {}


def test_batch_applies_entries_in_dict_order(vm):
    vm.set_cell(1, 1, 7)
    vm.set_cell_formula_batch({(1, 1): "=1", (1, 2): "=A1+1"})
    assert vm.cells() == {(1, 1): 1, (1, 2): 2}
    # In the opposite order the later entry is not seen by the earlier one.
    vm.set_cell(1, 1, 7)
    vm.set_cell_formula_batch(formulas={(1, 2): "=A1+1", (1, 1): "=1"})
    assert vm.cells() == {(1, 1): 1, (1, 2): 8}
    assert vm.set_cell_formula_batch({}) is None
    assert vm.cells() == {(1, 1): 1, (1, 2): 8}


def test_batch_takes_dict_and_tuple_subclasses(vm):
    from collections import OrderedDict, namedtuple

    Pos = namedtuple("Pos", "row col")
    vm.set_cell_formula_batch(OrderedDict([(Pos(2, 1), "=5"), ((2, 2), "=A2*2")]))
    assert vm.cells() == {(2, 1): 5, (2, 2): 10}


@pytest.mark.parametrize(
    "bad_entry, exc, message",
    [
        (((1, 3), '=INDIRECT("x!A1")'), ValueError, "cross-sheet formula evaluation is not supported yet"),
        (((1, 3), "=1 2"), ValueError, "Unexpected input at position 2: '2'"),
        (((1, 3), "=Sheet1!A1"), ValueError, "cross-sheet formula evaluation is not supported yet"),
        (("A3", "=1"), TypeError, "keys must be (row, col) tuples of integers"),
        (((1, 3, 1), "=1"), TypeError, "keys must be (row, col) tuples of integers"),
        (((1,), "=1"), TypeError, "keys must be (row, col) tuples of integers"),
        (((1, -3), "=1"), TypeError, "keys must be (row, col) tuples of integers"),
        (((1, 2**32), "=1"), TypeError, "keys must be (row, col) tuples of integers"),
        (((1, 3.0), "=1"), TypeError, "keys must be (row, col) tuples of integers"),
        (((1, 3), 5), TypeError, "values must be formula strings"),
        (((1, 3), None), TypeError, "values must be formula strings"),
        (((1, 3), "=\ud800"), TypeError, "values must be formula strings"),
    ],
)
def test_batch_stops_at_the_first_failure(vm, bad_entry, exc, message):
    vm.set_cell(1, 1, 1)
    vm.set_cell(1, 3, "old")
    formulas = {(1, 2): "=A1+1", bad_entry[0]: bad_entry[1], (1, 4): "=9"}
    with raises_exactly(exc, message):
        vm.set_cell_formula_batch(formulas)
    # A formula that fails keeps the entry before it, evaluated, and applies none after it; a key or value
    # of the wrong kind is found before any entry is applied.
    stored = {(1, 2): 2} if exc is ValueError else {}
    assert vm.cells() == {(1, 1): 1, (1, 3): "old", **stored}


@pytest.mark.parametrize(
    "arg, message",
    [
        ([((1, 1), "=1")], "'list' object is not an instance of 'dict'"),
        (None, "'None' is not an instance of 'dict'"),
    ],
)
def test_batch_wants_a_dict(vm, arg, message):
    with raises_exactly(TypeError, message):
        vm.set_cell_formula_batch(arg)
    with raises_exactly(TypeError, "Vm.set_cell_formula_batch() missing 1 required positional argument: 'formulas'"):
        vm.set_cell_formula_batch()


def test_recalculate_follows_dependencies(vm):
    # A chain written against its order of evaluation, so that no iteration order can get it right by luck.
    vm.set_cell(201, 1, 0)
    for row in range(200, 0, -1):
        vm.set_cell_formula(row, 1, f"=A{row + 1}+1")
    assert vm.get_cell(1, 1) == 200
    vm.set_cell(201, 1, 1000)
    assert vm.recalculate() is None
    assert [vm.get_cell(row, 1) for row in range(1, 202)] == list(range(1200, 999, -1))


def test_recalculate_example_chain(vm):
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 3, "=B1+1")
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.set_cell(1, 1, 5)
    vm.recalculate()
    assert vm.cells() == {(1, 1): 5, (1, 2): 10, (1, 3): 11}


def cycle_warning(method, cells):
    n = len(cells)
    return (f"{method} set {n} formula{'' if n == 1 else 's'} on a circular reference to 0, as Excel shows "
            f"{'it' if n == 1 else 'them'} without iterative calculation: {', '.join(cells)}")


@pytest.mark.parametrize(
    "formulas, on_cycle",
    [
        ({"A1": "=A1+1"}, ["A1"]),
        ({"B2": "=SUM(B1:B3)", "B1": "=5"}, ["B2"]),
        ({"A1": "=C1+1", "B1": "=A1*2", "C1": "=B1+X1"}, ["A1", "B1", "C1"]),
        ({"A2": "=B2", "B2": "=A2", "C2": "=C3", "C3": "=C2+1"}, ["A2", "B2", "C2", "C3"]),
        ({"A1": '=IF(B1>0,1,SUM(A1:A5))', "B1": "=A3", "A3": "=A1"}, ["A1", "B1", "A3"]),
    ],
)
def test_cells_on_a_cycle_are_zero_and_named(vm, formulas, on_cycle):
    vm.set_cell(1, 24, 10)  # X1
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # set_cell_formula's own, checked below
        vm.set_cell_formula_batch({address(where): formula for where, formula in formulas.items()})
    # Cells reading the cycle follow it; one outside it keeps its own value.
    vm.set_cell_formula_batch({(10, 1): "=" + "+".join(on_cycle) + "+1", (10, 2): "=X1*2"})
    for _ in range(2):  # the same values every pass: nothing climbs
        with pytest.warns(RuntimeWarning) as caught:
            vm.recalculate()
        assert [str(w.message) for w in caught] == [cycle_warning("recalculate", on_cycle)]
        assert [vm.get_cell(*address(where)) for where in on_cycle] == [0] * len(on_cycle)
        assert (vm.get_cell(10, 1), vm.get_cell(10, 2)) == (1, 20)


def test_a_cycle_broken_computes_again(vm):
    vm.set_cell_formula_batch({(1, 1): "=B1+1", (1, 2): "=A1+1"})
    with pytest.warns(RuntimeWarning, match="set 2 formulas on a circular reference to 0"):
        vm.recalculate()
    vm.set_cell(1, 2, 41)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.recalculate()
    assert vm.get_cell(1, 1) == 42


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=ROW(A1)+COLUMN(A1)", 2),
        ("=ROW(A1:B1)*10", 10),
        ("=COLUMN()+ROW()", 2),
    ],
)
def test_a_place_is_no_cycle(vm, formula, expected):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.set_cell_formula(1, 1, formula)
        vm.recalculate()
    assert vm.get_cell(1, 1) == expected


def test_offset_and_indirect_reading_one_another_are_no_cycle(vm):
    vm.set_cell(1, 1, 4)
    vm.set_cell_formula_batch({(1, 2): '=INDIRECT("A1")*2', (1, 3): "=OFFSET(B1,0,0)+1", (1, 4): "=C1+B1"})
    vm.set_cell(1, 1, 5)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.recalculate()
    assert vm.get_range("B1:D1") == [[10, 11, 21]]


def test_set_cell_formula_reading_its_own_cell_is_zero_with_a_warning(vm):
    vm.set_cell(1, 1, 7)
    with pytest.warns(RuntimeWarning) as caught:
        vm.set_cell_formula(1, 1, "=A1+1")
    assert [str(w.message) for w in caught] == [cycle_warning("set_cell_formula", ["A1"])]
    assert vm.get_cell(1, 1) == 0
    with pytest.warns(RuntimeWarning) as caught:
        vm.set_cell_formula_batch({(2, 1): "=SUM(A1:A3)", (2, 2): "=A1", (3, 3): "=C3*2"})
    assert [str(w.message) for w in caught] == [cycle_warning("set_cell_formula_batch", ["A2", "C3"])]
    assert vm.get_range("A2:B2") == [[0, 0]]
    # A longer cycle closed by one formula takes the values as they stand until recalculate.
    vm.set_cell_formula(5, 1, "=B5+1")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.set_cell_formula(5, 2, "=A5+1")
    assert vm.get_range("A5:B5") == [[1, 2]]


def test_recalculate_without_formulas(vm):
    assert vm.recalculate() is None
    vm.set_cell(1, 1, "=A2")  # text, not a formula
    vm.recalculate()
    assert vm.cells() == {(1, 1): "=A2"}
    with raises_exactly(TypeError, "Vm.recalculate() takes no arguments (1 given)"):
        vm.recalculate(1)


def test_a_value_written_over_a_formula_removes_it(vm):
    vm.set_cell_formula(1, 1, "=A1+1")
    vm.set_cell(1, 1, 10)
    vm.recalculate()
    assert vm.get_cell(1, 1) == 10


def test_failing_formula_keeps_its_value_and_the_pass_goes_on(vm):
    vm.set_range("X1:Z1", [[1, 0, "Y1"]])
    vm.set_cell_formula(1, 5, "=X1*10")  # E1, first
    vm.set_cell_formula(1, 6, "=E1+INDIRECT(Z1)")  # F1, second: will fail
    vm.set_cell_formula(1, 7, "=F1+1")  # G1, third
    vm.set_cell_formula(1, 8, "=G1&E1")  # H1, fourth
    assert [vm.get_cell(1, col) for col in range(5, 9)] == [10, 10, 11, "1110"]
    # A reference to another sheet goes beyond the Limits: a failure, not an error value.
    vm.set_cell(1, 24, 2)
    vm.set_cell(1, 26, "x!A1")
    with raises_exactly(RuntimeError, "sheet1!F1: cross-sheet formula evaluation is not supported yet"):
        vm.recalculate()
    # The failing F1 keeps its value; the formulas after it are still evaluated, reading it.
    assert [vm.get_cell(1, col) for col in range(5, 9)] == [20, 10, 11, "1120"]
    vm.set_range("Y1:Z1", [[5, "Y1"]])
    vm.recalculate()  # the formulas are all still there
    assert [vm.get_cell(1, col) for col in range(5, 9)] == [20, 25, 26, "2620"]


def test_error_values_are_no_recalculation_failure(vm):
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=1/A1")
    vm.set_cell_formula(1, 3, "=B1+1")
    vm.set_cell(1, 1, 0)
    vm.recalculate()
    assert vm.get_cell(1, 2) == ExcelError("#DIV/0!") and vm.get_cell(1, 3) == ExcelError("#DIV/0!")
