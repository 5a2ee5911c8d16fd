// Reading a page in the automatic charset, as the legacy engine and the link checks do: UTF-8 when
// the page says so by its byte order mark or its Content-Type meta, else Latin-1.
#pragma once

#include <span>
#include <string>

#include "cli/options.hpp"

namespace folvane::cli {

struct DecodedPage {
    std::string text;                         // UTF-8
    DocCharset charset = DocCharset::Latin1;  // Latin1 or Utf8
};

// A UTF-8 or UTF-16 byte order mark, or a <meta> in the first 4096 bytes holding "http-equiv",
// "content-type" and "charset=utf-8" (ASCII letters in any case): UTF-8, invalid sequences as
// U+FFFD. Otherwise Latin-1, where the bytes 80 to 9F (C1 controls, never text) read "?".
DecodedPage charset_auto(std::span<const uint8_t> bytes);

namespace session {
// The options of one conversion: a copy of the run's options, which a list run changes per document.
inline Options run_options(const Options& options) {
    return options;
}
}  // namespace session

}  // namespace folvane::cli
