"""Array answers fill the cells of their extents, as Excel shows them: a load keeps the values a file cached
there, formulas, readers and saves find them there, a write into an extent blocks a dynamic array or is
refused for a fixed one, and row and column edits move extents with their formulas."""
import math

import openpyxl
import pandas
import pytest
from openpyxl.worksheet.formula import ArrayFormula

import vantrel
from vantrel import ExcelError
from package_files import DYNAMIC_METADATA, MAIN_NS, sheet_part, worksheet, write_xlsx

NA = ExcelError("#N/A")
SPILL = ExcelError("#SPILL!")
PART = "cannot change part of an array formula"

STYLES = (
    f'<styleSheet xmlns="{MAIN_NS}"><fonts count="2"><font><sz val="11"/></font><font><b/><sz val="11"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
    '<cellXfs count="2"><xf/><xf fontId="1" applyFont="1"/></cellXfs>'
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>'
)

# As Excel saves them, over A1:A3 = 1, 2, 3: C1 a one-cell array formula, D1 a dynamic array over D1:D3, E1
# an array formula fixed to E1:E2, F1 a one-value array formula fixed to F1:F3, G1 one whose second cached
# value is the empty text, in bold cells.
EXCEL_ROWS = (
    '<row r="1"><c r="A1"><v>1</v></c><c r="C1"><f t="array" ref="C1">SUM(A1:A3*A1:A3)</f><v>14</v></c>'
    '<c r="D1" cm="1"><f t="array" ref="D1:D3">A1:A3*10</f><v>10</v></c>'
    '<c r="E1"><f t="array" ref="E1:E2">A1:A2+1</f><v>2</v></c>'
    '<c r="F1"><f t="array" ref="F1:F3">A1+10</f><v>11</v></c>'
    '<c r="G1" s="1" t="str"><f t="array" ref="G1:G2">IF(A1:A2&lt;2,"small","")</f><v>small</v></c></row>'
    '<row r="2"><c r="A2"><v>2</v></c><c r="D2"><v>20</v></c><c r="E2"><v>3</v></c><c r="F2"><v>11</v></c>'
    '<c r="G2" s="1" t="str"><v/></c></row>'
    '<row r="3"><c r="A3"><v>3</v></c><c r="D3"><v>30</v></c><c r="F3"><v>11</v></c></row>'
)


CONTENT_TYPES = (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/styles.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>'
)
ROOT_RELS = (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="xl/workbook.xml"/></Relationships>'
)


def excel_file(tmp_path, rows=EXCEL_ROWS):
    return write_xlsx(tmp_path / "excel.xlsx", [("Data", worksheet(rows))], styles=STYLES,
                      extra=[("xl/metadata.xml", DYNAMIC_METADATA), ("[Content_Types].xml", CONTENT_TYPES),
                             ("_rels/.rels", ROOT_RELS)])


def shown(value):
    """What a cell shows: the first element of an array formula's answer."""
    return value[0] if isinstance(value, list) else value


def plain(value):
    """A value as every reader gives it: an error value as its code, the empty text as nothing."""
    if isinstance(value, ExcelError):
        return value.code
    return None if value == "" else value


def numbers_vm():
    vm = vantrel.Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell_formula(1, 2, "=A1:A3*2")  # B1:B3
    return vm


# ---- loading


def test_a_load_keeps_every_extent_value_as_openpyxl_and_open_stream_read_it(tmp_path):
    path = excel_file(tmp_path)
    vm = vantrel.load_workbook(path)
    grid = [[plain(shown(v)) for v in row] for row in vm.get_range("A1:G3")]
    sheet = openpyxl.load_workbook(path, data_only=True).active
    assert grid == [[plain(c.value) for c in row] for row in sheet["A1:G3"]]
    with vantrel.open_stream(path) as rows:
        streamed = [list(r) + [None] * (7 - len(r)) for r in rows]
    assert [[plain(v) for v in row] for row in streamed] == grid
    # The formula's cell keeps its whole answer; the others hold their elements.
    assert vm.get_cell(1, 4) == [10, 20, 30] and vm.get_range("D2:D3") == [[20], [30]]
    assert vm.get_cell(1, 6) == [11, 11, 11] and vm.get_range("F2:F3") == [[11], [11]]
    assert vm.get_cell(1, 7) == ["small", ""]
    vm.recalculate()
    assert vm.get_range("F1:F3") == [[11], [11], [11]]  # one value stands in every cell of its ref
    assert vm.get_range("D1:E3") == [[[10, 20, 30], [2, 3]], [20, 3], [30, None]]


def test_a_plain_save_keeps_extent_cells_with_their_formats(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path))
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    part = sheet_part(out)
    for kept in ('<f t="array" ref="C1">', '<c r="D1" cm="1"><f t="array" ref="D1:D3">',
                 '<f t="array" ref="E1:E2">', '<f t="array" ref="F1:F3">', '<f t="array" ref="G1:G2">'):
        assert kept in part
    assert '<c r="G2" s="1" t="s">' in part  # the empty text, kept with its format
    book = openpyxl.load_workbook(out, data_only=True).active
    assert book["G1"].font.b and book["G2"].font.b and book["G1"].value == "small"
    assert book["G2"].value in ("", None)
    assert [book.cell(r, 4).value for r in (1, 2, 3)] == [10, 20, 30]


# Bold extent cells holding a number, an error, no value and the empty text, over A1 = 3.
FORMATTED_ROWS = (
    '<row r="1"><c r="A1"><v>3</v></c><c r="B1" s="1" cm="1"><f t="array" ref="B1:B3">SEQUENCE(A1)</f><v>1</v></c>'
    '<c r="C1" s="1"><f t="array" ref="C1:C3">A1+1</f><v>4</v></c></row>'
    '<row r="2"><c r="B2" s="1"><v>2</v></c><c r="C2" s="1" t="e"><v>#N/A</v></c></row>'
    '<row r="3"><c r="B3" s="1"/><c r="C3" s="1" t="str"><v></v></c></row>'
)


def test_extent_cells_keep_their_formats_whatever_their_value(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path, FORMATTED_ROWS))
    assert vm.get_range("B2:C3") == [[2, NA], [None, ""]]
    for name, edit in (("loaded", None), ("shrunk", lambda: vm.set_cell(1, 1, 2))):
        if edit:
            edit()
            vm.recalculate()
        out = tmp_path / f"{name}.xlsx"
        vm.save_workbook(out)
        sheet = openpyxl.load_workbook(out).active
        assert all(sheet[ref].font.b for ref in ("B1", "B2", "B3", "C1", "C2", "C3")), name
    assert vm.get_range("B1:C3") == [[[1, 2], 3], [2, 3], [None, 3]]


# ---- formulas reading extents


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=SUM(B1)", 2),  # the formula's own cell is its first element
        ("=SUM(B1:B3)", 12),
        ("=MAX(B1:B3)", 6),
        ("=B2+B3", 10),
        ("=COUNT(B1:B3)", 3),
        ("=INDEX(B1:B3,3)", 6),
        ("=IF(B1:B3>2,1,0)", [0, 1, 1]),
        ("=SUMPRODUCT(B1:B3,A1:A3)", 28),
    ],
)
def test_formulas_read_the_cells_of_an_extent(formula, expected):
    vm = numbers_vm()
    vm.set_cell_formula(1, 4, formula)
    assert vm.get_cell(1, 4) == expected
    vm.recalculate()
    assert vm.get_cell(1, 4) == expected


def test_a_formula_before_the_array_in_row_order_waits_for_its_extent():
    vm = vantrel.Vm()
    vm.set_range("C1:C3", [[1], [2], [3]])
    vm.set_cell_formula(2, 4, "=C1:C3*2")  # D2:D4
    vm.set_cell_formula(1, 2, "=SUM(D2:D4)")
    vm.set_cell_formula(1, 1, "=D4")
    vm.set_cell(3, 3, 30)
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (60, 66)


def test_formulas_wait_for_every_extent_they_read_among_many():
    vm = vantrel.Vm()
    vm.set_range("A10:A12", [[1], [2], [3]])
    vm.set_cell_formula(1, 1, "=SUM(A3:Z3)")  # across the columns of every extent
    vm.set_cell_formula(1, 2, "=E4+H2")
    for col in range(3, 12, 2):  # C2:D4, E2:F4, ...
        vm.set_cell_formula(2, col, f"=A10:A12*{col}+SEQUENCE(1,2)-1")
    vm.set_cell(12, 1, 4)
    vm.recalculate()
    assert vm.get_range("A1:B1") == [[sum(2 * c + 2 * c + 1 for c in range(3, 12, 2)), 4 * 5 + 1 * 7 + 1]]


def test_an_extent_that_grows_or_shrinks_is_read_as_it_now_stands():
    vm = vantrel.Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell_formula(1, 2, "=SEQUENCE(A1)")
    vm.set_cell_formula(1, 3, "=SUM(B1:B5)")
    vm.set_cell(1, 1, 4)
    vm.recalculate()
    assert vm.get_range("B1:C5") == [[[1, 2, 3, 4], 10], [2, None], [3, None], [4, None], [None, None]]
    vm.set_cell(1, 1, 1)
    vm.recalculate()
    assert vm.get_range("B1:C3") == [[1, 1], [None, None], [None, None]]  # the cells it left are cleared
    assert vm.cells() == {(1, 1): 1, (1, 2): 1, (1, 3): 1}


def test_readers_give_the_whole_answer_in_the_formulas_cell_and_elements_elsewhere():
    vm = numbers_vm()
    whole = [2, 4, 6]
    assert vm.get_cell(1, 2) == whole
    assert vm.cells() == {(1, 1): 1, (2, 1): 2, (3, 1): 3, (1, 2): whole, (2, 2): 4, (3, 2): 6}
    assert vm.iter_rows(min_col=2) == [[whole], [4], [6]]
    assert vm.iter_cols(min_col=2) == [[whole, 4, 6]]
    assert vm.cells_df()[2].tolist() == [whole, 4, 6]
    vm.run('Sub m()\nfirst = Range("B1").Value\nlast = Cells(3, 2).Value\nEnd Sub', "m")
    assert (vm.variables()["first"], vm.variables()["last"]) == (2, 6)
    # Under automatic calculation an element read after a write is current, as its formula's cell is.
    vm.run('Sub m()\nRange("A2").Value = 10\nsecond = Range("B2").Value\nEnd Sub', "m")
    assert vm.variables()["second"] == 20


def test_a_macros_reads_of_the_sheet_see_an_array_grown_by_its_writes():
    vm = vantrel.Vm()
    vm.set_range("A1:A5", [[1], [2], [3], [4], [5]])
    vm.set_cell(1, 3, 3)
    vm.set_cell_formula(1, 2, "=FILTER(A1:A5*10,A1:A5<=C1)")  # B1:B3
    vm.run('Sub m()\nRange("C1").Value = 5\ndown = Range("B1").End(xlDown).Row\nup = Cells(100, 2).End(xlUp).Row\n'
           'found = Cells.Find(What:="50", LookIn:=xlValues, LookAt:=xlWhole).Column\n'
           'n = WorksheetFunction.CountA(Range("B1:B10"))\nRange("C1").Value = 2\nshrunk = Range("B1").End(xlDown).Row\n'
           'End Sub', "m")
    got = vm.variables()
    assert [got[k] for k in ("down", "up", "found", "n", "shrunk")] == [5, 5, 2, 5, 2]


@pytest.mark.parametrize(
    "formula, down",
    [
        ("=FILTER(A1:A5*10,A1:A5<=C1)", 3),
        ("=OFFSET(A1,0,0,C1)", 3),
        ("=IF(C1>1,SEQUENCE(C1),0)", 3),
        ("=SUM(A1:A5)", 1048576),  # a total fills no other cell
    ],
)
def test_end_sees_a_single_answer_grow_into_an_array_after_a_write(formula, down):
    vm = vantrel.Vm()
    vm.set_range("A1:A5", [[1], [2], [3], [4], [5]])
    vm.set_cell(1, 3, 1)
    vm.set_cell_formula(1, 2, formula)  # one value in B1, no other cell filled
    vm.run('Sub m()\nRange("C1").Value = 3\ndown = Range("B1").End(xlDown).Row\nEnd Sub', "m")
    assert vm.variables()["down"] == down


@pytest.mark.parametrize(
    "formula, count",
    [
        ("=COUNTA(UNIQUE(A1:A4))", 3),
        ("=COUNTA(SORT(A1:A4))", 4),
        ("=COUNTA(SORTBY(A1:A4,SEQUENCE(4)))", 4),
        ("=COUNTA(FILTER(A1:A4,SEQUENCE(4)>1))", 3),
        ("=COUNTA(TAKE(A1:A4,2))", 2),
        ("=COUNTA(DROP(A1:A4,1))", 3),
        ("=COUNTA(TOCOL(A1:A4))", 4),
        ("=COUNTA(VSTACK(A1:A4,A2))", 5),
        ("=COUNTA(TRANSPOSE(A1:A4))", 4),
        ("=COUNTA(A1:A4)", 3),  # a reference counts the cells that are not blank
        ("=COUNTA(A2,A1)", 1),
        ("=INDEX(SORT(A1:A4),4)&\"|\"", "|"),  # within a formula the element is still blank
    ],
)
def test_an_arrays_element_from_a_blank_cell_is_a_value(formula, count):
    vm = vantrel.Vm()
    vm.set_range("A1:A4", [["b"], [None], ["a"], ["b"]])
    vm.set_cell_formula(1, 3, formula)
    assert vm.get_cell(1, 3) == count


def test_an_arrays_element_from_a_blank_cell_shows_0_where_it_fills_cells(tmp_path):
    vm = vantrel.Vm()
    vm.set_range("A1:A4", [["b"], [None], ["a"], ["b"]])
    vm.set_cell_formula(1, 2, "=SORT(A1:A4,1,-1)")  # b, b, a, blank
    vm.set_cell_formula(1, 3, "=COUNTA(B1:B4)")
    vm.set_cell_formula(1, 4, "=ISBLANK(B4)")
    assert vm.get_range("B1:D4") == [[["b", "b", "a", 0], 4, False], ["b", None, None], ["a", None, None], [0, None, None]]
    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    assert openpyxl.load_workbook(out, data_only=True).active["B4"].value == 0


# ---- saves


def test_ods_save_and_reload_keep_every_element(tmp_path):
    vm = numbers_vm()
    vm.set_cell_formula(1, 3, "=SEQUENCE(2,2)")  # C1:D2
    vm.set_cell_formula(1, 5, "=SORT(A1:A3,1,-1)")  # E1:E3
    vm.set_cell_formula(1, 6, "=FILTER(A1:A3,A1:A3>1)")  # F1:F2
    out = str(tmp_path / "out.ods")
    vm.save_workbook(out)
    back = vantrel.load_workbook(out)
    assert back.get_range("B1:F3") == [[2, 1, 2, 3, 2], [4, 3, 4, 2, 3], [6, None, None, 1, None]]


def test_a_blocked_dynamic_array_is_spill_then_fills_once_the_way_is_clear(tmp_path):
    vm = vantrel.Vm()
    vm.set_cell(2, 1, "x")
    vm.set_cell_formula(1, 1, "=SEQUENCE(3)")
    vm.set_cell_formula(2, 2, "=SEQUENCE(1,3)")  # B2:D2
    vm.set_cell_formula(1, 3, "=SEQUENCE(2)")  # C1:C2 meets B2's extent
    assert vm.get_range("A1:C3") == [[SPILL, None, SPILL], ["x", [1, 2, 3], 2], [None, None, None]]
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert '<f t="array" ref="A1">_xlfn.SEQUENCE(3)</f><v>#SPILL!</v>' in sheet_part(out)
    assert openpyxl.load_workbook(out, data_only=True).active["A1"].value == "#SPILL!"

    vm.set_cell(2, 1, None)
    vm.set_cell(2, 2, None)  # B2's array goes with its formula
    vm.recalculate()
    assert vm.get_range("A1:D3") == [[[1, 2, 3], None, [1, 2], None], [2, None, 2, None], [3, None, None, None]]


# Over A1:A2 = 1, 2, two array formulas reading their own cells, as Excel cached them before the cycle was
# made: B1 fixed to B1:B2, D1 a dynamic array over D1:D2.
CIRCULAR_ROWS = (
    '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="array" ref="B1:B2">A1:A2+B1:B2</f><v>5</v></c>'
    '<c r="D1" cm="1"><f t="array" ref="D1:D2">A1:A2+D1:D2</f><v>7</v></c></row>'
    '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>6</v></c><c r="D2"><v>8</v></c></row>'
)


def test_a_circular_array_formula_reads_0_as_the_save_writes_it(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path, CIRCULAR_ROWS))
    assert (vm.get_cell(1, 2), vm.get_cell(1, 4)) == ([5, 6], [7, 8])
    for _ in range(2):
        with pytest.warns(RuntimeWarning, match="set 2 formulas on a circular reference to 0"):
            vm.recalculate()
        # The fixed array shows 0 over its ref; the dynamic one, 0 in its own cell alone.
        assert vm.get_range("B1:D2") == [[0, None, 0], [0, None, None]]
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    saved = openpyxl.load_workbook(out, data_only=True).active
    assert [[cell.value for cell in row] for row in saved["B1:D2"]] == [[0, None, 0], [0, None, None]]


# ---- writes into extents


def test_a_value_written_into_a_dynamic_extent_stands_in_its_way():
    vm = numbers_vm()
    vm.set_cell_formula(1, 3, "=SUM(B1:B3)")
    vm.set_cell(2, 2, 5)
    vm.recalculate()
    assert vm.get_range("B1:C3") == [[SPILL, SPILL], [5, None], [None, None]]
    vm.set_cell(2, 2, None)
    vm.recalculate()
    assert vm.get_range("B1:C3") == [[[2, 4, 6], 12], [4, None], [6, None]]
    # Emptying a cell of it takes nothing: the next evaluation fills it again.
    vm.set_cell(3, 2, None)
    vm.recalculate()
    assert vm.get_cell(3, 2) == 6


def test_a_formula_written_into_a_dynamic_extent_takes_its_cells():
    vm = vantrel.Vm()
    vm.set_cell_formula(1, 1, "=SEQUENCE(3)")
    vm.set_cell_formula(2, 1, "=SEQUENCE(2)*10")
    assert vm.get_range("A1:A3") == [[SPILL], [[10, 20]], [20]]
    vm.recalculate()
    assert vm.get_range("A1:A3") == [[SPILL], [[10, 20]], [20]]


def test_clearing_or_overwriting_a_dynamic_arrays_cell_clears_its_extent():
    vm = numbers_vm()
    vm.set_cell(1, 2, "x")
    assert vm.get_range("B1:B3") == [["x"], [None], [None]]
    vm = numbers_vm()
    vm.set_cell_formula(1, 2, "=A1:A2")
    assert vm.get_range("B1:B3") == [[[1, 2]], [2], [None]]
    vm.run('Sub m()\nRange("B1").ClearContents\nEnd Sub', "m")
    assert vm.get_range("B1:B3") == [[None], [None], [None]]


def test_a_table_header_added_into_a_dynamic_extent_stands_in_its_way():
    vm = numbers_vm()
    vm.set_range("C2:C4", [["h"], [1], [2]])
    vm.create_table("C2:C4", name="T")
    vm.set_cell_formula(1, 4, "=A1:A3")  # D1:D3
    vm.set_cell(2, 4, None)  # emptied: the next evaluation would fill it again
    vm.edit_table("T", add_columns=["n"])  # its header D2
    vm.recalculate()
    assert vm.get_range("D1:D3") == [[SPILL], ["n"], [None]]


@pytest.mark.parametrize(
    "formula, column",
    [
        ("=A1:A3*2", [[2, 4, 6], 4, 6, None]),  # B3 emptied before: filled again
        ("=A1:A2*3", [[3, 6], 6, None, None]),
        ("=SEQUENCE(4)", [[1, 2, 3, 4], 2, 3, 4]),
        ("=SUM(A1:A3)", [6, None, None, None]),
        ("=SEQUENCE(5)", [SPILL, None, None, None]),  # B5 stands in its way
    ],
)
def test_a_dynamic_arrays_formula_replaced_shows_only_the_new_answer(formula, column):
    vm = numbers_vm()
    vm.set_cell(5, 2, "x")
    vm.set_cell(3, 2, None)
    vm.set_cell_formula(1, 2, formula)
    assert [row[0] for row in vm.get_range("B1:B4")] == column
    vm.recalculate()
    assert [row[0] for row in vm.get_range("B1:B4")] == column


@pytest.mark.parametrize(
    "write",
    [
        lambda vm: vm.set_cell(2, 5, 99),
        lambda vm: vm.set_cell(1, 5, 99),
        lambda vm: vm.set_cell(2, 5, None),
        lambda vm: vm.set_range("E2:F2", [[1, 2]]),
        lambda vm: vm.set_cell_formula(2, 5, "=1"),
        lambda vm: vm.set_cell_formula(1, 5, "=A1:A2"),
        lambda vm: vm.set_cell_formula_batch({(2, 5): "=1"}),
    ],
    ids=["value", "first cell", "empty", "range", "formula", "formula in its cell", "batch"],
)
def test_a_write_into_part_of_a_fixed_array_formula_is_refused(tmp_path, write):
    vm = vantrel.load_workbook(excel_file(tmp_path))
    before = vm.cells()
    with pytest.raises(ValueError, match=PART):
        write(vm)
    assert vm.cells() == before


def test_vba_writes_into_part_of_a_fixed_array_formula_are_run_time_error_1004(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path))
    before = vm.cells()
    vm.run('Sub m()\nOn Error Resume Next\nRange("E2").Value = 1\na = Err.Number\nErr.Clear\n'
           'Range("E1").Formula = "=1"\nb = Err.Number\nErr.Clear\nRange("E2:E3").ClearContents\nc = Err.Number\n'
           'End Sub', "m")
    assert [vm.variables()[k] for k in "abc"] == [1004, 1004, 1004]
    assert vm.cells() == before
    with pytest.raises(RuntimeError, match=PART):
        vm.run('Sub m()\nRange("E2").Value = 1\nEnd Sub', "m")


def test_a_fixed_array_formula_changes_as_a_whole(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path))
    vm.set_range("E1:E2", [[5], [6]])
    vm.run('Sub m()\nRange("F1:F3").ClearContents\nRange("G1:G2").Formula = "=A1*2"\nEnd Sub', "m")
    assert vm.get_range("E1:G3") == [[5, None, 2], [6, None, 4], [None, None, None]]
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    part = sheet_part(out)
    assert 'ref="E1:E2"' not in part and 'ref="F1:F3"' not in part and 'ref="G1:G2"' not in part
    vm.set_cell(1, 5, 1)  # no array formula there any more
    vm.set_cell_formula(2, 6, "=1")


# ---- row and column edits


def test_rows_inserted_and_deleted_through_a_dynamic_extent():
    vm = numbers_vm()
    vm.insert_rows(2)
    vm.set_cell(2, 1, 5)
    vm.recalculate()
    assert vm.get_range("B1:B5") == [[[2, 10, 4, 6]], [10], [4], [6], [None]]
    vm.delete_rows(2, 2)
    vm.recalculate()
    assert vm.get_range("B1:B4") == [[[2, 6]], [6], [None], [None]]
    vm.insert_rows(1)
    assert vm.get_range("B1:B3") == [[None], [[2, 6]], [6]]  # an edit above moves the extent whole
    vm.insert_cols(1)
    assert vm.get_range("C2:C3") == [[[2, 6]], [6]]


@pytest.mark.parametrize(
    "edit, anchor",
    [
        (lambda vm: vm.insert_rows(4), (1, 2)),  # just below the extent
        (lambda vm: vm.insert_rows(1), (2, 2)),  # just above: it moves whole
        (lambda vm: vm.delete_rows(4, 2), (1, 2)),
        (lambda vm: vm.insert_cols(3), (1, 2)),
        (lambda vm: vm.delete_cols(3), (1, 2)),
        (lambda vm: vm.insert_cols(1), (1, 3)),
        (lambda vm: vm.sort_range("D1:D3", 4), (1, 2)),
        (lambda vm: vm.move_range("D1:D2", rows=3), (1, 2)),
    ],
)
def test_edits_apart_from_a_dynamic_extent_keep_it_whole(edit, anchor):
    vm = numbers_vm()
    vm.set_range("D1:D5", [[3], [1], [2], [5], [4]])
    edit(vm)
    row, col = anchor
    assert [vm.get_cell(row + i, col) for i in range(4)] == [[2, 4, 6], 4, 6, None]
    vm.set_cell(row + 2, col, "x")  # the extent is still known where it now stands
    assert vm.get_cell(row, col) == SPILL
    assert vm.get_cell(row + 1, col) is None


def test_an_array_formula_an_edit_leaves_ref_in_fills_its_extent_at_once(tmp_path):
    vm = numbers_vm()
    vm.set_cell(1, 4, 1)
    vm.set_cell_formula(1, 2, "=IFERROR(1/D1,A1:A3*2)")
    assert vm.get_range("B1:B3") == [[1], [None], [None]]
    vm.delete_cols(4)
    assert vm.get_range("B1:B3") == [[[2, 4, 6]], [4], [6]]
    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    assert [row[0].value for row in openpyxl.load_workbook(out, data_only=True).active["B1:B3"]] == [2, 4, 6]


def test_rows_and_columns_through_a_fixed_extent_are_refused(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path))
    before = vm.cells()
    for edit in (lambda: vm.insert_rows(2), lambda: vm.delete_rows(2), lambda: vm.delete_rows(3),
                 lambda: vm.move_range("E2", rows=5), lambda: vm.move_range("H1", cols=-3),
                 lambda: vm.sort_range("E1:E2", 5)):
        with pytest.raises(ValueError, match=PART):
            edit()
        assert vm.cells() == before
    vm.insert_rows(1)
    vm.insert_cols(5)  # before the fixed ref E2:E3: it moves whole
    assert vm.get_range("F2:F4") == [[[2, 3]], [3], [None]]
    vm.delete_rows(2, 3)  # every row of them
    assert vm.get_range("A2:H2") == [[None] * 8]
    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    assert "t=\"array\"" not in sheet_part(str(out))


@pytest.mark.parametrize(
    "edit",
    [
        lambda vm: vm.sort_range("A1:B5", 1, descending=True),
        lambda vm: vm.sort_range("B1:B5", 2),
        lambda vm: vm.sort_range("B3:C5", 3),
        lambda vm: vm.move_range("A1:B3", rows=10),
        lambda vm: vm.move_range("B2:B5", cols=2),
        lambda vm: vm.move_range("B5", cols=1),
        lambda vm: vm.run('Sub m()\nRange("A1:B5").Sort Key1:=Range("A1"), Order1:=xlDescending\nEnd Sub', "m"),
    ],
    ids=["rows", "its column", "its lower rows", "its upper cells", "all but its formula", "its last cell", "vba"],
)
def test_sorting_or_moving_part_of_a_dynamic_array_is_refused(edit):
    vm = vantrel.Vm()
    vm.set_range("A1:A5", [[1], [2], [3], [4], [5]])
    vm.set_range("C1:C5", [[5], [4], [3], [2], [1]])
    vm.set_cell_formula(1, 2, "=A1:A5*10")
    before = vm.cells()
    with pytest.raises((ValueError, RuntimeError), match=r"cannot change part of an array formula \(B1\)"):
        edit(vm)
    assert vm.cells() == before


def test_vba_sorting_part_of_a_dynamic_array_is_run_time_error_1004():
    vm = numbers_vm()
    vm.run('Sub m()\nOn Error Resume Next\nRange("A1:B3").Sort Key1:=Range("A1"), Order1:=xlDescending\n'
           'e = Err.Number\nEnd Sub', "m")
    assert vm.variables()["e"] == 1004
    assert vm.get_range("A1:B3") == [[1, [2, 4, 6]], [2, 4], [3, 6]]


def test_a_dynamic_array_moves_whole_or_by_its_formula():
    vm = numbers_vm()
    vm.move_range("A1:B3", rows=2)  # the extent and its formula together
    assert vm.get_range("A3:B5") == [[1, [2, 4, 6]], [2, 4], [3, 6]]
    vm.move_range("B3", cols=1)  # the formula alone: its array follows it
    assert vm.get_range("B3:C5") == [[None, [2, 4, 6]], [None, 4], [None, 6]]
    vm.set_cell_formula(1, 5, "=SEQUENCE(1,3)")  # one row: sorted with its row
    vm.set_range("D1:D2", [[2], [1]])
    vm.sort_range("D1:G2", 4)
    assert vm.get_range("D1:G2") == [[1, None, None, None], [2, [1, 2, 3], 2, 3]]


def test_a_whole_array_moves_with_its_cells(tmp_path):
    vm = numbers_vm()
    vm.move_range("B1:B3", cols=2)
    assert vm.get_range("B1:D3") == [[None, None, [2, 4, 6]], [None, None, 4], [None, None, 6]]
    vm.move_range("D1", rows=1)  # the formula alone: its extent follows it
    assert vm.get_range("D1:D4") == [[None], [[2, 4, 6]], [4], [6]]
    vm = vantrel.load_workbook(excel_file(tmp_path))
    vm.move_range("E1:E2", cols=3)
    vm.recalculate()
    assert vm.get_range("H1:H2") == [[[2, 3]], [3]]


# ---- files written by openpyxl

# (ref, formula, the values Excel shows over the ref, row by row)
OPENPYXL_ARRAYS = [
    ("B1:B3", "=A1:A3*2", [2, 4, 6]),
    ("C1:D1", "=TRANSPOSE(A1:A2)", [1, 2]),
    ("E1:E3", "=SUM(A1:A3)", [6, 6, 6]),
    ("F1:F4", "=A1:A3+1", [2, 3, 4, "#N/A"]),
    ("G1:G2", "=A1:A3*10", [10, 20]),
    ("H1:I2", "=A1:A2*10", [10, 10, 20, 20]),
    ("J1", "=SUM(A1:A3*2)", [12]),
]
# Ordinary formulas beside them (ref, formula, the value Excel shows): reading extents, and a range meeting
# an operator, which such a formula intersects with its own row.
OPENPYXL_ORDINARY = [
    ("K1", "=SUM(B1:B3)", 12),
    ("K2", "=B3+E2", 12),
    ("K3", "=SUMPRODUCT(H1:I2)", 60),
    ("K4", "=COUNT(F1:F4)", 3),
    ("L2", "=A1:A3*2", 4),
    ("L4", "=A1:A3*2", "#VALUE!"),
]


def as_error(value):
    """Any error value as one mark: pandas reads one as NaN."""
    return "#" if isinstance(value, float) and math.isnan(value) or str(value).startswith("#") else value


def test_openpyxl_array_formulas_loaded_recalculated_and_saved(tmp_path):
    book = openpyxl.Workbook()
    sheet = book.active
    for row, value in enumerate([1, 2, 3], start=1):
        sheet.cell(row, 1, value)
    for ref, formula, _ in OPENPYXL_ARRAYS:
        sheet[ref.split(":")[0]] = ArrayFormula(ref, formula)
    for ref, formula, _ in OPENPYXL_ORDINARY:
        sheet[ref] = formula
    book.save(tmp_path / "in.xlsx")
    vm = vantrel.load_workbook(str(tmp_path / "in.xlsx"))
    vm.recalculate()
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)

    cached = openpyxl.load_workbook(out, data_only=True).active
    frame = pandas.read_excel(out, header=None, keep_default_na=False)
    expected = [(ref, values) for ref, _, values in OPENPYXL_ARRAYS]
    expected += [(ref, [value]) for ref, _, value in OPENPYXL_ORDINARY]
    for ref, values in expected:
        cells = [c for row in cached[ref if ":" in ref else f"{ref}:{ref}"] for c in row]
        assert [c.value for c in cells] == values, ref
        got = [frame.iat[c.row - 1, c.column - 1] for c in cells]
        assert [as_error(v) for v in got] == [as_error(v) for v in values], ref
    formulas = openpyxl.load_workbook(out).active
    for ref, formula, _ in OPENPYXL_ARRAYS:
        value = formulas[ref.split(":")[0]].value
        assert isinstance(value, ArrayFormula) and value.ref == ref and value.text == formula
    assert [formulas[ref].value for ref, _, _ in OPENPYXL_ORDINARY] == [f for _, f, _ in OPENPYXL_ORDINARY]
