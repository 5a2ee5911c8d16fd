// The light HTML scanner: a page as a flat list of tags, attributes and decoded text, for the
// link walk and the legacy engine. It never fails and builds no tree.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace folvane::html {

struct ScanStartTag {
    std::string name;  // ASCII letters in lower case
    std::vector<std::pair<std::string, std::string>>
        attributes;  // (lower-case name, decoded value), as written
    bool self_closing = false;
    size_t offset = 0;  // of the tag's "<" in the scanned text; where a tag stands is not what it is
    bool operator==(const ScanStartTag& other) const {
        return name == other.name && attributes == other.attributes && self_closing == other.self_closing;
    }
};

struct ScanEndTag {
    std::string name;
    bool operator==(const ScanEndTag&) const = default;
};

struct ScanText {
    std::string text;  // references decoded
    bool operator==(const ScanText&) const = default;
};

struct ScanStyleText {
    std::string text;  // the content of a style element as written
    bool operator==(const ScanStyleText&) const = default;
};

using ScanItem = std::variant<ScanStartTag, ScanEndTag, ScanText, ScanStyleText>;

std::vector<ScanItem> scan(std::string_view text);

// What a reading needs of the items: a walk for links reads no text, and the attributes of the
// few elements that hold links only. Items left out are passed over, never decoded.
struct ScanWants {
    bool text = true;  // ScanText and ScanStyleText items
    // Whether the attributes of start tags of this name (lower case) are read; all when null.
    bool (*attributes_of)(std::string_view name) = nullptr;
};

// The same items, handed over one at a time as they are read, so that a large page is never
// held as a list of items beside its text. Each is a view, valid during its call only: a reader
// that keeps nothing of a text or a tag copies nothing, and the scan reuses one tag's room.
class ScanHandler {
  public:
    virtual void start_tag(const ScanStartTag& tag) = 0;
    virtual void end_tag(std::string_view name) = 0;
    // References decoded; `offset`: where the text starts in the scanned text.
    virtual void text(std::string_view text, size_t offset) = 0;
    virtual void style_text(std::string_view text) = 0;  // the content of a style element as written

  protected:
    ~ScanHandler() = default;
};
// Answers how many references of the texts read name no character (read as U+FFFD).
uint64_t scan_each(std::string_view text, ScanHandler& handler, ScanWants wants = {});

// Whether the scan of the text meets a start tag of one of these names (lower case); it stops at
// the first.
bool has_start_tag(std::string_view text, std::span<const std::string_view> names);

}  // namespace folvane::html
