// Tests of the structured-reference scan: which names it takes for table references (quoted texts,
// sheet names, functions and qualified names aside), escaped column names, and how a cut column range
// keeps the columns left of it.
#include "formula/structured_refs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel {
namespace {

struct RenameCase {
    const char* text;
    const char* expected;  // null: unchanged
};

class TableRename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(TableRename, Text) {
    const RenameCase& c = GetParam();
    EXPECT_EQ(rename_table_references(c.text, "Sales", "Revenue"),
              c.expected ? std::optional<std::string>(c.expected) : std::nullopt)
        << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableRename,
    ::testing::Values(RenameCase{"=SUM(Sales[Total])+sales[@Qty]", "=SUM(Revenue[Total])+Revenue[@Qty]"},
                      RenameCase{"=Sales[[#This Row],[Qty]]*ROWS(SALES)", "=Revenue[[#This Row],[Qty]]*ROWS(Revenue)"},
                      RenameCase{"=Sales[[Unit '[kg']]]:[Total]]+1", "=Revenue[[Unit '[kg']]]:[Total]]+1"},
                      RenameCase{"=\"Sales[Qty]\"&'Sales'!A1&Sales!A1", nullptr},
                      RenameCase{"=Sales(1)+Book!Sales[Qty]+SalesTax[Qty]+[1]Sales!A1", nullptr},
                      RenameCase{"=1E5+Sales2", nullptr}));

// Letters that only look like a table named "N": an error value, the column of a cell reference.
TEST(TableRename, ErrorValuesAndColumnsOfReferencesAreNoTable) {
    EXPECT_EQ(rename_table_references("=IFERROR(N[Qty],#N/A)+SUM(N:N,A:N)+$N$1+N$2+N", "N", "Revenue"),
              "=IFERROR(Revenue[Qty],#N/A)+SUM(N:N,A:N)+$N$1+N$2+Revenue");
    EXPECT_EQ(cut_table_references("=IF(ISNA(N),#N/A,#DIV/0!)", TableColumnCut{"N", {"A"}, {true}}),
              "=IF(ISNA(#REF!),#N/A,#DIV/0!)");
}

struct CutCase {
    const char* text;
    const char* expected;  // null: unchanged
};

class TableCut : public ::testing::TestWithParam<CutCase> {};

// Columns A, Qty, Unit [kg], Price, Total; Qty and Price deleted.
TEST_P(TableCut, Text) {
    const TableColumnCut cut{"Sales", {"A", "Qty", "Unit [kg]", "Price", "Total"}, {false, true, false, true, false}};
    const CutCase& c = GetParam();
    EXPECT_EQ(cut_table_references(c.text, cut), c.expected ? std::optional<std::string>(c.expected) : std::nullopt)
        << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableCut,
    ::testing::Values(CutCase{"=SUM(Sales[qty])+Sales[Total]", "=SUM(#REF!)+Sales[Total]"},
                      CutCase{"=Sales[@Qty]+Sales[@[Price]]+Sales[ @ Total ]", "=#REF!+#REF!+Sales[ @ Total ]"},
                      CutCase{"=Sales[[#Headers],[Qty]]&Sales[[#Headers],[A]]", "=#REF!&Sales[[#Headers],[A]]"},
                      CutCase{"=SUM(Sales[[Qty]:[Total]])", "=SUM(Sales[[Unit '[kg']]:[Total]])"},
                      CutCase{"=SUM(Sales[[#Totals],[A]:[Price]])", "=SUM(Sales[[#Totals],[A]:[Unit '[kg']]])"},
                      CutCase{"=SUM(Sales[@[Qty]:[Unit '[kg']]])", "=SUM(Sales[@[Unit '[kg']]])"},
                      CutCase{"=SUM(Sales[[Price]:[Qty]])", "=SUM(Sales[[Unit '[kg']]])"},
                      CutCase{"=SUM(Sales[[Qty]:[Qty]])", "=SUM(#REF!)"},
                      CutCase{"=SUM(Sales[[A]:[Total]])+Sales[#All]+Sales+Other[Qty]", nullptr},
                      CutCase{"=SUM(Sales[Nope])+Sales[[Qty]", nullptr}));

TEST(TableCut, EscapedColumnNamesAreReadInBothForms) {
    const TableColumnCut cut{"Sales", {"Unit [kg]", "B#"}, {true, false}};
    EXPECT_EQ(cut_table_references("=Sales[Unit '[kg']]&Sales[[Unit '[kg']]:[B'#]]", cut), "=#REF!&Sales[[B'#]]");
}

TEST(TableCut, ATableGoneWholeLeavesRefForEveryReference) {
    const TableColumnCut gone{"Sales", {"A", "B"}, {true, true}};
    EXPECT_EQ(cut_table_references("=ROWS(Sales)+SUM(Sales[A])+Sales[#All]", gone), "=ROWS(#REF!)+SUM(#REF!)+#REF!");
}

}  // namespace
}  // namespace vantrel
