// Whole saves: a minimal package from a fresh workbook, a loaded package carried over into .xlsm and .xlsx,
// and the .ods content.
#include <gtest/gtest.h>
#include <zip.h>

#include <limits>

#include "reader/failure_text.h"
#include "reader/package.h"
#include "reader/zip_fixture.h"
#include "types/failure.h"
#include "writer/ods_writer.h"
#include "writer/saved_archive.h"
#include "writer/styles.h"
#include "writer/xlsx_package.h"

namespace vantrel {
namespace {

using testing_zip::TempFile;

// A fresh Vm starts with one sheet, named sheet1. ensure_sheet adds Second after it.
TEST(WriterPackage, FreshWorkbookGivesTheMinimalPackage) {
    Vm vm;
    vm.ensure_sheet("Second");
    const std::string archive = build_xlsx_package(vm, false);
    // Parts come in a fixed order: content types, root relationships, the workbook and its
    // relationships, one worksheet part per sheet, then shared strings, styles and the two
    // document property parts.
    EXPECT_EQ(names_in_order(archive),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                        "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml",
                                        "xl/styles.xml", "docProps/app.xml", "docProps/core.xml"}));
    const PackageParts parts = parts_of(archive);
    // With no source package, the default stylesheet is written unchanged.
    EXPECT_EQ(parts.at("xl/styles.xml"), kDefaultStylesXml);
    // Sheet ids and relationship ids count up from 1 in sheet order, and each name is written as
    // the sheet was given.
    EXPECT_EQ(parts.at("xl/workbook.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
              "<sheets>\n<sheet name=\"sheet1\" sheetId=\"1\" r:id=\"rId1\"/>\n"
              "<sheet name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/>\n</sheets>\n</workbook>\n");
}

// A macro-enabled source package with one loaded sheet, "Data", and what a real file carries besides.
struct LoadedSource {
    // The source entries are kept here so tests can compare carried parts with what the source
    // held.
    testing_zip::Entries entries;
    // The file is held behind a pointer so a test can delete it before saving.
    std::unique_ptr<TempFile> file;
    Vm vm;

    LoadedSource() {
        const std::string rels_head = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        // Besides the sheet, the source holds parts the writer does not generate: a theme, a
        // drawing with its image, a VBA project and core properties. It also holds a calculation
        // chain that the save drops. The png has only a Default content type.
        entries = {
            {"[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
             "<Default Extension=\"png\" ContentType=\"image/png\"/>"
             "<Override PartName=\"/xl/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
             "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
             "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"calc\"/></Types>"},
            {"_rels/.rels", rels_head + rel("rId3", std::string(kOffice) + "/officeDocument", "xl/workbook.xml") +
                                rel("rId1", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                                    "docProps/core.xml") +
                                "</Relationships>"},
            {"docProps/core.xml", "<cp:coreProperties>core</cp:coreProperties>"},
            {"xl/workbook.xml",
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr codeName=\"ThisWorkbook\"/>"
             "<sheets><sheet name=\"Data\" sheetId=\"4\" r:id=\"rId1\"/></sheets>"
             "<definedNames><definedName name=\"rate\">Data!$B$1</definedName></definedNames></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             rels_head + rel("rId1", std::string(kOffice) + "/worksheet", "worksheets/sheet1.xml") +
                 rel("rId2", std::string(kOffice) + "/theme", "theme/theme1.xml") +
                 rel("rId3", std::string(kOffice) + "/styles", "styles.xml") +
                 rel("rId4", std::string(kOffice) + "/calcChain", "calcChain.xml") +
                 rel("rId5", "http://schemas.microsoft.com/office/2006/relationships/vbaProject", "vbaProject.bin") +
                 "</Relationships>"},
            {"xl/styles.xml", "<styleSheet>source styles, kept as they are</styleSheet>"},
            {"xl/theme/theme1.xml", "<a:theme>theme</a:theme>"},
            {"xl/calcChain.xml", "<calcChain/>"},
            {"xl/vbaProject.bin", std::string("\xD0\xCF\x11\xE0 binary \0 project", 22)},
            {"xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews><sheetData/>"
             "<pageMargins left=\"1\"/><drawing r:id=\"rId1\"/></worksheet>"},
            {"xl/worksheets/_rels/sheet1.xml.rels",
             rels_head + rel("rId1", std::string(kOffice) + "/drawing", "../drawings/drawing1.xml") + "</Relationships>"},
            {"xl/drawings/drawing1.xml", "<xdr:wsDr/>"},
            {"xl/media/image1.png", "\x89PNG"},
        };
        file = std::make_unique<TempFile>(".xlsm", testing_zip::libzip_archive(entries));
        // Sets up the Vm as a load would leave it: the default sheet removed, one sheet Data keyed
        // in lower case, and sheet info keeping the source sheetId 4, relationship rId1 and part
        // path.
        vm.sheets.clear();
        vm.sheet_order.clear();
        vm.ensure_sheet("Data");
        vm.active_sheet = "data";
        vm.sheet_infos["data"] = SheetInfo{"4", "rId1", "xl/worksheets/sheet1.xml", "Data", {}};
        // Reads the stored entries of the file just written, which the save copies from.
        vm.source_package = testing_zip::source_package_at(file->path);
        // Row 1, column 2 is the cell that appears as B1 in the sheet part.
        vm.active_cells_mut()[{1, 2}] = Cell(Value(0.25));
    }

    const std::string& source(std::string_view name) const { return entry_of(entries, name); }
};

TEST(WriterPackage, MacroEnabledTargetKeepsEverythingButTheCalculationChain) {
    const LoadedSource loaded;
    // true asks for a macro-enabled package, false for a plain one.
    const std::string archive = build_xlsx_package(loaded.vm, true);
    // The generated parts come first, then the carried source parts, here in name order. The
    // calculation chain is gone, and docProps/app.xml, written for a fresh workbook, is not
    // written here.
    EXPECT_EQ(names_in_order(archive),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                        "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                        "docProps/core.xml", "xl/drawings/drawing1.xml", "xl/media/image1.png",
                                        "xl/theme/theme1.xml", "xl/vbaProject.bin", "xl/worksheets/_rels/sheet1.xml.rels"}));
    const PackageParts parts = parts_of(archive);
    // styles.xml is among these parts: the source stylesheet is kept in place of the default one.
    for (const char* carried : {"docProps/core.xml", "xl/drawings/drawing1.xml", "xl/media/image1.png", "xl/theme/theme1.xml",
                                "xl/vbaProject.bin", "xl/worksheets/_rels/sheet1.xml.rels", "xl/styles.xml"}) {
        EXPECT_EQ(parts.at(carried), loaded.source(carried)) << carried;
    }
    const std::string& types = parts.at("[Content_Types].xml");
    // The workbook switches to the macro-enabled content type. The project and the png each get an
    // Override, although the source gave png only a Default.
    EXPECT_NE(types.find("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>"),
              std::string::npos);
    EXPECT_NE(types.find("<Override PartName=\"/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"),
              std::string::npos);
    EXPECT_NE(types.find("<Override PartName=\"/xl/media/image1.png\" ContentType=\"image/png\"/>"), std::string::npos);
    EXPECT_EQ(types.find("calcChain"), std::string::npos);
    const std::string& workbook_rels = parts.at("xl/_rels/workbook.xml.rels");
    // Workbook relationships are numbered afresh. The VBA project becomes rId4 and the theme rId5,
    // where the source had rId5 and rId2.
    EXPECT_NE(workbook_rels.find("<Relationship Id=\"rId4\" Type=\"http://schemas.microsoft.com/office/2006/relationships/"
                                 "vbaProject\" Target=\"vbaProject.bin\"/>\n<Relationship Id=\"rId5\" "
                                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
                                 "Target=\"theme/theme1.xml\"/>\n</Relationships>"),
              std::string::npos);
    EXPECT_EQ(workbook_rels.find("calcChain"), std::string::npos);
    // The core-properties relationship is renumbered as well, from rId1 in the source to rId2.
    EXPECT_NE(parts.at("_rels/.rels").find("<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
                                           "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"),
              std::string::npos);
    const std::string& workbook = parts.at("xl/workbook.xml");
    // The workbookPr element, the source sheetId 4 and the defined names carry over into the
    // rewritten workbook part.
    EXPECT_NE(workbook.find("<workbookPr codeName=\"ThisWorkbook\"/>\n<sheets>\n<sheet name=\"Data\" sheetId=\"4\" r:id=\"rId1\"/>"
                            "\n</sheets>\n<definedNames><definedName name=\"rate\">Data!$B$1</definedName></definedNames>\n"),
              std::string::npos);
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    // Only sheetData is rebuilt from the cells. The sheet views, page margins and drawing
    // reference around it stay as the source had them.
    EXPECT_NE(sheet.find("<sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>\n<sheetData>\n<row r=\"1\">\n"
                         "<c r=\"B1\"><v>0.25</v></c>\n</row>\n</sheetData>\n<pageMargins left=\"1\"/>\n<drawing r:id=\"rId1\"/>\n"),
              std::string::npos);
}

TEST(WriterPackage, PlainTargetDropsTheVbaProject) {
    const LoadedSource loaded;
    const PackageParts parts = parts_of(build_xlsx_package(loaded.vm, false));
    // The project part, its content type and its relationship are all removed, and the workbook
    // takes the plain main content type.
    EXPECT_FALSE(parts.contains("xl/vbaProject.bin"));
    EXPECT_EQ(parts.at("[Content_Types].xml").find("vbaProject"), std::string::npos);
    EXPECT_EQ(parts.at("xl/_rels/workbook.xml.rels").find("vbaProject"), std::string::npos);
    EXPECT_NE(parts.at("[Content_Types].xml").find("spreadsheetml.sheet.main+xml"), std::string::npos);
}

TEST(WriterPackage, CarriedPartsAreCopiedAsStoredWithoutTheSourceFile) {
    LoadedSource loaded;
    loaded.file.reset();  // the save never reads the file again
    const std::string archive = build_xlsx_package(loaded.vm, true);
    const TempFile saved(".xlsm", archive);
    ZipArchive opened = open_zip_archive(saved.path);
    // Reads the entries without inflating them, so the compressed bytes themselves can be
    // compared.
    const StoredEntries written = read_stored_entries(opened);
    for (const char* carried : {"docProps/core.xml", "xl/theme/theme1.xml"}) {
        const StoredEntry& source = loaded.vm.source_package->entries.at(carried);
        const StoredEntry& copy = written.at(carried);
        // A source entry stored uncompressed would make the byte comparison below prove nothing.
        ASSERT_TRUE(source.deflated) << carried;
        // The compressed bytes themselves: nothing was inflated and compressed again.
        EXPECT_EQ(copy.data, source.data) << carried;
        EXPECT_EQ(copy.crc, source.crc) << carried;
        // Inflating the copy still yields the source text, so the copied data and CRC agree with
        // each other.
        EXPECT_EQ(inflate_stored_entry(carried, copy), loaded.source(carried)) << carried;
    }
}

// Copied unchecked, a damaged part would make a package that no reader takes, or be given a fresh CRC.
TEST(WriterPackage, DamagedDataOfACarriedPartFailsTheSaveNamingIt) {
    LoadedSource loaded;
    // Works on a private copy of the source package, so the edits below reach only this Vm.
    auto source = std::make_shared<SourcePackage>(*loaded.vm.source_package);
    loaded.vm.source_package = source;
    StoredEntry& theme = source->entries.at("xl/theme/theme1.xml");
    // Flipping the lowest bit of the stored CRC leaves the data sound but fails the check, and the
    // failure names the part.
    theme.crc ^= 1;
    EXPECT_EQ(failure_text([&] { build_xlsx_package(loaded.vm, false); }),
              "xl/theme/theme1.xml: invalid Zip archive: CRC error");
    StoredEntry& core = source->entries.at("docProps/core.xml");
    core.data[0] = static_cast<char>(0xFF);  // a reserved block type: no DEFLATE stream starts so
    // The theme's CRC is still wrong here, yet core.xml is named: that part is reached first, and
    // the save stops at the first failure.
    EXPECT_EQ(failure_text([&] { build_xlsx_package(loaded.vm, false); }),
              "docProps/core.xml: invalid Zip archive: Compressed data invalid");
    // The theme is put right again, so the last check concerns core.xml alone.
    theme.crc ^= 1;
    core.deflated = false;  // stored without compression, its bytes no longer match the CRC
    EXPECT_TRUE(failure_text([&] { build_xlsx_package(loaded.vm, false); }).starts_with("docProps/core.xml: invalid Zip"));
}

std::string table_of(const std::string& content, std::string_view name) {
    // The table name must match exactly. The function returns the text between that table's
    // opening tag and the next closing tag, or "" when the table is missing.
    const std::string start = "<table:table table:name=\"" + std::string(name) + "\">\n";
    const std::size_t begin = content.find(start);
    if (begin == std::string::npos) return "";
    return content.substr(begin + start.size(), content.find("</table:table>", begin) - begin - start.size());
}

TEST(WriterOds, ContentOfTheCells) {
    // The fresh sheet1 stays active, so the cells below land in the first table while Zeta and
    // alpha stay empty.
    Vm vm;
    vm.ensure_sheet("Zeta");
    vm.ensure_sheet("alpha");
    CellMap& cells = vm.active_cells_mut();
    // Row 3, column 3: the two empty rows above collapse into one row repeated twice, and each row
    // is padded with blank cells to the table's width of three.
    cells[{3, 3}] = Cell(Value(7));
    const std::string sparse = table_of(write_ods_content_xml(vm), "sheet1");
    EXPECT_EQ(sparse,
              "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"3\"/>"
              "</table:table-row>\n<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
              "<table:table-cell office:value-type=\"float\" office:value=\"7\"><text:p>7</text:p></table:table-cell>"
              "</table:table-row>\n");
    // The width now becomes nine, set by the blank cell in column 9.
    cells.clear();
    cells[{1, 1}] = Cell(Value(std::int64_t{-5}));
    cells[{1, 2}] = Cell(Value(3.0));
    // Serial 45000 is written as 2023-03-15 with the cedate style, and its shown text uses
    // month/day/year.
    cells[{1, 3}] = Cell(Value(Date{45000}));
    cells[{1, 4}] = Cell(Value(false));
    // An Error value and an infinite double both become error formulas, the infinity as #NUM!.
    cells[{1, 5}] = Cell(Value(ErrorKind::NA));
    cells[{1, 6}] = Cell(Value(-std::numeric_limits<double>::infinity()));
    cells[{1, 7}] = Cell(Value("a<b & 'c'"));
    // Empty and Null values write nothing, even with a second constructor argument, so row 2
    // becomes nine repeated blank cells.
    cells[{2, 1}] = Cell(Value(Empty{}), "A1");
    cells[{2, 2}] = Cell(Value(Null{}));
    cells[{2, 9}] = Cell(Value(Empty{}));
    // Spaces at either end, and a space after another space, become text:s counts. The tab becomes
    // text:tab, the newline starts a new paragraph, and \x01 and \r are dropped.
    cells[{3, 1}] = Cell(Value("  two\tcols\nlines \x01\r end  "));
    // An Empty in row 0 is ignored, but a value there makes the write throw, as the end of the
    // test shows.
    cells[{0, 5}] = Cell(Value(Empty{}));
    EXPECT_EQ(table_of(write_ods_content_xml(vm), "sheet1"),
              "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"-5\"><text:p>-5</text:p>"
              "</table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"3\"><text:p>3</text:p>"
              "</table:table-cell><table:table-cell table:style-name=\"cedate\" office:value-type=\"date\" "
              "office:date-value=\"2023-03-15\"><text:p>3/15/2023</text:p>"
              "</table:table-cell><table:table-cell table:style-name=\"cebool\" office:value-type=\"boolean\" "
              "office:boolean-value=\"false\"><text:p>FALSE</text:p></table:table-cell><table:table-cell "
              "table:formula=\"of:=#N/A\" office:value-type=\"string\" office:string-value=\"\" "
              "calcext:value-type=\"error\"><text:p>#N/A</text:p></table:table-cell>"
              "<table:table-cell table:formula=\"of:=#NUM!\" office:value-type=\"string\" office:string-value=\"\" "
              "calcext:value-type=\"error\"><text:p>#NUM!</text:p>"
              "</table:table-cell>"
              "<table:table-cell office:value-type=\"string\"><text:p>a&lt;b &amp; &apos;c&apos;</text:p></table:table-cell>"
              "<table:table-cell table:number-columns-repeated=\"2\"/></table:table-row>\n"
              "<table:table-row><table:table-cell table:number-columns-repeated=\"9\"/></table:table-row>\n"
              "<table:table-row><table:table-cell office:value-type=\"string\"><text:p><text:s text:c=\"2\"/>two<text:tab/>"
              "cols</text:p><text:p>lines <text:s/>end<text:s text:c=\"2\"/></text:p></table:table-cell>"
              "<table:table-cell table:number-columns-repeated=\"8\"/></table:table-row>\n");
    const std::string content = write_ods_content_xml(vm);
    // Tables in workbook order, under their names as given.
    EXPECT_LT(content.find("table:name=\"sheet1\""), content.find("table:name=\"Zeta\""));
    EXPECT_LT(content.find("table:name=\"Zeta\""), content.find("table:name=\"alpha\""));
    // A sheet with no cells gives an empty table, and alpha, the last one, closes the document.
    EXPECT_NE(content.find("<table:table table:name=\"alpha\">\n</table:table>\n</office:spreadsheet></office:body>\n"
                           "</office:document-content>\n"),
              std::string::npos);
    cells[{0, 5}] = Cell(Value(1));
    EXPECT_THROW(write_ods_content_xml(vm), Failure);
}

TEST(WriterOds, PackageEntries) {
    const std::string archive = build_ods_package(Vm());
    EXPECT_EQ(names_in_order(archive), (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml"}));
    // The stored mimetype stands at the very start, where readers sniff it.
    EXPECT_EQ(archive.substr(30, 8), "mimetype");
    // The local header is 30 bytes and the name 8, so the data starts at 38. The 46 bytes there
    // are the mimetype text, uncompressed.
    EXPECT_EQ(archive.substr(38, 46), kOdsMimeType);
    const PackageParts parts = parts_of(archive);
    EXPECT_EQ(parts.at("META-INF/manifest.xml"), kOdsManifestXml);
}

}  // namespace
}  // namespace vantrel
