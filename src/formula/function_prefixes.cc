// The stored-prefix table of the newer worksheet functions and the two rewrites of formula text over it.
// Must never change a byte of a string literal, a quoted sheet name or a bracketed part of a formula.
#include "formula/function_prefixes.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "formula/formula_scan.h"
#include "types/ascii.h"

namespace vantrel {
namespace {

// The prefix of most newer functions; kWorksheet begins with it, so any name carrying kWorksheet
// also starts with kFuture, which is why the strip loop tries kWorksheet first.
constexpr std::string_view kFuture = "_xlfn.";
constexpr std::string_view kWorksheet = "_xlfn._xlws.";
// The stored prefix of a LET or LAMBDA parameter; add_function_prefixes puts it on declared names
// and their uses, and parameter_name takes it off before names are compared.
constexpr std::string_view kParameter = "_xlpm.";

// name is upper-case and is the lookup key; prefix is always kFuture or kWorksheet.
struct PrefixedFunction {
    std::string_view name;
    std::string_view prefix;
};

// Sorted by name: the functions of our library that Excel added after the 2007 file format.
constexpr std::array kPrefixedFunctions = {
    PrefixedFunction{"AGGREGATE", kFuture},       PrefixedFunction{"BETA.DIST", kFuture},
    PrefixedFunction{"BETA.INV", kFuture},        PrefixedFunction{"BINOM.DIST", kFuture},
    PrefixedFunction{"BINOM.INV", kFuture},       PrefixedFunction{"BYCOL", kFuture},
    PrefixedFunction{"BYROW", kFuture},           PrefixedFunction{"CEILING.MATH", kFuture},
    PrefixedFunction{"CHISQ.DIST", kFuture},      PrefixedFunction{"CHISQ.DIST.RT", kFuture},
    PrefixedFunction{"CHISQ.INV", kFuture},       PrefixedFunction{"CHISQ.INV.RT", kFuture},
    PrefixedFunction{"CHOOSECOLS", kFuture},      PrefixedFunction{"CHOOSEROWS", kFuture},
    PrefixedFunction{"CONCAT", kFuture},          PrefixedFunction{"COVARIANCE.P", kFuture},
    PrefixedFunction{"COVARIANCE.S", kFuture},    PrefixedFunction{"DAYS", kFuture},
    PrefixedFunction{"DROP", kFuture},            PrefixedFunction{"F.DIST", kFuture},
    PrefixedFunction{"F.DIST.RT", kFuture},       PrefixedFunction{"F.INV", kFuture},
    PrefixedFunction{"F.INV.RT", kFuture},        PrefixedFunction{"FILTER", kWorksheet},
    PrefixedFunction{"FLOOR.MATH", kFuture},      PrefixedFunction{"FORMULATEXT", kFuture},
    PrefixedFunction{"GAMMA.DIST", kFuture},      PrefixedFunction{"GAMMA.INV", kFuture},
    PrefixedFunction{"HSTACK", kFuture},          PrefixedFunction{"IFNA", kFuture},
    PrefixedFunction{"IFS", kFuture},
    PrefixedFunction{"ISOWEEKNUM", kFuture},      PrefixedFunction{"LAMBDA", kFuture},
    PrefixedFunction{"LET", kFuture},             PrefixedFunction{"LOGNORM.DIST", kFuture},
    PrefixedFunction{"LOGNORM.INV", kFuture},     PrefixedFunction{"MAP", kFuture},
    PrefixedFunction{"MAXIFS", kFuture},          PrefixedFunction{"MINIFS", kFuture},
    PrefixedFunction{"MODE.MULT", kFuture},       PrefixedFunction{"MODE.SNGL", kFuture},
    PrefixedFunction{"NETWORKDAYS.INTL", kFuture}, PrefixedFunction{"NORM.DIST", kFuture},
    PrefixedFunction{"NORM.INV", kFuture},        PrefixedFunction{"NORM.S.DIST", kFuture},
    PrefixedFunction{"NORM.S.INV", kFuture},      PrefixedFunction{"NUMBERVALUE", kFuture},
    PrefixedFunction{"PERCENTILE.EXC", kFuture},  PrefixedFunction{"PERCENTILE.INC", kFuture},
    PrefixedFunction{"PERCENTRANK.INC", kFuture}, PrefixedFunction{"POISSON.DIST", kFuture},
    PrefixedFunction{"QUARTILE.EXC", kFuture},    PrefixedFunction{"QUARTILE.INC", kFuture},
    PrefixedFunction{"RANDARRAY", kFuture},       PrefixedFunction{"REDUCE", kFuture},
    PrefixedFunction{"SCAN", kFuture},            PrefixedFunction{"SEQUENCE", kFuture},
    PrefixedFunction{"SORT", kWorksheet},         PrefixedFunction{"SORTBY", kFuture},
    PrefixedFunction{"STDEV.P", kFuture},         PrefixedFunction{"STDEV.S", kFuture},
    PrefixedFunction{"SWITCH", kFuture},          PrefixedFunction{"T.DIST", kFuture},
    PrefixedFunction{"T.DIST.2T", kFuture},       PrefixedFunction{"T.DIST.RT", kFuture},
    PrefixedFunction{"T.INV", kFuture},           PrefixedFunction{"T.INV.2T", kFuture},
    PrefixedFunction{"TAKE", kFuture},            PrefixedFunction{"TEXTAFTER", kFuture},
    PrefixedFunction{"TEXTBEFORE", kFuture},      PrefixedFunction{"TEXTJOIN", kFuture},
    PrefixedFunction{"TEXTSPLIT", kFuture},       PrefixedFunction{"TOCOL", kFuture},
    PrefixedFunction{"TOROW", kFuture},           PrefixedFunction{"UNICHAR", kFuture},
    PrefixedFunction{"UNICODE", kFuture},         PrefixedFunction{"UNIQUE", kFuture},
    PrefixedFunction{"VALUETOTEXT", kFuture},     PrefixedFunction{"VAR.P", kFuture},
    PrefixedFunction{"VAR.S", kFuture},           PrefixedFunction{"VSTACK", kFuture},
    PrefixedFunction{"WORKDAY.INTL", kFuture},    PrefixedFunction{"WRAPCOLS", kFuture},
    PrefixedFunction{"WRAPROWS", kFuture},        PrefixedFunction{"XLOOKUP", kFuture},
    PrefixedFunction{"XMATCH", kFuture},          PrefixedFunction{"XOR", kFuture},
};
// The binary search in stored_function_prefix relies on this order, so an entry added out of place
// stops the build instead of making lookups miss.
static_assert(std::is_sorted(kPrefixedFunctions.begin(), kPrefixedFunctions.end(),
                             [](const PrefixedFunction& a, const PrefixedFunction& b) { return a.name < b.name; }));

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Letters, digits, "_" and "." make one token, so "_xlfn.NORM.S.DIST" is read whole, as are cell
// references like "A1" and numbers like "1.5".
bool is_name_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

// Case-insensitive, so "_XLFN." matches too; false when the text is shorter than the prefix.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// Blanks between a name and "(" are allowed, so "SUM (" is still a call; anything else after the
// name means it is not one.
bool followed_by_call(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    return pos < text.size() && text[pos] == '(';
}

// Walks the formula, copying everything but the names of calls, which `name_text` rewrites.
template <typename NameText>
std::string rewrite_call_names(std::string_view formula, NameText&& name_text) {
    std::string out;
    out.reserve(formula.size() + 16);
    std::size_t pos = 0;
    while (pos < formula.size()) {
        const char c = formula[pos];
        // Every branch below leaves end past pos, so each pass moves forward and the walk ends.
        std::size_t end = pos + 1;
        // String literals and quoted sheet names are copied whole, so a function name inside them
        // is never rewritten.
        if (c == '"' || c == '\'') {
            end = quoted_end(formula, pos);
        } else if (c == '[') {
            // A bracket that never closes takes the rest of the formula with it, copied unchanged.
            end = bracket_end(formula, pos).value_or(formula.size());
        } else if (is_name_char(c)) {
            while (end < formula.size() && is_name_char(formula[end])) ++end;
            // A token starting with a digit (a number like "1.5") or right after "$" (the column
            // of "$A1") is not a name, even when "(" follows.
            const bool starts_name = (is_ascii_letter(c) || c == '_') && (pos == 0 || formula[pos - 1] != '$');
            if (starts_name && followed_by_call(formula, end)) {
                out += name_text(formula.substr(pos, end - pos));
                pos = end;
                continue;
            }
        }
        // A non-call token such as "A1" or "TRUE" goes out as written; any other character goes
        // out one byte at a time.
        out.append(formula.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

}  // namespace

// The name must already be upper-case, as the table compares bytes: "FILTER" gives kWorksheet,
// while "SUM" lands on "SWITCH", which differs, so it gives none.
std::optional<std::string_view> stored_function_prefix(std::string_view upper_name) {
    const auto found = std::lower_bound(kPrefixedFunctions.begin(), kPrefixedFunctions.end(), upper_name,
                                        [](const PrefixedFunction& entry, std::string_view name) { return entry.name < name; });
    if (found == kPrefixedFunctions.end() || found->name != upper_name) return std::nullopt;
    return found->prefix;
}

std::string strip_function_prefixes(std::string_view formula) {
    return rewrite_call_names(formula, [](std::string_view name) -> std::string {
        // The first prefix the name starts with decides: "_xlfn._xlws.FILTER" is tested against
        // kWorksheet only, never left as "_xlws.FILTER" by taking kFuture off.
        for (const std::string_view prefix : {kWorksheet, kFuture}) {
            if (!starts_with_ignoring_case(name, prefix)) continue;
            const std::string_view bare = name.substr(prefix.size());
            // Stripped only when the table gives exactly this prefix, keeping the written case of
            // the rest: "_xlfn.concat" becomes "concat", but "_xlfn.FILTER" (FILTER wants
            // kWorksheet) and "_xlfn.SUM" stay whole.
            if (stored_function_prefix(ascii_uppered(bare)) == prefix) return std::string(bare);
            return std::string(name);
        }
        return std::string(name);
    });
}

namespace {

std::string function_name_text(std::string_view name) {
    // A name already starting with "_" is taken as prefixed and left alone, so a prefix is never
    // added twice.
    if (name.starts_with('_')) return std::string(name);
    std::string upper = ascii_uppered(name);
    const auto prefix = stored_function_prefix(upper);
    if (!prefix) return std::string(name);
    // Only table names are upper-cased: "concat" becomes "_xlfn.CONCAT", while "sum" keeps its
    // case.
    return std::string(*prefix) + upper;
}

// The name a parameter token stands for: upper-case, without its stored prefix.
std::string parameter_name(std::string_view token) {
    // "_xlpm.x" and "x" both give "X", so either spelling of a parameter finds it in scope.
    if (starts_with_ignoring_case(token, kParameter)) token.remove_prefix(kParameter.size());
    return ascii_uppered(token);
}

std::string parameter_text(std::string_view token) {
    // Keeps the token's case and adds the prefix only once: "x" gives "_xlpm.x", "_xlpm.x" stays.
    if (starts_with_ignoring_case(token, kParameter)) return std::string(token);
    return std::string(kParameter).append(token);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t next_non_blank(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos;
}

// One open parenthesis of the walk. Those of LET and LAMBDA declare names, which stay in scope up to
// their closing parenthesis: a LET's at its even arguments, a LAMBDA's at every argument but the body.
struct OpenParen {
    // Let or Lambda only when the "(" came right after a LET or LAMBDA name, blanks aside.
    enum class Kind { Other, Let, Lambda } kind = Kind::Other;
    std::size_t arg = 0;
    // On its ")" the names are cut back to this count, so names declared inside go out of scope
    // there.
    std::size_t names_before = 0;  // the names in scope when it opened
};

}  // namespace

std::string add_function_prefixes(std::string_view formula) {
    std::string out;
    out.reserve(formula.size() + 16);
    std::vector<OpenParen> open;
    std::vector<std::string> names;  // the parameters in scope, upper-case
    // Set when a LET or LAMBDA name is followed by "(", and cleared by the next non-blank
    // character, which is that "(".
    OpenParen::Kind called = OpenParen::Kind::Other;  // of the call whose name came last
    bool arg_start = false;                            // only blanks since an argument began
    std::size_t pos = 0;
    while (pos < formula.size()) {
        const char c = formula[pos];
        std::size_t end = pos + 1;
        // Blanks leave called and arg_start untouched, so "LET (" still opens a LET and "( x"
        // still starts an argument.
        if (is_blank(c)) {
            out += c;
            pos = end;
            continue;
        }
        const bool at_arg_start = arg_start;
        arg_start = false;
        const OpenParen::Kind kind = std::exchange(called, OpenParen::Kind::Other);
        if (c == '"' || c == '\'') {
            end = quoted_end(formula, pos);
        } else if (c == '[') {
            end = bracket_end(formula, pos).value_or(formula.size());
        } else if (c == '(') {
            open.push_back(OpenParen{kind, 0, names.size()});
            arg_start = true;
        } else if (c == ',') {
            // A comma outside every parenthesis counts no argument but still starts one.
            if (!open.empty()) ++open.back().arg;
            arg_start = true;
        } else if (c == ')') {
            // A ")" with no matching "(" changes no scope and is copied as is.
            if (!open.empty()) {
                names.resize(open.back().names_before);
                open.pop_back();
            }
        } else if (is_name_char(c)) {
            while (end < formula.size() && is_name_char(formula[end])) ++end;
            const std::string_view token = formula.substr(pos, end - pos);
            // Neither a sheet name before "!" nor a reference after one, nor a "$" column.
            const bool starts_name = (is_ascii_letter(c) || c == '_') &&
                                     (pos == 0 || (formula[pos - 1] != '$' && formula[pos - 1] != '!')) &&
                                     (end == formula.size() || formula[end] != '!');
            pos = end;
            if (!starts_name) {
                out.append(token);
                continue;
            }
            const std::size_t after = next_non_blank(formula, end);
            const char next = after < formula.size() ? formula[after] : '\0';
            const std::string name = parameter_name(token);
            const bool in_scope = std::find(names.begin(), names.end(), name) != names.end();
            const OpenParen* around = open.empty() ? nullptr : &open.back();
            // A name declares only when it stands alone at an argument's start with a comma after
            // it: in "LET(x, 1, x+1)" the first x declares (argument 0), while the x of "x+1" is
            // followed by "+" and is a use; a LAMBDA body ends with ")" and never declares.
            const bool declares = at_arg_start && next == ',' && around != nullptr &&
                                  (around->kind == OpenParen::Kind::Lambda ||
                                   (around->kind == OpenParen::Kind::Let && around->arg % 2 == 0));
            if (declares) {
                names.push_back(name);
                out += parameter_text(token);
            } else if (in_scope) {
                out += parameter_text(token);  // a use, or a call of a LAMBDA that LET named
            } else if (next == '(') {
                out += function_name_text(token);
                // Only kFuture is taken off, in any case, so "LET", "let" and "_xlfn.LET" all make
                // the next "(" open a scope.
                const std::string bare = ascii_uppered(starts_with_ignoring_case(token, kFuture) ? token.substr(kFuture.size()) : token);
                if (bare == "LET") called = OpenParen::Kind::Let;
                if (bare == "LAMBDA") called = OpenParen::Kind::Lambda;
            } else {
                // Defined names, references and constants that are neither parameters nor calls
                // stay as written.
                out.append(token);
            }
            continue;
        }
        // Quoted and bracketed runs and every other character are copied byte for byte.
        out.append(formula.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

}  // namespace vantrel
