/*
 * Checks the Value type and its error kinds: the seven error texts and their strict parsing, the
 * fixed variant index of each alternative, the 16-byte size, deep copying of nested arrays, and
 * both text forms. display_value is the plain form; debug_value names each alternative and escapes
 * strings.
 */
#include <gtest/gtest.h>

#include <limits>

#include "types/vba_array.h"
#include "types/value.h"

namespace vantrel {
namespace {

TEST(ErrorKind, TextsAndParsing) {
    const char* texts[] = {"#DIV/0!", "#N/A", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!"};
    // Codes 0 to 6 follow the order of texts, so a reordered ErrorKind fails both the display and
    // the parse check.
    for (int code = 0; code < 7; ++code) {
        const auto kind = static_cast<ErrorKind>(code);
        EXPECT_EQ(display_error_kind(kind), texts[code]);
        EXPECT_EQ(parse_error_kind(texts[code]), kind);
    }
    // Parsing takes only exact text: a missing mark, lower case, surrounding spaces or an empty
    // text give nothing.
    for (const char* text : {"#NAME", "#n/a", " #N/A", "#N/A ", ""}) EXPECT_FALSE(parse_error_kind(text)) << text;
}

TEST(Value, VariantNumberingAndSize) {
    // Each alternative's index is fixed here, so adding or reordering alternatives breaks this
    // test.
    EXPECT_EQ(sizeof(Value), 16u);
    EXPECT_EQ(Value(std::int64_t{1}).index(), 0u);
    EXPECT_EQ(Value(1.5).index(), 1u);
    EXPECT_EQ(Value("a").index(), 2u);
    EXPECT_EQ(Value(true).index(), 3u);
    EXPECT_EQ(Value(Date{1}).index(), 4u);
    EXPECT_EQ(Value(ErrorKind::NA).index(), 5u);
    EXPECT_EQ(Value().index(), 6u);
    EXPECT_EQ(Value(Null{}).index(), 7u);
    EXPECT_EQ(Value(Array{}).index(), 8u);
    EXPECT_EQ(Value(VbaArray{}).index(), 9u);
    EXPECT_EQ(Value(Record{}).index(), 10u);
}

TEST(Value, CopiesAreDeep) {
    Value original(Array{Value("text"), Value(Array{Value(1)})});
    Value copy = original;
    EXPECT_EQ(copy, original);
    // Growing the copy's inner array must leave the original's two elements untouched, which would
    // fail if the copy shared its Box.
    std::get<Box<Array>>(copy)->push_back(Value(2));
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.array().size(), 2u);
}

struct DisplayCase {
    Value value;
    std::string text;
};

TEST(DisplayValue, ByVariant) {
    // Floats print as float_text does (100, -0), booleans as True and False, dates as date text
    // and Empty as nothing; arrays and records are bracketed with ", " between entries.
    const DisplayCase cases[] = {
        {Value(std::int64_t{-42}), "-42"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(100.0), "100"},
        {Value(-0.0), "-0"},
        {Value("plain"), "plain"},
        {Value(true), "True"},
        {Value(false), "False"},
        {Value(Date{45000}), "2023-03-15"},
        {Value(ErrorKind::DivZero), "#DIV/0!"},
        {Value(), ""},
        {Value(Null{}), "Null"},
        {Value(Array{}), "[]"},
        {Value(Array{Value(), Value(Null{})}), "[, Null]"},
        {Value(Array{Value(1), Value("a")}), "[1, a]"},
        {Value(Array{Value(Array{Value(1)}), Value(2.5)}), "[[1], 2.5]"},
        {Value(Record{}), "{}"},
        {Value(Record{{{"b", Value(2)}, {"a", Value(1)}}}), "{a: 1, b: 2}"},
        // Sorted by the whole entry text: "a: 1" before "a_: 0" because ':' < '_'.
        {Value(Record{{{"a_", Value(0)}, {"a", Value(1)}}}), "{a: 1, a_: 0}"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_value(c.value), c.text) << debug_value(c.value);
}

TEST(DisplayValue, VbaArrayIsFlatRowMajor) {
    // Bounds 1..2 and 0..1 give 2 × 2 = 4 elements, each set to its storage index, so "0, 1, 2, 3"
    // shows them printed in storage order as one flat list.
    VbaArray array = vba_array_new({{1, 2}, {0, 1}});
    for (std::size_t i = 0; i < array.elements.size(); ++i) array.elements[i] = Value(static_cast<int>(i));
    EXPECT_EQ(display_value(Value(array)), "[0, 1, 2, 3]");
}

TEST(DebugValue, ByVariant) {
    EXPECT_EQ(debug_value(Value(5)), "Integer(5)");
    EXPECT_EQ(debug_value(Value(1.0)), "Float(1.0)");
    EXPECT_EQ(debug_value(Value(1e16)), "Float(1e16)");
    EXPECT_EQ(debug_value(Value("a\"b\\\n\t\r")), "Str(\"a\\\"b\\\\\\n\\t\\r\")");
    EXPECT_EQ(debug_value(Value(std::string("\x01", 1))), "Str(\"\\u{1}\")");
    EXPECT_EQ(debug_value(Value(std::string("\0", 1))), "Str(\"\\0\")");
    EXPECT_EQ(debug_value(Value(true)), "Boolean(true)");
    EXPECT_EQ(debug_value(Value(Date{3})), "Date(3)");
    EXPECT_EQ(debug_value(Value(ErrorKind::DivZero)), "Error(DivZero)");
    EXPECT_EQ(debug_value(Value()), "Empty");
    EXPECT_EQ(debug_value(Value(Null{})), "Null");
    EXPECT_EQ(debug_value(Value(Array{Value(1), Value("x")})), "Array([Integer(1), Str(\"x\")])");
    EXPECT_EQ(debug_value(Value(vba_array_new({{0, 1}}))),
              "VbaArray(VbaArray { bounds: [ArrayBound { lower: 0, upper: 1 }], elements: [Empty, Empty] })");
    EXPECT_EQ(debug_value(Value(Record{{{"k", Value(1)}}})), "Record({\"k\": Integer(1)})");
}

}  // namespace
}  // namespace vantrel
