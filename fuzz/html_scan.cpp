// The light scanner and its decoders on any bytes, and the charset rule that reads a page for it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "dom/charset/page.hpp"
#include "html/entities.hpp"
#include "html/scan.hpp"

// Two texts are made of the same bytes, by decode_bom_text and by decode_page, and each must be
// valid UTF-8 or the run traps. The scanner then takes both, and the raw bytes as well, so it also
// meets text that is not valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = folvane::html::decode_bom_text(std::span<const uint8_t>(data, size));
    if (!folvane::html::is_valid_utf8({reinterpret_cast<const uint8_t*>(text.data()), text.size()}))
        __builtin_trap();
    (void)folvane::html::scan(text);
    const std::span<const uint8_t> bytes(data, size);
    const folvane::dom::charset::PageText page = folvane::dom::charset::decode_page(bytes);
    // The span and the string forms of decode_page must give the same text for the same bytes.
    if (!folvane::html::is_valid_utf8(
            {reinterpret_cast<const uint8_t*>(page.text.data()), page.text.size()}) ||
        folvane::dom::charset::decode_page(std::string(reinterpret_cast<const char*>(data), size)).text !=
            page.text)
        __builtin_trap();
    (void)folvane::html::scan(page.text);
    (void)folvane::html::scan(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)folvane::html::unescape(text);
    (void)folvane::html::decode_attribute(text);
    return 0;
}
