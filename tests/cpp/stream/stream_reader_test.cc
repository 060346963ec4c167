// Tests of the worker's life through the engine API: every way of leaving a stream ends the worker thread and
// frees what it held (the leak checker of the sanitizer build runs at exit).
#include "stream/stream_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "zip_fixture.h"

namespace vantrel {
namespace {

using testing_zip::TempFile;

// Counts the process's threads as the entries of /proc/self/task, one per thread on Linux.
std::size_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The thread count once it has come down to `count`, or after five seconds of waiting for it.
std::size_t settled_thread_count(std::size_t count) {
    // A worker may finish a little after its receiver is destroyed, so the count is polled every 2
    // ms instead of read once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (thread_count() > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return thread_count();
}

// Each row holds one shared-string cell with value 0, so every row reads as the package's single
// shared string.
std::string rows(int count) {
    std::string data;
    for (int r = 1; r <= count; ++r) {
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
    }
    return data;
}

// Built once on first use and shared by the tests; 5000 rows are far more than the first case
// reads, so the worker still has rows left to send when that receiver is dropped.
const TempFile& package() {
    static const TempFile file(
        ".xlsx", testing_zip::libzip_archive(testing_zip::xlsx_entries(
                     {{"Data", testing_zip::worksheet_xml(rows(5000))}},
                     {{"xl/sharedStrings.xml", "<sst><si><t>shared</t></si></sst>"}})));
    return file;
}

// Three ways out: dropping after one row, dropping without reading (opened with sheet name
// "data"), and reading to the end while recycling each message; after each, the thread count must
// come back to its starting value.
TEST(StreamWorker, EndsHoweverTheReaderIsLeft) {
    const std::size_t before = thread_count();
    {
        StreamReceiver receiver = open_stream_reader(package().path, std::nullopt);
        const auto first = receiver.receive();
        ASSERT_TRUE(first && std::holds_alternative<StreamRow>(*first));
        EXPECT_EQ(std::get<StreamRow>(*first).values, std::vector<Value>{Value("shared")});
    }
    EXPECT_EQ(settled_thread_count(before), before);
    { StreamReceiver unread = open_stream_reader(package().path, "data"); }
    EXPECT_EQ(settled_thread_count(before), before);
    {
        StreamReceiver receiver = open_stream_reader(package().path, std::nullopt);
        std::size_t count = 0;
        while (const auto message = receiver.receive()) {
            ASSERT_TRUE(std::holds_alternative<StreamRow>(*message));
            EXPECT_EQ(std::get<StreamRow>(*message).row_number, ++count);
            receiver.recycle(std::move(*message));
        }
        EXPECT_EQ(count, 5000u);
    }
    EXPECT_EQ(settled_thread_count(before), before);
}

// A worksheet cut off inside row 4 yields rows 1 to 3, then the failure text as a string message,
// then the end of messages.
TEST(StreamWorker, FailuresAreTheLastMessage) {
    const TempFile broken(".xlsx", testing_zip::libzip_archive(testing_zip::xlsx_entries(
                                       {{"Data", "<worksheet><sheetData>" + rows(3) + "<row r=\"4\">"}})));
    StreamReceiver receiver = open_stream_reader(broken.path, std::nullopt);
    std::vector<std::string> seen;
    while (const auto message = receiver.receive()) {
        seen.push_back(std::holds_alternative<StreamRow>(*message)
                           ? std::to_string(std::get<StreamRow>(*message).row_number)
                           : std::get<std::string>(*message));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3",
                                              "worksheet part ends in the middle of a row: xl/worksheets/sheet1.xml"}));
}

}  // namespace
}  // namespace vantrel
