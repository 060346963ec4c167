"""Vm.save_workbook to .ods: the three entries, the cell elements, and runs of empty cells and rows."""
import datetime
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
import pytest

from package_files import write_ods
from vantrel import ExcelError, Vm, load_workbook

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
T = "{%s}" % NS["table"]
O = "{%s}" % NS["office"]


def paragraph_text(p):
    """The text of a text:p, with spaces, tabs and line breaks expanded as ODF readers do."""
    out = [p.text or ""]
    for child in p:
        tag = child.tag.split("}")[1]
        out.append({"s": " " * int(child.get("{%s}c" % NS["text"], "1")), "tab": "\t", "line-break": "\n"}[tag])
        out.append(child.tail or "")
    return "".join(out)


def read_tables(path):
    """{table name: ({(row, col): (value type, value, text)}, rows)} from content.xml, repeats expanded."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    tables = {}
    for table in root.iter(T + "table"):
        cells, row = {}, 0
        for tr in table.iter(T + "table-row"):
            repeat_rows = int(tr.get(T + "number-rows-repeated", "1"))
            col = 0
            for tc in tr.iter(T + "table-cell"):
                repeat = int(tc.get(T + "number-columns-repeated", "1"))
                kind = tc.get(O + "value-type")
                if kind is not None:
                    value = (tc.get(O + "value") or tc.get(O + "boolean-value") or tc.get(O + "date-value")
                             or tc.get(O + "time-value"))
                    text = "\n".join(paragraph_text(p) for p in tc.findall("text:p", NS))
                    for r in range(repeat_rows):
                        for c in range(repeat):
                            cells[(row + r + 1, col + c + 1)] = (kind, value, text)
                col += repeat
            row += repeat_rows
        tables[table.get(T + "name")] = (cells, row)
    return tables


@pytest.mark.parametrize("name", ["book.ods", "Book.ODS", "b.Ods"])
def test_entries(tmp_path, name):
    path = str(tmp_path / name)
    Vm().save_workbook(path)
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == ["mimetype", "META-INF/manifest.xml", "content.xml"]
        assert infos[0].compress_type == zipfile.ZIP_STORED and infos[0].header_offset == 0
        assert z.read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet"
        assert [i.compress_type for i in infos[1:]] == [zipfile.ZIP_DEFLATED] * 2
        assert len(z.read("META-INF/manifest.xml")) == 398
        assert all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in infos)
    assert read_tables(path) == {"sheet1": ({}, 0)}


def test_values_and_sheets(tmp_path):
    vm = Vm()
    vm.set_range("A1:F1", [[-5, 2.5, 3.0, True, ExcelError("#N/A"), "a<b & 'c'"]])
    vm.set_range("A2:C2", [[ExcelError("#NUM!"), 1e20, 1e-7]])
    vm.set_cell(3, 2, "  lead\ttab\nline  two\x01\rcr  ")
    vm.set_cell_formula(4, 1, "=A1*2")
    vm.set_sheet("Zeta")
    vm.set_sheet("alpha")
    vm.set_cell(2, 2, False)
    path = str(tmp_path / "book.ods")
    vm.save_workbook(path)
    tables = read_tables(path)
    assert list(tables) == ["sheet1", "Zeta", "alpha"]
    cells, rows = tables["sheet1"]
    assert rows == 4
    assert cells == {
        (1, 1): ("float", "-5", "-5"), (1, 2): ("float", "2.5", "2.5"), (1, 3): ("float", "3", "3"),
        (1, 4): ("boolean", "true", "TRUE"), (1, 5): ("string", None, "#N/A"),
        (1, 6): ("string", None, "a<b & 'c'"),
        (2, 1): ("string", None, "#NUM!"), (2, 2): ("float", "1" + "0" * 20, "1" + "0" * 20),
        (2, 3): ("float", "0.0000001", "0.0000001"),
        (3, 2): ("string", None, "  lead\ttab\nline  twocr  "),
        (4, 1): ("float", "-10", "-10"),
    }
    assert tables["alpha"] == ({(2, 2): ("boolean", "false", "FALSE")}, 2)
    assert tables["Zeta"] == ({}, 0)


def test_dates_are_dates_and_load_back_as_from_an_xlsx(tmp_path):
    vm = Vm()
    vm.set_range("A1:F1", [[datetime.date(2024, 3, 5), datetime.datetime(2024, 3, 5, 18, 0, 0, 500000),
                            datetime.date(1899, 12, 31), datetime.date(1900, 2, 28), 45356, 45356.75]])
    vm.set_cell_formula(2, 1, "=DATE(2024,2,29)")
    vm.set_cell_formula(2, 2, "=A1+0.25")
    path = str(tmp_path / "dates.ods")
    vm.save_workbook(path)
    cells, _ = read_tables(path)["sheet1"]
    assert cells == {
        (1, 1): ("date", "2024-03-05", "3/5/2024"), (1, 2): ("date", "2024-03-05T18:00:00.5", "3/5/2024 18:00"),
        (1, 3): ("date", "1899-12-31", "12/31/1899"), (1, 4): ("date", "1900-02-28", "2/28/1900"),
        (1, 5): ("float", "45356", "45356"), (1, 6): ("float", "45356.75", "45356.75"),
        (2, 1): ("date", "2024-02-29", "2/29/2024"), (2, 2): ("float", "45356.25", "45356.25"),
    }
    # The dates come back as dates, a date with a time as its number, as an ISO date of an .xlsx does.
    values = load_workbook(path).get_range("A1:F1")[0]
    assert values == [datetime.date(2024, 3, 5), vm.get_cell(1, 2), datetime.date(1899, 12, 31),
                      datetime.date(1900, 2, 28), 45356, 45356.75]
    # Saved again from the .ods, each keeps its look.
    again = str(tmp_path / "again.ods")
    load_workbook(path).save_workbook(again)
    assert read_tables(again)["sheet1"][0] == cells


# A date and time or a time is written to the millisecond, without the noise of its double's last bits.
@pytest.mark.parametrize(
    "value, shown",
    [
        (datetime.datetime(2024, 4, 2, 9, 30), ("date", "2024-04-02T09:30:00", "4/2/2024 9:30")),
        # A serial this large keeps its time to some 40 microseconds only.
        (datetime.datetime(9998, 9, 22, 0, 7), ("date", "9998-09-22T00:07:00", "9/22/9998 0:07")),
        (datetime.datetime(2024, 4, 2, 23, 59, 59, 999600), ("date", "2024-04-03T00:00:00", "4/3/2024 0:00")),
        (datetime.datetime(2024, 4, 2, 9, 30, 0, 123456), ("date", "2024-04-02T09:30:00.123", "4/2/2024 9:30")),
        (datetime.time(9, 30, 0, 250000), ("time", "PT09H30M00.25S", "9:30:00")),
        (datetime.timedelta(days=3, hours=1, microseconds=400), ("time", "PT73H00M00S", "73:00:00")),
    ],
)
def test_times_are_written_to_the_millisecond(tmp_path, value, shown):
    vm = Vm()
    vm.set_cell(1, 1, value)
    path = str(tmp_path / "times.ods")
    vm.save_workbook(path)
    assert read_tables(path)["sheet1"][0] == {(1, 1): shown}


# Numbers loaded or set with a number format, the format's code, and the cell an .ods holds for them: a date
# or time format makes the number a date or a time (a duration, which keeps whole days), shown as the
# format shows it; a number outside the calendar stays a number.
FORMATTED = [
    (45293, "m/d/yyyy", ("date", "2024-01-02", "1/2/2024")),
    (45293.75, "yyyy-mm-dd h:mm", ("date", "2024-01-02T18:00:00", "1/2/2024 18:00")),
    (45293.5, "d mmm", ("date", "2024-01-02T12:00:00", "1/2/2024 12:00")),
    (45293, "mmm yy", ("date", "2024-01-02", "1/2/2024")),
    (0.75, "h:mm", ("time", "PT18H00M00S", "18:00:00")),
    (1.5, "[h]:mm:ss", ("time", "PT36H00M00S", "12:00:00")),
    (0.5 + 0.5 / 86400, "mm:ss.0", ("time", "PT12H00M00.5S", "12:00:00")),
    (-1, "m/d/yyyy", ("float", "-1", "-1")),
    # 29 February 1900, which the 1900 date system counts and a calendar lacks: as a date it would load
    # back as 1 March, a day later.
    (60, "m/d/yyyy", ("float", "60", "60")),
    (60.5, "m/d/yyyy h:mm", ("float", "60.5", "60.5")),
    (45293, "0.00", ("float", "45293", "45293")),
    (2.5, '"d "0', ("float", "2.5", "2.5")),
]


def test_numbers_with_a_date_or_time_format_are_saved_as_dates_and_times(tmp_path):
    source = str(tmp_path / "formats.xlsx")
    book = openpyxl.Workbook()
    for col, (value, code, _) in enumerate(FORMATTED, start=1):
        book.active.cell(1, col, value).number_format = code
    book.save(source)
    vm = load_workbook(source)
    # A format set on the Vm counts as a loaded one does.
    vm.set_cell(2, 1, 45000)
    vm.set_number_format("A2", "dd/mm/yyyy")
    path = str(tmp_path / "formats.ods")
    vm.save_workbook(path)
    cells, _ = read_tables(path)["Sheet"]
    assert [cells[(1, col)] for col in range(1, len(FORMATTED) + 1)] == [shown for _, _, shown in FORMATTED]
    assert cells[(2, 1)] == ("date", "2023-03-15", "3/15/2023")
    # Loaded back, each holds its number: a date alone as a date, the others as their serial.
    back = load_workbook(path).get_range(f"A1:{chr(64 + len(FORMATTED))}1")[0]
    loaded = [datetime.date(2024, 1, 2) if shown[1] == "2024-01-02" else value for value, _, shown in FORMATTED]
    assert back == [pytest.approx(value, rel=1e-15) if isinstance(value, float) else value for value in loaded]


def test_sparse_sheet_stays_small(tmp_path):
    vm = Vm()
    vm.set_cell(1048576, 16384, 1)
    vm.set_cell(1, 1, 2)
    path = str(tmp_path / "far.ods")
    vm.save_workbook(path)
    assert len(content_tables(path)) < 1000
    assert read_tables(path)["sheet1"] == ({(1, 1): ("float", "2", "2"), (1048576, 16384): ("float", "1", "1")}, 1048576)


def content_tables(path):
    with zipfile.ZipFile(path) as z:
        content = z.read("content.xml").decode()
    return content[content.index("<table:table "):content.rindex("</office:spreadsheet>")]


def test_runs_of_equal_cells_and_rows_are_written_repeated(tmp_path):
    vm = Vm()
    vm.set_range("A1:E3", [[1, 1, "a", "a", "a"]] * 3)
    vm.set_range("A4:E4", [[1, 2, 2, 2, 2]])
    vm.set_cell(6, 1, True)
    vm.set_cell(7, 1, True)
    path = str(tmp_path / "runs.ods")
    vm.save_workbook(path)
    one = '<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>'
    true = ('<table:table-cell table:style-name="cebool" office:value-type="boolean" office:boolean-value="true">'
            "<text:p>TRUE</text:p></table:table-cell>")
    assert content_tables(path) == (
        '<table:table table:name="sheet1">\n'
        '<table:table-row table:number-rows-repeated="3">'
        '<table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="1">'
        "<text:p>1</text:p></table:table-cell>"
        '<table:table-cell table:number-columns-repeated="3" office:value-type="string"><text:p>a</text:p>'
        "</table:table-cell></table:table-row>\n"
        f"<table:table-row>{one}"
        '<table:table-cell table:number-columns-repeated="4" office:value-type="float" office:value="2">'
        "<text:p>2</text:p></table:table-cell></table:table-row>\n"
        '<table:table-row><table:table-cell table:number-columns-repeated="5"/></table:table-row>\n'
        f'<table:table-row table:number-rows-repeated="2">{true}'
        '<table:table-cell table:number-columns-repeated="4"/></table:table-row>\n'
        "</table:table>\n"
    )
    assert load_workbook(path).cells() == vm.cells()


def test_sheet_of_repeated_rows_saves_small_and_loads_again(tmp_path):
    # 3,072 rows of 1,024 equal cells: 3,145,728 cells from a file of well under a kilobyte.
    cell = '<table:table-cell office:value-type="float" office:value="7" table:number-columns-repeated="1024"/>'
    rows = f'<table:table-row table:number-rows-repeated="3072">{cell}</table:table-row>'
    source = write_ods(tmp_path / "rows.ods", f'<table:table table:name="Big">{rows}</table:table>')
    vm = load_workbook(source)
    path = str(tmp_path / "saved.ods")
    vm.save_workbook(path)
    assert len(content_tables(path)) < 300
    again = load_workbook(path)
    assert again.get_range("A1:B2") == [[7, 7], [7, 7]]
    assert again.get_range("AMI3071:AMK3073") == [[7, 7, None], [7, 7, None], [None, None, None]]
