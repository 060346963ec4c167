"""Helpers for tables of formula cases: a formula evaluated by set_cell_formula gives a value of exactly
the expected Python type, or fails with exactly the expected ValueError message."""
import datetime
import re

import pytest

from vantrel import ExcelError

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
