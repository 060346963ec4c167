// The forgiving XML pull reader every part reader uses, with the attribute, entity and name rules.
// It never fails and never allocates per event beyond reused scratch: events are views, valid until the next call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The text after the last colon; a name without a colon is its own local name.
inline std::string_view xml_local_name(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct XmlAttribute {
    std::string_view name;   // as written, prefix included ("r:id")
    std::string_view value;  // entity-unescaped
};

// An attribute matches a wanted name by its full name or its local name; the first match wins.
inline bool xml_attribute_matches(std::string_view name, std::string_view wanted) {
    return name == wanted || xml_local_name(name) == wanted;
}
const XmlAttribute* find_xml_attribute(std::span<const XmlAttribute> attributes, std::string_view wanted);
std::optional<std::string_view> xml_attribute_value(std::span<const XmlAttribute> attributes, std::string_view wanted);
// True only for the values "true", "TRUE" and "1" of the first matching attribute.
bool xml_attr_is_true(std::span<const XmlAttribute> attributes, std::string_view wanted);

enum class XmlEventKind : std::uint8_t { Start, End, Empty, Text };

// One event. `name` is set for Start, End and Empty, `attributes` for Start and Empty, `text` for Text.
// Every view points into the input or into the reader's scratch and stays valid until the next call.
struct XmlEvent {
    XmlEventKind kind = XmlEventKind::Text;
    std::string_view name;
    std::string_view text;
    std::span<const XmlAttribute> attributes;

    bool is_start_or_empty() const { return kind == XmlEventKind::Start || kind == XmlEventKind::Empty; }
    std::string_view local_name() const { return xml_local_name(name); }
    std::optional<std::string_view> attribute(std::string_view wanted) const {
        return xml_attribute_value(attributes, wanted);
    }
    bool attribute_is_true(std::string_view wanted) const { return xml_attr_is_true(attributes, wanted); }
};

// The reader state: the unread remainder of the caller's text, plus scratch reused from event to event.
struct XmlReader {
    std::string_view cursor;

    explicit XmlReader(std::string_view text) : cursor(text) {}

    // Set while the text may go on past the cursor's end: an event that could run past it is not read but
    // left whole under the cursor, with `starved` set, until the caller extends the cursor or clears `more`.
    bool more = false;
    bool starved = false;

    // Scratch: the current event's attributes and the unescaped copies of texts that held an entity.
    std::vector<XmlAttribute> attributes;
    std::deque<std::string> unescaped;  // a deque, so earlier copies never move while later ones are added
    std::size_t unescaped_used = 0;
};

// Fills `event` with the next event and advances the cursor; false at the end of the input, and when the
// reader is starved (see XmlReader::more).
bool xml_next_event(XmlReader& reader, XmlEvent& event);

// A text that one thread writes front to back into a buffer while another reads what is written so far.
class GrowingText {
public:
    explicit GrowingText(const char* data) : data_(data) {}

    // The writer: the first `size` bytes are written and stay as they are.
    void publish(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            size_ = size;
        }
        grown_.notify_one();
    }
    // The writer: nothing more comes (the text may be cut short when the writing failed).
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        grown_.notify_one();
    }
    // The reader: the text written so far once it is longer than `size` bytes or finished, and whether it is
    // finished.
    std::pair<std::string_view, bool> wait_longer_than(std::size_t size) {
        std::unique_lock lock(mutex_);
        grown_.wait(lock, [&] { return finished_ || size_ > size; });
        return {std::string_view(data_, size_), finished_};
    }

private:
    const char* data_;
    std::mutex mutex_;
    std::condition_variable grown_;
    std::size_t size_ = 0;
    bool finished_ = false;
};

// The next event of a reader whose text grows: waits for more text while the reader is starved. An event
// that waits rescans its text, so each wait asks for the pending stretch to double: a long text in one
// event costs linear time, not quadratic.
bool xml_next_event(XmlReader& reader, XmlEvent& event, GrowingText& text, std::string_view& written);

// The attribute list of a start tag's text after the element name, values unescaped (owning form).
struct XmlOwnedAttribute {
    std::string name;
    std::string value;
    friend bool operator==(const XmlOwnedAttribute&, const XmlOwnedAttribute&) = default;
};
std::vector<XmlOwnedAttribute> parse_xml_attributes(std::string_view text);
// The same rule into views: appends each (name, raw value) pair, values still escaped.
void scan_xml_attributes(std::string_view text, std::vector<XmlAttribute>& out);

// Replaces the five predefined entities and numeric character references; anything else stays literal.
std::string unescape_xml_entities(std::string_view text);
void append_unescaped_xml(std::string& out, std::string_view text);

}  // namespace vantrel
