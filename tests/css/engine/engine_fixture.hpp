// Pages through the engine for tests: a converter, the page's tree and its computed styles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "css/engine/page.hpp"
#include "dom/names.hpp"
#include "dom/reader.hpp"

namespace folvane::css::testing {

inline constexpr std::string_view kPageUrl = "file:///t/page.htm";

// The span points into the caller's text without copying it, so that text must outlive the span.
// The length comes from the view, so embedded zero bytes are kept.
inline std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The cascade of one page.
struct Cascaded {
    Converter c = Converter::make({});
    dom::Tree tree;
    engine::NodeStyles styles;
    std::expected<void, base::Refusal> outcome;

    explicit Cascaded(std::string_view html, ConverterOptions options = {})
        : c(Converter::make(std::move(options))) {
        auto parsed = dom::parse_observed(bytes_of(html), nullptr);
        EXPECT_TRUE(parsed);
        tree = std::move(*parsed);
        outcome = conv::read_sheets(c, tree, kPageUrl);
        // The cascade runs only after the sheets were read. On a refusal there, `outcome` keeps
        // that refusal and `styles` stays as constructed.
        if (outcome) outcome = engine::style_cascade(c.styles, styles, tree.nodes, tree.body_root);
    }

    // The n-th element (from 0) with this code, in document order.
    dom::NodeIndex element(uint32_t code, size_t n = 0) const {
        for (dom::NodeIndex i = 0; i < tree.nodes.size(); ++i) {
            // `n` is lowered only for elements with the right code, since the tests before it
            // short-circuit. With n = 1 the first match brings it to 0 and is passed over, and the
            // second is returned.
            if (tree.nodes[i].is_element() && tree.nodes[i].element == code && n-- == 0) return i;
        }
        ADD_FAILURE() << "no element " << code;
        return 0;
    }
    const engine::Style& style(uint32_t code, size_t n = 0) const {
        const dom::NodeIndex i = element(code, n);
        const engine::StyleBlock* block = engine::block_of(c.styles, styles.at(i).handle);
        if (block == nullptr) throw std::runtime_error("element without a style");
        return block->style;
    }
};

// A page converted into the document text.
struct Converted {
    Converter c;
    std::expected<void, base::Refusal> outcome;

    explicit Converted(std::string_view html, ConverterOptions options = {})
        : c(Converter::make(std::move(options))) {
        outcome = conv::convert_html_page(c, bytes_of(html), kPageUrl);
        // Both closing calls run after a refusal too, so `text()` gives whatever was built up to
        // that point.
        builder::close_page(c.builder);
        builder::close_runs(c.builder);
    }
    std::string text() const { return std::string(c.builder.text.begin(), c.builder.text.end()); }
};

inline std::string refusal_text(const base::Refusal& r) {
    // A refusal carries either a text or a number; the prefix "code " marks the number.
    return r.is_function() ? r.text() : "code " + std::to_string(r.code());
}

}  // namespace folvane::css::testing
