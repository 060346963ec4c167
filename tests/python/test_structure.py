"""Structural edits through Vm: rows and columns inserted and deleted, ranges moved, sheets renamed, and
what a saved workbook shows of them to openpyxl."""
import contextlib

import openpyxl
import pytest

from vantrel import ExcelError, Vm, load_workbook


@contextlib.contextmanager
def raises_exactly(exc, message):
    with pytest.raises(exc) as info:
        yield info
    assert str(info.value) == message


def saved(vm, folder, name="book.xlsx"):
    path = str(folder / name)
    vm.save_workbook(path)
    return openpyxl.load_workbook(path)


def workbook_file(folder, sheets, name="source.xlsx"):
    """An .xlsx file written by openpyxl from {sheet name: {coordinate: value or formula}}; formulas that
    name other sheets can only come in from a file."""
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for title, cells in sheets.items():
        ws = wb.create_sheet(title)
        for coordinate, value in cells.items():
            ws[coordinate] = value
    path = folder / name
    wb.save(path)
    return str(path)


def formulas(book, sheet):
    return {c.coordinate: c.value for row in book[sheet].iter_rows() for c in row if isinstance(c.value, str)}


ROW_BOUND = "idx and amount must be between 1 and 1_048_576"
COL_BOUND = "idx and amount must be between 1 and 16_384"


@pytest.mark.parametrize(
    "method, args, message",
    [
        ("insert_rows", (0,), ROW_BOUND),
        ("insert_rows", (1, 0), ROW_BOUND),
        ("delete_rows", (1_048_577,), ROW_BOUND),
        ("delete_rows", (1, 1_048_577), ROW_BOUND),
        ("insert_cols", (16_385,), COL_BOUND),
        ("delete_cols", (1, 0), COL_BOUND),
        # The bound is tested before the sheet.
        ("delete_cols", (16_385, 1, "Nope"), COL_BOUND),
        ("insert_rows", (1, 1, "Nope"), "Sheet 'Nope' not found"),
    ],
)
def test_band_arguments_are_checked_first(method, args, message):
    vm = Vm()
    vm.set_cell(1, 1, 5)
    with raises_exactly(ValueError, message):
        getattr(vm, method)(*args)
    assert vm.cells() == {(1, 1): 5}


def test_band_argument_types():
    vm = Vm()
    with pytest.raises(TypeError):
        vm.insert_rows(1, None)
    with pytest.raises(OverflowError):
        vm.delete_cols(-1)
    # Each number is held to the grid on its own; the band may run off its end.
    vm.insert_rows(1_048_576, 1_048_576)
    vm.delete_cols(idx=16_384, amount=16_384, sheet="SHEET1")


def test_deleting_rows_moves_the_rows_below_up():
    vm = Vm()
    vm.set_range("A2:A6", [[2], [3], [4], [5], [6]])
    vm.delete_rows(3, 2)
    assert vm.get_range("A1:A6") == [[None], [2], [5], [6], [None], [None]]
    vm.insert_cols(1)
    assert vm.get_range("A2:B2") == [[None, 2]]


def test_formulas_on_every_sheet_follow_and_keep_their_text(tmp_path):
    data = {f"A{r}": r for r in range(1, 13)}
    data.update({"B1": "=A10 + sum( A1:a10 )", "B2": "=A4*2"})
    other = {"A1": "=1+2", "A10": 3, "A2": "=data!A10+A10", "A3": "='DATA'!A1:A10"}
    vm = load_workbook(workbook_file(tmp_path, {"Data": data, "Other": other}), sheet="Other")
    vm.insert_rows(5, 2, sheet="data")
    book = saved(vm, tmp_path)
    assert formulas(book, "Data") == {"B1": "=A12 + sum( A1:A12 )", "B2": "=A4*2"}
    assert formulas(book, "Other") == {"A1": "=1+2", "A2": "=data!A12+A10", "A3": "='DATA'!A1:A12"}
    assert vm.active_sheet() == "other"


@pytest.mark.parametrize("text", ["= A8+ROW()", "=  \tA8+ROW()", " = A8+ROW() "])
def test_formulas_typed_with_blanks_after_the_sign_follow_inserts(text):
    vm = Vm()
    vm.set_range("A1:A19", [[r] for r in range(1, 20)])
    vm.set_cell_formula(8, 2, text)
    vm.set_cell_formula(9, 2, "=A9+ROW()")
    vm.insert_rows(8, 2)
    vm.recalculate()
    assert vm.get_range("B10:B11") == [[18], [20]]
    vm.delete_rows(1, 3)
    vm.recalculate()
    assert vm.get_range("B7:B8") == [[15], [17]]


def test_references_into_a_deleted_band_become_ref_errors(tmp_path):
    vm = Vm()
    vm.set_range("A1:A10", [[r] for r in range(1, 11)])
    vm.set_cell_formula(1, 2, "=A10")
    vm.set_cell_formula(2, 2, "=SUM(A1:A4)+SUM(A3:A4)")
    vm.delete_rows(10)
    vm.delete_rows(3, 2)
    # The edit that wrote #REF! into a formula gives it that value at once.
    assert vm.get_range("B1:B2") == [[ExcelError("#REF!")], [ExcelError("#REF!")]]
    book = saved(vm, tmp_path)
    assert formulas(book, "sheet1") == {"B1": "=#REF!", "B2": "=SUM(A1:A2)+SUM(#REF!)"}


def test_names_spelled_past_the_grid_keep_their_text_through_edits_and_saves(tmp_path):
    # XFE1 and A1048577 are names, never shifted; a reference an insert pushes past the grid is #REF!,
    # and a range is cut at its edge.
    sheet = {"A1": 1, "B1": "=XFE1*2+A1", "B2": "=SUM(A1:XFE1)", "B3": "=A1048577&A0", "B4": "=A1048576",
             "B5": "=SUM(A2:A1048576)"}
    vm = load_workbook(workbook_file(tmp_path, {"Data": sheet}))
    assert formulas(saved(vm, tmp_path, "same.xlsx"), "Data") == {k: v for k, v in sheet.items() if k != "A1"}
    vm.recalculate()
    assert vm.get_range("B1:B3") == [[ExcelError("#NAME?")]] * 3
    vm.insert_rows(1)
    vm.insert_cols(1)
    assert formulas(saved(vm, tmp_path), "Data") == {
        "C2": "=XFE1*2+B2", "C3": "=SUM(B2:XFE1)", "C4": "=A1048577&A0", "C5": "=#REF!", "C6": "=SUM(B3:B1048576)"
    }


def test_merges_and_hidden_rows_follow_band_edits():
    vm = Vm()
    vm.merge_cells("A3:A5")
    vm.merge_cells("B6:C6")
    for row in (3, 4, 5):
        vm.set_row_hidden(row)
    vm.insert_rows(4, 2)
    assert vm.merged_cells() == ["A3:A7", "B8:C8"]
    assert vm.hidden_rows() == [3, 6, 7]
    vm.delete_rows(3, 3)
    assert vm.merged_cells() == ["A3:A4", "B5:C5"]
    assert vm.hidden_rows() == [3, 4]
    vm.delete_cols(3)
    assert vm.merged_cells() == ["A3:A4"]


@pytest.fixture
def laid_out_book(tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for r in range(1, 6):
        ws.cell(r, 1, r)
    ws["B5"] = "=A5*2"
    ws.merge_cells("D4:E5")
    ws.row_dimensions[4].height = 30
    ws.column_dimensions["B"].width = 20
    other = wb.create_sheet("Other")
    other["A1"] = "=Data!A5+1"
    wb.defined_names["Total"] = openpyxl.workbook.defined_name.DefinedName("Total", attr_text="Data!$A$1:$A$5")
    path = tmp_path / "source.xlsx"
    wb.save(path)
    return str(path)


def test_a_saved_insert_reads_back_with_openpyxl(laid_out_book, tmp_path):
    vm = load_workbook(laid_out_book)
    vm.insert_rows(2, 3)
    vm.insert_cols(1)
    assert vm.row_height(7) == 30 and vm.row_height(4) is None
    assert vm.column_width(3) == 20
    book = saved(vm, tmp_path)
    ws = book["Data"]
    assert [ws.cell(r, 2).value for r in range(1, 9)] == [1, None, None, None, 2, 3, 4, 5]
    assert ws["C8"].value == "=B8*2"
    assert [str(r) for r in ws.merged_cells.ranges] == ["E7:F8"]
    assert ws.row_dimensions[7].height == 30
    assert ws.column_dimensions["C"].width == 20
    assert book["Other"]["A1"].value == "=Data!B8+1"


def test_rename_rewrites_formulas_and_saved_defined_names(laid_out_book, tmp_path):
    vm = load_workbook(laid_out_book)
    vm.rename_sheet("DATA", "Q1 Sales")
    assert vm.sheet_names() == ["other", "q1 sales"]
    assert vm.active_sheet() == "q1 sales"
    book = saved(vm, tmp_path)
    assert book.sheetnames == ["Q1 Sales", "Other"]
    assert book["Other"]["A1"].value == "='Q1 Sales'!A5+1"
    assert book.defined_names["Total"].attr_text == "'Q1 Sales'!$A$1:$A$5"
    # A chain of renames records the sheet's first name once.
    vm.rename_sheet("q1 sales", "Final")
    book = saved(vm, tmp_path, "again.xlsx")
    assert book.defined_names["Total"].attr_text == "Final!$A$1:$A$5"
    assert book["Other"]["A1"].value == "=Final!A5+1"


def test_a_new_sheet_under_a_renamed_sheets_old_name_keeps_the_names_pointing_right(laid_out_book, tmp_path):
    vm = load_workbook(laid_out_book)
    vm.rename_sheet("Data", "Input")
    vm.set_sheet("Data")
    vm.rename_sheet("Data", "Scratch")
    book = saved(vm, tmp_path)
    assert book.defined_names["Total"].attr_text == "Input!$A$1:$A$5"


@pytest.mark.parametrize(
    "old, new, message",
    [
        ("Nope", "X", "Sheet 'Nope' not found"),
        ("Data", " \t ", "new_name: Sheet name must not be empty"),
        ("Data", "OTHER", "Sheet 'OTHER' already exists"),
    ],
)
def test_rename_refusals(old, new, message):
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Other")
    with raises_exactly(ValueError, message):
        vm.rename_sheet(old, new)
    assert vm.sheet_names() == ["data", "other", "sheet1"]


def test_renaming_to_another_casing_is_allowed(tmp_path):
    vm = load_workbook(workbook_file(tmp_path, {"Data": {"A1": 1}, "Other": {"A1": "=Data!A1+data!A1"}}))
    vm.rename_sheet("Data", "DATA")
    book = saved(vm, tmp_path)
    assert "DATA" in book.sheetnames
    assert book["Other"]["A1"].value == "=DATA!A1+DATA!A1"


def test_move_range_moves_cells_merges_and_references(tmp_path):
    sheet = {"A1": 1, "A2": 2, "A3": 3, "A5": "kept", "B9": "=SUM(A1:A3)+Z9"}
    vm = load_workbook(workbook_file(tmp_path, {"Main": sheet, "Other": {"A1": "=Main!A1"}}), sheet="Other")
    vm.merge_cells("A2:A3", sheet="main")  # empties A3, which the merge covers
    vm.move_range("A1:A3", rows=1, sheet="main")
    assert vm.get_range("A1:A5", sheet="main") == [[None], [1], [2], [None], ["kept"]]
    assert vm.merged_cells("main") == ["A3:A4"]
    book = saved(vm, tmp_path)
    assert formulas(book, "Main")["B9"] == "=SUM(A2:A4)+Z9"
    # As a cut and paste: references on other sheets follow the moved cells too.
    assert formulas(book, "Other") == {"A1": "=Main!A2"}


@pytest.mark.parametrize(
    "addr, rows, cols, message",
    [
        ("A1:B2", -1, 0, "move destination is out of bounds (row/col must stay >= 1)"),
        ("B2", 0, -2, "move destination is out of bounds (row/col must stay >= 1)"),
        ("A1:A2", 1_048_575, 0, "move destination exceeds sheet bounds (max row 1048576, max col 16384)"),
        ("A1", 0, 2**62, "move destination exceeds sheet bounds (max row 1048576, max col 16384)"),
        ("A1:XFE1", 0, 0, "range exceeds sheet bounds (max row 1048576, max col 16384), got row 1, col 16385"),
        ("A1:A2", 1, 0, "cannot move A1:A2: a range reference has exactly one corner inside the moved area"),
        ("A5:B6", 0, 1, "cannot move: merge B6:C6 partially overlaps the moved area"),
        ("D1:E1", 5, 0, "cannot move: relocating merge D6:E6 would overlap an existing merge"),
    ],
)
def test_move_range_refusals_change_nothing(addr, rows, cols, message):
    vm = Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell_formula(4, 4, "=SUM(A2:A3)")
    vm.merge_cells("B6:C6")
    vm.merge_cells("E6:F6")
    vm.merge_cells("D1:E1")
    before = (vm.cells(), vm.merged_cells())
    with raises_exactly(ValueError, message):
        vm.move_range(addr, rows, cols)
    assert (vm.cells(), vm.merged_cells()) == before


def nines(vm, addr):
    """Fills addr with 9s: data the moved cells replace."""
    first, last = addr.split(":")
    rows = int(last[1:]) - int(first[1:]) + 1
    cols = ord(last[0]) - ord(first[0]) + 1
    vm.set_range(addr, [[9] * cols for _ in range(rows)])


def only_a1(vm):
    vm.set_cell(1, 1, 1)
    nines(vm, "D1:E2")
    vm.set_number_format("E2", "0.00")  # a format under a blank of the source goes too


def three_in_a_column(vm):
    vm.set_range("A1:A4", [[1], [None], [3], [4]])


def merged_onto_data(vm):
    vm.set_cell(1, 1, "m")
    vm.merge_cells("A1:B1")
    nines(vm, "D1:E1")


def table_onto_data(vm):
    vm.set_range("A1:B3", [["Item", "Qty"], ["a", 2], ["b", None]])
    vm.create_table("A1:B3", name="T")
    vm.set_range("D1:E3", [[100, 100]] * 3)


@pytest.mark.parametrize("setup, addr, rows, cols, read, expected", [
    (only_a1, "A1:B2", 0, 3, "D1:E2", [[1, None], [None, None]]),
    (three_in_a_column, "A1:A3", 2, 0, "A1:A5", [[None], [None], [1], [None], [3]]),
    (merged_onto_data, "A1:B1", 0, 3, "D1:E1", [["m", None]]),
    (table_onto_data, "A1:B3", 0, 3, "D1:E3", [["Item", "Qty"], ["a", 2], ["b", None]]),
], ids=["blanks_written_over", "overlapping", "merge", "table"])
def test_a_move_replaces_its_whole_destination(setup, addr, rows, cols, read, expected):
    vm = Vm()
    setup(vm)
    vm.move_range(addr, rows, cols)
    assert vm.get_range(read) == expected
    vm.set_cell_formula(20, 1, f"=SUM({read})")
    assert vm.get_cell(20, 1) == sum(v for row in expected for v in row if isinstance(v, int))
    assert all(vm.get_cell_number_format(r, c) is None for r in range(1, 6) for c in range(1, 6))


def test_a_move_replaces_a_loaded_files_cells_and_the_save_shows_it(tmp_path):
    vm = load_workbook(workbook_file(tmp_path, {"S": {"A1": 1, "D1": 9, "E1": 9, "D2": 9, "E2": 9, "F1": "=E2"}}))
    vm.move_range("A1:B2", cols=3)
    book = saved(vm, tmp_path)
    assert [[c.value for c in row] for row in book["S"]["D1:E2"]] == [[1, None], [None, None]]
    assert book["S"]["F1"].value == "=#REF!"


@pytest.mark.parametrize("formula, addr, rows, cols, expected", [
    # The move runs along the range, the moved cells span it across and the moved end lands beyond the other.
    ("=SUM(A1:A5)", "A5", 5, 0, "=SUM(A1:A10)"),
    ("=SUM(A1:A5)", "A4:A5", -2, 0, "=SUM(A1:A3)"),
    ("=SUM(A1:A5)", "A1:B2", 1, 0, "=SUM(A2:A5)"),
    ("=SUM(A1:B5)", "A5:C5", 3, 0, "=SUM(A1:B8)"),
    ("=SUM(A1:C1)", "C1", 0, 2, "=SUM(A1:E1)"),
    ("=SUM($A$5:$A$1)", "A5", 2, 0, "=SUM($A$7:$A$1)"),
    # Excel's rule is no plain one: the move is refused.
    ("=SUM(A1:A5)", "A5", 5, 2, None),  # diagonally
    ("=SUM(A1:A5)", "A5", 0, 2, None),  # across the range
    ("=SUM(A1:B5)", "B5", 3, 0, None),  # half the end
    ("=SUM(A1:A5)", "A3:A5", -2, 0, None),  # onto the end that stays
])
def test_a_range_with_one_corner_moved_follows_it_where_a_cut_and_paste_plainly_does(tmp_path, formula, addr, rows,
                                                                                     cols, expected):
    vm = Vm()
    vm.set_range("A1:C5", [[1, 2, 3]] * 5)
    vm.set_cell_formula(1, 8, formula)
    if expected is None:
        source = addr if ":" in addr else f"{addr}:{addr}"
        message = f"cannot move {source}: a range reference has exactly one corner inside the moved area"
        with raises_exactly(ValueError, message):
            vm.move_range(addr, rows, cols)
        assert vm.get_range("A1:C5") == [[1, 2, 3]] * 5
        return
    vm.move_range(addr, rows, cols)
    assert saved(vm, tmp_path)["sheet1"]["H1"].value == expected


def test_move_range_without_offset_and_reversed_addresses():
    vm = Vm()
    vm.move_range("A1:B2")
    with pytest.raises(ValueError):
        vm.move_range("B2:A1", 1)
    with pytest.raises(TypeError):
        vm.move_range("A1", None)
