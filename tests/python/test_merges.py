"""Vm merge methods: merge_cells, unmerge_cells, merged_cells."""
import contextlib

import pytest

from package_files import worksheet, write_xlsx
from vantrel import Vm, load_workbook
from vba_helpers import failure, run


@contextlib.contextmanager
def raises_exactly(exc, message):
    with pytest.raises(exc) as info:
        yield info
    assert str(info.value) == message


@pytest.fixture
def vm():
    vm = Vm()
    vm.set_sheet("Data")
    return vm


def test_merges_are_listed_in_insertion_order(vm):
    vm.merge_cells("C1:D1")
    vm.merge_cells("a1:b1")  # touches C1:D1 along an edge: no overlap
    vm.merge_cells("$B$2:$C$3", sheet="SHEET1")
    vm.merge_cells(sheet=None, addr="A2:A9")
    assert vm.merged_cells() == ["C1:D1", "A1:B1", "A2:A9"]
    assert vm.merged_cells("DATA") == vm.merged_cells(sheet="data")
    assert vm.merged_cells("sheet1") == ["B2:C3"]
    assert vm.active_sheet() == "data"


def test_merging_keeps_only_the_upper_left_value(vm, tmp_path):
    vm.set_range("A1:C2", [["title", "x", 3], [None, "kept", None]])
    vm.set_cell_formula(1, 3, "=1+1")
    vm.set_cell_formula(3, 1, "=B1")
    vm.merge_cells("A1:C1")
    assert vm.get_range("A1:C2") == [["title", None, None], [None, "kept", None]]
    vm.recalculate()
    assert vm.get_cell(3, 1) == 0  # the formula reading the cleared cell reads an empty cell
    vm.unmerge_cells("A1:C1")  # what the merge cleared does not come back
    assert vm.get_range("A1:C1") == [["title", None, None]]
    vm.save_workbook(tmp_path / "m.xlsx")
    assert load_workbook(tmp_path / "m.xlsx", sheet="Data").get_range("A1:C1") == [["title", None, None]]


def covered(cell, merge="A1:C2"):
    return f"{cell} is covered by the merged range {merge}: only its upper-left cell A1 takes a value"


@pytest.mark.parametrize(
    "write, message, left",
    [
        (lambda vm: vm.set_cell(1, 2, "x"), covered("B1"), {}),
        (lambda vm: vm.set_range("A1:B1", [["t", 0]]), covered("B1"), {}),
        (lambda vm: vm.set_range("B2:C2", [[None, 5]], sheet="data"), covered("C2"), {}),
        (lambda vm: vm.set_cell_formula(1, 2, "=1"), covered("B1"), {}),
        (lambda vm: vm.set_cell_formula_batch({(5, 5): "=1", (1, 2): "=2"}), covered("B1"), {(5, 5): 1}),
        (lambda vm: vm.append_row([1, 2], sheet="Data"), covered("A2"), {}),
    ],
)
def test_a_write_into_a_covered_cell_is_refused(vm, write, message, left):
    vm.set_cell(1, 1, "title")
    vm.merge_cells("A1:C2")
    with raises_exactly(ValueError, message):
        write(vm)
    assert vm.cells() == {(1, 1): "title", **left}


def test_emptying_covered_cells_and_writing_the_upper_left_one_are_allowed(vm):
    vm.merge_cells("A1:B2")
    vm.set_range("A1:B2", [["t", None], [None, None]])
    vm.set_cell(1, 2, None)
    vm.set_cell(1, 1, "u")
    vm.set_cell_formula(1, 1, '="v"')
    assert vm.get_range("A1:B2") == [["v", None], [None, None]]


@pytest.mark.parametrize(
    "statement",
    ['Range("B1").Value = 1', "Cells(1, 2).Value = 1", 'Range("A1:B1").Value = "x"', 'Range("B1").Formula = "=1"',
     'Worksheets("Sheet1").Cells(1, 2).Value = 1', 'Range("A1").Offset(0, 1).Value = 1'],
)
def test_macros_writing_into_a_covered_cell_get_error_1004(statement):
    vm = Vm()
    vm.merge_cells("A1:C1")
    assert failure(statement, vm=vm) == "B1 is covered by the merged range A1:C1: only its upper-left cell A1 takes a value"
    assert vm.cells() == {}
    assert run(f"On Error Resume Next\n{statement}\nn = Err.Number", vm=vm).variables()["n"] == 1004
    run('Range("B1").Value = ""\nRange("A1").Value = "top"', vm=vm)
    assert vm.cells() == {(1, 1): "top"}


@pytest.mark.parametrize(
    "edit, message",
    [
        (lambda vm: vm.move_range("B5", rows=-4), covered("B1", "A1:C1")),
        (lambda vm: vm.move_range("A5:B5", rows=-4), covered("B1", "A1:C1")),
        (lambda vm: vm.sort_range("A3:C5", 1), "cannot sort a range holding the merged range B3:C3"),
        (lambda vm: vm.sort_range("A1:C5", 1, descending=True, header=False), "cannot sort a range holding the merged range A1:C1"),
    ],
)
def test_moves_and_sorts_putting_values_under_a_merge_are_refused(vm, edit, message):
    vm.set_range("A1:C5", [["title", None, None], [3, 0, 0], [2, "wide", None], [1, 0, 0], [None, "x", 9]])
    vm.merge_cells("A1:C1")
    vm.merge_cells("B3:C3")
    before = vm.cells()
    with raises_exactly(ValueError, message):
        edit(vm)
    assert vm.cells() == before and vm.merged_cells() == ["A1:C1", "B3:C3"]


def test_a_move_carrying_its_merges_or_landing_on_an_upper_left_cell_is_allowed(vm):
    vm.set_range("A1:B2", [["t", None], [None, None]])
    vm.merge_cells("A1:B1")
    vm.merge_cells("D1:E1")
    vm.move_range("A1:B2", rows=3)  # the merge goes with its cells
    vm.set_cell(9, 1, "n")
    vm.move_range("A9", rows=-8, cols=3)  # onto the upper-left cell of a staying merge
    assert vm.cells() == {(4, 1): "t", (1, 4): "n"}
    assert vm.merged_cells() == ["D1:E1", "A4:B4"]
    vm.sort_range("A6:C9", 1)  # no merge in the sorted rows
    vm.sort_range("A4:C9", 1, header=True)  # the merged header row stays


@pytest.mark.parametrize(
    "source, rows, cols, cells, merges",
    [
        ("A1:B2", 0, 3, {(1, 4): 1, (1, 5): 2, (2, 4): 3, (2, 5): 4, (1, 7): "g"}, ["G1:G2"]),
        # blanks replace the merge and its value too
        ("A5:B6", -4, 3, {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4, (1, 7): "g"}, ["G1:G2"]),
        # a merge moved onto one the destination covers whole
        ("G1:H2", 0, -3, {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4, (1, 4): "g"}, ["D1:D2"]),
    ],
)
def test_a_move_replaces_the_merges_its_destination_covers_whole(vm, source, rows, cols, cells, merges):
    vm.set_range("A1:B2", [[1, 2], [3, 4]])
    vm.set_cell(1, 4, "m")
    vm.merge_cells("D1:E2")
    vm.set_cell(1, 7, "g")
    vm.merge_cells("G1:G2")
    vm.move_range(source, rows=rows, cols=cols)
    assert vm.get_sheet("data") == cells
    assert vm.merged_cells() == merges


@pytest.mark.parametrize(
    "statement, written",
    [
        ('Range("A1:C1").Value = "Title"', {(1, 1): "Title"}),
        ('Range("A1:D2").Value = 7', {(1, 1): 7, (1, 4): 7, (2, 1): 7, (2, 2): 7, (2, 3): 7, (2, 4): 7}),
        ('Range("A1:C1").Formula = "=1+1"', {(1, 1): 2}),
    ],
)
def test_a_macro_value_over_a_whole_merge_fills_its_upper_left_cell(statement, written):
    vm = Vm()
    vm.merge_cells("A1:C1")
    run(statement, vm=vm)
    assert vm.cells() == written


def test_a_loaded_file_keeps_values_under_its_merges(tmp_path):
    sheet = worksheet(
        '<row r="1"><c r="A1" t="inlineStr"><is><t>title</t></is></c><c r="B1"><v>7</v></c></row>',
        after='<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>',
    )
    write_xlsx(tmp_path / "in.xlsx", [("Sheet1", sheet)])
    vm = load_workbook(tmp_path / "in.xlsx")
    assert vm.get_range("A1:B1") == [["title", 7]]  # other tools write such files; a plain load keeps them
    vm.save_workbook(tmp_path / "out.xlsx")
    assert load_workbook(tmp_path / "out.xlsx").get_range("A1:B1") == [["title", 7]]
    with raises_exactly(ValueError, "B1 is covered by the merged range A1:B1: only its upper-left cell A1 takes a value"):
        vm.set_cell(1, 2, 8)


def test_unmerge_removes_only_the_exact_rectangle(vm):
    for addr in ["A1:B1", "D1:E1", "G1:H1"]:
        vm.merge_cells(addr)
    vm.unmerge_cells("D1:E1")
    assert vm.merged_cells() == ["A1:B1", "G1:H1"]
    vm.merge_cells("D1:E2")
    assert vm.merged_cells() == ["A1:B1", "G1:H1", "D1:E2"]


@pytest.mark.parametrize(
    "existing, addr, message",
    [
        ([], "A1", "a merge must span at least 2 cells"),
        ([], "$C$3:C3", "a merge must span at least 2 cells"),
        (["A1:B2"], "B2", "a merge must span at least 2 cells"),  # tested before any overlap
        (["A1:B2"], "B2:C3", "merge B2:C3 would overlap an existing merge A1:B2"),
        (["A1:B1", "B2:C3"], "C3:D4", "merge C3:D4 would overlap an existing merge B2:C3"),
        (["E5:F6", "A1:B2"], "A1:Z26", "merge A1:Z26 would overlap an existing merge E5:F6"),
        (["B2:C3"], "A1:D4", "merge A1:D4 would overlap an existing merge B2:C3"),
        ([], "A1:XFE1", "range exceeds sheet bounds (max row 1048576, max col 16384), got row 1, col 16385"),
        ([], "A1:A1048577", "range exceeds sheet bounds (max row 1048576, max col 16384), got row 1048577, col 1"),
        ([], "B2:A1", "reversed range address: B2:A1"),
        ([], "A0:B1", "invalid range address (row/column must be >= 1): A0:B1"),
        ([], "A1:B2,C3:D4", "multi-area address not supported: A1:B2,C3:D4"),
        ([], "Data!A1:B2", "invalid range address: Data!A1:B2"),
    ],
)
def test_merge_failures_change_nothing(vm, existing, addr, message):
    for merge in existing:
        vm.merge_cells(merge)
    with raises_exactly(ValueError, message):
        vm.merge_cells(addr)
    assert vm.merged_cells() == existing


@pytest.mark.parametrize(
    "existing, addr, message",
    [
        ([], "A1:B2", "no merge found at A1:B2 on sheet 'data'"),
        (["B2:C3"], "B2:C2", "no merge found at B2:C2 on sheet 'data'"),  # inside: no match
        (["B2:C3"], "A1:D4", "no merge found at A1:D4 on sheet 'data'"),  # around: no match
        (["A1:B2"], "A1", "no merge found at A1:A1 on sheet 'data'"),
        ([], "A1:XFE1", "range exceeds sheet bounds (max row 1048576, max col 16384), got row 1, col 16385"),
        ([], "nonsense", "invalid range address: nonsense"),
    ],
)
def test_unmerge_failures_change_nothing(vm, existing, addr, message):
    for merge in existing:
        vm.merge_cells(merge)
    with raises_exactly(ValueError, message):
        vm.unmerge_cells(addr)
    assert vm.merged_cells() == existing


def test_unmerge_names_the_lower_cased_key():
    vm = Vm()
    with raises_exactly(ValueError, "no merge found at A1:B1 on sheet 'sheet1'"):
        vm.unmerge_cells("A1:B1", sheet="SHEET1")


@pytest.mark.parametrize("method", ["merge_cells", "unmerge_cells"])
def test_address_and_grid_are_checked_before_the_sheet(vm, method):
    call = getattr(vm, method)
    with raises_exactly(ValueError, "invalid range address: x"):
        call("x", sheet="Nope")
    with raises_exactly(ValueError, "range exceeds sheet bounds (max row 1048576, max col 16384), got row 1048577, col 2"):
        call("A1:B1048577", sheet="Nope")
    with raises_exactly(ValueError, "Sheet 'Nope' not found"):
        call("A1:B2", sheet="Nope")
    assert vm.merged_cells() == [] and vm.sheet_names() == ["data", "sheet1"]


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda vm: vm.merge_cells(None), TypeError, "'None' is not an instance of 'str'"),
        (lambda vm: vm.merge_cells("A1:B2", 5), TypeError, "'int' object is not an instance of 'str'"),
        (lambda vm: vm.unmerge_cells(), TypeError, "Vm.unmerge_cells() missing 1 required positional argument: 'addr'"),
        (lambda vm: vm.merged_cells("Nope"), ValueError, "Sheet 'Nope' not found"),
        (lambda vm: vm.merged_cells(sheet=1), TypeError, "'int' object is not an instance of 'str'"),
    ],
)
def test_argument_failures(vm, call, exc, message):
    with raises_exactly(exc, message):
        call(vm)
