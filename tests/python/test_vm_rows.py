"""Vm windows handed over whole: iter_rows, iter_cols and cells_df."""
import contextlib
import importlib.abc
import sys

import pytest

from vantrel import Vm


@contextlib.contextmanager
def raises_exactly(exc, message):
    """pytest.raises comparing the whole message (pytest's match would also see the frame's notes)."""
    with pytest.raises(exc) as info:
        yield info
    assert str(info.value) == message


@pytest.fixture
def corners():
    vm = Vm()
    vm.set_cell(1, 1, "a1")
    vm.set_cell(3, 3, "c3")
    return vm


def test_empty_sheet_windows():
    vm = Vm()
    assert vm.iter_rows() == []
    assert vm.iter_rows(max_row=3) == [[None], [None], [None]]
    assert vm.iter_rows(max_col=3) == []
    assert vm.iter_cols() == []
    assert vm.iter_cols(max_col=2) == [[None], [None]]
    assert vm.iter_cols(max_row=3) == []


def test_open_bounds_follow_the_used_range(corners):
    assert corners.iter_rows() == [["a1", None, None], [None, None, None], [None, None, "c3"]]
    assert corners.iter_rows(min_row=2, min_col=2) == [[None, None], [None, "c3"]]
    assert corners.iter_rows(2, None, 2, None, "SHEET1") == [[None, None], [None, "c3"]]
    assert corners.iter_cols() == [["a1", None, None], [None, None, None], [None, None, "c3"]]
    assert corners.iter_cols(min_col=3) == [[None, None, "c3"]]
    assert corners.iter_rows(max_row=1, max_col=5) == [["a1", None, None, None, None]]
    assert corners.iter_cols(min_row=3, max_col=1) == [[None]]


def test_windows_below_their_first_bound_are_empty(corners):
    assert corners.iter_rows(min_row=5) == []
    assert corners.iter_rows(min_row=3, max_row=2) == []
    assert corners.iter_cols(min_col=4) == []
    assert corners.iter_cols(min_col=3, max_col=2) == []


def test_empty_cells_do_not_widen_the_window(corners):
    corners.set_cell(9, 9, None)
    assert len(corners.iter_rows()) == 3 and len(corners.iter_cols()) == 3


@pytest.mark.parametrize("method", ["iter_rows", "iter_cols"])
@pytest.mark.parametrize(
    ("kwargs", "message"),
    [
        ({"min_row": 0}, "min_row must be between 1 and 1_048_576, got 0"),
        ({"min_col": 0}, "min_col must be between 1 and 16_384, got 0"),
        ({"max_row": 1_048_577}, "max_row must be between 1 and 1_048_576, got 1048577"),
        ({"max_col": 0}, "max_col must be between 1 and 16_384, got 0"),
    ],
)
def test_bounds_off_the_grid_fail_before_the_sheet(method, kwargs, message):
    with raises_exactly(ValueError, message):
        getattr(Vm(), method)(sheet="Nope", **kwargs)


@pytest.mark.parametrize("method", ["iter_rows", "iter_cols"])
def test_argument_kinds(method):
    call = getattr(Vm(), method)
    with pytest.raises(TypeError):
        call(min_row=None)
    with pytest.raises(OverflowError):
        call(max_col=-1)
    with raises_exactly(ValueError, "Sheet 'Nope' not found"):
        call(sheet="Nope")
    with raises_exactly(TypeError, f"Vm.{method}() takes from 0 to 5 positional arguments but 6 were given"):
        call(1, 1, 1, 1, None, 1)


@pytest.mark.parametrize("method", ["iter_rows", "iter_cols"])
def test_windows_too_large_are_refused(method):
    vm = Vm()
    vm.set_cell(1_048_576, 48, 1)
    with raises_exactly(ValueError, "range too large (50331648 cells); maximum is 50,000,000"):
        getattr(vm, method)()
    with raises_exactly(ValueError, "range too large (50000016 cells); maximum is 50,000,000"):
        getattr(vm, method)(max_row=1_041_667, max_col=48)


class TestCellsDf:
    pd = pytest.importorskip("pandas")

    def test_new_vm_gives_an_empty_frame(self):
        frame = Vm().cells_df()
        assert isinstance(frame, self.pd.DataFrame) and frame.empty and frame.shape == (0, 0)

    def test_frame_spans_from_a1_with_labels_from_one(self):
        vm = Vm()
        vm.set_cell(3, 3, "x")
        frame = vm.cells_df()
        assert frame.shape == (3, 3)
        assert list(frame.columns) == [1, 2, 3] and list(frame.index) == [1, 2, 3]
        assert frame.loc[3, 3] == "x"
        assert frame.isna().sum().sum() == 8

    def test_empty_cells_widen_the_frame(self):
        vm = Vm()
        vm.set_cell(2, 2, None)
        frame = vm.cells_df()
        assert frame.shape == (2, 2) and frame.isna().all().all()

    def test_too_large_frames_are_refused(self):
        vm = Vm()
        vm.set_cell(1_048_576, 48, 1)
        with raises_exactly(ValueError, "range too large (50331648 cells); maximum is 50,000,000"):
            vm.cells_df()

    def test_no_arguments(self):
        with pytest.raises(TypeError):
            Vm().cells_df(1)


class _Refuse(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name == "pandas":
            raise ZeroDivisionError("import went wrong")
        return None


@pytest.mark.parametrize("how", ["missing", "raising"])
def test_cells_df_without_pandas(monkeypatch, how):
    monkeypatch.delitem(sys.modules, "pandas", raising=False)
    if how == "missing":
        monkeypatch.setitem(sys.modules, "pandas", None)
    else:
        monkeypatch.setattr(sys, "meta_path", [_Refuse(), *sys.meta_path])
    with raises_exactly(ImportError, "pandas is required for cells_df(); install it with: pip install pandas"):
        Vm().cells_df()
