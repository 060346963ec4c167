"""Recalculation never replaces what it cannot compute: formulas using the workbook's defined names keep
their cached values (and so do the formulas reading them), a #REF! an edit leaves is the error value, the
intersection and union of references do not parse, and the warning names every formula and cause it
skipped."""
import re
import warnings

import openpyxl
import pytest

from vantrel import ExcelError, Vm, load_workbook
from package_files import worksheet, write_xlsx
from vba_helpers import run

REF = ExcelError("#REF!")
NAME = ExcelError("#NAME?")

# Defined names as Excel writes them: a range, a constant, a LAMBDA and a name scoped to the sheet.
DEFINED_NAMES = (
    "<definedNames>"
    '<definedName name="Double">_xlfn.LAMBDA(_xlpm.x,_xlpm.x*2)</definedName>'
    '<definedName name="Local" localSheetId="0">Data!$A$3</definedName>'
    '<definedName name="Qtys">Data!$A$1:$A$5</definedName>'
    '<definedName name="Rate">0.2</definedName>'
    "</definedNames>"
)


def cell(where, formula=None, cached=None):
    """A cell element: a number, or a formula with its cached value (a text starting "#" an error)."""
    if formula is None:
        return f'<c r="{where}"><v>{cached}</v></c>'
    kind = ' t="e"' if isinstance(cached, str) and cached.startswith("#") else ""
    formula = formula.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return f'<c r="{where}"{kind}><f>{formula}</f><v>{cached}</v></c>'


def split(where):
    """(row, column) of an A1 address."""
    letters, digits = re.fullmatch(r"([A-Z]+)(\d+)", where).groups()
    return int(digits), openpyxl.utils.column_index_from_string(letters)


def sheet_xml(cells):
    """A worksheet of `cells`, {address: cell element}, in row-major order."""
    rows = {}
    for where in sorted(cells, key=split):
        rows.setdefault(split(where)[0], []).append(cells[where])
    return worksheet("".join(f'<row r="{r}">{"".join(items)}</row>' for r, items in rows.items()))


def loaded_workbook(path, formulas, more_sheets=()):
    """Sheet Data: A1:A5 hold 1 to 5, and `formulas` maps cells to (formula, cached value)."""
    cells = {f"A{r}": cell(f"A{r}", cached=r) for r in range(1, 6)}
    cells.update({where: cell(where, *entry) for where, entry in formulas.items()})
    sheets = [("Data", sheet_xml(cells))] + [(name, sheet_xml({})) for name in more_sheets]
    return load_workbook(write_xlsx(path, sheets, workbook_extra=DEFINED_NAMES))


def value_at(vm, where):
    return vm.get_cell(*split(where))


def as_saved(value):
    return value.code if isinstance(value, ExcelError) else value


def saved_cells(vm, tmp_path, cells):
    """What a save wrote of the cells of the first sheet, as openpyxl reads them: {address: (formula text,
    cached value)}, an error value as its text."""
    path = str(tmp_path / "saved.xlsx")
    vm.save_workbook(path)
    formulas = openpyxl.load_workbook(path).worksheets[0]
    values = openpyxl.load_workbook(path, data_only=True).worksheets[0]
    return {where: (formulas[where].value, values[where].value) for where in cells}


def quiet_recalculate(vm):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        vm.recalculate()


# Each row: cells with (formula, cached value), and the values recalculate() leaves, each Excel's. Where
# the engine cannot compute, the cached value is Excel's own and stays; where it can, the cached 0 is stale
# and the value is Excel's documented answer. The names are Qtys (A1:A5 = 1..5), Rate (0.2), Double (a
# LAMBDA) and Local (A3, scoped to the sheet).
@pytest.mark.parametrize(
    "formulas, expected",
    [
        # Cached by Excel in a real file; a formula reading one that uses a name keeps its value too.
        ({"B1": ("SUM(Qtys)", 15), "B2": ("A2*Rate", 0.4), "C1": ("B1+1", 16)}, {"B1": 15, "B2": 0.4, "C1": 16}),
        ({"B1": ("Double(A3)", 6), "B2": ("Local*2", 6), "B3": ("SUM(B1:B2)", 12)}, {"B1": 6, "B2": 6, "B3": 12}),
        # A name the workbook does not define is #NAME? (documented), a bare function name included.
        ({"B1": ("SUM(Nope)", 0), "B2": ("PI", 0), "B3": ("SUM+1", 0)}, {"B1": NAME, "B2": NAME, "B3": NAME}),
        # A LET name shadows a defined name of the same spelling (documented).
        ({"B1": ("_xlfn.LET(_xlpm.Rate,3,_xlpm.Rate*A2)", 0)}, {"B1": 6}),
        # Intersection and union do not parse: the value Excel cached in a real file stays.
        ({"B1": ("SUM(E3:G4 (B2:E5,G2:H5))", 16), "B2": ("A1 (A1:A2)", 1), "B3": ("SUM((A1:A2,A4))", 7)},
         {"B1": 16, "B2": 1, "B3": 7}),
        # The #REF! an edit leaves is the error, which IFERROR, ISERROR and readers see (documented).
        ({"B1": ("#REF!*10", 0), "B2": ("IFERROR(SUM(#REF!),-1)", 0), "B3": ("ISERROR(Data!#REF!)", 0),
          "B4": ("#REF!B3*2", 0), "B5": ("B1+1", 0)},
         {"B1": REF, "B2": -1, "B3": True, "B4": REF, "B5": REF}),
    ],
)
def test_recalculate_keeps_what_it_cannot_compute(tmp_path, formulas, expected):
    vm = loaded_workbook(tmp_path / "book.xlsx", formulas)
    vm.set_cell(1, 4, 0)  # a write elsewhere: the pass evaluates what it can afresh
    quiet_recalculate(vm)
    assert {where: value_at(vm, where) for where in expected} == expected
    written = saved_cells(vm, tmp_path, expected)
    assert {where: value for where, (_, value) in written.items()} == {w: as_saved(v) for w, v in expected.items()}


def test_a_loaded_workbook_keeps_every_value_it_cannot_compute_and_names_them_all(tmp_path):
    formulas = {
        "B1": ("SUM(Qtys)", 15), "C1": ("B1*2", 30), "D1": ("C1+A2", 32), "E1": ("A1*100", 100),
        "B2": ("A2*Rate", 0.4), "C2": ("Double(A2)", 4), "D2": ("SUM(B1:B2)", 15.4),
        "B3": ('CONVERT(A3,"m","mm")', 3000), "C3": ("B3+1", 3001), "D3": ("SUM(E3:G4 (B2:E5,G2:H5))", 16),
        "B4": ("#REF!*10", "#REF!"), "C4": ("IFERROR(B4,-1)", -1), "D4": ("OFFSET(B1,0,0)", 15),
    }
    vm = loaded_workbook(tmp_path / "book.xlsx", formulas)
    vm.set_cell(1, 1, 10)  # Qtys and A1 change: the kept cells keep Excel's values, the others follow
    vm.set_cell(3, 1, 30)
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == [
        "recalculate skipped 9 formulas it cannot evaluate (text that does not parse, a reference to a sheet, "
        "a function not supported, or a defined name, which the formulas reading it share), keeping their "
        "values: B1, C1, D1, B2, C2, D2, B3, D3, D4; functions not supported: CONVERT; defined names: Qtys, Rate, "
        "Double"
    ]
    expected = {
        "B1": 15, "C1": 30, "D1": 32, "E1": 1000, "B2": 0.4, "C2": 4, "D2": 15.4, "B3": 3000, "C3": 3001,
        "D3": 16, "B4": REF, "C4": -1, "D4": 15,
    }
    assert {where: value_at(vm, where) for where in expected} == expected
    written = saved_cells(vm, tmp_path, expected)
    assert {where: value for where, (_, value) in written.items()} == {w: as_saved(v) for w, v in expected.items()}
    # The names stay defined after a save and a rename.
    vm.rename_sheet("Data", "Totals")
    with pytest.warns(RuntimeWarning, match="skipped 9 formulas"):
        vm.recalculate()
    assert {where: value_at(vm, where) for where in expected} == expected


@pytest.mark.parametrize(
    "formula, name",
    [("=SUM(Qtys)", "Qtys"), ("=a2*rate", "Rate"), ("=Double(3)", "Double"), ("=1+IF(TRUE,local,0)", "Local"),
     ("=LET(x,Rate,x)", "Rate")],
)
def test_setting_a_formula_using_a_defined_name_is_refused(tmp_path, formula, name):
    vm = loaded_workbook(tmp_path / "book.xlsx", {})
    message = f"Defined name {name} is not supported: defined names are not evaluated"
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        vm.set_cell_formula(1, 2, formula)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        vm.set_cell_formula_batch({(2, 2): "=1", (3, 2): formula})
    assert (vm.get_cell(1, 2), vm.get_cell(2, 2), vm.get_cell(3, 2)) == (None, 1, None)
    run(f'On Error Resume Next\nRange("C1").Formula = "{formula}"\nn = Err.Number\nd = Err.Description', vm)
    assert vm.variables()["n"] == 1004 and message in vm.variables()["d"]
    assert vm.get_cell(1, 3) is None


def test_names_none_defines_are_name_errors_and_functions_stay_functions(tmp_path):
    vm = loaded_workbook(tmp_path / "book.xlsx", {})
    vm.set_cell_formula_batch({(1, 2): "=SUM(Nope)", (2, 2): "=PI", (3, 2): "=LET(Rate,3,Rate*A2)",
                               (4, 2): "=ROUND(RATE(3,-100,280),4)"})
    assert vm.get_range("B1:B4") == [[NAME], [NAME], [6], [0.0353]]


def test_a_name_local_to_another_sheet_is_no_name_there(tmp_path):
    # Excel's scopes (documented): Local belongs to Data and Far to Other, so Data's formula using Far is
    # #NAME?, and Other's keeps its cached value.
    names = ('<definedNames><definedName name="Local" localSheetId="0">Data!$A$1</definedName>'
             '<definedName name="Far" localSheetId="1">Other!$A$1</definedName></definedNames>')
    sheets = [("Data", sheet_xml({"A1": cell("A1", cached=2), "B1": cell("B1", "Far*2", "#NAME?"),
                                  "B2": cell("B2", "Local*2", 4)})),
              ("Other", sheet_xml({"A1": cell("A1", cached=3), "B1": cell("B1", "Far*2", 6)}))]
    vm = load_workbook(write_xlsx(tmp_path / "book.xlsx", sheets, workbook_extra=names))
    vm.set_cell(1, 1, 5)
    with pytest.warns(RuntimeWarning, match=r"keeping their values: B2; defined names: Local$"):
        vm.recalculate()
    assert vm.get_range("B1:B2") == [[NAME], [4]]
    vm.set_cell_formula(3, 2, "=Far+1")
    assert vm.get_cell(3, 2) == NAME
    vm.set_sheet("Other")
    with pytest.raises(ValueError, match="Defined name Far is not supported"):
        vm.set_cell_formula(3, 2, "=Far+1")
    vm.set_cell_formula(4, 2, "=Local+1")
    with pytest.warns(RuntimeWarning, match=r"keeping their values: B1; defined names: Far$"):
        vm.recalculate()
    assert vm.get_range("B1:B4") == [[6], [None], [None], [NAME]]


def test_names_a_macro_or_a_table_defines_later_are_defined_names():
    vm = Vm()
    vm.set_cell_formula_batch({(1, 2): "=SUM(Later)", (2, 2): "=B1+1"})
    assert vm.get_range("B1:B2") == [[NAME], [NAME]]
    run('Range("A1:A2").Name = "Later"', vm)
    with pytest.warns(RuntimeWarning, match=r"keeping their values: B1, B2; defined names: Later$"):
        vm.recalculate()
    with pytest.raises(ValueError, match="Defined name Later is not supported"):
        vm.set_cell_formula(3, 2, "=Later")
    vm.set_range("A5:A6", [["Item"], [1]])
    vm.create_table("A5:A6", name="Sales")
    with pytest.raises(ValueError, match="Defined name Sales is not supported"):
        vm.set_cell_formula(3, 2, "=SUM(sales)")


# Each edit leaves #REF! where a reference stood, and the formula is evaluated at once and at each
# recalculate() as Excel shows it (IFERROR and ISERROR see the error; documented). Sheet Data holds 1 to 5
# in A1:A5.
@pytest.mark.parametrize(
    "at, formula, edit, where, text, after",
    [
        ("B1", "A2*10", lambda vm: vm.delete_rows(2), "B1", "=#REF!*10", REF),
        ("B1", "SUM(A2:A3)+1", lambda vm: vm.delete_rows(2, 2), "B1", "=SUM(#REF!)+1", REF),
        ("B1", "IFERROR(A2,-1)", lambda vm: vm.delete_rows(2), "B1", "=IFERROR(#REF!,-1)", -1),
        ("B1", "IFERROR(D1,A3)", lambda vm: vm.move_range("C1", cols=1), "B1", "=IFERROR(#REF!,A3)", 3),
        ("B1", "IFERROR(Gone!B3,-1)", lambda vm: vm.delete_sheet("Gone"), "B1", "=IFERROR(#REF!B3,-1)", -1),
        ("B1", "ISERROR(Gone!B3)", lambda vm: vm.delete_rows(3, sheet="Gone"), "B1", "=ISERROR(Gone!#REF!)", True),
        # Not evaluated (a function the engine lacks, a cell of another sheet): the error, Excel's answer here.
        ("B1", 'CONVERT(A2,"m","mm")', lambda vm: vm.delete_rows(2), "B1", '=CONVERT(#REF!,"m","mm")', REF),
        ("B1", "A2+Gone!A1", lambda vm: vm.delete_rows(2), "B1", "=#REF!+Gone!A1", REF),
        # A range a function reads (a criteria range, a lookup list) that is #REF! is the answer.
        ("B1", "COUNTIF(A2:A3,2)+SUMIFS(A1:A5,A1:A5,\">0\")", lambda vm: vm.delete_rows(2, 2), "B1",
         "=COUNTIF(#REF!,2)+SUMIFS(A1:A3,A1:A3,\">0\")", REF),
        ("B1", "MATCH(3,A2:A3,0)", lambda vm: vm.delete_rows(2, 2), "B1", "=MATCH(3,#REF!,0)", REF),
        # So is the range COUNTBLANK counts, and AGGREGATE's even where its options skip errors (LibreOffice
        # agrees): the errors skipped are those of cells, and a reference to nothing has none.
        ("B1", "COUNTBLANK(A2:A3)", lambda vm: vm.delete_rows(2, 2), "B1", "=COUNTBLANK(#REF!)", REF),
        ("B1", "_xlfn.AGGREGATE(9,6,A2:A3)+_xlfn.AGGREGATE(3,7,A1,A3)", lambda vm: vm.delete_rows(2, 2), "B1",
         "=_xlfn.AGGREGATE(9,6,#REF!)+_xlfn.AGGREGATE(3,7,A1,#REF!)", REF),
        ("B1", "ISERROR(A1)", lambda vm: vm.delete_cols(1), "A1", "=ISERROR(#REF!)", True),
        ("B2", "SUM(A1:INDEX(A1:A5,2))", lambda vm: vm.delete_rows(1), "B1", "=SUM(#REF!:INDEX(A1:A4,2))", REF),
        ("B1", "D1*2", lambda vm: vm.move_range("C1", cols=1), "B1", "=#REF!*2", REF),
        ("B1", "Gone!B3*2", lambda vm: vm.delete_sheet("Gone"), "B1", "=#REF!B3*2", REF),
        ("B1", "Gone!B3*2", lambda vm: vm.delete_rows(3, sheet="Gone"), "B1", "=Gone!#REF!*2", REF),
    ],
)
def test_an_edit_leaves_the_ref_error(tmp_path, at, formula, edit, where, text, after):
    vm = loaded_workbook(tmp_path / "book.xlsx", {at: (formula, 0)}, more_sheets=["Gone"])
    edit(vm)
    assert value_at(vm, where) == after
    quiet_recalculate(vm)
    assert value_at(vm, where) == after
    assert saved_cells(vm, tmp_path, [where])[where] == (text, as_saved(after))


def test_the_formulas_an_edit_left_ref_errors_in_are_evaluated_after_those_they_read(tmp_path):
    # On a sheet other than the active one, B1 reads B2, and both lose A3; C1 reads B1 but lost nothing,
    # so it keeps its value until the next recalculation of its sheet, as after any edit.
    sheets = [("Data", sheet_xml({})), ("Other", sheet_xml({
        "A3": cell("A3", cached=7), "B1": cell("B1", "IFERROR(A3,B2*10)", 7), "B2": cell("B2", "IFERROR(A3,-1)", 7),
        "C1": cell("C1", "B1+1", 8)}))]
    vm = load_workbook(write_xlsx(tmp_path / "book.xlsx", sheets))
    vm.delete_rows(3, sheet="Other")
    assert vm.get_range("B1:C2", sheet="Other") == [[-10, 8], [-1, None]]
    vm.set_sheet("Other")
    vm.recalculate()
    assert vm.get_range("B1:C2", sheet="Other") == [[-10, -9], [-1, None]]


def test_a_ref_error_naming_a_sheet_follows_its_rename_and_deletion(tmp_path):
    vm = loaded_workbook(tmp_path / "book.xlsx", {"B1": ("Gone!B7*2", 0)}, more_sheets=["Gone"])
    vm.delete_rows(7, sheet="Gone")
    vm.rename_sheet("Gone", "Q1 Sales")
    assert saved_cells(vm, tmp_path, ["B1"])["B1"] == ("='Q1 Sales'!#REF!*2", "#REF!")
    vm.delete_sheet("Q1 Sales")
    assert saved_cells(vm, tmp_path, ["B1"])["B1"] == ("=#REF!*2", "#REF!")


def unsupported_functions(count):
    """Functions of Excel's that the engine lacks, checked as such."""
    names = ["BIN2DEC", "BIN2HEX", "BIN2OCT", "COMPLEX", "DEC2BIN", "DEC2HEX", "DEC2OCT", "DELTA", "ERF", "ERFC",
             "GESTEP", "HEX2BIN", "HEX2DEC", "HEX2OCT", "IMABS", "IMAGINARY", "IMARGUMENT", "IMCONJUGATE", "IMCOS",
             "IMDIV", "IMEXP", "IMLN", "IMLOG10", "IMLOG2", "IMPOWER", "IMPRODUCT", "IMREAL", "IMSIN", "IMSQRT",
             "IMSUB", "IMSUM", "OCT2BIN", "OCT2DEC", "OCT2HEX", "BESSELI", "BESSELJ", "BESSELK", "BESSELY",
             "CONVERT", "YEARFRAC", "SLOPE", "FORECAST", "FIXED", "ISEVEN", "ISODD"]
    lacking = []
    for name in names:
        try:
            Vm().set_cell_formula(1, 1, f"={name}(1)")
        except ValueError as error:
            if "is not supported" in str(error):
                lacking.append(name)
    assert len(lacking) >= count
    return lacking[:count]


def test_the_warning_names_every_function_and_cell_or_counts_the_rest(tmp_path):
    functions = unsupported_functions(39)
    vm = loaded_workbook(tmp_path / "many.xlsx", {f"B{r}": (f"{name}(1)", r) for r, name in enumerate(functions, 1)})
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    message = str(caught[0].message)
    cells = ", ".join(f"B{r}" for r in range(1, 21))
    assert f"keeping their values: {cells} and 19 more;" in message
    assert message.endswith("functions not supported: " + ", ".join(functions[:20]) + " and 19 more")
    assert vm.get_cell(39, 2) == 39


def test_the_cycle_warning_counts_the_cells_past_twenty():
    vm = Vm()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        vm.set_cell_formula_batch({(r, 1): f"=A{r % 25 + 1}+1" for r in range(1, 26)})
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    cells = ", ".join(f"A{r}" for r in range(1, 21))
    assert str(caught[0].message).endswith(f"without iterative calculation: {cells} and 5 more")
