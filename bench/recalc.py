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
at full size on that layout and on every shape below: the workbook written by openpyxl is loaded hidden and
calculateAll() timed inside one soffice process (bench/peers/libreoffice_calc.py; start-up not counted),
against vantrel's load_workbook plus recalculate() of the same file, recalculate() alone (the first pass
after the load), and a later recalculate() of the loaded workbook. The shapes, 20,000 formulas each in
column B over column A's keys (table rows in H:I):
  lookup100      =VLOOKUP(A{r},$H$1:$I$100,2,FALSE)        exact, into a table of 100 rows
  lookup100-sort =VLOOKUP(A{r}+0.5,$H$1:$I$100,2,TRUE)     approximate, sorted keys
  lookup10k      =VLOOKUP(A{r},$H$1:$I$10000,2,FALSE)      exact, into a table of 10,000 rows
  lookup10k-sort =MATCH(A{r}+0.5,$H$1:$H$10000,1)          approximate
  windows        =SUM(A{r}:A{r+99}) and =AVERAGE(A{r}:A{r+99}) in C
  conditions     =IF(AND(A{r}>30,A{r}<70),A{r}*2,A{r}-1)
  chains         =B{r-1}+A{r}, ten chains side by side in B:K of 2,000 rows
Exits 1 when any goal against LibreOffice is missed: recalculate() alone at least 1.5x, load+recalculate at
least 5x, a later recalculate() at least 3x.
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
LIBREOFFICE_WHOLE_GOAL = 5.0  # load_workbook + recalculate() against LibreOffice's load + calculateAll()
LIBREOFFICE_AGAIN_GOAL = 3.0  # a later recalculate() against calculateAll()
SHAPE_ROWS = 20_000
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


def run_libreoffice(path, cells):
    """(load s, calculateAll s, values of the cells) of LibreOffice, or None where it is not installed."""
    if not libreoffice_available():
        return None
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers", "libreoffice_calc.py")
    done = subprocess.run([SYSTEM_PYTHON, helper, path, *cells], capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        print(f"LibreOffice failed: {done.stderr.strip()[-500:]}")
        return None
    result = json.loads(done.stdout.strip().splitlines()[-1])
    return result["load_s"], result["calc_s"], [result["cells"][cell] for cell in cells]


def run_vantrel_file(path, cells):
    """(load s, first recalculate s, values of the cells, later recalculate s) of vantrel on the file, best of 3.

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
            best = (loaded - start, done - loaded,
                    [vm.get_cell(*openpyxl.utils.cell.coordinate_to_tuple(cell)) for cell in cells])
        for _ in range(2):
            started = time.perf_counter()
            vm.recalculate()
            elapsed = time.perf_counter() - started
            again = elapsed if again is None else min(again, elapsed)
    return (*best, again)


def keyed_rows(rows, table_rows, sorted_table=True):
    """Column A: keys spread over the table's; H:I: the table (keys 1..n in H, ascending or not)."""
    cells = {}
    for r in range(1, rows + 1):
        cells[(r, 1)] = (r * 7919) % table_rows + 1
    for r in range(1, table_rows + 1):
        cells[(r, 8)] = r if sorted_table else (r * 37) % table_rows + 1
        cells[(r, 9)] = r * 3
    return cells


def shape_lookup(table_rows, formula):
    def build(rows):
        cells = keyed_rows(rows, table_rows)
        for r in range(1, rows + 1):
            cells[(r, 2)] = formula(r)
        return cells
    return build


def shape_windows(rows):
    cells = {(r, 1): r % 1000 for r in range(1, rows + 100)}
    for r in range(1, rows // 2 + 1):
        cells[(r, 2)] = f"=SUM(A{r}:A{r + 99})"
        cells[(r, 3)] = f"=AVERAGE(A{r}:A{r + 99})"
    return cells


def shape_conditions(rows):
    cells = {(r, 1): r % 100 for r in range(1, rows + 1)}
    for r in range(1, rows + 1):
        cells[(r, 2)] = f"=IF(AND(A{r}>30,A{r}<70),A{r}*2,A{r}-1)"
    return cells


def shape_chains(rows):
    height = rows // 10
    cells = {(r, 1): r % 10 for r in range(1, height + 1)}
    for c in range(2, 12):
        letter = chr(ord("A") + c - 1)
        for r in range(1, height + 1):
            cells[(r, c)] = f"=A{r}" if r == 1 else f"={letter}{r - 1}+A{r}"
    return cells


SHAPES = {
    "lookup100": shape_lookup(100, lambda r: f"=VLOOKUP(A{r},$H$1:$I$100,2,FALSE)"),
    "lookup100-sort": shape_lookup(100, lambda r: f"=VLOOKUP(A{r}+0.5,$H$1:$I$100,2,TRUE)"),
    "lookup10k": shape_lookup(10_000, lambda r: f"=VLOOKUP(A{r},$H$1:$I$10000,2,FALSE)"),
    "lookup10k-sort": shape_lookup(10_000, lambda r: f"=MATCH(A{r}+0.5,$H$1:$H$10000,1)"),
    "windows": shape_windows,
    "conditions": shape_conditions,
    "chains": shape_chains,
}


def write_cells(cells, path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    for (r, c), value in cells.items():
        sheet.cell(row=r, column=c, value=value)
    book.save(path)


def sample_cells(cells):
    """A few formula cells spread over the sheet, by A1 name."""
    formulas = sorted(key for key, value in cells.items() if isinstance(value, str) and value.startswith("="))
    picks = [formulas[k * (len(formulas) - 1) // 4] for k in range(5)]
    return [f"{openpyxl.utils.get_column_letter(c)}{r}" for r, c in picks]


def compare_with_libreoffice(name, formulas, path, cells):
    """Prints one shape's figures against LibreOffice; whether every goal holds and the values agree."""
    office = run_libreoffice(path, cells)
    if office is None:
        return False
    load_s, recalc_s, sample, again_s = run_vantrel_file(path, cells)
    office_load, office_calc, office_sample = office
    whole = (office_load + office_calc) / (load_s + recalc_s)
    alone = office_calc / recalc_s
    again = office_calc / again_s
    print(f"{name:15} {formulas:>7,} formulas: vantrel load_workbook {load_s:.3f} s + recalculate {recalc_s:.4f} s,"
          f" again {again_s:.4f} s; LibreOffice load {office_load:.3f} s + calculateAll {office_calc:.4f} s;"
          f" first pass {alone:.2f}x (goal {LIBREOFFICE_GOAL}x), load+recalc {whole:.2f}x"
          f" (goal {LIBREOFFICE_WHOLE_GOAL:g}x), later pass {again:.2f}x (goal {LIBREOFFICE_AGAIN_GOAL:g}x)")
    ok = alone >= LIBREOFFICE_GOAL and whole >= LIBREOFFICE_WHOLE_GOAL and again >= LIBREOFFICE_AGAIN_GOAL
    if plain(office_sample) != plain(sample):
        print(f"  values of {cells} differ: LibreOffice {office_sample}, vantrel {sample}")
        ok = False
    return ok


def plain(values):
    return [int(v) if isinstance(v, float) and v.is_integer() else v for v in values]


def main(only):
    """only: the shape names to run against LibreOffice ("mixed" being the layout above), skipping pycel and
    formulas; every shape and every peer when empty."""
    full_rows = FULL_FORMULAS // len(COLUMNS)
    peer_rows = PEER_FORMULAS // len(COLUMNS)
    scale = FULL_FORMULAS / PEER_FORMULAS
    ok = True
    if not only:
        ok = compare_with_python_peers(full_rows, peer_rows, scale)

    if not libreoffice_available():
        print("LibreOffice: not installed (soffice and the system python3's uno), skipped")
        return 0 if ok else 1
    print(f"against LibreOffice (vantrel best of 3; recalculate is the first pass after load_workbook, again a later one):")
    with tempfile.TemporaryDirectory() as folder:
        if not only or "mixed" in only:
            path = os.path.join(folder, "mixed.xlsx")
            write_workbook(full_rows, path)
            cells = [f"{col}{SAMPLE_ROW}" for col in COLUMNS]
            ok = compare_with_libreoffice("mixed", FULL_FORMULAS, path, cells) and ok
        for name, build in SHAPES.items():
            if only and name not in only:
                continue
            cells = build(SHAPE_ROWS)
            path = os.path.join(folder, f"{name}.xlsx")
            write_cells(cells, path)
            formulas = sum(1 for value in cells.values() if isinstance(value, str))
            ok = compare_with_libreoffice(name, formulas, path, sample_cells(cells)) and ok
    return 0 if ok else 1


def compare_with_python_peers(full_rows, peer_rows, scale):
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
    return ok


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
