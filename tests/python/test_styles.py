"""Style and number-format edits: the arguments and their refusals, the records a save writes into
xl/styles.xml, the indexes the worksheets carry, what openpyxl and LibreOffice read back, and how pending
edits follow rows, columns and moved ranges."""
import datetime
import math
import os
import re
import shutil
import subprocess
import zipfile

import openpyxl
import pytest

from package_files import MAIN_NS, worksheet, write_xlsx
from vantrel import Vm, load_workbook

DEFAULT_STYLES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    f'<styleSheet xmlns="{MAIN_NS}">\n'
    "<fonts><font/></fonts>\n"
    '<fills><fill><patternFill/></fill><fill><patternFill patternType="gray125"/></fill></fills>\n'
    "<borders><border/></borders>\n"
    "<cellStyleXfs><xf/></cellStyleXfs>\n"
    "<cellXfs><xf/></cellXfs>\n"
    '<cellStyles><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>\n'
    "</styleSheet>\n"
)


def saved(vm, tmp_path, name="out.xlsx"):
    path = str(tmp_path / name)
    vm.save_workbook(path)
    return path


def part(path, name):
    with zipfile.ZipFile(path) as archive:
        return archive.read(name).decode()


def styles_of(vm, tmp_path):
    return part(saved(vm, tmp_path), "xl/styles.xml")


def children(styles, container, child):
    body = re.search(rf"<{container}\b[^>]*?(?:/>|>(.*?)</{container}>)", styles, re.S)
    if body is None or body.group(1) is None:
        return []
    return re.findall(rf"<{child}\b(?:[^>]*/>|.*?</{child}>)", body.group(1), re.S)


def cell_style(sheet_xml, ref):
    found = re.search(rf'<c r="{ref}"[^>]*?(?: s="(\d+)")?[^>]*?/?>', sheet_xml)
    assert found is not None, ref
    s = re.search(r' s="(\d+)"', found.group(0))
    return int(s.group(1)) if s else None


def sheet1(path):
    return part(path, "xl/worksheets/sheet1.xml")


def xf_of(path, ref):
    styles = part(path, "xl/styles.xml")
    return children(styles, "cellXfs", "xf")[cell_style(sheet1(path), ref)]


# ---- arguments --------------------------------------------------------------------------------------

REQUIRES = "{} requires at least one of font/fill/border/alignment/protection/named_style"
SIZE = 'font["size"] must be from 1 to 409, got {}'
NAME = 'font["name"] must be 1 to 31 characters long, got {}'
INDENT = 'alignment["indent"] must be from 0 to 250, got {}'
COLOR = "color must be a 6-digit RGB or 8-digit ARGB hex string, got {}"


@pytest.mark.parametrize(
    "call, kind, message",
    [
        (lambda vm: vm.set_style("A1"), ValueError, REQUIRES.format("set_style")),
        (lambda vm: vm.set_row_style(0), ValueError, REQUIRES.format("set_row_style")),
        (lambda vm: vm.set_column_style(1, font=None), ValueError, REQUIRES.format("set_column_style")),
        (lambda vm: vm.set_row_style(0, font={}), ValueError, "row must be between 1 and 1_048_576"),
        (lambda vm: vm.set_row_style(1_048_577, font={}), ValueError, "row must be between 1 and 1_048_576"),
        (lambda vm: vm.set_column_style(16_385, font={}), ValueError, "col must be between 1 and 16_384"),
        (lambda vm: vm.set_style("A0", font={}), ValueError, None),
        (lambda vm: vm.set_style("A1", font={}, sheet="nope"), ValueError, "Sheet 'nope' not found"),
        (lambda vm: vm.set_style("A1", font=[]), TypeError, "'list' object is not an instance of 'dict'"),
        (lambda vm: vm.set_style("A1", font={"bold": 1}), TypeError, '"bold" must be a bool'),
        (lambda vm: vm.set_style("A1", font={"italic": None}), TypeError, '"italic" must be a bool'),
        (lambda vm: vm.set_style("A1", font={"size": "11"}), TypeError, '"size" must be a number'),
        (lambda vm: vm.set_style("A1", font={"size": math.nan}), ValueError, '"size" must be a finite number, got nan'),
        (lambda vm: vm.set_style("A1", font={"size": -math.inf}), ValueError, '"size" must be a finite number, got -inf'),
        (lambda vm: vm.set_style("A1", font={"size": 10**400}), TypeError, '"size" must be a number'),
        (lambda vm: vm.set_style("A1", font={"name": 3}), TypeError, '"name" must be a string'),
        (lambda vm: vm.set_style("A1", font={"color": 0xFF0000}), TypeError, '"color" must be a string'),
        (lambda vm: vm.set_style("A1", font={"color": "#12345"}), ValueError, COLOR.format('"#12345"')),
        (lambda vm: vm.set_style("A1", font={"color": "GG0000"}), ValueError, COLOR.format('"GG0000"')),
        (lambda vm: vm.set_style("A1", font={"color": 'a"\\\n'}), ValueError, COLOR.format(r'"a\"\\\n"')),
        (lambda vm: vm.set_style("A1", fill={}), ValueError, "fill requires a 'color'"),
        (
            lambda vm: vm.set_style("A1", fill={"type": "gradient", "color": 5}),
            ValueError,
            'fill[\'type\'] "gradient" not supported -- only "solid" is implemented',
        ),
        (lambda vm: vm.set_style("A1", border={"left": "thin"}), TypeError, 'border["left"] must be a dict'),
        (lambda vm: vm.set_style("A1", border={"top": None}), TypeError, 'border["top"] must be a dict'),
        (lambda vm: vm.set_style("A1", border={"top": {"style": 1}}), TypeError, '"style" must be a string'),
        (lambda vm: vm.set_style("A1", alignment={"indent": -1}), TypeError, '"indent" must be a non-negative integer'),
        (lambda vm: vm.set_style("A1", alignment={"indent": 2.0}), TypeError, '"indent" must be a non-negative integer'),
        (lambda vm: vm.set_style("A1", alignment={"indent": 2**32}), TypeError, '"indent" must be a non-negative integer'),
        (lambda vm: vm.set_style("A1", alignment={"wrap_text": "yes"}), TypeError, '"wrap_text" must be a bool'),
        (lambda vm: vm.set_style("A1", protection={"locked": 0}), TypeError, '"locked" must be a bool'),
        # Numbers Excel refuses, which would make a file it repairs and openpyxl cannot open.
        (lambda vm: vm.set_style("A1", font={"size": 0.5}), ValueError, SIZE.format("0.5")),
        (lambda vm: vm.set_style("A1", font={"size": -1}), ValueError, SIZE.format("-1")),
        (lambda vm: vm.set_row_style(1, font={"size": 1000}), ValueError, SIZE.format("1000")),
        (lambda vm: vm.set_column_style(1, font={"size": 409.5}), ValueError, SIZE.format("409.5")),
        (lambda vm: vm.set_style("A1", font={"name": "x" * 300}), ValueError, NAME.format(300)),
        (lambda vm: vm.set_style("A1", font={"name": "\U0001F600" * 16}), ValueError, NAME.format(32)),
        (lambda vm: vm.set_row_style(2, font={"name": ""}), ValueError, NAME.format(0)),
        (lambda vm: vm.set_style("A1", alignment={"indent": 251}), ValueError, INDENT.format(251)),
        (lambda vm: vm.set_column_style(3, alignment={"indent": 256}), ValueError, INDENT.format(256)),
        (lambda vm: vm.set_style("A1", font={"bold": True}, alignment={"indent": 300}), ValueError, INDENT.format(300)),
        (lambda vm: vm.copy_style("A1:B1", "C1"), ValueError, "copy_style's source must be exactly one cell"),
        (lambda vm: vm.copy_style("A1", "C1", sheet="nope"), ValueError, "Sheet 'nope' not found"),
        (lambda vm: vm.set_number_format("A1", "0.00", sheet="nope"), ValueError, "Sheet 'nope' not found"),
        (lambda vm: vm.set_row_style(-1, font={}), OverflowError, None),
        (lambda vm: vm.get_cell_number_format(1.0, 1), TypeError, None),
    ],
)
def test_refused_arguments_change_nothing(tmp_path, call, kind, message):
    vm = Vm()
    with pytest.raises(kind) as raised:
        call(vm)
    if message is not None:
        assert str(raised.value) == message
    assert styles_of(vm, tmp_path) == DEFAULT_STYLES


# A rectangle edit stores an entry per cell: a whole sheet would be 1.7e10 of them.
@pytest.mark.parametrize(
    "call",
    [
        lambda vm: vm.set_style("A1:XFD1048576", font={"bold": True}),
        lambda vm: vm.set_number_format("A1:XFD1048576", "0.00"),
        lambda vm: vm.copy_style("A1", "A1:XFD1048576"),
    ],
)
def test_huge_rectangles_are_refused_before_anything_changes(tmp_path, call):
    vm = Vm()
    vm.set_style("B2", font={"italic": True})
    before = styles_of(vm, tmp_path)
    with pytest.raises(ValueError) as raised:
        call(vm)
    text = str(raised.value)
    assert "17179869184" in text and "set_row_style" in text and "set_column_style" in text
    assert styles_of(vm, tmp_path) == before
    assert vm.get_cell_number_format(1, 1) is None


def test_largest_rectangle_allowed_is_ten_million_cells():
    vm = Vm()
    with pytest.raises(ValueError, match="10000010 cells"):
        vm.set_number_format("A1:J1000001", "0")


@pytest.mark.parametrize(
    "font, expected",
    [
        ({"color": "00ff7f"}, '<color rgb="FF00FF7F"/>'),
        ({"color": "##80a0b0c0"}, '<color rgb="80A0B0C0"/>'),
        ({"size": 11}, '<sz val="11"/>'),
        ({"size": True}, '<sz val="1"/>'),
        ({"size": 10.5}, '<sz val="10.5"/>'),
        ({"size": 409}, '<sz val="409"/>'),
        ({"name": "N" * 31}, f'<name val="{"N" * 31}"/>'),
        ({"underline": True, "strike": False}, '<u val="single"/><strike val="0"/>'),
        ({"name": 'A&B "Sans"'}, '<name val="A&amp;B &quot;Sans&quot;"/>'),
        ({}, ""),
    ],
)
def test_font_fields_as_written(tmp_path, font, expected):
    vm = Vm()
    vm.set_style("A1", font=font)
    fonts = children(styles_of(vm, tmp_path), "fonts", "font")
    assert fonts[-1] == (f"<font>{expected}</font>" if expected else "<font/>")


def test_numpy_booleans_are_booleans(tmp_path):
    numpy = pytest.importorskip("numpy")
    vm = Vm()
    vm.set_style("A1", font={"bold": numpy.bool_(True)}, protection={"hidden": numpy.bool_(False)})
    path = saved(vm, tmp_path)
    assert children(part(path, "xl/styles.xml"), "fonts", "font")[1] == '<font><b val="1"/></font>'
    assert '<protection hidden="0"/>' in xf_of(path, "A1")


# ---- the records a save writes ----------------------------------------------------------------------


def test_unedited_saves_keep_the_styles_part_byte_for_byte(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    assert styles_of(vm, tmp_path) == DEFAULT_STYLES
    custom = DEFAULT_STYLES.replace("<fonts>", '<fonts   count="1" >')
    source = write_xlsx(tmp_path / "src.xlsx", [("S", worksheet('<row r="1"><c r="A1" s="0"><v>1</v></c></row>'))],
                        styles=custom)
    assert part(saved(load_workbook(source), tmp_path), "xl/styles.xml") == custom


def test_bold_on_the_default_text(tmp_path):
    vm = Vm()
    vm.set_style("B2", font={"bold": True})
    path = saved(vm, tmp_path)
    styles = part(path, "xl/styles.xml")
    assert '<fonts count="2"><font/><font><b val="1"/></font></fonts>' in styles
    assert '<cellXfs count="2"><xf/><xf fontId="1" applyFont="1"/></cellXfs>' in styles
    # The styled position holds no value, yet carries its format.
    assert '<c r="B2" s="1"/>' in sheet1(path)


def test_repeated_edits_accumulate(tmp_path):
    vm = Vm()
    vm.set_style("A1", font={"bold": True, "size": 14})
    vm.set_style("A1", fill={"color": "FF0000"})
    vm.set_style("A1", font={"bold": False})
    vm.set_style("A1", border={"left": {"style": "thin"}, "top": {"style": "thick"}})
    vm.set_style("A1", border={"left": {"color": "00FF00"}})
    vm.set_style("A1", alignment={"horizontal": "center"}, protection={"locked": False})
    vm.set_style("A1", alignment={"vertical": "top", "wrap_text": True, "indent": 2})
    path = saved(vm, tmp_path)
    styles = part(path, "xl/styles.xml")
    assert children(styles, "fonts", "font")[-1] == '<font><b val="0"/><sz val="14"/></font>'
    assert children(styles, "fills", "fill")[-1] == (
        '<fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/><bgColor indexed="64"/></patternFill></fill>'
    )
    # A side given again is replaced whole: the colour-only left side has lost its style.
    assert children(styles, "borders", "border")[-1] == (
        '<border><left><color rgb="FF00FF00"/></left><top style="thick"/></border>'
    )
    assert xf_of(path, "A1") == (
        '<xf fontId="1" applyFont="1" fillId="2" applyFill="1" borderId="1" applyBorder="1" applyAlignment="1" '
        'applyProtection="1"><alignment horizontal="center" vertical="top" wrapText="1" indent="2"/>'
        '<protection locked="0"/></xf>'
    )


def test_equal_edits_share_one_record(tmp_path):
    vm = Vm()
    vm.set_style("A1:J100", font={"bold": True})
    vm.set_style("Z1", font={"bold": True})
    vm.set_style("Z2", font={"bold": True}, fill={"color": "123456"})
    vm.set_style("Z3", fill={"color": "123456"}, font={"bold": True})
    path = saved(vm, tmp_path)
    styles = part(path, "xl/styles.xml")
    assert len(children(styles, "fonts", "font")) == 2
    assert len(children(styles, "cellXfs", "xf")) == 3
    indexes = {cell_style(sheet1(path), ref) for ref in ("A1", "J100", "Z1")}
    assert indexes == {1}
    assert cell_style(sheet1(path), "Z2") == cell_style(sheet1(path), "Z3") == 2


def test_named_styles(tmp_path):
    vm = Vm()
    vm.set_style("A1", named_style="Normal", font={"italic": True})
    vm.set_number_format("B1", "0.00")
    vm.set_style("B1", named_style="Normal")
    path = saved(vm, tmp_path)
    assert xf_of(path, "A1") == '<xf xfId="0" fontId="1" applyFont="1"/>'
    # The named style replaces the cell's record, number format included.
    assert xf_of(path, "B1") == '<xf xfId="0"/>'


@pytest.mark.parametrize("name", ["normal", "", "Missing"])
@pytest.mark.parametrize("method", ["cell", "row", "column"])
def test_unknown_named_style_is_refused_at_the_call(tmp_path, name, method):
    vm = Vm()
    with pytest.raises(ValueError) as raised:
        {"cell": lambda: vm.set_style("A1", named_style=name),
         "row": lambda: vm.set_row_style(2, named_style=name),
         "column": lambda: vm.set_column_style(2, named_style=name)}[method]()
    assert str(raised.value) == f"named_style '{name}' is not a named style of this workbook"
    assert styles_of(vm, tmp_path) == styles_of(Vm(), tmp_path)  # nothing was recorded


def test_empty_dicts_set_ids_and_flags_only(tmp_path):
    vm = Vm()
    vm.set_style("A1", font={}, border={}, alignment={}, protection={})
    path = saved(vm, tmp_path)
    assert xf_of(path, "A1") == (
        '<xf fontId="0" applyFont="1" borderId="0" applyBorder="1" applyAlignment="1" applyProtection="1">'
        "<alignment/><protection/></xf>"
    )
    # An empty side dict clears that side.
    vm.set_style("A2", border={"left": {}})
    assert children(styles_of(vm, tmp_path), "borders", "border")[-1] == "<border><left/></border>"


# A loaded file: custom formats 164 and 170, a bold font with a theme colour, and three cells sharing xf 1.
LOADED_STYLES = (
    f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet xmlns="{MAIN_NS}">'
    '<numFmts count="2"><numFmt numFmtId="164" formatCode="0.000"/><numFmt numFmtId="170" formatCode="0.00"/></numFmts>'
    '<fonts count="2"><font><sz val="11"/><color theme="1"/><name val="Calibri"/></font>'
    '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="2"><xf numFmtId="0" fontId="0"/><xf numFmtId="0" fontId="1"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" xfId="0"/><xf numFmtId="164" fontId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
    '<cellStyles count="2"><cellStyle name="Normal" xfId="0" builtinId="0"/><cellStyle name="Good" xfId="1"/></cellStyles>'
    "</styleSheet>"
)


@pytest.fixture
def loaded(tmp_path):
    rows = "".join(
        f'<row r="{r}"><c r="A{r}" s="1"><v>{r}</v></c><c r="B{r}" s="0"><v>{r}</v></c></row>' for r in (1, 2, 3)
    )
    path = write_xlsx(tmp_path / "src.xlsx", [("Data", worksheet(rows))], styles=LOADED_STYLES)
    return load_workbook(path)


def test_loaded_records_are_reused_and_untouched_cells_keep_their_index(tmp_path, loaded):
    loaded.set_style("A1", font={"bold": True, "color": "FF0000"})
    loaded.set_number_format("B1:B2", "0.00")
    loaded.set_number_format("B3", "#,##0.0000")
    loaded.set_number_format("A3", "m/d/yyyy")
    path = saved(loaded, tmp_path)
    styles = part(path, "xl/styles.xml")
    fonts = children(styles, "fonts", "font")
    # Only the named fields change: size, name and order stay; the theme colour is replaced.
    assert fonts[2] == '<font><sz val="11"/><color rgb="FFFF0000"/><name val="Calibri"/><b val="1"/></font>'
    assert '<numFmts count="3"><numFmt numFmtId="164" formatCode="0.000"/><numFmt numFmtId="170" formatCode="0.00"/>' \
           '<numFmt numFmtId="171" formatCode="#,##0.0000"/></numFmts>' in styles
    xfs = children(styles, "cellXfs", "xf")
    sheet = sheet1(path)
    assert xfs[cell_style(sheet, "A1")] == '<xf numFmtId="164" xfId="0" applyNumberFormat="1" fontId="2" applyFont="1"/>'
    # "0.00" is the file's own 170, even though the built-in table has it as 2; B1 and B2 share the record.
    assert xfs[cell_style(sheet, "B1")] == '<xf fontId="0" xfId="0" numFmtId="170"/>'
    assert cell_style(sheet, "B1") == cell_style(sheet, "B2")
    assert xfs[cell_style(sheet, "B3")] == '<xf fontId="0" xfId="0" numFmtId="171"/>'
    assert xfs[cell_style(sheet, "A3")] == '<xf fontId="0" xfId="0" applyNumberFormat="1" numFmtId="14"/>'
    # The records cells shared stay as they were, and so do the cells nobody edited.
    assert xfs[:2] == children(LOADED_STYLES, "cellXfs", "xf")
    assert cell_style(sheet, "A2") == 1
    assert loaded.get_cell_number_format(2, 1) == "0.000"


def test_named_style_of_a_loaded_file(tmp_path, loaded):
    loaded.set_style("B1", named_style="Good")
    loaded.set_row_style(5, named_style="Good", fill={"color": "00FF00"})
    path = saved(loaded, tmp_path)
    assert xf_of(path, "B1") == '<xf numFmtId="0" fontId="1" xfId="1"/>'
    assert re.search(r'<row r="5" s="(\d+)" customFormat="1"', sheet1(path))


@pytest.mark.parametrize(
    "codes, expected_ids, numfmts",
    [
        (["m/d/yyyy"], [14], None),
        (["M/D/YYYY"], [164], '<numFmts count="1"><numFmt numFmtId="164" formatCode="M/D/YYYY"/></numFmts><fonts'),
        (["0.00"], [2], None),
        (["General"], [0], None),
        (["a", "b", "a"], [164, 165, 164], '<numFmts count="2"><numFmt numFmtId="164" formatCode="a"/>'
                                            '<numFmt numFmtId="165" formatCode="b"/></numFmts>'),
        (['"x"<y>'], [164], '<numFmt numFmtId="164" formatCode="&quot;x&quot;&lt;y&gt;"/>'),
    ],
)
def test_number_format_ids_on_the_default_text(tmp_path, codes, expected_ids, numfmts):
    vm = Vm()
    for col, code in enumerate(codes, start=1):
        vm.set_number_format(f"{openpyxl.utils.get_column_letter(col)}1", code)
    path = saved(vm, tmp_path)
    styles = part(path, "xl/styles.xml")
    xfs = children(styles, "cellXfs", "xf")
    for col, expected in enumerate(expected_ids, start=1):
        assert xfs[cell_style(sheet1(path), f"{openpyxl.utils.get_column_letter(col)}1")] == f'<xf numFmtId="{expected}"/>'
    if numfmts is None:
        assert "numFmts" not in styles
    else:
        assert numfmts in styles


def test_new_format_ids_start_at_164_above_lower_custom_ids(tmp_path):
    styles = LOADED_STYLES.replace('numFmtId="164" formatCode="0.000"', 'numFmtId="100" formatCode="0.000"').replace(
        '<numFmt numFmtId="170" formatCode="0.00"/>', "").replace('<numFmts count="2">', '<numFmts count="1">')
    path = write_xlsx(tmp_path / "src.xlsx", [("S", worksheet())], styles=styles)
    vm = load_workbook(path)
    vm.set_number_format("A1", "0.0")
    assert '<numFmt numFmtId="164" formatCode="0.0"/></numFmts>' in styles_of(vm, tmp_path)


def test_get_cell_number_format_reads_the_active_sheet():
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("sheet1")
    vm.set_number_format("B2:C3", "0.00")
    vm.set_number_format("A1", "General")
    vm.set_number_format("D4", "0%", sheet="other")
    assert vm.get_cell_number_format(2, 2) == "0.00"
    assert vm.get_cell_number_format(3, 3) == "0.00"
    assert vm.get_cell_number_format(1, 1) == "General"
    assert vm.get_cell_number_format(4, 4) is None
    vm.set_sheet("Other")
    assert vm.get_cell_number_format(2, 2) is None
    assert vm.get_cell_number_format(4, 4) == "0%"


def test_number_format_and_style_on_one_cell_combine(tmp_path):
    vm = Vm()
    vm.set_style("A1", font={"bold": True})
    vm.set_number_format("A1", "0.0%")
    assert xf_of(saved(vm, tmp_path), "A1") == '<xf numFmtId="164" fontId="1" applyFont="1"/>'



def test_dates_take_the_short_date_format_where_theirs_has_none(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, datetime.date(2024, 3, 5))
    vm.set_cell_formula(2, 1, "=DATE(2020,1,2)")
    vm.set_style("A3", font={"bold": True})
    vm.set_cell(3, 1, datetime.date(2024, 3, 6))
    vm.set_number_format("A4", "yyyy-mm-dd")
    vm.set_cell(4, 1, datetime.date(2024, 3, 7))
    vm.set_cell(5, 1, 5)
    path = saved(vm, tmp_path)
    assert xf_of(path, "A1") == xf_of(path, "A2") == '<xf numFmtId="14" applyNumberFormat="1"/>'
    assert xf_of(path, "A3") == '<xf fontId="1" applyFont="1" numFmtId="14" applyNumberFormat="1"/>'
    assert xf_of(path, "A4") == '<xf numFmtId="164"/>'
    sheet = openpyxl.load_workbook(path).active
    assert [sheet.cell(row, 1).is_date for row in (1, 3, 4, 5)] == [True, True, True, False]
    assert sheet["A1"].value == datetime.datetime(2024, 3, 5)
    # A second save of the file writes the same styles.
    assert part(saved(load_workbook(path), tmp_path, "again.xlsx"), "xl/styles.xml") == part(path, "xl/styles.xml")


def test_dates_with_a_time_take_the_date_and_time_format(tmp_path):
    vm = Vm()
    noon = datetime.datetime(2024, 3, 5, 12, 30)
    vm.set_cell(1, 1, noon)
    vm.set_range("A2:B2", [[noon, datetime.datetime(2024, 3, 5)]])
    vm.append_row([noon])
    vm.set_style("A2", font={"bold": True})
    vm.set_number_format("A4", "hh:mm")  # a format the user chose stays
    vm.set_cell(5, 1, noon)
    vm.set_cell(5, 1, 45356 + 12.5 / 24)  # the same number given since is a number
    vm.insert_rows(1)  # the cells keep their look as they move
    assert vm.get_cell(2, 1) == 45356 + 12.5 / 24
    path = saved(vm, tmp_path)
    assert xf_of(path, "A2") == '<xf numFmtId="22" applyNumberFormat="1"/>'
    assert xf_of(path, "A3") == '<xf fontId="1" applyFont="1" numFmtId="22" applyNumberFormat="1"/>'
    assert xf_of(path, "B3") == '<xf numFmtId="14" applyNumberFormat="1"/>'
    assert cell_style(sheet1(path), "A6") is None
    sheet = openpyxl.load_workbook(path).active
    assert [sheet.cell(row, 1).value for row in (2, 3, 4)] == [noon] * 3
    assert sheet["A5"].number_format == "hh:mm" and sheet["A6"].value == 45356 + 12.5 / 24
    # Saved again, the file keeps its formats without marks of its own.
    assert part(saved(load_workbook(path), tmp_path, "again.xlsx"), "xl/styles.xml") == part(path, "xl/styles.xml")


def test_chosen_formats_and_loaded_formulas_keep_their_look(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, datetime.date(2024, 3, 5))
    vm.set_number_format("A1", "General")
    vm.set_cell_formula(2, 1, "=TODAY()")
    vm.set_cell(3, 1, 1)
    path = saved(vm, tmp_path)
    assert xf_of(path, "A1") == '<xf numFmtId="0"/>'
    assert xf_of(path, "A2") == '<xf numFmtId="14" applyNumberFormat="1"/>'
    # A formula of a loaded file keeps its General look when it gives a date, as a recalculation does.
    vm = load_workbook(path)
    vm.set_cell_formula(3, 1, "=TODAY()")
    vm.recalculate()
    assert cell_style(sheet1(saved(vm, tmp_path, "again.xlsx")), "A3") is None

# ---- copies, rows and columns -----------------------------------------------------------------------


def test_copy_style(tmp_path, loaded):
    loaded.set_style("B1", font={"italic": True})
    loaded.copy_style("A1", "C1:C2")    # A1 has the loaded format 1
    loaded.copy_style("B1", "A2")       # B1's own pending edit comes along
    loaded.copy_style("D9", "A3")       # a cell with no format: the default format, replacing A3's
    loaded.copy_style("A2", "B3")       # copies never chain: B3 takes A2's loaded format
    loaded.set_style("C2", font={"bold": True})  # the copy wins whatever the order
    loaded.copy_style("B1", "B2")
    loaded.copy_style("A1", "B2")       # a later source replaces an earlier one
    path = saved(loaded, tmp_path)
    sheet = sheet1(path)
    assert cell_style(sheet, "C1") == cell_style(sheet, "C2") == 1
    assert cell_style(sheet, "A2") == cell_style(sheet, "B1") == 2
    assert cell_style(sheet, "A3") == 0
    assert cell_style(sheet, "B3") == 1
    assert cell_style(sheet, "B2") == 1


def test_column_style_splits_loaded_spans(tmp_path):
    cols = '<cols><col min="1" max="5" width="9" style="1"/><col min="7" max="7" style="1"/></cols>'
    path = write_xlsx(tmp_path / "src.xlsx", [("S", worksheet(before=cols))], styles=LOADED_STYLES)
    vm = load_workbook(path)
    vm.set_column_style(3, font={"bold": True})
    vm.set_column_style(7, font={"bold": True})
    vm.set_column_style(8, font={"bold": True})
    vm.set_row_style(2, font={"bold": True})
    out = saved(vm, tmp_path)
    sheet = sheet1(out)
    xfs = children(part(out, "xl/styles.xml"), "cellXfs", "xf")
    # Rows come first: row 2 builds on format 0 and column 8 reuses its record; columns 3 and 7 build on
    # their loaded format 1.
    assert xfs[2:] == [
        '<xf numFmtId="0" xfId="0" fontId="2" applyFont="1"/>',
        '<xf numFmtId="164" xfId="0" applyNumberFormat="1" fontId="2" applyFont="1"/>',
    ]
    found = re.findall(r'<col min="(\d+)" max="(\d+)"[^>]*?style="(\d+)"', sheet)
    assert found == [("1", "2", "1"), ("3", "3", "3"), ("4", "5", "1"), ("7", "7", "3"), ("8", "8", "2")]
    assert '<row r="2" s="2" customFormat="1"' in sheet


def test_saving_twice_writes_the_same_and_keeps_the_edits(tmp_path):
    vm = Vm()
    vm.set_style("A1:C3", font={"bold": True}, alignment={"horizontal": "right"})
    vm.set_number_format("B2", "0.0")
    vm.set_row_style(4, protection={"hidden": True})
    first = saved(vm, tmp_path, "one.xlsx")
    second = saved(vm, tmp_path, "two.xlsx")
    for name in ("xl/styles.xml", "xl/worksheets/sheet1.xml"):
        assert part(first, name) == part(second, name)


def test_sheet_copy_and_removal_carry_the_edits(tmp_path):
    vm = Vm()
    vm.set_sheet("Second")
    vm.set_style("A1", font={"bold": True}, sheet="sheet1")
    vm.set_row_style(2, font={"bold": True}, sheet="sheet1")
    vm.copy_sheet("sheet1", "Copy")
    vm.delete_sheet("sheet1")
    path = saved(vm, tmp_path)
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Second", "Copy"]
    assert wb["Copy"]["A1"].font.b and wb["Copy"].row_dimensions[2].font.b
    assert not wb["Second"]["A1"].font.b


# ---- pending edits follow their rows and columns ----------------------------------------------------


def edited_vm():
    vm = Vm()
    vm.set_style("C3", font={"bold": True})
    vm.set_number_format("C3", "0.00")
    vm.set_row_style(3, fill={"color": "FF0000"})
    vm.set_column_style(3, fill={"color": "0000FF"})
    return vm


def read_back(vm, tmp_path):
    ws = openpyxl.load_workbook(saved(vm, tmp_path)).active
    bold = [c.coordinate for row in ws.iter_rows() for c in row if c.font.b]
    rows = [r for r, d in ws.row_dimensions.items() if d.fill.fgColor.rgb == "FFFF0000"]
    cols = [k for k, d in ws.column_dimensions.items() if d.fill.fgColor.rgb == "FF0000FF"]
    formats = [c.coordinate for row in ws.iter_rows() for c in row if c.number_format == "0.00"]
    return bold, rows, cols, formats


@pytest.mark.parametrize(
    "edit, expected",
    [
        (lambda vm: None, (["C3"], [3], ["C"], ["C3"])),
        (lambda vm: vm.insert_rows(2, 2), (["C5"], [5], ["C"], ["C5"])),
        (lambda vm: vm.insert_cols(1), (["D3"], [3], ["D"], ["D3"])),
        (lambda vm: vm.delete_rows(1), (["C2"], [2], ["C"], ["C2"])),
        (lambda vm: vm.delete_cols(3), ([], [3], [], [])),
        (lambda vm: vm.delete_rows(3), ([], [], ["C"], [])),
        (lambda vm: vm.move_range("C3", -1, 1), (["D2"], [3], ["C"], ["D2"])),
    ],
)
def test_pending_edits_follow_their_rows_and_columns(tmp_path, edit, expected):
    vm = edited_vm()
    edit(vm)
    assert read_back(vm, tmp_path) == expected


def test_number_format_codes_follow_their_cells():
    vm = Vm()
    vm.set_number_format("B2", "0.00")
    vm.insert_rows(1)
    assert vm.get_cell_number_format(2, 2) is None
    assert vm.get_cell_number_format(3, 2) == "0.00"


# ---- what other readers see -------------------------------------------------------------------------


def styled_workbook():
    vm = Vm()
    vm.set_range("A1:C2", [[1, 2.5, "text"], [4, 5, 6]])
    vm.set_style("A1:C1", font={"bold": True, "size": 13, "name": "Arial", "color": "112233"})
    vm.set_style("B2", fill={"type": "solid", "color": "#FFCC00"})
    vm.set_style("C2", border={"left": {"style": "thin", "color": "FF0000"}, "bottom": {"style": "double"}})
    vm.set_style("A2", alignment={"horizontal": "center", "vertical": "top", "wrap_text": True, "indent": 1},
                 protection={"locked": False, "hidden": True})
    vm.set_number_format("B1", "0.000")
    vm.set_number_format("A2", "m/d/yyyy")
    return vm


def check_openpyxl_view(ws):
    assert [ws.cell(1, c).font.b for c in (1, 2, 3)] == [True, True, True]
    assert ws["A1"].font.sz == 13 and ws["A1"].font.name == "Arial" and ws["A1"].font.color.rgb == "FF112233"
    assert not ws["A2"].font.b
    assert ws["B2"].fill.fill_type == "solid" and ws["B2"].fill.fgColor.rgb == "FFFFCC00"
    assert ws["C2"].border.left.style == "thin" and ws["C2"].border.left.color.rgb == "FFFF0000"
    assert ws["C2"].border.bottom.style == "double" and getattr(ws["C2"].border.right, "style", None) is None
    assert ws["A2"].alignment.horizontal == "center" and ws["A2"].alignment.vertical == "top"
    assert ws["A2"].alignment.wrap_text and ws["A2"].alignment.indent == 1
    assert ws["A2"].protection.locked is False and ws["A2"].protection.hidden is True
    assert ws["B1"].number_format == "0.000" and ws["A2"].number_format in ("m/d/yyyy", "mm-dd-yy")
    assert ws["B1"].value == 2.5


def test_openpyxl_reads_the_styles_back(tmp_path):
    check_openpyxl_view(openpyxl.load_workbook(saved(styled_workbook(), tmp_path)).active)


def test_openpyxl_file_edited_and_saved(tmp_path):
    """A file openpyxl styled: our edit of one cell leaves the styles of the others as they were."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"], ws["B1"] = 1, 2
    ws["A1"].font = openpyxl.styles.Font(italic=True, size=15)
    ws["B1"].number_format = "0.0"
    wb.save(tmp_path / "peer.xlsx")
    vm = load_workbook(str(tmp_path / "peer.xlsx"))
    assert vm.get_cell_number_format(1, 2) == "0.0"
    vm.set_style("A1", font={"bold": True})
    vm.set_style("C1", fill={"color": "00FF00"})
    ws = openpyxl.load_workbook(saved(vm, tmp_path)).active
    assert ws["A1"].font.b and ws["A1"].font.i and ws["A1"].font.sz == 15
    assert not ws["B1"].font.b and ws["B1"].number_format == "0.0"
    assert ws["C1"].fill.fgColor.rgb == "FF00FF00"


SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")


@pytest.mark.skipif(SOFFICE is None, reason="LibreOffice (soffice) is not installed")
def test_libreoffice_opens_the_styled_file(tmp_path):
    source = saved(styled_workbook(), tmp_path, "ours.xlsx")
    out = tmp_path / "lo"
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
    subprocess.run(
        [SOFFICE, f"-env:UserInstallation=file://{tmp_path / 'profile'}", "--headless", "--norestore",
         "--convert-to", "xlsx", "--outdir", str(out), source],
        check=True, capture_output=True, text=True, timeout=240, env=env,
    )
    # LibreOffice's own file, read by openpyxl, still has what we wrote.
    ws = openpyxl.load_workbook(out / "ours.xlsx").active
    assert ws["A1"].font.b and ws["A1"].font.sz == 13 and not ws["A2"].font.b
    assert ws["B2"].fill.fgColor.rgb == "FFFFCC00"
    assert ws["C2"].border.left.style == "thin" and ws["C2"].border.bottom.style == "double"
    assert ws["A2"].alignment.horizontal == "center" and ws["A2"].alignment.wrap_text
    assert ws["B1"].number_format == "0.000" and ws["B1"].value == 2.5
