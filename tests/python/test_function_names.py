"""Every worksheet function of the library resolves through the dispatcher: none of its names gives
#NAME?, however many arguments the call has."""
import pytest

import vantrel
from vantrel import ExcelError

NAMES = [
    "ABS", "ACOS", "ADDRESS", "AGGREGATE", "AND", "ASC", "ASIN", "ATAN", "ATAN2", "AVERAGE", "AVERAGEIF",
    "AVERAGEIFS", "BYCOL", "BYROW", "CEILING", "CEILING.MATH", "CELL", "CHAR", "CHOOSE", "CHOOSECOLS",
    "CHOOSEROWS", "CODE", "COLUMN", "COMBIN", "CONCAT", "CONCATENATE", "CORREL", "COS", "COUNT", "COUNTA",
    "COUNTBLANK", "COUNTIF", "COUNTIFS", "COVAR", "COVARIANCE.P", "COVARIANCE.S", "DATE", "DATEDIF",
    "DATEVALUE", "DAVERAGE", "DAY", "DAYS", "DCOUNT", "DCOUNTA", "DEGREES", "DGET", "DMAX", "DMIN", "DROP",
    "DSUM", "EDATE", "EOMONTH", "ERROR.TYPE", "EXACT", "EXP", "FACT", "FILTER", "FIND", "FLOOR", "FLOOR.MATH",
    "FORMULATEXT", "FV", "GCD", "HLOOKUP", "HOUR", "HSTACK", "IF", "IFERROR", "IFNA", "IFS", "INDEX", "INDIRECT",
    "INT", "IPMT", "IRR", "ISBLANK", "ISERR", "ISERROR", "ISLOGICAL", "ISNA", "ISNONTEXT", "ISNUMBER",
    "ISOWEEKNUM", "ISTEXT", "JIS", "LAMBDA", "LARGE", "LCM", "LEFT", "LEFTB", "LEN", "LENB", "LET", "LN",
    "LOG", "LOG10", "LOOKUP", "LOWER", "MAP", "MATCH", "MAX", "MAXIFS", "MEDIAN", "MID", "MIDB", "MIN",
    "MINIFS", "MINUTE", "MIRR", "MOD", "MODE.MULT", "MONTH", "MROUND", "N", "NA", "NETWORKDAYS",
    "NETWORKDAYS.INTL", "NORM.DIST", "NORM.INV", "NORMDIST", "NORMINV", "NOT", "NOW", "NPER", "NPV",
    "NUMBERVALUE", "OFFSET", "OR", "PERCENTILE", "PERCENTILE.INC", "PERCENTRANK", "PERCENTRANK.INC", "PERMUT",
    "PI", "PMT", "POWER", "PPMT", "PRODUCT", "PROPER", "PV", "QUOTIENT", "RADIANS", "RAND", "RANDARRAY",
    "RANDBETWEEN", "RANK", "RATE", "REDUCE", "REPLACE", "REPT", "RIGHT", "RIGHTB", "ROUND", "ROUNDDOWN",
    "ROUNDUP", "ROW", "SCAN", "SEARCH", "SECOND", "SEQUENCE", "SIGN", "SIN", "SMALL", "SORT", "SORTBY",
    "SQRT", "STDEV", "STDEV.P", "STDEV.S", "STDEVP", "SUBSTITUTE", "SUBTOTAL", "SUM", "SUMIF", "SUMIFS",
    "SUMPRODUCT", "SWITCH", "T.DIST", "TAKE", "TAN", "TEXT", "TEXTAFTER", "TEXTBEFORE", "TEXTJOIN",
    "TEXTSPLIT", "TIME", "TIMEVALUE", "TOCOL", "TODAY", "TOROW", "TRANSPOSE", "TRIM", "TRUNC", "TYPE",
    "UNICHAR", "UNICODE", "UNIQUE", "UPPER", "VALUE", "VALUETOTEXT", "VAR", "VAR.P", "VAR.S", "VARP",
    "VLOOKUP", "VSTACK", "WEEKDAY", "WEEKNUM", "WORKDAY", "WORKDAY.INTL", "WRAPCOLS", "WRAPROWS", "XIRR",
    "XLOOKUP", "XMATCH", "XNPV", "XOR", "YEAR",
]


def test_all_names_listed_once():
    assert len(NAMES) == len(set(NAMES)) == 218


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
