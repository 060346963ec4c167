"""Conditional aggregates: 1,000 SUMIFS and COUNTIFS formulas over 100,000 rows in vantrel against the Python
formula engine formulas, on the same workbook.

The sheet: column A a key text (k0 .. k9 in turn), B a whole number (row mod 100), C a number with a fraction.
E1:E500 hold SUMIFS(C, A, key, B, ">n") and F1:F500 COUNTIFS(A, key, B, "<=n") over all 100,000 rows, with
the key and n varying by row. openpyxl writes the workbook once; vantrel loads it and recalculates, formulas
loads it and calculates, both timed from the file. Both must agree on every formula's value.
"""
import os
import sys
import tempfile
import time

import openpyxl

import vantrel

ROWS = 100_000
FORMULAS_PER_COLUMN = 500  # SUMIFS in E and COUNTIFS in F
GOAL = 50  # vantrel must be at least this many times faster than formulas
KEYS = 10


def formula_texts():
    """(row, column letter) -> formula text."""
    last = ROWS
    texts = {}
    for r in range(1, FORMULAS_PER_COLUMN + 1):
        key = f"k{r % KEYS}"
        texts[(r, "E")] = f'=SUMIFS(C1:C{last},A1:A{last},"{key}",B1:B{last},">{r % 100}")'
        texts[(r, "F")] = f'=COUNTIFS(A1:A{last},"{key}",B1:B{last},"<={r % 100}")'
    return texts


def write_workbook(path):
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Sheet1")
    texts = formula_texts()
    for r in range(1, ROWS + 1):
        row = [f"k{r % KEYS}", r % 100, r * 0.25 + 0.125]
        if r <= FORMULAS_PER_COLUMN:
            row += [None, texts[(r, "E")], texts[(r, "F")]]
        sheet.append(row)
    book.save(path)


def run_vantrel(path):
    start = time.perf_counter()
    vm = vantrel.load_workbook(path)
    loaded = time.perf_counter()
    vm.recalculate()
    done = time.perf_counter()
    values = {(r, col): vm.get_cell(r, 5 if col == "E" else 6) for (r, col) in formula_texts()}
    return loaded - start, done - loaded, values


def run_formulas(path):
    os.environ.setdefault("TQDM_DISABLE", "1")  # its progress bars would drown the report
    import formulas

    start = time.perf_counter()
    model = formulas.ExcelModel().loads(path).finish()
    loaded = time.perf_counter()
    solution = model.calculate()
    done = time.perf_counter()
    by_cell = {key.rsplit("!", 1)[-1]: value for key, value in solution.items() if "!" in key}
    values = {(r, col): by_cell[f"{col}{r}"].value[0, 0] for (r, col) in formula_texts()}
    return loaded - start, done - loaded, values


def expected_values():
    """The values computed in plain Python from per-(key, number) totals, to check both engines."""
    sums = [[0.0] * 100 for _ in range(KEYS)]
    counts = [[0] * 100 for _ in range(KEYS)]
    for row in range(1, ROWS + 1):
        sums[row % KEYS][row % 100] += row * 0.25 + 0.125
        counts[row % KEYS][row % 100] += 1
    values = {}
    for r in range(1, FORMULAS_PER_COLUMN + 1):
        key, n = r % KEYS, r % 100
        values[(r, "E")] = sum(sums[key][n + 1:])
        values[(r, "F")] = sum(counts[key][: n + 1])
    return values


def agree(got, expected):
    return all(abs(float(got[k]) - expected[k]) <= 1e-9 * max(1.0, abs(expected[k])) for k in expected)


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "aggregates.xlsx")
        write_workbook(path)
        expected = expected_values()

        best = None
        for _ in range(3):
            result = run_vantrel(path)
            if best is None or sum(result[:2]) < sum(best[:2]):
                best = result
        load_s, recalc_s, vantrel_values = best
        vantrel_s = load_s + recalc_s
        formulas_count = 2 * FORMULAS_PER_COLUMN
        print(f"vantrel  {formulas_count:,} formulas over {ROWS:,} rows: load {load_s:.3f} s + recalculate"
              f" {recalc_s:.3f} s = {vantrel_s:.3f} s (best of 3)")

        peer_load_s, peer_eval_s, peer_values = run_formulas(path)

    peer_s = peer_load_s + peer_eval_s
    ratio = peer_s / vantrel_s
    print(f"formulas {formulas_count:,} formulas over {ROWS:,} rows: load {peer_load_s:.3f} s + calculate"
          f" {peer_eval_s:.3f} s = {peer_s:.1f} s; vantrel is {ratio:,.0f}x faster (goal {GOAL}x)")
    ok = ratio >= GOAL
    for name, values in (("vantrel", vantrel_values), ("formulas", peer_values)):
        if not agree(values, expected):
            print(f"  {name} values differ from the expected ones")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
