"""Tables: creating, listing and editing them (cells of removed columns moving inside the table rows),
names unique in the workbook, copies made by copy_sheet, and the filters of a table's own autoFilter."""
import re

import openpyxl
import pytest
from openpyxl.worksheet.filters import AutoFilter
from openpyxl.worksheet.table import Table, TableColumn

from vantrel import ExcelError, Vm, load_workbook

from package_files import saved

ITEMS = [["Item", "Qty", "Price", "Total"],
         ["apple", 4, 0.5, 2],
         ["pear", 10, 0.25, 2.5],
         ["plum", 1, 2, 2],
         ["fig", 7, 1, 7]]


@pytest.fixture
def vm():
    """A1:D5 holds a table T over ITEMS; E1:E5 and row 6 hold cells outside it."""
    vm = Vm()
    vm.set_range("A1:D5", ITEMS)
    vm.set_range("E1:E5", [["e1"], ["e2"], ["e3"], ["e4"], ["e5"]])
    vm.set_range("A6:D6", [["a6", "b6", "c6", "d6"]])
    vm.create_table("A1:D5", name="T")
    return vm


def column_names(vm, sheet=None):
    return [column["name"] for column in vm.tables(sheet)[0]["columns"]]


# Creating and listing ------------------------------------------------------------------------------------


def test_a_created_table_as_tables_lists_it(vm):
    [table] = vm.tables()
    assert table == {
        "name": "T", "display_name": "T", "ref": "A1:D5",
        "header_row_count": 1, "totals_row_count": 0, "totals_row_shown": False, "style_name": None,
        "auto_filter_ref": "A1:D5", "autofilter_columns": [],
        "columns": [{"id": None, "name": name, "totals_row_function": None, "totals_row_label": None,
                     "calculated_column_formula": None} for name in ITEMS[0]],
    }
    assert list(table) == ["name", "display_name", "ref", "header_row_count", "totals_row_count",
                           "totals_row_shown", "style_name", "auto_filter_ref", "autofilter_columns", "columns"]
    assert list(table["columns"][0]) == ["id", "name", "totals_row_function", "totals_row_label",
                                         "calculated_column_formula"]
    assert Vm().tables() == []
    assert vm.get_range("A1:D1") == [ITEMS[0]]  # no cell is written


def test_names_styles_and_header_texts():
    vm = Vm()
    vm.set_range("A1:C1", [[2024, "", True]])
    vm.set_sheet("Second")
    vm.create_table("a1:c4", sheet="Sheet1", display_name="Sales", style_name="TableStyleMedium9")
    [table] = vm.tables(sheet="SHEET1")
    assert (table["name"], table["display_name"], table["ref"]) == ("Sales", "Sales", "A1:C4")
    assert table["style_name"] == "TableStyleMedium9"
    assert [column["name"] for column in table["columns"]] == ["2024", "", "True"]
    assert vm.active_sheet() == "second"
    assert vm.tables() == []


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        # The name test comes before the overlap and header tests.
        (("B2:D5",), {}, ValueError, "create_table requires name or display_name"),
        (("B2:D5",), {"name": "t"}, ValueError, "Table 't' already exists"),
        (("H1:H2",), {"name": "New", "display_name": "t", "sheet": "Other"}, ValueError, "Table 't' already exists"),
        (("B2:D5",), {"name": "U"}, ValueError, "table range overlaps an existing table on this sheet"),
        (("F1:G3",), {"name": "U"}, ValueError, "table header row must have no blank cells"),
        (("E1:E3",), {"name": "U", "sheet": "Other"}, ValueError, "table header row must have no blank cells"),
        (("H1:I3",), {"name": "U"}, ValueError, "table header row has duplicate column name 'X'"),
        # A table needs a row of data below its header, as Excel's resize requires.
        (("H1:I1",), {"name": "U"}, ValueError, "table range H1:I1 holds no row of data"),
        (("A0:B2",), {"name": "U"}, ValueError, None),
        (("XFD1:XFE2",), {"name": "U"}, ValueError, "range exceeds sheet bounds"),
        (("E1:E3",), {"name": "U", "sheet": "Nope"}, ValueError, "Sheet 'Nope' not found"),
        (("E1:E3",), {"name": "U\x01"}, ValueError, "name 'U\x01' may hold only letters, digits, '_', '.' and '\\'"),
        ((None,), {"name": "U"}, TypeError, None),
    ],
)
def test_create_table_failures_change_nothing(vm, args, kwargs, error, message):
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    vm.set_range("H1:I1", [["x", "X"]])
    with pytest.raises(error) as caught:
        vm.create_table(*args, **kwargs)
    if message:
        assert str(caught.value).startswith(message)
    assert [table["name"] for table in vm.tables()] == ["T"]
    assert vm.tables(sheet="Other") == []


def test_tables_side_by_side_and_on_other_sheets():
    vm = Vm()
    vm.set_range("A1:E1", [["a", "b", "c", "d", "e"]])
    vm.create_table("A1:C5", name="Left")
    vm.create_table("D1:E5", name="Right")
    vm.set_sheet("Two")
    vm.set_range("A1:C1", [["a", "b", "c"]])
    vm.create_table("A1:C5", name="Again")
    assert [table["name"] for table in vm.tables(sheet="sheet1")] == ["Left", "Right"]
    assert [table["ref"] for table in vm.tables()] == ["A1:C5"]


# Editing -------------------------------------------------------------------------------------------------


def test_removing_a_column_moves_the_table_cells_left_within_its_rows(vm):
    vm.edit_table("T", remove_columns=["Qty"])
    assert vm.get_range("A1:E6") == [
        ["Item", "Price", "Total", None, "e1"],
        ["apple", 0.5, 2, None, "e2"],
        ["pear", 0.25, 2.5, None, "e3"],
        ["plum", 2, 2, None, "e4"],
        ["fig", 1, 7, None, "e5"],
        ["a6", "b6", "c6", "d6", None],
    ]
    [table] = vm.tables()
    assert (table["ref"], table["auto_filter_ref"]) == ("A1:C5", "A1:C5")
    assert column_names(vm) == ["Item", "Price", "Total"]


def test_removing_two_columns_in_one_call(vm):
    vm.edit_table("T", remove_columns=("Total", "Item"))
    assert vm.get_range("A1:D2") == [["Qty", "Price", None, None], [4, 0.5, None, None]]
    assert vm.tables()[0]["ref"] == "A1:B5"


# A header cell that does not hold its column's name makes a file spreadsheet applications repair.
def test_adding_columns_widens_the_table_and_names_their_header_cells(vm):
    vm.set_range("A7:B7", [["G", "H"]])
    vm.set_range("A8:B8", [["x", "y"]])
    vm.set_cell(8, 3, 5)
    vm.create_table("A7:B9", name="Small")
    vm.edit_table("Small", add_columns=("Share", "Note"))
    table = vm.tables()[1]
    assert (table["ref"], table["auto_filter_ref"]) == ("A7:D9", "A7:D9")
    assert [column["name"] for column in table["columns"]] == ["G", "H", "Share", "Note"]
    assert table["columns"][2]["id"] is None
    assert vm.get_range("C7:D8") == [["Share", "Note"], [5, None]]


def test_added_columns_never_overwrite_a_header_cell(vm):
    vm.set_range("A7:C7", [["G", "H", "kept"]])
    vm.create_table("A7:B9", name="Small")
    with pytest.raises(ValueError, match=r"Cannot add column 'Share': its header cell C7 is not empty"):
        vm.edit_table("Small", add_columns=("Share",))
    assert vm.tables()[1]["ref"] == "A7:B9" and vm.get_cell(7, 3) == "kept"
    vm.edit_table("Small", add_columns=("kept",))  # a cell already naming the column is taken as it is
    vm.edit_table("Small", remove_columns=("G",), add_columns=("New",))  # the removal frees C7's place
    assert vm.get_range("A7:C7") == [["H", "kept", "New"]]
    assert [column["name"] for column in vm.tables()[1]["columns"]] == ["H", "kept", "New"]


def test_display_name_ref_style_and_totals_flag(vm):
    vm.edit_table("T", display_name="Sales", ref="A1:D9", style_name="TableStyleLight1", totals_row_shown=True)
    [table] = vm.tables()
    assert (table["name"], table["display_name"]) == ("T", "Sales")
    assert (table["ref"], table["auto_filter_ref"]) == ("A1:D9", "A1:D9")
    assert table["style_name"] == "TableStyleLight1"
    assert (table["totals_row_shown"], table["totals_row_count"]) == (True, 0)
    assert vm.get_range("A1:A2") == [["Item"], ["apple"]]  # moving the ref moves no cell
    vm.edit_table("Sales", totals_row_shown=False)  # found by display name now
    assert vm.tables()[0]["totals_row_shown"] is False


def test_a_table_is_found_by_display_name_or_name_first_in_list_order():
    vm = Vm()
    vm.set_range("A1:D1", [["a", "b", "c", "d"]])
    vm.create_table("A1:B3", name="Sales", display_name="Quarter1")
    vm.create_table("C1:D3", name="Quarter2", display_name="Quarter3")
    vm.edit_table("Quarter1", style_name="S1")
    vm.edit_table("Sales", style_name="S2")
    vm.edit_table("Quarter2", style_name="S3")
    assert [table["style_name"] for table in vm.tables()] == ["S2", "S3"]
    with pytest.raises(ValueError, match=re.escape("Table 'sales' not found on sheet 'sheet1'")):
        vm.edit_table("sales", style_name="S4")


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"name": "T", "sheet": "Other", "style_name": "S"}, ValueError, "Sheet 'other' has no tables"),
        ({"name": "t", "style_name": "S"}, ValueError, "Table 't' not found on sheet 'sheet1'"),
        ({"name": "T", "sheet": "Nope"}, ValueError, "Sheet 'Nope' not found"),
        ({"name": "T", "display_name": "New", "remove_columns": ["Qty", "Nope"]}, ValueError,
         "Column 'Nope' not found on table 'T'"),
        ({"name": "T", "remove_columns": ["Qty", "Price", "Qty"]}, ValueError,
         "Column 'Qty' appears twice in remove_columns"),
        ({"name": "T", "remove_columns": ITEMS[0], "add_columns": ["New"]}, ValueError,
         "Cannot remove every column of table 'T'"),
        ({"name": "T", "display_name": "other"}, ValueError, "Table 'other' already exists"),
        ({"name": "T", "ref": "A1:E5"}, ValueError, "ref A1:E5 spans 5 column(s) but table 'T' has 4"),
        ({"name": "T", "ref": "A1:D5:"}, ValueError, None),
        ({"name": "T", "ref": "A1048576:D1048577"}, ValueError, "range exceeds sheet bounds"),
        ({"name": "T", "add_columns": ["qty"]}, ValueError, "Column 'qty' already exists on table 'T'"),
        ({"name": "T", "add_columns": ["N", "n"]}, ValueError, "Column 'n' already exists on table 'T'"),
        ({"name": "T", "add_columns": ["N", "M", "O"]}, ValueError, "table range overlaps an existing table on this sheet"),
        ({"name": "T", "ref": "D1:G5"}, ValueError,
         "Cannot resize table 'T' to D1:G5: its columns must stay A to D (add_columns and remove_columns change them)"),
        ({"name": "T", "ref": "B1:E5"}, ValueError, "Cannot resize table 'T' to B1:E5: its columns must stay A to D"),
        # A resize keeps the header row in its row and overlaps the old range, as Excel's Resize Table.
        ({"name": "T", "ref": "A2:D9"}, ValueError,
         "Cannot resize table 'T' to A2:D9: its header row must stay in row 1 and the new range must overlap A1:D5"),
        ({"name": "T", "ref": "A7:D9"}, ValueError, "Cannot resize table 'T' to A7:D9"),
        ({"name": "T", "ref": "I1:L5"}, ValueError, "Cannot resize table 'T' to I1:L5"),
        ({"name": "T", "ref": "A1:D1"}, ValueError, "Cannot resize table 'T' to A1:D1: it would hold no row of data"),
        ({"name": "T", "add_columns": "Total"}, TypeError, "add_columns must be a sequence of str, not a str"),
        ({"name": "T", "remove_columns": "Qty"}, TypeError, "remove_columns must be a sequence of str, not a str"),
        ({"name": "T", "add_columns": [1]}, TypeError, None),
        ({"name": "T", "add_columns": 5}, TypeError, None),
        ({"name": "T", "totals_row_shown": 1}, TypeError, None),
    ],
)
def test_edit_table_failures_change_nothing(vm, kwargs, error, message):
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    vm.set_range("G1:H1", [["g", "h"]])
    vm.create_table("G1:H5", name="Other")
    before = (vm.tables(), vm.get_range("A1:H6"))
    with pytest.raises(error) as caught:
        vm.edit_table(**kwargs)
    if message:
        assert str(caught.value).startswith(message)
    assert (vm.tables(), vm.get_range("A1:H6")) == before


@pytest.mark.parametrize("ref", ["A1:D3", "A1:D9"])
def test_a_resize_keeping_the_header_row_and_overlapping_is_taken(vm, ref):
    vm.edit_table("T", ref=ref)
    assert vm.tables()[0]["ref"] == ref
    assert vm.get_range("A1:D2") == ITEMS[:2]  # no cell moves


def test_a_merge_over_a_tables_cells_is_refused_naming_the_table(vm):
    for addr in ("A1:B1", "D5:E6", "C3:C4"):
        with pytest.raises(ValueError, match=re.escape(
                f"would overlap table 'T' (A1:D5): cells of a table cannot be merged")):
            vm.merge_cells(addr)
    assert vm.merged_cells() == [] and vm.get_range("A1:D5") == ITEMS
    vm.merge_cells("E1:F1")  # beside it
    vm.merge_cells("A6:B6")  # below it
    assert vm.merged_cells() == ["E1:F1", "A6:B6"]


@pytest.mark.parametrize("route, message", [
    (lambda vm: vm.move_range("F2:G2", cols=-5), "merge A2:B2 would overlap table 'T' (A1:D5)"),
    (lambda vm: vm.edit_table("T", ref="A1:D7"), "merge A7:B7 would overlap table 'T' (A1:D7)"),
    (lambda vm: vm.edit_table("T", add_columns=["e1"]), "merge E2:E3 would overlap table 'T' (A1:E5)"),
    (lambda vm: vm.create_table("A10:B12", name="U"), "merge A11:B11 would overlap table 'U' (A10:B12)"),
    (lambda vm: vm.move_range("A10:B12", rows=-5, cols=7), "cannot move A10:B12: table 'V' would overlap table 'W'"),
], ids=["merge_moved_in", "resized_over", "column_added_over", "created_over", "table_moved_onto_table"])
def test_no_merge_enters_a_table_by_any_route(vm, route, message):
    vm.merge_cells("F2:G2")
    vm.merge_cells("A7:B7")
    vm.merge_cells("E2:E3")
    vm.set_range("A10:B10", [["p", "q"]])
    vm.merge_cells("A11:B11")
    if "'V'" in message:
        vm.unmerge_cells("A11:B11")
        vm.create_table("A10:B12", name="V")
        vm.set_range("H6:I6", [["r", "s"]])
        vm.create_table("H6:I8", name="W")
    before = (vm.tables(), vm.merged_cells(), vm.get_range("A1:I12"))
    with pytest.raises(ValueError) as caught:
        route(vm)
    assert str(caught.value).startswith(message)
    assert (vm.tables(), vm.merged_cells(), vm.get_range("A1:I12")) == before


def test_edit_table_on_a_fresh_vm_names_its_sheet():
    with pytest.raises(ValueError, match=re.escape("Sheet 'sheet1' has no tables")):
        Vm().edit_table("T", display_name="U")


def test_renaming_a_table_to_its_own_names_is_allowed(vm):
    vm.edit_table("T", display_name="Other")
    vm.edit_table("Other", display_name="t")
    assert vm.tables()[0]["display_name"] == "t"


# Names across sheets and copies ---------------------------------------------------------------------------


def test_copy_sheet_gives_each_copied_table_the_first_free_name(vm):
    vm.set_sheet("Two")
    vm.set_range("A1", [["h"]])
    vm.create_table("A1:A3", name="t_2")
    vm.copy_sheet("Sheet1", "Copy")
    vm.copy_sheet("Sheet1", "Copy again")
    assert [table["name"] for table in vm.tables(sheet="Copy")] == ["T_3"]
    assert [table["display_name"] for table in vm.tables(sheet="Copy again")] == ["T_4"]
    copied = vm.tables(sheet="Copy")[0]
    original = vm.tables(sheet="Sheet1")[0]
    assert {**copied, "name": "T", "display_name": "T"} == original
    vm.edit_table("T_3", sheet="Copy", remove_columns=["Qty"])
    assert column_names(vm, "Sheet1") == ITEMS[0]  # the copy is a table of its own


# Row and column edits around a table ----------------------------------------------------------------------


def test_the_table_follows_inserted_and_deleted_rows_and_columns(vm):
    vm.insert_rows(1, 2)
    vm.delete_cols(2)
    [table] = vm.tables()
    assert (table["ref"], table["auto_filter_ref"]) == ("A3:C7", "A3:C7")
    assert column_names(vm) == ["Item", "Price", "Total"]


def totals_book(path):
    """Data!A1:B5 is the table T: a header, three data rows and a totals row summing Qty."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in (["Item", "Qty"], ["a", 1], ["b", 2], ["c", 3], ["Total", "=SUBTOTAL(109,T[Qty])"]):
        data.append(row)
    data["D1"] = "=SUM(T[Qty])"
    table = Table(displayName="T", ref="A1:B5", totalsRowCount=1, autoFilter=AutoFilter(ref="A1:B4"))
    table.tableColumns = [TableColumn(id=1, name="Item", totalsRowLabel="Total"),
                          TableColumn(id=2, name="Qty", totalsRowFunction="sum")]
    data.add_table(table)
    book.save(path)
    return str(path)


@pytest.mark.parametrize("rows, ref, items", [
    ((5, 1), "A1:B4", ["a", "b", "c"]),
    ((4, 2), "A1:B3", ["a", "b"]),
], ids=["totals_row", "last_data_row_and_totals_row"])
def test_deleting_the_totals_row_turns_it_off_and_every_row_left_stays_data(tmp_path, rows, ref, items):
    vm = load_workbook(totals_book(tmp_path / "totals.xlsx"))
    vm.delete_rows(*rows)
    [table] = vm.tables()
    assert (table["ref"], table["auto_filter_ref"], table["totals_row_count"]) == (ref, ref, 0)
    assert [row[0] for row in vm.get_range(ref)] == ["Item"] + items
    out = saved(vm, tmp_path)
    [again] = load_workbook(out).tables()
    assert (again["ref"], again["totals_row_count"]) == (ref, 0)
    part = openpyxl.load_workbook(out)["Data"].tables["T"]
    assert (part.ref, part.totalsRowCount or 0, part.autoFilter.ref) == (ref, 0, ref)


def test_a_resize_keeps_the_totals_row_last_and_the_rows_it_passes_data(tmp_path):
    vm = load_workbook(totals_book(tmp_path / "totals.xlsx"))
    vm.set_cell_formula(9, 4, "=B5*2")
    vm.edit_table("T", ref="A1:B7")
    [table] = vm.tables()
    assert (table["ref"], table["auto_filter_ref"], table["totals_row_count"]) == ("A1:B7", "A1:B6", 1)
    sheet = openpyxl.load_workbook(saved(vm, tmp_path))["Data"]
    assert [[c.value for c in row] for row in sheet["A4:B7"]] == [
        ["c", 3], [None, None], [None, None], ["Total", "=SUBTOTAL(109,T[Qty])"]]
    assert sheet["D9"].value == "=B7*2"  # references to its cells follow it
    part = sheet.tables["T"]
    assert (part.ref, part.totalsRowCount, part.autoFilter.ref) == ("A1:B7", 1, "A1:B6")
    # Back over the empty data rows: rows 2 to 4 stay data.
    vm.edit_table("T", ref="A1:B5")
    assert [row[0] for row in vm.get_range("A1:A7")] == ["Item", "a", "b", "c", "Total", None, None]
    assert vm.tables()[0]["auto_filter_ref"] == "A1:B4"


@pytest.mark.parametrize("ref, message", [
    ("A1:B4", "Cannot resize table 'T' to A1:B4: its totals row would move onto A4:B4, which holds data"),
    ("A1:B7", "Cannot resize table 'T' to A1:B7: its totals row would move onto A7:B7, which holds data"),
    ("A1:B2", "Cannot resize table 'T' to A1:B2: it would hold no row of data, and a table needs at least one"),
], ids=["shrunk_over_data", "grown_onto_data", "no_data_row"])
def test_a_resize_that_would_put_the_totals_row_on_data_is_refused(tmp_path, ref, message):
    vm = load_workbook(totals_book(tmp_path / "totals.xlsx"))
    vm.set_cell(7, 2, "below")
    before = (vm.tables(), vm.get_range("A1:B8"))
    with pytest.raises(ValueError) as caught:
        vm.edit_table("T", ref=ref)
    assert str(caught.value) == message
    assert (vm.tables(), vm.get_range("A1:B8")) == before


def test_rows_deleted_above_the_totals_row_keep_it(tmp_path):
    vm = load_workbook(totals_book(tmp_path / "totals.xlsx"))
    vm.delete_rows(2)
    [table] = vm.tables()
    assert (table["ref"], table["totals_row_count"]) == ("A1:B4", 1)


# The table's own autoFilter ------------------------------------------------------------------------------


def visible_items(vm):
    hidden = set(vm.hidden_rows())
    return [vm.get_cell(row, 1) for row in range(2, 6) if row not in hidden]


@pytest.mark.parametrize(
    "call, visible",
    [
        (lambda vm: vm.set_table_equality_filter("T", 0, ["pear", "fig", "Apple"]), ["apple", "pear", "fig"]),
        (lambda vm: vm.set_table_custom_filter("T", 1, "greaterThan", "4"), ["pear", "fig"]),
        (lambda vm: vm.set_table_custom_filter("T", 1, "lessThan", "2", and_=False, operator2="equal",
                                               value2="7"), ["plum", "fig"]),
        (lambda vm: vm.set_table_blank_filter("T", 2), []),
        (lambda vm: vm.set_table_top10_filter("T", 3, 2), ["pear", "fig"]),
        (lambda vm: vm.set_table_top10_filter("T", 1, 50, top=False, percent=True), ["apple", "plum"]),
        (lambda vm: vm.set_table_date_group_filter("T", 1, year=1900, month=1, day=10), ["pear"]),
    ],
)
def test_table_filters_hide_exactly_the_failing_data_rows(vm, call, visible):
    vm.set_row_hidden(6)  # below the table: its filters never touch it
    call(vm)
    assert visible_items(vm) == visible
    assert 6 in vm.hidden_rows()
    assert vm.autofilter() is None  # the sheet's own autofilter is another thing


def test_criteria_combine_report_as_autofilter_does_and_clear_shows_rows_again(vm):
    vm.add_autofilter("F1:F3")
    vm.set_blank_filter(0)
    vm.set_table_custom_filter("T", 1, "greaterThan", "1")
    vm.set_table_top10_filter("T", 3, 1, top=False)
    assert visible_items(vm) == ["apple"]
    vm.set_table_custom_filter("T", 1, "greaterThan", "5")  # replaced in its place
    assert visible_items(vm) == []
    columns = vm.tables()[0]["autofilter_columns"]
    assert columns == [
        {"col_offset": 1, "type": "custom", "operator": "greaterThan", "value": "5", "and_": True,
         "operator2": None, "value2": None},
        {"col_offset": 3, "type": "top10", "top": False, "percent": False, "val": 1.0},
    ]
    assert vm.autofilter() == {"ref": "F1:F3", "columns": [{"col_offset": 0, "type": "blank"}]}
    vm.clear_table_filter_column("T", 3)
    assert visible_items(vm) == ["pear", "fig"]
    vm.clear_table_filter_column("T", 7)  # no criteria there, and no width test: no error
    vm.clear_table_filter_column("T", 1)
    assert visible_items(vm) == ["apple", "pear", "plum", "fig"]
    assert vm.tables()[0]["autofilter_columns"] == []


def test_removing_a_filtered_column_drops_its_criteria_and_renumbers_the_rest(vm):
    vm.set_table_equality_filter("T", 1, ["4"])
    vm.set_table_blank_filter("T", 3)
    vm.edit_table("T", remove_columns=["Qty"])
    assert vm.tables()[0]["autofilter_columns"] == [{"col_offset": 2, "type": "blank"}]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda vm: vm.set_table_blank_filter("T", 0, sheet="Other"), ValueError, "Sheet 'other' has no tables"),
        (lambda vm: vm.clear_table_filter_column("T", 0, sheet="Other"), ValueError, "Sheet 'other' has no tables"),
        (lambda vm: vm.set_table_equality_filter("t", 0, ["a"]), ValueError, "Table 't' not found on sheet 'sheet1'"),
        (lambda vm: vm.set_table_top10_filter("T", 4, 1), ValueError,
         "col_offset 4 out of range (table autoFilter spans 4 column(s))"),
        (lambda vm: vm.set_table_custom_filter("T", 0, "equal", "1", sheet="Nope"), ValueError,
         "Sheet 'Nope' not found"),
        (lambda vm: vm.set_table_date_group_filter("T", 0, sheet="Nope"), ValueError,
         "set_table_date_group_filter requires at least one of year/month/day/hour/minute/second"),
        (lambda vm: vm.set_table_equality_filter("T", 0, "ab"), TypeError, "values must be a sequence of str, not a str"),
        (lambda vm: vm.set_table_blank_filter(None, 0), TypeError, None),
        (lambda vm: vm.set_table_blank_filter("T", -1), OverflowError, None),
        (lambda vm: vm.set_table_top10_filter("T", 0, float("nan")), ValueError, "val must not be NaN"),
        # An operator word the comparison does not know would hide every row; it is refused before the sheet.
        (lambda vm: vm.set_table_custom_filter("T", 1, "GreaterThan", "4", sheet="Nope"), ValueError,
         "operator must be one of equal, notEqual, greaterThan, greaterThanOrEqual, lessThan, lessThanOrEqual, "
         "got 'GreaterThan'"),
    ],
)
def test_table_filter_failures_change_nothing(vm, call, error, message):
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    with pytest.raises(error) as caught:
        call(vm)
    if message:
        assert str(caught.value).startswith(message)
    assert vm.tables()[0]["autofilter_columns"] == []
    assert vm.hidden_rows() == []


def test_table_filter_methods_take_keywords():
    vm = Vm()
    vm.set_range("B2:D3", [["x", "y", "z"], [1, 2, 3]])
    vm.create_table("B2:D10", display_name="Sales", name="Table1")
    vm.set_table_blank_filter(table_name="Table1", col_offset=2)
    vm.set_table_date_group_filter("Sales", 0, year=2024, grouping="year")
    assert [column["col_offset"] for column in vm.tables()[0]["autofilter_columns"]] == [2, 0]
    assert vm.hidden_rows() == list(range(3, 11))


def test_removing_a_column_moves_the_references_its_shift_left_moves(tmp_path):
    """As deleting the column's cells with a shift left: references into the table rows follow the cells,
    those into the removed column read #REF!, ranges reaching outside the rows stay, and so do references
    past the table's last column, whose cells do not move."""
    vm = Vm()
    vm.set_range("A1:C5", [["a", "b", "c"], [1, 2, 4], [1, 3, 5], [0, 100, 1000], [0, 100, 1000]])
    vm.create_table("A1:C3", name="T")
    vm.set_cell_formula_batch({(1, 5): "=SUM(C2:C3)", (2, 5): "=SUM(B2:B3)", (3, 5): "=SUM(C1:C5)",
                               (4, 5): "=SUM(C2:F3)", (5, 5): "=C4+F2", (6, 5): "=C2*10"})
    vm.edit_table("T", remove_columns=["b"])
    assert vm.get_range("E1:E2") == [[9], [ExcelError("#REF!")]]
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    assert [book.active.cell(r, 5).value for r in range(1, 7)] == [
        "=SUM(B2:B3)", "=SUM(#REF!)", "=SUM(C1:C5)", "=SUM(B2:F3)", "=C4+F2", "=B2*10"]
