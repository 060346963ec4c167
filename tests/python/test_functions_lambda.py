"""LET, LAMBDA and the LAMBDA helpers BYCOL, BYROW, MAP, REDUCE and SCAN through set_cell_formula. Each case
gives a value (of exactly that Python type) or the ValueError message of a failure."""
import pytest

import vantrel
from formula_cases import RESULT, Fails, cases, check, fill
from vantrel import ExcelError

NAME = ExcelError("#NAME?")
VALUE = ExcelError("#VALUE!")

# A column 1, 2, 3 in A1:A3; a second column 10, 20 in B1:B2; a 3x2 block in D1:E3; a row in G1:I1.
SHEET = {
    "A1": 1, "A2": 2, "A3": 3,
    "B1": 10, "B2": 20,
    "D1": 1, "E1": 2, "D2": 3, "E2": 4, "D3": 5, "E3": 6,
    "G1": 1, "H1": 2, "I1": 3,
}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


@cases(
    ("=LET(x, 2, x * 3)", 6),
    ("=LET(x, 2, y, 3, x + y)", 5),
    # Each value sees the names bound before it.
    ("=LET(x, 1, y, x + 1, y)", 2),
    ("=LET(x, 1, y, x + 1, z, x + y, z * 10)", 30),
    ("=LET(x, 1, LET(y, x + 1, y))", 2),
    ("=LET(x, 1, x, x + 5, x)", 6),
    ("=LET(x, 1, x, 2, x)", 2),
    ("=LET(PI, 3, PI)", 3),
    ("=LET(PI, 3, PI())", 3),
    ("=LET(f, 2, f(1))", NAME),
    ("=LET(x, 1, y, 2)", Fails("LET requires an odd number of arguments: LET(name, val, ..., result)")),
    ("=LET(x, 1)", Fails("LET requires an odd number of arguments: LET(name, val, ..., result)")),
    ("=LET(1, 2, 3)", Fails("LET: name arguments must be identifiers")),
    ("=LET(A1, 2, A1)", Fails("LET: name arguments must be identifiers")),
    # A LAMBDA is no value: on its own it stands as the text "#LAMBDA" (Excel shows #CALC!).
    ("=LAMBDA(x, x + 1)", "#LAMBDA"),
    ("=LAMBDA()", "#LAMBDA"),
    ("=LET(f, LAMBDA(x, x + 1), f)", "#LAMBDA"),
    # A caught failure has closed its scopes before the fallback runs.
    ("=IFERROR(LET(x, 1, x + A1:A2), x)", [2, 3]),
    ("=IFERROR(LET(x, 1, y, A1:A2, y), x)", [1, 2]),
    ("=IFERROR(MAP(A1:A2, LAMBDA(x, SEQUENCE(2)+x)), x)", ExcelError("#NAME?")),
    ("=LET(x, 7, IFERROR(LET(x, 1, A1:A2), x))", [1, 2]),
)
def test_let_and_lambda(vm, formula, expected):
    check(vm, formula, expected)


# A LAMBDA bound to a LET name is called by that name, and can be handed to the helpers by it.
@cases(
    ("=LET(f, LAMBDA(x, x + 1), f(2))", 3),
    ("=LET(f, LAMBDA(x, y, x * y), f(3, 4))", 12),
    ("=LET(f, LAMBDA(x, x + 1), f(f(1)))", 3),
    ("=LET(f, LAMBDA(x, x + 1), g, LAMBDA(x, f(x) * 2), g(3))", 8),
    ("=LET(x, 5, f, LAMBDA(x, x * 2), f(3) + x)", 11),
    # A range argument is the array of its cells.
    ("=LET(f, LAMBDA(r, SUM(r)), f(A1:A3))", 6),
    ("=LET(f, LAMBDA(r, r), f(A2))", 2),
    ("=LET(f, LAMBDA(x, x * 2), MAP(A1:A3, f))", [2, 4, 6]),
    ("=LET(add, LAMBDA(a, b, a + b), REDUCE(0, A1:A3, add))", 6),
    ("=LET(f, LAMBDA(x, x * 10), BYCOL(G1:I1, f))", [10, 20, 30]),
    # The body sees the names where the LAMBDA was bound, not those nearer the call.
    ("=LET(y, 1, f, LAMBDA(x, x + y), LET(y, 10, f(0)))", 1),
    ("=MAP(A1:A3, LAMBDA(v, LET(f, LAMBDA(x, x + v), f(10))))", [11, 12, 13]),
    # A LAMBDA does not see its own name, as in Excel: no recursion.
    ("=LET(f, LAMBDA(n, IF(n <= 1, 1, n * f(n - 1))), f(3))", NAME),
    ("=LET(f, LAMBDA(x, x + 1), LET(f, 5, f(1)))", NAME),
    ("=LET(f, LAMBDA(x, x + 1), f(1, 2))", VALUE),
    ("=LET(f, LAMBDA(1, 2), f(1))", Fails("LAMBDA: parameter names must be identifiers")),
    ("=LET(f, LAMBDA(x, x + 1), f(A1:A1000001))", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
)
def test_named_lambdas(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=MAP(A1:A3, LAMBDA(x, x * 2))", [2, 4, 6]),
    ("=MAP(A1:A2, B1:B2, LAMBDA(a, b, a + b))", [11, 22]),
    ("=MAP(A1, LAMBDA(x, x))", 1),
    ("=MAP(A1:A3, LAMBDA(x, LET(y, x * x, y + 1)))", [2, 5, 10]),
    ("=MAP(A1:A3, B1:B2, LAMBDA(a, b, a))", VALUE),
    ("=MAP(A1:A2, LAMBDA(x, y, x))", [VALUE, VALUE]),
    ("=MAP(A1:A2, A3)", VALUE),
    ("=MAP(A1:A2, LAMBDA(x))", Fails("LAMBDA requires at least 2 arguments")),
    ("=MAP(A1:A2, LAMBDA(A1, 1))", Fails("LAMBDA: parameter names must be identifiers")),
    ("=MAP(A1:A2, LAMBDA(TRUE, 1))", Fails("LAMBDA: parameter names must be identifiers")),
    ("=MAP(A1)", Fails("MAP requires at least 2 arguments")),
    ("=MAP(A1:A1000001, LAMBDA(x, x))", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
    ("=REDUCE(0, A1:A3, LAMBDA(acc, x, acc + x))", 6),
    ("=REDUCE(5, A1:A3, LAMBDA(a, b, a))", 5),
    # An array value is folded and mapped element by element, as a range is.
    ("=REDUCE(0, SEQUENCE(3), LAMBDA(a, x, x))", 3),
    ("=REDUCE(0, SEQUENCE(4), LAMBDA(a, x, a + x))", 10),
    ("=SCAN(0, SEQUENCE(3), LAMBDA(a, x, a + x))", [1, 3, 6]),
    ("=MAP(SEQUENCE(3), LAMBDA(x, x * 2))", [2, 4, 6]),
    ("=MAP(SEQUENCE(2), A1:A2, LAMBDA(a, b, a + b))", [2, 4]),
    ("=MAP(SEQUENCE(3), A1:A2, LAMBDA(a, b, a))", VALUE),
    ("=REDUCE(0, A1:A3)",
     Fails("REDUCE requires 3 arguments: REDUCE(initial, array, LAMBDA(acc,x,body))")),
    ("=SCAN(0, A1:A3, LAMBDA(acc, x, acc + x))", [1, 3, 6]),
    ("=SCAN(0, A1, LAMBDA(acc, x, acc + x))", 1),
    ("=SCAN(0, A1:A3)", Fails("SCAN requires 3 arguments: SCAN(initial, array, LAMBDA(acc,x,body))")),
    ("=BYCOL(G1:I1, LAMBDA(x, x * 10))", [10, 20, 30]),
    ("=BYCOL(D1:E3, LAMBDA(x, SUM(x)))", [9, 12]),
    ("=BYCOL(D1:E3, LAMBDA(a, b, c, a + b + c))", [9, 12]),
    ("=BYROW(A1:A3, LAMBDA(x, x))", [1, 2, 3]),
    ("=BYROW(D1:E3, LAMBDA(a, b, a * b))", [2, 12, 30]),
    ("=BYCOL(5, LAMBDA(x, x + 1))", 6),
    # An array value keeps no rows or columns to walk.
    ("=BYROW(SEQUENCE(3), LAMBDA(x, x))",
     Fails("BYROW: an array value has no rows or columns here; give a range")),
    ("=BYCOL(SEQUENCE(1, 3), LAMBDA(x, SUM(x)))",
     Fails("BYCOL: an array value has no rows or columns here; give a range")),
    ("=BYCOL(C1:A1, LAMBDA(x, x))", 0),  # an empty result stores 0
    ("=BYCOL(A1)", Fails("BYCOL requires 2 arguments")),
    ("=BYROW(A1)", Fails("BYROW requires 2 arguments")),
    ("=BYROW(A1:B1000000, LAMBDA(a, b, a))", Fails("Range too large (2000000 cells); maximum is 1,000,000")),
)
def test_lambda_helpers(vm, formula, expected):
    check(vm, formula, expected)


# MAP and SCAN answer in the rows and columns of their (first) array, BYROW in one column, BYCOL in one
# row: INDEX reads the answer at a row and column.
@cases(
    ("=INDEX(MAP(D1:E3, LAMBDA(x, x * 2)), 3, 2)", 12),
    ("=INDEX(MAP(D1:E3, D1:E3, LAMBDA(a, b, a + b)), 1, 2)", 4),
    ("=INDEX(MAP(SEQUENCE(2, 2), LAMBDA(x, x)), 2, 1)", 3),
    ("=INDEX(MAP(G1:I1, LAMBDA(x, x)), 1, 3)", 3),
    ("=INDEX(SCAN(0, D1:E3, LAMBDA(a, x, a + x)), 2, 2)", 10),
    ("=INDEX(SCAN(0, SEQUENCE(1, 3), LAMBDA(a, x, a + x)), 1, 3)", 6),
    ("=INDEX(BYROW(D1:E3, LAMBDA(r, SUM(r))), 3, 1)", 11),
    ("=INDEX(BYCOL(D1:E3, LAMBDA(c, SUM(c))), 1, 2)", 12),
    ("=INDEX(BYCOL(D1:E3, LAMBDA(c, SUM(c))), 2, 1)", ExcelError("#REF!")),
)
def test_lambda_helpers_answer_in_excels_shape(vm, formula, expected):
    check(vm, formula, expected)


@pytest.mark.parametrize("formula", [
    "=LET(x, 1, y, INDIRECT(\"x!A1\")+1, y)",          # a LET value fails after x is bound
    "=LET(x, 1, x + INDIRECT(\"x!A1\"))",            # the LET result fails
    "=MAP(A1:A3, LAMBDA(x, x + INDIRECT(\"x!A1\")))",  # a LAMBDA body fails
    "=LET(x, 1, MAP(A1:A2, LAMBDA(y, LET(z, 2, INDIRECT(\"x!A1\")+z))))",  # nested scopes, innermost fails
    "=LET(x, LAMBDA(y, y + INDIRECT(\"x!A1\")), x(1))",  # a named LAMBDA's body fails
])
def test_failure_leaves_no_name_in_scope(vm, formula):
    with pytest.raises(ValueError, match="cross-sheet formula evaluation is not supported yet"):
        vm.set_cell_formula(*RESULT, formula)
    for name in ("x", "y", "z"):
        check(vm, f"={name}", NAME)
        check(vm, f"={name}(1)", NAME)


def test_names_do_not_leak_between_formulas(vm):
    check(vm, "=LET(x, 5, x)", 5)
    check(vm, "=x", NAME)


# Each level of these is a handler on the recursion path. set_cell_formula and a macro's .Formula take
# functions nested 64 deep and 8,192 characters, as Excel takes them typed: deeper ones are refused whole.
@pytest.mark.parametrize("formula", [
    "=" + "LET(x, 1, " * 999 + "x" + ")" * 999,
    "=" + "LET(x, " * 999 + "1" + ", x)" * 999,
    "=" + "MAP(1, LAMBDA(x, " * 499 + "x" + "))" * 499,
    "=" + "REDUCE(0, 1, LAMBDA(a, b, " * 499 + "a + b" + "))" * 499,
    "=" + "LET(f, LAMBDA(x, " * 333 + "x" + "), f(1))" * 333,
])
def test_deep_nesting(formula):
    vm = vantrel.Vm()
    with pytest.raises(RuntimeError, match="formula (nests functions|is [0-9]+ characters long)"):
        vm.run(f'Sub M()\nRange("A1").Formula = "{formula}"\nEnd Sub', "M")
    assert vm.get_cell(1, 1) is None
    with pytest.raises(ValueError, match="^formula (nests functions|is [0-9]+ characters long)"):
        vm.set_cell_formula(1, 2, formula)
