"""Files as Excel writes them, loaded, edited and saved: form controls and extensions nested in a sheet,
chartsheets among the worksheets, table ids, damaged or unsafe entries, parts the load passes over, names of
deleted sheets, worksheet elements a save regenerates, table texts, and the stream reading what the load
reads. Each saved file is checked as text, by openpyxl, by our own load, and by LibreOffice where present."""
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

import openpyxl
import pytest
from openpyxl.chart import BarChart, Reference
from openpyxl.workbook.defined_name import DefinedName

import vantrel
from vantrel import Vm, load_workbook
from package_files import MAIN_NS, REL_NS, saved, worksheet, write_xlsx, write_zip, xlsx_entries

MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"
XDR_NS = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
X14_NS = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM_NS = "http://schemas.microsoft.com/office/excel/2006/main"
M = "{%s}" % MAIN_NS
SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")


def part(path, name):
    with zipfile.ZipFile(path) as archive:
        return archive.read(name).decode()


def edited_and_saved(tmp_path, source, row, col, value, name):
    """The workbook loaded from `source` with one cell set, and the path it was saved to."""
    vm = load_workbook(source)
    vm.set_cell(row, col, value)
    return vm, saved(vm, tmp_path, name)


def root_children(xml_text):
    """(namespace-qualified tag, element) of the root's children."""
    return [(child.tag, child) for child in ET.fromstring(xml_text)]


def local_tags(xml_text):
    return [tag.split("}")[-1] for tag, _ in root_children(xml_text)]


def rewrite_entries(path, changes):
    """Rewrites the package with the entries of `changes` (name to bytes or text) replaced."""
    with zipfile.ZipFile(path) as archive:
        entries = [(info.filename, archive.read(info.filename)) for info in archive.infolist()]
    entries = [(name, changes.get(name, data)) for name, data in entries]
    return write_zip(path, entries)


# --- form controls and data bars: elements of our names nested in other vocabularies ---

def controls_worksheet():
    """A sheet as Excel writes one with a check box: its anchor holds <xdr:row> and <xdr:col>, inside
    mc:AlternateContent, inside <controls>."""
    anchor = ("<xdr:col>{c}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{r}</xdr:row><xdr:rowOff>0</xdr:rowOff>")
    control = (
        '<mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1025" r:id="rId1" name="Check Box 1">'
        '<controlPr defaultSize="0" autoFill="0" autoLine="0" autoPict="0"><anchor moveWithCells="1">'
        f"<from>{anchor.format(c=1, r=2)}</from><to>{anchor.format(c=3, r=4)}</to>"
        "</anchor></controlPr></control></mc:Choice></mc:AlternateContent>"
    )
    return (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}" xmlns:mc="{MC_NS}" xmlns:xdr="{XDR_NS}" '
        f'xmlns:x14="{X14_NS}" mc:Ignorable="x14">'
        '<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="5"><c r="B5"><v>2</v></c></row></sheetData>'
        '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
        f'<mc:AlternateContent><mc:Choice Requires="x14"><controls>{control}</controls></mc:Choice>'
        "</mc:AlternateContent></worksheet>"
    )


def controls_package(tmp_path):
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL_NS}/ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/></Relationships>')
    extra = [("xl/worksheets/_rels/sheet1.xml.rels", rels),
             ("xl/ctrlProps/ctrlProp1.xml", f'<formControlPr xmlns="{X14_NS}" objectType="CheckBox"/>')]
    return write_xlsx(tmp_path / "controls.xlsm", [("Form", controls_worksheet())], extra=extra)


def data_bar_worksheet():
    """A sheet holding an Excel 2010 data bar: the main rule, and its x14 counterpart inside extLst."""
    rule_id = "{00000000-0001-0000-0000-000000000000}"
    main_rule = (
        '<conditionalFormatting sqref="A1:A3"><cfRule type="dataBar" priority="1"><dataBar>'
        '<cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst>'
        f'<ext uri="{{B025F937-C7B1-47D3-B67F-A62EFF666E3E}}" xmlns:x14="{X14_NS}"><x14:id>{rule_id}</x14:id></ext>'
        "</extLst></cfRule></conditionalFormatting>"
    )
    ext = (
        f'<extLst><ext uri="{{78C0D931-6437-407d-A8EE-F0AAD7539E65}}" xmlns:x14="{X14_NS}">'
        f'<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm="{XM_NS}">'
        f'<x14:cfRule type="dataBar" id="{rule_id}"><x14:dataBar minLength="0" maxLength="100">'
        '<x14:cfvo type="autoMin"/><x14:cfvo type="autoMax"/></x14:dataBar></x14:cfRule>'
        "<xm:sqref>A1:A3</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>"
    )
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in (1, 2, 3))
    return worksheet(rows, after=main_rule + '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" '
                     'header="0.3" footer="0.3"/>' + ext)


def saved_controls(tmp_path):
    return edited_and_saved(tmp_path, controls_package(tmp_path), 2, 1, "edited", "controls-out.xlsm")


def test_form_controls_load_and_stay_where_they_were(tmp_path):
    vm, out = saved_controls(tmp_path)
    assert vm.cells() == {(1, 1): 1, (2, 1): "edited", (5, 2): 2}
    sheet = part(out, "xl/worksheets/sheet1.xml")
    # The anchor's rows are not rows of the sheet: the saved sheetData holds the cells' rows only, and the
    # controls come back once, still wrapped as Excel wrote them.
    data = ET.fromstring(sheet).find(M + "sheetData")
    assert [r.get("r") for r in data] == ["1", "2", "5"]
    assert local_tags(sheet) == ["sheetData", "pageMargins", "AlternateContent"]
    assert sheet.count("<xdr:row>") == 2 and sheet.count("<controls>") == 1
    assert load_workbook(out).cells() == vm.cells()
    assert openpyxl.load_workbook(out)["Form"]["B5"].value == 2


def saved_data_bar(tmp_path):
    source = write_xlsx(tmp_path / "bars.xlsx", [("Bars", data_bar_worksheet())])
    return edited_and_saved(tmp_path, source, 4, 1, 4, "bars-out.xlsx")[1]


def test_nested_extension_elements_are_written_once_in_their_place(tmp_path):
    sheet = part(saved_data_bar(tmp_path), "xl/worksheets/sheet1.xml")
    children = root_children(sheet)
    assert [tag for tag, _ in children] == [M + "sheetData", M + "conditionalFormatting", M + "pageMargins",
                                            M + "extLst"]
    assert sheet.count("x14:conditionalFormatting ") == 1 and sheet.count("<x14:id>") == 1
    ext = children[-1][1]
    assert ext.find(f".//{{{X14_NS}}}conditionalFormatting/{{{XM_NS}}}sqref").text == "A1:A3"


@pytest.mark.save_changes("a foreign element at the worksheet's root, which no application keeps")
@pytest.mark.parametrize(
    "after, cells",
    [
        # A SpreadsheetML row out of its place would be written twice by a save: still refused.
        ('<extLst><ext><row r="2" hidden="1"/></ext></extLst>', None),
        # Elements of another vocabulary that share our names are no rows or cells.
        ('<x:c xmlns:x="urn:x" r="B2"/><extLst><ext><x:row xmlns:x="urn:x" r="9"><x:c r="A9"/></x:row></ext></extLst>',
         {(1, 1): 1}),
    ],
)
def test_rows_and_cells_are_told_apart_by_namespace_and_place(tmp_path, after, cells):
    path = write_xlsx(tmp_path / "ns.xlsx", [("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>', after=after))])
    if cells is None:
        with pytest.raises(OSError, match="stands outside <sheetData>"):
            load_workbook(path)
    else:
        assert load_workbook(path).cells() == cells


# --- chartsheets among worksheets ---

def chartsheet_package(tmp_path):
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "First"
    for r in range(1, 4):
        first.append([f"k{r}", r])
    chart = BarChart()
    chart.add_data(Reference(first, min_col=2, min_row=1, max_row=3))
    wb.create_chartsheet("Chart").add_chart(chart)
    last = wb.create_sheet("Last")
    last["A1"] = 10
    last.defined_names["LastCell"] = DefinedName("LastCell", attr_text="Last!$A$1")
    wb.active = 2
    path = str(tmp_path / "charts.xlsx")
    wb.save(path)
    # openpyxl counts worksheets only in localSheetId; Excel counts every sheet, as the file format says.
    book = part(path, "xl/workbook.xml")
    return rewrite_entries(path, {"xl/workbook.xml": book.replace('localSheetId="1"', 'localSheetId="2"')})


def saved_chartsheet(tmp_path):
    vm = load_workbook(chartsheet_package(tmp_path))
    vm.set_range("A2:A2", [[20]], sheet="Last")
    return vm, saved(vm, tmp_path, "charts-out.xlsx")


def test_a_chartsheet_keeps_its_place_among_the_worksheets(tmp_path):
    vm, out = saved_chartsheet(tmp_path)
    book = ET.fromstring(part(out, "xl/workbook.xml"))
    assert [s.get("name") for s in book.find(M + "sheets")] == ["First", "Chart", "Last"]
    # Sheet-scoped names and the tab that opens count the chartsheet too.
    local = [n for n in book.find(M + "definedNames") if n.get("name") == "LastCell"]
    assert [n.get("localSheetId") for n in local] == ["2"]
    # The workbook opens where the source opened (Last), the active sheet being the one the load chose.
    assert book.find(f"{M}bookViews/{M}workbookView").get("activeTab") == "2"
    wb = openpyxl.load_workbook(out)
    assert wb.sheetnames == ["First", "Chart", "Last"]
    assert wb["Last"]["A2"].value == 20
    assert load_workbook(out).sheet_names() == ["first", "last"]


# --- table ids ---

def test_new_tables_get_ids_no_table_of_the_workbook_has(tmp_path):
    vm = Vm()
    vm.set_range("A1:B3", [["a", "b"], [1, 2], [3, 4]])
    vm.create_table("A1:B3", name="Old")
    source = saved(vm, tmp_path, "tables.xlsx")
    # A loaded table whose id is not its part number, as Excel leaves them after tables come and go.
    rewrite_entries(source, {"xl/tables/table1.xml": part(source, "xl/tables/table1.xml").replace(' id="1"', ' id="2"', 1)})
    vm = load_workbook(source)
    vm.set_range("D1:E2", [["c", "d"], [5, 6]])
    vm.create_table("D1:E2", name="NewOne")
    vm.copy_sheet(vm.sheet_names()[0], "Copy")
    out = saved(vm, tmp_path)
    with zipfile.ZipFile(out) as archive:
        tables = [ET.fromstring(archive.read(n)) for n in archive.namelist() if n.startswith("xl/tables/")]
    ids = sorted(int(t.get("id")) for t in tables)
    assert ids == [2, 3, 4, 5]
    reloaded = load_workbook(out)
    assert sorted(len(reloaded.tables(s)) for s in reloaded.sheet_names()) == [2, 2]
    openpyxl.load_workbook(out)


# --- damaged and unsafe entries ---

def corrupt_entry(path, name, stored):
    """Changes one byte of the entry's data, leaving its recorded CRC as it was."""
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo(name)
    data = bytearray(Path(path).read_bytes())
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    at = start + (data[start:start + info.compress_size].index(b"secret") if stored else info.compress_size // 2)
    data[at] ^= 0x01
    Path(path).write_bytes(bytes(data))


@pytest.mark.parametrize("stored", [True, False], ids=["stored", "deflated"])
def test_a_damaged_entry_carried_over_fails_the_save_naming_it(tmp_path, stored):
    compression = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    entries = xlsx_entries([("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>'))])
    path = str(tmp_path / "damaged.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in entries:
            archive.writestr(name, text)
        archive.writestr("customXml/item1.xml", "<secret>" + "kept as it is " * 400 + "</secret>",
                         compress_type=compression)
    corrupt_entry(path, "customXml/item1.xml", stored)
    vm = load_workbook(path)  # the part is not read by the load
    out = tmp_path / "out.xlsx"
    with pytest.raises(OSError, match=r"^customXml/item1\.xml: "):
        vm.save_workbook(str(out))
    assert not out.exists()


def test_an_entry_name_holding_a_nul_is_refused_at_load(tmp_path):
    path = write_xlsx(tmp_path / "nul.xlsx", [("S", worksheet())], extra=[("xl/media/aXb.png", b"png")])
    data = Path(path).read_bytes()
    assert data.count(b"xl/media/aXb.png") == 2  # the local header and the central directory
    Path(path).write_bytes(data.replace(b"xl/media/aXb.png", b"xl/media/a\x00b.png"))
    with pytest.raises(OSError, match=re.escape("ZIP entry has an unsafe path: xl/media/a\\0b.png")):
        load_workbook(path)
    with pytest.raises(OSError, match="unsafe path"):
        vantrel.open_stream(path)


@pytest.mark.filterwarnings("ignore:Duplicate name")
@pytest.mark.parametrize("second", ["xl/worksheets/sheet1.xml", "XL/Worksheets/Sheet1.xml", "xl\\worksheets\\sheet1.xml"])
def test_two_entries_of_one_part_are_refused_at_load(tmp_path, second):
    # The load would read one and a save carry the other.
    entries = xlsx_entries([("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>'))])
    entries.append((second, "<worksheet"))
    path = write_zip(tmp_path / "twice.xlsx", entries)
    message = f"ZIP archive holds two entries of one part: xl/worksheets/sheet1.xml and {second}"
    with pytest.raises(OSError, match=re.escape(message)):
        load_workbook(path)


@pytest.mark.parametrize("target", ["worksheets/Sheet1.xml", "/XL/Worksheets/SHEET1.xml"])
def test_a_part_named_in_other_letters_takes_no_name_a_new_part_needs(tmp_path, target):
    # The relationship spells the sheet's part otherwise than its entry; the copy's new part must not be
    # that part in other letters, or the save would not load again.
    entries = xlsx_entries([("S", worksheet('<row r="1"><c r="A1"><v>7</v></c></row>'))])
    entries = [(n, t.replace('Target="worksheets/sheet1.xml"', f'Target="{target}"') if n.endswith(".rels") else t)
               for n, t in entries]
    vm = load_workbook(write_zip(tmp_path / "case.xlsx", entries))
    vm.copy_sheet("S", "Copy")
    out = saved(vm, tmp_path)
    names = zipfile.ZipFile(out).namelist()
    assert len({name.lower() for name in names}) == len(names)
    again = load_workbook(out)
    assert (again.get_sheet("S"), again.get_sheet("Copy")) == ({(1, 1): 7}, {(1, 1): 7})


TABLE_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"


@pytest.mark.foreign_files  # openpyxl looks the source's table part up with the relationship's letters
def test_a_table_part_named_in_other_letters_takes_its_edits(tmp_path):
    cells = ('<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c><c r="B1" t="inlineStr"><is><t>k</t></is></c>'
             '</row><row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c></row>')
    table = (f'<table xmlns="{MAIN_NS}" id="1" name="T" displayName="T" ref="A1:B2"><autoFilter ref="A1:B2"/>'
             '<tableColumns count="2"><tableColumn id="1" name="h"/><tableColumn id="2" name="k"/></tableColumns></table>')
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL_NS}/table" Target="../tables/Table1.xml"/></Relationships>')
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             f'<Override PartName="/xl/tables/table1.xml" ContentType="{TABLE_TYPE}"/></Types>')
    sheet = worksheet(cells, after='<tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
    path = write_xlsx(tmp_path / "table.xlsx", [("S", sheet)], extra=[
        ("xl/tables/table1.xml", table), ("xl/worksheets/_rels/sheet1.xml.rels", rels), ("[Content_Types].xml", types)])
    vm = load_workbook(path)
    vm.edit_table("T", display_name="Renamed")
    out = saved(vm, tmp_path)
    assert [t["display_name"] for t in load_workbook(out).tables()] == ["Renamed"]
    # Saved as its relationship spells it, which openpyxl reads too.
    assert [t.displayName for t in openpyxl.load_workbook(out)["S"].tables.values()] == ["Renamed"]
    # The table part keeps its content type, whose part name the package compares without case too.
    overrides = ET.fromstring(part(out, "[Content_Types].xml"))
    assert [o.get("ContentType") for o in overrides if o.get("PartName", "").lower() == "/xl/tables/table1.xml"] == [
        TABLE_TYPE]


# --- parts the load passed over and the save wrote back ---

def test_a_malformed_styles_part_a_save_would_carry_fails_the_load(tmp_path):
    entries = xlsx_entries([("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>'))],
                           styles=f'<styleSheet xmlns="{MAIN_NS}"><cellXfs><xf/></cellXf></styleSheet>')
    # The styles relationship names a part the package lacks; xl/styles.xml is the part a save writes back.
    entries = [(n, t.replace("</Relationships>", f'<Relationship Id="rId9" Type="{REL_NS}/styles" '
                             'Target="styles2.xml"/></Relationships>') if n.endswith(".rels") else t)
               for n, t in entries]
    with pytest.raises(OSError, match=r"^xl/styles\.xml: malformed XML"):
        load_workbook(write_zip(tmp_path / "styles.xlsx", entries))


# --- names of a deleted sheet ---

def loaded_with_names(tmp_path, sheets, names, local=()):
    """A workbook of these sheets with these workbook names and (sheet, name, text) sheet names, as
    openpyxl writes it, loaded."""
    wb = openpyxl.Workbook()
    wb.active.title = sheets[0]
    for sheet in sheets[1:]:
        wb.create_sheet(sheet)
    for name, text in names.items():
        wb.defined_names[name] = DefinedName(name, attr_text=text)
    for sheet, name, text in local:
        wb[sheet].defined_names[name] = DefinedName(name, attr_text=text)
    source = str(tmp_path / "names.xlsx")
    wb.save(source)
    return load_workbook(source)


def written_names(path):
    return {n.get("name"): n.text for n in ET.fromstring(part(path, "xl/workbook.xml")).find(M + "definedNames")}


def deleted_sheet_names(tmp_path):
    names = {"Rate": "Gone!$B$2", "Total": "SUM(Gone!$B$1:$B$3,Keep!$A$1)", "Areas": "Keep!$A$1,Gone!$C$3",
             "Here": "Keep!$A$1"}
    vm = loaded_with_names(tmp_path, ["Keep", "Gone"], names, local=[("Gone", "Local", "Gone!$A$1")])
    vm.delete_sheet("Gone")
    return saved(vm, tmp_path, "names-out.xlsx")


def test_names_of_a_deleted_sheet_read_ref_as_excel_writes_them(tmp_path):
    out = deleted_sheet_names(tmp_path)
    # The name scoped to the deleted sheet goes with it.
    assert written_names(out) == {"Rate": "#REF!$B$2", "Total": "SUM(#REF!$B$1:$B$3,Keep!$A$1)",
                                  "Areas": "Keep!$A$1,#REF!$C$3", "Here": "Keep!$A$1"}
    wb = openpyxl.load_workbook(out)
    assert wb.sheetnames == ["Keep"] and wb.defined_names["Here"].attr_text == "Keep!$A$1"
    assert load_workbook(out).defined_names()["Rate"] == "#REF!$B$2"


def test_a_name_follows_the_sheet_that_took_a_deleted_sheets_name(tmp_path):
    vm = loaded_with_names(tmp_path, ["A", "B"], {"OnA": "A!$A$1", "OnB": "B!$A$1"})
    vm.delete_sheet("A")
    vm.rename_sheet("B", "A")
    assert written_names(saved(vm, tmp_path)) == {"OnA": "#REF!$A$1", "OnB": "A!$A$1"}


# --- worksheet elements a save regenerates around ---

def kept_elements_package(tmp_path):
    sheet = worksheet(
        '<row r="1"><c r="A1"><v>3</v></c><c r="B1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>',
        before='<dimension ref="A1:B2"/><cols><col min="2" max="3" width="20.5"/><col min="5" max="5" width="9" '
               'customWidth="1"/></cols>',
        after='<autoFilter ref="A1:B2"/><sortState ref="A2:B2"><sortCondition ref="A2:A2"/></sortState>'
              '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
              '<ignoredErrors><ignoredError sqref="A1:B2" numberStoredAsText="1"/></ignoredErrors>',
    )
    return write_xlsx(tmp_path / "kept.xlsx", [("S", sheet)])


def saved_kept_elements(tmp_path):
    return edited_and_saved(tmp_path, kept_elements_package(tmp_path), 5, 4, "new", "kept-out.xlsx")


def test_widths_without_custom_width_and_other_kept_elements_stay(tmp_path):
    vm, out = saved_kept_elements(tmp_path)
    assert [vm.column_width(c) for c in (1, 2, 3, 5)] == [None, 20.5, 20.5, 9]
    sheet = part(out, "xl/worksheets/sheet1.xml")
    assert local_tags(sheet) == ["dimension", "cols", "sheetData", "autoFilter", "sortState", "pageMargins",
                                 "ignoredErrors"]
    root = ET.fromstring(sheet)
    assert root.find(M + "dimension").get("ref") == "A1:D5"  # the extent of what the save wrote
    assert root.find(f"{M}ignoredErrors/{M}ignoredError").get("sqref") == "A1:B2"
    assert [load_workbook(out).column_width(c) for c in (2, 3, 5)] == [20.5, 20.5, 9]
    assert openpyxl.load_workbook(out)["S"].column_dimensions["B"].width == 20.5



# Every element of a sheet the model holds nothing of, in the order a worksheet has them; an embedded object
# inside an mc:AlternateContent as Excel writes one.
SHEET_EXTRAS = (
    ("sheetCalcPr", '<sheetCalcPr fullCalcOnLoad="1"/>'),
    ("scenarios", '<scenarios current="0"><scenario name="High" count="1"><inputCells r="A1" val="9"/></scenario>'
                  '</scenarios>'),
    ("dataConsolidate", '<dataConsolidate function="average"><dataRefs count="1"><dataRef ref="A1:B2" sheet="S"/>'
                        '</dataRefs></dataConsolidate>'),
    ("customSheetViews", '<customSheetViews><customSheetView guid="{11111111-2222-3333-4444-555555555555}" '
                         'scale="90"><selection activeCell="B2" sqref="B2"/></customSheetView></customSheetViews>'),
    ("customProperties", '<customProperties><customPr name="tag" r:id="rId1"/></customProperties>'),
    ("cellWatches", '<cellWatches><cellWatch r="B2"/></cellWatches>'),
    ("smartTags", '<smartTags><cellSmartTags r="A1"><cellSmartTag type="0"/></cellSmartTags></smartTags>'),
    ("drawingHF", '<drawingHF r:id="rId2" lho="1"/>'),
    ("AlternateContent", '<mc:AlternateContent><mc:Choice Requires="x14"><oleObjects><mc:AlternateContent>'
                         '<mc:Choice Requires="x14"><oleObject progId="Package" shapeId="1025" r:id="rId3"/>'
                         '</mc:Choice></mc:AlternateContent></oleObjects></mc:Choice><mc:Fallback><oleObjects>'
                         '<oleObject progId="Package" shapeId="1025" r:id="rId3"/></oleObjects></mc:Fallback>'
                         '</mc:AlternateContent>'),
    ("webPublishItems", '<webPublishItems count="1"><webPublishItem id="1" divId="d" sourceType="range" '
                        'sourceRef="A1:B2" destinationFile="out.htm"/></webPublishItems>'),
)


def test_elements_the_model_does_not_hold_come_back_in_their_places(tmp_path):
    extras = dict(SHEET_EXTRAS)
    after = "".join(extras[name] for name in ("sheetCalcPr", "scenarios", "dataConsolidate", "customSheetViews"))
    after += '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
    after += "".join(text for name, text in SHEET_EXTRAS[4:])
    sheet = worksheet('<row r="1"><c r="A1"><v>1</v></c></row>', after=after).replace(
        "<worksheet ", f'<worksheet xmlns:mc="{MC_NS}" xmlns:x14="{X14_NS}" mc:Ignorable="x14" ', 1)
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL_NS}/customProperty" Target="../customProperty1.bin"/>'
            f'<Relationship Id="rId2" Type="{REL_NS}/drawing" Target="../drawings/drawing1.xml"/>'
            f'<Relationship Id="rId3" Type="{REL_NS}/package" Target="../embeddings/Doc1.docx"/></Relationships>')
    source = write_xlsx(tmp_path / "extras.xlsx", [("S", sheet)], extra=[
        ("xl/worksheets/_rels/sheet1.xml.rels", rels), ("xl/customProperty1.bin", b"tag"),
        ("xl/drawings/drawing1.xml", f'<xdr:wsDr xmlns:xdr="{XDR_NS}"/>'), ("xl/embeddings/Doc1.docx", b"PK")])
    out = saved(load_workbook(source), tmp_path)
    def texts(xml_text):
        children = root_children(xml_text)
        for _, element in children:
            element.tail = None
        return [(tag.split("}")[-1], ET.tostring(element)) for tag, element in children]

    kept = texts(part(out, "xl/worksheets/sheet1.xml"))
    assert [name for name, _ in kept] == ["sheetData", *[name for name, _ in SHEET_EXTRAS[:4]], "pageMargins",
                                          *[name for name, _ in SHEET_EXTRAS[4:]]]
    expected = dict(texts(sheet))
    assert all(text == expected[name] for name, text in kept if name != "sheetData")
    assert part(out, "xl/embeddings/Doc1.docx") == "PK"




@pytest.mark.parametrize("edit, kept", [
    (lambda vm: vm.insert_rows(1, sheet="T"), ["sheetCalcPr", "scenarios", "dataConsolidate", "customSheetViews",
                                               "pageMargins", "cellWatches"]),
    # Their cell references are not rewritten, so they go once the sheet's own cells move.
    (lambda vm: vm.insert_rows(1, sheet="S"), ["sheetCalcPr", "customSheetViews", "pageMargins"]),
], ids=["other-sheet", "own-sheet"])
def test_elements_naming_cells_go_when_the_cells_move(tmp_path, edit, kept):
    extras = dict(SHEET_EXTRAS)
    after = "".join(extras[name] for name in ("sheetCalcPr", "scenarios", "dataConsolidate", "customSheetViews"))
    after += '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
    after += extras["cellWatches"]
    source = write_xlsx(tmp_path / "cells.xlsx", [("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>', after=after)),
                                                 ("T", worksheet('<row r="1"><c r="A1"><v>2</v></c></row>'))])
    vm = load_workbook(source)
    edit(vm)
    out = saved(vm, tmp_path)
    assert [tag.split("}")[-1] for tag, _ in root_children(part(out, "xl/worksheets/sheet1.xml"))] == ["sheetData", *kept]

def test_workbook_elements_the_model_does_not_hold_come_back_in_their_places(tmp_path):
    after_sheets = (
        '<functionGroups builtInGroupCount="18"><functionGroup name="Mine"/></functionGroups>'
        '<calcPr calcId="191029"/><oleSize ref="A1:C9"/>'
        '<customWorkbookViews><customWorkbookView name="Print" guid="{11111111-2222-3333-4444-555555555555}" '
        'windowWidth="800" windowHeight="600" activeSheetId="1"/></customWorkbookViews>'
        '<smartTagPr embed="1"/><smartTagTypes><smartTagType namespaceUri="urn:x" name="n"/></smartTagTypes>'
        '<webPublishing codePage="1252"/><fileRecoveryPr repairLoad="1"/>'
        '<webPublishObjects count="1"><webPublishObject id="1" divId="d" destinationFile="b.htm"/></webPublishObjects>'
    )
    entries = xlsx_entries([("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>'))], workbook_extra=after_sheets)
    entries = [(name, text.replace("<sheets>", '<fileVersion appName="xl" lastEdited="7"/><sheets>')
                if name == "xl/workbook.xml" else text) for name, text in entries]
    source = write_zip(tmp_path / "book.xlsx", entries)
    out = saved(load_workbook(source), tmp_path)
    # The file version names the application that wrote the file last, which a save makes us.
    names = ["sheets", "functionGroups", "calcPr", "oleSize", "customWorkbookViews", "smartTagPr",
             "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects"]
    workbook = part(out, "xl/workbook.xml")
    assert [name for name in local_tags(workbook) if name != "bookViews"] == names
    view = ET.fromstring(workbook).find(f"{M}customWorkbookViews/{M}customWorkbookView")
    assert view.get("name") == "Print" and view.get("activeSheetId") == "1"
    assert openpyxl.load_workbook(out)["S"]["A1"].value == 1


# --- table texts with characters XML cannot carry ---

def saved_control_character_table(tmp_path):
    vm = Vm()
    vm.set_range("A1:B3", [["a\x01b", "c"], [1, 2], [3, 4]])
    vm.create_table("A1:B3", name="Ctl")
    source = saved(vm, tmp_path, "ctl.xlsx")
    # A calculated column as Excel stores one whose text holds a control character.
    table = part(source, "xl/tables/table1.xml").replace(
        'name="c"/>', 'name="c"><calculatedColumnFormula>"x_x0002_"&amp;A2</calculatedColumnFormula></tableColumn>')
    rewrite_entries(source, {"xl/tables/table1.xml": table})
    vm = load_workbook(source)
    vm.copy_sheet(vm.sheet_names()[0], "Copy")  # the copy's table part is written anew
    return saved(vm, tmp_path, "ctl-out.xlsx")


def test_table_column_names_and_formulas_escape_control_characters(tmp_path):
    out = saved_control_character_table(tmp_path)
    with zipfile.ZipFile(out) as archive:
        parts = {n: archive.read(n).decode() for n in archive.namelist() if n.startswith("xl/tables/")}
    for text in parts.values():
        columns = ET.fromstring(text).find(M + "tableColumns")
        assert columns[0].get("name") == "a_x0001_b"
        assert columns[1].find(M + "calculatedColumnFormula").text == '"x_x0002_"&A2'
    reloaded = load_workbook(out)
    for sheet in reloaded.sheet_names():
        [table] = reloaded.tables(sheet)
        assert [c["name"] for c in table["columns"]] == ["a\x01b", "c"]
        assert table["columns"][1]["calculated_column_formula"] == '"x\x02"&A2'
    openpyxl.load_workbook(out)


# --- the stream reads what the load reads ---

def stream_items(path):
    return list(vantrel.open_stream(path, include_row_numbers=True))


def test_the_stream_passes_over_form_controls(tmp_path):
    assert stream_items(controls_package(tmp_path)) == [(1, [1]), (5, [None, 2])]


@pytest.mark.parametrize(
    "sheet_data, after, message",
    [
        ('<row r="1048577"/>', "", "row number beyond the last row (1048576): 1048577"),
        ('<row r="1048576"/><row><c><v>1</v></c></row>', "", "row number beyond the last row (1048576): 1048577"),
        ('<row r="1"><c r="A1048577"><v>1</v></c></row>', "", "cell row beyond the last row (1048576): A1048577"),
        ('<row r="1"><c r="A0"><v>1</v></c></row>', "", "invalid cell reference: A0"),
        ('<row r="1"><c r="A4294967296"><v>1</v></c></row>', "", "invalid cell reference: A4294967296"),
        ('<row r="1"><c r="A1"><v>1</x></c></row>', "", "xl/worksheets/sheet1.xml: malformed XML in a row: "),
        ('<row r="1"><row r="2"/></row>', "", "<row> is not a child of <sheetData>"),
        ("<c><v>1</v></c>", "", "xl/worksheets/sheet1.xml: <c> is not a child of <row>"),
        ("", '<c r="B2"/>', "xl/worksheets/sheet1.xml: <c> stands outside <sheetData>"),
        ("", "<mergeCells>", "xl/worksheets/sheet1.xml: malformed XML: "),
    ],
)
def test_the_stream_refuses_what_the_load_refuses(tmp_path, sheet_data, after, message):
    good = '<row r="1"><c r="A1"><v>7</v></c></row>' if "<row" not in sheet_data else ""
    path = write_xlsx(tmp_path / "bad.xlsx", [("S", worksheet(good + sheet_data, after=after))])
    with pytest.raises(OSError):
        load_workbook(path)
    with pytest.raises(OSError) as failure:
        stream_items(path)
    assert str(failure.value).startswith(message)


# --- LibreOffice ---

@pytest.mark.skipif(SOFFICE is None, reason="LibreOffice (soffice) is not installed")
def test_saved_files_convert_with_libreoffice(tmp_path):
    files = [saved_controls(tmp_path)[1], saved_data_bar(tmp_path), saved_chartsheet(tmp_path)[1],
             deleted_sheet_names(tmp_path), saved_kept_elements(tmp_path)[1], saved_control_character_table(tmp_path)]
    out = tmp_path / "converted"
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
    done = subprocess.run(
        [SOFFICE, f"-env:UserInstallation=file://{tmp_path / 'profile'}", "--headless", "--norestore",
         "--convert-to", "ods", "--outdir", str(out), *files],
        capture_output=True, text=True, timeout=300, env=env,
    )
    assert done.returncode == 0, done.stderr
    assert sorted(p.stem for p in out.iterdir()) == sorted(Path(f).stem for f in files)


# Markup the raw-text edits of a save must step over whole: comments, processing instructions, the XML
# declaration and CDATA holding text that looks like the very tags being patched.
DECOY = '<?xml version="1.0" encoding="UTF-8"?><?decoy <worksheet x="1"><table ref="Z9"> ?><!-- <worksheet x --><!-- </table> -->'
INNER = '<!-- <cellXfs count="9"> </cellXfs> <xf numFmtId="1"/> --><?pi <tableColumns><table ?>'
STYLES = (
    f'{DECOY}<styleSheet xmlns="{MAIN_NS}">{INNER}<!-- <numFmts><fonts> -->'
    '<fonts count="1"><font><sz val="11"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border/></borders>'
    f'<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>{INNER}'
    f'<cellXfs count="2">{INNER}<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    f'<!-- </cellXfs> --><xf numFmtId="9" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
    f'<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>{INNER}</styleSheet><!-- </styleSheet> -->'
)
TABLE = (
    f'{DECOY}<table xmlns="{MAIN_NS}" id="1" name="T" displayName="T" ref="A1:B3">{INNER}'
    f'<autoFilter ref="A1:B3"/>{INNER}<tableColumns count="2">{INNER}<tableColumn id="1" name="h"/>'
    f'<tableColumn id="2" name="n"/></tableColumns><tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/>'
    f'{INNER}</table><!-- </table> -->'
)


def decoy_book(path):
    rows = (
        '<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c><c r="B1" t="inlineStr"><is><t>n</t></is></c></row>'
        '<row r="2"><c r="A2" t="inlineStr"><is><t><![CDATA[a<b></sheetData>]]></t></is></c><c r="B2" s="1"><v>0.25</v></c></row>'
        f'{INNER}<row r="3"><c r="A3" t="inlineStr"><is><t>c</t></is></c><c r="B3"><v>2</v></c></row><!-- </sheetData> -->'
    )
    sheet = (
        f'{DECOY}<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">{INNER}<sheetViews><sheetView workbookViewId="0"/>'
        f'</sheetViews><sheetData>{rows}</sheetData><!-- </sheetData> -->{INNER}<tableParts count="1">{INNER}<tablePart r:id="rId1"/>'
        f'</tableParts></worksheet><!-- </worksheet> --><?after </worksheet>?>'
    )
    entries = xlsx_entries([("S", sheet)], styles=STYLES, workbook_extra=INNER)
    declaration = '<?xml version="1.0" encoding="UTF-8"?>'
    entries = [(name, f"{DECOY}{text.removeprefix(declaration)}<!-- </workbook> -->" if name == "xl/workbook.xml" else text)
               for name, text in entries]
    entries += [
        ("xl/worksheets/_rels/sheet1.xml.rels",
         '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         f'<Relationship Id="rId1" Type="{REL_NS}/table" Target="../tables/table1.xml"/></Relationships>'),
        ("xl/tables/table1.xml", TABLE),
    ]
    return write_zip(path, entries)


@pytest.mark.parametrize("edit", [
    pytest.param(lambda vm: None, id="plain save"),
    pytest.param(lambda vm: vm.set_number_format("B3", "0.000"), id="format edit"),
    pytest.param(lambda vm: vm.insert_rows(2), id="rows inserted"),
    pytest.param(lambda vm: vm.edit_table("T", display_name="Renamed"), id="table renamed"),
    pytest.param(lambda vm: vm.delete_rows(3), id="rows deleted"),
    pytest.param(lambda vm: vm.edit_table("T", style_name="TableStyleLight1"), id="table restyled"),
])
def test_markup_holding_tag_text_is_stepped_over_by_every_patch(tmp_path, edit):
    vm = load_workbook(decoy_book(tmp_path / "decoy.xlsx"))
    assert vm.get_range("A1:B3") == [["h", "n"], ["a<b></sheetData>", 0.25], ["c", 2]]
    edit(vm)
    expected_cells, expected_tables, expected_formats = vm.cells(), vm.tables(), {
        (r, c): vm.get_cell_number_format(r, c) for r, c in vm.cells()}
    out = saved(vm, tmp_path)
    back = load_workbook(out)
    assert back.cells() == expected_cells
    assert back.tables() == expected_tables
    assert {(r, c): back.get_cell_number_format(r, c) for r, c in back.cells()} == expected_formats
    assert back.get_cell_number_format(*next(pos for pos, v in back.cells().items() if v == 0.25)) == "0%"
    book = openpyxl.load_workbook(out)
    assert [table.displayName for table in book.active.tables.values()] == [t["display_name"] for t in expected_tables]
