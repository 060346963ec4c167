"""Criteria, conditional aggregates, database, logical and dynamic-array functions give the answers Excel
documents: criteria compare like with like and read "=", "<>" and the "~" escapes (in the exact lookups too),
FILTER and SWITCH compare as the = operator does (save that SWITCH's blank is no Boolean), AND, OR and XOR
pass over texts and blanks of references, UNIQUE and SORTBY read every argument, and what Excel answers with
an error value is that value. Each case goes through set_cell_formula, recalculate of a loaded workbook, and
the saved file read back by openpyxl."""
import openpyxl
import pytest

from formula_cases import DIV0, NA, VALUE, cell as address, fill, same
from vantrel import ExcelError, Vm, load_workbook


# A1:A15 values of every kind to select (A2 never written, A6 the empty text); B the numbers beside them;
# C1:C3 an error among numbers; F1:H5 a database with criteria in J to O; P logic inputs; R and S rows to
# filter (S2 never written, S3 the empty text); U texts with repeats; V to X data and two sort keys. Z1 is
# never written.
SHEET = {
    "A1": 1, "A3": "x", "A4": 5, "A5": "5", "A6": "", "A7": True, "A8": False, "A9": "2*3", "A10": "why?",
    "A11": "a~b", "A12": 0, "A13": "DONE", "A14": "done", "A15": NA,
    **{f"B{r}": 10 * r for r in range(1, 16)},
    "C1": 1, "C2": DIV0, "C3": 3,
    "F1": "Name", "G1": "Age", "H1": "Status",
    "F2": "Ann", "G2": 25, "H2": "DONE",
    "F3": "Bob", "G3": 30, "H3": "open",
    "F4": "Cy", "G4": 35, "H4": "done",
    "F5": "Dee", "G5": 20, "H5": NA,
    "J1": "Status", "J2": "=done", "K1": "Name", "K2": "a*", "L1": "Age", "L2": ">32",
    "N1": "Status", "N2": "<>done",
    "P1": 2, "P2": "1", "P3": "ciao",
    "R1": "r1", "R2": "r2", "R3": "r3", "S1": "k", "S3": "",
    "U1": "a", "U2": "b", "U3": "A", "U4": "c",
    "V1": "n1", "V2": "n2", "V3": "n3", "W1": 2, "W2": 1, "W3": 2, "X1": 1, "X2": 5, "X3": 3,
}

CRITERIA = [
    # Wildcards match texts only (the empty text too); comparisons with a number select numbers only.
    ('=COUNTIF(A1:A15,"*")', 8),
    ('=COUNTIF(A1:A15,"<5")', 2),
    ('=COUNTIF(A1:A15,">=0")', 3),
    # "=5" and "=DONE" are equality, without regard to case ("=5" also selects the text "5"); "=" selects
    # blanks, "<>" every other value.
    ('=COUNTIF(A1:A15,"=5")', 2),
    ('=COUNTIF(A1:A15,"=DONE")', 2),
    ('=COUNTIF(A1:A15,"=")', 1),
    ('=COUNTIF(A1:A15,"<>")', 14),
    # A reference to a blank cell is the number 0; "<=TRUE" compares Booleans.
    ("=COUNTIF(A1:A15,Z1)", 1),
    ('=COUNTIF(A1:A15,"<=TRUE")', 2),
    # "~" makes "*", "?" and "~" plain characters.
    ('=COUNTIF(A1:A15,"2~*3")', 1),
    ('=COUNTIF(A1:A15,"*~?")', 1),
    ('=COUNTIF(A1:A15,"a~~b")', 1),
    ('=SUMIF(A1:A15,"done",B1:B15)', 270),
    ('=AVERAGEIF(A1:A15,"<5",B1:B15)', 65.0),
    ('=AVERAGEIFS(B1:B15,A1:A15,"*~?")', 100.0),
    ('=MAXIFS(B1:B15,A1:A15,"*")', 140),
    ('=MINIFS(B1:B15,A1:A15,">0")', 10),
    ('=COUNTIFS(A1:A15,"<>",B1:B15,">100")', 5),
    ('=SUMIFS(B1:B15,A1:A15,"<>*o*",A1:A15,"?*")', 30 + 50 + 90 + 100 + 110),
    # The database functions read criteria alike; a text without operator asks for a beginning.
    ('=DCOUNTA(F1:H5,"Name",J1:J2)', 2),
    ('=DSUM(F1:H5,"Age",K1:K2)', 25),
    ('=DGET(F1:H5,"Name",L1:L2)', "Cy"),
    ('=DAVERAGE(F1:H5,"Age",N1:N2)', 25.0),
    # The same escapes in the exact-match lookups.
    ('=MATCH("2~*3",A1:A15,0)', 9),
    ('=VLOOKUP("why~?",A1:B15,2,FALSE)', 100),
    ('=XMATCH("a~~b",A1:A15,2)', 11),
    ('=XLOOKUP("2~*?",A1:A15,B1:B15,"none",2)', 90),
    ('=XLOOKUP("2~*??",A1:A15,B1:B15,"none",2)', "none"),
    ('=HLOOKUP("why~?",A10:B11,2,FALSE)', "a~b"),
]

COMPARISONS = [
    # A blank equals "" and 0 (and FALSE) to the = operator, but SWITCH takes it as 0; texts compare without
    # regard to case.
    ('=SWITCH(Z1,"","blank","other")', "other"),
    ('=SWITCH(Z1,1,"one",0,"zero")', "zero"),
    ('=SWITCH(A13,A14,"same","other")', "same"),
    ('=FILTER(R1:R3,S1:S3<>"")', "r1"),
    ('=FILTER(R1:R3,S1:S3="")', ["r2", "r3"]),
    ('=FILTER(R1:R3,S1:S3="K")', "r1"),
    ('=FILTER(R1:R3,(S1:S3="")*(R1:R3<>"R2"))', "r3"),
]

LOGIC = [
    # Texts and blanks of references are passed over; a text typed as an argument must read as a Boolean.
    ("=AND(P1,P2)", True),
    ("=OR(P3,FALSE)", False),
    ("=OR(Z1)", VALUE),
    ("=XOR(P1:P3,TRUE)", False),
    ('=AND("TRUE",P1)', True),
    ('=OR("ciao")', VALUE),
    ("=AND(A7:A8)", False),
    ("=OR(A13:A15)", NA),
]

ARGUMENTS = [
    ("=UNIQUE(U1:U4,FALSE,TRUE)", ["b", "c"]),
    ("=UNIQUE(U1:U4)", ["a", "b", "c"]),
    ("=SORTBY(V1:V3,W1:W3,1,X1:X3,-1)", ["n2", "n3", "n1"]),
    ("=SORTBY(V1:V3,W1:W3,1,X1:X3,1)", ["n2", "n1", "n3"]),
    ("=SORTBY(V1:V3,W1:W3,1,X1:X2)", VALUE),
    ('=UNIQUE(U1:U4,FALSE,"maybe")', VALUE),
]

ERRORS = [
    ('=AVERAGEIF(A1:A15,"zzz",B1:B15)', DIV0),
    ('=AVERAGEIFS(B1:B15,A1:A15,"zzz")', DIV0),
    ("=IFS(FALSE,1)", NA),
    ('=SWITCH(3,1,"a",2,"b")', NA),
    ('=SUMIF(A1:A3,"<>x",C1:C3)', DIV0),
    ('=SUMIF(A1:A3,"x",C1:C3)', 3),
    ("=SUMIF(A1:A15,NA())", NA),
    ("=COUNTIF(A1:A15,1/0)", 0),
    ("=COUNTIF(A1:A15,A15)", 1),
    ('=MAXIFS(C1:C3,A1:A3,"<>x")', DIV0),
    ('=SUMIFS(B1:B15,A1:A10,"x")', VALUE),
    ('=DSUM(F1:H5,"Height",J1:J2)', VALUE),
    ('=DMAX(F1:H5,"Status",N1:N2)', NA),
    ('=FILTER(R1:R3,S1:S2="k")', VALUE),
    ('=IFERROR(AVERAGEIF(A1:A15,"zzz",B1:B15),-1)', -1),
]

GROUPS = {"criteria": CRITERIA, "comparisons": COMPARISONS, "logic": LOGIC, "arguments": ARGUMENTS,
          "errors": ERRORS}
ALL = [case for cases in GROUPS.values() for case in cases]
RESULT = (100, 26)  # Z100, away from the sheet's values


@pytest.fixture(scope="module")
def vm():
    return fill(Vm(), SHEET)


@pytest.mark.parametrize("group", GROUPS)
def test_set_cell_formula_gives_excels_answers(vm, group):
    wrong = []
    for formula, expected in GROUPS[group]:
        vm.set_cell_formula(*RESULT, formula)
        if not same(vm.get_cell(*RESULT), expected):
            wrong.append((formula, vm.get_cell(*RESULT), expected))
    assert wrong == []


def test_recalculate_of_a_loaded_workbook_and_the_saved_file(tmp_path):
    # openpyxl writes the sheet and every formula without cached values; only the pass computes them. The
    # values openpyxl would not write as they are (the empty text, error values, a text beginning with "=")
    # are set once the file is loaded.
    def written_later(value):
        return isinstance(value, ExcelError) or (isinstance(value, str) and value[:1] in ("", "="))

    source = str(tmp_path / "cases.xlsx")
    wb = openpyxl.Workbook()
    for where, value in SHEET.items():
        if not written_later(value):
            wb.active[where] = value
    for k, (formula, _) in enumerate(ALL):
        wb.active.cell(200 + k, 1, formula)
    wb.save(source)
    vm = load_workbook(source)
    for where, value in SHEET.items():
        if written_later(value):
            vm.set_cell(*address(where), value)
    vm.recalculate()
    # An ordinary formula of a file shows the first element of an array answer, as Excel shows it.
    first = [(f, e[0] if isinstance(e, list) else e) for f, e in ALL]
    wrong = [(f, vm.get_cell(200 + k, 1)) for k, (f, e) in enumerate(first) if not same(vm.get_cell(200 + k, 1), e)]
    assert wrong == []

    saved = str(tmp_path / "results.xlsx")
    vm.save_workbook(saved)
    values = openpyxl.load_workbook(saved, data_only=True).active
    for k, (formula, expected) in enumerate(ALL):
        if isinstance(expected, list):
            continue  # an array result is saved as its formula alone
        cell = values.cell(200 + k, 1)
        if isinstance(expected, ExcelError):
            assert (cell.data_type, cell.value) == ("e", expected.code), formula
        else:
            assert same(cell.value, expected), (formula, cell.value)
