// Pages through the engine for tests: a converter, the page's tree and its computed styles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "css_engine/page.hpp"
#include "document/pages.hpp"
#include "dom/names.hpp"

namespace folvane::css_engine::testing {

inline constexpr std::string_view kPageUrl = "file:///t/page.htm";

inline std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string refusal_text(const base::Refusal& r) {
    return r.is_function() ? r.text() : "code " + std::to_string(r.code());
}

// The page's name in the page table, as the run names a page it was given: a source, reached
// from no page.
inline uint32_t name_source(Converter& c, std::string_view url) {
    builder::NameEntry source;
    source.referrer = builder::kNone;
    return builder::name_key(c.builder, url, source).index;
}

// A page read into its tree as the page loop reads it, its head checked.
inline std::expected<dom::Tree, base::Refusal> read_source(Converter& c, std::span<const uint8_t> bytes,
                                                           std::string_view url) {
    const uint32_t index = name_source(c, url);
    return document::read_html(c, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()),
                               url, index);
}

// A page converted as the page loop converts it.
inline std::expected<void, base::Refusal> convert_source(Converter& c, std::span<const uint8_t> bytes,
                                                         std::string_view url) {
    const uint32_t index = name_source(c, url);
    auto converted = document::convert_html(
        c, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()), url, index);
    if (!converted) return std::unexpected(converted.error());
    return {};
}

// The cascade of one page.
struct Cascaded {
    Converter c = Converter::make({});
    dom::Tree tree;
    engine::NodeStyles styles;
    std::expected<void, base::Refusal> outcome;

    explicit Cascaded(std::string_view html, ConverterOptions options = {})
        : c(Converter::make(std::move(options))) {
        auto read = read_source(c, bytes_of(html), kPageUrl);
        EXPECT_TRUE(read) << (read ? "" : refusal_text(read.error()));
        if (!read) {
            outcome = std::unexpected(read.error());
            return;
        }
        tree = std::move(*read);
        outcome = engine::read_sheets(c, tree, kPageUrl);
        if (outcome) outcome = engine::style_cascade(c.styles, styles, tree.nodes, tree.body_root);
    }

    // The n-th element (from 0) with this code, in document order.
    dom::NodeIndex element(uint32_t code, size_t n = 0) const {
        for (dom::NodeIndex i = 0; i < tree.nodes.size(); ++i) {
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
        outcome = convert_source(c, bytes_of(html), kPageUrl);
        builder::close_page(c.builder);
        builder::close_runs(c.builder);
    }
    std::string text() const { return std::string(c.builder.text.begin(), c.builder.text.end()); }
};

}  // namespace folvane::css_engine::testing
