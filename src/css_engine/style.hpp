// The style engine of a conversion: the rule store with its sheet registry, the initial style,
// and the computed styles of the page being converted, interned as style blocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "css/rules.hpp"
#include "css/slots.hpp"
#include "css/streams.hpp"

namespace folvane::css_engine::engine {

inline constexpr uint32_t kNone = 0xFFFFFFFF;

// The 80 kinds and 1192 value bytes of one style.
struct Style {
    std::array<uint32_t, css::kSlotCount> kinds{};
    std::array<uint8_t, css::kValueBlockSize> values{};

    uint32_t kind(css::Slot s) const { return kinds[css::slot_number(s)]; }
    // Little-endian word `index` of a slot's value; 0 past the value area.
    uint32_t word(css::Slot s, uint32_t index) const;
    bool operator==(const Style&) const = default;
};

// An interned style of a page. Its handle is 8 + 1520 × its index.
struct StyleBlock {
    uint32_t previous = kNone;  // previous block in the same bucket
    uint32_t hash = 0;
    Style style;
    uint32_t slot_count = css::kSlotCount;
};
inline constexpr uint32_t kHandleBase = 8;
inline constexpr uint32_t kHandleStride = 1520;
inline constexpr size_t kBucketCount = 1024;

// The style of one node of the page: set by the cascade for every element it reaches. A block's
// handle is never 0 (kHandleBase on, in steps of kHandleStride, which no wrap brings back to 0): 0 is
// a node without a style, and a large page's millions of nodes take 4 bytes each.
struct NodeStyle {
    uint32_t handle = 0;

    bool has_style() const { return handle != 0; }
};
static_assert(kHandleBase % 16 != 0 && kHandleStride % 16 == 0, "no handle wraps around to 0");

struct StyleEngine {
    css::RuleEngine rules;
    Style initial;
    uint32_t parent_slot_count = css::kSlotCount;

    // The sheet registry; the entries themselves are the rule store's, whose `next` field holds
    // the sheet that was current when a sheet was registered (its parent in the page's chain).
    uint32_t current_sheet = kNone;
    uint32_t next_to_read = 0;
    uint32_t style_counter = 0;  // <style> sheets of the whole document
    bool inline_sheet = false;
    bool linked_after_inline = false;

    // The computed styles of the page.
    std::vector<StyleBlock> blocks;
    // The first block of each hash bucket, chained through `previous`; a power of two at least
    // kBucketCount long, doubled when the blocks outnumber it.
    std::vector<uint32_t> buckets = empty_buckets();
    uint32_t handle_bound = 0;

    static std::vector<uint32_t> empty_buckets() { return std::vector<uint32_t>(kBucketCount, kNone); }
};

// The style that elements start from: every slot empty except `display: inline`.
Style initial_style();

// Whether a handle names a stored block of the page, and that block.
const StyleBlock* block_of(const StyleEngine& engine, uint32_t handle);

}  // namespace folvane::css_engine::engine
