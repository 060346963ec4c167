"""load_workbook against openpyxl (normal and read-only) and python-calamine on one 200,000 x 10 sheet.

XlsxWriter writes the file once per run: numbers, shared strings, booleans, and formulas with cached values
(openpyxl would write inline strings and no cached values). Every measurement runs in a child process of
its own, because peak resident memory only grows within a process; each side runs REPEAT times and the best
time is kept. Times cover the reading only, not interpreter start-up or imports. Exits 1 when load_workbook
is under 10x faster than openpyxl's normal load or under 2x faster than python-calamine.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

ROWS = 200_000
COLS = 10
REPEAT = 3


def write_book(path):
    import xlsxwriter

    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Data")
    sheet.write_row(0, 0, [f"col{c}" for c in range(1, COLS + 1)])
    for r in range(1, ROWS + 1):
        n = r + 1  # the A1 row number of this row
        sheet.write_number(r, 0, r)
        sheet.write_number(r, 1, r * 1.5)
        sheet.write_string(r, 2, f"item {r % 1000}")
        sheet.write_boolean(r, 3, r % 3 == 0)
        sheet.write_number(r, 4, r / 7)
        sheet.write_formula(r, 5, f"=A{n}+B{n}", None, r + r * 1.5)
        sheet.write_string(r, 6, f"name-{r}")
        sheet.write_number(r, 7, r * 3)
        sheet.write_string(r, 8, ("north", "south", "east", "west")[r % 4])
        sheet.write_formula(r, 9, f"=E{n}*2", None, r / 7 * 2)
    book.close()


# Each reader returns the (rows, columns) it saw, so that the sides can be checked against each other.


def read_vantrel(path):
    import vantrel

    vm = vantrel.load_workbook(path)
    return vm.max_row(), vm.max_column()


def read_vantrel_rows(path):
    import vantrel

    rows = vantrel.load_workbook(path).iter_rows()
    return len(rows), max(len(row) for row in rows)


def read_openpyxl(path):
    import openpyxl

    sheet = openpyxl.load_workbook(path).active
    return sheet.max_row, sheet.max_column


def read_openpyxl_read_only(path):
    import openpyxl

    book = openpyxl.load_workbook(path, read_only=True)
    rows = width = 0
    for row in book.active.iter_rows(values_only=True):
        for _ in row:
            pass
        rows += 1
        width = max(width, len(row))
    book.close()
    return rows, width


def read_calamine(path):
    from python_calamine import CalamineWorkbook

    rows = CalamineWorkbook.from_path(path).get_sheet_by_index(0).to_python()
    return len(rows), max(len(row) for row in rows)


# Each side: the module imported before the clock starts, and its reader.
SIDES = {
    "vantrel load_workbook": ("vantrel", read_vantrel),
    "vantrel load + iter_rows": ("vantrel", read_vantrel_rows),
    "openpyxl normal": ("openpyxl", read_openpyxl),
    "openpyxl read-only": ("openpyxl", read_openpyxl_read_only),
    "python-calamine": ("python_calamine", read_calamine),
}


def peak_kib():
    """The process's peak resident memory so far. VmHWM belongs to the process's own address space, unlike
    ru_maxrss, which a child inherits from the parent that forked it."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM in /proc/self/status")


def child(side, path):
    module, reader = SIDES[side]
    __import__(module)
    base = peak_kib()
    start = time.perf_counter()
    shape = reader(path)
    seconds = time.perf_counter() - start
    peak = peak_kib()
    print(json.dumps({"seconds": seconds, "base_kib": base, "peak_kib": peak, "shape": list(shape)}))


def measure(side, path):
    runs = []
    for _ in range(REPEAT):
        out = subprocess.run([sys.executable, __file__, "--child", side, path], check=True, capture_output=True,
                             text=True).stdout
        runs.append(json.loads(out))
    return min(runs, key=lambda run: run["seconds"])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3])
        return 0
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.xlsx")
        start = time.perf_counter()
        write_book(path)
        print(f"{ROWS:,} x {COLS} sheet written by XlsxWriter in {time.perf_counter() - start:.1f}s, "
              f"{os.path.getsize(path) / 2**20:.1f} MiB; best of {REPEAT}, each run in its own process")
        print("peak RSS is the reading process's whole peak; 'after imports' its peak before reading")
        results = {side: measure(side, path) for side in SIDES}
    shapes = {tuple(result["shape"]) for result in results.values()}
    assert shapes == {(ROWS + 1, COLS)}, shapes

    ours = results["vantrel load_workbook"]["seconds"]
    print(f"{'reader':<26} {'time':>8} {'vs vantrel':>11} {'peak RSS':>10} {'after imports':>14}")
    for side, result in results.items():
        print(f"{side:<26} {result['seconds']:>7.3f}s {result['seconds'] / ours:>10.1f}x "
              f"{result['peak_kib'] / 1024:>8.0f} MiB {result['base_kib'] / 1024:>11.0f} MiB")
    vs_openpyxl = results["openpyxl normal"]["seconds"] / ours
    vs_calamine = results["python-calamine"]["seconds"] / ours
    ok = vs_openpyxl >= 10 and vs_calamine >= 2
    print(f"goals: >= 10x openpyxl normal load ({vs_openpyxl:.1f}x), >= 2x python-calamine "
          f"({vs_calamine:.1f}x): {'met' if ok else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
