// XML parts a load parses: read whole, and refused unless each is a well-formed document.
// A large part's check runs beside its parse, so that a load never pays for a second pass over it in time.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "reader/package.h"
#include "types/shared_work.h"
#include "xml/xml_check.h"
#include "xml/xml_reader.h"

namespace vantrel {

// "{name}: malformed XML at line {}, column {}: {what}".
[[noreturn]] void fail_malformed_xml(std::string_view name, std::string_view text, const XmlFault& fault);
// Fails as fail_malformed_xml when the text is not a well-formed XML document.
void check_xml_part(std::string_view name, std::string_view text);

// read_optional_package_entry and read_required_package_entry, then check_xml_part.
std::optional<std::string> read_optional_xml_part(ZipArchive& archive, std::string_view name);
std::string read_required_xml_part(ZipArchive& archive, std::string_view name);

// Parts from this size on are checked on a thread of their own while they are parsed.
inline constexpr std::size_t kXmlCheckBesideBytes = 1 << 20;

// What `parse()` makes of a part's unchecked text, when check_xml_part passes it. Its failure comes before
// any failure of the parse, which may have taken the broken text in its own way. A large part is checked on
// a thread of its own while the parse runs (the check costs about what the parse's own pass over the text
// does); without a thread to spare, one runs after the other.
template <typename Parse>
std::invoke_result_t<Parse&> parse_xml_part(std::string_view name, std::string_view text, Parse&& parse) {
    std::optional<BackgroundJob<std::optional<XmlFault>>> check;
    if (text.size() >= kXmlCheckBesideBytes) check.emplace([text] { return find_xml_fault(text); });
    if (!check) {
        check_xml_part(name, text);
        return parse();
    }
    std::optional<std::invoke_result_t<Parse&>> result;
    std::exception_ptr parse_failure;
    try {
        result.emplace(parse());
    } catch (...) {
        parse_failure = std::current_exception();
    }
    if (const auto fault = check->get()) fail_malformed_xml(name, text, *fault);
    if (parse_failure) std::rethrow_exception(parse_failure);
    return std::move(*result);
}

// What `parse(growing, buffer)` makes of an entry's text, read by `entry` and checked as parse_xml_part
// checks it. A large entry inflates on a thread of its own, which checks it once it is whole, while the
// parse works on the front of the text as it grows; the parse of a small one starts when it is read and
// checked. `buffer` is the entry's buffer, as long as the text can be; `text` is set to the text read.
// Failures come as one after another would have them: the read's, then the check's, then the parse's.
template <typename Parse>
std::invoke_result_t<Parse&, GrowingText&, std::string_view> parse_progressive_xml_part(
    std::string_view name, ProgressiveEntry& entry, std::string_view& text, Parse&& parse) {
    const std::string_view buffer(entry.data(), entry.capacity());
    GrowingText growing(entry.data());
    std::thread reading;
    std::size_t length = 0;
    std::exception_ptr read_failure;
    std::optional<XmlFault> fault;
    if (entry.capacity() > kXmlCheckBesideBytes) {
        start_prepared_thread(reading, [&] {
            try {
                length = entry.read([&](std::size_t size) { growing.publish(size); });
                fault = find_xml_fault(std::string_view(entry.data(), length));
            } catch (...) {
                read_failure = std::current_exception();
            }
            growing.finish();
        });
    }
    if (!reading.joinable()) {
        length = entry.read([](std::size_t) {});
        text = std::string_view(entry.data(), length);
        check_xml_part(name, text);
        growing.publish(length);
        growing.finish();
        return parse(growing, buffer);
    }
    std::optional<std::invoke_result_t<Parse&, GrowingText&, std::string_view>> result;
    std::exception_ptr parse_failure;
    try {
        result.emplace(parse(growing, buffer));
    } catch (...) {
        parse_failure = std::current_exception();
    }
    reading.join();
    if (read_failure) std::rethrow_exception(read_failure);
    text = std::string_view(entry.data(), length);
    if (fault) fail_malformed_xml(name, text, *fault);
    if (parse_failure) std::rethrow_exception(parse_failure);
    return std::move(*result);
}

}  // namespace vantrel
