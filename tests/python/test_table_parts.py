"""Table parts through load and save: tables that openpyxl and XlsxWriter wrote load with their names,
refs, columns and styles and come back the same; parts no edit touched are copied byte for byte; edits,
insertions and filters patch the parts of the tables they change and nothing else; tables made or copied
in the workbook get parts of their own; odd and damaged table parts load without failing, malformed or
doubly named ones fail the load; column edits keep
each table's columns as wide as its ref, and tables deleted whole leave the saved file; renaming a table
or deleting its columns rewrites the structured references of every formula."""
import zipfile

import openpyxl
import pytest
from openpyxl.formatting.rule import FormulaRule
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.filters import AutoFilter
from openpyxl.worksheet.table import Table, TableColumn, TableFormula, TableStyleInfo

import vantrel

from package_files import MAIN_NS, REL_NS, saved, worksheet, write_xlsx

TABLE_TYPE = REL_NS + "/table"


def openpyxl_book(path):
    """Two sheets: Data with a styled table that has a totals row, a calculated column and a filtered
    column; Other with a plain table."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    data.append(["Region", "Qty", "Price", "Total"])
    for region, qty, price in [("East", 3, 1.5), ("West", 4, 2.0), ("East", 1, 9.0), ("North", 7, 0.5)]:
        data.append([region, qty, price, f"=B{data.max_row + 1}*C{data.max_row + 1}"])
    data.append(["Total", "=SUBTOTAL(109,Sales[Qty])", None, None])
    sales = Table(displayName="Sales", ref="A1:D6", totalsRowCount=1)
    sales.tableColumns = [
        TableColumn(id=1, name="Region", totalsRowLabel="Total"),
        TableColumn(id=2, name="Qty", totalsRowFunction="sum"),
        TableColumn(id=3, name="Price"),
        TableColumn(id=4, name="Total", calculatedColumnFormula=TableFormula(attr_text="Sales[[#This Row],[Qty]]*2")),
    ]
    sales.autoFilter = AutoFilter(ref="A1:D5")
    sales.autoFilter.add_filter_column(0, ["East"])
    sales.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True, showFirstColumn=True)
    data.add_table(sales)
    other = book.create_sheet("Other")
    for row in [["Name", "Age"], ["Ann", 31], ["Bo", 42]]:
        other.append([None] + row)
    other.add_table(Table(displayName="People", ref="B1:C3"))
    book.save(path)
    return path


def xlsxwriter_book(path):
    """One sheet with a styled table with a totals row and a formula column, and a table without an
    autofilter."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Stock")
    sheet.add_table(
        "B3:E7",
        {
            "name": "Stock",
            "style": "Table Style Light 11",
            "total_row": True,
            "data": [["bolt", 10, 0.5], ["nut", 20, 0.25], ["gear", 2, 3.0]],
            "columns": [
                {"header": "Item", "total_string": "Totals"},
                {"header": "Count", "total_function": "sum"},
                {"header": "Price"},
                {"header": "Value", "formula": "=[@Count]*[@Price]"},
            ],
        },
    )
    sheet.add_table("H3:I5", {"name": "Plain", "autofilter": False, "style": None, "data": [[1, 2], [3, 4]]})
    book.close()
    return path


BOOKS = {"openpyxl": openpyxl_book, "xlsxwriter": xlsxwriter_book}


def table_facts(path):
    """What openpyxl reads of every table: per sheet, per table name, the fields that must survive."""
    facts = {}
    for sheet in openpyxl.load_workbook(path).worksheets:
        for table in sheet.tables.values():
            style = table.tableStyleInfo
            facts[(sheet.title, table.name)] = {
                "display": table.displayName,
                "ref": table.ref,
                # Absent counts read as None; the format's defaults are one header row and no totals row.
                "header_rows": 1 if table.headerRowCount is None else table.headerRowCount,
                "totals_rows": table.totalsRowCount or 0,
                "filter_ref": table.autoFilter.ref if table.autoFilter else None,
                "filters": [(c.colId, c.filters.filter if c.filters else None) for c in table.autoFilter.filterColumn]
                if table.autoFilter
                else [],
                "columns": [
                    (
                        c.id,
                        c.name,
                        c.totalsRowFunction,
                        c.totalsRowLabel,
                        c.calculatedColumnFormula.attr_text if c.calculatedColumnFormula else None,
                    )
                    for c in table.tableColumns
                ],
                "style": style
                and (style.name, style.showFirstColumn, style.showLastColumn, style.showRowStripes, style.showColumnStripes),
            }
    return facts


def table_entries(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist() if name.startswith("xl/tables/")}


@pytest.fixture(params=sorted(BOOKS))
def peer_book(request, tmp_path):
    return BOOKS[request.param](str(tmp_path / f"{request.param}.xlsx"))


def test_tables_survive_a_save_unchanged(peer_book, tmp_path):
    source = table_facts(peer_book)
    assert len(source) == 2
    out = saved(vantrel.load_workbook(peer_book), tmp_path)
    assert table_facts(out) == source
    parts = table_entries(peer_book)
    assert parts and table_entries(out) == parts


def test_loaded_tables_are_listed_as_the_file_has_them(peer_book):
    vm = vantrel.load_workbook(peer_book)
    for (sheet, name), fact in table_facts(peer_book).items():
        [table] = [table for table in vm.tables(sheet) if table["name"] == name]
        assert table["display_name"] == fact["display"]
        assert (table["ref"], table["auto_filter_ref"]) == (fact["ref"], fact["filter_ref"])
        assert (table["header_row_count"], table["totals_row_count"]) == (fact["header_rows"], fact["totals_rows"])
        assert table["style_name"] == (fact["style"] and fact["style"][0])
        columns = [
            (int(column["id"]), column["name"], column["totals_row_function"], column["totals_row_label"],
             column["calculated_column_formula"])
            for column in table["columns"]
        ]
        assert columns == fact["columns"]
        assert len(table["autofilter_columns"]) == len(fact["filters"])


def test_tables_made_edited_filtered_and_copied_after_loading(tmp_path):
    path = openpyxl_book(str(tmp_path / "book.xlsx"))
    vm = vantrel.load_workbook(path)
    vm.set_range("F1:G3", [["Code", "Count"], ["a", 1], ["b", 2]], sheet="Data")
    vm.create_table("F1:G3", sheet="Data", name="Added", style_name="TableStyleLight2")
    vm.edit_table(
        "People", sheet="Other", display_name="Persons", style_name="TableStyleDark1", totals_row_shown=True,
        remove_columns=["Age"], add_columns=["City"],
    )
    vm.set_table_equality_filter("Sales", 1, ["4"], sheet="Data")
    vm.copy_sheet("Data", "Copy")
    before = table_facts(path)
    out = saved(vm, tmp_path)
    after = table_facts(out)

    sales = dict(before[("Data", "Sales")])
    sales["filters"] = [(0, ["East"]), (1, ["4"])]
    assert after[("Data", "Sales")] == sales
    # A copy's part is written from the table's record, which keeps the style's name but not its flags;
    # its calculated column names the copy, as Excel renames a copied table's references to itself.
    columns = [column[:4] + (column[4].replace("Sales[", "Sales_2[") if column[4] else None,)
               for column in sales["columns"]]
    assert after[("Copy", "Sales_2")] == dict(
        sales, display="Sales_2", style=("TableStyleMedium9", False, False, True, False), columns=columns
    )
    # A style given to a table that had none is named without flags.
    # The added column takes the id after the largest one the part holds.
    people = before[("Other", "People")]
    name_column = people["columns"][0]
    assert name_column[1] == "Name"
    assert after[("Other", "People")] == dict(
        people, display="Persons", style=("TableStyleDark1", None, None, None, None),
        columns=[name_column, (name_column[0] + 1, "City", None, None, None)],
    )
    assert openpyxl.load_workbook(out)["Other"].tables["People"].totalsRowShown
    added = {
        "display": "Added", "ref": "F1:G3", "header_rows": 1, "totals_rows": 0, "filter_ref": "F1:G3", "filters": [],
        "columns": [(1, "Code", None, None, None), (2, "Count", None, None, None)],
        "style": ("TableStyleLight2", False, False, True, False),
    }
    assert after[("Data", "Added")] == added
    assert after[("Copy", "Added_2")] == dict(added, display="Added_2")
    assert len(after) == 5

    with zipfile.ZipFile(out) as archive:
        names = archive.namelist()
        types = archive.read("[Content_Types].xml").decode()
    assert len(names) == len(set(names))
    tables = sorted(name for name in names if name.startswith("xl/tables/"))
    assert tables == [f"xl/tables/table{n}.xml" for n in range(1, 6)]
    for name in tables:
        assert f'<Override PartName="/{name}" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>' in types


def test_a_workbook_made_here_saves_its_tables(tmp_path):
    vm = vantrel.Vm()
    vm.set_range("B2:C4", [["Name", "Score"], ["x", 1], ["y", 2]])
    vm.create_table("B2:C4", name="Scores")
    vm.edit_table("Scores", totals_row_shown=True, style_name="TableStyleMedium4")
    vm.set_table_equality_filter("Scores", 0, ["x"])
    out = saved(vm, tmp_path)
    table = openpyxl.load_workbook(out).active.tables["Scores"]
    assert (table.ref, table.autoFilter.ref, table.totalsRowShown) == ("B2:C4", "B2:C4", True)
    assert [column.name for column in table.tableColumns] == ["Name", "Score"]
    assert table.tableStyleInfo.name == "TableStyleMedium4"
    assert [(column.colId, column.filters.filter) for column in table.autoFilter.filterColumn] == [(0, ["x"])]
    # Loaded again, the table is the one that was saved.
    [loaded] = vantrel.load_workbook(out).tables()
    assert {key: loaded[key] for key in ("name", "ref", "style_name", "totals_row_shown")} == {
        "name": "Scores", "ref": "B2:C4", "style_name": "TableStyleMedium4", "totals_row_shown": True
    }


def test_inserted_rows_and_columns_move_the_tables_they_shift(tmp_path):
    path = openpyxl_book(str(tmp_path / "book.xlsx"))
    vm = vantrel.load_workbook(path)
    vm.insert_rows(1, 2, sheet="Data")
    vm.insert_cols(1, 1, sheet="Data")
    out = saved(vm, tmp_path)
    before, after = table_facts(path), table_facts(out)
    sales = after.pop(("Data", "Sales"))
    expected = dict(before.pop(("Data", "Sales")), ref="B3:E8", filter_ref="B3:E7")
    assert sales == expected
    assert after == before
    # The other sheet's table was not touched: its part is copied as it was.
    source_parts, saved_parts = table_entries(path), table_entries(out)
    assert saved_parts.keys() == source_parts.keys()
    changed = [name for name in source_parts if source_parts[name] != saved_parts[name]]
    assert len(changed) == 1 and b'displayName="Sales"' in source_parts[changed[0]]


def test_rows_inserted_below_a_table_leave_it_where_it_is(tmp_path):
    path = xlsxwriter_book(str(tmp_path / "book.xlsx"))
    vm = vantrel.load_workbook(path)
    vm.insert_rows(50, 3)
    out = saved(vm, tmp_path)
    assert table_facts(out) == table_facts(path)


def rels(*relationships):
    items = "".join(
        f'<Relationship Id="{rid}" Type="{kind}" Target="{target}"/>' for rid, kind, target in relationships
    )
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{items}</Relationships>'
    )


def table_part(name, ref, extra=""):
    ref_attribute = f' ref="{ref}"' if ref else ""
    return (
        f'<table xmlns="{MAIN_NS}" id="1" name="{name}" displayName="{name}"{ref_attribute}>{extra}'
        '<tableColumns count="1"><tableColumn id="1" name="h"/></tableColumns></table>'
    )


@pytest.mark.foreign_files  # the save keeps the source's table part that names no relationship
def test_hand_made_table_parts_load_and_only_readable_ones_follow_edits(tmp_path):
    """A tablePart with an end tag, a table part under a name of its own reached through "..", a table
    without ref, and a tablePart whose relationship is missing: the load succeeds, the readable tables
    move with an insertion, the others are carried over as they were."""
    sheet = worksheet(
        '<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c><c r="C1" t="inlineStr"><is><t>h</t></is></c></row>',
        after='<tableParts count="4"><tablePart r:id="rId1"></tablePart><tablePart r:id="rId2"/>'
        '<tablePart r:id="rId3"/><tablePart r:id="rId9"/></tableParts>',
    )
    path = write_xlsx(
        tmp_path / "hand.xlsx",
        [("S", sheet)],
        extra=[
            (
                "xl/worksheets/_rels/sheet1.xml.rels",
                rels(
                    ("rId1", TABLE_TYPE, "../tables/./table1.xml"),
                    ("rId2", TABLE_TYPE, "../lists/mine.xml"),
                    ("rId3", TABLE_TYPE, "../tables/table2.xml"),
                ),
            ),
            ("xl/tables/table1.xml", table_part("First", "A1:A3")),
            ("xl/lists/mine.xml", table_part("Mine", "C1:C3", '<autoFilter ref="C1:C3"/>')),
            ("xl/tables/table2.xml", table_part("NoRef", None)),
        ],
    )
    vm = vantrel.load_workbook(path)
    vm.insert_rows(1)
    out = saved(vm, tmp_path)
    with zipfile.ZipFile(out) as archive:
        first = archive.read("xl/tables/table1.xml").decode()
        mine = archive.read("xl/lists/mine.xml").decode()
        no_ref = archive.read("xl/tables/table2.xml").decode()
        sheet_xml = archive.read("xl/worksheets/sheet1.xml").decode()
    assert 'ref="A2:A4"' in first
    assert 'ref="C2:C4"' in mine and '<autoFilter ref="C2:C4"/>' in mine
    assert no_ref == table_part("NoRef", None)
    assert '<tablePart r:id="rId1"></tablePart>' in sheet_xml


VALID_TABLE = table_part("T", "A1:A2").encode()
TABLE_RELS = rels(("rId1", TABLE_TYPE, "../tables/table1.xml"))


@pytest.mark.save_changes("table parts no relationship leads to, on purpose, which a save leaves out")
@pytest.mark.parametrize(
    "sheet_rels, table",
    [
        (None, VALID_TABLE),
        (rels(("rId1", REL_NS + "/drawing", "../tables/table1.xml")), VALID_TABLE),
        (b"\xff\xfe" + TABLE_RELS.encode(), VALID_TABLE),
        (TABLE_RELS, b"<table ref=\"A1:A2\">\xff</table>"),
    ],
    ids=[
        "no relationships part",
        "no table relationship",
        "relationships part not UTF-8",
        "table part not UTF-8",
    ],
)
@pytest.mark.foreign_files  # the save carries the source's parts that are no UTF-8 as they are
def test_sheets_whose_tables_cannot_be_read_still_load(tmp_path, sheet_rels, table):
    """The sheet loads, and the table part is saved again as it was."""
    sheet = worksheet(
        '<row r="1"><c r="A1"><v>5</v></c></row>', after='<tableParts count="1"><tablePart r:id="rId1"/></tableParts>'
    )
    extra = [("xl/tables/table1.xml", table)]
    if sheet_rels is not None:
        extra.append(("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels))
    vm = vantrel.load_workbook(write_xlsx(tmp_path / "book.xlsx", [("S", sheet)], extra=extra))
    assert vm.get_cell(1, 1) == 5
    vm.insert_rows(1)
    assert table_entries(saved(vm, tmp_path))["xl/tables/table1.xml"] == table


# Column edits keep a table's columns as wide as its ref ---------------------------------------------------


def banded_book(path):
    """Sheet S: table T over B2:E4 (its last column named "column1", a filter on Price) and table U over
    G2:H3."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "S"
    rows = [["Item", "Qty", "Price", "column1", None, "Code", "N"], ["a", 1, 2.5, "x", None, "k", 1],
            ["b", 2, 3.5, "y", None, "m", 2]]
    for r, row in enumerate(rows, start=2):
        for c, value in enumerate(row, start=2):
            sheet.cell(r, c, value)
    table = Table(displayName="T", ref="B2:E4")
    table.autoFilter = AutoFilter(ref="B2:E4")
    table.autoFilter.add_filter_column(2, ["2.5"])
    sheet.add_table(table)
    sheet.add_table(Table(displayName="U", ref="G2:H3"))
    book.save(path)
    return path


T_COLUMNS = ["Item", "Qty", "Price", "column1"]


@pytest.mark.parametrize(
    "edit, t_ref, t_columns, filter_ids, u_ref",
    [
        (("delete_cols", 3, 1), "B2:D4", ["Item", "Price", "column1"], [1], "F2:G3"),
        (("delete_cols", 2, 1), "B2:D4", ["Qty", "Price", "column1"], [1], "F2:G3"),
        (("delete_cols", 5, 1), "B2:D4", ["Item", "Qty", "Price"], [2], "F2:G3"),
        (("delete_cols", 4, 3), "B2:C4", ["Item", "Qty"], [], "D2:E3"),
        (("delete_cols", 1, 1), "A2:D4", T_COLUMNS, [2], "F2:G3"),
        (("delete_cols", 6, 1), "B2:E4", T_COLUMNS, [2], "F2:G3"),
        (("insert_cols", 3, 2), "B2:G4", ["Item", "Column2", "Column3", "Qty", "Price", "column1"], [4], "I2:J3"),
        (("insert_cols", 5, 1), "B2:F4", ["Item", "Qty", "Price", "Column2", "column1"], [2], "H2:I3"),
        (("insert_cols", 2, 1), "C2:F4", T_COLUMNS, [2], "H2:I3"),
        (("insert_cols", 6, 1), "B2:E4", T_COLUMNS, [2], "H2:I3"),
    ],
    ids=["delete inside", "delete first", "delete last", "delete past the end", "delete left", "delete right",
         "insert inside", "insert at last", "insert at first", "insert right"],
)
def test_column_edits_keep_each_tables_columns_as_wide_as_its_ref(tmp_path, edit, t_ref, t_columns, filter_ids, u_ref):
    vm = vantrel.load_workbook(banded_book(str(tmp_path / "book.xlsx")))
    method, idx, amount = edit
    getattr(vm, method)(idx, amount)

    def shape(vm):
        return {t["name"]: (t["ref"], [c["name"] for c in t["columns"]], [f["col_offset"] for f in t["autofilter_columns"]])
                for t in vm.tables()}

    expected = {"T": (t_ref, t_columns, filter_ids), "U": (u_ref, ["Code", "N"], [])}
    assert shape(vm) == expected
    # The header row holds the column names, those of inserted columns included.
    assert vm.get_range(t_ref.split(":")[0][0] + "2:" + t_ref.split(":")[1][0] + "2") == [t_columns]
    out = saved(vm, tmp_path)
    assert shape(vantrel.load_workbook(out)) == expected
    for table in openpyxl.load_workbook(out)["S"].tables.values():
        first, last = table.ref.split(":")
        assert len(table.tableColumns) == ord(last[0]) - ord(first[0]) + 1
        assert len({c.name.lower() for c in table.tableColumns}) == len(table.tableColumns)
        assert len({c.id for c in table.tableColumns}) == len(table.tableColumns)
    assert [c.name for c in openpyxl.load_workbook(out)["S"].tables["T"].tableColumns] == t_columns


def test_columns_inserted_in_a_table_made_here_are_saved_in_its_new_part(tmp_path):
    vm = vantrel.Vm()
    vm.set_range("A1:B2", [["Column1", "b"], [1, 2]])
    vm.create_table("A1:B2", name="Made")
    vm.insert_cols(2, 2)
    assert vm.get_range("A1:D1") == [["Column1", "Column2", "Column3", "b"]]
    table = openpyxl.load_workbook(saved(vm, tmp_path)).active.tables["Made"]
    assert table.ref == "A1:D2"
    assert [(c.id, c.name) for c in table.tableColumns] == [(1, "Column1"), (2, "Column2"), (3, "Column3"), (4, "b")]


# Tables that leave the workbook leave the file -------------------------------------------------------------


def sheet_table_relationships(path, sheet_part="xl/worksheets/sheet1.xml"):
    """The table parts of the archive, and the targets of the sheet's table relationships."""
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        rels_name = sheet_part.replace("worksheets/", "worksheets/_rels/") + ".rels"
        rels_xml = archive.read(rels_name).decode() if rels_name in names else ""
        types = archive.read("[Content_Types].xml").decode()
    parts = sorted(name for name in names if name.startswith("xl/tables/"))
    assert all(f'PartName="/{name}"' in types for name in parts)
    return parts, rels_xml.count(TABLE_TYPE)


@pytest.mark.parametrize("edit", [("delete_rows", 5, 2), ("delete_cols", 4, 1)])
def test_a_table_a_deletion_takes_whole_is_gone_from_the_saved_file(tmp_path, edit):
    """T1 over A1:B3 stays; Tb over D5:D6 goes with the deletion, and a new table takes its name. The sheet's
    link to a web page, related beside the tables, stays a link outside the package."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "S"
    for cell, value in {"A1": "a", "B1": "b", "A2": 1, "B2": 2, "A3": 3, "B3": 4, "D5": "old", "D6": 9}.items():
        sheet[cell] = value
    sheet["A12"].hyperlink = "https://example.com/?a=1&b=2"
    sheet.add_table(Table(displayName="T1", ref="A1:B3"))
    sheet.add_table(Table(displayName="Tb", ref="D5:D6"))
    path = str(tmp_path / "book.xlsx")
    book.save(path)
    vm = vantrel.load_workbook(path)
    method, idx, amount = edit
    getattr(vm, method)(idx, amount)
    assert [t["name"] for t in vm.tables()] == ["T1"]
    vm.set_range("F10:F11", [["new"], [1]])
    vm.create_table("F10:F11", name="Tb")
    out = saved(vm, tmp_path)
    tables = openpyxl.load_workbook(out)["S"].tables
    assert {t.name: (t.ref, [c.name for c in t.tableColumns]) for t in tables.values()} == {
        "T1": ("A1:B3", ["a", "b"]), "Tb": ("F10:F11", ["new"])
    }
    parts, related = sheet_table_relationships(out)
    assert len(parts) == related == 2
    link = openpyxl.load_workbook(out)["S"]["A10" if method == "delete_rows" else "A12"].hyperlink
    assert link.target == "https://example.com/?a=1&b=2"
    with zipfile.ZipFile(out) as archive:
        assert 'Target="https://example.com/?a=1&amp;b=2" TargetMode="External"' in archive.read(
            "xl/worksheets/_rels/sheet1.xml.rels").decode()
    with zipfile.ZipFile(out) as archive:
        assert sum(b'displayName="Tb"' in archive.read(name) for name in parts) == 1
        assert archive.read("xl/worksheets/sheet1.xml").decode().count("<tablePart ") == 2
    # With every table gone, the sheet keeps neither tableParts nor table relationships.
    vm = vantrel.load_workbook(path)
    vm.delete_rows(1, 10)
    out = saved(vm, tmp_path, "empty.xlsx")
    assert sheet_table_relationships(out) == ([], 0)
    with zipfile.ZipFile(out) as archive:
        assert "tableParts" not in archive.read("xl/worksheets/sheet1.xml").decode()
    assert openpyxl.load_workbook(out)["S"].tables == {}


def test_a_deleted_sheets_table_parts_are_not_carried_over(tmp_path):
    path = openpyxl_book(str(tmp_path / "book.xlsx"))
    vm = vantrel.load_workbook(path)
    vm.delete_sheet("Other")
    out = saved(vm, tmp_path)
    parts, related = sheet_table_relationships(out)
    assert len(parts) == related == 1
    assert list(openpyxl.load_workbook(out)["Data"].tables) == ["Sales"]


@pytest.mark.parametrize(
    "table_parts, sheet_rels, table, message",
    [
        ('<tablePart r:id="rId1"/>', "<Relationships", VALID_TABLE,
         "xl/worksheets/_rels/sheet1.xml.rels: malformed XML at line 1, column 1: "
         "the start tag of <Relationships> is not closed"),
        ('<tablePart r:id="rId1"/>', TABLE_RELS, '<table ref="A1:A2"><tableColumns></table>',
         "xl/tables/table1.xml: malformed XML at line 1, column 34: end tag </table> does not match <tableColumns>"),
        # One part named twice, by one sheet or as the sheet's own worksheet: it would be read, and saved, twice.
        ('<tablePart r:id="rId1"/><tablePart r:id="rId2"/>',
         rels(("rId1", TABLE_TYPE, "../tables/table1.xml"), ("rId2", TABLE_TYPE, "/xl/tables/table1.xml")), VALID_TABLE,
         "xl/tables/table1.xml cannot be both table rId1 of sheet 'S' and table rId2 of sheet 'S'"),
        ('<tablePart r:id="rId1"/>', rels(("rId1", TABLE_TYPE, "sheet1.xml")), VALID_TABLE,
         "xl/worksheets/sheet1.xml cannot be both the worksheet of sheet 'S' and table rId1 of sheet 'S'"),
        ('<tablePart r:id="rId1"/>', rels(("rId1", TABLE_TYPE, "_rels/sheet1.xml.rels")), VALID_TABLE,
         "xl/worksheets/_rels/sheet1.xml.rels is a relationships part, not table rId1 of sheet 'S'"),
    ],
)
def test_malformed_or_doubly_named_table_parts_fail_the_load(tmp_path, table_parts, sheet_rels, table, message):
    sheet = worksheet('<row r="1"><c r="A1"><v>5</v></c></row>', after=f"<tableParts>{table_parts}</tableParts>")
    extra = [("xl/tables/table1.xml", table), ("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels)]
    with pytest.raises(OSError) as info:
        vantrel.load_workbook(write_xlsx(tmp_path / "book.xlsx", [("S", sheet)], extra=extra))
    assert str(info.value) == message


def referring_book(path):
    """A table Sales on Data, and formulas naming it wherever a formula stands: cells on both sheets, a
    conditional format, a validation, a defined name and the table's own calculated column."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    data.append(["Item", "Qty", "Price", "Total", None, "=SUM(Sales[Total])"])
    this_row = "Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]"
    for item in ("a", "b"):
        data.append([item, 1, 2, "=" + this_row, None, "=Sales[@Qty]"])
    data["F4"] = '="Sales[Qty]"'
    sales = Table(displayName="Sales", ref="A1:D3")
    sales.tableColumns = [TableColumn(id=1, name="Item"), TableColumn(id=2, name="Qty"), TableColumn(id=3, name="Price"),
                          TableColumn(id=4, name="Total", calculatedColumnFormula=TableFormula(attr_text=this_row))]
    data.add_table(sales)
    data.conditional_formatting.add("F1:F3", FormulaRule(formula=["COUNT(Sales[Qty])>0"]))
    rule = DataValidation(type="custom", formula1="COUNT(Sales[Qty])>0")
    rule.add("G1")
    data.add_data_validation(rule)
    book.defined_names["Quantities"] = DefinedName("Quantities", attr_text="Sales[Qty]")
    other = book.create_sheet("Other")
    for formula in ("=SUM(Sales[Total])", "=Sales[[#Headers],[Qty]]", "=SUM(sales[[Qty]:[Price]])", "=ROWS(Sales[#Data])"):
        other.append([formula])
    book.save(path)
    return path


def referring_formulas(path):
    """Every formula of the saved book, by where it stands."""
    book = openpyxl.load_workbook(path)
    data, other = book["Data"], book["Other"]
    table = data.tables[next(iter(data.tables))]
    return {
        "Data": sorted(c.value for row in data.iter_rows() for c in row if isinstance(c.value, str) and c.value[:1] == "="),
        "Other": [other.cell(r, 1).value for r in range(1, 5)],
        "format": [f for cf in data.conditional_formatting for rule in cf.rules for f in rule.formula],
        "validation": [dv.formula1 for dv in data.data_validations.dataValidation],
        "name": book.defined_names["Quantities"].attr_text,
        "table": (table.displayName, [(c.name, c.calculatedColumnFormula.attr_text if c.calculatedColumnFormula else None)
                                      for c in table.tableColumns]),
    }


def test_renaming_a_table_renames_its_references_in_every_formula(tmp_path):
    vm = vantrel.load_workbook(referring_book(str(tmp_path / "refs.xlsx")))
    vm.edit_table("Sales", sheet="Data", display_name="Revenue")
    this_row = "Revenue[[#This Row],[Qty]]*Revenue[[#This Row],[Price]]"
    assert referring_formulas(saved(vm, tmp_path)) == {
        "Data": sorted(["=SUM(Revenue[Total])", "=" + this_row, "=" + this_row, "=Revenue[@Qty]", "=Revenue[@Qty]",
                        '="Sales[Qty]"']),
        "Other": ["=SUM(Revenue[Total])", "=Revenue[[#Headers],[Qty]]", "=SUM(Revenue[[Qty]:[Price]])",
                  "=ROWS(Revenue[#Data])"],
        "format": ["COUNT(Revenue[Qty])>0"],
        "validation": ["COUNT(Revenue[Qty])>0"],
        "name": "Revenue[Qty]",
        "table": ("Revenue", [("Item", None), ("Qty", None), ("Price", None), ("Total", this_row)]),
    }


# Excel turns a reference to a deleted table column into #REF! ("=SUM(#REF!)"); a column range keeps the
# columns of it that are left.
@pytest.mark.parametrize("delete", [
    lambda vm: vm.delete_cols(2, sheet="Data"),
    lambda vm: vm.edit_table("Sales", sheet="Data", remove_columns=["Qty"]),
], ids=["delete_cols", "remove_columns"])
def test_references_to_a_deleted_table_column_read_ref(tmp_path, delete):
    vm = vantrel.load_workbook(referring_book(str(tmp_path / "refs.xlsx")))
    delete(vm)
    assert vm.get_range("A2:A2", sheet="Other") == [[vantrel.ExcelError("#REF!")]]  # evaluated at once
    this_row = "#REF!*Sales[[#This Row],[Price]]"
    assert referring_formulas(saved(vm, tmp_path)) == {
        "Data": sorted(["=SUM(Sales[Total])", "=" + this_row, "=" + this_row, "=#REF!", "=#REF!", '="Sales[Qty]"']),
        "Other": ["=SUM(Sales[Total])", "=#REF!", "=SUM(sales[[Price]])", "=ROWS(Sales[#Data])"],
        "format": ["COUNT(#REF!)>0"],
        "validation": ["COUNT(#REF!)>0"],
        "name": "#REF!",
        "table": ("Sales", [("Item", None), ("Price", None), ("Total", this_row)]),
    }


@pytest.mark.parametrize("delete", [
    lambda vm: vm.delete_cols(1, 4, sheet="Data"),
    lambda vm: vm.delete_sheet("Data"),
], ids=["delete_cols", "delete_sheet"])
def test_a_table_deleted_whole_leaves_ref_in_the_formulas_naming_it(tmp_path, delete):
    vm = vantrel.load_workbook(referring_book(str(tmp_path / "refs.xlsx")))
    delete(vm)
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    assert [book["Other"].cell(r, 1).value for r in range(1, 5)] == ["=SUM(#REF!)", "=#REF!", "=SUM(#REF!)", "=ROWS(#REF!)"]
    assert book.defined_names["Quantities"].attr_text == "#REF!"
