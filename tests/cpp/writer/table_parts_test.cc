// Table parts in whole saves: loaded parts kept or patched, new parts numbered, related and listed, and the
// saved package read back by the loader.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "reader/package.h"
#include "reader/table_part.h"
#include "reader/xlsx_loader.h"
#include "reader/zip_fixture.h"
#include "vm/install.h"
#include "writer/saved_archive.h"
#include "writer/xlsx_package.h"

namespace vantrel {
namespace {

using testing_zip::TempFile;

// Content type that every table part the save writes must get as an override.
constexpr std::string_view kTableType = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";

// Prefixes the relationship kind with the officeDocument relationships namespace.
std::string office_rel(std::string_view id, std::string_view kind, std::string_view target) {
    return rel(id, fmt::format("{}/{}", kOffice, kind), target);
}

// A worksheet with one inline-string header "h" in A1. It declares the r prefix, so tableParts
// passed as `after` can use r:id; that text goes right after sheetData.
std::string sheet_xml(std::string_view after) {
    return fmt::format(
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"{}\">"
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c></row></sheetData>{}</worksheet>",
        kOffice, after);
}

// A one-column table part whose name and displayName are equal, with id 1 in every part built this
// way.
std::string table_xml(std::string_view name, std::string_view ref) {
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<table "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"1\" name=\"{0}\" "
                       "displayName=\"{0}\" ref=\"{1}\"><autoFilter ref=\"{1}\"/><tableColumns count=\"1\">"
                       "<tableColumn id=\"1\" name=\"h\"/></tableColumns></table>",
                       name, ref);
}

// An in-memory table with no part path, as a user would add one. It has one header row and one
// column named "h".
Table new_table(std::string name, CellRect ref) {
    Table table;
    table.display_name = name;
    table.name = std::move(name);
    table.ref = ref;
    table.auto_filter_ref = ref;
    table.header_row_count = 1;
    table.columns.emplace_back();
    table.columns.back().name = "h";
    table.style_name = "TableStyleMedium2";
    return table;
}

// The temporary file lives only for this call, so the loader must finish reading inside it.
std::vector<LoadedSheet> load_archive(const std::string& archive) {
    const TempFile file(".xlsx", archive);
    return load_xlsx_package(open_zip_archive(file.path));
}

// Sheets match by display name and tables by name. The returned pointer points into `sheets`,
// which must outlive it; nullptr means no match.
const Table* find_table(const std::vector<LoadedSheet>& sheets, std::string_view sheet, std::string_view name) {
    for (const LoadedSheet& loaded : sheets) {
        if (loaded.name != sheet) continue;
        for (const Table& table : loaded.tables) {
            if (table.name == name) return &table;
        }
    }
    return nullptr;
}

// Two loaded sheets: "Data" with tables T1 (table1.xml) and T3 (table3.xml), "Other" without a
// relationships part; the source also holds an unrelated XL/TABLES/TABLE4.XML-style name in another case.
struct Source {
    // Kept so tests can compare saved parts with the source's exact bytes.
    testing_zip::Entries entries;
    // Held by pointer so the temporary archive outlives the constructor; vm.source_package refers
    // to its path.
    std::unique_ptr<TempFile> file;
    Vm vm;

    // No relationship reaches TABLE4.xml, so it is carried as an unrelated part. Its number still
    // counts, so new tables start at table5.
    Source() {
        entries = {
            {"[Content_Types].xml",
             fmt::format("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                         "<Override PartName=\"/xl/tables/table1.xml\" ContentType=\"{0}\"/>"
                         "<Override PartName=\"/xl/tables/table3.xml\" ContentType=\"{0}\"/></Types>",
                         kTableType)},
            {"_rels/.rels", std::string(kRelsHead) + office_rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
            {"xl/workbook.xml",
             fmt::format("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"{}\">"
                         "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                         "<sheet name=\"Other\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>",
                         kOffice)},
            {"xl/_rels/workbook.xml.rels", std::string(kRelsHead) + office_rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                               office_rel("rId2", "worksheet", "worksheets/sheet2.xml") + "</Relationships>"},
            {"xl/worksheets/sheet1.xml",
             sheet_xml("<tableParts count=\"2\"><tablePart r:id=\"rId1\"/><tablePart r:id=\"rId4\"/></tableParts>")},
            {"xl/worksheets/_rels/sheet1.xml.rels", std::string(kRelsHead) + office_rel("rId1", "table", "../tables/table1.xml") +
                                                        office_rel("rId4", "table", "../tables/table3.xml") + "</Relationships>"},
            {"xl/worksheets/sheet2.xml", sheet_xml("")},
            {"xl/tables/table1.xml", table_xml("T1", "A1:A3")},
            {"xl/tables/table3.xml", table_xml("T3", "C1:C3")},
            {"xl/tables/TABLE4.xml", "<table/>"},
        };
        file = std::make_unique<TempFile>(".xlsx", testing_zip::libzip_archive(entries));
        vm.source_package = testing_zip::source_package_at(file->path);
        install_loaded_workbook(vm, load_xlsx_package(open_zip_archive(file->path)));
    }

    // Throws std::out_of_range for a name the fixture does not hold.
    const std::string& source(std::string_view name) const { return entry_of(entries, name); }
};

// Tables are keyed by the lowercase sheet key. Each loaded table records its part path, and a
// sheet without tables gets no entry.
TEST(WriterTables, LoadedTablesAreReadWithTheirParts) {
    const Source source;
    const auto& tables = source.vm.tables.at("data");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].name, "T1");
    EXPECT_EQ(tables[0].part_path, "xl/tables/table1.xml");
    EXPECT_EQ(tables[1].name, "T3");
    EXPECT_EQ(tables[1].part_path, "xl/tables/table3.xml");
    EXPECT_FALSE(source.vm.tables.contains("other"));
}

// T1 is untouched and T3 carries a rename edit. N1, N2 and N3 are new tables on Data, Other and
// Fresh, and Copy reuses T3's part with a conflicting edit.
TEST(WriterTables, UntouchedKeptEditedPatchedNewOnesNumberedAndRelated) {
    Source source;
    Vm& vm = source.vm;
    const std::vector<TableEdit> rename = {TableEdit{TableEdit::SetDisplayName{"Renamed"}}};
    vm.tables["data"][1].display_name = "Renamed";
    vm.tables["data"][1].pending_edits = rename;
    vm.tables["data"].push_back(new_table("N1", CellRect{1, 5, 3, 5}));
    vm.tables["other"].push_back(new_table("N2", CellRect{1, 1, 3, 1}));
    vm.ensure_sheet("Fresh");
    vm.tables["fresh"].push_back(new_table("N3", CellRect{2, 2, 4, 2}));
    // A copy of Data shares T3's part; the edits of the first sheet in workbook order are the ones applied.
    vm.ensure_sheet("Copy");
    vm.sheet_infos["copy"] = SheetInfo{std::nullopt, std::nullopt, std::nullopt, "Copy", {}};
    vm.tables["copy"].push_back(vm.tables["data"][1]);
    vm.tables["copy"][0].pending_edits = {TableEdit{TableEdit::SetDisplayName{"Other"}}};

    const std::string archive = build_xlsx_package(vm, false);
    const std::vector<std::string> names = names_in_order(archive);
    // No part name may be written twice, even though Copy's table shares T3's part.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // Parts after styles.xml are the carried and new ones, in name order. Uppercase TABLE4 sorts
    // first in byte order.
    const auto first_carried = std::find(names.begin(), names.end(), "xl/styles.xml") + 1;
    EXPECT_EQ(std::vector<std::string>(first_carried, names.end()),
              (std::vector<std::string>{"xl/tables/TABLE4.xml", "xl/tables/table1.xml", "xl/tables/table3.xml",
                                        "xl/tables/table5.xml", "xl/tables/table6.xml", "xl/tables/table7.xml",
                                        "xl/worksheets/_rels/sheet1.xml.rels", "xl/worksheets/_rels/sheet2.xml.rels",
                                        "xl/worksheets/_rels/sheet3.xml.rels"}));
    const PackageParts parts = parts_of(archive);
    // An untouched loaded table is written back byte for byte.
    EXPECT_EQ(parts.at("xl/tables/table1.xml"), source.source("xl/tables/table1.xml"));
    EXPECT_EQ(parts.at("xl/tables/table3.xml"), patch_table_part_xml(source.source("xl/tables/table3.xml"), rename));
    // New parts are numbered after the source's; their tables' ids come after every id the source's hold.
    EXPECT_EQ(parts.at("xl/tables/table5.xml"), build_table_part_xml(vm.tables["data"][2], 2));
    EXPECT_EQ(parts.at("xl/tables/table6.xml"), build_table_part_xml(vm.tables["other"][0], 3));
    EXPECT_EQ(parts.at("xl/tables/table7.xml"), build_table_part_xml(vm.tables["fresh"][0], 4));

    // The source relationships stay verbatim, without a declaration, and table5 is appended as
    // rId5, one past the highest rId4.
    EXPECT_EQ(parts.at("xl/worksheets/_rels/sheet1.xml.rels"),
              std::string(kRelsHead) + office_rel("rId1", "table", "../tables/table1.xml") +
                  office_rel("rId4", "table", "../tables/table3.xml") + office_rel("rId5", "table", "../tables/table5.xml") +
                  "</Relationships>");
    // Other had no relationships part, so a fresh one is written with a declaration, numbered from
    // rId1.
    EXPECT_EQ(parts.at("xl/worksheets/_rels/sheet2.xml.rels"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + std::string(kRelsHead) +
                  office_rel("rId1", "table", "../tables/table6.xml") + "</Relationships>\n");
    // The count rises to 3, and the appended tablePart declares the r namespace itself.
    EXPECT_NE(parts.at("xl/worksheets/sheet1.xml")
                  .find(fmt::format("<tableParts count=\"3\"><tablePart r:id=\"rId1\"/><tablePart r:id=\"rId4\"/>"
                                    "<tablePart xmlns:r=\"{}\" r:id=\"rId5\"/></tableParts>",
                                    kOffice)),
              std::string::npos);
    // The copy is written without tableParts: its table's part belongs to Data.
    EXPECT_EQ(parts.at("xl/worksheets/sheet4.xml").find("tablePart"), std::string::npos);
    const std::string& types = parts.at("[Content_Types].xml");
    // An override for every table part this save lists; TABLE4 is not checked.
    for (const int n : {1, 3, 5, 6, 7}) {
        const std::string override_text =
            fmt::format("<Override PartName=\"/xl/tables/table{}.xml\" ContentType=\"{}\"/>", n, kTableType);
        EXPECT_NE(types.find(override_text), std::string::npos) << n;
    }

    // The loader must find every table again, including the new ones, in the saved package.
    const std::vector<LoadedSheet> reloaded = load_archive(archive);
    for (const auto& [sheet, name] : std::vector<std::pair<std::string, std::string>>{
             {"Data", "T1"}, {"Data", "T3"}, {"Data", "N1"}, {"Other", "N2"}, {"Fresh", "N3"}}) {
        EXPECT_NE(find_table(reloaded, sheet, name), nullptr) << sheet << " " << name;
    }
    // The patched part carries the rename.
    EXPECT_EQ(find_table(reloaded, "Data", "T3")->display_name, "Renamed");
    const Table* n3 = find_table(reloaded, "Fresh", "N3");
    EXPECT_EQ(n3->part_path, "xl/tables/table7.xml");
    EXPECT_EQ(n3->ref, (CellRect{2, 2, 4, 2}));
    EXPECT_EQ(n3->style_name, "TableStyleMedium2");
}

// The sheet lives in xl/custom. Its relationships part sits beside it, and the table target is
// absolute rather than relative.
TEST(WriterTables, SheetOutsideTheWorksheetsFolderRelatesFromTheRoot) {
    testing_zip::Entries entries = {
        {"xl/workbook.xml", fmt::format("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                        "xmlns:r=\"{}\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                        "</workbook>",
                                        kOffice)},
        {"xl/_rels/workbook.xml.rels", std::string(kRelsHead) + office_rel("rId1", "worksheet", "custom/s.xml") + "</Relationships>"},
        {"xl/custom/s.xml", sheet_xml("")},
    };
    const TempFile file(".xlsx", testing_zip::libzip_archive(entries));
    Vm vm;
    vm.sheets.clear();
    vm.sheet_order.clear();
    vm.ensure_sheet("S");
    vm.active_sheet = "s";
    // The source has no table parts, so the new table becomes table1.
    vm.sheet_infos["s"] = SheetInfo{"1", "rId1", "xl/custom/s.xml", "S", {}};
    vm.source_package = testing_zip::source_package_at(file.path);
    vm.tables["s"].push_back(new_table("N", CellRect{1, 1, 2, 1}));
    const std::string archive = build_xlsx_package(vm, false);
    EXPECT_NE(parts_of(archive).at("xl/custom/_rels/s.xml.rels").find("Target=\"/xl/tables/table1.xml\""),
              std::string::npos);
    EXPECT_NE(find_table(load_archive(archive), "S", "N"), nullptr);
}

// Without a source the default sheet "sheet1" takes both tables, table1 and table2, related as
// rId1 and rId2.
TEST(WriterTables, WorkbookWithoutSourceGetsItsTableParts) {
    Vm vm;
    vm.tables["sheet1"].push_back(new_table("Made", CellRect{1, 1, 3, 2}));
    vm.tables["sheet1"].push_back(new_table("Second", CellRect{1, 4, 3, 4}));
    const std::string archive = build_xlsx_package(vm, false);
    const std::vector<std::string> names = names_in_order(archive);
    // The last five names are in name order: docProps, then the table parts, then the sheet
    // relationships.
    EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
              (std::vector<std::string>{"docProps/app.xml", "docProps/core.xml", "xl/tables/table1.xml",
                                        "xl/tables/table2.xml", "xl/worksheets/_rels/sheet1.xml.rels"}));
    const PackageParts parts = parts_of(archive);
    EXPECT_NE(parts.at("xl/worksheets/_rels/sheet1.xml.rels").find("Id=\"rId2\" Type=\"" + std::string(kOffice) +
                                                                    "/table\" Target=\"../tables/table2.xml\""),
              std::string::npos);
    EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("<tableParts count=\"2\">"), std::string::npos);
    const std::vector<LoadedSheet> reloaded = load_archive(archive);
    EXPECT_NE(find_table(reloaded, "sheet1", "Made"), nullptr);
    EXPECT_NE(find_table(reloaded, "sheet1", "Second"), nullptr);
}

}  // namespace
}  // namespace vantrel
