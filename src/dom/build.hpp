// The tree side of the tag reader: what each start and end tag does to the tree.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "dom/tree.hpp"

namespace folvane::dom::build {

// Called after the name of a start tag, before its attributes: makes or finds the node that
// the attributes feed (`tag_element`, `tag_node`). Fails with the code 0x83050003 when a body
// start tag follows a <meta> charset in a first pass.
std::expected<void, base::Refusal> start_tag(Tree& tree, uint32_t code);

// An attribute name read in a tag whose node takes attributes.
void attribute(Tree& tree, uint32_t code, std::string_view name);

// A batch of value characters; written as UTF-8.
std::expected<void, base::Refusal> value(Tree& tree, std::u32string_view characters);

void end_attribute(Tree& tree);

// After the start tag was reported: the <meta> charset test, the closing of hr, and the end-tag
// action of a self-closing tag.
void end_start_tag(Tree& tree, uint32_t code, bool self_closing);

void end_tag(Tree& tree, uint32_t code);

}  // namespace folvane::dom::build
