"""Vm row and column properties: hidden rows and columns, row heights and column widths."""
import contextlib

import pytest

from vantrel import Vm

AXES = [
    pytest.param("set_row_hidden", "hidden_rows", 1_048_576, "row must be between 1 and 1_048_576", id="rows"),
    pytest.param("set_column_hidden", "hidden_columns", 16_384, "col must be between 1 and 16_384", id="columns"),
]


@contextlib.contextmanager
def raises_exactly(exc, message):
    with pytest.raises(exc) as info:
        yield info
    assert str(info.value) == message


def hidden_state(vm):
    return {name: (vm.hidden_rows(name), vm.hidden_columns(name)) for name in vm.sheet_names()}


@pytest.mark.parametrize("setter, getter, bound, message", AXES)
def test_hide_and_unhide(setter, getter, bound, message):
    vm = Vm()
    set_hidden, hidden = getattr(vm, setter), getattr(vm, getter)
    assert hidden() == []
    for n in [9, 5, 6, bound, 1]:
        set_hidden(n)
    set_hidden(6, True)  # already hidden
    set_hidden(7, False)  # not hidden
    assert hidden() == [1, 5, 6, 9, bound]
    set_hidden(6, hidden=False)
    set_hidden(bound, False)
    assert hidden() == [1, 5, 9]
    assert hidden_state(vm) == {"sheet1": ([1, 5, 9], []) if setter == "set_row_hidden" else ([], [1, 5, 9])}


def test_unhiding_one_row_of_a_run_keeps_the_rest():
    vm = Vm()
    for row in [5, 6, 7]:
        vm.set_row_hidden(row)
    vm.set_row_hidden(6, False)
    vm.set_row_hidden(6, False)
    assert vm.hidden_rows() == [5, 7]


def test_sheets_are_resolved_by_key():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_column_hidden(3, sheet="DATA")
    vm.set_row_hidden(2, True, "sheet1")
    assert vm.hidden_columns("Data") == vm.hidden_columns(sheet="data") == vm.hidden_columns() == [3]
    assert vm.hidden_rows() == [] and vm.hidden_rows("SHEET1") == [2]


@pytest.mark.parametrize("setter, getter, bound, message", AXES)
@pytest.mark.parametrize(
    "args, exc, expected",
    [
        ((0,), ValueError, "bound"),
        (("over",), ValueError, "bound"),
        ((0, True, "Nope"), ValueError, "bound"),  # the bound is tested before the sheet
        ((1, True, "Nope"), ValueError, "Sheet 'Nope' not found"),
        ((-1,), OverflowError, None),
        ((2**32,), OverflowError, None),
        ((1.0,), TypeError, None),
        ((1, None), TypeError, "'None' is not an instance of 'bool'"),
        ((1, 1), TypeError, "'int' object is not an instance of 'bool'"),
        ((1, True, 5), TypeError, "'int' object is not an instance of 'str'"),
    ],
)
def test_setter_failures_change_nothing(setter, getter, bound, message, args, exc, expected):
    vm = Vm()
    vm.set_row_hidden(4)
    vm.set_column_hidden(4)
    before = hidden_state(vm)
    args = tuple(bound + 1 if a == "over" else a for a in args)
    with pytest.raises(exc) as info:
        getattr(vm, setter)(*args)
    if expected is not None:
        assert str(info.value) == (message if expected == "bound" else expected)
    assert hidden_state(vm) == before


@pytest.mark.parametrize("getter", ["row_height", "column_width"])
def test_sizes_of_a_new_vm_are_none_everywhere(getter):
    vm = Vm()
    size_of = getattr(vm, getter)
    assert [size_of(n) for n in [1, 3, 16_384]] == [None] * 3
    with pytest.raises(ValueError, match="must be between 1 and"):
        size_of(0)
    assert size_of(1, sheet="SHEET1") is None
    with raises_exactly(ValueError, "Sheet 'Nope' not found"):
        size_of(1, "Nope")
    with pytest.raises(OverflowError):
        size_of(2**32)
    with pytest.raises(OverflowError):
        size_of(-1)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vm: vm.hidden_rows("Nope"), "Sheet 'Nope' not found"),
        (lambda vm: vm.hidden_columns(" sheet1"), "Sheet ' sheet1' not found"),
    ],
)
def test_readers_fail_on_unknown_sheets(call, message):
    with raises_exactly(ValueError, message):
        call(Vm())
