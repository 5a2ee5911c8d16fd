// Selector matching: whether a compiled selector of the rule store matches an element of the
// node tree, and the cascade of its declarations into the store's current style.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "css/rules.hpp"
#include "dom/names.hpp"
#include "dom/tree.hpp"

namespace folvane::css::rules {

// Stops the cascade: a word-list condition met an attribute value that is empty or starts with
// white space.
inline constexpr int32_t kWordListStop = static_cast<int32_t>(0x800000FFU);

enum class Simple : int32_t { Fails = 0, Holds = 1 };

// The operator of a word-list condition ([name~=value], a class selector).
inline constexpr uint32_t kWordListOperator = 3;

// Whether a word-list condition tried on this attribute value stops the cascade.
bool word_list_stops(std::string_view value);

// Tests `count` conditions from `first`, in order; the first that fails decides. A negative
// value is a code that stops the cascade.
int32_t match_simple(const RuleEngine& engine, uint32_t first, uint32_t count,
                     std::span<const dom::Node> nodes, dom::NodeIndex node);

// Selector matching over one page, linear in the page for descendant combinators: it keeps the
// engine's name index of each element code, the attribute code of each attribute name, the
// ancestors of the element last matched and, every so many levels of them (32 or more, so that
// the page keeps a few checkpoints per node at most), the nearest ancestor each left-hand
// compound of a descendant combinator found at or above that level. The rule engine's names and
// selectors must not change while it lives; any node order gives the same answers, and document
// order (each element after its parent) the linear one.
class PageMatcher {
  public:
    explicit PageMatcher(const RuleEngine& engine);

    // Matches the selector against the node (whose element the caller chose it for) and, when it
    // matches, applies its declarations to the engine's current style. 0 when done, negative
    // codes from the conditions otherwise. Indices out of range are the caller's defect.
    int32_t match(RuleEngine& engine, uint32_t selector, std::span<const dom::Node> nodes,
                  dom::NodeIndex node);

    // The engine's index of an element code's name, if any.
    std::optional<uint32_t> element_index(uint32_t element) const;
    // The attribute code of the engine's attribute name `index` (0 for a name the page's
    // attribute table does not hold).
    uint32_t attribute_code(uint32_t index) const;

  private:
    struct Checkpoint {
        dom::NodeIndex node = dom::NONE;  // the ancestor at that level when it was filled
        uint32_t found = dom::NONE;       // the level of the nearest that holds, at or above it
    };
    struct Recent {
        uint32_t level = dom::NONE;  // the level the last answer is for
        dom::NodeIndex node = dom::NONE;
        uint32_t found = dom::NONE;
    };
    bool named(const SimpleSelector& s, const dom::Node& n) const;
    bool holds(const RuleEngine& e, const SimpleSelector& s, std::span<const dom::Node> nodes,
               dom::NodeIndex node) const;
    uint32_t nearest(const RuleEngine& e, uint32_t simple, std::span<const dom::Node> nodes, uint32_t level);
    void focus(std::span<const dom::Node> nodes, dom::NodeIndex node);

    // Per element code, the index of its name, looked up at the first question about the code (a
    // page asks about a few of them): kNotAsked before.
    static constexpr uint32_t kNotAsked = kNoIndex - 1;
    const FoldedNames* m_element_names = nullptr;
    mutable std::array<uint32_t, dom::ELEMENT_COUNT + 1> m_element_index{};
    std::vector<uint32_t> m_attribute_codes;
    const dom::Node* m_tree = nullptr;  // the nodes the path and checkpoints belong to
    size_t m_tree_size = 0;
    std::vector<dom::NodeIndex> m_path;  // the root first, the element last matched last
    std::vector<uint32_t> m_level;       // per node: its place on the path when it was added
    std::vector<uint32_t> m_slot_of;     // simple selector -> its checkpoints
    std::vector<std::vector<Checkpoint>> m_checkpoints;
    std::vector<Recent> m_recent;  // per slot
    std::vector<uint32_t> m_pending;
    uint64_t m_walked_compounds = 0;  // simple selectors left of a descendant combinator
    uint64_t m_spacing = 1;           // levels between checkpoints, set per tree
};

// One selector against one node, with a matcher of its own (tests and single questions).
int32_t match_selector(RuleEngine& engine, uint32_t selector, std::span<const dom::Node> nodes,
                       dom::NodeIndex node);

// The specificity of a selector: ids in bits 20-29, attribute and first-child conditions in
// bits 10-19, element names in bits 0-9, each capped at 1023.
uint32_t specificity(const RuleEngine& engine, uint32_t selector);

}  // namespace folvane::css::rules
