// The names a procedure body introduces, as the local binding of calls and checks before a run see them.
#include <gtest/gtest.h>

#include <string>

#include "parser/module.h"
#include "types/failure.h"
#include "vm/vba_names.h"
#include "vm/vba_types.h"

namespace vantrel {
namespace {

// Wraps the body in a one-parameter Sub P(arg), so that arg is a parameter, then collects only
// from the first procedure's statements into a fresh set.
HashSet<std::string> names_of(std::string_view body) {
    const VbaModule module = parse_vba_module("Sub P(arg)\n" + std::string(body) + "\nEnd Sub\n");
    HashSet<std::string> names;
    collect_vba_declared_names(module.subs.front().body, names);
    return names;
}

TEST(VbaNames, EveryIntroducingStatementThroughNestedBlocks) {
    // Each introducing form sits at a different depth inside If, For, Do, Select Case and With
    // blocks, so a form missed at any depth changes the set.
    const auto names = names_of(
        "a = 1\nConst k = 2\nDim d As Long, e(3), f As Pt\nReDim g(2)\nSet h = Range(\"A1\")\n"
        "If a Then\n  For i = 1 To 2\n    Do\n      b(1) = 2\n      Select Case a\n        Case 1\n"
        "          c.m = 1\n        Case Else\n          n.p.q = 1\n      End Select\n    Loop\n  Next i\n"
        "Else\n  For Each cell In Range(\"A1:A2\")\n    With w\n      x = 1\n    End With\n  Next\nEnd If\n"
        "With Worksheets(\"S\")\n  y = 1\nEnd With\nl(0).m = 1\nCall Other(z)\nq = arg");
    // An indexed or member target counts by its root name: b(1) gives b, n.p.q gives n, l(0).m
    // gives l. A With adds its object only when that is a plain name, so w is here but Worksheets
    // is not.
    const HashSet<std::string> expected = {"a", "k", "d", "e", "f", "g", "h", "i", "b", "c", "n",
                                                       "cell", "w", "x", "y", "l", "q"};
    EXPECT_EQ(names, expected);  // read-only names (z, arg) are not introduced
}

TEST(VbaTypes, NamesZeroValuesAndConversions) {
    EXPECT_EQ(vba_type_from_name("long"), VbaType::Long);
    EXPECT_EQ(vba_type_from_name("variant"), VbaType::Variant);
    // A name that is not a built-in type, like the Pt of Dim f As Pt, falls back to Variant.
    EXPECT_EQ(vba_type_from_name("pt"), VbaType::Variant);
    EXPECT_EQ(vba_zero_value(VbaType::String), Value(""));
    EXPECT_EQ(vba_zero_value(VbaType::Variant), Value());
    // -32768.4 rounds to -32768, inside Integer's range. -32768.6 rounds to -32769, below it, so
    // the next line fails.
    EXPECT_EQ(vba_convert_to_type(VbaType::Integer, Value(-32768.4)), Value(-32768));
    EXPECT_THROW(vba_convert_to_type(VbaType::Integer, Value(-32768.6)), Failure);
    // The lowest LongLong converts exactly, while 9223372036854775808.0, one past the highest,
    // fails.
    EXPECT_EQ(vba_convert_to_type(VbaType::LongLong, Value(-9223372036854775807.0 - 1.0)),
              Value(std::int64_t{-9223372036854775807 - 1}));
    EXPECT_THROW(vba_convert_to_type(VbaType::LongLong, Value(9223372036854775808.0)), Failure);
    // A Single comes back as a double holding the float rounding of 0.1, not 0.1 itself.
    EXPECT_EQ(vba_convert_to_type(VbaType::Single, Value(0.1)), Value(static_cast<double>(0.1f)));
    EXPECT_EQ(vba_convert_to_type(VbaType::Boolean, Value(" false ")), Value(false));
    EXPECT_EQ(vba_convert_to_type(VbaType::Date, Value(45000.0)), Value(Date{45000}));
    EXPECT_THROW(vba_convert_to_type(VbaType::Long, Value(Null{})), Failure);
    EXPECT_THROW(vba_convert_to_type(VbaType::String, Value(Array{})), Failure);
}

}  // namespace
}  // namespace vantrel
