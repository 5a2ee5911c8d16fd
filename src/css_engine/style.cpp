// Styles, style blocks and their handles.
#include "css_engine/style.hpp"

namespace folvane::css_engine::engine {

uint32_t Style::word(css::Slot s, uint32_t index) const {
    const size_t at = css::SLOT_OFFSETS[slot_number(s)] + static_cast<size_t>(index) * 4;
    if (at + 4 > values.size()) return 0;
    return static_cast<uint32_t>(values[at]) | static_cast<uint32_t>(values[at + 1]) << 8 |
           static_cast<uint32_t>(values[at + 2]) << 16 | static_cast<uint32_t>(values[at + 3]) << 24;
}

Style initial_style() {
    // CSS 2 gives every element `display: inline` until a rule says otherwise; the other slots
    // start empty, so that nothing reaches a format that no sheet or attribute asked for.
    Style s;
    s.kinds[css::slot_number(css::Slot::display)] = css::kind::display;
    s.values[css::SLOT_OFFSETS[slot_number(css::Slot::display)]] =
        static_cast<uint8_t>(css::Display::inline_);
    return s;
}

const StyleBlock* block_of(const StyleEngine& engine, uint32_t handle) {
    if (handle < kHandleBase || handle >= engine.handle_bound) return nullptr;
    if ((handle - kHandleBase) % kHandleStride != 0) return nullptr;
    if (engine.parent_slot_count != css::kSlotCount) return nullptr;
    const uint32_t index = (handle - kHandleBase) / kHandleStride;
    if (index >= engine.blocks.size()) return nullptr;
    return &engine.blocks[index];
}

}  // namespace folvane::css_engine::engine
