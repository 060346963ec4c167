// The well-formedness check: one forward scan with a stack of open element names, table-driven over bytes.
// Must stay linear in the text, whatever the input: no backtracking, and no quadratic attribute test.
#include "xml/xml_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "types/ascii.h"
#include "types/hash_map.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// These are bit flags; one byte may carry several, and kClasses stores their union for each byte.
enum : std::uint8_t {
    kNameStart = 1,   // may begin a name (bytes from 0x80 on are judged as code points)
    kNameChar = 2,    // may continue a name
    kTextStop = 4,    // character data cannot simply pass: markup, a reference, "]]>", a forbidden character
    kValueStop = 8,   // the same inside an attribute value (the closing quote is tested apart)
    kSpace = 16,      // XML's white space: space, tab, line feed, carriage return
    kCharStop = 32,   // a forbidden control character, or 0xEF, which may begin U+FFFE or U+FFFF
    kAsciiName = 64,  // an ASCII character that may continue a name
};

// Every byte from 0x80 up counts as a name start and name character here, and read_name judges
// those by code point. kAsciiName lets the fast path stay on single bytes.
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t k = 0;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || c == '_' || c == ':' || c >= 0x80) k |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= kNameChar;
        if ((k & kNameChar) && c < 0x80) k |= kAsciiName;
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space) k |= kSpace;
        // Tab, line feed and carriage return are the only controls below 0x20 that pass. 0xEF is
        // only a candidate, and allowed_char_at decides.
        if ((c < 0x20 && !space) || c == 0xEF) k |= kCharStop | kTextStop | kValueStop;
        if (c == '<' || c == '&') k |= kTextStop | kValueStop;
        // ']' stops only character data, for the "]]>" test; inside an attribute value it passes
        // as a plain byte.
        if (c == ']') k |= kTextStop;
        classes[static_cast<std::size_t>(c)] = k;
    }
    return classes;
}

// Built at compile time, so each byte class is one table lookup.
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

std::uint8_t byte_class(char c) { return kClasses[static_cast<unsigned char>(c)]; }

bool in_ranges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
    for (const auto& [lo, hi] : ranges) {
        if (c >= lo && c <= hi) return true;
    }
    return false;
}

// These are the code points beyond ASCII that may begin a name; ASCII is judged by the table. For
// example, U+00D7 lies between 0xD6 and 0xD8, so it cannot begin a name.
bool is_name_start(char32_t c) {
    return in_ranges(c, {{0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2FF}, {0x370, 0x37D}, {0x37F, 0x1FFF},
                         {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF},
                         {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}});
}

// A name character may also be U+00B7, one in 0x300 to 0x36F, or one in 0x203F to 0x2040.
bool is_name_char(char32_t c) {
    return is_name_start(c) || c == 0xB7 || in_ranges(c, {{0x300, 0x36F}, {0x203F, 0x2040}});
}

// This excludes the controls other than tab, LF and CR, the range 0xD800 to 0xDFFF, 0xFFFE,
// 0xFFFF, and anything above 0x10FFFF, which includes the 0x110000 clamp used by reference().
bool is_xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A name or other text from the input as a message shows it: long ones cut short at a character boundary.
std::string shown(std::string_view text) {
    constexpr std::size_t kLongest = 40;
    if (text.size() <= kLongest) return std::string(text);
    // The cut moves back over UTF-8 continuation bytes (10xxxxxx), so no character is split. A
    // 50-byte ASCII name shows as its first 40 bytes plus "...".
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

// Each method starts at i_, moves it past what it accepts, and returns false once fault() has
// recorded a fault. Every caller passes that false straight up, so the first fault ends the check.
// open_ holds the names of the open elements as views into s_. One instance checks one text,
// through run().
class Checker {
public:
    explicit Checker(std::string_view text) : s_(text) {}

    std::optional<XmlFault> run() {
        // A UTF-8 byte order mark is skipped, so a declaration may follow it.
        if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
        // Only "<?xml" followed by white space counts as the declaration. "<?xml?>" falls through
        // to misc, where instruction(false) rejects the target "xml". "<?xml-stylesheet ...?>"
        // passes there as an ordinary instruction.
        if (s_.substr(i_).starts_with("<?xml") && i_ + 5 < s_.size() && (byte_class(s_[i_ + 5]) & kSpace)) {
            if (!instruction(true)) return fault_;
        }
        // misc stops only at a start tag or at the end. So an empty text reaches "no root
        // element", and anything misc leaves after the root must be another start tag.
        if (misc("text before the root element")) {
            if (i_ == s_.size()) {
                fault(i_, "no root element");
            } else if (root() && misc("text after the root element") && i_ != s_.size()) {
                fault(i_, "a second root element");
            }
        }
        return fault_;
    }

private:
    // Returning false lets callers write `return fault(...)`.
    bool fault(std::size_t at, std::string what) {
        fault_ = XmlFault{at, std::move(what)};
        return false;
    }

    bool at(std::string_view prefix) const { return s_.substr(i_).starts_with(prefix); }

    bool skip_spaces() {
        const std::size_t from = i_;
        while (i_ < s_.size() && (byte_class(s_[i_]) & kSpace)) ++i_;
        return i_ != from;
    }

    // Printable ASCII is shown in quotes, and anything else as a U+ code decoded from the bytes at
    // pos.
    std::string describe_char(std::size_t pos) const {
        const auto byte = static_cast<unsigned char>(s_[pos]);
        if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", s_[pos]);
        std::size_t next = pos;
        return fmt::format("U+{:04X}", static_cast<std::uint32_t>(next_code_point(s_, next)));
    }

    // Whitespace, comments and processing instructions outside the root element, up to the next element
    // or the end. Anything else there is a fault (`text_fault` for character data).
    bool misc(std::string_view text_fault) {
        while (true) {
            skip_spaces();
            if (i_ == s_.size()) return true;
            if (s_[i_] != '<') return fault(i_, std::string(text_fault));
            if (at("<!--")) {
                if (!comment()) return false;
            } else if (at("<?")) {
                if (!instruction(false)) return false;
            } else if (at("<!DOCTYPE")) {
                return fault(i_, "document type declarations are not allowed");
            } else if (at("<!") || at("</")) {
                return fault(i_, "markup not allowed outside the root element");
            } else {
                // An ordinary start tag: i_ stays on its '<' for root().
                return true;
            }
        }
    }

    // A self-closing root pushes nothing, so for "<r/>" the loop never runs. Otherwise each pass
    // reads character data, then dispatches on the byte after '<', until the root's end tag
    // empties open_.
    bool root() {
        if (!start_tag()) return false;
        while (!open_.empty()) {
            if (!char_data()) return false;
            if (i_ == s_.size()) return fault(i_, fmt::format("the document ends inside <{}>", shown(open_.back())));
            // A '<' that is the last byte gives '\0', which goes to start_tag and fails with "'<'
            // must begin a tag".
            const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
            bool ok;
            if (next == '/') {
                ok = end_tag();
            } else if (next == '?') {
                ok = instruction(false);
            } else if (next != '!') {
                ok = start_tag();
            } else if (at("<!--")) {
                ok = comment();
            } else if (at("<![CDATA[")) {
                ok = cdata();
            } else {
                ok = fault(i_, at("<!DOCTYPE") ? "document type declarations are not allowed"
                                                : "markup not allowed inside an element");
            }
            if (!ok) return false;
        }
        return true;
    }

    // Names are nearly always ASCII: those characters are judged by the table, the rest as code points.
    bool read_name(std::string_view& out) {
        const std::size_t start = i_;
        const std::size_t size = s_.size();
        const char* const data = s_.data();
        std::size_t i = i_;
        if (i < size && (byte_class(data[i]) & kAsciiName) && (byte_class(data[i]) & kNameStart)) {
            ++i;
            while (i < size && (byte_class(data[i]) & kAsciiName)) ++i;
        }
        i_ = i;
        // `first` is true only when no ASCII byte was taken, so "año" keeps 'a' and goes on at the
        // two-byte ñ as a continuing character.
        if (i < size && static_cast<unsigned char>(data[i]) >= 0x80) read_non_ascii_name(i == start);
        out = s_.substr(start, i_ - start);
        return !out.empty();
    }

    // The rest of a name from a character beyond ASCII at i_ (its first character when `first`).
    void read_non_ascii_name(bool first) {
        // The loop stops at the first character that does not qualify, leaving i_ on it. ASCII
        // bytes are judged by the table, and other bytes by the decoded code point.
        while (i_ < s_.size()) {
            const auto byte = static_cast<unsigned char>(s_[i_]);
            if (byte < 0x80) {
                if (!(kClasses[byte] & (first ? kNameStart : kNameChar))) return;
                ++i_;
            } else {
                std::size_t next = i_;
                const char32_t c = next_code_point(s_, next);
                if (!(first ? is_name_start(c) : is_name_char(c))) return;
                i_ = next;
            }
            first = false;
        }
    }

    // The characters of s_[from, to) outside markup: none may be one that XML forbids.
    bool check_chars(std::size_t from, std::size_t to) {
        // Only kCharStop bytes get the closer test; every other byte costs one table lookup.
        for (std::size_t p = from; p < to; ++p) {
            if ((byte_class(s_[p]) & kCharStop) && !allowed_char_at(p)) return false;
        }
        return true;
    }

    // At a kCharStop byte: a control character is a fault, and so are U+FFFE and U+FFFF.
    bool allowed_char_at(std::size_t p) {
        const auto byte = static_cast<unsigned char>(s_[p]);
        if (byte == 0xEF) {
            // EF BF BE and EF BF BF encode U+FFFE and U+FFFF, and & 0xFE matches both. Other
            // sequences that start with 0xEF pass.
            const bool noncharacter = p + 2 < s_.size() && static_cast<unsigned char>(s_[p + 1]) == 0xBF &&
                                      (static_cast<unsigned char>(s_[p + 2]) & 0xFE) == 0xBE;
            if (!noncharacter) return true;
        }
        return fault(p, fmt::format("character {} is not allowed in XML", describe_char(p)));
    }

    // At '&': a character reference to a character XML allows, or one of the five predefined entities.
    bool reference() {
        const std::size_t start = i_;
        ++i_;
        // Only a lowercase 'x' marks hex, so "&#X41;" has no digits and is rejected.
        if (i_ < s_.size() && s_[i_] == '#') {
            ++i_;
            const bool hex = i_ < s_.size() && s_[i_] == 'x';
            if (hex) ++i_;
            std::uint32_t value = 0;
            std::size_t digits = 0;
            for (; i_ < s_.size(); ++i_, ++digits) {
                const char c = s_[i_];
                int d;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = c - 'A' + 10;
                } else {
                    break;
                }
                // The clamp keeps a long digit run from overflowing and leaves it outside the
                // allowed range. "&#x110000000;" ends at 0x110000 and fails is_xml_char, while
                // "&#9;" passes and "&#0;" fails.
                value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
            }
            if (digits == 0 || i_ == s_.size() || s_[i_] != ';') {
                return fault(start, "a character reference must be digits closed by ';'");
            }
            ++i_;
            if (!is_xml_char(value)) {
                return fault(start, fmt::format("{} names a character XML does not allow",
                                                shown(s_.substr(start, i_ - start))));
            }
            return true;
        }
        std::string_view name;
        if (!read_name(name) || i_ == s_.size() || s_[i_] != ';') {
            return fault(start, "'&' must begin a reference such as &amp;");
        }
        ++i_;
        // Since document type declarations are rejected, no other entity can be declared, so only
        // these five names pass.
        if (name != "lt" && name != "gt" && name != "amp" && name != "quot" && name != "apos") {
            return fault(start, fmt::format("undefined entity &{};", shown(name)));
        }
        return true;
    }

    // Plain bytes are skipped in the tight loop. The loop stops on '<' with i_ on it, for root()
    // to dispatch. A lone ']' passes. Reaching the end returns true, and root() then reports the
    // unclosed element.
    bool char_data() {
        while (i_ < s_.size()) {
            while (i_ < s_.size() && !(byte_class(s_[i_]) & kTextStop)) ++i_;
            if (i_ == s_.size()) return true;
            switch (s_[i_]) {
                case '<': return true;
                case '&':
                    if (!reference()) return false;
                    break;
                case ']':
                    if (at("]]>")) return fault(i_, "']]>' is not allowed in text");
                    ++i_;
                    break;
                default:
                    if (!allowed_char_at(i_)) return false;
                    ++i_;
                    break;
            }
        }
        return true;
    }

    bool start_tag() {
        // The post-increment steps past '<'.
        const std::size_t start = i_++;
        std::string_view name;
        if (!read_name(name)) return fault(i_, "'<' must begin a tag");
        attribute_names_.clear();
        // The set is cleared only when the previous tag filled it.
        if (!attribute_set_.empty()) attribute_set_.clear();
        while (true) {
            const bool spaced = skip_spaces();
            if (i_ == s_.size()) return fault(start, fmt::format("the start tag of <{}> is not closed", shown(name)));
            if (s_[i_] == '>') {
                ++i_;
                // The limit is checked before the push. Self-closing elements are never pushed, so
                // they do not count toward the depth.
                if (open_.size() == kMaxXmlDepth) {
                    return fault(start, fmt::format("elements nested deeper than {} levels", kMaxXmlDepth));
                }
                open_.push_back(name);
                return true;
            }
            // A self-closing tag leaves open_ as it was.
            if (at("/>")) {
                i_ += 2;
                return true;
            }
            // An attribute must follow white space, so "<a b='1'c='2'>" fails at the 'c'.
            if (!spaced || !(byte_class(s_[i_]) & kNameStart)) {
                return fault(i_, fmt::format("unexpected {} in the start tag of <{}>", describe_char(i_), shown(name)));
            }
            if (!attribute(name)) return false;
        }
    }

    bool attribute(std::string_view element) {
        const std::size_t start = i_;
        std::string_view name;
        if (!read_name(name)) {
            return fault(i_, fmt::format("unexpected {} in the start tag of <{}>", describe_char(i_), shown(element)));
        }
        // Names are compared by their bytes, so "a" and "x:a" are different attributes.
        if (!first_time(name)) {
            return fault(start, fmt::format("attribute {} appears twice in <{}>", shown(name), shown(element)));
        }
        skip_spaces();
        if (i_ == s_.size() || s_[i_] != '=') {
            return fault(i_, fmt::format("expected '=' after attribute {} of <{}>", shown(name), shown(element)));
        }
        ++i_;
        skip_spaces();
        const char quote = i_ < s_.size() ? s_[i_] : '\0';
        if (quote != '"' && quote != '\'') {
            return fault(i_, fmt::format("the value of attribute {} of <{}> is not quoted", shown(name), shown(element)));
        }
        ++i_;
        while (true) {
            while (i_ < s_.size() && s_[i_] != quote && !(byte_class(s_[i_]) & kValueStop)) ++i_;
            if (i_ == s_.size()) {
                return fault(start, fmt::format("the value of attribute {} of <{}> is not closed", shown(name),
                                                shown(element)));
            }
            const char c = s_[i_];
            if (c == quote) {
                ++i_;
                return true;
            }
            if (c == '<') {
                return fault(i_, fmt::format("'<' in the value of attribute {} of <{}>", shown(name), shown(element)));
            }
            if (c == '&') {
                if (!reference()) return false;
            } else {
                if (!allowed_char_at(i_)) return false;
                ++i_;
            }
        }
    }

    // Repeats are found in linear time: a short list is searched, a long one goes into a set.
    bool first_time(std::string_view name) {
        // Up to 16 names are compared pairwise. When the 16th arrives, all 16 go into the set, and
        // from the 17th on a single set insertion finds repeats, so a tag with many attributes
        // stays linear.
        constexpr std::size_t kListed = 16;
        if (attribute_names_.size() < kListed) {
            for (const std::string_view seen : attribute_names_) {
                if (seen == name) return false;
            }
            attribute_names_.push_back(name);
            if (attribute_names_.size() == kListed) attribute_set_.insert(attribute_names_.begin(), attribute_names_.end());
            return true;
        }
        return attribute_set_.insert(name).second;
    }

    // root() calls this only while an element is open, so open_.back() exists. The name must match
    // the innermost open name byte for byte, and only white space may come before the '>'.
    bool end_tag() {
        const std::size_t start = i_;
        i_ += 2;
        std::string_view name;
        if (!read_name(name)) return fault(i_, "'</' must begin an end tag");
        skip_spaces();
        if (i_ == s_.size() || s_[i_] != '>') return fault(start, fmt::format("the end tag </{}> is not closed", shown(name)));
        ++i_;
        if (name != open_.back()) {
            return fault(start, fmt::format("end tag </{}> does not match <{}>", shown(name), shown(open_.back())));
        }
        open_.pop_back();
        return true;
    }

    bool comment() {
        const std::size_t start = i_;
        // The first "--" after "<!--" must be followed by '>', so any "--" inside a comment is
        // rejected. "<!---->" is an empty comment.
        const std::size_t dashes = s_.find("--", i_ + 4);
        if (dashes == std::string_view::npos) return fault(start, "a comment is not closed");
        if (dashes + 2 == s_.size() || s_[dashes + 2] != '>') return fault(dashes, "'--' inside a comment");
        if (!check_chars(i_ + 4, dashes)) return false;
        i_ = dashes + 3;
        return true;
    }

    bool cdata() {
        const std::size_t start = i_;
        // The content is checked only for forbidden characters; '<' and '&' are free inside.
        const std::size_t close = s_.find("]]>", i_ + 9);
        if (close == std::string_view::npos) return fault(start, "a CDATA section is not closed");
        if (!check_chars(i_ + 9, close)) return false;
        i_ = close + 3;
        return true;
    }

    // "<?target ...?>"; the target "xml" in any case only as the declaration at the start.
    bool instruction(bool declaration) {
        const std::size_t start = i_;
        i_ += 2;
        std::string_view target;
        if (!read_name(target)) return fault(i_, "a processing instruction needs a target");
        const bool xml = equal_ignoring_ascii_case(target, "xml");
        if (xml && !declaration) return fault(start, "an XML declaration may stand only at the start of the document");
        // The close is sought from the end of the target, so "<?pi?>" passes with no white space.
        const std::size_t close = s_.find("?>", i_);
        if (close == std::string_view::npos) return fault(start, "a processing instruction is not closed");
        // After the target, only white space or "?>" may follow; the content is then checked only
        // for forbidden characters.
        if (close != i_ && !(byte_class(s_[i_]) & kSpace)) {
            return fault(i_, fmt::format("unexpected {} after a processing instruction's target", describe_char(i_)));
        }
        if (!check_chars(i_, close)) return false;
        i_ = close + 2;
        return true;
    }

    // The checked text must outlive the Checker: s_ and every name in open_ view it.
    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<std::string_view> open_;
    // Both attribute_names_ and attribute_set_ hold the attribute names of the current start tag
    // only.
    std::vector<std::string_view> attribute_names_;
    HashSet<std::string_view> attribute_set_;
    // fault_ stays empty unless a fault is found; run() returns it as it stands.
    std::optional<XmlFault> fault_;
};

}  // namespace

// Each call builds a new Checker, so no state carries from one text to the next.
std::optional<XmlFault> find_xml_fault(std::string_view text) { return Checker(text).run(); }

// The offset is clamped to the text's size. The line is one more than the number of '\n' before
// the offset, so a lone '\r' does not start a line.
std::string describe_xml_fault(std::string_view text, const XmlFault& fault) {
    const std::size_t end = std::min(fault.offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t p = 0; p < end; ++p) {
        if (text[p] == '\n') {
            ++line;
            line_start = p + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t p = line_start; p < end; ++p) {
        if ((static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) ++column;
    }
    return fmt::format("line {}, column {}: {}", line, column, fault.what);
}

}  // namespace vantrel
