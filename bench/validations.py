"""Data-validation rules against openpyxl: adding RULES rules, saving them, and loading the saved file.

One sheet holds CELLS_ROWS x 5 numbers and RULES list rules, rule i over the area Ai:Ci and the cell E{i}.
vantrel adds through add_data_validation, openpyxl through DataValidation objects (adding is timed on an
empty workbook, object creation included); each side saves the
same rules, and both load each of the two files. Every timing is the best of REPEAT runs.
Exits 1 when vantrel is not at least 3x faster than openpyxl at adding, saving and loading.
"""
import os
import sys
import tempfile

import openpyxl
from openpyxl.worksheet.datavalidation import DataValidation

import vantrel
from save import REPEAT, best

RULES = 5_000
CELLS_ROWS = 20_000


def vm_with_cells():
    vm = vantrel.Vm()
    vm.set_range(f"A1:E{CELLS_ROWS}", [[r, r * 2, r * 3, r * 4, r * 5] for r in range(1, CELLS_ROWS + 1)])
    return vm


def vm_add(vm):
    add = vm.add_data_validation
    for i in range(1, RULES + 1):
        add(f"A{i}:C{i} E{i}", "list", formula1='"Yes,No,Maybe"', prompt="Pick one")


def book_with_cells():
    book = openpyxl.Workbook()
    sheet = book.active
    for r in range(1, CELLS_ROWS + 1):
        sheet.append([r, r * 2, r * 3, r * 4, r * 5])
    return book


def book_add(book):
    sheet = book.active
    for i in range(1, RULES + 1):
        rule = DataValidation(type="list", formula1='"Yes,No,Maybe"', prompt="Pick one", showInputMessage=True)
        rule.add(f"A{i}:C{i}")
        rule.add(f"E{i}")
        sheet.add_data_validation(rule)


def main():
    folder = tempfile.mkdtemp()
    ours, theirs = os.path.join(folder, "ours.xlsx"), os.path.join(folder, "theirs.xlsx")

    add_vm = best(lambda: vm_add(vantrel.Vm()))
    add_book = best(lambda: book_add(openpyxl.Workbook()))

    vm = vm_with_cells()
    vm_add(vm)
    book = book_with_cells()
    book_add(book)
    save_vm = best(lambda: vm.save_workbook(ours))
    save_book = best(lambda: book.save(theirs))

    assert len(vantrel.load_workbook(theirs).data_validations()) == RULES
    assert len(openpyxl.load_workbook(ours).active.data_validations.dataValidation) == RULES
    load = {(name, path): best(lambda: loader(path))
            for name, loader in (("vm", vantrel.load_workbook), ("book", openpyxl.load_workbook))
            for path in (ours, theirs)}

    print(f"{RULES} rules on a sheet of {CELLS_ROWS} x 5 numbers (best of {REPEAT})")
    rows = [
        ("add rules", add_vm, add_book),
        ("save", save_vm, save_book),
        ("load (our file)", load[("vm", ours)], load[("book", ours)]),
        ("load (openpyxl's file)", load[("vm", theirs)], load[("book", theirs)]),
    ]
    missed = False
    for name, mine, peer in rows:
        ratio = peer / mine if mine > 0 else float("inf")
        print(f"{name:24} vantrel {mine * 1000:9.1f} ms   openpyxl {peer * 1000:9.1f} ms   {ratio:6.1f}x")
        missed |= ratio < 3
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
