"""Vm.sort_range: the order of keys, stability, headers, whole rows, checks, and sparse ranges."""
import contextlib

import pytest

from vantrel import ExcelError, Vm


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
        (["b", "ä", "z", "A"], ["A", "b", "z", "ä"], ["ä", "z", "b", "A"]),  # lower-cased bytes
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
