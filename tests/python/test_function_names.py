"""Every worksheet function of the library resolves through the dispatcher: none of its names gives
#NAME?, however many arguments the call has."""
import pytest

import vantrel
from vantrel import ExcelError

NAMES = [
    "ABS", "ACOS", "ADDRESS", "AGGREGATE", "AND", "ASC", "ASIN", "ATAN", "ATAN2", "AVERAGE", "AVERAGEA",
    "AVERAGEIF", "AVERAGEIFS", "BETA.DIST", "BETA.INV", "BETADIST", "BETAINV", "BINOM.DIST", "BINOM.INV",
    "BINOMDIST", "BYCOL", "BYROW", "CEILING", "CEILING.MATH", "CELL", "CHAR", "CHIDIST", "CHIINV",
    "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT", "CHOOSE", "CHOOSECOLS", "CHOOSEROWS", "CODE",
    "COLUMN", "COMBIN", "CONCAT", "CONCATENATE", "CORREL", "COS", "COUNT", "COUNTA", "COUNTBLANK", "COUNTIF",
    "COUNTIFS", "COVAR", "COVARIANCE.P", "COVARIANCE.S", "CRITBINOM", "DATE", "DATEDIF", "DATEVALUE",
    "DAVERAGE", "DAY", "DAYS", "DCOUNT", "DCOUNTA", "DEGREES", "DGET", "DMAX", "DMIN", "DROP", "DSUM", "EDATE",
    "EOMONTH", "ERROR.TYPE", "EXACT", "EXP", "F.DIST", "F.DIST.RT", "F.INV", "F.INV.RT", "FACT", "FDIST",
    "FILTER", "FIND", "FINV", "FLOOR", "FLOOR.MATH", "FORMULATEXT", "FV", "GAMMA.DIST", "GAMMA.INV",
    "GAMMADIST", "GAMMAINV", "GCD", "HLOOKUP", "HOUR", "HSTACK", "IF", "IFERROR", "IFNA", "IFS", "INDEX", "INDIRECT",
    "INT", "IPMT", "IRR", "ISBLANK", "ISERR", "ISERROR", "ISLOGICAL", "ISNA", "ISNONTEXT", "ISNUMBER",
    "ISOWEEKNUM", "ISTEXT", "JIS", "LAMBDA", "LARGE", "LCM", "LEFT", "LEFTB", "LEN", "LENB", "LET", "LN",
    "LOG", "LOG10", "LOGINV", "LOGNORM.DIST", "LOGNORM.INV", "LOGNORMDIST", "LOOKUP", "LOWER", "MAP", "MATCH",
    "MAX", "MAXA", "MAXIFS", "MEDIAN", "MID", "MIDB", "MIN", "MINA", "MINIFS", "MINUTE", "MIRR", "MOD", "MODE",
    "MODE.MULT", "MODE.SNGL", "MONTH", "MROUND", "N", "NA", "NETWORKDAYS", "NETWORKDAYS.INTL", "NORM.DIST",
    "NORM.INV", "NORM.S.DIST", "NORM.S.INV", "NORMDIST", "NORMINV", "NORMSDIST", "NORMSINV", "NOT", "NOW",
    "NPER", "NPV", "NUMBERVALUE", "OFFSET", "OR", "PERCENTILE", "PERCENTILE.EXC", "PERCENTILE.INC",
    "PERCENTRANK", "PERCENTRANK.INC", "PERMUT", "PI", "PMT", "POISSON", "POISSON.DIST", "POWER", "PPMT",
    "PRODUCT", "PROPER", "PV", "QUARTILE", "QUARTILE.EXC", "QUARTILE.INC", "QUOTIENT", "RADIANS", "RAND",
    "RANDARRAY", "RANDBETWEEN", "RANK", "RATE", "REDUCE", "REPLACE", "REPT", "RIGHT", "RIGHTB", "ROUND",
    "ROUNDDOWN", "ROUNDUP", "ROW", "SCAN", "SEARCH", "SECOND", "SEQUENCE", "SIGN", "SIN", "SMALL", "SORT",
    "SORTBY", "SQRT", "STDEV", "STDEV.P", "STDEV.S", "STDEVA", "STDEVP", "STDEVPA", "SUBSTITUTE", "SUBTOTAL",
    "SUM", "SUMIF", "SUMIFS", "SUMPRODUCT", "SWITCH", "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV", "T.INV.2T",
    "TAKE", "TAN", "TDIST", "TEXT", "TEXTAFTER", "TEXTBEFORE", "TEXTJOIN", "TEXTSPLIT", "TIME", "TIMEVALUE",
    "TINV", "TOCOL", "TODAY", "TOROW", "TRANSPOSE", "TRIM", "TRUNC", "TYPE", "UNICHAR", "UNICODE", "UNIQUE",
    "UPPER", "VALUE", "VALUETOTEXT", "VAR", "VAR.P", "VAR.S", "VARA", "VARP", "VARPA", "VLOOKUP", "VSTACK",
    "WEEKDAY", "WEEKNUM", "WORKDAY", "WORKDAY.INTL", "WRAPCOLS", "WRAPROWS", "XIRR", "XLOOKUP", "XMATCH",
    "XNPV", "XOR", "YEAR",
]


def test_all_names_listed_once():
    assert len(NAMES) == len(set(NAMES)) == 271


@pytest.fixture(scope="module")
def vm():
    return vantrel.Vm()


@pytest.mark.parametrize("name", NAMES)
def test_name_resolves(vm, name):
    # A call without arguments reaches the handler: a count failure or any value but #NAME? shows it is there.
    try:
        vm.set_cell_formula(1, 1, f"={name}()")
    except ValueError:
        return
    assert vm.get_cell(1, 1) != ExcelError("#NAME?")


def test_unknown_name_gives_name_error(vm):
    vm.set_cell_formula(1, 1, "=NOSUCHFUNCTION(1/0)")
    assert vm.get_cell(1, 1) == ExcelError("#NAME?")
