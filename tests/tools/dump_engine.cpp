// Prints the state that the css engine makes of pages as the program converts them: the document
// text, the paragraph and character runs with their formats, the blocks, names, pages, anchors,
// links, list markers, image maps, image placements and the image store (the images loaded from
// their files).
//   dump_engine page.html [more.html ...]
// The pages are named first, as a run names its sources, then each is read and converted in the
// given order, each through the page loop's own reading (a page that names no charset is read as
// UTF-8 when it is well-formed UTF-8; a head the converter does not take is refused).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.hpp"
#include "css_engine/page.hpp"
#include "css_engine/page_images.hpp"
#include "document/pages.hpp"
#include "link/source_url.hpp"

int main(int argc, char** argv) {
    using namespace folvane;
    if (argc < 2) {
        std::fprintf(stderr, "usage: dump_engine page.html [more.html ...]\n");
        return 2;
    }
    css_engine::Converter c = css_engine::Converter::make({});
    struct Source {
        std::string path;
        std::string url;
        uint32_t index = 0;
    };
    std::vector<Source> sources;
    for (int i = 1; i < argc; ++i) {
        auto url = link::source_url(base::paths::absolute_path(argv[i]));
        if (!url) {
            std::fprintf(stderr, "dump_engine: %s: %s\n", argv[i], url.error().text().c_str());
            return 1;
        }
        css_engine::builder::NameEntry source;
        source.referrer = css_engine::builder::kNone;
        const css_engine::builder::NameKey named = css_engine::builder::name_key(c.builder, *url, source);
        // A page given twice is converted once, as the run converts it.
        const bool seen = std::any_of(sources.begin(), sources.end(),
                                      [&](const Source& s) { return s.index == named.index; });
        if (named.added_or_found && !seen) sources.push_back({argv[i], std::move(*url), named.index});
    }
    for (const Source& source : sources) {
        auto bytes = base::paths::read_file(source.path);
        if (!bytes) {
            std::fprintf(stderr, "dump_engine: cannot open %s: %s\n", source.path.c_str(),
                         bytes.error().text().c_str());
            return 1;
        }
        auto done = document::convert_html(c, std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)),
                                           source.url, source.index);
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
        auto bytes = css_engine::engine::read_linked_file(entry.address);
        if (!bytes || !*bytes) {
            std::printf("image %s: not read\n", entry.address.c_str());
            continue;
        }
        auto loaded = css_engine::engine::load_image(c, i, **bytes);
        if (!loaded)
            std::printf("image %s: refused: %s\n", entry.address.c_str(), loaded.error().text().c_str());
        else if (*loaded)
            std::printf("image %s: code 0x%08X\n", entry.address.c_str(), static_cast<uint32_t>(**loaded));
    }
    css_engine::builder::close_page(c.builder);
    css_engine::builder::close_runs(c.builder);
    std::printf("%s", css_engine::engine::describe(c).c_str());
    return 0;
}
