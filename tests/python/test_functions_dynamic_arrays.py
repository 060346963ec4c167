"""The dynamic-array functions through set_cell_formula: SORT, SORTBY, UNIQUE, FILTER and the shaping and
generating functions. An array result is one flat list, read row by row; one value is that value itself."""
import math

import pytest

import vantrel
from formula_cases import RESULT, Fails, cases, check, fill
from vantrel import ExcelError

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
NUM = ExcelError("#NUM!")
CAP = "Range too large ({} cells); maximum is 1,000,000"

# Mixed values to sort in A1:A4; a 2x2 block in C1:D2; data A6:B8 with flags in C6:C8; numbers, a text and
# keys in E; duplicates with blanks and texts in F and G; a 2x3 grid in H1:J2; error and empty in K1:L2.
SHEET = {
    "A1": 3, "A2": "b", "A3": 1, "A4": True,
    "C1": 4, "D1": 3, "C2": 2, "D2": 1,
    "A6": "a6", "B6": "b6", "A7": "a7", "B7": "b7", "A8": "a8", "B8": "b8",
    "C6": True, "C7": 0, "C8": "y",
    "E1": 2, "E2": 1, "E3": 2, "E4": 1, "E5": 5, "E6": "z", "E7": "Z",
    "F1": 3, "F2": 1, "F3": 3, "F5": 1, "F6": 3.0,
    "G1": "a", "G2": "b", "G3": "a", "G4": "A", "G5": "x", "G6": NA, "G7": NA, "G8": 1, "G9": "1", "G10": True,
    "H1": 1, "I1": 2, "J1": 3, "H2": 4, "I2": 5, "J2": 6,
    "K1": 1, "L1": NA, "L2": "x",
    "M1": 4, "M2": 3, "M3": 2, "M4": 1,
    "N1": 5, "N2": 4, "N3": 3, "N4": 2, "N5": 1,
    "O1": 1, "P1": "x", "O2": 1, "P2": "X", "O3": 2, "P3": "x",
    "Q1": 2**53 + 1, "Q2": 2**53, "Q3": 2**53 - 1,  # whole numbers a double cannot tell apart
}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


def typed(value):
    """A result as comparable data: every element with its type (so 1 and TRUE differ), NaN as a marker."""
    if isinstance(value, list):
        return [typed(v) for v in value]
    return (type(value), "NaN" if isinstance(value, float) and math.isnan(value) else value)


def check_typed(vm, formula, expected):
    if isinstance(expected, Fails):
        return check(vm, formula, expected)
    vm.set_cell_formula(*RESULT, formula)
    assert typed(vm.get_cell(*RESULT)) == typed(expected)


@cases(
    # Numbers before texts before Booleans, as the comparison operators order them; reversed descending.
    ("=SORT(A1:A4)", [1, 3, "b", True]),
    ("=SORT(A1:A4, 1, -1)", [True, "b", 3, 1]),
    # A range of several columns sorts its rows by one column (by_col: its columns by one row).
    ("=SORT(C1:D2)", [2, 1, 4, 3]),
    ("=SORT(C1:D2, 2, -1)", [4, 3, 2, 1]),
    ("=SORT(C1:D2, 3)", VALUE),
    ("=SORT(C1:D2, 0)", VALUE),
    ("=SORT(H1:J2, 1, -1, TRUE)", [3, 2, 1, 6, 5, 4]),
    ("=SORT(A1:A4, 1, 0)", VALUE),
    ("=SORT(A1)", 3),
    ("=SORT(Z1)", 0),  # an empty result stores 0
    ("=SORT(Z1:Z2)", [0, 0]),
    # An array value is sorted element by element, as a range is.
    ("=SORT(SEQUENCE(3), 1, -1)", [3, 2, 1]),
    ("=SORT(HSTACK(3, \"a\", 1, TRUE))", [3, 'a', 1, True]),
    ("=SORT(A1:A3, B1:B2, 1, C1:C2)", [ExcelError("#VALUE!"), ExcelError("#VALUE!")]),  # one-value arguments given ranges that miss the formula's row
    ("=SORT(A1:A3, 1, A2)", ExcelError("#VALUE!")),
    ("=SORT()", Fails("SORT requires 1 argument")),
    # A NaN key keeps its place; the stretches on either side sort on their own.
    ("=SORT(M1:M4)", [1, 2, 3, 4]),
    ("=SORT(N1:N5)", [1, 2, 3, 4, 5]),
    ("=SORT(N1:N5, 1, -1)", [5, 4, 3, 2, 1]),
    # Equal numbers, whole or not, keep their order in either direction.
    ("=SORTBY(SEQUENCE(4), VSTACK(2, 1, 1.0, 2), -1)", [1, 4, 2, 3]),
    ("=SORTBY(SEQUENCE(4), VSTACK(2, 1, 1.0, 2))", [2, 3, 1, 4]),
    ("=SORT(VSTACK(1.5, -2, 1))", [-2, 1, 1.5]),
    ("=SORT(Q1:Q3)", [2**53 - 1, 2**53, 2**53 + 1]),
    ("=SORT(-Q1:Q3, 1, -1)", [-(2**53 - 1), -(2**53), -(2**53 + 1)]),
    ("=SORTBY(A6:A8, E1:E3)", ["a7", "a6", "a8"]),
    ("=SORTBY(A6:A8, E1:E3, -1)", ["a6", "a8", "a7"]),
    ("=SORTBY(SEQUENCE(3), HSTACK(3, 1, 2))", ExcelError("#VALUE!")),
    ("=SORTBY(A6:A8, SEQUENCE(3), -1)", ["a8", "a7", "a6"]),
    # Ties on one key are settled by the next; a key along a row orders columns.
    ("=SORTBY(A6:A8, E1:E3, 1, SEQUENCE(3, 1, 3, -1), 1)", ["a7", "a8", "a6"]),
    ("=SORTBY(A6:A8, E1:E3, 1, SEQUENCE(3, 1, 3, -1), -1)", ["a7", "a6", "a8"]),
    ("=SORTBY(A6:B8, E1:E3, -1, SEQUENCE(3), -1)", ["a8", "b8", "a6", "b6", "a7", "b7"]),
    ("=SORTBY(H1:J2, H2:J2, -1)", [3, 2, 1, 6, 5, 4]),
    ("=SORTBY(A6:A8, E1:E3, 1, H1:J1)", VALUE),
    ("=SORTBY(A6:A8, E1:E3, 2)", VALUE),
    ("=SORTBY(A6:A8, E1:E2)", VALUE),
    ("=SORTBY(A6:A8, SEQUENCE(2))", VALUE),
    ("=SORTBY(A6:A8)", Fails("SORTBY requires at least 2 arguments")),
)
def test_sort(vm, formula, expected):
    check_typed(vm, formula, expected)


@cases(
    # Every later duplicate goes, wherever it stands; first occurrences keep their order.
    ("=UNIQUE(F1:F5)", [3, 1, 0]),  # a blank is a value of its own
    ("=UNIQUE(F1:F6)", [3, 1, 0]),
    ("=UNIQUE(G1:G3)", ["a", "b"]),
    ("=UNIQUE(G1:G5)", ["a", "b", "x"]),
    ("=UNIQUE(E1:E7)", [2, 1, 5, "z"]),
    # Error values equal nothing; a number, its text and TRUE are all different.
    ("=UNIQUE(G6:G10)", [NA, NA, 1, "1", True]),
    ("=UNIQUE(F1)", 3),
    ("=UNIQUE(Z1:Z3)", 0),  # an empty result stores 0
    ("=UNIQUE(HSTACK(1, 2, 1))", [1, 2, 1]),
    ("=UNIQUE(TEXTSPLIT(\"a,b,A,b\", \",\"))", ['a', 'b', 'A', 'b']),
    ("=UNIQUE()", Fails("UNIQUE requires 1 argument")),
    # exactly_once keeps only what has no equal; rows (by_col: columns) are compared whole.
    ("=UNIQUE(G1:G5, FALSE, TRUE)", ["b", "x"]),
    ("=UNIQUE(HSTACK(1, 2, 1, 3), FALSE, TRUE)", [1, 2, 1, 3]),
    ("=UNIQUE(O1:P3)", [1, "x", 2, "x"]),
    ("=UNIQUE(O1:P3, FALSE, TRUE)", [2, "x"]),
    ("=UNIQUE(O1:P3, TRUE)", [1, "x", 1, "X", 2, "x"]),
    ("=UNIQUE(H1:J1, TRUE)", [1, 2, 3]),
    ("=UNIQUE(O1:O3, TRUE)", [1, 1, 2]),
    ("=UNIQUE(G1:G5, NA())", NA),
)
def test_unique(vm, formula, expected):
    check_typed(vm, formula, expected)


@cases(
    ("=FILTER(A6:B8, C6:C7 = TRUE)", VALUE),
    ("=FILTER(A6:B8, C6:C8)", VALUE),  # a text in include is no flag
    ("=FILTER(A6:B8, SEQUENCE(3, 1, 0))", ["a7", "b7", "a8", "b8"]),
    # Comparisons as the operators compare: a blank equals "", texts come after numbers.
    ('=FILTER(A6:A8, K1:K3 <> "")', "a6"),
    ('=FILTER(A6:A8, K1:K3 = "")', ["a7", "a8"]),
    ("=FILTER(A6:A8, K1:K3 = 0)", ["a7", "a8"]),
    ('=FILTER(A6:A8, L1:L3 <> "")', NA),
    ("=FILTER(A6:A8, E1:E3 > 1)", ["a6", "a8"]),
    ("=FILTER(A6:A8, E5:E7 = \"Z\")", ["a7", "a8"]),
    ("=FILTER(A6:A8, E5:E7 <> \"Z\")", "a6"),
    # Ordering against a text that is no number is false, not a failure.
    ("=FILTER(A6:A8, E5:E7 >= 0)", ["a6", "a7", "a8"]),
    ("=FILTER(A6:A8, E1:E3 + 0)", ["a6", "a7", "a8"]),
    ("=FILTER(A8:A6, E1:E3 = 2)", ["a6", "a8"]),
    ("=FILTER(A6:A8, C6:C7)", VALUE),
    ("=FILTER(A6:A8, C7)", VALUE),
    ("=FILTER(A6, C6)", "a6"),
    ("=FILTER(A6:A8, Z1:Z3)", ExcelError("#CALC!")),
    ("=FILTER(A6:A8, Z1:Z3, 0)", 0),
    ("=FILTER(A6:A8, Z1:Z3, A1:A2)", [3, 'b']),
    # Data that is no range is filtered too: an array row by element, any other value as one row.
    ("=FILTER(SEQUENCE(3), Z1:Z5)", VALUE),
    ("=FILTER(SEQUENCE(3), Z1:Z3)", ExcelError("#CALC!")),
    ("=FILTER(SEQUENCE(3), Z1:Z3, \"none\")", "none"),
    ("=FILTER(SEQUENCE(3), C6:C7 = 0)", VALUE),
    ("=FILTER(SEQUENCE(3), E1:E3 = 2)", [1, 3]),
    ("=FILTER(SEQUENCE(3), E1:E3 > 1)", [1, 3]),
    ("=FILTER(TEXTSPLIT(\"x,y,z\", \",\"), C6:C8 = 0)", ExcelError("#VALUE!")),
    ("=FILTER(A6, C7)", ExcelError("#CALC!")),
    ("=FILTER(A6, C7, 0)", 0),
    ("=FILTER(1/0, C6)", ExcelError("#DIV/0!")),
    # An array include gives one flag per element.
    ("=FILTER(A6:A8, SEQUENCE(3, 1, -1))", ["a6", "a8"]),
    ("=FILTER(SEQUENCE(2), SEQUENCE(2, 1, 0))", 2),
    ("=FILTER(A6, SEQUENCE(3))", VALUE),
    # Operators apply element by element around the ranges of the include argument.
    ('=FILTER(A6:A8, (E1:E3 = 2) * (E5:E7 = "z"))', "a8"),
    ("=FILTER(A6:A8, (E1:E3 = 1) + (E5:E7 = 5))", ["a6", "a7"]),
    ("=FILTER(A6:A8, -(E1:E3 = 1))", "a7"),
    ("=FILTER(A6:A8, (E1:E3 > 1) * SEQUENCE(3, 1, 0))", "a8"),
    ("=FILTER(A6:A8, E5:E7 * 1)", VALUE),
    ("=FILTER(A6:A8, E1:E3 > A1:A2)", ExcelError("#N/A")),
    ("=FILTER(A1:A2, 1/0)", ExcelError("#DIV/0!")),
    ("=FILTER(A6:A8)", Fails("FILTER requires at least 2 arguments")),
    # The rows selected, times the columns, are counted against the cap before anything is copied.
    ("=FILTER(A1:XFD100, Z1:Z100 = Z1)", Fails(CAP.format(1_638_400))),
    ("=TAKE(FILTER(A1:J100000, Z1:Z100000 = Z1), 1)", [3, 0, 4, 3, 2, 3, 'a', 1, 2, 3]),
)
def test_filter(vm, formula, expected):
    check_typed(vm, formula, expected)


@cases(
    ("=SEQUENCE(2, 3)", [1, 2, 3, 4, 5, 6]),
    ("=SEQUENCE(3, 1, 10, -5)", [10, 5, 0]),
    ("=SEQUENCE(1)", 1),
    ("=SEQUENCE(0)", ExcelError("#CALC!")),  # an empty result stores 0
    ("=SEQUENCE(-2)", ExcelError("#CALC!")),  # an empty result stores 0
    ("=SEQUENCE(-2, -3)", [1, 2, 3, 4, 5, 6]),
    ("=SEQUENCE(2, 1, 0.5)", [0.5, 1.5]),
    ("=SEQUENCE(\"x\")", ExcelError("#VALUE!")),
    ("=SEQUENCE()", Fails("SEQUENCE requires at least 1 argument")),
    ("=RANDARRAY(2, 2, 5, 5, TRUE)", [5, 5, 5, 5]),
    ("=RANDARRAY(3, 1, 1, 2, TRUE)", [1, 1, 1]),
    ("=RANDARRAY(-4, 0, 7, 7, TRUE)", 7),
    ("=RANDARRAY(1, 1, 2, 1)", VALUE),
    ("=TOCOL(K1:L2)", [1, ExcelError("#N/A"), 0, 'x']),
    ("=TOCOL(K1:L2, 1)", [1, NA, "x"]),
    ("=TOCOL(K1:L2, 2)", [1, 0, 'x']),
    ("=TOCOL(K1:L2, 3)", [1, "x"]),
    ("=TOCOL(K1:L2, 7)", [1, ExcelError("#N/A"), 0, 'x']),
    ("=TOCOL(SEQUENCE(3))", [1, 2, 3]),
    ("=TOROW(SEQUENCE(2), 1)", [1, 2]),
    ("=TOCOL(A1:A2, A1:A2)", [3, ExcelError("#VALUE!")]),
    ("=TOCOL()", Fails("TOCOL requires 1 argument")),
    ("=TOROW()", Fails("TOROW requires 1 argument")),
    ("=HSTACK(SEQUENCE(2), 5)", [1, 5, 2, ExcelError("#N/A")]),
    ("=VSTACK(A1)", 3),
    ("=VSTACK(H1:J1, SEQUENCE(2), K1)", [1, 2, 3, 1, ExcelError("#N/A"), ExcelError("#N/A"), 2, ExcelError("#N/A"), ExcelError("#N/A"), 1, ExcelError("#N/A"), ExcelError("#N/A")]),
    ("=HSTACK()", Fails("HSTACK requires at least 1 argument")),
    ("=VSTACK()", Fails("VSTACK requires at least 1 argument")),
    ("=WRAPROWS(SEQUENCE(5), 2)", [1, 2, 3, 4, 5, ExcelError("#N/A")]),
    ("=WRAPCOLS(SEQUENCE(5), 2)", [1, 3, 5, 2, 4, ExcelError("#N/A")]),
    ("=WRAPCOLS(SEQUENCE(5), 2, 0)", [1, 3, 5, 2, 4, 0]),
    ("=WRAPROWS(SEQUENCE(4), 2, 1/0)", [1, 2, 3, 4]),
    ("=WRAPROWS(Z1, 3)", [0, ExcelError("#N/A"), ExcelError("#N/A")]),
    ("=WRAPROWS(SEQUENCE(5), 0)", NUM),
    ("=WRAPROWS(SEQUENCE(5), 0.5)", NUM),
    ("=WRAPCOLS(SEQUENCE(5), -1, A1:A2)", NUM),
    ("=WRAPROWS(SEQUENCE(5))", Fails("WRAPROWS requires 2 arguments")),
    ("=WRAPCOLS(SEQUENCE(5))", Fails("WRAPCOLS requires 2 arguments")),
    ("=TAKE(SEQUENCE(5), 2)", [1, 2]),
    ("=TAKE(SEQUENCE(5), -2)", [4, 5]),
    ("=TAKE(SEQUENCE(5), 9)", [1, 2, 3, 4, 5]),
    ("=TAKE(SEQUENCE(5), -9)", [1, 2, 3, 4, 5]),
    ("=TAKE(SEQUENCE(5), 0)", ExcelError("#CALC!")),  # an empty result stores 0
    # A range keeps its rows and columns: whole rows are taken, dropped and chosen, and columns likewise.
    ("=TAKE(H1:J2, 1)", [1, 2, 3]),
    ("=TAKE(H1:J2, 4)", [1, 2, 3, 4, 5, 6]),
    ("=TAKE(H1:J2, -1, 2)", [4, 5]),
    ("=TAKE(H1:J2, 2, -1)", [3, 6]),
    ("=DROP(H1:J2, 1, -1)", [4, 5]),
    ("=DROP(H1:J2, 0, 2)", [3, 6]),
    ("=TAKE(SEQUENCE(5), 2, 1)", [1, 2]),
    ("=TAKE(SEQUENCE(5), 2, 0)", ExcelError("#CALC!")),  # an empty result stores 0
    ("=TAKE(H1:J2, 1, A1:A2)", [1, ExcelError("#VALUE!")]),
    ("=CHOOSEROWS(H1:J2, 2)", [4, 5, 6]),
    ("=CHOOSEROWS(H1:J2, -1, 1)", [4, 5, 6, 1, 2, 3]),
    ("=CHOOSECOLS(H1:J2, 3, 1)", [3, 1, 6, 4]),
    ("=CHOOSECOLS(H1:J2, 4)", VALUE),
    ("=CHOOSEROWS(H1:J2, 3)", VALUE),
    ("=DROP(SEQUENCE(5), 2)", [3, 4, 5]),
    ("=DROP(SEQUENCE(5), -2)", [1, 2, 3]),
    ("=DROP(SEQUENCE(5), 5)", ExcelError("#CALC!")),  # an empty result stores 0
    ("=DROP(SEQUENCE(5), -9223372036854775807 - 1)", ExcelError("#CALC!")),  # an empty result stores 0
    ("=TAKE(SEQUENCE(5))", Fails("TAKE requires at least 2 arguments")),
    ("=DROP(SEQUENCE(5))", Fails("DROP requires at least 2 arguments")),
    ("=CHOOSECOLS(SEQUENCE(4), 1, -1)", [1, 1, 2, 2, 3, 3, 4, 4]),
    ("=CHOOSECOLS(SEQUENCE(4), 0)", VALUE),
    ("=CHOOSEROWS(SEQUENCE(4), 5, 2)", VALUE),
    ("=CHOOSEROWS(SEQUENCE(4), -4, -5)", VALUE),
    ("=CHOOSEROWS(SEQUENCE(4), -4, 2)", [1, 2]),
    ("=CHOOSECOLS(A1)", Fails("CHOOSECOLS requires at least 2 arguments")),
    ("=CHOOSEROWS(A1)", Fails("CHOOSEROWS requires at least 2 arguments")),
    ("=TRANSPOSE(H1:J2)", [1, 4, 2, 5, 3, 6]),
    ("=TRANSPOSE(J2:H1)", [1, 4, 2, 5, 3, 6]),
    ("=TRANSPOSE(SEQUENCE(3))", [1, 2, 3]),
    ("=TRANSPOSE(A1)", 3),
    ("=TRANSPOSE()", Fails("TRANSPOSE requires 1 argument")),
)
def test_shape(vm, formula, expected):
    check_typed(vm, formula, expected)


# An array value given where a function takes a range is the list of its elements, as the range's cells
# would be, in every family that reads ranges.
@cases(
    ("=COUNT(SEQUENCE(3))", 3),
    ("=COUNTA(TEXTSPLIT(\"a,,b\", \",\"))", 3),
    ("=COUNTBLANK(TEXTSPLIT(\"a,,b\", \",\"))", 1),
    ("=AVERAGE(SEQUENCE(4))", 2.5),
    ("=MAX(SEQUENCE(3), 2)", 3),
    ("=MIN(HSTACK(5, \"x\", 4))", 4),
    ("=MEDIAN(SEQUENCE(4))", 2.5),
    ("=LARGE(SEQUENCE(5), 2)", 4),
    ("=MODE.MULT(HSTACK(1, 2, 2))", 2),
    ("=STDEV.P(HSTACK(1, 3))", 1.0),
    ("=ROUND(CORREL(SEQUENCE(3), HSTACK(3, 1, 2)), 9)", -0.5),
    ("=SUM(SEQUENCE(3))", 6),
    # An array value keeps no shape here: SUMPRODUCT pairs it with any list of as many values.
    ("=SUMPRODUCT(SEQUENCE(3), SEQUENCE(3))", 14),
    ("=SUMPRODUCT(SEQUENCE(3), H1:J1)", ExcelError("#VALUE!")),
    ("=SUMPRODUCT(SEQUENCE(2), H1:J1)", VALUE),
    ("=MATCH(2, SEQUENCE(3), 0)", 2),
    ("=XMATCH(\"b\", TEXTSPLIT(\"a,b\", \",\"))", 2),
    ("=XLOOKUP(2, SEQUENCE(3), TEXTSPLIT(\"a,b,c\", \",\"))", "b"),
    ("=LOOKUP(2.5, SEQUENCE(3))", 2),
    ("=NPV(0, SEQUENCE(3))", 6.0),
    ("=TOCOL(HSTACK(SEQUENCE(2), 3))", [1, 3, 2, ExcelError("#N/A")]),
    ("=TAKE(SEQUENCE(4), -1)", 4),
)
def test_array_values_spread_like_ranges(vm, formula, expected):
    check_typed(vm, formula, expected)


# Every array built or copied is counted against the cap of range expansion, with its failure text,
# before anything is allocated: a count far past 64 bits must fail the same way, not wrap.
@cases(
    ("=SEQUENCE(1000, 1000)", 1_000_000),
    ("=SEQUENCE(1000, 1001)", Fails(CAP.format(1_001_000))),
    ("=SEQUENCE(1000000000000000000, 1000000000000000000)", Fails(CAP.format(2**64 - 1))),
    ("=SEQUENCE(-1000000000000000000, -1000000000000000000)", Fails(CAP.format(2**64 - 1))),
    ("=RANDARRAY(1000001, 1, 1, 1, TRUE)", Fails(CAP.format(1_000_001))),
    ("=RANDARRAY(10000000000000000000, 10000000000000000000)", Fails(CAP.format(2**64 - 1))),
    ("=WRAPROWS(SEQUENCE(3), 10000000000000000000)", Fails(CAP.format(10**19))),
    ("=WRAPCOLS(SEQUENCE(3), 1000001)", Fails(CAP.format(1_000_001))),
    ("=WRAPROWS(SEQUENCE(1000000), 3)", Fails(CAP.format(1_000_002))),
    ("=HSTACK(A1:A1000000, A1)", Fails(CAP.format(2_000_000))),
    ("=VSTACK(SEQUENCE(600000), SEQUENCE(600000))", Fails(CAP.format(1_200_000))),
    ("=TRANSPOSE(A1:J100001)", Fails(CAP.format(1_000_010))),
)
def test_cell_cap(vm, formula, expected):
    if isinstance(expected, int):
        vm.set_cell_formula(*RESULT, formula)
        assert len(vm.get_cell(*RESULT)) == expected
        return
    check(vm, formula, expected)


def test_randarray_draws_a_running_sequence(vm):
    vm.set_cell_formula(*RESULT, "=RANDARRAY(200, 5)")
    first = vm.get_cell(*RESULT)
    vm.set_cell_formula(*RESULT, "=HSTACK(RANDARRAY(), RANDARRAY(1, 1, 1, 7, TRUE))")
    second = vm.get_cell(*RESULT)
    assert len(first) == 1000 and len(set(first)) == 1000
    assert all(type(x) is float and 0 <= x < 1 for x in first)
    assert type(second[0]) is float and type(second[1]) is int and 1 <= second[1] <= 6
    assert second[0] not in first


def test_ranges_over_the_extents_of_arrays_obey_the_cap():
    vm = vantrel.Vm()
    vm.set_cell_formula(1, 1, "=SEQUENCE(600000)")
    vm.set_cell_formula(600001, 1, "=SEQUENCE(400000)")
    check(vm, "=TAKE(TOCOL(A1:A1000000), -1)", 400000)
    check(vm, "=TAKE(TOCOL(A1:A1000001), -1)", Fails(CAP.format(1_000_001)))


@pytest.mark.parametrize("function", ["UNIQUE", "SORT", "TAKE", "FILTER"])
def test_arrays_held_in_their_own_range_do_not_grow(function):
    # Two formulas whose range holds both their cells are a cycle: 0, however often recalculated.
    args = {"UNIQUE": "", "SORT": "", "TAKE": ", 3", "FILTER": ", {}"}[function]
    vm = fill(vantrel.Vm(), {"A1": 1, "A2": 2, "A3": 3})
    with pytest.warns(RuntimeWarning, match="circular reference"):
        for row, col in ((1, 2), (2, 3)):
            vm.set_cell_formula(row, col, f"={function}(A1:C3{args})".replace("{}", "SEQUENCE(3)"))
    for _ in range(3):
        with pytest.warns(RuntimeWarning, match="set 2 formulas on a circular reference to 0"):
            vm.recalculate()
        assert (vm.get_cell(1, 2), vm.get_cell(2, 3)) == (0, 0)
