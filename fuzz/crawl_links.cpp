// Link resolution on any page text: the links of the page, each resolved against a page path and
// keyed from a base folder, and the text read as a file address, as UTF-8 and in a page's charset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "link/kind.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& link : folvane::crawl::extract_links(text)) {
        (void)folvane::crawl::resolve_href("C:\\site\\sub\\page.htm", link,
                                           folvane::dom::charset::EncodingId::Utf8);
        (void)folvane::crawl::resolve_href_from("C:\\site", "C:\\site\\sub\\page.htm", link);
    }
    (void)folvane::crawl::resolve_href("/srv/site/page.htm", text, folvane::dom::charset::EncodingId::Utf8);
    // A name past ASCII of a page in a double-byte charset, spelled again in its bytes.
    (void)folvane::crawl::resolve_href("/srv/site/page.htm", text,
                                       folvane::dom::charset::EncodingId::ShiftJis);
    (void)folvane::crawl::page_key("C:\\site", text);
    (void)folvane::crawl::path_text(text);
    (void)folvane::link::kind::mime_of(text);
    return 0;
}
