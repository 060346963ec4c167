"""Arrays and references as Excel evaluates them: operators element by element, references kept through
the functions that give them, array context for typed formulas and array formulas of files, implicit
intersection for ordinary formulas of files, and array formulas written and read back."""
import zipfile

import openpyxl
import pytest
from openpyxl.worksheet.formula import ArrayFormula

import vantrel
from vantrel import ExcelError
from package_files import DYNAMIC_METADATA, MAIN_NS, sheet_part, write_xlsx, worksheet

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
CALC = ExcelError("#CALC!")
DIV0 = ExcelError("#DIV/0!")

# A1:A5 names, B1:B5 amounts; the "a" rows hold 1 and 5.
DATA = [("a", 1), ("b", 2), ("a", 5), ("b", 3), ("c", 4)]
RESULT = (9, 4)  # D9: a row the data's ranges do not cross


def data_vm():
    vm = vantrel.Vm()
    for row, (name, amount) in enumerate(DATA, start=1):
        vm.set_cell(row, 1, name)
        vm.set_cell(row, 2, amount)
    return vm


# (formula, Excel's answer) in a typed formula and an array formula of a file; an ordinary formula of a
# file gives the same where each range meets a parameter that takes it whole, else ORDINARY_IN_D9's.
IDIOMS = [
    ('=SUMPRODUCT((A1:A5="a")*B1:B5)', 6),
    ('=SUMPRODUCT(--(A1:A5="a"),B1:B5)', 6),
    ('=SUMPRODUCT((A1:A5="b")*(B1:B5>2)*B1:B5)', 3),
    ('=SUMPRODUCT((A1:A5="a")+(A1:A5="c"),B1:B5)', 10),
    ("=SUM(CHOOSE(2,B1:B2,B3:B4))", 8),
    ("=SUM(IF(TRUE,B1:B5,0))", 15),
    ("=LET(a,B1:B5,SUM(a))", 15),
    ('=COUNTIF(LET(a,A1:A5,a),"b")', 2),
    ("=SUM(B2:INDEX(B2:B10,3))", 10),
    ("=INDEX(ROW(A1:A3),2)", 2),
    ('=SUM(IF(A1:A5="a",B1:B5))', 6),
    ('=SUM(IF(A1:A5="a",B1:B5*2,0))', 12),
    ('=MAX(IF(A1:A5="b",B1:B5))', 3),
    ('=MIN(IF(A1:A5<>"a",B1:B5))', 2),
    ('=INDEX(B1:B5,MATCH(1,(A1:A5="b")*(B1:B5>2),0))', 3),
    ('=COUNT(IF(B1:B5>2,B1:B5))', 3),
    ('=AND(B1:B5>0)', True),
    ('=OR(A1:A5="z")', False),
    ('=TEXTJOIN(",",TRUE,IF(B1:B5>2,A1:A5,""))', "a,b,c"),
    ("=SUM(LEN(A1:A5))", 5),
    ('=SUMPRODUCT(ISNUMBER(SEARCH("a",A1:A5))*1)', 2),
    ("=COUNTIF(IF(TRUE,A1:A5),\"a\")", 2),
]


# In D9, a row the data's ranges do not cross, an ordinary formula cuts a range meeting an operator or a
# one-value parameter (IF's condition, LEN's text) to the cell in its row: there is none, so #VALUE!.
# LibreOffice's recalculation gives each of these too.
ORDINARY_IN_D9 = {
    '=SUM(IF(A1:A5="a",B1:B5))': VALUE,
    '=SUM(IF(A1:A5="a",B1:B5*2,0))': VALUE,
    '=MAX(IF(A1:A5="b",B1:B5))': VALUE,
    '=MIN(IF(A1:A5<>"a",B1:B5))': VALUE,
    "=COUNT(IF(B1:B5>2,B1:B5))": 0,  # COUNT of the error value counts nothing
    "=AND(B1:B5>0)": VALUE,
    '=OR(A1:A5="z")': VALUE,
    '=TEXTJOIN(",",TRUE,IF(B1:B5>2,A1:A5,""))': VALUE,
    "=SUM(LEN(A1:A5))": VALUE,
}


@pytest.mark.parametrize("formula, expected", IDIOMS)
def test_idioms_typed(formula, expected):
    vm = data_vm()
    vm.set_cell_formula(*RESULT, formula)
    assert vm.get_cell(*RESULT) == expected
    vm.set_cell_formula(2, 4, formula)  # a row the ranges cross gives the same
    assert vm.get_cell(2, 4) == expected


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=B1:B3*2", [2, 4, 10]),
        ("=-B1:B2", [-1, -2]),
        ('=A1:A3&"!"', ["a!", "b!", "a!"]),
        ("=B1:B2+B1:B3", [2, 4, NA]),  # pairs past the shorter one are #N/A
        # A text beside an array reads as a number, else #VALUE!; an element's error comes first.
        ('=B1:B3*"2"', [2, 4, 10]),
        ('="3"-B1:B2', [2, 1]),
        ('=B1:B2+"1/2/1900"', [3, 4]),
        ('=A1:A2*"x"', [VALUE, VALUE]),
        ('=B1:B2/0+"x"', [DIV0, DIV0]),
        ('="x"+B1:B2/0', [DIV0, DIV0]),
        ('="x"*B1:B2', [VALUE, VALUE]),
        # Numbers beside a number or a same-shaped array; blanks, Booleans and errors among them.
        ("=B1:B3/2-B1:B3", [-0.5, -1, -2.5]),
        ("=B1:B3/0", [DIV0, DIV0, DIV0]),
        ("=B1:B2*POWER(10,308)*10", [ExcelError("#NUM!"), ExcelError("#NUM!")]),
        ("=C1:C4*2", [14, 0, 16, 16]),
        ("=(B1:B3>1)*B1:B3", [0, 2, 5]),
        ("=(B1:B3>1)*(B1:B3<5)", [0, 1, 0]),
        ("=B1:B3-(B1:B3>1)", [1, 1, 4]),
        ("=B1:B3*TRUE", [1, 2, 5]),
        ("=B1:B3*(B1:B3/0)", [DIV0, DIV0, DIV0]),
        ("=B1:B3*TRANSPOSE(B1:B2)", [1, 2, 2, 4, 5, 10]),  # a column against a row: every pair
        ("=IF(B1:B4>2,\"big\",\"small\")", ["small", "small", "big", "big"]),
        ("=ABS(-B1:B2)", [1, 2]),
        ("=ROW(A2:A4)", [2, 3, 4]),
        ("=COLUMN(A1:C1)", [1, 2, 3]),
        ("=SEQUENCE(2,2)*10", [10, 20, 30, 40]),
        ("=B1:B1*2", 2),  # one element is that value
        ("=UNIQUE(C1:C4)", [7, 0, 8]),  # a blank taken into an array is 0
        ("=SEQUENCE(0)", CALC),
        ("=TAKE(B1:B5,0)", CALC),
        ("=FILTER(B1:B5,B1:B5>100)", CALC),
        ('=FILTER(B1:B5,B1:B5>100,"none")', "none"),
        ("=WRAPROWS(SEQUENCE(5),2)", [1, 2, 3, 4, 5, NA]),
        ("=WRAPCOLS(SEQUENCE(3),2)", [1, 3, 2, NA]),
        ("=VSTACK(B1:B2,SEQUENCE(1,2))", [1, NA, 2, NA, 1, 2]),
        ("=INDEX(SEQUENCE(2,3),2,3)", 6),
        ("=INDEX(SEQUENCE(2,3),2)", [4, 5, 6]),
    ],
)
def test_arrays_typed(formula, expected):
    vm = data_vm()
    vm.set_cell(1, 3, 7)
    vm.set_cell(3, 3, 8)
    vm.set_cell(4, 3, 8)
    vm.set_cell_formula(*RESULT, formula)
    assert vm.get_cell(*RESULT) == expected


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=--TRUE", 1),
        ("=-+-2", 2),
        ("=---2", -2),
        ("=.5+1", 1.5),
        ("=-.25", -0.25),
        ("=LOG10(100)", 2),
        ("=ATAN2(1,0)", 0),
        ("=LET(_xlpm.x,2,_xlpm.x*3)", 6),
        ("=SUM(INDEX(B1:B5,2):B4)", 10),
    ],
)
def test_syntax_excel_writes(formula, expected):
    vm = data_vm()
    vm.set_cell_formula(*RESULT, formula)
    assert vm.get_cell(*RESULT) == expected


def test_vba_formula_uses_implicit_intersection():
    vm = data_vm()
    vm.run('Sub T()\n Range("D2").Formula = "=B1:B5*2"\n Range("D9").Formula = "=B1:B5*2"\nEnd Sub', "T")
    assert vm.get_cell(2, 4) == 4
    assert vm.get_cell(9, 4) == VALUE
    vm.recalculate()
    assert (vm.get_cell(2, 4), vm.get_cell(9, 4)) == (4, VALUE)


# ---- files written by openpyxl


def openpyxl_book(path, formulas, array):
    book = openpyxl.Workbook()
    sheet = book.active
    for row, (name, amount) in enumerate(DATA, start=1):
        sheet.cell(row, 1, name)
        sheet.cell(row, 2, amount)
    for i, formula in enumerate(formulas):
        ref = f"D{9 + i}"
        sheet[ref] = ArrayFormula(ref, formula) if array else formula
    book.save(path)
    return path


@pytest.mark.parametrize("array", [True, False], ids=["array formula", "ordinary formula"])
def test_idioms_loaded_recalculated_and_saved(tmp_path, array):
    formulas = [formula for formula, _ in IDIOMS]
    vm = vantrel.load_workbook(openpyxl_book(str(tmp_path / "in.xlsx"), formulas, array))
    vm.recalculate()
    expected = [expected if array else ORDINARY_IN_D9.get(formula, expected) for formula, expected in IDIOMS]
    assert [vm.get_cell(9 + i, 4) for i in range(len(IDIOMS))] == expected

    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    sheet = openpyxl.load_workbook(out).active
    for i, (formula, _) in enumerate(IDIOMS):
        value = sheet.cell(9 + i, 4).value
        if array:
            assert isinstance(value, ArrayFormula)
            value = value.text
        assert value.replace("_xlfn.", "").replace("_xlpm.", "") == formula
    cached = openpyxl.load_workbook(out, data_only=True).active
    got = [cached.cell(9 + i, 4).value for i in range(len(IDIOMS))]
    assert got == [value.code if isinstance(value, ExcelError) else value for value in expected]


def test_ordinary_formula_of_a_file_intersects_where_excel_does(tmp_path):
    formulas = ["=B1:B5*2", '=IF(A1:A5="a",1,0)', "=B1:B5"]
    book = openpyxl.Workbook()
    sheet = book.active
    for row, (name, amount) in enumerate(DATA, start=1):
        sheet.cell(row, 1, name)
        sheet.cell(row, 2, amount)
        for col, formula in enumerate(formulas, start=4):
            sheet.cell(row, col, formula)
    sheet["D9"] = "=B1:B5*2"
    sheet["E9"] = ArrayFormula("E9", "=B1:B5*2")
    book.save(tmp_path / "in.xlsx")
    vm = vantrel.load_workbook(str(tmp_path / "in.xlsx"))
    vm.recalculate()
    assert vm.get_range("D1:F5") == [[2, 1, 1], [4, 0, 2], [10, 1, 5], [6, 0, 3], [8, 0, 4]]
    assert vm.get_cell(9, 4) == VALUE
    assert vm.get_cell(9, 5) == 2  # an array formula over one cell shows the first element


def test_typed_array_result_saved_as_dynamic_array(tmp_path):
    vm = data_vm()
    vm.set_cell_formula(1, 4, "=SEQUENCE(3)")
    vm.set_cell_formula(1, 5, "=SUM(B1:B5*2)")  # needs arrays, answers one value
    vm.set_cell_formula(1, 6, "=SUM(B1:B5)")  # an ordinary formula
    vm.set_cell_formula(1, 7, "=SEQUENCE(2,2)")
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)

    part = sheet_part(out)
    assert '<c r="D1" cm="1"><f t="array" ref="D1:D3">_xlfn.SEQUENCE(3)</f><v>1</v>' in part
    assert '<f t="array" ref="E1">SUM(B1:B5*2)</f>' in part
    assert "<f>SUM(B1:B5)</f>" in part
    with zipfile.ZipFile(out) as archive:
        metadata = archive.read("xl/metadata.xml").decode()
        assert "XLDAPR" in metadata and 'fDynamic="1"' in metadata
        assert "sheetMetadata+xml" in archive.read("[Content_Types].xml").decode()
        assert "relationships/sheetMetadata" in archive.read("xl/_rels/workbook.xml.rels").decode()

    book = openpyxl.load_workbook(out)
    assert isinstance(book.active["D1"].value, ArrayFormula)
    assert book.active["D1"].value.ref == "D1:D3"
    cached = openpyxl.load_workbook(out, data_only=True).active
    assert [[c.value for c in row] for row in cached["D1:H3"]] == [
        [1, 30, 15, 1, 2], [2, None, None, 3, 4], [3, None, None, None, None]]

    back = vantrel.load_workbook(out)
    assert back.get_cell(1, 4) == [1, 2, 3]
    assert back.get_cell(1, 7) == [1, 2, 3, 4]
    assert back.get_cell(2, 4) == 2  # each element stays in its cell of the extent
    back.set_cell(1, 2, 10)
    back.recalculate()
    assert back.get_cell(1, 5) == 48


# ---- files laid out as Excel saves them



def excel_file(path):
    rows = "".join(
        f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}"><v>{r + 1}</v></c>{extra}</row>'
        for r, extra in [
            (1, '<c r="C1"><f t="array" ref="C1" aca="1">SUM(A1:A3*B1:B3)</f><v>20</v></c>'
                '<c r="D1" cm="1"><f t="array" ref="D1:D3">A1:A3*10</f><v>10</v></c>'
                '<c r="E1"><f t="array" ref="E1:E2">A1:A2+B1:B2</f><v>3</v></c>'),
            (2, '<c r="D2"><v>20</v></c><c r="E2"><v>5</v></c>'),
            (3, '<c r="D3"><v>30</v></c>'),
        ]
    )
    return write_xlsx(
        path, [("Data", worksheet(rows))],
        extra=[("xl/metadata.xml", DYNAMIC_METADATA)],
    )


def test_excel_array_formulas_load_recalculate_and_keep_their_marks(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path / "in.xlsx"))
    assert vm.get_cell(1, 3) == 20
    assert vm.get_cell(1, 4) == [10, 20, 30]
    assert vm.get_cell(1, 5) == [3, 5]
    vm.recalculate()
    assert (vm.get_cell(1, 3), vm.get_cell(1, 4), vm.get_cell(1, 5)) == (20, [10, 20, 30], [3, 5])

    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    part = sheet_part(out)
    assert '<c r="C1"><f t="array" ref="C1" aca="1">SUM(A1:A3*B1:B3)</f><v>20</v></c>' in part
    assert '<c r="D1" cm="1"><f t="array" ref="D1:D3">A1:A3*10</f><v>10</v></c>' in part
    assert '<c r="E1"><f t="array" ref="E1:E2">A1:A2+B1:B2</f><v>3</v></c>' in part
    assert '<c r="D3"><v>30</v></c>' in part and '<c r="E2"><v>5</v></c>' in part
    with zipfile.ZipFile(out) as archive:
        assert archive.read("xl/metadata.xml").decode() == DYNAMIC_METADATA


def test_excel_array_formula_extent_follows_its_value(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path / "in.xlsx"))
    vm.set_cell(4, 1, 4)
    vm.set_cell_formula(1, 4, "=SEQUENCE(4)*10")  # the dynamic array grows
    vm.set_cell(3, 1, 0)
    vm.recalculate()
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    part = sheet_part(out)
    assert 'ref="D1:D4"' in part
    # The legacy array formula keeps its fixed ref.
    assert '<f t="array" ref="E1:E2">' in part
    cached = openpyxl.load_workbook(out, data_only=True).active
    assert [cached.cell(r, 4).value for r in range(1, 5)] == [10, 20, 30, 40]
    assert cached["C1"].value == 2 * 1 + 3 * 2 + 0 * 4


# ---- arrays meeting their neighbours

def test_nested_calls_over_an_array_stay_linear():
    vm = data_vm()
    vm.set_cell_formula(*RESULT, "=" + "ABS(" * 40 + "-B1:B3" + ")" * 40)
    assert vm.get_cell(*RESULT) == [1, 2, 5]


def test_dynamic_arrays_that_would_overlap_keep_to_their_cells(tmp_path):
    vm = vantrel.Vm()
    vm.set_cell_formula(1, 1, "=SEQUENCE(3)")
    vm.set_cell_formula(2, 1, "=SEQUENCE(2)")  # inside A1's extent: A1 is #SPILL!, A2 fills A2:A3
    vm.set_cell(1, 3, "x")
    vm.set_cell_formula(1, 2, "=SEQUENCE(1,2)")  # C1 holds a value
    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    part = sheet_part(str(out))
    assert 'ref="A1:A3"' not in part and 'ref="B1:C1"' not in part and 'ref="A2:A3"' in part
    cached = openpyxl.load_workbook(out, data_only=True).active
    assert cached["C1"].value == "x"
    assert [cached.cell(r, c).value for r, c in ((1, 1), (1, 2), (2, 1), (3, 1))] == ["#SPILL!", "#SPILL!", 1, 2]


def test_fixed_array_formula_repeats_one_value_over_its_range(tmp_path):
    rows = ('<row r="1"><c r="A1"><f t="array" ref="A1:A2">SUM(B1:B3)</f><v>6</v></c><c r="B1"><v>1</v></c></row>'
            '<row r="2"><c r="A2"><v>6</v></c><c r="B2"><v>2</v></c></row><row r="3"><c r="B3"><v>3</v></c></row>')
    vm = vantrel.load_workbook(write_xlsx(tmp_path / "in.xlsx", [("Data", worksheet(rows))]))
    vm.set_cell(1, 2, 4)
    vm.recalculate()
    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    cached = openpyxl.load_workbook(out, data_only=True).active
    assert [cached["A1"].value, cached["A2"].value] == [9, 9]


def test_pasting_an_array_formulas_cell_pastes_its_formula_and_its_values_what_it_shows(tmp_path):
    vm = vantrel.Vm()
    vm.set_cell_formula(1, 1, "=SEQUENCE(3)")
    vm.run('Sub m()\nRange("A1").Copy Destination:=Range("C1")\nRange("A1").Copy\n'
           'Range("E1").PasteSpecial xlPasteValues\nEnd Sub', "m")
    assert vm.get_range("C1:C3") == [[[1, 2, 3]], [2], [3]]
    assert vm.get_range("E1:E2") == [[1], [None]]
    vm.save_workbook(tmp_path / "out.xlsx")


def test_sheets_with_the_same_formulas_keep_their_own_context():
    vm = vantrel.Vm()
    vm.set_sheet("S2")
    for sheet in ("sheet1", "S2"):
        vm.set_range("A1:A3", [[1], [2], [3]], sheet=sheet)
    vm.set_sheet("sheet1")
    vm.set_cell_formula(2, 2, "=A1:A3*2")  # typed: the whole array
    vm.recalculate()
    vm.run('Sub m()\nWorksheets("S2").Range("B2").Formula = "=A1:A3*2"\nEnd Sub', "m")
    vm.set_sheet("S2")
    vm.recalculate()
    assert vm.get_cell(2, 2) == 4  # VBA's Range.Formula intersects
    vm.set_sheet("sheet1")
    vm.recalculate()
    assert vm.get_cell(2, 2) == [2, 4, 6]


def test_a_cell_moved_onto_part_of_an_array_formula_is_refused(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path / "in.xlsx"))
    vm.set_cell_formula(1, 8, "=A1+1")  # H1
    with pytest.raises(ValueError, match="cannot change part of an array formula"):
        vm.move_range("H1", cols=-3)  # onto E1, the legacy array formula over E1:E2
    vm.move_range("H1", cols=-5)  # onto C1, an array formula of that one cell: replaced whole
    assert vm.get_cell(1, 3) == 2
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert '<f t="array" ref="C1"' not in sheet_part(out) and '<f t="array" ref="E1:E2">' in sheet_part(out)


def test_vba_reads_of_an_array_formulas_cell_give_what_it_shows(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path / "in.xlsx"))  # D1 dynamic [10, 20, 30], E1 fixed [3, 5]
    vm.run("""Sub m()
    dynamic = Range("D1").Value
    fixed = Cells(1, 5).Value
    serial = Range("D1").Value2
    row = Range("D1:E1").Value
    sheet_cell = Worksheets("Data").Cells(1, 4)
    sheet_range = Worksheets("Data").Range("E1")
    offset = Range("C1").Offset(0, 1).Value
    walked = ""
    For Each c In Range("D1:E1")
        walked = walked & c.Value & ";"
    Next c
    found = Cells.Find(What:="10", LookIn:=xlValues, LookAt:=xlWhole).Column
End Sub""", "m")
    got = vm.variables()  # c holds a cell, an object: no value of its own
    assert got == {"dynamic": 10, "fixed": 3, "serial": 10, "row": [[10, 3]], "sheet_cell": 10,
                   "sheet_range": 3, "offset": 10, "walked": "10;3;", "found": 4}


def test_fixed_array_formula_answers_in_the_shape_of_its_range(tmp_path):
    # (ref, formula, Excel's cells row by row): cut to the range, a single column or row repeated across
    # it, #N/A past the answer's end.
    fixed = [
        ("C1", "A1:A3*10", [10]),
        ("D1:D3", "A1:A2*10", [10, 20, NA]),
        ("E1:E2", "A1:A3*10", [10, 20]),
        ("F1:G2", "A1:A2*10", [10, 10, 20, 20]),
        ("H1:I2", "TRANSPOSE(A1:A2)", [1, 2, 1, 2]),
        ("J1:L1", "TRANSPOSE(A1:A2)", [1, 2, NA]),
    ]
    cells = "".join(f'<c r="{ref.split(":")[0]}"><f t="array" ref="{ref}">{formula}</f><v>0</v></c>'
                    for ref, formula, _ in fixed)
    rows = (f'<row r="1"><c r="A1"><v>1</v></c>{cells}</row>'
            '<row r="2"><c r="A2"><v>2</v></c></row><row r="3"><c r="A3"><v>3</v></c></row>')
    vm = vantrel.load_workbook(write_xlsx(tmp_path / "in.xlsx", [("Data", worksheet(rows))]))
    vm.recalculate()
    got = [vm.get_cell(1, col) for col in (3, 4, 5, 6, 8, 10)]
    assert got == [shown if len(shown) > 1 else shown[0] for _, _, shown in fixed]

    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    cached = openpyxl.load_workbook(out, data_only=True).active
    for ref, _, shown in fixed:
        values = [cell.value for row in cached[ref if ":" in ref else f"{ref}:{ref}"] for cell in row]
        assert values == [v.code if isinstance(v, ExcelError) else v for v in shown], ref


@pytest.mark.parametrize(
    "formula, past_the_range",
    [
        ("ISNUMBER(A1:C1)", False),
        ("ISLOGICAL(A1:C1)", False),
        ("ISTEXT(A1:C1)", False),
        ("ISBLANK(A1:C1)", False),
        ("ISNONTEXT(A1:C1)", True),
        ("ISNA(A1:C1)", True),
        ("ISERROR(A1:C1)", True),
        ("ISERR(A1:C1)", False),
        ("A1:C1", NA),
    ],
)
def test_an_is_function_over_a_short_range_tests_the_na_past_its_end(tmp_path, formula, past_the_range):
    # A1:C1 = 1, "x", TRUE; the array formula over E3:I3, two cells wider than its range.
    rows = ('<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>x</t></is></c><c r="C1" t="b"><v>1</v></c></row>'
            f'<row r="3"><c r="E3"><f t="array" ref="E3:I3">{formula}</f><v>0</v></c></row>')
    vm = vantrel.load_workbook(write_xlsx(tmp_path / "in.xlsx", [("Data", worksheet(rows))]))
    vm.recalculate()
    shown = [vm.get_cell(3, col) for col in range(5, 10)]
    shown[0] = shown[0][0] if isinstance(shown[0], list) else shown[0]
    assert shown[3:] == [past_the_range] * 2
    vm.set_cell(1, 1, "y")  # the same at a pass after an edit
    vm.recalculate()
    assert vm.get_range("H3:I3") == [[past_the_range] * 2]


def test_pasting_a_fixed_array_formula_keeps_it_fixed_over_the_part_copied(tmp_path):
    vm = vantrel.load_workbook(excel_file(tmp_path / "in.xlsx"))  # E1:E2 fixed =A1:A2+B1:B2
    vm.run('Sub m()\nRange("E1:E2").Copy Range("G1")\nRange("E1").Copy Range("H5")\nEnd Sub', "m")
    assert vm.get_range("G1:G2") == [[[30, 20]], [20]]
    assert vm.get_range("H5:H6") == [[0], [None]]  # the part copied, not spilling past it
    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    part = sheet_part(out)
    assert '<c r="G1"><f t="array" ref="G1:G2">C1:C2+D1:D2</f>' in part
    assert '<c r="H5"><f t="array" ref="H5">D5:D6+E5:E6</f>' in part
