"""Everyday formulas give the results Excel documents: blank cells, the comparison order, text of numbers,
error values passed on, ranges built by OFFSET, INDIRECT, INDEX and XLOOKUP, ROW() and COLUMN() of the
formula's own cell, rounding on 15 significant digits and no NaN or infinity in a cell. Each case goes through
set_cell_formula, recalculate after its inputs change, and a saved file read back by openpyxl."""
import warnings

import openpyxl
import pytest

from formula_cases import DIV0, NA, NUM, REF, VALUE, cell as address, same
from vantrel import ExcelError, Vm, load_workbook


# A1:A5 vowels, B1:B3 numbers and B4 #N/A, C1 never written, C2 the empty text, D1:D2 texts that look like
# numbers, E1:F3 a small table, G1:G2 numbers near the largest Double.
SHEET = {
    "A1": "a", "A2": "e", "A3": "i", "A4": "o", "A5": "u",
    "B1": 1, "B2": 2, "B3": 3, "B4": NA,
    "C2": "",
    "D1": "10", "D2": "9",
    "E1": 10, "E2": 20, "E3": 30, "F1": 100, "F2": 200, "F3": 300,
    "G1": 1e308, "G2": 1e308,
}
RESULT = (10, 8)  # H10, away from the sheet's values

CASES = [
    # An empty cell equals "", 0 and FALSE; a formula over it shows 0.
    ('=C1=""', True), ("=C1=0", True), ("=C1=FALSE", True), ('=C1<>""', False), ('=""=C1', True),
    ('=IF(C1="","empty","full")', "empty"), ("=C1=C9", True), ('=C1="a"', False), ("=C1<1", True),
    ("=C1", 0), ("=C2=C1", True), ('=C1&""', ""),
    # Numbers before texts before Booleans; texts as texts, without case.
    ('="10"<"9"', True), ("=D1<D2", True), ('="a"<"B"', True), ('="abc"="ABC"', True), ('=1<"a"', True),
    ('=2>"1"', False), ('="z"<TRUE', True), ("=FALSE<TRUE", True), ("=TRUE>1", True), ('=1="1"', False),
    ('="a"<"ab"', True), ('=NA()<1', NA),
    # Approximate lookups in that order; an error value to look up is the answer.
    ('=VLOOKUP("plugh",A1:A5,1)', "o"), ('=VLOOKUP("a",A1:A5,1,TRUE)', "a"), ('=VLOOKUP("0",A1:A5,1)', NA),
    ('=VLOOKUP(5,A1:A5,1)', NA), ("=VLOOKUP(25,E1:F3,2)", 200), ('=MATCH("j",A1:A5,1)', 3),
    ('=MATCH("zz",A1:A5)', 5), ("=MATCH(2.5,B1:B3)", 2), ("=MATCH(15,E1:E3,-1)", NA), ('=LOOKUP("p",A1:A5)', "o"),
    ("=LOOKUP(25,E1:E3,F1:F3)", 200), ("=VLOOKUP(NA(),A1:A5,1)", NA), ("=MATCH(1/0,B1:B3,0)", DIV0),
    ("=XLOOKUP(B4,E1:E3,F1:F3)", NA), ('=XLOOKUP(25,E1:E3,F1:F3,"none",-1)', 200), ('=XMATCH("f",A1:A5,1)', 3),
    # Text of numbers rounded to 15 significant digits; Booleans as TRUE and FALSE.
    ('=0.1+0.2&""', "0.3"), ('="v="&(0.1+0.2)', "v=0.3"), ('=1/3&""', "0.333333333333333"), ('="x"&TRUE', "xTRUE"),
    ('=FALSE&""', "FALSE"), ('=2/4&"%"', "0.5%"), ('=B1&B2', "12"),
    # Error values pass through SUM, PRODUCT, SUMPRODUCT and the conditions.
    ("=SUM(B1:B4)", NA), ("=SUM(B1:B3)", 6), ("=SUM(B1,B4)", NA), ("=SUM(B1:B3,1/0)", DIV0), ("=PRODUCT(B1:B4)", NA),
    ('=SUM("5",15,TRUE)', 21), ('=SUM("x",1)', VALUE), ("=SUM(A1:B3)", 6),
    ("=SUMPRODUCT(B1:B4,B1:B4)", NA), ("=SUMPRODUCT(B1:B3,E1:E3)", 140), ("=SUMPRODUCT(B1:B3,E1:E2)", VALUE),
    ("=SUMPRODUCT(A1:A3,B1:B3)", 0), ("=SUMPRODUCT(D1:D2,B1:B2)", 0),
    ("=IF(B4,1,2)", NA), ('=IF("TRUE",1,2)', 1), ('=IF("false",1,2)', 2), ('=IF("abc",1,2)', VALUE),
    ("=IFS(B4,1)", NA), ("=AND(TRUE,B4)", NA), ("=AND(FALSE,NA())", NA), ("=OR(1,B4)", NA), ("=XOR(1,B4)", NA),
    ("=NOT(B4)", NA), ('=AND("x")', VALUE), ('=OR("true",0)', True),
    # Ranges built by functions are ranges to the functions that read ranges, and #VALUE! as one value.
    ("=SUM(OFFSET(E1,0,0,3,1))", 60), ("=SUM(OFFSET(E1,1,1,2,1))", 500), ("=OFFSET(E1,0,0,3,1)", [10, 20, 30]),
    ("=OFFSET(E1,2,1)", 300), ("=OFFSET(E1,0,0,0,1)", REF), ("=SUM(OFFSET(E1:F2,1,0))", 550),
    ('=SUM(INDIRECT("E1:E3"))', 60), ('=INDIRECT("E2")', 20), ('=INDIRECT("E1:E2")', [10, 20]),
    ("=SUM(INDEX(E1:F3,0,2))", 600), ("=SUM(INDEX(E1:F3,2,0))", 220), ("=INDEX(E1:F3,2,0)", [20, 200]),
    ("=INDEX(E1:F3,2)", REF), ("=INDEX(E1:F3,2,2)", 200), ("=INDEX(E1:F1,2)", 100), ("=INDEX(E1:E3,4)", REF),
    ("=INDEX(E1:F3,1,3)", REF), ("=INDEX(E1:E3,-1)", VALUE), ("=HLOOKUP(10,E1:F3,2)", 20), ("=HLOOKUP(10,E1:F3,4)", REF),
    ("=HLOOKUP(10,E1:F3,0)", VALUE), ("=XLOOKUP(20,E1:E3,E1:F3)", [20, 200]), ("=SUM(XLOOKUP(20,E1:E3,E1:F3))", 220),
    ("=XLOOKUP(200,E2:F2,E1:F3)", [100, 200, 300]),
    # ROW() and COLUMN() of the formula's own cell.
    ("=ROW()", RESULT[0]), ("=COLUMN()", RESULT[1]), ("=ROW()*100+COLUMN()", RESULT[0] * 100 + RESULT[1]),
    ("=ROW(E3)", 3), ("=ROW(OFFSET(E1,2,1))", 3), ("=COLUMN(INDEX(E1:F3,1,2))", 6),
    # Rounding on the 15 significant digits the number shows.
    ("=ROUND(1.005,2)", 1.01), ("=ROUND(2.5,0)", 3), ("=ROUND(-2.5,0)", -3), ("=ROUND(2.15,1)", 2.2),
    ("=ROUND(21.5,-1)", 20), ("=ROUND(626.3,-3)", 1000), ("=ROUND(1.98,-1)", 0), ("=ROUND(-50.55,-2)", -100),
    ("=ROUNDUP(0.1*3,1)", 0.3), ("=ROUNDUP(76.9,0)", 77), ("=ROUNDUP(-3.14159,1)", -3.2),
    ("=ROUNDUP(31415.92654,-2)", 31500), ("=ROUNDDOWN(3.14159,3)", 3.141), ("=ROUNDDOWN(-3.14159,1)", -3.1),
    ("=ROUNDDOWN(31415.92654,-2)", 31400), ("=TRUNC(-0.7999999999999998,1)", -0.8), ("=TRUNC(8.9)", 8),
    ("=TRUNC(-8.9)", -8), ("=TRUNC(0.45)", 0), ("=ROUND(0.004,2)", 0), ("=ROUNDUP(0.004,2)", 0.01),
    ("=ROUND(999.9999,2)", 1000),
    ("=GCD(5,2)", 1), ("=GCD(-4,2)", NUM), ("=GCD(-0.5,2)", NUM), ("=LCM(24,36)", 72), ("=LCM(-1,2)", NUM),
    # No NaN or infinity in a cell.
    ("=EXP(710)", NUM), ("=ACOS(2)", NUM), ("=POWER(-8,1/3)", NUM), ("=POWER(0,0)", NUM), ("=POWER(0,-1)", DIV0),
    ("=POWER(2,3)", 8), ("=SQRT(-1)", NUM), ('=IFERROR(EXP(710),"big")', "big"), ("=-EXP(710)", NUM),
    ("=LN(0)", NUM), ("=10*EXP(709)", NUM), ("=POWER(10,400)", NUM), ("=G1*10", NUM), ("=G1+G2", NUM),
    ("=-G1-G2", NUM), ("=G1/0.1", NUM), ("=SUM(G1:G2)", NUM), ("=AVERAGE(G1:G2)", NUM), ("=PRODUCT(G1,10)", NUM),
    ("=SUMPRODUCT(G1:G2,G1:G2)", NUM), ("=ISERROR(G1*10)", True), ("=G1<G2*10", NUM), ("=SUM(G1,-G2)", 0),
]


def sheet(values=SHEET):
    vm = Vm()
    for where, value in values.items():
        vm.set_cell(*address(where), value)
    return vm


@pytest.mark.parametrize("formula, expected", CASES, ids=[case[0] for case in CASES])
def test_set_cell_formula_gives_excels_result(formula, expected):
    vm = sheet()
    vm.set_cell_formula(*RESULT, formula)
    assert same(vm.get_cell(*RESULT), expected), vm.get_cell(*RESULT)


def expected_at(row, formula, expected, loaded=False):
    """The expectation of a case written to row `row` of column H: ROW() and COLUMN() answer that cell. A
    loaded ordinary formula intersects a range it answers with: none of these crosses row `row`."""
    if loaded and isinstance(expected, list):
        return VALUE
    if formula == "=ROW()":
        return row
    if formula == "=COLUMN()":
        return 8
    if formula == "=ROW()*100+COLUMN()":
        return row * 100 + 8
    return expected


def test_recalculate_and_a_saved_file_give_the_same_results(tmp_path):
    # A file with the sheet and every formula, no cached values: only the pass computes them.
    source = str(tmp_path / "cases.xlsx")
    wb = openpyxl.Workbook()
    for where, value in SHEET.items():
        if value != "" and not isinstance(value, ExcelError):
            wb.active[where] = value
    for k, (formula, _) in enumerate(CASES):
        wb.active.cell(100 + k, 8, formula)
    wb.save(source)
    vm = load_workbook(source)
    vm.set_cell(*address("C2"), "")
    vm.set_cell(*address("B4"), NA)
    vm.recalculate()
    for k, (formula, expected) in enumerate(CASES):
        assert same(vm.get_cell(100 + k, 8), expected_at(100 + k, formula, expected, loaded=True)), (
            formula, vm.get_cell(100 + k, 8))

    saved = str(tmp_path / "results.xlsx")
    vm.save_workbook(saved)
    values = openpyxl.load_workbook(saved, data_only=True).active
    formulas = openpyxl.load_workbook(saved).active
    for k, (formula, expected) in enumerate(CASES):
        # Newer functions are stored under their prefixes, as Excel stores them.
        assert formulas.cell(100 + k, 8).value.replace("_xlfn._xlws.", "").replace("_xlfn.", "") == formula
        if isinstance(expected, list):
            continue  # an array result is saved as its formula alone
        expected = expected_at(100 + k, formula, expected)
        got = values.cell(100 + k, 8).value
        if isinstance(expected, ExcelError):
            assert got == expected.code, formula
        elif expected == "":
            assert got in ("", None), formula
        else:
            assert same(got, expected), (formula, got)


def test_a_formula_over_a_blank_cell_saves_0_as_its_value(tmp_path):
    vm = Vm()
    vm.set_cell_formula(1, 1, "=B1")
    path = str(tmp_path / "blank.xlsx")
    vm.save_workbook(path)
    assert openpyxl.load_workbook(path, data_only=True).active["A1"].value == 0
    assert vm.get_cell(1, 1) == 0 and type(vm.get_cell(1, 1)) is int


def test_row_and_column_name_the_cell_in_every_entry_point():
    vm = Vm()
    vm.set_cell_formula(7, 3, "=ROW()*1000+COLUMN()")
    vm.set_cell_formula_batch({(2, 5): "=ROW()", (9, 4): "=COLUMN()"})
    assert [vm.get_cell(7, 3), vm.get_cell(2, 5), vm.get_cell(9, 4)] == [7003, 2, 4]
    vm.set_cell(7, 3, 0)
    vm.set_cell_formula(7, 3, "=SUM(ROW(),COLUMN())")
    vm.recalculate()
    assert vm.get_cell(7, 3) == 10


# ---- the recalculation pass


def test_every_formula_is_evaluated_and_failing_ones_keep_their_values():
    vm = Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell_formula_batch({(1, 2): "=A1*10", (2, 2): "=A1+1", (3, 2): '=A1&"!"', (4, 2): "=B1+B2"})
    assert [vm.get_cell(r, 2) for r in range(1, 5)] == [20, 3, "2!", 23]
    vm.set_cell(1, 1, "x")  # text where a number is needed: #VALUE!, which flows on, and no failure
    vm.recalculate()
    assert [vm.get_cell(r, 2) for r in range(1, 5)] == [VALUE, VALUE, "x!", VALUE]
    vm.set_cell(1, 1, 4)
    vm.recalculate()
    # A cell holding an array is read as its first element, as Excel reads the cell a dynamic array starts in.
    vm.set_cell_formula(1, 1, "=SEQUENCE(2)")
    vm.recalculate()
    assert [vm.get_cell(r, 2) for r in range(1, 5)] == [10, 2, "1!", 12]
    # A formula that goes beyond the Limits fails: B1, B2 and B3 keep their values, B4 reads the kept ones.
    vm.set_cell(1, 1, "A3")
    vm.set_cell(3, 1, 4)
    vm.set_cell_formula_batch({(1, 2): "=INDIRECT(A1)*10", (2, 2): "=INDIRECT(A1)+1", (3, 2): '=INDIRECT(A1)&"!"'})
    vm.recalculate()
    assert [vm.get_cell(r, 2) for r in range(1, 5)] == [40, 5, "4!", 45]
    vm.set_cell(1, 1, "x!A1")
    with pytest.raises(RuntimeError) as info:
        vm.recalculate()
    assert str(info.value) == "sheet1!B1: cross-sheet formula evaluation is not supported yet (and 2 other formulas failed)"
    assert [vm.get_cell(r, 2) for r in range(1, 5)] == [40, 5, "4!", 45]


@pytest.mark.parametrize("order", [[(3, 1), (1, 2), (2, 1)], [(2, 1), (3, 1), (1, 2)], [(1, 2), (2, 1), (3, 1)]])
def test_a_pass_runs_row_by_row_whatever_order_the_cells_were_written_in(order):
    # Three formulas that read nothing of each other fail, each its own way; the first named is that of
    # the first cell.
    uses = {1: "=INDIRECT(I1)+1", 2: '=SUM(INDIRECT(I2),0)&"x"', 3: "=IF(SUM(INDIRECT(I3),0),1,2)"}
    vm = Vm()
    for row, col in order:
        vm.set_cell(row, 9, row * 10 + col)
        vm.set_cell_formula(row, col, uses[row])
    vm.set_cell_formula(4, 4, "=ROW(I1)")
    beyond = {1: "x!A1", 2: "A1:B600000", 3: "A1:E300000"}  # another sheet, ranges over the cap
    for row, col in order:
        vm.set_cell(row, 9, beyond[row])
    with pytest.raises(RuntimeError) as info:
        vm.recalculate()
    first = chr(ord("A") - 1 + next(col for row, col in order if row == 1))
    assert str(info.value) == f"sheet1!{first}1: cross-sheet formula evaluation is not supported yet (and 2 other formulas failed)"
    assert vm.get_cell(4, 4) == 1


def test_ranges_built_by_functions_are_read_after_the_formulas_in_them():
    # A1 comes first row by row and names no cell of B1:B3, which OFFSET and INDIRECT read.
    vm = Vm()
    vm.set_range("C1:C3", [[1], [2], [3]])
    vm.set_cell_formula_batch({(r, 2): f"=C{r}*2" for r in range(1, 4)})
    vm.set_cell_formula(1, 1, "=SUM(OFFSET(E1,0,-3,3,1))")
    vm.set_cell_formula(2, 1, '=SUM(INDIRECT("B1:B3"))')
    vm.set_range("C1:C3", [[10], [20], [30]])
    vm.recalculate()
    assert [vm.get_cell(1, 1), vm.get_cell(2, 1)] == [120, 120]


def write_workbook(path, formulas):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 5
    for where, formula in formulas.items():
        ws[where] = formula
    wb.create_sheet("Other")["A1"] = 1
    wb.save(path)


def test_skipped_formulas_give_one_runtime_warning(tmp_path):
    path = str(tmp_path / "skips.xlsx")
    skipped = {"B2": "=Other!A1", "B1": "=A1^2", "C7": "=Data!A1+1", "D1": "=A1%", "E1": "={1,2}", "A9": "=A:A"}
    write_workbook(path, {**skipped, "F1": "=A1*3"})
    vm = load_workbook(path)
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert len(caught) == 1
    assert str(caught[0].message) == (
        "recalculate skipped 6 formulas it cannot evaluate (text that does not parse, a reference to a sheet, a "
        "function not supported, or a defined name, which the formulas reading it share), keeping their values: "
        "B1, D1, E1, B2, C7, A9")
    assert vm.get_cell(1, 6) == 15


def test_no_warning_without_skipped_formulas_and_the_warning_beside_a_failure(tmp_path):
    vm = Vm()
    vm.set_cell_formula(1, 1, "=1+1")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.recalculate()
    path = str(tmp_path / "both.xlsx")
    write_workbook(path, {"B1": "=Other!A1", "C1": '=INDIRECT("x!A1")+1'})
    vm = load_workbook(path)
    with pytest.warns(RuntimeWarning, match="skipped 1 formula it cannot"):
        with pytest.raises(RuntimeError, match="cross-sheet formula evaluation"):
            vm.recalculate()
    # A warning filter that raises turns the warning into the exception of a pass that succeeded.
    vm = load_workbook(path)
    vm.set_cell_formula(1, 3, "=2")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            vm.recalculate()
        assert vm.get_cell(1, 3) == 2
