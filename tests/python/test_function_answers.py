"""Function results as Excel gives them in real workbooks: criteria that match numeric texts and error
values, SUBTOTAL and AGGREGATE leaving out hidden rows and nested subtotals, which error wins, the numbers
Excel reads from texts and Booleans, errors passed on by the date functions, blank lookup values and
blanks in approximate lookups, argument checks, TEXT, SEARCH's escapes. Each table goes through
set_cell_formula, the recalculation of a loaded workbook, and the saved file read back by openpyxl."""
import datetime

import openpyxl
import pytest

from formula_cases import (DIV0, NA, NUM, REF, VALUE, cell as address, fill, loaded_answers, same, wrong_answers,
                           wrong_cached)
from vantrel import ExcelError, Vm, load_workbook

NAME = ExcelError("#NAME?")

# A: numeric texts beside numbers; B: values to sum beside them; C/D: errors for the which-error-wins
# cases; E: cash flows; F: sorted keys with gaps; G: the values beside them; H: negative keys after a gap;
# K: numbers to rank; M: a mode; P/Q and R1:T2 small lookup tables; U/V and W/X cash flows and their
# dates. Z1 is never written.
SHEET = {
    "A1": "00123", "A2": "123", "A3": 123, "A4": 5, "A5": "5", "A6": 5.0, "A7": True, "A8": VALUE,
    "A9": "1/1/2000", "A10": 36526,
    **{f"B{r}": r for r in range(1, 11)},
    "C1": 1, "C2": DIV0, "D1": NA, "D2": 2,
    "E1": -100, "E2": VALUE, "E3": 110,
    "F1": 1, "F3": 3, "F6": 5, "F7": 7,
    "G1": "one", "G2": "two", "G3": "three", "G4": "four", "G5": "five", "G6": "six", "G7": "seven",
    "H2": -3, "H3": -1,
    "K1": 1, "K2": VALUE, "K3": 3,
    "M1": 2, "M2": 2, "M3": 3,
    "P1": 0, "P2": 1, "Q1": "a", "Q2": "e", "R1": 1, "T1": 3, "R2": "a", "S2": "b", "T2": "c",
    "U1": -100, "U2": 110, "V1": 36526, "V2": 36891,
    "W1": -100, "W2": True, "W3": 110, "X1": 36526, "X2": 36600, "X3": 36891,
}

CRITERIA = [
    # A number asked for without an operator, or with "=", also matches the texts that read as it.
    ('=COUNTIF(A1:A3,"123")', 3),
    ('=COUNTIF(A4:A7,"5")', 3),
    ("=COUNTIF(A4:A7,5)", 3),
    ('=COUNTIF(A4:A7,"=5")', 3),
    ('=SUMIF(A1:A3,"123",B1:B3)', 6),
    ('=COUNTIF(A9:A10,"1/1/2000")', 2),
    # Comparisons select numbers only.
    ('=COUNTIF(A1:A7,">4")', 3),
    ('=COUNTIFS(A1:A7,"<=123",B1:B7,">3")', 2),
    # An error value as the criterion selects the cells holding that error.
    ("=COUNTIF(A1:A8,A8)", 1),
    ("=COUNTIF(A1:A8,NA())", 0),
    ('=COUNTIF(A1:A8,"#VALUE!")', 1),
]

WHICH_ERROR = [
    # The scalar argument's error first, then the ranges in order.
    ("=LARGE(K1:K3,D1)", NA),
    ("=SMALL(K1:K3,D1)", NA),
    ("=PERCENTILE(K1:K3,D1)", NA),
    ("=QUARTILE(K1:K3,D1)", NA),
    ("=LARGE(K1:K3,1)", VALUE),
    ("=COVARIANCE.P(C1:C2,D1:D2)", DIV0),
    ("=COVARIANCE.S(D1:D2,C1:C2)", NA),
    ("=IRR(E1:E3,D1)", NA),
    ("=SUMPRODUCT(C1:C2,D1:D2)", DIV0),
    ("=LOOKUP(1,P2:P2,C1:C1)", 1),
]

CONVERSIONS = [
    ('=ABS("1/1/2000")', 36526),
    ('=TEXT("1987-08-26","#.00")', "32015.00"),
    ('=SQRT("16")', 4.0),
    # Two time fields with a fraction of a second are minutes, past 59 too, and seconds.
    ('=TIMEVALUE("75:30.5")', 4530.5 / 86400),
    ('=TIMEVALUE("1:30")', 5400 / 86400),
    ('=TIMEVALUE("1:75")', 0.09375),  # TIMEVALUE carries minutes past 59: 2:15
    ("=DAY(TRUE)", 1),
    ("=MONTH(TRUE)", 1),
    ("=YEAR(FALSE)", 1900),
    ("=HOUR(TRUE)", 0),
    ("=WEEKDAY(TRUE)", 1),
    ("=EDATE(366,FALSE)", VALUE),
    ("=EOMONTH(366,TRUE)", VALUE),
    ("=EDATE(TRUE,1)", VALUE),
    # Values typed as arguments count where they convert, and AND and OR take a typed text only as TRUE or
    # FALSE; a reference counts its numbers only.
    ("=COUNT(1,TRUE)", 2),
    ('=COUNT(1,TRUE,"3","x",A7)', 3),
    ('=AND(TRUE,"0")', VALUE),
    ('=OR(FALSE,"x")', VALUE),
    ('=MODE.SNGL(M1:M3,"")', 2),
]

DATE_ERRORS = [
    ("=DATEVALUE(NA())", NA),
    ("=TIMEVALUE(1/0)", DIV0),
    ('=DATEDIF(NA(),1,"D")', NA),
    ("=DATEDIF(1,2,A8)", VALUE),
    ("=YEAR(NA())", NA),
    ("=EDATE(1/0,1)", DIV0),
    ("=WEEKDAY(D1)", NA),
    ("=WEEKNUM(A8)", VALUE),
    ("=ISOWEEKNUM(NA())", NA),
]

LOOKUPS = [
    # A blank lookup value is the number 0.
    ("=LOOKUP(Z1,P1:P2,Q1:Q2)", "a"),
    ("=MATCH(Z1,P1:P2)", 1),
    ("=VLOOKUP(Z1,P1:Q2,2)", "a"),
    ("=HLOOKUP(Z1,P1:Q2,2)", 1),
    # Approximate searches step over blanks.
    ("=VLOOKUP(4,F1:G7,2)", "three"),
    ("=VLOOKUP(6,F1:G7,2,TRUE)", "six"),
    ("=VLOOKUP(100,F1:G7,2)", "seven"),
    ("=VLOOKUP(4,F1:G1048576,2)", "three"),
    ("=MATCH(4,F1:F7)", 3),
    ("=MATCH(-2,H1:H3)", 2),
    ("=LOOKUP(6,F1:F7,G1:G7)", "six"),
    ("=HLOOKUP(2,R1:T2,2)", "a"),
]

ARGUMENT_CHECKS = [
    ("=PERCENTILE(K1:K1,1.5)", NUM),
    ("=QUARTILE(K1:K1,5)", NUM),
    ("=GCD(Z1)", VALUE),
    ("=LCM(Z1,2)", VALUE),
    ("=MROUND(Z1,-2)", 0),
    ("=RANDBETWEEN(TRUE,5)", VALUE),
    ("=XNPV(0,U1:U2,V1:V2)", NUM),
    ("=XIRR(W1:W3,X1:X3)", VALUE),
    ("=XIRR(U1:U2,V1:V2,-1)", NUM),
    ("=WEEKNUM(0)", 0),
    ("=WEEKNUM(Z1)", 0),
    ("=INDEX(A1:C2,2)", REF),
    ("=INDEX(A1:C2,2,2)", 2),
    ("=A0", NAME),
    ('=DATEDIF(8,1987,"YD")', 153),
    ('=NUMBERVALUE("(2.500,27)",",",".")', -2500.27),
    ('=NUMBERVALUE("5%%")', 0.0005),
    ('=NUMBERVALUE(" 1 000 ")', 1000),
]

TEXTS = [
    ('=TEXT(-1,"[h]")', "-24"),
    ('=TEXT(-0.5,"[h]:mm")', VALUE),
    ('=TEXT(-1,"h")', VALUE),
    ('=TEXT(45296,"mmmmmm")', "January"),
    ('=TEXT(45296,"mmmmm")', "J"),
    ('=TEXT(2958466,"yyyy")', VALUE),
    ('=TEXT(2958465,"yyyy")', "9999"),
    ('=TEXT(1,"0;0;0;@;0")', VALUE),
    ('=TEXT(1,"[Red")', VALUE),
    ('=TEXT(1,"0\\")', VALUE),
    ('=SEARCH("~?","what?")', 5),
    ('=SEARCH("~*","a*b")', 2),
    ('=SEARCH("a~~b","xa~b")', 2),
    ('=SEARCH("?~?","what?")', 4),
    # FIND reads no wildcards at all, so "~" is a character like any other.
    ('=FIND("~?","what?")', VALUE),
    ('=FIND("~","a~b")', 2),
]

GROUPS = {"criteria": CRITERIA, "which error": WHICH_ERROR, "conversions": CONVERSIONS,
          "date errors": DATE_ERRORS, "lookups": LOOKUPS, "argument checks": ARGUMENT_CHECKS, "texts": TEXTS}
ALL = [case for cases in GROUPS.values() for case in cases]
RESULT = (100, 26)  # Z100, away from the sheet's values


@pytest.fixture(scope="module")
def vm():
    return fill(Vm(), SHEET)


@pytest.mark.parametrize("group", GROUPS)
def test_set_cell_formula_gives_excels_answers(vm, group):
    assert wrong_answers(vm, GROUPS[group], RESULT) == []


def test_recalculate_of_a_loaded_workbook_and_the_saved_file(tmp_path):
    computed, saved = loaded_answers(tmp_path, SHEET, [formula for formula, _ in ALL])
    assert [(f, got, e) for (f, e), got in zip(ALL, computed) if not same(got, e)] == []
    assert wrong_cached(saved, ALL) == []


# SUBTOTAL and AGGREGATE -------------------------------------------------------------------------------------

# A1:B8 an autofilter (header row 1) keeping the rows whose B is "x"; rows 9 and 10 lie below it, row 10
# hidden by hand; A11 a subtotal of its own, which the others leave out.
VALUES = {2: 1, 3: 2, 4: 4, 5: 8, 6: 16, 7: 32, 8: 64, 9: 128, 10: 256}
KEYS = {2: "x", 3: "y", 4: "x", 5: "y", 6: "x", 7: "x", 8: "x"}
FILTERED = [3, 5]
BY_HAND = [10]
NESTED = "=SUBTOTAL(9,A2:A3)"  # 1: row 3 is filtered
# C1:C3: subtotals in any letter case and inside a larger formula are nested; a text naming one is not.
CALLS = {"C1": "=subtotal(9,A2)", "C2": '=LEN("SUBTOTAL(")', "C3": "=1+AGGREGATE(9,4,A2)"}
VISIBLE = sum(v for r, v in VALUES.items() if r not in FILTERED + BY_HAND)
UNFILTERED = sum(v for r, v in VALUES.items() if r not in FILTERED)

SUBTOTALS = [
    # 1 to 11 leave out the rows the filter hides, 101 to 111 the rows hidden by hand too; all of them
    # leave out the nested subtotal in A11.
    ("=SUBTOTAL(9,A2:A11)", UNFILTERED),
    ("=SUBTOTAL(109,A2:A11)", VISIBLE),
    ("=SUBTOTAL(109,A1:A1048576)", VISIBLE),
    ("=SUBTOTAL(2,A2:A11)", 7),
    ("=SUBTOTAL(103,A2:A11)", 6),
    ("=SUBTOTAL(3,B1:B11)", 6),
    ("=SUBTOTAL(4,A2:A11)", 256),
    ("=SUBTOTAL(104,A2:A11)", 128),
    ("=SUBTOTAL(1,A2:A8)", 117 / 5),
    ("=SUBTOTAL(9,A2:A3,A11,5)", 6),
    ("=SUBTOTAL(9,A11)", 0),
    ("=SUBTOTAL(12,A2:A11)", VALUE),
    ("=SUBTOTAL(9,C1:C3)", 9),
    # AGGREGATE: options 0 to 3 leave out nested subtotals, 1, 3, 5 and 7 every hidden row.
    ("=AGGREGATE(9,4,A2:A11)", sum(VALUES.values()) + 1),
    ("=AGGREGATE(9,0,A2:A11)", sum(VALUES.values())),
    ("=AGGREGATE(9,5,A2:A11)", VISIBLE + 1),
    ("=AGGREGATE(9,1,A2:A11)", VISIBLE),
    ("=AGGREGATE(14,3,A2:A11,1)", 128),
    ("=AGGREGATE(3,5,A2:A11)", 7),
]


def subtotal_vm():
    vm = Vm()
    for row, value in VALUES.items():
        vm.set_cell(row, 1, value)
    for row, key in KEYS.items():
        vm.set_cell(row, 2, key)
    vm.set_cell(1, 1, "n")
    vm.set_cell(1, 2, "k")
    vm.add_autofilter("A1:B8")
    vm.set_equality_filter(1, ["x"])
    for row in BY_HAND:
        vm.set_row_hidden(row)
    vm.set_cell_formula(11, 1, NESTED)
    for where, formula in CALLS.items():
        vm.set_cell_formula(*address(where), formula)
    return vm


def test_subtotal_leaves_out_filtered_and_hidden_rows_and_nested_subtotals():
    vm = subtotal_vm()
    assert vm.hidden_rows() == sorted(FILTERED + BY_HAND)
    wrong = []
    for formula, expected in SUBTOTALS:
        vm.set_cell_formula(*RESULT, formula)
        if not same(vm.get_cell(*RESULT), expected):
            wrong.append((formula, vm.get_cell(*RESULT), expected))
    assert wrong == []


def test_subtotal_follows_rows_shown_again():
    vm = subtotal_vm()
    vm.remove_autofilter()  # shows the filtered rows; row 10 stays hidden
    vm.set_cell_formula(*RESULT, "=SUBTOTAL(109,A2:A10)")
    assert vm.get_cell(*RESULT) == sum(VALUES.values()) - 256
    vm.set_row_hidden(10, False)
    vm.recalculate()
    assert vm.get_cell(*RESULT) == sum(VALUES.values())


def test_subtotal_in_a_loaded_workbook_with_a_filter_and_the_saved_file(tmp_path):
    source = str(tmp_path / "subtotals.xlsx")
    wb = openpyxl.Workbook()
    sheet = wb.active
    sheet["A1"], sheet["B1"] = "n", "k"
    for row, value in VALUES.items():
        sheet.cell(row, 1, value)
    for row, key in KEYS.items():
        sheet.cell(row, 2, key)
    sheet.auto_filter.ref = "A1:B8"
    sheet.auto_filter.add_filter_column(1, ["x"])
    for row in FILTERED + BY_HAND:
        sheet.row_dimensions[row].hidden = True
    sheet["A11"] = NESTED
    for where, formula in CALLS.items():
        sheet[where] = formula
    for k, (formula, _) in enumerate(SUBTOTALS):
        sheet.cell(200 + k, 4, formula)  # outside column A, which a whole-column range would make circular
    wb.save(source)

    vm = load_workbook(source)
    vm.recalculate()
    wrong = [(f, vm.get_cell(200 + k, 4), e) for k, (f, e) in enumerate(SUBTOTALS)
             if not same(vm.get_cell(200 + k, 4), e)]
    assert wrong == []
    saved = str(tmp_path / "results.xlsx")
    vm.save_workbook(saved)
    values = openpyxl.load_workbook(saved, data_only=True).active
    for k, (formula, expected) in enumerate(SUBTOTALS):
        got = values.cell(200 + k, 4)
        if isinstance(expected, ExcelError):
            assert (got.data_type, got.value) == ("e", expected.code), formula
        else:
            assert same(got.value, expected), (formula, got.value)


# Answers Excel caches in real workbooks, each over a small sheet of its own ------------------------------

NULL = ExcelError("#NULL!")
VOWELS = {"A1": "a", "A2": "e", "A3": "i", "A4": "o", "A5": "u"}
KEYS_0_TO_4 = {f"A{r}": r - 1 for r in range(1, 6)}
TWO_COLUMNS = {"A1": 1, "A2": 2, "A3": 3, "B1": 1, "B2": 2, "B3": 3,
               "C1": "c1", "C2": "c2", "C3": "c3", "D1": "d1", "D2": "d2", "D3": "d3"}
ERRORS_BESIDE_NUMBERS = {"A1": NULL, "A2": NUM, "A3": REF, "B1": 1, "B2": 2, "B3": 3}
# Pairs (1, 2), (2, 4), (3, 6) among a text, a truth value and a blank on either side.
PAIRS_DROPPED = {"A1": 1, "A2": "x", "A3": 2, "A4": 3, "B1": 2, "B2": 9, "B3": 4, "B4": 6, "B5": True}
TEXT_BESIDE_ERROR = {"A1": "x", "A2": 1, "A3": 2, "A4": 3, "B1": VALUE, "B2": 3, "B3": 5, "B4": 4}
BLANK_BESIDE_ERROR = {"A2": 1, "A3": 2, "A4": 3, "B1": NA, "B2": 3, "B3": 5, "B4": 4}

CACHED = [
    # A time text with minutes or seconds past 59 reads as a number wherever one is taken, as TIMEVALUE
    # reads it: 0:59:99 is 1:00:39.
    ({"A1": "0:59:99"}, '=TEXT(A1,"#.#####")', ".04212"),
    ({"A1": "0:59:99"}, "=VALUE(A1)", 3639 / 86400),
    ({"A1": "1:75"}, "=A1*24", 2.25),
    ({"A1": "1/1/2000 0:59:99"}, "=DATEVALUE(A1)", datetime.date(2000, 1, 1)),
    # MATCH -1 takes a blank as 0, and stops at an equal element.
    (KEYS_0_TO_4, "=MATCH(C1,A1:A5,-1)", 1),
    (VOWELS, "=MATCH(C1,A1:A5,-1)", NA),
    ({"A1": 5, "A2": 3, "A3": 3, "A4": 1}, "=MATCH(3,A1:A4,-1)", 2),
    # SWITCH: a blank is the number 0, matched by 0 and another blank, never by FALSE or the empty text;
    # the empty text still matches itself.
    ({"F3": False}, '=SWITCH(F3,G3,"match")', NA),
    ({"F3": 0}, '=SWITCH(F3,G3,"match")', "match"),
    ({}, '=SWITCH(F3,"","match")', NA),
    ({}, '=SWITCH("",F3,"match")', NA),
    ({}, '=SWITCH(F3,G3,"match")', "match"),
    ({}, '=SWITCH("","","match")', "match"),
    # A comma after no placeholder is written as it stands.
    ({}, '=TEXT(1234567890,"0,## ## ,##")', "1,234,56 7,8 ,90"),
    ({}, '=TEXT(1234,",0")', ",1234"),
    ({}, '=TEXT(1234,"#,##0")', "1,234"),
    ({}, '=TEXT(1234567,"0,,")', "1"),
    # NUMBERVALUE: the default group separator gives way to a decimal comma; an empty separator is #VALUE!.
    ({}, '=NUMBERVALUE("(2500,27E+6%)%",",")', -250027),
    ({}, '=NUMBERVALUE("1","2",C1)', VALUE),
    ({}, '=NUMBERVALUE("1,5",",",",")', VALUE),
    # Paired lists: #NULL! gives way to the next error of its list.
    (ERRORS_BESIDE_NUMBERS, "=COVARIANCE.P(A1:A3,B1:B3)", NUM),
    ({"A1": NULL, "A2": 1, "B1": 1, "B2": DIV0}, "=COVARIANCE.P(A1:A2,B1:B2)", NULL),
    # A text, a truth value or a blank drops its pair, and an error value beside one is still the answer
    # (Excel's cached COVARIANCE.P of a text paired with #VALUE! is #VALUE!).
    *[(values, f"={name}(A1:A5,B1:B5)", expected)
      for name in ("CORREL", "COVAR", "COVARIANCE.P", "COVARIANCE.S")
      for values, expected in ((TEXT_BESIDE_ERROR, VALUE), (BLANK_BESIDE_ERROR, NA),
                               ({**BLANK_BESIDE_ERROR, "A1": True}, NA))],
    (PAIRS_DROPPED, "=COVARIANCE.P(A1:A5,B1:B5)", 4 / 3),
    (PAIRS_DROPPED, "=COVARIANCE.P(B1:B5,A1:A5)", 4 / 3),
    # LOOKUP's result range must be one row or one column.
    (TWO_COLUMNS, "=LOOKUP(2,A1:B3,C1:D3)", NA),
    (TWO_COLUMNS, "=LOOKUP(2,A1:B3,D1:D3)", "d2"),
    # The table's search comes before its index: a value not found is #N/A whatever the index.
    ({}, "=VLOOKUP(B1,B1,B1,3)", NA),
    ({"B1": 0}, "=VLOOKUP(B1,B1,B1,3)", VALUE),
]


@pytest.mark.parametrize(("values", "formula", "expected"), CACHED)
def test_answers_excel_caches(values, formula, expected):
    vm = fill(Vm(), values)
    vm.set_cell_formula(*RESULT, formula)
    assert same(vm.get_cell(*RESULT), expected)


# Time texts, read by one rule wherever a formula takes a number: the first field keeps its whole days, and
# the last may run past 59 (up to 9999) only where the fields before it are in range (an hour under 24,
# minutes under 60). Excel's cached TEXT(A1,"#.#####") over each is the text itself or the number shown;
# TIMEVALUE keeps the time of day, and DATEVALUE the whole days a time beside a date runs past (derived:
# both read the one serial the text stands for).
TIME_TEXTS = [
    ("60:99", None, None),
    ("24:99", None, None),
    ("23:60:9999", None, None),
    ("60:9999.012345", None, None),
    ("23:99", 23 * 3600 + 99 * 60, "1.02708"),
    ("23:9999", 23 * 3600 + 9999 * 60, "7.90208"),
    ("23:59:9999", 23 * 3600 + 59 * 60 + 9999, "1.11503"),
    ("0:59:99", 59 * 60 + 99, ".04212"),
    ("1:75", 3600 + 75 * 60, ".09375"),
    ("25:00", 25 * 3600, "1.04167"),
    ("48:30", 48 * 3600 + 30 * 60, "2.02083"),
    ("59:99.5", 59 * 60 + 99.5, ".04212"),
    ("75:30.5", 75 * 60 + 30.5, ".05244"),
]


@pytest.mark.parametrize(("text", "seconds", "shown"), TIME_TEXTS, ids=[case[0] for case in TIME_TEXTS])
def test_time_texts_read_by_one_rule(text, seconds, shown):
    vm = fill(Vm(), {"A1": text})
    number = VALUE if seconds is None else seconds / 86400
    day = VALUE if seconds is None else datetime.date(2000, 1, 1) + datetime.timedelta(days=seconds // 86400)
    expected = {
        "=A1+0": number,
        "=VALUE(A1)": number,
        '=TEXT(A1,"#.#####")': text if shown is None else shown,
        "=TIMEVALUE(A1)": VALUE if seconds is None else seconds % 86400 / 86400,
        '=DATEVALUE("1/1/2000 "&A1)': day,
    }
    got = {}
    for formula in expected:
        vm.set_cell_formula(*RESULT, formula)
        got[formula] = vm.get_cell(*RESULT)
    assert [(f, got[f], e) for f, e in expected.items() if not same(got[f], e)] == []


# Excel's cached IRR over -0.1, 2, 0, 4, 5, a blank, "ciao", TRUE is 19.1051096186: a reference's texts,
# truth values and blanks are passed over, as documented for IRR, MIRR and NPV, and its zeros count.
# Row 28 holds the numbers alone.
FLOWS = {"C27": -0.1, "D27": 2, "E27": 0, "F27": 4, "G27": 5, "I27": "ciao", "J27": True,
         "C28": -0.1, "D28": 2, "E28": 0, "F28": 4, "G28": 5}


def test_cash_flows_pass_over_texts_truth_values_and_blanks():
    vm = fill(Vm(), FLOWS)

    def value_of(formula):
        vm.set_cell_formula(*RESULT, formula)
        return vm.get_cell(*RESULT)

    assert value_of("=IRR(C27:J27)") == pytest.approx(19.1051096186, abs=5e-11)
    for formula in ("=IRR({})", "=MIRR({},0.1,0.12)", "=NPV(0.1,{})"):
        over_range = value_of(formula.format("C27:J27"))
        assert type(over_range) is float and over_range == value_of(formula.format("C28:G28")), formula
    # An error value among IRR's values is #VALUE! (cached over -0.1, 2, "ciao", TRUE, #N/A).
    vm.set_cell(27, 8, NA)
    assert same(value_of("=IRR(C27:J27)"), VALUE)
