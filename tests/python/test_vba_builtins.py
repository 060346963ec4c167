"""VBA built-in functions: results and their types, arity messages, evaluation of every argument first,
character (not byte) positions, half-even rounding, the clock, and the nesting and size limits of the
arrays that Array and Split build."""
import datetime

import pytest

from vantrel import Vm
from vba_helpers import evaluate, failure, run, typed, variables


@pytest.mark.parametrize(
    "expr, expected",
    [
        # Len counts characters of the display text; Empty is 0.
        ("Len(123)", 3),
        ("Len(True)", 4),
        ("Len(Empty)", 0),
        ('Len("é")', 1),
        ('Len("a😀b")', 3),
        ("Len(Null)", None),  # Null passes through Len, as in VBA
        ("Len(0.1 + 0.2)", 3),
        ("Len(1.5)", 3),
        # Mid, Left, Right by characters; counts are passed as a Long, rounded half to even (a start
        # below 1 or a negative length is refused, see the failures).
        ('Mid("abcdef", 2, 3)', "bcd"),
        ('Mid("abc", 5)', ""),
        ('Mid("abcdef", 3)', "cdef"),
        ('Mid("héllo", 2, 2)', "él"),
        ('Mid("abc", 1.9, 1)', "b"),
        ('Mid("abc", 2.5, 1)', "b"),
        ('Left("abc", 10)', "abc"),
        ('Left("héllo", 2)', "hé"),
        ('Right("héllo", 3)', "llo"),
        ('Right("abc", 10)', "abc"),
        ('Right("abc", 0)', ""),
        ("Left(12345, 2)", "12"),
        # InStr: 1-based character positions, start counted in characters; binary (case-sensitive)
        # unless the compare argument is vbTextCompare (1), as VBA's default Option Compare Binary.
        ('InStr("Hello", "LL")', 0),
        ('InStr("Hello", "ll")', 3),
        ('InStr(1, "Hello", "LL", 1)', 3),
        ('InStr(1, "Hello", "LL", vbTextCompare)', 3),
        ('InStr(1, "Hello", "LL", vbBinaryCompare)', 0),
        ('InStr(4, "abcabc", "a")', 4),
        ('InStr(10, "abc", "")', 10),
        ('InStr(10, "abc", "a")', 0),
        ('InStr("abc", "x")', 0),
        ('InStr("ééx", "X")', 0),
        ('InStr(1, "ééx", "X", 1)', 3),
        ('InStr(2, "éaéa", "A", 1)', 2),
        ('InStr(2, "éaéa", "a")', 2),
        ('InStr(1, "STRASSE", "ß", 1)', 1),
        ('InStr("abc", "bcd")', 0),
        ('InStr(1, "abc", "c", 1)', 3),
        # Replace: binary by default, non-overlapping, left to right; the result begins at start, count
        # limits the replacements (-1 all), compare 1 ignores case.
        ('Replace("aXa", "a", "bb")', "bbXbb"),
        ('Replace("aaa", "aa", "b")', "ba"),
        ('Replace("abc", "", "x")', "abc"),
        ('Replace("aA", "a", "")', "A"),
        ('Replace("abcabc", "a", "x", 3)', "cxbc"),
        ('Replace("aaaa", "a", "x", 1, 2)', "xxaa"),
        ('Replace("aaaa", "a", "x", 1, 0)', "aaaa"),
        ('Replace("aAaA", "a", "x", 1, -1, vbTextCompare)', "xxxx"),
        ('Replace("éÉx", "é", "e", 1, -1, 1)', "eex"),
        ('Replace("abc", "a", "x", 9)', ""),
        # Trims take spaces only.
        ('Trim("  a b \t")', "a b \t"),
        ('LTrim("  a ")', "a "),
        ('RTrim("  a ")', "  a"),
        ('Trim("\u3000x\u00a0")', "\u3000x\u00a0"),
        ('LTrim(vbLf & " a")', "\n a"),
        ('Trim("   ")', ""),
        ('UCase("straße")', "STRASSE"),
        ('LCase("ÀB")', "àb"),
        ('Join(Array(1, 2.5, True), "-")', "1-2.5-True"),
        ('Join("x")', "x"),
        ("Join(Array(1, 2))", "1 2"),
        ('Join(Split("a,b,c", ","), ";")', "a;b;c"),
        ("UBound(Array())", -1),
        ('LBound(Split("a"))', 0),
        ('UBound(Split("a b c"))', 2),
        # Conversions.
        ("CInt(2.5)", 2),
        ("CInt(3.5)", 4),
        ('CLng("1e3")', 1000),
        ("CLng(True)", -1),
        ("CDbl(3)", 3.0),
        ("CSng(1.5)", 1.5),
        ("CStr(5)", "5"),
        ("CStr(1.5)", "1.5"),
        ("CStr(True)", "True"),
        ("CStr(0.1 + 0.2)", "0.3"),  # 15 significant digits, as "&" writes numbers
        ("CStr(1 / 3)", "0.333333333333333"),
        ("CStr(CDbl(2 ^ 60))", "1.15292150460685E+18"),
        ('CBool(" TRUE ")', True),
        ('CBool("0")', False),
        ('CBool("false")', False),
        ("CBool(0.5)", True),
        ("CBool(True)", True),
        # Rounding and whole numbers.
        ("Round(2.5)", 2.0),
        ("Round(3.5)", 4.0),
        ("Round(-2.5)", -2.0),
        ("Round(0.125, 2)", 0.12),
        ("Round(1.005, 1)", 1.0),
        ("Round(2.567, 2)", 2.57),
        ("Round(1.5, 400)", 1.5),
        ("Round(10 ^ 300, 20)", 1e300),
        ("Int(-2.5)", -3.0),
        ("Fix(-2.5)", -2.0),
        ("Int(7)", 7),
        ('Abs("-3")', 3.0),
        ("Abs(-1.5)", 1.5),
        ("Sgn(Empty)", 0),
        ("Sgn(-0.1)", -1),
        ("Sgn(3)", 1),
        ("Sqr(4)", 2.0),
        ('Val("  12.5kg")', 12.5),
        # Val reads an exponent marked by E or D, drops blanks anywhere, and reads &H and &O numbers as
        # VBA source does: Integer up to FFFF, Long up to FFFFFFFF, Long with a trailing "&".
        ('Val("1e3")', 1000),
        ('Val("1.5E-2")', 0.015),
        ('Val("2d2")', 200),
        ('Val("-.5e1x")', -5),
        ('Val("1e")', 1),
        ('Val("1e+")', 1),
        ('Val("1e-400")', 0),
        ('Val(" 1 2 3x")', 123),
        ('Val("- 5")', -5),
        ('Val("1,5")', 1),
        ('Val("&HFF")', 255),
        ('Val("&hff")', 255),
        ('Val("&H7FFF")', 32767),
        ('Val("&HFFFF")', -1),
        ('Val("&HFFFF&")', 65535),
        ('Val("&H10000")', 65536),
        ('Val("&HFFFFFFFF")', -1),
        ('Val("&H1G")', 1),
        ('Val("&H")', 0),
        ('Val("&O17")', 15),
        ('Val("&o177777")', -1),
        ('Val("&O8")', 0),
        ('Val("abc")', 0),
        ("Val(True)", 0),
        ("Str(5)", " 5"),
        ("Str(-5)", "-5"),
        ("Str(1.5)", " 1.5"),
        ("Str(0.1 + 0.2)", " 0.3"),
        ('Str("x")', "x"),
        ("Chr(65.9)", "B"),  # the code is passed as a Long, rounded
        ("Chr(0)", "\0"),
        ("Chr(233)", "é"),
        ("ChrW(8364)", "€"),
        ("ChrW(-1)", "\uffff"),  # negative codes count from 65536
        ('Asc("A")', 65),
        ('Asc("éa")', 233),
        ("Asc(65)", 54),
        ("IIf(True, 1, 2)", 1),
        ('IIf("", 1, 2)', 2),
        # Information.
        ("TypeName(1)", "Long"),
        ("TypeName(1.5)", "Double"),
        ('TypeName("")', "String"),
        ("TypeName(True)", "Boolean"),
        ("TypeName(Empty)", "Empty"),
        ("TypeName(Null)", "Null"),
        ("TypeName(Array(1))", "Variant()"),
        ("TypeName(Date)", "Date"),
        ("VarType(Array(1))", 8204),
        ("VarType(1)", 3),
        ('VarType("a")', 8),
        ("VarType(Null)", 1),
        ('IsNumeric("nan")', False),
        ('IsNumeric("-inf")', False),
        ('IsNumeric("1e400")', False),
        ('IsNumeric(" 1e5 ")', True),
        ('IsNumeric("1,5")', True),  # "," groups digits: 15, as VBA reads it
        ('IsNumeric("1,,5")', False),
        ("IsNumeric(True)", False),
        ("IsNumeric(Empty)", True),
        ("IsNumeric()", False),
        ("IsEmpty(Empty)", True),
        ('IsEmpty("")', False),
        ("IsEmpty()", True),
        ("IsNull(Null)", True),
        ("IsNull()", False),
        ("IsArray(Array())", True),
        ("IsArray(1)", False),
        ("Format(5)", "5"),
    ],
)
def test_builtin_results(expr, expected):
    assert typed(evaluate(expr)) == typed(expected)


# VBA's Double has no infinity and no NaN: a built-in whose answer would be one fails with run-time error 5
# (no value) or 6 (past the largest Double), also where the number came from a cell (A1 infinity, A2 NaN).
@pytest.mark.parametrize(
    "expr, number, description",
    [
        ("Sqr(-1)", 5, "Invalid procedure call or argument"),
        ("CDbl(Sqr(-1))", 5, "Invalid procedure call or argument"),
        ('Val("1e400")', 6, "Overflow"),
        ('Val("-1D309")', 6, "Overflow"),
        ('Val("&H100000000")', 6, "Overflow"),
        ('Val("&O40000000000")', 6, "Overflow"),
    ],
)
def test_builtins_give_no_infinity_or_nan(expr, number, description):
    assert failure(f"x = {expr}") == description
    body = f"On Error Resume Next\nx = {expr}\nn = Err.Number\nd = Err.Description"
    assert run(body).variables() == {"n": number, "d": description}


# The words inf, infinity and nan, and numbers beyond a Double, are no numbers to VBA: conversions
# fail with Type mismatch (error 13) and arithmetic likewise, never giving an infinity or a NaN.
@pytest.mark.parametrize("text", ["inf", "-inf", "+Infinity", "INFINITY", "nan", "NaN", "-nan", "1e400"])
@pytest.mark.parametrize(
    "expr, message",
    [
        ("CDbl(t)", "Type mismatch"),
        ("CSng(t)", "Type mismatch"),
        ("CLng(t)", "Type mismatch"),
        ("CInt(t)", "Type mismatch"),
        ("t + 1", "Type mismatch"),
        ("t * 1", "Type mismatch"),
        ("Abs(t)", "Cannot convert '{}' to number"),
    ],
)
def test_non_numeric_words_do_not_convert(text, expr, message):
    assert failure(f'Dim t\nt = "{text}"\nx = {expr}') == message.format(text)


@pytest.mark.parametrize("text", ["inf", "nan", "-Infinity"])
def test_non_numeric_words_are_error_13_and_no_number(text):
    body = f'On Error Resume Next\nx = CDbl("{text}")\nn = Err.Number\nErr.Clear\nDim v As Double\nv = "{text}"\nm = Err.Number'
    got = variables(body)
    assert ("x" in got, got["n"], got["m"]) == (False, 13, 13)
    # The worksheet skips the word inside an array as it skips any text there.
    assert variables(f'a = IsNumeric("{text}")\nb = Val("{text}")\nc = WorksheetFunction.Sum(Array("{text}", 1))') == {
        "a": False, "b": 0, "c": 1.0,
    }


def test_split_shapes():
    result = variables(
        'a = Split("a,,b", ",")\nla = LBound(a)\nua = UBound(a)\n'
        'e = Split("")\nue = UBound(e)\n'
        'c = Split("ab", "")\nuc = UBound(c)\n'
        'b = Split("a b")\nd = Split("x--y--", "--")'
    )
    assert result["a"] == ["a", "", "b"] and (result["la"], result["ua"]) == (0, 2)
    # An empty text gives no elements at all, an empty delimiter the whole text.
    assert result["e"] == [] and result["ue"] == -1
    assert result["c"] == ["ab"] and result["uc"] == 0
    assert result["b"] == ["a", "b"]
    assert result["d"] == ["x", "y", ""]


def test_array_and_bounds_of_many_dimensions():
    result = variables(
        "a = Array(1, \"x\", Array(2, 3))\nn = UBound(a)\ninner = a(2)\n"
        "Dim m(1 To 3, 2 To 5)\nu2 = UBound(m, 2)\nl2 = LBound(m, 2)\nu1 = UBound(m)\n"
        "v = Range(\"A1:B1\")\nuv = UBound(v)\nlv = LBound(v)"
    )
    assert result["a"] == [1, "x", [2, 3]] and result["n"] == 2 and result["inner"] == [2, 3]
    assert (result["u1"], result["l2"], result["u2"]) == (3, 2, 5)
    assert (result["lv"], result["uv"]) == (1, 1)  # a range's values count rows from 1


@pytest.mark.parametrize(
    "statement, message",
    [
        ("x = Len()", "Len requires 1 argument"),
        ('x = Mid("a")', "Mid requires at least 2 arguments"),
        ('x = Left("a")', "Left requires 2 arguments"),
        ('x = Right("a")', "Right requires 2 arguments"),
        ('x = InStr("a")', "InStr requires at least 2 arguments"),
        ('x = Replace("a", "b")', "Replace requires at least 3 arguments"),
        ("x = Trim()", "Trim requires 1 argument"),
        ("x = LTrim()", "LTrim requires 1 argument"),
        ("x = RTrim()", "RTrim requires 1 argument"),
        ("x = UCase()", "UCase requires 1 argument"),
        ("x = LCase()", "LCase requires 1 argument"),
        ("x = Split()", "Split requires at least 1 argument"),
        ("x = Join()", "Join requires at least 1 argument"),
        ("x = UBound()", "UBound requires 1 argument"),
        ("x = LBound()", "LBound requires 1 argument"),
        ("x = TypeName()", "TypeName requires 1 argument"),
        ("x = VarType()", "VarType requires 1 argument"),
        ("x = CInt()", "CInt/CLng requires 1 argument"),
        ("x = CLng()", "CInt/CLng requires 1 argument"),
        ("x = CDbl()", "CDbl requires 1 argument"),
        ("x = CSng()", "CDbl requires 1 argument"),
        ("x = CStr()", "CStr requires 1 argument"),
        ("x = CBool()", "CBool requires 1 argument"),
        ("x = Round()", "Round requires 1 argument"),
        ("x = Int()", "INT requires 1 argument"),
        ("x = Fix()", "Fix requires 1 argument"),
        ("x = Sgn()", "Sgn requires 1 argument"),
        ("x = Abs()", "Abs requires 1 argument"),
        ("x = Sqr()", "Sqr requires 1 argument"),
        ("x = Val()", "Val requires 1 argument"),
        ("x = Str()", "Str requires 1 argument"),
        ("x = Chr()", "Chr requires 1 argument"),
        ("x = Asc()", "Asc requires 1 argument"),
        ("x = IIf(1, 2)", "IIf requires 3 arguments"),
        ("x = Format()", "Format requires at least 1 argument"),
        # Failures of their own and of the conversions.
        ("x = UBound(5)", "UBound: argument is not an array"),
        ("x = LBound(\"a\")", "LBound: argument is not an array"),
        ("x = UBound(Array(1), 2)", "Subscript out of range"),
        ("x = Round(1, -1)", "Invalid procedure call or argument"),
        ('x = CBool("")', "Cannot convert '' to number"),
        ('x = CBool("yes")', "Cannot convert 'yes' to number"),
        ('x = CLng("abc")', "Type mismatch"),
        ("x = Chr(256)", "Invalid procedure call or argument"),
        ("x = Chr(128512)", "Invalid procedure call or argument"),
        ("x = ChrW(55296)", "ChrW: invalid code 55296"),
        ("x = ChrW(65536)", "Invalid procedure call or argument"),
        ("x = ChrW(-32769)", "Invalid procedure call or argument"),
        ('x = Asc("")', "Invalid procedure call or argument"),
        ("x = Abs(Null)", "Invalid use of Null"),
        ('x = Mid("abc", "x")', "Cannot convert 'x' to number"),
        # VBA's run-time errors 94 and 5.
        ("x = CStr(Null)", "Invalid use of Null"),
        ('x = Mid("abcdef", 0, 2)', "Invalid procedure call or argument"),
        ('x = Mid("abc", 2, -1)', "Invalid procedure call or argument"),
        ('x = Left("abc", -1)', "Invalid procedure call or argument"),
        ('x = Right("abc", -1)', "Invalid procedure call or argument"),
        ('x = InStr(0, "abc", "a")', "Invalid procedure call or argument"),
        ('x = InStr(1, "abc", "a", 2)', "Invalid procedure call or argument"),
        ('x = Replace("abc", "a", "x", 0)', "Invalid procedure call or argument"),
        ('x = Replace("abc", "a", "x", 1, -2)', "Invalid procedure call or argument"),
        ("x = Chr(-1)", "Invalid procedure call or argument"),
        ("x = IIf(True, 1, 1 / 0)", "Division by zero"),
        # Unknown names and wrong counts are found before anything runs, arguments unevaluated.
        ("x = Foo(1 / 0)", "Unknown VBA function: 'foo'"),
        ("x = Foo()", "Unknown VBA function: 'foo'"),
        ("x = Len(1, 1 / 0)", "'len' expects 1 argument(s), got 2"),
    ],
)
def test_builtin_failures(statement, message):
    assert failure(statement) == message


def test_arguments_are_all_evaluated_left_to_right_first():
    procedures = "Dim log\nFunction F(v)\nlog = log & v\nF = v\nEnd Function\n"
    result = variables('log = ""\nx = IIf(F(1), F(2), F(3))\ny = Left(F("ab"), F(1))', procedures)
    assert result["x"] == 2 and result["y"] == "a" and result["log"] == "123ab1"
    # A variable passed before a call that changes it is passed as it was when read.
    procedures = 'Dim t\nFunction G()\nt = "zz"\nG = 2\nEnd Function\n'
    result = variables(
        't = "abcd"\nm = Mid(t, G())\nt = "abc"\nn = Left(t, G())\nt = "xyz"\nr = Replace(t, G(), t)', procedures
    )
    assert (result["m"], result["n"], result["r"], result["t"]) == ("bcd", "ab", "xyz", "zz")


def test_failures_go_to_on_error_with_their_numbers():
    result = variables(
        "On Error Resume Next\nx = Round(1, -1)\nn1 = Err.Number\nErr.Clear\n"
        "x = UBound(Array(1), 3)\nn2 = Err.Number\nErr.Clear\nx = CLng(Null)\nn3 = Err.Number\nErr.Clear\n"
        "x = CStr(Null)\nn4 = Err.Number\nErr.Clear\nx = Mid(\"a\", 0)\nn5 = Err.Number\nErr.Clear\n"
        "x = UBound(5)\nn6 = Err.Number\nErr.Clear\nx = LBound(\"a\")\nn7 = Err.Number"
    )
    numbers = tuple(result[f"n{i}"] for i in range(1, 8))
    assert numbers == (5, 9, 94, 94, 5, 13, 13)


def test_clock_functions_read_utc():
    before = datetime.datetime.now(datetime.timezone.utc)
    result = variables("d = Date\nt = Time\nn = Now\nd2 = Date()")
    after = datetime.datetime.now(datetime.timezone.utc)
    assert result["d"] in (before.date(), after.date()) and result["d2"] == result["d"]
    # Time and Now are Dates with a time of day: a time alone, and a date and time.
    assert isinstance(result["t"], datetime.time)
    assert isinstance(result["n"], datetime.datetime)
    now = result["n"].replace(tzinfo=datetime.timezone.utc)
    assert before.replace(microsecond=0) <= now <= after
    assert now.time().replace(microsecond=0) in (result["t"], (now - datetime.timedelta(seconds=1)).time())


def test_range_reads_as_its_value():
    vm = Vm()
    vm.set_cell(1, 1, 5)
    vm.set_cell(1, 2, "b")
    result = run('one = Range("A1")\ntwo = Range("A1:B2")', vm=vm).variables()
    assert result["one"] == 5 and result["two"] == [[5, "b"], [None, None]]
    assert failure('x = Range("1A")') == "Range: invalid address '1A'"


def test_array_nesting_stays_within_the_value_depth_limit():
    # A thousand levels are allowed; the next one fails before the variable changes.
    result = variables("a = 1\nFor i = 1 To 1000\na = Array(a)\nNext\nn = Err.Number")
    assert result["n"] == 0
    result = variables("On Error Resume Next\na = 1\nFor i = 1 To 1001\na = Array(a)\nNext\nn = Err.Number")
    depth, a = 0, result["a"]
    while isinstance(a, list):
        depth, a = depth + 1, a[0]
    assert result["n"] == 28 and depth == 1000
    assert failure("a = 1\nFor i = 1 To 1001\na = Array(a)\nNext") == "Out of stack space"


def test_split_stays_within_the_array_element_limit():
    result = variables(
        's = ","\nFor i = 1 To 24\ns = s & s\nNext\n'  # 2^24 delimiters, over ten million pieces
        'y = UBound(Split(s, ",", 3))\n'  # a limit stops the count
        "On Error Resume Next\nx = Split(s, \",\")\nn = Err.Number\nd = Err.Description"
    )
    assert (result["n"], result["d"]) == (1004, "Out of memory") and "x" not in result
    assert result["y"] == 2


def test_appending_to_a_text_variable_keeps_the_meaning_of_and():
    procedures = 'Function F()\ng = "changed"\nF = "!"\nEnd Function\n'
    result = variables(
        's = "a"\ns = s & 1.5 & True & Null & Mid("xyz", 2)\n'
        't = "ab"\nt = t & t\n'
        "n = 5\nn = n & \"x\"\n"
        # A Function on the right may change the variable: the text read first is the one extended.
        'g = "g"\ng = g & F()\n'
        'On Error Resume Next\nv = "v"\nv = v & "w" & (1 / 0)\n',
        procedures,
    )
    assert result["s"] == "a1.5Trueyz" and result["t"] == "abab" and result["n"] == "5x"
    assert result["g"] == "g!" and result["v"] == "v"
