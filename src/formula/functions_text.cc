// Text worksheet functions that measure, cut, re-case, clean, repeat, compare and join text.
// Characters are Unicode scalar values; no built text may pass the cell text limit, and nothing is
// allocated before that limit is known to hold.
#include "formula/functions_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formula/args.h"
#include "formula/chars.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/text_args.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

constexpr std::size_t width_of(char32_t c) { return c < 0x80 ? 1 : 2; }

// ---- length

Value len_function(const FunctionCall& call) {
    check_count(call, 1, 1, "LEN requires 1 argument");
    return Value(static_cast<std::int64_t>(char_count(text_arg(call, 0))));
}

Value lenb_function(const FunctionCall& call) {
    check_count(call, 1, 1, "LENB requires 1 argument");
    return Value(static_cast<std::int64_t>(b_width(text_arg(call, 0))));
}

// ---- extraction by characters

std::uint64_t optional_count(const FunctionCall& call) { return call.args.size() == 2 ? count_arg(call, 1) : 1; }

Value left_function(const FunctionCall& call) {
    check_count(call, 1, 2, "LEFT requires 1 or 2 arguments");
    std::string text = text_arg(call, 0);
    text.resize(char_offset(text, optional_count(call)));
    return text_result(std::move(text));
}

Value right_function(const FunctionCall& call) {
    check_count(call, 1, 2, "RIGHT requires 1 or 2 arguments");
    std::string text = text_arg(call, 0);
    const std::uint64_t count = optional_count(call);
    const std::size_t length = char_count(text);
    if (count >= length) return text_result(std::move(text));
    return text_result(text.substr(char_offset(text, length - count)));
}

Value mid_function(const FunctionCall& call) {
    check_count(call, 3, 3, "MID requires 3 arguments");
    const std::string text = text_arg(call, 0);
    const std::uint64_t start = start_arg(call, 1);
    const std::uint64_t count = count_arg(call, 2);
    const std::size_t begin = char_offset(text, start - 1);
    const std::string_view rest = std::string_view(text).substr(begin);
    return text_result(std::string(rest.substr(0, char_offset(rest, count))));
}

// ---- extraction by byte widths

Value leftb_function(const FunctionCall& call) {
    check_count(call, 1, 2, "LEFTB requires 1 or 2 arguments");
    std::string text = text_arg(call, 0);
    const std::uint64_t bytes = optional_count(call);
    std::uint64_t width = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint64_t w = width_of(next_code_point(text, i));
        if (width + w > bytes) break;
        width += w;
        end = i;
    }
    text.resize(end);
    return text_result(std::move(text));
}

Value rightb_function(const FunctionCall& call) {
    check_count(call, 1, 2, "RIGHTB requires 1 or 2 arguments");
    const std::string text = text_arg(call, 0);
    const std::uint64_t bytes = optional_count(call);
    std::vector<std::size_t> starts;
    std::vector<std::uint8_t> widths;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        widths.push_back(static_cast<std::uint8_t>(width_of(next_code_point(text, i))));
    }
    std::size_t begin = text.size();
    std::uint64_t width = 0;
    for (std::size_t k = starts.size(); k-- > 0;) {
        if (width + widths[k] > bytes) break;
        width += widths[k];
        begin = starts[k];
    }
    return text_result(text.substr(begin));
}

Value midb_function(const FunctionCall& call) {
    check_count(call, 3, 3, "MIDB requires 3 arguments");
    const std::string text = text_arg(call, 0);
    const std::uint64_t start = start_arg(call, 1);
    const std::uint64_t bytes = count_arg(call, 2);
    const std::uint64_t skip = start - 1;
    std::uint64_t offset = 0;
    std::uint64_t width = 0;
    std::size_t begin = text.size();
    std::size_t end = text.size();
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const std::uint64_t w = width_of(next_code_point(text, i));
        if (offset >= skip) {
            if (begin == text.size()) begin = at;
            if (width + w > bytes) {
                end = at;
                break;
            }
            width += w;
        }
        offset += w;
    }
    return text_result(text.substr(begin, end - begin));
}

// ---- case and cleaning

Value lower_function(const FunctionCall& call) {
    check_count(call, 1, 1, "LOWER requires 1 argument");
    return text_result(to_lower(text_arg(call, 0)));
}

Value upper_function(const FunctionCall& call) {
    check_count(call, 1, 1, "UPPER requires 1 argument");
    return text_result(to_upper(text_arg(call, 0)));
}

std::string proper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool word_start = true;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        append_code_point(out, word_start ? first_upper(c) : first_lower(c));
        // Any character that is not a letter, a digit included, starts a word: 76BudGet is 76Budget.
        word_start = !is_letter(c);
    }
    return out;
}

Value proper_function(const FunctionCall& call) {
    check_count(call, 1, 1, "PROPER requires 1 argument");
    return text_result(proper_case(text_arg(call, 0)));
}

std::string trimmed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (is_white_space(next_code_point(text, i))) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out.append(text.substr(at, i - at));
    }
    return out;
}

Value trim_function(const FunctionCall& call) {
    check_count(call, 1, 1, "TRIM requires 1 argument");
    return text_result(trimmed(text_arg(call, 0)));
}

// ---- repetition and comparison

Value rept_function(const FunctionCall& call) {
    check_count(call, 2, 2, "REPT requires 2 arguments");
    const std::string text = text_arg(call, 0);
    const auto count = truncate_to<std::int64_t>(text_number_arg(call, 1));
    if (count < 0) return Value(ErrorKind::Value);
    if (count == 0 || text.empty()) return Value(std::string());
    const std::size_t length = char_count(text);
    // Refused before anything is allocated: the limit bounds the product.
    if (static_cast<std::uint64_t>(count) > kMaxTextLength / length) return Value(ErrorKind::Value);
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) out += text;
    return Value(std::move(out));
}

Value exact_function(const FunctionCall& call) {
    check_count(call, 2, 2, "EXACT requires 2 arguments");
    const std::string a = text_arg(call, 0);
    return Value(a == text_arg(call, 1));
}

// ---- characters and code points

Value text_of(char32_t c) {
    std::string out;
    append_code_point(out, c);
    return Value(std::move(out));
}

// CHAR and CODE speak the Windows code page of Excel on Windows (Windows-1252: 128 is the euro sign);
// UNICHAR and UNICODE speak code points.
Value char_function(const FunctionCall& call) {
    check_count(call, 1, 1, "CHAR requires 1 argument");
    const auto code = truncate_to<std::int64_t>(text_number_arg(call, 0));
    if (code < 1 || code > 255) return Value(ErrorKind::Value);
    return text_of(windows_1252_char(static_cast<std::uint8_t>(code)));
}

Value unichar_function(const FunctionCall& call) {
    check_count(call, 1, 1, "UNICHAR requires 1 argument");
    const auto code = truncate_to<std::int64_t>(text_number_arg(call, 0));
    if (code < 1 || code > 0x10FFFF) return Value(ErrorKind::Value);
    if (code >= 0xD800 && code <= 0xDFFF) return Value(ErrorKind::NA);  // half of a surrogate pair
    return text_of(static_cast<char32_t>(code));
}

// The first character of the argument, or #VALUE! for the empty text.
char32_t first_char_arg(const FunctionCall& call) {
    const std::string text = text_arg(call, 0);
    if (text.empty()) throw ErrorValueAnswer{ErrorKind::Value};
    std::size_t i = 0;
    return next_code_point(text, i);
}

Value code_function(const FunctionCall& call) {
    check_count(call, 1, 1, "CODE requires 1 argument");
    return Value(static_cast<std::int64_t>(windows_1252_code(first_char_arg(call))));
}

Value unicode_function(const FunctionCall& call) {
    check_count(call, 1, 1, "UNICODE requires 1 argument");
    return Value(static_cast<std::int64_t>(first_char_arg(call)));
}

// The plain full-width katakana that ASC narrows, in the order of their half-width forms from U+FF71.
constexpr std::u32string_view kWideKatakana = U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";

char32_t narrowed(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 65248;
    if (c == 0x3000) return U' ';
    const std::size_t k = kWideKatakana.find(c);
    return k == std::u32string_view::npos ? c : static_cast<char32_t>(0xFF71 + k);
}

char32_t widened(char32_t c) {
    if (c >= 0x21 && c <= 0x7E) return c + 65248;
    if (c == U' ') return 0x3000;
    return c;
}

std::string mapped_chars(std::string_view text, char32_t (*map)(char32_t)) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = next_code_point(text, i);
        const char32_t m = map(c);
        // Unmapped characters are copied as they stand, invalid bytes included.
        if (m == c) {
            out.append(text.substr(at, i - at));
        } else {
            append_code_point(out, m);
        }
    }
    return out;
}

Value asc_function(const FunctionCall& call) {
    check_count(call, 1, 1, "ASC requires 1 argument");
    return text_result(mapped_chars(text_arg(call, 0), narrowed));
}

Value jis_function(const FunctionCall& call) {
    check_count(call, 1, 1, "JIS requires 1 argument");
    return text_result(mapped_chars(text_arg(call, 0), widened));
}

// ---- joining

// Calls each(value) with every value of a joining function's argument: the cells of a reference (a range,
// or one that OFFSET, INDIRECT or INDEX builds) row by row, read where they stand without copying, and the
// elements of an array, one held in a cell included. The cap on a range is checked even when its cells
// are no longer needed (cells_needed false), so that a later argument fails as it would have.
template <typename Each>
void for_each_arg_value(const FormulaExpr& expr, const CellMap& cells, bool cells_needed, Each&& each) {
    const std::optional<ArgReference> reference = reference_arg(expr, cells);
    if (!reference) {
        for_each_item(eval_formula_expr(expr, cells), each);
        return;
    }
    if (const auto* error = std::get_if<ErrorKind>(&*reference)) {
        each(Value(*error));
        return;
    }
    const CellRect& rect = std::get<CellRect>(*reference);
    checked_cell_count(rect);
    if (!cells_needed) return;
    const Value blank;
    for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
        for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
            const auto it = cells.find(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
            for_each_item(it == cells.end() ? blank : it->second.value, each);
        }
    }
}

// Joins the texts of the values of TEXTJOIN's and CONCAT's arguments, the delimiters taken in turn and
// over again from the first. Once the result is over the limit, only the range checks remain to run.
class Joiner {
public:
    Joiner(std::vector<std::string> delimiters, bool ignore_empty)
        : delimiters_(std::move(delimiters)), ignore_empty_(ignore_empty) {}

    void add_arg(const FormulaExpr& expr, const CellMap& cells) {
        for_each_arg_value(expr, cells, !out_.overflowed(), [this](const Value& value) { add(value); });
    }

    Value result() && { return std::move(out_).result(); }

private:
    void add(const Value& value) {
        answer_if_error(value);
        if (out_.overflowed()) return;
        piece_.clear();
        append_formula_value_text(piece_, value);
        if (ignore_empty_ && piece_.empty()) return;
        if (joined_ > 0 && !delimiters_.empty()) out_.append(delimiters_[(joined_ - 1) % delimiters_.size()]);
        ++joined_;
        out_.append(piece_);
    }

    std::vector<std::string> delimiters_;
    bool ignore_empty_;
    std::size_t joined_ = 0;
    std::string piece_;
    BoundedText out_;
};

// CONCAT joins the cells of ranges and the elements of arrays; CONCATENATE, which Excel applies element
// by element instead, takes each argument as one text.
Value concat_function(const FunctionCall& call) {
    if (call.name == "CONCATENATE") {
        BoundedText out;
        for (std::size_t i = 0; i < call.args.size(); ++i) out.append(text_arg(call, i));
        return std::move(out).result();
    }
    Joiner joiner({}, false);
    for (const FormulaExpr& arg : call.args) joiner.add_arg(arg, call.cells);
    return std::move(joiner).result();
}

[[gnu::noinline]] Value join_args(const FunctionCall& call) {
    std::vector<std::string> delimiters;
    for_each_arg_value(call.args[0], call.cells, true, [&](const Value& value) {
        answer_if_error(value);
        delimiters.push_back(formula_value_to_text(value));
    });
    Joiner joiner(std::move(delimiters), flag_arg(call, 1));
    for (std::size_t i = 2; i < call.args.size(); ++i) joiner.add_arg(call.args[i], call.cells);
    return std::move(joiner).result();
}

Value textjoin_function(const FunctionCall& call) {
    check_count(call, 3, kAnyCount, "TEXTJOIN requires at least 3 arguments");
    return join_args(call);
}

constexpr FunctionEntry kTextFunctions[] = {
    {"LEN", len_function},       {"LENB", lenb_function},       {"LEFT", left_function},
    {"LEFTB", leftb_function},   {"RIGHT", right_function},     {"RIGHTB", rightb_function},
    {"MID", mid_function},       {"MIDB", midb_function},       {"LOWER", lower_function},
    {"UPPER", upper_function},   {"PROPER", proper_function},   {"TRIM", trim_function},
    {"REPT", rept_function},     {"EXACT", exact_function},     {"CHAR", char_function},
    {"UNICHAR", unichar_function},  {"CODE", code_function},       {"UNICODE", unicode_function},
    {"ASC", asc_function},       {"JIS", jis_function},         {"CONCAT", concat_function},
    {"CONCATENATE", concat_function}, {"TEXTJOIN", textjoin_function},
};

}  // namespace

std::span<const FunctionEntry> text_functions() { return kTextFunctions; }

}  // namespace vantrel
