// The light scanner and its decoders on any bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "html/entities.hpp"
#include "html/scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = folvane::html::decode_bom_text(std::span<const uint8_t>(data, size));
    if (!folvane::html::is_valid_utf8({reinterpret_cast<const uint8_t*>(text.data()), text.size()}))
        __builtin_trap();
    (void)folvane::html::scan(text);
    (void)folvane::html::scan(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)folvane::html::unescape(text);
    (void)folvane::html::decode_attribute(text);
    return 0;
}
