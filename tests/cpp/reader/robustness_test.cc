// Every part reader must survive any text: mutated and truncated documents run through all of them under the
// sanitizers, with a fixed seed so a failure reproduces.
#include <gtest/gtest.h>

#include <random>

#include "reader/ods_reader.h"
#include "reader/relationships.h"
#include "reader/xlsx_loader.h"
#include "reader/package_scan.h"
#include "reader/workbook_parts.h"
#include "reader/worksheet.h"
#include "types/failure.h"
#include "xml/raw_xml.h"
#include "xml/xml_check.h"
#include "zip_fixture.h"

namespace vantrel {
namespace {

// One seed per reader family: a worksheet, an ODS content part, shared strings, styles and a
// workbook.
const char* const kSeeds[] = {
    R"(<?xml version="1.0"?><worksheet><sheetData><row r="1" hidden="1" customHeight="1" ht="3"><c r="A1" t="s" s="1"><v>0</v></c>)"
    R"(<c t="inlineStr"><is><r><t>a&amp;b</t></r><rPh><t>x</t></rPh></is></c><c r="C1"><f t="shared" si="0" ref="C1:C3">A1</f><v>1</v></c>)"
    R"(</row><row><c><f t="shared" si="0"/><v>2</v></c></row></sheetData><cols><col min="1" max="3" width="9" customWidth="1" style="2"/></cols>)"
    R"(<mergeCells><mergeCell ref="A1:B2"/></mergeCells><![CDATA[x]]><!-- c --></worksheet>)",
    R"(<office:document-content><office:body><office:spreadsheet><table:table table:name="S"><table:table-row table:number-rows-repeated="3">)"
    R"(<table:table-cell office:value-type="float" office:value="1" table:number-columns-repeated="2" table:number-columns-spanned="2"/>)"
    R"(<table:table-cell office:value-type="string"><text:p>a<text:s text:c="2"/>b</text:p><text:p/></table:table-cell>)"
    R"(<table:covered-table-cell/></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)",
    R"(<sst><si><t>a</t></si><si/><si><r><t xml:space="preserve"> b </t></r></si></sst>)",
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.0"/></numFmts><cellXfs><xf numFmtId="14"/></cellXfs></styleSheet>)",
    (R"(<workbook><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets><definedNames><definedName name="N">S!$A$1</definedName>)"
     R"(</definedNames></workbook>)"),
};

std::string mutate(std::string text, std::mt19937& rng) {
    // The alphabet holds markup characters and a two-byte UTF-8 sequence, so edits can split tags,
    // entities and characters; sizeof minus one leaves out its terminating NUL.
    const char alphabet[] = "<>/=\"'&;:!?[]-# _xA0\xC3\xA9";
    // Each call makes 1 to 6 edits, stopping early if the text becomes empty.
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const std::size_t at = rng() % text.size();
        switch (rng() % 4) {
            case 0: text[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
            // An erase removes 1 to 8 bytes, fewer at the end of the text.
            case 1: text.erase(at, 1 + rng() % 8); break;
            case 2: text.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
            // The remaining case cuts the text off at the chosen position.
            default: text.resize(at); break;
        }
    }
    return text;
}

TEST(Robustness, MutatedPartsNeverCrashAnyReader) {
    std::mt19937 rng(20240131);
    const std::vector<std::string> strings{"s0", "s1"};
    const std::vector<std::optional<std::uint32_t>> xf{14u, std::nullopt};
    for (int round = 0; round < 3000; ++round) {
        // round % 5 cycles through the seeds, so each is mutated 600 times, and every reader gets
        // every text whatever it was seeded for.
        const std::string text = mutate(kSeeds[round % std::size(kSeeds)], rng);
        // Its result is discarded; only returning without a crash matters.
        find_xml_fault(text);
        try {
            // Only these two readers may throw Failure; an exception from any later call escapes
            // the round and fails the test.
            parse_worksheet_xml(text, strings, xf);
        } catch (const Failure&) {
            // A mutated reference may leave the grid; that is a failure, not a crash.
        }
        try {
            parse_ods_content_xml(text);
        } catch (const Failure&) {
            // Budgets may refuse a mutated repeat count; that is a failure, not a crash.
        }
        parse_shared_strings_xml(text);
        parse_styles_number_formats(text);
        parse_workbook_sheets_xml(text);
        parse_relationship_targets_by_id(text, "/worksheet");
        parse_defined_names_xml(text);
        collect_defined_name_elements(text);
        collect_sheet_hyperlinks(text, true);
        xml_collect_children(text, "sheetData", "row");
        xml_set_root_attribute(text, "ref", "A1");
        xml_append_to_root(text, "<x/>");
        // Starting at every seventh offset begins scans inside tags, attribute values and
        // multibyte characters too.
        for (std::size_t from = 0; from < text.size(); from += 7) xml_next_start_tag(text, from);
    }
}

TEST(Robustness, DamagedPackagesFailOrLoadButNeverCrash) {
    // A one-sheet package with a shared strings part is built once; each round overwrites a few
    // random bytes of a fresh copy.
    const std::string archive = testing_zip::libzip_archive(testing_zip::xlsx_entries(
        {{"S", testing_zip::worksheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")}},
        {{"xl/sharedStrings.xml", "<sst><si><t>a</t></si></sst>"}}));
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = archive;
        for (int edit = 0; edit < 1 + static_cast<int>(rng() % 4); ++edit) {
            bytes[rng() % bytes.size()] = static_cast<char>(rng());
        }
        const testing_zip::TempFile file(".xlsx", bytes);
        try {
            // Opening sits inside the try too, so a damaged directory may fail there instead of in
            // the loader.
            load_xlsx_package(open_zip_archive(file.path));
        } catch (const Failure&) {
        }
    }
}

}  // namespace
}  // namespace vantrel
