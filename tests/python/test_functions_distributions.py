"""Variances, correlation, covariances and the normal and t distributions through set_cell_formula: Float
results, error values against failures, and the approximations checked against SciPy's values."""
import math

import pytest

import vantrel
from formula_cases import RESULT, Fails, cases, check, fill
from vantrel import ExcelError

NUM = ExcelError("#NUM!")
DIV0 = ExcelError("#DIV/0!")

# A1:A4 1..4; B a number, a numeric text and a number; C1:C3 constant; D1:D3 ascending; E a text between
# numbers; F1 the text FALSE; G1:G3 missing.
SHEET = {
    "A1": 1, "A2": 2, "A3": 3, "A4": 4,
    "B1": 1, "B2": "2", "B3": 3,
    "C1": 5, "C2": 5, "C3": 5,
    "D1": 1, "D2": 2, "D3": 4,
    "E1": 1, "E2": "x", "E3": 3,
    "F1": "FALSE",
}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


@cases(
    ("=VAR(1, 2, 3, 4)", 1.6666666666666667),
    ("=VAR.S(A1:A4)", 1.6666666666666667),
    ("=VARP(1, 2, 3, 4)", 1.25),
    ("=VAR.P(A1:A4)", 1.25),
    ("=VAR(B1:B3)", 2.0),
    ("=STDEV(A1:A4)", math.sqrt(5 / 3)),
    ("=STDEV.S(1, 3)", math.sqrt(2)),
    ("=STDEVP(2, 4)", 1.0),
    ("=STDEV.P(A1:A4)", math.sqrt(1.25)),
    ("=VARP(7)", 0.0),
    ("=COVARIANCE.P(A1:A3, D1:D3)", 1.0),
    ("=COVARIANCE.S(A1:A3, D1:D3)", 1.5),
    ("=COVAR(A1:A3, D1:D3)", 1.5),
    ("=COVARIANCE.S(1, 2)", DIV0),
    ("=COVARIANCE.P(1, 2)", 0.0),
    ("=CORREL(C1:C3, D1:D3)", DIV0),
    ("=CORREL(A1:A3, D1:D3)", 0.9819805060619659),
    ("=NORM.DIST(0, 0, 1, TRUE)", 0.5000000005),
    ("=NORM.DIST(0, 0, 1, FALSE)", 0.3989422804014327),
    ("=NORMDIST(1, 0, 0, TRUE)", NUM),
    ("=NORM.DIST(1, 0, -1, FALSE)", NUM),
    ("=NORM.INV(0, 0, 1)", NUM),
    ("=NORMINV(1, 0, 1)", NUM),
    ("=NORM.INV(0.5, 0, 0)", NUM),
    ("=T.DIST(0, 5, TRUE)", 0.5),
    ("=T.DIST(1, 0.5, TRUE)", NUM),
)
def test_values(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ("=VAR(5)", Fails("VAR requires at least 2 values")),
    ("=VAR.S()", Fails("VAR requires at least 2 values")),
    ("=STDEV(5)", Fails("STDEV requires at least 2 values")),
    ("=VARP()", Fails("VARP requires at least 1 value")),
    ("=STDEV.P(G1:G3)", Fails("STDEVP requires at least 1 value")),
    ("=CORREL(A1:A3)", Fails("CORREL requires 2 arguments")),
    ("=COVAR(A1:A3)", Fails("COVARIANCE.S requires 2 arguments")),
    ("=COVARIANCE.P(A1, A2, A3)", Fails("COVARIANCE.P requires 2 arguments")),
    ("=CORREL(G1:G3, A1:A3)", Fails("CORREL: arrays must have equal length")),
    ("=CORREL(G1:G3, G1:G3)", Fails("CORREL: arrays must have equal length")),
    ("=COVAR(A1:A3, A1:A4)", Fails("COVARIANCE.S: arrays must have equal length")),
    ("=COVARIANCE.P(E1:E3, A1:A3)", Fails("COVARIANCE.P: arrays must have equal length")),
    ("=NORM.DIST(0, 0, 1)", Fails("NORM.DIST requires 4 arguments")),
    ("=NORMDIST(0, 0, 1)", Fails("NORM.DIST requires 4 arguments")),
    ("=NORMINV(0.5, 0)", Fails("NORM.INV requires 3 arguments")),
    ("=T.DIST(0, 1)", Fails("T.DIST requires 3 arguments")),
    ('=NORM.DIST("a", 0, 1, TRUE)', ExcelError("#VALUE!")),
    ("=T.DIST(1, NA(), TRUE)", ExcelError("#N/A")),
    ("=VAR(A1:A1000001)", Fails("Range too large (1000001 cells); maximum is 1,000,000")),
)
def test_failures(vm, formula, expected):
    check(vm, formula, expected)


def lit(x):
    """A float as a formula literal, which has no exponent form."""
    text = repr(x)
    return text if "e" not in text else format(x, ".25f")


def approx(vm, formula):
    vm.set_cell_formula(*RESULT, formula)
    got = vm.get_cell(*RESULT)
    assert type(got) is float, (formula, got)
    return got


def test_flags_judge_truth_without_converting(vm):
    # The text FALSE is non-empty text, so true: the cumulative form.
    assert approx(vm, "=NORM.DIST(0, 0, 1, F1)") == pytest.approx(0.5000000005, abs=1e-15)
    assert approx(vm, "=NORM.DIST(0, 0, 1, NA())") == 0.3989422804014327
    assert approx(vm, "=NORM.DIST(0, 0, 1, G1)") == 0.3989422804014327


def test_fixed_points_of_the_approximations(vm):
    assert approx(vm, "=NORM.INV(0.5, 10, 2)") == pytest.approx(10.0000000025, abs=1e-9)
    assert approx(vm, "=T.DIST(-1, 1, TRUE)") == pytest.approx(0.24999999995, abs=1e-9)
    assert approx(vm, "=T.DIST(0, 1, FALSE)") == pytest.approx(0.3183098862689975, rel=1e-12)
    # Degrees of freedom are used unrounded.
    assert approx(vm, "=T.DIST(1, 1.5, TRUE)") != approx(vm, "=T.DIST(1, 1, TRUE)")


class TestAgainstScipy:
    """The approximations against SciPy: the normal distribution function within the 1.5e-7 bound of the
    error-function approximation (halved), the t distribution within its continued fraction's tolerance."""

    stats = pytest.importorskip("scipy.stats")

    @pytest.mark.parametrize("x", [-6.0, -3.1, -1.0, -0.25, 0.0, 0.4, 1.0, 1.96, 3.5, 8.0])
    @pytest.mark.parametrize("mean, sd", [(0.0, 1.0), (10.0, 2.5), (-3.0, 0.1)])
    def test_normal_distribution(self, vm, x, mean, sd):
        value = mean + sd * x
        cdf = approx(vm, f"=NORM.DIST({lit(value)}, {lit(mean)}, {lit(sd)}, TRUE)")
        assert abs(cdf - self.stats.norm.cdf(value, mean, sd)) <= 0.75e-7
        pdf = approx(vm, f"=NORM.DIST({lit(value)}, {lit(mean)}, {lit(sd)}, FALSE)")
        assert pdf == pytest.approx(self.stats.norm.pdf(value, mean, sd), rel=1e-12, abs=1e-300)

    @pytest.mark.parametrize("p", [1e-6, 0.001, 0.025, 0.2, 0.5, 0.7, 0.975, 0.999, 1 - 1e-6])
    def test_normal_inverse(self, vm, p):
        # Newton's steps solve the approximate distribution function, so the quantile is as good as it: off
        # by at most that function's error over the density there.
        quantile = approx(vm, f"=NORM.INV({lit(p)}, 0, 1)")
        assert abs(self.stats.norm.cdf(quantile) - p) <= 0.75e-7
        exact = self.stats.norm.ppf(p)
        assert abs(quantile - exact) <= 0.75e-7 / self.stats.norm.pdf(exact)

    @pytest.mark.parametrize("x", [-40.0, -3.0, -1.0, -0.1, 0.5, 2.0, 7.5])
    @pytest.mark.parametrize("df", [1, 1.5, 2, 5, 30, 250])
    def test_t_distribution(self, vm, x, df):
        cdf = approx(vm, f"=T.DIST({lit(x)}, {lit(df)}, TRUE)")
        assert abs(cdf - self.stats.t.cdf(x, df)) <= 1e-8
        pdf = approx(vm, f"=T.DIST({lit(x)}, {lit(df)}, FALSE)")
        assert pdf == pytest.approx(self.stats.t.pdf(x, df), rel=1e-8)
