#include "dom/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/errors.hpp"

namespace folvane::dom {

// The writer of the nodes' blocks: the tree's primitives below.
struct NodeWriter {
    static std::byte*& payload(Node& n) { return n.m_payload; }
};

namespace {

// Where a text or a value lies in the pool. One laid out in one piece, as nearly all are, keeps
// only where the piece starts, in its block's head: the rest follows from its characters. Any
// other keeps its whole span in a record just before the head (RECORD_BIT).
constexpr size_t SPAN_RECORD = sizeof(PoolSpan);
// The value of an attribute whose name the table does not hold always has the record, and the
// head of its name's block (null for an empty name) just before it.
constexpr size_t NAME_RECORD = sizeof(std::byte*);

packed::CharsHead head_of(const std::byte* head) {
    packed::CharsHead h;
    std::memcpy(&h, head, sizeof(packed::CharsHead));
    return h;
}

bool recorded(const std::byte* head) {
    return (head_of(head).count & packed::RECORD_BIT) != 0;
}

// Whether `span` is one piece of `length` bytes, which the head alone can tell.
bool one_piece(const PoolSpan& span, uint32_t length) {
    return span.pool_first != NONE && span.pool_last == span.pool_first && span.pool_length == length &&
           span.pool_last_length == length;
}

// The span of the block of characters of `item` bytes each whose head is at `head`.
PoolSpan span_of(const std::byte* head, size_t item) {
    PoolSpan span;
    if (head == nullptr) return span;
    const packed::CharsHead h = head_of(head);
    if ((h.count & packed::RECORD_BIT) != 0) {
        std::memcpy(&span, head - SPAN_RECORD, sizeof(PoolSpan));
        return span;
    }
    const auto length = static_cast<uint32_t>(h.count * item);
    return {h.note, h.note, length, length};
}

// Appends `s` to the characters of the block at `head` (null for none yet) and gives the block
// `span`; returns the head, which moves when the block moves. `named`: the block is the value of
// an attribute whose name the table does not hold, which has its records already.
template <typename CharT>
std::byte* append_spanned(Store& store, std::byte* head, std::basic_string_view<CharT> s,
                          const PoolSpan& span, bool named = false) {
    const Chars<CharT> kept(head);
    const bool had_record = head != nullptr && recorded(head);
    const bool record =
        had_record || !one_piece(span, static_cast<uint32_t>((kept.size() + s.size()) * sizeof(CharT)));
    std::byte* out = nullptr;
    if (record && !had_record) {
        // The span outgrew the head (a second piece, or none for a copied text): the characters
        // are laid out again behind room for the record.
        out = packed::append_chars(store, nullptr, SPAN_RECORD, kept.view());
        out = packed::append_chars(store, out, SPAN_RECORD, s);
    } else {
        out = packed::append_chars(store, head, record ? SPAN_RECORD + (named ? NAME_RECORD : 0) : 0, s);
    }
    if (out == nullptr) return nullptr;
    packed::CharsHead h = head_of(out);
    if (record) {
        h.count |= packed::RECORD_BIT;
        std::memcpy(out - SPAN_RECORD, &span, sizeof(PoolSpan));
    } else {
        h.note = span.pool_first;
    }
    std::memcpy(out, &h, sizeof(packed::CharsHead));
    return out;
}

}  // namespace

PoolSpan Node::pool() const {
    switch (kind) {
        case NodeKind::Element:
            break;
        case NodeKind::Text:
            return span_of(m_payload, sizeof(char));
        case NodeKind::WideText:
            return span_of(m_payload, sizeof(char32_t));
    }
    return {};
}

PoolSpan Attribute::pool() const {
    return span_of(value.block(), sizeof(char));
}

std::string_view Attribute::name() const {
    if (code != 0 || value.block() == nullptr) return {};
    std::byte* name = nullptr;
    std::memcpy(&name, value.block() - SPAN_RECORD - NAME_RECORD, NAME_RECORD);
    return PackedText(name).view();
}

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
        n.element = static_cast<uint16_t>(code);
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
    const std::span<const Attribute> attributes = n.attributes();
    for (size_t i = 0; i < attributes.size(); ++i) {
        const Attribute& a = attributes[i];
        if (code != 0 ? a.code == code : (a.code == 0 && a.name() == name))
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

uint32_t child_count(std::span<const Node> nodes, NodeIndex node) {
    return static_cast<uint32_t>(children(nodes, node).size());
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

template <typename CharT>
std::byte* copy_chars(Store& store, std::basic_string_view<CharT> s) {
    return packed::append_chars(store, nullptr, 0, s);
}

// A text node's characters with `s` appended, laid out in the pool.
template <typename CharT>
void append_node_text(Tree& tree, Node& n, std::basic_string_view<CharT> s, uint32_t pool_bytes) {
    std::byte*& block = NodeWriter::payload(n);
    PoolSpan span = n.pool();
    lay_out(tree.pool_size, span, pool_bytes);
    block = append_spanned(tree.strings, block, s, span);
}

// The value of an attribute `code` with `s` appended to `value`'s characters (none for null), and
// their span `pool`.
PackedText value_block(Tree& tree, uint32_t code, const PackedText* value, std::string_view s,
                       const PoolSpan& pool) {
    return PackedText(
        append_spanned(tree.strings, value != nullptr ? value->block() : nullptr, s, pool, code == 0));
}

// An empty value for an attribute whose name the table does not hold: the block that keeps `name`.
PackedText named_value(Tree& tree, std::string_view name) {
    std::byte* head = packed::empty_chars(tree.strings, NAME_RECORD + SPAN_RECORD);
    std::byte* const name_head = copy_chars(tree.strings, name);
    const PoolSpan none;
    std::memcpy(head - SPAN_RECORD - NAME_RECORD, &name_head, NAME_RECORD);
    std::memcpy(head - SPAN_RECORD, &none, SPAN_RECORD);
    packed::CharsHead h = head_of(head);
    h.count |= packed::RECORD_BIT;
    std::memcpy(head, &h, sizeof(packed::CharsHead));
    return PackedText(head);
}

Attribute new_attribute(Tree& tree, uint32_t code, std::string_view name) {
    Attribute a;
    a.code = code;
    if (code == 0) a.value = named_value(tree, name);
    return a;
}

// The attribute list of `n`, writable in place.
std::span<Attribute> attributes_of(Node& n) {
    return packed::items_of<Attribute>(NodeWriter::payload(n));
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
}

namespace {

// A new node of `payload`; a text's characters lie at `span` in the pool.
NodeIndex append_node(Tree& tree, NodeIndex parent, const Payload& payload, const PoolSpan& span) {
    const NodeIndex index = static_cast<NodeIndex>(tree.nodes.size());
    make_room(tree);
    Node& n = tree.nodes.emplace_back();
    n.kind = payload.kind;
    n.element = static_cast<uint16_t>(payload.element);
    std::byte*& block = NodeWriter::payload(n);
    switch (payload.kind) {
        case NodeKind::Element:
            for (const Attribute& from : payload.attributes) {
                Attribute a = new_attribute(tree, from.code, from.name());
                a.value = value_block(tree, a.code, &a.value, from.value.view(), from.pool());
                block = packed::append_items(tree.lists, block, sizeof(Attribute), &a, 1);
            }
            break;
        case NodeKind::Text:
            block = append_spanned(tree.strings, nullptr, payload.text, span);
            break;
        case NodeKind::WideText:
            block = append_spanned(tree.strings, nullptr, payload.wide, span);
            break;
    }
    if (parent != NONE && parent < index) link_last_child(tree, parent, index);
    return index;
}

}  // namespace

NodeIndex append(Tree& tree, NodeIndex parent, Payload payload) {
    return append_node(tree, parent, payload, PoolSpan{});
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
    p.attributes = node.attributes();
    p.text = node.text();
    p.wide = node.wide();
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
    xn.parent = w;
    xn.previous_sibling = xn.next_sibling = NONE;
    return w;
}

void append_text(Tree& tree, NodeIndex node, std::string_view bytes) {
    Node& n = tree.nodes[node];
    if (n.kind != NodeKind::Text || bytes.empty()) return;
    append_node_text(tree, n, bytes, static_cast<uint32_t>(bytes.size()));
}

void append_text(Tree& tree, NodeIndex node, std::u32string_view characters) {
    Node& n = tree.nodes[node];
    if (n.kind != NodeKind::WideText || characters.empty()) return;
    append_node_text(tree, n, characters, static_cast<uint32_t>(characters.size() * sizeof(char32_t)));
}

void append_value(Tree& tree, NodeIndex node, uint32_t attribute, std::string_view utf8) {
    if (node >= tree.nodes.size()) return;
    Node& n = tree.nodes[node];
    if (!n.is_element() || attribute >= n.attributes().size() || utf8.empty()) return;
    Attribute& a = attributes_of(n)[attribute];
    PoolSpan pool = a.pool();
    lay_out(tree.pool_size, pool, static_cast<uint32_t>(utf8.size()));
    a.value = value_block(tree, a.code, &a.value, utf8, pool);
}

void append_attribute(Tree& tree, NodeIndex node, uint32_t code, std::string_view name) {
    if (node >= tree.nodes.size()) return;
    Node& n = tree.nodes[node];
    if (!n.is_element()) return;
    const Attribute a = new_attribute(tree, code, name);
    std::byte*& block = NodeWriter::payload(n);
    block = packed::append_items(tree.lists, block, sizeof(Attribute), &a, 1);
}

NodeIndex append_text_node(Tree& tree, NodeIndex parent, Payload payload, uint32_t pool_bytes) {
    // A tree that keeps no text lays its texts out in the pool but keeps no node's span.
    PoolSpan span;
    if (pool_bytes > 0) {
        const uint32_t s = tree.pool_size;
        tree.pool_size = s == NONE ? s + pool_bytes : s + 8 + pool_bytes;
        span.pool_first = span.pool_last = s;
        span.pool_length = pool_bytes;
        span.pool_last_length = s == NONE ? 0 : pool_bytes;
    }
    return append_node(tree, parent, payload, span);
}

}  // namespace folvane::dom
