// Module level: options, attributes, warnings for skipped lines, procedures, Type blocks and errors.
// Builds its inputs inline; never reads files.
#include <gtest/gtest.h>

#include "tree_print.h"

namespace vantrel {
namespace {

using testing::module_error;

// Keeps only each warning's message, in the module's order, so a test can compare all of the texts
// at once with EXPECT_EQ; spans are checked separately through module.warnings.
std::vector<std::string> warning_texts(const VbaModule& module) {
    std::vector<std::string> out;
    for (const VbaParseWarning& w : module.warnings) out.push_back(w.message);
    return out;
}

// The second text holds blank lines, a ' comment and a whitespace-only line; both texts must give
// a module with no members, no vb_name and option_base left at 0.
TEST(Module, EmptyAndCommentOnlyTexts) {
    for (std::string_view source : {"", "\n\n' just a comment\n   \n"}) {
        const VbaModule m = parse_vba_module(source);
        EXPECT_TRUE(m.subs.empty() && m.functions.empty() && m.types.empty() && m.warnings.empty());
        EXPECT_FALSE(m.vb_name.has_value());
        EXPECT_EQ(m.option_base, 0);
    }
}

// Option Explicit, Option Compare Text, Option Private Module and Attribute VB_Exposed are all
// accepted without a warning, but of these lines only Option Base and VB_Name show up in fields.
TEST(Module, OptionsAndAttributes) {
    VbaModule m = parse_vba_module(
        "Option Explicit\nOption Base 1\nAttribute VB_Name = \"Module1\"\nOption Compare Text\n"
        "Attribute VB_Exposed = False\nOption Private Module\n");
    EXPECT_EQ(m.option_base, 1);
    EXPECT_EQ(m.vb_name, "Module1");
    EXPECT_TRUE(m.warnings.empty());

    // When an option or attribute repeats, the later line wins: option_base ends at 7 and vb_name
    // at "B".
    m = parse_vba_module("Option Base 7\nAttribute VB_Name = \"A\"\nAttribute VB_Name = \"B\"\n");
    EXPECT_EQ(m.option_base, 7);
    EXPECT_EQ(m.vb_name, "B");

    // An attribute value that is a number rather than a string literal leaves vb_name unset
    // instead of turning 5 into text.
    m = parse_vba_module("Option Base 3\nOption Base -1\nAttribute VB_Name = 5\n");
    EXPECT_EQ(m.option_base, 3);  // Minus is not an Int: unchanged
    EXPECT_FALSE(m.vb_name.has_value());
}

TEST(Module, SkippedLinesAndTheirWarnings) {
    // Module variables, constants and Enums are declarations of their own, not skipped lines.
    VbaModule m = parse_vba_module("Public Const X = 5, Z As Long = 6\nPublic Counter As Long\nDim Counter As Long\n"
                                   "Private Declare Function F Lib \"k\" ()\nConst Y = 1\n"
                                   "Enum Color\n  Red\n  Blue = 4\nEnd Enum\n");
    // None of these declaration lines (Const, variable, Dim, Declare, Enum) produces a
    // skipped-line warning.
    EXPECT_TRUE(m.warnings.empty());
    // Names come out lowercased and in source order, one per declared name: the two-name Const
    // gives x and z, Counter is listed twice because duplicates are kept, the Declare line adds no
    // name, and the Enum's members follow as red and blue.
    EXPECT_EQ(m.module_variables,
              (std::vector<std::string>{"x", "z", "counter", "counter", "y", "red", "blue"}));
    EXPECT_EQ(m.declarations.size(), 7u);
    ASSERT_EQ(m.enums.size(), 1u);
    EXPECT_EQ(m.enums[0].name, "color");

    // "Implements Foo" gets a warning naming its leading keyword, while "5 + 5" begins with no
    // identifier and so gets the generic message.
    m = parse_vba_module("Implements Foo\n5 + 5\n");
    EXPECT_EQ(warning_texts(m),
              (std::vector<std::string>{
                  "Module-level statement starting with 'implements' is not recognized and was skipped",
                  "Module-level statement is not recognized and was skipped"}));
    // "Implements Foo\n" is 15 characters, so the second line starts at offset 15; "5 + 5\n" is 6
    // characters, so the span 15 to 21 takes in its newline.
    EXPECT_EQ(m.warnings[1].span, (SourceSpan{15, 21}));

    // Statements after ":" on an End Sub line are module-level and skipped with the line.
    m = parse_vba_module("Sub A()\nEnd Sub: x = 1\nSub B()\nEnd Sub");
    // Both Subs are still parsed after the skipped tail, and the tail costs exactly one warning.
    EXPECT_EQ(m.subs.size(), 2u);
    EXPECT_EQ(warning_texts(m), (std::vector<std::string>{"Module-level statement is not recognized and was skipped"}));
}

// The source mixes keyword case, pads the parameter list with spaces, ends one line with CRLF,
// leaves out a comma between parameters and repeats Sub A; each of these still parses.
TEST(Module, ProceduresAndTypes) {
    const VbaModule m = parse_vba_module(
        "SUB Main ( ByVal X As Long , y )\r\nx = 1\nEND SUB\n"
        "Private Function Twice(a b) As Double\nTwice = a * 2\nEnd Function\n"
        "Public Type Pt\n  X As Double\n  Y\n  Name As String * 20\n  Items(1 To 5) As Long\n  End\nEnd Type\n"
        "Sub A()\nx = 1\nEnd Sub\nSub A()\nEnd Sub\n");
    ASSERT_EQ(m.subs.size(), 3u);
    EXPECT_EQ(m.subs[0].name, "main");
    // ByVal and As Long are dropped, so params holds only the lowercased names.
    EXPECT_EQ(m.subs[0].params, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(testing::print(m.subs[0].body), "[Assign(x, 1)]");
    // Duplicates are kept.
    EXPECT_EQ(m.subs[1].name, "a");
    EXPECT_EQ(m.subs[1].body.size(), 1u);
    EXPECT_EQ(m.subs[2].name, "a");
    ASSERT_EQ(m.functions.size(), 1u);
    EXPECT_EQ(m.functions[0].name, "twice");
    // "(a b)" with no comma still yields two parameters.
    EXPECT_EQ(m.functions[0].params, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(m.types.size(), 1u);
    EXPECT_EQ(m.types[0].name, "pt");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // A field without As, a fixed-length String and an array field get variant, string and
    // variant; a lone End inside the Type is read as a field named end, since only End Type closes
    // the block.
    EXPECT_EQ(m.types[0].fields, (Fields{{"x", "double"}, {"y", "variant"}, {"name", "string"},
                                         {"items", "variant"}, {"end", "variant"}}));
}

// One failure: the source handed to module_error and the exact message it must return.
struct ErrorCase {
    std::string_view source;
    std::string_view message;
};

class ModuleErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ModuleErrors, Message) { EXPECT_EQ(module_error(GetParam().source), GetParam().message) << GetParam().source; }

// Each case stops at the first token the grammar rejects: a Sub needs parentheses even when empty,
// Optional and ParamArray fail even after ByVal, a Function can't return an array, and a Date
// literal in a module-level Const is an error, not a skipped-line warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleErrors,
    ::testing::Values(
        ErrorCase{"Sub Main\nEnd Sub", "expected LParen, got Newline"},
        ErrorCase{"Sub Main()\nx = 1", "expected 'end', got Eof"},
        ErrorCase{"Sub ()\nEnd Sub", "expected identifier, got LParen"},
        ErrorCase{"Function F(Optional a)\nEnd Function", "parameter modifier 'Optional' is not supported"},
        ErrorCase{"Sub S(ByVal ParamArray a())\nEnd Sub", "parameter modifier 'ParamArray' is not supported"},
        ErrorCase{"Sub S(ByVal)\nEnd Sub", "expected identifier, got RParen"},
        ErrorCase{"Sub S(arr())\nEnd Sub", "expected identifier, got LParen"},
        ErrorCase{"Sub S(a = 1)\nEnd Sub", "expected identifier, got Eq"},
        ErrorCase{"Function F() As String()\nEnd Function", "expected newline, got LParen"},
        ErrorCase{"Sub S() x = 1\nEnd Sub", "expected newline, got Ident(\"x\")"},
        ErrorCase{"Type T\n  X As Long\n", "expected 'end', got Eof"},
        ErrorCase{"Type\nEnd Type", "expected identifier, got Newline"},
        ErrorCase{"Const D = #1/1/2020#\n", "Date literals are not supported"},
        // End Function closes only a Function: inside a Sub it has no block to close.
        ErrorCase{"Sub A()\nEnd Function\nEnd Sub\n", "'End' without a block to close: End Ident(\"function\")"},
        ErrorCase{"Enum E\n  A = \nEnd Enum\n", "unexpected token in expression: Newline"}));

}  // namespace
}  // namespace vantrel
