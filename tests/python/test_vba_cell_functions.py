"""A module's Functions used in cell formulas while the module runs: what the macro's own call gives, the
formula's order and errors as Excel has them, and a Function so called reading but never changing cells."""
import zipfile

import pytest

from vantrel import ExcelError, Vm

from vba_helpers import run

FUNCTIONS = """Function Twice(x)
    Twice = x * 2
End Function
Function Fails(x)
    Fails = x / 0
End Function
Function Writes(x)
    Range("D9").Value = 1
    Writes = 5
End Function
Function Recalcs()
    Calculate
    Recalcs = 1
End Function
Function Total(r)
    For i = 1 To UBound(r, 1)
        For j = 1 To UBound(r, 2)
            Total = Total + r(i, j)
        Next
    Next
End Function
Function Fact(n)
    If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)
End Function
Function TenTimesA1()
    TenTimesA1 = Range("A1").Value * 10
End Function
Function PlusOne(x As Double) As Double
    PlusOne = x + 1
End Function
Function Ends()
    End
End Function
Private Function Hidden(x)
    Hidden = x
End Function
"""

VALUE = ExcelError("#VALUE!")


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=Twice(A1)", 6),
        ("=twice(A1)+1", 7),
        ("=SUM(Twice(A1), A2)", 10),
        ("=Total(A1:B2)", 11),
        ("=Fact(5)", 120),
        ("=TenTimesA1()", 30),
        ("=PlusOne(A1)", 4.0),
        # A failure in the Function, a wrong argument count or type: #VALUE!, which IFERROR sees.
        ("=Fails(1)", VALUE),
        ("=IFERROR(Fails(1), -1)", -1),
        ("=Twice(1, 2)", VALUE),
        ("=Twice()", VALUE),
        ('=PlusOne("x")', VALUE),
        ("=Ends()", VALUE),
        # A Function reads the workbook but cannot change it, even to recalculate.
        ("=Writes(1)", VALUE),
        ("=Recalcs()", VALUE),
        # A name that neither Excel nor the module has, or that only the module's own code sees.
        ("=Nowhere(1)", ExcelError("#NAME?")),
        ("=Hidden(1)", ExcelError("#NAME?")),
    ],
)
def test_a_formula_the_macro_writes_gets_what_the_function_gives(formula, expected):
    body = f'Range("A1").Value = 3\nRange("A2").Value = 4\nRange("B1").Value = 4\nRange("B2").Value = 0\n' \
           f'Range("C1").Formula = "{formula.replace(chr(34), chr(34) * 2)}"\nx = Range("C1").Value'
    vm = run(body, procedures=FUNCTIONS)
    assert vm.variables()["x"] == expected
    assert vm.get_cell(1, 3) == expected
    assert vm.get_cell(9, 4) is None


def test_formulas_calling_functions_follow_the_cells_they_read_in_order():
    vm = run('Range("A1").Value = 3\nRange("B1").Formula = "=Twice(A1)"\nRange("C1").Formula = "=Twice(B1)+1"\n'
             'Range("A1").Value = 5\nx = Range("C1").Value', procedures=FUNCTIONS)
    assert vm.variables()["x"] == 21
    assert vm.cells() == {(1, 1): 5, (1, 2): 10, (1, 3): 21}


def test_a_formula_of_the_workbook_calling_a_function_is_answered_while_the_module_runs(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, 2)
    # Without the module the name is unknown, as in Excel.
    vm.set_cell_formula(1, 2, "=Twice(A1)*10")
    assert vm.get_cell(1, 2) == ExcelError("#NAME?")
    run('Range("A1").Value = 4', vm=vm, procedures=FUNCTIONS)
    assert vm.get_cell(1, 2) == 80
    run('Application.Calculation = xlCalculationManual\nRange("A1").Value = 5\nx = Range("B1").Value\n'
        'Calculate\ny = Range("B1").Value', vm=vm, procedures=FUNCTIONS)
    assert (vm.variables()["x"], vm.variables()["y"]) == (80, 100)
    path = tmp_path / "book.xlsx"
    vm.save_workbook(str(path))
    with zipfile.ZipFile(path) as package:
        sheet = package.read("xl/worksheets/sheet1.xml").decode()
    assert "<f>Twice(A1)*10</f>" in sheet and "<v>100</v>" in sheet


def test_a_functions_locals_start_afresh_at_each_cell_and_leave_the_macros_alone():
    # The cells are answered after the Sub has ended too, when no frame of the run stands.
    procedures = ("Function Counted(x)\n    Dim t As Double\n    t = t + x\n    n = n + 1\n"
                  "    Counted = t * 10 + n\nEnd Function\n")
    vm = run('t = "kept"\nRange("A1").Formula = "=Counted(1)"\nRange("A2").Formula = "=Counted(2)"\n'
             'Range("A3").Formula = "=Counted(A1)"\nRange("B1").Value = Counted(3)', procedures=procedures)
    assert vm.get_range("A1:B3") == [[11, 31], [21, None], [111, None]]
    assert vm.variables()["t"] == "kept" and "n" not in vm.variables()


def test_a_failing_function_leaves_the_macros_err_and_handler_alone():
    got = run('On Error Resume Next\nx = 1 / 0\nRange("B1").Formula = "=Fails(1)"\nn = Err.Number\n'
              'd = Err.Description', procedures=FUNCTIONS).variables()
    assert (got["n"], got["d"]) == (11, "Division by zero")
    # A failure in the macro itself still reaches the caller after a formula's Function failed.
    with pytest.raises(RuntimeError, match="^Division by zero$"):
        run('Range("B1").Formula = "=Fails(1)"\nx = 1 / 0', procedures=FUNCTIONS)


def test_a_function_name_the_formula_cannot_read_fails_as_a_formula_that_does_not_parse():
    procedures = "Function Add_One(x)\n    Add_One = x + 1\nEnd Function\n"
    with pytest.raises(RuntimeError, match="^names containing '_' are not supported"):
        run('Range("A1").Formula = "=Add_One(1)"', procedures=procedures)


@pytest.mark.parametrize(
    "statement",
    [
        "Worksheets.Add",
        'ActiveSheet.Name = "Renamed"',
        'Worksheets("Other").Activate',
        'Range("A2").Select',
        "ActiveSheet.Protect",
        "Rows(3).Delete",
        'Range("A1:A3").AutoFilter Field:=1, Criteria1:="x"',
        'Range("A1").Copy',
    ],
)
def test_a_function_in_a_formula_acting_on_the_workbook_gives_value_and_leaves_it_alone(statement):
    procedures = f"Function Acts(x)\n    {statement}\n    Acts = 7\nEnd Function\n"
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    got = run('Range("A1").Value = 3\nRange("A3").Value = 1\nRange("A5").Value = 5\n'
              'Range("C1").Formula = "=Acts(A1)"\nx = Range("C1").Value\ns = ActiveSheet.Name\n'
              'a = Selection.Address\nRange("B1").Value = 2\nOn Error Resume Next\nActiveSheet.Paste Destination:=Range("E1")\n'
              'p = Err.Number', vm=vm, procedures=procedures).variables()
    assert (got["x"], got["s"], got["a"]) == (VALUE, "sheet1", "$A$1")
    assert got["p"] != 0  # nothing was copied
    assert vm.sheet_names() == ["other", "sheet1"] and vm.active_sheet() == "sheet1"
    assert vm.cells() == {(1, 1): 3, (3, 1): 1, (5, 1): 5, (1, 3): VALUE, (1, 2): 2}
    assert vm.hidden_rows() == []
