// Helpers of the reader's tests: read a page, picture its body, collect its tokens.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dom/dump.hpp"
#include "dom/reader.hpp"

namespace folvane::dom::testing {

inline std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Collector : Observer {
    std::vector<std::string> lines;
    std::vector<Token> tokens;
    int begins = 0;
    void begin(std::span<const uint8_t> text, bool wide) override {
        ++begins;
        lines.push_back("begin " + std::to_string(text.size()) + (wide ? " wide" : ""));
    }
    void token(const Token& t) override {
        tokens.push_back(t);
        lines.push_back(describe(t));
    }
};

// The body of a page read in one 8-bit pass, as an outline; "refused: ..." when refused.
inline std::string body_of(std::string_view page) {
    auto tree = read_page(bytes_of(page), {.reading = Reading::Root});
    if (!tree)
        return "refused: " +
               (tree.error().is_function() ? tree.error().text() : std::to_string(tree.error().code()));
    return outline(*tree, tree->body_root);
}

}  // namespace folvane::dom::testing
