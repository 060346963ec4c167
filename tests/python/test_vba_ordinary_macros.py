"""Ordinary macros as VBA runs them: Copy carries formulas and number formats, TypeName and VarType of objects
and cell values, the text of a cell's error value, Cells by column letter on a sheet variable, Copy between
sheets, Address with its arguments, names the workbook defines, and Application.Calculation read back."""
import openpyxl
import pytest

from vantrel import Vm, load_workbook

from package_files import saved, sheet_part, worksheet, write_xlsx
from vba_helpers import evaluate, failure, run, variables, with_sheets


def saved_formulas(vm, tmp_path):
    """Each sheet's cells as a saved file holds them: formula texts where there are formulas."""
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    return {
        (sheet.title, cell.coordinate): getattr(cell.value, "text", cell.value)
        for sheet in book for row in sheet.iter_rows() for cell in row if cell.value is not None
    }


# ---- Copy pastes formulas, moved as Excel moves them


# (statements after B1:B3 = 1, 2, 3 and A1 = "=B1*2+$B$1", the cells they leave in column A and D)
COPIES = [
    ('Range("A1").Copy Destination:=Range("A2")', {"A2": "=B2*2+$B$1"}),
    ('Range("A1").Copy Range("D3")', {"D3": "=E3*2+$B$1"}),
    ('Range("A1").Copy\nRange("A2:A3").Paste', {"A2": "=B2*2+$B$1", "A3": "=B3*2+$B$1"}),
    ('Range("A1").Copy\nRange("A2").PasteSpecial', {"A2": "=B2*2+$B$1"}),
    ('Range("A1").Copy\nRange("A2").PasteSpecial Paste:=xlPasteFormulas', {"A2": "=B2*2+$B$1"}),
    ('Range("A1").Copy\nRange("A2").PasteSpecial xlPasteAll', {"A2": "=B2*2+$B$1"}),
    ('Range("A1").Copy\nRange("A2").PasteSpecial xlPasteValues', {"A2": 3}),
    ('Range("A1").Copy\nRange("A2").PasteSpecial Paste:=xlPasteValuesAndNumberFormats', {"A2": 3}),
    ('Range("A1:B1").Copy\nRange("D1").PasteSpecial Transpose:=True', {"D1": "=E1*2+$B$1", "D2": 1}),
    # A reference the move carries off the grid is #REF!, as Excel writes it.
    ('Range("A2").Formula = "=A1+1"\nRange("A2").Copy Destination:=Range("C1")', {"C1": "=#REF!+1"}),
]


@pytest.mark.parametrize("statements, expected", COPIES)
def test_copy_pastes_formulas_moved_as_excel_moves_them(tmp_path, statements, expected):
    vm = Vm()
    vm.set_range("B1:B3", [[1], [2], [3]])
    run('Range("A1").Formula = "=B1*2+$B$1"\n' + statements, vm=vm)
    cells = saved_formulas(vm, tmp_path)
    assert {key: cells.get(("sheet1", key)) for key in expected} == expected
    assert cells[("sheet1", "A1")] == "=B1*2+$B$1"


def test_pasted_formulas_stay_current_for_later_reads():
    vm = Vm()
    vm.set_range("B1:B3", [[1], [2], [3]])
    vm.set_cell_formula(1, 1, "=B1*2")
    vm.set_cell_formula(1, 3, "=A1+1")
    run('Range("A1:C1").Copy Destination:=Range("A2")\nx = Range("C2").Value\n'
        'Range("B2").Value = 10\ny = Range("C2").Value', vm=vm)
    assert (vm.variables()["x"], vm.variables()["y"]) == (3, 21)
    assert vm.get_range("A2:C2") == [[20, 10, 21]]


def test_copying_a_dynamic_arrays_formula_fills_its_extent_at_the_destination():
    vm = Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell_formula(1, 3, "=A1:A3*10")
    run('Range("C1:C3").Copy Destination:=Range("E2")', vm=vm)
    # The formula moved two columns and one row reads C2:C4 now; its answer fills E2:E4.
    assert vm.get_range("E2:E4") == [[[200, 300, 0]], [300], [0]]
    # Elements without their formula paste as values.
    run('Range("C2:C3").Copy Destination:=Range("G1")', vm=vm)
    assert vm.get_range("G1:G2") == [[20], [30]]


def test_copy_carries_number_formats_and_a_formula_the_engine_does_not_evaluate(tmp_path):
    path = tmp_path / "kept.xlsx"
    write_xlsx(path, [("Sheet1", worksheet(
        '<row r="1"><c r="A1"><f>Sheet1!B1*7</f><v>7</v></c><c r="B1"><v>1</v></c></row>'))])
    vm = load_workbook(str(path))
    vm.set_number_format("B1", "0.00")
    with pytest.warns(RuntimeWarning, match="as it uses a sheet-qualified reference, keeping its value: Sheet1!A1"):
        run('Range("A1:B1").Copy Destination:=Range("A3")', vm=vm)
    assert vm.get_range("A3:B3") == [[7, 1]]
    assert vm.get_cell_number_format(3, 2) == "0.00"
    assert saved_formulas(vm, tmp_path)[("Sheet1", "A3")] == "=Sheet1!B3*7"
    # Pasting a General cell over a formatted one leaves it General.
    run('Range("D1").Copy Destination:=Range("B3")', vm=vm)
    assert vm.get_cell_number_format(3, 2) == "General"


def test_paste_special_kinds_without_their_parts_fail_naming_them():
    assert failure('Range("A1").Copy\nRange("A2").PasteSpecial xlPasteComments') == (
        "PasteSpecial Paste:=-4144 is not supported: a paste carries values, formulas and number formats")


@pytest.mark.parametrize(
    "statements",
    [
        'Set a = Worksheets("sheet1")\nSet b = Worksheets("Two")\na.Range("A1:B2").Copy b.Range("C3")',
        'Range("A1:B2").Copy Worksheets("Two").Range("C3")',
        'Range("A1:B2").Copy Destination:=Worksheets("Two").Range("C3")',
        'Set b = Worksheets("Two")\nSet r = Range("A1:B2")\nr.Copy b.Cells(3, 3)',
        'Worksheets("sheet1").Range("A1:B2").Copy\nWorksheets("Two").Paste Destination:=Range("C3")',
    ],
)
def test_copy_between_sheets(statements):
    vm = with_sheets("Two")
    vm.set_range("A1:B2", [[1, 2], [3, None]])
    vm.set_cell_formula(2, 2, "=A2+A1")
    run(statements, vm=vm)
    assert vm.get_range("C3:D4", sheet="two") == [[1, 2], [3, 4]]
    vm.set_sheet("two")
    vm.set_cell(4, 3, 10)
    vm.set_sheet("sheet1")
    run("Calculate", vm=vm)
    assert vm.get_range("D4", sheet="two") == [[11]]
    assert vm.active_sheet() == "sheet1"


# ---- TypeName and VarType


@pytest.mark.parametrize(
    "expr, expected",
    [
        ('TypeName(Range("A1"))', "Range"),
        ("TypeName(r)", "Range"),
        ("TypeName(Selection)", "Range"),
        ("TypeName(ActiveCell)", "Range"),
        ("TypeName(ActiveSheet)", "Worksheet"),
        ("TypeName(Worksheets(1))", "Worksheet"),
        ("TypeName(ws)", "Worksheet"),
        ("TypeName(ActiveWorkbook)", "Workbook"),
        ("TypeName(ThisWorkbook)", "Workbook"),
        ("TypeName(Nothing)", "Nothing"),
        ('TypeName(Range("A1").Value)', "Double"),
        ("TypeName(Cells(1, 1).Value)", "Double"),
        ('TypeName(Range("A2").Value)', "String"),
        ('TypeName(Range("A3").Value)', "Empty"),
        ("TypeName(r.Value)", "Double"),
        ('VarType(Range("A1").Value)', 5),
        ('VarType(Range("A1"))', 5),
        ('VarType(Range("A2"))', 8),
        ('VarType(Range("A1:A2"))', 8204),
        ("VarType(ActiveSheet)", 9),
        ('VarType(Range("A1").Value + 1)', 5),
        ("TypeName(5)", "Long"),
    ],
)
def test_typename_and_vartype_of_objects_and_cell_values(expr, expected):
    setup = 'Range("A1").Value = 5\nRange("A2").Value = "t"\nSet r = Range("A1")\nSet ws = ActiveSheet'
    assert evaluate(expr, setup) == expected


def test_a_double_goes_into_a_cell_as_a_float_and_saves_as_any_number(tmp_path):
    vm = Vm()
    vm.set_cell(1, 3, 2)
    run('Range("A1").Value = 4 / 2\nRange("A2").Value = 1.5 * 2\nRange("B1").Value = Range("C1").Value\n'
        'Range("B2").Value = 3', vm=vm)
    got = [vm.get_cell(1, 1), vm.get_cell(2, 1), vm.get_cell(1, 2), vm.get_cell(2, 2)]
    assert [(type(x).__name__, x) for x in got] == [("float", 2.0), ("float", 3.0), ("float", 2.0), ("int", 3)]
    part = sheet_part(saved(vm, tmp_path))
    assert '<c r="A1"><v>2</v></c>' in part and '<c r="B1"><v>2</v></c>' in part and '<c r="A2"><v>3</v></c>' in part


def test_a_check_of_the_selection_goes_on():
    vm = Vm()
    vm.set_cell(1, 1, 5)
    run('If TypeName(Selection) <> "Range" Then Exit Sub\nRange("B1").Value = Range("A1").Value * 2', vm=vm)
    assert vm.get_cell(1, 2) == 10


# ---- An error value read from a cell as text


@pytest.mark.parametrize(
    "formula, expr, expected",
    [
        ("=1/0", 'CStr(Range("A1").Value)', "Error 2007"),
        ("=1/0", 'Format(Range("A1").Value, "0.00")', "Error 2007"),
        ("=NA()", 'CStr(Range("A1").Value)', "Error 2042"),
        ('=1+"a"', 'CStr(Range("A1").Value)', "Error 2015"),
        ("=SQRT(-1)", 'CStr(Range("A1").Value)', "Error 2036"),
    ],
)
def test_an_error_value_as_text(formula, expr, expected):
    assert evaluate(expr, f'Range("A1").Formula = "{formula.replace(chr(34), chr(34) * 2)}"') == expected


# "&" converts as a String variable does: an error value is a Type mismatch there, in place or not.
@pytest.mark.parametrize(
    "expr",
    ['Range("A1").Value + 1', 'Range("A1").Value = 1', 'Len(Range("A1").Value)', '"v" & Range("A1").Value',
     'Range("A1").Value & ""', 'x & Range("A1").Value'],
)
def test_an_error_value_still_takes_part_in_no_arithmetic_or_comparison(expr):
    assert failure(f'Range("A1").Formula = "=1/0"\nx = "s"\nx = {expr}') == "Type mismatch"


# ---- Stops ordinary macros used to hit


def test_cells_of_a_sheet_variable_take_a_column_letter():
    vm = with_sheets("Two")
    run('Set ws = Worksheets("Two")\nws.Cells(2, "B").Value = 3\nx = ws.Cells(2, "b").Value', vm=vm)
    assert vm.get_range("B2", sheet="two") == [[3]]
    assert vm.variables()["x"] == 3


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("c.Address", "$B$3"),
        ("c.Address(False, False)", "B3"),
        ("c.Address(RowAbsolute:=False)", "$B3"),
        ("c.Address(ColumnAbsolute:=False)", "B$3"),
        ("c.Address(, False)", "B$3"),
        ('Range("B3:C4").Address(False, False)', "B3:C4"),
        ("c.Offset(1, 1).Address(0, 0)", "C4"),
        ("Selection.Address(False, False)", "A1"),
    ],
)
def test_address_with_its_arguments(expr, expected):
    assert evaluate(expr, 'Set c = Range("B3")') == expected


def test_address_reference_style_fails_naming_it():
    with pytest.raises(SyntaxError, match="only RowAbsolute and ColumnAbsolute are supported"):
        run('x = Range("A1").Address(ReferenceStyle:=xlR1C1)')


@pytest.fixture
def named_book(tmp_path):
    path = tmp_path / "named.xlsx"
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}"><v>{10 * r}</v></c></row>' for r in (1, 2, 3))
    write_xlsx(path, [("Data", worksheet(rows)), ("Other Sheet", worksheet(rows))], workbook_extra=(
        "<definedNames><definedName name=\"Qtys\">Data!$B$1:$B$3</definedName>"
        "<definedName name=\"Far\">'Other Sheet'!$A$2:$A$3</definedName>"
        "<definedName name=\"Rate\">0.5</definedName></definedNames>"))
    return load_workbook(str(path))


@pytest.mark.parametrize(
    "expr, expected",
    [
        ('WorksheetFunction.Sum(Range("Qtys"))', 60),
        ('Range("qtys").Count', 3),
        ('Range("Qtys").Address', "$B$1:$B$3"),
        ('Worksheets("Data").Range("Qtys").Cells(2, 1).Value', 20),
        ('Range("Far").Cells(1, 1).Value', 2),
        ('Worksheets("Other Sheet").Range("Far").Count', 2),
    ],
)
def test_a_name_the_workbook_defines_is_its_cells(named_book, expr, expected):
    run(f"x = {expr}", vm=named_book)
    assert named_book.variables()["x"] == expected


@pytest.mark.parametrize(
    "statement, message",
    [
        ('x = Range("Rate").Count', "Range: invalid address 'RATE'"),
        ('x = Worksheets("Data").Range("Far").Count', "Range: the name 'FAR' refers to another sheet"),
    ],
)
def test_a_name_that_is_no_range_here_fails(named_book, statement, message):
    assert failure(statement, vm=named_book) == message


def test_a_name_the_workbook_defines_takes_writes(named_book):
    run('Range("Qtys").Value = 0\nRange("Qtys").Cells(1, 1).Value = 4', vm=named_book)
    assert named_book.get_range("B1:B3", sheet="data") == [[4], [0], [0]]


@pytest.mark.parametrize(
    "statements, x, cells",
    [
        ('x = Range("Far").Value', [[2.0], [3.0]], [[1], [2], [3]]),
        ('x = Range("far")', [[2.0], [3.0]], [[1], [2], [3]]),
        ('Range("Far").Value = 7\nx = Range("Far").Value', [[7.0], [7.0]], [[1], [7], [7]]),
        ('Range("Far").Formula = "=B2*2"\nx = Range("Far").Value', [[40.0], [60.0]], [[1], [40], [60]]),
        ('Range("Far").ClearContents\nx = Range("Far").Value', [[None], [None]], [[1], [None], [None]]),
    ],
)
def test_a_name_the_workbook_defines_on_another_sheet_reads_and_writes_there(named_book, statements, x, cells):
    run(statements, vm=named_book)
    assert named_book.variables()["x"] == x
    assert named_book.get_range("A1:A3", sheet="other sheet") == cells
    assert named_book.get_range("A1:A3", sheet="data") == [[1], [2], [3]]
    assert named_book.active_sheet() == "data"


@pytest.mark.parametrize(
    "statements, expected",
    [
        ("x = Application.Calculation", -4105),
        ("Application.Calculation = xlCalculationManual\nx = Application.Calculation", -4135),
        ("Application.Calculation = xlCalculationSemiautomatic\nx = Application.Calculation", 2),
        ("prev = Application.Calculation\nApplication.Calculation = xlCalculationManual\n"
         "Application.Calculation = prev\nx = Application.Calculation", -4105),
        ("Application.Calculation = -4135\nx = Application.Calculation = xlCalculationManual", True),
    ],
)
def test_application_calculation_reads_back_as_set(statements, expected):
    assert variables(statements)["x"] == expected


def test_restoring_automatic_calculation_calculates():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=A1*10")
    run("prev = Application.Calculation\nApplication.Calculation = xlCalculationManual\n"
        'Range("A1").Value = 2\nx = Range("B1").Value\nApplication.Calculation = prev\ny = Range("B1").Value', vm=vm)
    assert (vm.variables()["x"], vm.variables()["y"]) == (10, 20)
    assert failure("Application.Calculation = 5") == "Unable to set the Calculation property of the Application class"
