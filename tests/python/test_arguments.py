"""Arguments a call refuses, paths as Python passes them, and one Python type per kind of value.

A refused argument raises at the call, names the argument, and leaves the workbook exactly as it was: its
cells and a save made before and after are the same."""
import datetime
import math
import os
import pathlib
import threading
import time
import zipfile

import numpy
import openpyxl
import pandas
import pytest

import vantrel


@pytest.fixture
def book():
    vm = vantrel.Vm()
    vm.set_range("A1:C3", [["Name", "Qty", "When"], ["a", 1, datetime.date(2024, 1, 2)], ["b", 2.5, None]])
    vm.create_table("A1:C3", name="Data")
    vm.set_sheet("Other")
    vm.set_cell(1, 1, "x")
    vm.set_sheet("sheet1")
    vm.run('Sub m()\nRange("E1").Name = "Total"\nEnd Sub', "m")
    return vm


def state(vm, path):
    """Everything a caller can see of the workbook, and the parts a save writes from it."""
    vm.save_workbook(path)
    with zipfile.ZipFile(path) as package:
        parts = {name: package.read(name) for name in package.namelist() if not name.startswith("docProps/")}
    sheets = {name: vm.get_sheet(name) for name in vm.sheet_names()}
    return vm.cells(), sheets, vm.active_sheet(), vm.tables(), parts


BAD_SHEET_NAMES = [
    ("", "must not be empty"),
    ("   ", "must not be empty"),
    ("x" * 32, "longer than 31 characters"),
    ("\U0001F600" * 16, "longer than 31 characters"),  # 32 UTF-16 units
    *[(f"a{c}b", r"must not hold any of : \\ / \? \* \[ \]") for c in ":\\/?*[]"],
    ("'quoted", "apostrophe"),
    ("quoted'", "apostrophe"),
    ("History", "reserved"),
    ("HISTORY", "reserved"),
]

BAD_TABLE_NAMES = [
    ("", "must not be empty"),
    ("1st", "must begin with a letter"),
    (".x", "must begin with a letter"),
    ("two words", "may hold only letters"),
    ("a-b", "may hold only letters"),
    ("A1", "reads as a cell reference"),
    ("xfd1048576", "reads as a cell reference"),
    ("R1C1", "reads as a cell reference"),
    ("r", "reads as a cell reference"),
    ("C", "reads as a cell reference"),
    ("RC", "reads as a cell reference"),
    ("t" * 256, "longer than 255 characters"),
    ("DATA", "already exists"),
    ("total", "is a defined name"),
]

NAN = float("nan")
INF = float("inf")

CASES = [
    *[pytest.param(lambda vm, n=n: vm.set_sheet(n), ValueError, f"^name: .*{m}", id=f"set_sheet-{n[:8]!r}")
      for n, m in BAD_SHEET_NAMES],
    *[pytest.param(lambda vm, n=n: vm.copy_sheet("sheet1", n), ValueError, f"^new_name: .*{m}",
                   id=f"copy_sheet-{n[:8]!r}") for n, m in BAD_SHEET_NAMES],
    *[pytest.param(lambda vm, n=n: vm.rename_sheet("Other", n), ValueError, f"^new_name: .*{m}",
                   id=f"rename_sheet-{n[:8]!r}") for n, m in BAD_SHEET_NAMES],
    *[pytest.param(lambda vm, n=n: vm.create_table("E3:F4", name=n), ValueError, m, id=f"create_table-{n[:8]!r}")
      for n, m in BAD_TABLE_NAMES],
    pytest.param(lambda vm: vm.create_table("E3:F4", display_name="a b"), ValueError, "^display_name 'a b' may hold",
                 id="create_table-display_name"),
    *[pytest.param(lambda vm, n=n: vm.edit_table("Data", display_name=n), ValueError, m, id=f"edit_table-{n[:8]!r}")
      for n, m in BAD_TABLE_NAMES if m != "already exists"],
    # Style keys and texts the styles part does not know; named styles the workbook does not hold.
    pytest.param(lambda vm: vm.set_style("A1", font={"bld": True}), ValueError, "^font has no key 'bld'; its keys are bold",
                 id="font-key"),
    pytest.param(lambda vm: vm.set_style("A1", font={1: True}), ValueError, "^font has no key 1;", id="font-int-key"),
    pytest.param(lambda vm: vm.set_style("A1", fill={"colour": "FF0000"}), ValueError, "^fill has no key 'colour'",
                 id="fill-key"),
    pytest.param(lambda vm: vm.set_style("A1", border={"lft": {}}), ValueError, "^border has no key 'lft'",
                 id="border-key"),
    pytest.param(lambda vm: vm.set_style("A1", border={"left": {"style": "thin", "weight": 2}}), ValueError,
                 r'^border\["left"\] has no key \'weight\'', id="border-side-key"),
    pytest.param(lambda vm: vm.set_style("A1", border={"top": {"style": "bold"}}), ValueError,
                 r'^border\["top"\]\["style"\] must be one of none, thin, .*, got "bold"', id="border-style"),
    pytest.param(lambda vm: vm.set_style("A1", alignment={"horizontal": "middle"}), ValueError,
                 r'^alignment\["horizontal"\] must be one of general, .*got "middle"', id="horizontal"),
    pytest.param(lambda vm: vm.set_style("A1", alignment={"vertical": "Center"}), ValueError,
                 r'^alignment\["vertical"\] must be one of top, .*got "Center"', id="vertical"),
    pytest.param(lambda vm: vm.set_style("A1", alignment={"wrap": True}), ValueError, "^alignment has no key 'wrap'",
                 id="alignment-key"),
    pytest.param(lambda vm: vm.set_style("A1", protection={"lock": True}), ValueError,
                 "^protection has no key 'lock'", id="protection-key"),
    pytest.param(lambda vm: vm.set_style("A1", named_style="Heading 9"), ValueError,
                 "^named_style 'Heading 9' is not a named style of this workbook", id="named-style"),
    pytest.param(lambda vm: vm.set_row_style(2, named_style="normal"), ValueError, "^named_style 'normal' is not",
                 id="row-named-style"),
    pytest.param(lambda vm: vm.set_column_style(2, font={"bold": True}, named_style=""), ValueError,
                 "^named_style '' is not", id="column-named-style"),
    # Rows and columns off the grid.
    *[pytest.param(call, ValueError, message, id=name) for name, call, message in [
        ("get_cell-row0", lambda vm: vm.get_cell(0, 1), "^row must be between 1 and 1_048_576, got 0$"),
        ("get_cell-col", lambda vm: vm.get_cell(1, 16_385), "^col must be between 1 and 16_384, got 16385$"),
        ("set_cell-row", lambda vm: vm.set_cell(1_048_577, 1, 1), "^row must be between 1 and 1_048_576"),
        ("set_cell-col0", lambda vm: vm.set_cell(1, 0, 1), "^col must be between 1 and 16_384"),
        ("set_cell_formula", lambda vm: vm.set_cell_formula(0, 1, "=1"), "^row must be between"),
        ("set_cell_formula_batch", lambda vm: vm.set_cell_formula_batch({(5, 5): "=1", (1, 16_385): "=1"}),
         "^formulas: col must be between 1 and 16_384"),
        ("get_cell_number_format", lambda vm: vm.get_cell_number_format(1, 0), "^col must be between"),
        ("row_height", lambda vm: vm.row_height(1_048_577), "^row must be between"),
        ("column_width", lambda vm: vm.column_width(0), "^col must be between"),
        ("iter_rows", lambda vm: vm.iter_rows(max_row=1_048_577), "^max_row must be between"),
        ("iter_cols", lambda vm: vm.iter_cols(min_col=0), "^min_col must be between"),
        ("get_range", lambda vm: vm.get_range("A1048577"), "^range exceeds sheet bounds"),
        ("set_range", lambda vm: vm.set_range("XFD1:XFE1", [[1, 2]]), "^range exceeds sheet bounds"),
        ("set_style", lambda vm: vm.set_style("A1:A1048577", font={}), "^range exceeds sheet bounds"),
        ("set_number_format", lambda vm: vm.set_number_format("XFE1", "0"), "^range exceeds sheet bounds"),
        ("copy_style", lambda vm: vm.copy_style("A1", "A1048577"), "^range exceeds sheet bounds"),
        ("add_data_validation", lambda vm: vm.add_data_validation("A1 XFE2", "whole"), "^sqref area exceeds sheet bounds"),
        ("add_autofilter", lambda vm: vm.add_autofilter("A1:XFE2"), "^range exceeds sheet bounds"),
        ("merge_cells", lambda vm: vm.merge_cells("A1048576:A1048577"), "^range exceeds sheet bounds"),
        ("sort_range", lambda vm: vm.sort_range("A1:B1048577", 1), "^range exceeds sheet bounds"),
        ("move_range", lambda vm: vm.move_range("A1:C3", rows=-1), "^move destination is out of bounds"),
        ("edit_table", lambda vm: vm.edit_table("Data", ref="A1:C1048577"), "^range exceeds sheet bounds"),
        ("set_row_hidden", lambda vm: vm.set_row_hidden(0), "^row must be between 1 and 1_048_576"),
        ("set_column_style", lambda vm: vm.set_column_style(16_385, font={}), "^col must be between 1 and 16_384"),
        ("insert_rows", lambda vm: vm.insert_rows(0), "^idx and amount must be between 1 and 1_048_576"),
        ("delete_cols", lambda vm: vm.delete_cols(16_385), "^idx and amount must be between 1 and 16_384"),
    ]],
    # Numbers no file can hold.
    pytest.param(lambda vm: vm.set_cell(1, 1, NAN), ValueError,
                 "^value: NaN is not a cell value; write None for an empty cell$", id="set_cell-nan"),
    pytest.param(lambda vm: vm.set_cell(5, 5, -INF), ValueError, "^value: NaN and infinity cannot be stored",
                 id="set_cell-inf"),
    pytest.param(lambda vm: vm.set_range("A1:B2", [[1, 2], [3, INF]]), ValueError,
                 r"^values\[1\]\[1\]: NaN and infinity", id="set_range-inf"),
    pytest.param(lambda vm: vm.append_row([1, NAN]), ValueError, r"^values\[1\]: NaN", id="append_row-nan"),
    # Days before the calendar's first, serial 0, which get_cell gives as 1899-12-31.
    pytest.param(lambda vm: vm.set_cell(1, 1, datetime.date(1, 1, 1)), ValueError,
                 r"^value: a date before 1899-12-31 \(serial 0\) cannot be stored in a cell", id="set_cell-date-1"),
    pytest.param(lambda vm: vm.set_cell(1, 1, datetime.date(1899, 12, 30)), ValueError, "^value: a date before",
                 id="set_cell-day-before-serial-0"),
    pytest.param(lambda vm: vm.set_range("A1:B1", [[1, datetime.datetime(1899, 12, 30, 23, 59)]]), ValueError,
                 r"^values\[0\]\[1\]: a date before", id="set_range-datetime"),
    pytest.param(lambda vm: vm.append_row([datetime.date(1800, 6, 1)]), ValueError, r"^values\[0\]: a date before",
                 id="append_row-date"),
    # Texts longer than a cell holds, counted as Excel counts (a character past U+FFFF is two).
    pytest.param(lambda vm: vm.set_cell(1, 1, "x" * 32_768), ValueError,
                 "^value: a text of 32768 characters is longer than the 32767 a cell holds", id="set_cell-long-text"),
    pytest.param(lambda vm: vm.set_range("A1:B1", [[1, "\U0001F600" * 16_384]]), ValueError,
                 r"^values\[0\]\[1\]: a text of 32768 characters", id="set_range-long-text"),
    pytest.param(lambda vm: vm.append_row(["é" * 32_768]), ValueError, r"^values\[0\]: a text of 32768", id="append_row-long-text"),
    # pandas' and NumPy's missing values are no empty cell: None is.
    pytest.param(lambda vm: vm.set_cell(1, 1, pandas.NaT), ValueError,
                 "^value: pandas.NaT is not a cell value; write None for an empty cell", id="set_cell-NaT"),
    pytest.param(lambda vm: vm.set_range("A1:B1", [[pandas.NA, 1]]), ValueError,
                 r"^values\[0\]\[0\]: pandas.NA is not a cell value; write None", id="set_range-NA"),
    pytest.param(lambda vm: vm.append_row([1, numpy.datetime64("NaT")]), ValueError,
                 r"^values\[1\]: numpy.datetime64\('NaT'\) is not a cell value", id="append_row-numpy-NaT"),
    # Formulas beyond what Excel takes typed into a cell.
    pytest.param(lambda vm: vm.set_cell_formula(1, 1, "=" + "1+" * 4096), ValueError,
                 "^formula is 8193 characters long, more than the 8192 Excel takes$", id="formula-length"),
    pytest.param(lambda vm: vm.set_cell_formula(1, 1, "=" + "ABS(" * 65 + "1" + ")" * 65), ValueError,
                 "^formula nests functions 65 levels deep, more than the 64 Excel takes$", id="formula-nesting"),
    pytest.param(lambda vm: vm.set_cell_formula_batch({(1, 1): "=SUM(" + ",".join(["1"] * 256) + ")"}), ValueError,
                 "^function SUM is given 256 arguments, more than the 255 Excel takes$", id="batch-arguments"),
    # A text is not a row.
    pytest.param(lambda vm: vm.append_row("abc"), TypeError, "^values must be an iterable of cell values, not str$",
                 id="append_row-text"),
    pytest.param(lambda vm: vm.set_range("A1:C1", ["abc"]), TypeError, r"^values\[0\] must be an iterable",
                 id="set_range-text-row"),
    pytest.param(lambda vm: vm.set_range("A1:C1", b"abc"), TypeError, "^values must be an iterable of rows, not bytes",
                 id="set_range-bytes"),
]


@pytest.mark.parametrize(("call", "error", "message"), CASES)
def test_a_refused_argument_names_itself_and_changes_nothing(book, tmp_path, call, error, message):
    before = state(book, tmp_path / "before.xlsx")
    with pytest.raises(error, match=message):
        call(book)
    assert state(book, tmp_path / "after.xlsx") == before


@pytest.mark.parametrize("value", [NAN, pandas.NaT, "x" * 32_768])
def test_a_refused_cell_value_is_named_once(value):
    # The message names the value's place; no note after it names the argument again.
    with pytest.raises(ValueError) as info:
        vantrel.Vm().set_cell(1, 1, value)
    assert str(info.value).startswith("value: ")
    assert getattr(info.value, "__notes__", []) == []


def test_the_styles_part_knows_every_accepted_choice(tmp_path):
    vm = vantrel.Vm()
    sides = ["none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair", "mediumDashed", "dashDot",
             "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"]
    for col, side in enumerate(sides, start=1):
        vm.set_style(f"{openpyxl.utils.get_column_letter(col)}1", border={"left": {"style": side}})
    horizontal = ["general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"]
    for col, value in enumerate(horizontal, start=1):
        vm.set_style(f"{openpyxl.utils.get_column_letter(col)}2", alignment={"horizontal": value})
    for col, value in enumerate(["top", "center", "bottom", "justify", "distributed"], start=1):
        vm.set_style(f"{openpyxl.utils.get_column_letter(col)}3", alignment={"vertical": value})
    vm.set_style("A4", named_style="Normal")
    vm.save_workbook(tmp_path / "styles.xlsx")
    sheet = openpyxl.load_workbook(tmp_path / "styles.xlsx").active
    assert [sheet.cell(1, col).border.left.style for col in range(2, len(sides) + 1)] == sides[1:]
    assert [sheet.cell(2, col).alignment.horizontal for col in range(1, 9)] == horizontal


@pytest.mark.parametrize("mode", ["Error", "raise", "", "skip "])
def test_on_msgbox_takes_only_its_two_values(tmp_path, mode):
    message = f"^on_msgbox must be \"skip\" or \"error\", got '{mode}'$"
    with pytest.raises(ValueError, match=message):
        vantrel.Vm(on_msgbox=mode)
    with pytest.raises(ValueError, match=message):
        vantrel.run_macro("Sub m()\nEnd Sub", "m", on_msgbox=mode)
    vantrel.Vm().save_workbook(tmp_path / "b.xlsx")
    with pytest.raises(ValueError, match=message):
        vantrel.load_workbook(tmp_path / "b.xlsx", on_msgbox=mode)
    assert vantrel.run_macro('Sub m()\nMsgBox "hi"\nRange("A1").Value = 1\nEnd Sub', "m", on_msgbox="skip") == {(1, 1): 1}


def test_vba_names_no_sheet_excel_refuses():
    # Worksheets(...) names an existing sheet only: a name Excel refuses is no sheet's (error 9), never a
    # new sheet.
    vm = vantrel.Vm()
    vm.run('Sub m()\nOn Error Resume Next\nWorksheets("a:b").Range("A1").Value = 1\n'
           'Range("A1").Value = Err.Number\nEnd Sub', "m")
    assert vm.get_cell(1, 1) == 9
    assert vm.sheet_names() == ["sheet1"]
    with pytest.raises(RuntimeError, match="^Subscript out of range$"):
        vm.run('Sub m()\nWith Worksheets("Hi[1]")\n.Range("A1").Value = 1\nEnd With\nEnd Sub', "m")
    assert vm.sheet_names() == ["sheet1"]


def test_names_excel_accepts_still_pass(tmp_path):
    vm = vantrel.Vm()
    vm.set_sheet("Q1 2024 (draft) – ünïcode")
    vm.copy_sheet("sheet1", "x" * 31)
    vm.rename_sheet("sheet1", "Histories")
    vm.set_range("A1:B2", [["k", "v"], [1, 2]], sheet="Histories")
    vm.create_table("A1:B2", sheet="Histories", name="_Sales.2024", display_name="Übersicht")
    vm.set_range("D1:E2", [["k", "v"], [1, 2]], sheet="Histories")
    vm.create_table("D1:E2", sheet="Histories", name="\\back", display_name="RC1x")
    vm.save_workbook(tmp_path / "names.xlsx")
    book = openpyxl.load_workbook(tmp_path / "names.xlsx")
    assert book.sheetnames == ["Histories", "Q1 2024 (draft) – ünïcode", "x" * 31]
    assert sorted(table.displayName for table in book["Histories"].tables.values()) == ["RC1x", "Übersicht"]


# Paths: str, bytes, os.PathLike, and a name the file system holds in another encoding than UTF-8.
PATH_FORMS = {
    "str": str,
    "path": pathlib.Path,
    "bytes": os.fsencode,
    "pathlike": lambda p: type("Custom", (), {"__fspath__": lambda self: str(p)})(),
}


@pytest.mark.parametrize("form", list(PATH_FORMS))
@pytest.mark.parametrize("name", [b"plain.xlsx", b"caf\xe9 \xff.xlsx"], ids=["utf8", "latin1"])
def test_paths_round_trip_a_workbook_and_a_stream(tmp_path, form, name):
    raw = os.path.join(os.fsencode(tmp_path), name)
    # A name that is no UTF-8 reaches Python as os.listdir gives it: a str with surrogate escapes.
    path = PATH_FORMS[form](os.fsdecode(raw))
    vm = vantrel.Vm()
    vm.set_range("A1:B2", [["k", 1], ["v", 2.5]])
    vm.save_workbook(path)
    assert name in os.listdir(os.fsencode(tmp_path))
    again = vantrel.load_workbook(path)
    assert again.cells() == vm.cells()
    assert list(vantrel.open_stream(path)) == [["k", 1], ["v", 2.5]]
    with vantrel.create_stream(path) as writer:
        writer.append(["streamed", 2.5])
    assert vantrel.load_workbook(path).cells() == {(1, 1): "streamed", (1, 2): 2.5}
    assert os.listdir(os.fsencode(tmp_path)) == [name]


@pytest.mark.parametrize(("call", "message"), [
    (lambda: vantrel.load_workbook(12), "expected str, bytes or os.PathLike object, not int"),
    (lambda: vantrel.open_stream(None), "expected str, bytes or os.PathLike object, not NoneType"),
    (lambda: vantrel.Vm().save_workbook(["a.xlsx"]), "expected str, bytes or os.PathLike object, not list"),
    (lambda: vantrel.create_stream(3.5), "expected str, bytes or os.PathLike object, not float"),
])
def test_a_path_of_another_type_is_a_type_error(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_open_stream_of_a_missing_sheet_is_a_value_error(tmp_path):
    vantrel.Vm().save_workbook(tmp_path / "b.xlsx")
    with pytest.raises(ValueError, match="^Sheet 'Nope' not found$"):
        vantrel.open_stream(tmp_path / "b.xlsx", sheet="Nope")
    with pytest.raises(OSError):
        vantrel.open_stream(tmp_path / "missing.xlsx", sheet="Nope")


def test_stream_writer_refuses_a_text_as_a_row(tmp_path):
    with pytest.raises(TypeError, match="^values must be an iterable of cell values, not str$"):
        with vantrel.create_stream(tmp_path / "s.xlsx") as writer:
            writer.append("abc")
    assert not (tmp_path / "s.xlsx").exists()


def test_a_recalculate_failure_names_its_cell():
    vm = vantrel.Vm()
    vm.set_sheet("My Data")
    vm.set_cell(1, 1, "A2")
    vm.set_cell_formula(7, 2, "=INDIRECT(A1)+1")
    vm.set_cell(1, 1, "x!A1")  # B7 now reads another sheet, which goes beyond the Limits
    with pytest.raises(RuntimeError, match=r"^'My Data'!B7: cross-sheet formula evaluation is not supported yet$"):
        vm.recalculate()


def test_a_vm_busy_in_another_thread_says_so(tmp_path):
    vm = vantrel.Vm()
    vm.set_range("A1:A200000", [[r] for r in range(200_000)])
    seen = []
    saver = threading.Thread(target=lambda: [vm.save_workbook(tmp_path / f"{i}.xlsx") for i in range(3)])
    saver.start()
    while saver.is_alive():
        try:
            vm.set_cell(1, 2, 1)
        except RuntimeError as error:
            seen.append(str(error))
        time.sleep(0.001)  # a spinning caller would take the core the saves need
    saver.join()
    assert seen and set(seen) == {"this Vm is in use by another thread"}


# Dates: a datetime.date whatever the serial, and set_cell takes back what get_cell gives.
@pytest.mark.parametrize(("formula", "expected"), [
    ("=DATE(1900,1,0)", datetime.date(1899, 12, 31)),
    ("=DATE(1900,1,1)", datetime.date(1900, 1, 1)),
    ("=DATE(1900,2,28)", datetime.date(1900, 2, 28)),
    ("=DATE(1900,2,29)", datetime.date(1900, 3, 1)),  # the day the 1900 system counts and the calendar lacks
    ("=DATE(1900,3,1)", datetime.date(1900, 3, 1)),
    ("=DATE(9999,12,31)", datetime.date(9999, 12, 31)),
])
def test_a_date_result_is_a_date_that_set_cell_takes_back(formula, expected):
    vm = vantrel.Vm()
    vm.set_cell_formula(1, 1, formula)
    value = vm.get_cell(1, 1)
    assert type(value) is datetime.date and value == expected
    vm.set_cell(2, 1, value)
    assert vm.get_cell(2, 1) == expected
    vm.set_cell_formula(3, 1, "=A2*1")  # the serial it stored
    assert vm.get_cell(3, 1) == (expected - datetime.date(1899, 12, 31)).days + (expected >= datetime.date(1900, 3, 1))


def test_set_cell_takes_dates_and_datetimes():
    vm = vantrel.Vm()
    vm.set_cell(1, 1, datetime.date(2024, 2, 29))
    vm.set_cell(2, 1, datetime.datetime(2024, 2, 29))
    vm.set_cell(3, 1, datetime.datetime(2024, 2, 29, 18))
    assert vm.get_range("A1:A3") == [[datetime.date(2024, 2, 29)], [datetime.date(2024, 2, 29)], [45351.75]]
    vm.set_cell_formula(4, 1, "=A1*1")
    assert vm.get_cell(4, 1) == 45351
    for value in list(vm.cells().values()):  # every value get_cell gives goes back in
        vm.set_cell(9, 9, value)


def test_the_stream_reader_gives_dates_as_load_workbook_does(tmp_path):
    path = tmp_path / "dates.xlsx"
    with zipfile.ZipFile(path, "w") as package:
        package.writestr("[Content_Types].xml", CONTENT_TYPES)
        package.writestr("_rels/.rels", ROOT_RELS)
        package.writestr("xl/workbook.xml", WORKBOOK)
        package.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        package.writestr("xl/worksheets/sheet1.xml", SHEET)
    loaded = vantrel.load_workbook(path).get_range("A1:C1")
    assert loaded == [[datetime.date(2024, 1, 31), datetime.date(1900, 1, 1), 45322.75]]
    assert list(vantrel.open_stream(path)) == loaded


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="xl/workbook.xml"/></Relationships>')
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<sheets><sheet name="Dates" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
    'Target="worksheets/sheet1.xml"/></Relationships>')
SHEET = (
    '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<sheetData><row r="1"><c r="A1" t="d"><v>2024-01-31</v></c><c r="B1" t="d"><v>1900-01-01</v></c>'
    '<c r="C1" t="d"><v>2024-01-31T18:00:00</v></c></row></sheetData></worksheet>')
