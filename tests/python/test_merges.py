"""Vm merge methods: merge_cells, unmerge_cells, merged_cells."""
import contextlib

import pytest

from vantrel import Vm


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


def test_merging_keeps_every_value(vm):
    vm.set_range("A1:B2", [[1, "b"], [2.5, True]])
    vm.merge_cells("A1:B2")
    vm.unmerge_cells("A1:B2")
    assert vm.get_range("A1:B2") == [[1, "b"], [2.5, True]]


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
