"""Lookup worksheet functions through set_cell_formula: VLOOKUP, HLOOKUP, MATCH, LOOKUP, XLOOKUP, XMATCH,
INDEX and CHOOSE. Each case gives a value (of exactly that Python type) or the ValueError message of a failure."""
import pytest

import vantrel
from formula_cases import Fails, cases, check, fill
from vantrel import ExcelError

NA = ExcelError("#N/A")
REF = ExcelError("#REF!")
VALUE = ExcelError("#VALUE!")
NAME = ExcelError("#NAME?")
DIV0 = ExcelError("#DIV/0!")

# Ascending keys in A1:A3 with names in B and numbers in C (C4 a float); keys with a text, a duplicate and
# a blank in E1:E5 with names in F; a row of ascending keys in G2:I2 between H1 and the results in G3:I3 and
# H5; unsorted and repeated keys in K, L, M and N; an error value in Z1 and a float 3.0 in Z2. For
# wildcards: keys of every kind in W1:W7 (W3 blank) with names in X; sorted texts in T1:T3 with U beside.
SHEET = {
    "A1": 1, "A2": 3, "A3": 5,
    "B1": "one", "B2": "three", "B3": "five",
    "C1": 10, "C2": 30, "C3": 50, "C4": 2.5,
    "E1": "ABC", "E2": "5", "E3": "abc", "E4": True,
    "F1": "first", "F2": "text five", "F3": "second", "F4": "true", "F5": "after blank",
    "H1": "above", "G2": 1, "H2": 3, "I2": 5, "G3": "g", "H3": "h", "I3": "i", "H5": "below",
    "K1": 5, "K2": 3, "K3": 1,
    "L1": 1, "L2": 5, "L3": 3,
    "M1": 1, "M2": 2, "M3": 1,
    "N1": 1, "N2": 3, "N3": 3,
    "Z1": NA, "Z2": 3.0,
    "W1": 123, "W2": True, "W4": "Äpfel", "W5": "banana", "W6": "Apple pie", "W7": "x?y",
    "X1": "number", "X2": "boolean", "X3": "blank", "X4": "äpfel", "X5": "banana", "X6": "pie", "X7": "literal",
    "T1": "apple", "T2": "banana", "T3": "cherry", "U1": "red", "U2": "yellow", "U3": "dark",
}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


@cases(
    ("=VLOOKUP(3, A1:C3, 2, FALSE)", "three"),
    ("=VLOOKUP(3, A1:C3, 3)", 30),
    ("=VLOOKUP(2.5, C1:C4, 1, FALSE)", 2.5),
    ("=VLOOKUP(Z2, A1:C3, 2, FALSE)", "three"),
    # Approximate (the default and any truthy fourth argument): the last key not above the value.
    ("=VLOOKUP(4, A1:C3, 2)", "three"),
    ("=VLOOKUP(4, A1:C3, 2, 7)", "three"),
    ("=VLOOKUP(99, A1:C3, 2)", "five"),
    ("=VLOOKUP(0, A1:C3, 2)", NA),
    ("=VLOOKUP(\"x\", A1:C3, 2)", NA),
    ("=VLOOKUP(\"4\", A1:C3, 2)", NA),  # a text only matches texts approximately
    # Exact: FALSE, 0, the empty text and error values; ASCII case folded, text never equals a number.
    ("=VLOOKUP(4, A1:C3, 2, FALSE)", NA),
    ("=VLOOKUP(3, A1:C3, 2, 0)", "three"),
    ("=VLOOKUP(3, A1:C3, 2, \"\")", "three"),
    ("=VLOOKUP(3, A1:C3, 2, Z1)", NA),
    ("=VLOOKUP(\"abc\", E1:F4, 2, FALSE)", "first"),
    ("=VLOOKUP(5, E1:F4, 2, FALSE)", NA),
    ("=VLOOKUP(\"5\", E1:F4, 2, FALSE)", "text five"),
    ("=VLOOKUP(TRUE, E1:F4, 2, FALSE)", "true"),
    ("=VLOOKUP(Z1, A1:C3, 2, FALSE)", NA),
    ("=VLOOKUP(Z99, E1:F5, 2, FALSE)", NA),  # a blank to look up is the number 0, which E1:E5 lacks
    ("=VLOOKUP(\"\", E1:F5, 2, FALSE)", NA),
    # Column index: 0 is #VALUE!, beyond the table #REF!, both only once the search has found the value,
    # so the fourth argument's error, or a value the table lacks, comes first.
    ("=VLOOKUP(3, A1:C3, 0)", VALUE),
    ("=VLOOKUP(3, A1:C3, 0, 1/0)", DIV0),
    ("=VLOOKUP(2, A1:C3, 0, FALSE)", NA),
    ("=VLOOKUP(3, A1:C3, -1)", VALUE),
    ("=VLOOKUP(3, A1:C3, 4)", REF),
    ("=VLOOKUP(3, A1:C3, 4294967296)", REF),
    ("=VLOOKUP(3, C3:A1, 1)", 3),
    # Ranges at the edges of the grid, and columns as long as the sheet; past the edge a name.
    ("=VLOOKUP(1, A0:B3, 2)", NAME),
    ("=VLOOKUP(1, A1048570:B1048576, 2)", NA),
    ("=VLOOKUP(1, A1048570:B1048576, 2, FALSE)", NA),
    ("=VLOOKUP(5, A1:C1048576, 2, FALSE)", "five"),
    ("=VLOOKUP(\"abc\", E1:F1048576, 2, FALSE)", "first"),
    ("=VLOOKUP(\"zzz\", E1:F1048576, 2, FALSE)", NA),
    ("=VLOOKUP(\"abc\", E1:F1048577, 2, FALSE)", NAME),
    ("=VLOOKUP(3, A1, 2)", REF),
    ("=VLOOKUP(1+\"x\", A1, 2)", VALUE),
    ("=VLOOKUP(3, A1:C3, \"x\")", VALUE),
    ("=VLOOKUP(3, A1:C3, 2, 1+\"x\")", VALUE),
    ("=VLOOKUP(1+\"x\", A1:C3)", Fails("VLOOKUP requires 3 or 4 arguments")),
    ("=VLOOKUP(3, A1:C3, 2, 1, 1)", Fails("VLOOKUP requires 3 or 4 arguments")),
)
def test_vlookup(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=HLOOKUP(3, G2:I3, 2, FALSE)", "h"),
    ("=HLOOKUP(4, G2:I3, 2)", "h"),
    ("=HLOOKUP(0, G2:I3, 2)", NA),
    ("=HLOOKUP(\"x\", G2:I3, 2, FALSE)", NA),
    # The row index, as VLOOKUP's column index: 0 is #VALUE!, beyond the table #REF!.
    ("=HLOOKUP(3, G2:I3, 0)", VALUE),
    ("=HLOOKUP(3, G2:I3, 3)", REF),
    ("=HLOOKUP(3, G2:I3, 4294967294)", REF),
    ("=HLOOKUP(3, G2:I3, 4294967295)", REF),
    ("=HLOOKUP(1, G1048575:I1048576, 0)", NA),
    ("=HLOOKUP(1, G2:I1048576, 0)", VALUE),
    ("=HLOOKUP(-1, G1048575:I1048576, 1)", NA),
    ("=HLOOKUP(1, G0:I3, 1)", NAME),
    ("=HLOOKUP(1, I3:G2, 1)", 1),
    ("=HLOOKUP(3, G2, 2)", REF),
    ("=HLOOKUP(3, G2:I3)", Fails("HLOOKUP requires 3 or 4 arguments")),
    ("=HLOOKUP(3, G2:I3, 2, 1, 1)", Fails("HLOOKUP requires 3 or 4 arguments")),
)
def test_hlookup(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=MATCH(4, A1:A3)", 2),
    ("=MATCH(4, A1:A3, 1)", 2),
    ("=MATCH(4, K1:K3, -1)", 1),
    ("=MATCH(4, L1:L3, 1)", 1),  # the scan stops at 5
    ("=MATCH(4, A1:A3, -1)", NA),  # ascending data for a descending search
    ("=MATCH(0, A1:A3, 1)", NA),
    ("=MATCH(\"x\", A1:A3, 1)", NA),
    ("=MATCH(\"4\", A1:A3, 1)", NA),  # a text only matches texts approximately
    ("=MATCH(4, E1:E4, 1)", NA),  # texts come after numbers: the scan stops at the first
    ("=MATCH(\"abd\", E1:E3, 1)", 3),  # texts as texts, without case: "ABC", "5" and "abc" are below "abd"
    ("=MATCH(Z1, A1:A3, 0)", NA),
    ("=MATCH(1/0, A1:A3, 1)", DIV0),
    ("=MATCH(9, Z1:Z2)", 2),  # the error value in Z1 is stepped over
    ("=MATCH(2, 1/(A1:A3<>5))", 2),
    ("=MATCH(3, A1:C3*1, 0)", NA),  # an array of several rows and columns is no list, as a block range is not
    ("=LOOKUP(3, HSTACK(A1:A3, C1:C3))", 30),  # down its first column, from its last, as a block range
    ("=MATCH(\"ABC\", E1:E4, 0)", 1),
    ("=MATCH(5, 5, 0)", 1),
    ("=MATCH(Z2, A1:A3, 0)", 2),
    ("=MATCH(4, A1:A3, 0.5)", NA),
    ("=MATCH(4, A1:A3, 2)", 2),
    ("=MATCH(4, A1:A3, -7.9)", NA),
    ("=MATCH(4, A1:A3, 99999999999)", 2),
    ("=MATCH(4, A1:A3, Z1)", NA),
    ("=MATCH(1, A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
    ("=MATCH(4)", Fails("MATCH requires 2 or 3 arguments")),
    ("=MATCH(4, A1:A3, 1, 1)", Fails("MATCH requires 2 or 3 arguments")),
)
def test_match(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=LOOKUP(4, A1:A3, B1:B3)", "three"),
    ("=LOOKUP(4, A1:A3)", 3),
    ("=LOOKUP(4, L1:L3, B1:B3)", "one"),  # the scan stops at 5
    ("=LOOKUP(4, E1:E4, B1:B3)", NA),
    ("=LOOKUP(0, A1:A3, B1:B3)", NA),
    ("=LOOKUP(\"x\", A1:A3, B1:B3)", NA),
    ("=LOOKUP(9, A1:A3, B1:B2)", NA),
    ("=LOOKUP(9, A1:A3, C1:C3)", 50),
    # error values are stepped over, so the idiom finds the last row whose test holds
    ("=LOOKUP(2, 1/(A1:A3<>3), B1:B3)", "five"),
    ("=LOOKUP(2, 1/(A1:A3<5), B1:B3)", "three"),
    ("=LOOKUP(2, 1/(C1:C3=30), A1:A3)", 3),
    ("=LOOKUP(4, A1:A3, B1:B3, 1)", Fails("LOOKUP requires 2 or 3 arguments")),
    ("=LOOKUP(4)", Fails("LOOKUP requires 2 or 3 arguments")),
)
def test_lookup(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    # A block of several rows and columns is searched down its first column (when square or taller than
    # wide) or along its first row (when wider than tall) and answers from its last column or last row;
    # its other cells play no part, texts among them included.
    ("=LOOKUP(4, A1:B3)", "three"),
    ("=LOOKUP(4, A1:C3)", 30),
    ("=LOOKUP(9, A1:C3)", 50),
    ("=LOOKUP(0, A1:C3)", NA),
    ("=LOOKUP(4, G2:I3)", "h"),
    ("=LOOKUP(5, G2:I3)", "i"),
    ("=LOOKUP(4, OFFSET(G2, 0, 0, 2, 3))", "h"),
    ("=LOOKUP(\"banana\", T1:U3)", "yellow"),
    # With a result list only the searched line is taken from the block.
    ("=LOOKUP(4, A1:B3, C1:C3)", 30),
    ("=LOOKUP(4, G2:I3, G3:I3)", "h"),
)
def test_lookup_in_a_block(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=XLOOKUP(3, A1:A3, B1:B3)", "three"),
    ("=XLOOKUP(5, A1:A3, B1:B2)", VALUE),  # the return range is too short
    ("=XLOOKUP(4, A1:A3, B1:B3)", NA),
    ("=XLOOKUP(4, A1:A3, B1:B3, \"none\")", "none"),
    ("=XLOOKUP(4, A1:A3, B1:B3, 1/0)", DIV0),
    ("=XLOOKUP(3, A1:A3, B1:B3, 1+\"x\")", "three"),
    ("=XLOOKUP(4, A1:A3, B1:B3, \"none\", -1)", "three"),
    ("=XLOOKUP(4, A1:A3, B1:B3, \"none\", 1)", "five"),
    ("=XLOOKUP(9, A1:A3, B1:B3, \"none\", 1)", "none"),
    ("=XLOOKUP(1, M1:M3, B1:B3, \"none\", 0, -1)", "five"),
    ("=XLOOKUP(1, M1:M3, B1:B3, \"none\", 0, 1)", "one"),
    ("=XLOOKUP(1, M1:M3, B1:B3, \"none\", 0, 7)", "one"),
    ("=XLOOKUP(Z1, A1:A3, B1:B3, \"none\")", NA),  # an error value to look up is the answer
    ("=XLOOKUP(\"x\", A1:A3, B1:B3, \"none\", 1)", "none"),  # no text to be next to
    ("=XLOOKUP(\"abd\", E1:E3, F1:F3, \"none\", -1)", "first"),  # texts in order: "ABC" is the largest below
    ("=XLOOKUP(Z1, A1:A3, B1:B3, \"none\", -1)", NA),
    ("=XLOOKUP(3, A1:A3, B1:B3, \"none\", 2)", "three"),  # mode 2 without a pattern is exact
    ("=XLOOKUP(\"x\", A1:A3, B1:B3, \"none\", 2)", "none"),
    ("=XLOOKUP(3, A1:A3, B1:B3, \"none\", 3)", VALUE),
    ("=XLOOKUP(3, A1:A3)", Fails("XLOOKUP requires 3 to 6 arguments")),
    ("=XLOOKUP(3, A1:A3, B1:B3, 1, 0, 1, 1)", Fails("XLOOKUP requires 3 to 6 arguments")),
)
def test_xlookup(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=XMATCH(3, A1:A3)", 2),
    ("=XMATCH(2, N1:N3, 1)", 2),  # the earliest of equal candidates
    ("=XMATCH(4, N1:N3, -1)", 2),
    ("=XMATCH(4, N1:N3, -1, -1)", 2),  # the search direction plays no part in modes -1 and 1
    ("=XMATCH(1, M1:M3, 0, -1)", 3),
    ("=XMATCH(4, A1:A3)", NA),
    ("=XMATCH(2, N1:N3, 2)", NA),
    ("=XMATCH(2, N1:N3, 3)", VALUE),
    ("=XMATCH(2)", Fails("XMATCH requires 2 to 4 arguments")),
    ("=XMATCH(2, N1:N3, 0, 1, 1)", Fails("XMATCH requires 2 to 4 arguments")),
)
def test_xmatch(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    # A text holding "*" or "?" is a pattern for the whole text of a text key, without regard to case.
    ("=VLOOKUP(\"ap*\", W1:X7, 2, FALSE)", "pie"),
    ("=VLOOKUP(\"*AN*\", W1:X7, 2, FALSE)", "banana"),
    ("=VLOOKUP(\"b?nana\", W1:X7, 2, 0)", "banana"),
    ("=VLOOKUP(\"äp*\", W1:X7, 2, FALSE)", "äpfel"),  # letters beyond ASCII fold too
    ("=VLOOKUP(\"an*\", W1:X7, 2, FALSE)", NA),  # the whole text must match
    ("=VLOOKUP(\"ban\", W1:X7, 2, FALSE)", NA),  # no pattern: equality
    # Numbers, Booleans and blanks never match a pattern, not even "*".
    ("=VLOOKUP(\"*\", W1:X7, 2, FALSE)", "äpfel"),
    ("=VLOOKUP(\"1*\", W1:X7, 2, FALSE)", NA),
    ("=VLOOKUP(\"T*\", W1:X7, 2, FALSE)", NA),
    ("=VLOOKUP(\"?\", W1:X7, 2, FALSE)", NA),
    # "?" and "*" match themselves too; "~" before one of them (or before "~") makes it plain, as in criteria.
    ("=VLOOKUP(\"x?y\", W1:X7, 2, FALSE)", "literal"),
    ("=VLOOKUP(\"x~?y\", W1:X7, 2, FALSE)", "literal"),
    ("=VLOOKUP(\"x~*\", W1:X7, 2, FALSE)", NA),
    ("=VLOOKUP(\"*~?*\", W1:X7, 2, FALSE)", "literal"),
    ("=MATCH(\"*~?y\", W1:W7, 0)", 7),
    ("=MATCH(\"~*\", W1:W7, 0)", NA),
    ("=XMATCH(\"x~?~y\", W1:W7, 2)", NA),
    ("=XLOOKUP(\"?~??\", W1:W7, X1:X7, \"none\", 2)", "literal"),
    ("=HLOOKUP(\"x~?y\", W7:X7, 1, FALSE)", "x?y"),
    # A column as long as the sheet is searched through its cells: still the first match wins.
    ("=VLOOKUP(\"*p*\", W1:X1048576, 2, FALSE)", "äpfel"),
    ("=VLOOKUP(\"*pie\", W1:X1048576, 2, FALSE)", "pie"),
    ("=VLOOKUP(\"zz*\", W1:X1048576, 2, FALSE)", NA),
    ("=HLOOKUP(\"?\", H1:H5, 5, FALSE)", NA),
    ("=HLOOKUP(\"a*\", H1:H5, 5, FALSE)", "below"),
    # Approximate searches take "*" as a character: "c*" sorts before "cherry".
    ("=VLOOKUP(\"c*\", T1:U3, 2, TRUE)", "yellow"),
    ("=MATCH(\"c*\", T1:T3, 1)", 2),
    ("=MATCH(\"c*\", T1:T3, 0)", 3),
    ("=MATCH(\"*A*\", T1:T3, 0)", 1),
    ("=MATCH(\"?\", W1:W7, 0)", NA),
    # XLOOKUP and XMATCH read patterns in mode 2 only, in either search direction.
    ("=XMATCH(\"c*\", T1:T3)", NA),
    ("=XMATCH(\"c*\", T1:T3, 2)", 3),
    ("=XMATCH(\"*a*\", T1:T3, 2, -1)", 2),
    ("=XMATCH(\"x?y\", W1:W7, 0)", 7),
    ("=XMATCH(\"x*\", W1:W7, 0)", NA),
    ("=XMATCH(123, W1:W7, 2)", 1),
    ("=XLOOKUP(\"?anana\", T1:T3, U1:U3, \"none\", 2)", "yellow"),
    ("=XLOOKUP(\"?anana\", T1:T3, U1:U3, \"none\", 0)", "none"),
)
def test_exact_lookups_read_wildcards(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    # MATCH, XMATCH and XLOOKUP search one row or one column; a block of several of both is #N/A for
    # MATCH and #VALUE! for the others, whether or not the value is in it.
    ("=MATCH(\"first\", E1:F4, 0)", NA),
    ("=MATCH(5, A1:C3, 0)", NA),
    ("=MATCH(5, A1:C3, 1)", NA),
    ("=MATCH(5, OFFSET(A1, 0, 0, 3, 3), 0)", NA),
    ("=MATCH(30, A2:C2, 0)", 3),
    ("=MATCH(5, A1:A3, 0)", 3),
    ("=XMATCH(5, A1:C3)", VALUE),
    ("=XMATCH(5, A1:C3, 1, -1)", VALUE),
    ("=XLOOKUP(5, A1:C3, B1:B3, \"none\")", VALUE),
    ("=XLOOKUP(9, A1:C3, B1:B3, \"none\")", VALUE),
    ("=XLOOKUP(30, A2:C2, A3:C3)", 50),
    ("=XMATCH(30, A2:C2)", 3),
)
def test_lookup_lists_are_one_row_or_column(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=INDEX(A1:C3, 2, 3)", 30),
    ("=INDEX(A1:C3, 2)", REF),  # one index on a table of several rows and columns names no cell
    ("=INDEX(C1:C4, 4)", 2.5),
    ("=INDEX(G2:I2, 2)", 3),  # one index on one row picks the column
    ("=INDEX(G2:I2, 1, 3)", 5),
    # Positions beyond the table are #REF!, a negative one #VALUE!; 0 stands for the whole row or column.
    ("=INDEX(B2:C3, 3, 1)", REF),
    ("=INDEX(G2:I2, 4)", REF),
    ("=INDEX(B2:C3, 0, 1)", ['three', 'five']),
    ("=INDEX(B2:C3, 1, 0)", ['three', 30]),
    ("=INDEX(C3:C3, 0, 0)", 50),
    ("=INDEX(C3:A1, 1, 1)", 1),  # the table is the rectangle, whichever corner is written first
    ("=INDEX(A1:C3, -5, 2)", VALUE),
    ("=INDEX(A1:C3, 4294967295, 1)", REF),
    ("=INDEX(A0:C3, 0, 1)", NAME),
    ("=INDEX(A2:C3, 4294967295, 1)", REF),
    ("=INDEX(B1:C3, 1, 4294967295)", REF),
    ("=INDEX(A1:C3, \"x\", 1)", VALUE),
    ("=INDEX(1/0, 1, 1)", ExcelError("#DIV/0!")),
    ("=INDEX(A1, 1, 1)", 1),
    ("=INDEX(A1:C3)", Fails("INDEX requires 2 or 3 arguments")),
    ("=INDEX(A1:C3, 1, 1, 1)", Fails("INDEX requires 2 or 3 arguments")),
)
def test_index(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=CHOOSE(2, 10, 1/0)", DIV0),
    ("=CHOOSE(1, 10, 1/0)", 10),
    ("=CHOOSE(1, 10, 1+\"x\")", 10),  # the other choices are never evaluated
    ("=CHOOSE(2.9, \"a\", \"b\", \"c\")", "b"),
    ("=CHOOSE(2, 1, 2.5)", 2.5),
    ("=CHOOSE(2, 10, 1+\"x\")", VALUE),
    ("=CHOOSE(2, 10, A1:A3)", [1, 3, 5]),
    ("=CHOOSE(3, 10, 20)", VALUE),
    ("=CHOOSE(0, 10, 20)", VALUE),
    ("=CHOOSE(-1, 10, 20)", VALUE),
    ("=CHOOSE(\"x\", 10, 20)", VALUE),
    ("=CHOOSE(1)", Fails("CHOOSE requires at least 2 arguments")),
)
def test_choose(vm, formula, expected):
    check(vm, formula, expected)


def test_stored_values_are_read_not_recomputed():
    vm = vantrel.Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(2, 1, "=A1+1")
    vm.set_cell(1, 1, 10)  # A2 keeps its stored 2 until recalculated
    vm.set_cell_formula(1, 2, "=MATCH(2, A1:A2, 0)")
    assert vm.get_cell(1, 2) == 2
    vm.set_cell_formula(2, 2, "=INDEX(A1:A2, 2)")
    assert vm.get_cell(2, 2) == 2
