// The tag handlers: what an element does beyond its formats when it opens and when it closes
// (links and anchors, line breaks, lists and markers, tables and cells, images), chosen by
// element code from a fixed table.
#pragma once

#include <cstdint>

#include "css_engine/attrs.hpp"
#include "css_engine/tag_call.hpp"

namespace folvane::css_engine::builder {

// Runs the handler of the element's code, if it has one.
HandlerResult tag_handlers(const TagCall& call);
// Whether the element's handler refuses the page whatever the page, the style and the builder
// hold (the form elements the engine does not convert).
bool handler_always_refuses(uint32_t element);

}  // namespace folvane::css_engine::builder
