"""Math and rounding worksheet functions through Vm.set_cell_formula: counts, Integer or Float results,
error values against failures, and the random functions' ranges."""
import math

import pytest

from vantrel import ExcelError, Vm

NUM = ExcelError("#NUM!")
DIV0 = ExcelError("#DIV/0!")
VALUE = ExcelError("#VALUE!")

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
    if isinstance(expected, float) and math.isnan(expected):
        assert math.isnan(got)
    else:
        assert got == expected, formula
        if isinstance(expected, float):
            assert math.copysign(1, got) == math.copysign(1, expected), formula


@pytest.mark.parametrize(
    "formula, message",
    [
        ("ABS()", "ABS requires 1 argument"),
        ("ABS(1, 2)", "ABS requires 1 argument"),
        ('ABS(1/"x", 2)', "ABS requires 1 argument"),  # counted before anything is evaluated
        ("SIGN()", "SIGN requires 1 argument"),
        ("SQRT()", "SQRT requires 1 argument"),
        ("EXP()", "EXP requires 1 argument"),
        ("LN()", "LN requires 1 argument"),
        ("LOG10()", "LOG10 requires 1 argument"),
        ("LOG()", "LOG requires at least 1 argument"),
        ("POWER(1)", "POWER requires 2 arguments"),
        ("PI(1)", "PI takes no arguments"),
        ("SIN()", "Trig function requires 1 argument"),
        ("COS(1, 2)", "Trig function requires 1 argument"),
        ("TAN()", "Trig function requires 1 argument"),
        ("ASIN()", "Trig function requires 1 argument"),
        ("ACOS()", "Trig function requires 1 argument"),
        ("ATAN()", "Trig function requires 1 argument"),
        ("DEGREES()", "Trig function requires 1 argument"),
        ("RADIANS(1, 2)", "Trig function requires 1 argument"),
        ("ATAN2(1)", "ATAN2 requires 2 arguments"),
        ("ROUND(1)", "ROUND requires 2 arguments"),
        ("ROUNDUP(1)", "ROUNDUP requires 2 arguments"),
        ("ROUNDDOWN(1, 2, 3)", "ROUNDDOWN requires 2 arguments"),
        ("TRUNC()", "TRUNC requires 1 or 2 arguments"),
        ("TRUNC(1, 2, 3)", "TRUNC requires 1 or 2 arguments"),
        ("INT()", "INT requires 1 argument"),
        ("FLOOR()", "FLOOR requires at least 1 argument"),
        ("FLOOR.MATH()", "FLOOR.MATH requires 1 to 3 arguments"),
        ("CEILING()", "CEILING requires at least 1 argument"),
        ("CEILING.MATH()", "CEILING.MATH requires 1 to 3 arguments"),
        ("CEILING.MATH(1, 2, 3, 4)", "CEILING.MATH requires 1 to 3 arguments"),
        ("MROUND(1)", "MROUND requires 2 arguments"),
        ("MOD(1)", "MOD requires 2 arguments"),
        ("QUOTIENT(1)", "QUOTIENT requires 2 arguments"),
        ("GCD()", "GCD requires at least 1 argument"),
        ("LCM()", "LCM requires at least 1 argument"),
        ("FACT()", "FACT requires 1 argument"),
        ("COMBIN(1)", "COMBIN requires 2 arguments"),
        ("PERMUT(1)", "PERMUT requires 2 arguments"),
        ("PRODUCT()", "PRODUCT requires at least 1 argument"),
        ("SUMPRODUCT()", "SUMPRODUCT requires at least 1 argument"),
        ("RAND(1)", "RAND takes no arguments"),
        ("RANDBETWEEN(1)", "RANDBETWEEN requires 2 arguments"),
        ("RANDBETWEEN(1, 2, 3)", "RANDBETWEEN requires 2 arguments"),
    ],
)
def test_wrong_argument_counts_fail(formula, message):
    check(formula, Fails(message))


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("ABS(-3)", 3),
        ("ABS(-2.5)", 2.5),
        ("ABS(A4)", 1),
        ("ABS(A6)", 3),
        ("ABS(A7)", 0),
        ("SIGN(-0.1)", -1),
        ("SIGN(4)", 1),
        ("SIGN(0)", 0),
        ('SIGN("nan")', VALUE),
        ("SQRT(16)", 4),
        ("SQRT(2)", 1.4142135623730951),
        ("SQRT(-1)", NUM),
        ("EXP(0)", 1.0),
        ("LN(1)", 0.0),
        ("LN(0)", NUM),
        ("LOG10(1000)", 3.0),
        ("LOG10(-1)", NUM),
        ("LOG(8, 2)", 3.0),
        ("LOG(8, 1)", DIV0),
        ("LOG(8, -2)", NUM),
        ('LOG(0, 1/"x")', NUM),  # the base is not evaluated once the number is refused
        # Base 10 goes through log10; an exact power of another base lands on its whole exponent.
        ("LOG(1000)", 3.0),
        ("LOG(1000, 10)", 3.0),
        ("LOG(0.001)", -3.0),
        ("LOG(125, 5)", 3.0),
        ("LOG(243, 3)", 5.0),
        ("LOG(4, 0.5)", -2.0),
        ("LOG(2, 8)", math.log(2) / math.log(8)),
        ("LOG(10, 2)", math.log(10) / math.log(2)),
        ('LOG(8, 2, 1/"x")', 3.0),  # arguments after the second are never evaluated
        ("POWER(2, 10)", 1024),
        ("POWER(2, 0.5)", 1.4142135623730951),
        ("POWER(0, -1)", DIV0),
        ("POWER(0, 0)", NUM),
        ("POWER(-8, 0.5)", NUM),  # no NaN or infinity in a cell
        ("PI()", 3.141592653589793),
        ("PI", ExcelError("#NAME?")),  # a function written without parentheses is a name none defines
        ("SIN(0)", 0),
        ("COS(0)", 1),
        ("TAN(0)", 0),
        ("SIN(134217727)", -0.9559933287732995),  # angles from 2^27 on are refused
        ("SIN(134217728)", NUM),
        ("COS(-134217728)", NUM),
        ("TAN(99999999999)", NUM),
        ("ACOS(1)", 0),
        ("ASIN(2)", NUM),
        ("ATAN(1)", 0.7853981633974483),
        ("DEGREES(PI())", 180),
        ("RADIANS(180)", 3.141592653589793),
        ("ATAN2(0, 0)", DIV0),
        ("ATAN2(1, 1)", 0.7853981633974483),
        ("ATAN2(1, 0)", 0.0),  # Float even when whole
        ("ATAN2(0, 1)", 1.5707963267948966),  # the first argument is x
    ],
)
def test_signs_powers_logarithms_and_angles(formula, expected):
    check(formula, expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("ROUND(2.5, 0)", 3),
        ("ROUND(-2.5, 0)", -3),
        ("ROUND(1.005, 2)", 1.01),  # on the 15 digits shown, though 1.005 × 100 is 100.49999999999999
        ("ROUND(1234.5, -2)", 1200),
        ("ROUND(3.14159, 2)", 3.14),
        ("ROUND(1.5, 0.9)", 2),  # digits truncate toward zero
        ("ROUNDUP(1.21, 1)", 1.3),
        ("ROUNDUP(-1.21, 1)", -1.3),
        ("ROUNDDOWN(1.29, 1)", 1.2),
        ("ROUNDDOWN(-1.29, 1)", -1.2),
        ("TRUNC(-8.9)", -8),
        ("TRUNC(8.97, 1)", 8.9),
        ("TRUNC(-8.97, 1)", -8.9),
        ("INT(-8.9)", -9),
        ("INT(8.9)", 8),
        ("FLOOR(7, 0)", DIV0),
        ("FLOOR(-7, 2)", -8),
        ("FLOOR(7.5)", 7),
        ("FLOOR.MATH(7.5, 1, 1)", 7),
        ('FLOOR(7, 2, 1/"x")', 6),  # the third argument is never evaluated
        ("CEILING(7, 2)", 8),
        ("CEILING(7, 0)", 0),
        ("CEILING(1.1, 0.5)", 1.5),
        ("CEILING.MATH(-7.5)", -7),
        ("MROUND(10, -3)", NUM),
        ("MROUND(0, -2)", 0),
        ("MROUND(-7, 5)", NUM),
        ("MROUND(10, 0)", 0),
        ("MROUND(7.5, 5)", 10),
        ("MROUND(-7.5, -5)", -10),
        # Excel's examples: signs, zero and the multiple's own digits.
        ("FLOOR(3.7, 2)", 2),
        ("FLOOR(-2.5, -2)", -2),
        ("FLOOR(2.5, -2)", NUM),
        ("FLOOR(1.58, 0.1)", 1.5),
        ("FLOOR(0.234, 0.01)", 0.23),
        ("FLOOR(0.3, 0.1)", 0.3),
        ("CEILING(2.5, 1)", 3),
        ("CEILING(-2.5, -2)", -4),
        ("CEILING(-2.5, 2)", -2),
        ("CEILING(1.5, 0.1)", 1.5),
        ("CEILING(0.234, 0.01)", 0.24),
        ("CEILING(2.5, -2)", NUM),
        ("FLOOR.MATH(24.3, 5)", 20),
        ("FLOOR.MATH(6.7)", 6),
        ("FLOOR.MATH(-8.1, 2)", -10),
        ("FLOOR.MATH(-5.5, 2, -1)", -4),
        ("FLOOR.MATH(5.5, -2)", 4),
        ("FLOOR.MATH(5.5, 0)", 0),
        ("CEILING.MATH(24.3, 5)", 25),
        ("CEILING.MATH(6.7)", 7),
        ("CEILING.MATH(-8.1, 2)", -8),
        ("CEILING.MATH(-5.5, 2, -1)", -6),
        ("MROUND(10, 3)", 9),
        ("MROUND(-10, -3)", -9),
        ("MROUND(1.3, 0.2)", 1.4),
        ("MROUND(5, -2)", NUM),
    ],
)
def test_rounding(formula, expected):
    check(formula, expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        # A scale beyond the doubles gives the number back, finite and unchanged.
        ("ROUND(123.456, 400)", 123.456),
        ('ROUND(123.456, "1e10")', 123.456),
        ("ROUNDUP(5, 400)", 5),
        ("ROUNDDOWN(5.5, 400)", 5.5),
        ("TRUNC(5.5, 400)", 5.5),
        ('ROUND("1e300", 10) = POWER(10, 300)', True),  # x × 10^10 overflows
        # A scale that underflows to zero gives a zero of the number's sign.
        ("ROUND(123.456, -400)", 0),
        ("ROUNDUP(5, -400)", NUM),  # one unit of 10^400
        ("TRUNC(5.5, -400)", 0),
        ("1/ROUND(123.456, -400)", DIV0),
        # The words for non-finite numbers are texts, not numbers.
        ('ROUND("inf", 2)', VALUE),
        ('ROUND("-inf", 400)', VALUE),
        ('ROUND("inf", -400)', VALUE),
    ],
)
def test_rounding_at_extreme_digit_counts(formula, expected):
    check(formula, expected)


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("MOD(-3, 2)", 1),
        ("MOD(3, -2)", -1),
        ("MOD(5.5, 2)", 1.5),
        ("MOD(1, 0)", DIV0),
        ("MOD(1, -0)", DIV0),
        ('IFERROR(MOD(1, 0), "caught")', "caught"),
        ("QUOTIENT(1, 0)", DIV0),
        ("QUOTIENT(7, 2)", 3),
        ("QUOTIENT(-7, 2)", -3),
        ('QUOTIENT("1e300", 1)', 9223372036854775807),
        ('QUOTIENT("nan", 1)', VALUE),
        ("GCD(12, 18)", 6),
        ("GCD(12.9, 18)", 6),
        ("GCD(A9:A11)", VALUE),  # an empty cell is no number
        ("GCD(A2:A3)", 2),
        ("GCD(-4)", NUM),
        # What each value is counts before any number's size: a later text's #VALUE! wins over the negative.
        ("GCD(-4, A1)", VALUE),
        ('GCD(-4, 1/"x")', VALUE),
        ("GCD(A1)", VALUE),
        ("GCD(4, A1:A2)", VALUE),
        ("GCD(A5)", ExcelError("#N/A")),
        ("GCD(9007199254740992, 2)", NUM),  # 2^53: past the whole numbers a Double holds exactly
        ("GCD(9007199254740990, 6)", 6),
        ("LCM(4, 6)", 12),
        ("LCM(0, 5)", 0),
        ("LCM(0, 0, A1)", VALUE),
        # ... but only after every argument has been expanded, each range checked against the cap.
        ("LCM(0, 0, A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
        ("GCD(-4, A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
        ("GCD(A1:A2, -4, A2:A3)", VALUE),
        ("GCD(A2, 6, A2:A3, A2:A3, 8)", 2),
        ("LCM(A2:A2, 3, A2:A3)", 6),
        ("LCM(0, 5, A1)", VALUE),
        ("LCM(4294967296, 4294967296)", 4294967296),
        ("LCM(4294967296, 4294967297)", NUM),  # overflows 64 bits
        ("LCM(4611686018427387904, 2)", NUM),
        ("LCM(4503599627370496, 3)", NUM),  # past 2^53
        ("LCM(4503599627370496, 2)", 4503599627370496),
        ("LCM(4503599627370495, 1)", 4503599627370495),
        ("LCM(4611686018427387904, 3)", NUM),  # fits 64 bits but not an Integer
        ("FACT(171)", NUM),
        ("FACT(-1)", NUM),
        ("FACT(3.9)", 6),
        ("FACT(0)", 1),
        ("FACT(20)", 2432902008176640000),
        ("FACT(21)", 51090942171709440000.0),
        ("COMBIN(5, 2)", 10),
        ("COMBIN(5, 0)", 1),
        ("COMBIN(2, 5)", NUM),
        ("COMBIN(-1, 0)", NUM),
        ("COMBIN(60, 30)", 118264581564861424),
        ('COMBIN("1e10", 3)', 1.6666666661666664e29),
        ("COMBIN(1030, 515)", NUM),
        ("COMBIN(9223372036854775807, 4611686018427387904)", NUM),  # stops once infinite
        ("PERMUT(5, 2)", 20),
        ("PERMUT(5, 0)", 1),
        ("PERMUT(5, 6)", NUM),
        ("PERMUT(9223372036854775807, 9223372036854775807)", NUM),
    ],
)
def test_integer_arithmetic(formula, expected):
    check(formula, expected)


def test_fact_170_is_the_largest():
    got = evaluate("FACT(170)")
    assert type(got) is float
    assert got == math.prod(range(2, 171), start=1.0)
    assert 7.2574e306 < got < 7.2575e306


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("SUM()", 0),
        ('SUM("5")', 5),  # a text given directly counts when it reads as a number
        ('SUM(" 12 ", "50%", "$1,000")', 1012.5),  # as VALUE reads it
        ('MODE("1 ", "1 ", 2)', 1),
        ('SUM("1/2/2020")', 43832),
        ('MAX("(3)", -5)', -3),
        ('GCD(" 12 ", 8)', 4),
        ('SUM("x")', ExcelError("#VALUE!")),
        ("SUM(TRUE, 1)", 2),
        ("SUM(1/0, 1)", DIV0),  # the first error value is the answer
        ("SUM(A5, 1)", ExcelError("#N/A")),
        ("SUM(A8, A5)", DIV0),
        ("SUM(A6, A4, 1)", 1),  # a cell's text and Boolean are skipped
        ('SUM(1/"x")', ExcelError("#VALUE!")),
        # A range gives its numbers; text, Booleans and blanks in it are skipped, an error value is the answer.
        ("SUM(A2:A4)", 4.5),
        ("SUM(A1:A9)", ExcelError("#N/A")),
        ("SUM(A9:A1)", ExcelError("#N/A")),
        ("SUM(A6:A9)", DIV0),
        ("SUM(B2:A1)", 4),
        # ... while any other call converts Booleans too.
        ("SUM(A2:A4, 0)", 4.5),  # a Boolean in a range is skipped, whatever else is summed
        ("SUM(A1:A9, 0)", ExcelError("#N/A")),
        ("SUM(A1:A1000001, 1)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
        ("SUM(B1:B1000001)", 2),  # no cap on the single-range path
        ("SUM(B1:S1048576)", 2),  # up to the column before the formula's own: its cell would be a cycle
        ("SUM(A1:S1048576)", ExcelError("#N/A")),
        ("PRODUCT(A9:A11)", 0),  # no numbers
        ("PRODUCT(A5:A8)", ExcelError("#N/A")),
        ("PRODUCT(A6:A7)", 0),  # text and blanks are skipped
        ("PRODUCT(A1:A4)", 5),
        ('PRODUCT(2, "3")', 6),
        ("PRODUCT(2, A4)", 2),
        ("PRODUCT(A2:A3, 4)", 20),
        ("PRODUCT(A2:A3, A2:A3, 2)", 50),
        ("PRODUCT(2, A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
        ("SUMPRODUCT(A2:A3, A2:A3)", 10.25),
        ("SUMPRODUCT(A6, 3)", 0),  # a value that is no number counts 0, numeric text too
        ("SUMPRODUCT(A1:A3, A2:A4)", 5),  # text and TRUE in cells count 0
        ("SUMPRODUCT(A1:A3, A2:A3)", ExcelError("#VALUE!")),  # ranges of different shapes
        ("SUMPRODUCT(A2:A5, A5:A8)", ExcelError("#N/A")),  # the first error value is the answer
        ("SUMPRODUCT(A2:A3, A4:A5)", ExcelError("#N/A")),
        ("SUMPRODUCT(A2:A3, A6:A7)", 0),
        ("SUMPRODUCT(A2:A3)", 4.5),
        ("SUMPRODUCT(A2:A3, A2:A3, A2:A3)", 23.625),
        ("SUMPRODUCT(A2:A4, 2, A2:A3)", ExcelError("#VALUE!")),
        ('SUMPRODUCT(A2:A3, 1/"x")', ExcelError("#VALUE!")),
    ],
)
def test_sums_and_products(formula, expected):
    check(formula, expected)


def test_sum_of_a_huge_range_adds_in_row_major_order():
    # 1e16 + 1 rounds back to 1e16, so the order of the additions shows in the total.
    vm = Vm()
    vm.set_cell(1, 1, 1e16)
    vm.set_cell(1, 2, 1.0)
    vm.set_cell(2, 1, 1.0)
    vm.set_cell(3, 1, -1e16)
    vm.set_cell_formula(7, 5, "=SUM(A1:D1048576)")  # first, so that it sees no other formula
    vm.set_cell_formula(5, 5, "=A1+A2+A3+B1")
    vm.set_cell_formula(6, 5, "=A1+B1+A2+A3")
    assert vm.get_cell(5, 5) == 1
    assert vm.get_cell(6, 5) == vm.get_cell(7, 5) == 0


@pytest.mark.parametrize(
    "formula, expected",
    [
        ('ABS("x")', "#VALUE!"),  # text that is no number
        ('POWER(1/"x", 1/0)', "#VALUE!"),  # left to right, the first error value wins
    ],
)
def test_bad_number_arguments_answer_error_values(formula, expected):
    check(formula, ExcelError(expected))


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("ABS(1/0)", DIV0),
        ("ABS(A5)", ExcelError("#N/A")),
        ("ABS(A1)", VALUE),
        ('SQRT("x")', VALUE),
        ('SQRT("16")', 4),
        ("ROUND(1, A1)", VALUE),
        ("ROUND(A8, A1)", DIV0),  # the first argument's error comes first
        ("RANDBETWEEN(A1, 1)", VALUE),
        ("FLOOR(A5, 1)", ExcelError("#N/A")),
        ("MOD(A8, 0)", DIV0),
        ("LOG(A5, 1)", ExcelError("#N/A")),
    ],
)
def test_error_values_given_are_the_answer(formula, expected):
    check(formula, expected)


def test_rand_lies_in_the_unit_interval():
    for _ in range(200):
        got = evaluate("RAND()")
        assert type(got) is float
        assert 0.0 <= got < 1.0


@pytest.mark.parametrize(
    "bottom, top",
    [
        ("1", "6"),
        ("-3", "3"),
        ("5", "5"),
        ('"-1e300"', '"1e300"'),  # the whole 64-bit span
        ("4611686018427387904", '"1e300"'),
        ('"-1e300"', "-4611686018427387904"),
    ],
)
def test_randbetween_stays_within_its_bounds(bottom, top):
    low = max(float(bottom.strip('"')), -(2**63))
    high = min(float(top.strip('"')), 2**63 - 1)
    for _ in range(100):
        got = evaluate(f"RANDBETWEEN({bottom}, {top})")
        assert type(got) is int
        assert low <= got <= high


def test_randbetween_draws_every_value_of_a_small_span():
    seen = {evaluate("RANDBETWEEN(1, 3)") for _ in range(300)}
    assert seen == {1, 2, 3}


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("RANDBETWEEN(5, 5)", 5),
        ("RANDBETWEEN(5.9, 5.1)", 5),
        ('RANDBETWEEN("1e300", "1e300")', 9223372036854775807),
        ("RANDBETWEEN(-9223372036854775807 - 1, -9223372036854775807 - 1)", -9223372036854775808),
        ("RANDBETWEEN(6, 5)", NUM),
    ],
)
def test_randbetween_edges(formula, expected):
    check(formula, expected)
