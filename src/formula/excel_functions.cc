// Excel's worksheet function names and the check of a formula's calls against them.
// The list only grows with Excel's; it must stay sorted byte-wise, as the binary search needs.
#include "formula/excel_functions.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formula/dispatch.h"

namespace vantrel {
namespace {

// Excel's worksheet functions by their upper-case names as typed (files store the newer ones behind
// _xlfn.), the compatibility ones, the cube, web and add-in ones included.
constexpr std::array<std::string_view, 522> kExcelFunctions = {
    "ABS", "ACCRINT", "ACCRINTM", "ACOS", "ACOSH", "ACOT", "ACOTH", "ADDRESS", "AGGREGATE", "AMORDEGRC",
    "AMORLINC", "AND", "ARABIC", "AREAS", "ARRAYTOTEXT", "ASC", "ASIN", "ASINH", "ATAN", "ATAN2", "ATANH",
    "AVEDEV", "AVERAGE", "AVERAGEA", "AVERAGEIF", "AVERAGEIFS", "BAHTTEXT", "BASE", "BESSELI", "BESSELJ",
    "BESSELK", "BESSELY", "BETA.DIST", "BETA.INV", "BETADIST", "BETAINV", "BIN2DEC", "BIN2HEX", "BIN2OCT",
    "BINOM.DIST", "BINOM.DIST.RANGE", "BINOM.INV", "BINOMDIST", "BITAND", "BITLSHIFT", "BITOR", "BITRSHIFT",
    "BITXOR", "BYCOL", "BYROW", "CALL", "CEILING", "CEILING.MATH", "CEILING.PRECISE", "CELL", "CHAR", "CHIDIST",
    "CHIINV", "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT", "CHISQ.TEST", "CHITEST", "CHOOSE",
    "CHOOSECOLS", "CHOOSEROWS", "CLEAN", "CODE", "COLUMN", "COLUMNS", "COMBIN", "COMBINA", "COMPLEX", "CONCAT",
    "CONCATENATE", "CONFIDENCE", "CONFIDENCE.NORM", "CONFIDENCE.T", "CONVERT", "CORREL", "COS", "COSH", "COT",
    "COTH", "COUNT", "COUNTA", "COUNTBLANK", "COUNTIF", "COUNTIFS", "COUPDAYBS", "COUPDAYS", "COUPDAYSNC",
    "COUPNCD", "COUPNUM", "COUPPCD", "COVAR", "COVARIANCE.P", "COVARIANCE.S", "CRITBINOM", "CSC", "CSCH",
    "CUBEKPIMEMBER", "CUBEMEMBER", "CUBEMEMBERPROPERTY", "CUBERANKEDMEMBER", "CUBESET", "CUBESETCOUNT",
    "CUBEVALUE", "CUMIPMT", "CUMPRINC", "DATE", "DATEDIF", "DATEVALUE", "DAVERAGE", "DAY", "DAYS", "DAYS360",
    "DB", "DBCS", "DCOUNT", "DCOUNTA", "DDB", "DEC2BIN", "DEC2HEX", "DEC2OCT", "DECIMAL", "DEGREES", "DELTA",
    "DETECTLANGUAGE", "DEVSQ", "DGET", "DISC", "DMAX", "DMIN", "DOLLAR", "DOLLARDE", "DOLLARFR", "DPRODUCT",
    "DROP", "DSTDEV", "DSTDEVP", "DSUM", "DURATION", "DVAR", "DVARP", "EDATE", "EFFECT", "ENCODEURL", "EOMONTH",
    "ERF", "ERF.PRECISE", "ERFC", "ERFC.PRECISE", "ERROR.TYPE", "EUROCONVERT", "EVEN", "EXACT", "EXP", "EXPAND",
    "EXPON.DIST", "EXPONDIST", "F.DIST", "F.DIST.RT", "F.INV", "F.INV.RT", "F.TEST", "FACT", "FACTDOUBLE",
    "FALSE", "FDIST", "FIELDVALUE", "FILTER", "FILTERXML", "FIND", "FINDB", "FINV", "FISHER", "FISHERINV",
    "FIXED", "FLOOR", "FLOOR.MATH", "FLOOR.PRECISE", "FORECAST", "FORECAST.ETS", "FORECAST.ETS.CONFINT",
    "FORECAST.ETS.SEASONALITY", "FORECAST.ETS.STAT", "FORECAST.LINEAR", "FORMULATEXT", "FREQUENCY", "FTEST",
    "FV", "FVSCHEDULE", "GAMMA", "GAMMA.DIST", "GAMMA.INV", "GAMMADIST", "GAMMAINV", "GAMMALN",
    "GAMMALN.PRECISE", "GAUSS", "GCD", "GEOMEAN", "GESTEP", "GETPIVOTDATA", "GROUPBY", "GROWTH", "HARMEAN",
    "HEX2BIN", "HEX2DEC", "HEX2OCT", "HLOOKUP", "HOUR", "HSTACK", "HYPERLINK", "HYPGEOM.DIST", "HYPGEOMDIST",
    "IF", "IFERROR", "IFNA", "IFS", "IMABS", "IMAGE", "IMAGINARY", "IMARGUMENT", "IMCONJUGATE", "IMCOS",
    "IMCOSH", "IMCOT", "IMCSC", "IMCSCH", "IMDIV", "IMEXP", "IMLN", "IMLOG10", "IMLOG2", "IMPOWER", "IMPRODUCT",
    "IMREAL", "IMSEC", "IMSECH", "IMSIN", "IMSINH", "IMSQRT", "IMSUB", "IMSUM", "IMTAN", "INDEX", "INDIRECT",
    "INFO", "INT", "INTERCEPT", "INTRATE", "IPMT", "IRR", "ISBLANK", "ISERR", "ISERROR", "ISEVEN", "ISFORMULA",
    "ISLOGICAL", "ISNA", "ISNONTEXT", "ISNUMBER", "ISO.CEILING", "ISODD", "ISOMITTED", "ISOWEEKNUM", "ISPMT",
    "ISREF", "ISTEXT", "JIS", "KURT", "LAMBDA", "LARGE", "LCM", "LEFT", "LEFTB", "LEN", "LENB", "LET", "LINEST",
    "LN", "LOG", "LOG10", "LOGEST", "LOGINV", "LOGNORM.DIST", "LOGNORM.INV", "LOGNORMDIST", "LOOKUP", "LOWER",
    "MAKEARRAY", "MAP", "MATCH", "MAX", "MAXA", "MAXIFS", "MDETERM", "MDURATION", "MEDIAN", "MID", "MIDB",
    "MIN", "MINA", "MINIFS", "MINUTE", "MINVERSE", "MIRR", "MMULT", "MOD", "MODE", "MODE.MULT", "MODE.SNGL",
    "MONTH", "MROUND", "MULTINOMIAL", "MUNIT", "N", "NA", "NEGBINOM.DIST", "NEGBINOMDIST", "NETWORKDAYS",
    "NETWORKDAYS.INTL", "NOMINAL", "NORM.DIST", "NORM.INV", "NORM.S.DIST", "NORM.S.INV", "NORMDIST", "NORMINV",
    "NORMSDIST", "NORMSINV", "NOT", "NOW", "NPER", "NPV", "NUMBERVALUE", "OCT2BIN", "OCT2DEC", "OCT2HEX", "ODD",
    "ODDFPRICE", "ODDFYIELD", "ODDLPRICE", "ODDLYIELD", "OFFSET", "OR", "PDURATION", "PEARSON", "PERCENTILE",
    "PERCENTILE.EXC", "PERCENTILE.INC", "PERCENTOF", "PERCENTRANK", "PERCENTRANK.EXC", "PERCENTRANK.INC",
    "PERMUT", "PERMUTATIONA", "PHI", "PHONETIC", "PI", "PIVOTBY", "PMT", "POISSON", "POISSON.DIST", "POWER",
    "PPMT", "PRICE", "PRICEDISC", "PRICEMAT", "PROB", "PRODUCT", "PROPER", "PV", "QUARTILE", "QUARTILE.EXC",
    "QUARTILE.INC", "QUOTIENT", "RADIANS", "RAND", "RANDARRAY", "RANDBETWEEN", "RANK", "RANK.AVG", "RANK.EQ",
    "RATE", "RECEIVED", "REDUCE", "REGEXEXTRACT", "REGEXREPLACE", "REGEXTEST", "REGISTER.ID", "REPLACE",
    "REPLACEB", "REPT", "RIGHT", "RIGHTB", "ROMAN", "ROUND", "ROUNDDOWN", "ROUNDUP", "ROW", "ROWS", "RRI",
    "RSQ", "RTD", "SCAN", "SEARCH", "SEARCHB", "SEC", "SECH", "SECOND", "SEQUENCE", "SERIESSUM", "SHEET",
    "SHEETS", "SIGN", "SIN", "SINH", "SKEW", "SKEW.P", "SLN", "SLOPE", "SMALL", "SORT", "SORTBY", "SQRT",
    "SQRTPI", "STANDARDIZE", "STDEV", "STDEV.P", "STDEV.S", "STDEVA", "STDEVP", "STDEVPA", "STEYX",
    "STOCKHISTORY", "SUBSTITUTE", "SUBTOTAL", "SUM", "SUMIF", "SUMIFS", "SUMPRODUCT", "SUMSQ", "SUMX2MY2",
    "SUMX2PY2", "SUMXMY2", "SWITCH", "SYD", "T", "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV", "T.INV.2T",
    "T.TEST", "TAKE", "TAN", "TANH", "TBILLEQ", "TBILLPRICE", "TBILLYIELD", "TDIST", "TEXT", "TEXTAFTER",
    "TEXTBEFORE", "TEXTJOIN", "TEXTSPLIT", "TIME", "TIMEVALUE", "TINV", "TOCOL", "TODAY", "TOROW", "TRANSLATE",
    "TRANSPOSE", "TREND", "TRIM", "TRIMMEAN", "TRIMRANGE", "TRUE", "TRUNC", "TTEST", "TYPE", "UNICHAR",
    "UNICODE", "UNIQUE", "UPPER", "VALUE", "VALUETOTEXT", "VAR", "VAR.P", "VAR.S", "VARA", "VARP", "VARPA",
    "VDB", "VLOOKUP", "VSTACK", "WEBSERVICE", "WEEKDAY", "WEEKNUM", "WEIBULL", "WEIBULL.DIST", "WORKDAY",
    "WORKDAY.INTL", "WRAPCOLS", "WRAPROWS", "XIRR", "XLOOKUP", "XMATCH", "XNPV", "XOR", "YEAR", "YEARFRAC",
    "YIELD", "YIELDDISC", "YIELDMAT", "Z.TEST", "ZTEST",
};
// Checked at compile time: std::string_view compares byte-wise, so a name added out of that order
// stops the build instead of making the std::lower_bound search below miss entries.
static_assert(std::is_sorted(kExcelFunctions.begin(), kExcelFunctions.end()));

// The names LET and LAMBDA bind in the formula: LET's every other argument before its last, LAMBDA's
// every argument before its body, where written as a bare name.
std::vector<std::string_view> bound_names(const FormulaExpr& tree) {
    // Names are views into the tree's own strings, and duplicates are kept; callers only search
    // this list.
    std::vector<std::string_view> names;
    // The callback always returns true, so every LET and LAMBDA in the tree is scanned, nested
    // ones included. A name bound anywhere counts for the whole formula.
    for_each_node(tree, [&](const FormulaExpr& node) {
        const auto* call = node.as<ExprCall>();
        // A call without arguments cannot be LET or LAMBDA with names. Bare names land here too,
        // since they are calls with no args.
        if (call == nullptr || call->args.empty()) return true;
        const bool let = call->name == "LET";
        if (!let && call->name != "LAMBDA") return true;
        // The last argument is skipped because it is the body. LET steps by 2 over name/value
        // pairs, LAMBDA by 1 over parameters. For LET(x, 1, y, 2, x+y) with 5 args, k takes 0 and
        // 2, giving x and y. For LAMBDA(a, b, a+b), k takes 0 and 1.
        for (std::size_t k = 0; k + 1 < call->args.size(); k += let ? 2 : 1) {
            // Only an argument that is itself a call without arguments counts as a name. Anything
            // else in a name slot, such as a number or a reference, is passed over.
            const auto* name = call->args[k].as<ExprCall>();
            if (name != nullptr && name->args.empty()) names.push_back(name->name);
        }
        return true;
    });
    return names;
}

// Returns the table's own view rather than the argument's, so the result points into static
// storage and outlives the caller's string.
std::optional<std::string_view> excel_function_entry(std::string_view upper_name) {
    // std::lower_bound gives the first entry not less than the name. The equality test below turns
    // that into an exact match.
    const auto found = std::lower_bound(kExcelFunctions.begin(), kExcelFunctions.end(), upper_name);
    if (found == kExcelFunctions.end() || *found != upper_name) return std::nullopt;
    return *found;
}

}  // namespace

// The upper-case requirement is the caller's: the table holds only upper-case names, so "sum" is
// not found.
bool is_excel_function(std::string_view upper_name) { return excel_function_entry(upper_name).has_value(); }

// With names null, the walk stops at the first unsupported function. Otherwise it runs over the
// whole tree to collect names.
std::optional<std::string_view> unsupported_function(const FormulaExpr& tree, std::vector<std::string_view>* names) {
    // Functions this engine implements; a call found there is never reported.
    const FunctionTable& built_in = worksheet_functions();
    // Many formulas have no candidate at all, and the second tree walk done by bound_names is then
    // never paid.
    std::optional<std::vector<std::string_view>> bound;  // gathered only once a candidate turns up
    // Captures bound by reference, so the first call fills it and later calls reuse the same list.
    const auto is_bound = [&](std::string_view name) {
        if (!bound) bound = bound_names(tree);
        return std::find(bound->begin(), bound->end(), name) != bound->end();
    };
    std::optional<std::string_view> first;
    for_each_node(tree, [&](const FormulaExpr& node) {
        const auto* call = node.as<ExprCall>();
        if (call == nullptr) return true;
        // Records each name once, by linear search, and never one that LET or LAMBDA binds.
        // Returning true keeps the walk going.
        const auto add_name = [&] {
            if (names != nullptr && std::find(names->begin(), names->end(), call->name) == names->end() &&
                !is_bound(call->name)) {
                names->push_back(call->name);
            }
            return true;
        };
        // Excel never calls a name written without parentheses, so it is only a possible workbook
        // name, never an unsupported function, even when it spells one.
        if (call->bare) return add_name();
        if (built_in.find(call->name) != nullptr) return true;
        // Reached only for calls the engine lacks. The entry decides whether this is Excel's
        // function or an unknown name.
        const std::optional<std::string_view> entry = excel_function_entry(call->name);
        // The internal range call ":" is no name and is skipped. Any other unknown call may be a
        // LAMBDA the workbook names, so it is collected.
        if (!entry) return call->name == kRangeCallName || add_name();
        // Only the first unsupported function in tree order is kept. A call of a bound name, as in
        // LET(f, LAMBDA(...), f(1)) shadowing a function, is none.
        if (first || is_bound(*entry)) return true;
        // Stores the static table's view, which is why the result stays valid for the whole
        // process, unlike the tree's strings.
        first = entry;
        // Returning false ends the walk once the answer is known and no names are wanted. With
        // names wanted, the walk continues past the first hit.
        return names != nullptr;
    });
    // nullopt when every called function is built in, unknown to Excel, or bound by LET or LAMBDA.
    return first;
}

}  // namespace vantrel
