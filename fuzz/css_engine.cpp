// A page through the whole css engine, on any bytes: reading, sheets, cascade, the walk with its
// tag handlers (links, lists, tables, images placed), the final flush and the writing of the
// records. The first byte chooses the text options: bits 0-1 the pre line-break rule, bit 2 no
// tab stops, bit 3 a text page instead of an HTML page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "css_engine/page.hpp"
#include "css_engine/write_tables.hpp"
#include "document/pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane;
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    css_engine::ConverterOptions options;
    options.pre_options = static_cast<uint8_t>(mode & 3);
    options.tab_width = (mode & 4) != 0 ? 0 : 8;
    options.text_flags = static_cast<uint8_t>(mode & 0xF0);
    css_engine::Converter c = css_engine::Converter::make(options);
    const std::span<const uint8_t> page(data + 1, size - 1);
    constexpr std::string_view url = "file:///fuzz/page.htm";
    // The page is named as a run names a source, then converted as the page loop converts it.
    css_engine::builder::NameEntry source;
    source.referrer = css_engine::builder::kNone;
    const uint32_t index = css_engine::builder::name_key(c.builder, url, source).index;
    if ((mode & 8) != 0)
        (void)document::plain::convert_page(c, std::vector<uint8_t>(page.begin(), page.end()), url, index, 0);
    else
        (void)document::convert_html(
            c, std::make_shared<const std::vector<uint8_t>>(page.begin(), page.end()), url, index);
    (void)css_engine::engine::describe(c);
    if (c.finish(std::nullopt)) {
        (void)css_engine::cells::write_tables(css_engine::cells::tables_of(c.builder), 0, 0);
    } else {
        css_engine::builder::close_page(c.builder);
        css_engine::builder::close_runs(c.builder);
    }
    return 0;
}
