"""VBA values and operators: whole results as Integer, text and number rules, Null rules, half-even
rounding in Mod and \\, saturation, comparisons, concatenation, unary minus and Not."""
import math

import pytest

from vantrel import Vm
from vba_helpers import evaluate, failure, typed, variables


@pytest.mark.parametrize(
    "expr, expected",
    [
        # Arithmetic: a Double (or a text, read as a Double) on either side gives a Double, whole or not;
        # whole operands give a whole result where it is whole. Texts that read as numbers are numbers.
        ("7 / 2", 3.5),
        ("6 / 3", 2.0),  # "/" and "^" give a Double even when whole
        ("1.5 + 1.5", 3.0),
        ("2 * 1.5", 3.0),
        ("4.5 - 1.5", 3.0),
        ('"2" + "3"', "23"),
        ('"2" + 3', 5.0),
        ('"a" + Empty', "a"),
        ('"1.5" * 2', 3.0),
        ("Empty + 1", 1),
        ("True + True", -2),
        ("2 ^ 0.5", math.sqrt(2)),
        ("0 ^ 0", 1.0),
        ("0 ^ 0.5", 0.0),
        ("(-8) ^ 3", -512.0),
        ("10 ^ 308", 1e308),
        ("10 ^ 308 * -1", -1e308),
        ("2 ^ 64", 2.0**64),
        ("9223372036854775807 + 1", 9223372036854775807),
        ("-9223372036854775807 - 10", -9223372036854775808),
        ("0.1 + 0.2", 0.30000000000000004),
        ("10 - 4 - 3", 3),
        ("-2 ^ 2", -4.0),
        ("2 ^ 3 ^ 2", 64.0),
        # Mod and \ round both sides half to even first.
        ("5.5 Mod 2", 0),
        ("4.5 Mod 3", 1),
        ("7 \\ 2.5", 3),
        ("-7 Mod 3", -1),
        ("7 Mod -3", 1),
        ("-7 \\ 2", -3),
        ('"7" Mod 4', 3),
        # A Double is rounded into a Long, into a LongLong beside a whole number past 32 bits; whole
        # numbers are taken exactly.
        ("2147483647.4 \\ 1", 2147483647),
        ("-2147483648.5 Mod 7", -2),
        ("(2 ^ 31 - 1) Mod 2 ^ 30", 1073741823),
        ("3000000000 Mod 7", 4),
        ("3000000000 Mod 2 ^ 31", 852516352),
        ("2 ^ 40 \\ 3000000000", 366),
        ("9007199254740993 Mod 2", 1),
        ("4294967296 And 2 ^ 32 + 1", 4294967296),
        # Comparisons.
        ('"abc" < 5', False),  # a number sorts before a text that is none
        ('"5" = 5', True),
        ('" 5 " = 5', True),
        ("-1 = True", True),
        ('"10" < "9"', True),
        ('10 < "9"', False),
        ('"a" < "B"', False),  # by character code
        ('2 < "10"', True),
        ('"abc" = "ABC"', False),
        ("1 = True", False),
        ("Empty = 0", True),
        ('Empty = ""', True),
        ("2.0 = 2", True),
        ("2 <> 3", True),
        ("3 >= 3", True),
        ("Null < 1", None),
        # Concatenation uses the display text.
        ("1 & 2", "12"),
        ('1.5 & ""', "1.5"),
        ('True & ""', "True"),
        ('"a" & Null', "a"),
        ('Null & "a"', "a"),
        ("Null & Null", None),
        # Past 15 whole digits VBA writes a double in scientific form (it used to be positional).
        ('10 ^ 20 & ""', "1E+20"),
        ('10 ^ 15 - 1 & ""', "999999999999999"),
        # Logical operators: Booleans logically, anything else bitwise on rounded integers.
        ("3 Xor 5", 6),
        ("True Xor False", True),
        ("2.5 Or 0", 2),
        ("True And 5", 5),
        ("1 And 2", 0),
        ("Empty Or False", 0),
        ("Null + 1", None),
        ("Null = Null", None),
        ("Null And False", False),
        ("Null Or True", True),
        ("Null And True", None),
        ("Null Xor True", None),
        # Unary minus and Not.
        ("-Null", None),
        ("-(-9223372036854775807 - 1)", -9223372036854775808),
        # True is -1 in arithmetic, so -True is 1; a numeric text negates as a Double.
        ("-True", 1),
        ("-False", 0),
        ("True + 1", 0),
        ("True * 3", -3),
        ("-Empty", 0),
        ('-"5"', -5.0),
        ('Not "1"', -2),
        ("Not 2.5", -3),
        ("Not Empty", -1),
        ("Not 0", -1),
        ("Not True", False),
        ("Not Null", None),
        ("Not 1 = 2", True),
    ],
)
def test_operators(expr, expected):
    assert typed(evaluate(expr)) == typed(expected)


@pytest.mark.parametrize(
    "expr, message",
    [
        ('"1,,5" * 2', "Type mismatch"),
        ('" 1" + 1', "Type mismatch"),
        ('"abc" - 1', "Type mismatch"),
        ("1 / 0", "Division by zero"),
        ("0 / 0", "Overflow"),
        ("0 / Empty", "Overflow"),
        ("5 Mod 0", "Division by zero"),
        ("5 \\ 0.4", "Division by zero"),
        ("(-9223372036854775807 - 1) \\ -1", "Integer division overflow"),
        ("(-9223372036854775807 - 1) Mod -1", "Integer division overflow"),
        ('"x" Mod 2', "Cannot convert 'x' to number"),
        ('"x" And True', "Cannot convert 'x' to number"),
        ("Null Mod 2", None),
        ('-"x"', "Type mismatch"),
        ('Not "x"', "Cannot convert 'x' to number"),
        ("xlUnknownName", "The constant 'xlunknownname' is not supported"),
        ("w + 1", "Type mismatch"),
        ("w Mod 1", "Type mismatch"),
        ("r * 1", "Cannot convert record to number"),
    ],
)
def test_operator_failures(expr, message):
    if message is None:  # Null wins over every other rule
        assert evaluate(expr) is None
        return
    assert failure(f"Dim w(1)\nDim r As Rec\nr.f = 1\nx = {expr}", "Type Rec\nF\nEnd Type\n") == message


# VBA's Double has no infinity and no NaN: a result past the largest Double is run-time error 6, a power
# with no value error 5, both trapped as any other failure; nothing is stored and Format never sees one.
@pytest.mark.parametrize(
    "expr, number, description",
    [
        ("10 ^ 400", 6, "Overflow"),
        ("10 ^ 308 * 10", 6, "Overflow"),
        ("10 ^ 308 + 10 ^ 308", 6, "Overflow"),
        ("-(10 ^ 308) - 10 ^ 308", 6, "Overflow"),
        ("10 ^ 308 / 0.1", 6, "Overflow"),
        ('"1E308" * 10', 6, "Overflow"),
        ("2 ^ 1024", 6, "Overflow"),
        ('Format(10 ^ 400, "#,##0")', 6, "Overflow"),
        ("0 ^ -1", 5, "Invalid procedure call or argument"),
        ("0 ^ -0.5", 5, "Invalid procedure call or argument"),
        ("(-8) ^ (1 / 3)", 5, "Invalid procedure call or argument"),
        # A NaN from elsewhere is not carried on by arithmetic either.
        ("Sqr(-1) + 1", 5, "Invalid procedure call or argument"),
        ("Sqr(-1) * 0", 5, "Invalid procedure call or argument"),
    ],
)
def test_results_no_double_holds_are_run_time_errors(expr, number, description):
    assert failure(f"x = {expr}") == description
    result = variables(f"On Error Resume Next\nx = {expr}\nn = Err.Number\nd = Err.Description")
    assert result == {"n": number, "d": description}
    handled = variables(f"On Error GoTo H\nx = {expr}\nExit Sub\nH:\nn = Err.Number")
    assert handled == {"n": number}


# Mod, \\ and the bitwise operators round a Double into a Long (a LongLong beside a whole number past 32
# bits); one beyond that range is run-time error 6, not a number saturated at the largest Long.
@pytest.mark.parametrize(
    "expr",
    [
        "2 ^ 31 Mod 7",
        "2147483647.5 \\ 1",
        "-2147483648.6 \\ 1",
        "7 Mod 10 ^ 10",
        "10 ^ 20 \\ 3",
        '"3000000000" Mod 7',
        "2 ^ 31 And 1",
        "1 Or -(2 ^ 31) - 1",
        "2 ^ 32 Xor True",
        "Not 2 ^ 31",
        "3000000000 Mod 2 ^ 63",
        "-3000000000 \\ -(2 ^ 63) * 2",
    ],
)
def test_whole_number_operators_overflow_past_their_type(expr):
    assert failure(f"x = {expr}") == "Overflow"
    assert variables(f"On Error Resume Next\nx = {expr}\nn = Err.Number") == {"n": 6}


def test_nan_and_inf_are_texts():
    # "nan" and "inf" are texts, not numbers: a text orders after a number.
    assert typed(evaluate('"nan" < 1')) == typed(False)
    assert typed(evaluate('"inf" > 10 ^ 300')) == typed(True)


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("xlup", -4162),
        ("xltoright", -4161),
        ("xlcalculationmanual", -4135),
        ("xlDefault", -4143),
        ("xlNorthwestArrow", 1),
        ("xlWait", 2),
        ("xlShiftToLeft", -4159),
        ("xlPasteSpecialOperationNone", -4142),
        ("xlShiftDown", -4121),
        ("xlPasteValues", -4163),
        ("xlPasteSpecialOperationDivide", 5),
        ("xlFormulas", -4123),
        ("xlWhole", 1),
        ("xlCellTypeVisible", 12),
        ("xlOr", 2),
        ("vbcrlf", "\r\n"),
        ("vbTab & vbLf & vbCr", "\t\n\r"),
        ("vbnullchar", "\0"),
        ("vbnullstring", ""),
        ("vbyes", 6),
        ("vbTrue", True),
        ("Nothing", None),
        ("Null", None),
    ],
)
def test_named_constants(expr, expected):
    assert typed(evaluate(expr)) == typed(expected)


def test_a_variable_hides_a_constant():
    assert evaluate("vbcrlf", setup='vbcrlf = "mine"') == "mine"


# VBA's result types: Long op Long stays whole, a Double on either side gives a Double.
@pytest.mark.parametrize(
    "expr, type_name",
    [
        ("1.5 + 1.5", "Double"),
        ("0.5 * 4", "Double"),
        ("2.5 - 0.5", "Double"),
        ("1 + 2.0", "Double"),
        ('"2" * 3', "Double"),
        ("1 + 2", "Long"),
        ("3 * 4 - 2", "Long"),
        ("True + 1", "Long"),
        ("Empty + 1", "Long"),
        ("7 \\ 2.5", "Long"),
        ("6 / 3", "Double"),
        ("Int(1.5)", "Double"),
        ("Fix(-2.5)", "Double"),
        ("Round(2.5)", "Double"),
        ("Round(1.25, 1)", "Double"),
        ("Abs(-2.0)", "Double"),
        ("Int(7)", "Long"),
        ("Round(7)", "Long"),
        ("Abs(-3)", "Long"),
        ("Int(True)", "Long"),
        ("CLng(2.5)", "Long"),
        ("d + 1", "Double"),
        ("d * 2", "Double"),
    ],
)
def test_arithmetic_result_types(expr, type_name):
    assert evaluate(f"TypeName({expr})", setup="d = 0.5 + 0.5") == type_name


# A variable declared Double or Single holds a Double, also before its first assignment and when
# given a whole number.
@pytest.mark.parametrize(
    "setup, expected",
    [
        ("Dim v As Double\nv = 3", ("Double", 3.0)),
        ("Dim v As Double", ("Double", 0.0)),
        ("Dim v As Single\nv = 2", ("Double", 2.0)),
        ("Dim v As Long\nv = 2.5", ("Long", 2)),
        ("Dim v As Double\nv = \"4\"", ("Double", 4.0)),
    ],
)
def test_declared_double_keeps_its_type(setup, expected):
    got = variables(f"{setup}\nt = TypeName(v)")
    assert (got["t"], typed(got["v"])) == (expected[0], typed(expected[1]))


def test_float_text_in_concatenation():
    assert evaluate('1 / 3 & ""') == "0.333333333333333"
    assert evaluate('(0.1 + 0.2) & ""') == "0.3"
    assert evaluate('2 ^ 64 & ""') == "1.84467440737096E+19"  # scientific past 15 whole digits, as VBA
    assert evaluate('1 / 3 & 2 / 3') == "0.3333333333333330.666666666666667"
    assert evaluate('0.0000001 & ""') == "0.0000001"
    assert evaluate('-0.0 & ""') == "-0"
    assert typed(evaluate("-0.5 * 0")) == typed(0.0)  # a Double operand, so a Double


# x: 32,768 a's; y: 32,769 characters. Replacing every a of x by y, or joining the a's of x with y,
# would make a text of more than 1 GiB.
LONG_PIECES = 'x = "a"\nFor i = 1 To 15\nx = x & x\nNext\ny = x & "b"\n'


@pytest.mark.parametrize("build", ['r = Replace(x, "a", y)', 'r = Join(Split(Replace(x, "a", "a,"), ","), y)'])
def test_text_past_the_limit_fails_before_it_is_built(build):
    assert failure(LONG_PIECES + build) == "Out of string space"
    handled = variables(LONG_PIECES + f"On Error GoTo Handler\n{build}\nExit Sub\nHandler:\nn = Err.Number\nd = Err.Description")
    assert (handled["n"], handled["d"], "r" in handled) == (14, "Out of string space", False)


def test_joining_two_long_texts_is_out_of_string_space():
    # s: 536,870,913 bytes, so that s & s is one byte past 1 GiB, by each way of joining texts.
    body = LONG_PIECES + 's = Replace(x & "!", "a", Left(y, 16384))\nOn Error Resume Next\n'
    for name, statement in (("concat", "t = s & s"), ("plus", "t = s + s"), ("append", "s = s & s")):
        body += f"{statement}\n{name} = Err.Number\nErr.Clear\n"
    body += 'kept = Len(s)\ns = ""'  # not handed to Python
    result = variables(body)
    assert (result["concat"], result["plus"], result["append"]) == (14, 14, 14)
    assert (result["kept"], "t" in result) == (2**29 + 1, False)
