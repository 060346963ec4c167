"""Files other programs read as we wrote them, and files they wrote read as they meant: stored function
prefixes, the boolean functions, .ods names, booleans, errors and line breaks, document properties, selected
tabs, sheet names Excel refuses, and packages laid out by other producers."""
import re
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
import pytest

from package_files import MAIN_NS, REL_NS, worksheet, write_xlsx, write_zip, xlsx_entries
from vantrel import ExcelError, Vm, load_workbook, open_stream

ODS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "calcext": "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "number": "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0",
}


def q(prefix, local):
    return "{%s}%s" % (ODS[prefix], local)


def read_part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode()


# ---- stored function prefixes


@pytest.mark.parametrize(
    "formula, stored",
    [
        ("=XLOOKUP(2,A2:A3,B2:B3)", "_xlfn.XLOOKUP(2,A2:A3,B2:B3)"),
        ("=IF(A2>0,xmatch(3,A2:A3),0)", "IF(A2>0,_xlfn.XMATCH(3,A2:A3),0)"),
        ("=SUM(FILTER(A2:A3,A2:A3>1))", "SUM(_xlfn._xlws.FILTER(A2:A3,A2:A3>1))"),
        ("=SORT(A2:A3)", "_xlfn._xlws.SORT(A2:A3)"),
        ('=CONCAT("IFS(",A2)&TEXTJOIN(",",TRUE,A2:A3)', '_xlfn.CONCAT("IFS(",A2)&_xlfn.TEXTJOIN(",",TRUE,A2:A3)'),
        ("=SUM(A2:A3)+ABS(-1)", "SUM(A2:A3)+ABS(-1)"),
    ],
)
def test_newer_functions_are_written_with_their_stored_prefix(tmp_path, formula, stored):
    vm = Vm()
    vm.set_cell(2, 1, 2)
    vm.set_cell(3, 1, 3)
    vm.set_cell(2, 2, "b")
    vm.set_cell(3, 2, "c")
    vm.set_cell_formula(1, 1, formula)
    path = str(tmp_path / "f.xlsx")
    vm.save_workbook(path)
    value = openpyxl.load_workbook(path)["sheet1"]["A1"].value
    # A formula that takes arrays is written as a dynamic-array formula, its text the same.
    assert getattr(value, "text", value) == "=" + stored


@pytest.mark.parametrize(
    "formula, stored, value",
    [
        ("=LET(x,2,x*3)", "_xlfn.LET(_xlpm.x,2,_xlpm.x*3)", 6),
        ("=LET(x, 2, y, x + 1, x * y)", "_xlfn.LET(_xlpm.x, 2, _xlpm.y, _xlpm.x + 1, _xlpm.x * _xlpm.y)", 6),
        ("=LET(a, A2, b, a, a+b)", "_xlfn.LET(_xlpm.a, A2, _xlpm.b, _xlpm.a, _xlpm.a+_xlpm.b)", 4),
        ('=LET(x, "x", x & LEN(x))', '_xlfn.LET(_xlpm.x, "x", _xlpm.x & LEN(_xlpm.x))', "x1"),
        ("=LET(x,1,x)+LET(y,A3,y)", "_xlfn.LET(_xlpm.x,1,_xlpm.x)+_xlfn.LET(_xlpm.y,A3,_xlpm.y)", 4),
        ("=LET(x, 1, LET(y, x + 1, y))", "_xlfn.LET(_xlpm.x, 1, _xlfn.LET(_xlpm.y, _xlpm.x + 1, _xlpm.y))", 2),
        ("=LET(f, LAMBDA(x, x + 1), f(2))", "_xlfn.LET(_xlpm.f, _xlfn.LAMBDA(_xlpm.x, _xlpm.x + 1), _xlpm.f(2))", 3),
        ("=REDUCE(0, A2:A3, LAMBDA(acc, v, acc + v))",
         "_xlfn.REDUCE(0, A2:A3, _xlfn.LAMBDA(_xlpm.acc, _xlpm.v, _xlpm.acc + _xlpm.v))", 5),
        ("=LET(_xlpm.x,2,x*3)", "_xlfn.LET(_xlpm.x,2,_xlpm.x*3)", 6),
    ],
)
def test_let_and_lambda_names_are_written_with_their_stored_prefix(tmp_path, formula, stored, value):
    vm = Vm()
    vm.set_cell(2, 1, 2)
    vm.set_cell(3, 1, 3)
    vm.set_cell_formula(1, 1, formula)
    path = str(tmp_path / "f.xlsx")
    vm.save_workbook(path)
    written = openpyxl.load_workbook(path)["sheet1"]["A1"].value
    assert getattr(written, "text", written) == "=" + stored
    back = load_workbook(path)
    back.set_cell(2, 1, 2)  # due for recalculation
    back.recalculate()
    assert back.get_cell(1, 1) == value


def test_prefixed_formulas_load_bare_evaluate_and_save_as_the_file_had_them(tmp_path):
    source = tmp_path / "source.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A2"], ws["A3"], ws["B2"], ws["B3"] = 1, 2, "one", "two"
    ws["C1"] = "=_xlfn.XLOOKUP(2,A2:A3,B2:B3)"
    ws["C2"] = "=_xlfn.IFS(A2>5,1,TRUE,_xlfn.SWITCH(A3,2,\"two\",0))"
    ws["C3"] = '=_xlfn._xlws.SORT(A2:A3)'
    ws["C4"] = '="_xlfn.XOR("&_xlfn.NOSUCH(1)'
    wb.save(source)
    vm = load_workbook(str(source))
    vm.recalculate()
    assert vm.get_cell(1, 3) == "two"
    assert vm.get_cell(2, 3) == "two"
    target = str(tmp_path / "target.xlsx")
    vm.save_workbook(target)
    saved = openpyxl.load_workbook(target).active
    # The unknown prefixed name stays as written, and text in quotes is never touched.
    assert [saved[f"C{r}"].value for r in range(1, 5)] == [ws[f"C{r}"].value for r in range(1, 5)]


# ---- TRUE() and FALSE()


@pytest.mark.parametrize(
    "formula, expected",
    [("=TRUE()", True), ("=FALSE()", False), ("=IF(FALSE(),1,2)", 2), ("=AND(TRUE(),true)", True), ("=NOT(FALSE())", True)],
)
def test_boolean_functions(formula, expected):
    vm = Vm()
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) is expected if isinstance(expected, bool) else vm.get_cell(1, 1) == expected


def test_boolean_functions_take_no_arguments():
    with pytest.raises(ValueError, match="TRUE takes no arguments"):
        Vm().set_cell_formula(1, 1, "=TRUE(1)")


def test_boolean_cells_written_as_formulas_keep_their_values_on_recalculation(tmp_path):
    # As LibreOffice writes every boolean cell of an .xlsx.
    sheet = worksheet('<row r="1"><c r="A1" t="b"><f>TRUE()</f><v>1</v></c><c r="B1" t="b"><f>FALSE()</f><v>0</v></c></row>')
    vm = load_workbook(write_xlsx(tmp_path / "lo.xlsx", [("Sheet1", sheet)]))
    vm.recalculate()
    assert vm.get_sheet("Sheet1") == {(1, 1): True, (1, 2): False}


# ---- .ods


def ods_tables(path):
    root = ET.fromstring(read_part(path, "content.xml"))
    return root, [t.get(q("table", "name")) for t in root.iter(q("table", "table"))]


def test_ods_sheets_keep_their_names_and_order(tmp_path):
    vm = Vm()
    vm.set_sheet("Zeta")
    vm.set_sheet("alpha")
    vm.set_sheet("Ärger", 0)
    vm.set_cell(1, 1, "x")
    path = str(tmp_path / "names.ods")
    vm.save_workbook(path)
    assert ods_tables(path)[1] == ["Ärger", "sheet1", "Zeta", "alpha"]
    # Loaded from .ods and saved on as .xlsx, the names keep their case and order.
    target = str(tmp_path / "names.xlsx")
    load_workbook(path).save_workbook(target)
    assert openpyxl.load_workbook(target).sheetnames == ["Ärger", "sheet1", "Zeta", "alpha"]


def test_ods_values_booleans_errors_and_line_breaks(tmp_path):
    vm = Vm()
    values = [True, False, ExcelError("#N/A"), ExcelError("#DIV/0!"), "two\nlines", "  lead\n\ntrail ", 2.5]
    for col, value in enumerate(values, start=1):
        vm.set_cell(1, col, value)
    path = str(tmp_path / "v.ods")
    vm.save_workbook(path)
    root, _ = ods_tables(path)
    styles = {s.get(q("style", "name")): s for s in root.iter(q("style", "style"))}
    boolean_styles = {s.get(q("style", "name")) for s in root.iter(q("number", "boolean-style"))}
    cells = list(root.iter(q("table", "table-cell")))
    for cell in cells[:2]:
        assert cell.get(q("office", "value-type")) == "boolean"
        assert styles[cell.get(q("table", "style-name"))].get(q("style", "data-style-name")) in boolean_styles
    for cell, text in zip(cells[2:4], ["#N/A", "#DIV/0!"]):
        assert cell.get(q("calcext", "value-type")) == "error" and cell.get(q("office", "value-type")) == "string"
        assert cell.find("text:p", ODS).text == text
    assert [p.text for p in cells[4].findall("text:p", ODS)] == ["two", "lines"]
    assert not list(root.iter(q("text", "line-break")))
    assert load_workbook(path).get_sheet("sheet1") == {(1, c): v for c, v in enumerate(values, start=1)}


# ---- .xlsx writer


def test_new_workbooks_carry_document_properties(tmp_path):
    path = str(tmp_path / "new.xlsx")
    Vm().save_workbook(path)
    rels = read_part(path, "_rels/.rels")
    types = read_part(path, "[Content_Types].xml")
    for part, kind in [("docProps/app.xml", "extended-properties"), ("docProps/core.xml", "core-properties")]:
        assert f'Target="{part}"' in rels and f'PartName="/{part}"' in types and kind in types
        ET.fromstring(read_part(path, part))
    assert "<Application>Microsoft Excel</Application>" in read_part(path, "docProps/app.xml")
    assert openpyxl.load_workbook(path).sheetnames == ["sheet1"]


def selected_tabs(path):
    wb = openpyxl.load_workbook(path)
    return [ws.title for ws in wb.worksheets if ws.sheet_view.tabSelected], wb.active.title


def test_grouped_tabs_stay_grouped_until_another_sheet_opens(tmp_path):
    source = tmp_path / "tabs.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "One"
    wb.create_sheet("Two")
    wb.create_sheet("Three")
    wb.active.sheet_view.tabSelected = True
    wb["Three"].sheet_view.tabSelected = True  # grouped with One, as the file has it
    wb.save(source)
    kept = str(tmp_path / "kept.xlsx")
    load_workbook(str(source)).save_workbook(kept)
    # A plain save keeps the group; choosing another sheet selects it alone.
    assert selected_tabs(kept) == (["One", "Three"], "One")
    vm = load_workbook(str(source), sheet="Two")
    moved = str(tmp_path / "moved.xlsx")
    vm.save_workbook(moved)
    assert selected_tabs(moved) == (["Two"], "Two")


@pytest.mark.parametrize("name", ["x" * 32, "a/b", "a\\b", "Q1?", "[x]", "a:b", "*"])
def test_sheet_names_excel_cannot_open_are_refused_at_the_call(name):
    vm = Vm()
    with pytest.raises(ValueError, match=re.escape(f"'{name}'")):
        vm.set_sheet(name)
    assert vm.sheet_names() == ["sheet1"]


def test_sheet_name_length_counts_as_excel_does(tmp_path):
    vm = Vm()
    vm.set_sheet("é" * 31)  # 31 characters in 62 bytes
    vm.save_workbook(str(tmp_path / "ok.xlsx"))
    with pytest.raises(ValueError, match="longer than 31 characters"):
        vm.set_sheet("😀" * 16)  # 16 characters, 32 UTF-16 units


# ---- reader, from packages other producers laid out


def test_line_ends_are_normalised_as_xml_says(tmp_path):
    sheet = worksheet(
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>x\ry</t></is></c>'
        '<c r="C1" t="str"><f>"a"</f><v>p\r\nq</v></c></row>'
    )
    path = write_xlsx(tmp_path / "crlf.xlsx", [("S", sheet)], shared_strings=["<t>a\r\nb&#13;c</t>"])
    assert load_workbook(path).get_sheet("S") == {(1, 1): "a\nb\rc", (1, 2): "x\ny", (1, 3): "p\nq"}


def test_cell_texts_as_written(tmp_path):
    sheet = worksheet(
        '<row r="1"><c r="A1" t="inlineStr"><is><t/></is></c><c r="B1" t="inlineStr"><is><t></t></is></c>'
        '<c r="C1" t="str"><f>"x"</f><v>\u00a0x\u3000</v></c>'
        '<c r="D1" t="d"><v>12:00:00</v></c><c r="E1" t="d"><v>T06:00:00Z</v></c>'
        '<c r="F1" t="d"><v>2024-01-02</v></c></row>'
    )
    cells = load_workbook(write_xlsx(tmp_path / "t.xlsx", [("S", sheet)])).get_sheet("S")
    assert cells == {(1, 1): "", (1, 2): "", (1, 3): "\u00a0x\u3000", (1, 4): 0.5, (1, 5): 0.25, (1, 6): cells[(1, 6)]}
    assert cells[(1, 6)].isoformat() == "2024-01-02"


def test_workbook_part_found_through_the_package_relationships(tmp_path):
    entries = [
        (name.replace("xl/workbook.xml", "xl/book.xml").replace("workbook.xml.rels", "book.xml.rels"), data)
        for name, data in xlsx_entries([("Data", worksheet('<row r="1"><c r="A1"><v>7</v></c></row>'))])
    ]
    entries.append(
        (
            "_rels/.rels",
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL_NS}/officeDocument" Target="/xl/book.xml"/></Relationships>',
        )
    )
    path = write_zip(tmp_path / "book.xlsx", entries)
    vm = load_workbook(path)
    assert vm.get_sheet("Data") == {(1, 1): 7}
    assert list(open_stream(path)) == [[7]]
    target = str(tmp_path / "saved.xlsx")
    vm.save_workbook(target)
    with zipfile.ZipFile(target) as z:
        assert "xl/book.xml" not in z.namelist()
    assert openpyxl.load_workbook(target)["Data"]["A1"].value == 7


@pytest.mark.save_changes("part names spelt oddly on purpose, which a save writes as usual")
@pytest.mark.parametrize("rename", [str.upper, lambda name: name.replace("/", "\\")], ids=["case", "backslash"])
def test_part_names_match_without_case_and_with_backslashes(tmp_path, rename):
    entries = xlsx_entries([("Data", worksheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'))], shared_strings=["<t>hi</t>"])
    path = write_zip(tmp_path / "odd.xlsx", [(rename(name), data) for name, data in entries])
    vm = load_workbook(path)
    assert vm.get_sheet("Data") == {(1, 1): "hi"}
    assert list(open_stream(path)) == [["hi"]]
    target = str(tmp_path / "saved.xlsx")
    vm.save_workbook(target)
    with zipfile.ZipFile(target) as z:
        names = [n.lower() for n in z.namelist()]
    assert len(names) == len(set(names))
    assert openpyxl.load_workbook(target)["Data"]["A1"].value == "hi"


# ---- writer, the parts of the source it regenerates

X14AC = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XR2 = "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2"
CHART_TYPE = REL_NS + "/chartsheet"
PRINTER_TYPE = REL_NS + "/printerSettings"


def rich_source(path):
    """A package as Excel lays it out: namespaces used in kept elements but declared on the roots only, a
    chartsheet, protection, sharing, page setup with printer settings and the rest."""
    sheet = (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}" xmlns:x14ac="{X14AC}" xmlns:x14="{X14}" '
        f'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x14ac">'
        '<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>'
        '<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>'
        '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
        '<sheetProtection sheet="1"/><protectedRanges><protectedRange sqref="A1" name="R"/></protectedRanges>'
        '<conditionalFormatting sqref="A1"><cfRule type="dataBar" priority="1"><dataBar><cfvo type="min"/>'
        '<cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst><ext uri="{B025F937-C7B1-47D3-B67F-A62EFF666E3E}">'
        "<x14:id>{00000000-0000-0000-0000-000000000001}</x14:id></ext></extLst></cfRule></conditionalFormatting>"
        '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
        '<pageSetup orientation="landscape" r:id="rId1"/>'
        '<legacyDrawingHF r:id="rId2"/><picture r:id="rId3"/>'
        '<controls><control shapeId="1025" r:id="rId4" name="Button 1"/></controls>'
        '<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}"><x14:conditionalFormattings>'
        '<x14:conditionalFormatting xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
        "<x14:cfRule type=\"dataBar\" id=\"{00000000-0000-0000-0000-000000000001}\"><x14:dataBar/></x14:cfRule>"
        "<xm:sqref>A1</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>"
        "</worksheet>"
    )
    sheet_rels = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{PRINTER_TYPE}" Target="../printerSettings/printerSettings1.bin"/>'
        f'<Relationship Id="rId2" Type="{REL_NS}/vmlDrawing" Target="../drawings/vmlDrawingHF1.vml"/>'
        f'<Relationship Id="rId3" Type="{REL_NS}/image" Target="../media/image1.png"/>'
        f'<Relationship Id="rId4" Type="{REL_NS}/ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/></Relationships>'
    )
    workbook = (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}" xmlns:xr2="{XR2}">'
        '<fileSharing readOnlyRecommended="1"/><workbookPr/><workbookProtection lockStructure="1"/>'
        '<bookViews><workbookView xr2:uid="{00000000-0000-0000-0000-000000000002}" activeTab="1"/></bookViews>'
        '<sheets><sheet name="Chart1" sheetId="5" r:id="rId9"/><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>'
        "</workbook>"
    )
    workbook_rels = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL_NS}/worksheet" Target="worksheets/sheet1.xml"/>'
        f'<Relationship Id="rId9" Type="{CHART_TYPE}" Target="chartsheets/sheet1.xml"/></Relationships>'
    )
    chartsheet = (
        f'<chartsheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheetViews><sheetView workbookViewId="0"/>'
        '</sheetViews><drawing r:id="rId1"/></chartsheet>'
    )
    chartsheet_rels = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL_NS}/drawing" Target="../drawings/drawing1.xml"/></Relationships>'
    )
    drawing = '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"/>'
    entries = [
        ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels", workbook_rels),
        ("xl/worksheets/sheet1.xml", sheet),
        ("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels),
        ("xl/chartsheets/sheet1.xml", chartsheet),
        ("xl/chartsheets/_rels/sheet1.xml.rels", chartsheet_rels),
        ("xl/drawings/drawing1.xml", drawing),
        ("xl/printerSettings/printerSettings1.bin", b"\0printer"),
        ("xl/drawings/vmlDrawingHF1.vml", "<xml/>"),
        ("xl/media/image1.png", b"\x89PNG"),
        ("xl/ctrlProps/ctrlProp1.xml",
         '<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" objectType="Button"/>'),
    ]
    return write_zip(path, entries)


def test_kept_elements_relationships_and_namespaces(tmp_path):
    vm = load_workbook(rich_source(tmp_path / "rich.xlsx"))
    assert vm.sheet_names() == ["data"]
    target = str(tmp_path / "saved.xlsx")
    vm.save_workbook(target)
    workbook = read_part(target, "xl/workbook.xml")
    sheet = read_part(target, "xl/worksheets/sheet1.xml")
    # Every part parses as namespace-well-formed XML, which needs every prefix declared.
    ET.fromstring(workbook)
    ET.fromstring(sheet)
    assert '<fileSharing readOnlyRecommended="1"/>' in workbook and '<workbookProtection lockStructure="1"/>' in workbook
    rels = dict(re.findall(r'Id="(rId\d+)" Type="[^"]*/(\w+)"', read_part(target, "xl/_rels/workbook.xml.rels")))
    chart_id = next(i for i, kind in rels.items() if kind == "chartsheet")
    assert re.search(rf'<sheet name="Chart1" sheetId="5" r:id="{chart_id}"/>', workbook)
    for kept in ['<protectedRanges><protectedRange sqref="A1" name="R"/></protectedRanges>',
                 '<pageSetup orientation="landscape" r:id="rId1"/>', '<legacyDrawingHF r:id="rId2"/>',
                 '<picture r:id="rId3"/>', '<controls><control shapeId="1025" r:id="rId4" name="Button 1"/></controls>',
                 "<x14:conditionalFormattings>"]:
        assert kept in sheet
    assert sheet.rstrip().endswith("</extLst>\n</worksheet>") or sheet.rstrip().endswith("</extLst></worksheet>")
    assert read_part(target, "xl/worksheets/_rels/sheet1.xml.rels").count("Relationship Id") == 4
    wb = openpyxl.load_workbook(target)
    assert wb.sheetnames == ["Chart1", "Data"]  # the chartsheet keeps its place before the worksheet
    assert wb["Data"]["A1"].value == 1


def test_new_sheets_take_no_chartsheet_id(tmp_path):
    vm = load_workbook(rich_source(tmp_path / "rich.xlsx"))
    for name in ["N1", "N2", "N3", "N4", "N5"]:
        vm.set_sheet(name)
    target = str(tmp_path / "saved.xlsx")
    vm.save_workbook(target)
    ids = re.findall(r'sheetId="(\d+)"', read_part(target, "xl/workbook.xml"))
    assert len(ids) == len(set(ids)) == 7


def test_a_stream_on_a_chartsheet_says_so(tmp_path):
    path = rich_source(tmp_path / "rich.xlsx")
    with pytest.raises(OSError, match="'Chart1' is a chartsheet"):
        open_stream(path, sheet="Chart1")
    assert [row for row in open_stream(path, sheet="Data")] == [[1]]


@pytest.mark.save_changes("a workbook whose r prefix names no relationships, on purpose")
def test_prefixes_of_kept_elements_are_declared_on_regenerated_roots(tmp_path):
    # The roots bind r to a namespace of their own, so their attributes are not kept: the declarations the
    # kept elements need must come back on the roots written instead.
    sheet = (
        f'<worksheet xmlns="{MAIN_NS}" xmlns:r="urn:elsewhere" xmlns:x14ac="{X14AC}" xmlns:x14="{X14}">'
        '<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>'
        '<sheetData><row r="1" x14ac:dyDescent="0.25"><c r="A1"><v>1</v></c></row></sheetData>'
        '<extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}"><x14:sparklineGroups/></ext></extLst>'
        "</worksheet>"
    )
    workbook_extra = (
        '<calcPr calcId="191029"/>'
        '<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}"><x15:timelineCacheRefs/>'
        "</ext></extLst>"
    )
    entries = xlsx_entries([("S", sheet)], workbook_extra=workbook_extra)
    entries = [
        (name, data.replace(f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">',
                            f'<workbook xmlns="{MAIN_NS}" xmlns:r="urn:elsewhere" '
                            'xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">'))
        for name, data in entries
    ]
    target = str(tmp_path / "saved.xlsx")
    load_workbook(write_zip(tmp_path / "ns.xlsx", entries)).save_workbook(target)
    for part in ["xl/workbook.xml", "xl/worksheets/sheet1.xml"]:
        ET.fromstring(read_part(target, part))
    assert "<x14:sparklineGroups/>" in read_part(target, "xl/worksheets/sheet1.xml")
    assert 'x14ac:dyDescent="0.25"' in read_part(target, "xl/worksheets/sheet1.xml")
    assert "<x15:timelineCacheRefs/>" in read_part(target, "xl/workbook.xml")
    assert openpyxl.load_workbook(target)["S"]["A1"].value == 1


def test_ods_cells_as_libreoffice_writes_them(tmp_path):
    from package_files import write_ods

    cells = (
        '<table:table-cell table:formula="of:=TRUE()" office:value-type="float" office:value="1"><text:p>TRUE</text:p>'
        "</table:table-cell>"
        '<table:table-cell table:formula="of:=FALSE()" office:value-type="float" office:value="0"><text:p>FALSE</text:p>'
        "</table:table-cell>"
        '<table:table-cell table:formula="of:=1/0" office:value-type="string" office:string-value="" '
        'calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>'
        '<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>#DIV/0!</text:p>'
        "</table:table-cell>"
        '<table:table-cell table:formula="of:=1+0" office:value-type="float" office:value="1"><text:p>1</text:p>'
        "</table:table-cell>"
    )
    path = write_ods(tmp_path / "lo.ods", f'<table:table table:name="Mixed Case"><table:table-row>{cells}</table:table-row></table:table>')
    vm = load_workbook(path)
    assert vm.get_sheet("Mixed Case") == {(1, 1): True, (1, 2): False, (1, 3): ExcelError("#DIV/0!"), (1, 4): "#DIV/0!", (1, 5): 1}
    target = str(tmp_path / "lo.xlsx")
    vm.save_workbook(target)
    assert openpyxl.load_workbook(target).sheetnames == ["Mixed Case"]


def test_streamed_cells_read_as_loaded_ones(tmp_path):
    sheet = worksheet(
        '<row r="1"><c r="A1" t="inlineStr"><is><t/></is></c><c r="B1" t="str"><f>"x"</f><v>\u00a0x\u3000</v></c>'
        '<c r="C1" t="d"><v>18:00:00</v></c></row>'
    )
    path = write_xlsx(tmp_path / "s.xlsx", [("S", sheet)])
    assert list(open_stream(path)) == [["", "\u00a0x\u3000", 0.75]]
