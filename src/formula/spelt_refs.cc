// Reading references by their spelling: one walk over the bytes, skipping what can hold no reference.
// Must never fail, whatever the text: every form it does not know is passed over as plain text.
#include "formula/spelt_refs.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "formula/dispatch.h"
#include "formula/excel_functions.h"
#include "formula/formula_scan.h"
#include "records/cell_rect.h"
#include "types/a1.h"
#include "types/ascii.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters of a name, a number or a reference; a byte of a character beyond ASCII counts as a letter.
bool is_name_byte(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The corner a whole token spells within the grid: up to three letters and up to seven digits, each
// optionally after "$"; none for anything else (a name, a number). A column alone has row 0, a row alone
// column 0.
std::optional<RefCorner> spelt_corner(std::string_view token) {
    RefCorner corner;
    std::size_t i = 0;
    bool dollar = i < token.size() && token[i] == '$';
    if (dollar) ++i;
    const std::size_t letters = i;
    std::uint32_t col = 0;
    while (i < token.size() && is_letter(token[i]) && i - letters < 3) {
        col = col * 26 + static_cast<std::uint32_t>(ascii_upper(token[i]) - 'A' + 1);
        ++i;
    }
    if (i > letters) {
        corner.col = col;
        corner.col_abs = dollar;
        dollar = i < token.size() && token[i] == '$';
        if (dollar) ++i;
    }
    const std::size_t digits = i;
    std::uint32_t row = 0;
    while (i < token.size() && is_digit(token[i]) && i - digits < 7) row = row * 10 + static_cast<std::uint32_t>(token[i++] - '0');
    if (i != token.size()) return std::nullopt;
    if (i > digits) {
        corner.row = row;
        corner.row_abs = dollar;
        if (row == 0 || row > kMaxRows) return std::nullopt;
    } else if (dollar) {
        return std::nullopt;  // a "$" with nothing after it
    }
    if ((corner.col == 0 && corner.row == 0) || corner.col > kMaxCols) return std::nullopt;
    return corner;
}

// Past the array constant opened at `i`, whose texts may hold a "}".
std::size_t skip_array_constant(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') i = quoted_end(text, i) - 1;
        else if (text[i] == '}') return i + 1;
    }
    return text.size();
}

// Past the error literal opened at `i` ("#N/A", "#DIV/0!"); a lone "#" (a spill reference's) is one byte.
std::size_t skip_error_literal(std::string_view text, std::size_t i) {
    std::size_t end = i + 1;
    while (end < text.size() && (is_letter(text[end]) || is_digit(text[end]) || text[end] == '/' || text[end] == '_')) ++end;
    if (end > i + 1 && end < text.size() && (text[end] == '!' || text[end] == '?')) ++end;
    return end;
}

std::size_t name_end(std::string_view text, std::size_t i) {
    while (i < text.size() && is_name_byte(text[i])) ++i;
    return i;
}

// Past what a deleted sheet's "#REF!" prefix opened at `i` leaves ("#REF!A5", "#REF!$A$5:B7", "#REF!A:C"):
// the cells of a sheet that is gone, which no edit of another sheet moves. A "#REF!" before anything else
// is the error value alone.
std::size_t skip_deleted_sheet_ref(std::string_view text, std::size_t i) {
    std::size_t end = i + std::string_view("#REF!").size();
    const std::size_t first = name_end(text, end);
    if (first == end || (first < text.size() && (text[first] == '(' || text[first] == '['))) return end;
    end = first;
    if (end < text.size() && text[end] == ':') {
        const std::size_t second = name_end(text, end + 1);
        if (second > end + 1) end = second;
    }
    return end;
}

// A function's name, a sheet's or a table's: what stands before "(", "!" or "[" is no reference.
bool names_something(std::string_view text, std::size_t end) {
    return end < text.size() && (text[end] == '(' || text[end] == '!' || text[end] == '[');
}

// The sheet name a quoted prefix spells: its quotes dropped, doubled ones undone.
std::string unquoted(std::string_view quoted) {
    std::string name;
    for (std::size_t k = 1; k + 1 < quoted.size(); ++k) {
        name += quoted[k];
        if (quoted[k] == '\'') ++k;
    }
    return name;
}

// Whether a token that is no reference is a name: it starts as one (not as a number) and is no logical.
bool is_name(std::string_view token) {
    const char c = token.front();
    return (is_letter(c) || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) && token != "TRUE" &&
           token != "FALSE";
}

// The text literal INDIRECT is given when its first argument, from `at`, is one alone; none otherwise.
std::optional<std::string> literal_argument(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t end = quoted_end(text, at);
    std::size_t after = end;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (after >= text.size() || (text[after] != ')' && text[after] != ',')) return std::nullopt;
    std::string literal;
    for (std::size_t k = at + 1; k + 1 < end; ++k) {
        literal += text[k];
        if (text[k] == '"') ++k;
    }
    return literal;
}

class Scan {
public:
    // With reads, also what spelt_formula_reads gives beside the references.
    explicit Scan(std::string_view body, SpeltReads* reads = nullptr)
        : body_(body), reads_(reads), refs_(reads != nullptr ? reads->refs : out_.refs) {
        // Spans count characters; in ASCII text they are the bytes.
        bool ascii = true;
        for (const char c : body) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) return;
        chars_.reserve(body.size() + 1);
        std::size_t n = 0;
        for (const char c : body) {
            chars_.push_back(n);
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
        }
        chars_.push_back(n);
    }

    SpeltRefs run() {
        std::size_t i = 0;
        while (i < body_.size()) i = step(i);
        if (reads_ != nullptr) {
            std::erase_if(reads_->names, [&](const std::string& name) {
                return std::find(bound_.begin(), bound_.end(), name) != bound_.end();
            });
        }
        return std::move(out_);
    }

private:
    std::size_t at(std::size_t byte) const { return chars_.empty() ? byte : chars_[byte]; }

    TextSpan span(std::size_t from, std::size_t to) const { return {at(from), at(to)}; }

    // Reads what starts at `i`; answers where the next piece starts.
    std::size_t step(std::size_t i) {
        const char c = body_[i];
        if (reads_ != nullptr && !is_name_byte(c)) {
            if (c == '(' || c == ',' || c == ')') {
                group_mark(c);
                return i + 1;
            }
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') operand();
        }
        if (c == '"') return quoted_end(body_, i);
        if (c == '{') return skip_array_constant(body_, i);
        if (c == '#') {
            if (body_.substr(i, 5) == "#REF!") return skip_deleted_sheet_ref(body_, i);
            return skip_error_literal(body_, i);
        }
        if (c == '\'') {
            const std::size_t end = quoted_end(body_, i);
            if (end >= body_.size() || body_[end] != '!') return end;
            const std::string_view text = body_.substr(i, end - i);
            return after_prefix(SheetQualifier{std::string(text), unquoted(text), span(i, end)}, end + 1);
        }
        if (c == '[') {
            const std::size_t end = bracket_end(body_, i).value_or(body_.size());
            // Another book's sheet: "[1]Data!A1".
            const std::size_t sheet_end = name_end(body_, end);
            if (sheet_end > end && sheet_end < body_.size() && body_[sheet_end] == '!') return prefixed(i, sheet_end);
            return end;
        }
        if (!is_name_byte(c)) return i + 1;
        const std::size_t end = name_end(body_, i);
        if (end < body_.size() && body_[end] == '!') return prefixed(i, end);
        // A span of sheets: "Jan:Mar!A1".
        if (end < body_.size() && body_[end] == ':') {
            const std::size_t last = name_end(body_, end + 1);
            if (last > end + 1 && last < body_.size() && body_[last] == '!') return prefixed(i, last);
        }
        if (reads_ == nullptr) return reference(i, end, std::nullopt);
        return read_token(i, end);
    }

    // A token that no "!" follows, for reads: a call, a table, a reference, a name or a number.
    std::size_t read_token(std::size_t i, std::size_t end) {
        const std::string_view token = body_.substr(i, end - i);
        const char next = end < body_.size() ? body_[end] : '\0';
        // A call, as the parser reads one: spaces and tabs may stand before its "(".
        std::size_t open = end;
        while (open < body_.size() && (body_[open] == ' ' || body_[open] == '\t')) ++open;
        if (open < body_.size() && body_[open] == '(') {
            operand();
            called(token, open + 1);
            return open + 1;
        }
        if (next == '[') {
            operand();
            add_distinct(reads_->tables, fold_case(token));
            return end;
        }
        const std::size_t refs = refs_.size();
        const std::size_t after = reference(i, end, std::nullopt);
        if (refs_.size() == refs && is_name(ascii_uppered(token))) {
            named(fold_case(token));
        } else {
            operand();
        }
        return after;
    }

    static void add_distinct(std::vector<std::string>& list, std::string item) {
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
    }

    // A call of `name` whose arguments start at `args`: OFFSET and INDIRECT read cells they compute; a name
    // that is no function of Excel's calls a LAMBDA that a workbook may name. A name with a prefix a file
    // stores (_xlfn.) is a function.
    void called(std::string_view token, std::size_t args) {
        constexpr std::string_view kPrefix = "_XL";
        std::string name = ascii_uppered(token);
        for (const std::string_view stored : {std::string_view("_XLFN."), std::string_view("_XLWS.")}) {
            if (name.starts_with(stored)) {
                name.erase(0, stored.size());
                token.remove_prefix(stored.size());
            }
        }
        if (name == "INDIRECT") {
            if (std::optional<std::string> literal = literal_argument(body_, args)) {
                reads_->indirect_texts.push_back(std::move(*literal));
            } else {
                reads_->indirect_computed = true;
            }
        }
        reads_->offset = reads_->offset || name == "OFFSET";
        const Group::Kind kind = name == "LET" ? Group::kLet : name == "LAMBDA" ? Group::kLambda : Group::kOther;
        if (!name.starts_with(kPrefix) && worksheet_functions().find(name) == nullptr &&
            !is_excel_function(name)) {
            add_distinct(reads_->names, fold_case(token));
        }
        groups_.push_back(Group{kind, Group::kEmpty, {}, {}});
    }

    // A name used bare: a defined name, or one that LET or LAMBDA binds when it stands alone as one of
    // their names' arguments.
    void named(std::string name) {
        if (!groups_.empty()) {
            Group& group = groups_.back();
            group.state = group.state == Group::kEmpty ? Group::kLone : Group::kMore;
            if (group.kind != Group::kOther) group.lone = name;
        }
        add_distinct(reads_->names, std::move(name));
    }

    // Something other than a lone name stands in the current argument.
    void operand() {
        if (!groups_.empty()) groups_.back().state = Group::kMore;
    }

    // "(" opens a group, "," ends an argument, ")" the last one and its group.
    void group_mark(char c) {
        if (c == '(') {
            operand();
            groups_.push_back(Group{Group::kOther, Group::kEmpty, {}, {}});
            return;
        }
        if (groups_.empty()) return;
        Group& group = groups_.back();
        if (group.kind != Group::kOther) group.arguments.push_back(group.state == Group::kLone ? group.lone : std::string());
        group.state = Group::kEmpty;
        if (c == ',') return;
        // LET binds every other argument before its last, LAMBDA every argument before its last.
        const std::size_t count = group.arguments.size();
        for (std::size_t k = 0; k + 1 < count; k += group.kind == Group::kLet ? 2 : 1) {
            if (!group.arguments[k].empty()) bound_.push_back(std::move(group.arguments[k]));
        }
        groups_.pop_back();
    }

    // An open parenthesis: of LET, of LAMBDA or any other, with what its arguments so far were.
    struct Group {
        enum Kind : std::uint8_t { kOther, kLet, kLambda } kind = kOther;
        enum State : std::uint8_t { kEmpty, kLone, kMore } state = kEmpty;  // of the current argument
        std::string lone;                    // the name the current argument holds, when it is one alone
        std::vector<std::string> arguments;  // of LET and LAMBDA: each argument's lone name, or empty
    };

    // The bare prefix body_[from, to) and what follows its "!".
    std::size_t prefixed(std::size_t from, std::size_t to) {
        if (reads_ != nullptr) operand();
        const std::string_view text = body_.substr(from, to - from);
        return after_prefix(SheetQualifier{std::string(text), std::string(text), span(from, to)}, to + 1);
    }

    std::size_t after_prefix(SheetQualifier sheet, std::size_t i) {
        constexpr std::string_view kRefError = "#REF!";
        if (body_.substr(i, kRefError.size()) == kRefError) {
            const TextSpan whole{sheet.span.start, at(i + kRefError.size())};
            out_.ref_errors.push_back({std::move(sheet), whole});
            return i + kRefError.size();
        }
        if (i >= body_.size() || !is_name_byte(body_[i])) return i;
        const std::size_t end = name_end(body_, i);
        // Not a reference: a name of that sheet's own ("Data!Rate").
        if (reads_ != nullptr && !names_something(body_, end) && !spelt_corner(body_.substr(i, end - i))) {
            add_distinct(reads_->sheet_names, sheet.name);
        }
        return reference(i, end, std::move(sheet));
    }

    // The token body_[i, end) as a reference: a cell, or a range of two corners of one kind around ":"
    // ("A1:B2", "A:C", "$2:5"); a lone column or row ("A", "5") is a name or a number.
    std::size_t reference(std::size_t i, std::size_t end, std::optional<SheetQualifier> sheet) {
        const auto first = names_something(body_, end) ? std::nullopt : spelt_corner(body_.substr(i, end - i));
        if (!first) return end;
        if (end < body_.size() && body_[end] == ':') {
            const std::size_t second_end = name_end(body_, end + 1);
            const auto second =
                names_something(body_, second_end) ? std::nullopt : spelt_corner(body_.substr(end + 1, second_end - end - 1));
            if (second && (second->col == 0) == (first->col == 0) && (second->row == 0) == (first->row == 0)) {
                refs_.push_back(RangeFormulaRef{std::move(sheet), span(i, second_end), span(i, end),
                                                    span(end + 1, second_end), *first, *second});
                return second_end;
            }
        }
        if (first->col != 0 && first->row != 0) refs_.push_back(CellFormulaRef{std::move(sheet), span(i, end), *first});
        return end;
    }

    std::string_view body_;
    SpeltReads* reads_;
    SpeltRefs out_;
    std::vector<FormulaRef>& refs_;  // out_'s, or with reads theirs
    std::vector<std::size_t> chars_;  // character position of each byte, empty for ASCII text
    std::vector<Group> groups_;       // with reads, the open parentheses
    std::vector<std::string> bound_;  // with reads, the names LET and LAMBDA bind
};

}  // namespace

SpeltRefs spelt_formula_refs(std::string_view body) { return Scan(body).run(); }

void spelt_formula_reads(std::string_view body, SpeltReads& reads) {
    reads.refs.clear();
    reads.names.clear();
    reads.tables.clear();
    reads.sheet_names.clear();
    reads.indirect_texts.clear();
    reads.indirect_computed = false;
    reads.offset = false;
    Scan(body, &reads).run();
}

void append_spelt_corner(std::string& out, const RefCorner& corner) {
    if (corner.col != 0) {
        if (corner.col_abs) out += '$';
        append_a1_column_letters(out, corner.col);
    }
    if (corner.row != 0) {
        if (corner.row_abs) out += '$';
        char digits[12];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, corner.row).ptr);
    }
}

}  // namespace vantrel
