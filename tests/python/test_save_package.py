"""Saving a loaded workbook: regenerated parts read back equal, every other part carried over byte for byte,
the VBA project by target type, and the workbook-level rulings (states, names, kept relationships)."""
import os
import re
import zipfile
import zlib

import openpyxl
import pytest
from openpyxl.comments import Comment
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.pagebreak import Break

import vantrel
from package_files import worksheet, write_xlsx

REGENERATED = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
               "xl/sharedStrings.xml"}
VBA_BYTES = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(range(256)) * 8


def parts(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


def carried(package):
    return {name: data for name, data in package.items()
            if name not in REGENERATED and not re.fullmatch(r"xl/worksheets/[^/]*\.xml", name)}


def rewrite(path, target, change):
    """Copies the package at path to target, letting change(parts) edit the dict of its parts."""
    package = parts(path)
    change(package)
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in package.items():
            z.writestr(name, data)
    return target


@pytest.fixture
def source(tmp_path):
    """An openpyxl workbook with a theme, document properties, defined names, a hidden sheet, sizes,
    number formats, merges, hidden rows and columns, a comment, a hyperlink and print settings."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["name", "amount", "share", "when"])
    ws.append(["apple", 1.5, 0.25, 45000])
    ws.append(["pear", -2, 0.5, 45001])
    ws["B4"] = "=SUM(B2:B3)"
    ws["C2"].number_format = "0.00%"
    ws["D2"].number_format = "yyyy-mm-dd"
    ws.column_dimensions["B"].width = 21.5
    ws.row_dimensions[3].height = 30
    ws.row_dimensions[5].hidden = True
    ws.column_dimensions["E"].hidden = True
    ws.merge_cells("A6:C7")
    ws["A1"].comment = Comment("the header", "tester")
    ws["A2"].hyperlink = "https://example.com/apple"
    ws.protection.sheet = True
    ws.print_options.gridLines = True
    ws.oddHeader.center.text = "Budget"
    ws.row_breaks.append(Break(id=3))
    ws.col_breaks.append(Break(id=2))
    secret = wb.create_sheet("Secret")
    secret.sheet_state = "hidden"
    secret["A1"] = 42
    notes = wb.create_sheet("Notes")
    notes["A1"] = "note"
    notes["B1"].comment = Comment("on notes", "tester")
    wb.defined_names["rate"] = DefinedName("rate", attr_text="Data!$C$2")
    notes.defined_names["here"] = DefinedName("here", attr_text="Notes!$A$1")
    secret.defined_names["hidden_cell"] = DefinedName("hidden_cell", attr_text="Secret!$A$1")
    wb.properties.title = "Budget"
    wb.properties.creator = "tester"
    path = str(tmp_path / "source.xlsx")
    wb.save(path)
    return path


def test_load_then_save_reads_back_equal(source, tmp_path):
    target = str(tmp_path / "saved.xlsx")
    vantrel.load_workbook(source).save_workbook(target)
    before, after = parts(source), parts(target)
    assert carried(after) == carried(before)
    assert "xl/theme/theme1.xml" in after and "docProps/core.xml" in after and after["xl/styles.xml"] == before["xl/styles.xml"]

    old, new = openpyxl.load_workbook(source), openpyxl.load_workbook(target)
    assert new.sheetnames == old.sheetnames == ["Data", "Secret", "Notes"]
    assert [ws.sheet_state for ws in new] == ["visible", "hidden", "visible"]
    assert new.properties.title == "Budget" and new.properties.creator == "tester"
    assert {n: d.attr_text for n, d in new.defined_names.items()} == {"rate": "Data!$C$2"}
    assert {n: d.attr_text for n, d in new["Notes"].defined_names.items()} == {"here": "Notes!$A$1"}
    assert {n: d.attr_text for n, d in new["Secret"].defined_names.items()} == {"hidden_cell": "Secret!$A$1"}
    for ws_old, ws_new in zip(old, new):
        assert [[c.value for c in r] for r in ws_new.iter_rows()] == [[c.value for c in r] for r in ws_old.iter_rows()]
        assert [[c.number_format for c in r] for r in ws_new.iter_rows()] == \
               [[c.number_format for c in r] for r in ws_old.iter_rows()]
    data = new["Data"]
    assert data.column_dimensions["B"].width == 21.5 and data.row_dimensions[3].height == 30
    assert data.row_dimensions[5].hidden and data.column_dimensions["E"].hidden
    assert [str(r) for r in data.merged_cells.ranges] == ["A6:C7"]
    assert data["A1"].comment.text == "the header" and new["Notes"]["B1"].comment.text == "on notes"
    assert data["A2"].hyperlink.target == "https://example.com/apple"
    assert data.protection.sheet and data.print_options.gridLines
    assert data.oddHeader.center.text == "Budget"
    assert [b.id for b in data.row_breaks.brk] == [3] and [b.id for b in data.col_breaks.brk] == [2]


def test_saved_file_loads_back_into_vantrel(source, tmp_path):
    vm = vantrel.load_workbook(source)
    vm.set_cell(10, 1, "ctl\x01 cr\r _x0041_ \ttab\n")
    target = str(tmp_path / "again.xlsx")
    vm.save_workbook(target)
    back = vantrel.load_workbook(target)
    assert back.sheet_names() == vm.sheet_names()
    for name in vm.sheet_names():
        assert back.get_sheet(name) == vm.get_sheet(name)
    assert back.defined_names() == vm.defined_names()
    assert [back.sheet_state(n) for n in ("data", "secret")] == ["visible", "hidden"]


def add_vba(package):
    package["xl/vbaProject.bin"] = VBA_BYTES
    types = package["[Content_Types].xml"].decode()
    types = types.replace("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                          "application/vnd.ms-excel.sheet.macroEnabled.main+xml")
    types = types.replace("</Types>", '<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/></Types>')
    package["[Content_Types].xml"] = types.encode()
    rels = package["xl/_rels/workbook.xml.rels"].decode().replace(
        "</Relationships>",
        '<Relationship Id="rId99" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" '
        'Target="vbaProject.bin"/></Relationships>')
    package["xl/_rels/workbook.xml.rels"] = rels.encode()


def test_xlsm_keeps_the_vba_project_only_as_xlsm(source, tmp_path):
    xlsm = rewrite(source, str(tmp_path / "macro.xlsm"), add_vba)
    assert "macroEnabled" in parts(xlsm)["[Content_Types].xml"].decode()
    vm = vantrel.load_workbook(xlsm)
    vm.save_workbook(str(tmp_path / "kept.XLSM"))
    kept = parts(str(tmp_path / "kept.XLSM"))
    assert kept["xl/vbaProject.bin"] == VBA_BYTES
    types, rels = kept["[Content_Types].xml"].decode(), kept["xl/_rels/workbook.xml.rels"].decode()
    assert 'PartName="/xl/workbook.xml" ContentType="application/vnd.ms-excel.sheet.macroEnabled.main+xml"' in types
    assert 'PartName="/xl/vbaProject.bin" ContentType="application/vnd.ms-office.vbaProject"' in types
    assert 'Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"' in rels
    assert openpyxl.load_workbook(str(tmp_path / "kept.XLSM"), keep_vba=True).vba_archive is not None

    vm.save_workbook(str(tmp_path / "plain.xlsx"))
    plain = parts(str(tmp_path / "plain.xlsx"))
    assert not any(name.startswith("xl/vbaProject") for name in plain)
    assert b"vbaProject" not in plain["[Content_Types].xml"] and b"vbaProject" not in plain["xl/_rels/workbook.xml.rels"]
    assert b"macroEnabled" not in plain["[Content_Types].xml"]


@pytest.mark.foreign_files  # the source leaves out the external link's relationships, and so does the save
def test_calc_chain_dropped_external_links_and_pivot_caches_renumbered(source, tmp_path):
    def change(package):
        package["xl/calcChain.xml"] = b'<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>'
        package["xl/externalLinks/externalLink1.xml"] = b"<externalLink/>"
        package["xl/pivotCache/pivotCacheDefinition1.xml"] = b"<pivotCacheDefinition/>"
        ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
        package["xl/_rels/workbook.xml.rels"] = package["xl/_rels/workbook.xml.rels"].decode().replace(
            "</Relationships>",
            f'<Relationship Id="rId7" Type="{ns}/calcChain" Target="calcChain.xml"/>'
            f'<Relationship Id="rId8" Type="{ns}/pivotCacheDefinition" Target="pivotCache/pivotCacheDefinition1.xml"/>'
            f'<Relationship Id="rId9" Type="{ns}/externalLink" Target="externalLinks/externalLink1.xml"/>'
            "</Relationships>").encode()
        package["xl/workbook.xml"] = package["xl/workbook.xml"].decode().replace(
            "</sheets>", '</sheets><externalReferences><externalReference r:id="rId9"/></externalReferences>').replace(
            "</workbook>", '<pivotCaches><pivotCache cacheId="3" r:id="rId8"/></pivotCaches></workbook>').encode()
        package["[Content_Types].xml"] = package["[Content_Types].xml"].decode().replace(
            "</Types>", '<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-'
                        'officedocument.spreadsheetml.calcChain+xml"/></Types>').encode()
    linked = rewrite(source, str(tmp_path / "linked.xlsx"), change)
    target = str(tmp_path / "saved.xlsx")
    vantrel.load_workbook(linked).save_workbook(target)
    saved = parts(target)
    assert "xl/calcChain.xml" not in saved
    assert all(b"calcChain" not in saved[name] for name in REGENERATED)
    rels = saved["xl/_rels/workbook.xml.rels"].decode()
    ids = {target: rid for rid, target in re.findall(r'Id="(rId\d+)"[^>]*Target="([^"]+)"', rels)}
    workbook = saved["xl/workbook.xml"].decode()
    assert f'<externalReferences><externalReference r:id="{ids["externalLinks/externalLink1.xml"]}"/>' in workbook
    assert f'<pivotCache cacheId="3" r:id="{ids["pivotCache/pivotCacheDefinition1.xml"]}"/>' in workbook
    assert workbook.index("</sheets>") < workbook.index("<externalReferences>") < workbook.index("<definedNames>")
    assert workbook.index("<calcPr") < workbook.index("<pivotCaches>")


def test_sheet_moves_and_deletes_keep_the_defined_names_in_step(source, tmp_path):
    vm = vantrel.load_workbook(source)
    vm.move_sheet("Notes", 0)
    vm.delete_sheet("Secret")
    vm.set_sheet("Added", 1)
    target = str(tmp_path / "moved.xlsx")
    vm.save_workbook(target)
    wb = openpyxl.load_workbook(target)
    assert wb.sheetnames == ["Notes", "Added", "Data"]
    assert {n: d.attr_text for n, d in wb.defined_names.items()} == {"rate": "Data!$C$2"}
    assert {n: d.attr_text for n, d in wb["Notes"].defined_names.items()} == {"here": "Notes!$A$1"}
    assert wb["Data"].defined_names == {} and wb["Added"].defined_names == {}
    # The deleted sheet's parts are gone, and nothing that only it used; the comments of Notes stay.
    saved, before = parts(target), parts(source)
    assert "xl/worksheets/sheet2.xml" not in saved
    assert wb["Notes"]["B1"].comment.text == "on notes"
    assert set(carried(saved)) == set(carried(before))
    assert wb.active.title == "Added"


def test_sheet_states_and_the_active_tab(source, tmp_path):
    vm = vantrel.load_workbook(source)
    vm.set_sheet("Secret")
    target = str(tmp_path / "states.xlsx")
    vm.save_workbook(target)
    wb = openpyxl.load_workbook(target)
    assert wb["Secret"].sheet_state == "hidden"
    assert wb.active.title == "Data"  # the active sheet is hidden: the first visible one opens


def test_deleting_a_sheet_drops_its_comments(source, tmp_path):
    vm = vantrel.load_workbook(source)
    vm.delete_sheet("Notes")
    target = str(tmp_path / "less.xlsx")
    vm.save_workbook(target)
    before, saved = parts(source), parts(target)
    gone = set(carried(before)) - set(carried(saved))
    assert gone == {"xl/comments/comment2.xml", "xl/drawings/commentsDrawing2.vml", "xl/worksheets/_rels/sheet3.xml.rels"}
    assert openpyxl.load_workbook(target)["Data"]["A1"].comment.text == "the header"


def stored(path):
    """Each entry's data exactly as the archive stores it (compressed bytes for a deflated entry)."""
    out = {}
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset + 26)
            name_length, extra_length = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
            f.seek(info.header_offset + 30 + name_length + extra_length)
            out[info.filename] = (info.compress_type, info.CRC, f.read(info.compress_size))
    return out


def damage(path, name):
    """Turns the stored data of the named entry into data no DEFLATE stream starts with (a reserved block
    type), keeping its sizes and CRC as the archive declares them."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 26)
        name_length, extra_length = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
        f.seek(info.header_offset + 30 + name_length + extra_length)
        f.write(b"\xff")


@pytest.mark.parametrize("afterwards", ["removed", "replaced"])
def test_a_save_never_reads_the_source_file_again(source, tmp_path, afterwards):
    """What a save carries over was kept when the workbook loaded: its entries go into the new package as
    they were stored, compressed bytes and all, whatever happened to the file since."""
    before = stored(source)
    vm = vantrel.load_workbook(source)
    names = vm.defined_names()
    if afterwards == "removed":
        os.remove(source)
    else:
        other = openpyxl.Workbook()
        other.active.title = "Other"
        other.defined_names["elsewhere"] = DefinedName("elsewhere", attr_text="Other!$A$1")
        other.save(source)
    target = str(tmp_path / "saved.xlsx")
    vm.save_workbook(target)
    after = stored(target)
    assert {name: after[name] for name in carried(after)} == {name: before[name] for name in carried(before)}
    assert vm.defined_names() == names == {"rate": "Data!$C$2", "here": "Notes!$A$1", "hidden_cell": "Secret!$A$1"}
    assert openpyxl.load_workbook(target).sheetnames == ["Data", "Secret", "Notes"]


@pytest.mark.foreign_files  # a part damaged on purpose, which vantrel loads and openpyxl refuses
def test_a_damaged_part_nothing_reads_loads_but_fails_the_save_naming_it(source, tmp_path):
    damaged = str(tmp_path / "damaged.xlsx")
    with open(source, "rb") as f, open(damaged, "wb") as g:
        g.write(f.read())
    damage(damaged, "xl/theme/theme1.xml")
    with zipfile.ZipFile(damaged) as z, pytest.raises(zlib.error):
        z.read("xl/theme/theme1.xml")
    vm = vantrel.load_workbook(damaged)
    assert vm.defined_names()["rate"] == "Data!$C$2"
    # Written as it is, the part would make a package no reader takes: the save refuses before writing.
    target = tmp_path / "saved.xlsx"
    with pytest.raises(OSError, match=r"^xl/theme/theme1\.xml: invalid Zip archive"):
        vm.save_workbook(str(target))
    assert not target.exists()


def test_defined_names_rewritten_for_a_rename_keep_their_escapes(tmp_path):
    names = '<definedNames><definedName name="T">Data!$A$1&amp;"_x000D_|_x005F_x0041_"</definedName></definedNames>'
    vm = vantrel.load_workbook(write_xlsx(tmp_path / "names.xlsx", [("Data", worksheet())], workbook_extra=names))
    assert vm.defined_names() == {"T": 'Data!$A$1&"\r|_x0041_"'}
    vm.rename_sheet("Data", "Main")
    target = str(tmp_path / "renamed.xlsx")
    vm.save_workbook(target)
    assert vantrel.load_workbook(target).defined_names() == {"T": 'Main!$A$1&"\r|_x0041_"'}


def test_ods_loads_back_equal(source, tmp_path):
    vm = vantrel.Vm()
    vm.set_range("A1:D2", [[1, 2.5, "text", True], [None, -7, "a  b\tc\nd", False]])
    vm.set_sheet("Second")
    vm.set_cell(3, 2, "x")
    target = str(tmp_path / "book.ods")
    vm.save_workbook(target)
    back = vantrel.load_workbook(target)
    assert back.sheet_names() == ["second", "sheet1"]
    for name in back.sheet_names():
        assert back.get_sheet(name) == vm.get_sheet(name)
    # A loaded workbook saves as .ods too, its sheets under their keys.
    loaded = vantrel.load_workbook(source)
    loaded.save_workbook(str(tmp_path / "loaded.ods"))
    again = vantrel.load_workbook(str(tmp_path / "loaded.ods"))
    assert again.sheet_names() == ["data", "notes", "secret"]
    assert again.get_sheet("secret") == {(1, 1): 42}


def test_workbook_loaded_from_ods_saves_as_a_fresh_package(tmp_path):
    vm = vantrel.Vm()
    vm.set_cell(1, 1, "from ods")
    ods = str(tmp_path / "book.ods")
    vm.save_workbook(ods)
    target = str(tmp_path / "book.xlsx")
    vantrel.load_workbook(ods).save_workbook(target)
    assert sorted(parts(target)) == sorted(
        REGENERATED | {"xl/worksheets/sheet1.xml", "xl/styles.xml", "docProps/app.xml", "docProps/core.xml"})
    assert openpyxl.load_workbook(target)["sheet1"]["A1"].value == "from ods"
