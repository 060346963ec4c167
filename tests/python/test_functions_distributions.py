"""The probability distributions and their inverses through set_cell_formula: the results of Excel's own
examples, #NUM! outside each domain, error values passed on, the failures of wrong argument counts, and a
grid of arguments checked against SciPy to 1e-13 relative."""
import math

import pytest

import vantrel
from formula_cases import RESULT, Fails, cases, check, fill
from vantrel import ExcelError

NUM = ExcelError("#NUM!")
NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")

# A1 #DIV/0!; B1 the text FALSE; C1 a text that is no number.
SHEET = {"A1": DIV0, "B1": "FALSE", "C1": "x"}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


def value_of(vm, formula):
    vm.set_cell_formula(*RESULT, formula)
    return vm.get_cell(*RESULT)


# Excel's documented examples, as the documentation shows them (rounded to the digits written).
EXAMPLES = [
    ("=NORMDIST(1, 0, 1, TRUE)", "0.841344746068543"),
    ("=NORMINV(0.002, 4, 3)", "-4.63448521728645"),
    ("=NORM.DIST(42, 40, 1.5, TRUE)", "0.9087888"),
    ("=NORM.DIST(42, 40, 1.5, FALSE)", "0.10934005"),
    ("=NORM.INV(0.908789, 40, 1.5)", "42.000002"),
    ("=NORM.S.DIST(1.333333, TRUE)", "0.908788726"),
    ("=NORM.S.DIST(1.333333, FALSE)", "0.164010148"),
    ("=NORMSDIST(1.333333)", "0.908788726"),
    ("=NORM.S.INV(0.908789)", "1.3333347"),
    ("=LOGNORM.DIST(4, 3.5, 1.2, TRUE)", "0.0390836"),
    ("=LOGNORM.DIST(4, 3.5, 1.2, FALSE)", "0.0176176"),
    ("=LOGNORM.INV(0.039084, 3.5, 1.2)", "4.0000252"),
    ("=T.DIST(60, 1, TRUE)", "0.99469533"),
    ("=T.DIST(8, 3, FALSE)", "0.00073691"),
    ("=T.DIST.2T(1.959999998, 60)", "0.054644930"),
    ("=T.DIST.RT(1.959999998, 60)", "0.027322465"),
    ("=TDIST(1.959999998, 60, 2)", "0.054644930"),
    ("=TDIST(1.959999998, 60, 1)", "0.027322465"),
    ("=T.INV(0.75, 2)", "0.8164966"),
    ("=T.INV.2T(0.546449, 60)", "0.606533"),
    ("=TINV(0.546449, 60)", "0.606533"),
    ("=CHISQ.DIST(0.5, 1, TRUE)", "0.52049988"),
    ("=CHISQ.DIST(2, 3, FALSE)", "0.20755375"),
    ("=CHISQ.DIST.RT(18.307, 10)", "0.0500006"),
    ("=CHIDIST(18.307, 10)", "0.0500006"),
    ("=CHISQ.INV(0.93, 1)", "3.283020287"),
    ("=CHISQ.INV(0.6, 2)", "1.832581464"),
    ("=CHISQ.INV.RT(0.050001, 10)", "18.306973"),
    ("=CHIINV(0.050001, 10)", "18.306973"),
    ("=F.DIST(15.2069, 6, 4, TRUE)", "0.99"),
    ("=F.DIST(15.2069, 6, 4, FALSE)", "0.0012238"),
    ("=F.DIST.RT(15.20686486, 6, 4)", "0.01"),
    ("=FDIST(15.20686486, 6, 4)", "0.01"),
    ("=F.INV(0.01, 6, 4)", "0.10930991"),
    ("=F.INV.RT(0.01, 6, 4)", "15.20686"),
    ("=FINV(0.01, 6, 4)", "15.20686"),
    ("=GAMMA.DIST(10.00001131, 9, 2, FALSE)", "0.032639"),
    ("=GAMMA.DIST(10.00001131, 9, 2, TRUE)", "0.068094"),
    ("=GAMMADIST(10.00001131, 9, 2, TRUE)", "0.068094"),
    ("=GAMMA.INV(0.068094, 9, 2)", "10.0000112"),
    ("=GAMMAINV(0.068094, 9, 2)", "10.0000112"),
    ("=BETA.DIST(2, 8, 10, TRUE, 1, 3)", "0.6854706"),
    ("=BETA.DIST(2, 8, 10, FALSE, 1, 3)", "1.4837646"),
    ("=BETADIST(2, 8, 10, 1, 3)", "0.6854706"),
    ("=BETA.INV(0.685470581, 8, 10, 1, 3)", "2.0"),
    ("=BETAINV(0.685470581, 8, 10, 1, 3)", "2.0"),
    ("=BINOM.DIST(6, 10, 0.5, FALSE)", "0.2050781"),
    ("=BINOMDIST(6, 10, 0.5, TRUE)", "0.828125"),
    ("=BINOM.INV(6, 0.5, 0.75)", "4.0"),
    ("=CRITBINOM(6, 0.5, 0.75)", "4.0"),
    ("=POISSON.DIST(2, 5, TRUE)", "0.124652"),
    ("=POISSON.DIST(2, 5, FALSE)", "0.084224"),
    ("=POISSON(2, 5, FALSE)", "0.084224"),
]


@pytest.mark.parametrize("formula, expected", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_excels_examples(vm, formula, expected):
    got = value_of(vm, formula)
    assert type(got) is float
    decimals = len(expected.split(".")[1]) if "." in expected else 0
    assert abs(got - float(expected)) <= 0.5 * 10.0 ** -decimals + 1e-15 * abs(got), got


@cases(
    # Outside each domain.
    ("=NORM.DIST(1, 0, 0, TRUE)", NUM),
    ("=NORM.INV(0, 0, 1)", NUM),
    ("=NORMINV(1, 0, 1)", NUM),
    ("=NORM.S.INV(1.5)", NUM),
    ("=LOGNORM.DIST(0, 0, 1, TRUE)", NUM),
    ("=LOGNORM.INV(0.5, 0, -1)", NUM),
    ("=T.DIST(1, 0.5, TRUE)", NUM),
    ("=T.DIST.2T(-1, 5)", NUM),
    ("=TDIST(1, 5, 3)", NUM),
    ("=T.INV(0, 5)", NUM),
    ("=T.INV(1, 5)", NUM),
    ("=T.INV.2T(1.5, 5)", NUM),
    ("=CHISQ.DIST(-1, 2, TRUE)", NUM),
    ("=CHISQ.DIST(1, 10000000001, TRUE)", NUM),
    ("=CHISQ.INV(1.1, 2)", NUM),
    ("=F.DIST(1, 0, 4, TRUE)", NUM),
    ("=F.INV.RT(-0.1, 6, 4)", NUM),
    ("=GAMMA.DIST(1, 0, 2, TRUE)", NUM),
    ("=GAMMA.DIST(0, 0.5, 1, FALSE)", NUM),
    ("=GAMMA.INV(0.5, 1, 0)", NUM),
    ("=BETA.DIST(4, 8, 10, TRUE, 1, 3)", NUM),
    ("=BETA.DIST(0.5, 1, 1, TRUE, 1, 1)", NUM),
    ("=BETA.INV(0, 8, 10)", NUM),
    ("=BINOM.DIST(11, 10, 0.5, TRUE)", NUM),
    ("=BINOM.DIST(1, 10, 1.5, TRUE)", NUM),
    ("=BINOM.INV(10, 0.5, 2)", NUM),
    ("=POISSON.DIST(-1, 5, TRUE)", NUM),
    ("=POISSON.DIST(2, -5, TRUE)", NUM),
    # Edges that have an answer.
    ("=T.DIST(0, 5, TRUE)", 0.5),
    ("=CHISQ.INV(0, 2)", 0.0),
    ("=F.INV.RT(1, 6, 4)", 0.0),
    ("=BINOM.DIST(2.9, 4.5, 1, FALSE)", 0.0),
    ("=BINOM.INV(10, 0.5, 0)", 0.0),
    ("=BINOM.INV(10, 0.5, 1)", 10.0),
    ("=BINOM.INV(9007199254740992, 1, 1)", 9007199254740992.0),
    ("=BINOM.INV(9007199254740994, 1, 1)", NUM),
    ("=POISSON.DIST(0, 0, FALSE)", 1.0),
    ("=GAMMA.DIST(0, 1, 2, FALSE)", 0.5),
    ("=GAMMA.DIST(0, 2, 2, FALSE)", 0.0),
    ("=CHISQ.DIST(0, 2, FALSE)", 0.5),
    ("=POISSON.DIST(3, 0, TRUE)", 1.0),
    # Error values given are the answer; a text that is no number is #VALUE!.
    ("=NORM.DIST(A1, 0, 1, TRUE)", DIV0),
    ("=NORM.DIST(0, 0, 1, NA())", NA),
    ("=T.DIST(1, NA(), TRUE)", NA),
    ('=NORM.DIST("a", 0, 1, TRUE)', VALUE),
    ("=CHISQ.DIST(1, 2, C1)", VALUE),
    ("=BINOM.INV(C1, 0.5, 0.5)", VALUE),
    ("=IFERROR(NORM.INV(2, 0, 1), -1)", -1),
    # Wrong argument counts fail, naming the function as written.
    ("=NORM.DIST(0, 0, 1)", Fails("NORM.DIST requires 4 arguments")),
    ("=NORMDIST(0, 0, 1)", Fails("NORMDIST requires 4 arguments")),
    ("=NORMINV(0.5, 0)", Fails("NORMINV requires 3 arguments")),
    ("=NORMSDIST(0, 1)", Fails("NORMSDIST requires 1 argument")),
    ("=T.DIST(0, 1)", Fails("T.DIST requires 3 arguments")),
    ("=BETA.DIST(0.5, 1, 1)", Fails("BETA.DIST requires 4 to 6 arguments")),
)
def test_domains_and_errors(vm, formula, expected):
    check(vm, formula, expected)


def test_cumulative_flag_reads_texts_true_and_false(vm):
    # The text FALSE in a cell is FALSE, as Excel takes it: the density.
    assert value_of(vm, "=NORM.DIST(0, 0, 1, B1)") == value_of(vm, "=NORM.DIST(0, 0, 1, FALSE)")
    assert value_of(vm, '=NORM.DIST(0, 0, 1, "TRUE")') == 0.5


def test_degrees_of_freedom_are_truncated(vm):
    assert value_of(vm, "=T.DIST(1, 1.9, TRUE)") == value_of(vm, "=T.DIST(1, 1, TRUE)") == pytest.approx(0.75, rel=1e-15)
    assert value_of(vm, "=CHISQ.INV(0.3, 4.99)") == value_of(vm, "=CHISQ.INV(0.3, 4)")


def lit(x):
    """A number as a formula literal, which has no exponent form."""
    if isinstance(x, int):
        return str(x)
    text = repr(float(x))
    return text if "e" not in text else format(x, ".25f")


class TestAgainstScipy:
    """Each distribution function and inverse over a grid of arguments, against SciPy to 1e-13 relative."""

    stats = pytest.importorskip("scipy.stats")

    def close(self, vm, formula, expected):
        got = value_of(vm, formula)
        assert type(got) is float, (formula, got)
        assert got == pytest.approx(float(expected), rel=1e-13, abs=1e-300), formula

    @pytest.mark.parametrize("x", [-5.5, -1.96, -0.3, 0.0, 0.8, 2.5, 6.0])
    @pytest.mark.parametrize("mean, sd", [(0.0, 1.0), (10.0, 2.5), (-3.0, 0.1)])
    def test_normal(self, vm, x, mean, sd):
        value = mean + sd * x
        dist = self.stats.norm(mean, sd)
        self.close(vm, f"=NORM.DIST({lit(value)}, {lit(mean)}, {lit(sd)}, TRUE)", dist.cdf(value))
        self.close(vm, f"=NORM.DIST({lit(value)}, {lit(mean)}, {lit(sd)}, FALSE)", dist.pdf(value))

    @pytest.mark.parametrize("p", [1e-9, 0.002, 0.025, 0.3, 0.5, 0.7, 0.975, 0.999999])
    def test_normal_inverse(self, vm, p):
        self.close(vm, f"=NORM.INV({lit(p)}, 4, 3)", self.stats.norm.ppf(p, 4, 3))
        if p != 0.5:
            self.close(vm, f"=NORM.S.INV({lit(p)})", self.stats.norm.ppf(p))

    def continuous(self, vm, name, params, dist, x, right_tail=False):
        """NAME.DIST (both forms) and NAME.INV, with the .RT forms where Excel has them."""
        args = ", ".join(lit(v) for v in params)
        self.close(vm, f"={name}.DIST({lit(x)}, {args}, TRUE)", dist.cdf(x))
        self.close(vm, f"={name}.DIST({lit(x)}, {args}, FALSE)", dist.pdf(x))
        p = min(max(dist.cdf(x), 0.001), 0.999)
        self.close(vm, f"={name}.INV({lit(p)}, {args})", dist.ppf(p))
        if right_tail:
            self.close(vm, f"={name}.DIST.RT({lit(x)}, {args})", dist.sf(x))
            self.close(vm, f"={name}.INV.RT({lit(p)}, {args})", dist.isf(p))

    @pytest.mark.parametrize("x", [0.05, 0.7, 1.0, 4.0, 30.0])
    @pytest.mark.parametrize("mu, sigma", [(0.0, 1.0), (3.5, 1.2), (-1.0, 0.4)])
    def test_lognormal(self, vm, x, mu, sigma):
        self.continuous(vm, "LOGNORM", [mu, sigma], self.stats.lognorm(sigma, scale=math.exp(mu)), x)

    @pytest.mark.parametrize("x", [-7.5, -2.0, -0.1, 0.5, 1.3, 3.0, 12.0])
    @pytest.mark.parametrize("df", [1, 2, 5, 30, 250])
    def test_t(self, vm, x, df):
        t = self.stats.t(df)
        self.close(vm, f"=T.DIST({lit(x)}, {df}, TRUE)", t.cdf(x))
        self.close(vm, f"=T.DIST({lit(x)}, {df}, FALSE)", t.pdf(x))
        self.close(vm, f"=T.DIST.RT({lit(x)}, {df})", t.sf(x))
        if x > 0:
            self.close(vm, f"=T.DIST.2T({lit(x)}, {df})", 2 * t.sf(x))

    @pytest.mark.parametrize("p", [0.001, 0.05, 0.3, 0.6, 0.95, 0.999])
    @pytest.mark.parametrize("df", [1, 3, 10, 120])
    def test_t_inverse(self, vm, p, df):
        self.close(vm, f"=T.INV({lit(p)}, {df})", self.stats.t.ppf(p, df))
        if p < 0.9:  # nearer the centre SciPy's own isf is off by about 1e-13
            self.close(vm, f"=T.INV.2T({lit(p)}, {df})", self.stats.t.isf(p / 2, df))

    @pytest.mark.parametrize("x", [0.01, 0.5, 2.0, 7.3, 25.0])
    @pytest.mark.parametrize("df", [1, 2, 7, 40])
    def test_chi_square(self, vm, x, df):
        self.continuous(vm, "CHISQ", [df], self.stats.chi2(df), x, right_tail=True)

    @pytest.mark.parametrize("x", [0.05, 0.6, 1.0, 3.2, 15.0])
    @pytest.mark.parametrize("d1, d2", [(1, 1), (6, 4), (3, 30), (20, 9)])
    def test_f(self, vm, x, d1, d2):
        self.continuous(vm, "F", [d1, d2], self.stats.f(d1, d2), x, right_tail=True)

    @pytest.mark.parametrize("x", [0.02, 0.9, 3.0, 10.0, 40.0])
    @pytest.mark.parametrize("alpha, beta", [(0.5, 1.0), (1.0, 2.0), (9.0, 2.0), (30.0, 0.7)])
    def test_gamma(self, vm, x, alpha, beta):
        self.continuous(vm, "GAMMA", [alpha, beta], self.stats.gamma(alpha, scale=beta), x)

    @pytest.mark.parametrize("x", [0.03, 0.25, 0.5, 0.8, 0.99])
    @pytest.mark.parametrize("a, b", [(0.5, 0.5), (2.0, 5.0), (8.0, 10.0), (40.0, 3.0)])
    def test_beta(self, vm, x, a, b):
        dist = self.stats.beta(a, b)
        self.continuous(vm, "BETA", [a, b], dist, x)
        # On [1, 3]: x moved there, the density spread over twice the width.
        self.close(vm, f"=BETA.DIST({lit(1 + 2 * x)}, {lit(a)}, {lit(b)}, FALSE, 1, 3)", dist.pdf(x) / 2)

    @pytest.mark.parametrize("k", [0, 1, 4, 9, 20])
    @pytest.mark.parametrize("n, p", [(20, 0.5), (20, 0.05), (50, 0.3), (200, 0.9)])
    def test_binomial(self, vm, k, n, p):
        dist = self.stats.binom(n, p)
        if dist.pmf(k) > 1e-250:
            self.close(vm, f"=BINOM.DIST({k}, {n}, {lit(p)}, FALSE)", dist.pmf(k))
            self.close(vm, f"=BINOM.DIST({k}, {n}, {lit(p)}, TRUE)", dist.cdf(k))
        for alpha in [0.01, 0.5, 0.99]:
            assert value_of(vm, f"=BINOM.INV({n}, {lit(p)}, {alpha})") == float(dist.ppf(alpha))

    @pytest.mark.parametrize("k", [0, 1, 3, 10, 30])
    @pytest.mark.parametrize("mean", [0.1, 2.5, 12.0, 100.0])
    def test_poisson(self, vm, k, mean):
        dist = self.stats.poisson(mean)
        self.close(vm, f"=POISSON.DIST({k}, {lit(mean)}, FALSE)", dist.pmf(k))
        self.close(vm, f"=POISSON.DIST({k}, {lit(mean)}, TRUE)", dist.cdf(k))
