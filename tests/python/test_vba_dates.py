"""Dates in VBA as Excel hands them over: a cell shown as a date or a time reads as a Date, a Date turns into
VBA's United States short form, and a text or a Date a macro writes keeps the date or time it is, with the
format Excel's entry gives."""
import datetime

import openpyxl
import pytest

from vantrel import Vm, load_workbook
from vba_helpers import run

THIS_YEAR = datetime.datetime.now(datetime.timezone.utc).year


@pytest.fixture
def dated():
    """A1 the 31st of January 2024 shown as a date, A2 the same day at 15:05 shown as a date and time, A3
    15:05 shown as a time, A4 the same number as A1 in General."""
    vm = Vm()
    for row, (number, code) in enumerate(
        [(45322, "m/d/yyyy"), (45322 + 0.6284722222222222, "m/d/yyyy h:mm"), (0.6284722222222222, "h:mm AM/PM")],
        start=1,
    ):
        vm.set_cell(row, 1, number)
        vm.set_number_format(f"A{row}", code)
    vm.set_cell(4, 1, 45322)
    return vm


@pytest.mark.parametrize(
    "expr, expected",
    [
        ('TypeName(Range("A1").Value)', "Date"),
        ('TypeName(Range("A2").Value)', "Date"),
        ('TypeName(Range("A3").Value)', "Date"),
        ('TypeName(Range("A4").Value)', "Double"),
        ('"Due " & Range("A1").Value', "Due 1/31/2024"),
        ('CStr(Range("A2").Value)', "1/31/2024 3:05:00 PM"),
        ('"" & Range("A3").Value', "3:05:00 PM"),
        ('CStr(Cells(1, 1).Value + 1)', "2/1/2024"),
        ('TypeName(Range("A1").Value + 1)', "Date"),
        ('Range("A1").Value2', 45322.0),
        ('Format(Range("A1").Value)', "1/31/2024"),
        ('Format(Range("A1").Value, "yyyy-mm-dd")', "2024-01-31"),
        ('CStr(Range("A4").Value)', "45322"),
    ],
)
def test_cells_shown_as_dates_read_as_dates(dated, expr, expected):
    assert run(f"x = {expr}", vm=dated).variables()["x"] == expected


def test_a_ranges_values_hold_dates(dated):
    got = run('v = Range("A1:A4").Value\nt = TypeName(v(1, 1)) & TypeName(v(3, 1)) & TypeName(v(4, 1))', vm=dated)
    assert got.variables()["t"] == "DateDateDouble"


def test_a_date_read_and_written_back_stays_a_date(dated, tmp_path):
    run('Range("B1").Value = Range("A1").Value + 1\nFor Each c In Range("A1:A2")\nc.Offset(0, 2).Value = c.Value\nNext',
        vm=dated)
    assert dated.get_cell(1, 2) == datetime.date(2024, 2, 1)
    assert dated.get_cell(1, 3) == datetime.date(2024, 1, 31)
    path = tmp_path / "due.xlsx"
    dated.save_workbook(str(path))
    sheet = openpyxl.load_workbook(path).active
    assert sheet["B1"].is_date and sheet["B1"].value == datetime.datetime(2024, 2, 1)
    assert sheet["C2"].is_date and "h" in sheet["C2"].number_format


def test_due_dates_from_a_loaded_file(tmp_path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet["A1"] = datetime.date(2024, 1, 31)
    sheet["A1"].number_format = "dd/mm/yyyy"
    sheet["A2"] = 45322
    path = tmp_path / "loaded.xlsx"
    book.save(path)
    vm = load_workbook(str(path))
    got = run('a = "Due " & Range("A1").Value\nb = "Due " & Range("A2").Value', vm=vm).variables()
    assert (got["a"], got["b"]) == ("Due 1/31/2024", "Due 45322")


@pytest.mark.parametrize(
    "expr, expected",
    [
        # VBA's short date: the day alone, the time alone on day 0, both otherwise.
        ("CStr(Date - CDbl(Date) + 45322)", "1/31/2024"),
        ("CStr(Date - CDbl(Date) + 45322.75)", "1/31/2024 6:00:00 PM"),
        ('"" & (Date - CDbl(Date) + 0.5)', "12:00:00 PM"),
        ('"" & (Date - CDbl(Date))', "12:00:00 AM"),  # day 0 is no date to VBA
        ('"" & (Date - CDbl(Date) + 45322 + 1 / 86400)', "1/31/2024 12:00:01 AM"),
        ("CStr(Date - CDbl(Date) + 2958465)", "12/31/9999"),
        # VBA counts its days from 1899-12-30: day 1 is its 31st of December 1899.
        ("CStr(Date - CDbl(Date) + 1)", "12/31/1899"),
        ("CStr(Date - CDbl(Date) + 61)", "3/1/1900"),
    ],
)
def test_date_text(expr, expected):
    assert run(f"x = {expr}").variables()["x"] == expected


@pytest.mark.parametrize(
    "text, value, code",
    [
        ("4-Mar", datetime.date(THIS_YEAR, 3, 4), "d-mmm"),
        ("Mar-4", datetime.date(THIS_YEAR, 3, 4), "d-mmm"),
        ("Mar-24", datetime.date(THIS_YEAR, 3, 24), "d-mmm"),
        ("3/4", datetime.date(THIS_YEAR, 3, 4), "d-mmm"),
        ("Mar-2024", datetime.date(2024, 3, 1), "mmm-yy"),
        ("Feb-30", datetime.date(1930, 2, 1), "mmm-yy"),  # no day of February: a year
        ("4 March 2024", datetime.date(2024, 3, 4), "d-mmm-yy"),
        ("1/2/2020", datetime.date(2020, 1, 2), None),
        ("15:05", 0.6284722222222222, "h:mm"),
        ("15:05:30", 0.6288194444444445, "h:mm:ss"),
        ("3:05 PM", 0.6284722222222222, "h:mm AM/PM"),
        ("1/2/2020 15:05", 43832.62847222222, "m/d/yyyy h:mm"),
        ("13/4", "13/4", None),  # no month 13: the text stays
    ],
)
def test_typed_dates_and_times_take_excels_entry(text, value, code):
    vm = run(f'Range("A1").Value = "{text}"\nCells(2, 1).Value = "{text}"\nRange("A3:A4").Value = Array("{text}")\n'
             f'Worksheets("sheet1").Cells(5, 1).Value = "{text}"')
    for row in range(1, 6):
        got = vm.get_cell(row, 1)
        assert (got == pytest.approx(value) if isinstance(value, float) else got == value), row
        assert vm.get_cell_number_format(row, 1) == code, row


def test_an_entry_keeps_a_format_the_cell_has():
    vm = Vm()
    vm.set_number_format("A1", "0.00")
    vm.set_number_format("A2", "yyyy-mm-dd")
    run('Range("A1").Value = "3/4"\nRange("A2").Value = "15:05"', vm=vm)
    assert (vm.get_cell_number_format(1, 1), vm.get_cell_number_format(2, 1)) == ("0.00", "yyyy-mm-dd")
    assert vm.get_cell(1, 1) == datetime.date(THIS_YEAR, 3, 4)


def test_times_and_typed_dates_are_saved_in_their_formats(tmp_path):
    vm = run('Range("A1").Value = Date - CDbl(Date) + 0.25\nRange("A2").Value = Date + 0.25\nRange("A3").Value = "4-Mar"\n'
             't = TypeName(Range("A1").Value)')
    assert vm.variables()["t"] == "Date"
    path = tmp_path / "times.xlsx"
    vm.save_workbook(str(path))
    sheet = openpyxl.load_workbook(path).active
    assert sheet["A1"].is_date and sheet["A1"].number_format == "h:mm:ss"
    assert sheet["A2"].is_date and sheet["A2"].number_format.startswith("m/d/yy") and "h:mm" in sheet["A2"].number_format
    assert sheet["A3"].value == datetime.datetime(THIS_YEAR, 3, 4) and sheet["A3"].number_format == "d-mmm"
