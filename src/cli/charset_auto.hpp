// Reading a page in the automatic charset, as the legacy engine and the link checks do: UTF-8 when
// the page says so by its byte order mark or its Content-Type meta, or is valid UTF-8 that uses
// it; the charset its <meta> declares when the program decodes it; else Windows-1252.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/options.hpp"
#include "legacy/pages.hpp"

namespace folvane::cli {

struct DecodedPage {
    std::string text;                   // UTF-8
    std::optional<DocCharset> charset;  // Utf8, or none: the document's follows its text
    // The charset the page declares when the program cannot decode it.
    std::optional<legacy::UndecodedCharset> undecoded;
};

// A UTF-8 or UTF-16 byte order mark, or a <meta> in the first 4096 bytes holding "http-equiv",
// "content-type" and "charset=utf-8" (ASCII letters in any case): UTF-8, invalid sequences as
// U+FFFD. A charset that such a <meta> (or <meta charset=X>) names and the program decodes: that
// charset. Without such a <meta> (nor one naming another charset), bytes that are valid UTF-8 and
// hold a multi-byte sequence: UTF-8. Otherwise Windows-1252.
DecodedPage charset_auto(std::span<const uint8_t> bytes);

namespace session {
// The options of one conversion: a copy of the run's options, which a list run changes per document.
inline Options run_options(const Options& options) {
    return options;
}
}  // namespace session

}  // namespace folvane::cli
