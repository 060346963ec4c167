"""Cell values given from Python: every call that takes them (set_cell, set_range, append_row and
StreamWriter.append) converts them alike, NumPy's and pandas' kinds included, refuses the same values with
the value's place in its own terms, and saves times and durations with their look."""
import datetime
import re
import subprocess
import sys
import zipfile

import numpy
import openpyxl
import pandas
import pytest

import vantrel

UTC = datetime.timezone.utc
SERIAL_2024_01_31 = 45322


class Floating(datetime.tzinfo):
    """A zone without an offset: the datetime stays naive."""

    def utcoffset(self, dt):
        return None


# Each call writes the value second in a row, after a 1, and names its place as it counts.
WRITERS = {
    "set_cell": (lambda vm, value: vm.set_cell(1, 2, value), "value"),
    "set_range": (lambda vm, value: vm.set_range("A1:B1", [[1, value]]), "values[0][1]"),
    "append_row": (lambda vm, value: vm.append_row([1, value]), "values[1]"),
}


@pytest.fixture(params=WRITERS)
def writer(request):
    return WRITERS[request.param]


@pytest.mark.parametrize("value, expected", [
    (numpy.int8(-5), -5),
    (numpy.uint64(2**64 - 1), 2.0**64),
    (numpy.float32(0.5), 0.5),
    (numpy.float64(0.25), 0.25),
    (numpy.bool_(True), True),
    (numpy.bool_(False), False),
    (numpy.datetime64("2024-01-31"), datetime.date(2024, 1, 31)),
    (numpy.datetime64("2024-01-31T00:00:00.000000000"), datetime.date(2024, 1, 31)),
    (numpy.datetime64("2024-01-31T18:30"), SERIAL_2024_01_31 + 18.5 / 24),
    (numpy.datetime64("1969-12-31T18:00:00.000000001", "ns"), 25568.75),
    (numpy.timedelta64(36, "h"), 1.5),
    (numpy.timedelta64(-6, "h"), -0.25),
    (datetime.time(18, 30), 18.5 / 24),
    (datetime.time(0), 0.0),
    (datetime.timedelta(days=1, hours=12), 1.5),
    (datetime.timedelta(hours=-6), -0.25),
    (datetime.datetime(2024, 1, 31, 18, 30, tzinfo=Floating()), SERIAL_2024_01_31 + 18.5 / 24),
    (pandas.Timestamp("2024-01-31 18:30"), SERIAL_2024_01_31 + 18.5 / 24),
    (pandas.Timedelta(hours=36), 1.5),
])
def test_values_arrive_as_their_python_kinds(writer, value, expected):
    write, _ = writer
    vm = vantrel.Vm()
    write(vm, value)
    got = vm.get_cell(1, 2)
    assert type(got) is type(expected)
    assert got == pytest.approx(expected, abs=1e-9) if isinstance(expected, float) else got == expected


REFUSED = [
    (b"x", TypeError, "a bytes is not a cell value"),
    (object(), TypeError, "an object is not a cell value"),
    ([1], TypeError, "a list is not a cell value"),
    (1j, TypeError, "a complex is not a cell value"),
    (numpy.complex128(1j), TypeError, "a numpy.complex128 is not a cell value"),
    (numpy.complex64(2), TypeError, "a numpy.complex64 is not a cell value"),
    (datetime.datetime(2024, 1, 31, 12, tzinfo=UTC), ValueError,
     "a timezone-aware datetime: convert it to local time and drop tzinfo"),
    (pandas.Timestamp("2024-01-31", tz="Europe/Rome"), ValueError,
     "a timezone-aware datetime: convert it to local time and drop tzinfo"),
    (datetime.time(12, tzinfo=UTC), ValueError, "a timezone-aware time: convert it to local time and drop tzinfo"),
    (numpy.datetime64("10000-01-01"), ValueError, "a date after 9999-12-31 cannot be stored in a cell"),
    (numpy.datetime64("1899-12-30T23:59"), ValueError, "a date before 1899-12-31 (serial 0) cannot be stored in a cell"),
    (numpy.datetime64("-0001-01-01"), ValueError, "a date before 1899-12-31 (serial 0) cannot be stored in a cell"),
    (numpy.timedelta64(10**9, "D"), ValueError,
     "a duration beyond 999999999 days, the longest a timedelta holds, is not a cell value"),
    (numpy.timedelta64(1, "M"), ValueError,
     "a numpy.timedelta64 of months or years is no fixed number of days: convert it to days first"),
    (numpy.timedelta64(2, "Y"), ValueError,
     "a numpy.timedelta64 of months or years is no fixed number of days: convert it to days first"),
    (2**1100, ValueError, "an int too large for a cell: the largest number one holds is 1.8e308"),
    ("\ud800", ValueError, "a text holding a lone surrogate cannot be stored in a cell"),
]


@pytest.mark.parametrize("value, exception, message", REFUSED)
def test_refused_values_name_their_place_and_change_nothing(writer, value, exception, message):
    write, place = writer
    vm = vantrel.Vm()
    vm.set_cell(1, 2, "kept")
    with pytest.raises(exception) as error:
        write(vm, value)
    assert str(error.value) == f"{place}: {message}"
    assert vm.cells() == {(1, 2): "kept"}


@pytest.mark.parametrize("value, exception, message", REFUSED)
def test_the_stream_writer_refuses_the_same_values(tmp_path, value, exception, message):
    with vantrel.create_stream(str(tmp_path / "s.xlsx")) as out:
        with pytest.raises(exception) as error:
            out.append([1, value])
        assert str(error.value) == f"column 2: {message}"
        out.append([2])
    assert vantrel.load_workbook(str(tmp_path / "s.xlsx")).cells() == {(1, 1): 2}


FRAME = pandas.DataFrame({"when": pandas.to_datetime(["2024-01-31 18:30", "2024-02-01 00:00"]), "n": [1, 2]})


def test_a_data_frame_is_refused_for_its_rows(tmp_path):
    vm = vantrel.Vm()
    with pytest.raises(TypeError, match=re.escape("values is a pandas DataFrame: pass its rows (df.values.tolist())")):
        vm.set_range("A1:B2", FRAME)
    one_by_one = re.escape("values is a pandas DataFrame: append its rows one by one (for row in df.values.tolist())")
    with pytest.raises(TypeError, match=one_by_one):
        vm.append_row(FRAME)
    assert vm.cells() == {}
    with vantrel.create_stream(str(tmp_path / "s.xlsx")) as out:
        with pytest.raises(TypeError, match=one_by_one):
            out.append(FRAME)
    # Its rows, as lists or as NumPy's array (a date column gives datetime64 there), are taken.
    expected = [[SERIAL_2024_01_31 + 18.5 / 24, 1], [datetime.date(2024, 2, 1), 2]]
    for rows in (FRAME.values.tolist(), FRAME.to_numpy(), FRAME[["when"]].to_numpy()):
        vm = vantrel.Vm()
        width = len(rows[0])
        vm.set_range(f"A1:{'AB'[width - 1]}2", rows)
        assert vm.get_range("A1:B2") == [row[:width] + [None] * (2 - width) for row in expected]


def test_times_and_durations_are_saved_with_their_look(tmp_path):
    vm = vantrel.Vm()
    vm.set_range("A1:D1", [[datetime.time(18, 30, 15), datetime.timedelta(days=1, hours=12),
                            numpy.datetime64("2024-01-31T18:30"), datetime.timedelta(hours=-6)]])
    vm.append_row([numpy.timedelta64(90, "m"), datetime.time(6, 0, 0, 250_000)])
    vm.set_cell(3, 1, datetime.time(1))
    vm.set_cell(3, 1, 1 / 24)  # the same number given since is a number
    vm.save_workbook(str(tmp_path / "t.xlsx"))
    sheet = openpyxl.load_workbook(tmp_path / "t.xlsx").active
    assert [cell.number_format for cell in sheet[1]] == ["h:mm:ss", "[h]:mm:ss", "m/d/yy h:mm", "[h]:mm:ss"]
    assert sheet["A1"].value == datetime.time(18, 30, 15)
    assert sheet["B1"].value == datetime.timedelta(days=1, hours=12)
    assert sheet["C1"].value == datetime.datetime(2024, 1, 31, 18, 30)
    assert sheet["A2"].value == datetime.timedelta(minutes=90) and sheet["B2"].number_format == "h:mm:ss"
    assert sheet["A3"].number_format == "General"

    vm.save_workbook(str(tmp_path / "t.ods"))
    with zipfile.ZipFile(tmp_path / "t.ods") as archive:
        content = archive.read("content.xml").decode()
    cells = re.findall(r'office:value-type="(?:time|date)" office:(?:time|date)-value="([^"]+)"><text:p>([^<]*)', content)
    assert cells == [("PT18H30M15S", "18:30:15"), ("PT36H00M00S", "36:00:00"), ("2024-01-31T18:30:00", "1/31/2024 18:30"),
                     ("-PT06H00M00S", "-6:00:00"), ("PT01H30M00S", "1:30:00"), ("PT06H00M00.25S", "6:00:00")]
    assert vantrel.load_workbook(str(tmp_path / "t.ods")).get_range("A1:B2") == [
        [pytest.approx((18.5 + 15 / 3600) / 24), 1.5], [0.0625, pytest.approx((6 + 0.25 / 3600) / 24)]]


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_the_stream_writer_saves_times_and_durations_with_their_look(tmp_path, suffix):
    path = tmp_path / f"s{suffix}"
    with vantrel.create_stream(str(path)) as out:
        out.append([datetime.time(18, 30), datetime.timedelta(hours=36), numpy.datetime64("2024-01-31T18:30"), 0.5])
    if suffix == ".xlsx":
        sheet = openpyxl.load_workbook(path).active
        assert [cell.value for cell in sheet[1]] == [datetime.time(18, 30), datetime.timedelta(hours=36),
                                                     datetime.datetime(2024, 1, 31, 18, 30), 0.5]
        return
    with zipfile.ZipFile(path) as archive:
        content = archive.read("content.xml").decode()
    assert re.findall(r'office:(?:time|date)-value="([^"]+)"', content) == ["PT18H30M00S", "PT36H00M00S",
                                                                            "2024-01-31T18:30:00"]


def test_the_1904_date_system_counts_dates_not_times(tmp_path):
    book = openpyxl.Workbook()
    book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    book.save(tmp_path / "mac.xlsx")
    vm = vantrel.load_workbook(str(tmp_path / "mac.xlsx"))
    vm.set_range("A1:C1", [[numpy.datetime64("2024-01-31T18:30"), datetime.time(12), datetime.timedelta(days=2)]])
    assert vm.get_range("A1:C1") == [[pytest.approx(SERIAL_2024_01_31 - 1462 + 18.5 / 24), 0.5, 2.0]]


def test_numpy_and_pandas_stay_unimported():
    code = ("import datetime, sys, vantrel\n"
            "vm = vantrel.Vm()\n"
            "vm.set_range('A1:C1', [[datetime.time(1), datetime.timedelta(1), 2.5]])\n"
            "try:\n    vm.set_cell(1, 1, b'x')\nexcept TypeError:\n    pass\n"
            "print(sorted(name for name in ('numpy', 'pandas') if name in sys.modules))\n")
    assert subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout == "[]\n"
