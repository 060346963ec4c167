"""load_workbook of .xlsx and .xlsm files: cell values of every type, the records of real writers' files,
sheet selection, defined names, and the exact failures with their exception types."""
import contextlib
import datetime
import inspect
import os
import zipfile

import pytest

import vantrel
from vantrel import ExcelError, Vm, load_workbook
from package_files import MAIN_NS, REL_NS, WORKSHEET_TYPE, worksheet, write_xlsx, write_zip, xlsx_entries

openpyxl = pytest.importorskip("openpyxl")


@contextlib.contextmanager
def raises_exactly(exc, message):
    """pytest.raises comparing the whole message and the exact exception class."""
    with pytest.raises(exc) as info:
        yield info
    assert type(info.value) is exc
    assert str(info.value) == message


def needs(*methods):
    """Marks a test that reads the workbook back through methods other work adds to Vm."""
    missing = [name for name in methods if not hasattr(Vm, name)]
    return pytest.mark.skipif(bool(missing), reason="Vm has no " + ", ".join(missing))


def test_signature_and_registration():
    assert str(inspect.signature(load_workbook)) == "(path, sheet=None, on_msgbox='skip')"
    assert "load_workbook" in vantrel.__all__
    assert "defined_names" in dir(Vm)


# --- Cell values -------------------------------------------------------------------------------------

SHARED = [
    "<t>alpha</t>",
    # Rich runs join; a phonetic run is a pronunciation guide, not text.
    '<r><t>ka</t></r><r><rPr><b/></rPr><t xml:space="preserve">nji </t></r><rPh sb="0" eb="1"><t>KANA</t></rPh>',
    "<t>tab_x0009_and_x005F_x0041_</t>",
]

CELLS = (
    '<row r="1">'
    '<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>'
    '<c r="D1" t="s"><v>3</v></c>'  # past the end of the table: no value
    "</row>"
    '<row r="2">'
    '<c r="A2" t="inlineStr"><is><t>inline</t></is></c>'
    '<c r="B2" t="inlineStr"><is><r><t>ri</t></r><r><t>ch_x000A_</t></r></is></c>'
    '<c r="C2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>'
    '<c r="D2" t="str"><v xml:space="preserve">  padded  </v></c>'
    '<c r="E2" t="str"><f>CHAR(95)</f><v>_x005F_</v></c>'
    "</row>"
    '<row r="3">'
    '<c r="A3" t="b"><v>1</v></c><c r="B3" t="b"><v>0</v></c>'
    '<c r="C3" t="e"><v>#DIV/0!</v></c><c r="D3" t="e"><v>#N/A</v></c><c r="E3" t="e"><f>1/0</f><v>#n/a</v></c>'
    "</row>"
    '<row r="4">'
    '<c r="A4"><v>3.0</v></c><c r="B4" t="n"><v>2.5</v></c><c r="C4"><v>1E3</v></c><c r="D4"><v>1e20</v></c>'
    '<c r="E4"><v> 42 </v></c><c r="F4"><v>9223372036854775808</v></c><c r="G4"><v>-7</v></c>'
    '<c r="H4"><v>x</v></c>'
    "</row>"
    '<row r="5">'
    '<c r="A5" t="d"><v>2024-01-31</v></c><c r="B5" t="d"><v>2024-01-31T18:00:00</v></c>'
    '<c r="C5" t="d"><v>1900-02-28</v></c><c r="D5" t="d"><v>not a date</v></c>'
    "</row>"
)


@pytest.mark.save_changes("odd cells on purpose: a shared string index past the table, a number 'x', an error "
                          "text no error has, ISO dates, which a save writes as serial numbers")
def test_every_cell_type(tmp_path):
    vm = load_workbook(write_xlsx(tmp_path / "types.xlsx", [("Types", worksheet(CELLS))], shared_strings=SHARED))
    assert vm.get_range("A1:D1") == [["alpha", "kanji ", "tab\tand_x0041_", None]]
    assert vm.get_range("A2:E2") == [["inline", "rich\n", "ab", "  padded  ", "_"]]
    assert vm.get_range("A3:E3") == [[True, False, ExcelError("#DIV/0!"), ExcelError("#N/A"), "#n/a"]]
    row4 = vm.get_range("A4:H4")[0]
    assert row4 == [3, 2.5, 1000, 1e20, 42, 9223372036854775807, -7, None]
    assert [type(v) for v in row4[:7]] == [int, float, int, float, int, int, int]
    # ISO dates: a whole day as a date, a date-time as its serial with the day fraction.
    assert vm.get_range("A5:D5") == [[datetime.date(2024, 1, 31), 45322.75, datetime.date(1900, 2, 28), None]]


@pytest.mark.save_changes("numbers no double holds, which a save writes as the #NUM! they load as")
def test_numbers_past_the_double_range_are_num_errors_in_every_reader(tmp_path):
    """A cell cannot hold a number Excel cannot: the load, the stream and a save of the load agree on #NUM!."""
    texts = ["1E+390", "-1E+400", "nan", "NaN", "inf", "-INF", "infinity", "1E+308", "1E-400"]
    cells = "".join(f'<c r="{chr(65 + i)}1"><v>{text}</v></c>' for i, text in enumerate(texts))
    cells += '<c r="J1"><f>1+1</f><v>1E+999</v></c>'
    path = write_xlsx(tmp_path / "big.xlsx", [("S", worksheet(f'<row r="1">{cells}</row>'))])
    num = ExcelError("#NUM!")
    expected = [num] * 7 + [1e308, 0, num]
    assert load_workbook(path).get_range("A1:J1") == [expected]
    assert list(vantrel.open_stream(path)) == [expected]
    vm = load_workbook(path)
    vm.save_workbook(str(tmp_path / "again.xlsx"))
    assert load_workbook(str(tmp_path / "again.xlsx")).get_range("A1:J1") == [expected]


def test_cells_and_rows_without_addresses_follow_their_predecessors(tmp_path):
    data = (
        '<row r="3"><c r="B3"><v>1</v></c><c><v>2</v></c><c t="s"><v>0</v></c></row>'
        "<row><c><v>4</v></c><c><v>5</v></c></row>"
        '<row r="9"><c r="D9"><v>6</v></c></row><row><c r="A1"><v>7</v></c></row>'
    )
    vm = load_workbook(write_xlsx(tmp_path / "b.xlsx", [("S", worksheet(data))], shared_strings=["<t>s</t>"]))
    assert vm.cells() == {(3, 2): 1, (3, 3): 2, (3, 4): "s", (4, 1): 4, (4, 2): 5, (9, 4): 6, (1, 1): 7}


def test_formulas_keep_their_cached_values(tmp_path):
    data = (
        '<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*10</f><v>20</v></c><c r="C1"><f>A1+1</f></c>'
        '<c r="D1"><f t="shared" ref="D1:D3" si="0">A1*2</f><v>4</v></c></row>'
        '<row r="2"><c r="D2"><f t="shared" si="0"/><v>6</v></c></row>'
    )
    vm = load_workbook(write_xlsx(tmp_path / "f.xlsx", [("S", worksheet(data))]))
    # A formula without a cached value reads as empty until it is evaluated.
    assert vm.cells() == {(1, 1): 2, (1, 2): 20, (1, 4): 4, (2, 4): 6}


@needs("recalculate")
def test_shared_formulas_reach_every_dependent(tmp_path):
    # The cached values are stale on purpose: only cells that got a formula change when recalculated.
    data = (
        '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:C3" si="0">A1*10+$A$1</f><v>0</v></c>'
        '<c r="C1"><f t="shared" si="0"/><v>0</v></c><c r="D1"><f t="shared" ref="D1:D2" si="1">SUM(A:A)</f><v>0</v></c></row>'
        '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>0</v></c><c r="D2"><f t="shared" si="1"/><v>-1</v></c></row>'
        '<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/></c></row>'
    )
    vm = load_workbook(write_xlsx(tmp_path / "shared.xlsx", [("S", worksheet(data))]))
    with pytest.warns(RuntimeWarning, match="skipped 2 formulas .*: D1, D2$"):
        vm.recalculate()
    assert vm.get_range("B1:C3") == [[11, 111], [21, None], [31, None]]
    # The master of the second group is outside what the formula parser reads: its dependent has the
    # formula too, and keeps its value.
    assert vm.get_cell(2, 4) == -1


def test_sheets_load_in_order_and_sheet_selects_the_active_one(tmp_path):
    sheets = [
        ("Summary", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>')),
        ("Data", worksheet('<row r="1"><c r="A1"><v>2</v></c></row>'), 'state="hidden"'),
        ("Ärger", worksheet('<row r="1"><c r="A1"><v>3</v></c></row>')),
    ]
    path = write_xlsx(tmp_path / "book.xlsm", sheets)
    assert load_workbook(path).get_cell(1, 1) == 1
    assert load_workbook(path, "DATA").get_cell(1, 1) == 2
    assert load_workbook(path, sheet="äRGER").get_cell(1, 1) == 3
    assert load_workbook(path, sheet=None).get_cell(1, 1) == 1
    vm = load_workbook(path)
    assert vm.get_sheet("data") == {(1, 1): 2} and vm.get_sheet("ÄRGER") == {(1, 1): 3}
    with raises_exactly(ValueError, "Sheet 'nope' not found"):
        load_workbook(path, sheet="NoPe")


@needs("sheet_names", "active_sheet", "sheet_state")
@pytest.mark.save_changes("a sheet state no application writes (HIDDEN), which a save leaves out")
def test_sheet_list_and_states(tmp_path):
    sheets = [
        ("Summary", worksheet()),
        ("Data", worksheet(), 'state="hidden"'),
        ("Secret", worksheet(), 'state="veryHidden"'),
        ("Shown", worksheet(), 'state="visible"'),
        ("Odd", worksheet(), 'state="HIDDEN"'),
    ]
    vm = load_workbook(write_xlsx(tmp_path / "s.xlsx", sheets), sheet="data")
    assert vm.sheet_names() == ["data", "odd", "secret", "shown", "summary"]
    assert vm.active_sheet() == "data"
    states = {name: vm.sheet_state(name) for name in ["Summary", "Data", "Secret", "Shown", "Odd"]}
    assert states == {"Summary": "visible", "Data": "hidden", "Secret": "veryHidden", "Shown": "visible",
                      "Odd": "visible"}


def test_the_loaded_workbook_is_an_ordinary_vm(tmp_path):
    vm = load_workbook(write_xlsx(tmp_path / "e.xlsx", [("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>'))]))
    vm.set_cell(1, 2, "x")
    assert vm.append_row([5]) == 2
    assert vm.cells() == {(1, 1): 1, (1, 2): "x", (2, 1): 5}


@needs("run")
def test_on_msgbox(tmp_path):
    path = write_xlsx(tmp_path / "m.xlsx", [("S", worksheet())])
    macro = 'Sub Main()\n    MsgBox "hi"\nEnd Sub\n'
    load_workbook(path).run(macro, "Main")
    load_workbook(path, on_msgbox="skip").run(macro, "Main")
    with pytest.raises(RuntimeError):
        load_workbook(path, on_msgbox="error").run(macro, "Main")


# --- Files written by openpyxl ----------------------------------------------------------------------


@pytest.fixture
def openpyxl_book(tmp_path):
    book = openpyxl.Workbook()
    first = book.active
    first.title = "Report"
    first.append(["Name", "Qty", "Price", "Ok"])
    first.append(["apple", 3, 1.25, True])
    first.append(["pear", 10, 0.5, False])
    first["E2"] = "=B2*C2"
    first["F2"] = datetime.datetime(2024, 3, 1, 6, 0)
    first["C2"].number_format = "0.00"
    first["B3"].number_format = "0%"
    first.merge_cells("A5:C6")
    first.row_dimensions[2].height = 30
    first.row_dimensions[3].hidden = True
    first.column_dimensions["B"].width = 20
    first.column_dimensions["D"].hidden = True
    second = book.create_sheet("Notes")
    second["A1"] = "only text"
    second.sheet_state = "hidden"
    book.create_sheet("Vault").sheet_state = "veryHidden"
    book.defined_names["TaxRate"] = openpyxl.workbook.defined_name.DefinedName("TaxRate", attr_text="Report!$C$2")
    path = tmp_path / "openpyxl.xlsx"
    book.save(path)
    return str(path)


def test_openpyxl_values(openpyxl_book):
    vm = load_workbook(openpyxl_book)
    assert vm.get_range("A1:D3") == [["Name", "Qty", "Price", "Ok"], ["apple", 3, 1.25, True], ["pear", 10, 0.5, False]]
    # openpyxl writes formulas without cached values and dates as serials with their number format.
    assert vm.get_cell(2, 5) is None
    assert vm.get_cell(2, 6) == pytest.approx(45352.25)
    assert vm.get_sheet("Notes") == {(1, 1): "only text"}
    assert load_workbook(openpyxl_book, sheet="notes").cells() == {(1, 1): "only text"}


@needs("merged_cells", "row_height", "column_width", "hidden_rows", "hidden_columns", "sheet_state")
def test_openpyxl_sheet_records(openpyxl_book):
    vm = load_workbook(openpyxl_book)
    assert vm.merged_cells() == ["A5:C6"]
    assert vm.row_height(2) == 30.0 and vm.row_height(1) is None
    assert vm.column_width(2) == 20.0 and vm.column_width(1) is None
    assert vm.hidden_rows() == [3]
    assert vm.hidden_columns() == [4]
    assert [vm.sheet_state(n) for n in ["report", "notes", "vault"]] == ["visible", "hidden", "veryHidden"]


@needs("get_cell_number_format")
def test_openpyxl_number_formats(openpyxl_book):
    vm = load_workbook(openpyxl_book)
    assert vm.get_cell_number_format(2, 3) == "0.00"  # built-in id 2
    assert vm.get_cell_number_format(3, 2) == "0%"  # built-in id 9
    assert vm.get_cell_number_format(2, 6) == "yyyy-mm-dd h:mm:ss"  # a custom format of the file
    assert vm.get_cell_number_format(2, 1) is None


def test_openpyxl_defined_names(openpyxl_book):
    assert load_workbook(openpyxl_book).defined_names() == {"TaxRate": "Report!$C$2"}


# --- Records of hand-written parts, read back where Vm can show them --------------------------------

STYLES = (
    f'<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.000"/></numFmts>'
    '<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="49"/>'
    '<xf numFmtId="30"/></cellXfs></styleSheet>'
)

RECORDS_CHANGED = "a one-cell merge and column runs past the grid and out of order, which a save drops or mends"
RECORDS = worksheet(
    '<row r="1" customHeight="1" ht="25.5"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="2"><v>1.5</v></c>'
    '<c r="C1" s="3"><v>7</v></c><c r="D1" s="4"/><c r="E1" s="0"><v>1</v></c></row>'
    '<row r="2" hidden="1"/><row r="3" hidden="1"/><row r="4" ht="99"/><row r="6" hidden="1"/>',
    before='<cols><col min="2" max="3" width="12.5" customWidth="1" hidden="1"/>'
    '<col min="16380" max="4294967295" hidden="1"/><col min="5" max="5" width="8"/></cols>',
    after='<mergeCells count="3"><mergeCell ref="A8:B9"/><mergeCell ref="D8"/><mergeCell ref="C11:A10"/></mergeCells>',
)


@needs("merged_cells", "row_height", "column_width", "hidden_rows", "hidden_columns")
@pytest.mark.save_changes(RECORDS_CHANGED)
def test_sheet_records(tmp_path):
    vm = load_workbook(write_xlsx(tmp_path / "r.xlsx", [("R", RECORDS)], styles=STYLES))
    assert vm.merged_cells() == ["A8:B9", "C11:A10"]
    assert vm.hidden_rows() == [2, 3, 6]
    # A column run reaching past the grid is clipped to it.
    assert vm.hidden_columns() == [2, 3, 16380, 16381, 16382, 16383, 16384]
    assert vm.row_height(1) == 25.5 and vm.row_height(4) is None
    assert vm.column_width(3) == 12.5 and vm.column_width(5) == 8  # a width without customWidth is kept


@needs("get_cell_number_format")
@pytest.mark.save_changes(RECORDS_CHANGED)
def test_number_formats_resolve_through_the_built_in_table(tmp_path):
    vm = load_workbook(write_xlsx(tmp_path / "n.xlsx", [("R", RECORDS)], styles=STYLES))
    got = [vm.get_cell_number_format(1, col) for col in range(1, 6)]
    assert got == ["m/d/yyyy", "#,##0.000", "@", None, None]


# --- Defined names ----------------------------------------------------------------------------------

NAMES = (
    "<definedNames>"
    '<definedName name="Rate">Data!$B$1</definedName>'
    '<definedName name="_xlnm.Print_Area" localSheetId="0">Data!$A$1:$C$9</definedName>'
    '<definedName name="rate">0.5</definedName>'
    '<definedName name="Rate" localSheetId="0">Data!$B$2&amp;"x"</definedName>'
    '<definedName>no name</definedName>'
    '<definedName name="Text">"a_x000D_b"&amp;"_x005F_x0041_"</definedName>'
    "</definedNames>"
)


def test_defined_names_are_those_the_file_held_when_it_loaded(tmp_path):
    path = tmp_path / "names.xlsx"
    entries = xlsx_entries([("Data", worksheet())], workbook_extra=NAMES)
    vm = load_workbook(write_zip(path, entries))
    expected = {
        "Rate": 'Data!$B$2&"x"',
        "_xlnm.Print_Area": "Data!$A$1:$C$9",
        "rate": "0.5",
        "Text": '"a\rb"&"_x0041_"',
    }
    assert vm.defined_names() == expected
    # The file changes under the Vm, or goes: the names stay those the load read.
    write_zip(path, xlsx_entries([("Data", worksheet())], workbook_extra='<definedNames><definedName name="N">1</definedName></definedNames>'))
    assert vm.defined_names() == expected
    os.remove(path)
    assert vm.defined_names() == expected
    assert Vm().defined_names() == {}
    with pytest.raises(TypeError):
        vm.defined_names(1)


# --- Failures ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("name", ["book.xls", "data.csv", "x", "book.xlsx.bak", "book.XLSB", "über.txt"])
def test_unsupported_extensions_fail_without_touching_the_file(tmp_path, name):
    path = str(tmp_path / name)
    with raises_exactly(OSError, f"unsupported file format: {path}"):
        load_workbook(path)
    assert not os.path.exists(path)


def test_path_with_nul_never_opens_a_shorter_path(tmp_path):
    real = write_xlsx(tmp_path / "book.xlsx", [("Data", worksheet())])
    with raises_exactly(ValueError, "embedded null byte"):  # as open() refuses it
        load_workbook(str(real) + "\0.bak.xlsx")


def test_argument_types():
    with raises_exactly(TypeError, "expected str, bytes or os.PathLike object, not int"):
        load_workbook(1)
    with raises_exactly(TypeError, "'None' is not an instance of 'str'"):
        load_workbook("a.xlsx", None, None)
    with raises_exactly(TypeError, "load_workbook() missing 1 required positional argument: 'path'"):
        load_workbook()
    with raises_exactly(TypeError, "load_workbook() got an unexpected keyword argument 'sheets'"):
        load_workbook("a.xlsx", sheets="x")


def test_files_that_are_not_packages(tmp_path):
    with raises_exactly(OSError, "No such file or directory"):
        load_workbook(str(tmp_path / "missing.xlsx"))
    text = tmp_path / "text.xlsx"
    text.write_text("just text, no archive")
    with pytest.raises(OSError, match=r"^invalid Zip archive: "):
        load_workbook(str(text))


def test_required_parts(tmp_path):
    path = write_zip(tmp_path / "a.xlsx", [("xl/_rels/workbook.xml.rels", "<Relationships/>")])
    with raises_exactly(OSError, "xl/workbook.xml: specified file not found in archive"):
        load_workbook(path)
    path = write_zip(tmp_path / "b.xlsx", [("xl/workbook.xml", "<workbook/>")])
    with raises_exactly(OSError, "xl/_rels/workbook.xml.rels: specified file not found in archive"):
        load_workbook(path)


def test_workbooks_without_sheets(tmp_path):
    no_sheets = write_zip(tmp_path / "a.xlsx", xlsx_entries([]))
    with raises_exactly(ValueError, "Workbook has no sheets"):
        load_workbook(no_sheets)
    # A sheet whose relationship or part is absent is skipped; when none is left there are no sheets.
    entries = [e for e in xlsx_entries([("S", worksheet())]) if not e[0].startswith("xl/worksheets/")]
    with raises_exactly(ValueError, "Workbook has no sheets"):
        load_workbook(write_zip(tmp_path / "b.xlsx", entries))
    with raises_exactly(ValueError, "Workbook has no sheets"):
        load_workbook(write_zip(tmp_path / "c.xlsx", entries), sheet="S")


@pytest.mark.parametrize(
    "part, data, message",
    [
        ("xl/sharedStrings.xml", b"<sst>\xff</sst>", "xl/sharedStrings.xml: stream did not contain valid UTF-8"),
        ("xl/styles.xml", b"\xc3", "xl/styles.xml: stream did not contain valid UTF-8"),
        ("xl/worksheets/sheet2.xml", b"<worksheet>\xfe</worksheet>",
         "xl/worksheets/sheet2.xml: stream did not contain valid UTF-8"),
        ("xl/workbook.xml", b"\xff", "xl/workbook.xml: stream did not contain valid UTF-8"),
    ],
)
def test_parts_that_exist_but_cannot_be_read(tmp_path, part, data, message):
    entries = [(n, data if n == part else t) for n, t in xlsx_entries([("A", worksheet()), ("B", worksheet())],
                                                                       shared_strings=[], styles="<styleSheet/>")]
    with raises_exactly(OSError, message):
        load_workbook(write_zip(tmp_path / "bad.xlsx", entries))


def test_a_damaged_part_is_named(tmp_path):
    path = tmp_path / "damaged.xlsx"
    write_zip(path, xlsx_entries([("A", worksheet("<row>" + "<c><v>1</v></c>" * 200 + "</row>"))]),
              compression=zipfile.ZIP_STORED)
    raw = bytearray(path.read_bytes())
    at = raw.index(b"<c><v>1</v></c>")
    raw[at + 5] = ord("9")  # the stored bytes no longer match their checksum
    path.write_bytes(bytes(raw))
    with pytest.raises(OSError, match=r"^xl/worksheets/sheet1\.xml: "):
        load_workbook(str(path))


def test_duplicate_sheet_names_are_refused(tmp_path):
    path = write_xlsx(tmp_path / "d.xlsx", [("Data", worksheet()), ("Other", worksheet()), ("DATA", worksheet())])
    with raises_exactly(OSError, "duplicate sheet name: 'DATA'"):
        load_workbook(path)


# --- Archive limits ---------------------------------------------------------------------------------


def package_with(tmp_path, extra, declared_sizes=None, compression=zipfile.ZIP_STORED):
    entries = xlsx_entries([("S", worksheet())]) + list(extra)
    return write_zip(tmp_path / "limits.xlsx", entries, compression, declared_sizes)


def test_too_many_entries(tmp_path):
    fillers = [(f"f/{i}", "") for i in range(10_000 - 3)]
    assert load_workbook(package_with(tmp_path, fillers)).cells() == {}
    with raises_exactly(OSError, "ZIP archive has too many entries (10001; maximum is 10000)"):
        load_workbook(package_with(tmp_path, fillers + [("one/more", "")]))


@pytest.mark.parametrize("name", ["../evil.xml", "/abs.xml", "a/../../b.xml", "\\win.xml", "x/.."])
def test_unsafe_entry_names(tmp_path, name):
    with raises_exactly(OSError, f"ZIP entry has an unsafe path: {name}"):
        load_workbook(package_with(tmp_path, [(name, "x")]))


def test_entry_too_large(tmp_path):
    with raises_exactly(OSError, "ZIP entry is too large: xl/media/big.bin (268435457 bytes; maximum is 268435456)"):
        load_workbook(package_with(tmp_path, [("xl/media/big.bin", "")], {"xl/media/big.bin": 268_435_457}))
    assert load_workbook(package_with(tmp_path, [("xl/media/big.bin", "")], {"xl/media/big.bin": 268_435_456}))


def test_total_too_large(tmp_path):
    parts = [(f"xl/media/p{i}.bin", "") for i in range(5)]
    sizes = {name: 250_000_000 for name, _ in parts}
    assert load_workbook(package_with(tmp_path, parts[:4], {name: sizes[name] for name, _ in parts[:4]}))
    # The running total counts the package's own parts too.
    total = sum(len(data.encode()) for _, data in xlsx_entries([("S", worksheet())])) + 5 * 250_000_000
    with raises_exactly(OSError, f"ZIP archive expands beyond the maximum size ({total} bytes; maximum is 1073741824)"):
        load_workbook(package_with(tmp_path, parts, sizes))


def test_compression_ratio(tmp_path):
    part = [("xl/media/r.bin", "x" * 1000)]
    with raises_exactly(OSError, "ZIP entry has an excessive compression ratio: xl/media/r.bin (1001:1; maximum is 1000:1)"):
        load_workbook(package_with(tmp_path, part, {"xl/media/r.bin": 1_001_000}))
    assert load_workbook(package_with(tmp_path, part, {"xl/media/r.bin": 1_000_999}))


def test_an_entry_inflating_past_its_declared_size_fails(tmp_path):
    # Reading stops one byte past the size the archive declared instead of reading on or cutting short.
    path = package_with(tmp_path, [], {"xl/workbook.xml": 10}, zipfile.ZIP_DEFLATED)
    with raises_exactly(OSError, "ZIP entry is too large: xl/workbook.xml (11 bytes; maximum is 10)"):
        load_workbook(path)


# --- What a load refuses: the sheet list, malformed parts, places off the grid ----------------------


def workbook_package(sheet_elements, relationships, extra=()):
    """A package with a hand-written sheet list and workbook relationships (Id, Target) of type worksheet."""
    rels = "".join(
        f'<Relationship Id="{rid}" Type="{WORKSHEET_TYPE}" Target="{target}"/>' for rid, target in relationships
    )
    return [
        ("xl/workbook.xml", f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>{sheet_elements}</sheets></workbook>'),
        ("xl/_rels/workbook.xml.rels",
         f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>'),
        *extra,
    ]


def test_thousands_of_sheets_naming_one_part_fail_before_any_worksheet_is_read(tmp_path):
    # The worksheet part cannot be read at all: a load that read it before judging the list would say so.
    sheets = "".join(f'<sheet name="S{i}" sheetId="{i + 1}" r:id="rId1"/>' for i in range(5000))
    entries = workbook_package(sheets, [("rId1", "worksheets/sheet1.xml")],
                               [("xl/worksheets/sheet1.xml", b"<worksheet>\xff</worksheet>")])
    with raises_exactly(OSError, "xl/worksheets/sheet1.xml cannot be both the worksheet of sheet 'S0' and the "
                                 "worksheet of sheet 'S1'"):
        load_workbook(write_zip(tmp_path / "many.xlsx", entries))


@pytest.mark.parametrize(
    "sheets, relationships, message",
    [
        # Two relationships whose targets spell one part differently.
        ('<sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/>',
         [("rId1", "worksheets/sheet1.xml"), ("rId2", "/XL/worksheets/./Sheet1.xml")],
         "XL/worksheets/Sheet1.xml cannot be both the worksheet of sheet 'A' and the worksheet of sheet 'B'"),
        ('<sheet name="Data" r:id="rId1"/><sheet name="DATA" r:id="rId2"/>',
         [("rId1", "worksheets/sheet1.xml"), ("rId2", "worksheets/sheet2.xml")],
         "duplicate sheet name: 'DATA'"),
        # A duplicate among sheets that would be skipped counts as well.
        ('<sheet name="Chart" r:id="rId7"/><sheet name="chart" r:id="rId1"/>',
         [("rId1", "worksheets/sheet1.xml")], "duplicate sheet name: 'chart'"),
        # One Id for two parts: the load would read one and a save point the sheet at the other.
        ('<sheet name="A" r:id="rId1"/>', [("rId1", "worksheets/sheet1.xml"), ("rId1", "worksheets/sheet2.xml")],
         "xl/_rels/workbook.xml.rels names relationship rId1 twice"),
        ('<sheet name="" r:id="rId1"/>', [("rId1", "worksheets/sheet1.xml")],
         "invalid sheet name '': it is empty or white space only"),
        ('<sheet name=" &#9;\u3000" r:id="rId1"/>', [("rId1", "worksheets/sheet1.xml")],
         "invalid sheet name ' \t\u3000': it is empty or white space only"),
        # A sheet whose relationship names one of the workbook's own parts, or a name a save writes them under.
        ('<sheet name="S" r:id="rId1"/>', [("rId1", "workbook.xml")],
         "xl/workbook.xml cannot be both the workbook part and the worksheet of sheet 'S'"),
        ('<sheet name="S" r:id="rId1"/>', [("rId1", "styles.xml")],
         "xl/styles.xml cannot be both the styles part and the worksheet of sheet 'S'"),
        ('<sheet name="S" r:id="rId1"/>', [("rId1", "sharedStrings.xml")],
         "xl/sharedStrings.xml cannot be both the shared strings part and the worksheet of sheet 'S'"),
        ('<sheet name="S" r:id="rId1"/>', [("rId1", "/[Content_Types].xml")],
         "[Content_Types].xml cannot be both the content types part and the worksheet of sheet 'S'"),
        ('<sheet name="S" r:id="rId1"/>', [("rId1", "_rels/workbook.xml.rels")],
         "xl/_rels/workbook.xml.rels is a relationships part, not the worksheet of sheet 'S'"),
        ('<sheet name="S" r:id="rId1"/>', [("rId1", "../_rels/.rels")],
         "_rels/.rels is a relationships part, not the worksheet of sheet 'S'"),
        ('<sheet name="S" r:id="rId1"/>', [("rId1", "worksheets/_rels/sheet1.xml.rels")],
         "xl/worksheets/_rels/sheet1.xml.rels is a relationships part, not the worksheet of sheet 'S'"),
    ],
)
def test_sheet_lists_a_workbook_cannot_hold(tmp_path, sheets, relationships, message):
    extra = [("xl/worksheets/sheet1.xml", worksheet()), ("xl/worksheets/sheet2.xml", worksheet()),
             ("xl/styles.xml", "<styleSheet/>"), ("[Content_Types].xml", "<Types/>"),
             ("xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>")]
    with raises_exactly(OSError, message):
        load_workbook(write_zip(tmp_path / "list.xlsx", workbook_package(sheets, relationships, extra)))


def fault(text, marker, what):
    """The malformed-XML message for a fault at the first `marker` of one-line `text` (at its end for None)."""
    column = (len(text) if marker is None else text.index(marker)) + 1
    return f"malformed XML at line 1, column {column}: {what}"


DEEP = worksheet(after="<a>" * 1000 + "</a>" * 1000)

BAD_SHEETS = [
    # The fuzzing finds: a broken element before sheetData, and a broken root tag.
    (worksheet('<row r="1"><c r="A1"><v>1</v></c></row>', before='<sheetViews><sheetVie" tabSelected="1"/></sheetViews>'),
     '" tabSelected', "unexpected '\"' in the start tag of <sheetVie>"),
    (worksheet().replace("<worksheet ", '<worksheet a"b="c" '), '"b="c"', "expected '=' after attribute a of <worksheet>"),
    (worksheet('<row r="1"><c r="A1"><v>1</v></c></row>').replace("</sheetData>", "</sheetdata>"), "</sheetdata>",
     "end tag </sheetdata> does not match <sheetData>"),
    (worksheet('<row r="1"><c r="A1"><v>1</v></c>'), "</sheetData>", "end tag </sheetData> does not match <row>"),
    (worksheet()[:-len("</worksheet>")], None, "the document ends inside <worksheet>"),
    (worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>a & b</t></is></c></row>'), "& b",
     "'&' must begin a reference such as &amp;"),
    (worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>&nbsp;</t></is></c></row>'), "&nbsp;",
     "undefined entity &nbsp;"),
    (worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>&#1;</t></is></c></row>'), "&#1;",
     "&#1; names a character XML does not allow"),
    (worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>\x01</t></is></c></row>'), "\x01",
     "character U+0001 is not allowed in XML"),
    (worksheet('<row r="1"><c r="A1" r="B1"><v>1</v></c></row>'), 'r="B1"', "attribute r appears twice in <c>"),
    (worksheet('<row r=1><c r="A1"><v>1</v></c></row>'), "1>", "the value of attribute r of <row> is not quoted"),
    (worksheet('<row r="1"><c r="A<1"><v>1</v></c></row>'), "<1", "'<' in the value of attribute r of <c>"),
    (worksheet() + "<worksheet/>", "<worksheet/>", "a second root element"),
    (worksheet() + "tail", "tail", "text after the root element"),
    ('<!DOCTYPE worksheet [<!ENTITY x "y">]>' + worksheet(), "<!DOCTYPE", "document type declarations are not allowed"),
    (" " + worksheet(), "<?xml", "an XML declaration may stand only at the start of the document"),
    (worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>a]]>b</t></is></c></row>'), "]]>",
     "']]>' is not allowed in text"),
    (worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>\uffff</t></is></c></row>'), "\uffff",
     "character U+FFFF is not allowed in XML"),
    (worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>&#X41;</t></is></c></row>'), "&#X41;",
     "a character reference must be digits closed by ';'"),
    # Past 16 attributes repeats are found through a set.
    (worksheet(after="<x " + " ".join(f'a{i}="1"' for i in range(20)) + ' a17="2"/>'), 'a17="2"',
     "attribute a17 appears twice in <x>"),
    (worksheet(after="<·x/>"), "·x", "'<' must begin a tag"),
    (worksheet(after="<? x?>"), " x?>", "a processing instruction needs a target"),
    (worksheet(after="<!-- a -- b -->"), "-- b", "'--' inside a comment"),
    (worksheet(after="<extLst><![CDATA[x"), "<![CDATA[", "a CDATA section is not closed"),
    # The root and 999 elements inside it are 1000 levels: the next one is refused.
    (DEEP, "<a></a>", "elements nested deeper than 1000 levels"),
    ("", None, "no root element"),
]


@pytest.mark.parametrize("text, marker, what", BAD_SHEETS)
def test_a_malformed_worksheet_fails_the_load_naming_the_part(tmp_path, text, marker, what):
    path = write_xlsx(tmp_path / "bad.xlsx", [("Good", worksheet()), ("Bad", text)])
    with raises_exactly(OSError, f"xl/worksheets/sheet2.xml: {fault(text, marker, what)}"):
        load_workbook(path)


def test_lines_and_columns_count_characters(tmp_path):
    text = worksheet('\n<row r="1">\n  <c r="A1" t="inlineStr"><is><t>äöü &x</t></is></c></row>')
    with raises_exactly(OSError, "xl/worksheets/sheet1.xml: malformed XML at line 3, column 38: "
                                 "'&' must begin a reference such as &amp;"):
        load_workbook(write_xlsx(tmp_path / "lines.xlsx", [("S", text)]))


@pytest.mark.parametrize(
    "part, text, marker, what",
    [
        ("xl/workbook.xml", f'<workbook xmlns="{MAIN_NS}"><sheets><sheet name="S" r:id="rId1"></sheets></workbook>',
         "</sheets>", "end tag </sheets> does not match <sheet>"),
        ("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id='rId1'", "<Relationship ",
         "the start tag of <Relationship> is not closed"),
        ("_rels/.rels", "<Relationships></Relationships><x/>", "<x/>", "a second root element"),
        ("xl/sharedStrings.xml", f'<sst xmlns="{MAIN_NS}"><si><t>a</si></sst>', "</si>", "end tag </si> does not match <t>"),
        ("xl/styles.xml", "<styleSheet><numFmts><numFmt formatCode='&'/></numFmts></styleSheet>", "&'",
         "'&' must begin a reference such as &amp;"),
    ],
)
def test_every_part_the_load_reads_must_be_well_formed(tmp_path, part, text, marker, what):
    entries = [(name, data) for name, data in xlsx_entries([("S", worksheet())], shared_strings=[], styles="<styleSheet/>")
               if name != part] + [(part, text)]
    with raises_exactly(OSError, f"{part}: {fault(text, marker, what)}"):
        load_workbook(write_zip(tmp_path / "part.xlsx", entries))


def test_well_formed_oddities_and_parts_never_read_load(tmp_path):
    """A byte order mark, comments, instructions, CDATA, character references, single quotes and blanks
    inside tags are XML; a malformed part that the load does not read (a picture's, a sheet's relationships
    when it names no table) costs nothing."""
    text = worksheet(
        "<!-- rows --><?pi data?><row r = '1' ><c r='A1' t=\"inlineStr\"><is><t><![CDATA[<x> & y]]>&#x41;&#66;"
        "&lt;&quot;&apos;&gt;</t></is></c ></row >",
        after="<extLst><ext><données été='1'/><?xml-stylesheet x?></ext></extLst>",
    ).replace("<?xml", "\ufeff<?xml") + "<!-- end -->\n"
    extra = [("xl/media/broken.xml", "<x"), ("xl/worksheets/_rels/sheet1.xml.rels", "<Relationships"),
             ("docProps/app.xml", "<Properties>")]
    vm = load_workbook(write_xlsx(tmp_path / "odd.xlsx", [("S", text)], extra=extra))
    assert vm.get_cell(1, 1) == "<x> & yAB<\"'>"


@pytest.mark.parametrize(
    "sheet_data, message",
    [
        ('<row r="1"><c r="XFE1"><v>1</v></c></row>', "cell column beyond the last column (16384): XFE1"),
        ('<row r="1"><c r="XFD1"/><c><v>1</v></c></row>', "cell column beyond the last column (16384): XFE1"),
        ('<row r="1048576"><c r="A1048577"><v>1</v></c></row>', "cell row beyond the last row (1048576): A1048577"),
        ('<row r="1048577"/>', "row number beyond the last row (1048576): 1048577"),
        ('<row r="1048576"/><row><c><v>1</v></c></row>', "row number beyond the last row (1048576): 1048577"),
        ('<row r="0"><c><v>1</v></c></row>', "invalid row number: 0"),
        ('<row r="4294967296"><c><v>1</v></c></row>', "invalid row number: 4294967296"),
        ('<row r="x"/>', "invalid row number: x"),
        ('<row r="1"><c r="A0"><v>1</v></c></row>', "invalid cell reference: A0"),
        ('<row r="1"><c r="A4294967296"><v>1</v></c></row>', "invalid cell reference: A4294967296"),
        ('<row r="1"><c r="1A"><v>1</v></c></row>', "invalid cell reference: 1A"),
        ('<row r="1"><c r=""><v>1</v></c></row>', "invalid cell reference: "),
        ("<c><v>1</v></c>", "<c> is not a child of <row>"),
    ],
)
def test_places_off_the_grid_fail_the_load_naming_the_cell(tmp_path, sheet_data, message):
    path = write_xlsx(tmp_path / "grid.xlsx", [("S", worksheet(sheet_data))])
    with raises_exactly(OSError, f"xl/worksheets/sheet1.xml: {message}"):
        load_workbook(path)


def test_the_corners_of_the_grid_load_and_save(tmp_path):
    data = '<row r="1"><c r="XFD1"><v>1</v></c></row><row r="1048576"><c r="A1048576"><v>2</v></c><c><v>3</v></c></row>'
    vm = load_workbook(write_xlsx(tmp_path / "corners.xlsx", [("S", worksheet(data))]))
    expected = {(1, 16384): 1, (1048576, 1): 2, (1048576, 2): 3}
    assert vm.cells() == expected
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert load_workbook(out).cells() == expected


@pytest.mark.parametrize(
    "before, after, element",
    [
        ('<c r="A1"><v>9</v></c>', "", "c"),
        ("", '<extLst><ext><row r="2" hidden="1"/></ext></extLst>', "row"),
    ],
)
def test_rows_and_cells_outside_sheet_data_fail_the_load(tmp_path, before, after, element):
    # A save would write the cells into sheetData and carry the stray element along as well.
    text = worksheet('<row r="1"><c r="A1"><v>1</v></c></row>', before=before, after=after)
    with raises_exactly(OSError, f"xl/worksheets/sheet1.xml: <{element}> stands outside <sheetData>"):
        load_workbook(write_xlsx(tmp_path / "stray.xlsx", [("S", text)]))


@pytest.mark.parametrize("rows", [1, 25_000], ids=["small part", "large part"])
def test_a_malformed_part_is_reported_before_what_its_parse_found(tmp_path, rows):
    # The stray cell would fail the worksheet's parse; the broken end tag is the fault reported, whether the
    # part is checked before its parse or (one over a megabyte) beside it.
    data = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(1, rows + 1))
    text = worksheet(data, before='<c r="A1"><v>1</v></c>').replace("</sheetData>", "</sheetdata>")
    assert (len(text) > 1 << 20) == (rows > 1)
    message = fault(text, "</sheetdata>", "end tag </sheetdata> does not match <sheetData>")
    with raises_exactly(OSError, f"xl/worksheets/sheet1.xml: {message}"):
        load_workbook(write_xlsx(tmp_path / "both.xlsx", [("S", text)]))


def test_a_large_part_loads_whole_across_the_pieces_it_inflates_in(tmp_path):
    # A part over a megabyte is parsed while it inflates: comments, CDATA, multi-byte characters and a text
    # longer than a piece must come out as they do from a part read whole.
    rows = 20_000
    long_text = "é€" * 150_000
    data = "".join(
        f'<row r="{r}"><!-- <c r="A{r}"><v>0</v></c> --><c r="A{r}"><v>{r}</v></c>'
        f'<c r="B{r}" t="inlineStr"><is><t><![CDATA[x<{r}>]]>ä😀</t></is></c>'
        f'<c r="C{r}"><f>A{r}*2</f><v>{2 * r}</v></c></row>'
        for r in range(1, rows + 1)
    )
    data += f'<row r="{rows + 1}"><c r="A{rows + 1}" t="inlineStr"><is><t>{long_text}</t></is></c></row>'
    text = worksheet(data, before='<dimension ref="A1"/>')
    assert len(text) > 1 << 20
    vm = load_workbook(write_xlsx(tmp_path / "large.xlsx", [("S", text)]))
    assert vm.max_row() == rows + 1
    assert [tuple(row) for row in vm.iter_rows()][:rows] == [(r, f"x<{r}>ä😀", 2 * r) for r in range(1, rows + 1)]
    assert vm.get_cell(rows + 1, 1) == long_text


@pytest.mark.parametrize("rows", [1, 25_000], ids=["small part", "large part"])
def test_a_damaged_part_fails_before_text_that_is_not_utf8(tmp_path, rows):
    data = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(1, rows + 1))
    text = worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>\udcff</t></is></c></row>' + data)
    raw = text.encode("utf-8", "surrogateescape")
    path = tmp_path / "damaged.xlsx"
    write_zip(path, [(n, raw if n == "xl/worksheets/sheet1.xml" else t) for n, t in xlsx_entries([("S", "")])],
              compression=zipfile.ZIP_STORED)
    with raises_exactly(OSError, "xl/worksheets/sheet1.xml: stream did not contain valid UTF-8"):
        load_workbook(str(path))
    packed = bytearray(path.read_bytes())
    at = packed.rindex(b"<v>1</v>")
    packed[at + 3] = ord("9")  # the stored bytes no longer match their checksum
    path.write_bytes(bytes(packed))
    with pytest.raises(OSError, match=r"^xl/worksheets/sheet1\.xml: invalid Zip archive"):
        load_workbook(str(path))
