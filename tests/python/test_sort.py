"""Vm.sort_range: the order of keys, stability, headers, whole rows, checks, and sparse ranges."""
import contextlib

import openpyxl
import pytest
from openpyxl.worksheet.table import Table, TableColumn

import vantrel
from vantrel import ExcelError, Vm
from vba_helpers import run


@contextlib.contextmanager
def raises_exactly(exc, message):
    with pytest.raises(exc) as info:
        yield info
    assert str(info.value) == message


def sorted_keys(keys, descending=False):
    """Sorts a column of keys, each row tagged in column B with its old row; gives the keys and tags."""
    vm = Vm()
    n = len(keys)
    vm.set_range(f"A1:B{n}", [[key, row] for row, key in enumerate(keys, start=1)])
    vm.sort_range(f"A1:B{n}", 1, descending)
    rows = vm.get_range(f"A1:B{n}")
    return [key for key, _ in rows], [tag for _, tag in rows]


@pytest.mark.parametrize(
    "keys, ascending, descending",
    [
        ([3, "b", None, 1], [1, 3, "b", None], ["b", 3, 1, None]),  # empty keys last both ways
        ([10, "b", None, 2.5, "A"], [2.5, 10, "A", "b", None], ["b", "A", 10, 2.5, None]),
        (["cherry", "apple", "Banana"], ["apple", "Banana", "cherry"], ["cherry", "Banana", "apple"]),
        ([10, "9", 2], [2, 10, "9"], ["9", 10, 2]),  # numbers before texts, whatever the texts spell
        ([True, False], [False, True], [True, False]),
        ([True, "A", 1], [1, "A", True], [True, "A", 1]),  # texts before booleans
        ([2**53 + 1, 2**53, 2.5], [2.5, 2**53, 2**53 + 1], [2**53 + 1, 2**53, 2.5]),  # integers exactly
        ([-0.0, -1, 0.5], [-1, -0.0, 0.5], [0.5, -0.0, -1]),
        (["b", "ä", "z", "A"], ["A", "ä", "b", "z"], ["z", "b", "ä", "A"]),  # an accent after its letter
        (["Zoe", "éclair", "Émile", "adam", "Eclair"], ["adam", "Eclair", "éclair", "Émile", "Zoe"],
         ["Zoe", "Émile", "éclair", "Eclair", "adam"]),
        (["a-c", "ab", "aa", "a c"], ["a c", "aa", "ab", "a-c"], ["a-c", "ab", "aa", "a c"]),  # "-" skipped
        (["ab", "a", "", None], ["", "a", "ab", None], ["ab", "a", "", None]),  # "" is a text, not empty
        (  # error values last, equal among themselves
            [ExcelError("#N/A"), "#a", ExcelError("#DIV/0!"), 5],
            [5, "#a", ExcelError("#N/A"), ExcelError("#DIV/0!")],
            [ExcelError("#N/A"), ExcelError("#DIV/0!"), "#a", 5],
        ),
        (
            [ExcelError("#N/A"), True, None, "x", False, 3],
            [3, "x", False, True, ExcelError("#N/A"), None],
            [ExcelError("#N/A"), True, False, "x", 3, None],
        ),
    ],
)
def test_key_order(keys, ascending, descending):
    assert sorted_keys(keys)[0] == ascending
    assert sorted_keys(keys, descending=True)[0] == descending


@pytest.mark.parametrize(
    "keys, ascending_tags, descending_tags",
    [
        (["Apple", "apple", "APPLE"], [1, 2, 3], [1, 2, 3]),
        # The same text in other letters keeps its order; one the same but for a hyphen or an apostrophe
        # goes after it (an apostrophe before a hyphen), reversed when descending.
        (["co-op", "Coop", "coop", "co'op"], [2, 3, 4, 1], [1, 4, 2, 3]),
        ([2, 2.0, "x", "X", 1], [5, 1, 2, 3, 4], [3, 4, 1, 2, 5]),
        ([None, 1, None, 1, None], [2, 4, 1, 3, 5], [2, 4, 1, 3, 5]),
    ],
)
def test_equal_keys_keep_their_order_both_ways(keys, ascending_tags, descending_tags):
    assert sorted_keys(keys)[1] == ascending_tags
    assert sorted_keys(keys, descending=True)[1] == descending_tags


def test_inconsistent_keys_keep_every_row():
    # Numbers and texts that would form a cycle if numbers met texts as texts (2 < 10 < "10x" < 2).
    keys = [[2, 10, "10x", "10"][(i * 7) % 4] for i in range(200)]
    for descending in (False, True):
        _, tags = sorted_keys(keys, descending)
        assert sorted(tags) == list(range(1, 201))


def test_whole_rows_move_and_the_header_stays():
    vm = Vm()
    vm.set_range("A1:D4", [["name", "n", "x", "outside"], ["b", 2, 20, "o2"], ["c", 1, 10, "o3"], ["a", 3, 30, "o4"]])
    vm.sort_range("A1:C4", 2, header=True)
    assert vm.get_range("A1:D4") == [
        ["name", "n", "x", "outside"],
        ["c", 1, 10, "o2"],
        ["b", 2, 20, "o3"],
        ["a", 3, 30, "o4"],
    ]
    vm.sort_range("A2:C4", 1, descending=True, header=False)
    assert vm.get_range("A2:C4") == [["c", 1, 10], ["b", 2, 20], ["a", 3, 30]]


def test_formulas_move_with_their_row():
    vm = Vm()
    vm.set_range("A1:B3", [["c", None], ["a", None], ["b", None]])
    vm.set_cell(1, 4, 10)
    vm.set_cell_formula(1, 2, "=$D$1*2")
    vm.set_cell_formula(2, 2, "=D2+11")
    vm.sort_range("A1:B3", 1)
    assert vm.get_range("A1:B3") == [["a", 11], ["b", None], ["c", 20]]
    vm.set_cell(1, 4, 100)
    vm.recalculate()  # the relative D2 moved up with its row to D1; the absolute $D$1 stayed
    assert vm.get_range("B1:B3") == [[111], [None], [200]]


# ---- rows that stay: hidden rows, and a table's header and totals rows

QTY = {"a": 1, "b": 2, "c": 3, "d": 4, "x": 100, "y": 200}


def python_sort(vm, descending):
    vm.sort_range("A1:B7", 1, descending=descending, header=True)


def macro_sort(vm, descending):
    order = "xlDescending" if descending else "xlAscending"
    run(f'Range("A1:B7").Sort Key1:=Range("A1"), Order1:={order}, Header:=xlYes', vm=vm)


@pytest.mark.parametrize("sort", [python_sort, macro_sort])
@pytest.mark.parametrize("hide", ["by hand", "by a filter"])
@pytest.mark.parametrize(
    "descending, names", [(False, ["a", "b", "x", "c", "d", "y"]), (True, ["d", "c", "x", "b", "a", "y"])]
)
def test_hidden_rows_stay_where_they_are(sort, hide, descending, names):
    vm = Vm()
    vm.set_range("A1:B7", [["name", "qty"]] + [[n, QTY[n]] for n in ["d", "b", "x", "a", "c", "y"]])
    vm.set_cell_formula(1, 4, "=SUBTOTAL(109,B2:B7)")
    if hide == "by hand":
        vm.set_row_hidden(4)
        vm.set_row_hidden(7)
    else:
        vm.add_autofilter("A1:B7")
        vm.set_custom_filter(0, "lessThan", "w")
    vm.set_number_format("B4", "0.0")
    sort(vm, descending)
    # The visible rows sorted among the visible positions; each hidden row with its cells and format stays.
    assert vm.get_range("A2:B7") == [[n, QTY[n]] for n in names]
    assert vm.hidden_rows() == [4, 7]
    assert vm.get_cell_number_format(4, 2) == "0.0"
    vm.recalculate()
    assert vm.get_cell(1, 4) == 10


def test_rows_sort_around_spans_of_hidden_rows_in_a_whole_column():
    vm = Vm()
    for row, name in [(1, "c"), (2, "hidden"), (3, "a"), (1000, "b")]:
        vm.set_cell(row, 1, name)
    for row in [2, *range(5, 1000), 1001]:
        vm.set_row_hidden(row)
    # Formats of rows without a cell go where their row goes, as a cell there would.
    vm.set_number_format("B2", "0.0")  # hidden: stays
    vm.set_number_format("B4", "0.00")  # the first visible row without a key: after the three keyed ones
    vm.set_number_format("B1000", "0.000")  # goes with "b"
    vm.sort_range("A1:B1048576", 1)
    assert vm.cells() == {(1, 1): "a", (2, 1): "hidden", (3, 1): "b", (4, 1): "c"}
    formats = {row: vm.get_cell_number_format(row, 2) for row in [2, 3, 4, 1000, 1002]}
    assert formats == {2: "0.0", 3: "0.000", 4: None, 1000: "0.00", 1002: None}


@pytest.fixture
def sales(tmp_path):
    """A table with a header, three data rows and a totals row, in Excel's file."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    for row in [["Item", "Qty"], ["pear", 3], ["apple", 1], ["fig", 2], ["Total", "=SUBTOTAL(109,Sales[Qty])"]]:
        sheet.append(row)
    table = Table(displayName="Sales", ref="A1:B5", totalsRowCount=1)
    table.tableColumns = [
        TableColumn(id=1, name="Item", totalsRowLabel="Total"),
        TableColumn(id=2, name="Qty", totalsRowFunction="sum"),
    ]
    sheet.add_table(table)
    book.save(tmp_path / "sales.xlsx")
    return vantrel.load_workbook(str(tmp_path / "sales.xlsx"))


@pytest.mark.parametrize("header", [False, True])
def test_a_table_keeps_its_header_and_totals_rows(sales, header, tmp_path):
    sales.sort_range("A1:B5", 2, descending=True, header=header)
    assert sales.get_range("A1:B4") == [["Item", "Qty"], ["pear", 3], ["fig", 2], ["apple", 1]]
    assert sales.get_cell(5, 1) == "Total"
    assert [column["name"] for column in sales.tables()[0]["columns"]] == ["Item", "Qty"]
    sales.save_workbook(str(tmp_path / "sorted.xlsx"))
    sheet = openpyxl.load_workbook(tmp_path / "sorted.xlsx")["Data"]
    assert [[c.value for c in row] for row in sheet["A1:B5"]] == [
        ["Item", "Qty"], ["pear", 3], ["fig", 2], ["apple", 1], ["Total", "=SUBTOTAL(109,Sales[Qty])"]
    ]


def test_header_on_a_one_row_range_changes_nothing():
    vm = Vm()
    vm.set_range("A1:A1", [["b"]])
    vm.sort_range("A1", 1, header=True)
    assert vm.cells() == {(1, 1): "b"}


def test_other_sheets_by_name():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_range("A1:A3", [[3], [1], [2]])
    vm.set_sheet("sheet1")
    vm.set_range("A1:A3", [[9], [8], [7]])
    vm.sort_range("A1:A3", 1, sheet="DATA")
    assert vm.get_range("A1:A3", sheet="data") == [[1], [2], [3]]
    assert vm.get_range("A1:A3") == [[9], [8], [7]]


def test_sparse_ranges_store_no_empty_cells():
    vm = Vm()
    vm.set_cell(1, 1, "b")
    vm.set_cell(3, 1, "a")
    vm.sort_range("A1:B5", 1)
    assert vm.cells() == {(1, 1): "a", (2, 1): "b"}
    assert vm.cells_df().shape == (2, 1)  # column B never got a cell


def test_the_whole_grid_costs_only_its_cells():
    vm = Vm()
    vm.set_cell(1_048_576, 1, 1)
    vm.set_cell(70_000, 16_384, "z")
    vm.set_cell(70_000, 1, 2)
    vm.set_cell(5, 1, None)
    vm.sort_range("A1:XFD1048576", 1, descending=True)
    assert vm.cells() == {(1, 1): 2, (1, 16_384): "z", (2, 1): 1}
    # The cell stored Empty in row 5 is the fifth row without a key, so it follows the two keyed rows to
    # row 7; no other cell was added.
    assert vm.cells_df().shape == (7, 16_384)


@pytest.mark.parametrize(
    "args, kwargs, exc, message",
    [
        (("C1:D5", 1), {}, ValueError, "key_col 1 is outside the range's columns 3 to 4"),
        (("C1:D5", 5), {}, ValueError, "key_col 5 is outside the range's columns 3 to 4"),
        (("C1:D5", 0), {"sheet": "Nope"}, ValueError, "key_col 0 is outside the range's columns 3 to 4"),
        (("A1:XFE2", 1), {"sheet": "Nope"}, ValueError,
         "range exceeds sheet bounds (max row 1048576, max col 16384), got row 2, col 16385"),
        (("B2:A1", 1), {}, ValueError, "reversed range address: B2:A1"),
        (("A1:B2", 1), {"sheet": "Nope"}, ValueError, "Sheet 'Nope' not found"),
        (("A1:B2", -1), {}, OverflowError, None),
        (("A1:B2", 1, None), {}, TypeError, "'None' is not an instance of 'bool'"),
        (("A1:B2", 1), {"header": 1}, TypeError, "'int' object is not an instance of 'bool'"),
        (("A1:B2",), {}, TypeError, "Vm.sort_range() missing 1 required positional argument: 'key_col'"),
    ],
)
def test_failures_change_nothing(args, kwargs, exc, message):
    vm = Vm()
    vm.set_range("A1:B2", [[2, "x"], [1, "y"]])
    before = vm.get_range("A1:B2")
    with pytest.raises(exc) as info:
        vm.sort_range(*args, **kwargs)
    if message is not None:
        assert str(info.value) == message
    assert vm.get_range("A1:B2") == before
