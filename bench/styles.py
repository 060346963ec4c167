"""A bold font and a number format set on 100,000 cells, then the workbook saved, against openpyxl.

Both sides start from the same 10,000 x 10 block of numbers, filled before the clock starts; the timing
covers the two style edits and the save. One run each. Exits 1 when the goal is missed: at least 10x
openpyxl.
"""
import os
import sys
import tempfile
import time

import openpyxl
from openpyxl.styles import Font

import vantrel

ROWS = 10_000
COLS = 10
CODE = "#,##0.00"
GOAL = 10.0


def values():
    return [[r * COLS + c + 0.5 for c in range(COLS)] for r in range(ROWS)]


def ours(path):
    vm = vantrel.Vm()
    last = f"{openpyxl.utils.get_column_letter(COLS)}{ROWS}"
    vm.set_range(f"A1:{last}", values())
    start = time.perf_counter()
    vm.set_style(f"A1:{last}", font={"bold": True})
    vm.set_number_format(f"A1:{last}", CODE)
    vm.save_workbook(path)
    return time.perf_counter() - start


def theirs(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    for row in values():
        ws.append(row)
    start = time.perf_counter()
    bold = Font(bold=True)
    for row in ws.iter_rows(min_row=1, max_row=ROWS, max_col=COLS):
        for cell in row:
            cell.font = bold
            cell.number_format = CODE
    wb.save(path)
    return time.perf_counter() - start


def check(path):
    ws = openpyxl.load_workbook(path, read_only=True).active
    cell = next(ws.iter_rows(min_row=ROWS, max_row=ROWS, min_col=COLS, max_col=COLS))[0]
    assert cell.font.b and cell.number_format == CODE, (cell.font.b, cell.number_format)


def main():
    with tempfile.TemporaryDirectory() as folder:
        mine = ours(os.path.join(folder, "ours.xlsx"))
        check(os.path.join(folder, "ours.xlsx"))
        peer = theirs(os.path.join(folder, "theirs.xlsx"))
    ratio = peer / mine
    print(
        f"bold + number format on {ROWS * COLS:,} cells, then save: vantrel {mine * 1000:.0f} ms, "
        f"openpyxl {peer * 1000:.0f} ms, {ratio:.1f}x (goal {GOAL:.0f}x)"
    )
    return 0 if ratio >= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
