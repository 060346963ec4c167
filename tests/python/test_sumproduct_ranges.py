"""SUMPRODUCT over ranges, comparisons and products of ranges reads the stored cells directly; its answers
must be those of the general evaluation, which a LET name standing for one of the ranges forces (a name
is evaluated as the range it is bound to, through the general path)."""
import datetime
import random
import re

import pytest

from vantrel import ExcelError, Vm

# Column A to D, rows 1..8: numbers of both kinds, -0, texts (one reading as a number, two differing in
# case), Booleans, blanks, error values, a date, integers beyond 2^53 and, in F1:F2, an array's extent.
COLUMNS = {
    1: [1, 2.5, "a", None, True, ExcelError("#N/A"), -3, "A"],
    2: [10, "7", 2, False, None, 4, 1e308, 0],
    3: [3, -0.0, datetime.date(2024, 1, 5), 2**60 + 1, 2**60, 0.5, "b", -2],
    4: [45296, 1.5, 2**60, None, ExcelError("#DIV/0!"), 7, 8, True],
}

# {n} is the ranges' last row: rows 1..4 hold no error value and no overflowing product, rows 1..8 do.
EXPRESSIONS = [
    "A1:A{n}, B1:B{n}",
    "C1:C{n}",
    '(A1:A{n}="a")*B1:B{n}',
    "(A1:A{n}>1)*(B1:B{n}<5)*C1:C{n}",
    "-A1:A{n}, B1:B{n}/2",
    "A1:A{n}/B1:B{n}",
    "C1:C{n}/D1:D{n}",
    "B1:B{n}*B7",
    "B1:B{n}+A1:A{n}",
    "B1:B{n}-C1:C{n}",
    '--(A1:A{n}>"B")',
    '(A1:A{n}<>"")*C1:C{n}',
    "(A1:A{n}=TRUE)*D1:D{n}",
    "(A1:A{n}=B1:B{n})*1",
    "A1:A{n}=B1:B{n}",
    "(C1:C{n}=D3)*1",  # 2^60 + 1 is not 2^60, though equal as doubles
    "(C1:C{n}>=D3)*C1:C{n}",
    "(C1:C{n}=D1)*1",  # a date beside its serial
    "(D1:D{n}<>C1:C{n})*D1:D{n}",
    "A1:A{n}*A2, B1:B{n}",
    "C1:C{n}*B2",  # numeric text in a single cell
    "C1:C{n}, B1:B{n}/0",
    "B1:B{n}/0, C1:C{n}",
    "A1:B{n}, C1:D{n}",
    "A1:B{n}*C1:D{n}",
    "A1:A{n}, B2:B{n}",
    "A1:A{n}, B1:C{n}",
    "A1:A{n}*B2:B{n}",
    "A1:A{n}, 2",
    "(E1:E{n}>0)*1",  # blank cells only
    "F1:F{n}*1, C1:C{n}",  # the cells of an array's extent
    "C1:C{n}*F1",  # the first element of the array, in its formula's cell
    "(C1:C{n}>F1:F1)*D1:D{n}",
    "C1:C{n}*C1:C{n}, D1:D{n}",
    "B1:B4*C2:C5, (A2:A5>1)*1",  # ranges of one shape on other rows
    "C1:C{n}*(CZ1:CZ{n}+1)",  # columns far apart
]


def sheet(padding=False):
    vm = Vm()
    for col, values in COLUMNS.items():
        for row, value in enumerate(values, start=1):
            if value is not None:
                vm.set_cell(row, col, value)
    vm.set_cell_formula(1, 6, "=SEQUENCE(2)")
    if padding:
        # Many more cells than the ranges hold, so that the cells are looked up one by one.
        for row in range(100, 400):
            vm.set_cell(row, 26, row)
    return vm


def answer(vm, formula):
    try:
        vm.set_cell_formula(20, 10, formula)
    except ValueError as error:
        return ("fails", str(error))
    got = vm.get_cell(20, 10)
    return (type(got), repr(got))


def through_a_name(expressions):
    """The same arguments with the first range of several cells read through a LET name."""
    target = re.search(r"[A-Z]+1:[A-Z]+[0-9]+", expressions).group()
    return f"=LET(x,{target},SUMPRODUCT({expressions.replace(target, 'x', 1)}))"


@pytest.mark.parametrize("padding", [False, True], ids=["walked", "looked-up"])
@pytest.mark.parametrize("rows", [4, 8])
@pytest.mark.parametrize("expressions", EXPRESSIONS)
def test_answers_as_the_general_evaluation(expressions, rows, padding):
    vm = sheet(padding)
    expressions = expressions.format(n=rows)
    assert answer(vm, f"=SUMPRODUCT({expressions})") == answer(vm, through_a_name(expressions))


@pytest.mark.parametrize(
    "expressions, expected",
    [
        ("A1:A8, B1:B8", ExcelError("#N/A")),
        ("B1:B8, C1:C8", 30 + 2 * 45296 + 2),  # the date as its serial; texts, Booleans and blanks 0
        ('(A1:A5="A")*C1:C5', 45296),  # "a" and "A" alike
        ("(C1:C8=D3)*1", 1),
        ("A1:A8/B1:B8", ExcelError("#VALUE!")),  # "a"/2 comes before the #N/A
        ("B1:B8/B1:B8", ExcelError("#DIV/0!")),  # "7"/"7" is 1, FALSE/FALSE divides by zero
        ("B1:B8*B7", ExcelError("#NUM!")),
        ("A1:A8, B1:B7", ExcelError("#VALUE!")),  # shapes differ, though an error value is there
        ("A1:A5=B1:B5", 0),  # Booleans count 0
        ("F1:F8*1, B1:B8", 10),  # F1:F2 hold SEQUENCE(2)'s 1 and 2; "7" in B2 counts 0
        ("-C1:C2, A1:A2", -3),
    ],
)
def test_known_answers(expressions, expected):
    vm = sheet()
    vm.set_cell_formula(20, 10, f"=SUMPRODUCT({expressions})")
    got = vm.get_cell(20, 10)
    assert (type(got), got) == (type(expected), expected)


def test_long_ranges_across_blocks_answer_as_the_general_evaluation():
    # Texts, errors and arrays fall at every distance from each other, past several blocks of rows.
    cycle = [1, "x", 2.5, None, True, "7", -4, 0, ExcelError("#N/A"), 3, False, "X", 1e300]
    vm = Vm()
    rows = 1500
    vm.set_range(f"A1:C{rows}", [[cycle[r % 13], cycle[(r * 7) % 13], r] for r in range(rows)])
    for expressions in [
        f"(A1:A{rows}=\"x\")*C1:C{rows}",
        f"(A1:A{rows}>B1:B{rows})*C1:C{rows}",
        f"A1:A{rows}*B1:B{rows}",
        f"-(B1:B{rows}<>A1:A{rows}), C1:C{rows}",
        f"C1:C{rows}/A1:A{rows}*B1:B{rows}",
    ]:
        assert answer(vm, f"=SUMPRODUCT({expressions})") == answer(vm, through_a_name(expressions)), expressions
    vm.set_cell_formula(1, 5, f"=SUMPRODUCT((C1:C{rows}>100)*C1:C{rows})")
    assert vm.get_cell(1, 5) == sum(r for r in range(rows) if r > 100)
    vm.set_cell(2, 3, 1000)
    vm.recalculate()
    assert vm.get_cell(1, 5) == sum(r for r in range(rows) if r > 100) + 1000


def test_over_the_cap_fails_as_the_general_evaluation():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    with pytest.raises(ValueError, match=r"Range too large \(1000001 cells\)"):
        vm.set_cell_formula(1, 3, "=SUMPRODUCT((A1:A1000001>0)*B1:B1000001)")


@pytest.mark.parametrize("seed", range(4))
def test_random_expressions_answer_as_the_general_evaluation(seed):
    rng = random.Random(seed)
    values = [0, 1, -1, 2.5, -0.0, 3, 0.1, 1e308, 2**53 + 1, 2**60, "a", "A", "7", "", True, False, None, None,
              ExcelError("#N/A"), ExcelError("#DIV/0!"), datetime.date(2024, 1, 5), 45296]
    operators = ["+", "-", "*", "/", "=", "<>", "<", "<=", ">", ">="]
    singles = ["1", "0", "2.5", '"a"', '"7"', '""', "TRUE", "FALSE", "H1", "H2"]
    rows = rng.choice([2, 5, 300])
    vm = Vm()
    for col in [1, 2, 3, 4, 8]:
        for row in range(1, rows + 1):
            value = rng.choice(values)
            if value is not None:
                vm.set_cell(row, col, value)

    def expression(depth):
        if depth == 0 or rng.random() < 0.3:
            if rng.random() < 0.7:
                col = rng.choice("ABCD")
                return f"{col}1:{col}{rows}"
            return rng.choice(singles)
        if rng.random() < 0.1:
            return "-" + expression(depth - 1)
        return f"({expression(depth - 1)}{rng.choice(operators)}{expression(depth - 1)})"

    for _ in range(60):
        expressions = ", ".join(expression(rng.randrange(4)) for _ in range(rng.choice([1, 1, 2, 3])))
        if re.search(r"[A-Z]1:[A-Z]+[0-9]+", expressions):
            assert answer(vm, f"=SUMPRODUCT({expressions})") == answer(vm, through_a_name(expressions)), expressions
