"""Date and time worksheet functions through Vm.set_cell_formula: the 1900 date system and its
29 February 1900, month and day overflow, DATEDIF, weeks, the text readers, times and the UTC clock."""
import datetime as dt

import pytest

from formula_cases import Fails, cases, check, fill, serial_of
from vantrel import ExcelError, Vm

NUM = ExcelError("#NUM!")
NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
I64_MAX = "9223372036854775807"


@pytest.fixture
def vm():
    return fill(Vm(), {"A1": "abc", "A2": ExcelError("#N/A"), "A3": "45000"})


COUNTS_AND_ARGUMENT_FAILURES = [
    ("DATE()", Fails("DATE requires 3 arguments")),
    ("DATEDIF(1, 2)", Fails("DATEDIF requires 3 arguments")),
    ("DATEVALUE()", Fails("DATEVALUE requires 1 argument")),
    ("DAY(1, 2)", Fails("DAY requires 1 argument")),
    ("DAYS(1)", Fails("DAYS requires 2 arguments")),
    ("EDATE(1)", Fails("EDATE requires 2 arguments")),
    ("EOMONTH(1, 2, 3)", Fails("EOMONTH requires 2 arguments")),
    ("HOUR()", Fails("HOUR requires 1 argument")),
    ("ISOWEEKNUM()", Fails("ISOWEEKNUM requires 1 argument")),
    ("MINUTE()", Fails("MINUTE requires 1 argument")),
    ("MONTH()", Fails("MONTH requires 1 argument")),
    ("NOW(1)", Fails("NOW takes no arguments")),
    ("SECOND()", Fails("SECOND requires 1 argument")),
    ("TIME(1, 2)", Fails("TIME requires 3 arguments")),
    ("TIMEVALUE()", Fails("TIMEVALUE requires 1 argument")),
    ("TODAY(1)", Fails("TODAY takes no arguments")),
    ("WEEKDAY(1, 2, 3)", Fails("WEEKDAY requires 1 or 2 arguments")),
    ("WEEKNUM()", Fails("WEEKNUM requires 1 or 2 arguments")),
    ("YEAR()", Fails("YEAR requires 1 argument")),
    # The count is checked before any argument is evaluated.
    ("YEAR(1/0, A2)", Fails("YEAR requires 1 argument")),
    # Arguments fail rather than pass error values on; the first failure wins.
    ("YEAR(A2)", NA),
    ("DATE(A1, A2, 1)", VALUE),
    ("DAY(A1:A2)", [ExcelError("#VALUE!"), ExcelError("#N/A")]),
    ("YEAR(A3)", 2023),
]


CALENDAR = [
    # The 29 February 1900 that never was is serial 60, as the sheet shows it; days carry through it.
    ("DATE(1900, 2, 29)+0", 60),
    ("DATE(1900, 3, 0)+0", 60),
    ("DATE(1900, 1, 60)+0", 60),
    ("DATE(1900, 1, 61)+0", 61),
    ("DATE(1900, 3, -1)+0", 59),
    ("DATE(1900, 3, 1)+0", 61),
    ("DATE(1900, 2, 28)+0", 59),
    ("DATE(1900, 1, 1)+0", 1),
    ("DATE(1901, 1, 1)+0", 367),
    ("DATE(1970, 1, 1)+0", 25569),
    ("YEAR(60)", 1900), ("MONTH(60)", 2), ("DAY(60)", 29), ("WEEKDAY(60)", 4),
    ("YEAR(59)", 1900), ("MONTH(59)", 2), ("DAY(59)", 28), ("WEEKDAY(59)", 3),
    ("MONTH(61)", 3), ("DAY(61)", 1), ("WEEKDAY(61)", 5),
    ("DAY(31)", 31), ("MONTH(32)", 2), ("DAY(32)", 1),
    # No datetime.date holds that day: it comes out as the day after, which the next serial is too.
    ("DATE(1900, 2, 29)", dt.date(1900, 3, 1)),
    ("TEXT(60, \"yyyy-mm-dd\")", "1900-02-29"),
    ("EDATE(60, 1)", dt.date(1900, 3, 29)),
    ("YEAR(0)", 1900), ("MONTH(0)", 1), ("DAY(0)", 0),
    # Years 0 to 1899 count from 1900, as Excel reads them.
    ("DATE(1899, 12, 31)", dt.date(3799, 12, 31)),
    ("DATE(1800, 1, 1)", dt.date(3700, 1, 1)),
    ("DATE(0, 1, 1)+0", 1),
    ("DATE(-1, 1, 1)", NUM),
    ("DATE(10000, 1, 1)", NUM),
    # Months and days outside their ranges carry into the year and month, both ways.
    ("DATE(2024, 0, 10)", dt.date(2023, 12, 10)),
    ("DATE(2024, 13, 1)", dt.date(2025, 1, 1)),
    ("DATE(2024, 25, 1)", dt.date(2026, 1, 1)),
    ("DATE(2024, -3, 5)", dt.date(2023, 9, 5)),
    ("DATE(2024, 1, -30)", dt.date(2023, 12, 1)),
    ("DATE(2024.9, 1.9, 1.9)", dt.date(2024, 1, 1)),
    ("DATE(1900, 1, 0)+0", 0),
    ("DATE(1900, 1, -1)", NUM),
    ("DATE(9999, 12, 32)", NUM),
    ("DATE(2024, 99999999999999, 1)", NUM),
    # Days run over month ends both ways.
    ("DATE(2024, 3, 0)", dt.date(2024, 2, 29)),
    ("DATE(2023, 3, 0)", dt.date(2023, 2, 28)),
    ("DATE(2024, 1, 32)", dt.date(2024, 2, 1)),
    ("DATE(2000, 2, 29)", dt.date(2000, 2, 29)),
    ("DATE(2100, 3, 0)", dt.date(2100, 2, 28)),
    ("DATE(9999, 12, 31)+0", 2958465),

    ("DATE(2147483647, 4294967295, 4294967295)", NUM),
    ("DAY(45000.99)", 15),
]


@pytest.mark.parametrize(
    "serial", [1, 59, 60, 61, 366, 367, 36585, 45000, 73110, 146097, 146098, 146099, 2958465]
)
def test_parts_of_a_serial_rebuild_it(vm, serial):
    check(vm, f"DATE(YEAR({serial}), MONTH({serial}), DAY({serial}))+0", serial)


def test_serials_read_as_the_gregorian_calendar(vm):
    # Every 401st day over four centuries, against Python's own calendar.
    for day_number in range(0, 146097 * 2, 401):
        day = dt.date(1900, 3, 1) + dt.timedelta(days=day_number)
        serial = serial_of(day)
        vm.set_cell_formula(1, 5, f"DATE(YEAR({serial}), MONTH({serial}), DAY({serial}))")
        vm.set_cell_formula(1, 6, f"DATE({day.year}, {day.month}, {day.day})+0")
        assert (vm.get_cell(1, 5), vm.get_cell(1, 6)) == (day, serial)


EDATE_EOMONTH_DAYS = [
    ("EDATE(DATE(2024, 1, 31), 1)", dt.date(2024, 2, 29)),
    ("EDATE(DATE(2024, 3, 31), -13)", dt.date(2023, 2, 28)),
    ("EDATE(DATE(2024, 5, 15), 0)", dt.date(2024, 5, 15)),
    ("EDATE(DATE(2024, 5, 15), -24.9)", dt.date(2022, 5, 15)),
    ("EOMONTH(DATE(2024, 1, 15), -1)", dt.date(2023, 12, 31)),
    ("EOMONTH(DATE(2024, 1, 15), 1)", dt.date(2024, 2, 29)),
    ("EOMONTH(DATE(2024, 12, 1), 12)", dt.date(2025, 12, 31)),
    ("EOMONTH(DATE(1900, 1, 15), 1)", dt.date(1900, 2, 28)),
    # Results outside 1900-01-00 .. 9999-12-31 are #NUM!, as DATE's are.
    ("EDATE(DATE(2024, 1, 1), 2147483647)", NUM),
    ("EDATE(DATE(9999, 12, 1), 1)", NUM),
    ("EOMONTH(DATE(9999, 12, 1), 1)", NUM),
    ("EOMONTH(DATE(9999, 12, 1), 0)", dt.date(9999, 12, 31)),
    ("EDATE(DATE(9999, 12, 31), 0)", dt.date(9999, 12, 31)),
    ("EDATE(DATE(1900, 1, 15), -1)", NUM),
    ("EOMONTH(DATE(1900, 1, 15), -1)", NUM),
    ("EDATE(-1, 0)", NUM),
    ("DAYS(DATE(2024, 3, 1), DATE(2024, 2, 1))", 29),
    ("DAYS(1, 10.9)", -9),
]


DATEDIF = [
    # a day short borrows the length of the month before the end date's
    ("DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"MD\")", -1),
    ("DATEDIF(DATE(2023, 5, 15), DATE(2023, 7, 10), \"MD\")", 25),
    ("DATEDIF(DATE(2023, 12, 31), DATE(2024, 1, 1), \"MD\")", 1),
    ("DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"md\")", -1),
    ("DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"M\")", 1),
    ("DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"D\")", 30),
    ("DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"Y\")", 0),
    ("DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"YM\")", 1),
    ("DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"YD\")", 30),
    ("DATEDIF(DATE(2020, 2, 29), DATE(2024, 2, 28), \"Y\")", 3),
    ("DATEDIF(DATE(2020, 2, 29), DATE(2024, 2, 29), \"Y\")", 4),
    ("DATEDIF(DATE(2023, 5, 20), DATE(2024, 5, 10), \"YM\")", 11),
    ("DATEDIF(DATE(2023, 6, 15), DATE(2024, 3, 1), \"YD\")", 260),
    ("DATEDIF(DATE(2023, 6, 15), DATE(2024, 3, 1), \"M\")", 8),
    ("DATEDIF(5, 5, \"D\")", 0),
    # A start after the end is #NUM! before the unit is looked at.
    ("DATEDIF(DATE(2024, 3, 1), DATE(2024, 1, 31), \"X\")", NUM),
    ("DATEDIF(1, 2, \"q\")", NUM),
    ("DATEDIF(1, 2, \"straße\")", NUM),
]


WEEKDAYS_AND_WEEKS = [
    ("WEEKDAY(1)", 1),
    ("WEEKDAY(1, 2)", 7),
    ("WEEKDAY(1, 3)", 6),
    ("WEEKDAY(0)", 7),
    ("WEEKDAY(DATE(2024, 1, 1), 2)", 1),
    ("WEEKDAY(1, 1.7)", 1),
    ("WEEKDAY(1, 11)", 7),
    ("WEEKDAY(1, -2)", NUM),
    ("WEEKNUM(DATE(2024, 1, 1), 3)", NUM),
    ("WEEKNUM(DATE(2024, 1, 1), 10)", NUM),
    ("WEEKNUM(DATE(2024, 1, 1), 22)", NUM),
    ("WEEKNUM(DATE(2024, 1, 6), 16)", 2),
    ("WEEKNUM(DATE(2024, 1, 5), 16)", 1),
    ("WEEKNUM(DATE(2024, 1, 3), 13)", 2),
    ("WEEKNUM(DATE(2024, 1, 2), 13)", 1),
    ("WEEKNUM(DATE(2021, 1, 1), 21)", 53),
    ("ISOWEEKNUM(DATE(2021, 1, 1))", 53),
    ("ISOWEEKNUM(DATE(2024, 12, 30))", 1),
    ("ISOWEEKNUM(DATE(2026, 1, 1))", 1),
    ("ISOWEEKNUM(0)", 52),
    ("ISOWEEKNUM(2958465)", 52),
    ("WEEKNUM(2958465)", 53),
]


# A number that is no day of the calendar, negative or past 9999-12-31 (serial 2958465), is #NUM! in every
# function that reads a date or a time of day from it, however far out it lies; every argument is still
# read first.
OUTSIDE_THE_CALENDAR = [
    ("YEAR(-1)", NUM), ("MONTH(-0.5)", NUM), ("DAY(2958466)", NUM), (f"YEAR({I64_MAX})", NUM),
    ("YEAR(2958465.9)", 9999), ("DAY(2958465)", 31),
    ("DAYS(9200000000000000000, 1)", NUM), ("DAYS(-1, 1)", NUM), ("DAYS(1, 2958466)", NUM),
    (f"DAYS({I64_MAX}, -{I64_MAX})", NUM), ("DAYS(2958465, 0)", 2958465),
    ("DAYS(-1, A1)", VALUE),
    ("EDATE(2958466, -1)", NUM), ("EOMONTH(-1, 1)", NUM),
    (f"EDATE({I64_MAX}, 2147483647)", NUM), (f"EOMONTH({I64_MAX}, 1)", NUM),
    ("DATEDIF(-1, 5, \"D\")", NUM), ("DATEDIF(1, 2958466, \"Y\")", NUM),
    (f"DATEDIF(-{I64_MAX}, {I64_MAX}, \"D\")", NUM),
    ("DATEDIF(0, 2958465, \"D\")", 2958465),
    ("WEEKDAY(-1)", NUM), ("WEEKDAY(2958466, 2)", NUM), ("WEEKDAY(-1, 11)", NUM),
    ("WEEKNUM(-1)", NUM), ("WEEKNUM(2958466, 21)", NUM), (f"WEEKNUM({I64_MAX}, 16)", NUM),
    ("ISOWEEKNUM(-1000)", NUM), (f"ISOWEEKNUM({I64_MAX})", NUM),
    ("HOUR(2958466)", NUM), ("MINUTE(9200000000000000000)", NUM), ("SECOND(-0.1)", NUM),
    ("HOUR(2958465.75)", 18),
]


def test_week_numbers_follow_the_calendar(vm):
    for day_number in range(0, 3 * 366, 5):
        day = dt.date(2019, 12, 20) + dt.timedelta(days=day_number)
        serial = serial_of(day)
        for column, formula in enumerate(
            (f"ISOWEEKNUM({serial})", f"WEEKNUM({serial}, 21)", f"WEEKNUM({serial})", f"WEEKNUM({serial}, 2)",
             f"WEEKNUM({serial}, 11)", f"WEEKNUM({serial}, 17)"), start=1):
            vm.set_cell_formula(2, column, formula)
        jan1 = day.replace(month=1, day=1)
        sunday_weeks = int(day.strftime("%U")) + (jan1.weekday() != 6)
        monday_weeks = int(day.strftime("%W")) + (jan1.weekday() != 0)
        iso = day.isocalendar()[1]
        got = [vm.get_cell(2, column) for column in range(1, 7)]
        assert got == [iso, iso, sunday_weeks, monday_weeks, monday_weeks, sunday_weeks], day


TEXT_READERS = [
    ("DATEVALUE(\"2024/2/30\")", VALUE),
    ("DATEVALUE(\"2024/2/29\")", dt.date(2024, 2, 29)),
    ("DATEVALUE(TEXTSPLIT(\"2024-01-01,2024-01-02\", \",\"))", [dt.date(2024, 1, 1), dt.date(2024, 1, 2)]),
    ("DATEVALUE(\"1/5/2024\")", dt.date(2024, 1, 5)),
    ("DATEVALUE(\"12-31-99\")", dt.date(1999, 12, 31)),
    ("DATEVALUE(\"1/5/24\")", dt.date(2024, 1, 5)),
    ("DATEVALUE(\" 2024 - 01 - 05 \")", dt.date(2024, 1, 5)),
    ("DATEVALUE(\"2024-03-05\")", dt.date(2024, 3, 5)),
    ("DATEVALUE(\"2024/3/5\")", dt.date(2024, 3, 5)),
    ("DATEVALUE(\"+2024/+3/+5\")", dt.date(2024, 3, 5)),
    ("DATEVALUE(\"01/05/2024\")", dt.date(2024, 1, 5)),
    ("DATEVALUE(\"2024/13/1\")", VALUE),
    ("DATEVALUE(DATE(1900, 1, 60))+0", VALUE),
    ("DATEVALUE(\"1900-02-29\")+0", 60),
    ("DATEVALUE(\"2024-01\")", VALUE),
    ("DATEVALUE(45000)", VALUE),
    ("DATEVALUE(\"2024-01-05 10:00\")", dt.date(2024, 1, 5)),
    ("DATEVALUE(\"2024/-1/5\")", VALUE),
    ("DATEVALUE(\"2024/1/4294967296\")", VALUE),
    ("DATEVALUE(\"2147483648/1/1\")", VALUE),
    ("DATEVALUE(\"1899/12/31\")", VALUE),
    ("DATEVALUE(\"2024/1/1/1\")", VALUE),
    ("DATEVALUE(\"2024-1-\")", VALUE),
    ("TIMEVALUE(\"12:30\")", 45000 / 86400),
    ("TIMEVALUE(\"12:30:xx\")", VALUE),
    ("TIMEVALUE(\" 12 : 30 : 15 \")", 45015 / 86400),
    ("TIMEVALUE(\"1:2:3:4\")", VALUE),
    ("TIMEVALUE(\"25:00\")", 3600 / 86400),
    ("TIMEVALUE(\"-1:00\")", VALUE),
    ("TIMEVALUE(\"0:0\")", 0.0),
    ("TIMEVALUE(\"12\")", VALUE),
    ("TIMEVALUE(\"10:30 PM\")", 0.9375),
    ("TIMEVALUE(\"x:30\")", VALUE),
]


TIMES = [
    ("TIME(12, 0, 0)", 0.5),
    ("TIME(0, 0, 0)", 0.0),
    # Whole parts, reduced to one day; a negative total has no time of day.
    ("TIME(25, 0, 0)", 3600 / 86400),
    ("TIME(1, -30, 0)", 1800 / 86400),
    ("TIME(-1, 0, 0)", NUM),
    ("TIME(32768, 0, 0)", NUM),
    ("TIME(1.5, 0, 0)", 3600 / 86400),
    ("HOUR(-0.25)", NUM),
    ("HOUR(1.5)", 12),
    ("HOUR(45000.75)", 18),
    ("MINUTE(TIME(0, 30, 0))", 30),
    ("MINUTE(0.999)", 58),
    ("SECOND(TIME(0, 0, 30))", 30),
    ("SECOND(TIMEVALUE(\"10:20:40\"))", 40),
    ("HOUR(A1)", VALUE),
]


@cases(*COUNTS_AND_ARGUMENT_FAILURES, *CALENDAR, *EDATE_EOMONTH_DAYS, *DATEDIF, *WEEKDAYS_AND_WEEKS,
       *OUTSIDE_THE_CALENDAR, *TEXT_READERS, *TIMES)
def test_cases(vm, formula, expected):
    check(vm, formula, expected)


def test_today_and_now_read_the_utc_clock(vm):
    before = dt.datetime.now(dt.timezone.utc).date()
    vm.set_cell_formula(1, 5, "TODAY()")
    vm.set_cell_formula(1, 6, "NOW()")
    vm.set_cell_formula(1, 7, "NOW()-TODAY()")
    after = dt.datetime.now(dt.timezone.utc).date()
    assert vm.get_cell(1, 5) in (before, after)
    now = vm.get_cell(1, 6)
    assert type(now) is float and serial_of(before) <= now < serial_of(after) + 1
    assert 0 <= vm.get_cell(1, 7) < 1
