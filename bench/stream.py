"""Streaming one 1,000,000 x 10 sheet: open_stream against openpyxl read-only and python-calamine, and
create_stream against XlsxWriter's constant-memory mode and openpyxl's write-only mode.

XlsxWriter writes the sheet to read once per run, with shared strings: five number columns and five text
columns. Every measurement runs in a child process of its own, because peak resident memory only grows within
a process. Times cover the work only, not interpreter start-up or imports. Reading iterates every row and
touches every value; writing generates the same rows on the fly for every side (the generation alone is timed
too) and ends when the file is closed. The reading memory check runs open_stream once more over a tenth of the
rows: its peak above the baseline must stay within 64 MiB plus the shared-strings table whatever the number of
rows. create_stream runs with its defaults: its peak above the baseline must stay within 64 MiB, since rows
leave memory as they arrive. Exits 1 when a goal is missed: reading at least 10x faster than openpyxl read-only
and faster than python-calamine, writing at least 7x faster than XlsxWriter's constant-memory mode.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

ROWS = 1_000_000
COLS = 10
WORDS = ("north", "south", "east", "west")


def make_row(r):
    """Row r (from 0): numbers and texts, some texts repeating, some unique."""
    return [r, r * 1.5, f"item {r % 1000}", r / 7, WORDS[r % 4], f"name-{r}", r * 3, "x" * (r % 7 + 1), -r,
            f"{r % 97}-{r % 89}"]


def write_book(path, rows):
    import xlsxwriter

    book = xlsxwriter.Workbook(path)  # the default mode keeps shared strings
    sheet = book.add_worksheet("Data")
    for r in range(rows):
        sheet.write_row(r, 0, make_row(r))
    book.close()


# Reading sides: each returns the (rows, widest row) it saw, so that the sides can be checked against each other.


def read_vantrel(path):
    import vantrel

    rows = width = 0
    for row in vantrel.open_stream(path):
        for _ in row:
            pass
        rows += 1
        width = max(width, len(row))
    return rows, width


def read_openpyxl(path):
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

    rows = width = 0
    for row in CalamineWorkbook.from_path(path).get_sheet_by_index(0).iter_rows():
        for _ in row:
            pass
        rows += 1
        width = max(width, len(row))
    return rows, width


# Writing sides: each writes ROWS rows to `path` and returns the number of rows it wrote.


def generate_only(path):
    for r in range(ROWS):
        make_row(r)
    return ROWS


def write_vantrel(path):
    import vantrel

    with vantrel.create_stream(path) as writer:
        for r in range(ROWS):
            writer.append(make_row(r))
    return ROWS


def write_xlsxwriter(path):
    import xlsxwriter

    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    sheet = book.add_worksheet("Data")
    for r in range(ROWS):
        sheet.write_row(r, 0, make_row(r))
    book.close()
    return ROWS


def write_openpyxl(path):
    import openpyxl

    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Data")
    for r in range(ROWS):
        sheet.append(make_row(r))
    book.save(path)
    return ROWS


# Each side: the module imported before the clock starts, and its work.
SIDES = {
    "vantrel open_stream": ("vantrel", read_vantrel),
    "openpyxl read-only": ("openpyxl", read_openpyxl),
    "python-calamine": ("python_calamine", read_calamine),
    "row generation alone": ("sys", generate_only),
    "vantrel create_stream": ("vantrel", write_vantrel),
    "XlsxWriter constant_memory": ("xlsxwriter", write_xlsxwriter),
    "openpyxl write_only": ("openpyxl", write_openpyxl),
}
READERS = ["vantrel open_stream", "openpyxl read-only", "python-calamine"]
WRITERS = ["row generation alone", "vantrel create_stream", "XlsxWriter constant_memory", "openpyxl write_only"]


def peak_kib():
    """The process's peak resident memory so far. VmHWM belongs to the process's own address space, unlike
    ru_maxrss, which a child inherits from the parent that forked it."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM in /proc/self/status")


def child(side, path):
    module, work = SIDES[side]
    __import__(module)
    base = peak_kib()
    start = time.perf_counter()
    shape = work(path)
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "base_kib": base, "peak_kib": peak_kib(), "shape": shape}))


def measure(side, path):
    out = subprocess.run([sys.executable, __file__, "--child", side, path], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)


def shared_strings_bytes(path):
    """What the shared-strings table holds in memory: one string object per item, its text beyond the
    in-object capacity on the heap."""
    with zipfile.ZipFile(path) as archive:
        xml = archive.read("xl/sharedStrings.xml").decode()
    texts = [re.sub("<[^>]*>", "", item).encode() for item in xml.split("<si>")[1:]]
    return sum(32 + (len(text) + 1 if len(text) > 15 else 0) for text in texts), len(texts)


def report(title, names, results, ours):
    print(f"{title:<28} {'time':>8} {'vs vantrel':>11} {'peak RSS':>10} {'above baseline':>15}")
    for side in names:
        result = results[side]
        print(f"{side:<28} {result['seconds']:>7.2f}s {result['seconds'] / ours:>10.1f}x "
              f"{result['peak_kib'] / 1024:>8.0f} MiB {(result['peak_kib'] - result['base_kib']) / 1024:>11.0f} MiB")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3])
        return 0
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "read.xlsx")
        small = os.path.join(folder, "small.xlsx")
        start = time.perf_counter()
        write_book(path, ROWS)
        write_book(small, ROWS // 10)
        print(f"{ROWS:,} x {COLS} sheet written by XlsxWriter in {time.perf_counter() - start:.1f}s, "
              f"{os.path.getsize(path) / 2**20:.1f} MiB; one run per side, each in its own process")
        results = {side: measure(side, path) for side in READERS}
        small_read = measure("vantrel open_stream", small)
        table_bytes, table_items = shared_strings_bytes(path)
        small_table_bytes, _ = shared_strings_bytes(small)
        for side in WRITERS:
            results[side] = measure(side, os.path.join(folder, side.split()[0] + ".xlsx"))
        written = measure("vantrel open_stream", os.path.join(folder, "vantrel.xlsx"))
    assert {tuple(results[side]["shape"]) for side in READERS} == {(ROWS, COLS)}, results
    assert small_read["shape"] == [ROWS // 10, COLS] and written["shape"] == [ROWS, COLS], (small_read, written)

    print()
    report("reading", READERS, results, results["vantrel open_stream"]["seconds"])
    print()
    report("writing", WRITERS, results, results["vantrel create_stream"]["seconds"])

    print()
    print(f"open_stream memory above the baseline (shared strings: {table_items:,} items, "
          f"about {table_bytes / 2**20:.0f} MiB):")
    flat = True
    for rows, result, table in ((ROWS // 10, small_read, small_table_bytes), (ROWS, results[READERS[0]], table_bytes)):
        above = (result["peak_kib"] - result["base_kib"]) * 1024
        bound = 64 * 2**20 + table
        flat = flat and above <= bound
        print(f"  {rows:>9,} rows: {above / 2**20:6.1f} MiB (bound {bound / 2**20:.0f} MiB: 64 MiB + the table)")

    written_above = results["vantrel create_stream"]["peak_kib"] - results["vantrel create_stream"]["base_kib"]
    write_flat = written_above <= 64 * 1024
    print(f"create_stream memory above the baseline: {written_above / 1024:.1f} MiB (bound 64 MiB)")

    read_vs_openpyxl = results["openpyxl read-only"]["seconds"] / results["vantrel open_stream"]["seconds"]
    read_vs_calamine = results["python-calamine"]["seconds"] / results["vantrel open_stream"]["seconds"]
    write_vs_xlsxwriter = results["XlsxWriter constant_memory"]["seconds"] / results["vantrel create_stream"]["seconds"]
    ok = read_vs_openpyxl >= 10 and read_vs_calamine > 1 and write_vs_xlsxwriter >= 7 and flat and write_flat
    print(f"goals: reading >= 10x openpyxl read-only ({read_vs_openpyxl:.1f}x) and faster than python-calamine "
          f"({read_vs_calamine:.1f}x); writing >= 7x XlsxWriter constant_memory ({write_vs_xlsxwriter:.1f}x); "
          f"reading and writing memory flat: {'met' if ok else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
