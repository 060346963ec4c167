"""Vm sheet list methods: sheet_names, active_sheet, set_sheet, delete_sheet, copy_sheet, move_sheet, sheet_state."""
import contextlib

import pytest

from vantrel import Vm


@contextlib.contextmanager
def raises_exactly(exc, message):
    with pytest.raises(exc) as info:
        yield info
    assert str(info.value) == message


def workbook_order(vm, first):
    """The workbook order, read destructively from its first sheet: deleting the active sheet activates
    the sheet that takes its place, until only one is left."""
    vm.set_sheet(first)
    order = [vm.active_sheet()]
    while True:
        try:
            vm.delete_sheet(order[-1])
        except ValueError as failure:
            assert str(failure) == "Cannot delete the only sheet of the workbook"
            return order
        order.append(vm.active_sheet())


def state_of(vm):
    """Everything the sheet methods may change, as the public API shows it."""
    names = vm.sheet_names()
    return (
        names,
        vm.active_sheet(),
        {name: (vm.get_sheet(name), vm.merged_cells(name), vm.hidden_rows(name), vm.hidden_columns(name)) for name in names},
    )


def test_fresh_vm_has_one_active_sheet():
    vm = Vm()
    assert vm.sheet_names() == ["sheet1"]
    assert vm.active_sheet() == "sheet1"
    assert vm.sheet_state("SHEET1") == "visible"


def test_set_sheet_adds_and_activates_with_lower_cased_keys():
    vm = Vm()
    vm.set_sheet("Report")
    assert vm.active_sheet() == "report"
    assert vm.sheet_names() == ["report", "sheet1"]  # byte order, not workbook order
    vm.set_sheet("Notes")
    assert vm.sheet_names() == ["notes", "report", "sheet1"] and vm.active_sheet() == "notes"
    vm.set_sheet("SHEET1", index=0)  # an existing sheet is only activated
    assert vm.active_sheet() == "sheet1"
    assert workbook_order(vm, "sheet1") == ["sheet1", "report", "notes"]


@pytest.mark.parametrize(
    "steps, order",
    [
        ([("set_sheet", "b"), ("set_sheet", "a", 0)], ["a", "sheet1", "b"]),
        ([("set_sheet", "b"), ("set_sheet", "c", 99)], ["sheet1", "b", "c"]),
        ([("set_sheet", "b"), ("set_sheet", "c", 1)], ["sheet1", "c", "b"]),
        ([("set_sheet", "b"), ("set_sheet", "B", 0)], ["sheet1", "b"]),
        ([("set_sheet", "b"), ("set_sheet", "c"), ("move_sheet", "C", 0)], ["c", "sheet1", "b"]),
        ([("set_sheet", "b"), ("set_sheet", "c"), ("move_sheet", "sheet1", 10**6)], ["b", "c", "sheet1"]),
        ([("set_sheet", "b"), ("set_sheet", "c"), ("move_sheet", "sheet1", 2**64 - 1)], ["b", "c", "sheet1"]),
        ([("set_sheet", "b"), ("set_sheet", "c"), ("move_sheet", "c", 1)], ["sheet1", "c", "b"]),
        ([("set_sheet", "b"), ("move_sheet", "b", 1)], ["sheet1", "b"]),
        ([("set_sheet", "b"), ("move_sheet", "sheet1", 1), ("copy_sheet", "b", "Copy")], ["b", "sheet1", "copy"]),
    ],
)
def test_workbook_order(steps, order):
    vm = Vm()
    for name, *args in steps:
        getattr(vm, name)(*args)
    assert workbook_order(vm, order[0]) == order


def test_move_sheet_keeps_the_active_sheet():
    vm = Vm()
    vm.set_sheet("b")
    vm.move_sheet(new_index=0, name="sheet1")
    assert vm.active_sheet() == "b"


class TestDeleteSheet:
    def test_deleting_the_active_sheet_activates_the_one_in_its_place(self):
        vm = Vm()
        for name in ["b", "c", "d"]:
            vm.set_sheet(name)
        vm.set_sheet("c")
        vm.delete_sheet("C")
        assert vm.active_sheet() == "d" and vm.sheet_names() == ["b", "d", "sheet1"]
        vm.delete_sheet("d")  # the last sheet: the new last one takes over
        assert vm.active_sheet() == "b"

    def test_deleting_another_sheet_keeps_the_active_one(self):
        vm = Vm()
        vm.set_sheet("Data")
        vm.delete_sheet("SHEET1")
        assert vm.sheet_names() == ["data"] and vm.active_sheet() == "data"

    def test_the_only_sheet_stays(self):
        vm = Vm()
        vm.set_cell(1, 1, "kept")
        with raises_exactly(ValueError, "Cannot delete the only sheet of the workbook"):
            vm.delete_sheet("sheet1")
        assert vm.sheet_names() == ["sheet1"] and vm.cells() == {(1, 1): "kept"}

    def test_everything_kept_for_the_sheet_goes_with_it(self):
        vm = Vm()
        vm.set_sheet("Data")
        vm.set_cell(1, 1, 5)
        vm.merge_cells("A1:B2")
        vm.set_row_hidden(3)
        vm.set_column_hidden(4)
        vm.set_sheet("sheet1")
        vm.delete_sheet("data")
        vm.set_sheet("Data")
        assert (vm.cells(), vm.merged_cells(), vm.hidden_rows(), vm.hidden_columns()) == ({}, [], [], [])

    def test_unknown_sheet(self):
        vm = Vm()
        with raises_exactly(ValueError, "Sheet 'Nope' not found"):
            vm.delete_sheet("Nope")


class TestCopySheet:
    def test_copies_cells_and_layout_and_stays_independent(self):
        vm = Vm()
        vm.set_sheet("Data")
        vm.set_range("A1:B2", [[1, "x"], [None, 2.5]])
        vm.merge_cells("C1:D1")
        vm.set_row_hidden(7)
        vm.set_column_hidden(2)
        vm.copy_sheet("DATA", "Copy ")  # the trailing blank stays in the key
        assert vm.active_sheet() == "data"
        assert vm.sheet_names() == ["copy ", "data", "sheet1"]
        assert vm.get_sheet("copy ") == vm.get_sheet("data") == {(1, 1): 1, (1, 2): "x", (2, 2): 2.5}
        assert (vm.merged_cells("copy "), vm.hidden_rows("copy "), vm.hidden_columns("copy ")) == (["C1:D1"], [7], [2])
        vm.set_sheet("copy ")
        vm.set_cell(1, 1, "changed")
        vm.unmerge_cells("C1:D1")
        vm.set_row_hidden(7, False)
        assert vm.get_sheet("data")[(1, 1)] == 1
        assert (vm.merged_cells("data"), vm.hidden_rows("data")) == (["C1:D1"], [7])

    def test_copied_formulas_read_the_copy(self):
        vm = Vm()
        vm.set_cell(1, 1, 2)
        vm.set_cell_formula(1, 2, "=A1*10")
        vm.copy_sheet("sheet1", "Copy")
        vm.set_sheet("copy")
        vm.set_cell(1, 1, 5)
        vm.recalculate()
        assert vm.cells() == {(1, 1): 5, (1, 2): 50}
        assert vm.get_sheet("sheet1") == {(1, 1): 2, (1, 2): 20}

    @pytest.mark.parametrize(
        "source, new_name, message",
        [
            ("Nope", "  ", "Sheet 'Nope' not found"),
            ("sheet1", "", "new_name: Sheet name must not be empty"),
            ("sheet1", " \t\n\u3000", "new_name: Sheet name must not be empty"),
            ("sheet1", "DATA", "Sheet 'DATA' already exists"),
            ("data", "Sheet1", "Sheet 'Sheet1' already exists"),
        ],
    )
    def test_failures_change_nothing(self, source, new_name, message):
        vm = Vm()
        vm.set_sheet("Data")
        vm.set_cell(1, 1, 1)
        before = state_of(vm)
        with raises_exactly(ValueError, message):
            vm.copy_sheet(source, new_name)
        assert state_of(vm) == before


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda vm: vm.move_sheet("Nope", 0), ValueError, "Sheet 'Nope' not found"),
        (lambda vm: vm.move_sheet("sheet1", -1), OverflowError, None),
        (lambda vm: vm.move_sheet("sheet1", 2**64), OverflowError, None),
        (lambda vm: vm.move_sheet("sheet1"), TypeError, "Vm.move_sheet() missing 1 required positional argument: 'new_index'"),
        (lambda vm: vm.move_sheet("sheet1", None), TypeError, None),
        (lambda vm: vm.set_sheet("x", -1), OverflowError, None),
        (lambda vm: vm.set_sheet(None), TypeError, "'None' is not an instance of 'str'"),
        (lambda vm: vm.delete_sheet(1), TypeError, "'int' object is not an instance of 'str'"),
        (lambda vm: vm.copy_sheet("sheet1"), TypeError, "Vm.copy_sheet() missing 1 required positional argument: 'new_name'"),
        (lambda vm: vm.sheet_state("Nope"), ValueError, "Sheet 'Nope' not found"),
        (lambda vm: vm.sheet_state(" sheet1"), ValueError, "Sheet ' sheet1' not found"),
        (lambda vm: vm.sheet_names(1), TypeError, None),
        (lambda vm: vm.active_sheet(None), TypeError, None),
    ],
)
def test_argument_failures_change_nothing(call, exc, message):
    vm = Vm()
    vm.set_sheet("Data")
    before = state_of(vm)
    with pytest.raises(exc) as info:
        call(vm)
    if message is not None:
        assert str(info.value) == message
    assert state_of(vm) == before
    assert workbook_order(vm, "sheet1") == ["sheet1", "data"]
