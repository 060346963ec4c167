"""Formulas that hold structured table references beside cell references, loaded from a file: the cell
references follow row and column edits, range moves and sheet renames wherever the formula stands (cells,
a table's calculated column and totals row, conditional formats, validations, defined names), while the
table references stay as written, texts in strings are never touched, and a formula that does not parse
for another reason follows by the spelling of its references."""
import datetime

import openpyxl
import pytest
from openpyxl.formatting.rule import FormulaRule
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table, TableColumn, TableFormula

import vantrel

from package_files import saved

# Each text with its cell references as fields; the edits below say what they become. H1 holds a rate,
# Sales (A1:D4, a totals row) is the table.
CALCULATED = "Sales[[#This Row],[Qty]]*{HH}"
TOTALS = "SUBTOTAL(109,Sales[Total])+{HH}"
CELLS = [
    "=SUM(Sales[Total])/{B2}",
    "=Sales[@Qty]*{HH}",
    "=VLOOKUP({A2},Sales[#All],2,FALSE)+{C1}",
    '="Sales[Qty] H1"&{H1}',
    "=SUM({B2}:Sales[Qty])",
    "=Sales[@Qty]^2+{H1}",  # "^" does not parse: moved by its spelling
]
FORMAT = "{F1}>COUNT(Sales[Qty])*{HH}"
VALIDATION = "{G2}<=SUM(Sales[Qty])+{HH}"
NAME = "SUM(Sales[Qty])*{S}!{HH}"
OTHER = "=SUM(Sales[Total])+{S}!{H1}"

AS_LOADED = dict(A2="A2", B2="B2", C1="C1", F1="F1", G2="G2", H1="H1", HH="$H$1", S="Data")


def mixed_book(path):
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in (["Item", "Qty", "Price", "Total"], ["a", 1, 2], ["b", 3, 4], ["Total"]):
        data.append(row)
    for r in (2, 3):
        data.cell(r, 4, "=" + CALCULATED.format(**AS_LOADED))
    data["D4"] = "=" + TOTALS.format(**AS_LOADED)
    for r, formula in enumerate(CELLS, start=1):
        data.cell(r, 6, formula.format(**AS_LOADED))
    data["H1"] = 10
    sales = Table(displayName="Sales", ref="A1:D4", totalsRowCount=1)
    sales.tableColumns = [
        TableColumn(id=1, name="Item", totalsRowLabel="Total"), TableColumn(id=2, name="Qty"),
        TableColumn(id=3, name="Price"),
        TableColumn(id=4, name="Total", calculatedColumnFormula=TableFormula(attr_text=CALCULATED.format(**AS_LOADED)),
                    totalsRowFunction="custom", totalsRowFormula=TableFormula(attr_text=TOTALS.format(**AS_LOADED))),
    ]
    data.add_table(sales)
    data.conditional_formatting.add("F1:F3", FormulaRule(formula=[FORMAT.format(**AS_LOADED)]))
    rule = DataValidation(type="custom", formula1=VALIDATION.format(**AS_LOADED))
    rule.add("G2:G3")
    data.add_data_validation(rule)
    book.defined_names["Limit"] = DefinedName("Limit", attr_text=NAME.format(**AS_LOADED))
    book.create_sheet("Other")["A1"] = OTHER.format(**AS_LOADED)
    book.save(path)
    return path


def formulas(path, sheet="Data"):
    """Every formula of the saved book, by where it stands; cell formulas of the sheet in text order."""
    book = openpyxl.load_workbook(path)
    ws = book[sheet]
    table = ws.tables["Sales"]
    total = next(c for c in table.tableColumns if c.name == "Total")
    return {
        "cells": sorted(c.value for row in ws.iter_rows() for c in row if isinstance(c.value, str) and c.value[:1] == "="),
        "table": (total.calculatedColumnFormula.attr_text, total.totalsRowFormula.attr_text),
        "formats": {str(cf.sqref): [f for rule in cf.rules for f in rule.formula] for cf in ws.conditional_formatting},
        "validations": {str(dv.sqref): dv.formula1 for dv in ws.data_validations.dataValidation},
        "name": book.defined_names["Limit"].attr_text,
        "other": book["Other"]["A1"].value,
    }


def expected(format_at, validation_at, gone=(), **moved):
    """The formulas after an edit that moved the references named; `gone`: the cell formulas it deleted."""
    refs = AS_LOADED | moved
    cells = CELLS + ["=" + CALCULATED] * 2 + ["=" + TOTALS]
    for text in gone:
        cells.remove(text)
    return {
        "cells": sorted(text.format(**refs) for text in cells),
        "table": (CALCULATED.format(**refs), TOTALS.format(**refs)),
        "formats": {format_at: [FORMAT.format(**refs)]},
        "validations": {validation_at: VALIDATION.format(**refs)},
        "name": NAME.format(**refs),
        "other": OTHER.format(**refs),
    }


@pytest.mark.parametrize("edit, want", [
    (lambda vm: vm.insert_rows(1, sheet="Data"),
     expected("F2:F4", "G3:G4", A2="A3", B2="B3", C1="C2", F1="F2", G2="G3", H1="H2", HH="$H$2")),
    (lambda vm: vm.insert_cols(5, sheet="Data"),
     expected("G1:G3", "H2:H3", F1="G1", G2="H2", H1="I1", HH="$I$1")),
    # The first data row goes: references into it read #REF!; the rule counts from its new first cell.
    (lambda vm: vm.delete_rows(2, sheet="Data"),
     expected("F1:F2", "G2", gone=["=" + CALCULATED, CELLS[1]], A2="#REF!", B2="#REF!")),
    (lambda vm: vm.delete_cols(8, sheet="Data"), expected("F1:F3", "G2:G3", H1="#REF!", HH="#REF!")),
    (lambda vm: vm.move_range("H1", rows=1, cols=1, sheet="Data"), expected("F1:F3", "G2:G3", H1="I2", HH="$I$2")),
    (lambda vm: vm.rename_sheet("Data", "My Data"), expected("F1:F3", "G2:G3", S="'My Data'")),
    # The table's own formulas name its sheet under its new name, which the edit then names too.
    (lambda vm: (vm.rename_sheet("Data", "My Data"), vm.insert_rows(1, sheet="My Data")),
     expected("F2:F4", "G3:G4", A2="A3", B2="B3", C1="C2", F1="F2", G2="G3", H1="H2", HH="$H$2", S="'My Data'")),
    # Unqualified references name the formula's own sheet: edits elsewhere leave them.
    (lambda vm: vm.insert_cols(2, sheet="Other"), expected("F1:F3", "G2:G3")),
    (lambda vm: vm.move_range("H1", rows=1, cols=1, sheet="Other"), expected("F1:F3", "G2:G3")),
], ids=["insert_rows", "insert_cols", "delete_rows", "delete_cols", "move_range", "rename_sheet", "rename_then_insert",
        "other_sheet_insert", "other_sheet_move"])
def test_cell_references_beside_table_references_follow_edits(tmp_path, edit, want):
    vm = vantrel.load_workbook(mixed_book(str(tmp_path / "mixed.xlsx")))
    edit(vm)
    sheet = "My Data" if "'My Data'" in want["other"] else "Data"
    assert formulas(saved(vm, tmp_path), sheet) == want


def test_table_rename_and_column_cut_beside_cell_references(tmp_path):
    """Renaming the table and deleting its Qty column (B): table references take the new name or read
    #REF!, and the cell references beside them move left, in every place a formula stands."""
    vm = vantrel.load_workbook(mixed_book(str(tmp_path / "mixed.xlsx")))
    vm.edit_table("Sales", display_name="Revenue")
    vm.delete_cols(2, sheet="Data")
    got = formulas(saved(vm, tmp_path))
    assert got == {
        "cells": sorted([
            "=SUM(Revenue[Total])/#REF!", "=#REF!*$G$1", "=VLOOKUP(A2,Revenue[#All],2,FALSE)+B1",
            '="Sales[Qty] H1"&G1', "=#REF!^2+G1", "=SUM(#REF!:#REF!)", "=#REF!*$G$1", "=#REF!*$G$1",
            "=SUBTOTAL(109,Revenue[Total])+$G$1",
        ]),
        "table": ("#REF!*$G$1", "SUBTOTAL(109,Revenue[Total])+$G$1"),
        "formats": {"E1:E3": ["E1>COUNT(#REF!)*$G$1"]},
        "validations": {"F2:F3": "F2<=SUM(#REF!)+$G$1"},
        "name": "SUM(#REF!)*Data!$G$1",
        "other": "=SUM(Revenue[Total])+Data!G1",
    }


# A header cell written renames its column ---------------------------------------------------------------


def headed_book(path):
    """Data!A1:D3 is the table T; D holds a calculated column, F the references to T's columns."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in (["Item", "Qty", "Price", "Total"], ["a", 1, 2], ["b", 3, 4]):
        data.append(row)
    for r in (2, 3):
        data.cell(r, 4, "=[@Qty]*T[@Price]")
    table = Table(displayName="T", ref="A1:D3")
    table.tableColumns = [TableColumn(id=i + 1, name=n) for i, n in enumerate(["Item", "Qty", "Price", "Total"])]
    table.tableColumns[3].calculatedColumnFormula = TableFormula(attr_text="[@Qty]*T[@Price]")
    data.add_table(table)
    for r, formula in enumerate(["=SUM(T[Qty])", "=SUM(T[[Qty]:[Price]])", "=t[[#Headers],[QTY]]",
                                 '="T[Qty]"&T[[#Totals],[Qty]]'], start=1):
        data.cell(r, 6, formula)
    data.conditional_formatting.add("F1", FormulaRule(formula=["F1>SUM(T[Qty])"]))
    book.defined_names["Q"] = DefinedName("Q", attr_text="SUM(T[Qty])")
    book.create_sheet("Other")["A1"] = "=T[@Qty]+SUM(Data!A1)"
    book.save(path)
    return path


def header_formulas(path):
    book = openpyxl.load_workbook(path)
    data = book["Data"]
    table = data.tables["T"]
    return {
        "columns": [c.name for c in table.tableColumns],
        "header": [c.value for c in data[1][:4]],
        "calculated": (table.tableColumns[3].calculatedColumnFormula.attr_text, data["D2"].value),
        "cells": [data.cell(r, 6).value for r in range(1, 5)] + [book["Other"]["A1"].value],
        "format": [f for cf in data.conditional_formatting for rule in cf.rules for f in rule.formula],
        "name": book.defined_names["Q"].attr_text,
    }


def renamed_formulas(name, escaped=None):
    escaped = escaped or name
    return {
        "calculated": (f"[@{escaped}]*T[@Price]", f"=[@{escaped}]*T[@Price]"),
        "cells": [f"=SUM(T[{escaped}])", f"=SUM(T[[{escaped}]:[Price]])", f"=t[[#Headers],[{escaped}]]",
                  f'="T[Qty]"&T[[#Totals],[{escaped}]]', f"=T[@{escaped}]+SUM(Data!A1)"],
        "format": [f"F1>SUM(T[{escaped}])"],
        "name": f"SUM(T[{escaped}])",
    }


@pytest.mark.parametrize("write", [
    lambda vm, text: vm.set_cell(1, 2, text),
    lambda vm, text: vm.set_range("A1:B2", [["Item", text], ["a", 1]]),
], ids=["set_cell", "set_range"])
@pytest.mark.parametrize("name, escaped", [("Amount", None), ("qty", None), ("Q'#[x]", "Q'''#'[x']")])
def test_a_header_written_renames_its_column_and_every_reference(tmp_path, write, name, escaped):
    vm = vantrel.load_workbook(headed_book(str(tmp_path / "headed.xlsx")))
    write(vm, name)
    columns = ["Item", name, "Price", "Total"]
    assert [c["name"] for c in vm.tables("Data")[0]["columns"]] == columns
    assert vm.tables("Data")[0]["columns"][3]["calculated_column_formula"] == f"[@{escaped or name}]*T[@Price]"
    got = header_formulas(saved(vm, tmp_path))
    assert got == {"columns": columns, "header": columns} | renamed_formulas(name, escaped)


@pytest.mark.parametrize("written, name", [
    (None, "Column2"),
    ("", "Column2"),
    ("price", "price2"),
    ("ITEM", "ITEM2"),
    (2024, "2024"),
    (2.5, "2.5"),
    (0.1 + 0.2, "0.3"),
    (1e20, "1E+20"),
    (True, "TRUE"),
])
def test_an_empty_duplicate_or_number_header_takes_the_name_excel_gives(tmp_path, written, name):
    vm = vantrel.load_workbook(headed_book(str(tmp_path / "headed.xlsx")))
    vm.set_cell(1, 2, written)
    columns = ["Item", name, "Price", "Total"]
    assert [c["name"] for c in vm.tables("Data")[0]["columns"]] == columns
    assert vm.get_range("A1:D1", sheet="Data") == [columns]
    got = header_formulas(saved(vm, tmp_path))
    assert got == {"columns": columns, "header": columns} | renamed_formulas(name)


# A header holds a constant: a formula written there leaves its value, as text naming the column.
@pytest.mark.parametrize("write", [
    lambda vm: vm.set_cell_formula(1, 2, '="Am"&"ount"'),
    lambda vm: vm.set_cell_formula_batch({(1, 8): "=1", (1, 2): '="Am"&"ount"'}),
    lambda vm: vm.run('Sub m()\nWorksheets("Data").Range("B1").Formula = "=""Am"" & ""ount"""\nEnd Sub', "m"),
    lambda vm: vm.set_cell_formula(1, 8, '="Am"&"ount"') or vm.move_range("H1", cols=-6),
], ids=["set_cell_formula", "batch", "vba", "move"])
def test_a_formula_written_into_a_header_leaves_its_value_naming_the_column(tmp_path, write):
    vm = vantrel.load_workbook(headed_book(str(tmp_path / "headed.xlsx")))
    write(vm)
    columns = ["Item", "Amount", "Price", "Total"]
    assert [c["name"] for c in vm.tables("Data")[0]["columns"]] == columns
    assert vm.get_range("A1:D1", sheet="Data") == [columns]
    got = header_formulas(saved(vm, tmp_path))
    assert got == {"columns": columns, "header": columns} | renamed_formulas("Amount")


@pytest.mark.parametrize("write, name", [
    (lambda vm: vm.set_cell(1, 2, datetime.date(2024, 1, 1)), "1/1/2024"),
    (lambda vm: vm.set_cell(1, 2, datetime.datetime(2024, 3, 5, 12, 30)), "3/5/2024 12:30"),
    (lambda vm: vm.set_number_format("B1", "0.0%") or vm.set_cell(1, 2, 0.125), "12.5%"),
    (lambda vm: vm.set_cell_formula(1, 2, "=DATE(2024,1,1)"), "1/1/2024"),
    (lambda vm: vm.set_cell_formula(1, 2, "=2000+24"), "2024"),
    (lambda vm: vm.set_cell_formula(1, 2, "=1/0"), "#DIV/0!"),
], ids=["date", "date_time", "percent", "date_formula", "number_formula", "error_formula"])
def test_a_header_takes_the_text_its_cell_shows(write, name):
    vm = vantrel.Vm()
    vm.set_range("A1:C2", [["Item", "Qty", "Price"], ["a", 1, 2]])
    vm.create_table("A1:C2", name="T")
    write(vm)
    assert [c["name"] for c in vm.tables()[0]["columns"]] == ["Item", name, "Price"]
    assert vm.get_cell(1, 2) == name


def test_a_duplicate_takes_the_lowest_free_number_and_a_new_table_follows_its_header():
    vm = vantrel.Vm()
    vm.set_range("A1:C2", [["Seller", "Seller2", "x"], [1, 2, 3]])
    vm.create_table("A1:C2", name="S")
    vm.set_cell(1, 3, "seller")
    vm.set_range("A1:A1", [[None]])
    assert [c["name"] for c in vm.tables()[0]["columns"]] == ["Column1", "Seller2", "seller3"]
    assert vm.get_range("A1:C1") == [["Column1", "Seller2", "seller3"]]
    vm.set_cell(2, 1, "below the header: no rename")
    vm.set_cell(1, 4, "beside the table")
    assert [c["name"] for c in vm.tables()[0]["columns"]] == ["Column1", "Seller2", "seller3"]


@pytest.mark.parametrize("edit, columns", [
    (lambda vm: vm.run('Sub m()\nWorksheets("Data").Range("B1").Value = "Amount"\nEnd Sub', "m"),
     ["Item", "Amount", "Price", "Total"]),
    (lambda vm: vm.run('Sub m()\nWorksheets("Data").Range("B1").Value = "Amount"\n'
                       'x = Worksheets("Data").Range("F1").Value\nEnd Sub', "m"),
     ["Item", "Amount", "Price", "Total"]),
    (lambda vm: vm.run('Sub m()\nWorksheets("Data").Range("B1:C1").ClearContents\nEnd Sub', "m"),
     ["Item", "Column2", "Column3", "Total"]),
    (lambda vm: vm.move_range("B1", rows=0, cols=7, sheet="Data"),
     ["Item", "Column2", "Price", "Total"]),
], ids=["vba_write", "vba_write_then_read", "vba_clear", "move_out"])
def test_macros_and_moves_rename_the_columns_whose_headers_they_change(tmp_path, edit, columns):
    vm = vantrel.load_workbook(headed_book(str(tmp_path / "headed.xlsx")))
    edit(vm)
    assert [c["name"] for c in vm.tables("Data")[0]["columns"]] == columns
    assert header_formulas(saved(vm, tmp_path))["columns"] == columns


def test_a_sort_that_reaches_the_header_row_keeps_it_and_its_column_names():
    vm = vantrel.Vm()
    vm.set_range("A1:B3", [["b", "x"], ["c", "z"], ["a", "y"]])
    vm.create_table("A1:B3", name="S")
    vm.sort_range("A1:B3", 1)
    assert [c["name"] for c in vm.tables()[0]["columns"]] == ["b", "x"]
    assert vm.get_range("A1:B3") == [["b", "x"], ["a", "y"], ["c", "z"]]


@pytest.mark.save_changes("a table part that disagrees with its header cells, which a save writes in step")
def test_a_loaded_part_that_disagrees_with_its_header_cells_is_saved_in_step(tmp_path):
    """Text headers rename their columns; an empty header, or a number reading otherwise, takes the name."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in (["Item", "Amount", None, 2024, 7], ["a", 1, 2, 3, 4]):
        data.append(row)
    table = Table(displayName="T", ref="A1:E2")
    table.tableColumns = [TableColumn(id=i + 1, name=n) for i, n in enumerate(["Item", "Qty", "Price", "2024", "Jul"])]
    data.add_table(table)
    data["G1"] = "=SUM(T[Qty])+SUM(T[Price])"
    path = str(tmp_path / "disagreeing.xlsx")
    book.save(path)
    vm = vantrel.load_workbook(path)
    columns = ["Item", "Amount", "Price", "2024", "Jul"]
    assert [c["name"] for c in vm.tables()[0]["columns"]] == columns
    assert vm.get_range("A1:E1") == [["Item", "Amount", "Price", 2024, "Jul"]]
    saved_book = openpyxl.load_workbook(saved(vm, tmp_path))
    ws = saved_book["Data"]
    assert [c.name for c in ws.tables["T"].tableColumns] == columns
    assert [c.value for c in ws[1][:5]] == ["Item", "Amount", "Price", 2024, "Jul"]
    assert ws["G1"].value == "=SUM(T[Amount])+SUM(T[Price])"


def test_a_column_whose_name_holds_a_line_break_is_renamed_in_the_saved_part(tmp_path):
    book = openpyxl.Workbook()
    book.active.append(["Item", "Line\nTwo"])
    book.active.append([1, 2])
    table = Table(displayName="T", ref="A1:B2")
    table.tableColumns = [TableColumn(id=1, name="Item"), TableColumn(id=2, name="Line\nTwo")]
    book.active.add_table(table)
    book.save(path := str(tmp_path / "break.xlsx"))
    vm = vantrel.load_workbook(path)
    vm.set_cell(1, 2, "Amount")
    sheet = openpyxl.load_workbook(saved(vm, tmp_path)).active
    assert [c.name for c in next(iter(sheet.tables.values())).tableColumns] == ["Item", "Amount"]


@pytest.mark.parametrize("write", [
    lambda vm: vm.set_range("B1:C1", [["price", "Qty"]]),
    lambda vm: [vm.set_cell(1, 2, "x"), vm.set_cell(1, 3, "Qty"), vm.set_cell(1, 2, "price")],
], ids=["one_write", "one_by_one"])
def test_swapped_headers_swap_the_names_and_the_references_follow_their_columns(tmp_path, write):
    vm = vantrel.load_workbook(headed_book(str(tmp_path / "headed.xlsx")))
    write(vm)
    got = header_formulas(saved(vm, tmp_path))
    assert got["columns"] == got["header"] == ["Item", "price", "Qty", "Total"]
    assert got["calculated"][0] == "[@price]*T[@Qty]"
    assert got["cells"][:2] + got["cells"][4:] == ["=SUM(T[price])", "=SUM(T[[price]:[Qty]])",
                                                   "=T[@price]+SUM(Data!A1)"]
    assert (got["format"], got["name"]) == (["F1>SUM(T[price])"], "SUM(T[price])")
