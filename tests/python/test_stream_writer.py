"""create_stream and StreamWriter: the byte budget, appending rows, the close states, a save that fails and is
tried again, and the files written, read back through the module itself and through openpyxl."""
import datetime
import inspect
import os
import warnings
import zipfile

import openpyxl
import pytest

import vantrel


def read_back(path):
    return list(vantrel.open_stream(str(path), include_row_numbers=True))


def test_signatures():
    assert str(inspect.signature(vantrel.create_stream)) == "(path, max_pending_bytes=None)"
    assert str(inspect.signature(vantrel.StreamWriter)) == "(path, max_pending_bytes=None)"
    assert str(inspect.signature(vantrel.StreamWriter.append)) == "(self, /, values)"


@pytest.mark.parametrize("make", [vantrel.create_stream, vantrel.StreamWriter])
def test_construction(tmp_path, make):
    writer = make(str(tmp_path / "missing" / "out.xlsx"), max_pending_bytes=None)
    assert type(writer) is vantrel.StreamWriter
    assert not (tmp_path / "missing").exists()  # nothing is touched before the close
    with pytest.raises(ValueError) as error:
        make("x.xlsx", 0)
    assert str(error.value) == "max_pending_bytes must be greater than zero"
    for bad, exception in [(-1, OverflowError), (2**64, OverflowError), ("5", TypeError), (1.0, TypeError)]:
        with pytest.raises(exception):
            make("x.xlsx", bad)
    with pytest.raises(TypeError) as error:
        make(None)
    assert str(error.value) == "'None' is not an instance of 'str'"


def test_default_budget(tmp_path):
    writer = vantrel.create_stream(str(tmp_path / "d.xlsx"))
    writer.append(["x" * 67_108_864])  # exactly the budget
    with pytest.raises(MemoryError) as error:
        writer.append([None])
    assert str(error.value) == "stream writer pending rows exceed the limit of 67108864 bytes"


def test_budget_counts_56_bytes_a_value_and_text_by_its_utf8_length(tmp_path):
    path = tmp_path / "b.xlsx"
    writer = vantrel.create_stream(str(path), 112)
    writer.append([1, 2])
    with pytest.raises(MemoryError) as error:
        writer.append([None])
    assert str(error.value) == "stream writer pending rows exceed the limit of 112 bytes"
    writer.close()
    assert read_back(path) == [(1, [1, 2])]

    writer = vantrel.create_stream(str(tmp_path / "t.xlsx"), 5)
    writer.append(["abcde"])
    writer.append([""])
    with pytest.raises(MemoryError):
        writer.append(["x"])
    writer = vantrel.create_stream(str(tmp_path / "u.xlsx"), 5)
    writer.append(["éé"])  # four bytes
    with pytest.raises(MemoryError):
        writer.append(["é"])
    writer.append(["e"])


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
        writer.append("ab")
        writer.append(n * n for n in range(3))
    assert read_back(path) == [(1, [0, -7, 2**63 - 1, float(2**70), 1.5, True, False, "text", "", "é ✓",
                                    vantrel.ExcelError("#N/A"), vantrel.ExcelError("#DIV/0!"), None, 3]),
                               (2, [1, 2, 3]), (3, ["a", "b"]), (4, [0, 1, 4])]


def test_refused_rows_leave_the_queue_as_it_was(tmp_path):
    path = tmp_path / "q.xlsx"
    writer = vantrel.create_stream(str(path))
    writer.append([1])
    with pytest.raises(ValueError) as error:
        writer.append([])
    assert str(error.value) == "row must not be empty"
    with pytest.raises(TypeError) as error:
        writer.append(5)
    assert str(error.value) == "'int' object is not iterable"
    with pytest.raises(TypeError) as error:
        writer.append([2, datetime.date(2024, 1, 1)])
    assert str(error.value) == "Unsupported cell value type"
    with pytest.raises(TypeError):
        writer.append([2, [3]])

    def failing():
        yield 2
        raise KeyError("midway")

    with pytest.raises(KeyError):
        writer.append(failing())
    writer.append([4])
    writer.close()
    assert read_back(path) == [(1, [1]), (2, [4])]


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


def test_ods_by_extension_in_any_case(tmp_path):
    path = tmp_path / "o.ODS"
    with vantrel.create_stream(str(path)) as writer:
        writer.append([1, "x"])
    with zipfile.ZipFile(path) as archive:
        assert archive.read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet"
        assert 'table:name="sheet1"' in archive.read("content.xml").decode()


def test_failed_save_keeps_the_rows_for_the_next_close(tmp_path):
    path = tmp_path / "later" / "f.xlsx"
    writer = vantrel.create_stream(str(path), 1000)
    writer.append([1, "a"])
    with pytest.raises(OSError) as first:
        writer.close()
    with pytest.raises(OSError) as second:
        writer.close()
    assert str(second.value) == str(first.value)
    writer.append([2])  # still open, the budget still counting the kept rows: 57 + 56 bytes
    with pytest.raises(MemoryError):
        writer.append(["x" * (1000 - 57 - 56 + 1)])
    (tmp_path / "later").mkdir()
    writer.close()
    assert read_back(path) == [(1, [1, "a"]), (2, [2])]


def test_context_manager(tmp_path):
    path = tmp_path / "w.xlsx"
    with vantrel.create_stream(str(path)) as writer:
        assert writer.__enter__() is writer
        writer.append([1])
    assert read_back(path) == [(1, [1])]

    path = tmp_path / "x.xlsx"
    with pytest.raises(KeyError):
        with vantrel.create_stream(str(path)) as writer:
            writer.append([2])
            raise KeyError("goes on")
    assert read_back(path) == [(1, [2])]  # the block's exception does not stop the save

    with pytest.raises(OSError):
        with vantrel.create_stream(str(tmp_path / "no" / "y.xlsx")) as writer:
            writer.append([3])


@pytest.mark.parametrize("rows, count", [([[1], ["a", 2]], "2 rows"), ([[1]], "1 row"), ([], "0 rows")])
def test_released_writer_writes_nothing_and_warns(tmp_path, rows, count):
    path = tmp_path / "r.xlsx"
    writer = vantrel.create_stream(str(path))
    for row in rows:
        writer.append(row)
    with pytest.warns(ResourceWarning) as caught:
        del writer
    assert [str(w.message) for w in caught] == [f"unclosed StreamWriter for '{path}': {count} not written"]
    assert not path.exists()


def test_closed_writer_is_released_without_a_warning(tmp_path):
    writer = vantrel.create_stream(str(tmp_path / "c.xlsx"))
    writer.append([1])
    writer.close()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        del writer


def test_close_onto_a_fifo_is_refused_and_keeps_the_rows(tmp_path):
    fifo = tmp_path / "p.xlsx"
    os.mkfifo(fifo)
    writer = vantrel.create_stream(str(fifo))
    writer.append([1])
    with pytest.raises(OSError, match="it is not a regular file"):
        writer.close()
    assert fifo.is_fifo()
    fifo.unlink()
    writer.close()
    assert read_back(fifo) == [(1, [1])]


def test_reentrant_append_is_refused(tmp_path):
    writer = vantrel.create_stream(str(tmp_path / "re.xlsx"))

    def values():
        yield 1
        writer.append([2])

    with pytest.raises(RuntimeError) as error:
        writer.append(values())
    assert str(error.value) == "Already borrowed"


def test_many_rows_round_trip(tmp_path):
    path = tmp_path / "m.xlsx"
    with vantrel.create_stream(str(path), max_pending_bytes=2**40) as writer:
        for r in range(1, 20_001):
            writer.append([r, f"n{r % 50}", r / 4])
    assert read_back(path) == [(r, [r, f"n{r % 50}", r / 4]) for r in range(1, 20_001)]
    sheet = openpyxl.load_workbook(path, read_only=True).active
    assert sum(1 for _ in sheet.iter_rows()) == 20_000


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
