// Selector matching: whether a compiled selector of the rule store matches an element of the
// node tree, and the cascade of its declarations into the store's current style.
#pragma once

#include <cstdint>
#include <span>

#include "css/rules.hpp"
#include "dom/tree.hpp"

namespace folvane::css::rules {

// Stops the cascade: a word-list condition met an attribute value that is empty or starts with
// white space.
inline constexpr int32_t kWordListStop = static_cast<int32_t>(0x800000FFU);

enum class Simple : int32_t { Fails = 0, Holds = 1 };

// Tests `count` conditions from `first`, in order; the first that fails decides. A negative
// value is a code that stops the cascade.
int32_t match_simple(const RuleEngine& engine, uint32_t first, uint32_t count,
                     std::span<const dom::Node> nodes, dom::NodeIndex node);

// Matches the selector against the node (whose element the caller chose it for) and, when it
// matches, applies its declarations to the engine's current style. 0 when done, negative codes
// from the conditions otherwise. Indices out of range are the caller's defect.
int32_t match_selector(RuleEngine& engine, uint32_t selector, std::span<const dom::Node> nodes,
                       dom::NodeIndex node);

// The specificity of a selector: ids in bits 20-29, attribute and first-child conditions in
// bits 10-19, element names in bits 0-9, each capped at 1023.
uint32_t specificity(const RuleEngine& engine, uint32_t selector);

}  // namespace folvane::css::rules
