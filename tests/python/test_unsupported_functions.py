"""A function Excel has and the engine lacks: a loaded formula calling it keeps Excel's value through
recalculation and is named in the warning, and a formula given to the engine is refused. A name Excel does not
know either is #NAME?, as in Excel."""
import html
import re

import pytest

from vantrel import ExcelError, Vm, load_workbook
from package_files import sheet_part, worksheet, write_xlsx
from vba_helpers import run


@pytest.fixture
def loaded(tmp_path):
    """Cached values as Excel left them: B1:B3 call functions the engine lacks, C1:C3 read them."""
    rows = (
        '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>CONVERT(A1,"mi","km")</f><v>1.609344</v></c>'
        '<c r="C1"><f>B1*10</f><v>0</v></c></row>'
        '<row r="2"><c r="A2"><v>44927</v></c><c r="B2"><f>YEARFRAC(A2,A2+182,1)</f><v>0.4986</v></c>'
        '<c r="C2"><f>ROUND(B2,2)</f><v>0</v></c></row>'
        '<row r="3"><c r="B3"><f>A1+SLOPE(A1:A2,A1:A2)</f><v>2</v></c><c r="C3"><f>B3+B1</f><v>0</v></c></row>'
    )
    return write_xlsx(tmp_path / "kept.xlsx", [("Data", worksheet(rows))])


def test_loaded_formulas_keep_excel_values_and_are_named(loaded, tmp_path):
    vm = load_workbook(loaded)
    vm.set_cell(1, 1, 2)  # the kept cells do not follow: Excel's values stay as they were
    with pytest.warns(RuntimeWarning) as caught:
        vm.recalculate()
    assert [str(w.message) for w in caught] == [
        "recalculate skipped 3 formulas it cannot evaluate (text that does not parse, a reference to a sheet, "
        "a function not supported, or a defined name, which the formulas reading it share), keeping their values: "
        "B1, B2, B3; functions not supported: CONVERT, YEARFRAC, SLOPE"
    ]
    assert vm.get_range("B1:C3") == [[1.609344, 16.09344], [0.4986, 0.5], [2, 3.609344]]
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    xml = html.unescape(sheet_part(out))
    assert re.search(r'<c r="B1"[^>]*><f>CONVERT\(A1,"mi","km"\)</f><v>1.609344</v>', xml)
    assert re.search(r'<c r="B2"[^>]*><f>YEARFRAC\(A2,A2\+182,1\)</f><v>0.4986</v>', xml)


@pytest.mark.parametrize(
    "formula, function",
    [
        ('=CONVERT(1,"m","ft")', "CONVERT"), ("=yearfrac(1,2)", "YEARFRAC"), ("=1+FORECAST(1,A1:A2,B1:B2)", "FORECAST"),
        ("=SUM(BESSELJ(1,1),1)", "BESSELJ"), ("=IF(TRUE,T(A1),1)", "T"), ("=ISEVEN(2)", "ISEVEN"),
        ("=FIXED(1.5,1)", "FIXED"), ("=FORECAST.ETS.SEASONALITY(A1:A3,B1:B3)", "FORECAST.ETS.SEASONALITY"),
        ("=LET(x,1,CONVERT(x,\"m\",\"ft\"))", "CONVERT"),
    ],
)
def test_a_formula_given_to_the_engine_is_refused(formula, function):
    vm = Vm()
    vm.set_cell(1, 1, 5)
    message = f"Function {function} is not supported"
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        vm.set_cell_formula(1, 1, formula)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        vm.set_cell_formula_batch({(2, 1): "=1", (2, 2): formula})
    assert vm.cells() == {(1, 1): 5, (2, 1): 1}  # the batch keeps what it stored before the refusal


def test_vba_formula_refused_as_run_time_error_1004():
    vm = run('On Error Resume Next\nRange("A1").Formula = "=CONVERT(1,""m"",""ft"")"\nn = Err.Number\n'
             'd = Err.Description')
    assert vm.cells() == {}
    assert vm.variables()["n"] == 1004
    assert "CONVERT is not supported" in vm.variables()["d"]


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=NOSUCHFUNCTION(1)", ExcelError("#NAME?")), ("=1+FOO.BAR(1/0)", ExcelError("#NAME?")),
        ("=IFERROR(CONVERTS(1),7)", 7), ("=ISERROR(nosuchname)", True),
        # LET and LAMBDA names shadow functions the engine lacks.
        ("=LET(t,2,t*3)", 6), ("=LET(fixed,LAMBDA(rows,rows+1),fixed(4))", 5),
    ],
)
def test_names_excel_does_not_know_are_name_errors(formula, expected):
    vm = Vm()
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) == expected
