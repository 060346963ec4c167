"""Automatic calculation in macros: a read after writes recalculates only what the writes affect, and
every value read or left in a cell is the one a whole recalculation before each statement gives."""
import pytest

from vantrel import Vm, load_workbook

from package_files import worksheet, write_xlsx
from vba_helpers import sub

# Formulas set before the run, by sheet: (row, col, text). Values 1..5 stand in A1:A5 of both sheets.
CHAIN = {"sheet1": [(1, 2, "=A1*2"), (1, 3, "=B1+1"), (1, 4, "=C1*C1"), (2, 2, "=A2+100")]}
RANGES = {"sheet1": [(1, 2, "=SUM(A1:A5)"), (2, 2, "=B1/COUNT(A1:A5)"), (3, 2, "=MAX(A4:A5)+B2"),
                     (1, 3, "=SUMIF(A1:A5, \">2\", D1)"), (2, 3, "=SUM(A1:Z1)"), (3, 3, "=SUM(A1:A1000)")]}
SHEETS = {"sheet1": [(1, 2, "=A1+A2")], "data": [(1, 2, "=A1*10"), (2, 2, "=B1+A2")]}
UNKNOWN = {"sheet1": [(1, 2, "=INDIRECT(\"A\" & C1)"), (2, 2, "=OFFSET(A1, C1, 0)"), (3, 2, "=B1+B2"),
                      (1, 3, "=A5-3"), (4, 2, "=INDEX(A1:A5, C1)+B3")]}
ARRAYS = {"sheet1": [(1, 2, "=A1:A3*2"), (1, 3, "=SUM(A1:A5*A1:A5)"), (2, 3, "=B1+1"),
                     (1, 4, "=SUMPRODUCT(A1:A3, A3:A5)")]}
CYCLE = {"sheet1": [(1, 2, "=C1+A1"), (1, 3, "=B1"), (1, 4, "=B1+A1+1")]}
# B1 spills as many rows as A1 says, C1 reads the cells of its extent; D1 spills down to D3 unless E3's
# value or F1's number blocks it; G1 reads D2.
SPILLS = {"sheet1": [(1, 2, "=SEQUENCE(A1)*10"), (1, 3, "=SUM(B2:B4)"), (2, 3, "=B3+1"),
                     (1, 4, "=SEQUENCE(3, F1 + 1)"), (1, 7, "=D2*2"), (2, 7, "=COUNT(B1:B6)")]}

CASES = {
    "chain": (CHAIN, 'Range("A1").Value = 3\nd = Range("D1").Value\nc = Range("C1").Value\nb2 = Range("B2").Value'),
    "chain in a loop": (CHAIN, "For i = 1 To 20\nCells(1, 1).Value = i\ns = s + Cells(1, 4).Value\nNext i"),
    "write then read unrelated": (CHAIN, 'Range("A2").Value = 7\nd = Range("D1").Value\nb2 = Range("B2").Value'),
    "formula cell overwritten": (CHAIN, 'Range("B1").Value = 10\nd = Range("D1").Value\nRange("A1").Value = 2\n'
                                 'd2 = Range("D1").Value'),
    "ranges": (RANGES, "For i = 1 To 5\nCells(i, 1).Value = i * i\nb = b & Range(\"B3\").Value & \",\"\n"
               "c = c & Range(\"C1\").Value & Range(\"C3\").Value & \",\"\nNext i"),
    "resized sum range": (RANGES, 'Range("D4").Value = 100\nc = Range("C1").Value\nRange("E1").Value = 9\n'
                          'c2 = Range("C2").Value'),
    "area and multi-area writes": (RANGES, 'Range("A1:A3").Value = 2\nb = Range("B1").Value\n'
                                   'Range("A4:A5").Value = 0\nb2 = Range("B3").Value\n'
                                   'Range("D1:F1").Value = Array(7, 8, 9)\nc = Range("C1").Value & Range("C2").Value'),
    "clears": (RANGES, 'Range("A2:A3").ClearContents\nb = Range("B1").Value\nRange("A5").Clear\n'
               'b2 = Range("B3").Value\nRange("A1").EntireRow.ClearContents\nc = Range("C1").Value'),
    "cross-sheet": (SHEETS, 'Worksheets("Data").Range("A1").Value = 4\nb = Range("B1").Value\n'
                    'd = Worksheets("Data").Range("B2").Value\nRange("A2").Value = 10\nb2 = Range("B1").Value\n'
                    'Worksheets("Data").Cells(2, 1).Value = 1\nd2 = Worksheets("Data").Range("B2").Value'),
    "cross-sheet through a sheet variable": (SHEETS, 'Set ws = Worksheets("Data")\nFor i = 1 To 3\n'
                                             'ws.Cells(1, 1).Value = i\nRange("A1").Value = i\n'
                                             's = s & ws.Range("B2").Value & Range("B1").Value\nNext i'),
    "INDIRECT and OFFSET": (UNKNOWN, 'Range("A2").Value = 50\nb = Range("B3").Value\nRange("C1").Value = 4\n'
                            'b2 = Range("B3").Value\nRange("A5").Value = 8\nb3 = Range("B3").Value & Range("C1").Value\n'
                            'b4 = Range("B4").Value\nRange("A3").Value = 30\nb5 = Range("B4").Value'),
    "array formulas": (ARRAYS, 'Range("A2").Value = 10\nb = Range("B1").Value\nc = Range("C2").Value\n'
                       'Range("A5").Value = 1\nc2 = Range("C1").Value\nd = Range("D1").Value'),
    "spill grows and shrinks": (SPILLS, 'Range("A1").Value = 3\nc = Range("C1").Value & "," & Range("C2").Value\n'
                                'Range("A1").Value = 2\nc2 = Range("C1").Value & "," & Range("C2").Value\n'
                                'Range("A1").Value = 4\nb = Range("B4").Value & "," & Range("G2").Value'),
    "spill blocked and freed": (SPILLS, 'Range("A1").Value = 3\nRange("B3").Value = "x"\nc = Range("C2").Value\n'
                                'b = IsError(Range("B1").Value)\nRange("B3").ClearContents\n'
                                'c2 = Range("C2").Value\nRange("E3").Value = 1\nRange("F1").Value = 1\n'
                                'd = IsError(Range("D1").Value) And IsError(Range("G1").Value)\n'
                                'Range("E3").ClearContents\ng = Range("G1").Value & Range("E2").Value'),
    "spill cell cleared": (SPILLS, 'Range("A1").Value = 3\nc = Range("C1").Value\nRange("B2").ClearContents\n'
                           'b = Range("B2").Value\nc2 = Range("C1").Value\nRange("D2").ClearContents\n'
                           'g = Range("G1").Value'),
    "cycle": (CYCLE, 'Range("A1").Value = 5\nb = Range("B1").Value\nd = Range("D1").Value'),
    "formula writes": (CHAIN, 'Range("E1").Formula = "=D1+A2"\nRange("A1").Value = 2\ne = Range("E1").Value\n'
                       'Range("F1").Value = "=E1*2"\nRange("A2").Value = 1\nf = Range("F1").Value\n'
                       'Range("G1:G2").Formula = "=A1*3"\ng = Range("G2").Value'),
    "row edits between writes": (CHAIN, 'Range("A1").Value = 4\nRows(1).Insert\nRange("A2").Value = 6\n'
                                 'd = Range("D2").Value\nRange("A1").EntireRow.Delete\nRange("A1").Value = 1\n'
                                 'd2 = Range("D1").Value\nb = Range("B2").Value'),
    "copy between writes": (CHAIN, 'Range("A1").Value = 2\nRange("A3").Copy Range("A1")\nd = Range("D1").Value'),
    "thousands of writes before a read": (RANGES, "For i = 1 To 5000\nCells(i Mod 5 + 1, 1).Value = i\nNext i\n"
                                          'b = Range("B3").Value'),
}


def prepared(formulas):
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_sheet("sheet1")
    for name in ("Data", "sheet1"):
        vm.set_sheet(name)
        for row in range(1, 6):
            vm.set_cell(row, 1, row)
        for row, col, text in formulas.get(name.lower(), []):
            vm.set_cell_formula(row, col, text)
        vm.recalculate()
    return vm


def cells(vm):
    return {name: vm.get_sheet(name) for name in vm.sheet_names()}


def every_statement_calculated(body):
    """The body with a whole recalculation before each statement (and after the last)."""
    return "".join(f"Calculate\n{line}\n" for line in body.splitlines()) + "Calculate\n"


@pytest.mark.filterwarnings("ignore:recalculate set")
@pytest.mark.parametrize("formulas, body", CASES.values(), ids=CASES.keys())
def test_reads_after_writes_match_a_whole_recalculation(formulas, body):
    vm = prepared(formulas)
    vm.run(sub(body), "Main")
    whole = prepared(formulas)
    whole.run(sub(every_statement_calculated(body)), "Main")
    assert vm.variables() == whole.variables()
    assert cells(vm) == cells(whole)


@pytest.mark.parametrize("formulas, body, expected", [
    (CHAIN, 'Range("A1").Value = 3\nd = Range("D1").Value\nb2 = Range("B2").Value', {"d": 49, "b2": 102}),
    (RANGES, 'Range("D3").Value = 10\nc = Range("C1").Value\nRange("A5").ClearContents\nb = Range("B1").Value',
     {"c": 10, "b": 10}),
    (UNKNOWN, 'Range("C1").Value = 4\nRange("A5").Value = 9\nb = Range("B3").Value', {"b": 4 + 9}),
    (SHEETS, 'Worksheets("Data").Range("A1").Value = 4\nd = Worksheets("Data").Range("B2").Value', {"d": 42}),
], ids=["chain", "resized and cleared", "offset and indirect", "other sheet"])
def test_values_read_after_writes(formulas, body, expected):
    vm = prepared(formulas)
    vm.run(sub(body), "Main")
    assert {name: vm.variables()[name] for name in expected} == expected


def test_cells_changed_outside_macros_are_recalculated_on_the_first_read():
    # The sheet's values are no pass's when the run starts: the first read recalculates every formula.
    vm = prepared(CHAIN)
    vm.set_cell(2, 1, 40)
    vm.run(sub('Range("A1").Value = 1\nb2 = Range("B2").Value\nd = Range("D1").Value'), "Main")
    assert (vm.variables()["b2"], vm.variables()["d"]) == (140, 9)


def test_cells_moved_between_runs_are_recalculated_on_the_first_read():
    vm = prepared(RANGES)
    vm.set_cell(1, 6, 50)
    vm.run(sub('Range("A1").Value = 2\nb = Range("B1").Value'), "Main")
    vm.move_range("F1", rows=4, cols=-5)  # onto A5, which no formula names alone
    vm.run(sub('Range("E1").Value = 1\nb = Range("B1").Value'), "Main")
    assert vm.variables()["b"] == 2 + 2 + 3 + 4 + 50


def test_formulas_on_defined_names_keep_their_values_as_a_whole_recalculation_leaves_them(tmp_path):
    # B1 uses a defined name and C1 reads B1: both keep their cached values; D1 follows the writes.
    formulas = '<c r="B1"><f>SUM(Qtys)</f><v>99</v></c><c r="C1"><f>B1+A1</f><v>7</v></c><c r="D1"><f>A2*2</f><v>4</v></c>'
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c>{formulas if r == 1 else ""}</row>' for r in (1, 2, 3))
    path = write_xlsx(tmp_path / "names.xlsx", [("Data", worksheet(rows))],
                      workbook_extra='<definedNames><definedName name="Qtys">Data!$A$1:$A$3</definedName></definedNames>')
    body = 'Range("A1").Value = 10\nc = Range("C1").Value\nRange("A2").Value = 5\nd = Range("D1").Value & Range("B1").Value'
    vm = load_workbook(str(path))
    vm.run(sub(body), "Main")
    whole = load_workbook(str(path))
    whole.run(sub(every_statement_calculated(body)), "Main")
    assert vm.variables() == whole.variables() == {"c": 7, "d": "1099"}
