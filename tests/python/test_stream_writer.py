"""create_stream and StreamWriter: rows written into a file beside the target as they come, the byte budget of
the rows waiting for the writer thread, refused rows that change nothing and failed writes that leave no file,
the close states, and
the files written, read back through the module itself, openpyxl and LibreOffice."""
import datetime
import inspect
import itertools
import os
import resource
import signal
import subprocess
import sys
import textwrap
import warnings
import zipfile

import openpyxl
import pandas
import pytest

import vantrel


def read_back(path):
    return list(vantrel.open_stream(str(path), include_row_numbers=True))


def files_in(folder):
    return sorted(p.name for p in folder.iterdir())


def test_signatures():
    assert str(inspect.signature(vantrel.create_stream)) == "(path, max_pending_bytes=None)"
    assert str(inspect.signature(vantrel.StreamWriter)) == "(path, max_pending_bytes=None)"
    assert str(inspect.signature(vantrel.StreamWriter.append)) == "(self, /, values)"


@pytest.mark.parametrize("make", [vantrel.create_stream, vantrel.StreamWriter])
def test_construction(tmp_path, make):
    writer = make(str(tmp_path / "out.xlsx"), max_pending_bytes=None)
    assert type(writer) is vantrel.StreamWriter
    assert not (tmp_path / "out.xlsx").exists()  # the target appears at the close, whole
    writer.close()
    with pytest.raises(OSError):  # a folder that is not there fails at once, before any row is given
        make(str(tmp_path / "missing" / "out.xlsx"))
    assert files_in(tmp_path) == ["out.xlsx"]
    with pytest.raises(ValueError) as error:
        make("x.xlsx", 0)
    assert str(error.value) == "max_pending_bytes must be greater than zero"
    for bad, exception in [(-1, OverflowError), (2**64, OverflowError), ("5", TypeError), (1.0, TypeError)]:
        with pytest.raises(exception):
            make("x.xlsx", bad)
    with pytest.raises(TypeError) as error:
        make(None)
    assert str(error.value) == "expected str, bytes or os.PathLike object, not NoneType"


def test_budget_bounds_only_the_rows_waiting_for_the_writer_thread(tmp_path):
    """56 bytes a value, a text its UTF-8 length: a row within the budget always goes through, however many
    came before it; one beyond it alone is refused, and the file written so far with it."""
    path = tmp_path / "b.xlsx"
    with vantrel.create_stream(str(path), 112) as writer:
        for r in range(1, 3001):
            writer.append([r, None])  # 112 bytes: the budget exactly
    assert len(read_back(path)) == 3000

    for budget, accepted, refused in [(112, [1, 2], [1, 2, 3]), (5, ["abcde"], ["abcdef"]), (5, [""], ["ééé"])]:
        path = tmp_path / "r.xlsx"
        writer = vantrel.create_stream(str(path), budget)
        writer.append(accepted)
        with pytest.raises(MemoryError) as error:
            writer.append(refused)
        assert str(error.value) == f"stream writer pending rows exceed the limit of {budget} bytes"
        writer.close()
        assert read_back(path) == [(1, accepted)]
        path.unlink()


def test_rows_and_gaps(tmp_path):
    path = tmp_path / "r.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        writer.append([1, None, "x"])
        writer.append(["y"])
    assert vantrel.load_workbook(str(path)).cells() == {(1, 1): 1, (1, 3): "x", (2, 1): "y"}
    sheet = openpyxl.load_workbook(path).active
    assert [[cell.value for cell in row] for row in sheet.iter_rows()] == [[1, None, "x"], ["y", None, None]]


def test_values_of_every_kind(tmp_path):
    path = tmp_path / "v.xlsx"
    row = [0, -7, 2**63 - 1, 2**70, 1.5, True, False, "text", "", "é ✓", vantrel.ExcelError("#N/A"),
           vantrel.ExcelError("#DIV/0!"), None, 3]
    with vantrel.create_stream(str(path)) as writer:
        writer.append(row)
        writer.append(tuple(range(1, 4)))
        writer.append(iter("ab"))
        writer.append(n * n for n in range(3))
        writer.append([datetime.date(2024, 1, 31), datetime.datetime(2024, 1, 31, 18)])
    assert read_back(path) == [(1, [0, -7, 2**63 - 1, float(2**70), 1.5, True, False, "text", "", "é ✓",
                                    vantrel.ExcelError("#N/A"), vantrel.ExcelError("#DIV/0!"), None, 3]),
                               (2, [1, 2, 3]), (3, ["a", "b"]), (4, [0, 1, 4]), (5, [45322, 45322.75])]



def test_dates_and_times_are_written_in_date_formats(tmp_path):
    path = tmp_path / "d.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        writer.append([datetime.date(2024, 1, 31), 5, None, datetime.date(1900, 3, 1),
                       datetime.datetime(2024, 1, 31, 18, 30), 45322.5])
    sheet = openpyxl.load_workbook(path).active
    assert [sheet.cell(1, col).is_date for col in (1, 2, 4, 5, 6)] == [True, False, True, True, False]
    assert [sheet.cell(1, col).number_format for col in (1, 5)] == ["mm-dd-yy", "m/d/yy h:mm"]
    assert sheet["A1"].value == datetime.datetime(2024, 1, 31)
    assert sheet["E1"].value == datetime.datetime(2024, 1, 31, 18, 30)
    assert read_back(path) == [(1, [45322, 5, None, 61, 45322 + 18.5 / 24, 45322.5])]
    # In an .ods: dates, and the same values as from the .xlsx once loaded.
    ods = tmp_path / "d.ods"
    with vantrel.create_stream(str(ods)) as writer:
        writer.append([datetime.date(2024, 1, 31), datetime.datetime(2024, 1, 31, 18, 30), 45322.5])
    with zipfile.ZipFile(ods) as archive:
        content = archive.read("content.xml").decode()
    assert 'office:date-value="2024-01-31"' in content and 'office:date-value="2024-01-31T18:30:00"' in content
    assert vantrel.load_workbook(str(ods)).get_range("A1:C1") == [[datetime.date(2024, 1, 31), 45322 + 18.5 / 24, 45322.5]]

def failing_iterator():
    yield 2
    raise KeyError("midway")


@pytest.mark.parametrize("row, exception, message", [
    (["x" * 32_767] * 600, ValueError, "row exceeds the streaming limit of 16777216 bytes"),
    ([1] + ["y" * 32_767] * 300 + ["z" * 32_767] * 300, ValueError, "row exceeds the streaming limit of 16777216 bytes"),
    ("abc", TypeError, "values must be an iterable of cell values, not str"),
    ([datetime.time(12, tzinfo=datetime.timezone.utc)], ValueError,
     "column 1: a timezone-aware time: convert it to local time and drop tzinfo"),
    ([[3]], TypeError, "column 1: a list is not a cell value"),
    ([(3,)], TypeError, "column 1: a tuple is not a cell value"),
    ([{"a": 1}], TypeError, "column 1: a dict is not a cell value"),
    ([b"bytes"], TypeError, "column 1: a bytes is not a cell value"),
    ([1, 1j], TypeError, "column 2: a complex is not a cell value"),
    ([object()], TypeError, "column 1: an object is not a cell value"),
    ([1, float("nan")], ValueError, "column 2: NaN is not a cell value; write None for an empty cell"),
    ([1, "x" * 32_768], ValueError, "column 2: a text of 32768 characters is longer than the 32767 a cell holds"),
    ([pandas.NaT], ValueError, "column 1: pandas.NaT is not a cell value; write None for an empty cell"),
    ([1, pandas.NA], ValueError, "column 2: pandas.NA is not a cell value; write None for an empty cell"),
    ([float("inf")], ValueError, "column 1: NaN and infinity cannot be stored in a cell"),
    ([float("-inf")], ValueError, "column 1: NaN and infinity cannot be stored in a cell"),
    ([1, datetime.date(1899, 12, 30)], ValueError, "column 2: a date before 1899-12-31 (serial 0) cannot be stored in a cell"),
    ([0] * 16_385, ValueError, "row has more than 16384 values, the columns of a sheet"),
    (itertools.count(), ValueError, "row has more than 16384 values, the columns of a sheet"),
    (5, TypeError, "'int' object is not iterable"),
    (failing_iterator, KeyError, "'midway'"),
])
def test_a_refused_row_changes_nothing(tmp_path, row, exception, message):
    """The stream stays open with every row before the refused one, and takes the next."""
    path = tmp_path / "q.xlsx"
    writer = vantrel.create_stream(str(path))
    for r in range(3000):  # some rows already written out
        writer.append([r, f"row {r}"])
    with pytest.raises(exception) as error:
        writer.append(row() if callable(row) else row)
    assert str(error.value) == message
    writer.append(["after"])
    writer.close()
    rows = read_back(path)
    assert len(rows) == 3001 and rows[2999] == (3000, [2999, "row 2999"]) and rows[3000] == (3001, ["after"])


def test_refused_and_empty_rows_keep_the_rows_around_them(tmp_path):
    path = tmp_path / "k.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        for r in range(1, 1001):
            writer.append([r, f"row {r}"])
        with pytest.raises(ValueError):
            writer.append([1, float("nan")])
        writer.append([])
        for r in range(1002, 1012):
            writer.append([r, f"row {r}"])
    sheet = openpyxl.load_workbook(path).active
    values = [[cell.value for cell in row] for row in sheet.iter_rows()]
    assert sheet.max_row == 1011 and len(values) == 1011
    assert values[999] == [1000, "row 1000"] and values[1000] == [None, None] and values[1010] == [1011, "row 1011"]
    assert [row for row, _ in read_back(path)] == [*range(1, 1001), *range(1002, 1012)]


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_blank_rows_stand_in_their_places(tmp_path, suffix):
    path = tmp_path / f"e{suffix}"
    with vantrel.create_stream(str(path)) as writer:
        for row in ([1], [], [None, None], (), [None, "x"]):
            writer.append(row)
    assert vantrel.load_workbook(str(path)).cells() == {(1, 1): 1, (5, 2): "x"}


def test_widest_row_and_longest_text_go_through(tmp_path):
    path = tmp_path / "w.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        writer.append(list(range(16_384)))
        writer.append(["t" * 32_767, "\U0001F600" * 16_383 + "t"])  # a cell's most, counted as Excel counts
    rows = read_back(path)
    assert rows[0] == (1, list(range(16_384))) and rows[1] == (2, ["t" * 32_767, "\U0001F600" * 16_383 + "t"])


@pytest.mark.parametrize("suffix, text, cells", [
    (".xlsx", "<" * 32_767, 130),  # 17,038,840 bytes of "&lt;"
    (".xlsx", "\x01" * 32_767, 75),  # 17,202,675 bytes of "_x0001_"
    (".ods", "a\n" * 16_383, 60),  # 17,693,640 bytes of "a</text:p><text:p>"
])
def test_a_row_whose_xml_passes_the_limit_is_refused_at_the_append(tmp_path, suffix, text, cells):
    """Escaping makes the row's XML longer than its text: refused as any row past the limit, the rows around
    it kept, rather than left for the writer thread to fail the whole file on."""
    path = tmp_path / f"x{suffix}"
    with vantrel.create_stream(str(path)) as writer:
        writer.append([1])
        with pytest.raises(ValueError) as error:
            writer.append(["ok", *[text] * cells])
        assert str(error.value) == "row exceeds the streaming limit of 16777216 bytes"
        writer.append([text])
    assert vantrel.load_workbook(str(path)).cells() == {(1, 1): 1, (2, 1): text}


def test_close_states(tmp_path):
    path = tmp_path / "c.xlsx"
    writer = vantrel.create_stream(str(path))
    writer.append([1])
    assert writer.close() is None
    assert read_back(path) == [(1, [1])]
    path.unlink()
    assert writer.close() is None  # a second close does nothing
    assert writer.__exit__(None, None, None) is False
    assert not path.exists()
    with pytest.raises(ValueError) as error:
        writer.append([2])
    assert str(error.value) == "stream writer is closed"


def test_close_without_rows_writes_one_empty_sheet(tmp_path):
    path = tmp_path / "e.xlsx"
    vantrel.create_stream(str(path)).close()
    assert read_back(path) == []
    assert vantrel.load_workbook(str(path)).sheet_names() == ["sheet1"]
    assert files_in(tmp_path) == ["e.xlsx"]


def test_ods_by_extension_in_any_case(tmp_path):
    path = tmp_path / "o.ODS"
    with vantrel.create_stream(str(path)) as writer:
        writer.append([1, "x", None, True])
        writer.append([None])
        writer.append([2.5, vantrel.ExcelError("#N/A")])
    with zipfile.ZipFile(path) as archive:
        assert archive.namelist()[0] == "mimetype"
        assert archive.getinfo("mimetype").compress_type == zipfile.ZIP_STORED
        assert archive.read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet"
        assert 'table:name="sheet1"' in archive.read("content.xml").decode()
    assert vantrel.load_workbook(str(path)).cells() == {(1, 1): 1, (1, 2): "x", (1, 4): True, (3, 1): 2.5,
                                                        (3, 2): vantrel.ExcelError("#N/A")}


def test_an_existing_target_is_replaced_only_at_the_close(tmp_path):
    path = tmp_path / "t.xlsx"
    path.write_bytes(b"old")
    os.chmod(path, 0o640)
    with vantrel.create_stream(str(path)) as writer:
        writer.append([1])
        assert path.read_bytes() == b"old"
    assert read_back(path) == [(1, [1])]
    assert os.stat(path).st_mode & 0o777 == 0o640
    assert files_in(tmp_path) == ["t.xlsx"]


def fill_the_disk(folder, rows=200_000):
    """Appends rows until the file system refuses them: the failure surfaces at an append or at the close."""
    writer = vantrel.create_stream(str(folder / "full.xlsx"))
    with pytest.raises(OSError) as error:
        for r in range(rows):
            writer.append([r, f"unrepeated text {r * 7919}", r / 3])
        writer.close()
    with pytest.raises(ValueError, match="stream writer is closed"):
        writer.append([1])
    return str(error.value)


@pytest.fixture
def small_tmpfs(tmp_path):
    folder = tmp_path / "small"
    folder.mkdir()
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(folder)],
                                           capture_output=True).returncode != 0:
        pytest.skip("no tmpfs can be mounted here")
    yield folder
    subprocess.run(["umount", str(folder)], check=True)


def test_a_full_disk_leaves_no_file(small_tmpfs):
    assert fill_the_disk(small_tmpfs) == "No space left on device"
    assert files_in(small_tmpfs) == []


def test_a_file_size_limit_leaves_no_file(tmp_path):
    """The same failure where no file system can be mounted: a child process whose files may not pass 1 MiB."""
    script = textwrap.dedent(f"""
        import pathlib, resource, signal, sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))
        import pytest
        from test_stream_writer import fill_the_disk
        print(fill_the_disk(pathlib.Path({str(tmp_path)!r})))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "File too large"
    assert files_in(tmp_path) == []


def memory_runs_out():
    yield 2
    raise MemoryError


def test_memory_run_out_at_an_append_leaves_no_file(tmp_path):
    """Memory that runs out while a row is taken ends the stream at once, as a failed write does: no file is
    left beside the target for a close, or the process's end, to find. A row over the budget is only refused."""
    writer = vantrel.create_stream(str(tmp_path / "m.xlsx"), max_pending_bytes=1000)
    for r in range(3000):
        writer.append([r, f"row {r}"])
    with pytest.raises(MemoryError, match="^stream writer pending rows exceed the limit of 1000 bytes$"):
        writer.append(["x" * 2000])
    assert len(files_in(tmp_path)) == 1  # the file begun, still open
    with pytest.raises(MemoryError):
        writer.append(memory_runs_out())
    assert files_in(tmp_path) == []
    writer.close()
    assert files_in(tmp_path) == []
    with pytest.raises(ValueError, match="stream writer is closed"):
        writer.append([1])


def test_context_manager(tmp_path):
    path = tmp_path / "w.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        assert writer.__enter__() is writer
        writer.append([1])
    assert read_back(path) == [(1, [1])]

    with pytest.raises(KeyError):  # a block that fails part way leaves no file that passes for the whole
        with vantrel.create_stream(str(tmp_path / "x.xlsx")) as writer:
            writer.append([2])
            raise KeyError("goes on")
    assert files_in(tmp_path) == ["w.xlsx"]
    with pytest.raises(ValueError, match="stream writer is closed"):
        writer.append([3])

    with pytest.raises(KeyError):  # a refused row that leaves the block ends it as any exception does
        with vantrel.create_stream(str(tmp_path / "y.xlsx")) as writer:
            writer.append([3])
            writer.append(failing_iterator())
    assert files_in(tmp_path) == ["w.xlsx"]


@pytest.mark.parametrize("rows, count", [([[1], ["a", 2]], "2 rows"), ([[1]], "1 row"), ([], "0 rows")])
def test_released_writer_writes_nothing_and_warns(tmp_path, rows, count):
    path = tmp_path / "r.xlsx"
    writer = vantrel.create_stream(str(path))
    for row in rows:
        writer.append(row)
    with pytest.warns(ResourceWarning) as caught:
        del writer
    assert [str(w.message) for w in caught] == [f"unclosed StreamWriter for '{path}': {count} not written"]
    del caught  # the warning's record holds the writer
    assert files_in(tmp_path) == []  # nor the file begun beside it


def test_closed_writer_is_released_without_a_warning(tmp_path):
    writer = vantrel.create_stream(str(tmp_path / "c.xlsx"))
    writer.append([1])
    writer.close()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        del writer


def test_a_fifo_target_is_refused_at_once(tmp_path):
    fifo = tmp_path / "p.xlsx"
    os.mkfifo(fifo)
    with pytest.raises(OSError, match="it is not a regular file"):
        vantrel.create_stream(str(fifo))
    assert files_in(tmp_path) == ["p.xlsx"] and fifo.is_fifo()


def test_reentrant_append_is_refused(tmp_path):
    writer = vantrel.create_stream(str(tmp_path / "re.xlsx"))

    def values():
        yield 1
        writer.append([2])

    with pytest.raises(RuntimeError) as error:
        writer.append(values())
    assert str(error.value) == "Already borrowed"
    writer.append([3])  # neither row went in, and the writer goes on
    writer.close()
    assert read_back(tmp_path / "re.xlsx") == [(1, [3])]


def test_many_rows_round_trip(tmp_path):
    path = tmp_path / "m.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        for r in range(1, 20_001):
            writer.append([r, f"n{r % 50}", r / 4, r % 3 == 0])
    expected = [[r, f"n{r % 50}", r / 4, r % 3 == 0] for r in range(1, 20_001)]
    assert read_back(path) == list(enumerate(expected, 1))
    sheet = openpyxl.load_workbook(path, read_only=True).active
    assert [list(row) for row in sheet.iter_rows(values_only=True)] == expected
    assert vantrel.load_workbook(str(path)).get_cell(20_000, 2) == "n0"


def test_argument_binding(tmp_path):
    writer = vantrel.create_stream(str(tmp_path / "a.xlsx"))
    writer.append(values=[1])
    with pytest.raises(TypeError) as error:
        writer.append()
    assert str(error.value) == "StreamWriter.append() missing 1 required positional argument: 'values'"
    with pytest.raises(TypeError):
        writer.close(1)
    with pytest.raises(TypeError) as error:
        vantrel.create_stream("a.xlsx", 1, 2)
    assert str(error.value) == "create_stream() takes from 1 to 2 positional arguments but 3 were given"


def test_libreoffice_reads_the_values(tmp_path):
    from test_soffice_compat import CSV_FILTER, SOFFICE, convert, csv_sheets

    if SOFFICE is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    path = tmp_path / "lo.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        writer.append([1, 2.5, " padded ", True, vantrel.ExcelError("#DIV/0!")])
        writer.append([None, "a & b < c"])
        for r in range(3, 5001):
            writer.append([r, f"r{r}"])
    folder, _ = convert(tmp_path, path, CSV_FILTER)
    [rows] = csv_sheets(folder).values()
    assert rows[:2] == [["1", "2.5", " padded ", "TRUE", "#DIV/0!"], ["", "a & b < c"]]
    assert len(rows) == 5000 and rows[-1] == ["5000", "r5000"]


MILLION_ROWS = """
import sys, vantrel

def peak_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

base = peak_kib()
with vantrel.create_stream(sys.argv[1]) as writer:
    for n in range(1, 1_000_001):
        writer.append([n, n * 0.5, f"row {n}"])
print(peak_kib() - base)
"""


def test_a_million_rows_with_the_defaults_at_flat_memory(tmp_path):
    """In a child, whose peak resident memory is its own: the budget holds the memory, not the row count."""
    path = tmp_path / "million.xlsx"
    env = dict(os.environ)
    # The sanitizer keeps freed memory in quarantine, which would count as growth.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16"
    done = subprocess.run([sys.executable, "-c", MILLION_ROWS, str(path)], capture_output=True, text=True,
                          timeout=1200, env=env)
    assert done.returncode == 0, done.stderr
    growth_mib = int(done.stdout) / 1024
    assert growth_mib < 160, growth_mib
    rows = 0
    last = None
    for last in vantrel.open_stream(str(path)):
        rows += 1
    assert rows == 1_000_000 and last == [1_000_000, 500_000.0, "row 1000000"]
