"""The text functions give Excel's documented answers: error values where Excel has them (text not found, a
position below 1, a code outside its page), PROPER, TEXT of texts and Booleans, TEXT's elapsed-time and
exponent codes, CHAR and CODE on Windows-1252 and TEXTSPLIT's rows. Each group of cases goes through
set_cell_formula, recalculate of a loaded workbook, and the saved file read back by openpyxl."""
import openpyxl
import pytest

from vantrel import ExcelError, Vm, load_workbook
from formula_cases import assert_saved, cell, fill
from vba_helpers import evaluate

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")

# A1 a word with capitals inside, A2 an error value, A3 one and a half days, A4 a text to split in rows.
# B1:C2 four letters to join, D1:D2 two delimiters.
SHEET = {"A1": "76BudGet", "A2": NA, "A3": 1.5, "A4": "a,b;c,d", "B1": "a", "C1": "b", "B2": "c", "C2": "d", "D1": "-", "D2": "+"}

GROUPS = {
    # Excel answers with an error value, which IFERROR and ISERROR catch; the error of an argument is the
    # answer. (FIND and SEARCH used to fail, as did CHAR and CODE outside their range.)
    "errors": [
        ('=FIND("z", "abc")', VALUE), ('=SEARCH("z", "abc")', VALUE), ('=SEARCH("", "abc", 5)', VALUE),
        ('=FIND("c", "abc", 4)', VALUE), ('=IFERROR(SEARCH("z", "abc"), 0)', 0),
        ('=ISERROR(FIND("b", "ABC"))', True), ('=IF(ISNUMBER(SEARCH("b", "ABC")), "yes", "no")', "yes"),
        ('=LEFT("abc", "x")', VALUE), ('=REPT("a", "two")', VALUE), ('=MID("abc", "one", 1)', VALUE),
        ('=CHAR(0)', VALUE), ('=CHAR(256)', VALUE), ('=CHAR(-3)', VALUE), ('=CODE("")', VALUE),
        ('=UNICODE("")', VALUE), ('=UNICHAR(0)', VALUE), ('=UNICHAR(1114112)', VALUE), ('=UNICHAR(55296)', NA),
        ('=SUBSTITUTE("aaa", "a", "b", 0)', VALUE), ('=SUBSTITUTE("aaa", "a", "b", -1)', VALUE),
        ('=TEXTBEFORE("a,b,c", ",", 0)', VALUE), ('=TEXTBEFORE("a,b,c", ",", 6)', VALUE),
        ('=TEXTBEFORE("a,b,c", ",", 4)', NA), ('=TEXTAFTER("a,b,c", ";")', NA), ('=TEXTSPLIT("abc", "")', VALUE),
        ("=LEN(A2)", NA), ('=FIND(A2, "abc")', NA), ('=TEXT(1/0, "0")', DIV0), ('=TEXT(A2, "0")', NA),
        ('=PROPER(A2)', NA), ('=TEXTSPLIT(A4, A2)', NA), ('=CODE(A2)', NA),
    ],
    # Words start after any character that is not a letter; TEXT writes TRUE, FALSE and texts as they are;
    # a position below 1 or a negative count is #VALUE!. TEXT's elapsed codes count the whole time, with
    # fractions of a second, and an exponent takes as many digits as its code asks.
    "text": [
        ("=PROPER(A1)", "76Budget"), ('=PROPER("2-way street")', "2-Way Street"), ('=PROPER("2nd")', "2Nd"),
        ('=PROPER("this is a TITLE")', "This Is A Title"), ('=PROPER("o\'neil mcdonald")', "O'Neil Mcdonald"),
        ('=TEXT(TRUE, "0")', "TRUE"), ('=TEXT(FALSE, "0.00")', "FALSE"), ('=TEXT("abc", "0.00")', "abc"),
        ('=TEXT("12", "0.00")', "12.00"), ('=TEXT("abc", "0;-0;0;""<""@"">""")', "<abc>"),
        ('=TEXT("abc", "@")', "abc"), ('=TEXT(12, "0;-0;0;@")', "12"), ('=TEXT(1.5, "@")', "1.5"),
        ('=SEARCH("b", "abc", 0)', VALUE), ('=FIND("b", "abc", -1)', VALUE), ('=MID("abc", 0, 1)', VALUE),
        ('=REPLACE("abc", 0, 1, "x")', VALUE), ('=LEFT("abc", -1)', VALUE), ('=RIGHT("abc", -1)', VALUE),
        ('=MID("abc", 1, -1)', VALUE), ('=LEFTB("abc", -1)', VALUE), ('=MIDB("abc", 0, 1)', VALUE),
        ('=LEFT("abc", -0.5)', ""), ('=MID("abc", 1.9, 1)', "a"), ('=SEARCH("b", "abc", 1)', 2),
        ('=TEXT(1.5, "[h]:mm")', "36:00"), ("=TEXT(A3, \"[hh]:mm:ss\")", "36:00:00"),
        ('=TEXT(1.5, "[h]")', "36"), ('=TEXT(2/24, "[mm]:ss")', "120:00"), ('=TEXT(0.5, "[s]")', "43200"),
        ('=TEXT(1/24/60*61, "[m]")', "61"), ('=TEXT(0.25/24, "[h]:mm:ss")', "0:15:00"),
        ('=TEXT(1.25/86400, "[ss].00")', "01.25"), ('=TEXT(0.0000123, "hh:mm:ss.000")', "00:00:01.063"),
        ('=TEXT(1.5/86400, "mm:ss.0")', "00:01.5"), ('=TEXT(0.99999999, "hh:mm:ss.00")', "00:00:00.00"),
        ('=TEXT(45300.75, "yyyy-mm-dd [h]:mm")', "2024-01-09 1087218:00"),
        ('=TEXT(-1, "[h]:mm")', VALUE),  # minutes are a time of day, which a negative number has not
        ('=TEXT(12200000, "0.00E+##")', "1.22E+7"), ('=TEXT(12200000, "0.00E+00")', "1.22E+07"),
        ('=TEXT(12200000, "0.00E+000")', "1.22E+007"), ('=TEXT(0.00012, "0.0E+#")', "1.2E-4"),
        ('=TEXT(VALUE("1.2E100"), "0.0E+#")', "1.2E+100"),
    ],
    # CHAR and CODE go through Windows-1252 as Excel on Windows does; UNICHAR and UNICODE stay on code
    # points. The five bytes the page leaves out give the control characters of their number.
    "characters": [
        ("=CHAR(128)", "€"), ("=CHAR(150)", "–"), ("=CHAR(153)", "™"), ("=CHAR(159)", "Ÿ"), ("=CHAR(65)", "A"),
        ("=CHAR(65.9)", "A"), ("=CHAR(233)", "é"), ("=CHAR(255)", "ÿ"), ("=UNICODE(CHAR(129))", 129),
        ("=UNICODE(CHAR(157))", 157), ('=CODE("€")', 128), ('=CODE("–")', 150), ('=CODE("Ÿx")', 159),
        ('=CODE("A")', 65), ('=CODE("é")', 233), ('=CODE("あ")', 63), ("=CODE(CHAR(129))", 129),
        ("=CODE(UNICHAR(128))", 63), ("=UNICHAR(8364)", "€"), ('=UNICODE("€")', 8364), ("=UNICHAR(128512)", "😀"),
        ('=UNICODE("😀x")', 128512), ("=UNICODE(UNICHAR(128))", 128),
    ],
    # TEXTSPLIT cuts rows at the row delimiter and lays them out one after the other; a short row is filled
    # with pad_with, #N/A without one. Neither delimiter is ignored.
    "textsplit": [
        ('=TEXTSPLIT("a,b;c,d", ",", ";")', ["a", "b", "c", "d"]), ('=TEXTSPLIT(A4, ",", ";")', ["a", "b", "c", "d"]),
        ('=TEXTJOIN("|", FALSE, TEXTSPLIT(A4, ",", ";"))', "a|b|c|d"),
        ('=TEXTSPLIT("a,b;c", ",", ";")', ["a", "b", "c", NA]),
        ('=TEXTSPLIT("a,b;c", ",", ";", FALSE, FALSE, "-")', ["a", "b", "c", "-"]),
        ('=TEXTSPLIT("a;b,c,d", ",", ";", FALSE, FALSE, 0)', ["a", 0, 0, "b", "c", "d"]),
        ('=TEXTSPLIT("a,,b;;c", ",", ";", TRUE, FALSE, "")', ["a", "b", "c", ""]),
        ('=TEXTSPLIT("a,,b;;c", ",", ";", FALSE, FALSE, "")', ["a", "", "b", "", "", "", "c", "", ""]),
        ('=TEXTSPLIT("1x2X3x4", "x", "X")', ["1", "2", "3", "4"]), ('=TEXTSPLIT("1x2X3", "x", "y", FALSE, TRUE)', ["1", "2", "3"]),
        ('=COUNTA(TEXTSPLIT("a,b;c", ",", ";"))', 4), ('=TEXTSPLIT("a,b", ",", ";")', ["a", "b"]),
        ('=TEXTSPLIT("a;b", ",", ";")', ["a", "b"]),
        # Several delimiters, from a range or an array, each cut.
        ('=TEXTSPLIT("1-2+3", D1:D2)', ["1", "2", "3"]), ('=TEXTSPLIT("1-2+3;4", ",", HSTACK(";", "+"))', ["1-2", "3", "4"]),
        ('=TEXTBEFORE("1+2-3", D1:D2)', "1"), ('=TEXTAFTER("1+2-3", D1:D2, -1)', "3"),
        ('=TEXTSPLIT("1-2", HSTACK("+", A2))', NA),
    ],
    # CONCAT and TEXTJOIN take ranges, those OFFSET and INDIRECT build included; TEXTJOIN's delimiters may
    # be a range, taken in turn and over again.
    "joining": [
        ("=CONCAT(B1:C2)", "abcd"), ('=CONCAT(OFFSET(B1, 0, 0, 2, 1), "!")', "ac!"), ('=CONCAT(INDIRECT("C1:C2"))', "bd"),
        ('=TEXTJOIN(D1:D2, TRUE, B1:C2, "e")', "a-b+c-d+e"), ('=TEXTJOIN(D1, TRUE, B1:C2)', "a-b-c-d"),
        ('=TEXTJOIN(D1:D2, FALSE, B1:B3)', "a-c+"), ('=TEXTJOIN(",", TRUE, OFFSET(B1, 0, 0, 2, 2))', "a,b,c,d"),
        ('=TEXTJOIN(A2, TRUE, B1:C2)', NA), ("=CONCAT(B1:C2, A2)", NA),
    ],
}
CASES = [(group, formula, expected) for group, cases in GROUPS.items() for formula, expected in cases]
RESULT = (100, 3)


def same(got, expected):
    return (type(got), got) == (type(expected), expected)


@pytest.mark.parametrize("group, formula, expected", CASES, ids=[f"{g}:{f}" for g, f, _ in CASES])
def test_set_cell_formula_gives_excels_answer(group, formula, expected):
    vm = fill(Vm(), SHEET)
    vm.set_cell_formula(*RESULT, formula)
    assert same(vm.get_cell(*RESULT), expected)


@pytest.mark.parametrize("group", GROUPS)
def test_a_loaded_workbook_recalculates_and_saves_excels_answers(tmp_path, group):
    cases = GROUPS[group]
    source = str(tmp_path / "cases.xlsx")
    wb = openpyxl.Workbook()
    for where, value in SHEET.items():
        if not isinstance(value, ExcelError):
            wb.active[where] = value
    for k, (formula, _) in enumerate(cases):
        wb.active.cell(10 + k, 3, formula)
    wb.save(source)
    vm = load_workbook(source)
    vm.set_cell(*cell("A2"), NA)
    vm.recalculate()  # no case is a failure any more
    for k, (formula, expected) in enumerate(cases):
        # An ordinary formula of a file shows the first element of an array answer, as Excel shows it.
        expected = expected[0] if isinstance(expected, list) else expected
        assert same(vm.get_cell(10 + k, 3), expected), formula

    saved = str(tmp_path / "saved.xlsx")
    vm.save_workbook(saved)
    values = openpyxl.load_workbook(saved, data_only=True).active
    for k, (formula, expected) in enumerate(cases):
        if not isinstance(expected, list):  # an array result is saved as its formula alone
            assert_saved(values.cell(10 + k, 3).value, expected, formula)


@pytest.mark.parametrize(
    "expr, expected",
    [
        ('Format(1.5, "[h]:mm")', "36:00"), ('Format(2 / 24, "[mm]:ss")', "120:00"), ('Format(0.5, "[s]")', "43200"),
        ('Format(1.25 / 86400, "[ss].00")', "01.25"), ('Format(1.5, "[hh]:mm:ss")', "36:00:00"),
        ('Format(12200000, "0.00E+##")', "1.22E+7"), ('Format(1 / 86400 * 61.5, "h:mm:ss.0")', "0:01:01.5"),
        # A negative number is a date to VBA, never refused as the sheet's TEXT refuses it beside minutes.
        ('Format(-1, "[h]:mm")', "-24:00"), ('Format(-0.5, "[mm]:ss")', "-720:00"),
    ],
)
def test_vba_format_takes_elapsed_codes(expr, expected):
    assert evaluate(expr) == expected
