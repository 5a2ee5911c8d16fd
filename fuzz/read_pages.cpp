// The page reader on arbitrary bytes: the pages of a document with their tables, links and
// names, and the indexes they draw on.
#include <cstddef>
#include <cstdint>

#include "format/read/cells.hpp"
#include "format/read/doc.hpp"
#include "format/read/link_names.hpp"
#include "format/read/name_scan.hpp"
#include "format/read/page.hpp"

namespace fr = folvane_format::read;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto opened = fr::doc::open_bytes(folvane_format::Bytes(data, data + size));
    if (!opened) return 0;
    const fr::Document& doc = **opened;
    (void)fr::page::read_bookmarks(doc);
    (void)fr::page::image_table(doc);
    (void)fr::cells::read_classes(doc);
    (void)fr::names::link_names(doc);
    const auto starts = doc.page_starts();
    if (!starts) return 0;
    // A few pages are enough to reach every reader; a page is at most 64 MiB of text.
    for (uint32_t i = 0; i < starts->get().size() && i < 8; ++i) (void)fr::page::read_page(doc, i);
    return 0;
}
