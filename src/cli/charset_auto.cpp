#include "cli/charset_auto.hpp"

#include "legacy/pages.hpp"

namespace folvane::cli {

// One rule for the whole program: the legacy engine's reading of a page.
DecodedPage charset_auto(std::span<const uint8_t> bytes) {
    legacy::DecodedPage page = legacy::charset_auto(bytes);
    return {std::move(page.text),
            page.charset == folvane_format::DocCharset::Utf8 ? DocCharset::Utf8 : DocCharset::Latin1};
}

}  // namespace folvane::cli
