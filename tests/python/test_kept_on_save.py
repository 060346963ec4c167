"""Hand-made packages in the shapes Excel writes, loaded and saved with no edit: what each says of outlines,
column flags, rich text, pictures in cells, the tab that opens, parts under other names, Strict namespaces
and parts no relationship names comes back element for element, and openpyxl and LibreOffice read it."""
import os
import shutil
import subprocess
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
import pytest
from openpyxl.cell.rich_text import CellRichText

from vantrel import ExcelError, load_workbook
from package_files import MAIN_NS, REL_NS, saved, worksheet, write_zip

# The sources are the smallest packages that show each shape, which openpyxl does not always read (a
# chartsheet without a drawing, styles without cell style formats); the tests read the saves themselves.
pytestmark = pytest.mark.foreign_files

M = "{%s}" % MAIN_NS
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
STRICT_NS = "http://purl.oclc.org/ooxml/spreadsheetml/main"
STRICT_REL_NS = "http://purl.oclc.org/ooxml/officeDocument/relationships"
SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")

STYLES = (
    f'<styleSheet xmlns="{MAIN_NS}"><numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>'
    '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="164" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/></cellXfs>'
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>'
)


def package(path, sheets, workbook_part="xl/workbook.xml", styles_part="xl/styles.xml", shared_strings=None,
            book_views="", workbook_rels=(), extra=(), main_ns=MAIN_NS, rel_ns=REL_NS, content_types=""):
    """A package with `sheets` as (name, worksheet xml) at xl/worksheets/sheet{i}.xml; the workbook part and
    the styles part stand where they are told, and `workbook_rels` adds (type, target) relationships."""
    folder = workbook_part.rsplit("/", 1)[0] + "/"
    back = "../" * (folder.count("/"))
    entries, elements, rels = [], [], []
    for i, (name, xml) in enumerate(sheets, start=1):
        elements.append(f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>')
        rels.append(f'<Relationship Id="rId{i}" Type="{rel_ns}/worksheet" Target="{back}xl/worksheets/sheet{i}.xml"/>')
        entries.append((f"xl/worksheets/sheet{i}.xml", xml))
    extra_rels = [(f"{rel_ns}/styles", back + styles_part)] + list(workbook_rels)
    if shared_strings is not None:
        extra_rels.append((f"{rel_ns}/sharedStrings", back + "xl/sharedStrings.xml"))
        items = "".join(f"<si>{item}</si>" for item in shared_strings)
        entries.append(("xl/sharedStrings.xml", f'<sst xmlns="{main_ns}">{items}</sst>'))
    for n, (kind, target) in enumerate(extra_rels, start=len(sheets) + 1):
        rels.append(f'<Relationship Id="rId{n}" Type="{kind}" Target="{target}"/>')
    entries += [
        ("[Content_Types].xml",
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         f'<Override PartName="/{workbook_part}" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
         + content_types + "</Types>"),
        ("_rels/.rels",
         f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" Type="{rel_ns}/officeDocument" '
         f'Target="{workbook_part}"/></Relationships>'),
        (workbook_part,
         f'<workbook xmlns="{main_ns}" xmlns:r="{rel_ns}">{book_views}<sheets>{"".join(elements)}</sheets></workbook>'),
        (folder + "_rels/" + workbook_part.rsplit("/", 1)[1] + ".rels",
         f'<Relationships xmlns="{PKG_REL_NS}">{"".join(rels)}</Relationships>'),
        (styles_part, STYLES.replace(MAIN_NS, main_ns)),
    ]
    entries += list(extra)
    return write_zip(path, entries)


def plain_save(tmp_path, source, name="out.xlsx"):
    return saved(load_workbook(str(source)), tmp_path, name)


def read(path, name):
    with zipfile.ZipFile(path) as archive:
        return archive.read(name)


def children(xml, parent_path, tag):
    """Attribute dicts of the `tag` children of the element at `parent_path` ('.' for the root)."""
    root = ET.fromstring(xml)
    parent = root if parent_path == "." else root.find(parent_path)
    return [dict(child.attrib) for child in parent.findall(M + tag)] if parent is not None else []


def element(xml, path):
    found = ET.fromstring(xml).find(path)
    return None if found is None else (found.tag, dict(found.attrib), [(c.tag, dict(c.attrib)) for c in found])


# --- outlines and column flags ---

OUTLINED = worksheet(
    '<row r="1"><c r="A1"><v>1</v></c></row>'
    '<row r="2" outlineLevel="1"><c r="A2"><v>2</v></c></row>'
    '<row r="3" outlineLevel="2" hidden="1"><c r="A3"><v>3</v></c></row>'
    '<row r="4" collapsed="1"><c r="A4"><v>4</v></c></row>'
    '<row r="6" outlineLevel="1"/>',
    before='<sheetPr><outlinePr summaryBelow="0" summaryRight="0"/></sheetPr>'
    '<sheetFormatPr defaultRowHeight="15" outlineLevelRow="2" outlineLevelCol="1"/>'
    '<cols><col min="1" max="1" width="9.5" bestFit="1"/>'
    '<col min="2" max="3" width="12.5" customWidth="1" outlineLevel="1" hidden="1"/>'
    '<col min="4" max="4" width="8" collapsed="1"/>'
    '<col min="5" max="5" outlineLevel="1"/></cols>',
)


def test_outlines_and_column_flags_come_back_as_written(tmp_path):
    source = package(tmp_path / "outline.xlsx", [("Data", OUTLINED)])
    out = plain_save(tmp_path, source)
    before, after = OUTLINED, read(out, "xl/worksheets/sheet1.xml")
    assert children(after, M + "cols", "col") == children(before, M + "cols", "col")
    keys = ("r", "outlineLevel", "collapsed", "hidden")
    rows = lambda xml: [{k: v for k, v in row.items() if k in keys} for row in children(xml, M + "sheetData", "row")]
    assert rows(after) == rows(before)
    for path in (M + "sheetPr", M + "sheetFormatPr"):
        assert element(after, path) == element(before, path)
    ws = openpyxl.load_workbook(out)["Data"]
    assert [ws.row_dimensions[r].outline_level for r in (1, 2, 3, 6)] == [0, 1, 2, 1]
    assert ws.row_dimensions[3].hidden and ws.row_dimensions[4].collapsed
    assert ws.column_dimensions["B"].outline_level == 1 and ws.column_dimensions["D"].collapsed
    assert ws.column_dimensions["A"].bestFit
    assert ws.sheet_properties.outlinePr.summaryBelow is False


def test_outlines_follow_row_and_column_inserts(tmp_path):
    vm = load_workbook(package(tmp_path / "outline.xlsx", [("Data", OUTLINED)]))
    vm.insert_rows(1, 2)
    vm.insert_cols(1, 1)
    ws = openpyxl.load_workbook(saved(vm, tmp_path))["Data"]
    assert [ws.row_dimensions[r].outline_level for r in (3, 4, 5, 8)] == [0, 1, 2, 1]
    assert ws.row_dimensions[6].collapsed
    assert ws.column_dimensions["C"].outline_level == 1 and ws.column_dimensions["E"].collapsed


# --- formulas and what cells and rows said ---

# Each group's master is B1, its dependents C1, B2 and C2; masters the formula parser refuses included.
SHARED_GROUPS = [
    ("A1^2", {"C1": "B1^2", "B2": "A2^2", "C2": "B2^2"}),
    ("$A1*5%", {"C1": "$A1*5%", "B2": "$A2*5%", "C2": "$A2*5%"}),
    ("SUM(F:G)", {"C1": "SUM(G:H)", "B2": "SUM(F:G)", "C2": "SUM(G:H)"}),
    ("SUM(1:2)^A$1", {"C1": "SUM(1:2)^B$1", "B2": "SUM(2:3)^A$1", "C2": "SUM(2:3)^B$1"}),
    ("IF(A1=\"A1^2\",'My Sheet'!A1^2,{1,2})", {"C1": "IF(B1=\"A1^2\",'My Sheet'!B1^2,{1,2})",
                                            "B2": "IF(A2=\"A1^2\",'My Sheet'!A2^2,{1,2})",
                                            "C2": "IF(B2=\"A1^2\",'My Sheet'!B2^2,{1,2})"}),
    ("Sales[Qty]^A1+1E+3", {"C1": "Sales[Qty]^B1+1E+3", "B2": "Sales[Qty]^A2+1E+3", "C2": "Sales[Qty]^B2+1E+3"}),
    ("_xlfn.BITAND(A1,1)", {"C1": "_xlfn.BITAND(B1,1)", "B2": "_xlfn.BITAND(A2,1)", "C2": "_xlfn.BITAND(B2,1)"}),
]


@pytest.mark.parametrize("master, dependents", SHARED_GROUPS, ids=[g[0] for g in SHARED_GROUPS])
def test_every_cell_of_a_shared_formula_keeps_its_formula(tmp_path, master, dependents):
    escaped = master.replace("&", "&amp;").replace('"', "&quot;")
    sheet = worksheet(
        f'<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f t="shared" ref="B1:C2" si="0">{escaped}</f><v>1</v></c>'
        '<c r="C1"><f t="shared" si="0"/><v>2</v></c></row>'
        '<row r="2"><c r="B2"><f t="shared" si="0"/><v>3</v></c><c r="C2"><f t="shared" si="0"/><v>4</v></c></row>'
    )
    vm = load_workbook(package(tmp_path / "shared.xlsx", [("Data", sheet)]))
    with pytest.warns(RuntimeWarning, match="keeping their values: B1, C1, B2, C2$"):
        vm.recalculate()
    assert vm.get_range("B1:C2") == [[1, 2], [3, 4]]
    ws = openpyxl.load_workbook(saved(vm, tmp_path))["Data"]
    assert {ref: ws[ref].value for ref in ("B1", *dependents)} == {
        "B1": "=" + master, **{ref: "=" + text for ref, text in dependents.items()}}


# A reference a dependent would carry below the last row reads #REF!, as Excel gives it, whether the
# master parses or not; the group's other references still move.
@pytest.mark.parametrize("master, dependent", [
    ("A1048576*2+A1", "#REF!*2+A2"),
    ("SUM(A1048575:A1048576)%+Data!A$1048576", "SUM(#REF!)%+Data!A$1048576"),
    ("'My Sheet'!A1048576^2", "'My Sheet'!#REF!^2"),
])
def test_a_shared_formula_carried_off_the_grid_reads_ref(tmp_path, master, dependent):
    escaped = master.replace("&", "&amp;").replace('"', "&quot;")
    sheet = worksheet(
        f'<row r="1048575"><c r="B1048575"><f t="shared" ref="B1048575:B1048576" si="0">{escaped}</f><v>1</v></c></row>'
        '<row r="1048576"><c r="B1048576"><f t="shared" si="0"/><v>2</v></c></row>'
    )
    vm = load_workbook(package(tmp_path / "edge.xlsx", [("Data", sheet)]))
    ws = openpyxl.load_workbook(saved(vm, tmp_path))["Data"]
    assert (ws["B1048575"].value, ws["B1048576"].value) == ("=" + master, "=" + dependent)


FORMULA_MARKS = worksheet(
    '<row r="1" ht="20" thickTop="1" thickBot="1">'
    '<c r="A1"><v>2</v></c><c r="B1" t="e" vm="1"><f>A1/0</f><v>#DIV/0!</v></c>'
    '<c r="C1"><f ca="1">RAND()*0+A1</f><v>2</v></c>'
    '<c r="D1" t="str"><f>LEFT("a",0)</f><v/></c><c r="E1" t="str"><f>LEFT("a",0)</f></c>'
    '<c r="F1" t="str"><f>LEFT("a",0)</f><v></v></c><c r="G1" t="e" vm="2"><f t="shared" ref="G1:G2" si="0">A1/0</f>'
    '<v>#DIV/0!</v></c></row>'
    '<row r="2" ht="30" customHeight="1"><c r="G2" t="e" vm="2"><f t="shared" si="0"/><v>#DIV/0!</v></c></row>'
    '<row r="4" ht="12.75" customHeight="0"/>',
)


def cells_of(path):
    return {c.get("r"): c for c in ET.fromstring(read(path, "xl/worksheets/sheet1.xml")).iter(M + "c")}


def rows_of(path):
    return {r.get("r"): {k: v for k, v in r.attrib.items() if k not in ("r", "spans")}
            for r in ET.fromstring(read(path, "xl/worksheets/sheet1.xml")).iter(M + "row")}


def test_cells_and_rows_keep_what_the_file_said(tmp_path):
    vm = load_workbook(package(tmp_path / "marks.xlsx", [("Data", FORMULA_MARKS)]))
    # A text result with an empty value or none is the empty text.
    assert vm.get_range("B1:G1") == [[ExcelError("#DIV/0!"), 2, "", "", "", ExcelError("#DIV/0!")]]
    # A height an application fitted is no height of the user's.
    assert [vm.row_height(row) for row in (1, 2, 4)] == [None, 30, None]
    vm.recalculate()
    out = saved(vm, tmp_path)
    cells = cells_of(out)
    assert {ref: cells[ref].get("vm") for ref in ("B1", "G1", "G2")} == {"B1": "1", "G1": "2", "G2": "2"}
    assert cells["C1"].find(M + "f").get("ca") == "1"
    for ref in ("D1", "E1", "F1"):
        assert cells[ref].get("t") == "str" and not cells[ref].find(M + "v").text
    assert rows_of(out) == {"1": {"ht": "20", "thickTop": "1", "thickBot": "1"},
                            "2": {"customHeight": "1", "ht": "30"}, "4": {"ht": "12.75", "customHeight": "0"}}
    ws = openpyxl.load_workbook(out)["Data"]
    assert ws.row_dimensions[1].height == 20 and ws.row_dimensions[1].thickBot and ws.row_dimensions[4].height == 12.75
    assert ws["C1"].value == "=RAND()*0+A1"
    assert openpyxl.load_workbook(out, data_only=True)["Data"]["B1"].value == "#DIV/0!"


def test_every_cell_of_a_shared_formula_keeps_its_calculate_always_mark(tmp_path):
    sheet = worksheet(
        '<row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0" ca="1">RAND()*0+ROW()</f><v>1</v></c></row>'
        '<row r="2"><c r="A2"><f t="shared" si="0" ca="1"/><v>2</v></c></row>'
        '<row r="3"><c r="A3"><f t="shared" si="0"/><v>3</v></c></row>'
    )
    vm = load_workbook(package(tmp_path / "ca.xlsx", [("Data", sheet)]))
    cells = cells_of(saved(vm, tmp_path))
    assert [cells[f"A{r}"].find(M + "f").get("ca") for r in (1, 2, 3)] == ["1", "1", None]
    assert [cells[f"A{r}"].find(M + "f").text for r in (1, 2, 3)] == ["RAND()*0+ROW()"] * 3


def test_a_cell_given_another_value_drops_its_value_metadata(tmp_path):
    vm = load_workbook(package(tmp_path / "marks.xlsx", [("Data", FORMULA_MARKS)]))
    vm.set_cell_formula(1, 2, "=A1")
    vm.set_cell(1, 3, 5)
    vm.insert_rows(1)  # the kept marks move with their cells and rows
    out = saved(vm, tmp_path)
    cells = cells_of(out)
    assert cells["B2"].get("vm") is None and cells["C2"].find(M + "f") is None
    assert cells["G2"].get("vm") == "2" and cells["G3"].get("vm") == "2"
    assert rows_of(out)["2"] == {"ht": "20", "thickTop": "1", "thickBot": "1"}


def test_a_1904_workbook_takes_dates_in_its_own_system(tmp_path):
    import datetime

    sheet = worksheet('<row r="1"><c r="A1" s="1"><v>0</v></c></row>')
    source = package(tmp_path / "1904.xlsx", [("Data", sheet)], book_views='<workbookPr date1904="1"/>')
    vm = load_workbook(source)
    assert vm.get_cell(1, 1) == 0  # its serials as the file holds them
    with pytest.raises(ValueError, match=r"^value: a date before 1904-01-01, the first day of this workbook"):
        vm.set_cell(1, 2, datetime.date(1903, 12, 31))
    with pytest.raises(ValueError, match=r"^values\[0\]\[0\]: a date before 1904-01-01"):
        vm.set_range("B1:C1", [[datetime.datetime(1903, 12, 31, 23), 1]])
    assert vm.get_range("B1:C1") == [[None, None]]
    vm.set_range("B1:D1", [[datetime.date(1904, 1, 1), datetime.date(2024, 3, 5), datetime.datetime(2024, 3, 5, 18)]])
    assert vm.get_range("B1:D1") == [[datetime.date(1904, 1, 1), datetime.date(2024, 3, 5), 43894.75]]
    out = saved(vm, tmp_path)
    values = {ref: cell.find(M + "v").text for ref, cell in cells_of(out).items()}
    assert values == {"A1": "0", "B1": "0", "C1": "43894", "D1": "43894.75"}
    ws = openpyxl.load_workbook(out)["Data"]
    assert [ws[ref].value for ref in ("C1", "D1")] == [datetime.datetime(2024, 3, 5), datetime.datetime(2024, 3, 5, 18)]
    ods = str(tmp_path / "1904.ods")
    vm.save_workbook(ods)
    assert load_workbook(ods).get_range("B1:D1") == [[datetime.date(1904, 1, 1), datetime.date(2024, 3, 5), 45356.75]]


def test_the_round_trip_check_tells_what_the_readme_lists_from_a_loss(tmp_path):
    from round_trip import package_losses, read_package

    source = read_package(package(tmp_path / "marks.xlsx", [("Data", FORMULA_MARKS)]))
    part = "xl/worksheets/sheet1.xml"
    spelt = dict(source, **{part: source[part].replace(b'<row r="2"', b'<row r="2" spans="7:7"')
                            .replace(b'ht="20"', b'ht="20.0"').replace(b'customHeight="0"', b"")})
    assert package_losses(source, spelt) == []
    lost = dict(source, **{part: source[part].replace(b' vm="1"', b"").replace(b' ca="1"', b"")})
    losses = package_losses(source, lost)
    assert [line.split(": ")[1] for line in losses] == ["cell B1", "cell C1"]
    assert "('vm', '1')" in losses[0] and "('ca', '1')" in losses[1]


GROUPED = worksheet(
    "".join(f'<row r="{r}" outlineLevel="1"><c r="A{r}"><v>{r}</v></c></row>' for r in (5, 6, 7)),
    before='<cols><col min="3" max="3" outlineLevel="1"/><col min="4" max="4" outlineLevel="2"/>'
    '<col min="5" max="5" outlineLevel="1"/></cols>',
)


# Inserted between two rows (columns) of a group, they join it, as in Excel; at a group's edge, beside one
# outside it, they stay out (they take the lower level of their two neighbours).
@pytest.mark.parametrize("edit, rows, cols", [
    (lambda vm: vm.insert_rows(6), {5: 1, 6: 1, 7: 1, 8: 1}, {"C": 1, "D": 2, "E": 1}),
    (lambda vm: vm.insert_rows(5, 2), {7: 1, 8: 1, 9: 1}, {"C": 1, "D": 2, "E": 1}),
    (lambda vm: vm.insert_rows(8), {5: 1, 6: 1, 7: 1}, {"C": 1, "D": 2, "E": 1}),
    (lambda vm: vm.insert_cols(4), {5: 1, 6: 1, 7: 1}, {"C": 1, "D": 1, "E": 2, "F": 1}),
    (lambda vm: vm.insert_cols(5, 2), {5: 1, 6: 1, 7: 1}, {"C": 1, "D": 2, "E": 1, "F": 1, "G": 1}),
    (lambda vm: vm.insert_cols(3), {5: 1, 6: 1, 7: 1}, {"D": 1, "E": 2, "F": 1}),
    (lambda vm: vm.insert_cols(6), {5: 1, 6: 1, 7: 1}, {"C": 1, "D": 2, "E": 1}),
], ids=["rows_inside", "rows_top_edge", "rows_bottom_edge", "cols_into_inner", "cols_out_of_inner", "cols_left_edge",
        "cols_right_edge"])
def test_rows_and_columns_inserted_inside_a_group_join_it(tmp_path, edit, rows, cols):
    vm = load_workbook(package(tmp_path / "grouped.xlsx", [("Data", GROUPED)]))
    edit(vm)
    ws = openpyxl.load_workbook(saved(vm, tmp_path))["Data"]
    assert {r: d.outline_level for r, d in ws.row_dimensions.items() if d.outline_level} == rows
    levels = {}
    for d in ws.column_dimensions.values():
        for col in range(d.min, d.max + 1):
            if d.outline_level:
                levels[openpyxl.utils.get_column_letter(col)] = d.outline_level
    assert levels == cols


# --- rich text and cell metadata ---

RICH = '<r><rPr><b/><color rgb="FFFF0000"/></rPr><t>Bold</t></r><r><rPr><i/><rFont val="Arial"/></rPr><t xml:space="preserve"> then italic</t></r>'


def rich_book(tmp_path):
    sheet = worksheet(
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>0</v></c></row>'
        '<row r="2"><c r="A2" t="e" vm="1"><v>#VALUE!</v></c><c r="B2" cm="1"><v>5</v></c><c r="C2" t="s" vm="2"><v>0</v></c></row>'
    )
    metadata = f'<metadata xmlns="{MAIN_NS}"><metadataTypes count="1"><metadataType name="XLRICHVALUE"/></metadataTypes></metadata>'
    meta_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata"
    return package(
        tmp_path / "rich.xlsx", [("Data", sheet)], shared_strings=[RICH, "<t>plain</t>"],
        workbook_rels=[(meta_type, "metadata.xml")], extra=[("xl/metadata.xml", metadata)],
        content_types='<Override PartName="/xl/metadata.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml"/>',
    )


def cell_attributes(path):
    return {c.get("r"): {k: v for k, v in c.attrib.items() if k in ("vm", "cm")}
            for c in ET.fromstring(read(path, "xl/worksheets/sheet1.xml")).iter(M + "c")}


def shared_item(path, cell):
    index = int(ET.fromstring(read(path, "xl/worksheets/sheet1.xml")).find(f".//{M}c[@r='{cell}']/{M}v").text)
    return ET.fromstring(read(path, "xl/sharedStrings.xml")).findall(M + "si")[index]


def test_rich_text_and_metadata_indexes_come_back(tmp_path):
    source = rich_book(tmp_path)
    out = plain_save(tmp_path, source)
    marks = cell_attributes(out)
    assert marks["A2"] == {"vm": "1"} and marks["B2"] == {"cm": "1"} and marks["C2"] == {"vm": "2"}
    assert marks["A1"] == marks["B1"] == {}
    assert read(out, "xl/metadata.xml") == read(source, "xl/metadata.xml")
    assert "metadata.xml" in read(out, "xl/_rels/workbook.xml.rels").decode()
    source_item = ET.fromstring(f'<si xmlns="{MAIN_NS}">{RICH}</si>')
    for cell in ("A1", "C1", "C2"):
        item = shared_item(out, cell)
        assert [(r.find(M + "rPr") is not None, r.find(M + "t").text) for r in item] == [(True, "Bold"), (True, " then italic")]
        item.tail = None
        assert ET.tostring(item) == ET.tostring(source_item)
    # One rich item for the three cells that share it.
    assert len(ET.fromstring(read(out, "xl/sharedStrings.xml")).findall(M + "si")) == 2
    cell = openpyxl.load_workbook(out, rich_text=True)["Data"]["A1"].value
    assert isinstance(cell, CellRichText)
    assert [(run.text, bool(run.font.b), bool(run.font.i)) for run in cell] == [("Bold", True, False), (" then italic", False, True)]


def test_a_changed_cell_drops_its_runs_and_metadata(tmp_path):
    vm = load_workbook(rich_book(tmp_path))
    vm.set_cell(1, 1, "Bold then italic!")
    vm.set_cell(2, 2, 6)
    vm.set_cell(2, 1, "picture gone")
    vm.insert_rows(1, 1)  # the kept marks move with their cells
    out = saved(vm, tmp_path)
    marks = cell_attributes(out)
    assert marks["A3"] == {} and marks["B3"] == {} and marks["C3"] == {"vm": "2"}
    assert shared_item(out, "A2").find(M + "r") is None
    assert shared_item(out, "C2").find(M + "r") is not None
    ws = openpyxl.load_workbook(out, rich_text=True)["Data"]
    assert ws["A2"].value == "Bold then italic!" and isinstance(ws["C2"].value, CellRichText)


def test_inline_texts_keep_their_runs(tmp_path):
    sheet = worksheet(
        f'<row r="1"><c r="A1" t="inlineStr"><is>{RICH}</is></c><c r="B1" t="inlineStr"><is><t>plain</t></is></c>'
        f'<c r="C1" t="inlineStr"><is><r><rPr><i/></rPr><t>a</t></r><r><rPr><b/></rPr><t xml:space="preserve"> b</t></r></is></c></row>'
    )
    source = package(tmp_path / "inline.xlsx", [("Data", sheet)])
    vm = load_workbook(source)
    assert [vm.get_cell(1, col) for col in (1, 2, 3)] == ["Bold then italic", "plain", "a b"]
    out = plain_save(tmp_path, source)
    item = shared_item(out, "A1")
    item.tail = None
    assert ET.tostring(item) == ET.tostring(ET.fromstring(f'<si xmlns="{MAIN_NS}">{RICH}</si>'))
    assert [child.tag for child in shared_item(out, "B1")] == [M + "t"]
    cells = openpyxl.load_workbook(out, rich_text=True)["Data"]
    assert [(run.text, bool(run.font.b)) for run in cells["C1"].value] == [("a", False), (" b", True)]



PHONETIC = '<t>\u6771\u4eac</t><rPh sb="0" eb="2"><t>\u30c8\u30a6\u30ad\u30e7\u30a6</t></rPh><phoneticPr fontId="0" type="noConversion"/>'


def test_phonetic_guides_stay_with_their_texts(tmp_path):
    sheet = worksheet(f'<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is>{PHONETIC}</is></c></row>')
    source = package(tmp_path / "phonetic.xlsx", [("Data", sheet)], shared_strings=[PHONETIC])
    assert load_workbook(source).get_cell(1, 2) == "\u6771\u4eac"
    out = plain_save(tmp_path, source)
    expected = ET.fromstring(f'<si xmlns="{MAIN_NS}">{PHONETIC}</si>')
    for cell in ("A1", "B1"):
        item = shared_item(out, cell)
        item.tail = None
        assert ET.tostring(item) == ET.tostring(expected)


DATA_TABLE = worksheet(
    '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f><v>2</v></c></row>'
    '<row r="2"><c r="A2"><v>5</v></c><c r="B2"><f t="dataTable" ref="B2:B3" dt2D="0" dtr="0" r1="A1"/><v>10</v></c></row>'
    '<row r="3"><c r="A3"><v>6</v></c><c r="B3"><v>12</v></c></row>'
)


@pytest.mark.parametrize("edit, cell, kept", [
    (None, "B2", True),
    (lambda vm: vm.set_cell(2, 2, 11), "B2", False),
    (lambda vm: vm.insert_rows(1), "B3", False),  # its range and input cell would no longer match
    (lambda vm: vm.insert_rows(1, sheet="Other"), "B2", True),
    (lambda vm: vm.rename_sheet("Other", "Renamed"), "B2", True),
], ids=["plain", "value-changed", "rows-inserted", "rows-inserted-elsewhere", "other-sheet-renamed"])
def test_a_data_table_comes_back_while_it_stands_as_read(tmp_path, edit, cell, kept):
    other = worksheet('<row r="1"><c r="A1"><v>3</v></c></row>')
    vm = load_workbook(package(tmp_path / "table.xlsx", [("Data", DATA_TABLE), ("Other", other)]))
    assert vm.get_cell(2, 2) == 10
    if edit:
        edit(vm)
    root = ET.fromstring(read(saved(vm, tmp_path), "xl/worksheets/sheet1.xml"))
    formulas = {c.get("r"): dict(c.find(M + "f").attrib) for c in root.iter(M + "c") if c.find(M + "f") is not None}
    table = {"t": "dataTable", "ref": "B2:B3", "dt2D": "0", "dtr": "0", "r1": "A1"}
    assert formulas.get(cell) == (table if kept else None)
    assert len(formulas) == 1 + kept

# --- the tab that opens ---

def tabbed_book(tmp_path, active, selected):
    sheets = []
    for i, name in enumerate(["One", "Two", "Three"]):
        view = '<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>' if i in selected else ""
        sheets.append((name, worksheet(f'<row r="1"><c r="A1"><v>{i}</v></c></row>', before=view)))
    views = f'<bookViews><workbookView activeTab="{active}"/></bookViews>'
    return package(tmp_path / "tabs.xlsx", sheets, book_views=views)


def selected(path):
    book = ET.fromstring(read(path, "xl/workbook.xml"))
    tab = int(book.find(f"{M}bookViews/{M}workbookView").get("activeTab", "0"))
    chosen = []
    for i in range(1, 4):
        views = ET.fromstring(read(path, f"xl/worksheets/sheet{i}.xml")).findall(f"{M}sheetViews/{M}sheetView")
        if any(v.get("tabSelected") in ("1", "true") for v in views):
            chosen.append(i - 1)
    return tab, chosen


@pytest.mark.parametrize("active, grouped, expected", [
    (2, [2], (2, [2])), (1, [0, 1], (1, [0, 1])), (0, [0, 1, 2], (0, [0, 1, 2])), (2, [0], (2, [0, 2])),
])
def test_the_workbook_opens_where_it_did_with_its_tabs_selected(tmp_path, active, grouped, expected):
    out = plain_save(tmp_path, tabbed_book(tmp_path, active, grouped))
    assert selected(out) == expected
    assert openpyxl.load_workbook(out).active.title == ["One", "Two", "Three"][expected[0]]


@pytest.mark.parametrize("grouped", [[2], [0, 1]])
def test_choosing_a_sheet_moves_the_opening_tab_and_ends_the_group(tmp_path, grouped):
    vm = load_workbook(tabbed_book(tmp_path, 2 if grouped == [2] else 0, grouped), sheet="Two")
    assert selected(saved(vm, tmp_path)) == (1, [1])


def chart_book(tmp_path, active):
    """Data and a chartsheet, the chartsheet's tab selected; the workbook opens at `active`."""
    chart_type = REL_NS + "/chartsheet"
    chartsheet = (
        f'<chartsheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheetViews><sheetView tabSelected="1" '
        'workbookViewId="0"/></sheetViews></chartsheet>'
    )
    source = package(
        tmp_path / "chart.xlsx", [("Data", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>',
                                                     before='<sheetViews><sheetView workbookViewId="0"/></sheetViews>'))],
        book_views=f'<bookViews><workbookView activeTab="{active}"/></bookViews>',
        workbook_rels=[(chart_type, "chartsheets/sheet1.xml")], extra=[("xl/chartsheets/sheet1.xml", chartsheet)],
        content_types='<Override PartName="/xl/chartsheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml"/>',
    )
    book = read(source, "xl/workbook.xml").decode().replace(
        "</sheets>", f'<sheet name="Chart" sheetId="9" r:id="rId3"/></sheets>')
    with zipfile.ZipFile(source) as z:
        entries = [(n, book if n == "xl/workbook.xml" else z.read(n)) for n in z.namelist()]
    write_zip(source, entries)
    rels = read(source, "xl/_rels/workbook.xml.rels").decode()
    assert 'Id="rId3"' in rels and "chartsheet" in rels
    return source


@pytest.mark.parametrize("active", [0, 1])
def test_a_chartsheet_opens_where_it_did_and_keeps_its_selection(tmp_path, active):
    out = plain_save(tmp_path, chart_book(tmp_path, active))
    book = ET.fromstring(read(out, "xl/workbook.xml"))
    assert [s.get("name") for s in book.find(M + "sheets")] == ["Data", "Chart"]
    assert book.find(f"{M}bookViews/{M}workbookView").get("activeTab", "0") == str(active)
    assert ("tabSelected" in read(out, "xl/worksheets/sheet1.xml").decode()) == (active == 0)
    assert "tabSelected" in read(out, "xl/chartsheets/sheet1.xml").decode()


# --- parts under other names, Strict files, parts nothing names ---

def styled_sheet():
    return worksheet('<row r="1"><c r="A1" s="1"><v>1.5</v></c><c r="B1" t="s"><v>0</v></c></row>')


@pytest.mark.parametrize("workbook_part, styles_part", [
    ("xl/workbook.xml", "xl/custom-styles.xml"),
    ("xl/main.xml", "xl/styles.xml"),
    ("book/wb.xml", "book/look.xml"),
])
def test_parts_under_other_names_keep_the_styles(tmp_path, workbook_part, styles_part):
    source = package(tmp_path / "named.xlsx", [("Data", styled_sheet())], workbook_part=workbook_part,
                     styles_part=styles_part, shared_strings=["<t>text</t>"])
    out = plain_save(tmp_path, source)
    names = zipfile.ZipFile(out).namelist()
    assert styles_part == "xl/styles.xml" or styles_part not in names
    ws = openpyxl.load_workbook(out)["Data"]
    assert ws["A1"].number_format == "0.000" and ws["A1"].font.b and ws["B1"].value == "text"
    assert load_workbook(out).get_cell_number_format(1, 1) == "0.000"


def test_a_strict_file_is_saved_transitional(tmp_path):
    sheet = worksheet('<row r="1"><c r="A1" s="1"><v>2</v></c><c r="B1" t="s"><v>0</v></c></row>',
                      before='<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>',
                      after='<hyperlinks><hyperlink ref="B1" r:id="rId1"/></hyperlinks>').replace(MAIN_NS, STRICT_NS)
    sheet = sheet.replace(REL_NS, STRICT_REL_NS)
    link_rels = (f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" Type="{STRICT_REL_NS}/hyperlink" '
                 'Target="https://example.com/" TargetMode="External"/></Relationships>')
    theme = '<a:theme xmlns:a="http://purl.oclc.org/ooxml/drawingml/main" name="t"><a:themeElements/></a:theme>'
    source = package(tmp_path / "strict.xlsx", [("Data", sheet)], shared_strings=["<t>link</t>"], main_ns=STRICT_NS,
                     rel_ns=STRICT_REL_NS, workbook_rels=[(STRICT_REL_NS + "/theme", "theme/theme1.xml")],
                     extra=[("xl/worksheets/_rels/sheet1.xml.rels", link_rels), ("xl/theme/theme1.xml", theme)])
    out = plain_save(tmp_path, source)
    with zipfile.ZipFile(out) as z:
        texts = {name: z.read(name).decode() for name in z.namelist()}
    assert not [name for name, text in texts.items() if "purl.oclc.org/ooxml" in text]
    assert "http://schemas.openxmlformats.org/drawingml/2006/main" in texts["xl/theme/theme1.xml"]
    assert "relationships/theme" in texts["xl/_rels/workbook.xml.rels"]
    ws = openpyxl.load_workbook(out)["Data"]
    assert ws["A1"].value == 2 and ws["A1"].number_format == "0.000"
    assert ws["B1"].hyperlink.target == "https://example.com/"


def test_parts_no_relationship_names_stay(tmp_path):
    orphans = [("customXml/item9.xml", "<data>kept</data>"), ("xl/worksheets/sheet7.xml", worksheet()),
               ("xl/media/unused.bin", b"\x00\x01")]
    source = package(tmp_path / "orphans.xlsx", [("Data", styled_sheet())], shared_strings=["<t>x</t>"], extra=orphans)
    vm = load_workbook(source)
    vm.set_sheet("Added")
    vm.set_cell(1, 1, 1)
    out = saved(vm, tmp_path)
    for name, _ in orphans:
        assert read(out, name) == read(source, name)
    assert len(set(zipfile.ZipFile(out).namelist())) == len(zipfile.ZipFile(out).namelist())


@pytest.mark.skipif(SOFFICE is None, reason="LibreOffice (soffice) is not installed")
def test_libreoffice_converts_the_saved_files(tmp_path):
    sources = [package(tmp_path / "outline.xlsx", [("Data", OUTLINED)]), rich_book(tmp_path),
               tabbed_book(tmp_path, 1, [0, 1]),
               package(tmp_path / "named.xlsx", [("Data", styled_sheet())], workbook_part="xl/main.xml",
                       styles_part="xl/custom-styles.xml", shared_strings=["<t>text</t>"])]
    outs = [plain_save(tmp_path, source, f"saved{i}.xlsx") for i, source in enumerate(sources)]
    folder = tmp_path / "converted"
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
    done = subprocess.run(
        [SOFFICE, f"-env:UserInstallation=file://{tmp_path / 'profile'}", "--headless", "--norestore",
         "--convert-to", "ods", "--outdir", str(folder), *outs],
        capture_output=True, text=True, timeout=240, env=env,
    )
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in folder.iterdir()) == [f"saved{i}.ods" for i in range(len(outs))]
    assert "Error" not in done.stderr


def test_extension_validations_and_page_breaks_follow_row_edits(tmp_path):
    x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
    xm = "http://schemas.microsoft.com/office/excel/2006/main"
    ext = (
        f'<extLst><ext uri="{{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}}" xmlns:x14="{x14}"><x14:dataValidations '
        f'count="1" xmlns:xm="{xm}"><x14:dataValidation type="list" allowBlank="1"><x14:formula1><xm:f>Lists!$A$1:$A$3'
        "</xm:f></x14:formula1><xm:sqref>B2:B5</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>"
    )
    breaks = '<rowBreaks count="2" manualBreakCount="2"><brk id="3" max="16383" man="1"/><brk id="8" max="16383" man="1"/></rowBreaks>'
    sheet = worksheet('<row r="1"><c r="A1"><v>1</v></c></row>', after=breaks + ext)
    lists = worksheet('<row r="1"><c r="A1"><v>1</v></c></row>')
    vm = load_workbook(package(tmp_path / "ext.xlsx", [("Data", sheet), ("Lists", lists)]))
    vm.delete_rows(3, 1, sheet="Data")
    vm.insert_rows(1, 2, sheet="Data")
    vm.insert_rows(1, 1, sheet="Lists")
    part = read(saved(vm, tmp_path), "xl/worksheets/sheet1.xml").decode()
    assert "<xm:sqref>B4:B6</xm:sqref>" in part and "<xm:f>Lists!$A$2:$A$4</xm:f>" in part
    root = ET.fromstring(part)
    assert [b.get("id") for b in root.iter(M + "brk")] == ["9"]
    assert root.find(M + "rowBreaks").get("count") == "1"
