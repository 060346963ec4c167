"""A Range the macro holds is an object: assigning to it without Set writes its cells, a procedure given one
receives the Range itself, and a member read on a value that is no object is run-time error 424. Each case is
a small macro beside the cells VBA leaves."""
import pytest

from vantrel import Vm
from vba_helpers import failure, run, with_sheets


def grid():
    """A1:A3 hold 1, 2, 3 and B1:B3 hold 10, 20, 30."""
    vm = Vm()
    for row in (1, 2, 3):
        vm.set_cell(row, 1, row)
        vm.set_cell(row, 2, row * 10)
    return vm


def cells_after(body, procedures=""):
    return run(body, vm=grid(), procedures=procedures).get_range("A1:C3")


@pytest.mark.parametrize(
    "body, expected",
    [
        # The default member of a range is its value.
        ('For Each c In Range("A1:A3"): c = c * 2: Next', [[2, 10, None], [4, 20, None], [6, 30, None]]),
        # The loop variable reads its cell as it is now, not as the loop found it.
        ('For Each c In Range("A1:A3")\nc = c + 1\nc = c * 10\nNext', [[20, 10, None], [30, 20, None], [40, 30, None]]),
        ('Dim r As Range\nSet r = Range("A1:A2")\nr = 0', [[0, 10, None], [0, 20, None], [3, 30, None]]),
        ('Range("C3").Select\nActiveCell = 5', [[1, 10, None], [2, 20, None], [3, 30, 5]]),
        ('Range("C1:C2").Select\nSelection = 7', [[1, 10, 7], [2, 20, 7], [3, 30, None]]),
        ('Range("C1") = Range("A1") + 1\nRange("A2:A3") = "x"', [[1, 10, 2], ["x", 20, None], ["x", 30, None]]),
        ('If True Then Range("B1,C3") = 0', [[1, 0, None], [2, 20, None], [3, 30, 0]]),
        ('Range("A2,C1:C2").Value = Range("B3") + 1', [[1, 10, 31], [31, 20, 31], [3, 30, None]]),
        # r(i) counts the cells across, then down; r(i, j) and r.Cells(i) name cells too.
        ('Set r = Range("A1:B3")\nr(3) = 9', [[1, 10, None], [9, 20, None], [3, 30, None]]),
        ('Set r = Range("A1:B3")\nr(2).Value = 9', [[1, 9, None], [2, 20, None], [3, 30, None]]),
        ('Set r = Range("A1:B3")\nr(3, 2) = 9', [[1, 10, None], [2, 20, None], [3, 9, None]]),
        ('Set r = Range("A1:B3")\nr.Cells(4).Value = r.Cells(5) + 1', [[1, 10, None], [2, 4, None], [3, 30, None]]),
        ('Set ws = ActiveSheet\nws.Cells(3).Value = "third"', [[1, 10, "third"], [2, 20, None], [3, 30, None]]),
        # A plain Variant holding a value read from a cell just takes the new value.
        ('x = Range("A1")\nx = 9\nRange("C1").Value = x', [[1, 10, 9], [2, 20, None], [3, 30, None]]),
    ],
)
def test_a_range_takes_a_value_assigned_without_set(body, expected):
    assert cells_after(body) == expected


def test_a_range_value_write_refused_changes_nothing_and_is_trapped():
    vm = grid()
    vm.merge_cells("A1:A2")  # A2 lies under the merge: no value may go there
    vm.run('Sub Main()\nSet r = Range("A2:A3")\nOn Error Resume Next\nr = 0\nn = Err.Number\nEnd Sub', "Main")
    assert vm.variables()["n"] == 1004 and vm.get_range("A1:A3") == [[1], [None], [3]]


SHAPE = """Function Shape({param})
    Shape = r.Count & "|" & r.Address & "|" & r.Row & "|" & r.Rows.Count & "|" & r.Cells(1, 1).Value & "|" & r(4)
End Function
"""


@pytest.mark.parametrize("param", ["r", "r As Variant", "r As Object", "r As Range", "ByVal r"])
def test_a_function_given_a_range_receives_the_range(param):
    got = run('x = Shape(Range("A2:B3"))', vm=grid(), procedures=SHAPE.format(param=param)).variables()
    assert got["x"] == "4|$A$2:$B$3|2|2|2|30"


WRITER = """Sub Stamp(r)
    r.Cells(1, 1).Value = r.Count
    r(2) = "second"
End Sub
"""


@pytest.mark.parametrize(
    "call",
    [
        'Stamp Range("A2:B3")',
        'Call Stamp(Range("A2:B3"))',
        'Set rng = Range("A2:B3")\nStamp rng',
        'Range("A2:B3").Select\nStamp Selection',
        'Set ws = ActiveSheet\nStamp ws.Range("A2:B3")',
        'Stamp Range("A1").Offset(1, 0).Resize(2, 2)',
    ],
)
def test_a_sub_writes_through_the_range_it_is_given_however_it_is_written(call):
    assert cells_after(call, WRITER) == [[1, 10, None], [4, "second", None], [3, 30, None]]


@pytest.mark.parametrize(
    "procedures, call, expected",
    [
        # A typed parameter takes the value, and a range in parentheses is its value too, as in VBA.
        ("Function Twice(x As Double)\nTwice = x * 2\nEnd Function\n", 'y = Twice(Range("A3"))', 6),
        ("Function Kind(v)\nKind = TypeName(v)\nEnd Function\n", 'y = Kind((Range("A3")))', "Double"),
        ("Function Kind(v)\nKind = TypeName(v)\nEnd Function\n", 'y = Kind(Range("A3"))', "Range"),
        # A sheet arrives as the sheet.
        ("Function Named(w)\nNamed = w.Name & w.Range(\"B2\").Value\nEnd Function\n", "Set ws = ActiveSheet\ny = Named(ws)",
         "sheet120"),
        # The sheet Worksheets.Add gives replaces the value the name held before.
        ("Function Named(w)\nNamed = w.Name\nEnd Function\n", "ws = 5\nSet ws = Worksheets.Add\ny = Named(ws)", "Sheet2"),
        # Assigning to the parameter without Set writes the cells, as for any range.
        ("Sub Zero(r)\nr = 0\nEnd Sub\n", 'Zero Range("B1:B2")\ny = Range("B1").Value + Range("B2").Value', 0),
    ],
)
def test_what_a_parameter_receives(procedures, call, expected):
    assert run(call, vm=grid(), procedures=procedures).variables()["y"] == expected


@pytest.mark.parametrize("value", ["5", '"text"', "Array(1, 2)"])
def test_a_member_of_a_value_that_is_no_object_is_error_424(value):
    got = run(f"x = {value}\nOn Error Resume Next\ny = x.Value\nn = Err.Number\nd = Err.Description").variables()
    assert (got["n"], got["d"], "y" in got) == (424, "Object required", False)


def test_for_each_goes_through_the_workbooks_sheets_in_tab_order():
    vm = with_sheets("Data", "Archive")
    got = run('For Each ws In Worksheets\nnames = names & ws.Name & ";"\nNext\n'
              'For Each s In ThisWorkbook.Sheets\ns.Range("A1").Value = s.Name\nNext', vm=vm)
    assert got.variables()["names"] == "sheet1;Data;Archive;"
    assert [got.get_range("A1", sheet=name) for name in ("sheet1", "Data", "Archive")] == [[["sheet1"]], [["Data"]], [["Archive"]]]


def test_for_each_over_sheets_survives_the_renames_and_deletions_its_body_makes():
    vm = with_sheets("Data", "Old", "Archive")
    got = run('For Each ws In Worksheets\nIf ws.Name = "Old" Then\nws.Delete\nElse\nws.Name = "N" & ws.Name\nEnd If\n'
              "n = n + 1\nNext", vm=vm)
    assert got.sheet_names() == ["narchive", "ndata", "nsheet1"] and got.variables()["n"] == 4


def test_a_sheet_variable_protects_and_unprotects_its_sheet():
    body = ('Set ws = ActiveSheet\nws.Protect Password:="p"\nOn Error Resume Next\nRange("A1").Value = 9\n'
            'n = Err.Number\nOn Error GoTo 0\nws.Unprotect "p"\nRange("A2").Value = 8')
    vm = run(body, vm=grid())
    assert vm.variables()["n"] == 1004 and vm.get_range("A1:A2") == [[1], [8]]


@pytest.mark.parametrize(
    "body, expected",
    [
        ("On Error Resume Next\nErr.Raise vbObjectError + 513, , \"Bad\"\ny = Err.Number", -2147220991),
        ('Set r = Range("A1:A2")\nOn Error Resume Next\ny = r * 2\ny = Err.Number & " " & Err.Description',
         "13 Type mismatch"),
        ('Rows(2).ClearContents\nColumns(2).Select\ny = Selection.Column & Range("A2").Value & Range("B1").Value',
         "210"),
        ("On Error Resume Next\nRows(2).AutoFit\ny = Err.Description", "Range property/method 'autofit' is not implemented"),
    ],
)
def test_forms_that_used_to_stop(body, expected):
    assert run(body, vm=grid()).variables()["y"] == expected


def test_application_volatile_is_accepted_in_a_cell_function():
    vm = grid()
    procedures = "Function Twice(c)\nApplication.Volatile\nTwice = c.Value * 2\nEnd Function\n"
    vm.run(procedures + 'Sub Main()\nRange("C1").Formula = "=Twice(A3)"\nWith Application\n.Volatile False\nEnd With\n'
                        "End Sub\n", "Main")
    assert vm.get_cell(1, 3) == 6


@pytest.mark.parametrize(
    "copy, where, expected",
    [
        # A name a macro defined stands as a destination as any range does.
        ('Range("A1:B1").Copy Destination:=Range("Out")', "A3:C3", [[3, 1, 10]]),
        ('Set v = Range("A1:B1")\nv.Copy Destination:=Range("Out")', "A3:C3", [[3, 1, 10]]),
        ('Range("A1:B1").Copy Range("C2").Offset(-1, -1)', "A1:C1", [[1, 1, 10]]),
    ],
)
def test_a_paste_goes_to_the_destination_range(copy, where, expected):
    vm = run(f'Range("B3").Name = "Out"\n{copy}', vm=grid())
    assert vm.get_range(where) == expected


def test_clear_of_a_several_area_address_clears_every_area():
    assert cells_after('Range("A1,B3").ClearContents') == [[None, 10, None], [2, 20, None], [3, None, None]]


def test_a_variables_copy_checks_merges_as_a_literal_ranges_copy_does():
    vm = grid()
    vm.merge_cells("A1:B1")
    expected = "Paste error: source and destination merge layouts differ"
    assert failure('Range("A1:B2").Copy Destination:=Range("D1")', vm=vm) == expected
    assert failure('Set v = Range("A1:B2")\nv.Copy Destination:=Range("D1")', vm=vm) == expected


def test_a_later_run_assigning_a_name_does_not_write_the_range_an_earlier_run_left_in_it():
    vm = run('For Each c In Range("A1:A3"): Next\nSet r = Range("B1")', vm=grid())
    run("c = 5\nx = r.Value", vm=vm)  # r is only read here: the range it held stays
    assert vm.get_range("A1:B3") == [[1, 10], [2, 20], [3, 30]]
    assert (vm.variables()["c"], vm.variables()["x"]) == (5, 10)
