"""Data-validation rules: add_data_validation, data_validations and remove_data_validation, the rule elements
written into saved packages, rules read from files (ours, openpyxl's, hand-made), and rules kept verbatim."""
import re

import openpyxl
import pytest
from openpyxl.worksheet.datavalidation import DataValidation as PeerValidation

import vantrel
from vantrel import Vm

from package_files import MAIN_NS, saved, sheet_part, worksheet, write_xlsx

KEYS = ["validation_type", "operator", "formula1", "formula2", "allow_blank", "prompt_title", "prompt",
        "error_style", "error_title", "error", "sqref"]


def rule(sqref, validation_type="list", **fields):
    """The dict data_validations() reports for an added rule with these fields."""
    expected = dict.fromkeys(KEYS)
    expected.update(validation_type=validation_type, allow_blank=True, sqref=sqref)
    expected.update(fields)
    return expected


def validations_element(xml):
    found = re.search(r"<dataValidations[ >].*?</dataValidations>", xml)
    return found and found.group(0)


# The model and its methods ---------------------------------------------------------------------------------


def test_rules_take_positions_and_removal_moves_later_ones_down():
    vm = Vm()
    assert vm.data_validations() == []
    assert vm.add_data_validation("A1:A10", "list", formula1='"Yes,No"') == 0
    assert vm.add_data_validation("B1", "whole", "between", "1", "10", False) == 1
    assert vm.add_data_validation(sqref="C1", validation_type="date", sheet="SHEET1") == 2
    assert vm.data_validations() == [
        rule(["A1:A10"], formula1='"Yes,No"'),
        rule(["B1"], "whole", operator="between", formula1="1", formula2="10", allow_blank=False),
        rule(["C1"], "date"),
    ]
    assert all(list(item) == KEYS for item in vm.data_validations())
    assert vm.remove_data_validation(0) is None
    assert [item["sqref"] for item in vm.data_validations()] == [["B1"], ["C1"]]
    vm.remove_data_validation(1, sheet="Sheet1")
    assert [item["sqref"] for item in vm.data_validations()] == [["B1"]]


def test_texts_are_kept_as_given_and_adding_touches_no_cell():
    vm = Vm()
    vm.set_cell(1, 1, "keep")
    vm.add_data_validation("A1", "custom", operator="notEqual", error_style="information", prompt_title="",
                           prompt="Pick\none", error_title="T", error="E")
    assert vm.data_validations() == [rule(["A1"], "custom", operator="notEqual", error_style="information",
                                          prompt_title="", prompt="Pick\none", error_title="T", error="E")]
    assert vm.cells() == {(1, 1): "keep"}


TYPES = ["none", "whole", "decimal", "list", "date", "time", "textLength", "custom"]
OPERATORS = ["between", "notBetween", "equal", "notEqual", "lessThan", "lessThanOrEqual", "greaterThan",
             "greaterThanOrEqual"]
STYLES = ["stop", "warning", "information"]


def test_every_word_of_the_file_format_is_taken_and_read_back(tmp_path):
    vm = Vm()
    for i, validation_type in enumerate(TYPES):
        vm.add_data_validation(f"A{i + 1}", validation_type, OPERATORS[i], "1", "2",
                               error_style=STYLES[i % len(STYLES)])
    rules = openpyxl.load_workbook(saved(vm, tmp_path)).active.data_validations.dataValidation
    # openpyxl reports the type "none" as None.
    assert [(r.type or "none", r.operator, r.errorStyle) for r in rules] == [
        (t, o, STYLES[i % len(STYLES)]) for i, (t, o) in enumerate(zip(TYPES, OPERATORS))]


# A word outside the file format's enumerations makes a file spreadsheet applications refuse as corrupt.
@pytest.mark.parametrize(
    "field, word, words",
    [
        ("validation_type", "banana", TYPES),
        ("validation_type", "List", TYPES),
        ("validation_type", "", TYPES),
        ("operator", "sideways", OPERATORS),
        ("operator", "greaterthan", OPERATORS),
        ("error_style", "loud", STYLES),
        ("error_style", "", STYLES),
    ],
)
def test_words_outside_the_file_format_are_refused_before_the_sheet(field, word, words):
    vm = Vm()
    message = f"{field} must be one of {', '.join(words)}, got '{word}'"
    for sheet in (None, "Nowhere"):
        with pytest.raises(ValueError) as info:
            vm.add_data_validation(**{"sqref": "A1", "validation_type": "list", field: word, "sheet": sheet})
        assert str(info.value) == message
    assert vm.data_validations() == []


@pytest.mark.parametrize(
    "sqref, areas",
    [
        ("A1:A10 C1", ["A1:A10", "C1"]),
        ("  A1:A10 \t\n C1\u00a0\u2003D4:E5  ", ["A1:A10", "C1", "D4:E5"]),
        ("$a$1:$b$2 b2:b2", ["A1:B2", "B2"]),
        ("XFD1048576", ["XFD1048576"]),
    ],
)
def test_sqref_areas_are_split_at_white_space(sqref, areas):
    vm = Vm()
    vm.add_data_validation(sqref, "list")
    assert vm.data_validations()[0]["sqref"] == areas


@pytest.mark.parametrize(
    "sqref, message",
    [
        ("A1,B2 C3", "multi-area address not supported: A1,B2"),
        ("A1 B2:A1", "reversed range address: B2:A1"),
        ("A1 A0", "invalid range address (row/column must be >= 1): A0"),
        ("A1 Sheet1!B2", "invalid range address: Sheet1!B2"),
        ("", "sqref must not be empty: "),
        (" \t ", "sqref must not be empty:  \t "),
        ("A1 A1:A1048577",
         "sqref area exceeds sheet bounds (max row 1048576, max col 16384), got row 1048577, col 1"),
        ("XFE2", "sqref area exceeds sheet bounds (max row 1048576, max col 16384), got row 2, col 16385"),
    ],
)
def test_bad_sqref_fails_before_the_sheet_and_changes_nothing(sqref, message):
    vm = Vm()
    for sheet in (None, "Nowhere"):
        with pytest.raises(ValueError) as info:
            vm.add_data_validation(sqref, "list", sheet=sheet)
        assert str(info.value) == message
    assert vm.data_validations() == []


def test_sheet_argument_and_its_failures():
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    assert vm.add_data_validation("A1", "list", sheet="OTHER") == 0
    assert vm.active_sheet() == "sheet1"
    assert vm.data_validations() == []
    assert vm.data_validations("other")[0]["sqref"] == ["A1"]
    for call in (lambda: vm.add_data_validation("A1", "list", sheet="Nope"),
                 lambda: vm.data_validations(sheet="Nope"),
                 lambda: vm.remove_data_validation(0, "Nope")):
        with pytest.raises(ValueError, match=r"^Sheet 'Nope' not found$"):
            call()


def test_removal_failures_name_the_sheet_key():
    vm = Vm()
    vm.set_sheet("Data")
    with pytest.raises(ValueError) as info:
        vm.remove_data_validation(0, sheet="DATA")
    assert str(info.value) == "sheet 'data' has no data validation rules"
    vm.add_data_validation("A1", "list", sheet="Data")
    with pytest.raises(ValueError) as info:
        vm.remove_data_validation(1, sheet="Data")
    assert str(info.value) == "data validation index 1 out of range (sheet 'data' has 1 rule(s))"
    vm.remove_data_validation(0, sheet="Data")
    with pytest.raises(ValueError) as info:
        vm.remove_data_validation(0, sheet="Data")
    assert str(info.value) == "data validation index 0 out of range (sheet 'data' has 0 rule(s))"
    with pytest.raises(OverflowError):
        vm.remove_data_validation(-1, sheet="Data")
    with pytest.raises(ValueError, match="out of range"):
        vm.remove_data_validation(2**64 - 1, sheet="Data")


@pytest.mark.parametrize(
    "kwargs",
    [
        {"allow_blank": 1},
        {"allow_blank": None},
        {"validation_type": None},
        {"validation_type": 3},
        {"formula1": 1},
        {"sheet": 0},
    ],
)
def test_argument_types_are_refused(kwargs):
    vm = Vm()
    with pytest.raises(TypeError):
        vm.add_data_validation(**{"sqref": "A1", "validation_type": "list", **kwargs})
    assert vm.data_validations() == []


@pytest.mark.parametrize("field", ["validation_type", "operator", "formula1", "prompt", "error_title"])
def test_text_that_xml_cannot_carry_is_refused(field):
    vm = Vm()
    arguments = {"sqref": "A1", "validation_type": "list", field: "bell\x07"}
    with pytest.raises(ValueError) as info:
        vm.add_data_validation(**arguments)
    assert str(info.value) == f"{field} holds a character XML cannot carry"
    assert vm.data_validations() == []


# Excel's limits, counted in UTF-16 units as Excel counts (a character past U+FFFF is two); a typed list is
# counted inside its quotes, a doubled quote as one.
@pytest.mark.parametrize("field, limit", [("prompt_title", 32), ("error_title", 32), ("prompt", 255), ("error", 225)])
def test_texts_over_excels_limits_are_refused_naming_the_field(field, limit):
    vm = Vm()
    vm.add_data_validation("A1", "list", formula1='"a"', **{field: "é" * limit})
    for text, length in [("x" * (limit + 1), limit + 1), ("\U0001F600" * (limit // 2 + 1), 2 * (limit // 2 + 1))]:
        with pytest.raises(ValueError) as info:
            vm.add_data_validation("A2", "whole", **{field: text})
        assert str(info.value) == f"{field} is {length} characters long, more than the {limit} Excel takes"
    assert len(vm.data_validations()) == 1


@pytest.mark.parametrize("formula1, refused", [
    ('"' + ",".join(["abcd"] * 51) + '"', False),           # 254 characters
    ('"' + "x" * 253 + '""' + '"', False),                  # 254 characters, a quote among them
    ('"' + "x" * 255 + '""' + '"', True),                   # 256
    ('"' + "x" * 256, True),                                # a text never closed
    ("$A$1:$A$300", False),                                 # a reference, not a typed list
])
def test_a_typed_list_over_255_characters_is_refused(formula1, refused):
    vm = Vm()
    if not refused:
        vm.add_data_validation("A1", "list", formula1=formula1)
        assert vm.data_validations()[-1]["formula1"] == formula1
        return
    refusal = "^formula1 is a typed list of 25[56] characters, more than the 255 Excel takes$"
    with pytest.raises(ValueError, match=refusal):
        vm.add_data_validation("A1", "list", formula1=formula1, sheet="Nope")
    assert vm.data_validations() == []


def test_copy_sheet_copies_the_rules_and_each_list_changes_alone(tmp_path):
    vm = Vm()
    vm.add_data_validation("A1:A3", "list", formula1='"a,b"')
    vm.copy_sheet("Sheet1", "Copy")
    vm.add_data_validation("B1", "whole", sheet="Copy")
    assert [item["sqref"] for item in vm.data_validations("copy")] == [["A1:A3"], ["B1"]]
    assert [item["sqref"] for item in vm.data_validations()] == [["A1:A3"]]
    book = openpyxl.load_workbook(saved(vm, tmp_path))
    assert [str(v.sqref) for v in book["Copy"].data_validations.dataValidation] == ["A1:A3", "B1"]


# The elements written --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "arguments, element",
    [
        (("A1:A10 C1", "list", None, '"Yes,No"'),
         '<dataValidation type="list" allowBlank="1" showErrorMessage="1" sqref="A1:A10 C1">'
         "<formula1>&quot;Yes,No&quot;</formula1></dataValidation>"),
        (("B2 D4:E5", "whole", "between", "1", "10", False, "Title", "Line 1\nLine\t2", "warning", "Oops",
          "It's <bad> & \"wrong\""),
         '<dataValidation type="whole" operator="between" showInputMessage="1" showErrorMessage="1" '
         'errorStyle="warning" errorTitle="Oops" error="It&apos;s &lt;bad&gt; &amp; &quot;wrong&quot;" '
         'promptTitle="Title" prompt="Line 1&#10;Line&#9;2" sqref="B2 D4:E5">'
         "<formula1>1</formula1><formula2>10</formula2></dataValidation>"),
        (("C3", "textLength", None, None, "<5", False),
         '<dataValidation type="textLength" showErrorMessage="1" sqref="C3"><formula2>&lt;5</formula2>'
         "</dataValidation>"),
        (("C3", "custom", None, None, None, True, None, ""),
         '<dataValidation type="custom" allowBlank="1" showInputMessage="1" showErrorMessage="1" prompt="" '
         'sqref="C3"/>'),
    ],
)
def test_added_rules_are_written_as_rendered(tmp_path, arguments, element):
    vm = Vm()
    vm.add_data_validation(*arguments)
    assert validations_element(sheet_part(saved(vm, tmp_path))) == (
        f'<dataValidations count="1">{element}</dataValidations>')


def test_openpyxl_reads_the_saved_rules(tmp_path):
    vm = Vm()
    vm.add_data_validation("A1:A10 C1", "list", formula1='"Yes,No"', prompt_title="Choose", prompt="One\nof two",
                           error_style="stop", error_title="No", error="Only yes or no")
    vm.add_data_validation("B2:B5", "decimal", "notBetween", "0.5", "1.5", allow_blank=False)
    rules = openpyxl.load_workbook(saved(vm, tmp_path)).active.data_validations.dataValidation
    first, second = rules
    assert (first.type, first.formula1, str(first.sqref), first.allow_blank) == ("list", '"Yes,No"', "A1:A10 C1", True)
    assert (first.showInputMessage, first.showErrorMessage) == (True, True)
    assert (first.promptTitle, first.prompt, first.errorStyle, first.errorTitle, first.error) == (
        "Choose", "One\nof two", "stop", "No", "Only yes or no")
    assert (second.type, second.operator, second.formula1, second.formula2) == ("decimal", "notBetween", "0.5", "1.5")
    assert (str(second.sqref), second.allow_blank) == ("B2:B5", False)


def test_saved_rules_load_back_the_same(tmp_path):
    vm = Vm()
    vm.add_data_validation("A1:A10 C1", "list", formula1='"a&b"', prompt="x\ny", error_style="stop")
    vm.add_data_validation("XFD1048576", "textLength", "lessThan", "5", allow_blank=False)
    again = vantrel.load_workbook(saved(vm, tmp_path))
    assert again.data_validations() == vm.data_validations()


# Rules read from files -------------------------------------------------------------------------------------


@pytest.fixture
def peer_book(tmp_path):
    """A workbook whose two rules openpyxl wrote."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    sheet["A1"] = "x"
    listed = PeerValidation(type="list", formula1='"Red,Green"', allow_blank=True, showErrorMessage=True,
                            promptTitle="Colour", prompt="Pick one")
    listed.add("B2:B10")
    listed.add("D4")
    bounded = PeerValidation(type="whole", operator="greaterThan", formula1="0", errorStyle="warning",
                             error="Too small")
    bounded.add("C1:C5")
    sheet.add_data_validation(listed)
    sheet.add_data_validation(bounded)
    path = str(tmp_path / "peer.xlsx")
    book.save(path)
    return path


def test_rules_written_by_openpyxl_load(peer_book):
    vm = vantrel.load_workbook(peer_book)
    assert vm.data_validations() == [
        rule(["B2:B10", "D4"], formula1='"Red,Green"', prompt_title="Colour", prompt="Pick one"),
        rule(["C1:C5"], "whole", operator="greaterThan", formula1="0", error_style="warning", error="Too small",
             allow_blank=False),
    ]


def test_the_dicts_of_loaded_rules_add_back_as_they_are(peer_book, tmp_path):
    path = hand_made(tmp_path, '<dataValidations count="1"><dataValidation sqref="A1:A2"/></dataValidations>')
    for source in (peer_book, path):
        loaded = vantrel.load_workbook(source).data_validations()
        vm = Vm()
        for item in loaded:
            vm.add_data_validation(**{**item, "sqref": " ".join(item["sqref"])})
        assert vm.data_validations() == loaded


def test_untouched_rules_are_written_back_verbatim(peer_book, tmp_path):
    vm = vantrel.load_workbook(peer_book)
    source = validations_element(sheet_part(peer_book))
    assert source is not None
    assert validations_element(sheet_part(saved(vm, tmp_path))) == source


def test_an_added_rule_follows_the_loaded_ones_kept_verbatim(peer_book, tmp_path):
    vm = vantrel.load_workbook(peer_book)
    source = validations_element(sheet_part(peer_book))
    kept_rules = re.findall(r"<dataValidation .*?(?:/>|</dataValidation>)", source)
    assert vm.add_data_validation("E1", "list", formula1='"n"') == 2
    written = validations_element(sheet_part(saved(vm, tmp_path)))
    assert written == ('<dataValidations count="3">' + "".join(kept_rules) +
                       '<dataValidation type="list" allowBlank="1" showErrorMessage="1" sqref="E1">'
                       "<formula1>&quot;n&quot;</formula1></dataValidation></dataValidations>")
    rules = openpyxl.load_workbook(str(tmp_path / "out.xlsx"))["Data"].data_validations.dataValidation
    assert [str(item.sqref) for item in rules] == ["B2:B10 D4", "C1:C5", "E1"]


def test_removing_the_last_rule_writes_no_element(peer_book, tmp_path):
    vm = vantrel.load_workbook(peer_book)
    vm.remove_data_validation(1, sheet="Data")
    vm.remove_data_validation(0, sheet="Data")
    assert vm.data_validations() == []
    assert "dataValidation" not in sheet_part(saved(vm, tmp_path))


def hand_made(tmp_path, validations, sheet_data=""):
    return write_xlsx(tmp_path / "hand.xlsx", [("S", worksheet(sheet_data, after=validations))])


def test_reader_keeps_texts_as_written_and_defaults_absent_ones(tmp_path):
    path = hand_made(
        tmp_path,
        '<dataValidations count="4">'
        '<dataValidation allowBlank="true" sqref="A1 ZZ B2:C3 A1:"><formula1>&quot;a&amp;b&quot;</formula1>'
        "<formula2></formula2></dataValidation>"
        '<dataValidation type="" operator="" allowBlank="True" sqref=""><formula1/></dataValidation>'
        '<dataValidation type="list" allowBlank="TRUE" errorTitle="t" sqref="D1">'
        "<formula1><![CDATA[x<y]]> z</formula1></dataValidation>"
        '<x:dataValidation xmlns:x="' + MAIN_NS + '" x:type="whole" allowBlank="1" sqref="E1:E2"/>'
        "</dataValidations>",
    )
    assert vantrel.load_workbook(path).data_validations() == [
        rule(["A1", "B2:C3"], "none", formula1='"a&b"', formula2=""),
        rule([], "", operator="", allow_blank=False),
        rule(["D1"], error_title="t", formula1="x<y z"),
        rule(["E1:E2"], "whole"),
    ]


def test_extension_rules_are_not_read_and_stay_in_their_extension_block(tmp_path):
    ext = (
        '<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" '
        'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
        '<x14:dataValidations xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main" count="1">'
        '<x14:dataValidation type="list" allowBlank="1"><x14:formula1><xm:f>Other!$A$1:$A$3</xm:f>'
        "</x14:formula1><xm:sqref>B1:B10</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>"
    )
    path = hand_made(tmp_path, ext, '<row r="1"><c r="A1"><v>1</v></c></row>')
    vm = vantrel.load_workbook(path)
    assert vm.data_validations() == []
    written = sheet_part(saved(vm, tmp_path))
    assert "<dataValidations" not in written and "<x14:dataValidations" in written
    vm.add_data_validation("C1", "list", formula1='"a"')
    assert openpyxl.load_workbook(saved(vm, tmp_path, "again.xlsx")).active.data_validations.dataValidation[0].type == "list"


def test_regenerated_container_keeps_its_own_attributes_with_a_new_count(tmp_path):
    path = hand_made(
        tmp_path,
        '<dataValidations disablePrompts="1" count="1" xWindow="5">'
        '<dataValidation type="list" sqref="A1"><formula1>"p"</formula1></dataValidation></dataValidations>',
    )
    vm = vantrel.load_workbook(path)
    vm.add_data_validation("B1", "whole")
    assert validations_element(sheet_part(saved(vm, tmp_path))) == (
        '<dataValidations disablePrompts="1" xWindow="5" count="2">'
        '<dataValidation type="list" sqref="A1"><formula1>"p"</formula1></dataValidation>'
        '<dataValidation type="whole" allowBlank="1" showErrorMessage="1" sqref="B1"/></dataValidations>'
    )


# Formulas through structural edits --------------------------------------------------------------------------

DATA_RULES = (
    '<dataValidation type="list" sqref="E20:E22"><formula1>$A$1:$A$5</formula1></dataValidation>'
    '<dataValidation type="whole" operator="between" sqref="F20"><formula1>$C$1</formula1>'
    "<formula2>C2*2+Form!C2</formula2></dataValidation>"
    "<dataValidation type='list' sqref=\"G20\"><formula1>\"a,b\"</formula1></dataValidation>"
)
FORM_RULES = (
    '<dataValidation type="list" sqref="A1"><formula1>Data!$A$1:$A$5</formula1></dataValidation>'
    '<dataValidation type="list"  sqref="B1"><formula1>$A$1:$A$5</formula1></dataValidation>'
)


@pytest.fixture
def ruled_book(tmp_path):
    """Rules on Data naming their own sheet's cells, and rules on Form naming Data's and its own."""
    return write_xlsx(tmp_path / "ruled.xlsx", [
        ("Data", worksheet(after=f'<dataValidations count="3">{DATA_RULES}</dataValidations>')),
        ("Form", worksheet(after=f'<dataValidations count="2">{FORM_RULES}</dataValidations>')),
    ])


def formulas_of(vm, sheet):
    return [(item["formula1"], item["formula2"]) for item in vm.data_validations(sheet)]


LITERAL = ('"a,b"', None)
FORM_OWN = ("$A$1:$A$5", None)


@pytest.mark.parametrize(
    "edit, data, form",
    [
        (lambda vm: vm.insert_rows(1, 2, sheet="Data"),
         [("$A$3:$A$7", None), ("$C$3", "C4*2+Form!C2")], [("Data!$A$3:$A$7", None)]),
        (lambda vm: vm.delete_rows(2, 1, sheet="Data"),
         [("$A$1:$A$4", None), ("$C$1", "#REF!*2+Form!C2")], [("Data!$A$1:$A$4", None)]),
        (lambda vm: vm.delete_rows(1, 5, sheet="Data"),
         [("#REF!", None), ("#REF!", "#REF!*2+Form!C2")], [("Data!#REF!", None)]),
        (lambda vm: vm.insert_cols(1, 1, sheet="Data"),
         [("$B$1:$B$5", None), ("$D$1", "D2*2+Form!C2")], [("Data!$B$1:$B$5", None)]),
        (lambda vm: vm.delete_cols(1, 1, sheet="Data"),
         [("#REF!", None), ("$B$1", "B2*2+Form!C2")], [("Data!#REF!", None)]),
        # An edit of Form moves only what names Form.
        (lambda vm: vm.insert_cols(1, 1, sheet="Form"),
         [("$A$1:$A$5", None), ("$C$1", "C2*2+Form!D2")], [("Data!$A$1:$A$5", None), ("$B$1:$B$5", None)]),
    ],
)
def test_rule_formulas_follow_row_and_column_edits(ruled_book, tmp_path, edit, data, form):
    vm = vantrel.load_workbook(ruled_book)
    edit(vm)
    # The literal list keeps its text; a rule whose formulas name nothing that moved keeps them.
    assert formulas_of(vm, "Data") == data + [LITERAL]
    assert formulas_of(vm, "Form") == (form if len(form) == 2 else form + [FORM_OWN])
    path = saved(vm, tmp_path)
    assert vantrel.load_workbook(path).data_validations("Form") == vm.data_validations("Form")
    assert vantrel.load_workbook(path).data_validations("Data") == vm.data_validations("Data")
    peer = openpyxl.load_workbook(path)
    assert [r.formula1 for r in peer["Data"].data_validations.dataValidation] == [f for f, _ in data] + ['"a,b"']
    # A rule whose formulas moved nothing keeps its content as read, and one the edit left alone all of it.
    assert '<formula1>"a,b"</formula1>' in sheet_part(path)
    if len(form) == 1:
        assert '<dataValidation type="list"  sqref="B1"><formula1>$A$1:$A$5</formula1></dataValidation>' in (
            sheet_part(path, 2))


def test_a_moved_rule_gets_its_new_areas_and_formulas_in_its_own_element(ruled_book, tmp_path):
    vm = vantrel.load_workbook(ruled_book)
    vm.insert_rows(1, 2, sheet="Data")
    written = validations_element(sheet_part(saved(vm, tmp_path)))
    assert written.startswith(
        '<dataValidations count="3"><dataValidation type="list" sqref="E22:E24"><formula1>$A$3:$A$7</formula1>'
        '</dataValidation><dataValidation type="whole" operator="between" sqref="F22"><formula1>$C$3</formula1>'
        "<formula2>C4*2+Form!C2</formula2></dataValidation>")


def test_an_edit_that_moves_no_reference_leaves_the_elements_as_read(ruled_book, tmp_path):
    vm = vantrel.load_workbook(ruled_book)
    vm.insert_rows(30, 3, sheet="Data")
    vm.delete_cols(10, 1, sheet="Form")
    path = saved(vm, tmp_path)
    assert validations_element(sheet_part(path)) == f'<dataValidations count="3">{DATA_RULES}</dataValidations>'
    assert validations_element(sheet_part(path, 2)) == f'<dataValidations count="2">{FORM_RULES}</dataValidations>'


def test_rule_formulas_follow_a_sheet_rename(ruled_book, tmp_path):
    vm = vantrel.load_workbook(ruled_book)
    vm.rename_sheet("Data", "Price List")
    assert formulas_of(vm, "Form") == [("'Price List'!$A$1:$A$5", None), FORM_OWN]
    vm.rename_sheet("Form", "Entry")
    assert formulas_of(vm, "Price List") == [("$A$1:$A$5", None), ("$C$1", "C2*2+Entry!C2"), LITERAL]
    path = saved(vm, tmp_path)
    again = vantrel.load_workbook(path)
    assert [again.data_validations(s) for s in ("Price List", "Entry")] == [
        vm.data_validations(s) for s in ("Price List", "Entry")]
    peer = openpyxl.load_workbook(path)
    assert peer["Entry"].data_validations.dataValidation[0].formula1 == "'Price List'!$A$1:$A$5"
    assert '<dataValidation type="list"  sqref="B1"><formula1>$A$1:$A$5</formula1></dataValidation>' in (
        sheet_part(path, 2))


# A move onto a rule's first area takes that area away: its formulas count from the cell that becomes
# first, so that each cell left reads what it read before.
def test_a_move_over_a_rules_first_area_rebases_its_formulas():
    vm = Vm()
    vm.add_data_validation("A1:A2 C1:C2", "custom", formula1="=A1>B1", formula2="$A$1")
    vm.move_range("E1:E2", cols=-4)
    assert vm.data_validations() == [rule(["C1:C2"], "custom", formula1="=C1>D1", formula2="#REF!")]
