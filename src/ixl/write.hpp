// Builders of the lists the program writes: each returns the whole text, and its caller writes
// the file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ixl/read.hpp"

namespace folvane::ixl {

// "&", "<", ">" and the double quotation mark as their entities, for character data and
// double-quoted attribute values. The apostrophe and every other character stay.
std::string xml_escape(std::string_view text);

// The content of a <Sources> element: a line feed, one "<Path>" line per path indented by eight
// blanks (characters over U+007F as "&#x...;"), then six blanks before the end tag.
std::string write_paths(std::span<const std::string> paths);

// A list of one document that names its pages and follows no link (MaximumDepth 0).
std::string new_list(std::string_view title, std::span<const std::string> sources,
                     std::string_view destination, std::span<const std::string> excludes,
                     std::span<const ExternalPair> externals);

// The list of pages found: a copy of the list's text with each document's <Sources> content
// replaced by its pages and each MaximumDepth value by "0"; `pages` holds one list per document,
// for as many documents as were gathered.
std::string pages_list(const ListFile& list, std::span<const std::vector<std::string>> pages);

}  // namespace folvane::ixl
