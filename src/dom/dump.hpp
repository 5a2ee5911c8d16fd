// Plain-text pictures of a tree and of a token stream, for tests and for looking at a page.
#pragma once

#include <string>

#include "dom/reader.hpp"
#include "dom/tree.hpp"

namespace folvane::dom {

// One line: `p(b("bold") " and " i[class="x"]("it"))`. Elements by name with their attributes
// (unknown ones by the name as written), 8-bit text quoted, wide text as w"\u{...}". Walks with an
// explicit stack, so any depth prints.
std::string outline(const Tree& tree, NodeIndex node);

// The whole tree, one node a line, indented: index, kind, attributes and pool layout, then the
// eight presets' subtrees and the detached text nodes, and the tree's charset and flags.
std::string describe(const Tree& tree);

// One token a line with its offsets.
std::string describe(const Token& token);

}  // namespace folvane::dom
