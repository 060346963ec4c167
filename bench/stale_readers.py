"""recalculate() of an edited sheet that formulas of another sheet read, which no pass evaluates.

Each workbook holds the numbers of sheet Data's column A and, on sheet Calc, n formulas reading Data:
  chain        Calc!A1 =Data!A1*2, then Calc!A{r} =A{r-1}+1   (one reads Data, the rest read it through it)
  independent  Calc!A{r} =Data!A{r}*2                          (each reads Data itself)
for n = 10,000 and 100,000, written by XlsxWriter with cached values. With Data active and one of its
cells edited, recalculate() finds every formula of Calc as a reader keeping its value and warns so
("Calc!A1 and 99999 more read Data and keep their values"); Data holds no formula, so that search is
nearly all it does. The figure is that first recalculate() after the load and the edit, best of REPEAT
fresh loads, the two sizes taking turns; the load_workbook of the same file is timed in the same run.
Exits 1 when, for either shape, the 100,000 case takes over 12x the 10,000 one, or when recalculate() of
the 100,000 chain is not faster than load_workbook of its file.
"""
import os
import sys
import tempfile
import time
import warnings

import vantrel

SIZES = (10_000, 100_000)
REPEAT = 7
GROWTH_GOAL = 12.0  # the 100,000 case at most this many times the 10,000 one

SHAPES = {
    "chain": lambda r: "=Data!A1*2" if r == 1 else f"=A{r - 1}+1",
    "independent": lambda r: f"=Data!A{r}*2",
}


def write_book(path, shape, rows):
    import xlsxwriter

    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    data = book.add_worksheet("Data")
    for r in range(rows):
        data.write_number(r, 0, r + 1)
    calc = book.add_worksheet("Calc")
    formula = SHAPES[shape]
    for r in range(1, rows + 1):
        calc.write_formula(r - 1, 0, formula(r), None, 0)
    book.close()


def measure(path, rows):
    """(load_workbook s, recalculate s) of one fresh load, recalculate after an edit of Data."""
    expected = f"Calc!A1 and {rows - 1} more read Data and keep their values"
    start = time.perf_counter()
    vm = vantrel.load_workbook(path)
    loaded = time.perf_counter()
    vm.set_cell(1, 1, 7)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        started = time.perf_counter()
        vm.recalculate()
        done = time.perf_counter()
    messages = [str(w.message) for w in caught]
    if messages != [expected]:
        raise SystemExit(f"recalculate warned {messages}, not [{expected!r}]")
    return loaded - start, done - started


def main():
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        for shape in SHAPES:
            paths = {rows: os.path.join(folder, f"{shape}{rows}.xlsx") for rows in SIZES}
            for rows, path in paths.items():
                write_book(path, shape, rows)
            # The sizes take turns, so that both meet the machine in the same state; the best of each counts.
            best = {rows: (float("inf"), float("inf")) for rows in SIZES}
            for _ in range(REPEAT):
                for rows, path in paths.items():
                    load_s, recalc_s = measure(path, rows)
                    best[rows] = (min(best[rows][0], load_s), min(best[rows][1], recalc_s))
            for rows in SIZES:
                load_s, recalc_s = best[rows]
                print(f"{shape:11} {rows:>7,} readers: recalculate {recalc_s * 1e3:8.2f} ms;"
                      f" load_workbook {load_s * 1e3:8.2f} ms")
            load_s, recalc_s = best[SIZES[-1]]
            if shape == "chain":
                print(f"{shape:11} {SIZES[-1]:>7,} readers: recalculate is {load_s / recalc_s:.1f}x faster than"
                      f" load_workbook (goal: faster)")
                ok = ok and recalc_s < load_s
            growth = best[SIZES[-1]][1] / best[SIZES[0]][1]
            print(f"{shape:11} {SIZES[-1]:,} readers take {growth:.1f}x the time of {SIZES[0]:,}"
                  f" (goal at most {GROWTH_GOAL:g}x)")
            ok = ok and growth <= GROWTH_GOAL
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
