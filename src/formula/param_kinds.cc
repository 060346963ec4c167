// The table of parameters that take ranges and arrays whole, sorted by name and searched by halves.
// A function missing from it takes one value everywhere; keep it in step with the families' handlers.
#include "formula/param_kinds.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vantrel {
namespace {

// Answers whether a given parameter position of a named function takes a range or array whole,
// using a constant table of these entries. takes_whole_range finds the entry by binary search on
// the name, then checks the odd and even flags before the bit mask, so a matching parity returns
// true even where the bit is clear. Every position from 31 on reads bit 31. The table must stay
// sorted by name for the search to work, which a static_assert checks at compile time, and any
// name missing from it yields false at every position.
struct WholeParams {
    std::string_view name;
    std::uint32_t params;       // bit i: parameter i; bit 31: every parameter from 31 on
    bool odd = false;           // ...and every parameter 1, 3, 5, ... (criteria ranges of SUMIFS, LET values)
    bool even = false;          // ...and every parameter 0, 2, 4, ... (criteria ranges of COUNTIFS)
};

// Every bit set, so every parameter is whole, including all those from 31 on.
constexpr std::uint32_t kAll = ~std::uint32_t{0};
// Clears bit 0 only: parameter 0 takes one value, and every later one, through bit 31's tail, is
// whole.
constexpr std::uint32_t kFromSecond = ~std::uint32_t{0b1};
// Clears bit 1 only: parameter 1 takes one value and all others are whole.
constexpr std::uint32_t kAllButSecond = ~std::uint32_t{0b10};

// Flags combine with the mask: SUMIFS has bit 0 plus odd, so parameters 0, 1, 3, 5 are whole,
// while 2 and 4 read clear bits and take one value.
constexpr WholeParams kTable[] = {
    {"AGGREGATE", 0b100},       {"AND", kAll},
    {"AVERAGE", kAll},          {"AVERAGEA", kAll},
    {"AVERAGEIF", 0b101},       {"AVERAGEIFS", 0b1, true},
    {"BYCOL", 0b1},             {"BYROW", 0b1},
    {"CELL", 0b10},             {"CHOOSECOLS", 0b1},
    {"CHOOSEROWS", 0b1},        {"COLUMN", 0b1},
    {"COLUMNS", 0b1},           {"CONCAT", kAll},
    {"CORREL", kAll},           {"COUNT", kAll},
    {"COUNTA", kAll},           {"COUNTBLANK", kAll},
    {"COUNTIF", 0b1},           {"COUNTIFS", 0, false, true},
    {"COVAR", kAll},            {"COVARIANCE.P", kAll},
    {"COVARIANCE.S", kAll},     {"DAVERAGE", 0b101},
    {"DCOUNT", 0b101},          {"DCOUNTA", 0b101},
    {"DGET", 0b101},            {"DMAX", 0b101},
    {"DMIN", 0b101},            {"DROP", 0b1},
    {"DSUM", 0b101},            {"EXPAND", 0b1},
    {"FILTER", 0b11},           {"FORMULATEXT", 0b1},
    {"GCD", kAll},              {"HLOOKUP", 0b10},
    {"HSTACK", kAll},           {"INDEX", 0b1},
    {"IRR", 0b1},               {"ISREF", 0b1},
    {"LARGE", 0b1},             {"LCM", kAll},
    {"LET", 0, true},           {"LOOKUP", 0b110},
    {"MAP", kAll},              {"MATCH", 0b10},
    {"MAX", kAll},              {"MAXA", kAll},
    {"MAXIFS", 0b1, true},      {"MEDIAN", kAll},
    {"MIN", kAll},              {"MINA", kAll},
    {"MINIFS", 0b1, true},      {"MIRR", 0b1},
    {"MODE", kAll},             {"MODE.MULT", kAll},
    {"MODE.SNGL", kAll},        {"NETWORKDAYS", 0b100},
    {"NETWORKDAYS.INTL", 0b1000}, {"NPV", kFromSecond},
    {"OFFSET", 0b1},            {"OR", kAll},
    {"PERCENTILE", 0b1},        {"PERCENTILE.EXC", 0b1},
    {"PERCENTILE.INC", 0b1},    {"PERCENTRANK", 0b1},
    {"PERCENTRANK.INC", 0b1},   {"PRODUCT", kAll},
    {"QUARTILE", 0b1},          {"QUARTILE.EXC", 0b1},
    {"QUARTILE.INC", 0b1},      {"RANK", 0b10},
    {"RANK.EQ", 0b10},          {"REDUCE", 0b10},
    {"ROW", 0b1},               {"ROWS", 0b1},
    {"SCAN", 0b10},             {"SMALL", 0b1},
    {"SORT", 0b1},              {"SORTBY", 0b1, true},
    {"STDEV", kAll},            {"STDEV.P", kAll},
    {"STDEV.S", kAll},          {"STDEVA", kAll},
    {"STDEVP", kAll},           {"STDEVPA", kAll},
    {"SUBTOTAL", kFromSecond},  {"SUM", kAll},
    {"SUMIF", 0b101},           {"SUMIFS", 0b1, true},
    {"SUMPRODUCT", kAll},       {"TAKE", 0b1},
    {"TEXTAFTER", 0b10},        {"TEXTBEFORE", 0b10},
    {"TEXTJOIN", kAllButSecond}, {"TEXTSPLIT", 0b110},
    {"TOCOL", 0b1},             {"TOROW", 0b1},
    {"TRANSPOSE", 0b1},         {"UNIQUE", 0b1},
    {"VAR", kAll},              {"VAR.P", kAll},
    {"VAR.S", kAll},            {"VARA", kAll},
    {"VARP", kAll},             {"VARPA", kAll},
    {"VLOOKUP", 0b10},          {"VSTACK", kAll},
    {"WORKDAY", 0b100},         {"WORKDAY.INTL", 0b1000},
    {"WRAPCOLS", 0b1},          {"WRAPROWS", 0b1},
    {"XIRR", 0b11},             {"XLOOKUP", 0b110},
    {"XMATCH", 0b10},           {"XNPV", 0b110},
    {"XOR", kAll},
};

// Orders by name alone and serves both the sort check and the search, so the two agree on one
// ordering.
constexpr bool by_name(const WholeParams& a, const WholeParams& b) { return a.name < b.name; }
static_assert(std::is_sorted(std::begin(kTable), std::end(kTable), by_name), "keep the table sorted by name");

}  // namespace

bool takes_whole_range(std::string_view name, std::size_t i) {
    // The probe carries only the name, and lower_bound returns the first entry whose name is not
    // less than it.
    const auto* found = std::lower_bound(std::begin(kTable), std::end(kTable), WholeParams{name, 0}, by_name);
    // When the name is absent, lower_bound lands on the next name or the end, so equality is
    // checked; the comparison is case-sensitive, so lower-case names never match.
    if (found == std::end(kTable) || found->name != name) return false;
    if ((found->odd && i % 2 == 1) || (found->even && i % 2 == 0)) return true;
    // Clamping i to 31 keeps the shift inside 32 bits: SUM's parameter 40 reads bit 31 of kAll and
    // gives true, while TEXTJOIN's parameter 1 reads a clear bit and gives false.
    return (found->params >> std::min<std::size_t>(i, 31) & 1) != 0;
}

}  // namespace vantrel
