#include "cli/charset_auto.hpp"

#include "legacy/pages.hpp"

namespace folvane::cli {

// One rule for the whole program: the legacy engine's reading of a page.
DecodedPage charset_auto(std::span<const uint8_t> bytes) {
    legacy::DecodedPage page = legacy::charset_auto(bytes);
    std::optional<DocCharset> charset;
    if (page.charset == folvane_format::DocCharset::Utf8) charset = DocCharset::Utf8;
    return {std::move(page.text), charset, std::move(page.undecoded)};
}

}  // namespace folvane::cli
