#include <gtest/gtest.h>

#include <string>

#include "formula/eval.h"
#include "formula/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using testing::put;

// Each handler sits on the evaluator's recursion path; the deepest nesting the parser allows must fit
// the stack of the sanitizer build.
TEST(LookupAndReferenceNesting, DeepestNestingEvaluates) {
    CellMap cells;
    put(cells, "A1", Value(1));
    put(cells, "A2", Value(2));
    put(cells, "A3", Value(3));
    // Every wrapper gives 1 when its hole ("@") holds 1.
    for (const std::string wrapper :
         {"CHOOSE(@, 1)", "INDEX(A1:A3, @)", "VLOOKUP(@, A1:A3, 1)", "HLOOKUP(@, A1:C1, 1, FALSE)",
          "MATCH(@, A1:A3, 0)", "LOOKUP(@, A1:A3)", "XLOOKUP(@, A1:A3, A1:A3)", "XMATCH(@, A1:A3)", "OFFSET(A1, @-1, 0)",
          "INDIRECT(\"A\"&@)", "ROW(@)", "COLUMN(@)"}) {
        const std::size_t hole = wrapper.find('@');
        std::string text = "1";
        for (int depth = 0; depth < 999; ++depth) text = wrapper.substr(0, hole) + text + wrapper.substr(hole + 1);
        EXPECT_EQ(evaluate_formula(parse_formula(text), cells), Value(1)) << wrapper;
    }
}

}  // namespace
}  // namespace vantrel
