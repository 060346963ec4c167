"""copy_sheet copies a loaded sheet whole, as Excel copies it: its conditional formats, validations, links,
notes, frozen panes, print titles and sheet-local names come with the cells, follow the copy's own edits
afterwards, and the copy's formulas naming a table of its source name the copy's table."""
import openpyxl
import pytest
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule, FormulaRule
from openpyxl.styles import Font
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.worksheet.table import Table, TableColumn

from vantrel import load_workbook

from package_files import saved


def source_book(path):
    """Data holds the table T (A1:B4) and everything a copy of it must carry; Summary reads T."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in (["Item", "Qty"], ["a", 1], ["b", 2], ["c", 3]):
        data.append(row)
    data["D1"] = "=SUM(T[Qty])"
    data["F1"] = 0.2
    table = Table(displayName="T", ref="A1:B4")
    table.tableColumns = [TableColumn(id=1, name="Item"), TableColumn(id=2, name="Qty")]
    data.add_table(table)
    data.conditional_formatting.add("B2:B4", CellIsRule(operator="greaterThan", formula=["1"], font=Font(bold=True)))
    data.conditional_formatting.add("A2:A4", FormulaRule(formula=["$B2>AVERAGE(T[Qty])"], font=Font(italic=True)))
    rule = DataValidation(type="list", formula1='"a,b,c"')
    rule.add("A2:A4")
    data.add_data_validation(rule)
    data["A2"].hyperlink = "https://example.com/a"
    data["A3"].hyperlink = Hyperlink(ref="A3", location="Summary!A1")
    data["B2"].comment = Comment("check this", "me")
    data.freeze_panes = "A2"
    data.print_title_rows = "1:1"
    data.defined_names["Rate"] = DefinedName("Rate", attr_text="Data!$F$1")
    data.defined_names["Top"] = DefinedName("Top", attr_text="MAX(T[Qty])")
    book.create_sheet("Summary")["A1"] = "=SUM(T[Qty])"
    book.save(path)
    return str(path)


def sheet_facts(book, name):
    sheet = book[name]
    cells = [c for row in sheet.iter_rows() for c in row]
    return {
        "formats": sorted((str(cf.sqref), f) for cf in sheet.conditional_formatting for r in cf.rules for f in r.formula),
        "validations": [(str(v.sqref), v.formula1) for v in sheet.data_validations.dataValidation],
        "links": sorted((c.coordinate, c.hyperlink.target, c.hyperlink.location) for c in cells if c.hyperlink),
        "notes": sorted((c.coordinate, c.comment.text) for c in cells if c.comment),
        "freeze": sheet.freeze_panes,
        "titles": sheet.print_title_rows,
        "names": {n: d.attr_text for n, d in sheet.defined_names.items()},
        "tables": sorted(sheet.tables),
        "D1": sheet["D1"].value,
    }


DATA = {
    "formats": [("A2:A4", "$B2>AVERAGE(T[Qty])"), ("B2:B4", "1")],
    "validations": [("A2:A4", '"a,b,c"')],
    "links": [("A2", "https://example.com/a", None), ("A3", None, "Summary!A1")],
    "notes": [("B2", "check this")],
    "freeze": "A2",
    "titles": "$1:$1",
    "names": {"Rate": "Data!$F$1", "Top": "MAX(T[Qty])"},
    "tables": ["T"],
    "D1": "=SUM(T[Qty])",
}


def renamed(facts, sheet, table):
    """The facts as a copy named `sheet` holding the table `table` has them."""
    def swap(text):
        return text.replace("Data!", f"{sheet}!").replace("T[", f"{table}[") if isinstance(text, str) else text
    return facts | {
        "formats": [(area, swap(formula)) for area, formula in facts["formats"]],
        "names": {name: swap(text) for name, text in facts["names"].items()},
        "tables": [table],
        "D1": swap(facts["D1"]),
    }


def test_a_copy_carries_what_its_source_holds_and_names_its_own_table(tmp_path):
    vm = load_workbook(source_book(tmp_path / "book.xlsx"))
    vm.copy_sheet("Data", "Copy")
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    assert book.sheetnames == ["Data", "Summary", "Copy"]
    assert sheet_facts(book, "Data") == DATA
    assert sheet_facts(book, "Copy") == renamed(DATA, "Copy", "T_2")
    assert book["Summary"]["A1"].value == "=SUM(T[Qty])"  # another sheet's formula keeps the source's table
    assert vm.get_range("D1", sheet="Copy") == vm.get_range("D1", sheet="Data")


def test_what_a_copy_carries_follows_its_own_edits_only(tmp_path):
    vm = load_workbook(source_book(tmp_path / "book.xlsx"))
    vm.copy_sheet("Data", "Copy")
    vm.insert_rows(1, 2, sheet="Copy")
    vm.rename_sheet("Copy", "Moved")
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    assert sheet_facts(book, "Data") == DATA
    assert sheet_facts(book, "Moved") == renamed(DATA, "Moved", "T_2") | {
        "formats": [("A4:A6", "$B4>AVERAGE(T_2[Qty])"), ("B4:B6", "1")], "validations": [("A4:A6", '"a,b,c"')],
        "links": [("A4", "https://example.com/a", None), ("A5", None, "Summary!A1")],
        "notes": [("B4", "check this")], "titles": "$3:$3", "names": {"Rate": "Moved!$F$3", "Top": "MAX(T_2[Qty])"},
        "D1": None,
    }
    assert book["Moved"]["D3"].value == "=SUM(T_2[Qty])"


def test_a_copy_of_a_renamed_sheet_and_a_copy_of_a_copy(tmp_path):
    vm = load_workbook(source_book(tmp_path / "book.xlsx"))
    vm.rename_sheet("Data", "Input")
    vm.copy_sheet("Input", "Copy")
    vm.delete_rows(3, sheet="Copy")
    vm.copy_sheet("Copy", "Again")
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    assert sheet_facts(book, "Input") == renamed(DATA, "Input", "T")
    shrunk = {"formats": [("A2:A3", "$B2>AVERAGE(T[Qty])"), ("B2:B3", "1")], "validations": [("A2:A3", '"a,b,c"')],
              "links": [("A2", "https://example.com/a", None)]}
    assert sheet_facts(book, "Copy") == renamed(DATA | shrunk, "Copy", "T_2")
    assert sheet_facts(book, "Again") == renamed(DATA | shrunk, "Again", "T_2_2")


@pytest.mark.parametrize("edit", [
    lambda vm: vm.delete_sheet("Data"),
    lambda vm: vm.insert_rows(1, 1, sheet="Data"),
], ids=["source_deleted", "source_edited"])
def test_a_copy_keeps_what_it_took_whatever_becomes_of_its_source(tmp_path, edit):
    vm = load_workbook(source_book(tmp_path / "book.xlsx"))
    vm.copy_sheet("Data", "Copy")
    vm.set_sheet("Summary")
    edit(vm)
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    assert sheet_facts(book, "Copy") == renamed(DATA, "Copy", "T_2")
