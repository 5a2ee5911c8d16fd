// Prints what the CSS parser reports for a sheet and the rule store compiled from it.
//   dump_css [--style] FILE   (--style: FILE holds the declarations of a style attribute)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "css/rules.hpp"
#include "css/trace.hpp"

int main(int argc, char** argv) {
    using namespace folvane::css;
    bool style = false;
    int at = 1;
    if (argc > 1 && std::string(argv[1]) == "--style") {
        style = true;
        at = 2;
    }
    if (at >= argc) {
        std::cerr << "usage: dump_css [--style] FILE\n";
        return 1;
    }
    std::ifstream in(argv[at], std::ios::binary);
    if (!in) {
        std::cerr << "dump_css: cannot open " << argv[at] << "\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cout << "# calls\n" << (style ? trace::style_attribute_calls(text) : trace::sheet_calls(text));
    RuleEngine engine;
    if (style) {
        rules::compile_style_attribute(engine, text);
        std::cout << "# value area\n";
        for (uint32_t s = 0; s < kSlotCount; ++s) {
            if ((engine.area.flags[s] & kSlotSet) == 0) continue;
            std::cout << "slot " << s << " kind " << engine.area.kinds[s] << " flags " << engine.area.flags[s]
                      << "\n";
        }
    } else {
        rules::compile_sheet(engine, "sheet", text);
        std::cout << "# store\n" << trace::describe_store(engine);
    }
    return 0;
}
