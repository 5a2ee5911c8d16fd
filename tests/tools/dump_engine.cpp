// Prints the state that the css engine makes of pages and their sheets: the document text, the
// paragraph and character runs with their formats, the blocks, names, pages, anchors, links,
// list markers, image maps, image placements and the image store (the images loaded from their
// files).
//   dump_engine page.html [more.html ...] [sheet.css ...]
// Every page is read in the given order; sheets named on the command line are applied to each
// page after the sheets it links itself.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.hpp"
#include "css/engine/page.hpp"
#include "css/engine/page_images.hpp"
#include "link/source_url.hpp"

int main(int argc, char** argv) {
    using namespace folvane;
    std::vector<std::string> pages;
    std::vector<std::string> sheets;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto url = conv::out::source_url(base::paths::absolute_path(a));
        if (!url) {
            std::fprintf(stderr, "dump_engine: %s: %s\n", argv[i], url.error().text().c_str());
            return 1;
        }
        (a.ends_with(".css") ? sheets : pages).push_back(*url);
    }
    if (pages.empty()) {
        std::fprintf(stderr, "usage: dump_engine page.html [more.html ...] [sheet.css ...]\n");
        return 2;
    }
    css::Converter c = css::Converter::make({});
    for (int i = 1, page = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.ends_with(".css")) continue;
        auto bytes = base::paths::read_file(a);
        if (!bytes) {
            std::fprintf(stderr, "dump_engine: cannot open %s: %s\n", argv[i], bytes.error().text().c_str());
            return 1;
        }
        c.builder.page_number = static_cast<uint32_t>(page);
        auto done = conv::convert_html_page(c, *bytes, pages[static_cast<size_t>(page)], sheets);
        ++page;
        if (!done) {
            const auto& r = done.error();
            if (r.is_function())
                std::printf("refused: %s\n", r.text().c_str());
            else
                std::printf("refused: code 0x%08X\n", static_cast<uint32_t>(r.code()));
            return 1;
        }
    }
    // The images of the pages, loaded as the conversion's images pass loads them.
    for (uint32_t i = 0; i < c.builder.images.table.entries.size(); ++i) {
        const auto& entry = c.builder.images.table.entries[i];
        if (entry.uses == 0 || entry.filter != 0) continue;
        auto bytes = conv::read_linked_file(entry.address);
        if (!bytes || !*bytes) {
            std::printf("image %s: not read\n", entry.address.c_str());
            continue;
        }
        auto loaded = conv::imgload::load_image(c, i, **bytes);
        if (!loaded)
            std::printf("image %s: refused: %s\n", entry.address.c_str(), loaded.error().text().c_str());
        else if (*loaded != 0)
            std::printf("image %s: code 0x%08X\n", entry.address.c_str(), static_cast<uint32_t>(*loaded));
    }
    css::builder::close_page(c.builder);
    css::builder::close_runs(c.builder);
    std::printf("%s", conv::describe(c).c_str());
    return 0;
}
