// The page walk's inner steps: text runs into the document text, and the element step that turns
// an element's computed style into formats and blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"
#include "css_engine/page.hpp"

namespace folvane::css_engine::builder {

// Applies the text transform to a run and appends it in the document's code page. 0, or the
// encoder's -1.
int32_t emit_byte_run(Converter& c, std::span<uint8_t> run, uint8_t previous);
int32_t emit_wide_run(Converter& c, std::span<uint16_t> run, uint8_t previous);

// Tab, line feed or space: a character after which a block's trailing blank goes.
bool white_space_char(uint32_t c);

// Whether an element has an element step.
bool has_element_step(uint32_t element);

// The element step on entry to or exit from an element.
std::expected<void, base::Refusal> element_step(Converter& c, std::span<const dom::Node> nodes,
                                                const engine::NodeStyles& styles, dom::NodeIndex node,
                                                bool exit);

}  // namespace folvane::css_engine::builder
