// The texts of the pages that `dir` and `init` generate: the escape of hrefs, the encoding of a
// page (UTF-8, or ASCII with decimal character references), and the index page of `dir`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "dir/walk.hpp"

namespace folvane::dir {

inline constexpr uint8_t kCharsetUtf8 = 2;

// A file's names from the root as the href of a link of a generated page: the link's text
// (`link::escaped_path`, which the program's link resolution reads back to the file), then
// xml_escape.
std::string href_escape(std::string_view href);

// A name or a text of the run as the content of a generated page: its control characters written as
// the messages show them ("\x1B"), which no page would otherwise hold but as U+FFFD, so that the
// page keeps to its code page; then xml_escape. The hrefs are href_escape's.
std::string page_text(std::string_view text);

// With the charset byte 2 the UTF-8 bytes; otherwise every character over U+007F as "&#N;".
base::Bytes encode_page(std::string_view text, uint8_t charset);

// The index page of `dir`: one section per folder, one link per file; pure ASCII.
base::Bytes write_index_html(std::string_view title, std::string_view folder_name,
                             const std::vector<WalkEntry>& files);

}  // namespace folvane::dir
