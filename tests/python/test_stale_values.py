"""Values no pass brought up to date never leave silently: a save after edits that no recalculation
followed asks the opening application to recalculate (calcPr fullCalcOnLoad), recalculate names the
formulas of other sheets reading the sheet it evaluated, a macro reading a formula kept for its defined
name is told so, and an .ods load says its formulas are read as their values."""
import re
import warnings
import zipfile
from xml.sax.saxutils import escape

import openpyxl
import openpyxl.worksheet.table
import pytest

from vantrel import ExcelError, Vm, load_workbook
from package_files import ods_content, worksheet, write_ods, write_xlsx


def workbook_xml(path):
    with zipfile.ZipFile(path) as archive:
        return archive.read("xl/workbook.xml").decode()


def calc_pr(path):
    """The calcPr element a save wrote, or None."""
    found = re.search(r"<calcPr\b[^>]*/>|<calcPr\b.*?</calcPr>", workbook_xml(path), re.S)
    return found.group(0) if found else None


def quietly(call, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call(*args)


def doubled():
    """A1 holds 1 and B1 =A1*2, evaluated: nothing is stale yet."""
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.recalculate()
    return vm


def saved_calc_pr(vm, tmp_path, name="out.xlsx"):
    path = str(tmp_path / name)
    vm.save_workbook(path)
    return calc_pr(path)


CALC_ON_LOAD = '<calcPr fullCalcOnLoad="1"/>'

MANUAL_WRITE = """
Sub Go()
    Application.Calculation = xlCalculationManual
    Range("A1").Value = 50
End Sub
"""
AUTOMATIC_WRITE = """
Sub Go()
    Range("A1").Value = 50
End Sub
"""


# Each edit leaves B1's 2 behind its cells until a recalculation follows it.
@pytest.mark.parametrize(
    "edit",
    [
        lambda vm: vm.set_cell(1, 1, 50),
        lambda vm: vm.set_range("A1:A1", [[50]]),
        lambda vm: vm.move_range("A1", cols=3),
        lambda vm: vm.insert_rows(1, 1) or vm.set_cell(2, 1, 50),
        lambda vm: vm.set_cell(2, 1, 0) or vm.recalculate() or vm.sort_range("A1:A2", 1),
        lambda vm: vm.run(MANUAL_WRITE, "Go"),
    ],
    ids=["set_cell", "set_range", "move_range", "insert_rows", "sort_range", "vba_manual"],
)
def test_a_save_after_edits_no_recalculation_followed_asks_for_one(tmp_path, edit):
    vm = doubled()
    edit(vm)
    assert saved_calc_pr(vm, tmp_path) == CALC_ON_LOAD
    quietly(vm.recalculate)
    assert saved_calc_pr(vm, tmp_path, "after.xlsx") is None


def test_nothing_stale_asks_for_nothing(tmp_path):
    assert saved_calc_pr(Vm(), tmp_path, "new.xlsx") is None
    values = Vm()
    values.set_range("A1:B2", [[1, 2], [3, 4]])  # no formula anywhere
    assert saved_calc_pr(values, tmp_path, "values.xlsx") is None
    vm = doubled()
    assert saved_calc_pr(vm, tmp_path, "fresh.xlsx") is None
    vm.run(AUTOMATIC_WRITE, "Go")  # automatic calculation leaves every formula current
    assert vm.get_cell(1, 2) == 100
    assert saved_calc_pr(vm, tmp_path, "macro.xlsx") is None


def loaded(tmp_path, workbook_extra="", sheets=None, name="book.xlsx"):
    """Data: A1 holds 1, B1 =A1*2 cached 2."""
    data = worksheet('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f><v>2</v></c></row>')
    return str(write_xlsx(tmp_path / name, sheets or [("Data", data)], workbook_extra=workbook_extra))


@pytest.mark.parametrize(
    "source, written",
    [
        (None, CALC_ON_LOAD),
        ('<calcPr calcId="191029"/>', '<calcPr calcId="191029" fullCalcOnLoad="1"/>'),
        ('<calcPr iterate="1" calcId="191029" calcMode="manual" concurrentCalc="0"/>',
         '<calcPr iterate="1" calcId="191029" calcMode="manual" fullCalcOnLoad="1" concurrentCalc="0"/>'),
        ('<calcPr refMode="R1C1"/>', '<calcPr fullCalcOnLoad="1" refMode="R1C1"/>'),
        ('<calcPr calcId="191029" fullCalcOnLoad="0" iterate="1"/>',
         '<calcPr calcId="191029" fullCalcOnLoad="1" iterate="1"/>'),
        ('<calcPr fullCalcOnLoad="true"/>', '<calcPr fullCalcOnLoad="true"/>'),
    ],
)
def test_the_loaded_calc_pr_keeps_its_attributes(tmp_path, source, written):
    path = loaded(tmp_path, source or "")
    vm = load_workbook(path)
    vm.save_workbook(str(tmp_path / "plain.xlsx"))
    assert calc_pr(tmp_path / "plain.xlsx") == source
    assert workbook_xml(tmp_path / "plain.xlsx") == workbook_xml(tmp_path / "plain.xlsx")
    vm.set_cell(1, 1, 50)
    assert saved_calc_pr(vm, tmp_path) == written
    # In its place: after definedNames, before what follows it.
    vm.save_workbook(str(tmp_path / "again.xlsx"))
    assert re.search(r"</sheets>\s*<calcPr", workbook_xml(tmp_path / "again.xlsx"))
    # Excel's recalculation asked for, the readers see what the cached 2 hid.
    assert openpyxl.load_workbook(tmp_path / "again.xlsx").worksheets[0]["B1"].value == "=A1*2"


def test_a_fresh_load_saves_the_workbook_part_as_before(tmp_path):
    path = loaded(tmp_path, '<calcPr calcId="191029" fullCalcOnLoad="1"/>')
    vm = load_workbook(path)
    vm.save_workbook(str(tmp_path / "first.xlsx"))
    quietly(vm.recalculate)
    vm.save_workbook(str(tmp_path / "second.xlsx"))
    assert workbook_xml(tmp_path / "first.xlsx") == workbook_xml(tmp_path / "second.xlsx")
    assert calc_pr(tmp_path / "first.xlsx") == '<calcPr calcId="191029" fullCalcOnLoad="1"/>'


DEFINED = '<definedNames><definedName name="Qtys">Data!$A$1:$A$2</definedName></definedNames>'


def test_what_recalculation_cannot_reach_stays_stale(tmp_path):
    # A formula using a defined name keeps its value after the pass.
    data = worksheet('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>SUM(Qtys)</f><v>1</v></c></row>')
    vm = load_workbook(loaded(tmp_path, DEFINED, [("Data", data)]))
    vm.set_cell(2, 1, 5)
    quietly(vm.recalculate)
    assert saved_calc_pr(vm, tmp_path, "named.xlsx") == CALC_ON_LOAD
    # A formula of another sheet reading the changed one is never evaluated, whichever sheet is recalculated.
    summary = worksheet('<row r="1"><c r="B1"><f>Data!B1+1</f><v>3</v></c></row>')
    vm = load_workbook(loaded(tmp_path, sheets=[("Data", sheet_with_double()), ("Summary", summary)], name="two.xlsx"))
    vm.set_cell(1, 1, 50)
    quietly(vm.recalculate)
    assert vm.get_cell(1, 2) == 100
    assert saved_calc_pr(vm, tmp_path, "cross.xlsx") == CALC_ON_LOAD
    # Unless the sheet it reads never changed.
    vm = load_workbook(str(tmp_path / "two.xlsx"))
    vm.set_sheet("Notes")
    vm.set_cell(1, 1, 7)
    assert saved_calc_pr(vm, tmp_path, "other.xlsx") is None


def sheet_with_double():
    return worksheet('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f><v>2</v></c></row>')


def readers_workbook(tmp_path, count, summary_name="Summary"):
    cells = "".join(f'<row r="{r}"><c r="B{r}"><f>Data!A1+{r}</f><v>{r + 1}</v></c></row>' for r in range(1, count + 1))
    other = worksheet('<row r="1"><c r="A1" t="str"><f>"Data!A1"&amp;A2</f><v>Data!A1</v></c></row>')
    sheets = [("Data", sheet_with_double()), (summary_name, worksheet(cells)), ("Other", other)]
    return load_workbook(str(write_xlsx(tmp_path / "readers.xlsx", sheets)))


@pytest.mark.parametrize(
    "count, summary, message",
    [
        (1, "Summary", "Summary!B1 reads Data and keeps its value"),
        (2, "Summary", "Summary!B1 and 1 more read Data and keep their values"),
        (3, "My Sum", "'My Sum'!B1 and 2 more read Data and keep their values"),
        (22, "Summary", "Summary!B1 and 21 more read Data and keep their values"),
    ],
)
def test_recalculate_names_the_formulas_of_other_sheets_reading_its_own(tmp_path, count, summary, message):
    vm = readers_workbook(tmp_path, count, summary)
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == [message]
    assert vm.get_range("B1", sheet=summary) == [[2]]  # kept, not evaluated


def test_recalculate_of_a_sheet_no_other_reads_says_nothing(tmp_path):
    vm = readers_workbook(tmp_path, 1)
    vm.set_sheet("Summary")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vm.recalculate()
    assert not [w for w in caught if " read " in str(w.message)]


NAMES = ('<definedNames><definedName name="Qtys">Data!$A$1:$A$2</definedName>'
         '<definedName name="Both">Qtys</definedName></definedNames>')


def indirect_book(tmp_path, *formulas, other=""):
    """Data: A1:A2 hold 4 and 6, no formula; Summary reads it from A3 on by the formulas, each cached 10;
    Other's A1 holds the formula `other`, when given."""
    data = worksheet('<row r="1"><c r="A1"><v>4</v></c></row><row r="2"><c r="A2"><v>6</v></c></row>')
    cells = "".join(f'<row r="{r}"><c r="A{r}"><f>{f}</f><v>10</v></c></row>' for r, f in enumerate(formulas, start=3))
    sheets = [("Data", data), ("Summary", worksheet(cells))]
    if other:
        sheets.append(("Other", worksheet(f'<row r="1"><c r="A1"><f>{other}</f><v>1</v></c></row>')))
    path = write_xlsx(tmp_path / "indirect.xlsx", sheets, workbook_extra=NAMES)
    return load_workbook(str(path))


# However a formula of another sheet reads the edited one, the save asks for a recalculation.
@pytest.mark.parametrize("formula", [
    "SUM(Qtys)",
    "SUM(Both)",
    "SUM(OFFSET(Qtys,1,0))",
    'SUM(INDIRECT("Data!A1:A2"))',
    "SUM(INDIRECT(&quot;'Data'!A1:A2&quot;))",
    'SUM(INDIRECT(B9&amp;"!A1:A2"))',
    "SUM(Data:Other!A1)",
], ids=["name", "name_of_a_name", "offset_of_a_name", "indirect", "indirect_quoted", "indirect_computed",
        "sheet_span"])
def test_a_formula_reading_an_edited_sheet_indirectly_marks_the_save(tmp_path, formula):
    vm = indirect_book(tmp_path, formula.replace('"', "&quot;"))
    assert saved_calc_pr(vm, tmp_path, "plain.xlsx") is None
    vm.set_cell(1, 1, 99)
    assert saved_calc_pr(vm, tmp_path) == CALC_ON_LOAD


def test_a_name_spelt_in_other_letters_is_the_name(tmp_path):
    # Accented letters too: "QTÉS" is the name Qtés, a reader of Data.
    names = '<definedNames><definedName name="Qtés">Data!$A$1:$A$2</definedName></definedNames>'
    data = worksheet('<row r="1"><c r="A1"><v>4</v></c></row><row r="2"><c r="A2"><v>6</v></c></row>')
    summary = worksheet('<row r="3"><c r="A3"><f>SUM(QTÉS)</f><v>10</v></c></row>')
    vm = load_workbook(str(write_xlsx(tmp_path / "names.xlsx", [("Data", data), ("Summary", summary)],
                                      workbook_extra=names)))
    vm.set_cell(1, 1, 99)
    assert saved_calc_pr(vm, tmp_path) == CALC_ON_LOAD
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == ["Summary!A3 reads Data and keeps its value"]


def book_with_table(name="T"):
    """An openpyxl workbook whose sheet Data holds the table `name` over A1:B3: Item and Qty, 4 and 6."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in (["Item", "Qty"], ["a", 4], ["b", 6]):
        data.append(row)
    data.add_table(openpyxl.worksheet.table.Table(displayName=name, ref="A1:B3"))
    return book


# A structured reference names its table in any letter case, accented letters too.
@pytest.mark.parametrize("table, spelt", [("T", "T"), ("Té", "TÉ")])
def test_a_formula_reading_an_edited_sheets_table_marks_the_save_and_is_named(tmp_path, table, spelt):
    book = book_with_table(table)
    book.create_sheet("Summary")["A3"] = f"=SUM({spelt}[Qty])"
    book.calculation.fullCalcOnLoad = False
    book.save(tmp_path / "table.xlsx")
    vm = load_workbook(str(tmp_path / "table.xlsx"))
    assert 'fullCalcOnLoad="1"' not in saved_calc_pr(vm, tmp_path, "plain.xlsx")
    vm.set_cell(2, 2, 99)
    assert 'fullCalcOnLoad="1"' in saved_calc_pr(vm, tmp_path)
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == ["Summary!A3 reads Data and keeps its value"]


def test_indirect_of_its_own_sheet_reads_no_edited_one(tmp_path):
    vm = indirect_book(tmp_path, "SUM(INDIRECT(&quot;B1:B2&quot;))", "&quot;Data!A1&quot;&amp;B1")
    vm.set_cell(1, 1, 99)
    assert saved_calc_pr(vm, tmp_path) is None


def test_recalculate_names_the_readers_through_names_indirect_and_chains(tmp_path):
    vm = indirect_book(tmp_path, "SUM(Qtys)")
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == ["Summary!A3 reads Data and keeps its value"]
    # Formulas reading those keep stale values too, on their sheet or another; the others are current.
    vm = indirect_book(tmp_path, "SUM(INDIRECT(&quot;Data!A1&quot;))", "A3*2", "A9", other="Summary!A4+Summary!A5")
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == ["Summary!A3 and 2 more read Data and keep their values"]


SCOPED_NAMES = ('<definedNames><definedName name="Qtys">Data!$A$1:$A$2</definedName>'
                '<definedName name="Local" localSheetId="2">Data!$A$1</definedName>'
                '<definedName name="Rate" localSheetId="0">Data!$A$2</definedName></definedNames>')


def cells_xml(formulas):
    return "".join(f'<row r="{cell[1:]}"><c r="{cell}"><f>{escape(f)}</f><v>1</v></c></row>'
                   for cell, f in sorted(formulas.items(), key=lambda item: int(item[0][1:])))


def read_edited_data(tmp_path, summary, other):
    """Data (A1:A2 hold 4 and 6, no formula), Summary and Other holding the formulas given by cell (column
    A to I, row by row); after an edit of Data, the reader warning of its recalculate(), or None, and
    whether a save before it asked for a recalculation."""
    data = worksheet('<row r="1"><c r="A1"><v>4</v></c></row><row r="2"><c r="A2"><v>6</v></c></row>')
    sheets = [("Data", data), ("Summary", worksheet(cells_xml(summary))), ("Other", worksheet(cells_xml(other)))]
    vm = load_workbook(str(write_xlsx(tmp_path / "scoped.xlsx", sheets, workbook_extra=SCOPED_NAMES)))
    vm.set_cell(1, 1, 99)
    marked = saved_calc_pr(vm, tmp_path) == CALC_ON_LOAD
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vm.recalculate()
    readers = [str(w.message) for w in caught if " read" in str(w.message)]
    return (readers[0] if readers else None), marked


ONE = "Summary!A1 reads Data and keeps its value"


# A reader is found however it reads Data, and only then; the save marks exactly what recalculate names.
@pytest.mark.parametrize("summary, other, readers", [
    ({"A1": "[1]Data!A1"}, {}, None),  # another workbook's sheet of that name
    ({"A1": "'C:\\[b.xlsx]Data'!A1"}, {}, None),
    ({"A1": "Data!#REF!+1"}, {}, None),
    ({"A1": "SUM(Data:Other!B1)"}, {}, ONE),
    ({"A1": "SUM(Summary:Other!B1)"}, {}, None),  # the span leaves Data out
    ({"A1": "SUM(Gone:Other!B1)"}, {}, ONE),  # an end the workbook lacks: any sheet
    ({"A1": "LET(Qtys,1,Qtys+1)"}, {}, None),  # LET's own name
    ({"A1": "SUM(Local)"}, {}, None),  # local to Other: #NAME? on Summary
    ({}, {"A1": "SUM(Local)", "B1": "A1*2"}, "Other!A1 and 1 more read Data and keep their values"),
    ({"A1": "Data!Rate*2"}, {}, ONE),
    ({"A1": "Rate*2"}, {}, None),
    ({"A1": "OFFSET(B1,4,0)", "B5": "Data!A1"}, {}, "Summary!A1 and 1 more read Data and keep their values"),
    ({"A1": "'Data'!A1", "B1": "SUM(A1:A3)", "C1": "B2"}, {"A1": "Summary!B1*2", "B1": "Summary!C1"},
     "Summary!A1 and 2 more read Data and keep their values"),
    ({"A1": "Data!A1"}, {"A1": 'INDIRECT("Summary!A1")', "B1": 'INDIRECT("Summary!B1")'},
     "Summary!A1 and 1 more read Data and keep their values"),
    ({"A1": "Data!A1+Other!A1"}, {"A1": "Summary!A1"}, "Summary!A1 and 1 more read Data and keep their values"),
], ids=["external", "external_path", "ref_error", "span", "span_without", "span_unknown", "let_name", "local_name",
        "local_name_own_sheet", "sheet_name", "sheet_name_elsewhere", "offset", "chain", "indirect_chain", "cycle"])
def test_the_readers_of_an_edited_sheet_are_named_and_marked(tmp_path, summary, other, readers):
    assert read_edited_data(tmp_path, summary, other) == (readers, readers is not None)


def test_readers_through_tables_are_named(tmp_path):
    # Summary's table T2 holds a reader of Data; Other reads T2, and Data's own table T by its bare name.
    book = book_with_table()
    summary = book.create_sheet("Summary")
    summary["D1"], summary["D2"], summary["D3"] = "V", "=Data!B2", 5
    summary.add_table(openpyxl.worksheet.table.Table(displayName="T2", ref="D1:D3"))
    other = book.create_sheet("Other")
    other["A1"], other["B1"], other["C1"] = "=SUM(T2[V])", "=SUM(T)", "=SUM(Summary!D3)"
    book.save(tmp_path / "tables.xlsx")
    vm = load_workbook(str(tmp_path / "tables.xlsx"))
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == ["Summary!D2 and 2 more read Data and keep their values"]


KEPT_READ = """
Sub Go()
    Dim i
    For i = 1 To 3
        x = Range("B1").Value + Range("C1").Value + Range("D1").Value
    Next
    Range("E1").Value = x
End Sub
"""


def test_a_macro_reading_a_formula_kept_for_its_defined_name_is_told_once(tmp_path):
    data = worksheet(
        '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>SUM(Qtys)</f><v>3</v></c>'
        '<c r="C1"><f>A1*2</f><v>2</v></c><c r="D1"><f>Qtys</f><v>1</v></c></row>'
        '<row r="2"><c r="A2"><v>2</v></c></row>'
    )
    vm = load_workbook(loaded(tmp_path, DEFINED, [("Data", data)]))
    with pytest.warns(RuntimeWarning) as caught:
        vm.run(KEPT_READ, "Go")
    assert [str(w.message) for w in caught] == [
        "a macro read 2 formulas it cannot evaluate, as they use a defined name, keeping their values: "
        "Data!B1, Data!D1; defined names: Qtys"
    ]
    assert vm.get_cell(1, 5) == 6
    # A macro reading only formulas it evaluates says nothing.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.run('Sub Go()\n    Range("F1").Value = Range("C1").Value\nEnd Sub\n', "Go")


DEPENDENT_READ = """
Sub Go()
    Range("A1").Value = 100
    For i = 1 To 2
        x = Range("C1").Value
        y = Worksheets("Summary").Range("A1").Value
        z = Range("D1").Value + Range("E1").Value
    Next
End Sub
"""


def test_a_macro_reading_a_formula_resting_on_one_no_pass_computes_is_told_once(tmp_path):
    # C1 reads a formula kept for its name, Summary!A1 reads another sheet, D1 does so through INDIRECT;
    # E1 reads only cells a pass computes.
    data = worksheet(
        '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>SUM(Qtys)</f><v>3</v></c><c r="C1"><f>B1*2</f><v>6</v></c>'
        '<c r="D1"><f>INDIRECT("Summary!B1")</f><v>5</v></c><c r="E1"><f>A1+1</f><v>2</v></c></row>'
        '<row r="2"><c r="A2"><v>2</v></c></row>'
    )
    summary = worksheet('<row r="1"><c r="A1"><f>Data!B1*2</f><v>6</v></c><c r="B1"><v>5</v></c></row>')
    vm = load_workbook(loaded(tmp_path, DEFINED, [("Data", data), ("Summary", summary)]))
    with pytest.warns(RuntimeWarning) as caught:
        vm.run(DEPENDENT_READ, "Go")
    assert [str(w.message) for w in caught] == [
        "a macro read 3 formulas it cannot evaluate, as they use a sheet-qualified reference or read a formula kept "
        "so, keeping their values: Data!C1, Summary!A1, Data!D1; defined names: Qtys"
    ]
    assert (vm.variables()["x"], vm.variables()["y"], vm.variables()["z"]) == (6, 6, 106)


def ods_cell(formula, value):
    return (f'<table:table-cell table:formula="{formula}" office:value-type="float" office:value="{value}">'
            f"<text:p>{value}</text:p></table:table-cell>")


def test_an_ods_load_counts_the_formulas_it_reads_as_values(tmp_path):
    rows = (
        '<table:table-row><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p>'
        f'</table:table-cell>{ods_cell("of:=[.A1]*2", 4)}</table:table-row>'
        f'<table:table-row table:number-rows-repeated="2">{ods_cell("of:=SUM([.A1:.B1])", 6)}'
        f'<table:table-cell table:number-columns-repeated="2" table:formula="of:=1+1" office:value-type="float"'
        ' office:value="2"><text:p>2</text:p></table:table-cell></table:table-row>'
        # LibreOffice's forms of a literal: a boolean and an error value are no formulas to evaluate.
        f'<table:table-row>{ods_cell("of:=TRUE()", 1)}'
        '<table:table-cell table:formula="of:=#N/A" office:value-type="string" office:string-value=""'
        ' calcext:value-type="error"><text:p>#N/A</text:p></table:table-cell></table:table-row>'
    )
    path = write_ods(tmp_path / "book.ods", [f'<table:table table:name="Data">{rows}</table:table>'])
    with pytest.warns(RuntimeWarning) as caught:
        vm = load_workbook(path)
    assert [str(w.message) for w in caught] == [
        "7 formulas in book.ods are read as their values: .ods formulas are not evaluated"
    ]
    assert vm.get_range("A1:C3") == [[2, 4, None], [6, 2, 2], [6, 2, 2]]
    assert vm.get_cell(4, 1) is True and vm.get_cell(4, 2) == ExcelError("#N/A")


def test_an_ods_of_values_loads_quietly(tmp_path):
    vm = Vm()
    vm.set_range("A1:D1", [[1, "a", ExcelError("#DIV/0!"), True]])
    vm.save_workbook(str(tmp_path / "values.ods"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert load_workbook(str(tmp_path / "values.ods")).get_range("A1:D1") == [[1, "a", ExcelError("#DIV/0!"), True]]


def test_a_renamed_sheet_stays_stale_until_recalculated(tmp_path):
    vm = doubled()
    vm.set_cell(1, 1, 50)
    vm.rename_sheet("sheet1", "Prices")
    assert saved_calc_pr(vm, tmp_path) == CALC_ON_LOAD
    vm.recalculate()
    assert saved_calc_pr(vm, tmp_path, "after.xlsx") is None


def test_a_copy_of_a_stale_sheet_stays_stale_after_its_source_is_recalculated(tmp_path):
    vm = doubled()
    vm.set_cell(1, 1, 50)
    vm.copy_sheet("sheet1", "Copy")
    vm.recalculate()
    assert vm.get_range("A1:B1", sheet="Copy") == [[50, 2]]
    assert saved_calc_pr(vm, tmp_path) == CALC_ON_LOAD
    vm.set_sheet("Copy")
    vm.recalculate()
    assert saved_calc_pr(vm, tmp_path, "after.xlsx") is None


@pytest.mark.parametrize(
    "edit, stale",
    [
        (lambda vm: vm.set_row_hidden(2), True),
        (lambda vm: vm.set_row_hidden(2, False), False),  # shown already
        (lambda vm: vm.set_column_hidden(2), False),  # SUBTOTAL leaves out rows only
    ],
    ids=["hide_row", "show_shown_row", "hide_column"],
)
def test_hiding_a_row_leaves_subtotal_stale(tmp_path, edit, stale):
    vm = Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell_formula(1, 2, "=SUBTOTAL(109,A1:A3)")
    vm.recalculate()
    edit(vm)
    assert saved_calc_pr(vm, tmp_path) == (CALC_ON_LOAD if stale else None)
    vm.recalculate()
    assert saved_calc_pr(vm, tmp_path, "after.xlsx") is None
