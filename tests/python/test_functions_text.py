"""Text worksheet functions through set_cell_formula: length, case, extraction and joining; search, replace
and split; number and text conversion. Each case gives a value of exactly that Python type or the
ValueError message of a failure."""
import datetime

import pytest

import vantrel
from formula_cases import Fails, cases, check, fill
from vantrel import ExcelError

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
LIMIT = 32_767

# A1 héllo, A2 あい, A3 a float, A4 TRUE, A5 #N/A, A6 blank; B1:B3 a, blank, b; C2 a"b;
# D1 Greek capitals; D2 a text longer than a cell allows to be built from.
SHEET = {
    "A1": "héllo", "A2": "あい", "A3": 1.5, "A4": True, "A5": NA,
    "B1": "a", "B3": "b",
    "C2": 'a"b',
    "D1": "ΣΑΣ", "D2": "x" * LIMIT,
}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


@cases(
    ("=LEN()", Fails("LEN requires 1 argument")),
    ('=LEN(1/"x", 2)', Fails("LEN requires 1 argument")),  # counted before anything is evaluated
    ("=LENB()", Fails("LENB requires 1 argument")),
    ("=LEFT()", Fails("LEFT requires 1 or 2 arguments")),
    ("=LEFTB(1, 2, 3)", Fails("LEFTB requires 1 or 2 arguments")),
    ("=RIGHT()", Fails("RIGHT requires 1 or 2 arguments")),
    ("=RIGHTB()", Fails("RIGHTB requires 1 or 2 arguments")),
    ("=MID(1, 2)", Fails("MID requires 3 arguments")),
    ("=MIDB(1, 2)", Fails("MIDB requires 3 arguments")),
    ("=LOWER()", Fails("LOWER requires 1 argument")),
    ("=UPPER()", Fails("UPPER requires 1 argument")),
    ("=PROPER()", Fails("PROPER requires 1 argument")),
    ("=TRIM()", Fails("TRIM requires 1 argument")),
    ("=REPT(1)", Fails("REPT requires 2 arguments")),
    ("=EXACT(1)", Fails("EXACT requires 2 arguments")),
    ("=CHAR()", Fails("CHAR requires 1 argument")),
    ("=UNICHAR(1, 2)", Fails("UNICHAR requires 1 argument")),
    ("=CODE()", Fails("CODE requires 1 argument")),
    ("=UNICODE()", Fails("UNICODE requires 1 argument")),
    ("=ASC()", Fails("ASC requires 1 argument")),
    ("=JIS()", Fails("JIS requires 1 argument")),
    ("=TEXTJOIN(1, 2)", Fails("TEXTJOIN requires at least 3 arguments")),
    ("=FIND(1)", Fails("FIND requires 2 or 3 arguments")),
    ("=SEARCH(1, 2, 3, 4)", Fails("SEARCH requires 2 or 3 arguments")),
    ("=REPLACE(1, 2, 3)", Fails("REPLACE requires 4 arguments")),
    ("=SUBSTITUTE(1, 2)", Fails("SUBSTITUTE requires 3 or 4 arguments")),
    ("=TEXTBEFORE(1)", Fails("TEXTBEFORE requires at least 2 arguments")),
    ("=TEXTAFTER(1)", Fails("TEXTAFTER requires at least 2 arguments")),
    ("=TEXTSPLIT(1)", Fails("TEXTSPLIT requires at least 2 arguments")),
    ("=TEXT(1)", Fails("TEXT requires 2 arguments")),
    ("=VALUE()", Fails("VALUE requires 1 argument")),
    ("=NUMBERVALUE(1, 2, 3, 4)", Fails("NUMBERVALUE requires 1 to 3 arguments")),
    ("=VALUETOTEXT()", Fails("VALUETOTEXT requires at least 1 argument")),
)
def test_arity(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=LEN(A1)", 5), ("=LENB(A1)", 6), ("=LENB(A2)", 4),
    ("=LEN(A3)", 3), ("=LEN(A4)", 4), ("=LEN(A6)", 0),
    ('=LEN("😀")', 1), ('=LENB("😀")', 2),
    ("=LEN(B1:B3)", [1, 0, 1]),
    ('=LEFT("abc", 0)', ""), ('=LEFT("abc", -1)', VALUE), ('=LEFT("abc", 2.9)', "ab"),
    ('=LEFT("abc", 10)', "abc"), ('=LEFT("abc")', "a"),
    ('=LEFT("abc", "x")', VALUE), ('=LEFT("abc", " 2 ")', "ab"), ('=REPT("ab", "200%")', "abab"),
    ('=UNICHAR(" 65 ")', "A"), ('=CHAR("$66")', "B"),
    ('=LEFT("abc", "1e30")', "abc"),
    ("=RIGHT(A1, 2)", "lo"), ('=RIGHT("abc")', "c"), ('=RIGHT("abc", 5)', "abc"),
    ('=LEFTB("aあb", 2)', "a"), ('=LEFTB("aあb", 3)', "aあ"), ('=LEFTB("aあb")', "a"),
    ('=RIGHTB("aあb", 3)', "あb"), ('=RIGHTB("aあb", 2)', "b"), ('=RIGHTB("aあb", 99)', "aあb"),
    ('=MID("abcdef", 0, 2)', VALUE), ('=MID("abcdef", 3, 100)', "cdef"), ('=MID("abcdef", 7, 1)', ""),
    ('=MID("abcdef", 2, -1)', VALUE), ('=MID("h😀llo", 2, 2)', "😀l"),
    ('=MIDB("あいう", 2, 2)', "い"), ('=MIDB("aあい", 2, 2)', "あ"), ('=MIDB("aあい", 2, 3)', "あ"),
    ('=MIDB("abc", 9, 2)', ""),
)
def test_length_and_extraction(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ('=UPPER("straße")', "STRASSE"), ("=LOWER(D1)", "σας"), ('=LOWER("ÀB")', "àb"),
    ('=PROPER("ßx")', "Sx"), ('=PROPER("o\'neil")', "O'Neil"), ('=PROPER("2nd")', "2Nd"),
    ('=PROPER("hello-world")', "Hello-World"), ('=PROPER("éCOLE été")', "École Été"),
    ('=TRIM(CHAR(9) & "a  b" & UNICHAR(160))', "a b"), ('=TRIM(UNICHAR(12288) & " x ")', "x"),
    ('=TRIM("   ")', ""),
    ('=REPT("ab", 3)', "ababab"), ('=REPT("ab", 0)', ""), ('=REPT("ab", -1)', VALUE),
    ('=REPT("ab", 2.7)', "abab"), ('=REPT("ab", -0.5)', ""), ('=REPT("", "1e18")', ""),
    ('=EXACT(1, "1")', True), ('=EXACT("a", "A")', False), ("=EXACT(A4, \"TRUE\")", True),
)
def test_case_cleaning_repetition(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=CHAR(65)", "A"), ("=CHAR(65.9)", "A"), ("=CHAR(-3)", VALUE), ("=CHAR(233)", "é"),
    ("=UNICHAR(128512)", "😀"), ("=UNICHAR(55296)", NA), ("=CHAR(55296)", VALUE), ('=CHAR("1e20")', VALUE),
    ('=CODE("")', VALUE), ('=CODE("€")', 128), ('=UNICODE("😀x")', 128512),
    ('=CODE("A")', 65),
    ('=ASC("ＡＢＣ１　ア")', "ABC1 ｱ"), ('=ASC("ガァー")', "ガァー"), ('=ASC("ンワ")', "ﾝﾜ"),
    ('=JIS("A B")', "Ａ　Ｂ"), ('=JIS("ｱé~")', "ｱé～"),
)
def test_characters(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=CONCAT()", ""), ("=CONCATENATE()", ""),
    ('=CONCATENATE("a", 1.5, A6, "b")', "a1.5b"),
    ("=CONCAT(B1:B3)", "ab"), ('=CONCAT(B1:B3, "-", A3:A4)', "ab-1.5TRUE"), ("=CONCAT(A3:A6)", NA),
    ('=TEXTJOIN("-", TRUE, B1:B3)', "a-b"), ('=TEXTJOIN("-", FALSE, B1:B3)', "a--b"),
    ('=TEXTJOIN(", ", 1, B1:B3, "c", A4)', "a, b, c, TRUE"),
    ('=TEXTJOIN("-", TRUE, A6, "")', ""),
    # Each element of an array is a part of its own, as each cell of a range is.
    ('=TEXTJOIN("-", TRUE, TEXTSPLIT("a,b", ","), "c")', "a-b-c"),
    ('=TEXTJOIN("-", FALSE, TEXTSPLIT("a,,b", ","), "c")', "a--b-c"),
    ('=TEXTJOIN("-", TRUE, TEXTSPLIT("a,,b", ","))', "a-b"),
    ('=TEXTJOIN("-", TRUE, SEQUENCE(2), B1:B3)', "1-2-a-b"),
    ('=TEXTJOIN("-", TRUE, HSTACK(1, A5))', NA),
    # An array of delimiters is taken in turn, as a range of them is.
    ('=TEXTJOIN(TEXTSPLIT("a,b", ","), TRUE, 1, 2, 3, 4)', "1a2b3a4"), ('=TEXTJOIN(HSTACK("-", A5), TRUE, 1)', NA),
    ('=CONCAT(TEXTSPLIT("a,b", ","), "c")', "abc"), ('=CONCAT(SEQUENCE(3))', "123"),
    ('=CONCAT("a", HSTACK(1/0, A5))', ExcelError("#DIV/0!")),
    # Excel applies a one-text function to each element on its own; with no such lifting here, an array
    # fails rather than give one text of all its elements.
    ('=CONCATENATE(TEXTSPLIT("a,b", ","), "c")', ['ac', 'bc']),
    ('=LEN(TEXTSPLIT("a,b", ","))', [1, 1]),
    ('=UPPER(SEQUENCE(2))', ['1', '2']),
    ('=SUBSTITUTE(TEXTSPLIT("a,b", ","), "a", "x")', ['x', 'b']),
    ('=VALUETOTEXT(SEQUENCE(2))', ['1', '2']),
    ('=TEXTJOIN("-", TRUE, B1:B3, 1/"x")', VALUE),
)
def test_joining(vm, formula, expected):
    check(vm, formula, expected)


def test_textjoin_reads_an_array_in_the_cells_of_its_extent():
    vm = vantrel.Vm()
    vm.set_cell(1, 1, "a")
    vm.set_cell_formula(2, 1, '=TEXTSPLIT("b,c", ",")')  # A2:B2
    vm.set_cell_formula(1, 3, '=TEXTJOIN("-", TRUE, A1:A2)')
    assert vm.get_cell(1, 3) == "a-b"
    vm.set_cell_formula(1, 3, '=TEXTJOIN("-", TRUE, A1:B2)')
    assert vm.get_cell(1, 3) == "a-b-c"


# An error value given to a text function is its answer, as in Excel (it used to be read as its text,
# LEN(#N/A) giving 4); the first error from the left wins, and one inside a range counts too.
@cases(
    ("=LEN(A5)", NA), ('=CONCAT(1, TRUE, A5)', NA), ('=CONCAT("a", 1/0, A5)', ExcelError("#DIV/0!")),
    ('=TEXTJOIN(", ", 1, B1:B3, "c", A5, A4)', NA), ('=TEXTJOIN("", A5, B1:B3)', NA),
    ('=TEXTJOIN("-", TRUE, A3:A6)', NA),
    ('=LEFT("abc", A5)', NA), ('=MID(A5, 1, 1)', NA), ('=REPT("a", A5)', NA), ("=CHAR(A5)", NA),
    ('=EXACT("#N/A", A5)', NA), ('=UPPER(A5)', NA), ("=VALUE(A5)", NA), ('=NUMBERVALUE("1", A5)', NA),
    ('=SEARCH(A5, "a")', NA), ('=SUBSTITUTE("a", "a", A5)', NA), ('=TEXTSPLIT(A5, ",")', NA),
    ('=TEXTBEFORE("a,b", ",", A5)', NA), ('=TEXT(SQRT(-1), "0")', ExcelError("#NUM!")),
    ('=IFERROR(LEN(A5), "caught")', "caught"), ('=LEN(LEN(A5) & "x")', NA),
    ("=VALUETOTEXT(A5)", "#N/A"),  # its job is the text of any value
)
def test_error_values_are_the_answer(vm, formula, expected):
    check(vm, formula, expected)


# Numbers whose whole part passes 15 digits turn into text in Excel's scientific form (they used to be
# written with all their positional digits, 1152921504606850000).
@cases(
    ('=POWER(2, 60) & ""', "1.15292150460685E+18"), ('=VALUE("1E+15") & ""', "1E+15"), ('=-VALUE("1E+20") & ""', "-1E+20"),
    ('=999999999999999 & ""', "999999999999999"), ('=123456789012345678 & ""', "1.23456789012346E+17"),
    ('=VALUE("1E+308") & "x"', "1E+308x"), ('=LEN(VALUE("1E+100"))', 6), ('=CONCAT(1234567890123456)', "1.23456789012346E+15"),
    ('=0.1 + 0.2 & ""', "0.3"), ('=VALUE("1E-7") & ""', "0.0000001"),
)
def test_large_numbers_as_text(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ('=SEARCH("b", "ABC")', 2), ('=SEARCH("b?d", "abcd")', 2), ('=SEARCH("a*c", "xxabxc")', 3),
    ('=SEARCH("", "abc")', 1), ('=SEARCH("", "abc", 4)', 4),
    ('=SEARCH("", "abc", 5)', VALUE),
    ('=SEARCH("b", "abcb", 0)', VALUE), ('=SEARCH("b", "abcb", -3)', VALUE), ('=SEARCH("b", "abcb", 3)', 4),
    ('=SEARCH("~*", "a~b")', VALUE), ('=SEARCH("*", "abc", 3)', 3), ('=SEARCH("*", "abc", 4)', 4),
    ('=SEARCH("x", "abc")', VALUE),
    ('=SEARCH("SE", "straße")', 5), ('=SEARCH("ß", "STRASSE")', 5), ('=SEARCH("é", "CAFÉ")', 4),
    ('=SEARCH("?*z", "abcz")', 1), ('=SEARCH("b*z", "abcbz")', 2), ('=SEARCH("b*z*y", "abzbzy")', 2),
    ('=SEARCH("b*z*y", "abzbz")', VALUE), ('=SEARCH("a*", "bca")', 3),
    ('=SEARCH("b", "abc", "x")', VALUE),
    ('=FIND("b", "ABC")', VALUE), ('=FIND("*", "a*b")', 2),
    ('=FIND("l", "héllo")', 3), ('=FIND("", "abc", 4)', 4),
    ('=FIND("c", "abc", 4)', VALUE), ('=FIND("b", "abcb", 3)', 4),
)
def test_find_and_search(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ('=REPLACE("abcdef", 3, 2, "X")', "abXef"), ('=REPLACE("abcdef", 7, 1, "X")', "abcdefX"),
    ('=REPLACE("abcdef", 2, 0, "X")', "aXbcdef"), ('=REPLACE("abcdef", 0, 1, "X")', VALUE),
    ('=REPLACE("abc", 10, 1, "X")', "abcX"),  # a start far past the end appends too
    ('=REPLACE("héllo", 2, "1e300", "")', "h"),
    ('=SUBSTITUTE("aaa", "a", "b")', "bbb"), ('=SUBSTITUTE("aaa", "aa", "b")', "ba"),
    ('=SUBSTITUTE("aaa", "aa", "b", 2)', "ab"), ('=SUBSTITUTE("aaa", "aa", "b", 0)', VALUE),
    ('=SUBSTITUTE("aaa", "aa", "b", 3)', "aaa"), ('=SUBSTITUTE("aaa", "", "b", "x")', VALUE),
    ('=SUBSTITUTE("aaa", "", "b", 2)', "aaa"), ('=SUBSTITUTE("aAa", "A", "")', "aa"),
    ('=SUBSTITUTE("aaa", "a", "b", "x")', VALUE),
)
def test_replace_and_substitute(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ('=TEXTBEFORE("a,b,c", ",")', "a"), ('=TEXTBEFORE("a,b,c", ",", -1)', "a,b"),
    ('=TEXTBEFORE("a,b,c", ",", 3)', NA), ('=TEXTBEFORE("a,b,c", ",", 3, 0, 0, "none")', "none"),
    ('=TEXTBEFORE("a,b,c", ",", 0, 0, 0, "none")', VALUE), ('=TEXTBEFORE("a,b,c", ",", -4)', NA),
    ('=TEXTBEFORE("a,b,c", ",", 3, 0, 0, A5)', NA),
    ('=TEXTAFTER("a,b,c", ",", 2)', "c"), ('=TEXTAFTER("a,b,c", ",", -1)', "c"),
    ('=TEXTBEFORE("aXb", "x")', NA), ('=TEXTBEFORE("aXb", "x", 1, TRUE)', "a"),
    ('=TEXTAFTER("aXbxc", "x", -1, 1)', "c"),
    # match_end counts the end of the text (the start, searching backward) as a delimiter.
    ('=TEXTBEFORE("a,b", ",", 2, 0, TRUE)', "a,b"), ('=TEXTAFTER("a,b", ",", 2, 0, 1)', ""),
    ('=TEXTAFTER("a,b", ",", -2, 0, 1)', "a,b"), ('=TEXTBEFORE("a,b", ",", -2, 0, 1)', ""),
    ('=TEXTBEFORE("a,b", ",", 2)', NA),
    # The Kelvin sign lower-cases to a shorter k: the cut still falls between whole characters.
    ('=TEXTBEFORE("1\u212a2", "k", 1, TRUE)', "1"), ('=TEXTAFTER("1\u212a2", "k", 1, TRUE)', "2"),
    ('=TEXTAFTER("xİy", "i", 1, TRUE)', "y"), ('=TEXTBEFORE("xİy", "i", 1, TRUE)', "x"),
    # The empty delimiter matches at once: at the start, or at the end searching backward.
    ('=TEXTBEFORE("abc", "")', ""), ('=TEXTAFTER("abc", "")', "abc"),
    ('=TEXTBEFORE("abc", "", -1)', "abc"), ('=TEXTAFTER("abc", "", -1)', ""),
    ('=TEXTAFTER("abc", "b", "x")', VALUE),
    ('=TEXTSPLIT("a,,b", ",")', ["a", "", "b"]), ('=TEXTSPLIT("a,,b", ",", "", TRUE)', ["a", "b"]),
    ('=TEXTSPLIT("a", ",")', "a"), ('=TEXTSPLIT("", ",", "", TRUE)', 0),  # nothing left: an empty result stores 0
    ('=TEXTSPLIT("a,b;c", ",", ";")', ["a", "b", "c", NA]),
    ('=TEXTSPLIT("aXbxc", "x", "", 0, TRUE)', ["a", "b", "c"]),
    ('=TEXTSPLIT("abc", "")', VALUE), ('=TEXTSPLIT("a;b", "", ";")', ["a", "b"]),
    # Of delimiters that begin at one place the longer cuts; empty ones cut nothing.
    ('=TEXTSPLIT("a, b,c", HSTACK(",", ", "))', ["a", "b", "c"]), ('=TEXTSPLIT("a,b", HSTACK("", ","))', ["a", "b"]),
    ('=TEXTSPLIT("aXbxc", HSTACK("x", "Y"), "", FALSE, TRUE)', ["a", "b", "c"]),
    ('=TEXTBEFORE("a,b", HSTACK("", ""))', ""), ('=TEXTSPLIT("ab", HSTACK("", ""))', VALUE),
)
def test_cutting_at_delimiters(vm, formula, expected):
    check(vm, formula, expected)


# TEXT lays numbers out as Excel does: half away from zero on the decimal digits, grouping, literals in
# place, sections, scientific form, dates and times. (It used to truncate, round ties to even, drop every
# literal and read only year-month-day codes.)
@cases(
    ('=TEXT(3.14159, "0.00")', "3.14"), ('=TEXT(2.5, "0")', "3"), ('=TEXT(-2.7, "0")', "-3"),
    ('=TEXT(0.125, "0.00")', "0.13"), ('=TEXT(1.005, "0.00")', "1.01"), ('=TEXT(-0.5, "0")', "-1"),
    ('=TEXT(1234.5, "#,##0.00")', "1,234.50"), ('=TEXT(1234567.891, "#,##0")', "1,234,568"),
    ('=TEXT(999.5, "#,##0")', "1,000"), ('=TEXT(12, "#,##0.00")', "12.00"), ('=TEXT(0, "#,##0")', "0"),
    ('=TEXT(-0.001, "0.00")', "-0.00"), ('=TEXT(1.5, "0.")', "2."), ('=TEXT(0.5, "#.00")', ".50"),
    ('=TEXT(1.5, "0.0#")', "1.5"), ('=TEXT(1.25, "0.0#")', "1.25"), ('=TEXT(7, "000")', "007"),
    ('=TEXT(5, "0,000")', "0,005"), ('=TEXT(1234567, "0.0,,")', "1.2"),
    ('=TEXT(0.256, "0.0%")', "25.6%"), ('=TEXT(0.025, "0%")', "3%"), ('=TEXT(0.5, "0%%")', "5000%%"),
    ('=TEXT(1234.5, "$#,##0.00")', "$1,234.50"), ('=TEXT(-1234.5, "$#,##0.00")', "-$1,234.50"),
    ('=TEXT(12.3, "0.00 €")', "12.30 €"), ('=TEXT(5, """Total: ""0")', "Total: 5"),
    ('=TEXT(7, "\\#0")', "#7"), ('=TEXT(5551234567, "(###) ###-####")', "(555) 123-4567"),
    ('=TEXT(-5, "0;(0)")', "(5)"), ('=TEXT(0, "0;-0;""zero""")', "zero"), ('=TEXT(3, "[Red]0.0")', "3.0"),
    ('=TEXT(-2, "0;(0);-;@")', "(2)"), ('=TEXT(0, "0;(0);-;@")', "-"),
    ('=TEXT(12345, "0.00E+00")', "1.23E+04"), ('=TEXT(0.00012, "0.0E+0")', "1.2E-4"),
    ('=TEXT(99999, "0.0E+00")', "1.0E+05"), ('=TEXT(0.1+0.2, "General")', "0.3"),
    ('=TEXT(7, "")', ""),
    ('=TEXT(45300, "yyyy-mm-dd")', "2024-01-09"), ('=TEXT(45300, "dd/MM/yy")', "09/01/24"),
    ('=TEXT(60, "yyyy-mm-dd")', "1900-02-29"), ('=TEXT(61, "yyyy-mm-dd")', "1900-03-01"),
    ('=TEXT(59, "yyyy-mm-dd")', "1900-02-28"), ('=TEXT(0, "yyyy-mm-dd")', "1900-01-00"),
    ('=TEXT(1, "yyyy-mm-dd")', "1900-01-01"), ('=TEXT(366, "yyyy-mm-dd")', "1900-12-31"),
    ('=TEXT(73109, "yyyy-mm-dd")', "2100-02-28"), ('=TEXT(73110, "yyyy-mm-dd")', "2100-03-01"),
    ('=TEXT(36585, "yyyy-mm-dd")', "2000-02-29"),
    ('=TEXT(100000000000, "yyyy-mm-dd")', VALUE),  # past 9999-12-31, a date has no text
    ('=TEXT(2958465, "YYYY-MM-DD")', "9999-12-31"),
    ('=TEXT(784351602346, "YYYY-MM-DD")', VALUE), ('=TEXT(-1, "yyyy")', VALUE),
    ('=TEXT(45300, "yyy")', "2024"), ('=TEXT(45300, "Yy d")', "24 9"),
    ('=TEXT(45300, "d mmm yyyy, dddd")', "9 Jan 2024, Tuesday"), ('=TEXT(45300, "mmmm ddd m")', "January Tue 1"),
    ('=TEXT(45300, "hh:mm")', "00:00"), ('=TEXT(0.75, "h:mm AM/PM")', "6:00 PM"),
    ('=TEXT(0.5 + 1/86400*61, "hh:mm:ss")', "12:01:01"), ('=TEXT(0.25, "h:mm a/p")', "6:00 a"),
    ('=TEXT(45300.5, "yyyy-mm-dd hh:mm")', "2024-01-09 12:00"), ('=TEXT(0.999999, "hh:mm:ss")', "00:00:00"),
    ('=TEXT(1/24/60*5, "mm:ss")', "05:00"),
    ('=TEXT("x", "0")', "x"), ('=TEXT(TRUE, "0")', "TRUE"),
    ('=TEXT(A6, "0.0")', "0.0"), ('=TEXT(A5, "0")', NA),
    ('=TEXT(1, "0." & REPT("0", 99))', "1." + "0" * 30),  # decimals capped
    ('=TEXT(0.1, "0." & REPT("0", 40) & "%")', "10." + "0" * 30 + "%"),
    # Codes it does not know fail rather than give a guessed text.
    ('=TEXT(1, "0 x")', Fails("TEXT: unsupported format '0 x'")),
    ('=TEXT(1, "# ?/?")', Fails("TEXT: unsupported format '# ?/?'")),
    ('=TEXT(1, "[>100]0")', Fails("TEXT: unsupported format '[>100]0'")),
    ('=TEXT(1, "hh:mm:ss.0000")', Fails("TEXT: unsupported format 'hh:mm:ss.0000'")),
    ('=TEXT(1, "[hm]")', Fails("TEXT: unsupported format '[hm]'")),
    ('=TEXT(1, "0@")', Fails("TEXT: unsupported format '0@'")),
    ('=TEXT("x", "0;0;0;0")', Fails("TEXT: unsupported format '0;0;0;0'")),
)
def test_text_formats(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ('=VALUE("1,234.5")', 1234.5), ('=VALUE("1e3")', 1000), ('=VALUE(" 5")', 5),
    ("=VALUE(A6)", 0), ('=VALUE("-.5")', -0.5),
    ('=VALUE("5%")', 0.05), ("=VALUE(A4)", ExcelError("#VALUE!")),
    ('=NUMBERVALUE("1.234,5", ",", ".")', 1234.5), ('=NUMBERVALUE("")', 0), ('=NUMBERVALUE("  ")', 0),
    ('=NUMBERVALUE(" 1")', 1), ('=NUMBERVALUE("1,5", ",", ",")', VALUE), ('=NUMBERVALUE("50%")', 0.5),
    ('=NUMBERVALUE("1", "")', VALUE), ('=NUMBERVALUE("1 000 000", ".", " ")', 1000000),
    ('=NUMBERVALUE("3dec5", "dec", "")', ExcelError("#VALUE!")), ('=NUMBERVALUE("1,000")', 1000),
    ('=VALUETOTEXT(C2)', 'a"b'), ('=VALUETOTEXT(C2, 1)', '"a""b"'), ('=VALUETOTEXT(C2, 1.9)', '"a""b"'),
    ("=VALUETOTEXT(1.5)", "1.5"), ("=VALUETOTEXT(A4)", "TRUE"), ("=VALUETOTEXT(A6)", ""),
    ("=VALUETOTEXT(A5, 1)", "#N/A"), ("=VALUETOTEXT(12, 1, 1/\"x\")", "12"), ("=VALUETOTEXT(C2, 2)", VALUE),
    ("=VALUETOTEXT(C2, -1)", VALUE),
    ('=VALUETOTEXT(1, "x")', VALUE),
)
def test_conversions(vm, formula, expected):
    check(vm, formula, expected)


# A text reads as the same number as an operand, in VALUE and typed into a cell by a macro: one reader.
@pytest.mark.parametrize(
    "text, number",
    [("3 1/2", 3.5), ("0 3/4", 0.75), ("-1 1/2", -1.5), (" 2 1/4 ", 2.25), ("1,234.5", 1234.5), ("45.7%", 0.457),
     ("(5)", -5)],
)
def test_number_texts_read_alike_as_operand_value_and_typed_entry(text, number):
    vm = fill(vantrel.Vm(), {"A1": text})
    vm.set_cell_formula(1, 2, "=A1+0")
    vm.set_cell_formula(1, 3, "=VALUE(A1)")
    vm.set_cell_formula(1, 4, "=A1*2")
    vm.run('Sub T()\nRange("E1").Value = Range("A1").Value\nEnd Sub', "T")
    assert [vm.get_cell(1, col) for col in (2, 3, 4, 5)] == [number, number, 2 * number, number]


# Excel reads "1/2" as a date of this year, never as a half, wherever a text is read as a number.
@pytest.mark.parametrize("text, month, day", [("1/2", 1, 2), ("4-Mar", 3, 4), ("Mar-4", 3, 4)])
def test_a_day_and_month_without_a_year_read_alike_as_a_date_of_this_year(text, month, day):
    vm = fill(vantrel.Vm(), {"A1": text})
    for col, formula in enumerate(("=VALUE(A1)", "=A1+0", "=DATEVALUE(A1)", "=DAY(A1)"), start=2):
        vm.set_cell_formula(1, col, formula)
    vm.run('Sub T()\nRange("F1").Value = Range("A1").Value\nEnd Sub', "T")
    year = datetime.datetime.now(datetime.timezone.utc).year
    serial = (datetime.date(year, month, day) - datetime.date(1899, 12, 30)).days
    assert vm.get_range("B1:F1")[0] == [serial, serial, datetime.date(year, month, day), day,
                                         datetime.date(year, month, day)]


# Every function that builds text stops at the cell text limit with #VALUE!; the limit counts characters.
@cases(
    (f'=REPT("a", {LIMIT})', "a" * LIMIT), (f'=REPT("a", {LIMIT + 1})', VALUE),
    (f'=REPT("あ", {LIMIT})', "あ" * LIMIT), ('=REPT("ab", "1e18")', VALUE),
    ('=CONCAT(D2, "y")', VALUE), ('=CONCAT(D2, A6)', "x" * LIMIT),
    ('=CONCAT(D2, D2, D2, D2, D2, 1/"x")', ExcelError("#VALUE!")),
    ('=TEXTJOIN("", TRUE, D2, B1:B3)', VALUE), ('=TEXTJOIN("", TRUE, D2, A6)', "x" * LIMIT),
    ('=SUBSTITUTE(D2, "x", "yy")', VALUE), ('=SUBSTITUTE(D2, "x", "y", 5)', "x" * 4 + "y" + "x" * (LIMIT - 5)),
    ('=REPLACE(D2, 1, 0, "y")', VALUE), ('=UPPER(REPT("ß", 20000))', VALUE),
    ('=JIS(D2)', "ｘ" * LIMIT), ('=VALUETOTEXT(REPT("""", 20000), 1)', VALUE),
    # The "&" operator too; a chain that passes the limit stays #VALUE! to its end.
    ('=D2&"y"', VALUE), ('=D2&A6', "x" * LIMIT), ('="y"&D2&"z"', VALUE), ('=LEFT(D2&D2, 1)', VALUE),
    ('=REPT("あ", 20000)&REPT("あ", 12767)', "あ" * LIMIT), ('=REPT("あ", 20000)&REPT("あ", 12768)', VALUE),
    ('=IFERROR(D2&1, "too long")', "too long"),
)
def test_text_limit(vm, formula, expected):
    check(vm, formula, expected)


def test_joins_in_time_with_the_parts():
    # A range of 100,000 cells: read in place and joined in one pass (timed outside the tests).
    vm = vantrel.Vm()
    for row in range(1, 100_001):
        if row % 4 == 0:
            vm.set_cell(row, 1, "x")
    vm.set_cell_formula(1, 2, '=TEXTJOIN("", TRUE, A1:A100000)')
    assert vm.get_cell(1, 2) == "x" * 25_000
    vm.set_cell_formula(1, 3, '=TEXTJOIN(",", FALSE, A1:A100000)')
    assert vm.get_cell(1, 3) == VALUE
