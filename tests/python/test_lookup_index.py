"""Lookups made by many formulas of a pass into the same range are answered from an index of it built once
per pass; every answer must be the one the formula got when it was stored, which scans the range."""

import pytest

from vantrel import Vm

# Column A: mixed kinds, duplicates, case variants and blanks; B: ascending numbers; C: ascending texts;
# D: the answers; row 1 of F:Q the same mix as A, read along a row.
MIXED = [3, "abc", 2.5, None, True, "ABC", 3.0, "a*c", 0, "3", False, -0.0, 7, "Zed", 3, 10**16, 10**16 + 1]
ASCENDING = [1, 2, 2, 4, 8, 8, 8, 9, 15, 20, 21, 30, 31, 40, 41, 50, 60]
TEXTS = ["ant", "Bee", "bee", "cat", "Dog", "eel", "fox", "gnu", "hen", "ibis", "jay", "kiwi", "lark", "mole",
         "newt", "owl", "pig"]
N = len(MIXED)
LOOKUPS = [3, 3.0, "3", "abc", "Abc", "a*", "a?c", "~*", True, False, 0, 2.5, 8, 8.5, 0.5, 100, "bee", "BEE", "dz",
           "zzz", "", 10**16, 10**16 + 1, -1]


def sheet():
    vm = Vm()
    for r, (mixed, number, text) in enumerate(zip(MIXED, ASCENDING, TEXTS), start=1):
        if mixed is not None:
            vm.set_cell(r, 1, mixed)
        vm.set_cell(r, 2, number)
        vm.set_cell(r, 3, text)
        vm.set_cell(r, 4, f"answer {r}")
        if mixed is not None:
            vm.set_cell(1, 5 + r, mixed)
    return vm


def literal(value):
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, str):
        return '"' + value + '"'
    return repr(value)


FORMULAS = [
    "=VLOOKUP({v},$A$1:$D${n},4,FALSE)",
    "=VLOOKUP({v},$B$1:$D${n},3,FALSE)",
    "=VLOOKUP({v},$B$1:$D${n},3,TRUE)",
    "=VLOOKUP({v},$C$1:$D${n},2)",
    "=HLOOKUP({v},$F$1:$W$2,1,FALSE)",
    "=MATCH({v},$A$1:$A${n},0)",
    "=MATCH({v},$B$1:$B${n},1)",
    "=MATCH({v},$C$1:$C${n})",
    "=MATCH({v},$B$1:$B${n},-1)",
    "=MATCH({v},$F$1:$W$1,0)",
    "=XLOOKUP({v},$A$1:$A${n},$D$1:$D${n})",
    "=XLOOKUP({v},$A$1:$A${n},$D$1:$D${n},\"none\",2)",
    "=XLOOKUP({v},$A$1:$A${n},$D$1:$D${n},\"none\",0,-1)",
    "=XMATCH({v},$B$1:$B${n})",
    "=XMATCH({v},$A$1:$A${n},2,-1)",
    "=XMATCH({v},$C$1:$C${n},-1)",
]


@pytest.mark.parametrize("formula", FORMULAS)
def test_pass_answers_as_the_scan(formula):
    vm = sheet()
    stored = {}
    for k, value in enumerate(LOOKUPS):
        vm.set_cell(40 + k, 2, value)
        for column, source in ((10, literal(value)), (11, f"B{40 + k}")):
            text = formula.format(v=source, n=N)
            vm.set_cell_formula(40 + k, column, text)
            stored[(40 + k, column)] = vm.get_cell(40 + k, column)
    vm.recalculate()
    for (r, c), value in stored.items():
        assert vm.get_cell(r, c) == value, (vm.get_cell(r, 2), formula)


def test_a_changed_table_is_indexed_again():
    vm = sheet()
    for r in range(40, 60):
        vm.set_cell_formula(r, 5, f"=MATCH({r - 39},$B$1:$B${N},0)")
    vm.recalculate()
    assert vm.get_cell(43, 5) == 4
    vm.set_cell(2, 2, 4)  # 4 now first at row 2, 2 at row 3
    vm.set_cell(9, 2, 5)  # and the order broken
    vm.recalculate()
    assert [vm.get_cell(r, 5) for r in (41, 43, 44, 48)] == [3, 2, 9, 8]


def test_a_table_of_formulas_is_read_as_the_pass_leaves_it():
    # The table's cells are formulas evaluated in the same pass: each lookup must see their new values.
    vm = Vm()
    vm.set_cell(1, 1, 0)
    for r in range(1, 21):
        vm.set_cell_formula(r, 2, f"=$A$1+{r}")
    for r in range(1, 21):
        vm.set_cell_formula(r, 3, f"=MATCH({r + 5},$B$1:$B$20,0)")
        vm.set_cell_formula(r, 4, f"=VLOOKUP({r + 5}.5,$B$1:$B$20,1)")
    vm.set_cell(1, 1, 5)
    vm.recalculate()
    assert [vm.get_cell(r, 3) for r in range(1, 21)] == list(range(1, 21))
    assert [vm.get_cell(r, 4) for r in range(1, 21)] == list(range(6, 26))
