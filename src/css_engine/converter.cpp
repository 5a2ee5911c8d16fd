// A document's conversion state as the page loop first sees it.
#include "css_engine/converter.hpp"

#include <algorithm>

namespace folvane::css_engine {

Converter Converter::make(ConverterOptions options) {
    Converter c;
    c.builder = builder::make_builder();
    c.builder.exclude = options.exclude;
    c.builder.include = options.include;
    options.tab_width = std::min<uint8_t>(options.tab_width, 80);
    c.styles.initial = engine::initial_style();
    c.walk.tab_width = options.tab_width;
    c.walk.pre_options = options.pre_options;
    c.walk.previous = 0x0A;
    c.options = std::move(options);
    return c;
}

}  // namespace folvane::css_engine
