"""Function results as Excel gives them where the engine used to differ: typed texts in AND and OR, argument
checks made before truncating or converting, which error wins, time texts with fields past 59, a blank
looked up descending, Booleans in DATEDIF and the financial functions, elapsed times in TEXT, LOOKUP's and
VLOOKUP's result ranges. Each answer is Excel's, cached in a real workbook or derived from Excel's
documentation (the comment says which). Each table goes through set_cell_formula, the recalculation of a
loaded workbook, and the saved file read back by openpyxl."""
import math

import pytest

from formula_cases import NA, NUM, REF, VALUE, fill, loaded_answers, same, wrong_answers, wrong_cached
from vantrel import ExcelError, Vm

NULL = ExcelError("#NULL!")

# A1:A2 a quartile's list whose second value is a negative quart; C1 TRUE; E1:E5 cash flows with a text, a
# Boolean and an error; F1:F3 three errors, beside G1:G3 (a text first) and J1:J3 (numbers); H1:H3 cash
# flows a year apart on the dates I1:I3; J1:J3 sorted keys with K1:L3 a two-column result; M1 a one-cell
# table; N1:N3 descending texts, O1:O3 descending numbers. Z1 is never written.
SHEET = {
    "A1": 2.2, "A2": -0.1, "C1": True,
    "E1": -0.1, "E2": 2, "E3": "ciao", "E4": True, "E5": NA,
    "F1": NULL, "F2": NUM, "F3": REF, "G1": "x", "G2": 2, "G3": 3,
    "H1": -100, "H2": 110, "H3": 20, "I1": 36526, "I2": 36891, "I3": 37256,
    "J1": 1, "J2": 2, "J3": 3, "K1": "a", "K2": "b", "K3": "c", "L1": "x", "L2": "y", "L3": "z",
    "M1": 1,
    "N1": "c", "N2": "b", "N3": "a", "O1": 5, "O2": 3, "O3": 1,
}


class Near:
    """A float within a relative 1e-9 of a rate found by search."""

    def __init__(self, value):
        self.value = value

    def __repr__(self):
        return f"Near({self.value})"


# The rate that brings H1:H3 to zero: -100 + 110x + 20x^2 = 0 with x = 1 / (1 + rate).
XIRR_RATE = 40 / (math.sqrt(110**2 + 8000) - 110) - 1

LOGIC = [
    # Documented: AND's arguments "must evaluate to logical values ... or be arrays or references that
    # contain logical values", and texts in an array or reference are ignored. So a typed text that is not
    # TRUE or FALSE is #VALUE! (LibreOffice agrees), a text in a referenced cell is passed over, and a
    # reference with no logical value at all is #VALUE!.
    ('=AND(TRUE,"x")', VALUE),
    ('=OR("abc",FALSE)', VALUE),
    ('=XOR(TRUE,"0")', VALUE),
    ('=AND(TRUE,"true")', True),
    ("=AND(TRUE,N1)", True),
    ("=OR(N1:N3)", VALUE),
]

ARGUMENT_CHECKS = [
    # Cached: the quart is checked before it is truncated, so -0.1 is #NUM! though it truncates to 0.
    ("=QUARTILE(A1:A2,A2)", NUM),
    # Documented: a quart above 4 is #NUM!, and one that is no integer is truncated (3.9 is the third).
    ("=QUARTILE.INC(A1:A2,4.5)", NUM),
    ("=QUARTILE(A1:A2,3.9)", 1.625),
    # Cached: a Boolean is #VALUE! to MROUND and GCD, and GCD's #VALUE! wins over the #NUM! of the negative
    # before it. Documented for the others: "if either (any) argument is nonnumeric ... #VALUE!".
    ("=MROUND(C1,0)", VALUE),
    ("=GCD(A2,C1)", VALUE),
    ("=MROUND(5,TRUE)", VALUE),
    ("=LCM(C1,2)", VALUE),
    # Derived: Excel's DATEDIF of TRUE is no #VALUE!; its documentation says nothing of Booleans, so TRUE
    # is day 1, as DAY and the other date-part functions take it (cached there).
    ('=DATEDIF(TRUE,100,"D")', 99),
    # Derived from the documented rule of the Analysis ToolPak functions (a nonnumeric argument is
    # #VALUE!; cached for MROUND and EDATE): XNPV's rate and XIRR's guess refuse a Boolean. A far guess (4,
    # 100) still finds the one rate there is, as Excel's XIRR does from 4.
    ("=XNPV(TRUE,H1:H3,I1:I3)", VALUE),
    ("=XIRR(H1:H3,I1:I3,TRUE)", VALUE),
    ("=XIRR(H1:H3,I1:I3,4)", Near(XIRR_RATE)),
    ("=XIRR(H1:H3,I1:I3,100)", Near(XIRR_RATE)),
]

WHICH_ERROR = [
    # Cached: IRR over -0.1, 2, "ciao", TRUE, #N/A is #VALUE!. Texts and truth values are passed over
    # (documented, and cached over -0.1, 2, 0, 4, 5, a blank, "ciao", TRUE: 19.1051096186), so the #VALUE!
    # is the #N/A's: an error value among IRR's values is #VALUE!.
    ("=IRR(E1:E5)", VALUE),
    # Cached: COVARIANCE.P with #NULL!, #NUM!, #REF! in its first list, numbers beside, is #NUM!: #NULL!
    # gives way to the next error. Cached too: an error paired with a text is the answer, so the #NULL!
    # beside the text in G1 counts, and gives way.
    ("=COVARIANCE.P(F1:F3,G1:G3)", NUM),
    ("=COVARIANCE.S(F1:F3,G1:G3)", NUM),
    ("=COVARIANCE.P(F1:F3,J1:J3)", NUM),
]

TIME_TEXTS = [
    # Cached: TEXT of the text 0:59:99 as "#.#####" is .04212, so a number read wherever one is taken
    # carries minutes and seconds past 59 (1:00:39, and 1:75 is 2:15), as TIMEVALUE does.
    ('=TIMEVALUE("0:59:99")', 3639 / 86400),
    ('=TIMEVALUE("1:75")', 8100 / 86400),
    ('=VALUE("0:59:99")', 3639 / 86400),
    ('="0:59:99"+0', 3639 / 86400),
    # Excel's answer for 23:59. differs from minutes and seconds. Derived: a point with no digits after it
    # ends the number as in "5.", so no fraction of a second makes 23:59. minutes and seconds: it is 23:59.
    ('=TIMEVALUE("23:59.")', 1439 / 1440),
    ('="23:59."+0', 1439 / 1440),
]

LOOKUPS = [
    # Cached: MATCH -1 of a blank is 1 over 0..4 and #N/A over texts: the blank is the number 0, which no
    # text matches, and an equal element ends the scan. Over descending numbers the last one not below 0.
    ("=MATCH(Z1,N1:N3,-1)", NA),
    ("=MATCH(Z1,O1:O3,-1)", 3),
    # Cached: a result range of two columns is #N/A (documented: "only one row or column").
    ("=LOOKUP(2,J1:J3,K1:L3)", NA),
    # Excel's error kind for a one-cell table differs from #REF!. Derived: the search comes first, so a
    # value the table does not hold is #N/A whatever the column; documented: a value found, with a column
    # past the table, is #REF!.
    ("=VLOOKUP(0,M1,2)", NA),
    ("=VLOOKUP(2,M1,2,FALSE)", NA),
    ("=VLOOKUP(1,M1,2,FALSE)", REF),
]

TEXTS = [
    # Cached (kept from before): [h] of -1 is -24. Derived: elapsed counts need no calendar, so [h] writes a
    # day past 9999-12-31; minutes beside them are a time of day, which a negative number or a day past the
    # calendar has not (#VALUE!, as Excel's TEXT of a negative [h]:mm is).
    ('=TEXT(-1,"[h]")', "-24"),
    ('=TEXT(2958466,"[h]")', "71003184"),
    ('=TEXT(-0.5,"[h]:m")', VALUE),
    ('=TEXT(2958466,"[h]:mm")', VALUE),
]

GROUPS = {"logic": LOGIC, "argument checks": ARGUMENT_CHECKS, "which error": WHICH_ERROR,
          "time texts": TIME_TEXTS, "lookups": LOOKUPS, "texts": TEXTS}
ALL = [case for cases in GROUPS.values() for case in cases]
RESULT = (100, 26)  # Z100, away from the sheet's values


def matches(got, expected):
    if isinstance(expected, Near):
        return type(got) is float and got == pytest.approx(expected.value, rel=1e-9)
    return same(got, expected)


@pytest.fixture(scope="module")
def vm():
    return fill(Vm(), SHEET)


@pytest.mark.parametrize("group", GROUPS)
def test_set_cell_formula_gives_excels_answers(vm, group):
    assert wrong_answers(vm, GROUPS[group], RESULT, matches) == []


def test_recalculate_of_a_loaded_workbook_and_the_saved_file(tmp_path):
    computed, saved = loaded_answers(tmp_path, SHEET, [formula for formula, _ in ALL])
    assert [(f, got, e) for (f, e), got in zip(ALL, computed) if not matches(got, e)] == []
    assert wrong_cached(saved, ALL, matches) == []
