"""open_stream and StreamReader: choosing the sheet, the rows and their values, failures at the open and
during the iteration, the protocols, and the worker thread ending however the reader is left."""
import datetime
import inspect
import os
import time
import zipfile

import pytest

import vantrel
from package_files import MAIN_NS, WORKSHEET_TYPE, worksheet, write_xlsx, write_zip, xlsx_entries


def row(r, cells="", attributes=""):
    number = f' r="{r}"' if r is not None else ""
    return f"<row{number}{attributes}>{cells}</row>"


def stream(tmp_path, sheet_data, shared_strings=None, **options):
    """The items of a stream over a one-sheet package holding `sheet_data`."""
    path = write_xlsx(tmp_path / "s.xlsx", [("Data", worksheet(sheet_data))], shared_strings=shared_strings)
    return list(vantrel.open_stream(path, **options))


def drain(reader):
    """(rows before the failure, the failure's message or None)."""
    rows = []
    try:
        for item in reader:
            rows.append(item)
    except OSError as error:
        return rows, str(error)
    return rows, None


def thread_count():
    return len(os.listdir("/proc/self/task"))


def wait_for_threads(count, timeout=10.0):
    """The thread count once it is at most `count`, or after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while thread_count() > count and time.monotonic() < deadline:
        time.sleep(0.01)
    return thread_count()


def settled_thread_count():
    """The thread count once workers that earlier tests left behind have ended (it holds still for 0.2 s)."""
    count, still_since = thread_count(), time.monotonic()
    deadline = still_since + 10
    while time.monotonic() - still_since < 0.2 and time.monotonic() < deadline:
        time.sleep(0.01)
        if thread_count() != count:
            count, still_since = thread_count(), time.monotonic()
    return count


# --- choosing the sheet -------------------------------------------------------------------------------


@pytest.fixture
def two_sheets(tmp_path):
    return write_xlsx(
        tmp_path / "two.xlsx",
        [("Data", worksheet(row(1, '<c r="A1"><v>1</v></c>'))),
         ("Summary", worksheet(row(1, '<c r="A1"><v>2</v></c>'))),
         ("Ärger", worksheet(row(1, '<c r="A1"><v>3</v></c>')))],
    )


@pytest.mark.parametrize(
    "sheet, first",
    [(None, 1), ("Data", 1), ("SUMMARY", 2), ("summary", 2), ("ÄRGER", 3), ("Ärger", 3)],
)
def test_sheet_by_name_with_ascii_letters_caseless(two_sheets, sheet, first):
    assert list(vantrel.open_stream(two_sheets, sheet)) == [[first]]


@pytest.mark.parametrize("sheet", ["Nope", "äRGER", " Data", "Data "])
def test_unknown_sheet(two_sheets, sheet):
    with pytest.raises(ValueError) as error:
        vantrel.open_stream(two_sheets, sheet)
    assert error.value.args == (f"Sheet '{sheet}' not found",)


def test_workbook_without_sheets(tmp_path):
    path = write_xlsx(tmp_path / "none.xlsx", [])
    with pytest.raises(ValueError, match="^Workbook has no sheets$"):
        vantrel.open_stream(path)
    with pytest.raises(ValueError, match="^Sheet 'Data' not found$"):
        vantrel.open_stream(path, "Data")


def package_with_target(tmp_path, target, worksheet_entry="xl/worksheets/sheet1.xml", relationship_id="rId1"):
    entries = [
        (worksheet_entry, worksheet(row(1, '<c r="A1"><v>7</v></c>'))),
        ("xl/workbook.xml",
         f'<workbook xmlns="{MAIN_NS}" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
         '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        ("xl/_rels/workbook.xml.rels",
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         f'<Relationship Id="{relationship_id}" Type="{WORKSHEET_TYPE}" Target="{target}"/></Relationships>'),
    ]
    return write_zip(tmp_path / "t.xlsx", entries)


@pytest.mark.save_changes("relationship targets spelt oddly on purpose (//xl/...), which a save writes plainly")
@pytest.mark.parametrize(
    "target, entry",
    [
        ("/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"),
        ("//xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"),
        ("worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"),
        ("./worksheets//x/../sheet1.xml", "xl/worksheets/sheet1.xml"),
        ("../data/sheet.xml", "data/sheet.xml"),
    ],
)
def test_relationship_targets_resolve_to_entries(tmp_path, target, entry):
    assert list(vantrel.open_stream(package_with_target(tmp_path, target, entry))) == [[7]]


@pytest.mark.parametrize(
    "target, message",
    [
        ("../../x.xml", "worksheet relationship escapes ZIP root: ../../x.xml"),
        ("/..", "worksheet relationship escapes ZIP root: /.."),
        ("/", "worksheet relationship has an empty target: /"),
        ("/./", "worksheet relationship has an empty target: /./"),
    ],
)
def test_relationship_targets_refused(tmp_path, target, message):
    with pytest.raises(OSError) as error:
        vantrel.open_stream(package_with_target(tmp_path, target))
    assert str(error.value) == message


def test_missing_relationship(tmp_path):
    with pytest.raises(OSError, match="^worksheet relationship is missing for Data$"):
        vantrel.open_stream(package_with_target(tmp_path, "worksheets/sheet1.xml", relationship_id="rId9"))


def test_missing_worksheet_entry_fails_the_first_step(tmp_path):
    reader = vantrel.open_stream(package_with_target(tmp_path, "worksheets/other.xml"))
    with pytest.raises(OSError, match="^xl/worksheets/other.xml: specified file not found in archive$"):
        next(reader)
    with pytest.raises(StopIteration):
        next(reader)


def test_files_that_are_no_package(tmp_path):
    with pytest.raises(OSError, match="^No such file or directory$"):
        vantrel.open_stream(str(tmp_path / "missing.xlsx"))
    text = tmp_path / "text.xlsx"
    text.write_text("not an archive")
    with pytest.raises(OSError, match="^invalid Zip archive: "):
        vantrel.open_stream(str(text))


def test_an_ods_is_loaded_not_streamed(tmp_path):
    """create_stream writes an .ods; open_stream names the format it reads rather than fail on the archive."""
    path = tmp_path / "rows.ODS"
    with vantrel.create_stream(str(path)) as writer:
        writer.append([1, "a"])
        writer.append([2, "b"])
    with pytest.raises(ValueError) as error:
        vantrel.open_stream(str(path))
    assert str(error.value) == "open_stream reads .xlsx and .xlsm; load an .ods with load_workbook"
    assert vantrel.load_workbook(str(path)).get_range("A1:B2") == [[1, "a"], [2, "b"]]


def incompressible_rows(count):
    return "".join(row(i, f'<c r="A{i}" t="inlineStr"><is><t>{os.urandom(40).hex()}</t></is></c>')
                   for i in range(1, count + 1))


def test_streamed_sheet_is_exempt_from_the_size_limits_but_no_other_part(tmp_path):
    entries = xlsx_entries([("Data", worksheet(incompressible_rows(8000)))],
                           extra=[("xl/media/blob.bin", os.urandom(400_000))])
    big_sheet = write_zip(tmp_path / "sheet.xlsx", entries, declared_sizes={"xl/worksheets/sheet1.xml": 300_000_000})
    assert sum(1 for _ in vantrel.open_stream(big_sheet)) == 8000
    big_part = write_zip(tmp_path / "part.xlsx", entries, declared_sizes={"xl/media/blob.bin": 300_000_000})
    with pytest.raises(OSError) as error:
        vantrel.open_stream(big_part)
    assert str(error.value) == "ZIP entry is too large: xl/media/blob.bin (300000000 bytes; maximum is 268435456)"


def test_streamed_sheet_keeps_the_ratio_limit_on_the_bytes_inflated(tmp_path):
    # Headers declaring a harmless size over a part that inflates beyond 1000 times its compressed size.
    padding = " " * 30_000_000
    entries = xlsx_entries([("Data", worksheet(row(1, '<c r="A1"><v>1</v></c>') + padding))])
    path = write_zip(tmp_path / "bomb.xlsx", entries, declared_sizes={"xl/worksheets/sheet1.xml": 1000})
    rows, message = drain(vantrel.open_stream(path))
    assert rows == [[1]]
    assert message.startswith("ZIP entry has an excessive compression ratio: xl/worksheets/sheet1.xml (")
    assert message.endswith(":1; maximum is 1000:1)")


def test_other_limits_fail_the_open(tmp_path):
    entries = xlsx_entries([("Data", worksheet())], extra=[(f"x/{i}", "") for i in range(10_000)])
    with pytest.raises(OSError, match=r"^ZIP archive has too many entries \(10003; maximum is 10000\)$"):
        vantrel.open_stream(write_zip(tmp_path / "many.xlsx", entries, compression=zipfile.ZIP_STORED))


# --- rows and values ----------------------------------------------------------------------------------


def test_rows_gaps_and_numbers(tmp_path):
    data = row(1, '<c r="A1"><v>5</v></c><c r="C1" t="s"><v>0</v></c>') + row(3, '<c r="B3"><v>2.5</v></c>')
    assert stream(tmp_path, data, shared_strings=["<t>x</t>"]) == [[5, None, "x"], [None, 2.5]]
    assert stream(tmp_path, data, shared_strings=["<t>x</t>"], include_row_numbers=True) == [
        (1, [5, None, "x"]), (3, [None, 2.5])]


@pytest.mark.save_changes("cells spelt oddly on purpose (no number, no error, an empty boolean), which a save "
                          "writes as the load reads them")
@pytest.mark.parametrize(
    "cell, value",
    [
        ('<c r="A1"><v>42</v></c>', 42),
        ('<c r="A1"><v>1e3</v></c>', 1000),
        ('<c r="A1"><v>-0.125</v></c>', -0.125),
        ('<c r="A1"><v> 7 </v></c>', 7),
        ('<c r="A1"><v>9223372036854775808</v></c>', 9223372036854775807),
        ('<c r="A1" t="n"><v>3</v></c>', 3),
        ('<c r="A1" t="b"><v>1</v></c>', True),
        ('<c r="A1" t="b"><v>0</v></c>', False),
        ('<c r="A1" t="b"><v></v></c>', False),
        ('<c r="A1" t="e"><v>#N/A</v></c>', vantrel.ExcelError("#N/A")),
        ('<c r="A1" t="e"><v>#DIV/0!</v></c>', vantrel.ExcelError("#DIV/0!")),
        ('<c r="A1" t="e"><v>#BOGUS</v></c>', "#BOGUS"),
        ('<c r="A1" t="str"><v>a_x000D_b</v></c>', "a\rb"),
        ('<c r="A1" t="str"><v xml:space="preserve"> a </v></c>', " a "),
        ('<c r="A1" t="str"><v> a </v></c>', " a "),
        ('<c r="A1" t="inlineStr"><is><t/></is></c>', ""),
        ('<c r="A1" t="str"><v></v></c>', ""),
        ('<c r="A1" t="str"><f>B1&amp;""</f><v/></c>', ""),
        ('<c r="A1" t="b"><v/></c>', False),
        ('<c r="A1" t="str"><f>1+1</f><v>2</v></c>', "2"),
        ('<c r="A1"><f>1+1</f></c>', None),
        ('<c r="A1" t="inlineStr"><is><t>in</t><t>line &amp; _x0041_</t></is></c>', "inline & A"),
        ('<c r="A1" t="inlineStr"><is><r><t>ri</t></r><r><t>ch</t></r><rPh><t>ふり</t></rPh></is></c>', "rich"),
        ('<c r="A1" t="d"><v>2024-01-31</v></c>', datetime.date(2024, 1, 31)),
        ('<c r="A1" t="d"><v>1900-03-01T12:00:00</v></c>', 61.5),
        ('<c r="A1" t="d"><v>not a date</v></c>', None),
        ('<c r="A1"><v>abc</v></c>', None),
        ('<c r="A1" t="s"><v>1</v></c>', "second"),
        ('<c r="A1" t="s"><v>2</v></c>', "ph"),
    ],
)
def test_cell_values(tmp_path, cell, value):
    shared = ["<t>first</t>", "<t>second</t>", "<r><t>p</t></r><r><t>h</t></r><rPh><t>ピ</t></rPh>"]
    items = stream(tmp_path, row(1, cell + '<c r="B1"><v>0</v></c>'), shared_strings=shared)
    assert items == [[value, 0]]
    assert type(items[0][0]) is type(value)


@pytest.mark.save_changes("an empty boolean spelt oddly on purpose, which a save writes as the load reads it")
def test_empty_value_elements_read_as_the_load_reads_them(tmp_path):
    cells = '<c r="A1" t="str"><f>C1&amp;""</f><v/></c><c r="B1" t="b"><v/></c><c r="C1" t="str"><v></v></c>'
    path = write_xlsx(tmp_path / "s.xlsx", [("Data", worksheet(row(1, cells)))])
    loaded = vantrel.load_workbook(path)
    assert list(vantrel.open_stream(path)) == [[loaded.get_cell(1, c) for c in (1, 2, 3)]] == [["", False, ""]]


def test_rows_without_values(tmp_path):
    data = '<row r="5"/>' + row(6, '<c r="A6" s="1"/><c r="B6"><f>A1</f></c>') + row(7)
    assert stream(tmp_path, data, include_row_numbers=True) == [(5, []), (6, []), (7, [])]


@pytest.mark.save_changes("a shared string index past the table on purpose, which a save drops")
def test_shared_string_index_out_of_range_leaves_the_column_empty(tmp_path):
    data = row(1, '<c r="A1"><v>1</v></c><c r="B1" t="s"><v>5</v></c><c r="C1" t="s"><v>x</v></c>')
    assert stream(tmp_path, data, shared_strings=["<t>only</t>"]) == [[1]]


@pytest.mark.save_changes("a shared string index with no table on purpose, which a save drops")
def test_package_without_shared_strings(tmp_path):
    data = row(1, '<c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>i</t></is></c><c r="C1" t="s"><v>0</v></c>')
    assert stream(tmp_path, data) == [[1, "i"]]


def test_rows_and_cells_without_references(tmp_path):
    data = (row(None, '<c><v>1</v></c><c><v>2</v></c><c r="E3"><v>5</v></c><c><v>6</v></c>')
            + row(None, '<c r="B9"><v>1</v></c>')
            + row(7, '<c r="A7"><v>7</v></c>')
            + row(None, '<c r="zz1"/><c><v>8</v></c>')
            + row(3, '<c r="C3"><v>3</v></c>'))
    assert stream(tmp_path, data, include_row_numbers=True) == [
        (1, [1, 2, None, None, 5, 6]), (2, [None, 1]), (7, [7]), (8, [None] * 702 + [8]), (3, [None, None, 3])]


def test_duplicate_rows_and_cells(tmp_path):
    data = row(2, '<c r="A2"><v>1</v></c><c r="A2"><v>2</v></c><c r="A2"/>') + row(2, '<c r="B2"><v>3</v></c>')
    assert stream(tmp_path, data, include_row_numbers=True) == [(2, [2]), (2, [None, 3])]


def test_cells_are_placed_by_column_alone(tmp_path):
    assert stream(tmp_path, row(4, '<c r="B99"><v>1</v></c>'), include_row_numbers=True) == [(4, [None, 1])]


@pytest.mark.save_changes("attributes under a prefix on purpose, which a save writes plainly")
def test_markup_spellings(tmp_path):
    data = (
        '\n  <row r="1"\n spans="1:2">\n    <c r="A1">\n      <v>1</v>\n    </c>\n  </row >\n'
        '<row\tr="2"><c r="A2"><v>2</v></c></row\n>'
        f'<x:row r="3" xmlns:x="{MAIN_NS}"><x:c r="A3" x:t="s"><x:v>0</x:v></x:c></x:row>'
        '<!-- <row r="8"/> --><row r="4"><!-- </row> --><c r="A4"><v>4</v></c></row>'
        '<row r="5" x="a>b"><c r="A5" t="inlineStr"><is><t><![CDATA[</row> & <c>]]></t></is></c></row>'
    )
    assert stream(tmp_path, data, shared_strings=["<t>s</t>"]) == [[1], [2], ["s"], [4], ["</row> & <c>"]]


def test_row_element_names_that_are_not_rows(tmp_path):
    after = '<rowBreaks count="1"><brk id="2"/></rowBreaks>'
    path = write_xlsx(tmp_path / "b.xlsx", [("Data", worksheet(row(1, '<c r="A1"><v>1</v></c>'), after=after))])
    assert list(vantrel.open_stream(path)) == [[1]]


def test_large_sheet_in_order(tmp_path):
    rows = "".join(row(i, f'<c r="A{i}"><v>{i}</v></c><c r="B{i}" t="s"><v>{i % 3}</v></c>') for i in range(1, 30_001))
    items = stream(tmp_path, rows, shared_strings=["<t>a</t>", "<t>b</t>", "<t>c</t>"], include_row_numbers=True)
    assert items == [(i, [i, "abc"[i % 3]]) for i in range(1, 30_001)]


# --- failures during the iteration --------------------------------------------------------------------


def stream_failure(tmp_path, sheet_xml, shared_strings=None, extra=()):
    entries = xlsx_entries([("Data", sheet_xml)], shared_strings=shared_strings, extra=extra)
    path = write_zip(tmp_path / "f.xlsx", entries)
    reader = vantrel.open_stream(path, include_row_numbers=True)
    rows, message = drain(reader)
    with pytest.raises(StopIteration):
        next(reader)  # the worker stops after its error
    return rows, message


GOOD = row(1, '<c r="A1"><v>1</v></c>')


@pytest.mark.parametrize(
    "bad, message",
    [
        (row(2, '<c r="XFE2"><v>1</v></c>'), "cell column beyond the last column (16384): XFE2"),
        (row(2, '<c r="AAAAAAAAAAA2"><v>1</v></c>'), "cell column beyond the last column (16384): AAAAAAAAAAA2"),
        (row(2, '<c r="XFD2"><v>1</v></c><c><v>2</v></c>'), "cell column beyond the last column (16384): 16385"),
        (row(2, '<c r="XFE2"/>'), "cell column beyond the last column (16384): XFE2"),
        (row(0, '<c r="A1"><v>1</v></c>'), "invalid row number: 0"),
        (row("x"), "invalid row number: x"),
        (row(4294967296), "invalid row number: 4294967296"),
    ],
)
def test_malformed_rows_fail_after_the_rows_before_them(tmp_path, bad, message):
    rows, failure = stream_failure(tmp_path, worksheet(GOOD + bad + GOOD))
    assert (rows, failure) == ([(1, [1])], message)


def test_widest_row(tmp_path):
    rows, failure = stream_failure(tmp_path, worksheet(row(1, '<c r="XFD1"><v>1</v></c>')))
    assert failure is None and len(rows[0][1]) == 16384 and rows[0][1][-1] == 1


def test_row_that_is_not_utf8(tmp_path):
    sheet = worksheet(GOOD + row(2, '<c r="A2" t="inlineStr"><is><t>@</t></is></c>') + GOOD).encode()
    sheet = sheet.replace(b"<t>@</t>", b"<t>\xff\xfe</t>")
    rows, failure = stream_failure(tmp_path, sheet)
    assert (rows, failure) == ([(1, [1])], "worksheet row is not valid UTF-8: xl/worksheets/sheet1.xml")


@pytest.mark.parametrize("cut", ['<row r="2"><c r="A2"><v>2</v>', '<row r="2"', "<row"])
def test_part_ending_in_a_row(tmp_path, cut):
    sheet = f'<worksheet xmlns="{MAIN_NS}"><sheetData>{GOOD}{cut}'
    rows, failure = stream_failure(tmp_path, sheet)
    assert (rows, failure) == ([(1, [1])], "worksheet part ends in the middle of a row: xl/worksheets/sheet1.xml")


def test_part_ending_between_rows(tmp_path):
    rows, failure = stream_failure(tmp_path, f'<worksheet xmlns="{MAIN_NS}"><sheetData>{GOOD}')
    unfinished = "worksheet part ends in the middle of its sheet data: xl/worksheets/sheet1.xml"
    assert (rows, failure) == ([(1, [1])], unfinished)
    # Cut after its rows, the part is still no XML document: the load refuses it, and so does the stream.
    rows, failure = stream_failure(tmp_path, f'<worksheet xmlns="{MAIN_NS}"><sheetData>{GOOD}</sheetData><mergeCe')
    assert rows == [(1, [1])] and failure.startswith("xl/worksheets/sheet1.xml: malformed XML: ")


def test_row_over_the_limit(tmp_path):
    huge = row(2, '<c r="A2" t="inlineStr"><is><t>' + os.urandom(10_000_000).hex() + "</t></is></c>")
    rows, failure = stream_failure(tmp_path, worksheet(GOOD + huge + GOOD))
    assert (rows, failure) == ([(1, [1])], "worksheet row exceeds the streaming limit of 16777216 bytes")


def test_shared_strings_that_cannot_be_read(tmp_path):
    broken = [("xl/sharedStrings.xml", f'<sst xmlns="{MAIN_NS}"><si><t>'.encode() + b"\xff</t></si></sst>")]
    rows, failure = stream_failure(tmp_path, worksheet(GOOD), extra=broken)
    assert (rows, failure) == ([], "xl/sharedStrings.xml: stream did not contain valid UTF-8")


def test_damaged_worksheet_data(tmp_path):
    path = write_xlsx(tmp_path / "d.xlsx", [("Data", worksheet(incompressible_rows(3000)))])
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo("xl/worksheets/sheet1.xml")
    data[info.header_offset + 30 + len(info.filename) + info.compress_size // 2] ^= 0xFF
    with open(path, "wb") as out:
        out.write(data)
    rows, failure = drain(vantrel.open_stream(path))
    assert failure is not None and len(rows) <= 3000


# --- protocols and the worker's life ------------------------------------------------------------------


def test_iteration_protocol_and_exhaustion(tmp_path):
    path = write_xlsx(tmp_path / "p.xlsx", [("Data", worksheet(GOOD))])
    reader = vantrel.StreamReader(path)
    assert type(reader) is vantrel.StreamReader and iter(reader) is reader
    assert next(reader) == [1]
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(reader)


def test_context_manager(tmp_path):
    path = write_xlsx(tmp_path / "p.xlsx", [("Data", worksheet(GOOD + GOOD))])
    with vantrel.open_stream(path) as reader:
        assert next(reader) == [1]
    assert list(reader) == []
    with pytest.raises(KeyError):
        with vantrel.open_stream(path) as reader:
            raise KeyError("goes on")
    assert reader.__exit__(None, None, None) is False
    assert reader.__enter__() is reader
    with pytest.raises(TypeError, match=r"^StreamReader.__exit__\(\) missing 1 required positional argument: '_tb'$"):
        reader.__exit__(None, None)


def big_sheet(tmp_path, rows=20_000):
    data = "".join(row(i, f'<c r="A{i}"><v>{i}</v></c>') for i in range(1, rows + 1))
    return write_xlsx(tmp_path / "big.xlsx", [("Data", worksheet(data))])


@pytest.mark.parametrize("leave", ["with", "exit", "del", "exhaust", "error"])
def test_worker_ends_however_the_reader_is_left(tmp_path, leave):
    path = big_sheet(tmp_path)
    before = settled_thread_count()
    for _ in range(5):
        if leave == "with":
            with vantrel.open_stream(path) as reader:
                next(reader)
        elif leave == "exit":
            reader = vantrel.open_stream(path)
            next(reader)
            reader.__exit__(None, None, None)
            with pytest.raises(StopIteration):
                next(reader)
        elif leave == "del":
            reader = vantrel.open_stream(path)
            next(reader)
            del reader
        elif leave == "exhaust":
            assert sum(1 for _ in vantrel.open_stream(path)) == 20_000
        else:
            reader = vantrel.open_stream(package_with_target(tmp_path, "worksheets/gone.xml"))
            with pytest.raises(OSError):
                next(reader)
    assert wait_for_threads(before) <= before


def test_reader_left_unread_ends_its_worker(tmp_path):
    path = big_sheet(tmp_path)
    before = settled_thread_count()
    readers = [vantrel.open_stream(path) for _ in range(4)]
    time.sleep(0.05)  # each worker now waits on its full channel
    assert thread_count() >= before + 4
    readers.clear()
    assert wait_for_threads(before) <= before


def test_failed_open_leaves_no_thread(tmp_path):
    before = settled_thread_count()
    with pytest.raises(OSError):
        vantrel.open_stream(str(tmp_path / "missing.xlsx"))
    assert thread_count() <= before


# --- arguments ----------------------------------------------------------------------------------------


def test_signatures():
    assert str(inspect.signature(vantrel.open_stream)) == "(path, sheet=None, include_row_numbers=False)"
    assert str(inspect.signature(vantrel.StreamReader)) == "(path, sheet=None, include_row_numbers=False)"


@pytest.mark.parametrize("make", [vantrel.open_stream, vantrel.StreamReader])
def test_argument_types(tmp_path, make):
    path = write_xlsx(tmp_path / "a.xlsx", [("Data", worksheet(GOOD))])
    name = "open_stream()" if make is vantrel.open_stream else "StreamReader.__new__()"
    assert list(make(path=path, sheet=None, include_row_numbers=True)) == [(1, [1])]
    refusals = [
        ((path, None, 1), {}, "'int' object is not an instance of 'bool'"),
        ((path,), {"include_row_numbers": None}, "'None' is not an instance of 'bool'"),
        ((None,), {}, "expected str, bytes or os.PathLike object, not NoneType"),
        ((path, b"Data"), {}, "'bytes' object is not an instance of 'str'"),
    ]
    for args, kwargs, message in refusals:
        with pytest.raises(TypeError) as error:
            make(*args, **kwargs)
        assert str(error.value) == message
    with pytest.raises(TypeError) as error:
        make(path, None, False, 1)
    assert str(error.value) == f"{name} takes from 1 to 3 positional arguments but 4 were given"
    with pytest.raises(TypeError) as error:
        make()
    assert str(error.value) == f"{name} missing 1 required positional argument: 'path'"
