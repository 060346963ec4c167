"""Criteria and the conditional aggregates through set_cell_formula: the criterion grammar, how values of
each kind match, the pairing of ranges of different lengths, result types and the failures."""
import pytest

import vantrel
from formula_cases import Fails, cases, check, fill
from vantrel import ExcelError

# A: mixed values for matching (A4 blank); B: numbers beside A; C: texts for wildcards; D: sums for C;
# E1:E3 three blanks; F: booleans; G: numeric texts; H1:H3 a shorter criteria column; I: texts holding
# wildcard characters, and a 0; J: a number and a text that reads as the same fraction.
SHEET = {
    "A1": 1, "A3": "x", "A5": 5, "A6": 5.0, "A7": "5", "A8": "", "A9": 7.5, "A10": ExcelError("#N/A"),
    "B1": 10, "B2": 20, "B3": 30, "B4": 40, "B5": 50, "B6": 60, "B7": 70, "B8": 80, "B9": 90, "B10": 100,
    "C1": "Apple", "C2": "apricot", "C3": "banana", "C4": "ÄPFEL", "C5": "äpfel", "C6": 15, "C7": "~tilde",
    "C8": "=5", "C9": "a", "C10": "APPLE",
    "D1": 1, "D2": 2, "D3": 4, "D4": 8, "D5": 16, "D6": 32, "D7": 64, "D8": 128, "D9": 256, "D10": 512,
    "F1": True, "F2": False, "F3": True,
    "G1": "7", "G2": "x", "G3": 2.5, "G4": 0.5,
    "H1": "k", "H2": "k", "H3": "k",
    "I1": "2*3", "I2": "why?", "I3": "2x3", "I4": "a~b", "I5": 0,
    "J1": 1.5, "J2": "1 1/2",
}
NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


COUNTIF_CASES = (
    # A number (or a date) compares with numbers only: blanks, Booleans and texts never match, numeric
    # texts but under equality; "<>" is the one operator that also selects values of every other kind.
    ('=COUNTIF(A1:A3, ">-1")', 1),
    ('=COUNTIF(G1:G4, ">1")', 1),
    ('=COUNTIF(G1:G2, "<>5")', 2),
    ('=COUNTIF(A1:A9, "<>5")', 7),
    ('=COUNTIF(F1:F3, ">0")', 0),
    ('=COUNTIF(A1:A10, ">")', 0),
    ('=COUNTIF(A1:A10, "<")', 0),
    # "=" alone selects blank cells, "<>" alone every other, the empty criterion blanks and empty texts.
    ('=COUNTIF(A1:A10, "=")', 2),
    ('=COUNTIF(A1:A10, "<>")', 8),
    ('=COUNTIF(A1:A10, "")', 3),
    # Equality, with or without "=": numbers against numbers and the texts that read as them, text without
    # regard to ASCII case.
    ('=COUNTIF(A1:A10, "5")', 3),
    # The operand reads as a typed entry: percents, currency, thousands and parentheses are numbers;
    # inf and nan are texts.
    ('=COUNTIF(G1:G4, "50%")', 1),
    ('=COUNTIF(G1:G4, "<=50%")', 1),
    ('=COUNTIF(B1:B10, ">$50")', 5),
    ('=COUNTIF(B1:B10, "<1,000")', 10),
    ('=COUNTIF(D1:D10, "<(1)")', 0),
    ('=SUMIF(D1:D10, ">=1e2")', 896),
    ('=COUNTIF(B1:B10, "<inf")', 0),
    ('=COUNTIF(B1:B10, "<>nan")', 10),
    # A fraction as typed: the text of the same fraction reads as that number too.
    ('=COUNTIF(J1:J2, "1 1/2")', 2),
    ('=COUNTIF(J1:J2, ">1 1/4")', 1),
    ('=COUNTIF(A1:A10, "=5")', 3),
    ("=COUNTIF(A1:A10, 5)", 3),
    ('=COUNTIF(C1:C10, "APPLE")', 2),
    ('=COUNTIF(C1:C10, "=apple")', 2),
    ('=COUNTIF(C1:C10, "äpfel")', 2),  # letter case aside, for every letter
    ('=COUNTIF(C1:C10, "=5")', 0),
    # A text operand orders texts only.
    ('=COUNTIF(A1:A10, ">abc")', 1),
    # in Excel's text order: accented letters beside their letter, punctuation ("=5", "~tilde") before letters
    ('=COUNTIF(C1:C10, "<b")', 8),
    # TRUE and FALSE select Booleans, and order them FALSE before TRUE; an error text selects that error.
    ('=COUNTIF(F1:F3, "true")', 2),
    ("=COUNTIF(F1:F3, TRUE)", 2),
    ('=COUNTIF(F1:F3, "<=TRUE")', 3),
    ('=COUNTIF(F1:F3, "<TRUE")', 1),
    ('=COUNTIF(F1:F3, "<>FALSE")', 2),
    ('=COUNTIF(A1:A10, "#N/A")', 1),
    ('=COUNTIF(A1:A10, "<>#N/A")', 9),
    # A reference to a blank cell asks for the number 0, which blanks are not.
    ("=COUNTIF(I1:I6, Z99)", 1),
    # An error value as the criterion selects that error.
    ("=COUNTIF(A1:A10, NA())", 1),
    ("=COUNTIFS(A1:A10, \"<>\", B1:B10, 1/0)", 0),
    # Wildcards match texts only, the empty text included; "~" makes "*", "?" and "~" plain characters.
    ('=COUNTIF(A1:A10, "*")', 3),
    ('=COUNTIF(C1:C10, "?")', 1),
    ('=COUNTIF(C1:C10, "a*")', 4),
    ('=COUNTIF(C1:C10, "ä*")', 2),
    ('=COUNTIF(C1:C10, "1*")', 0),
    ('=COUNTIF(C1:C10, "~*")', 0),
    ('=COUNTIF(C1:C10, "~~*")', 1),
    ('=COUNTIF(I1:I4, "2~*3")', 1),
    ('=COUNTIF(I1:I4, "2?3")', 2),
    ('=COUNTIF(I1:I4, "*~?")', 1),
    ('=COUNTIF(I1:I4, "a~~b")', 1),
    ('=COUNTIF(C1:C10, "*p*e")', 2),
    ('=COUNTIF(C1:C10, "a?r*")', 1),
    ('=COUNTIF(C1:C10, "<>a*")', 6),
    ('=COUNTIF(C1:C10, "=a*")', 4),
    ('=COUNTIF(C1:C10, "*an*an*")', 1),
    ('=COUNTIF(C1:C10, "*ana*ana")', 0),
)


@cases(*COUNTIF_CASES)
def test_countif_criteria(vm, formula, expected):
    check(vm, formula, expected)


AGGREGATE_CASES = (
    # The sum and average ranges add their numbers only: texts, Booleans and blanks are passed over.
    ('=SUMIF(C1:C10, "a*", D1:D10)', 1 + 2 + 256 + 512),
    ('=SUMIF(F1:F3, TRUE)', 0),
    ('=SUMIF(G1:G4, ">0")', 3),
    ('=SUMIF(G3:G4, ">0")', 3),
    ('=SUMIF(A1:A9, "<>x", A1:A9)', 18.5),
    ('=SUMIF(C1:C10, "zzz", D1:D10)', 0),
    ('=AVERAGEIF(B1:B10, ">20", D1:D10)', 127.5),
    ("=AVERAGEIF(G3:G4, \">0\")", 1.5),
    # Nothing to average is #DIV/0!; nothing to compare gives 0.
    ('=AVERAGEIF(E1:E3, "")', DIV0),
    ('=AVERAGEIF(C1:C3, "zzz")', DIV0),
    ('=AVERAGEIF(C1:C3, "a*")', DIV0),
    ('=AVERAGEIFS(C1:C3, B1:B3, ">0")', DIV0),
    ('=MAXIFS(F1:F3, B1:B3, ">0")', 0),
    ('=MINIFS(C1:C3, B1:B3, ">0")', 0),
    # An error value in a selected cell of the target is the answer; one in a cell not selected is not.
    ('=SUMIF(A1:A10, "<>x", A1:A10)', NA),
    ('=SUMIFS(A1:A10, B1:B10, ">90")', NA),
    ('=SUMIFS(A1:A10, B1:B10, "<90")', 11),
    ('=AVERAGEIF(B1:B10, ">90", A1:A10)', NA),
    ('=MAXIFS(A1:A10, B1:B10, ">0")', NA),
    ('=MINIFS(A1:A10, B1:B10, "<100")', 1),
    # The multi-criteria functions narrow one selection pair by pair.
    ('=SUMIFS(D1:D10, B1:B10, ">20", B1:B10, "<=60")', 4 + 8 + 16 + 32),
    ('=COUNTIFS(B1:B10, ">20", C1:C10, "a*")', 2),
    ('=COUNTIFS(B1:B10, ">0")', 10),
    ('=AVERAGEIFS(D1:D10, B1:B10, ">=50")', 168.0),
    ('=MAXIFS(B1:B10, C1:C10, "a*")', 100),
    ('=MINIFS(B1:B10, C1:C10, "a*")', 10),
    ('=MAXIFS(G3:G4, G1:G2, "*")', 2.5),
)


@cases(*AGGREGATE_CASES)
def test_conditional_aggregates(vm, formula, expected):
    check(vm, formula, expected)


SHAPE_CASES = (
    # The multi-criteria functions take ranges of one shape only.
    ('=SUMIFS(D1:D10, H1:H3, "k")', VALUE),
    ('=COUNTIFS(B1:B10, ">0", H1:H3, "k")', VALUE),
    ('=AVERAGEIFS(D1:D10, H1:H3, "k")', VALUE),
    ('=MAXIFS(D1:D10, H1:H3, "k")', VALUE),
    ('=SUMIFS(D1:D2, B1:B10, ">0")', VALUE),
    ('=COUNTIFS(B1:B10, ">0", C1:D5, "a*")', VALUE),
    # SUMIF and AVERAGEIF read their sum range from its first cell, in the criteria range's shape.
    ('=SUMIF(A1:A3, ">-1", B1:B2)', 10),
    ('=SUMIF(A1:A3, ">-1", B1)', 10),
    ('=SUMIF(B1:B3, ">15", D5:D6)', 32 + 64),
    ('=AVERAGEIF(B1:B3, ">15", D5:D9)', 48.0),
)


@cases(*SHAPE_CASES)
def test_ranges_of_another_shape(vm, formula, expected):
    check(vm, formula, expected)


CRITERIA_ARRAY_CASES = (
    # An array of criteria gives one answer per criterion, in the criteria's rows and columns.
    ("=COUNTIF(C1:C10, C1:C3)", [2, 1, 1]),
    ("=SUM(COUNTIF(C1:C10, C1:C3))", 4),
    ("=COUNTIF(A1:A3, B1:B3)", [0, 0, 0]),
    ("=COUNTIF(A1:A10, SEQUENCE(1, 5))", [1, 0, 0, 0, 3]),
    ("=INDEX(COUNTIF(A1:A10, SEQUENCE(1, 5)), 1, 5)", 3),
    ("=INDEX(COUNTIF(C1:C10, C1:C3), 3, 1)", 1),
    ("=SUMIF(C1:C10, C1:C2, D1:D10)", [513, 2]),
    ("=AVERAGEIF(C1:C10, C1:C2, D1:D10)", [256.5, 2.0]),
    ('=COUNTIFS(B1:B10, ">20", C1:C10, C1:C3)', [1, 0, 1]),
    ("=SUMIFS(D1:D10, B1:B10, SEQUENCE(2, 1, 50, 20))", [16, 64]),
    ("=COUNTIFS(C1:C10, C1:C2, B1:B10, SEQUENCE(1, 2, 10, 90))", [1, 1, 0, 0]),
    ("=MAXIFS(B1:B10, C1:C10, C1:C2)", [100, 20]),
    ("=MINIFS(B1:B10, C1:C10, C1:C2)", [10, 20]),
)


@cases(*CRITERIA_ARRAY_CASES)
def test_an_array_of_criteria(vm, formula, expected):
    check(vm, formula, expected)


def test_a_criteria_range_where_one_value_is_taken_gives_the_cell_of_the_formulas_row(vm):
    vm.run('Sub m()\nRange("Z2").Formula = "=COUNTIF(C1:C10, C1:C3)"\nEnd Sub', "m")  # intersects, as a file's does
    assert vm.get_cell(2, 26) == 1


@cases(
    ("=SUMIF(A1:A3)", Fails("SUMIF requires 2 or 3 arguments")),
    ("=COUNTIF(A1:A3)", Fails("COUNTIF requires 2 arguments")),
    ("=AVERAGEIF(A1)", Fails("AVERAGEIF requires 2 or 3 arguments")),
    ("=SUMIFS(A1:A3, B1:B3, 1, C1:C3)", Fails("SUMIFS requires sum_range then pairs of (range,criteria)")),
    ("=COUNTIFS(A1:A3)", Fails("COUNTIFS requires pairs of (range,criteria)")),
    ("=AVERAGEIFS(A1:A3, B1:B3)", Fails("AVERAGEIFS requires avg_range then pairs")),
    ("=MAXIFS(A1:A3, B1:B3)", Fails("MAXIFS requires max_range then pairs")),
    ("=MINIFS(A1:A3, B1:B3)", Fails("MINIFS requires min_range then pairs")),
    ("=COUNTIF(A1:A1000001, 1)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
    ("=SUMIFS(A1:A3, B1:B1000001, 1/0)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
    ("=SUMIF(A1:A10, 1/0)", 0),
    ("=IFERROR(AVERAGEIF(C1:C3, \"zzz\"), -1)", -1),
)
def test_failures(vm, formula, expected):
    check(vm, formula, expected)


def test_whole_totals_are_integers_and_others_floats():
    vm = fill(vantrel.Vm(), {"A1": 1.5, "A2": 1.5, "A3": 0.5, "B1": 2, "B2": 4})
    check(vm, '=SUMIF(A1:A3, ">1")', 3)
    check(vm, '=SUMIF(A1:A3, "<1")', 0.5)
    check(vm, '=AVERAGEIF(B1:B2, ">0")', 3.0)
    check(vm, '=MAXIFS(A1:A3, B1:B3, "")', 0.5)


def test_a_recalculation_pass_gives_every_case_the_same_value():
    # A pass reads long ranges along a listing of the sheet's columns and lets formulas share what a
    # criterion selected; every formula of the tables, recalculated together (many sharing ranges and
    # criteria), must still give what it gives alone.
    vm = fill(vantrel.Vm(), SHEET)
    formulas = [(f, e) for f, e in COUNTIF_CASES + AGGREGATE_CASES + SHAPE_CASES if not isinstance(e, Fails)]
    for row, (formula, _) in enumerate(formulas, start=1):
        vm.set_cell_formula(row, 26, formula)
    vm.recalculate()
    got = [vm.get_cell(row, 26) for row in range(1, len(formulas) + 1)]
    assert [(f, type(g), g) for (f, _), g in zip(formulas, got)] == [(f, type(e), e) for f, e in formulas]


def test_a_recalculation_pass_reads_values_that_change_in_it_or_between_passes():
    # B holds formulas over A, recalculated in the same pass before the aggregates that read B; A is
    # plain values, changed between passes. Ranges run past the stored cells (blanks count for "").
    vm = vantrel.Vm()
    for row in range(1, 41):
        vm.set_cell(row, 1, row)
        vm.set_cell_formula(row, 2, f"=A{row}*2")
    aggregates = ['=COUNTIFS(B1:B100, ">40")', '=COUNTIFS(B1:B100, ">40", A1:A100, "<35")',
                  '=SUMIFS(A1:A100, B1:B100, ">40")', '=COUNTIF(A1:A100, ">30")', '=COUNTIF(A1:A100, "")',
                  '=SUMIF(A1:A100, ">30", B1:B100)']
    for row, formula in enumerate(aggregates, start=1):
        vm.set_cell_formula(row, 4, formula)
        vm.set_cell_formula(row, 5, formula)
    vm.recalculate()
    expected = [20, 14, sum(range(21, 41)), 10, 60, 2 * sum(range(31, 41))]
    assert [vm.get_cell(row, col) for row in range(1, 7) for col in (4, 5)] == [v for v in expected for _ in "DE"]

    for row in range(1, 11):
        vm.set_cell(row, 1, row + 100)
    vm.recalculate()
    expected = [30, 14, sum(range(21, 41)) + sum(range(101, 111)), 20, 60,
                2 * (sum(range(31, 41)) + sum(range(101, 111)))]
    assert [vm.get_cell(row, col) for row in range(1, 7) for col in (4, 5)] == [v for v in expected for _ in "DE"]


@pytest.mark.parametrize("formula", ['=SUMIF(A1:A3, ">0", B1)', '=AVERAGEIF(A1:A3, ">0", B1:B2)'])
def test_a_recalculation_pass_evaluates_the_cells_a_sum_range_reaches_past_its_text_first(formula):
    # C1 comes first row by row; the sum range reaches B3, a formula evaluated in the same pass.
    vm = vantrel.Vm()
    for row in range(1, 4):
        vm.set_cell(row, 1, row)
    vm.set_cell_formula(1, 3, formula)
    vm.set_cell_formula(3, 2, "=A3*100")
    vm.set_cell(3, 1, 5)
    vm.recalculate()
    assert (vm.get_cell(3, 2), vm.get_cell(1, 3)) == (500, 500)


@pytest.mark.parametrize("formula, expected", [
    ('=COUNTIF(A1:A300, "")', 150),
    ('=SUMIFS(B1:B300, A1:A300, "")', sum(range(2, 301, 2))),
    ('=SUMIFS(A1:A300, B1:B300, ">100")', sum(range(101, 300, 2))),
    ('=COUNTIFS(A1:A300, ">200", B1:B300, "<=250")', 25),
    ('=SUMIFS(A2:A300, B1:B299, ">=200")', sum(range(201, 300, 2))),
    ("=COUNTA(A1:A300)", 150),
    ("=COUNTBLANK(A1:A305)", 155),
    ("=AVERAGE(A1:A300)", 150.0),
], ids=lambda case: case if isinstance(case, str) else None)
def test_a_recalculation_pass_reads_long_ranges_with_gaps(formula, expected):
    # A holds its row number on odd rows only, B on every row: blocks of a long range start at stored and
    # blank cells alike. The formula is written on every row of D so that most copies run once the pass
    # reads ranges along its column listing.
    vm = vantrel.Vm()
    for row in range(1, 301):
        if row % 2 == 1:
            vm.set_cell(row, 1, row)
        vm.set_cell(row, 2, row)
        vm.set_cell_formula(row, 4, formula)
    vm.recalculate()
    assert {vm.get_cell(row, 4) for row in range(1, 301)} == {expected}
