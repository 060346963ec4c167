"""Vm.save_workbook to .xlsx: what openpyxl reads back, the archive's entries, and failures as OSError."""
import math
import os
import zipfile
from xml.sax.saxutils import escape as xml_escape

import openpyxl
import pytest

import vantrel
from vantrel import ExcelError, Vm, load_workbook


def save(vm, folder, name="book.xlsx"):
    path = str(folder / name)
    vm.save_workbook(path)
    return path


def test_values_and_formulas_read_back(tmp_path):
    vm = Vm()
    vm.set_range("A1:F1", [[1, -2.5, "text", True, ExcelError("#DIV/0!"), None]])
    vm.set_cell(2, 1, 10**15)
    vm.set_cell(2, 2, 1e-7)
    vm.set_cell(2, 3, "")
    vm.set_cell_formula(3, 1, "=A1+1")
    vm.set_cell_formula(3, 2, '="a"&"b"')
    vm.set_cell_formula(3, 3, "=1/0")
    ws = openpyxl.load_workbook(save(vm, tmp_path)).active
    assert [c.value for c in ws[1]] == [1, -2.5, "text", True, "#DIV/0!"]
    assert ws["A2"].value == 10**15 and ws["B2"].value == 1e-7
    assert [ws["A3"].value, ws["B3"].value, ws["C3"].value] == ["=A1+1", '="a"&"b"', "=1/0"]
    cached = openpyxl.load_workbook(str(tmp_path / "book.xlsx"), data_only=True).active
    assert [c.value for c in cached[3]][:3] == [2, "ab", "#DIV/0!"]


def test_sheets_order_names_merges_and_hidden(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, "first")
    vm.set_sheet("Data & More")
    vm.set_range("A1:B2", [[1, 2], [3, 4]])
    vm.merge_cells("A1:B1")
    vm.merge_cells("C3:D5")
    vm.set_row_hidden(2)
    vm.set_row_hidden(7)
    vm.set_column_hidden(3)
    vm.set_sheet("Front", 0)
    vm.set_sheet("data & more")
    wb = openpyxl.load_workbook(save(vm, tmp_path))
    assert wb.sheetnames == ["Front", "sheet1", "Data & More"]
    assert wb.active.title == "Data & More"
    ws = wb["Data & More"]
    assert sorted(str(r) for r in ws.merged_cells.ranges) == ["A1:B1", "C3:D5"]
    assert [r for r in range(1, 9) if ws.row_dimensions[r].hidden] == [2, 7]
    assert ws.column_dimensions["C"].hidden and not ws.column_dimensions["B"].hidden
    assert wb["sheet1"]["A1"].value == "first"


def test_shared_strings_deduplicated_in_workbook_order(tmp_path):
    vm = Vm()
    vm.set_range("A1:B2", [["y", "x"], ["x", "y"]])
    vm.set_sheet("two")
    vm.set_cell(1, 1, "x")
    vm.set_cell(5, 5, "z")
    with zipfile.ZipFile(save(vm, tmp_path)) as z:
        strings = z.read("xl/sharedStrings.xml").decode()
    assert 'count="3" uniqueCount="3"' in strings
    assert strings.index("<t>y</t>") < strings.index("<t>x</t>") < strings.index("<t>z</t>")


def test_special_numbers_and_control_characters(tmp_path):
    vm = Vm()
    with pytest.raises(ValueError, match="NaN is not a cell value; write None for an empty cell"):
        vm.set_range("A1:C1", [[math.nan, math.inf, -math.inf]])
    with pytest.raises(ValueError, match="NaN and infinity cannot be stored in a cell"):
        vm.set_range("A1:B1", [[math.inf, -math.inf]])
    vm.set_cell(2, 1, "bell\x07 cr\r tab\t lf\n _x0041_")
    path = save(vm, tmp_path)
    with zipfile.ZipFile(path) as z:
        strings = z.read("xl/sharedStrings.xml").decode()
    assert "<t>bell_x0007_ cr_x000D_ tab\t lf\n _x005F_x0041_</t>" in strings


@pytest.mark.parametrize(
    "formula, value, stored",
    [
        ('=LEN("a\rb")', 3, 'LEN("a_x000D_b")'),
        ('="bell\x07"&"|"', "bell\x07|", '"bell_x0007_"&"|"'),
        ('=LEN("_x000D_")', 7, 'LEN("_x005F_x000D_")'),
        ('="_x005F_ _xABCD_ _x12_"', "_x005F_ _xABCD_ _x12_", '"_x005F_x005F_ _x005F_xABCD_ _x12_"'),
        ('=LEN("a\nb")', 3, 'LEN("a\nb")'),
    ],
)
def test_formula_texts_read_back_as_written(tmp_path, formula, value, stored):
    """Characters XML cannot carry are escaped in a formula as in a cell text, and read back decoded, so a
    formula saved and loaded again is the formula it was."""
    element = "<f>" + xml_escape(stored, {'"': "&quot;"}) + "</f>"
    vm = Vm()
    vm.set_cell_formula(1, 1, formula)
    first = save(vm, tmp_path, "first.xlsx")
    with zipfile.ZipFile(first) as z:
        assert element in z.read("xl/worksheets/sheet1.xml").decode()
    back = load_workbook(first)
    back.recalculate()
    assert back.get_cell(1, 1) == value
    second = save(back, tmp_path, "second.xlsx")
    with zipfile.ZipFile(second) as z:
        assert element in z.read("xl/worksheets/sheet1.xml").decode()


def test_archive_entries(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_sheet("b")
    with zipfile.ZipFile(save(vm, tmp_path)) as z:
        infos = z.infolist()
        assert z.testzip() is None
    assert [i.filename for i in infos] == [
        "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
        "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml", "xl/styles.xml",
        "docProps/app.xml", "docProps/core.xml"]
    for info in infos:
        assert info.compress_type == zipfile.ZIP_DEFLATED
        assert info.date_time == (1980, 1, 1, 0, 0, 0)
        assert info.external_attr >> 16 == 0o100644
        assert info.extra == b""


def test_large_sheet_round_trip(tmp_path):
    # Big enough for the sheet to be compressed in pieces on several threads.
    vm = Vm()
    rows = [[r, r * 0.5, f"item {r % 97}", r % 2 == 0] for r in range(1, 40001)]
    vm.set_range("A1:D40000", rows)
    path = save(vm, tmp_path)
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
        assert z.getinfo("xl/worksheets/sheet1.xml").file_size > 2 << 20
    ws = openpyxl.load_workbook(path, read_only=True).active
    assert [list(r) for r in ws.iter_rows(values_only=True)] == rows


@pytest.mark.parametrize("name", ["book.XLSM", "book.xlsm"])
def test_macro_enabled_type_by_extension(tmp_path, name):
    vm = Vm()
    with zipfile.ZipFile(save(vm, tmp_path, name)) as z:
        assert "application/vnd.ms-excel.sheet.macroEnabled.main+xml" in z.read("[Content_Types].xml").decode()


@pytest.mark.parametrize("name", ["x.csv", "x.xls", "x.txt", "book", "book.xlsx.bak"])
def test_an_extension_no_workbook_format_has_is_refused_as_load_workbook_refuses_it(tmp_path, name):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    path = str(tmp_path / name)
    with pytest.raises(OSError) as info:
        vm.save_workbook(path)
    assert str(info.value) == f"unsupported file format: {path}"
    with pytest.raises(OSError) as info:
        vantrel.create_stream(path)
    assert str(info.value) == f"unsupported file format: {path}"
    assert os.listdir(tmp_path) == []


def test_no_cell_outside_the_grid_reaches_a_save(tmp_path):
    vm = Vm()
    for row, col in ((0, 3), (1_048_577, 1), (1, 16_385)):
        with pytest.raises(ValueError, match="must be between 1 and"):
            vm.set_cell(row, col, 5)
    vm.set_cell(1_048_576, 16_384, "far")
    path = save(vm, tmp_path)
    assert openpyxl.load_workbook(path).active.cell(1_048_576, 16_384).value == "far"


@pytest.mark.parametrize("name", ["a\x01b", "bell\x07", "esc\x1b", "\ufffe", "x\uffff"])
def test_sheet_name_xml_cannot_carry_fails_before_writing(tmp_path, name):
    vm = Vm()
    vm.set_sheet(name)
    vm.set_cell(1, 1, 1)
    for target in ("book.xlsx", "book.ods"):
        with pytest.raises(OSError) as info:
            vm.save_workbook(str(tmp_path / target))
        assert str(info.value) == f"cannot save sheet '{name}': its name holds a character XML cannot carry"
    assert os.listdir(tmp_path) == []


def test_file_system_failures_are_oserror(tmp_path):
    vm = Vm()
    with pytest.raises(OSError, match="No such file or directory"):
        vm.save_workbook(str(tmp_path / "missing" / "book.xlsx"))
    (tmp_path / "folder.xlsx").mkdir()
    with pytest.raises(OSError):
        vm.save_workbook(str(tmp_path / "folder.xlsx"))
    with pytest.raises(TypeError):
        vm.save_workbook(1)
    # A NUL would cut the path short: another file than the one named.
    with pytest.raises(ValueError, match="embedded null byte"):
        vm.save_workbook(str(tmp_path / "book.xlsx\0.ods"))
    assert os.listdir(tmp_path) == ["folder.xlsx"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root may write any file")
def test_read_only_target_is_refused(tmp_path):
    path = save(Vm(), tmp_path)
    os.chmod(path, 0o444)
    before = open(path, "rb").read()
    with pytest.raises(OSError, match="Permission denied"):
        Vm().save_workbook(path)
    assert open(path, "rb").read() == before


def test_saving_changes_nothing_and_overwrites(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, "v")
    path = save(vm, tmp_path)
    vm.set_cell(1, 1, "w")
    vm.save_workbook(path)
    assert openpyxl.load_workbook(path).active["A1"].value == "w"
    assert vm.cells() == {(1, 1): "w"} and vm.sheet_names() == ["sheet1"]


@pytest.mark.parametrize("name", ["book.xlsx", "book.ods"])
def test_target_that_is_not_a_regular_file_is_refused(tmp_path, name):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    fifo = tmp_path / "pipe" / name
    fifo.parent.mkdir()
    os.mkfifo(fifo)
    folder = tmp_path / "folder" / name
    folder.mkdir(parents=True)
    link = tmp_path / "link" / name
    link.parent.mkdir()
    link.symlink_to(fifo)
    for target in (fifo, folder, link):
        with pytest.raises(OSError) as info:
            vm.save_workbook(str(target))
        assert str(info.value) == f"cannot save to '{target}': it is not a regular file"
        assert os.listdir(target.parent) == [name]
    assert fifo.is_fifo() and link.is_symlink() and folder.is_dir()
    # A link to a regular file is written through, and stays a link.
    regular = tmp_path / "regular" / name
    regular.parent.mkdir()
    regular.write_bytes(b"old")
    link.unlink()
    link.symlink_to(regular)
    vm.save_workbook(str(link))
    assert link.is_symlink() and load_workbook(str(regular)).cells() == {(1, 1): 1}


def test_cell_holding_a_record_fails_the_save(tmp_path):
    # An array written to one cell leaves its first element there; a record stays whole.
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.run("Type Pt\nX As Double\nEnd Type\nSub Main()\nDim p As Pt\nCells(2, 3).Value = p\nEnd Sub\n", "Main")
    for name in ("book.xlsx", "book.ods"):
        with pytest.raises(OSError) as info:
            vm.save_workbook(str(tmp_path / name))
        assert str(info.value) == (
            "cannot save sheet 'sheet1': cell (row 2, column 3) holds an array or record, which no cell of the "
            "file can hold"
        )
    assert os.listdir(tmp_path) == []
    vm.set_cell(2, 3, None)
    vm.save_workbook(str(tmp_path / "book.ods"))


def test_a_package_the_reader_would_refuse_is_not_saved(tmp_path):
    """Loading reads at most 10,000 entries, so a save that would write more fails first."""
    vm = Vm()
    # 9,992 sheets with the six regenerated parts and the two document properties: 10,000 entries.
    for i in range(2, 9993):
        vm.set_sheet(f"s{i}")
    path = save(vm, tmp_path)
    with zipfile.ZipFile(path) as z:
        assert len(z.namelist()) == 10_000
    assert len(load_workbook(path).sheet_names()) == 9_992
    vm.set_sheet("one more")
    target = tmp_path / "more.xlsx"
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(target))
    assert str(info.value) == "too many parts to save: the package would have 10001 entries (maximum is 10000)"
    assert not target.exists()
