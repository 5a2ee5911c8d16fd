// The legacy engine on any page text: the reader, the Palm Doc text, the item model and the
// dIzev document built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "legacy/document.hpp"
#include "legacy/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane::legacy;
    const LegacyPage page = read_page(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = palm_doc_text(page);
    BuildOptions options;
    options.show_urls = true;
    auto built = build_document_legacy(page, "fuzz", 1, {}, options);
    (void)text;
    (void)built;
    return 0;
}
