"""Financial functions through set_cell_formula: Float results, counts and failures, error values, the
Newton searches, XNPV and XIRR pairing, and results against numpy-financial or closed forms."""
import datetime
import math

import pytest

import vantrel
from formula_cases import RESULT, Fails, cases, check, fill
from vantrel import ExcelError

VALUE = ExcelError("#VALUE!")
NUM = ExcelError("#NUM!")
DIV0 = ExcelError("#DIV/0!")

# A1:A2 -100, 110; B1:B3 texts; C1:C4 cash flows with a text inside; D1:D4 their dates; E1 #DIV/0!;
# F1:F3 dates one longer than C1:C2; G1:G2 gains only; H1:H2 dates with fractions; I1:I2 dates backwards.
SHEET = {
    "A1": -100, "A2": 110,
    "B1": "a", "B2": "b", "B3": "3",
    "C1": -1000, "C2": "x", "C3": 600, "C4": 600,
    "D1": 45000, "D2": 45100, "D3": 45200, "D4": 45400,
    "E1": ExcelError("#DIV/0!"),
    "F1": 45000, "F2": 45100, "F3": 45200,
    "G1": 5, "G2": 7,
    "H1": 45000.9, "H2": 45100.2,
    "I1": 45100, "I2": 45000,
}


@pytest.fixture(scope="module")
def vm():
    return fill(vantrel.Vm(), SHEET)


def value_of(vm, formula):
    vm.set_cell_formula(*RESULT, formula)
    return vm.get_cell(*RESULT)


@cases(
    ("=FV(1, 2)", Fails("FV requires 3 to 5 arguments")),
    ("=PV(1, 2, 3, 4, 5, 6)", Fails("PV requires 3 to 5 arguments")),
    ("=PMT(1, 2)", Fails("PMT requires 3 to 5 arguments")),
    ("=NPER(1, 2)", Fails("NPER requires 3 to 5 arguments")),
    ("=IPMT(1, 2, 3)", Fails("IPMT requires 4 to 6 arguments")),
    ("=PPMT(1, 2, 3, 4, 5, 6, 7)", Fails("PPMT requires 4 to 6 arguments")),
    ("=NPV(1)", Fails("NPV requires at least 2 arguments")),
    ("=IRR()", Fails("IRR requires 1 to 2 arguments")),
    ("=MIRR(A1:A2, 1)", Fails("MIRR requires 3 arguments")),
    ("=RATE(1, 2)", Fails("RATE requires 3 to 6 arguments")),
    ("=XNPV(1, 2)", Fails("XNPV requires 3 arguments")),
    ("=XIRR(1)", Fails("XIRR requires 2 to 3 arguments")),
    ("=PMT(0, 10, 1000)", -100.0),
    ("=PMT(0.1, 0, 1000)", NUM),
    ("=PMT(0, 0, 1000)", DIV0),
    ("=PMT(0.1, 0, 1000, 0, 1/0)", DIV0),
    ("=FV(0, 10, -100)", 1000.0),
    ("=PV(0, 10, -100)", 1000.0),
    ("=FV(0, 2, 1)", -2.0),
    ("=NPER(0, 0, 100)", DIV0),
    ("=NPER(0, -10, 100)", 10.0),
    ("=NPER(0.1, 0, 100)", NUM),
    ('=FV(E1, 1, 1)', DIV0),
    ('=PV("x", 1, 1)', VALUE),
    ("=FV(A1:A2, 1, 1)", [-1.0, -1.0]),  # the range misses the formula's row
    # A fractional period is #VALUE! before the later arguments are evaluated.
    ("=IPMT(0.1, 1.5, 10, 1000, 1/0)", VALUE),
    ('=PPMT(0.1, 1.5, "x", 1000)', VALUE),
    ("=IPMT(0.1, 0, 10, 1000)", NUM),
    ("=IPMT(0.1, 11, 10, 1000)", NUM),
    ("=IPMT(0.1, 1, 10, 1000, 0, 1)", 0.0),
    ("=IPMT(0.1, 1, 10, 1000)", -100.0),
    ("=IPMT(0, 3, 10, 1000)", -0.0),
    ("=PPMT(0, 3, 10, 1000)", -100.0),
    # Text cells in a list are skipped: none left is #NUM!, or negative zero for NPV.
    ("=IRR(B1:B3)", NUM),
    ("=NPV(0.1, B1:B3)", -0.0),
    ("=MIRR(G1, 0.1, 0.1)", NUM),
    ("=MIRR(G1, 1/0, 0.1)", NUM),
    ("=MIRR(G1:G2, 0.1, 0.1)", DIV0),
    # XNPV refuses what XIRR skips.
    ("=XNPV(0.1, C1:C4, D1:D4)", VALUE),
    ("=XNPV(0.1, A1:A2, F1:F3)", VALUE),
    ("=XIRR(A1:A2, F1:F3)", VALUE),
    ("=XNPV(0.1, A1:A2, B1:B2)", VALUE),
    ("=XIRR(A1:A2, B1:B2)", VALUE),
    ("=XNPV(E1, A1:A2, F1:F2)", DIV0),
    # Error values in the lists are the answer; among IRR's values, #VALUE!.
    ("=NPV(0.1, A1:A2, E1)", DIV0),
    ("=IRR(A1:E1)", VALUE),
    ("=MIRR(E1:G1, 0.1, 0.1)", DIV0),
    ("=XNPV(0.1, A1:A2, D1:E1)", DIV0),
    ("=XIRR(E1:F1, D1:D2)", DIV0),
    ('=NPV(0.1, "x")', VALUE),
    ('=NPV(0, "5", TRUE)', 6.0),
    ("=XNPV(0.1, 5, 45000)", 5.0),
    # Excel's rules: dates count in whole days from the first, none may precede it, and a rate needs both
    # a gain and a loss.
    ("=XNPV(0.1, A1:A2, I1:I2)", NUM),
    ("=XIRR(A1:A2, I1:I2)", NUM),
    ("=IRR(G1:G2)", NUM),
    ("=XIRR(G1:G2, F1:F2)", NUM),
    # Searches without a root stop with #NUM!.
    ("=RATE(10, 0, 0)", NUM),
)
def test_results_and_failures(vm, formula, expected):
    check(vm, formula, expected)


def test_irr_one_step(vm):
    # -100 then 110: 0.1 from the default guess, met after one step.
    assert value_of(vm, "=IRR(A1:A2)") == pytest.approx(0.1, abs=1e-10)
    assert value_of(vm, "=IRR(A1:B3)") == pytest.approx(0.1, abs=1e-10)


def test_xirr_skips_pairs_and_counts_from_the_first_date(vm):
    got = value_of(vm, "=XIRR(C1:C4, D1:D4)")
    flows = [(-1000, 0), (600, 200), (600, 400)]
    assert sum(v / (1 + got) ** (d / 365) for v, d in flows) == pytest.approx(0, abs=1e-7)
    # A first date whose own pair is skipped still starts the years.
    vm2 = fill(vantrel.Vm(), {"A1": "x", "A2": -100, "A3": 110, "B1": 0, "B2": 365, "B3": 730})
    assert value_of(vm2, "=XIRR(A1:A3, B1:B3)") == pytest.approx(0.1, abs=1e-9)
    check(vm2, "=XIRR(A1:A3, B1:B3, 1/0)", DIV0)


def test_xnpv_closed_form(vm):
    got = value_of(vm, "=XNPV(0.08, A1:A2, F1:F2)")
    assert got == pytest.approx(-100 + 110 / 1.08 ** (100 / 365), rel=1e-14)
    assert value_of(vm, "=XNPV(0.08, A1:A2, H1:H2)") == got


def test_ipmt_and_ppmt_add_up_to_pmt(vm):
    for args in ["0.05, {p}, 12, 1000", "0.05, {p}, 12, 1000, 200, 1", "-0.02, {p}, 7, -300, 50", "0, {p}, 5, 90, 10"]:
        pmt_args = args.replace("{p}, ", "")
        pmt = value_of(vm, f"=PMT({pmt_args})")
        for p in range(1, 5):
            ip = value_of(vm, f"=IPMT({args.format(p=p)})")
            pp = value_of(vm, f"=PPMT({args.format(p=p)})")
            assert ip + pp == pytest.approx(pmt, rel=1e-12, abs=1e-12)


@pytest.fixture(scope="module")
def npf():
    return pytest.importorskip("numpy_financial")


TVM = [(0.05, 10, -100, 1000, 0), (0.01, 36, 0, -5000, 1), (-0.03, 5, 20, 100, 1), (0.2, 2.5, -10, 50, 0)]


@pytest.mark.parametrize("rate, nper, pmt, pv, when", TVM)
def test_time_value_against_numpy_financial(vm, npf, rate, nper, pmt, pv, when):
    assert value_of(vm, f"=FV({rate}, {nper}, {pmt}, {pv}, {when})") == pytest.approx(
        float(npf.fv(rate, nper, pmt, pv, when)), rel=1e-12)
    assert value_of(vm, f"=PV({rate}, {nper}, {pmt}, {pv}, {when})") == pytest.approx(
        float(npf.pv(rate, nper, pmt, pv, when)), rel=1e-12)
    assert value_of(vm, f"=PMT({rate}, {nper}, {pv}, {pmt}, {when})") == pytest.approx(
        float(npf.pmt(rate, nper, pv, pmt, when)), rel=1e-12)
    payment = float(npf.pmt(rate, nper, pv, 0, when))
    assert value_of(vm, f"=NPER({rate}, {payment}, {pv}, 0, {when})") == pytest.approx(nper, rel=1e-9)


@pytest.mark.parametrize("rate, per, nper, pv, fv, when", [(0.1, 1, 10, 1000, 0, 0), (0.1, 3, 10, 1000, 0, 0),
                                                          (0.004, 7, 24, -2000, 500, 0), (0.05, 4, 8, 800, 0, 1)])
def test_payment_parts_against_numpy_financial(vm, npf, rate, per, nper, pv, fv, when):
    assert value_of(vm, f"=IPMT({rate}, {per}, {nper}, {pv}, {fv}, {when})") == pytest.approx(
        float(npf.ipmt(rate, per, nper, pv, fv, when)), rel=1e-10)
    assert value_of(vm, f"=PPMT({rate}, {per}, {nper}, {pv}, {fv}, {when})") == pytest.approx(
        float(npf.ppmt(rate, per, nper, pv, fv, when)), rel=1e-10)


def test_discounting_and_rates_against_numpy_financial(vm, npf):
    flows = [-1000, 300, 420, 680]
    vm2 = fill(vantrel.Vm(), {f"A{i + 1}": v for i, v in enumerate(flows)})
    # Excel's NPV discounts the first value by one period; numpy's not at all.
    assert value_of(vm2, "=NPV(0.07, A1:A2, A3, 680)") == pytest.approx(float(npf.npv(0.07, flows)) / 1.07, rel=1e-12)
    assert value_of(vm2, "=IRR(A1:A4)") == pytest.approx(float(npf.irr(flows)), abs=1e-9)
    assert value_of(vm2, "=MIRR(A1:A4, 0.1, 0.12)") == pytest.approx(float(npf.mirr(flows, 0.1, 0.12)), rel=1e-12)
    assert value_of(vm2, "=RATE(48, -200, 8000)") == pytest.approx(float(npf.rate(48, -200, 8000, 0)), abs=1e-9)
    assert value_of(vm2, "=RATE(10, -100, 800, 0, 1, 0.05)") == pytest.approx(
        float(npf.rate(10, -100, 800, 0, 1, 0.05)), abs=1e-9)
