#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into fuzz/corpus/<harness>/ from the test suite's own
material: formulas and macros taken from the Python tests' source, small packages built with openpyxl and
with the tests' hand-laid part helpers, and the XML parts of those packages. Packages are written with
stored (uncompressed) entries, so that the load harness's mutator can edit their XML. Deterministic:
running it twice gives the same files. Usage: fuzz/make_seeds.py [--clean]"""
import ast
import hashlib
import io
import pathlib
import re
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = ROOT / "tests" / "python"
CORPUS = ROOT / "fuzz" / "corpus"
sys.path.insert(0, str(TESTS))

from package_files import ods_content, worksheet, xlsx_entries  # noqa: E402

FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def put(harness, data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    folder = CORPUS / harness
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def stored_zip(entries):
    """A package of stored entries, in order, with fixed timestamps."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name, FIXED_TIME), data)
    return out.getvalue()


def restored(package):
    """The same package with every entry stored, in the same order, less the theme and document
    properties, which no reader of ours opens (they would only make the corpus large)."""
    with zipfile.ZipFile(io.BytesIO(package)) as archive:
        return stored_zip([(info.filename, archive.read(info)) for info in archive.infolist()
                           if not info.filename.startswith(("xl/theme/", "docProps/"))])


def string_constants(paths):
    for path in paths:
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                yield node.value


# --- formulas ---------------------------------------------------------------------------------------

def formula_seeds():
    sources = sorted(TESTS.glob("test_functions_*.py")) + [TESTS / "test_formulas.py", TESTS / "test_formula_results.py",
                                                          TESTS / "test_structure.py"]
    # Formulas that build or walk a million cells on purpose would only slow every run down.
    formulas = sorted({s for s in string_constants(p for p in sources if p.exists())
                       if s.startswith("=") and len(s) < 300 and "\n" not in s and not re.search(r"\d{5,}", s)})
    # Three formulas a file: later ones may read the cells the earlier ones fill (H1, H2, ...).
    for i in range(0, len(formulas), 3):
        put("formula", "\n".join(formulas[i:i + 3]))
    # The database functions over the fixed sheet's block (A1:D6) and criteria (F1:G2).
    for name in ("DSUM", "DAVERAGE", "DCOUNT", "DCOUNTA", "DGET", "DMAX", "DMIN", "DPRODUCT", "DSTDEV", "DVAR"):
        put("formula", f"={name}(A1:D6,\"Age\",F1:G2)\n={name}(A1:D6,3,F1:F2)\n"
                       f"={name}(A1:D1048576,B1,A1:XFD1048576)")


# --- VBA --------------------------------------------------------------------------------------------

def vba_seeds():
    sources = sorted(TESTS.glob("test_vba_*.py"))
    modules, bodies = set(), set()
    for text in string_constants(sources):
        lower = text.lower()
        if "end sub" in lower or "end function" in lower:
            modules.add(text)
        elif 2 < len(text) < 400 and any(k in text for k in (" = ", "Range(", "Cells(", "Dim ", "For ", "If ", "Call ")):
            bodies.add(text)
    for module in sorted(modules):
        if len(module) < 6000:
            put("vba_run", module)
            put("vba_parse", module)
    bodies = sorted(bodies)
    for i in range(0, len(bodies), 4):
        module = "Sub Main()\n" + "\n".join(bodies[i:i + 4]) + "\nEnd Sub\n"
        put("vba_run", module)
        put("vba_parse", module)
    # A text doubled until something stops it: the run harness's memory cap, long before the text limit.
    put("vba_run", 'Sub Grow()\nDim t As String\nt = "ab"\nDo\nt = t & t\nLoop\nEnd Sub\n')


# --- packages ---------------------------------------------------------------------------------------

def openpyxl_books():
    import openpyxl
    from openpyxl.styles import Alignment, Font, PatternFill
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.table import Table
    from openpyxl.workbook.defined_name import DefinedName

    books = []

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Values"
    for row in ([1, 2.5, "text", True, None], ["=A1+B1", "=SUM(A1:B1)", "=A1&C1", "=IF(D1,1,0)", "=1/0"]):
        ws.append(row)
    ws["A3"].number_format = "yyyy-mm-dd"
    ws["A3"] = 45000
    books.append(wb)

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Formatted"
    ws["A1"] = "bold"
    ws["A1"].font = Font(bold=True, color="FF0000")
    ws["B2"].fill = PatternFill("solid", fgColor="00FF00")
    ws["C3"].alignment = Alignment(horizontal="center", wrap_text=True)
    ws.merge_cells("A5:C6")
    ws.column_dimensions["B"].width = 30
    ws.row_dimensions[2].height = 40
    ws.row_dimensions[4].hidden = True
    second = wb.create_sheet("Second sheet")
    second["A1"] = "='Formatted'!A1"
    second.sheet_state = "hidden"
    wb.defined_names["Total"] = DefinedName("Total", attr_text="Formatted!$A$1:$C$3")
    books.append(wb)

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Name", "Age", "Score"])
    for row in (["ann", 30, 1.5], ["bob", 25, 2], ["cy", 41, 3]):
        ws.append(row)
    ws.add_table(Table(displayName="People", ref="A1:C4"))
    validation = DataValidation(type="list", formula1='"a,b,c"', allow_blank=True)
    ws.add_data_validation(validation)
    validation.add("E1:E5")
    books.append(wb)

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["k", "v"])
    for i in range(6):
        ws.append([f"k{i}", i])
    ws.auto_filter.ref = "A1:B7"
    ws["D1"] = "=SUMIF(A:A,\"k*\",B:B)"
    ws.freeze_panes = "A2"
    books.append(wb)

    out = []
    for wb in books:
        buffer = io.BytesIO()
        wb.save(buffer)
        out.append(restored(buffer.getvalue()))
    return out


def hand_laid_books():
    shared = worksheet(
        '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>2</v></c></row>'
        '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/></c></row>'
        '<row r="3"><c r="A3" t="s"><v>0</v></c><c r="B3"><f t="shared" si="0"/></c></row>'
    )
    kinds = worksheet(
        '<row r="1"><c r="A1" t="inlineStr"><is><t>inline &amp; text</t></is></c><c r="B1" t="b"><v>1</v></c>'
        '<c r="C1" t="e"><v>#N/A</v></c><c r="D1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>'
        '<c r="E1" t="d"><v>2024-02-29T12:00:00</v></c></row>'
        '<row r="3" ht="30" customHeight="1"><c r="A3" s="0"><v>1E+300</v></c></row>',
        before='<dimension ref="A1:E3"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
               '<cols><col min="1" max="3" width="12" customWidth="1"/></cols>',
        after='<mergeCells count="1"><mergeCell ref="A5:B6"/></mergeCells>',
    )
    xlsx = [
        stored_zip(xlsx_entries([("Shared", shared)], shared_strings=["<t>s0</t>"])),
        stored_zip(xlsx_entries([("Kinds", kinds), ("Empty", worksheet()), ("Hidden", worksheet(), 'state="hidden"')])),
    ]
    ns = 'office:value-type'
    tables = [
        '<table:table table:name="Values"><table:table-row>'
        f'<table:table-cell {ns}="float" office:value="1.5"/>'
        f'<table:table-cell {ns}="string"><text:p>text</text:p></table:table-cell>'
        f'<table:table-cell {ns}="boolean" office:boolean-value="true"/>'
        f'<table:table-cell {ns}="date" office:date-value="2024-02-29"/>'
        f'<table:table-cell {ns}="percentage" office:value="0.25"/>'
        f'<table:table-cell table:formula="of:=[.A1]*2" {ns}="float" office:value="3"/>'
        '</table:table-row></table:table>',
        '<table:table table:name="Repeats"><table:table-row table:number-rows-repeated="3">'
        f'<table:table-cell {ns}="float" office:value="7" table:number-columns-repeated="4"/>'
        '</table:table-row><table:table-row>'
        '<table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="2"'
        f' {ns}="string"><text:p>merged</text:p></table:table-cell>'
        '</table:table-row></table:table>'
        '<table:table table:name="Second"><table:table-row><table:table-cell/></table:table-row></table:table>',
    ]
    ods = [stored_zip([("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
                       ("content.xml", ods_content(t))]) for t in tables]
    return xlsx, ods


def package_seeds():
    xlsx, ods = hand_laid_books()
    packages = openpyxl_books() + xlsx + ods
    for package in packages:
        put("load", package)
        with zipfile.ZipFile(io.BytesIO(package)) as archive:
            for info in archive.infolist():
                if info.filename.endswith((".xml", ".rels")) and info.file_size < 20000:
                    put("xml", archive.read(info))
    for text in (
        '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "v">]><a b="&lt;&#x41;&#65;&e;"><![CDATA[<raw>]]><!-- c --></a>',
        "<a:b xmlns:a='u' a:c='1' d = \"2\"><e/><f>t&amp;t</f></a:b>",
        '<?pi x?><r><c r="A1" t="s"><v>0</v></c><c r="B1"><f>SUM(A1)</f></c></r>',
    ):
        put("xml", text)


def main():
    if "--clean" in sys.argv:
        for harness in ("xml", "load", "formula", "vba_parse", "vba_run"):
            for path in (CORPUS / harness).glob("*"):
                path.unlink()
    formula_seeds()
    vba_seeds()
    package_seeds()
    for harness in sorted(p.name for p in CORPUS.iterdir()):
        files = list((CORPUS / harness).iterdir())
        print(f"{harness}: {len(files)} files, {sum(f.stat().st_size for f in files)} bytes")


if __name__ == "__main__":
    main()
