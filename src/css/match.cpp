// Selector matching as the converter we mirror does it (a subset of CSS 2, section 5): descendant
// and adjacent combinators with greedy walks that never backtrack, attribute values compared
// without case, ids that also match the name attribute, and :first-child as the only
// pseudo-class that can hold.
#include "css/match.hpp"

#include <algorithm>
#include <optional>

#include "base/ascii.hpp"
#include "base/errors.hpp"
#include "dom/names.hpp"

namespace folvane::css::rules {

namespace {

constexpr uint32_t kImportantBit = 1U << 30;

using base::ascii::is_html_space;

const dom::Node& at(std::span<const dom::Node> nodes, dom::NodeIndex i) {
    if (i >= nodes.size()) throw base::InternalDefect("selector matching: node index out of range");
    return nodes[i];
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
    for (const dom::Attribute& a : node.attributes()) {
        if (a.code == code) found = &a.value;
    }
    return found;
}

// `codes` holds the attribute code of each attribute name of the engine, or is empty.
int32_t attribute_condition(const RuleEngine& e, const Condition& c, std::span<const uint32_t> codes,
                            std::span<const dom::Node> nodes, dom::NodeIndex node) {
    const dom::Node& n = at(nodes, node);
    if (!n.is_element()) return 0;
    const std::string_view name = e.attribute_names.name(c.b);
    const uint32_t code = c.b < codes.size() ? codes[c.b] : dom::attribute_code(name);
    const dom::AttributeMatch m = dom::find_attribute(n, code, name);
    if (!m.found || m.position >= n.attributes().size()) return 0;
    const std::string_view a = n.attributes()[m.position].value;
    const std::string_view v = e.value_names.name(c.c);
    switch (c.a) {
        case 1:
            return 1;
        case 2:
            return (v.empty() || a.empty() || base::ascii::iequal(a, v)) ? 1 : 0;
        case kWordListOperator: {
            if (word_list_stops(a)) return kWordListStop;
            if (v.empty()) return 0;
            size_t i = 0;
            while (i < a.size()) {
                while (i < a.size() && is_html_space(a[i])) ++i;
                size_t j = i;
                while (j < a.size() && !is_html_space(a[j])) ++j;
                if (j > i && base::ascii::iequal(a.substr(i, j - i), v)) return 1;
                i = j;
            }
            return 0;
        }
        case 4:
            if (v.size() > 511) return base::ascii::istarts_with(a, v) ? 1 : 0;
            return (base::ascii::istarts_with(a, v) && a.size() > v.size() && a[v.size()] == '-') ? 1 : 0;
        default:
            return 0;
    }
}

int32_t conditions(const RuleEngine& e, uint32_t first, uint32_t count, std::span<const uint32_t> codes,
                   std::span<const dom::Node> nodes, dom::NodeIndex node) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t index = static_cast<uint64_t>(first) + k;
        if (index >= e.conditions.size())
            throw base::InternalDefect("selector matching: condition out of range");
        const Condition& c = e.conditions[index];
        int32_t r = 0;
        switch (c.kind) {
            case kPseudoClass:
                r = (c.a == lex::kPseudoFirstChild && previous_element(nodes, node) == dom::NONE) ? 1 : 0;
                break;
            case kAttributeCondition:
                r = attribute_condition(e, c, codes, nodes, node);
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

// Checkpoints of the descendant walks lie at least this many levels apart: a walk examines at
// most that many ancestors before one answers for all above it.
constexpr uint64_t kCheckpointSpacing = 32;
// The checkpoints a page keeps at most: this many per node and a floor; past them the spacing
// widens, so that memory stays linear in the page whatever the sheets hold.
constexpr uint64_t kCheckpointsPerNode = 4;
constexpr uint64_t kCheckpointFloor = 1U << 20;

}  // namespace

bool word_list_stops(std::string_view value) {
    return value.empty() || is_html_space(value.front());
}

int32_t match_simple(const RuleEngine& e, uint32_t first, uint32_t count, std::span<const dom::Node> nodes,
                     dom::NodeIndex node) {
    return conditions(e, first, count, {}, nodes, node);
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
            if (c.kind == kAttributeCondition || (c.kind == kPseudoClass && c.a == lex::kPseudoFirstChild))
                ++attributes;
        }
    }
    if (s.simple_count == 1) elements = std::max<uint32_t>(elements, 1);
    return (std::min<uint32_t>(ids, 1023) << 20) | (std::min<uint32_t>(attributes, 1023) << 10) |
           std::min<uint32_t>(elements, 1023);
}

PageMatcher::PageMatcher(const RuleEngine& e) : m_element_names(&e.element_names) {
    m_element_index.fill(kNotAsked);
    m_attribute_codes.reserve(e.attribute_names.names.size());
    for (const std::string& name : e.attribute_names.names)
        m_attribute_codes.push_back(dom::attribute_code(name));
    // The simple selectors left of a descendant combinator: each may keep checkpoints.
    std::vector<bool> left(e.simple_selectors.size(), false);
    for (const SelectorRecord& s : e.selectors) {
        if (s.last_simple >= e.simple_selectors.size() || s.simple_count > s.last_simple + 1) continue;
        for (uint32_t k = s.last_simple + 2 - std::max<uint32_t>(s.simple_count, 1); k <= s.last_simple; ++k)
            if (k > 0 && e.simple_selectors[k].combinator == kDescendant) left[k - 1] = true;
    }
    m_walked_compounds = static_cast<uint64_t>(std::count(left.begin(), left.end(), true));
}

std::optional<uint32_t> PageMatcher::element_index(uint32_t element) const {
    // Codes past the table have no name, as code 0.
    const uint32_t code = element < m_element_index.size() ? element : 0;
    uint32_t& index = m_element_index[code];
    if (index == kNotAsked) index = find_name(*m_element_names, dom::element_name(code)).value_or(kNoIndex);
    if (index == kNoIndex) return std::nullopt;
    return index;
}

uint32_t PageMatcher::attribute_code(uint32_t index) const {
    return index < m_attribute_codes.size() ? m_attribute_codes[index] : 0;
}

// An element with the compound's name (any element for none).
bool PageMatcher::named(const SimpleSelector& s, const dom::Node& n) const {
    if (!n.is_element()) return false;
    if (s.element == kNoElement) return true;
    const std::optional<uint32_t> index = element_index(n.element);
    return index && *index == s.element;
}

// A named element whose conditions do not fail: they hold or stop the cascade.
bool PageMatcher::holds(const RuleEngine& e, const SimpleSelector& s, std::span<const dom::Node> nodes,
                        dom::NodeIndex node) const {
    return named(s, at(nodes, node)) &&
           conditions(e, s.first_condition, s.condition_count, m_attribute_codes, nodes, node) != 0;
}

// Makes the path the node's ancestors and the node: the path is cut at the nearest ancestor on
// it and the ancestors below that are added. In document order each node is added once.
void PageMatcher::focus(std::span<const dom::Node> nodes, dom::NodeIndex node) {
    if (nodes.data() != m_tree || nodes.size() != m_tree_size) {
        m_tree = nodes.data();
        m_tree_size = nodes.size();
        m_path.clear();
        m_level.assign(nodes.size(), dom::NONE);
        m_slot_of.clear();
        m_checkpoints.clear();
        m_recent.clear();
        // No level lies deeper than the page has nodes: the compounds' checkpoints at this
        // spacing stay within the budget.
        const uint64_t budget = kCheckpointsPerNode * nodes.size() + kCheckpointFloor;
        m_spacing = std::max(kCheckpointSpacing, (m_walked_compounds * nodes.size() + budget - 1) / budget);
    }
    const auto on_path = [&](dom::NodeIndex y) {
        return m_level[y] < m_path.size() && m_path[m_level[y]] == y;
    };
    m_pending.clear();
    dom::NodeIndex y = node;
    while (y != dom::NONE) {
        const dom::Node& n = at(nodes, y);
        if (on_path(y)) break;
        if (m_pending.size() >= nodes.size())
            throw base::InternalDefect("selector matching: the parents of a node make a cycle");
        m_pending.push_back(y);
        y = n.parent;
    }
    m_path.resize(y == dom::NONE ? 0 : m_level[y] + 1);
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        m_level[*it] = static_cast<uint32_t>(m_path.size());
        m_path.push_back(*it);
    }
}

// The level on the path of the nearest ancestor above `level` that the simple selector holds
// for (or stops at), dom::NONE for none: the first such ancestor upwards, as the walk without
// checkpoints finds it.
uint32_t PageMatcher::nearest(const RuleEngine& e, uint32_t simple, std::span<const dom::Node> nodes,
                              uint32_t level) {
    const SimpleSelector& s = e.simple_selectors[simple];
    if (m_slot_of.size() < e.simple_selectors.size()) m_slot_of.resize(e.simple_selectors.size(), kNoIndex);
    uint32_t& slot = m_slot_of[simple];
    if (slot == kNoIndex) {
        slot = static_cast<uint32_t>(m_checkpoints.size());
        m_checkpoints.emplace_back();
        m_recent.emplace_back();
    }
    std::vector<Checkpoint>& marks = m_checkpoints[slot];
    Recent& recent = m_recent[slot];
    m_pending.clear();
    uint32_t found = dom::NONE;
    for (uint32_t d = level; d-- > 0;) {
        // The last answer of this compound, while its level keeps its node, answers as a
        // checkpoint: a walk down one chain of elements examines each level once.
        if (d == recent.level && m_path[d] == recent.node) {
            found = recent.found;
            break;
        }
        if (d % m_spacing == 0) {
            const size_t mark = d / m_spacing;
            if (mark < marks.size() && marks[mark].node == m_path[d]) {
                found = marks[mark].found;
                break;
            }
            if (mark >= marks.size()) marks.resize(mark + 1);
            m_pending.push_back(d);
        }
        if (holds(e, s, nodes, m_path[d])) {
            found = d;
            break;
        }
    }
    // Nothing between a filled level and the answer holds: the answer is each one's.
    for (const uint32_t d : m_pending) marks[d / m_spacing] = {m_path[d], found};
    if (level > 0) recent = {level - 1, m_path[level - 1], found};
    return found;
}

int32_t PageMatcher::match(RuleEngine& e, uint32_t selector, std::span<const dom::Node> nodes,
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
    int32_t r =
        conditions(e, subject.first_condition, subject.condition_count, m_attribute_codes, nodes, node);
    if (r <= 0) return r;

    // x is the element reached so far; it or the sibling it was reached from is on the path at
    // `level`.
    bool focused = false;
    dom::NodeIndex x = node;
    uint32_t level = 0;
    for (uint32_t k = s.last_simple; k > first; --k) {
        const uint32_t combinator = e.simple_selectors[k].combinator;
        const SimpleSelector& left = e.simple_selectors[k - 1];
        if (combinator == kDescendant) {
            if (!focused) {
                focus(nodes, node);
                level = static_cast<uint32_t>(m_path.size() - 1);
                focused = true;
            }
            const uint32_t found = nearest(e, k - 1, nodes, level);
            if (found == dom::NONE) return 0;
            x = m_path[found];
            level = found;
            r = conditions(e, left.first_condition, left.condition_count, m_attribute_codes, nodes, x);
            if (r < 0) return r;
        } else if (combinator == kAdjacent) {
            const dom::NodeIndex y = previous_element(nodes, x);
            if (y == dom::NONE || left.element == kNoElement || !named(left, at(nodes, y))) return 0;
            r = conditions(e, left.first_condition, left.condition_count, m_attribute_codes, nodes, y);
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

int32_t match_selector(RuleEngine& engine, uint32_t selector, std::span<const dom::Node> nodes,
                       dom::NodeIndex node) {
    return PageMatcher(engine).match(engine, selector, nodes, node);
}

}  // namespace folvane::css::rules
