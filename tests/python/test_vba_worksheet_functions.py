"""WorksheetFunction from VBA (the worksheet function of each member over the macro's values and ranges,
rounding and messages, Log to base 10) and Format (grouping and decimals, grouped numbers rounded like
ungrouped ones)."""
import datetime
import math

import pytest

from vantrel import ExcelError, Vm
from vba_helpers import evaluate, failure, run, typed, variables


@pytest.mark.parametrize(
    "expr, expected",
    [
        # Values are handed over as typed into the worksheet function: a numeric text and a truth value
        # count where they are given directly. Every number comes back as a Double.
        ('WorksheetFunction.Sum(1, "2", True, Empty)', 4.0),
        ("WorksheetFunction.Sum()", 0.0),
        ("WorksheetFunction.Sum(0.1, 0.2)", 0.30000000000000004),
        ("Application.WorksheetFunction.Sum(Array(1, 2), 3)", 6.0),
        ("WorksheetFunction.Sum(Array(1, Array(5)))", 1.0),
        ("WorksheetFunction.Sum(Null, 2)", 2.0),
        ("WorksheetFunction.Max(Array(1, 5), 3)", 5.0),
        ("WorksheetFunction.Min(4, 2.5, 3)", 2.5),
        ("WorksheetFunction.Average(1, 2)", 1.5),
        ("WorksheetFunction.Average(2, 4)", 3.0),
        ('WorksheetFunction.Count(1, "2", True, Empty)', 3.0),
        ('WorksheetFunction.CountA(1, "", Empty)', 2.0),
        ('WorksheetFunction.CountA(Null)', 1.0),
        ('WorksheetFunction.CountBlank(Empty, "")', 2.0),
        ("WorksheetFunction.Count()", 0.0),
        ('WorksheetFunction.CountIf(Array(1, 5, 10), ">4")', 2.0),
        ('WorksheetFunction.CountIf(Array("a", "B", "A"), "a")', 2.0),
        ('WorksheetFunction.SumIf(Array("a", "b", "a"), "A", Array(1, 2, 3))', 4.0),
        ('WorksheetFunction.SumIf(Array(1, 5, 10), ">=5")', 15.0),
        ('WorksheetFunction.SumIf(Array("a", "a", "a"), "a", Array(1, 2))', 3.0),
        ("WorksheetFunction.Match(5, Array(1, 5, 5), 0)", 2.0),
        ('WorksheetFunction.Match("B", Array("a", "b"))', 2.0),
        ("WorksheetFunction.Index(Array(10, 20), 1)", 10.0),
        ("WorksheetFunction.Index(Array(10, 20), 2.9)", 20.0),
        ("WorksheetFunction.Index(Array(10, 20), True)", 10.0),
        ("WorksheetFunction.Abs(-3)", 3.0),
        ("WorksheetFunction.Abs(-2.5)", 2.5),
        ("WorksheetFunction.Sqrt(16)", 4.0),
        ("WorksheetFunction.Power(2, 10)", 1024.0),
        ("WorksheetFunction.Power(2, 0.5)", math.sqrt(2)),
        # Log is base 10 by default and computed as the worksheet LOG: exact powers give whole exponents.
        ("WorksheetFunction.Log(100)", 2.0),
        ("WorksheetFunction.Log(100, 10)", 2.0),
        ("WorksheetFunction.Log(8, 2)", math.log(8) / math.log(2)),
        ("WorksheetFunction.Log(1000)", 3.0),
        ("WorksheetFunction.Log(125, 5)", 3.0),
        ("WorksheetFunction.Log(10, 2)", math.log(10) / math.log(2)),
        # Round: ties away from zero; negative digits round to tens, hundreds.
        ("WorksheetFunction.Round(2.5)", 3.0),
        ("WorksheetFunction.Round(-2.5)", -3.0),
        ("WorksheetFunction.Round(1250, -2)", 1300.0),
        ("WorksheetFunction.Round(2.25, 1)", 2.3),
        ("WorksheetFunction.Round(1.5, 400)", 1.5),
        ("WorksheetFunction.Round(123, -400)", 0.0),
        ("WorksheetFunction.Round(True)", 1.0),
    ],
)
def test_worksheet_function_results(expr, expected):
    assert typed(evaluate(expr)) == typed(expected)


@pytest.mark.parametrize(
    "expr, name",
    [
        ("WorksheetFunction.Match(7, Array(1, 5), 0)", "Match"),
        ("WorksheetFunction.Index(Array(10, 20), 3)", "Index"),
        # A text that reads as no number, given directly, is #VALUE! to the worksheet function.
        ('WorksheetFunction.Sum(1, "x")', "Sum"),
        ('WorksheetFunction.Max(-1, "x")', "Max"),
        ('WorksheetFunction.Abs("x")', "Abs"),
        ("WorksheetFunction.Log(0)", "Log"),
        ("WorksheetFunction.Log(-1)", "Log"),
        ("WorksheetFunction.Log(10, 1)", "Log"),
        ("WorksheetFunction.Log(10, True)", "Log"),
        # #NUM! where the number has no value or lies past the largest Double (#DIV/0! for 0 ^ -1).
        ("WorksheetFunction.Sqrt(-1)", "Sqrt"),
        ("WorksheetFunction.Power(10, 400)", "Power"),
        ("WorksheetFunction.Power(-8, 1 / 3)", "Power"),
        ("WorksheetFunction.Power(0, -1)", "Power"),
        ("WorksheetFunction.Sum(10 ^ 308, 10 ^ 308)", "Sum"),
        ("WorksheetFunction.Sum(Array(1.7 * 10 ^ 308, 1.7 * 10 ^ 308))", "Sum"),
        ("WorksheetFunction.Average(10 ^ 308, 10 ^ 308)", "Average"),
        ('WorksheetFunction.SumIf(Array(1, 1), 1, Array(10 ^ 308, 10 ^ 308))', "SumIf"),
        ("WorksheetFunction.Round(1.7 * 10 ^ 308, -308)", "Round"),
    ],
)
def test_worksheet_function_error_answers_are_error_1004(expr, name):
    # Where the worksheet function answers with an error value (#N/A, #REF!, #NUM!), WorksheetFunction
    # raises run-time error 1004 instead of handing the value back.
    message = f"Unable to get the {name} property of the WorksheetFunction class"
    assert failure(f"x = {expr}") == message
    result = variables(f"On Error Resume Next\nx = {expr}\nn = Err.Number\nd = Err.Description")
    assert (result["n"], result["d"]) == (1004, message) and "x" not in result


@pytest.mark.parametrize(
    "statement, message",
    [
        ("x = WorksheetFunction.CountIf(1)", "WorksheetFunction.CountIf requires 2 arguments"),
        ("x = WorksheetFunction.SumIf(1)", "WorksheetFunction.SumIf requires at least 2 arguments"),
        ("x = WorksheetFunction.Match(1)", "Match: requires at least 2 arguments"),
        ("x = WorksheetFunction.Index(1)", "Index: requires at least 2 arguments"),
        ("x = WorksheetFunction.Abs()", "Abs: no arg"),
        ("x = WorksheetFunction.Sqrt()", "Sqrt: no arg"),
        ("x = WorksheetFunction.Log()", "Log: no arg"),
        ("x = WorksheetFunction.Power(1)", "Power requires 2 arguments"),
        ("x = WorksheetFunction.Round()", "WorksheetFunction.Round requires arguments"),
        ("x = WorksheetFunction.VLookup(1, 2, 3)", "WorksheetFunction.vlookup is not implemented"),
        ("x = WorksheetFunction.Sum(1 / 0)", "Division by zero"),
    ],
)
def test_worksheet_function_failures(statement, message):
    assert failure(statement) == message


# ---- Ranges: each member reads a range as its worksheet function reads the reference in a cell.


@pytest.fixture
def sheet():
    """B1:B10 a header, numbers, blanks, a numeric text, a truth value, a text and a date; C2:C10 categories;
    D1:D3 no number at all."""
    vm = Vm()
    amounts = ["Amount", 10, None, "20", 5.5, True, "x", None, 30, datetime.date(2024, 1, 31)]
    for row, value in enumerate(amounts, start=1):
        if value is not None:
            vm.set_cell(row, 2, value)
    for row, category in enumerate("abababbab", start=2):
        vm.set_cell(row, 3, category)
    vm.set_cell(1, 4, "x")
    vm.set_cell(2, 4, True)
    return vm


def cell_answer(vm, formula):
    """What a cell's formula gives, as WorksheetFunction hands it to VBA: a number as a Double."""
    vm.set_cell_formula(20, 20, formula)
    value = vm.get_cell(20, 20)
    return float(value) if isinstance(value, int) and not isinstance(value, bool) else value


@pytest.mark.parametrize(
    "call, formula",
    [
        ('Sum(Range("B1:B10"))', "=SUM(B1:B10)"),
        ('Max(Range("B1:B10"))', "=MAX(B1:B10)"),
        ('Min(Range("B1:B10"))', "=MIN(B1:B10)"),
        ('Average(Range("B1:B10"))', "=AVERAGE(B1:B10)"),
        ('Count(Range("B1:B10"))', "=COUNT(B1:B10)"),
        ('CountA(Range("B1:B10"))', "=COUNTA(B1:B10)"),
        ('CountBlank(Range("B1:B10"))', "=COUNTBLANK(B1:B10)"),
        ('CountIf(Range("C2:C10"), "a")', '=COUNTIF(C2:C10,"a")'),
        ('SumIf(Range("C2:C10"), "a", Range("B2:B10"))', '=SUMIF(C2:C10,"a",B2:B10)'),
        ('AverageIf(Range("C2:C10"), "b", Range("B2:B10"))', '=AVERAGEIF(C2:C10,"b",B2:B10)'),
        ('CountIfs(Range("C2:C10"), "a", Range("B2:B10"), ">5")', '=COUNTIFS(C2:C10,"a",B2:B10,">5")'),
        ('SumIfs(Range("B2:B10"), Range("C2:C10"), "b")', '=SUMIFS(B2:B10,C2:C10,"b")'),
        ('AverageIfs(Range("B2:B10"), Range("C2:C10"), "a")', '=AVERAGEIFS(B2:B10,C2:C10,"a")'),
        ('Match(30, Range("B1:B10"), 0)', "=MATCH(30,B1:B10,0)"),
        ('Match("X", Range("B1:B10"), 0)', '=MATCH("X",B1:B10,0)'),
        ('Index(Range("B1:C10"), 3, 2)', "=INDEX(B1:C10,3,2)"),
        ('Abs(Range("B5"))', "=ABS(B5)"),
        ('Sqrt(Range("B2"))', "=SQRT(B2)"),
        ('Log(Range("B2"), 10)', "=LOG(B2,10)"),
        ('Power(Range("B5"), 2)', "=POWER(B5,2)"),
        ('Round(Range("B5"), 0)', "=ROUND(B5,0)"),
        # No number: Max and Min give 0, Average #DIV/0!; nothing found is #N/A.
        ('Max(Range("D1:D3"))', "=MAX(D1:D3)"),
        ('Min(Range("D1:D3"))', "=MIN(D1:D3)"),
        ('Average(Range("D1:D3"))', "=AVERAGE(D1:D3)"),
        ('Match(99, Range("B1:B10"), 0)', "=MATCH(99,B1:B10,0)"),
        ('Sqrt(Range("B7"))', "=SQRT(B7)"),
    ],
)
def test_members_read_a_range_as_the_worksheet_function_does(sheet, call, formula):
    expected = cell_answer(sheet, formula)
    name = call[: call.index("(")]
    if isinstance(expected, ExcelError):
        assert failure(f"x = WorksheetFunction.{call}", vm=sheet) == (
            f"Unable to get the {name} property of the WorksheetFunction class")
    else:
        assert typed(run(f"x = WorksheetFunction.{call}", vm=sheet).variables()["x"]) == typed(expected)


def test_the_average_of_a_column_with_blanks_is_of_its_numbers():
    vm = Vm()
    numbers = [12, 700, 1500, 3.5, 980, 410, 2200, 15, 334.4, 183]
    for row, number in enumerate(numbers, start=2):
        vm.set_cell(row, 2, number)
    assert run('x = WorksheetFunction.Average(Range("B2:B100"))', vm=vm).variables()["x"] == pytest.approx(633.79)


@pytest.mark.parametrize(
    "setup, argument",
    [
        ("", 'Range("B1:B10")'),
        ('Set r = Range("B1:B10")', "r"),
        ('Range("B1:B10").Select', "Selection"),
        ('Set ws = Worksheets("sheet1")', 'ws.Range("B1:B10")'),
        ("", 'Range("B1").Resize(10, 1)'),
    ],
)
def test_every_form_of_a_range_is_a_reference(sheet, setup, argument):
    result = run(f"{setup}\nx = WorksheetFunction.Average({argument})", vm=sheet).variables()["x"]
    assert result == cell_answer(sheet, "=AVERAGE(B1:B10)")


def test_a_functions_parameter_takes_the_range(sheet):
    procedures = "Function F(r)\n    F = WorksheetFunction.Average(r)\nEnd Function\n"
    result = run('x = F(Range("B1:B10"))', vm=sheet, procedures=procedures).variables()["x"]
    assert result == cell_answer(sheet, "=AVERAGE(B1:B10)")


def test_a_cell_functions_range_parameter_is_a_reference(sheet):
    procedures = "Function F(r)\n    F = WorksheetFunction.CountA(r) & \"/\" & WorksheetFunction.Average(r)\nEnd Function\n"
    run('Range("E1").Formula = "=F(B1:B10)"', vm=sheet, procedures=procedures)
    assert sheet.get_cell(1, 5) == f"8/{cell_answer(sheet, '=AVERAGE(B1:B10)')}"


def test_a_whole_column_is_read_as_the_macros_reads_are(sheet):
    # A macro's ranges reach a whole column, past the million cells a formula's reference may take.
    got = run(
        'Set b = Range("B1").EntireColumn\na = WorksheetFunction.CountA(b)\nk = WorksheetFunction.CountBlank(b)\n'
        'c = WorksheetFunction.CountIf(Range("C1").EntireColumn, "a")\nm = WorksheetFunction.Match(30, b, 0)\n'
        "v = WorksheetFunction.Average(b)",
        vm=sheet,
    ).variables()
    assert (got["a"], got["k"], got["c"], got["m"]) == (8.0, 1048576 - 8.0, 4.0, 9.0)
    assert got["v"] == cell_answer(sheet, "=AVERAGE(B1:B10)")


def test_areas_and_sheets(sheet):
    sheet.set_sheet("Other")
    sheet.set_cell(1, 1, 30)
    sheet.set_sheet("sheet1")
    got = run(
        'Set u = Union(Range("B1:B3"), Range("B9:B10"))\ns = WorksheetFunction.Sum(u)\nc = WorksheetFunction.CountA(u)\n'
        'm = WorksheetFunction.Match(Worksheets("Other").Range("A1"), Range("B1:B10"), 0)\n'
        'x = WorksheetFunction.Max(Union(Range("B1:B2"), Range("B9")))\nn = Union(Range("B1:B3"), Range("B9")).Count',
        vm=sheet,
    ).variables()
    assert (got["s"], got["c"], got["m"], got["x"], got["n"]) == (
        cell_answer(sheet, "=SUM(B1:B3,B9:B10)"), cell_answer(sheet, "=COUNTA(B1:B3,B9:B10)"), 9.0,
        cell_answer(sheet, "=MAX(B1:B2,B9)"), 4)
    union = 'Set u = Union(Range("C2:C3"), Range("C5:C6"))\nx = WorksheetFunction.CountIf(u, "a")'
    assert failure(union, vm=sheet) == "WorksheetFunction.CountIf: a range of several areas is not supported"
    two = 'x = WorksheetFunction.SumIf(Worksheets("Other").Range("A1:A3"), "a", Range("B1:B3"))'
    assert failure(two, vm=sheet) == "WorksheetFunction.SumIf: ranges on two sheets in one call are not supported"


def test_answers_written_to_cells_read_back_as_floats(sheet):
    run('Range("E1").Value = WorksheetFunction.Count(Range("B1:B10"))\n'
        'Range("E2").Value = WorksheetFunction.Sum(2, 3)\nRange("E3").Value = WorksheetFunction.Match(30, Range("B1:B10"), 0)',
        vm=sheet)
    assert [typed(sheet.get_cell(row, 5)) for row in (1, 2, 3)] == [("float", 4.0), ("float", 5.0), ("float", 9.0)]


@pytest.mark.parametrize(
    "expr, expected",
    [
        ('Format(1234567, "#,##0")', "1,234,567"),
        ('Format(-1234, "#,##0.00")', "-1,234.00"),
        ('Format(1234.5, "#,##0.00")', "1,234.50"),
        ('Format(1234.7, "#,##0")', "1,235"),
        ('Format(-1234.7, "#,##0")', "-1,235"),
        ('Format(999.5, "#,##0")', "1,000"),
        ('Format(1234567.891, "#,##0.0")', "1,234,567.9"),
        ('Format(1234.7, "0")', "1235"),
        ('Format(0.5, "0.00")', "0.50"),
        ('Format(5, "0.00")', "5.00"),
        ('Format(5, "0")', "5"),
        # Half away from zero on the decimal digits, as VBA rounds (it used to round ties to even).
        ('Format(2.5, "0")', "3"),
        ('Format(3.5, "0")', "4"),
        ('Format(-2.5, "0")', "-3"),
        ('Format(0.125, "0.00")', "0.13"),
        ('Format(1.005, "0.00")', "1.01"),
        ('Format(1.5, "General")', "1.5"),
        ('Format(1.5, "general number")', "1.5"),
        ('Format(1.5, "")', "1.5"),
        # "%" multiplies by 100 and is written; literals stay in place (they used to be dropped).
        ('Format(0.25, "0%")', "25%"),
        ('Format(0.256, "0.0%")', "25.6%"),
        ('Format(1234.5, "$#,##0.00")', "$1,234.50"),
        ('Format(5, """Total: ""0")', "Total: 5"),
        ('Format(7, "\\#0")', "#7"),
        ('Format(12.3, "0.00 €")', "12.30 €"),
        ('Format(0.5, "#.00")', ".50"),
        ('Format(1.5, "0.0#")', "1.5"),
        ('Format(-5, "0;(0)")', "(5)"),
        ('Format(0, "0;(0);""zero""")', "zero"),
        ('Format(12345, "0.00E+00")', "1.23E+04"),
        ('Format(45300, "yyyy-mm-dd")', "2024-01-09"),
        ('Format(45300.75, "dd/mm/yy hh:mm AM/PM")', "09/01/24 06:00 PM"),
        ('Format(-9223372036854775807 - 1, "#,##0")', "-9,223,372,036,854,775,808"),
        ('Format(12, "#,##0.00")', "12.00"),
        ('Format("1234.5", "#,##0.00")', "1,234.50"),  # a numeric text is formatted as its number
        ('Format("abc", "#,##0.00")', "abc"),
        # A pattern lays a Boolean out as its number (True is -1); only General keeps its word.
        ('Format(True, "0.00")', "-1.00"),
        ('Format(False, "#,##0.00")', "0.00"),
        ('Format(True, "0%")', "-100%"),
        ('Format(True)', "True"),
        ('Format(False, "General")', "False"),
        ('Format(Null, "0")', ""),
        ('Format(10 ^ 308, "0.00E+00")', "1.00E+308"),  # 10 ^ 400 overflows before Format sees it
        ('Format("inf", "0.00")', "inf"),  # the word is a text, not a number
    ],
)
def test_format(expr, expected):
    assert evaluate(expr) == expected


def test_format_refuses_codes_it_does_not_know():
    assert failure('x = Format(1, "0 x")') == "Format: unsupported format '0 x'"
    assert failure('x = Format(1, "Percent")') == "Format: unsupported format 'Percent'"
