// The CSS parser and rule compiler on any bytes, and the page checks' judge of the same text. The
// first byte chooses: bit 0 a style attribute instead of a sheet, bit 1 the rest read as UTF-16
// (FF FE put in front). Every finding of the judge lies within the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "css/rules.hpp"
#include "css/trace.hpp"
#include "lint/css_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane::css;
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::string text;
    if ((mode & 2) != 0) text = "\xFF\xFE";
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    RuleEngine engine;
    if ((mode & 1) != 0) {
        rules::compile_style_attribute(engine, text);
        (void)trace::style_attribute_calls(text);
    } else {
        rules::compile_sheet(engine, "fuzz.css", text);
        (void)trace::describe_store(engine);
    }
    for (const auto& finding : folvane::lint::css::judge_css(text, (mode & 1) != 0)) {
        if (finding.offset > text.size()) __builtin_trap();
    }
    return 0;
}
