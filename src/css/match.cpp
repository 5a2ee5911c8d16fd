// Selector matching as the converter we mirror does it (a subset of CSS 2, section 5): descendant
// and adjacent combinators with greedy walks that never backtrack, attribute values compared
// without case, ids that also match the name attribute, and :first-child as the only
// pseudo-class that can hold.
#include "css/match.hpp"

#include <algorithm>
#include <optional>

#include "base/errors.hpp"
#include "dom/names.hpp"

namespace folvane::css::rules {

namespace {

constexpr uint32_t kImportantBit = 1U << 30;

uint8_t fold(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b;
}

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool starts_folded(std::string_view a, std::string_view prefix) {
    return a.size() >= prefix.size() && equal_folded(a.substr(0, prefix.size()), prefix);
}

bool is_white(char c) {
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

const dom::Node& at(std::span<const dom::Node> nodes, dom::NodeIndex i) {
    if (i >= nodes.size()) throw base::InternalDefect("selector matching: node index out of range");
    return nodes[i];
}

// The index of the node's element name in the engine's element names, if any.
std::optional<uint32_t> element_index(const RuleEngine& e, const dom::Node& node) {
    if (!node.is_element()) return std::nullopt;
    return find_name(e.element_names, dom::element_name(node.element));
}

bool name_matches(const RuleEngine& e, const dom::Node& node, uint32_t element) {
    if (element == kNoElement) return node.is_element();
    const std::optional<uint32_t> index = element_index(e, node);
    return index && *index == element;
}

dom::NodeIndex previous_element(std::span<const dom::Node> nodes, dom::NodeIndex node) {
    for (dom::NodeIndex s = at(nodes, node).previous_sibling; s != dom::NONE;
         s = at(nodes, s).previous_sibling) {
        if (at(nodes, s).is_element()) return s;
    }
    return dom::NONE;
}

// The value of the last attribute with this code, if any.
const dom::PackedText* last_attribute(const dom::Node& node, uint32_t code) {
    const dom::PackedText* found = nullptr;
    for (const dom::Attribute& a : node.attributes) {
        if (a.code == code) found = &a.value;
    }
    return found;
}

int32_t attribute_condition(const RuleEngine& e, const Condition& c, std::span<const dom::Node> nodes,
                            dom::NodeIndex node) {
    const dom::Node& n = at(nodes, node);
    if (!n.is_element()) return 0;
    const dom::AttributeMatch m = dom::find_attribute(nodes, node, e.attribute_names.name(c.b));
    if (!m.found || m.position >= n.attributes.size()) return 0;
    const std::string_view a = n.attributes[m.position].value;
    const std::string_view v = e.value_names.name(c.c);
    switch (c.a) {
        case 1:
            return 1;
        case 2:
            return (v.empty() || a.empty() || equal_folded(a, v)) ? 1 : 0;
        case 3: {
            if (a.empty() || is_white(a[0])) return kWordListStop;
            if (v.empty()) return 0;
            size_t i = 0;
            while (i < a.size()) {
                while (i < a.size() && is_white(a[i])) ++i;
                size_t j = i;
                while (j < a.size() && !is_white(a[j])) ++j;
                if (j > i && equal_folded(a.substr(i, j - i), v)) return 1;
                i = j;
            }
            return 0;
        }
        case 4:
            if (v.size() > 511) return starts_folded(a, v) ? 1 : 0;
            return (starts_folded(a, v) && a.size() > v.size() && a[v.size()] == '-') ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace

int32_t match_simple(const RuleEngine& e, uint32_t first, uint32_t count, std::span<const dom::Node> nodes,
                     dom::NodeIndex node) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t index = static_cast<uint64_t>(first) + k;
        if (index >= e.conditions.size())
            throw base::InternalDefect("selector matching: condition out of range");
        const Condition& c = e.conditions[index];
        int32_t r = 0;
        switch (c.kind) {
            case kPseudoClass:
                r = (c.a == 1 && previous_element(nodes, node) == dom::NONE) ? 1 : 0;
                break;
            case kAttributeCondition:
                r = attribute_condition(e, c, nodes, node);
                break;
            case kIdCondition: {
                const dom::Node& n = at(nodes, node);
                const dom::PackedText* id = n.is_element() ? last_attribute(n, dom::attribute::id) : nullptr;
                const dom::PackedText* name =
                    n.is_element() ? last_attribute(n, dom::attribute::name) : nullptr;
                const std::string_view v = e.value_names.name(c.a);
                if (v.empty())
                    r = (id != nullptr || name != nullptr) ? 1 : 0;
                else
                    r = ((id != nullptr && *id == v) || (name != nullptr && *name == v)) ? 1 : 0;
                break;
            }
            default:
                r = 0;
                break;  // pseudo-elements never hold
        }
        if (r <= 0) return r;
    }
    return 1;
}

uint32_t specificity(const RuleEngine& e, uint32_t selector) {
    const SelectorRecord& s = e.selectors.at(selector);
    uint32_t ids = 0;
    uint32_t attributes = 0;
    uint32_t elements = 0;
    const uint32_t first = s.last_simple + 1 - s.simple_count;
    for (uint32_t k = 0; k < s.simple_count; ++k) {
        const SimpleSelector& ss = e.simple_selectors.at(first + k);
        if (ss.element != kNoElement) ++elements;
        for (uint32_t j = 0; j < ss.condition_count; ++j) {
            const Condition& c = e.conditions.at(static_cast<size_t>(ss.first_condition) + j);
            if (c.kind == kIdCondition) ++ids;
            if (c.kind == kAttributeCondition || (c.kind == kPseudoClass && c.a == 1)) ++attributes;
        }
    }
    if (s.simple_count == 1) elements = std::max<uint32_t>(elements, 1);
    return (std::min<uint32_t>(ids, 1023) << 20) | (std::min<uint32_t>(attributes, 1023) << 10) |
           std::min<uint32_t>(elements, 1023);
}

int32_t match_selector(RuleEngine& e, uint32_t selector, std::span<const dom::Node> nodes,
                       dom::NodeIndex node) {
    if (selector >= e.selectors.size())
        throw base::InternalDefect("selector matching: selector out of range");
    at(nodes, node);
    const SelectorRecord& s = e.selectors[selector];
    if (s.simple_count == 0) return 0;
    if (s.last_simple >= e.simple_selectors.size() || s.simple_count > s.last_simple + 1) {
        throw base::InternalDefect("selector matching: simple selector out of range");
    }
    const uint32_t first = s.last_simple + 1 - s.simple_count;
    const SimpleSelector& subject = e.simple_selectors[s.last_simple];
    int32_t r = match_simple(e, subject.first_condition, subject.condition_count, nodes, node);
    if (r <= 0) return r;

    dom::NodeIndex x = node;
    for (uint32_t k = s.last_simple; k > first; --k) {
        const uint32_t combinator = e.simple_selectors[k].combinator;
        const SimpleSelector& left = e.simple_selectors[k - 1];
        if (combinator == kDescendant) {
            dom::NodeIndex found = dom::NONE;
            for (dom::NodeIndex y = at(nodes, x).parent; y != dom::NONE; y = at(nodes, y).parent) {
                if (!name_matches(e, at(nodes, y), left.element)) continue;
                r = match_simple(e, left.first_condition, left.condition_count, nodes, y);
                if (r < 0) return r;
                if (r > 0) {
                    found = y;
                    break;
                }
            }
            if (found == dom::NONE) return 0;
            x = found;
        } else if (combinator == kAdjacent) {
            const dom::NodeIndex y = previous_element(nodes, x);
            if (y == dom::NONE || left.element == kNoElement || !name_matches(e, at(nodes, y), left.element))
                return 0;
            r = match_simple(e, left.first_condition, left.condition_count, nodes, y);
            if (r <= 0) return r;
            x = y;
        } else {
            return 0;  // the child combinator is not matched
        }
    }

    const uint32_t k = specificity(e, selector);
    if (s.declaration_set >= e.declaration_sets.size()) return 0;
    CurrentStyle& style = e.style;
    for (const Declaration& d : e.declaration_sets[s.declaration_set].declarations) {
        if (d.slot >= style.slot_limit || d.slot >= kSlotCount) continue;
        const bool important = (d.flags & kSlotImportant) != 0;
        const uint32_t stored = style.specificities[d.slot];
        if (!(stored == 0 || stored < k) && !important) continue;
        const size_t offset = SLOT_OFFSETS[d.slot];
        for (size_t b = 0; b < d.value.size() && offset + b < style.values.size(); ++b) {
            style.values[offset + b] = d.value[b];
        }
        style.kinds[d.slot] = d.kind;
        style.specificities[d.slot] = k | (important ? kImportantBit : 0);
    }
    return 0;
}

}  // namespace folvane::css::rules
