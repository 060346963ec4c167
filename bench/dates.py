"""Date and working-day functions: bounded cost for any serial or span, and speed against pycel and formulas.

1. Cost does not grow with the numbers: 20,000 formulas of each kind are stored with set_cell_formula_batch
   once over everyday serials (around 45,000, spans of ten days) and once over huge ones (serials near 10^12,
   spans of 10^15 days); the huge run must take at most SPREAD times the everyday one.
2. Speed: one layout of date formulas per row over the serials of column A,
     B =YEAR(A{r})   C =DATE(B{r},MONTH(A{r})+1,DAY(A{r}))   D =WEEKDAY(A{r})   E =EOMONTH(A{r},1)
   vantrel stores 100,000 formulas; pycel and formulas read 10,000 of them from an .xlsx written by openpyxl
   and their times are scaled linearly (the peers' runners are those of recalc.py, which reads the same
   columns and sample row). All must agree on a sample row.
"""
import datetime as dt
import os
import sys
import tempfile
import time

import openpyxl

import vantrel
from recalc import COLUMNS, SAMPLE_ROW, column_number, run_formulas, run_pycel

KINDS = {
    "YEAR": "YEAR({s})",
    "EDATE": "EDATE({s},7)",
    "ISOWEEKNUM": "ISOWEEKNUM({s})",
    "DATEDIF": "DATEDIF({s}-400,{s},\"YD\")",
    "WORKDAY": "WORKDAY({s},{n})",
    "NETWORKDAYS.INTL": "NETWORKDAYS.INTL({s},{s}+{n},\"0100011\")",
}
PER_KIND = 20_000
SPREAD = 3
FULL_FORMULAS = 100_000
PEER_FORMULAS = 10_000
GOAL = 20
EPOCH = dt.date(1899, 12, 30)


def time_kind(template, base, span):
    batch = {(r, 2): "=" + template.format(s=base + r, n=span + r) for r in range(1, PER_KIND + 1)}
    best = None
    for _ in range(3):
        vm = vantrel.Vm()
        start = time.perf_counter()
        vm.set_cell_formula_batch(batch)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def layout(rows):
    formulas = {}
    for r in range(1, rows + 1):
        formulas[(r, "B")] = f"=YEAR(A{r})"
        formulas[(r, "C")] = f"=DATE(B{r},MONTH(A{r})+1,DAY(A{r}))"
        formulas[(r, "D")] = f"=WEEKDAY(A{r})"
        formulas[(r, "E")] = f"=EOMONTH(A{r},1)"
    return formulas, [40_000 + 7 * r for r in range(1, rows + 1)]


def run_vantrel(rows):
    formulas, serials = layout(rows)
    vm = vantrel.Vm()
    for r, serial in enumerate(serials, start=1):
        vm.set_cell(r, 1, serial)
    batch = {(r, column_number(col)): text for (r, col), text in formulas.items()}
    start = time.perf_counter()
    vm.set_cell_formula_batch(batch)
    elapsed = time.perf_counter() - start
    return elapsed, [vm.get_cell(SAMPLE_ROW, column_number(col)) for col in COLUMNS]


def write_workbook(rows, path):
    formulas, serials = layout(rows)
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    for r, serial in enumerate(serials, start=1):
        sheet.cell(row=r, column=1, value=serial)
    for (r, col), text in formulas.items():
        sheet[f"{col}{r}"] = text
    book.save(path)


def as_numbers(values):
    out = []
    for v in values:
        if isinstance(v, dt.date):
            v = (v - EPOCH).days
        out.append(int(v) if isinstance(v, float) and v.is_integer() else v)
    return out


def main():
    ok = True
    for name, template in KINDS.items():
        everyday = time_kind(template, 45_000, 10)
        huge = time_kind(template, 1_000_000_000_000, 1_000_000_000_000_000)
        ratio = huge / everyday
        print(f"{name:16} {PER_KIND:,} formulas: everyday {everyday:.3f} s, huge {huge:.3f} s,"
              f" ratio {ratio:.2f} (goal at most {SPREAD})")
        ok = ok and ratio <= SPREAD

    full_rows = FULL_FORMULAS // len(COLUMNS)
    peer_rows = PEER_FORMULAS // len(COLUMNS)
    scale = FULL_FORMULAS / PEER_FORMULAS
    vantrel_s, sample = min((run_vantrel(full_rows) for _ in range(3)), key=lambda result: result[0])
    print(f"vantrel  {FULL_FORMULAS:,} formulas: set_cell_formula_batch {vantrel_s:.3f} s (best of 3)")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "dates.xlsx")
        write_workbook(peer_rows, path)
        peers = {"pycel": run_pycel(path, peer_rows), "formulas": run_formulas(path)}
    for name, (load_s, eval_s, peer_sample) in peers.items():
        seconds = load_s + eval_s
        total = seconds * scale
        ratio = total / vantrel_s
        print(f"{name:8} {PEER_FORMULAS:,} formulas: {seconds:.3f} s; scaled x{scale:g} to {FULL_FORMULAS:,}:"
              f" {total:.1f} s; vantrel is {ratio:,.0f}x faster (goal {GOAL}x)")
        if as_numbers(peer_sample) != as_numbers(sample):
            print(f"  values of row {SAMPLE_ROW} differ: {name} {peer_sample}, vantrel {sample}")
            ok = False
        ok = ok and ratio >= GOAL
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
