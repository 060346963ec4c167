"""load_workbook of OpenDocument spreadsheets written by hand: names, values of every type, cell text,
repeated rows and cells, spanned cells, and the failures."""
import datetime

import pytest

from vantrel import ExcelError, Vm, load_workbook
from package_files import ods_content, write_ods, write_zip


def table(name, rows):
    attribute = "" if name is None else f' table:name="{name}"'
    return f"<table:table{attribute}>{rows}</table:table>"


def row(cells, repeat=None):
    attribute = "" if repeat is None else f' table:number-rows-repeated="{repeat}"'
    return f"<table:table-row{attribute}>{cells}</table:table-row>"


def cell(value_type=None, text=None, repeat=None, **attributes):
    attrs = ""
    if value_type is not None:
        attrs += f' office:value-type="{value_type}"'
    if repeat is not None:
        attrs += f' table:number-columns-repeated="{repeat}"'
    for key, value in attributes.items():
        prefix = "table" if key.startswith("number_") else "office"
        attrs += f' {prefix}:{key.replace("_", "-")}="{value}"'
    if text is None:
        return f"<table:table-cell{attrs}/>"
    return f"<table:table-cell{attrs}>{text}</table:table-cell>"


def load(tmp_path, tables, **kwargs):
    return load_workbook(write_ods(tmp_path / "book.ods", tables), **kwargs)


def test_values_of_every_type(tmp_path):
    rows = row(
        cell("float", value="5")
        + cell("float", value="2.5")
        + cell("float", value="1e3")
        + cell("currency", value="-3.75")
        + cell("percentage", value="0.5")
        + cell("boolean", boolean_value="true")
        + cell("boolean", boolean_value="false")
        + cell("float", value="n/a")
        + cell("void")
        + cell(None, "<text:p>untyped</text:p>")
    ) + row(
        cell("date", date_value="2024-01-31")
        + cell("date", date_value="2024-01-31T06:00:00")
        + cell("time", time_value="PT12H")
        + cell("time", time_value="-PT6H")
        + cell("time", time_value="PT36H30M")
        + cell("date", date_value="someday")
    )
    vm = load(tmp_path, table("Types", rows))
    assert vm.get_range("A1:J1") == [[5, 2.5, 1000, -3.75, 0.5, True, False, None, None, None]]
    assert [type(v) for v in vm.get_range("A1:G1")[0]] == [int, float, int, float, float, bool, bool]
    assert vm.get_range("A2:F2") == [[datetime.date(2024, 1, 31), 45322.25, 0.5, -0.25, 1.5208333333333333, None]]


def test_cell_text(tmp_path):
    texts = [
        "<text:p>ab</text:p><text:p>cd</text:p>",
        '<text:p>a<text:s/>b<text:s text:c="3"/>c</text:p>',
        "<text:p>x<text:tab/>y<text:line-break/>z</text:p>",
        '<text:p><text:span text:style-name="b">bold</text:span> and <text:a xlink:href="u">link</text:a></text:p>',
        "<office:annotation><text:p>a comment</text:p></office:annotation><text:p>shown</text:p>",
        "<text:p/>",
        "<text:p>&lt;&amp;&gt;</text:p>",
    ]
    vm = load(tmp_path, table("T", row("".join(cell("string", t) for t in texts) + cell("string"))))
    assert vm.get_range("A1:H1") == [["ab\ncd", "a b   c", "x\ty\nz", "bold and link", "shown", "", "<&>", ""]]


def test_an_empty_text_cell_survives_both_ways(tmp_path):
    vm = Vm()
    vm.set_range("A1:C1", [["", "x", ""]])
    vm.save_workbook(str(tmp_path / "e.ods"))
    assert load_workbook(str(tmp_path / "e.ods")).get_range("A1:D1") == [["", "x", "", None]]


@pytest.mark.parametrize("text", ["1E+390", "-1E+400", "nan", "inf", "-Infinity"])
def test_numbers_past_the_double_range_are_num_errors(tmp_path, text):
    vm = load(tmp_path, table("T", row(cell("float", value=text) + cell("float", value="2"))))
    assert vm.get_range("A1:B1") == [[ExcelError("#NUM!"), 2]]


def test_names_are_lower_cased_and_sheet_selects(tmp_path):
    tables = table("Sales", row(cell("float", value="1"))) + table(None, row(cell("float", value="2")))
    tables += table("Ärger", row(cell("float", value="3")))
    vm = load(tmp_path, tables)
    assert vm.get_cell(1, 1) == 1
    assert vm.get_sheet("sales") == {(1, 1): 1} and vm.get_sheet("sheet1") == {(1, 1): 2}
    assert load(tmp_path, tables, sheet="SHEET1").get_cell(1, 1) == 2
    assert load(tmp_path, tables, sheet="äRGER").get_cell(1, 1) == 3
    with pytest.raises(ValueError, match="^Sheet 'nope' not found$"):
        load(tmp_path, tables, sheet="Nope")
    assert vm.defined_names() == {}


def test_upper_case_extension(tmp_path):
    path = write_ods(tmp_path / "BOOK.ODS", table("S", row(cell("float", value="4"))))
    assert load_workbook(path).cells() == {(1, 1): 4}


def test_repeated_cells_and_rows_hold_their_value_everywhere(tmp_path):
    rows = (
        row(cell("float", value="5") + cell("string", "<text:p>x</text:p>", repeat=3) + cell("boolean", boolean_value="true"))
        + row(cell("float", value="7", repeat=2), repeat=2)
        + row(cell(repeat=5), repeat=1000)  # empty repeats only move the position
        + row(cell() + cell("float", value="9"))
    )
    vm = load(tmp_path, table("S", rows))
    assert vm.cells() == {
        (1, 1): 5, (1, 2): "x", (1, 3): "x", (1, 4): "x", (1, 5): True,
        (2, 1): 7, (2, 2): 7, (3, 1): 7, (3, 2): 7,
        (1004, 2): 9,
    }


def test_repeats_are_clipped_to_the_grid(tmp_path):
    rows = row(cell() + cell("float", value="1", repeat=100_000)) + row(cell(repeat=16_384), repeat=1_048_570)
    rows += row(cell("string", "<text:p>t</text:p>"), repeat=50)
    vm = load(tmp_path, table("S", rows))
    cells = vm.cells()
    assert len(cells) == 16_383 + 5
    assert cells[(1, 16_384)] == 1 and (1, 1) not in cells
    assert sorted(r for (r, c) in cells if c == 1) == [1_048_572, 1_048_573, 1_048_574, 1_048_575, 1_048_576]


def test_empty_repeats_cost_nothing(tmp_path):
    rows = row(cell(repeat=16_384), repeat=1_048_576) * 3 + row(cell("float", value="1"))
    # Three rows of 1.7e10 positions each: loading walks none of them; the value after them lies beyond the grid.
    assert load(tmp_path, table("S", rows)).cells() == {}


def test_a_sheet_materialising_too_many_cells_fails(tmp_path):
    # A few hundred bytes asking for 1.7e10 cells.
    rows = row(cell("float", value="1", repeat=16_384), repeat=1_048_576)
    with pytest.raises(OSError, match="^workbook expands to more than 50000000 cells: Big$"):
        load(tmp_path, table("Big", rows))
    ok = row(cell("float", value="1", repeat=10), repeat=10_000)
    assert len(load(tmp_path, table("Big", ok)).cells()) == 100_000


def test_the_cell_cap_counts_every_sheet(tmp_path):
    # The second sheet alone would be within the cap (5,000 x 10,000 cells); with the first one it is over,
    # and it fails before any of its cells is made.
    tables = table("A", row(cell("float", value="1"))) + table("B", row(cell("float", value="1", repeat=10_000), repeat=5_000))
    with pytest.raises(OSError, match="^workbook expands to more than 50000000 cells: B$"):
        load(tmp_path, tables)


def test_repeated_text_is_bounded_before_it_is_stored(tmp_path):
    # 16,384,000 positions are within the cell limit, but each would hold its own copy of 64 KiB of text.
    text = "<text:p>" + "x" * 65_536 + "</text:p>"
    rows = row(cell("string", text, repeat=16_384), repeat=1_000)
    with pytest.raises(OSError) as info:
        load(tmp_path, table("T", rows))
    assert str(info.value) == "cell text expands beyond the maximum size (1073741824000 bytes; maximum is 1073741824)"


@pytest.mark.skipif(not hasattr(__import__("vantrel").Vm, "merged_cells"), reason="Vm has no merged_cells")
def test_spanned_cells_are_merges(tmp_path):
    rows = row(cell() + cell("float", value="1", number_columns_spanned="2", number_rows_spanned="3")
               + "<table:covered-table-cell/>" + cell("float", value="2"))
    rows += row(cell("string", "<text:p>s</text:p>", number_columns_spanned="1", number_rows_spanned="1"))
    vm = load(tmp_path, table("S", rows))
    assert vm.merged_cells() == ["B1:C3"]
    assert vm.get_range("B1:D1") == [[1, None, 2]]


def test_failures(tmp_path):
    with pytest.raises(OSError, match="^content.xml: specified file not found in archive$"):
        load_workbook(write_zip(tmp_path / "a.ods", [("mimetype", "application/vnd.oasis.opendocument.spreadsheet")]))
    with pytest.raises(ValueError, match="^Workbook has no sheets$"):
        load_workbook(write_zip(tmp_path / "b.ods", [("content.xml", ods_content(""))]))
    with pytest.raises(OSError, match="^duplicate sheet name: 'DATA'$"):
        load(tmp_path, table("Data", "") + table("DATA", ""))
    with pytest.raises(OSError, match=r"^ZIP entry has an unsafe path: \.\./x$"):
        load_workbook(write_zip(tmp_path / "c.ods", [("content.xml", ods_content(table("S", ""))), ("../x", "")]))
    with pytest.raises(OSError, match="^No such file or directory$"):
        load_workbook(str(tmp_path / "missing.ods"))


@pytest.mark.parametrize(
    "content, message",
    [
        (ods_content(table("S", row(cell("float", value="1")))).replace("</office:body>", ""),
         "end tag </office:document-content> does not match <office:body>"),
        (ods_content(table("S", row(cell("string", "<text:p>a &c</text:p>")))), "'&' must begin a reference such as &amp;"),
    ],
)
def test_a_malformed_content_part_fails_the_load(tmp_path, content, message):
    path = write_zip(tmp_path / "bad.ods", [("content.xml", content)])
    with pytest.raises(OSError, match=r"^content\.xml: malformed XML at line 1, column \d+: ") as info:
        load_workbook(path)
    assert str(info.value).endswith(message)


@pytest.mark.parametrize("name", ["", "  ", "&#9;"])
def test_blank_sheet_names_fail_the_load(tmp_path, name):
    with pytest.raises(OSError, match="^invalid sheet name '.*': it is empty or white space only$"):
        load(tmp_path, table("Good", "") + table(name, ""))
