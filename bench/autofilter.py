"""Row filtering against itself at growing sizes: filtering N data rows must cost about N, not N squared.

A sheet holds N rows of (text, number) under a header; one equality criterion hides every other row, a
top-10 percent criterion is added on the numbers, and then both are cleared (every row shown again). Each
step runs over sheets of 25,000 to 200,000 rows whose hidden rows start as a loaded file could leave them
(every third row hidden one by one). Timings are the best of REPEAT runs. openpyxl has no row filtering,
so the peer is the same work at a quarter of the size: the printed ratio is time(N) / time(N / 4) per
step, near 4 when linear and 16 when quadratic. Exits 1 when a ratio passes 12.
"""
import sys
import time

import vantrel

REPEAT = 3
SIZES = [25_000, 50_000, 100_000, 200_000]


def sheet(rows):
    vm = vantrel.Vm()
    vm.set_range(f"A1:B{rows + 1}", [["k", "n"]] + [["keep" if r % 2 else "drop", r] for r in range(rows)])
    for row in range(2, rows + 2, 3):
        vm.set_row_hidden(row)
    vm.add_autofilter(f"A1:B{rows + 1}")
    return vm


def steps(vm):
    out = {}
    for name, call in [
        ("equality", lambda: vm.set_equality_filter(0, ["keep"])),
        ("top10 percent", lambda: vm.set_top10_filter(1, 30, percent=True)),
        ("clear both", lambda: (vm.clear_filter_column(0), vm.clear_filter_column(1))),
    ]:
        start = time.perf_counter()
        call()
        out[name] = time.perf_counter() - start
    return out


def main():
    best = {}
    for rows in SIZES:
        runs = [steps(sheet(rows)) for _ in range(REPEAT)]
        best[rows] = {name: min(run[name] for run in runs) for name in runs[0]}
    failed = False
    for rows in SIZES:
        cells = "  ".join(f"{name} {seconds * 1000:8.1f} ms" for name, seconds in best[rows].items())
        print(f"{rows:>8,} rows  {cells}")
    for rows in SIZES:
        quarter = rows // 4
        if quarter not in best:
            continue
        ratios = {name: best[rows][name] / best[quarter][name] for name in best[rows]}
        print(f"{rows:>8,} / {quarter:,}: " + "  ".join(f"{name} x{ratio:.1f}" for name, ratio in ratios.items()))
        failed |= any(ratio > 12 for ratio in ratios.values())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
