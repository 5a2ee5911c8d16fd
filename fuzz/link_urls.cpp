// Link values of any bytes: cleaned, split, resolved against a page and read as an href, with the
// bounds every answer keeps (a resolved url or key never passes 2048 bytes, a split never points
// past its value, cleaning never grows a value).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/kind.hpp"
#include "link/url.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_parts(std::string_view url, const folvane::link::UrlParts& p) {
    for (unsigned k = 0; k < 8; ++k) {
        const auto part = p.component(static_cast<folvane::link::Component>(k));
        require(static_cast<size_t>(part.start) + part.length <= url.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace link = folvane::link;
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = link::clean(value);
    require(cleaned.size() <= value.size());
    if (const auto parts = link::split_url(value)) check_parts(value, *parts);
    for (const std::string_view base : {"file:///C:/site/dir/page.htm", "file://host", "a/b.htm", ""}) {
        if (const auto r = link::resolve(base, cleaned)) {
            require(r->url.size() <= link::kMaxUrl);
            check_parts(r->url, r->parts);
        }
    }
    if (const auto h = link::href_with(value, "file:///c%3a/site/page.htm", "file:///c%3a/site/page.htm")) {
        require(h->page_length <= h->text.size());
        require(!h->has_fragment || h->fragment_start + h->fragment_length <= h->text.size());
    }
    if (const auto key = link::normalise_file_name(value)) require(key->size() <= link::kMaxUrl);
    if (const auto path = link::capped_copy(value, link::kMaxFilePath))
        require(path->size() <= link::kMaxFilePath);
    (void)link::file_path_or_raw(value);
    (void)folvane::link::kind::mime_of(value);
    return 0;
}
