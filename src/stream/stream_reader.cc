// The stream reader's open and its worker: everything between a package path and the rows on the channel.
// The worker must never outlive its use: it stops at the first send or read that finds the reader gone.
#include "stream/stream_reader.h"

#include <pthread.h>

#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "reader/package.h"
#include "reader/relationships.h"
#include "reader/workbook_parts.h"
#include "reader/worksheet.h"
#include "reader/xlsx_loader.h"
#include "stream/row_scanner.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/shared_work.h"
#include "xml/xml_check.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// Thrown by the worker's reads once the reader is gone, to leave the scan without a message.
struct Abandoned {};

const SheetEntry& choose_sheet(const std::vector<SheetEntry>& sheets, const std::optional<std::string>& sheet) {
    if (!sheet) {
        if (sheets.empty()) fail("Workbook has no sheets");
        return sheets.front();
    }
    for (const SheetEntry& entry : sheets) {
        if (equal_ignoring_ascii_case(entry.name, *sheet)) return entry;
    }
    throw Failure(sheet_not_found_message(*sheet));
}

// The streamed worksheet is exempt from the size limits (a sheet of a million rows outgrows them); it stays
// under the compression-ratio limit, which its reads check again on the bytes they inflate.
void check_limits_streaming(ZipArchive& archive, std::string_view entry) {
    check_package_limits(archive, [entry](std::string_view name) { return name == entry; });
}

std::vector<std::string> read_shared_strings(ZipArchive& archive, std::string_view part) {
    // A missing part means no shared strings; a part that exists but cannot be read is a failure, not an
    // empty table that would turn every text cell into an empty one.
    const std::optional<std::string> xml = read_optional_package_entry(archive, part);
    if (!xml) return {};
    return parse_shared_strings_xml(*xml);
}

// The part without its rows, judged as the load judges the whole part: well-formed, and no row or cell of
// SpreadsheetML out of its place. Rows each passed their own check as they came.
void check_outside_rows(const std::string& outside, const std::string& entry) {
    if (!is_valid_utf8(outside)) fail("worksheet part is not valid UTF-8: {}", entry);
    if (const auto fault = find_xml_fault(outside)) fail("{}: malformed XML: {}", entry, fault->what);
    CellTextBudget budget;
    parse_worksheet_xml(outside, {}, {}, budget, entry);
}

void scan_rows(StreamSender& sender, const std::string& path, const std::string& entry,
               const std::string& shared_strings_part) {
    ZipArchive archive = open_zip_archive(path);
    check_limits_streaming(archive, entry);
    const std::vector<std::string> shared_strings = read_shared_strings(archive, shared_strings_part);
    ZipEntryStream part(archive, entry);
    RowScanner scanner(
        [&](char* out, std::size_t capacity) {
            if (!sender.receiver_open()) throw Abandoned{};
            return part.read_some(out, capacity);
        },
        entry);
    StreamRowParser parser(shared_strings);
    std::optional<StreamMessage> spare;  // a row the reader is done with, refilled instead of a new one
    while (const auto text = scanner.next_row()) {
        if (!is_valid_utf8(*text)) fail("worksheet row is not valid UTF-8: {}", entry);
        if (const auto fault = find_xml_fault(*text)) fail("{}: malformed XML in a row: {}", entry, fault->what);
        StreamRow row;
        if (spare && std::holds_alternative<StreamRow>(*spare)) row = std::move(std::get<StreamRow>(*spare));
        spare.reset();
        parser.parse(*text, row);
        if (!sender.send(std::move(row), spare)) return;
    }
    check_outside_rows(scanner.outside_rows(), entry);
}

}  // namespace

std::string resolve_worksheet_target(std::string_view target, std::string_view folder) {
    bool escaped = false;
    std::string entry = resolve_part_target(folder, target, &escaped);
    if (escaped) fail("worksheet relationship escapes ZIP root: {}", target);
    if (entry.empty()) fail("worksheet relationship has an empty target: {}", target);
    return entry;
}

std::string sheet_not_found_message(std::string_view sheet) { return fmt::format("Sheet '{}' not found", sheet); }

StreamReceiver open_stream_reader(const std::string& path, const std::optional<std::string>& sheet) {
    std::string entry;
    std::string shared_strings_part;
    {
        ZipArchive archive = open_zip_archive(path);
        // Before anything is inflated, every limit but the sizes, which wait until the streamed part is known.
        check_package_limits(archive, [](std::string_view) { return true; });
        const std::string workbook = locate_workbook_part(archive);
        const std::vector<SheetEntry> sheets = parse_workbook_sheets_xml(read_package_entry(archive, workbook));
        const std::vector<Relationship> relationships =
            parse_relationships(read_package_entry(archive, relationships_part_of(workbook)));
        const auto targets = relationship_targets_by_id(relationships, "/worksheet");
        shared_strings_part = workbook_related_part(relationships, workbook, "/sharedStrings", "xl/sharedStrings.xml");
        const SheetEntry& chosen = choose_sheet(sheets, sheet);
        const auto target = targets.find(chosen.relationship_id);
        if (target == targets.end()) {
            const auto charts = relationship_targets_by_id(relationships, "/chartsheet");
            if (charts.contains(chosen.relationship_id)) {
                fail("sheet '{}' is a chartsheet: it holds a chart, no rows to stream", chosen.name);
            }
            fail("worksheet relationship is missing for {}", chosen.name);
        }
        entry = resolve_worksheet_target(target->second, part_folder(workbook));
        check_limits_streaming(archive, entry);
    }
    auto [sender, receiver] = make_channel<StreamMessage, kStreamChannelCapacity>();
    std::thread worker;
    const bool started = start_prepared_thread(worker, [sender = std::move(sender), path, entry = std::move(entry),
                                                        part = std::move(shared_strings_part)]() mutable {
        stream_reader_worker(std::move(sender), std::move(path), std::move(entry), std::move(part));
    });
    // Out of threads or of memory for one more: the rows cannot be read.
    if (!started) throw std::bad_alloc();
    worker.detach();
    return std::move(receiver);
}

void stream_reader_worker(StreamSender sender, std::string path, std::string entry,
                          std::string shared_strings_part) noexcept {
    pthread_setname_np(pthread_self(), "vantrel-stream");  // what ps and debuggers show for the thread
    StreamMessage error = StreamOutOfMemory{};
    try {
        scan_rows(sender, path, entry, shared_strings_part);
        return;
    } catch (const Abandoned&) {
        return;
    } catch (const Failure& failure) {
        error = failure.message;
    } catch (const std::bad_alloc&) {
        // Already the message: telling it takes no memory.
    } catch (const std::exception& fault) {
        error = std::string(fault.what());
    } catch (...) {
        error = std::string("unknown failure while streaming ") + entry;
    }
    try {
        std::optional<StreamMessage> unused;
        sender.send(std::move(error), unused);
    } catch (...) {
        // Nothing is left to tell: the end of the stream follows when the sender is dropped.
    }
}

}  // namespace vantrel
