"""A range a macro holds (a variable, a With object, a For Each, a call's saved variables, the selection, a name)
goes on standing for the same cells as rows and columns move, during the run and between runs, and for its
sheet only; one whose cells or sheet were deleted is run-time error 424. Names macros define are saved."""
import openpyxl
import pytest

from package_files import worksheet, write_xlsx
from vantrel import Vm, load_workbook
from vba_helpers import failure, run, with_sheets


def column_a(count=6):
    """Sheet1 holding 1 to `count` in A1:A{count}."""
    vm = Vm()
    for row in range(1, count + 1):
        vm.set_cell(row, 1, row)
    return vm


@pytest.mark.parametrize(
    "body, expected",
    [
        # The variable follows its cell: the write lands where the cell went, never on the one that moved in.
        ('Set r = Range("A3")\nRows(1).Insert\nr.Value = 99\nRange("C1").Value = r.Address',
         {(2, 1): 1, (3, 1): 2, (4, 1): 99, (5, 1): 4, (1, 3): "$A$4"}),
        ('Set r = Range("A5")\nRows(2).Delete\nr.Value = 99', {(1, 1): 1, (2, 1): 3, (3, 1): 4, (4, 1): 99}),
        ('Set r = Range("A2")\nColumns(1).Insert\nr.Value = 99\nRange("D1").Value = r.Address',
         {(1, 2): 1, (2, 2): 99, (3, 2): 3, (4, 2): 4, (1, 4): "$B$2"}),
        # A range grows with rows inserted inside it and shrinks with rows deleted from it.
        ('Set r = Range("A2:A4")\nRows(3).Insert\nRange("C1").Value = r.Address\nRange("C2").Value = r.Count',
         {(1, 1): 1, (2, 1): 2, (4, 1): 3, (5, 1): 4, (1, 3): "$A$2:$A$5", (2, 3): 4}),
        ('Set r = Range("A1:A4")\nRange("A2:A3").EntireRow.Delete\nr.ClearContents', {}),
        # A loop inserting rows above the variable ends when the variable's row says so.
        ('Set r = Range("A3")\nDo While r.Row < 6\nRows(1).Insert\nLoop\nr.Value = "here"',
         {(4, 1): 1, (5, 1): 2, (6, 1): "here", (7, 1): 4}),
        # The object of a With, and a variable a called Sub keeps aside while it binds its own, follow too.
        ('With Range("A3")\nRows(1).Insert\n.Value = 99\nEnd With', {(2, 1): 1, (3, 1): 2, (4, 1): 99, (5, 1): 4}),
        ('Set r = Range("A3")\nShift\nr.Value = 99', {(2, 1): 1, (3, 1): 2, (4, 1): 99, (5, 1): 4, (2, 2): 7}),
        # Selection and the active cell move with an insert, as the sheet's selection does.
        ('Range("A3").Select\nRows(1).Insert\nActiveCell.Value = 99\nRange("C1").Value = Selection.Address',
         {(2, 1): 1, (3, 1): 2, (4, 1): 99, (5, 1): 4, (1, 3): "$A$4"}),
        # For Each takes the cell at its place in the range as it stands: deleting the current row skips
        # the cell that moves up into it, as in Excel.
        ('For Each c In Range("A1:A3")\nIf c.Value < 3 Then c.EntireRow.Delete\nNext',
         {(1, 1): 2, (2, 1): 3, (3, 1): 4}),
    ],
)
def test_range_objects_follow_the_rows_and_columns_that_move(body, expected):
    procedures = 'Sub Shift()\nDim r As Range\nSet r = Range("B1")\nRows(1).Insert\nr.Value = 7\nEnd Sub\n'
    vm = run(body, vm=column_a(4), procedures=procedures)
    assert vm.get_sheet("sheet1") == expected


@pytest.mark.parametrize(
    "body",
    [
        'Set r = Range("A3")\nRows(3).Delete\nr.Value = 99',
        'Set r = Range("A2:A3")\nRange("A1:A4").EntireRow.Delete\nx = r.Address',
        'Set r = Range("A3")\nRows(3).Delete\nx = WorksheetFunction.Sum(r)',
        'With Range("A3")\nRows(3).Delete\n.Value = 99\nEnd With',
        'For Each c In Range("A2:A3")\nRange("A2:A3").EntireRow.Delete\nNext',
        'Set r = Worksheets("S2").Range("A1")\nWorksheets("S2").Delete\nWorksheets.Add.Name = "S2"\nr.Value = 99',
        'Set r = Worksheets("S2").Range("A1:A3")\nWorksheets("S2").Delete\nx = WorksheetFunction.Sum(r)',
        'Set ws = Worksheets("S2")\nws.Delete\nWorksheets.Add.Name = "S2"\nws.Range("A1").Value = 99',
        'Set ws = Worksheets("S2")\nws.Delete\nx = ws.Name',
    ],
)
def test_a_range_or_sheet_whose_cells_or_sheet_were_deleted_is_object_required(body):
    vm = with_sheets("S2")
    vm.set_range("A1:A4", [[1], [2], [3], [4]])
    assert failure(body, vm=vm) == "Object required"
    # Nothing was written to the cells that moved in, or to the sheet that took the name.
    assert 99 not in vm.get_sheet("sheet1").values()
    assert vm.get_sheet("s2") == {}


def test_object_required_is_error_424_to_on_error():
    got = run('Set r = Range("A3")\nRows(3).Delete\nOn Error Resume Next\nr.Value = 99\nn = Err.Number',
              vm=column_a(4)).variables()
    assert got["n"] == 424


def test_a_sheet_variable_follows_a_rename_and_is_no_other_sheet():
    vm = with_sheets("S2")
    run('Set ws = Worksheets("S2")\nSet r = ws.Range("B2")', vm=vm)
    vm.rename_sheet("S2", "Totals")
    vm.insert_rows(1, sheet="Totals")
    run('ws.Range("A1").Value = ws.Name\nr.Value = r.Address', vm=vm)
    assert vm.get_sheet("totals") == {(1, 1): "Totals", (3, 2): "$B$3"}


@pytest.mark.parametrize(
    "edit, cleared",
    [
        ("", [[1], [None], [None], [4]]),
        ('Rows(1).Insert', [[None], [1], [None], [None], [4]]),
        ('Rows(3).Delete', [[1], [None], [4]]),
        ('Columns(1).Insert\nColumns(1).Delete', [[1], [None], [None], [4]]),
    ],
)
def test_a_name_a_macro_defines_follows_the_edits_of_the_run(edit, cleared):
    vm = column_a(4)
    run(f'Range("A2:A3").Name = "Amt"\n{edit}\nRange("Amt").ClearContents', vm=vm)
    assert vm.get_range(f"A1:A{len(cleared)}") == cleared


def source_with_names(tmp_path):
    """Data holding 1 to 4 in B1:B4, Amt naming B2:B3 and Keep naming a constant."""
    rows = "".join(f'<row r="{r}"><c r="B{r}"><v>{r}</v></c></row>' for r in range(1, 5))
    names = ('<definedNames><definedName name="Amt">Data!$B$2:$B$3</definedName>'
             '<definedName name="Keep">0.5</definedName></definedNames>')
    return write_xlsx(tmp_path / "names.xlsx", [("Data", worksheet(rows))], workbook_extra=names)


def test_a_loaded_name_reads_where_it_points_now(tmp_path):
    vm = load_workbook(source_with_names(tmp_path))
    vm.insert_rows(1)
    run('Rows(1).Insert\nRange("Amt").ClearContents\nRange("D1").Value = Range("Amt").Address', vm=vm)
    assert vm.get_range("B3:B6") == [[1], [None], [None], [4]]
    assert vm.get_cell(1, 4) == "$B$4:$B$5"
    # The saved file agrees: the name was moved by the same edits.
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert openpyxl.load_workbook(out).defined_names["Amt"].attr_text == "Data!$B$4:$B$5"


def test_a_loaded_name_read_before_a_rename_reads_the_renamed_sheet_after_it(tmp_path):
    vm = load_workbook(source_with_names(tmp_path))
    run('Range("D1").Value = Range("Amt").Count', vm=vm)
    vm.rename_sheet("Data", "Sales")
    vm.insert_rows(1)
    run('Range("Amt").ClearContents\nRange("D2").Value = Range("Amt").Address', vm=vm)
    assert vm.get_range("B2:B5") == [[1], [None], [None], [4]]
    assert vm.get_cell(2, 4) == "$B$3:$B$4"

def test_a_name_whose_cells_were_deleted_refers_to_ref_and_range_of_it_is_1004(tmp_path):
    vm = load_workbook(source_with_names(tmp_path))
    run('Range("A1").Name = "Mine"\nRows(1).Delete\nRows(1).Delete\nRows(1).Delete', vm=vm)
    got = run('On Error Resume Next\nRange("Amt").Value = 9\na = Err.Number\nErr.Clear\n'
              'Range("Mine").Value = 9\nm = Err.Number', vm=vm).variables()
    assert (got["a"], got["m"]) == (1004, 1004)
    assert vm.get_sheet("data") == {(1, 2): 4}
    assert vm.defined_names() == {"Amt": "Data!$B$2:$B$3", "Keep": "0.5", "Mine": "Data!#REF!"}
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    names = openpyxl.load_workbook(out).defined_names
    assert (names["Amt"].attr_text, names["Mine"].attr_text) == ("Data!#REF!", "Data!#REF!")


def test_a_name_on_a_deleted_sheet_refers_to_ref_and_a_new_sheet_of_its_name_is_not_it():
    vm = with_sheets("S2")
    run('Worksheets("S2").Range("B2").Name = "Amt"\nWorksheets("S2").Delete\nWorksheets.Add.Name = "S2"', vm=vm)
    assert vm.defined_names() == {"Amt": "#REF!$B$2"}
    assert failure('Range("Amt").Value = 1', vm=vm) == "Method 'Range' of object '_Global' failed"
    assert vm.get_sheet("s2") == {}


def test_a_loaded_name_on_a_deleted_sheet_is_no_name_on_the_sheet_that_takes_its_name(tmp_path):
    rows = "".join(f'<row r="{r}"><c r="B{r}"><v>{r}</v></c></row>' for r in range(1, 5))
    names = '<definedNames><definedName name="Amt">Data!$B$2:$B$3</definedName></definedNames>'
    vm = load_workbook(write_xlsx(tmp_path / "two.xlsx", [("Data", worksheet(rows)), ("S2", worksheet(""))],
                                  workbook_extra=names))
    # The name is read (and kept worked out) before the sheet goes.
    run('x = Range("Amt").Address\nWorksheets("Data").Delete\nWorksheets.Add.Name = "Data"', vm=vm)
    assert failure('Range("Amt").Value = 1', vm=vm) == "Method 'Range' of object '_Global' failed"
    assert vm.get_sheet("data") == {}
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert openpyxl.load_workbook(out).defined_names["Amt"].attr_text == "#REF!$B$2:$B$3"


def test_names_and_ranges_of_one_run_follow_python_edits_before_the_next():
    vm = with_sheets("Data")
    run('Worksheets("Data").Range("B2").Name = "Amt"\nSet r = Worksheets("Data").Range("C2")', vm=vm)
    vm.insert_rows(1, sheet="Data")
    vm.move_range("B3:C3", rows=2, cols=1, sheet="Data")
    vm.rename_sheet("Data", "My Data")
    assert vm.defined_names() == {"Amt": "'My Data'!$C$5"}
    run('Range("Amt").Value = 1\nr.Value = 2', vm=vm)
    assert vm.get_sheet("my data") == {(5, 3): 1, (5, 4): 2}


def test_a_name_follows_the_cells_a_removed_table_column_moves_left():
    vm = Vm()
    vm.set_range("A1:C2", [["Item", "Qty", "Price"], ["pear", 2, 0.5]])
    vm.create_table("A1:C2", name="T")
    run('Range("C2").Name = "Price"\nRange("A2:C2").Name = "Row"\nSet r = Range("B2")', vm=vm)
    vm.edit_table("T", remove_columns=["Qty"])
    assert vm.defined_names() == {"Price": "'sheet1'!$B$2", "Row": "'sheet1'!$A$2:$B$2"}
    assert "Object required" in failure("x = r.Address", vm=vm)


def test_names_macros_define_are_saved_and_take_the_place_of_loaded_ones(tmp_path):
    vm = load_workbook(source_with_names(tmp_path))
    run('Range("B4").Name = "amt"\nRange("B1:B2,B4").Name = "Both"', vm=vm)
    assert vm.defined_names() == {"amt": "Data!$B$4", "Both": "Data!$B$1:$B$2,Data!$B$4", "Keep": "0.5"}
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    back = load_workbook(out)
    assert back.defined_names() == vm.defined_names()
    run('Range("amt").Value = "x"', vm=back)
    assert back.get_cell(4, 2) == "x"
    # A workbook that was never loaded saves them too.
    fresh = run('Range("A1:A2").Name = "Top"')
    fresh.save_workbook(str(tmp_path / "fresh.xlsx"))
    assert openpyxl.load_workbook(tmp_path / "fresh.xlsx").defined_names["Top"].attr_text == "'sheet1'!$A$1:$A$2"


@pytest.mark.parametrize("name", ["A1", "Tax2023", "R1C1", "c", "My Name", "1st", "a-b"])
def test_a_name_excel_would_refuse_is_refused_defining_nothing(name):
    vm = Vm()
    assert "Name '" in failure(f'Range("A1").Name = "{name}"', vm=vm)
    assert vm.defined_names() == {}
