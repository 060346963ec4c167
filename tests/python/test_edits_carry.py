"""Structural edits on a workbook openpyxl made (names, print area and titles, a note, a link, a validation,
a table, a chart over a range, a page break, a formula on another sheet): after the edit and the save,
openpyxl finds each where Excel would have put it."""
import html
import re
import zipfile

import openpyxl
import pytest
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.styles import Font
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.pagebreak import Break
from openpyxl.worksheet.table import Table

from vantrel import ExcelError, load_workbook


@pytest.fixture
def source(tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Name", "Qty", "Price", None, "Item", "Cost"])
    for i, name in enumerate(["pear", "fig", "apple", "kiwi", "lime"], start=2):
        ws.append([name, 10 - i, i * 1.5])
    for row, (item, cost) in enumerate([("a", 1), ("b", 2), ("c", 3)], start=2):
        ws.cell(row, 5, item)
        ws.cell(row, 6, cost)
    ws.add_table(Table(displayName="Stock", ref="E1:F4"))
    ws["B3"].comment = Comment("note on fig", "me")
    ws["A4"].hyperlink = "https://example.com/apple"
    ws["A4"].font = Font(bold=True)
    ws["C4"].number_format = "0.000"
    rule = DataValidation(type="list", formula1="Lists!$A$1:$A$3")
    rule.add("B2:B6")
    ws.add_data_validation(rule)
    wb.defined_names["Prices"] = DefinedName("Prices", attr_text="Data!$C$2:$C$6")
    ws.print_area = "A1:C6"
    ws.print_title_rows = "1:1"
    ws.row_breaks.append(Break(id=4))
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=2, max_row=6))
    ws.add_chart(chart, "H5")
    lists = wb.create_sheet("Lists")
    for i, v in enumerate(["x", "y", "z"], start=1):
        lists.cell(i, 1, v)
    wb.create_sheet("Other")["A1"] = "=Data!B3*2"
    path = tmp_path / "source.xlsx"
    wb.save(path)
    return str(path)


def saved_view(vm, tmp_path):
    path = tmp_path / "out.xlsx"
    vm.save_workbook(str(path))
    return openpyxl.load_workbook(path), str(path)


def notes(ws):
    return {c.coordinate: c.comment.text for row in ws.iter_rows() for c in row if c.comment}


def links(ws):
    return {c.coordinate: c.hyperlink.target for row in ws.iter_rows() for c in row if c.hyperlink}


def chart_view(ws):
    chart = ws._charts[0]
    return chart.series[0].val.numRef.f, chart.anchor._from.row


def test_inserted_rows_move_names_notes_links_rules_tables_charts_and_breaks(source, tmp_path):
    vm = load_workbook(source)
    vm.insert_rows(3, 2, sheet="Data")
    wb, path = saved_view(vm, tmp_path)
    ws = wb["Data"]
    assert wb.defined_names["Prices"].attr_text == "Data!$C$2:$C$8"
    assert ws.print_area == "'Data'!$A$1:$C$8"
    assert ws.print_title_rows == "$1:$1"
    assert notes(ws) == {"B5": "note on fig"}
    assert links(ws) == {"A6": "https://example.com/apple"}
    assert [str(dv.sqref) for dv in ws.data_validations.dataValidation] == ["B2:B8"]
    assert ws.tables["Stock"].ref == "E1:F6"
    assert chart_view(ws) == ("'Data'!$B$2:$B$8", 6)
    assert [b.id for b in ws.row_breaks.brk] == [6]
    assert wb["Other"]["A1"].value == "=Data!B5*2"
    # The note's box in the legacy drawing moved with it: row 5 counts from 0 as 4.
    with zipfile.ZipFile(path) as z:
        vml = next(z.read(n).decode() for n in z.namelist() if n.endswith(".vml"))
    assert re.search(r"<(\w+:)?Row>4</(\w+:)?Row>", vml)


def test_deleted_rows_drop_what_they_held_and_names_over_them_read_ref(source, tmp_path):
    vm = load_workbook(source)
    vm.delete_rows(3, 1, sheet="Data")
    wb, _ = saved_view(vm, tmp_path)
    ws = wb["Data"]
    assert wb.defined_names["Prices"].attr_text == "Data!$C$2:$C$5"
    assert notes(ws) == {}
    assert links(ws) == {"A3": "https://example.com/apple"}
    assert ws["A3"].font.b and ws["C3"].number_format == "0.000"
    assert chart_view(ws) == ("'Data'!$B$2:$B$5", 3)
    assert wb["Other"]["A1"].value == "=Data!#REF!*2"

    vm = load_workbook(source)
    vm.delete_cols(3, 1, sheet="Data")
    wb, _ = saved_view(vm, tmp_path)
    assert wb.defined_names["Prices"].attr_text == "Data!#REF!"


def test_a_moved_block_carries_its_note_link_rules_and_table(source, tmp_path):
    vm = load_workbook(source)
    vm.move_range("A3:C4", rows=7, sheet="Data")
    vm.move_range("E1:F4", cols=4, sheet="Data")
    wb, _ = saved_view(vm, tmp_path)
    ws = wb["Data"]
    assert notes(ws) == {"B10": "note on fig"}
    assert links(ws) == {"A11": "https://example.com/apple"}
    assert ws["A11"].font.b
    assert ws.tables["Stock"].ref == "I1:J4" and ws["I1"].value == "Item"
    assert sorted(str(dv.sqref) for dv in ws.data_validations.dataValidation) == ["B2:B6"]
    assert wb["Other"]["A1"].value == "=Data!B10*2"


def test_overwritten_cells_leave_ref_where_formulas_named_them(source, tmp_path):
    vm = load_workbook(source)
    vm.set_cell_formula(8, 1, "=B5+1")
    vm.move_range("B2:B2", rows=3, sheet="Data")  # lands on B5, which A8 named
    wb, _ = saved_view(vm, tmp_path)
    assert wb["Data"]["A8"].value == "=#REF!+1"


def test_sorted_rows_take_their_links_notes_and_formats(source, tmp_path):
    vm = load_workbook(source)
    vm.sort_range("A2:C6", 1, sheet="Data")  # apple, fig, kiwi, lime, pear
    wb, _ = saved_view(vm, tmp_path)
    ws = wb["Data"]
    assert [ws.cell(r, 1).value for r in range(2, 7)] == ["apple", "fig", "kiwi", "lime", "pear"]
    assert links(ws) == {"A2": "https://example.com/apple"}
    assert notes(ws) == {"B3": "note on fig"}
    assert ws["A2"].font.b and ws["C2"].number_format == "0.000"
    assert not ws["A4"].font.b and ws["C4"].number_format == "General"


def test_deleting_a_sheet_leaves_ref_in_the_formulas_that_named_it(source, tmp_path):
    vm = load_workbook(source)
    vm.delete_sheet("Data")
    vm.set_sheet("Data")  # a new sheet of the old name takes nothing over
    vm.set_cell(3, 2, 99)
    wb, path = saved_view(vm, tmp_path)
    assert wb["Other"]["A1"].value == "=#REF!B3*2"
    assert wb.defined_names["Prices"].attr_text == "#REF!$C$2:$C$6"
    other = load_workbook(path, sheet="Other")
    assert other.get_cell(1, 1) == ExcelError("#REF!")


@pytest.mark.parametrize("edit, message", [
    (lambda vm: vm.delete_rows(1, 1, sheet="Data"), "header row of table 'Stock'"),
    (lambda vm: vm.delete_rows(2, 3, sheet="Data"), "every data row of table 'Stock'"),
])
def test_row_deletes_that_would_break_a_table_are_refused(source, edit, message):
    vm = load_workbook(source)
    with pytest.raises(ValueError, match=message):
        edit(vm)
    assert vm.get_range("E1:F1", sheet="Data") == [["Item", "Cost"]]


def test_deleting_a_whole_table_with_its_rows_is_allowed(source, tmp_path):
    vm = load_workbook(source)
    vm.delete_rows(1, 4, sheet="Data")
    wb, _ = saved_view(vm, tmp_path)
    assert "Stock" not in wb["Data"].tables


@pytest.mark.parametrize("prepare, edit, what", [
    (lambda vm: vm.set_row_hidden(1_048_576, sheet="Data"), lambda vm: vm.insert_rows(2, sheet="Data"), "hidden row"),
    (lambda vm: vm.set_column_hidden(16_384, sheet="Data"), lambda vm: vm.insert_cols(2, sheet="Data"), "hidden column"),
])
def test_inserts_that_would_push_row_and_column_properties_off_the_grid_are_refused(source, prepare, edit, what):
    vm = load_workbook(source)
    prepare(vm)
    with pytest.raises(ValueError, match=what):
        edit(vm)


@pytest.fixture
def areas_source(tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for r in range(1, 7):
        ws.append([r * 10 + c for c in range(1, 6)])
    wb.defined_names["Two"] = DefinedName("Two", attr_text="Data!$A$1:$B$2,Data!$D$1:$E$2")
    ws.print_area = ["A1:B6", "D1:E6"]
    ws.print_title_rows = "1:2"
    ws.print_title_cols = "A:B"
    path = tmp_path / "areas.xlsx"
    wb.save(path)
    return str(path)


def name_areas(wb):
    ws = wb["Data"]
    return wb.defined_names["Two"].attr_text, ws.print_area, ws.print_title_rows, ws.print_title_cols


# Every area of a name, a print area and print titles follows the edit, whole rows and columns included.
@pytest.mark.parametrize("edit, want", [
    (lambda vm: vm.insert_rows(1),
     ("Data!$A$2:$B$3,Data!$D$2:$E$3", "'Data'!$A$2:$B$7,'Data'!$D$2:$E$7", "$2:$3", "$A:$B")),
    (lambda vm: vm.delete_cols(2),
     ("Data!$A$1:$A$2,Data!$C$1:$D$2", "'Data'!$A$1:$A$6,'Data'!$C$1:$D$6", "$1:$2", "$A:$A")),
    (lambda vm: vm.insert_cols(1, 2),
     ("Data!$C$1:$D$2,Data!$F$1:$G$2", "'Data'!$C$1:$D$6,'Data'!$F$1:$G$6", "$1:$2", "$C:$D")),
    (lambda vm: vm.delete_rows(2),
     ("Data!$A$1:$B$1,Data!$D$1:$E$1", "'Data'!$A$1:$B$5,'Data'!$D$1:$E$5", "$1:$1", "$A:$B")),
    (lambda vm: vm.move_range("D1:E2", cols=3),
     ("Data!$A$1:$B$2,Data!$G$1:$H$2", "'Data'!$A$1:$B$6,'Data'!$D$1:$E$6", "$1:$2", "$A:$B")),
    # An area with one corner among the moved cells stays; the others of its list still follow.
    (lambda vm: vm.move_range("A1:D2", rows=10),
     ("Data!$A$11:$B$12,Data!$D$1:$E$2", "'Data'!$A$1:$B$6,'Data'!$D$1:$E$6", "$1:$2", "$A:$B")),
], ids=["insert_rows", "delete_cols", "insert_cols", "delete_rows", "move_range", "move_range_partly"])
def test_every_area_of_names_print_areas_and_titles_follows_edits(areas_source, tmp_path, edit, want):
    vm = load_workbook(areas_source)
    edit(vm)
    wb, _ = saved_view(vm, tmp_path)
    assert name_areas(wb) == want


def test_areas_a_delete_takes_whole_read_ref(areas_source, tmp_path):
    vm = load_workbook(areas_source)
    vm.delete_cols(4, 2)
    vm.delete_rows(1, 2)
    _, path = saved_view(vm, tmp_path)
    with zipfile.ZipFile(path) as z:
        found = re.findall(r'<definedName name="([^"]+)"[^>]*>([^<]*)<', z.read("xl/workbook.xml").decode())
    names = {name: html.unescape(text) for name, text in found}
    assert names["Two"] == "Data!#REF!,Data!#REF!"
    assert names["_xlnm.Print_Area"] == "'Data'!$A$1:$B$4,'Data'!#REF!"
    assert names["_xlnm.Print_Titles"] == "'Data'!#REF!,'Data'!$A:$B"
