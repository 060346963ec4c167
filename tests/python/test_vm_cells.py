"""Vm cell and range access: get_cell, set_cell, cells, get_sheet, extents, get_range, set_range, append_row."""
import contextlib
import inspect

import pytest

from vantrel import ExcelError, Vm, run_macro


@pytest.fixture
def vm():
    return Vm()


def snapshot(vm):
    # Cells stored empty do not show in cells(); the block the tests write to shows them.
    return vm.cells(), vm.get_range("A1:D4")


@contextlib.contextmanager
def raises_exactly(exc, message):
    """pytest.raises comparing the whole message (pytest's match would also see the frame's notes)."""
    with pytest.raises(exc) as info:
        yield info
    assert str(info.value) == message


def test_constructor():
    assert str(inspect.signature(Vm)) == "(on_msgbox='skip')"
    for mode in ["skip", "error"]:
        assert Vm(mode).cells() == {}
    assert Vm(on_msgbox="error").cells() == {}
    with raises_exactly(TypeError, "'None' is not an instance of 'str'"):
        Vm(None)
    with raises_exactly(TypeError, "Vm.__new__() takes from 0 to 1 positional arguments but 2 were given"):
        Vm("skip", "x")
    with pytest.raises(AttributeError):
        Vm().anything = 1


def test_get_and_set_cell(vm):
    assert vm.get_cell(1, 1) is None
    vm.set_cell(2, 3, "=A1")
    assert vm.get_cell(2, 3) == "=A1"
    vm.set_cell(row=1_048_576, col=16_384, value=7)
    assert vm.get_cell(col=16_384, row=1_048_576) == 7
    assert vm.cells() == {(2, 3): "=A1", (1_048_576, 16_384): 7}


def test_none_stores_an_empty_cell_that_counts_as_unused(vm):
    vm.set_cell(5, 5, None)
    assert vm.cells() == {}
    assert vm.max_row() is None and vm.max_column() is None and vm.calculate_dimension() is None
    vm.set_cell(5, 5, 1)
    vm.set_cell(5, 5, None)
    assert vm.cells() == {} and vm.get_cell(5, 5) is None


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda vm: vm.get_cell(1), TypeError, "Vm.get_cell() missing 1 required positional argument: 'col'"),
        (lambda vm: vm.get_cell(1, 2, 3), TypeError, "Vm.get_cell() takes 2 positional arguments but 3 were given"),
        (lambda vm: vm.get_cell(row=1, col=1, x=1), TypeError, "Vm.get_cell() got an unexpected keyword argument 'x'"),
        (lambda vm: vm.get_cell(1, row=1), TypeError, "Vm.get_cell() got multiple values for argument 'row'"),
        (lambda vm: vm.get_cell(-1, 1), OverflowError, None),
        (lambda vm: vm.get_cell(4294967296, 1), OverflowError, "out of range integral type conversion attempted"),
        (lambda vm: vm.get_cell(1.0, 1), TypeError, None),
        (lambda vm: vm.set_cell(1, None, 1), TypeError, None),
        (lambda vm: vm.max_row("a", "b"), TypeError, "Vm.max_row() takes from 0 to 1 positional arguments but 2 were given"),
        (lambda vm: vm.cells(1), TypeError, None),
        (lambda vm: vm.max_row("Nope"), ValueError, "Sheet 'Nope' not found"),
        (lambda vm: vm.get_sheet(None), TypeError, "'None' is not an instance of 'str'"),
    ],
)
def test_argument_failures(vm, call, exc, message):
    with pytest.raises(exc) as info:
        call(vm)
    if message is not None:
        assert str(info.value) == message


def test_extents(vm):
    vm.set_cell(7, 4, "x")
    assert (vm.max_row(), vm.max_column(), vm.calculate_dimension()) == (7, 4, "D7:D7")
    vm.set_cell(2, 2, 1)
    vm.set_cell(5, 2, 1)
    vm.set_cell(7, 4, None)
    vm.set_cell(2, 4, 1)
    assert (vm.max_row(), vm.max_column(), vm.calculate_dimension()) == (5, 4, "B2:D5")
    assert vm.max_row(sheet=None) == 5 and vm.max_row("SHEET1") == 5
    vm.set_cell(3, 16384, 0)
    assert vm.calculate_dimension() == "B2:XFD5"


def test_cells_and_get_sheet(vm):
    vm.set_cell(1, 1, 1)
    vm.set_cell(2, 2, None)
    assert vm.cells() == {(1, 1): 1}
    assert vm.get_sheet("Sheet1") == {(1, 1): 1} and vm.get_sheet("SHEET1") == {(1, 1): 1}
    assert vm.get_sheet("missing") == {}
    assert all(type(k) is tuple and all(type(n) is int for n in k) for k in vm.cells())


def test_cells_of_many_kinds_past_any_batch(vm):
    # Enough cells, of every kind and with empty ones between, to cross the steps in which the dict is filled.
    kinds = [1, 2.5, "text", True, ExcelError("#N/A"), 2**40, -0.0, None]
    expected = {}
    for n in range(1, 1001):
        value = kinds[n % len(kinds)]
        vm.set_cell(n, 16000 + n % 3, value)
        if value is not None:
            expected[(n, 16000 + n % 3)] = value
    assert vm.cells() == expected
    assert vm.cells() == {(r, c): vm.get_cell(r, c) for r, c in expected}


def test_every_dict_of_cells_lists_them_row_by_row(vm):
    # Written in an order that is neither row-major nor column-major, on enough cells that a hash order
    # would show.
    positions = [((n * 7919) % 600 + 1, (n * 104729) % 40 + 1) for n in range(3000)]
    for row, col in positions:
        vm.set_cell(row, col, row * 100 + col)
    vm.set_cell_formula(601, 3, "=SEQUENCE(2)")  # an array formula's cell takes its place too
    vm.set_cell(601, 1, 0)
    corners = {(1048576, 16384), (1048576, 1), (1, 16384)}  # the widest row and column numbers of a sheet
    for row, col in corners:
        vm.set_cell(row, col, 1)
    keys = list(vm.cells())
    assert keys == sorted(keys) and set(keys) == set(positions) | {(601, 1), (601, 3), (602, 3)} | corners
    assert list(vm.get_sheet("sheet1")) == keys
    macro = "Sub M()\nCells(3, 1).Value = 1\nCells(1, 2).Value = 2\nCells(2, 1).Value = 3\nCells(1, 1).Value = 4\nEnd Sub"
    assert list(run_macro(macro, "M")) == [(1, 1), (1, 2), (2, 1), (3, 1)]


class TestGetRange:
    def test_values_row_by_row(self, vm):
        vm.set_cell(2, 2, "b2")
        vm.set_cell(3, 1, 5)
        vm.set_cell(3, 2, None)
        assert vm.get_range("B2") == [["b2"]]
        assert vm.get_range("a1:b3") == [[None, None], [None, "b2"], [5, None]]
        assert vm.get_range(" $A$2 : $B$3 ", sheet="sheet1") == [[None, "b2"], [5, None]]

    @pytest.mark.parametrize(
        "addr, message",
        [
            ("A1,B2", "multi-area address not supported: A1,B2"),
            ("B2:A1", "reversed range address: B2:A1"),
            ("A2:B1", "reversed range address: A2:B1"),
            ("A0", "invalid range address (row/column must be >= 1): A0"),
            ("A1:B0", "invalid range address (row/column must be >= 1): A1:B0"),
            ("A", "invalid range address: A"),
            ("1", "invalid range address: 1"),
            ("A1:B2:C3", "invalid range address: A1:B2:C3"),
            ("Sheet1!A1", "invalid range address: Sheet1!A1"),
            ("", "invalid range address: "),
            ("A4294967296", "invalid range address: A4294967296"),
        ],
    )
    def test_bad_addresses_are_reported_before_the_sheet(self, vm, addr, message):
        with pytest.raises(ValueError) as info:
            vm.get_range(addr, sheet="Nope")
        assert str(info.value) == message

    def test_unknown_sheet(self, vm):
        with raises_exactly(ValueError, "Sheet 'Nope' not found"):
            vm.get_range("A1", "Nope")

    def test_huge_ranges_are_refused_before_allocating(self, vm):
        with raises_exactly(ValueError, "range too large (17179869184 cells); maximum is 50,000,000"):
            vm.get_range("A1:XFD1048576")
        with raises_exactly(ValueError, "range too large (50000016 cells); maximum is 50,000,000"):
            vm.get_range("A1:AV1041667")


class TestSetRange:
    def test_writes_any_iterables(self, vm):
        vm.set_range("A1:B2", [[1, 2], (x for x in (3, None))])
        assert vm.get_range("A1:B2") == [[1, 2], [3, None]]
        vm.set_range("A1:C1", [iter("abc")])
        assert vm.get_range("A1:C1") == [["a", "b", "c"]]
        vm.set_range(values=iter([[True]]), addr="$D$4")
        assert vm.get_cell(4, 4) is True

    @pytest.mark.parametrize(
        "values, exc, message",
        [
            ([[1, 2], [3]], ValueError, "ragged input: row lengths must all be equal, got [2, 1]"),
            ([[1, 2, 3], [4, 5, 6]], ValueError, "shape mismatch: range expects 2x2, got 2x3"),
            ([], ValueError, "shape mismatch: range expects 2x2, got 0x0"),
            ([[1, 2]], ValueError, "shape mismatch: range expects 2x2, got 1x2"),
            ([[1, 2], [3, object()]], TypeError, "values[1][1]: an object is not a cell value"),
            ([[1, 2], 5], TypeError, "'int' object is not iterable"),
            (5, TypeError, "'int' object is not iterable"),
        ],
    )
    def test_failures_write_nothing(self, vm, values, exc, message):
        vm.set_cell(1, 1, "keep")
        before = snapshot(vm)
        with pytest.raises(exc) as info:
            vm.set_range("A1:B2", values)
        assert str(info.value) == message
        assert snapshot(vm) == before

    def test_iteration_errors_propagate(self, vm):
        def rows():
            yield [1, 2]
            raise KeyError("boom")

        with pytest.raises(KeyError):
            vm.set_range("A1:B2", rows())
        assert vm.cells() == {}

    def test_address_then_sheet_then_values(self, vm):
        with raises_exactly(ValueError, "invalid range address: x"):
            vm.set_range("x", 5, sheet="Nope")
        with raises_exactly(ValueError, "Sheet 'Nope' not found"):
            vm.set_range("A1", 5, sheet="Nope")

    def test_replaces_formulas_and_stores_empties(self, vm):
        vm.set_range("A1:B1", [[None, 1]])
        assert vm.cells() == {(1, 2): 1}
        assert vm.append_row([9]) == 2


class TestAppendRow:
    def test_rows_follow_the_last_used_row(self, vm):
        assert vm.append_row([1, 2]) == 1
        vm.set_cell(9, 26, "z")
        assert vm.append_row(("a", "b")) == 10
        assert vm.get_range("A10:C10") == [["a", "b", None]]

    def test_empty_cells_do_not_count(self, vm):
        vm.set_cell(3, 1, None)
        assert vm.append_row([None, 5]) == 1
        assert vm.append_row([1]) == 2  # a row of one None and a 5 is used

    def test_empty_values_are_refused_before_the_sheet(self, vm):
        with raises_exactly(ValueError, "append_row: values must not be empty"):
            vm.append_row([], sheet="Nope")
        with raises_exactly(ValueError, "Sheet 'Nope' not found"):
            vm.append_row([1], sheet="Nope")
        with raises_exactly(TypeError, "values[1]: a dict is not a cell value"):
            vm.append_row([1, {}], sheet="Nope")

    def test_refuses_to_wrap_past_the_last_row(self, vm):
        vm.set_cell(1_048_576, 2, "last")
        before = snapshot(vm)
        with raises_exactly(ValueError, "append_row would write past row 1048576, the last of a sheet"):
            vm.append_row([1])
        with raises_exactly(ValueError, "append_row: values holds 16385 values, more than the 16384 columns of a sheet"):
            vm.append_row([1] * 16_385)
        assert snapshot(vm) == before
        vm.set_cell(1_048_576, 2, None)
        vm.set_cell(1_048_575, 2, 1)
        assert vm.append_row([1]) == 1_048_576


class TestBorrows:
    def test_a_conversion_that_writes_back_fails_the_outer_call(self, vm):
        class Sneaky:
            def __index__(self):
                vm.set_cell(1, 1, "written")
                return 1

        with raises_exactly(RuntimeError, "Already borrowed"):
            vm.get_cell(Sneaky(), 1)
        assert vm.cells() == {}

    def test_reading_while_writing_is_refused(self, vm):
        def rows():
            vm.get_cell(1, 1)
            yield [1]

        with raises_exactly(RuntimeError, "Already mutably borrowed"):
            vm.set_range("A1", rows())
        assert vm.cells() == {}

    def test_a_value_whose_conversion_fails_is_unsupported(self, vm):
        class Sneaky:
            def __float__(self):
                vm.get_cell(1, 1)
                return 1.0

        with raises_exactly(TypeError, "value: a Sneaky is not a cell value"):
            vm.set_cell(1, 1, Sneaky())
        assert vm.cells() == {}
