// The light HTML scanner: a page as a flat list of tags, attributes and decoded text, for the
// link walk and the legacy engine. It never fails and builds no tree.
#pragma once

#include <cstddef>
#include <functional>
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

// The same items, handed over one at a time as they are read, so that a large page is never
// held as a list of items beside its text.
using ScanSink = std::function<void(ScanItem&&)>;
void scan_each(std::string_view text, const ScanSink& sink);

}  // namespace folvane::html
