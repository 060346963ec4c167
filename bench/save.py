"""save_workbook against openpyxl's save and XlsxWriter on the 200,000 x 10 sheet of the load benchmark.

The data: a header row, then numbers, shared strings, booleans, and formulas with their values. vantrel
holds it in a Vm (values written with set_range, formulas with set_cell_formula_batch) and is timed on
save_workbook alone; openpyxl holds the same cells in a Workbook and is timed on save alone; XlsxWriter has
no workbook in memory to save, so it is timed writing the cells and closing the file. Each side runs REPEAT
times and the best time is kept. Exits 1 when save_workbook is under 10x faster than openpyxl or under 3x
faster than XlsxWriter.
"""
import os
import sys
import tempfile
import time

import openpyxl
import xlsxwriter

import vantrel

ROWS = 200_000
COLS = 10
REPEAT = 3
REGIONS = ("north", "south", "east", "west")


def values_row(r):
    """Row r of the data (counted from 1 after the header), formulas as None."""
    return [r, r * 1.5, f"item {r % 1000}", r % 3 == 0, r / 7, None, f"name-{r}", r * 3, REGIONS[r % 4], None]


def formulas(r):
    n = r + 1  # the A1 row number
    return f"=A{n}+B{n}", f"=E{n}*2"


def best(run):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def vantrel_vm():
    vm = vantrel.Vm()
    header = [f"col{c}" for c in range(1, COLS + 1)]
    vm.set_range(f"A1:J{ROWS + 1}", [header] + [values_row(r) for r in range(1, ROWS + 1)])
    batch = {}
    for r in range(1, ROWS + 1):
        f, j = formulas(r)
        batch[(r + 1, 6)] = f
        batch[(r + 1, 10)] = j
    vm.set_cell_formula_batch(batch)
    return vm


def openpyxl_book():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append([f"col{c}" for c in range(1, COLS + 1)])
    for r in range(1, ROWS + 1):
        row = values_row(r)
        row[5], row[9] = formulas(r)
        sheet.append(row)
    return book


def xlsxwriter_write(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    sheet.write_row(0, 0, [f"col{c}" for c in range(1, COLS + 1)])
    for r in range(1, ROWS + 1):
        row = values_row(r)
        f, j = formulas(r)
        sheet.write_row(r, 0, row[:5])
        sheet.write_formula(r, 5, f, None, r + r * 1.5)
        sheet.write_row(r, 6, row[6:9])
        sheet.write_formula(r, 9, j, None, r / 7 * 2)
    book.close()


def main():
    with tempfile.TemporaryDirectory() as folder:
        vm = vantrel_vm()
        target = os.path.join(folder, "vantrel.xlsx")
        t_vantrel = best(lambda: vm.save_workbook(target))
        check = vantrel.load_workbook(target)
        assert (check.max_row(), check.max_column()) == (ROWS + 1, COLS)
        del vm

        book = openpyxl_book()
        t_openpyxl = best(lambda: book.save(os.path.join(folder, "openpyxl.xlsx")))
        del book

        t_xlsxwriter = best(lambda: xlsxwriter_write(os.path.join(folder, "xlsxwriter.xlsx")))

    print(f"{ROWS:,} rows x {COLS} columns, best of {REPEAT}")
    print(f"  vantrel save_workbook  {t_vantrel:8.3f} s")
    print(f"  openpyxl save          {t_openpyxl:8.3f} s   ratio {t_openpyxl / t_vantrel:6.1f}x (goal >= 10x)")
    print(f"  XlsxWriter write       {t_xlsxwriter:8.3f} s   ratio {t_xlsxwriter / t_vantrel:6.1f}x (goal >= 3x)")
    return 0 if t_openpyxl / t_vantrel >= 10 and t_xlsxwriter / t_vantrel >= 3 else 1


if __name__ == "__main__":
    sys.exit(main())
