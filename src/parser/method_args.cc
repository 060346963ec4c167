// The arguments of a method statement, by place or by name, each read as a value and as an object where
// its text names one, and the binder that gives each argument its parameter. Which names a method takes
// is its parameter table's to say: nothing is dropped here.
#include "parser/arguments.h"
#include "parser/grammar.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// A name written in lower case, as an identifier arrives, shown with its first letter raised: "Key4".
std::string shown_argument_name(std::string_view name) {
    std::string shown(name);
    if (!shown.empty()) shown[0] = ascii_upper(shown[0]);
    return shown;
}

}  // namespace

std::size_t ArgumentBinder::bind(std::string_view name, bool given) {
    const MethodParameters& parameters = parameters_;
    const std::span<const std::string_view> names = parameters.names;
    std::size_t index = place_++;
    if (!name.empty()) {
        index = 0;
        while (index < names.size() && !equal_ignoring_ascii_case(name, names[index])) ++index;
        if (index == names.size()) {
            if (parameters.bound_when_read) fail("Named argument not found: {}", name);
            fail("{}: {} is not supported", parameters.method, shown_argument_name(name));
        }
    } else if (index >= names.size()) {
        const std::string_view plural = names.size() == 1 ? "" : "s";
        if (parameters.bound_when_read) fail("{} takes at most {} argument{}", parameters.method, names.size(), plural);
        fail("{}: takes at most {} argument{}", parameters.method, names.size(), plural);
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (given && (given_ & bit) != 0) {
        if (parameters.bound_when_read) fail("Named argument already specified: {}", to_lower(names[index]));
        fail("{}: {} is given twice", parameters.method, names[index]);
    }
    if (given) given_ |= bit;
    return index;
}

namespace {

bool at_arguments_end(const VbaParser& p) { return p.at_separator() || vba_peek_keyword(p, "else"); }

bool ends_argument(const VbaToken& token) {
    return token.is(TokenTag::Comma) || token.is_separator() || token.is_ident("else");
}

// The argument's text as a value and, where the same tokens make one, as an object: `Range("B1")` is both,
// `Cells(1, 2)` only an object, `xlDescending + 0` only a value.
void read_argument(VbaParser& p, MethodArg& arg) {
    const std::size_t start = p.pos;
    std::optional<ObjectExpr> object;
    try {
        object = parse_object_expr(p);
    } catch (const Failure&) {
        object.reset();
    }
    const std::size_t object_end = p.pos;
    if (object && !ends_argument(p.current())) object.reset();
    p.pos = start;
    try {
        arg.value = parse_vba_expr(p);
    } catch (const Failure&) {
        if (!object) throw;
        p.pos = object_end;
    }
    if (object && p.pos == object_end) arg.object = std::make_unique<ObjectExpr>(std::move(*object));
}

}  // namespace

std::string parse_argument_name(VbaParser& p) {
    if (!p.at(TokenTag::Ident) || !p.peek(1).is(TokenTag::ColonEq)) return {};
    std::string name = vba_expect_identifier(p);
    p.advance();
    return name;
}

MethodArgs parse_method_arguments(VbaParser& p) {
    MethodArgs args;
    if (at_arguments_end(p)) return args;
    while (true) {
        MethodArg& arg = args.emplace_back();
        if (p.at(TokenTag::Ident) && p.peek(1).is(TokenTag::ColonEq)) {
            arg.name = vba_expect_identifier(p);
            p.advance();
            read_argument(p, arg);
        } else if (args.size() > 1 && !args[args.size() - 2].name.empty()) {
            fail_parse("expected a named argument after a named one, got ", p.current());
        } else if (!ends_argument(p.current())) {
            read_argument(p, arg);
        }
        if (!p.at(TokenTag::Comma)) break;
        p.advance();
    }
    return args;
}

}  // namespace vantrel
