// One call of a tag handler and what it answers: what the dispatch and the handlers that live
// beside their own state (lists.cpp, tables.cpp, page_images.cpp) share, so that neither side
// includes the other.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"
#include "dom/tree.hpp"
#include "link/url.hpp"

namespace folvane::css_engine::builder {

// The page's address parts: its page key and its base, each optional.
struct PageAddress {
    std::optional<std::string_view> key;
    std::optional<std::string_view> base;
};

// One call of a tag handler: the element, whether it closes, the page and the computed style.
struct TagCall {
    Converter& c;
    std::span<const dom::Node> nodes;
    dom::NodeIndex node = 0;
    uint32_t element = 0;
    bool closing = false;
    PageAddress address;
    const engine::Style* style = nullptr;
};

using HandlerResult = std::expected<void, base::Refusal>;

// A failure of a shared step (text emission, anchors, links) as the handlers refuse it: a pattern
// outside the subset as the link-pattern refusal, a bare -1 as the handler's own function (when it
// names one) with the builder-slot reason, any other failure as its code.
HandlerResult refuse_status(BuildError error, std::string_view function);
// The same for a status word: success for 0 and up.
HandlerResult refuse_status(int32_t status, std::string_view function);
HandlerResult refuse_status(const std::expected<void, BuildError>& done, std::string_view function);
// Resolves an href value against the page, or matches it to another document of the list.
std::expected<link::Href, base::Refusal> read_href(Builder& b, const PageAddress& address,
                                                   std::string_view value);

// The handlers that live beside their own state (lists.cpp, tables.cpp, page_images.cpp).
HandlerResult list_handler(const TagCall& call);       // dir, menu, ol, ul
HandlerResult list_item_handler(const TagCall& call);  // li
HandlerResult table_handler(const TagCall& call);      // table
HandlerResult caption_handler(const TagCall& call);    // caption
HandlerResult column_handler(const TagCall& call);     // col, colgroup
HandlerResult row_group_handler(const TagCall& call);  // tbody, tfoot, thead
HandlerResult row_handler(const TagCall& call);        // tr
HandlerResult cell_handler(const TagCall& call);       // td, th
HandlerResult image_handler(const TagCall& call);      // image, img

}  // namespace folvane::css_engine::builder
