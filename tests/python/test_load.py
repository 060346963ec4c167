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
from package_files import worksheet, write_xlsx, write_zip, xlsx_entries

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
    with pytest.warns(RuntimeWarning, match="skipped 1 formula .*: D1$"):
        vm.recalculate()
    assert vm.get_range("B1:C3") == [[11, 111], [21, None], [31, None]]
    # The master of the second group is outside what the formula parser reads: its dependent keeps its value.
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
    load_workbook(path, on_msgbox="Error").run(macro, "Main")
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

RECORDS = worksheet(
    '<row r="1" customHeight="1" ht="25.5"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="2"><v>1.5</v></c>'
    '<c r="C1" s="3"><v>7</v></c><c r="D1" s="4"/><c r="E1" s="0"><v>1</v></c></row>'
    '<row r="2" hidden="1"/><row r="3" hidden="1"/><row r="4" ht="99"/><row r="6" hidden="1"/>',
    before='<cols><col min="2" max="3" width="12.5" customWidth="1" hidden="1"/>'
    '<col min="16380" max="4294967295" hidden="1"/><col min="5" max="5" width="8"/></cols>',
    after='<mergeCells count="3"><mergeCell ref="A8:B9"/><mergeCell ref="D8"/><mergeCell ref="C11:A10"/></mergeCells>',
)


@needs("merged_cells", "row_height", "column_width", "hidden_rows", "hidden_columns")
def test_sheet_records(tmp_path):
    vm = load_workbook(write_xlsx(tmp_path / "r.xlsx", [("R", RECORDS)], styles=STYLES))
    assert vm.merged_cells() == ["A8:B9", "C11:A10"]
    assert vm.hidden_rows() == [2, 3, 6]
    # A column run reaching past the grid is clipped to it.
    assert vm.hidden_columns() == [2, 3, 16380, 16381, 16382, 16383, 16384]
    assert vm.row_height(1) == 25.5 and vm.row_height(4) is None
    assert vm.column_width(3) == 12.5 and vm.column_width(5) is None


@needs("get_cell_number_format")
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
    with raises_exactly(OSError, "embedded null byte"):
        load_workbook(str(real) + "\0.bak.xlsx")


def test_argument_types():
    with raises_exactly(TypeError, "'int' object is not an instance of 'str'"):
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
