"""The statistics, math, financial and distribution functions give Excel's documented results, error values
included, the same way through set_cell_formula, the recalculation of a loaded workbook and a saved file
read back by openpyxl (an error value cached with t="e")."""
import openpyxl
import pytest

from formula_cases import DIV0, NA, NUM, VALUE, cell as address, fill
from formula_cases import same as same_value
from vantrel import ExcelError, Vm, load_workbook


class About:
    """A number as Excel's documentation prints it: equal to the digits written, rounded."""

    def __init__(self, text):
        self.text = text
        self.value = float(text)
        self.tolerance = 0.5 * 10.0 ** -(len(text.split(".")[1]) if "." in text else 0)

    def __repr__(self):
        return f"About({self.text})"

    def matches(self, got):
        return type(got) is float and abs(got - self.value) <= self.tolerance + 1e-15 * abs(got)


# A1:A5 1..5; B and C the CORREL and COVAR example; D1:D10 the STDEV example; E a range with #N/A; F1 a
# text, F2 a numeric text; G1:G12 the MODE.MULT example; H and I the AGGREGATE example (header row 1);
# K1:K3 and L1:L3 the COVARIANCE.S example; Z1:Z3 never written.
SHEET = {
    **{f"A{i}": i for i in range(1, 6)},
    **{f"B{i + 1}": v for i, v in enumerate([3, 2, 4, 5, 6])},
    **{f"C{i + 1}": v for i, v in enumerate([9, 7, 12, 15, 17])},
    **{f"D{i + 1}": v for i, v in enumerate([1345, 1301, 1368, 1322, 1310, 1370, 1318, 1350, 1303, 1299])},
    "E1": 5, "E2": NA, "E3": 3, "E4": 9, "E5": 1,
    "F1": "x", "F2": "7",
    **{f"G{i + 1}": v for i, v in enumerate([1, 2, 3, 4, 3, 2, 1, 2, 3, 5, 6, 1])},
    **{f"H{i + 1}": v for i, v in enumerate(["Numbers", DIV0, 72, 30, NUM, 31, 96, 32, 81, 33, 53])},
    **{f"I{i + 1}": v for i, v in enumerate(["Numbers", 82, 65, 95, 63, 53, 71, 55, 83, 100, 91])},
    "K1": 2, "K2": 4, "K3": 8, "L1": 5, "L2": 11, "L3": 12,
}

CASES = [
    # Rounding to multiples.
    ("=FLOOR(3.7,2)", 2), ("=FLOOR(-2.5,-2)", -2), ("=FLOOR(2.5,-2)", NUM), ("=FLOOR(1.58,0.1)", 1.5),
    ("=FLOOR(7,0)", DIV0), ("=CEILING(2.5,1)", 3), ("=CEILING(-2.5,2)", -2), ("=CEILING(-2.5,-2)", -4),
    ("=CEILING(1.5,0.1)", 1.5), ("=CEILING(7,0)", 0), ("=FLOOR.MATH(-5.5,2,-1)", -4),
    ("=CEILING.MATH(-5.5,2,-1)", -6), ("=FLOOR.MATH(24.3,5)", 20), ("=CEILING.MATH(-8.1,2)", -8),
    ("=MROUND(10,3)", 9), ("=MROUND(-10,-3)", -9), ("=MROUND(1.3,0.2)", 1.4), ("=MROUND(5,-2)", NUM),
    ("=LOG(8,1)", DIV0), ("=PRODUCT(Z1:Z3)", 0), ("=GCD(9007199254740992,2)", NUM), ("=MOD(3,0)", DIV0),
    ("=MOD(-3,2)", 1), ("=RANDBETWEEN(6,5)", NUM),
    # Statistics.
    ("=COVAR(B1:B5,C1:C5)", About("5.2")), ("=COVARIANCE.P(B1:B5,C1:C5)", About("5.2")),
    ("=COVARIANCE.S(K1:K3,L1:L3)", About("9.666666667")), ("=CORREL(B1:B5,C1:C5)", About("0.997054486")),
    ("=STDEV(D1:D10)", About("27.46391572")), ("=STDEVP(D1:D10)", About("26.05455814")),
    ("=VAR(D1:D10)", About("754.2666667")), ("=VARP(D1:D10)", About("678.84")),
    ("=STDEVA(D1:D10)", About("27.46391572")), ("=RANK(4,B1:B5)", 3), ("=RANK(7,B1:B5)", NA),
    ("=AGGREGATE(14,6,A1:A5,2)", 4), ("=AGGREGATE(4,6,H1:H11)", 96), ("=AGGREGATE(14,6,H1:H11,3)", 72),
    ("=AGGREGATE(15,6,H1:H11)", VALUE), ("=AGGREGATE(12,6,H1:H11,I1:I11)", 68), ("=MAX(H1:H2)", DIV0),
    ("=MODE.MULT(G1:G12)", [1, 2, 3]), ("=MODE(G1:G12)", 1), ("=MODE(A1:A5)", NA), ('=MAX(1,"2")', 2),
    ("=MAX(1,F2)", 1), ('=AVERAGE(1,"x")', VALUE), ("=AVERAGEA(A1:A5,F1)", 2.5), ("=QUARTILE(A1:A5,1)", 2),
    ("=QUARTILE(A1:A5,5)", NUM), ("=PERCENTILE(A1:A5,2)", NUM), ("=LARGE(A1:A5,6)", NUM),
    # No values.
    ("=AVERAGE(F1)", DIV0), ("=MAX(Z1:Z3)", 0), ("=MIN(Z1:Z3)", 0), ("=MEDIAN(F1)", NUM), ("=STDEV(1)", DIV0),
    ("=VARP(Z1:Z3)", DIV0), ("=CORREL(A1:A5,B1:B4)", NA),
    # Error values flow, unless AGGREGATE's options skip them; among IRR's values one is #VALUE!, as Excel
    # caches it.
    ("=AVERAGE(E1:E5)", NA), ("=SMALL(E1:E5,1)", NA), ("=MEDIAN(A1:A5,NA())", NA), ("=SUBTOTAL(9,E1:E5)", NA),
    ("=AGGREGATE(9,6,E1:E5)", 18), ("=NPV(0.1,E1:E5)", NA), ("=IRR(E1:E5)", VALUE), ("=ABS(E2)", NA),
    ('=IFERROR(MOD(1,0),"none")', "none"),
    # Financial.
    ("=NPV(0.1,-10000,3000,4200,6800)", About("1188.44")), ("=PMT(0.08/12,10,10000)", About("-1037.03")),
    ("=PMT(0.1,0,1000)", NUM), ('=NPV(0.1,"x")', VALUE), ("=XNPV(0.1,E1:E2,A1:A2)", NA),
    # Distributions.
    ("=NORMDIST(1,0,1,TRUE)", About("0.841344746068543")), ("=NORMINV(0.002,4,3)", About("-4.63448521728645")),
    ("=BINOM.INV(6,0.5,0.75)", 4.0), ("=T.INV.2T(2,5)", NUM), ("=POISSON.DIST(2,5,TRUE)", About("0.124652")),
    ("=CHISQ.DIST.RT(18.307,10)", About("0.0500006")), ("=T.DIST.2T(1.959999998,60)", About("0.054644930")),
    ("=NORM.DIST(0,0,-1,TRUE)", NUM),
]


def same(got, expected):
    return expected.matches(got) if isinstance(expected, About) else same_value(got, expected)


@pytest.fixture(scope="module")
def vm():
    return fill(Vm(), SHEET)


@pytest.mark.parametrize("formula, expected", CASES, ids=[case[0] for case in CASES])
def test_set_cell_formula_gives_excels_result(vm, formula, expected):
    vm.set_cell_formula(500, 26, formula)
    assert same(vm.get_cell(500, 26), expected), vm.get_cell(500, 26)


def test_recalculate_and_a_saved_file_give_the_same_results(tmp_path):
    # The sheet and every formula written by openpyxl without cached values: only the pass computes them.
    source = str(tmp_path / "cases.xlsx")
    wb = openpyxl.Workbook()
    for where, value in SHEET.items():
        wb.active[where] = value.code if isinstance(value, ExcelError) else value
    first = 100
    for k, (formula, _) in enumerate(CASES):
        wb.active.cell(first + k, 24, formula)
    wb.save(source)
    vm = load_workbook(source)
    assert vm.get_cell(*address("E2")) == NA
    vm.recalculate()
    for k, (formula, expected) in enumerate(CASES):
        # An ordinary formula of a file shows the first element of an array answer, as Excel shows it.
        expected = expected[0] if isinstance(expected, list) else expected
        assert same(vm.get_cell(first + k, 24), expected), (formula, vm.get_cell(first + k, 24))

    saved = str(tmp_path / "results.xlsx")
    vm.save_workbook(saved)
    values = openpyxl.load_workbook(saved, data_only=True).active
    formulas = openpyxl.load_workbook(saved).active
    for k, (formula, expected) in enumerate(CASES):
        assert formulas.cell(first + k, 24).value.replace("_xlfn.", "") == formula
        if isinstance(expected, list):
            continue  # an array result is saved as its formula alone
        got = values.cell(first + k, 24)
        if isinstance(expected, ExcelError):
            assert (got.data_type, got.value) == ("e", expected.code), formula
        elif isinstance(expected, str):
            assert got.value == expected, formula
        else:
            assert same(got.value, expected), (formula, got.value)
