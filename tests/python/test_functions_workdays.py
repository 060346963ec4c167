"""Working-day worksheet functions through Vm.set_cell_formula: weekend masks and codes, holiday
ranges, both directions, and spans far too long to walk day by day."""
import datetime as dt
import random

import pytest

from formula_cases import Fails, cases, check, fill, serial_of
from vantrel import ExcelError, Vm

VALUE = ExcelError("#VALUE!")
NUM = ExcelError("#NUM!")
I64_MAX = "9223372036854775807"

FRI = "DATE(2024, 1, 5)"
SAT = "DATE(2024, 1, 6)"
MON = "DATE(2024, 1, 8)"


@pytest.fixture
def vm():
    # B1:B6 a holidays range of text, an error, a blank cell, numeric text and a date given twice.
    vm = fill(Vm(), {"B1": "soon", "B2": ExcelError("#N/A"), "B4": "45000", "B6": 45299})
    vm.set_cell_formula(5, 2, "=DATE(2024, 1, 8)")
    return vm


COUNTS_AND_FAILURES = [
    ("WORKDAY(1)", Fails("WORKDAY requires 2 or 3 arguments")),
    ("WORKDAY(1, 2, 3, 4)", Fails("WORKDAY requires 2 or 3 arguments")),
    ("WORKDAY.INTL(1)", Fails("WORKDAY.INTL requires 2 to 4 arguments")),
    ("WORKDAY.INTL(1, 2, 3, 4, 5)", Fails("WORKDAY.INTL requires 2 to 4 arguments")),
    ("NETWORKDAYS(1)", Fails("NETWORKDAYS requires 2 or 3 arguments")),
    ("NETWORKDAYS.INTL(1, 2, 3, 4, 5)", Fails("NETWORKDAYS.INTL requires 2 to 4 arguments")),
    ("WORKDAY(B2, 1)", ExcelError("#N/A")),
    ("NETWORKDAYS(1, B1)", VALUE),
    ("WORKDAY(1, 1, A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
    # The weekend is read before the holidays.
    ("NETWORKDAYS.INTL(1, 2, 8, A1:A1000001)", NUM),
    ("WORKDAY.INTL(1, 2, 0)", NUM),
    ("WORKDAY.INTL(1, 2, -3)", NUM),
    ("NETWORKDAYS.INTL(1, 2, 18)", NUM),
    # A text of another length than seven is a code.
    ("NETWORKDAYS.INTL(1, 2, \"00000111\")", VALUE),
    ("NETWORKDAYS.INTL(1, 2, \"00011\")", VALUE),
    ("NETWORKDAYS.INTL(1, 2, \"0001x\")", VALUE),
    ("NETWORKDAYS.INTL(1, 2, B2)", ExcelError("#N/A")),
]


WORKDAY = [
    (f"WORKDAY({FRI}, 1)", dt.date(2024, 1, 8)),
    (f"WORKDAY({SAT}, 1)", dt.date(2024, 1, 8)),
    (f"WORKDAY({SAT}, 0)", dt.date(2024, 1, 6)),
    (f"WORKDAY({MON}, -1)", dt.date(2024, 1, 5)),
    (f"WORKDAY({SAT}, -1)", dt.date(2024, 1, 5)),
    (f"WORKDAY({FRI}, 10)", dt.date(2024, 1, 19)),
    (f"WORKDAY({FRI}, 1.9)", dt.date(2024, 1, 8)),
    # A holiday on the day reached moves it on; one on a weekend or on start changes nothing.
    (f"WORKDAY({FRI}, 1, {MON})", dt.date(2024, 1, 9)),
    (f"WORKDAY({FRI}, 1, {SAT})", dt.date(2024, 1, 8)),
    (f"WORKDAY({FRI}, 0, {FRI})", dt.date(2024, 1, 5)),
    (f"WORKDAY({MON}, -1, {MON})", dt.date(2024, 1, 5)),
    (f"WORKDAY({MON}, -1, {FRI})", dt.date(2024, 1, 4)),
    (f"WORKDAY({FRI}, 1, B5:B5)", dt.date(2024, 1, 9)),
    # The third argument of WORKDAY.INTL is the weekend, not holidays.
    (f"WORKDAY.INTL({FRI}, 1, 11)", dt.date(2024, 1, 6)),
    (f"WORKDAY.INTL({FRI}, 1, \"0000011\")", dt.date(2024, 1, 8)),
    (f"WORKDAY.INTL({FRI}, 1, 7)", dt.date(2024, 1, 7)),
    (f"WORKDAY.INTL({FRI}, 2, 7, DATE(2024, 1, 7))", dt.date(2024, 1, 9)),
    (f"WORKDAY.INTL({FRI}, 3, \"0000000\")", dt.date(2024, 1, 8)),
    # A week without working days has no day to reach.
    (f"WORKDAY.INTL({FRI}, 1, \"1111111\")", VALUE),
    (f"WORKDAY.INTL({FRI}, -5, \"1111111\")", VALUE),
    (f"WORKDAY.INTL({FRI}, 0, \"1111111\")", dt.date(2024, 1, 5)),
    (f"WORKDAY({I64_MAX}, 10)", NUM),
    (f"WORKDAY(-{I64_MAX}, -10)", NUM),
    # Days outside 1900-01-00 .. 9999-12-31 are #NUM!, as DATE's are.
    ("WORKDAY(DATE(9999, 12, 31), 1)", NUM),
    ("WORKDAY(DATE(9999, 12, 31) + 1, 0)", NUM),
    ("WORKDAY(2, -1)", NUM),
    ("WORKDAY(DATE(9999, 12, 30), 1)", dt.date(9999, 12, 31)),
    # So is a start that is no day of the calendar, wherever the steps would lead.
    ("WORKDAY(-3, 5)", NUM),
    ("WORKDAY.INTL(2958466, -10, 1)", NUM),
    ("WORKDAY(-1, B1)", VALUE),
]


NETWORKDAYS = [
    (f"NETWORKDAYS({MON}, DATE(2024, 1, 12))", 5),
    (f"NETWORKDAYS(DATE(2024, 1, 12), {MON})", -5),
    (f"NETWORKDAYS({MON}, {MON})", 1),
    (f"NETWORKDAYS({SAT}, {SAT})", 0),
    (f"NETWORKDAYS({FRI}, {MON}, {MON})", 1),
    (f"NETWORKDAYS({FRI}, {MON}, B5:B5)", 1),
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 21), \"0000000\")", 14),
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 21), \"1111111\")", VALUE),
    # A weekend text is seven characters 0 and 1, nothing else.
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 14), \"11111é\")", VALUE),
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 14), \"abcdefg\")", VALUE),
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 14), 11)", 6),
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 14), \"11\")", VALUE),
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 14), 2.9)", 5),
    (f"NETWORKDAYS.INTL({MON}, DATE(2024, 1, 14), \"0000011\")", 5),
    # Repeated holidays count once.
    (f"NETWORKDAYS({MON}, DATE(2024, 1, 12), B5:B6)", 4),
    # Saturday 1900-01-00 to Friday 9999-12-31: whole weeks of five working days.
    ("NETWORKDAYS(0, 2958465)", 2113190),
    # Either end outside the calendar is #NUM!, however far out.
    ("NETWORKDAYS(-1, 10)", NUM),
    ("NETWORKDAYS(1, 2958466)", NUM),
    ("NETWORKDAYS(9200000000000000000, 1)", NUM),
    (f"NETWORKDAYS.INTL(-{I64_MAX}, {I64_MAX}, \"0000000\")", NUM),
    (f"NETWORKDAYS.INTL({I64_MAX}, -{I64_MAX}, 1)", NUM),
]


@cases(*COUNTS_AND_FAILURES, *WORKDAY, *NETWORKDAYS)
def test_cases(vm, formula, expected):
    check(vm, formula, expected)


def test_holiday_ranges_skip_what_is_not_a_number(vm):
    # Text is ignored and an error is the answer; the blank B3 adds serial 0; numeric text counts as its
    # serial.
    check(vm, "NETWORKDAYS.INTL(0, 1, \"0000000\", B3)", 1)
    check(vm, "NETWORKDAYS.INTL(0, 1, \"0000000\", B1)", 2)
    check(vm, "NETWORKDAYS(45000, 45000, B3:B5)", 0)
    check(vm, "NETWORKDAYS(45000, 45000, B1:B3)", ExcelError("#N/A"))
    check(vm, "NETWORKDAYS(45000, 45000, 45000.7)", 0)
    check(vm, "NETWORKDAYS(45000, 45000, \"later\")", 1)


def walk_workday(start, days, weekend, holidays):
    """The day-by-day rule: weekend is a set of weekday indexes, 0 Sunday .. 6 Saturday."""
    t, n, step = start, abs(days), 1 if days > 0 else -1
    while n:
        t += step
        if (t - 1) % 7 not in weekend and t not in holidays:
            n -= 1
    return t


def walk_networkdays(start, end, weekend, holidays):
    first, last = min(start, end), max(start, end)
    c = sum(1 for s in range(first, last + 1) if (s - 1) % 7 not in weekend and s not in holidays)
    return -c if end < start else c


def test_whole_weeks_give_the_day_by_day_result(vm):
    rng = random.Random(21)
    for _ in range(60):
        mask = "".join(rng.choice("0001") for _ in range(7))
        if mask == "1111111":
            continue
        weekend = {(position + 1) % 7 for position, flag in enumerate(mask) if flag == "1"}
        start = rng.randrange(40000, 41000)
        days = rng.randrange(-300, 300)
        end = start + rng.randrange(-400, 400)
        holidays = sorted({start + rng.randrange(-500, 500) for _ in range(rng.randrange(0, 40))})
        for row, value in enumerate(holidays, start=1):
            vm.set_cell(row, 3, value)
        for row in range(len(holidays) + 1, 41):
            vm.set_cell(row, 3, "-")
        vm.set_cell_formula(1, 5, f"WORKDAY.INTL({start}, {days}, \"{mask}\", C1:C40)+0")
        vm.set_cell_formula(1, 6, f"NETWORKDAYS.INTL({start}, {end}, \"{mask}\", C1:C40)")
        expected = (walk_workday(start, days, weekend, set(holidays)),
                    walk_networkdays(start, end, weekend, set(holidays)))
        assert (vm.get_cell(1, 5), vm.get_cell(1, 6)) == expected, (mask, start, days, end, holidays)


@pytest.mark.parametrize("mask", ["0000011", "1000000", "0101010", "0000000"])
@pytest.mark.parametrize("days", [1, 1_500_000, -20_000])
def test_long_spans_agree(vm, mask, days):
    # Thousands of years of days at once, out to near either end of the calendar: each counts back to
    # the other.
    start = serial_of(dt.date(2024, 1, 5))
    fill(vm, {"C1": start + 3, "C2": start + 40, "C3": start - 9})
    vm.set_cell_formula(1, 5, f"WORKDAY.INTL({start}, {days}, \"{mask}\", C1:C3)+0")
    reached = vm.get_cell(1, 5)
    first, last = (start + 1, reached) if days > 0 else (reached, start - 1)
    vm.set_cell_formula(1, 6, f"NETWORKDAYS.INTL({first}, {last}, \"{mask}\", C1:C3)")
    assert vm.get_cell(1, 6) == abs(days)
