"""The optional arguments of VBA built-ins and WorksheetFunction calls change the result as they do in VBA
(Split's limit and compare, Match's type, Index's column and area, Format's week settings), the result
types of "/" and "^", the code ranges of Chr, ChrW, CInt and CLng, Null through the text functions, and
error 1004 where a WorksheetFunction's answer is an error value."""
import pytest

from vantrel import ExcelError, Vm
from vba_helpers import evaluate, failure, run, typed, variables


@pytest.mark.parametrize(
    "expr, expected",
    [
        # Split: limit -1 takes every piece, n at most n with the rest in the last, 0 none.
        ('Join(Split("a,b,c", ",", 2), "|")', "a|b,c"),
        ('UBound(Split("a,b,c", ",", 2))', 1),
        ('Join(Split("a,b,c", ",", -1), "|")', "a|b|c"),
        ('Join(Split("a,b,c", ",", 1), "|")', "a,b,c"),
        ('Join(Split("a,b,c", ",", 10), "|")', "a|b|c"),
        ('Join(Split("a,,b", ",", 2), "|")', "a|,b"),
        ('UBound(Split("a,b,c", ",", 0))', -1),
        # Binary by default; vbTextCompare cuts at the delimiter in any letter case.
        ('Join(Split("aXbxc", "x"), "|")', "aXb|c"),
        ('Join(Split("aXbxc", "x", -1, vbTextCompare), "|")', "a|b|c"),
        ('Join(Split("aXbxc", "x", 2, 1), "|")', "a|bxc"),
        ('Join(Split("aXbxc", "x", -1, vbBinaryCompare), "|")', "aXb|c"),
        # An empty text has no pieces; an empty delimiter leaves the text whole.
        ('UBound(Split(""))', -1),
        ('UBound(Split("", ",", 3))', -1),
        ('Join(Split("a,b", ""), "|")', "a,b"),
        # Match: type 1 (the default) the last element not above the value in ascending data, -1 the
        # last not below it in descending data, 0 the first equal one. WorksheetFunction answers a number as a
        # Double.
        ("WorksheetFunction.Match(7, Array(1, 5))", 2.0),
        ("WorksheetFunction.Match(5, Array(1, 5, 5))", 3.0),
        ("WorksheetFunction.Match(3, Array(1, 5), 1)", 1.0),
        ("WorksheetFunction.Match(3, Array(9, 5, 1), -1)", 2.0),
        ("WorksheetFunction.Match(5, Array(9, 5, 1), -1)", 2.0),
        ("WorksheetFunction.Match(5, Array(1, 5, 5), 0)", 2.0),
        ("WorksheetFunction.Match(5, Array(9, 5, 1), 0)", 2.0),
        ('WorksheetFunction.Match("B", Array("a", "b", "c"), 0)', 2.0),
        ('WorksheetFunction.Match("bb", Array("a", "b", "c"))', 2.0),
        ('WorksheetFunction.Match("B*", Array(12, "a", "bob", "c"), 0)', 3.0),  # a pattern, as the worksheet reads it
        ('WorksheetFunction.Match("1*", Array(12, "a", "13"), 0)', 3.0),
        # Index on a one-dimensional array: one row, the single index its column.
        ("WorksheetFunction.Index(Array(10, 20, 30), 1, 2)", 20.0),
        ("WorksheetFunction.Index(Array(10, 20, 30), 0, 3)", 30.0),
        ("WorksheetFunction.Index(Array(10, 20, 30), 3)", 30.0),
        ("WorksheetFunction.Index(Array(10, 20), 0)", [10.0, 20.0]),
        ("WorksheetFunction.Index(Array(10, 20), 1, 2, 1)", 20.0),
        ("WorksheetFunction.Index(7, 1, 1)", 7.0),
        # "/" and "^" give a Double, whole or not; "\" a whole number.
        ("TypeName(2 ^ 2)", "Double"),
        ("TypeName(6 / 3)", "Double"),
        ("TypeName(2 ^ -1)", "Double"),
        ("TypeName(7 \\ 2)", "Long"),
        ("2 ^ 2", 4.0),
        ("2 ^ -1", 0.5),
        ("6 / 3", 2.0),
        ('"6" / "3"', 2.0),
        ("2 ^ 2 & \"\"", "4"),
        ("6 / 3 & \"\"", "2"),
        # Chr takes 0 to 255, ChrW -32768 to 65535.
        ("Chr(255)", "ÿ"),
        ("ChrW(256)", "Ā"),
        ("ChrW(65535)", "\uffff"),
        ("ChrW(-32768)", "\u8000"),
        # CInt and CLng round half to even within their 16 and 32 bits.
        ("CInt(32767.4)", 32767),
        ("CInt(-32768)", -32768),
        ("CInt(-32768.5)", -32768),
        ("CLng(2147483647)", 2147483647),
        ("CLng(-2147483648.5)", -2147483648),
        # Counts passed as a Long round half to even, where the worksheet truncates.
        ("Round(2.567, 1.6)", 2.57),
        ("Round(2.567, 2.5)", 2.57),
        ("WorksheetFunction.Round(2.567, 1.6)", 2.6),
        ("UBound(m, 1.6)", 5),
        ("LBound(m, 1.4)", 1),
        # The Variant text functions pass Null through.
        ("IsNull(Mid(Null, 1))", True),
        ("IsNull(Left(Null, 1))", True),
        ("IsNull(Right(Null, 1))", True),
        ("IsNull(UCase(Null))", True),
        ("IsNull(LCase(Null))", True),
        ("IsNull(Trim(Null))", True),
        ("IsNull(LTrim(Null))", True),
        ("IsNull(RTrim(Null))", True),
        ('IsNull(InStr(Null, "a"))', True),
        ('IsNull(InStr(1, "abc", Null))', True),
        # Format's week settings are checked and leave other codes as they are.
        ('Format(5, "0", 2, 2)', "5"),
        ('Format(45300, "yyyy-mm-dd", 0, 0)', "2024-01-09"),
        ('Format(1.5, "0.00", 7, 3)', "1.50"),
        # VBA's "y" is the day of the year, not the worksheet's two-digit year.
        ('Format(45300, "y")', "9"),
        ('Format(45657, "y")', "366"),
        ('Format(45300, "d/m/yy")', "9/1/24"),
        ('Format(45300, "dddd mmmm yyyy")', "Tuesday January 2024"),
    ],
)
def test_argument_results(expr, expected):
    assert typed(evaluate(expr, "Dim m(1 To 3, 2 To 5)")) == typed(expected)


@pytest.mark.parametrize(
    "expr, name",
    [
        # Nothing found, an index beyond the array or below 0, an area other than 1: the worksheet
        # answers with an error value, which WorksheetFunction raises as error 1004.
        ("WorksheetFunction.Match(0, Array(1, 5))", "Match"),
        ("WorksheetFunction.Match(10, Array(9, 5, 1), -1)", "Match"),
        ("WorksheetFunction.Match(3, Array(1, 5), 0)", "Match"),
        ("WorksheetFunction.Index(Array(10, 20, 30), 2, 1)", "Index"),
        ("WorksheetFunction.Index(Array(10, 20, 30), 1, 4)", "Index"),
        ("WorksheetFunction.Index(Array(10, 20), -1)", "Index"),
        ("WorksheetFunction.Index(Array(10, 20), 1, -1)", "Index"),
        ("WorksheetFunction.Index(Array(10, 20), 1, 1, 2)", "Index"),
    ],
)
def test_argument_error_answers(expr, name):
    assert failure(f"x = {expr}") == f"Unable to get the {name} property of the WorksheetFunction class"


@pytest.fixture
def grid():
    """A1:C3 holding 1 to 9 row by row."""
    vm = Vm()
    for row in range(1, 4):
        for col in range(1, 4):
            vm.set_cell(row, col, (row - 1) * 3 + col)
    return vm


def test_index_reads_rows_and_columns_of_a_range(grid):
    result = run(
        'v = Range("A1:C3").Value\nc = Range("B1:B3").Value\nr = Range("A2:C2").Value\n'
        "cell = WorksheetFunction.Index(v, 2, 3)\nlow = WorksheetFunction.Index(v, 3, 1)\n"
        "row2 = WorksheetFunction.Index(v, 2)\nrow2b = WorksheetFunction.Index(v, 2, 0)\n"
        "lb = LBound(row2)\nub = UBound(row2)\ncol2 = WorksheetFunction.Index(v, 0, 2)\n"
        "whole = WorksheetFunction.Index(v, 0, 0)\n"
        "inColumn = WorksheetFunction.Index(c, 3)\ninRow = WorksheetFunction.Index(r, 3)\n"
        "On Error Resume Next\nx = WorksheetFunction.Index(v, 4, 1)\npastRows = Err.Number\nErr.Clear\n"
        "x = WorksheetFunction.Index(v, 1, 4)\npastCols = Err.Number\nErr.Clear\n"
        "x = WorksheetFunction.Index(c, 1, 2)\npastColumn = Err.Number",
        vm=grid,
    ).variables()
    assert (result["cell"], result["low"]) == (6, 7)
    assert result["row2"] == [4, 5, 6] and result["row2b"] == [4, 5, 6] and (result["lb"], result["ub"]) == (1, 3)
    assert result["col2"] == [[2], [5], [8]]
    assert result["whole"] == [[1, 2, 3], [4, 5, 6], [7, 8, 9]]
    assert (result["incolumn"], result["inrow"]) == (8, 6)
    assert (result["pastrows"], result["pastcols"], result["pastcolumn"]) == (1004, 1004, 1004) and "x" not in result


def test_match_reads_one_row_or_column_of_a_range(grid):
    result = run(
        'm1 = WorksheetFunction.Match(5, Range("B1:B3").Value)\n'
        'm2 = WorksheetFunction.Match(6, Range("A2:C2").Value, 0)\n'
        'On Error Resume Next\nm3 = WorksheetFunction.Match(5, Range("A1:C3").Value, 0)\nn = Err.Number',
        vm=grid,
    ).variables()
    assert (result["m1"], result["m2"]) == (2, 3)
    assert result["n"] == 1004 and "m3" not in result  # a block of several rows and columns is no list


def test_error_values_in_lists_are_error_1004(grid):
    grid.set_cell(2, 2, ExcelError("#DIV/0!"))
    for name in ("Sum", "Max", "Min", "Average"):
        message = failure(f'x = WorksheetFunction.{name}(Range("A1:C3").Value)', vm=grid)
        assert message == f"Unable to get the {name} property of the WorksheetFunction class"
    # Counting passes over error values; SumIf fails only where it would add one.
    result = run(
        'v = Range("A1:C3").Value\nc = WorksheetFunction.Count(v)\nca = WorksheetFunction.CountA(v)\n'
        "s = WorksheetFunction.SumIf(Array(1, 1, 1, 1, 0), 1, v)\n"
        "On Error Resume Next\nx = WorksheetFunction.SumIf(Array(1, 1, 1, 1, 1), 1, v)\nn = Err.Number",
        vm=grid,
    ).variables()
    assert (result["c"], result["ca"], result["s"], result["n"]) == (8, 9, 10, 1004) and "x" not in result


def test_quotients_and_powers_still_serve_as_positions():
    result = variables('Dim a(3)\na(4 / 2) = "x"\ny = a(2)\nFor i = 1 To 6 / 3\nn = i\nNext\nz = Mid("abc", 2 ^ 1)')
    assert (result["y"], result["n"], result["z"]) == ("x", 2, "bc")
    vm = run("Cells(4 / 2, 2 ^ 1).Value = 9")
    assert vm.get_cell(2, 2) == 9


@pytest.mark.parametrize(
    "statement, message",
    [
        ('x = Split("a", ",", -2)', "Invalid procedure call or argument"),
        ('x = Split("a", ",", -1, 2)', "Invalid procedure call or argument"),
        ("x = Split(Null)", "Invalid use of Null"),
        ('x = Replace(Null, "a", "b")', "Invalid use of Null"),
        ('x = Replace("abc", "a", Null)', "Invalid use of Null"),
        ('x = Format(5, "0", 8)', "Invalid procedure call or argument"),
        ('x = Format(5, "0", -1)', "Invalid procedure call or argument"),
        ('x = Format(5, "0", 1, 4)', "Invalid procedure call or argument"),
        # The week codes that the settings steer are refused, not guessed.
        ('x = Format(45300, "ww", 2)', "Format: unsupported format 'ww'"),
        ('x = Format(45300, "w", 2)', "Format: unsupported format 'w'"),
        # Date codes of VBA's own with no worksheet meaning (the system's short and long dates) are refused.
        ('x = Format(45300, "yyy")', "Format: unsupported format 'yyy'"),
        ('x = Format(45300, "ddddd")', "Format: unsupported format 'ddddd'"),
        ('x = Format(45300, "mmmmm")', "Format: unsupported format 'mmmmm'"),
        ("x = CInt(32767.5)", "Overflow"),
        ("x = CInt(-40000)", "Overflow"),
        ("x = CLng(2147483647.5)", "Overflow"),
        ('x = CLng("-3e9")', "Overflow"),
    ],
)
def test_argument_failures(statement, message):
    assert failure(statement) == message


def test_out_of_range_codes_are_errors_5_and_6():
    result = variables(
        "On Error Resume Next\nx = Chr(256)\nn1 = Err.Number\nErr.Clear\n"
        "x = CInt(40000)\nn2 = Err.Number\nErr.Clear\nx = Split(\"a\", \",\", -5)\nn3 = Err.Number"
    )
    assert (result["n1"], result["n2"], result["n3"]) == (5, 6, 5) and "x" not in result


@pytest.mark.parametrize(
    "statement",
    ['Range("A1", "C3").Value = 7', 'x = Range("A1", "B2").Value', "Range(Cells(1, 1), Cells(2, 2)).Value = 7"],
)
def test_two_corner_ranges_are_refused_when_parsed(statement):
    # Only one address is taken; a second corner is a syntax error, never silently dropped.
    with pytest.raises(SyntaxError):
        run(statement)


def test_a_cell_holding_an_array_answer_reads_as_no_array():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=SEQUENCE(1, 3)")  # the cell shows the first element, as in Excel
    result = run('x = Range("A1").Value\nOn Error Resume Next\nu = UBound(x)\nn = Err.Number', vm=vm).variables()
    assert result["x"] == 1 and result["n"] != 0 and "u" not in result
