"""Our files as LibreOffice reads them, and LibreOffice's files as we read them. LibreOffice converts what
we wrote to CSV (values as it shows them) and to its own .xlsx and .ods; skipped where soffice is absent."""
import csv
import html
import os
import re
import shutil
import subprocess
import zipfile

import openpyxl
import pytest

from vantrel import ExcelError, Vm, load_workbook

SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")
pytestmark = pytest.mark.skipif(SOFFICE is None, reason="LibreOffice (soffice) is not installed")

# Every sheet to its own file (-1), UTF-8, values as shown.
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"


def convert(tmp_path, source, to):
    """Converts `source` with a private LibreOffice profile, outside the sanitizer's preloads; gives the folder
    of the converted files and the names of the sheets in the order LibreOffice wrote them."""
    out = tmp_path / ("out-" + to.split(":")[0])
    profile = tmp_path / "profile"
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
    done = subprocess.run(
        [SOFFICE, f"-env:UserInstallation=file://{profile}", "--headless", "--norestore", "--convert-to", to,
         "--outdir", str(out), str(source)],
        check=True, capture_output=True, text=True, timeout=240, env=env,
    )
    order = re.findall(r"^Writing sheet (.*?) -> ", done.stdout, re.M)
    return out, order


def csv_sheets(folder):
    """{sheet name: rows without their trailing empty cells} of the CSV files LibreOffice wrote."""
    sheets = {}
    for path in folder.iterdir():
        with open(path, newline="", encoding="utf-8") as f:
            rows = [row for row in csv.reader(f)]
        while rows and not any(rows[-1]):
            rows.pop()
        name = path.stem.split("-", 1)[1]
        sheets[name] = [row[: max((i + 1 for i, cell in enumerate(row) if cell), default=0)] for row in rows]
    return sheets


def sample_workbook():
    vm = Vm()
    vm.set_sheet("Zeta")
    vm.set_range("A1:E1", [[1, 2.5, "text", True, False]])
    vm.set_cell(2, 1, ExcelError("#N/A"))
    vm.set_cell_formula(2, 2, "=1/0")
    vm.set_cell(2, 3, "two\nlines")
    vm.set_sheet("alpha")
    vm.set_range("A1:B3", [["x", None], [3, "three"], [4, "four"]])
    vm.set_cell_formula(1, 2, "=XLOOKUP(4,A2:A3,B2:B3)")
    vm.set_cell_formula(1, 3, '=IF(TRUE(),SWITCH(A2,3,"yes","no"),0)')
    # LibreOffice renames a sheet named "sheet1" in an .xlsx (it clashes with its own first sheet).
    vm.set_sheet("Ärger", 0)
    vm.delete_sheet("sheet1")
    return vm


@pytest.mark.parametrize("suffix", ["xlsx", "ods"])
def test_libreoffice_shows_our_values_names_and_order(tmp_path, suffix):
    source = tmp_path / f"ours.{suffix}"
    sample_workbook().save_workbook(str(source))
    folder, order = convert(tmp_path, source, CSV_FILTER)
    assert order == ["Ärger", "Zeta", "alpha"]
    assert csv_sheets(folder) == {
        "Ärger": [],
        "Zeta": [["1", "2.5", "text", "TRUE", "FALSE"], ["#N/A", "#DIV/0!", "two\nlines"]],
        "alpha": [["x", "four", "yes"], ["3", "three"], ["4", "four"]],
    }


# Our .xlsx keeps the formula of #DIV/0!, which LibreOffice writes on as an error result; an .ods of ours
# gives each error value its literal as formula, without which LibreOffice would take it for its text.
@pytest.mark.parametrize("ours, theirs", [("xlsx", "ods"), ("ods", "xlsx"), ("xlsx", "xlsx")])
def test_files_libreoffice_wrote_load_with_their_values(tmp_path, ours, theirs):
    source = tmp_path / f"ours.{ours}"
    sample_workbook().save_workbook(str(source))
    folder, _ = convert(tmp_path, source, theirs)
    vm = load_workbook(str(folder / f"ours.{theirs}"))
    names = tmp_path / "names.xlsx"
    vm.save_workbook(str(names))
    assert openpyxl.load_workbook(str(names)).sheetnames == ["Ärger", "Zeta", "alpha"]
    error = ExcelError("#DIV/0!")
    assert vm.get_sheet("Zeta") == {
        (1, 1): 1, (1, 2): 2.5, (1, 3): "text", (1, 4): True, (1, 5): False,
        (2, 1): ExcelError("#N/A"), (2, 2): error, (2, 3): "two\nlines",
    }
    assert vm.get_sheet("alpha") == {(1, 1): "x", (1, 2): "four", (1, 3): "yes", (2, 1): 3, (2, 2): "three",
                                     (3, 1): 4, (3, 2): "four"}
    vm.set_sheet("Zeta")
    vm.recalculate()
    assert vm.get_cell(1, 4) is True and vm.get_cell(1, 5) is False and vm.get_cell(2, 2) == error


def test_libreoffice_shows_our_dates_as_dates(tmp_path):
    """A date and a date with a time, from cells and from a stream, in both formats: LibreOffice shows them
    as the formats Excel gives a typed date and date and time, and keeps them as dates in its .ods."""
    import datetime

    import vantrel

    values = [datetime.date(2024, 3, 5), datetime.datetime(2024, 3, 5, 18, 30), 45356.5]
    expected = [["3/5/2024", "3/5/2024 18:30", "45356.5"]]
    for suffix in ("xlsx", "ods"):
        vm = Vm()
        vm.set_range("A1:C1", [values])
        vm.save_workbook(str(tmp_path / f"cells.{suffix}"))
        with vantrel.create_stream(str(tmp_path / f"stream.{suffix}")) as writer:
            writer.append(values)
    for name in ("cells.xlsx", "cells.ods", "stream.xlsx", "stream.ods"):
        folder, _ = convert(tmp_path / name.replace(".", "-"), tmp_path / name, CSV_FILTER)
        assert list(csv_sheets(folder).values()) == [expected], name
    folder, _ = convert(tmp_path, tmp_path / "cells.xlsx", "ods")
    assert load_workbook(str(folder / "cells.ods")).get_range("A1:C1") == [[values[0], 45356 + 18.5 / 24, 45356.5]]


def ods_content(tmp_path, source):
    folder, _ = convert(tmp_path, source, "ods")
    with zipfile.ZipFile(folder / (source.stem + ".ods")) as z:
        return html.unescape(z.read("content.xml").decode())


# After the rows that held a rule's first cell go, LibreOffice reads each rule from the new first cell
# over the same columns of each row, as before the edit.
def test_libreoffice_reads_rules_from_their_new_first_cell(tmp_path):
    from test_edits_follow import ruled_book, source_file

    vm = load_workbook(source_file(tmp_path, ruled_book))
    vm.delete_rows(2)
    source = tmp_path / "ruled.xlsx"
    vm.save_workbook(str(source))
    content = ods_content(tmp_path, source)
    assert re.search(r'target-range-address="Data\.A2:Data\.A9"><calcext:condition [^>]*'
                     r'value="formula-is\(\[\.\$A2\]>\[\.\$B2\]\)" calcext:base-cell-address="Data\.A2"', content)
    assert 'condition="of:is-true-formula([.A2]<=[.B2])"' in content
    assert 'table:base-cell-address="Data.A2"' in content


def test_libreoffice_computes_the_renamed_tables_references(tmp_path):
    from test_table_parts import referring_book

    vm = load_workbook(referring_book(str(tmp_path / "refs.xlsx")))
    vm.edit_table("Sales", sheet="Data", display_name="Revenue")
    source = tmp_path / "renamed.xlsx"
    vm.save_workbook(str(source))
    sheets = csv_sheets(convert(tmp_path, source, CSV_FILTER)[0])
    assert sheets["Data"][0] == ["Item", "Qty", "Price", "Total", "", "4"]
    assert sheets["Other"][:3] == [["4"], ["Qty"], ["6"]]
