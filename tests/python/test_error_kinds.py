"""Every error value Excel has stays itself: loaded from t="e" cells, read by formulas, saved to .xlsx and .ods
and streamed, and read back by openpyxl."""
import html
import re
import zipfile

import pytest

import vantrel
from vantrel import ExcelError, Vm, load_workbook
from package_files import sheet_part, worksheet, write_xlsx

openpyxl = pytest.importorskip("openpyxl")

# Each error text with the number ERROR.TYPE gives it (#BUSY! has none: #N/A).
KINDS = [
    ("#NULL!", 1), ("#DIV/0!", 2), ("#VALUE!", 3), ("#REF!", 4), ("#NAME?", 5), ("#NUM!", 6), ("#N/A", 7),
    ("#GETTING_DATA", 8), ("#SPILL!", 9), ("#CONNECT!", 10), ("#BLOCKED!", 11), ("#UNKNOWN!", 12),
    ("#FIELD!", 13), ("#CALC!", 14), ("#BUSY!", ExcelError("#N/A")),
]
CODES = [code for code, _ in KINDS]


@pytest.fixture
def loaded(tmp_path):
    """A file with each error in A1:A15 as Excel stores it, and a formula over each in B1:B15 whose cached
    value is the error (IMAGE is a function the engine lacks, so the cell keeps it)."""
    rows = "".join(
        f'<row r="{r}"><c r="A{r}" t="e"><v>{code}</v></c>'
        f'<c r="B{r}" t="e"><f>IMAGE("x{r}")</f><v>{code}</v></c></row>'
        for r, code in enumerate(CODES, start=1)
    )
    return write_xlsx(tmp_path / "errors.xlsx", [("Errors", worksheet(rows))])


def test_loaded_errors_stay_themselves_through_recalculation_and_save(loaded, tmp_path):
    vm = load_workbook(loaded)
    vm.set_cell_formula_batch({(r, 3): f"=ERROR.TYPE(A{r})" for r in range(1, 16)})
    vm.set_cell_formula_batch({(r, 4): f"=IF(ISERROR(B{r}),ERROR.TYPE(B{r}),0)" for r in range(1, 16)})
    with pytest.warns(RuntimeWarning, match="IMAGE"):
        vm.recalculate()
    for r, (code, number) in enumerate(KINDS, start=1):
        assert vm.get_range(f"A{r}:D{r}") == [[ExcelError(code), ExcelError(code), number, number]]

    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    xml = html.unescape(sheet_part(out))
    for r, code in enumerate(CODES, start=1):
        assert re.search(f'<c r="A{r}"[^>]* t="e"[^>]*><v>{re.escape(code)}</v></c>', xml)
        assert re.search(f'<c r="B{r}"[^>]* t="e"[^>]*><f>IMAGE\\("x{r}"\\)</f><v>{re.escape(code)}</v></c>', xml)
    sheet = openpyxl.load_workbook(out)["Errors"]
    assert [(sheet.cell(r, 1).data_type, sheet.cell(r, 1).value) for r in range(1, 16)] == [("e", c) for c in CODES]
    assert load_workbook(out).get_range("A1:B15") == [[ExcelError(c), ExcelError(c)] for c in CODES]


def test_errors_set_from_python_reach_every_file_form(tmp_path):
    vm = Vm()
    vm.set_range("A1:A15", [[ExcelError(code.lower())] for code in CODES])
    expected = [[ExcelError(code)] for code in CODES]
    ods = str(tmp_path / "out.ods")
    vm.save_workbook(ods)
    assert load_workbook(ods).get_range("A1:A15") == expected

    streamed = str(tmp_path / "streamed.xlsx")
    with vantrel.create_stream(streamed) as out:
        for row in expected:
            out.append(row)
    with vantrel.open_stream(streamed) as rows:
        assert [list(values) for values in rows] == expected
    with zipfile.ZipFile(streamed) as archive:
        names = [n for n in archive.namelist() if n.startswith("xl/worksheets/")]
        xml = archive.read(names[0]).decode()
    assert all(f"<v>{code}</v>" in xml for code in CODES)
    sheet = openpyxl.load_workbook(streamed).active
    assert [sheet.cell(r, 1).value for r in range(1, 16)] == CODES


@pytest.mark.parametrize("code", CODES)
def test_formulas_inspect_each_kind(code):
    vm = Vm()
    vm.set_cell(1, 1, ExcelError(code))
    vm.set_cell_formula_batch({
        (1, 2): "=ISERROR(A1)", (1, 3): "=ISERR(A1)", (1, 4): "=ISNA(A1)", (1, 5): '=IFERROR(A1,"caught")',
        (1, 6): "=A1+1", (1, 7): f'=COUNTIF(A1,"{code}")',
    })
    assert vm.get_range("B1:G1") == [[True, code != "#N/A", code == "#N/A", "caught", ExcelError(code), 1]]
