"""Helpers for tables of formula cases: a formula evaluated by set_cell_formula gives a value of exactly
the expected Python type, or fails with exactly the expected ValueError message."""
import datetime
import re

import openpyxl
import pytest

from vantrel import ExcelError, load_workbook

EPOCH_1900 = datetime.date(1899, 12, 30)  # serial 0 counted back past the day 1900 never had
RESULT = (10_000, 100)  # the cell the cases write their formula to, far from the tables they read

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
REF = ExcelError("#REF!")
NUM = ExcelError("#NUM!")
DIV0 = ExcelError("#DIV/0!")


class Fails:
    def __init__(self, message):
        self.message = message

    def __repr__(self):
        return f"Fails({self.message!r})"


def cell(address):
    """'B12' -> (12, 2)."""
    letters = re.match(r"[A-Z]+", address).group()
    col = 0
    for letter in letters:
        col = col * 26 + ord(letter) - ord("A") + 1
    return int(address[len(letters):]), col


def fill(vm, values):
    for address, value in values.items():
        vm.set_cell(*cell(address), value)
    return vm


def same(got, expected):
    """Equal values of one type, an int and a float of equal value alike (never a bool)."""
    if isinstance(expected, float) or isinstance(got, float):
        return isinstance(got, (int, float)) and not isinstance(got, bool) and got == expected
    return (type(got), got) == (type(expected), expected)


def wrong_answers(vm, cases, where, matches=same):
    """The (formula, got, expected) of the cases whose formula, set at where, gives another value."""
    wrong = []
    for formula, expected in cases:
        vm.set_cell_formula(*where, formula)
        if not matches(vm.get_cell(*where), expected):
            wrong.append((formula, vm.get_cell(*where), expected))
    return wrong


def loaded_answers(tmp_path, values, formulas, first_row=200):
    """The values written by openpyxl with the formulas down column A from first_row, loaded, the error
    values (which openpyxl cannot write) set and recalculated: the values the engine gives the formulas,
    and the cells openpyxl reads back for them from the workbook saved after."""
    source = str(tmp_path / "cases.xlsx")
    wb = openpyxl.Workbook()
    for where, value in values.items():
        if not isinstance(value, ExcelError):
            wb.active[where] = value
    for k, formula in enumerate(formulas):
        wb.active.cell(first_row + k, 1, formula)
    wb.save(source)
    vm = load_workbook(source)
    for where, value in values.items():
        if isinstance(value, ExcelError):
            vm.set_cell(*cell(where), value)
    vm.recalculate()
    computed = [vm.get_cell(first_row + k, 1) for k in range(len(formulas))]
    saved = str(tmp_path / "results.xlsx")
    vm.save_workbook(saved)
    sheet = openpyxl.load_workbook(saved, data_only=True).active
    return computed, [sheet.cell(first_row + k, 1) for k in range(len(formulas))]


def wrong_cached(cells, cases, matches=same):
    """The (formula, cached, expected) of the cases whose saved cell holds another value; an error value is
    an error cell of its code."""
    wrong = []
    for (formula, expected), saved in zip(cases, cells):
        if isinstance(expected, ExcelError):
            right = (saved.data_type, saved.value) == ("e", expected.code)
        else:
            right = matches(saved.value, expected)
        if not right:
            wrong.append((formula, saved.value, expected))
    return wrong


def check(vm, formula, expected):
    if isinstance(expected, Fails):
        with pytest.raises(ValueError) as caught:
            vm.set_cell_formula(*RESULT, formula)
        assert str(caught.value) == expected.message
        return
    vm.set_cell_formula(*RESULT, formula)
    got = vm.get_cell(*RESULT)
    assert (type(got), got) == (type(expected), expected)


def cases(*pairs):
    """parametrize over (formula, expected) pairs, each case named by its formula."""
    return pytest.mark.parametrize("formula, expected", pairs, ids=[p[0] for p in pairs])


def assert_saved(got, expected, formula):
    """A value openpyxl read back from a saved file is the expected one: an error value as its code, the
    empty text as either "" or nothing, anything else of exactly the expected type."""
    if isinstance(expected, ExcelError):
        assert got == expected.code, formula
    elif expected == "":
        assert got in ("", None), formula
    else:
        assert (type(got), got) == (type(expected), expected), (formula, got)


def serial_of(day):
    """The 1900-system serial of a datetime.date from 1900-03-01 on."""
    return (day - EPOCH_1900).days
