"""Database functions through set_cell_formula: the order of the argument checks, field names and
numbers, criteria rows (and, or, unknown fields, blank rows), DGET's own matching and its results."""
import pytest

import vantrel
from formula_cases import Fails, cases, check, fill
from vantrel import ExcelError

REF = ExcelError("#REF!")
VALUE = ExcelError("#VALUE!")
NUM = ExcelError("#NUM!")
DIV0 = ExcelError("#DIV/0!")

# A1:C4 the people database. Criteria blocks beside it:
# E1:E2 City=Paris; G1 a header without rows; H1:H2 a blank criteria row;
# I1:J3 (City=Paris and Age>30) or City=Rome; K1:L3 Weight (unknown) in row 2, Name=Ann in row 3;
# M1:M2 Age>=30; N1:N2 Name<>abc; O1:O2 name=bob; P1:P2 City=P*; P3:P4 City=R?me.
# Q1:Q7 a field of mixed kinds with R1:R2 selecting every record; S1:S3 a field without numbers, T1:T2.
# U1:W3 duplicate headers K, K, V; X1:X2 k=2; Y1:Y2 selects every record.
# Z1:AD2 City criteria texts Par, =Par, =Paris, R and =R*.
SHEET = {
    "A1": "Name", "B1": "Age", "C1": "City",
    "A2": "Ann", "B2": 25, "C2": "Paris",
    "A3": "Bob", "B3": 30, "C3": "Rome",
    "A4": "Cy", "B4": 35, "C4": "Paris",
    "E1": "City", "E2": "Paris",
    "G1": "City",
    "H1": "City",
    "I1": "City", "J1": "Age", "I2": "Paris", "J2": ">30", "I3": "Rome",
    "K1": "Weight", "L1": "Name", "K2": "5", "L3": "Ann",
    "M1": "Age", "M2": ">=30",
    "N1": "Name", "N2": "<>abc",
    "O1": "name", "O2": "bob",
    "P1": "City", "P2": "P*", "P3": "City", "P4": "R?me",
    "Q1": "F", "Q2": 1, "Q3": 2.5, "Q5": True, "Q6": "3",
    "R1": "F",
    "S1": "T", "S2": "a", "S3": True,
    "T1": "T",
    "U1": "K", "V1": "K", "W1": "V", "U2": 1, "V2": 2, "W2": 10, "U3": 2, "V3": 5, "W3": 20,
    "X1": "k", "X2": 2,
    "Y1": "V",
    "Z1": "City", "Z2": "Par", "AA1": "City", "AA2": "=Par", "AB1": "City", "AB2": "=Paris", "AC1": "City", "AC2": "R",
    "AD1": "City", "AD2": "=R*",
}


@pytest.fixture(scope="module")
def vm():
    vm = fill(vantrel.Vm(), SHEET)
    vm.set_cell_formula(4, 17, "=DATE(2024, 1, 5)")  # Q4 a date
    return vm


@cases(
    ("=DSUM(A1:C4)", Fails("DSUM requires 3 arguments")),
    ("=DGET(A1:C4, 1, E1:E2, 1)", Fails("DGET requires 3 arguments")),
    # A database or criteria that is no range, or a field that names no column, is #VALUE!; an error value
    # as the field is the answer.
    ('=DSUM(A1, "Age", E1:E2)', VALUE),
    ('=DMAX(1/0, "Age", E1:E2)', VALUE),
    ("=DSUM(A1:C4, 0, E1:E2)", VALUE),
    ("=DCOUNT(A1:C4, -0.5, E1:E2)", VALUE),
    ("=DSUM(A1:C4, TRUE, E1:E2)", VALUE),
    ("=DSUM(A1:C4, 1/0, E1:E2)", DIV0),
    ("=DSUM(A1:C4, H2, E1:E2)", VALUE),
    ('=DAVERAGE(A1:C4, "Height", E1:E2)', VALUE),
    ('=DSUM(A1:C4, " age", E1:E2)', VALUE),
    ("=DSUM(A1:C4, A1:A2, E1:E2)", VALUE),  # no crossing with the formula's row
    # A field beyond the database is #REF! before the criteria argument is looked at.
    ("=DSUM(A1:C4, 4, E1:E2)", REF),
    ("=DGET(A1:C4, 4, 1)", REF),
    ("=DSUM(A1:C4, 2, E1)", VALUE),
    ("=DSUM(A1:C4, 2, 1)", VALUE),
)
def test_checks_in_order(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    # Field by name (ASCII case ignored) or by number, a Float truncated.
    ('=DSUM(A1:C4, "age", E1:E2)', 60),
    ("=DSUM(A1:C4, 2, E1:E2)", 60),
    ("=DSUM(A1:C4, 2.9, E1:E2)", 60),
    # No criteria rows select nothing; a blank criteria row selects all.
    ("=DCOUNTA(A1:C4, 1, G1:G1)", 0),
    ("=DGET(A1:C4, 1, G1:G1)", VALUE),
    ("=DSUM(A1:C4, 2, H1:H2)", 90),
    ("=DCOUNTA(A1:C4, 1, H1:H2)", 3),
    # Rows are alternatives, criteria within a row all apply.
    ("=DSUM(A1:C4, 2, I1:J3)", 65),
    ("=DSUM(A1:C4, 2, I1:J2)", 35),
    # A row naming an unknown field selects nothing; other rows still select.
    ("=DSUM(A1:C4, 2, K1:L3)", 25),
    ("=DCOUNT(A1:C4, 2, K1:L2)", 0),
    ("=DMAX(A1:C4, 2, E1:E2)", 35),
    ("=DMIN(A1:C4, 2, E1:E2)", 25),
    ("=DMAX(A1:C4, 1, E1:E2)", 0),
    ("=DAVERAGE(A1:C4, 2, E1:E2)", 30.0),
    ("=DAVERAGE(A1:C4, 2, M1:M2)", 32.5),
    ("=DCOUNT(A1:C4, 1, M1:M2)", 0),
    ("=DCOUNTA(A1:C4, 1, M1:M2)", 2),
    # A range written from another corner is the same range.
    ("=DCOUNTA(C4:A1, 1, H2:H1)", 3),
    ("=DSUM(A4:C1, 2, J2:I1)", 35),
)
def test_selection_and_aggregates(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=DGET(A1:C4, 1, M1:M2)", NUM),
    ("=DGET(A1:C4, 1, N1:N2)", NUM),
    ('=DGET(A1:C4, "City", O1:O2)', "Rome"),
    ("=DGET(A1:C4, 2, P1:P2)", NUM),
    ("=DGET(A1:C4, 2, P3:P4)", 30),
    ("=DGET(A1:C4, 1, I1:J2)", "Cy"),
    ('=DGET(A1:C4, "age", K1:L3)', 25),
)
def test_dget(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    # Integers, Floats and the date (its serial 45296, as Excel) count as numbers; text and TRUE do not;
    # DCOUNTA counts every stored value.
    ("=DCOUNT(Q1:Q7, 1, R1:R2)", 3),
    ("=DCOUNTA(Q1:Q7, 1, R1:R2)", 5),
    ("=DSUM(Q1:Q7, 1, R1:R2)", 45299.5),
    ("=DAVERAGE(S1:S3, 1, T1:T2)", DIV0),
    ("=DSUM(S1:S3, 1, T1:T2)", 0),
    ("=DMIN(S1:S3, 1, T1:T2)", 0),
    # Duplicate headers: criteria of the six shared functions meet the rightmost column, DGET's the
    # leftmost, and a field name resolves to the leftmost everywhere.
    ("=DSUM(U1:W3, 3, X1:X2)", 10),
    ("=DGET(U1:W3, 3, X1:X2)", 20),
    ('=DSUM(U1:W3, "K", Y1:Y2)', 3),
)
def test_value_kinds_and_duplicate_headers(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    # Text criteria ask that the value begin with them, as Excel's database criteria do; "=" asks for all of it.
    ("=DSUM(A1:C4, 2, Z1:Z2)", 60),
    ("=DSUM(A1:C4, 2, AA1:AA2)", 0),
    ("=DSUM(A1:C4, 2, AB1:AB2)", 60),
    ("=DCOUNTA(A1:C4, 1, AC1:AC2)", 1),
    ("=DGET(A1:C4, 1, AC1:AC2)", "Bob"),
    ("=DGET(A1:C4, 1, Z1:Z2)", NUM),
    ("=DGET(A1:C4, 1, AA1:AA2)", VALUE),
    ("=DGET(A1:C4, 2, AB1:AB2)", NUM),
    ("=DGET(A1:C4, 1, AD1:AD2)", "Bob"),
    ("=DSUM(A1:C4, 2, AD1:AD2)", 30),
)
def test_text_criteria_begin_the_value(vm, formula, expected):
    check(vm, formula, expected)


def test_dget_text_criteria():
    # A number asked for without an operator also meets the text that reads as it: two records meet "5".
    vm = fill(vantrel.Vm(), {"A1": "v", "A2": "5", "A3": 5.0, "A4": "x", "B1": "v", "B2": "5",
                             "C1": "v", "C2": "<>5", "D1": "v", "D2": "X", "E1": "v", "E2": 5,
                             "F1": "v", "F2": ">4"})
    check(vm, "=DGET(A1:A4, 1, B1:B2)", NUM)
    check(vm, "=DGET(A1:A4, 1, D1:D2)", "x")
    check(vm, "=DGET(A1:A4, 1, E1:E2)", NUM)
    check(vm, "=DGET(A1:A4, 1, F1:F2)", 5.0)
    # "<>5": only the number 5.0 is not met; the text 5 and x are.
    check(vm, "=DGET(A1:A4, 1, C1:C2)", NUM)


@cases(
    # Ranges of whole columns are read through the cells stored in them, never position by position (the
    # whole sheet holds 17 billion positions; these stop at the column before the formula's own, whose cell
    # would be a cycle). A criteria range with blank rows selects every record.
    ('=DSUM(A1:C1048576, "Age", E1:E1048576)', 90),
    ("=DSUM(A1:CU1048576, 2, A1:CU1048576)", 90),
    ('=DCOUNTA(A1:C1048576, "City", E1:E2)', 2),
    ('=DMAX(A1:C1048576, "Age", I1:J3)', 35),
    ("=DGET(A1:C1048576, 1, E1:E1048576)", NUM),
    ('=DGET(A1:C1048576, "Age", O1:O2)', 30),
    ("=DGET(A1:CU1048576, 1, I1:J2)", "Cy"),
    ("=DGET(A1:C4, 1, A1:CU1048576)", NUM),
)
def test_whole_columns(vm, formula, expected):
    check(vm, formula, expected)


def test_dget_blank_records():
    # Records without a stored cell are alike: one that meets the criteria is the answer, two are #NUM!.
    vm = fill(vantrel.Vm(), {"A1": "Name", "B1": "City", "A2": "Ann", "B2": "Rome", "D1": "City", "D2": "="})
    check(vm, "=DGET(A1:B3, 1, D1:D2)", 0)
    check(vm, "=DGET(A1:B4, 1, D1:D2)", NUM)
    check(vm, "=DGET(A1:B1048576, 1, D1:D1048576)", NUM)


@pytest.mark.parametrize(
    "formula, expected",
    [
        # Ranges reaching the grid's edge are read through their stored cells.
        ('=DSUM(B1:XFD3, "Age", A1:A2)', 30),
        ("=DGET(B1:XFD3, 1, A1:A2)", "ann"),
        ('=DSUM(B1:C1048576, "Age", A1:A2)', 30),
        ('=DGET(B1:C1048576, "Name", A1:A2)', "ann"),
        ("=DCOUNTA(B1:CU1048576, 1, A1:A1048576)", 2),
    ],
)
def test_ranges_to_the_grids_edge(formula, expected):
    vm = fill(vantrel.Vm(), {"A1": "Age", "A2": ">26", "B1": "Name", "C1": "Age", "B2": "ann", "C2": 30,
                             "B3": "bob", "C3": 25})
    check(vm, formula, expected)
