"""What follows structural edits besides cells and formulas: hyperlinks and conditional formats kept from
the source file, validation formulas after a range move, formulas moved by a sort, and inserts that would
push content off the grid."""
import os
import re
import shutil
import subprocess
import zipfile

import openpyxl
import pytest
from openpyxl.formatting.rule import CellIsRule, FormulaRule
from openpyxl.worksheet.datavalidation import DataValidation

from vantrel import Vm, load_workbook

SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")


def source_file(folder, build, name="source.xlsx"):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    build(wb, ws)
    path = folder / name
    wb.save(path)
    return str(path)


def save(vm, folder, name="out.xlsx"):
    path = folder / name
    vm.save_workbook(str(path))
    return path


def sheet_xml(path, part="xl/worksheets/sheet1.xml"):
    with zipfile.ZipFile(path) as z:
        return z.read(part).decode()


def links(path, sheet="Data"):
    ws = openpyxl.load_workbook(path)[sheet]
    return {c.coordinate: c.hyperlink.target or c.hyperlink.location
            for row in ws.iter_rows() for c in row if c.hyperlink}


def formats(path, sheet="Data"):
    """{sqref: [formulas of its rules]} as openpyxl reads them."""
    ws = openpyxl.load_workbook(path)[sheet]
    return {str(cf.sqref): [f for rule in cf.rules for f in rule.formula] for cf in ws.conditional_formatting}


def linked_book(wb, ws):
    ws["A1"] = "a"
    ws["G1"] = "site"
    ws["G1"].hyperlink = "https://example.com/g"
    ws["B2"] = "b"
    ws["B2"].hyperlink = "https://example.com/b"
    ws["C5"] = "go"
    ws["C5"].hyperlink = openpyxl.worksheet.hyperlink.Hyperlink(ref="C5", location="Data!A10")
    ws.conditional_formatting.add("A1:A10", FormulaRule(formula=["A1>5"]))
    ws.conditional_formatting.add("B3:B4", CellIsRule(operator="greaterThan", formula=["$H$2"]))
    ws.conditional_formatting.add("E1:F3", CellIsRule(operator="equal", formula=["1"]))


@pytest.mark.parametrize(
    "edit, want_links, want_formats",
    [
        (
            lambda vm: vm.delete_cols(1, 3),
            {"D1": "https://example.com/g"},  # B2 and C5 went with their columns
            {"B1:C3": ["1"]},
        ),
        (
            lambda vm: vm.insert_rows(1, 2),
            {"G3": "https://example.com/g", "B4": "https://example.com/b", "C7": "Data!A12"},
            {"A3:A12": ["A3>5"], "B5:B6": ["$H$4"], "E3:F5": ["1"]},
        ),
        (
            lambda vm: vm.delete_rows(3, 2),
            {"G1": "https://example.com/g", "B2": "https://example.com/b", "C3": "Data!A8"},
            {"A1:A8": ["A1>5"], "E1:F2": ["1"]},  # B3:B4 deleted whole
        ),
        (
            lambda vm: vm.insert_cols(2),
            {"H1": "https://example.com/g", "C2": "https://example.com/b", "D5": "Data!A10"},
            {"A1:A10": ["A1>5"], "C3:C4": ["$I$2"], "F1:G3": ["1"]},
        ),
    ],
    ids=["delete_cols", "insert_rows", "delete_rows", "insert_cols"],
)
def test_links_and_conditional_formats_follow_band_edits(tmp_path, edit, want_links, want_formats):
    vm = load_workbook(source_file(tmp_path, linked_book))
    edit(vm)
    out = save(vm, tmp_path)
    assert links(out) == want_links
    assert formats(out) == want_formats


def ruled_book(wb, ws):
    for r in range(1, 23):
        ws.append([r, 10 - r, r * 2, r % 3, r])
    ws.conditional_formatting.add("A2:A10", FormulaRule(formula=["$A2>$B2"]))
    ws.conditional_formatting.add("B12:C14", FormulaRule(formula=["B12>$E12"]))
    ws.conditional_formatting.add("A20:A22 C20:C22", FormulaRule(formula=["A20>0"]))
    rule = DataValidation(type="custom", formula1="A2<=B2")
    rule.add("A2:A10")
    ws.add_data_validation(rule)


def validations(path, sheet="Data"):
    ws = openpyxl.load_workbook(path)[sheet]
    return {str(dv.sqref): dv.formula1 for dv in ws.data_validations.dataValidation}


# A rule's relative references count from the first cell of its areas: when the edit takes that cell, they
# count from the cell that becomes first, and only references into the deleted band read #REF!.
@pytest.mark.parametrize(
    "edit, want_formats, want_validations",
    [
        (lambda vm: vm.delete_rows(2),
         {"A2:A9": ["$A2>$B2"], "B11:C13": ["B11>$E11"], "A19:A21 C19:C21": ["A19>0"]}, {"A2:A9": "A2<=B2"}),
        (lambda vm: vm.delete_rows(1, 3),
         {"A1:A7": ["$A1>$B1"], "B9:C11": ["B9>$E9"], "A17:A19 C17:C19": ["A17>0"]}, {"A1:A7": "A1<=B1"}),
        (lambda vm: vm.delete_rows(5),
         {"A2:A9": ["$A2>$B2"], "B11:C13": ["B11>$E11"], "A19:A21 C19:C21": ["A19>0"]}, {"A2:A9": "A2<=B2"}),
        (lambda vm: vm.delete_rows(12),
         {"A2:A10": ["$A2>$B2"], "B12:C13": ["B12>$E12"], "A19:A21 C19:C21": ["A19>0"]}, {"A2:A10": "A2<=B2"}),
        (lambda vm: vm.delete_cols(2),  # the first column of B12:C14, and what the A2:A10 rules compare with
         {"A2:A10": ["$A2>#REF!"], "B12:B14": ["B12>$D12"], "A20:A22 B20:B22": ["A20>0"]}, {"A2:A10": "A2<=#REF!"}),
        (lambda vm: vm.delete_cols(1),  # the first area of the last rule goes: C20:C22 takes its role
         {"A12:B14": ["A12>$D12"], "B20:B22": ["B20>0"]}, {}),
        (lambda vm: vm.insert_rows(2),
         {"A3:A11": ["$A3>$B3"], "B13:C15": ["B13>$E13"], "A21:A23 C21:C23": ["A21>0"]}, {"A3:A11": "A3<=B3"}),
    ],
    ids=["first_row", "rows_1_to_3", "middle_row", "first_row_of_second", "first_column", "first_area", "insert"],
)
def test_rules_count_from_their_new_first_cell_after_deletes(tmp_path, edit, want_formats, want_validations):
    vm = load_workbook(source_file(tmp_path, ruled_book))
    edit(vm)
    out = save(vm, tmp_path)
    assert formats(out) == want_formats
    assert validations(out) == want_validations


def test_rename_rewrites_link_locations_and_format_formulas(tmp_path):
    def build(wb, ws):
        other = wb.create_sheet("Other")
        other["A1"] = 1
        ws["A1"] = "to other"
        ws["A1"].hyperlink = openpyxl.worksheet.hyperlink.Hyperlink(ref="A1", location="Other!B2")
        ws.conditional_formatting.add("A1:A3", FormulaRule(formula=["Other!$A$1>0"]))

    vm = load_workbook(source_file(tmp_path, build))
    vm.rename_sheet("Other", "My Other")
    out = save(vm, tmp_path)
    assert links(out) == {"A1": "'My Other'!B2"}
    assert formats(out) == {"A1:A3": ["'My Other'!$A$1>0"]}


def test_move_range_carries_links_formats_and_validation_formulas(tmp_path):
    def build(wb, ws):
        ws["B2"] = "x"
        ws["B2"].hyperlink = "https://example.com/moved"
        ws["D8"] = "y"
        ws["D8"].hyperlink = "https://example.com/overwritten"
        ws["A1"] = "stays"
        ws["A1"].hyperlink = "https://example.com/stays"
        ws.conditional_formatting.add("B2:C3", FormulaRule(formula=["B2>C2"]))
        for r in range(2, 4):
            ws.cell(r, 2, r)
            ws.cell(r, 3, r * 2)
        rule = DataValidation(type="list", formula1="$B$2:$B$3")
        rule.add("F1")
        ws.add_data_validation(rule)

    vm = load_workbook(source_file(tmp_path, build))
    vm.move_range("B2:C3", rows=6, cols=2)  # to D8:E9
    out = save(vm, tmp_path)
    assert links(out) == {"A1": "https://example.com/stays", "D8": "https://example.com/moved"}
    assert formats(out) == {"D8:E9": ["D8>E8"]}
    ws = openpyxl.load_workbook(out)["Data"]
    assert [dv.formula1 for dv in ws.data_validations.dataValidation] == ["$D$8:$D$9"]


def test_untouched_elements_are_written_as_read(tmp_path):
    vm = load_workbook(source_file(tmp_path, linked_book))
    vm.insert_rows(100)  # below everything: nothing moves
    out = save(vm, tmp_path)
    source = sheet_xml(tmp_path / "source.xlsx")
    saved = sheet_xml(out)
    for element in re.findall(r"<conditionalFormatting.*?</conditionalFormatting>", source):
        assert element in saved
    for element in re.findall(r"<hyperlink [^>]*>", source):
        assert element in saved


DATA_BAR_EXT = (
    '<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" '
    'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
    '<x14:conditionalFormattings><x14:conditionalFormatting '
    'xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
    '<x14:cfRule type="dataBar" id="{00000000-0000-0000-0000-000000000001}"><x14:dataBar>'
    '<x14:cfvo type="num"><xm:f>$H$1</xm:f></x14:cfvo><x14:cfvo type="autoMax"/></x14:dataBar></x14:cfRule>'
    "<xm:sqref>B1:B5</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>"
)


def test_extension_conditional_formats_follow_edits(tmp_path):
    path = source_file(tmp_path, lambda wb, ws: ws.cell(1, 2, 1))
    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    xml = parts["xl/worksheets/sheet1.xml"].decode()
    parts["xl/worksheets/sheet1.xml"] = xml.replace("</worksheet>", DATA_BAR_EXT + "</worksheet>").encode()
    with zipfile.ZipFile(path, "w") as z:
        for name, data in parts.items():
            z.writestr(name, data)

    vm = load_workbook(path)
    vm.insert_rows(1)
    vm.insert_cols(1)
    saved = sheet_xml(save(vm, tmp_path))
    assert "<xm:sqref>C2:C6</xm:sqref>" in saved
    assert "<xm:f>$I$2</xm:f>" in saved
    vm.delete_cols(3)
    saved = sheet_xml(save(vm, tmp_path, "gone.xlsx"))
    assert "x14:conditionalFormatting " not in saved and "<xm:sqref>" not in saved


def refused_formulas_book(wb, ws):
    """Formulas the parser refuses (`^`, `%`, whole columns, `_xlfn.SINGLE`) in cells, a rule, a validation
    and a defined name, reading Data!A5:A6, Other!A5 and Lists!A:A."""
    ws["A5"], ws["A6"] = 3, 4
    ws["B1"] = "=A5^2"
    ws["C1"] = "=SUM(A:A)%+Other!A5^2"
    ws["D1"] = '="A5"&A6%'
    ws["E1"] = "=_xlfn.SINGLE(A5:A6)"
    ws.conditional_formatting.add("F1:F2", FormulaRule(formula=["$A$5^2>Other!$A$5"]))
    rule = DataValidation(type="custom", formula1="COUNTIF(Lists!$A:$A,G1)>0")
    rule.add("G1:G2")
    ws.add_data_validation(rule)
    wb.create_sheet("Other")["A5"] = 7
    wb.create_sheet("Lists")["A1"] = "x"
    wb.defined_names["Big"] = openpyxl.workbook.defined_name.DefinedName("Big", attr_text="Other!$A$5^2")


def refused_formulas(path, sheet="Data"):
    book = openpyxl.load_workbook(path)
    ws = book[sheet]
    return {
        "cells": {c.coordinate: c.value for row in ws.iter_rows() for c in row if str(c.value).startswith("=")},
        "format": formats(path, sheet),
        "validation": {str(dv.sqref): dv.formula1 for dv in ws.data_validations.dataValidation},
        "name": book.defined_names["Big"].attr_text,
    }


AS_LOADED = {
    "cells": {"B1": "=A5^2", "C1": "=SUM(A:A)%+Other!A5^2", "D1": '="A5"&A6%', "E1": "=_xlfn.SINGLE(A5:A6)"},
    "format": {"F1:F2": ["$A$5^2>Other!$A$5"]},
    "validation": {"G1:G2": "COUNTIF(Lists!$A:$A,G1)>0"},
    "name": "Other!$A$5^2",
}


@pytest.mark.parametrize("edit, changes", [
    (lambda vm: vm.insert_rows(3, sheet="Data"),
     {"cells": {"B1": "=A6^2", "C1": "=SUM(A:A)%+Other!A5^2", "D1": '="A5"&A7%', "E1": "=_xlfn.SINGLE(A6:A7)"},
      "format": {"F1:F2": ["$A$6^2>Other!$A$5"]}}),
    # A reference into the deleted band is #REF!; a range partly deleted shrinks.
    (lambda vm: vm.delete_rows(5, sheet="Data"),
     {"cells": {"B1": "=#REF!^2", "C1": "=SUM(A:A)%+Other!A5^2", "D1": '="A5"&A5%', "E1": "=_xlfn.SINGLE(A5:A5)"},
      "format": {"F1:F2": ["#REF!^2>Other!$A$5"]}}),
    (lambda vm: vm.delete_cols(1, sheet="Data"),
     {"cells": {"A1": "=#REF!^2", "B1": "=SUM(#REF!)%+Other!A5^2", "C1": '="A5"&#REF!%', "D1": "=_xlfn.SINGLE(#REF!)"},
      "format": {"E1:E2": ["#REF!^2>Other!$A$5"]}, "validation": {"F1:F2": "COUNTIF(Lists!$A:$A,F1)>0"}}),
    (lambda vm: vm.insert_cols(1, sheet="Lists"), {"validation": {"G1:G2": "COUNTIF(Lists!$B:$B,G1)>0"}}),
    (lambda vm: vm.insert_rows(1, sheet="Other"),
     {"cells": AS_LOADED["cells"] | {"C1": "=SUM(A:A)%+Other!A6^2"}, "format": {"F1:F2": ["$A$5^2>Other!$A$6"]},
      "name": "Other!$A$6^2"}),
    (lambda vm: (vm.rename_sheet("Other", "Rates"), vm.rename_sheet("Lists", "My Lists")),
     {"cells": AS_LOADED["cells"] | {"C1": "=SUM(A:A)%+Rates!A5^2"}, "format": {"F1:F2": ["$A$5^2>Rates!$A$5"]},
      "validation": {"G1:G2": "COUNTIF('My Lists'!$A:$A,G1)>0"}, "name": "Rates!$A$5^2"}),
    # References into the moved cells follow them; whole columns stay.
    (lambda vm: vm.move_range("A5:A6", rows=2, cols=1, sheet="Data"),
     {"cells": {"B1": "=B7^2", "C1": "=SUM(A:A)%+Other!A5^2", "D1": '="A5"&B8%', "E1": "=_xlfn.SINGLE(B7:B8)"},
      "format": {"F1:F2": ["$B$7^2>Other!$A$5"]}}),
], ids=["insert_rows", "delete_rows", "delete_cols", "other_sheet_insert_cols", "other_sheet_insert_rows", "rename",
        "move_range"])
def test_formulas_the_parser_refuses_follow_edits_by_their_spelling(tmp_path, edit, changes):
    vm = load_workbook(source_file(tmp_path, refused_formulas_book))
    edit(vm)
    assert refused_formulas(save(vm, tmp_path)) == AS_LOADED | changes


def deleted_sheet_book(wb, ws):
    """Data reads Gone; the first two formulas do not parse, the last two do."""
    for col, formula in enumerate(["=Gone!A5^2", "=SUM(Gone!$A$5:B6)^1", "=Gone!A5*2", "=SUM(Gone!$A$5:B6)"], start=2):
        ws.cell(1, col, formula)
    wb.create_sheet("Gone")["A5"] = 3


# What a deleted sheet's references leave is no reference of the formula's own sheet: no later edit of
# that sheet moves it, whether the parser reads the formula or only its spelling.
@pytest.mark.parametrize("edit, cells", [
    (lambda vm: vm.insert_rows(1, 2, sheet="Data"), "B3:E3"),
    (lambda vm: vm.insert_cols(1, sheet="Data"), "C1:F1"),
    (lambda vm: vm.delete_rows(3, 4, sheet="Data"), "B1:E1"),
    (lambda vm: (vm.insert_rows(1, sheet="Data"), vm.delete_cols(1, sheet="Data")), "A2:D2"),
], ids=["insert_rows", "insert_cols", "delete_rows", "insert_and_delete"])
def test_a_deleted_sheets_references_stay_whole_through_later_edits(tmp_path, edit, cells):
    vm = load_workbook(source_file(tmp_path, deleted_sheet_book))
    vm.delete_sheet("Gone")
    edit(vm)
    ws = openpyxl.load_workbook(save(vm, tmp_path))["Data"]
    assert [c.value for row in ws[cells] for c in row] == [
        "=#REF!A5^2", "=SUM(#REF!$A$5:B6)^1", "=#REF!A5*2", "=SUM(#REF!$A$5:B6)"]


def test_sort_moves_relative_references_with_their_rows(tmp_path):
    vm = Vm()
    vm.set_range("A1:A3", [[3], [1], [2]])
    vm.set_cell(1, 4, 100)
    for r in range(1, 4):
        vm.set_cell_formula(r, 2, f"=A{r}*10")
        vm.set_cell_formula(r, 3, f"=A{r}+$D$1")
    vm.sort_range("A1:C3", 1)
    vm.recalculate()
    assert vm.get_range("A1:C3") == [[1, 10, 101], [2, 20, 102], [3, 30, 103]]
    book = openpyxl.load_workbook(save(vm, tmp_path))
    assert [book.active.cell(r, 2).value for r in range(1, 4)] == ["=A1*10", "=A2*10", "=A3*10"]
    assert book.active["C1"].value == "=A1+$D$1"


def test_sort_moves_the_relative_references_of_formulas_the_parser_refuses(tmp_path):
    def build(wb, ws):
        for r, key in enumerate([3, 1, 2], start=1):
            ws.cell(r, 1, key)
            ws.cell(r, 2, f"=A{r}^2+$A$1%")
    vm = load_workbook(source_file(tmp_path, build))
    vm.sort_range("A1:B3", 1, sheet="Data")
    book = openpyxl.load_workbook(save(vm, tmp_path))
    assert [book["Data"].cell(r, 2).value for r in range(1, 4)] == ["=A1^2+$A$1%", "=A2^2+$A$1%", "=A3^2+$A$1%"]


def test_sort_keeps_references_outside_the_range_relative(tmp_path):
    vm = Vm()
    vm.set_range("A1:A2", [[2], [1]])
    vm.set_range("E1:E2", [[20], [10]])
    vm.set_cell_formula(1, 2, "=E1")
    vm.set_cell_formula(2, 2, "=E2")
    vm.sort_range("A1:B2", 1)
    vm.recalculate()
    # As in Excel, each moved formula reads the row it moved to.
    assert vm.get_range("B1:B2") == [[20], [10]]


@pytest.mark.parametrize(
    "setup, edit, message",
    [
        (lambda vm: vm.set_cell(1_048_576, 1, "last"), lambda vm: vm.insert_rows(5),
         "Cannot insert 1 row(s) at row 5: cell A1048576 would be pushed past the last row (1048576)"),
        (lambda vm: vm.set_cell(3, 16_384, 1), lambda vm: vm.insert_cols(2, 3),
         "Cannot insert 3 column(s) at column 2: cell XFD3 would be pushed past the last column (16384)"),
        (lambda vm: vm.merge_cells("A1048575:B1048576"), lambda vm: vm.insert_rows(1, 2),
         "Cannot insert 2 row(s) at row 1: merge A1048575:B1048576 would be pushed past the last row (1048576)"),
        (lambda vm: (vm.set_range("A1048574:B1048574", [["h", "i"]]), vm.create_table("A1048574:B1048576", name="T")),
         lambda vm: vm.insert_rows(10),
         None),  # the header cells or the table: either refuses
    ],
    ids=["cell", "column", "merge", "table"],
)
def test_inserts_that_would_push_content_off_the_grid_change_nothing(setup, edit, message):
    vm = Vm()
    vm.set_cell(2, 2, "=kept")
    setup(vm)
    before = vm.cells()
    with pytest.raises(ValueError) as info:
        edit(vm)
    if message:
        assert str(info.value) == message
    assert vm.cells() == before


def test_inserts_past_content_near_the_edge_are_allowed():
    vm = Vm()
    vm.set_cell(1_048_575, 1, "second last")
    vm.insert_rows(1_048_576)  # below the cell: nothing moves off
    vm.insert_rows(1)
    assert vm.get_cell(1_048_576, 1) == "second last"
    with pytest.raises(ValueError):
        vm.insert_rows(1)


def test_vba_insert_is_refused_for_a_merge_at_the_edge():
    vm = Vm()
    vm.merge_cells("A1048575:A1048576")
    with pytest.raises(RuntimeError, match="shifted off the sheet"):
        vm.run("Sub S()\n    Rows(1).Insert\nEnd Sub", "S")
    assert vm.merged_cells() == ["A1048575:A1048576"]


@pytest.mark.skipif(SOFFICE is None, reason="LibreOffice (soffice) is not installed")
def test_libreoffice_converts_the_edited_file(tmp_path):
    vm = load_workbook(source_file(tmp_path, linked_book))
    vm.delete_cols(1, 3)
    vm.insert_rows(1, 2)
    out = save(vm, tmp_path)
    # LibreOffice runs outside the sanitizer's preloads.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
    result = subprocess.run(
        [SOFFICE, f"-env:UserInstallation=file://{tmp_path}/lo", "--headless", "--norestore", "--convert-to", "csv",
         "--outdir", str(tmp_path / "csv"), str(out)],
        capture_output=True, timeout=240, env=env)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "csv" / "out.csv").exists()
