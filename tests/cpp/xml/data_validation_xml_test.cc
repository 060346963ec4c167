// The dataValidation element rendered from a rule, and a sheet's rules written from their stored texts:
// untouched texts verbatim, moved ones with a new sqref standing last, rewritten formulas in their elements.
#include "xml/data_validation_xml.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

// Fills every field to pin the attribute order, with escaping in titles and texts.
TEST(WriteDataValidationXml, EveryFieldInItsPlace) {
    DataValidation rule;
    rule.validation_type = "whole";
    rule.operator_ = "between";
    rule.formula1 = "1";
    rule.formula2 = "A1<\"x\"";
    rule.allow_blank = true;
    rule.show_input_message = true;
    rule.show_error_message = true;
    rule.prompt_title = "pt";
    // Carriage return, line feed and tab are written as character references, since raw they would
    // be read back as spaces.
    rule.prompt = "a\r\nb\tc";
    rule.error_style = "stop";
    rule.error_title = "et";
    rule.error = "it's & <e>";
    rule.sqref = {{9, 9, 9, 9}};  // not read: the areas are given apart
    // The areas are written space-separated in the order given, and a single-cell area is written
    // as B2 rather than B2:B2.
    const std::vector<CellRect> areas = {{2, 2, 2, 2}, {4, 4, 5, 5}, {1, 1, 1, 3}};
    EXPECT_EQ(write_data_validation_xml(rule, areas),
              "<dataValidation type=\"whole\" operator=\"between\" allowBlank=\"1\" showInputMessage=\"1\" "
              "showErrorMessage=\"1\" errorStyle=\"stop\" errorTitle=\"et\" error=\"it&apos;s &amp; &lt;e&gt;\" "
              "promptTitle=\"pt\" prompt=\"a&#13;&#10;b&#9;c\" sqref=\"B2 D4:E5 A1:C1\">"
              "<formula1>1</formula1><formula2>A1&lt;&quot;x&quot;</formula2></dataValidation>");
}

TEST(WriteDataValidationXml, BareRuleIsAnEmptyElementWithoutFlags) {
    DataValidation rule;
    // type and sqref are always written, even when empty. Flags at their defaults and absent
    // formulas write nothing, so the element closes itself.
    EXPECT_EQ(write_data_validation_xml(rule, {}), "<dataValidation type=\"\" sqref=\"\"/>");
    // An empty but set formula1 still writes its element: presence follows whether the field is
    // set, not its text.
    rule.formula1 = "";
    EXPECT_EQ(write_data_validation_xml(rule, {}),
              "<dataValidation type=\"\" sqref=\"\"><formula1></formula1></dataValidation>");
}

TEST(WriteDataValidationsXml, StoredTextsVerbatimAndMovedOnesWithTheirNewAreas) {
    DataValidation kept;
    // Stored text with single quotes and a double space, left as is when neither areas nor
    // formulas changed.
    kept.xml = "<dataValidation sqref=\"A1:A5\" type='list'  prompt=\"x&#10;y\"><formula1>\"a\"</formula1></dataValidation>";
    kept.sqref = {{1, 1, 5, 1}};
    DataValidation moved = kept;
    // The moved copy is rebuilt from its stored text. Attributes are written with double quotes
    // and single spaces, the old sqref is removed and the new one is appended last, and the
    // content is kept.
    moved.sqref = {{3, 1, 7, 1}, {2, 2, 2, 2}};
    moved.sqref_changed = true;
    DataValidation empty_moved;
    // A prefixed element with a prefixed sqref: the x:sqref is removed too, the prefix stays on
    // the element and the new sqref follows type.
    empty_moved.xml = "<x:dataValidation x:sqref=\"C1\" type=\"custom\"/>";
    empty_moved.sqref = {{1, 4, 1, 4}};
    empty_moved.sqref_changed = true;
    const std::vector<DataValidation> rules = {kept, moved, empty_moved};
    EXPECT_EQ(write_data_validations_xml(rules),
              kept.xml +
                  "<dataValidation type=\"list\" prompt=\"x&#10;y\" sqref=\"A3:A7 B2\"><formula1>\"a\"</formula1>"
                  "</dataValidation>"
                  "<x:dataValidation type=\"custom\" sqref=\"D1\"/>");
    // No rules give an empty string, not an empty dataValidations element.
    EXPECT_EQ(write_data_validations_xml({}), "");
}

TEST(WriteDataValidationsXml, RewrittenFormulasReplaceTheContentOfTheirElements) {
    DataValidation rule;
    rule.xml = "<dataValidation type='whole' sqref=\"A1\"><formula1>$B$1</formula1><formula2>\"x\"</formula2>"
               "</dataValidation>";
    rule.sqref = {{3, 1, 3, 1}};
    rule.formula1 = "$B$3";
    rule.formula2 = "\"x\"";
    // With only formulas changed, the stored text stays verbatim, single quotes included. Only the
    // content of each formula element is replaced by the escaped field, so the stored "x" now
    // comes out escaped.
    rule.formulas_changed = true;
    const std::vector<DataValidation> formulas_only = {rule};
    EXPECT_EQ(write_data_validations_xml(formulas_only),
              "<dataValidation type='whole' sqref=\"A1\"><formula1>$B$3</formula1>"
              "<formula2>&quot;x&quot;</formula2></dataValidation>");
    // Once the areas changed as well, the attributes are rewritten too, and the new sqref A3 is
    // placed after type.
    rule.sqref_changed = true;
    rule.formula1 = "#REF!";
    const std::vector<DataValidation> both = {rule};
    EXPECT_EQ(write_data_validations_xml(both),
              "<dataValidation type=\"whole\" sqref=\"A3\"><formula1>#REF!</formula1>"
              "<formula2>&quot;x&quot;</formula2></dataValidation>");
}

}  // namespace
}  // namespace vantrel
