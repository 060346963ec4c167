// Running out of memory: loads, saves, macro runs, recalculation and streams with each of their allocations
// failing in turn. Every failure must surface as std::bad_alloc and leave what survives it sound; the
// sanitizers watch the unwinding. This executable replaces the global allocation functions to fail on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "parser/module.h"
#include "reader/load.h"
#include "reader/zip_fixture.h"
#include "stream/stream_reader.h"
#include "stream/stream_writer.h"
#include "vm/install.h"
#include "vm/vba_run.h"
#include "writer/ods_writer.h"
#include "writer/xlsx_package.h"

namespace {

// Allocations left before the one that fails: -1 when nothing is to fail. With t_exhausted, that one and
// every later one fail, as when memory has truly run out. Per thread, so that a test fails its own
// allocations only, apart from the stream worker's test, which fails any thread's.
thread_local long t_countdown = -1;
thread_local bool t_exhausted = false;
thread_local bool t_reached = false;
std::atomic<long> g_countdown{-1};

void* allocate(std::size_t size, std::size_t alignment) {
    if ((t_exhausted && t_reached) || (t_countdown >= 0 && t_countdown-- == 0)) {
        t_reached = true;
        throw std::bad_alloc();
    }
    if (g_countdown.load(std::memory_order_relaxed) >= 0 && g_countdown.fetch_sub(1) == 0) throw std::bad_alloc();
    if (size == 0) size = 1;
    void* block = alignment <= alignof(std::max_align_t) ? std::malloc(size)
                                                         : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace vantrel {
namespace {

using testing_zip::TempFile;

struct Runs {
    long allocations = 0;  // made by the step when nothing fails
    long failed = 0;       // runs that ended in std::bad_alloc
};

// The allocations `step` makes on this thread when none fails.
template <typename Step>
long count_allocations(Step&& step) {
    t_countdown = LONG_MAX;
    step();
    const long made = LONG_MAX - t_countdown;
    t_countdown = -1;
    return made;
}

// Runs `step` on a fresh `setup()` with its n-th allocation failing, for every n up to the allocations it
// makes (or, beyond 1,000 of them, for 1,000 spread over them all): once with that allocation alone failing,
// once with every allocation from it on failing until the step ends. A run must end in std::bad_alloc, or in
// success when the code it failed in could do without: any other exception fails the test. `after` then
// runs, with nothing failing, on what the run left. A first run fills what is made once per thread.
template <typename Setup, typename Step, typename After>
Runs fail_each_allocation(Setup&& setup, Step&& step, After&& after) {
    Runs runs;
    for (int warm = 0; warm < 2; ++warm) {
        auto state = setup();
        runs.allocations = count_allocations([&] { step(state); });
    }
    const long stride = std::max(1L, runs.allocations / 1000);
    for (const bool exhausted : {false, true}) {
        for (long n = 0; n < runs.allocations; n += stride) {
            auto state = setup();
            t_reached = false;
            t_exhausted = exhausted;
            t_countdown = n;
            bool failed = false;
            try {
                step(state);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            t_countdown = -1;
            t_exhausted = false;
            EXPECT_TRUE(t_reached) << "allocation " << n << " was not made again";
            if (failed) ++runs.failed;
            after(state);
        }
    }
    return runs;
}

std::string rel(std::string_view id, std::string_view type, std::string_view target) {
    return fmt::format(R"(<Relationship Id="{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{}" Target="{}"/>)",
                       id, type, target);
}

// A package with something of everything the loader reads: shared strings, styles with a number format,
// formulas shared and plain, merges, hidden rows, widths, a table, a validation, an autofilter, defined
// names, and parts carried over untouched.
testing_zip::Entries rich_package() {
    const std::string rels_head = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::string rows;
    for (int r = 1; r <= 40; ++r) {
        const std::string formula = r == 1 ? R"(<f t="shared" ref="C1:C40" si="0">A1*2</f>)" : R"(<f t="shared" si="0"/>)";
        rows += fmt::format(R"(<row r="{0}"{1}><c r="A{0}" s="1"><v>{0}</v></c><c r="B{0}" t="s"><v>{2}</v></c>)"
                            R"(<c r="C{0}">{3}<v>{4}</v></c><c r="D{0}" t="inlineStr"><is><t>in_x000D_line {0}</t></is></c></row>)",
                            r, r == 7 ? R"( hidden="1")" : "", r % 3, formula, r * 2);
    }
    const std::string sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<dimension ref="A1:D40"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
        R"(<cols><col min="2" max="3" width="14.5" customWidth="1"/></cols><sheetData>)" + rows +
        R"(</sheetData><autoFilter ref="A1:D40"><filterColumn colId="1"><filters><filter val="x"/></filters></filterColumn></autoFilter>)"
        R"(<mergeCells count="1"><mergeCell ref="E1:F2"/></mergeCells>)"
        R"(<dataValidations count="1"><dataValidation type="whole" operator="between" sqref="A1:A40"><formula1>1</formula1>)"
        R"(<formula2>100</formula2></dataValidation></dataValidations><tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>)";
    const std::string other =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        R"(<row r="1"><c r="A1" t="str"><f>"x"&amp;"y"</f><v>xy</v></c><c r="B1" t="b"><v>1</v></c><c r="C1" t="e"><v>#N/A</v></c></row>)"
        R"(</sheetData></worksheet>)";
    return {
        {"[Content_Types].xml", R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                                R"(<Default Extension="png" ContentType="image/png"/></Types>)"},
        {"_rels/.rels", rels_head + rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
         R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId2"/></sheets>)"
         R"(<definedNames><definedName name="Rate">Data!$A$1</definedName></definedNames></workbook>)"},
        {"xl/_rels/workbook.xml.rels", rels_head + rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                           rel("rId2", "worksheet", "worksheets/sheet2.xml") +
                                           rel("rId3", "theme", "theme/theme1.xml") + "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/worksheets/sheet2.xml", other},
        {"xl/worksheets/_rels/sheet1.xml.rels", rels_head + rel("rId1", "table", "../tables/table1.xml") + "</Relationships>"},
        {"xl/tables/table1.xml",
         R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="T" displayName="T" ref="A1:B40">)"
         R"(<tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)"},
        {"xl/sharedStrings.xml", R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                 R"(<si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si><si><t>two_x0009_</t></si></sst>)"},
        {"xl/styles.xml", R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                          R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>)"
                          R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)"},
        {"xl/theme/theme1.xml", std::string(2000, 't')},
        {"xl/media/image1.png", std::string(3000, '\x89')},
    };
}

Vm load_rich(const std::string& path) {
    std::shared_ptr<const SourcePackage> source;
    Vm vm;
    install_loaded_workbook(vm, load_workbook_file(path, &source));
    vm.source_package = std::move(source);
    return vm;
}

TEST(AllocationFailure, LoadingAPackage) {
    const TempFile file(".xlsx", testing_zip::libzip_archive(rich_package()));
    const Runs runs = fail_each_allocation([] { return 0; }, [&](int) { load_rich(file.path); }, [](int) {});
    EXPECT_GT(runs.failed, 300);
}

TEST(AllocationFailure, LoadingAnOdsFile) {
    std::string rows;
    for (int r = 1; r <= 30; ++r) {
        rows += fmt::format(R"(<table:table-row><table:table-cell office:value-type="float" office:value="{0}"/>)"
                            R"(<table:table-cell office:value-type="string" table:number-columns-spanned="2"><text:p>r{0}</text:p></table:table-cell>)"
                            R"(<table:table-cell table:number-columns-repeated="3"/></table:table-row>)",
                            r);
    }
    const std::string content =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
        R"(<office:body><office:spreadsheet><table:table table:name="One">)" + rows +
        R"(</table:table><table:table table:name="Two"/></office:spreadsheet></office:body></office:document-content>)";
    const TempFile file(".ods", testing_zip::libzip_archive({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                                            {"content.xml", content}}));
    const Runs runs = fail_each_allocation([] { return 0; }, [&](int) { load_rich(file.path); }, [](int) {});
    EXPECT_GT(runs.failed, 50);
}

TEST(AllocationFailure, SavingChangesNothingAndFailsWhole) {
    const TempFile file(".xlsm", testing_zip::libzip_archive(rich_package()));
    const Vm vm = load_rich(file.path);
    const std::string xlsx = build_xlsx_package(vm, true);
    const std::string ods = build_ods_package(vm);
    const auto check = [&](int) {
        EXPECT_EQ(build_xlsx_package(vm, true), xlsx);
        EXPECT_EQ(build_ods_package(vm), ods);
    };
    // A few allocations may fail without failing the save: sorting does without its scratch buffer.
    Runs runs = fail_each_allocation([] { return 0; }, [&](int) { build_xlsx_package(vm, true); }, check);
    EXPECT_GT(runs.failed, 300);
    runs = fail_each_allocation([] { return 0; }, [&](int) { build_ods_package(vm); }, check);
    EXPECT_GT(runs.failed, 30);
}

constexpr std::string_view kMacro = R"(
Option Explicit
Type Pair
    Name As String
    Amount As Double
End Type

Function Twice(ByVal x As Double) As Double
    Twice = x * 2
End Function

Sub Grow(ByRef text As String, ByVal times As Long)
    Dim i As Long
    For i = 1 To times
        text = text & "ab" & CStr(i)
    Next i
End Sub

Sub Main()
    Dim i As Long, total As Double, text As String, parts() As String
    Dim list(1 To 20) As Variant, p As Pair
    Dim r As Range
    On Error Resume Next
    For i = 1 To 20
        list(i) = Twice(i) & "-" & Mid("abcdef", (i Mod 5) + 1, 2)
        Cells(i, 6).Value = list(i)
        total = total + Twice(i)
    Next i
    Grow text, 15
    parts = Split(text, "b")
    Range("G1").Value = UBound(parts)
    Range("G2").Value = UCase(text)
    p.Name = "pair"
    p.Amount = total
    Range("G3").Value = p.Name & p.Amount
    Set r = Range("H1:H5")
    r.Value = 7
    Range("I1").Value = WorksheetFunction.Sum(Range("A1:A10"))
    Range("I2").Value = 1 / 0
    Worksheets.Add
    Range("A1").Value = "added"
End Sub
)";

TEST(AllocationFailure, RunningAMacroLeavesAWorkbookThatStillWorks) {
    const TempFile file(".xlsx", testing_zip::libzip_archive(rich_package()));
    const auto setup = [&] { return std::make_unique<Vm>(load_rich(file.path)); };
    const auto run = [](std::unique_ptr<Vm>& vm) { run_vba_module(*vm, parse_vba_module(kMacro), "Main"); };
    const auto after = [&](std::unique_ptr<Vm>& vm) {
        run(vm);
        build_xlsx_package(*vm, false);
    };
    const Runs runs = fail_each_allocation(setup, run, after);
    EXPECT_GT(runs.failed, 300);
}

// Freeing a parsed macro needs memory for its work list; with none left, a chain of a hundred thousand
// operators must still free, without recursion and without an exception leaving the destructor.
TEST(AllocationFailure, ParsedMacrosFreeWithoutMemory) {
    std::string chain = "x = 1";
    for (int i = 0; i < 100000; ++i) chain += i % 2 == 0 ? " + -a" : " & (b * c)";
    auto module = std::make_unique<VbaModule>(parse_vba_module("Sub M()\n" + chain + "\nEnd Sub\n"));
    t_reached = true;
    t_exhausted = true;  // every allocation fails from here
    module.reset();
    t_exhausted = false;
    SUCCEED();
}

TEST(AllocationFailure, RecalculatingLeavesAWorkbookThatStillWorks) {
    const auto setup = [] {
        auto vm = std::make_unique<Vm>();
        for (std::uint32_t r = 1; r <= 30; ++r) vm->active_cells_mut()[{r, 1}] = Cell(Value(static_cast<std::int64_t>(r)));
        for (const auto& [row, formula] : std::vector<std::pair<std::uint32_t, std::string>>{
                 {1, "=SUM(A1:A30)"}, {2, "=B1*2&\"x\""}, {3, "=TEXTJOIN(\",\",TRUE,A1:A30)"}, {4, "=SEQUENCE(20)"},
                 {5, "=VLOOKUP(3,A1:B30,1,FALSE)"}, {6, "=SUMIF(A1:A30,\">10\")"}}) {
            vm->set_cell_formula(row, 2, formula);
        }
        vm->active_cells_mut()[{1, 1}] = Cell(Value(std::int64_t{100}));
        return vm;
    };
    CellMap expected;
    {
        auto vm = setup();
        vm->recalculate();
        expected = vm->active_cells();
    }
    const auto recalculate = [](std::unique_ptr<Vm>& vm) { vm->recalculate(); };
    const auto after = [&](std::unique_ptr<Vm>& vm) {
        vm->recalculate();
        EXPECT_TRUE(vm->active_cells() == expected);
    };
    const Runs runs = fail_each_allocation(setup, recalculate, after);
    EXPECT_GT(runs.failed, 50);
}

// Rows written through the writer thread and its compressing threads, with an allocation of any of them
// failing: the close (or an append) ends in std::bad_alloc, and neither the target nor the file begun beside
// it is left; otherwise the whole sheet reads back.
TEST(AllocationFailure, AStreamWriterLeavesNoFileWhenMemoryRunsOut) {
    char folder_template[] = "/tmp/vantrel-stream-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    const std::string target = folder + "/streamed.xlsx";
    constexpr int kRows = 5000;  // two pieces of the sheet part
    const auto write = [&] {
        StreamWriterState writer;
        writer.path = target;
        open_stream_writer(writer);
        for (int r = 0; r < kRows; ++r) {
            queue_stream_row(writer, RowToStream{{Value(static_cast<std::int64_t>(r)), Value(std::string(200, 'a' + r % 26)), Value(r % 2 == 0)}, {}});
        }
        flush_stream_writer(writer);
    };
    const auto entries_in_folder = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    };
    g_countdown = LONG_MAX;
    write();
    const long allocations = LONG_MAX - g_countdown.exchange(-1);
    ASSERT_EQ(entries_in_folder(), 1u);
    std::filesystem::remove(target);

    long out_of_memory = 0;
    for (long n = 0; n < allocations; n += std::max(1L, allocations / 150)) {
        bool failed = false;
        g_countdown = n;  // the writer thread's and the compressing threads' allocations too
        try {
            write();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        g_countdown = -1;
        if (failed) {
            ++out_of_memory;
            EXPECT_EQ(entries_in_folder(), 0u) << n;
            continue;
        }
        StreamReceiver receiver = open_stream_reader(target, std::nullopt);
        int rows = 0;
        while (auto message = receiver.receive()) {
            ASSERT_TRUE(std::holds_alternative<StreamRow>(*message)) << n;
            ++rows;
        }
        EXPECT_EQ(rows, kRows) << n;
        std::filesystem::remove(target);
    }
    EXPECT_GT(out_of_memory, 100);
    std::filesystem::remove_all(folder);
}

TEST(AllocationFailure, AStreamReaderEndsWithOutOfMemory) {
    std::string rows;
    for (int r = 1; r <= 60; ++r) rows += fmt::format(R"(<row r="{0}"><c r="A{0}" t="s"><v>{1}</v></c><c r="B{0}"><v>{0}</v></c></row>)", r, r % 2);
    testing_zip::Entries entries = testing_zip::xlsx_entries({{"S", testing_zip::worksheet_xml(rows)}});
    entries.emplace_back("xl/sharedStrings.xml", R"(<sst><si><t>even</t></si><si><t>odd</t></si></sst>)");
    const TempFile file(".xlsx", testing_zip::libzip_archive(entries));
    long out_of_memory = 0;
    for (long n = 0; n < 400; n += 3) {
        std::vector<std::uint32_t> seen;
        seen.reserve(100);  // nothing of the test's own allocates while allocations fail
        bool failed = false;
        bool error = false;
        g_countdown = n;  // the worker's allocations and this thread's alike
        try {
            StreamReceiver receiver = open_stream_reader(file.path, std::nullopt);
            while (auto message = receiver.receive()) {
                if (std::holds_alternative<StreamOutOfMemory>(*message)) failed = true;
                if (std::holds_alternative<std::string>(*message)) error = true;
                if (const auto* row = std::get_if<StreamRow>(&*message)) seen.push_back(row->row_number);
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        g_countdown = -1;
        EXPECT_FALSE(error) << n;
        if (failed) {
            ++out_of_memory;
        } else {
            EXPECT_EQ(seen.size(), 60u) << n;
        }
    }
    EXPECT_GT(out_of_memory, 50);
}

}  // namespace
}  // namespace vantrel
