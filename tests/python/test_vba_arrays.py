"""Variables, arrays and records: Dim in its forms, Option Base, ReDim [Preserve], Erase, element and
field assignment, user Types, Set and the 10,000,000-element limit."""
import datetime

import pytest

from vantrel import Vm
from vba_helpers import failure, run, typed, variables

POINT = "Type Pt\nX As Double\nName As String\nCount As Long\nFlag As Boolean\nWhen As Date\nEnd Type\n"
POINT_DEFAULT = {"x": 0.0, "name": "", "count": 0, "flag": False, "when": datetime.date(1899, 12, 31)}  # a Date starts at day 0


def test_dim_of_scalars():
    assert variables("Dim x As Long\nDim y") == {"x": 0, "y": None}
    assert variables("x = 5\nDim x As Long") == {"x": 5}
    assert variables("Dim a, b As String, c(1)\nb = 1") == {"a": None, "b": "1", "c": [None, None]}


@pytest.mark.parametrize(
    "module, dim, expected",
    [
        ("", "Dim a(2)", [None] * 3),
        ("Option Base 1\n", "Dim a(3)", [None] * 3),
        ("Option Base 1\n", "Dim a(0 To 2)", [None] * 3),
        ("", "Dim a(2.9)", [None] * 3),
        ("", "Dim a(-1)", []),
        ("", "Dim a(1, 2)", [[None] * 3, [None] * 3]),
        ("", "Dim a()", []),
    ],
)
def test_dim_arrays(module, dim, expected):
    vm = Vm()
    vm.run(module + f"Sub Main()\n{dim}\nEnd Sub\n", "Main")
    assert vm.variables()["a"] == expected


def test_bounds_and_option_base():
    body = "Dim a(3)\nOn Error Resume Next\na(0) = 0\nzero = Err.Number\nErr.Clear\na(3) = 3\nthree = Err.Number"
    vm = Vm()
    vm.run(f"Option Base 1\nSub Main()\n{body}\nEnd Sub\n", "Main")
    assert vm.variables()["zero"] == 9 and vm.variables()["three"] == 0
    result = variables("Dim a(5 To 7)\na(5) = \"lo\"\na(7) = \"hi\"\nx = a(5) & a(7)")
    assert result["x"] == "lohi"


def test_element_assignment_and_reads():
    result = variables("Dim a(2, 1)\na(1.9, 1) = 7\na(2, 0) = 8\nx = a(1, 1)\ny = a(2.7, 0.2)")
    assert result["a"] == [[None, None], [None, 7], [8, None]]
    assert (result["x"], result["y"]) == (7, 8)


@pytest.mark.parametrize(
    "body, message",
    [
        ("Dim a(2)\na(3) = 1", "Subscript out of range"),
        ("Dim a(2)\nx = a(-1)", "Subscript out of range"),
        ("Dim a(2, 2)\nx = a(1)", "Subscript out of range"),
        ("Dim a(2)\na(1, 1) = 1", "Subscript out of range"),
        ("Dim a()\nx = a()", "Subscript out of range"),
        ("a = 5\na(1) = 7", "'a' is not an array"),
        ("a(1) = 7", "'a' is not an array"),
        ("Dim a(2)\na(\"x\") = 1", "Cannot convert 'x' to number"),
        ("Dim pts(2) As Pt\npts(3).X = 1", "Subscript out of range"),
        ("Dim pts(2) As Pt\nx = pts(3).X", "Subscript out of range"),
        ("Dim a(2)\nx = a(1).X", "Object required"),  # a member of an element that is no record
        ("Dim pts(2) As Pt\nx = pts()", "Array 'pts' requires index"),
        ("Dim a(2)\na(1).X = 1", "'a' is not an array"),
    ],
)
def test_array_failures(body, message):
    assert failure(body, POINT) == message


def test_failed_assignment_leaves_the_array():
    result = variables("Dim a(1)\na(0) = 1\nOn Error Resume Next\na(0) = 1 / 0\na(5) = 2")
    assert result["a"] == [1, None]


@pytest.mark.parametrize(
    "before, redim, expected",
    [
        ("Dim a(1 To 3)\na(1) = 1\na(3) = 3", "ReDim Preserve a(1 To 5)", [1, None, 3, None, None]),
        ("Dim a(1 To 3)\na(1) = 1\na(3) = 3", "ReDim Preserve a(1 To 2)", [1, None]),
        ("Dim a(1 To 3)\na(1) = 1", "ReDim a(1 To 2)", [None, None]),
        ("a = 5", "ReDim Preserve a(1 To 3)", [None] * 3),
        ("Dim a(2)", "ReDim Preserve a(1, 1)", [[None, None], [None, None]]),
        ("Dim a(1, 1)\na(1, 1) = 4\na(0, 1) = 2", "ReDim Preserve a(1, 2)", [[None, 2, None], [None, 4, None]]),
        ("Dim a()", "ReDim Preserve a(2)", [None] * 3),
    ],
)
def test_redim(before, redim, expected):
    assert variables(f"{before}\n{redim}")["a"] == expected


@pytest.mark.parametrize(
    "before, redim",
    [
        ("Dim a(0 To 5)", "ReDim Preserve a(1 To 10)"),
        ("Dim a(1, 1)", "ReDim Preserve a(2, 1)"),
    ],
)
def test_redim_preserve_refusals_keep_the_array(before, redim):
    assert failure(f"{before}\n{redim}") == "Subscript out of range"
    result = variables(f"{before}\nOn Error Resume Next\n{redim}")
    assert result["a"] == variables(before)["a"]


@pytest.mark.parametrize(
    "dim",
    [
        "Dim a(10000000)",
        "Dim a(1 To 5000, 1 To 5000)",
        "Dim a(-9223372036854775807 - 1 To 9223372036854775807)",
        "ReDim a(10000000)",
        "Dim pts(10000000) As Pt",
        "Dim a(1 To 2)\nReDim Preserve a(1 To 10000001)",
    ],
)
def test_element_limit(dim):
    assert failure(dim, POINT) == "Out of memory"


def test_an_array_without_bounds_takes_them_from_redim():
    assert variables("Dim a()\nReDim a(1)\na(1) = 2")["a"] == [None, 2]


def test_erase():
    assert variables("Dim a(1, 1)\na(1, 1) = 5\nErase a")["a"] == [[None, None], [None, None]]
    assert variables("a = 5\nErase a\nErase nothing_here")["a"] == 5


RECORD = "Type Rec\nA\nD\nX\nY\nEnd Type\n"
RECORD_DEFAULT = {"a": None, "d": None, "x": None, "y": None}


def test_records_by_member_assignment():
    assert variables("Dim p As Rec\np.x = 1\np.y = 2", RECORD)["p"] == {**RECORD_DEFAULT, "x": 1, "y": 2}
    assert variables("Dim p As Rec\np.z = 1", RECORD)["p"] == {**RECORD_DEFAULT, "z": 1}
    result = variables("Dim r As Rec\nr.a.b = 1\nr.a.c = 2\nr.d = 3", RECORD)
    assert result["r"] == {**RECORD_DEFAULT, "a": {"b": 1, "c": 2}, "d": 3}
    assert variables("Dim r As Rec\nr.a = 5\nr.a.b = 1", RECORD)["r"] == {**RECORD_DEFAULT, "a": {"b": 1}}
    result = variables("Dim p As Rec, r As Rec\np.x = 1\nx = p.x\ny = p.missing\nr.a.b = 2\nw = r.a.b", RECORD)
    assert (result["x"], result["y"], result["w"]) == (1, None, 2)
    # A field holding a number has no members of its own.
    assert failure("Dim r As Rec\nr.a.b = 2\nv = r.a.b.c", RECORD) == "Object required"


@pytest.mark.parametrize(
    "body",
    ["p.x = 1", "p = 5\np.x = 1", "r.a.b = 1", "Dim r\nr.a.b = 1", "z = q.x", "z = q.a.b",
     # A member read on a value that is no object, never Empty.
     "p = 5\nz = p.Value", 'p = "t"\nz = p.Count', "Dim a(2)\nz = a.Count", "a = Array(1, 2)\nz = a(0).Value"],
)
def test_fields_of_anything_but_a_record_need_an_object(body):
    assert failure(body) == "Object required"


def test_user_types():
    result = variables("Dim p As Pt\np.X = 1.5\nx = p.X", POINT)
    assert result["p"] == {**POINT_DEFAULT, "x": 1.5}
    assert typed(result["x"]) == typed(1.5)
    result = variables("Dim p As Pt", POINT)
    assert typed(result["p"]["x"]) == typed(0.0) and typed(result["p"]["count"]) == typed(0)
    result = variables("Dim pts(2) As Pt\npts(1).Name = \"b\"\nx = pts(1).Name\ny = pts(0).X", POINT)
    assert result["pts"] == [POINT_DEFAULT, {**POINT_DEFAULT, "name": "b"}, POINT_DEFAULT]
    assert (result["x"], result["y"]) == ("b", 0.0)
    assert variables("Dim u(1) As Unknown\nu(0).a = 1")["u"] == [{"a": 1}, None]
    assert variables("Dim p() As Pt", POINT)["p"] == []
    nested = "Type Line\nFrom As Pt\nTo2 As Pt\nLabel\nEnd Type\n" + POINT
    assert variables("Dim l As Line", nested)["l"] == {"from": POINT_DEFAULT, "to2": POINT_DEFAULT, "label": None}
    # Dim of a user Type replaces the value; Dim of a scalar keeps it.
    assert variables("p = 1\nDim p As Pt", POINT)["p"] == POINT_DEFAULT


def test_user_types_stay_for_later_runs():
    vm = Vm()
    vm.run(POINT + "Sub Main()\nx = 1\nEnd Sub\n", "Main")
    vm.run("Sub Main()\nDim p As Pt\nEnd Sub\n", "Main")
    assert vm.variables()["p"] == POINT_DEFAULT


@pytest.mark.parametrize(
    "types, name",
    [
        ("Type Node\nValue As Long\nNext1 As Node\nEnd Type\n", "node"),
        ("Type A\nB1 As B\nEnd Type\nType B\nC1 As C\nEnd Type\nType C\nA1 As A\nEnd Type\n", "a"),
    ],
)
def test_self_containing_types_fail(types, name):
    dim = f"Dim v As {name}"
    assert failure(dim, types) == f"Type '{name}' contains itself"
    assert failure(f"Dim v(3) As {name}", types) == f"Type '{name}' contains itself"


def test_object_declarations_and_set():
    vm = run('Dim ws As Worksheet\nSet r = Range("A1:B2")\nr.Value = 5\nSet q = nothing_set\n'
             'x = r Is Nothing\ny = ws Is Nothing\nz = zz Is Nothing')
    assert vm.get_range("A1:B2") == [[5, 5], [5, 5]]
    assert vm.variables() == {"x": False, "y": True, "z": True}
    # Set replaces a value the name held: r then reads as the range's value.
    vm = run('r = 3\nSet r = Range("C1")\nr.Value = r + 1')
    assert vm.get_cell(1, 3) == 1
    assert failure("Dim ws As Worksheet\nws.Value = 1") == "Object variable or With block variable not set"
    assert failure("Set r = Nothing\nx = r.Value") == "Object variable or With block variable not set"


DEEP_PATH = ".".join(["a"] * 20_000)
TYPE_CHAIN = "".join(f"Type T{i}\nNext1 As T{i + 1}\nEnd Type\n" for i in range(20_000)) + "Type T20000\nX As Long\nEnd Type\n"
TYPE_FAN = "".join(f"Type F{i}\nA As F{i + 1}\nB As F{i + 1}\nEnd Type\n" for i in range(40)) + "Type F40\nX As Long\nEnd Type\n"


@pytest.mark.parametrize(
    "body, procedures, message",
    [
        # Each shape would build a value nested far deeper than freeing or converting it could survive.
        (f"Dim r As Rec\nr.{DEEP_PATH} = 1", RECORD, "Out of stack space"),
        (f"With r\n.{DEEP_PATH} = 1\nEnd With", "", "Out of stack space"),
        ("Dim p As Rec\nFor i = 1 To 20000\np.x = p\nNext", RECORD, "Out of stack space"),
        ("Dim a(1)\nFor i = 1 To 20000\na(1) = a\nNext", "", "Out of stack space"),
        ("Dim l(1) As T\nFor i = 1 To 20000\nl(1).x = l\nNext", "Type T\nX\nEnd Type\n", "Out of stack space"),
        ('Dim p As Rec\nFor i = 1 To 20000\np.x = Range("A1").Value\nCells(1, 1).Value = p\nNext', RECORD,
         "Out of stack space"),
        ("Dim v As T0", TYPE_CHAIN, "Out of stack space"),
        # A Type whose default record would hold 2^40 values.
        ("Dim v As F0", TYPE_FAN, "Out of memory"),
    ],
)
def test_values_never_nest_without_bound(body, procedures, message):
    vm = Vm()
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        run(body, vm=vm, procedures=procedures)
    # What the run kept is within the limit: it converts and frees.
    vm.variables()
    vm.cells()
    del vm


def test_values_nest_up_to_the_limit():
    result = variables("Dim r As Rec\nr." + ".".join(["a"] * 1000) + " = 1", RECORD)
    depth, value = 0, result["r"]
    while isinstance(value, dict):
        depth, value = depth + 1, value["a"]
    assert (depth, value) == (1000, 1)
    deeper = "r." + ".".join(["a"] * 1001) + " = 1"
    assert failure(f"Dim r As Rec\n{deeper}", RECORD) == "Out of stack space"
    # Trappable as Err 28, and the variable is left as it was.
    result = variables(f"Dim r As Rec\nr.a = 5\nOn Error Resume Next\n{deeper}\nn = Err.Number", RECORD)
    assert result == {"r": {**RECORD_DEFAULT, "a": 5}, "n": 28}
