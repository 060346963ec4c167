// The check before a run: the failing statement's place is kept for the caller, and nothing runs.
#include <gtest/gtest.h>

#include <string>

#include "parser/module.h"
#include "types/failure.h"
#include "vm/state.h"
#include "vm/vba_run.h"

namespace vantrel {
namespace {

TEST(VbaCheck, KeepsTheSpanOfTheInnerStatementThatFailed) {
    const std::string source =
        "Sub Main()\nx = 1\nFor i = 1 To 2\n  If i > 1 Then\n    y = Bad(i)\n  End If\nNext\nEnd Sub\n";
    Vm vm;
    try {
        run_vba_module(vm, parse_vba_module(source), "Main");
        FAIL() << "the check passed";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message, "Unknown VBA function: 'bad'");
    }
    ASSERT_TRUE(vm.current_span.has_value());
    EXPECT_EQ(vm.current_span->start, source.find("y = Bad(i)"));
    EXPECT_EQ(vm.variables.get(vm.variables.slot("x")), nullptr);  // nothing ran
}

}  // namespace
}  // namespace vantrel
