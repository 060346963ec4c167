"""Recalculation speed: 100,000 formula cells in vantrel against the Python formula engines pycel and formulas.

One sheet layout at any size: column A holds the numbers 1..n; per row four formulas read their neighbours:
  B  a chain            =A1+1, then =B{r-1}+1
  C  a fan-in           =SUM(B{r-99}:B{r})          (the 100 chain cells ending at the row)
  D  a condition        =IF(C{r}>B{r}*50,A{r},B{r})
  E  an exact lookup    =VLOOKUP(A{r},A{r-5}:B{r+5},2,FALSE)
vantrel is timed on set_cell_formula_batch (parse and evaluate each formula as it is stored) plus one
recalculate() (parse again, order and evaluate all). pycel and formulas read the same layout written to
.xlsx by openpyxl and evaluate every formula; they are too slow for 100,000 formulas, so they get 10,000 and
their times are scaled linearly to 100,000. All three must agree on the values of a sample row.

Where LibreOffice (soffice) and its Python bridge (the system python3's `uno`) are installed, it is a peer
at full size: the workbook written by openpyxl is loaded hidden and calculateAll() timed inside one soffice
process (bench/peers/libreoffice_calc.py; start-up not counted), against vantrel's load_workbook plus
recalculate() of the same file, recalculate() alone (the first pass after the load), and a later
recalculate() of the loaded workbook.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import openpyxl

import vantrel

FULL_FORMULAS = 100_000
PEER_FORMULAS = 10_000
COLUMNS = "BCDE"
GOAL = 50  # vantrel must be at least this many times faster than each peer
LIBREOFFICE_GOAL = 1.5  # recalculate() alone against LibreOffice's calculateAll()
SYSTEM_PYTHON = "/usr/bin/python3"
SAMPLE_ROW = 2000  # lies inside both sizes, away from their edges


def layout(rows):
    """(row, column letter) -> formula text, row by row, and the numbers of column A."""
    formulas = {}
    for r in range(1, rows + 1):
        formulas[(r, "B")] = "=A1+1" if r == 1 else f"=B{r - 1}+1"
        formulas[(r, "C")] = f"=SUM(B{max(1, r - 99)}:B{r})"
        formulas[(r, "D")] = f"=IF(C{r}>B{r}*50,A{r},B{r})"
        formulas[(r, "E")] = f"=VLOOKUP(A{r},A{max(1, r - 5)}:B{min(rows, r + 5)},2,FALSE)"
    return formulas, list(range(1, rows + 1))


def column_number(letter):
    return ord(letter) - ord("A") + 1


def run_vantrel(rows):
    formulas, numbers = layout(rows)
    vm = vantrel.Vm()
    for r, number in enumerate(numbers, start=1):
        vm.set_cell(r, 1, number)
    batch = {(r, column_number(col)): text for (r, col), text in formulas.items()}
    start = time.perf_counter()
    vm.set_cell_formula_batch(batch)
    stored = time.perf_counter()
    vm.recalculate()
    done = time.perf_counter()
    sample = [vm.get_cell(SAMPLE_ROW, column_number(col)) for col in COLUMNS]
    return stored - start, done - stored, sample


def write_workbook(rows, path):
    formulas, numbers = layout(rows)
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    for r, number in enumerate(numbers, start=1):
        sheet.cell(row=r, column=1, value=number)
    for (r, col), text in formulas.items():
        sheet[f"{col}{r}"] = text
    book.save(path)


def run_pycel(path, rows):
    from pycel import ExcelCompiler

    start = time.perf_counter()
    compiler = ExcelCompiler(filename=path)
    loaded = time.perf_counter()
    # Row order keeps pycel's recursive evaluation shallow: each chain cell finds the one above cached.
    values = {}
    for r in range(1, rows + 1):
        for col in COLUMNS:
            values[(r, col)] = compiler.evaluate(f"Sheet1!{col}{r}")
    done = time.perf_counter()
    return loaded - start, done - loaded, [values[(SAMPLE_ROW, col)] for col in COLUMNS]


def run_formulas(path):
    os.environ.setdefault("TQDM_DISABLE", "1")  # its progress bars would drown the report
    import formulas

    start = time.perf_counter()
    model = formulas.ExcelModel().loads(path).finish()
    loaded = time.perf_counter()
    solution = model.calculate()
    done = time.perf_counter()
    by_cell = {key.rsplit("!", 1)[-1]: value for key, value in solution.items() if "!" in key}
    sample = [by_cell[f"{col}{SAMPLE_ROW}"].value[0, 0] for col in COLUMNS]
    return loaded - start, done - loaded, sample


def libreoffice_available():
    if not (shutil.which("soffice") or shutil.which("libreoffice")) or not os.path.exists(SYSTEM_PYTHON):
        return False
    return subprocess.run([SYSTEM_PYTHON, "-c", "import uno"], capture_output=True).returncode == 0


def run_libreoffice(path):
    """(load s, calculateAll s, sample) of LibreOffice, or None where it is not installed."""
    if not libreoffice_available():
        return None
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers", "libreoffice_calc.py")
    cells = [f"{col}{SAMPLE_ROW}" for col in COLUMNS]
    done = subprocess.run([SYSTEM_PYTHON, helper, path, *cells], capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        print(f"LibreOffice failed: {done.stderr.strip()[-500:]}")
        return None
    result = json.loads(done.stdout.strip().splitlines()[-1])
    return result["load_s"], result["calc_s"], [result["cells"][cell] for cell in cells]


def run_vantrel_file(path):
    """(load s, first recalculate s, sample, later recalculate s) of vantrel on the workbook file, best of 3.

    The first pass after a load parses and orders every formula; later passes reuse that work while the
    formulas stay as they are, as LibreOffice's calculateAll() works on formulas compiled by its load."""
    best = None
    again = None
    for _ in range(3):
        start = time.perf_counter()
        vm = vantrel.load_workbook(path)
        loaded = time.perf_counter()
        vm.recalculate()
        done = time.perf_counter()
        if best is None or done - start < best[0] + best[1]:
            best = (loaded - start, done - loaded, [vm.get_cell(SAMPLE_ROW, column_number(col)) for col in COLUMNS])
        for _ in range(2):
            started = time.perf_counter()
            vm.recalculate()
            elapsed = time.perf_counter() - started
            again = elapsed if again is None else min(again, elapsed)
    return (*best, again)


def plain(values):
    return [int(v) if isinstance(v, float) and v.is_integer() else v for v in values]


def main():
    full_rows = FULL_FORMULAS // len(COLUMNS)
    peer_rows = PEER_FORMULAS // len(COLUMNS)
    scale = FULL_FORMULAS / PEER_FORMULAS

    best = None
    for _ in range(3):
        result = run_vantrel(full_rows)
        if best is None or sum(result[:2]) < sum(best[:2]):
            best = result
    batch_s, recalc_s, vantrel_sample = best
    vantrel_s = batch_s + recalc_s
    print(f"vantrel  {FULL_FORMULAS:,} formulas: set_cell_formula_batch {batch_s:.3f} s + recalculate {recalc_s:.3f} s"
          f" = {vantrel_s:.3f} s (best of 3)")

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "recalc.xlsx")
        write_workbook(peer_rows, path)
        peers = {
            "pycel": run_pycel(path, peer_rows),
            "formulas": run_formulas(path),
        }

    ok = True
    for name, (load_s, eval_s, sample) in peers.items():
        total = (load_s + eval_s) * scale
        ratio = total / vantrel_s
        print(f"{name:8} {PEER_FORMULAS:,} formulas: load {load_s:.3f} s + evaluate {eval_s:.3f} s;"
              f" scaled linearly x{scale:g} to {FULL_FORMULAS:,}: {total:.1f} s;"
              f" vantrel is {ratio:,.0f}x faster (goal {GOAL}x)")
        if plain(sample) != plain(vantrel_sample):
            print(f"  values of row {SAMPLE_ROW} differ: {name} {sample}, vantrel {vantrel_sample}")
            ok = False
        ok = ok and ratio >= GOAL

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "recalc-full.xlsx")
        write_workbook(full_rows, path)
        office = run_libreoffice(path)
        if office is None:
            print("LibreOffice: not installed (soffice and the system python3's uno), skipped")
        else:
            load_s, recalc_s, sample, again_s = run_vantrel_file(path)
            office_load, office_calc, office_sample = office
            whole = (office_load + office_calc) / (load_s + recalc_s)
            alone = office_calc / recalc_s
            print(f"vantrel  {FULL_FORMULAS:,} formulas from .xlsx: load_workbook {load_s:.3f} s + recalculate"
                  f" {recalc_s:.3f} s (best of 3); recalculate again {again_s:.3f} s")
            print(f"LibreOffice {FULL_FORMULAS:,} formulas: load {office_load:.3f} s + calculateAll {office_calc:.3f} s;"
                  f" load+recalc: vantrel is {whole:.2f}x faster; recalc alone: {alone:.2f}x"
                  f" (goal {LIBREOFFICE_GOAL}x); recalculate again: {office_calc / again_s:.2f}x")
            if plain(office_sample) != plain(sample):
                print(f"  values of row {SAMPLE_ROW} differ: LibreOffice {office_sample}, vantrel {sample}")
                ok = False
            ok = ok and alone >= LIBREOFFICE_GOAL
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
