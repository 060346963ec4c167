"""Autofilters: the methods and their dicts, which data rows each kind of criteria hides, the autoFilter
element written into saved packages, filters read from files (ours, openpyxl's, XlsxWriter's, hand-made),
and loaded filters kept verbatim."""
import math
import re

import openpyxl
import pytest
from openpyxl.worksheet.filters import CustomFilter, CustomFilters, FilterColumn, Filters

import vantrel
from vantrel import Vm

from package_files import saved, sheet_part, worksheet, write_xlsx


def column_vm(values, extra_columns=0):
    """A Vm whose autofilter spans A1 down to the last value: a header in A1, the values from A2."""
    vm = Vm()
    rows = [["h"] + ["x"] * extra_columns] + [[value] + [None] * extra_columns for value in values]
    vm.set_range(f"A1:{chr(ord('A') + extra_columns)}{len(rows)}", rows)
    vm.add_autofilter(f"A1:{chr(ord('A') + extra_columns)}{len(rows)}")
    return vm


def visible_values(vm, values):
    hidden = set(vm.hidden_rows())
    return [value for row, value in enumerate(values, start=2) if row not in hidden]


def autofilter_element(xml):
    found = re.search(r"<autoFilter[ >/].*?(?:</autoFilter>|/>)(?=\n)", xml)
    return found and found.group(0)


# The methods and their dicts --------------------------------------------------------------------------------


def test_add_and_report_and_remove():
    vm = Vm()
    assert vm.autofilter() is None
    assert vm.add_autofilter("B2:D10") is None
    assert vm.autofilter() == {"ref": "B2:D10", "columns": []}
    vm.add_autofilter("c3")
    assert vm.autofilter(sheet="SHEET1") == {"ref": "C3:C3", "columns": []}
    assert vm.remove_autofilter() is None
    assert vm.autofilter() is None
    assert vm.remove_autofilter() is None  # nothing to remove is no error


def test_dicts_of_every_kind_keep_their_key_order_and_setting_again_keeps_the_place():
    vm = Vm()
    vm.add_autofilter("A1:E3")
    vm.set_equality_filter(1, ("b", "a", "b"))
    vm.set_custom_filter(0, "greaterThan", "10", and_=False, operator2="lessThan")
    vm.set_blank_filter(2)
    vm.set_top10_filter(3, 5, top=False, percent=True)
    vm.set_date_group_filter(4, year=2024, month=2, grouping="month")
    vm.set_equality_filter(1, ["z"])  # replaced in place
    columns = vm.autofilter()["columns"]
    assert columns == [
        {"col_offset": 1, "type": "values", "values": ["z"]},
        {"col_offset": 0, "type": "custom", "operator": "greaterThan", "value": "10", "and_": False,
         "operator2": "lessThan", "value2": None},
        {"col_offset": 2, "type": "blank"},
        {"col_offset": 3, "type": "top10", "top": False, "percent": True, "val": 5.0},
        {"col_offset": 4, "type": "date_group", "groups": [
            {"year": 2024, "month": 2, "day": None, "hour": None, "minute": None, "second": None,
             "grouping": "month"}]},
    ]
    assert [list(column) for column in columns] == [
        ["col_offset", "type", "values"],
        ["col_offset", "type", "operator", "value", "and_", "operator2", "value2"],
        ["col_offset", "type"],
        ["col_offset", "type", "top", "percent", "val"],
        ["col_offset", "type", "groups"],
    ]
    assert list(columns[4]["groups"][0]) == ["year", "month", "day", "hour", "minute", "second", "grouping"]
    assert type(columns[3]["val"]) is float
    vm.clear_filter_column(1)
    assert [column["col_offset"] for column in vm.autofilter()["columns"]] == [0, 2, 3, 4]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda vm: vm.set_blank_filter(0, sheet="Data"), ValueError, "sheet 'data' has no autofilter"),
        (lambda vm: vm.clear_filter_column(0, sheet="Data"), ValueError, "sheet 'data' has no autofilter"),
        (lambda vm: vm.set_equality_filter(0, ["a"], sheet="Nope"), ValueError, "Sheet 'Nope' not found"),
        (lambda vm: vm.add_autofilter("A0:B2"), ValueError, None),
        (lambda vm: vm.add_autofilter("A1:B1048577"), ValueError, None),
        (lambda vm: vm.set_equality_filter(0, "ab"), TypeError, "str"),
        (lambda vm: vm.set_equality_filter(0, [1]), TypeError, None),
        (lambda vm: vm.set_custom_filter(0, "equal", "1", and_=None), TypeError, None),
        (lambda vm: vm.set_top10_filter(0, 1, top=None), TypeError, None),
        (lambda vm: vm.set_date_group_filter(0, grouping=None, year=1), TypeError, None),
        (lambda vm: vm.set_date_group_filter(0, month=-1), OverflowError, None),
        (lambda vm: vm.set_date_group_filter(0, year=2**31), OverflowError, None),
        (lambda vm: vm.set_date_group_filter(0, sheet="Nope"), ValueError,
         "set_date_group_filter requires at least one of year/month/day/hour/minute/second"),
        # Operator words are the file format's, case and all; any other would match no cell and hide every row.
        (lambda vm: vm.set_custom_filter(0, "GreaterThan", "1", sheet="Nope"), ValueError,
         "operator must be one of equal, notEqual, greaterThan, greaterThanOrEqual, lessThan, lessThanOrEqual, "
         "got 'GreaterThan'"),
        (lambda vm: vm.set_custom_filter(0, "between", "1"), ValueError, "operator must be one of"),
        (lambda vm: vm.set_custom_filter(0, "equal", "1", operator2=">", value2="2"), ValueError,
         "operator2 must be one of equal,"),
    ],
)
def test_failures(call, error, message):
    vm = Vm()
    vm.set_sheet("Data")
    with pytest.raises(error) as caught:
        call(vm)
    if message:
        assert message in str(caught.value)


def test_col_offset_is_checked_against_the_width_by_the_setters_only():
    vm = Vm()
    vm.add_autofilter("B2:D10")
    vm.set_blank_filter(2)
    with pytest.raises(ValueError, match=re.escape("col_offset 3 out of range (autofilter ref spans 3 column(s))")):
        vm.set_top10_filter(3, 1)
    vm.clear_filter_column(3)
    assert vm.autofilter()["columns"] == [{"col_offset": 2, "type": "blank"}]


# Which rows each kind hides ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "values, setter, visible",
    [
        (["a", "c", "b", "A"], lambda vm: vm.set_equality_filter(0, ["a", "b"]), ["a", "b", "A"]),  # case aside
        ([1.5, True, 2, "True"], lambda vm: vm.set_equality_filter(0, ["1.5", "True"]), [1.5, True, "True"]),
        ([9, 8, 8, 1], lambda vm: vm.set_top10_filter(0, 2), [9, 8, 8]),
        ([5, 7, 9], lambda vm: vm.set_top10_filter(0, 1, top=False), [5]),
        (list(range(10, 0, -1)), lambda vm: vm.set_top10_filter(0, 25, percent=True), [10, 9, 8]),
        ([None, "abc", -1, 3], lambda vm: vm.set_top10_filter(0, 2), [None, 3]),  # empty counts as 0
        ([9, "9", "abc", None, 11], lambda vm: vm.set_custom_filter(0, "greaterThan", "10"), ["abc", 11]),
        ([5, 15, 25, "x"], lambda vm: vm.set_custom_filter(0, "greaterThanOrEqual", "10", and_=False,
                                                           operator2="lessThanOrEqual", value2="20"),
         [5, 15, 25, "x"]),  # x >= 10 by bytes
        ([5, 15, 25], lambda vm: vm.set_custom_filter(0, "greaterThan", "10", operator2="lessThan",
                                                      value2="20"), [15]),
        ([5, 15], lambda vm: vm.set_custom_filter(0, "greaterThan", "10", operator2="lessThan"), [15]),
        # Texts compare without regard to case; equal and notEqual read "*" and "?" as wildcards.
        (["apple", "Avocado", "banana", "a*b"], lambda vm: vm.set_custom_filter(0, "equal", "a*"),
         ["apple", "Avocado", "a*b"]),
        (["apple", "Avocado", "banana", "a*b"], lambda vm: vm.set_custom_filter(0, "equal", "A~*B"), ["a*b"]),
        (["apple", "Avocado", "banana", 15], lambda vm: vm.set_custom_filter(0, "notEqual", "?????"),
         ["Avocado", "banana", 15]),
        (["APPLE", "apple", "Cherry"], lambda vm: vm.set_custom_filter(0, "equal", "Apple"), ["APPLE", "apple"]),
        (["apple", "Banana", "cherry"], lambda vm: vm.set_custom_filter(0, "lessThan", "b"), ["apple"]),
        (["apple", "Banana", "cherry"], lambda vm: vm.set_custom_filter(0, "greaterThanOrEqual", "B*"),
         ["Banana", "cherry"]),
        ([None, "", 0, "x"], lambda vm: vm.set_blank_filter(0), [None, ""]),
        ([45306, None, "jan", 45337], lambda vm: vm.set_date_group_filter(0, month=1), [45306, None]),
        # Serial 60 is the phantom 29 February 1900, as the sheet shows it.
        ([60, 61, 59], lambda vm: vm.set_date_group_filter(0, year=1900, month=3, day=1), [61]),
        ([60, 61, 59], lambda vm: vm.set_date_group_filter(0, year=1900, month=2, day=29), [60]),
        ([45306.5, 45306.25], lambda vm: vm.set_date_group_filter(0, hour=12), [45306.5]),
    ],
)
def test_each_kind_hides_exactly_the_rows_that_fail(values, setter, visible):
    vm = column_vm(values)
    setter(vm)
    assert visible_values(vm, values) == visible
    assert 1 not in vm.hidden_rows()


def test_columns_combine_and_clearing_the_last_one_shows_every_data_row():
    vm = Vm()
    vm.set_range("A1:B5", [["k", "n"], ["a", 1], ["a", 5], ["b", 9], ["a", 7]])
    vm.set_row_hidden(1)
    vm.set_row_hidden(9)
    vm.add_autofilter("A1:B5")
    vm.set_row_hidden(4)  # hidden for another reason
    vm.set_equality_filter(0, ["a"])
    vm.set_top10_filter(1, 2)
    assert vm.hidden_rows() == [1, 2, 3, 4, 9]
    vm.clear_filter_column(1)
    assert vm.hidden_rows() == [1, 4, 9]
    vm.clear_filter_column(0)
    assert vm.hidden_rows() == [1, 9]  # header and rows outside the range untouched


def test_a_new_filter_leaves_rows_hidden_and_removal_shows_them():
    vm = column_vm(["a", "b", "c"])
    vm.set_equality_filter(0, ["a"])
    vm.add_autofilter("A1:A4")
    assert vm.hidden_rows() == [3, 4]
    assert vm.autofilter()["columns"] == []
    vm.remove_autofilter()
    assert vm.hidden_rows() == []


def test_filtering_reads_the_cells_of_the_named_sheet_not_the_active_one():
    vm = Vm()
    vm.set_range("A1:A3", [["h"], ["keep"], ["keep"]])
    vm.set_sheet("Other")
    vm.set_range("A1:A3", [["h"], ["keep"], ["drop"]], sheet="Other")
    vm.set_sheet("Sheet1")
    assert vm.active_sheet() == "sheet1"
    vm.add_autofilter("A1:A3", sheet="Other")
    vm.set_equality_filter(0, ["keep"], sheet="Other")
    assert vm.hidden_rows(sheet="Other") == [3]
    assert vm.hidden_rows() == []


def test_nan_is_refused_as_a_value_and_texts_rank_past_every_number():
    nan = float("nan")
    vm = column_vm(["x", 5, 3, "y", 1])
    with pytest.raises(ValueError, match="val must not be NaN"):
        vm.set_top10_filter(0, nan)
    with pytest.raises(ValueError, match="value2 must not be NaN"):
        vm.set_custom_filter(0, "equal", "1", operator2="equal", value2="NaN")
    assert vm.autofilter()["columns"] == []
    vm.set_top10_filter(0, 2)
    assert visible_values(vm, ["x", 5, 3, "y", 1]) == [5, 3]
    vm.set_top10_filter(0, 1, top=False)
    assert visible_values(vm, ["x", 5, 3, "y", 1]) == [1]
    vm.set_top10_filter(0, 4)  # more places than numbers: every number stays, a text never passes
    assert visible_values(vm, ["x", 5, 3, "y", 1]) == [5, 3, 1]
    vm.set_top10_filter(0, math.inf)
    assert visible_values(vm, ["x", 5, 3, "y", 1]) == [5, 3, 1]


def test_texts_xml_cannot_carry_are_refused():
    vm = column_vm(["a"])
    for call in (lambda: vm.set_equality_filter(0, ["a\x01"]), lambda: vm.set_custom_filter(0, "equal", "\x02"),
                 lambda: vm.set_date_group_filter(0, year=1, grouping="d\x00")):
        with pytest.raises(ValueError, match="XML cannot carry"):
            call()
    assert vm.autofilter()["columns"] == []


# Writing ----------------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "setter, element",
    [
        (lambda vm: vm.set_equality_filter(2, ["a&b", '"c"']),
         '<filterColumn colId="2"><filters><filter val="a&amp;b"/><filter val="&quot;c&quot;"/></filters>'
         "</filterColumn>"),
        (lambda vm: vm.set_equality_filter(0, []), '<filterColumn colId="0"><filters></filters></filterColumn>'),
        (lambda vm: vm.set_custom_filter(0, "lessThan", "5", and_=False, operator2="equal"),
         '<filterColumn colId="0"><customFilters and="0"><customFilter operator="lessThan" val="5"/>'
         "</customFilters></filterColumn>"),
        (lambda vm: vm.set_custom_filter(1, "equal", "a", operator2="notEqual", value2="b"),
         '<filterColumn colId="1"><customFilters and="1"><customFilter operator="equal" val="a"/>'
         '<customFilter operator="notEqual" val="b"/></customFilters></filterColumn>'),
        (lambda vm: vm.set_blank_filter(0), '<filterColumn colId="0"><filters blank="1"/></filterColumn>'),
        (lambda vm: vm.set_top10_filter(0, 10), '<filterColumn colId="0"><top10 top="1" percent="0" val="10"/>'
                                                "</filterColumn>"),
        (lambda vm: vm.set_top10_filter(0, 2.5, top=False, percent=True),
         '<filterColumn colId="0"><top10 top="0" percent="1" val="2.5"/></filterColumn>'),
        (lambda vm: vm.set_date_group_filter(0, year=2024, grouping="year"),
         '<filterColumn colId="0"><filters calendarType="gregorian"><dateGroupItem year="2024" '
         'dateTimeGrouping="year"/></filters></filterColumn>'),
        (lambda vm: vm.set_date_group_filter(0, year=-5, month=1, day=2, hour=3, minute=4, second=5),
         '<filterColumn colId="0"><filters calendarType="gregorian"><dateGroupItem year="-5" month="1" day="2" '
         'hour="3" minute="4" second="5" dateTimeGrouping="day"/></filters></filterColumn>'),
    ],
)
def test_set_columns_are_written_as_rendered(tmp_path, setter, element):
    vm = Vm()
    vm.add_autofilter("A1:C10")
    setter(vm)
    assert autofilter_element(sheet_part(saved(vm, tmp_path))) == f'<autoFilter ref="A1:C10">{element}</autoFilter>'


def test_filter_without_columns_and_infinite_val_are_written_as_xml_allows(tmp_path):
    vm = Vm()
    vm.add_autofilter("B2:D10")
    assert autofilter_element(sheet_part(saved(vm, tmp_path))) == '<autoFilter ref="B2:D10"/>'
    vm.set_top10_filter(0, math.inf)
    xml = sheet_part(saved(vm, tmp_path))
    assert 'val="INF"' in xml and "NaN" not in xml and "inf\"" not in xml


def test_openpyxl_reads_the_saved_autofilter(tmp_path):
    vm = column_vm(["a", "b", 3], extra_columns=2)
    vm.set_equality_filter(0, ["a", "b"])
    vm.set_custom_filter(1, "greaterThan", "2", and_=False, operator2="lessThan", value2="0")
    vm.set_top10_filter(2, 5, percent=True)
    sheet = openpyxl.load_workbook(saved(vm, tmp_path)).active
    auto = sheet.auto_filter
    assert auto.ref == "A1:C4"
    first, second, third = auto.filterColumn
    assert (first.colId, first.filters.filter) == (0, ["a", "b"])
    assert second.customFilters._and is False
    assert [(f.operator, f.val) for f in second.customFilters.customFilter] == [("greaterThan", "2"), ("lessThan", "0")]
    assert (third.top10.top, third.top10.percent, third.top10.val) == (True, True, 5)
    assert [index for index, dim in sheet.row_dimensions.items() if dim.hidden] == vm.hidden_rows() == [2, 3, 4]


def test_removed_filter_writes_nothing_and_copy_writes_the_copy(tmp_path):
    vm = column_vm(["a", "b"])
    vm.set_equality_filter(0, ["a"])
    vm.copy_sheet("Sheet1", "Copy")
    vm.remove_autofilter()
    path = saved(vm, tmp_path)
    assert "autoFilter" not in sheet_part(path, 1)
    assert autofilter_element(sheet_part(path, 2)) == (
        '<autoFilter ref="A1:A3"><filterColumn colId="0"><filters><filter val="a"/></filters></filterColumn>'
        "</autoFilter>")
    assert vm.hidden_rows(sheet="Copy") == [3]


# Reading ----------------------------------------------------------------------------------------------------


@pytest.fixture
def peer_book(tmp_path):
    """A workbook whose autofilter openpyxl wrote: values on B, a custom pair on C, blank on D."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    for row in [["a", "b", "c", "d"], [1, "x", 5, 7], [2, "y", 50, 8]]:
        sheet.append(row)
    sheet.auto_filter.ref = "A1:D3"
    sheet.auto_filter.filterColumn.append(FilterColumn(colId=1, filters=Filters(filter=["x", "z"])))
    custom = CustomFilters(_and=True, customFilter=[CustomFilter(operator="greaterThanOrEqual", val="10"),
                                                    CustomFilter(operator="lessThan", val="20")])
    sheet.auto_filter.filterColumn.append(FilterColumn(colId=2, customFilters=custom, hiddenButton=True))
    sheet.auto_filter.add_filter_column(3, ["7"], blank=True)
    path = str(tmp_path / "peer.xlsx")
    book.save(path)
    return path


def test_filter_written_by_openpyxl_loads_with_its_criteria(peer_book):
    vm = vantrel.load_workbook(peer_book)
    assert vm.autofilter() == {"ref": "A1:D3", "columns": [
        {"col_offset": 1, "type": "values", "values": ["x", "z"]},
        {"col_offset": 2, "type": "custom", "operator": "greaterThanOrEqual", "value": "10", "and_": True,
         "operator2": "lessThan", "value2": "20"},
        {"col_offset": 3, "type": "blank"},
    ]}


def test_filter_written_by_xlsxwriter_loads_with_its_criteria(tmp_path):
    xlsxwriter = pytest.importorskip("xlsxwriter")
    path = str(tmp_path / "xw.xlsx")
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Data")
    for row, values in enumerate([["region", "sales", "kind"], ["East", 5, "a"], ["West", 50, "b"]]):
        sheet.write_row(row, 0, values)
    sheet.autofilter("A1:C3")
    sheet.filter_column_list(0, ["East", "North"])
    sheet.filter_column(1, "x > 10 and x <= 100")
    book.close()
    vm = vantrel.load_workbook(path)
    assert vm.autofilter() == {"ref": "A1:C3", "columns": [
        {"col_offset": 0, "type": "values", "values": ["East", "North"]},
        {"col_offset": 1, "type": "custom", "operator": "greaterThan", "value": "10", "and_": True,
         "operator2": "lessThanOrEqual", "value2": "100"},
    ]}


def test_untouched_filter_is_written_back_byte_for_byte(peer_book, tmp_path):
    vm = vantrel.load_workbook(peer_book)
    source = autofilter_element(sheet_part(peer_book).replace("</autoFilter>", "</autoFilter>\n"))
    assert source is not None
    assert autofilter_element(sheet_part(saved(vm, tmp_path))) == source


def test_edited_loaded_filter_keeps_loaded_columns_and_patches_moved_ones(peer_book, tmp_path):
    vm = vantrel.load_workbook(peer_book)
    source = sheet_part(peer_book)
    kept = re.findall(r"<filterColumn .*?</filterColumn>", source)
    vm.insert_cols(1, sheet="Data")  # every column moves right; colIds stay, the ref changes
    written = autofilter_element(sheet_part(saved(vm, tmp_path)))
    assert written == '<autoFilter ref="B1:E3">' + "".join(kept) + "</autoFilter>"
    vm.delete_cols(2, sheet="Data")  # the ref's first column goes: every column renumbers
    written = autofilter_element(sheet_part(saved(vm, tmp_path)))
    assert 'colId="0"' in written and 'colId="1"' in written and 'colId="2"' in written
    assert '<filter val="x" />' in written and 'hiddenButton="1"' in written  # children as loaded
    vm.set_blank_filter(0, sheet="Data")  # regenerated: the stored text is dropped
    assert vm.autofilter(sheet="Data")["columns"][0] == {"col_offset": 0, "type": "blank"}


def hand_made(tmp_path, autofilter):
    return write_xlsx(tmp_path / "hand.xlsx", [("S", worksheet('<row r="1"><c r="A1"><v>1</v></c></row>',
                                                               after=autofilter))])


@pytest.mark.parametrize(
    "column, expected",
    [
        ('<filterColumn colId="2"><filters blank="1"><filter val="a"/></filters></filterColumn>',
         {"col_offset": 2, "type": "blank"}),
        ('<filterColumn colId="2"><filters blank="true"><filter val="a"/></filters></filterColumn>',
         {"col_offset": 2, "type": "values", "values": ["a"]}),
        ('<filterColumn colId="+1"><customFilters><customFilter val="5"/></customFilters></filterColumn>',
         {"col_offset": 1, "type": "custom", "operator": "equal", "value": "5", "and_": False, "operator2": None,
          "value2": None}),
        ('<filterColumn colId="0"><customFilter operator="lessThan" val="1"/>'
         '<customFilter operator="equal" val="2"/><customFilter operator="equal" val="3"/></filterColumn>',
         {"col_offset": 0, "type": "custom", "operator": "lessThan", "value": "1", "and_": True,
          "operator2": "equal", "value2": "2"}),
        ('<filterColumn colId="0"><top10 top="0" percent="1" val="5"/></filterColumn>',
         {"col_offset": 0, "type": "top10", "top": False, "percent": True, "val": 5.0}),
        ('<filterColumn colId="0"><top10/><filters><filter val="a"/></filters></filterColumn>',
         {"col_offset": 0, "type": "top10", "top": True, "percent": False, "val": 0.0}),
        ('<filterColumn colId="0"><top10 val="NaN"/></filterColumn>',
         {"col_offset": 0, "type": "top10", "top": True, "percent": False, "val": 0.0}),
        ('<filterColumn colId="0"><filters><dateGroupItem year="2024" month="1x" dateTimeGrouping="month"/>'
         '</filters></filterColumn>',
         {"col_offset": 0, "type": "date_group", "groups": [
             {"year": 2024, "month": None, "day": None, "hour": None, "minute": None, "second": None,
              "grouping": "month"}]}),
    ],
)
def test_reader_turns_each_element_into_its_criteria(tmp_path, column, expected):
    vm = vantrel.load_workbook(hand_made(tmp_path, f'<autoFilter ref="A1:C10">{column}</autoFilter>'))
    assert vm.autofilter() == {"ref": "A1:C10", "columns": [expected]}


@pytest.mark.parametrize(
    "autofilter, expected",
    [
        ('<autoFilter ref="A1"/>', None),
        ("<autoFilter/>", None),
        ('<autoFilter ref="A1:C10"><filterColumn colId="-1"><filters><filter val="a"/></filters></filterColumn>'
         '<filterColumn><filters><filter val="a"/></filters></filterColumn>'
         '<filterColumn colId="1"><dynamicFilter type="aboveAverage"/></filterColumn>'
         '<filterColumn colId="2"><colorFilter dxfId="0"/></filterColumn></autoFilter>',
         {"ref": "A1:C10", "columns": []}),
    ],
)
def test_reader_skips_what_it_cannot_hold(tmp_path, autofilter, expected):
    assert vantrel.load_workbook(hand_made(tmp_path, autofilter)).autofilter() == expected


def test_loaded_nan_top10_is_never_written_as_nan_once_regenerated(tmp_path):
    path = hand_made(tmp_path, '<autoFilter ref="A1:C10"><filterColumn colId="0"><top10 val="nan"/>'
                               "</filterColumn></autoFilter>")
    vm = vantrel.load_workbook(path)
    vm.set_top10_filter(0, vm.autofilter()["columns"][0]["val"])
    assert autofilter_element(sheet_part(saved(vm, tmp_path))) == (
        '<autoFilter ref="A1:C10"><filterColumn colId="0"><top10 top="1" percent="0" val="0"/></filterColumn>'
        "</autoFilter>")


def test_kept_start_tag_attributes_stay_with_ref_last(tmp_path):
    path = hand_made(tmp_path, '<autoFilter ref="A1:C10" xr:uid="{1}" xmlns:xr="urn:x"/>')
    vm = vantrel.load_workbook(path)
    vm.set_blank_filter(1)
    assert autofilter_element(sheet_part(saved(vm, tmp_path))) == (
        '<autoFilter xr:uid="{1}" xmlns:xr="urn:x" ref="A1:C10"><filterColumn colId="1"><filters blank="1"/>'
        "</filterColumn></autoFilter>")
