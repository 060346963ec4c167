// Where a worksheet's rules are looked for: the root namespace's dataValidations element, before or after
// sheetData, never the extension's element of that name.
#include "reader/data_validation.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::size_t rule_count(const std::string& worksheet) { return read_sheet_data_validations(worksheet).size(); }

TEST(SheetDataValidations, FoundWhereverTheRootsOwnElementStands) {
    const std::string rules = "<dataValidations count=\"2\"><dataValidation sqref=\"A1\"/>"
                              "<dataValidation sqref=\"B1\"/></dataValidations>";
    EXPECT_EQ(rule_count("<worksheet><sheetData><row r=\"1\"/></sheetData>" + rules + "</worksheet>"), 2u);
    EXPECT_EQ(rule_count("<worksheet>" + rules + "<sheetData><row r=\"1\"/></sheetData></worksheet>"), 2u);
    EXPECT_EQ(rule_count("<worksheet><sheetData/>" + rules + "</worksheet>"), 2u);
    EXPECT_EQ(rule_count("<worksheet><sheetData/><dataValidations><dataValidation sqref=\"A1\"/></worksheet>"), 0u);
    EXPECT_EQ(rule_count("<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                         "<x:sheetData></x:sheetData><x:dataValidations><x:dataValidation sqref=\"A1\"/>"
                         "</x:dataValidations></x:worksheet>"),
              1u);
    // An element of that name in another namespace is not ours, prefixed like the root or not.
    EXPECT_EQ(rule_count("<x:worksheet xmlns:x=\"urn:other\"><x:sheetData/><x:dataValidations>"
                         "<x:dataValidation sqref=\"A1\"/></x:dataValidations></x:worksheet>"),
              0u);
    EXPECT_EQ(rule_count("<worksheet><sheetData/><extLst><ext><x14:dataValidations><x14:dataValidation/>"
                         "</x14:dataValidations></ext></extLst></worksheet>"),
              0u);
    EXPECT_EQ(rule_count("<worksheet><sheetData/><dataValidations count=\"0\"/></worksheet>"), 0u);
}

}  // namespace
}  // namespace vantrel
