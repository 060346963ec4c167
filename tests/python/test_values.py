"""Cell values across the boundary: set_cell/get_cell round trips and the Python types that come out."""
import datetime
import decimal
import fractions
import math

import pytest

import vantrel
from vantrel import ExcelError, Vm


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floaty:
    def __float__(self):
        return 2.5


class Broken:
    def __index__(self):
        raise ZeroDivisionError("no")

    def __float__(self):
        raise ZeroDivisionError("no")


def roundtrip(value):
    vm = Vm()
    vm.set_cell(1, 1, value)
    return vm.get_cell(1, 1)


@pytest.mark.parametrize(
    "value, expected, kind",
    [
        (None, None, type(None)),
        (True, True, bool),
        (False, False, bool),
        (1, 1, int),
        (0, 0, int),
        (-9223372036854775808, -9223372036854775808, int),
        (9223372036854775807, 9223372036854775807, int),
        (9223372036854775808, 9.223372036854776e18, float),
        (-(2**70), -(2.0**70), float),
        (1.0, 1.0, float),
        (-0.0, -0.0, float),
        ("12", "12", str),
        ("=A1", "=A1", str),
        ("2024-01-01", "2024-01-01", str),
        ("", "", str),
        ("é\u2028\x00", "é\u2028\x00", str),
        # The first day a cell holds is serial 0, 1899-12-31: the date get_cell gives for 0.
        (datetime.date(1899, 12, 31), datetime.date(1899, 12, 31), datetime.date),
        (datetime.datetime(1899, 12, 31, 12), 0.5, float),
        (Index(7), 7, int),
        (Index(2**64), 2.0**64, float),
        (Floaty(), 2.5, float),
        (decimal.Decimal("1.25"), 1.25, float),
        (fractions.Fraction(1, 4), 0.25, float),
    ],
)
def test_round_trip(value, expected, kind):
    got = roundtrip(value)
    assert type(got) is kind
    assert got == expected
    if isinstance(expected, float):
        assert math.copysign(1, got) == math.copysign(1, expected)


@pytest.mark.parametrize(
    "value, message",
    [
        (math.nan, "NaN is not a cell value; write None for an empty cell"),  # what pandas gives for a missing number
        (math.inf, "NaN and infinity cannot be stored in a cell"),
        (-math.inf, "NaN and infinity cannot be stored in a cell"),
    ],
)
def test_nan_and_infinities_are_refused(value, message):
    with pytest.raises(ValueError, match=message):
        roundtrip(value)


def test_bool_is_taken_before_int_and_subclasses_of_int_and_str_are_numbers_and_text():
    class MyInt(int):
        pass

    class MyStr(str):
        pass

    assert roundtrip(True) is True
    assert type(roundtrip(MyInt(3))) is int and roundtrip(MyInt(3)) == 3
    assert type(roundtrip(MyStr("x"))) is str and roundtrip(MyStr("x")) == "x"


def test_numpy_scalars():
    np = pytest.importorskip("numpy")
    assert roundtrip(np.bool_(True)) is True
    assert roundtrip(np.int64(-5)) == -5 and type(roundtrip(np.int64(-5))) is int
    assert roundtrip(np.float64(0.5)) == 0.5


@pytest.mark.parametrize(
    "code, expected",
    [
        ("#N/A", "#N/A"),
        ("#REF!", "#REF!"),
        ("#NUM!", "#NUM!"),
        ("#NAME?", "#NAME?"),
        ("#NULL!", "#NULL!"),
        ("#DIV/0!", "#DIV/0!"),
        ("#VALUE!", "#VALUE!"),
        ("#n/a", "#N/A"),
        ("#Spill!", "#SPILL!"),
        ("#GETTING_DATA", "#GETTING_DATA"),
        ("#unknown!", "#UNKNOWN!"),
    ],
)
def test_excel_errors_keep_their_kind(code, expected):
    got = roundtrip(ExcelError(code))
    assert isinstance(got, ExcelError) and got.code == expected


def test_each_read_gives_a_new_equal_error():
    vm = Vm()
    vm.set_cell(1, 1, ExcelError("#DIV/0!"))
    first, second = vm.get_cell(1, 1), vm.get_cell(1, 1)
    assert first is not second and first == second


@pytest.mark.parametrize(
    "value, exception, message",
    [
        (b"x", TypeError, "a bytes is not a cell value"),
        ([1], TypeError, "a list is not a cell value"),
        ({}, TypeError, "a dict is not a cell value"),
        ((1,), TypeError, "a tuple is not a cell value"),
        (object(), TypeError, "an object is not a cell value"),
        (Broken(), TypeError, "a Broken is not a cell value"),  # its failing conversions are not shown
        (1j, TypeError, "a complex is not a cell value"),
        (2**1100, ValueError, "an int too large for a cell: the largest number one holds is 1.8e308"),
        ("\ud800", ValueError, "a text holding a lone surrogate cannot be stored in a cell"),
    ],
)
def test_unsupported_values(value, exception, message):
    vm = Vm()
    vm.set_cell(1, 1, 5)
    with pytest.raises(exception) as info:
        vm.set_cell(1, 1, value)
    assert str(info.value) == f"value: {message}"
    assert vm.get_cell(1, 1) == 5


class TestOutOnly:
    """Values that only the engine produces, through a test-only module."""

    probe = pytest.importorskip("_value_probe")

    @pytest.mark.parametrize(
        "serial, expected",
        [
            (1, datetime.date(1900, 1, 1)),
            (59, datetime.date(1900, 2, 28)),
            (60, datetime.date(1900, 3, 1)),  # the phantom leap day is the day after it
            (61, datetime.date(1900, 3, 1)),
            (62, datetime.date(1900, 3, 2)),
            (45000, datetime.date(2023, 3, 15)),
            (2958465, datetime.date(9999, 12, 31)),
            (0, datetime.date(1899, 12, 31)),
            (-5, datetime.date(1899, 12, 26)),
            (-693594, datetime.date(1, 1, 1)),
            (-693595, "1900-01--693595"),  # no datetime.date holds the day before
            (2958466, "10000-01-01"),
        ],
    )
    def test_dates(self, serial, expected):
        got = self.probe.out("date", serial)
        assert type(got) is type(expected) and got == expected

    def test_far_serials_fall_back_to_text_quickly(self):
        assert isinstance(self.probe.out("date", 2**63 - 1), str)
        assert isinstance(self.probe.out("date", -(2**63)), str)

    def test_containers(self):
        assert self.probe.out("null") is None
        assert self.probe.out("array", [1, "a", [2.5, None]]) == [1, "a", [2.5, None]]
        assert self.probe.out("record", {"a": [1, 2], "b": None}) == {"a": [1, 2], "b": None}
        assert self.probe.out("vba_array", ([(0, 2)], [1, 2, 3])) == [1, 2, 3]
        assert self.probe.out("vba_array", ([(1, 2), (0, 1)], ["a", "b", "c", "d"])) == [["a", "b"], ["c", "d"]]
        assert self.probe.out("vba_array", ([(1, 0)], [])) == []
        assert self.probe.out("vba_array", ([(1, 2), (1, 0)], [])) == [[], []]
        assert self.probe.out("vba_array", ([(0, 1), (1, 1), (-1, 0)], [1, 2, 3, 4])) == [[[1, 2]], [[3, 4]]]

    def test_arrays_of_many_dimensions_cost_no_stack(self):
        depth = 200_000
        nested = self.probe.out("vba_array", ([(0, 0)] * depth, ["x"]))
        for _ in range(depth):
            assert isinstance(nested, list) and len(nested) == 1
            nested = nested[0]
        assert nested == "x"
