// The arguments of a method statement, by place or by name, each read as a value and as an object where
// its text names one. Which names a method takes is the interpreter's to say: nothing is dropped here.
#include "parser/grammar.h"
#include "types/failure.h"

namespace vantrel {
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
