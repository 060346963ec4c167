/*
 * Pins the formula parser's behaviour through its public calls: the tree each text builds,
 * rendered by tree_text in a prefix notation, and the exact failure message for each rejected
 * text. Further tests check which names count as grid references, and the references and #REF!
 * errors recorded with character spans into the body. Others cover how formula_body strips the
 * text, the limit of a thousand nested levels, long operator chains that are not nesting, and
 * which characters may start or continue a sheet name.
 */
#include <gtest/gtest.h>

#include <string>

#include "formula/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using testing::failure_of;
using testing::tree_text;

// Both helpers reduce an outcome to a string so the table tests can compare text: the rendered
// tree, or the message failure_of reports for the thrown failure.
std::string parsed(std::string_view text) { return tree_text(parse_formula(text)); }
std::string parse_failure(std::string_view text) {
    return failure_of([&] { parse_formula(text); });
}

// One table row: the input text and its expected rendering. In it, (op a b) is a binary node, (neg
// x) a minus sign, NAME(args) a call, X() a bare name that is no reference, [Sheet]A1 a qualified
// reference, and :(a, b) a range whose ends are not both plain references.
struct TreeCase {
    const char* text;
    const char* tree;
};

class ParserTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ParserTree, Shape) { EXPECT_EQ(parsed(GetParam().text), GetParam().tree) << GetParam().text; }

// An odd run of minus signs becomes one neg and an even run two, as "- - -A1" and "----A1" show. A
// lone plus vanishes before a reference but stays as +( ) before a range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserTree,
    ::testing::Values(
        // Precedence and left associativity.
        TreeCase{"1+2*3", "(+ 1 (* 2 3))"}, TreeCase{"1-2-3", "(- (- 1 2) 3)"},
        TreeCase{"1<2=TRUE", "(= (< 1 2) TRUE)"}, TreeCase{"\"a\"&1+2", "(& \"a\" (+ 1 2))"},
        TreeCase{"1&2=3&4", "(= (& 1 2) (& 3 4))"}, TreeCase{"8/4/2*3", "(* (/ (/ 8 4) 2) 3)"},
        TreeCase{"1=2<>3<4<=5>6>=7", "(>= (> (<= (< (<> (= 1 2) 3) 4) 5) 6) 7)"},
        TreeCase{"1*2+3*4&5", "(& (+ (* 1 2) (* 3 4)) 5)"}, TreeCase{"(1+2)*3", "(* (+ 1 2) 3)"},
        // Signs bind to a primary only; a chain keeps its parity, two minus signs making a number.
        TreeCase{"-1+2", "(+ (neg 1) 2)"}, TreeCase{"-A1*2", "(* (neg A1) 2)"}, TreeCase{"+A1", "A1"},
        TreeCase{"1--1", "(- 1 (neg 1))"}, TreeCase{"-(-(1))", "(neg (neg 1))"},
        TreeCase{"--A1", "(neg (neg A1))"}, TreeCase{"1---1", "(- 1 (neg (neg 1)))"}, TreeCase{"- - -A1", "(neg A1)"},
        TreeCase{"-+-A1", "(neg (neg A1))"}, TreeCase{"----A1", "(neg (neg A1))"},
        // Leading "=" signs and surrounding white space.
        TreeCase{"=1", "1"}, TreeCase{"==1", "1"}, TreeCase{"  =1  ", "1"}, TreeCase{"\t 1 + 2 \t", "(+ 1 2)"},
        TreeCase{"\u00a0=1\u2003", "1"},
        // Numbers and texts.
        TreeCase{"1.", "1"}, TreeCase{"0.25", "0.25"}, TreeCase{"007", "7"}, TreeCase{".5", "0.5"},
        TreeCase{"\"a\"\"\"\"b\"", "\"a\"\"b\""}, TreeCase{"\"\"", "\"\""}, TreeCase{"\"é ü\"", "\"é ü\""},
        // Names, calls and references.
        TreeCase{"sum(a1:b2)", "SUM(A1:B2)"}, TreeCase{"t.dist(1,2,TRUE)", "T.DIST(1, 2, TRUE)"},
        TreeCase{"LOG10(100)", "LOG10(100)"}, TreeCase{"LOG10", "LOG10"}, TreeCase{"SUM (A1)", "SUM(A1)"},
        TreeCase{" SUM( A1 , (B1) ) ", "SUM(A1, B1)"}, TreeCase{"TRUE", "TRUE"}, TreeCase{"true", "TRUE"}, TreeCase{"False", "FALSE"},
        TreeCase{"TRUE()", "TRUE()"}, TreeCase{"x", "X()"}, TreeCase{"PI()", "PI()"}, TreeCase{"f( )", "F()"},
        TreeCase{"A.B1", "A.B1()"}, TreeCase{"NETWORKDAYS.INTL(1, 2)", "NETWORKDAYS.INTL(1, 2)"},
        // Letters and digits past the grid are a name, which ":" takes as an operand.
        TreeCase{"A0", "A0()"}, TreeCase{"A0:B1", ":(A0(), B1)"}, TreeCase{"XFE1", "XFE1()"},
        TreeCase{"A1048577", "A1048577()"}, TreeCase{"XFD1048576", "XFD1048576"}, TreeCase{"A1:XFE1", ":(A1, XFE1())"},
        TreeCase{"TEXT1:A2", ":(TEXT1(), A2)"}, TreeCase{"A1 : A1048577", ":(A1, A1048577())"},
        TreeCase{"Sheet2!XFE1", "Sheet2!XFE1()"}, TreeCase{"Sheet2!XFE1:A1", ":(Sheet2!XFE1(), A1)"},
        TreeCase{"$A$1:B$2", "$A$1:B$2"}, TreeCase{"B2:A1", "B2:A1"},
        TreeCase{"A1 : B2", "A1:B2"}, TreeCase{"a1:$b$2", "A1:$B$2"}, TreeCase{"A00012", "A12"},
        TreeCase{"'My Sheet'!A1", "[My Sheet]A1"}, TreeCase{"'It''s'!A1", "[It's]A1"},
        TreeCase{"Sheet2!A1:B2", "[Sheet2]A1:B2"}, TreeCase{"Données!$A$1", "[Données]$A$1"},
        TreeCase{"_x!A1", "[_x]A1"}, TreeCase{"SUM(A1, 'S'!B2) + x", "(+ SUM(A1, [S]B2) X())"},
        // Names that go on after digits are functions; LAMBDA parameters as files store them; ":" between
        // references that functions give.
        TreeCase{"DEC2HEX(255)", "DEC2HEX(255)"}, TreeCase{"SUMX2MY2(A1:A2,B1:B2)", "SUMX2MY2(A1:A2, B1:B2)"},
        TreeCase{"LET(_xlpm.x,1,_xlpm.x+1)", "LET(X(), 1, (+ X() 1))"},
        TreeCase{"B2:INDEX(B2:B9,3)", ":(B2, INDEX(B2:B9, 3))"},
        TreeCase{"INDEX(B2:B9,3):B9*2", "(* :(INDEX(B2:B9, 3), B9) 2)"},
        // ":" binds tighter than the signs before it: they apply to the range it builds.
        TreeCase{"-A1:INDEX(B2:B9,3)", "(neg :(A1, INDEX(B2:B9, 3)))"},
        TreeCase{"+A1:INDEX(B2:B9,3)", "+(:(A1, INDEX(B2:B9, 3)))"}, TreeCase{"+A1:B2", "+(A1:B2)"},
        TreeCase{"2*--A1 : INDEX(B2:B9,3):B9", "(* 2 (neg (neg :(:(A1, INDEX(B2:B9, 3)), B9))))"},
        TreeCase{"SUM(-A1:INDEX(B2:B9,-C1:C2),1)", "SUM((neg :(A1, INDEX(B2:B9, (neg C1:C2)))), 1)"},
        // What edits leave of a reference they removed is the error value, with or without the sheet it
        // named, and so is a deleted sheet's cell or range.
        TreeCase{"#REF!*10", "(* #REF! 10)"}, TreeCase{"SUM(#ref!)", "SUM(#REF!)"},
        TreeCase{"Data!#REF!+'My Sheet'!#REF!", "(+ #REF! #REF!)"}, TreeCase{"#REF!B3*2", "(* #REF! 2)"},
        TreeCase{"SUM(#REF!$B$3 : C4,1)", "SUM(#REF!, 1)"}, TreeCase{"SUM(A1:#REF!)", "SUM(:(A1, #REF!))"},
        TreeCase{"#REF!:A1", ":(#REF!, A1)"}));

// XFD1048576 is the last cell, column 16384 and row 1048576; RefCorner holds column, row, then the
// column and row dollar flags.
TEST(Parser, OnlyCellsOfTheGridAreReferences) {
    EXPECT_EQ(parse_formula("XFD1048576").as<ExprCellRef>()->cell, (RefCorner{16384, 1048576, false, false}));
    EXPECT_EQ(parse_formula("$XFD$1048576").as<ExprCellRef>()->cell, (RefCorner{16384, 1048576, true, true}));
    EXPECT_EQ(parse_formula("LOG10").as<ExprCellRef>()->cell.col, 8509u);
    // Each text lies one step or far past the grid, including rows at and beyond 4294967295, and
    // each stays a call named by the text as written.
    for (const char* name : {"XFE1", "A1048577", "ZZZZZZZZ1", "MWLQKWU1", "A4294967295", "A99999999999"}) {
        const FormulaExpr tree = parse_formula(name);
        const ExprCall* call = tree.as<ExprCall>();
        ASSERT_NE(call, nullptr) << name;
        EXPECT_EQ(call->name, name);
    }
    // Nothing to shift: the names are no references.
    EXPECT_TRUE(parse_formula_refs("XFE1+A0+Sheet2!A1048577+XFE1:A1048577").empty());
    // In A1:XFE1 only A1 is a reference, so exactly one is recorded.
    EXPECT_EQ(parse_formula_refs("A1:XFE1").size(), 1u);
}

TEST(Parser, RefErrorsAreNoReferencesButKeepTheirSheets) {
    // Every #REF! form (bare, after a sheet, or with cell letters still attached) yields no
    // reference.
    EXPECT_TRUE(parse_formula_refs("#REF!B3+Data!#REF!+#REF!+#REF!A1:B2").empty());
    // Only the error with a sheet in front is returned. In the body after "=", the quoted
    // qualifier spans characters 2 to 12 (ends excluded) and the error's span runs on through
    // #REF! to 18; the bare #REF!B3 is left out.
    const std::vector<QualifiedRefError> errors = parse_qualified_ref_errors("=1+'My Sheet'!#REF!*#REF!B3");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].sheet, (SheetQualifier{"'My Sheet'", "My Sheet", {2, 12}}));
    EXPECT_EQ(errors[0].span, (TextSpan{2, 18}));
}

TEST(Parser, DottedNameWrittenWithDollarIsAReferenceOfItsLetters) {
    // T.X with a dollar row reads its letters T and X as a column, 20 * 26 + 24 = 544, and the
    // dollar marks the row absolute.
    const auto tree = parse_formula("T.X$1");
    ASSERT_EQ(tree.kind(), ExprKind::CellRef);
    EXPECT_EQ(tree.as<ExprCellRef>()->cell.col, 20u * 26 + 24);
    EXPECT_TRUE(tree.as<ExprCellRef>()->cell.row_abs);
}

// A rejected text and the exact message its Failure carries.
struct FailureCase {
    const char* text;
    const char* message;
};

class ParserFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParserFailure, Message) { EXPECT_EQ(parse_failure(GetParam().text), GetParam().message) << GetParam().text; }

// Positions count characters of the body from 0: in "é" 2, the two quotes, the é and the space put
// the 2 at position 4. In Sheet2!A1:Sheet2!B2, the parser reads Sheet2 after the colon but takes
// no second qualifier, leaving the "!" at 16 unparsed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserFailure,
    ::testing::Values(
        FailureCase{"", "Unexpected end of formula"}, FailureCase{"=", "Unexpected end of formula"},
        FailureCase{"  ", "Unexpected end of formula"}, FailureCase{"1+", "Unexpected end of formula"},
        FailureCase{"SUM(1,", "Unexpected end of formula"}, FailureCase{"= =1", "Unexpected character: '='"},
        FailureCase{"1 2", "Unexpected input at position 2: '2'"},
        FailureCase{"SUM(A1) )", "Unexpected input at position 8: ')'"},
        FailureCase{"\"é\" 2", "Unexpected input at position 4: '2'"},
        FailureCase{"2^3", "the ^ operator is not supported: use POWER(x, y)"},
        FailureCase{"50%", "the % operator is not supported: divide by 100"},
        FailureCase{"1e5", "numbers with an exponent (1E+3) are not supported: write the digits"},
        FailureCase{"1.5E3", "numbers with an exponent (1E+3) are not supported: write the digits"},
        FailureCase{"1\n+1", "Unexpected input at position 1: '\n+1'"},
        FailureCase{"A:A", "whole-column references are not supported: give the rows (A1:A1048576)"},
        FailureCase{"Sheet2!A1:Sheet2!B2", "Unexpected input at position 16: '!B2'"},
        FailureCase{"\"abc", "Unterminated string literal"}, FailureCase{"\"a\"\"", "Unterminated string literal"},
        FailureCase{"'abc", "Unterminated sheet name (missing closing ')"},
        FailureCase{"'abc''", "Unterminated sheet name (missing closing ')"},
        FailureCase{"'My Sheet'+1", "Unexpected character: '''"}, FailureCase{"'abc'", "Unexpected character: '''"},
        FailureCase{"(1", "Expected ')'"}, FailureCase{"(1 2)", "Expected ')'"},
        FailureCase{"#N/A", "error values written in a formula (#N/A) are not supported, but #REF!"}, FailureCase{"#REF", "error values written in a formula (#N/A) are not supported, but #REF!"},
        FailureCase{"#REF!B", "Expected row number after 'B' in range"}, FailureCase{"{1,2}", "array constants ({1,2}) are not supported"},
        // Intersection (a blank between references) and union (a list in parentheses) are left out.
        FailureCase{"A1 (2)", "the intersection operator (a space between references) is not supported"},
        FailureCase{"LOG10 (1)", "the intersection operator (a space between references) is not supported"},
        FailureCase{"SUM(E3:G4 (B2:E5,G2:H5))", "the intersection operator (a space between references) is not supported"},
        FailureCase{"A1:B2 B1", "the intersection operator (a space between references) is not supported"}, FailureCase{"SUM((A1,B2))", "unions of references (a list in parentheses) are not supported"},
        FailureCase{"_xlfn.XLOOKUP(1,A1:A2,B1:B2)", "names containing '_' are not supported"},
        FailureCase{".", "Unexpected character: '.'"}, FailureCase{"1+\u00a01", "Unexpected character: '\u00a0'"},
        FailureCase{"IF(A1,,1)", "empty arguments are not supported: give every argument a value"}, FailureCase{"SUM(1,)", "empty arguments are not supported: give every argument a value"},
        FailureCase{"$1", "Expected column letters after '$'"}, FailureCase{"$", "Expected column letters after '$'"},
        FailureCase{"$A", "Expected row number after 'A'"}, FailureCase{"A$", "Expected row number after 'A'"},
        FailureCase{"t.x$", "Expected row number after 'T.X'"},
        FailureCase{"SUM(1;2)", "Expected ')' after arguments of 'SUM'"},
        FailureCase{"log10(1", "Expected ')' after arguments of 'LOG10'"},
        FailureCase{"Sheet2!1", "Expected column letters in range"},
        FailureCase{"Sheet1! A1", "Expected column letters in range"},
        FailureCase{"A1:1", "Expected column letters in range"},
        FailureCase{"A1:b", "Expected row number after 'B' in range"},
        FailureCase{"A1:$B$", "Expected row number after 'B' in range"},
        // With "$" the text is no name, so a corner past the grid is no formula.
        FailureCase{"$XFE$1", "Reference '$XFE$1' is outside the sheet, whose last cell is XFD1048576"},
        FailureCase{"A$0", "Reference 'A$0' is outside the sheet, whose last cell is XFD1048576"},
        FailureCase{"A1:$A1048577", "Reference '$A1048577' is outside the sheet, whose last cell is XFD1048576"},
        FailureCase{"S!XFE$1", "Reference 'XFE$1' is outside the sheet, whose last cell is XFD1048576"}));

TEST(Parser, RecordsReferencesWithSpans) {
    // Spans exclude their end: A1 is 4 to 6, and the qualifier Sheet2 is 8 to 14 with "!" at 14.
    // The range span 15 to 22 starts after the qualifier, with its first corner $B$2 at 15 to 19
    // and C3, after the ":", at 20 to 22.
    const ParsedFormula parsed = parse_formula_with_refs("SUM(A1, Sheet2!$B$2:C3)");
    ASSERT_EQ(parsed.refs.size(), 2u);

    const auto& cell = std::get<CellFormulaRef>(parsed.refs[0]);
    EXPECT_FALSE(cell.sheet);
    EXPECT_EQ(cell.span, (TextSpan{4, 6}));
    EXPECT_EQ(cell.cell, (RefCorner{1, 1, false, false}));

    const auto& range = std::get<RangeFormulaRef>(parsed.refs[1]);
    ASSERT_TRUE(range.sheet);
    EXPECT_EQ(*range.sheet, (SheetQualifier{"Sheet2", "Sheet2", {8, 14}}));
    EXPECT_EQ(range.span, (TextSpan{15, 22}));
    EXPECT_EQ(range.first_span, (TextSpan{15, 19}));
    EXPECT_EQ(range.second_span, (TextSpan{20, 22}));
    EXPECT_EQ(range.first, (RefCorner{2, 2, true, true}));
    EXPECT_EQ(range.second, (RefCorner{3, 3, false, false}));
}

TEST(Parser, SpansCountCharactersOfTheBody) {
    // Positions are characters of the body: leading "=" and white space are not counted, and "é"
    // (two bytes) and "Données" (eight bytes) count one character per letter.
    const ParsedFormula parsed = parse_formula_with_refs("  ==\"é\"&'Données'!A1 & B2 : c$3");
    // In the body "é"&'Données'!A1 & B2 : c$3, the quoted qualifier runs 4 to 13 and A1 runs 14 to
    // 16. The range span 19 to 27 takes in the blanks around ":", while its corners alone are 19
    // to 21 and 24 to 27.
    ASSERT_EQ(parsed.refs.size(), 2u);
    const auto& cell = std::get<CellFormulaRef>(parsed.refs[0]);
    EXPECT_EQ(*cell.sheet, (SheetQualifier{"'Données'", "Données", {4, 13}}));
    EXPECT_EQ(cell.span, (TextSpan{14, 16}));
    const auto& range = std::get<RangeFormulaRef>(parsed.refs[1]);
    EXPECT_FALSE(range.sheet);
    EXPECT_EQ(range.span, (TextSpan{19, 27}));
    EXPECT_EQ(range.first_span, (TextSpan{19, 21}));
    EXPECT_EQ(range.second_span, (TextSpan{24, 27}));
    EXPECT_EQ(range.second, (RefCorner{3, 3, false, true}));
}

TEST(Parser, QualifierKeepsQuotesInItsTextOnly) {
    // The qualifier text keeps the quotes and the doubled quote as written, while the name is
    // unquoted with one quote; a bare qualifier has the same text and name.
    const ParsedFormula parsed = parse_formula_with_refs("'It''s'!A1+Bare!B2");
    ASSERT_EQ(parsed.refs.size(), 2u);
    EXPECT_EQ(*std::get<CellFormulaRef>(parsed.refs[0]).sheet, (SheetQualifier{"'It''s'", "It's", {0, 7}}));
    EXPECT_EQ(*std::get<CellFormulaRef>(parsed.refs[1]).sheet, (SheetQualifier{"Bare", "Bare", {11, 15}}));
    EXPECT_EQ(std::get<CellFormulaRef>(parsed.refs[1]).span, (TextSpan{16, 18}));
    // The tree carries the same qualifier.
    const auto& right = *parsed.tree.as<ExprBinary>()->right;
    EXPECT_EQ(right.as<ExprCellRef>()->sheet->text, "Bare");
}

TEST(Parser, ReferencesAreRecordedInTextOrderAcrossNesting) {
    // A1 is at 2, B2:C3 at 8, D4 at 16 after its minus sign, E5 at 21 and $F$6 at 27. The order
    // follows the text, not the depth of the calls, and a negated reference's span starts at its
    // letters.
    const ParsedFormula parsed = parse_formula_with_refs("F(A1, G(B2:C3, -D4), E5) * $F$6");
    std::vector<std::size_t> starts;
    for (const FormulaRef& ref : parsed.refs) {
        starts.push_back(std::visit([](const auto& r) { return r.span.start; }, ref));
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{2, 8, 16, 21, 27}));
}

TEST(Parser, FormulaBodyTrimsAndDropsLeadingEquals) {
    // Leading white space, the run of "=" signs right after it, any white space after that, and
    // trailing white space are all removed. A second "=" after a blank stays, so "= =A1" keeps
    // "=A1", which the parser rejects.
    EXPECT_EQ(formula_body("  ==A1 "), "A1");
    EXPECT_EQ(formula_body("= =A1"), "=A1");
    EXPECT_EQ(formula_body("= \tA1"), "A1");
    EXPECT_EQ(formula_body("A1"), "A1");
    EXPECT_EQ(formula_body(" = "), "");
}

// Depth 2 gives ((1)); nested_calls(2) below gives F(F(1)).
std::string nested_parens(std::size_t depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

std::string nested_calls(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "F(";
    return text + "1" + std::string(depth, ')');
}

// A thousand levels parse and one more fails; 100000 levels fail with the same message.
TEST(Parser, NestingIsLimitedToAThousandLevels) {
    EXPECT_EQ(parsed(nested_parens(1000)), "1");
    EXPECT_EQ(parse_failure(nested_parens(1001)), "Formula is nested too deeply");
    EXPECT_EQ(parse_failure(nested_parens(100000)), "Formula is nested too deeply");
    EXPECT_NO_THROW(parse_formula(nested_calls(1000)));
    EXPECT_EQ(parse_failure(nested_calls(1001)), "Formula is nested too deeply");
    // Parentheses and calls count together; levels that close do not.
    EXPECT_EQ(parse_failure("F(" + nested_parens(1000) + ")"), "Formula is nested too deeply");
    EXPECT_NO_THROW(parse_formula(nested_parens(1000) + "+" + nested_calls(1000)));
}

TEST(Parser, LongOperatorChainsAreNotNesting) {
    std::string text = "=1";
    // Odd i appends +1 and even i appends -1, so 99999 operators follow the first term; the last,
    // at i = 99999, is +1, giving Add at the top.
    for (int i = 1; i < 100000; ++i) text += i % 2 ? "+1" : "-1";
    FormulaExpr tree = parse_formula(text);
    // Left-deep: the right operand of the top is the last term, the leftmost leaf the first.
    ASSERT_EQ(tree.kind(), ExprKind::Binary);
    EXPECT_EQ(tree.as<ExprBinary>()->op, FormulaBinOp::Add);
    std::size_t depth = 0;
    const FormulaExpr* node = &tree;
    while (const auto* binary = node->as<ExprBinary>()) {
        ++depth;
        node = binary->left.get();
    }
    // Each operator adds one level on the left spine, 99999 in all, far past the nesting limit,
    // since chains are not counted as nesting.
    EXPECT_EQ(depth, 99999u);

    // Moving over a deep tree frees the old one without recursion either.
    tree = parse_formula(text);
    tree = FormulaExpr(ExprNumber{1});
    EXPECT_EQ(tree_text(tree), "1");
}

TEST(Parser, ChainInsideTheRightOperandOfALooserOperator) {
    // "*" binds tighter than "=", so the 50000 products form the right operand of the single
    // equality instead of the equality being taken first.
    std::string text = "1=2";
    for (int i = 0; i < 50000; ++i) text += "*2";
    const FormulaExpr tree = parse_formula(text);
    EXPECT_EQ(tree.as<ExprBinary>()->op, FormulaBinOp::Eq);
    EXPECT_EQ(tree.as<ExprBinary>()->right->as<ExprBinary>()->op, FormulaBinOp::Mul);
}

TEST(Parser, ParseFormulaWithRefsAcceptsTheSameLanguage) {
    // parse_formula_with_refs must render the same tree and throw the same message as
    // parse_formula.
    for (const char* text : {"1+2*3", "SUM(A1:B2)", "'x'!A1"}) {
        EXPECT_EQ(tree_text(parse_formula_with_refs(text).tree), parsed(text));
    }
    EXPECT_EQ(failure_of([] { parse_formula_with_refs("1 2"); }), "Unexpected input at position 2: '2'");
}

TEST(Parser, SheetNameCharacters) {
    // A sheet name may start with any letter or an underscore but not with a digit of any script.
    // Digits, including Arabic-Indic ones and Roman numeral signs, may follow; hyphens and both
    // kinds of blank may not.
    EXPECT_TRUE(is_sheet_name_start(U'é'));
    EXPECT_TRUE(is_sheet_name_start(U'_'));
    EXPECT_TRUE(is_sheet_name_start(U'表'));
    EXPECT_FALSE(is_sheet_name_start(U'1'));
    EXPECT_FALSE(is_sheet_name_start(U'٣'));  // Arabic-Indic digit: numeric, not alphabetic
    EXPECT_TRUE(is_sheet_name_part(U'٣'));
    EXPECT_TRUE(is_sheet_name_part(U'Ⅻ'));
    EXPECT_FALSE(is_sheet_name_part(U'-'));
    EXPECT_FALSE(is_sheet_name_part(U' '));
    EXPECT_FALSE(is_sheet_name_part(U'\u00a0'));
}

}  // namespace
}  // namespace vantrel
