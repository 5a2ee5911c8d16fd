// The bookmarks of a document from its bookmark file: an HTML page whose links become the
// bookmarks, each named by its link's text.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"

namespace folvane::document::bookmarks {

// A bookmark name keeps at most this many UTF-16 units of its link's text.
inline constexpr size_t kMaxNameUnits = 256;
inline constexpr size_t kMaxBookmarkUrl = 2048;

// Reads the bookmark file at `path` and hands every bookmark to the converter. `charset` is the
// document charset as merged so far (0 when no page declared one). A file that cannot be read
// gives no bookmarks.
std::expected<void, base::Refusal> read_bookmarks(css_engine::Converter& c, std::string_view path,
                                                  int32_t charset);

}  // namespace folvane::document::bookmarks
