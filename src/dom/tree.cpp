#include "dom/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/errors.hpp"

namespace folvane::dom {

const Node& Tree::node(NodeIndex i) const {
    if (i >= nodes.size())
        throw base::InternalDefect(fmt::format("node index {} outside a tree of {} nodes", i, nodes.size()));
    return nodes[i];
}

Tree root_nodes() {
    Tree tree;
    tree.nodes.reserve(64);
    for (uint32_t code : {element::title, element::meta, element::base, element::link, element::style,
                          element::map, element::frameset, element::body}) {
        Node n;
        n.element = code;
        tree.nodes.push_back(std::move(n));
    }
    return tree;
}

AttributeMatch find_attribute(std::span<const Node> nodes, NodeIndex node, std::string_view name) {
    if (node >= nodes.size())
        throw base::InternalDefect(
            fmt::format("attribute lookup on node {} outside a tree of {} nodes", node, nodes.size()));
    return find_attribute(nodes[node], attribute_code(name), name);
}

AttributeMatch find_attribute(const Node& n, uint32_t code, std::string_view name) {
    if (!n.is_element()) return {};
    for (size_t i = 0; i < n.attributes.size(); ++i) {
        const Attribute& a = n.attributes[i];
        if (code != 0 ? a.code == code : (a.code == 0 && a.name == name))
            return {true, static_cast<uint32_t>(i)};
    }
    return {};
}

std::vector<NodeIndex> children(std::span<const Node> nodes, NodeIndex node) {
    std::vector<NodeIndex> out;
    if (node >= nodes.size()) return out;
    for (NodeIndex c = nodes[node].first_child; c != NONE && c < nodes.size(); c = nodes[c].next_sibling) {
        out.push_back(c);
        if (out.size() > nodes.size()) break;  // a cycle would be a defect; never loop forever
    }
    return out;
}

namespace {

// Lays `n` more bytes of a text or value out in the pool.
void lay_out(uint32_t& pool_size, PoolSpan& span, uint32_t n) {
    uint32_t s = pool_size;
    if (span.pool_length == 0) {
        span.pool_first = s;
        if (s != NONE) {
            span.pool_last = s;
            span.pool_last_length = n;
            s += 8;
        }
    } else if (s == span.pool_last + span.pool_last_length + 8) {
        span.pool_last_length += n;
    } else if (s != NONE) {
        span.pool_last = s;
        span.pool_last_length = n;
        s += 8;
    }
    pool_size = s + n;
    span.pool_length += n;
}

// The list of a small page grows by doubling; a larger one takes the reader's estimate at once,
// and by half again past it.
constexpr size_t SMALL_PAGE_NODES = 4096;

void make_room(Tree& tree) {
    std::vector<Node>& nodes = tree.nodes;
    const size_t n = nodes.size();
    if (n < nodes.capacity()) return;
    size_t want = n < SMALL_PAGE_NODES ? std::max<size_t>(2 * n, 64) : n + n / 2;
    if (n >= SMALL_PAGE_NODES / 2 && tree.expected_nodes > n)
        want = std::max<size_t>(want, tree.expected_nodes);
    nodes.reserve(want);
}

}  // namespace

void link_last_child(Tree& tree, NodeIndex parent, NodeIndex child) {
    Node& p = tree.nodes[parent];
    Node& c = tree.nodes[child];
    c.parent = parent;
    c.previous_sibling = p.last_child;
    c.next_sibling = NONE;
    if (p.last_child != NONE)
        tree.nodes[p.last_child].next_sibling = child;
    else
        p.first_child = child;
    p.last_child = child;
    ++p.child_count;
}

NodeIndex append(Tree& tree, NodeIndex parent, Payload payload) {
    const NodeIndex index = static_cast<NodeIndex>(tree.nodes.size());
    make_room(tree);
    Node& n = tree.nodes.emplace_back();
    n.kind = payload.kind;
    n.element = payload.element;
    n.attributes = std::move(payload.attributes);
    n.text = std::move(payload.text);
    n.wide = std::move(payload.wide);
    if (parent != NONE && parent < index) link_last_child(tree, parent, index);
    return index;
}

NodeIndex append_element(Tree& tree, NodeIndex parent, uint32_t element) {
    Payload p;
    p.element = element;
    return append(tree, parent, std::move(p));
}

Payload copy(const Node& node) {
    Payload p;
    p.kind = node.kind;
    p.element = node.element;
    p.attributes = node.attributes;
    p.text = node.text;
    p.wide = node.wide;
    return p;
}

NodeIndex wrap(Tree& tree, NodeIndex x, NodeIndex model) {
    const NodeIndex w = append(tree, NONE, copy(tree.nodes[model]));
    Node& xn = tree.nodes[x];
    Node& wn = tree.nodes[w];
    wn.parent = xn.parent;
    wn.previous_sibling = xn.previous_sibling;
    wn.next_sibling = xn.next_sibling;
    if (xn.previous_sibling != NONE) tree.nodes[xn.previous_sibling].next_sibling = w;
    if (xn.next_sibling != NONE) tree.nodes[xn.next_sibling].previous_sibling = w;
    if (xn.parent != NONE) {
        Node& p = tree.nodes[xn.parent];
        if (p.first_child == x) p.first_child = w;
        if (p.last_child == x) p.last_child = w;
    }
    wn.first_child = wn.last_child = x;
    wn.child_count = 1;
    xn.parent = w;
    xn.previous_sibling = xn.next_sibling = NONE;
    return w;
}

void append_text(Tree& tree, NodeIndex node, std::string_view bytes) {
    Node& n = tree.nodes[node];
    if (n.kind != NodeKind::Text || bytes.empty()) return;
    n.text.append(bytes);
    lay_out(tree.pool_size, n.pool, static_cast<uint32_t>(bytes.size()));
}

void append_text(Tree& tree, NodeIndex node, std::u32string_view characters) {
    Node& n = tree.nodes[node];
    if (n.kind != NodeKind::WideText || characters.empty()) return;
    n.wide.append(characters);
    lay_out(tree.pool_size, n.pool, static_cast<uint32_t>(characters.size() * 4));
}

void append_value(Tree& tree, NodeIndex node, uint32_t attribute, std::string_view utf8) {
    if (node >= tree.nodes.size()) return;
    Node& n = tree.nodes[node];
    if (!n.is_element() || attribute >= n.attributes.size() || utf8.empty()) return;
    Attribute& a = n.attributes[attribute];
    a.value.append(utf8);
    lay_out(tree.pool_size, a.pool, static_cast<uint32_t>(utf8.size()));
}

NodeIndex append_text_node(Tree& tree, NodeIndex parent, Payload payload, uint32_t pool_bytes) {
    const NodeIndex index = append(tree, parent, std::move(payload));
    if (pool_bytes > 0) {
        PoolSpan& span = tree.nodes[index].pool;
        const uint32_t s = tree.pool_size;
        span.pool_first = span.pool_last = s;
        span.pool_length = pool_bytes;
        span.pool_last_length = s == NONE ? 0 : pool_bytes;
        tree.pool_size = s == NONE ? s + pool_bytes : s + 8 + pool_bytes;
    }
    return index;
}

}  // namespace folvane::dom
