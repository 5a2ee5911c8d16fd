// The node tree that the HTML reader builds: a flat list of nodes addressed by 32-bit indices,
// linked to parent, children and siblings, with the layout of every text in one text pool. Nodes
// are only ever appended, never removed or moved in the list. The reader's building state (where
// new nodes go, the open tables, the raw-text route) lives apart, in dom/build.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dom/names.hpp"
#include "dom/packed.hpp"

namespace folvane::dom {

using NodeIndex = uint32_t;
inline constexpr NodeIndex NONE = 0xFFFFFFFFu;

// Kind codes seen by walkers: an element's code (1..113), or one of these for text.
inline constexpr uint32_t KIND_TEXT = 0x80000001u;
inline constexpr uint32_t KIND_WIDE_TEXT = 0x80000002u;

// Where a text or an attribute value lies in the text pool: pieces of an 8-byte head and their
// bytes. The offsets matter to the converter, which sizes its records from them.
struct PoolSpan {
    uint32_t pool_first = NONE;
    uint32_t pool_last = NONE;
    uint32_t pool_length = 0;
    uint32_t pool_last_length = 0;
};

using PackedText = Chars<char>;
using PackedWide = Chars<char32_t>;

struct Attribute {
    uint32_t code = 0;  // 1..120 in ATTRIBUTE_NAMES, 0 for a name the table does not hold
    // UTF-8 whatever the page's charset. Its block also holds where it lies in the pool and, when
    // `code` is 0, the name (so the block is there even while the value is empty).
    PackedText value;

    // The name as written when `code` is 0, empty otherwise.
    std::string_view name() const;
    // Where the value lies in the pool: none while the value is empty.
    PoolSpan pool() const;
};
static_assert(std::is_trivially_copyable_v<Attribute>);

enum class NodeKind : uint8_t { Element, Text, WideText };

class Node {
  public:
    NodeKind kind = NodeKind::Element;
    uint16_t element = 0;  // element code of an element node
    NodeIndex parent = NONE;
    NodeIndex first_child = NONE;
    NodeIndex last_child = NONE;
    NodeIndex previous_sibling = NONE;
    NodeIndex next_sibling = NONE;

    uint32_t kind_code() const {
        switch (kind) {
            case NodeKind::Element:
                return element;
            case NodeKind::Text:
                return KIND_TEXT;
            case NodeKind::WideText:
                return KIND_WIDE_TEXT;
        }
        return 0;
    }
    bool is_element() const { return kind == NodeKind::Element; }

    // An element's attributes in the order they were read; none for a text.
    std::span<const Attribute> attributes() const {
        return is_element() ? packed::items_of<const Attribute>(m_payload) : std::span<const Attribute>{};
    }
    // An 8-bit text node's characters, one byte each; empty for other nodes.
    std::string_view text() const { return kind == NodeKind::Text ? text_of<char>() : std::string_view{}; }
    // A wide text node's characters, those of 256 and above as read; empty for other nodes.
    std::u32string_view wide() const {
        return kind == NodeKind::WideText ? text_of<char32_t>() : std::u32string_view{};
    }
    // Where a text node's text lies in the pool: none for an element, for a node without text and
    // for every node of a tree that keeps no text.
    PoolSpan pool() const;

  private:
    friend struct NodeWriter;
    template <typename CharT>
    std::basic_string_view<CharT> text_of() const {
        return Chars<CharT>(m_payload).view();
    }
    // An element's block of attributes, or the head of a text node's block of characters (which
    // also holds its pool span), in the tree's stores; null while there is none.
    std::byte* m_payload = nullptr;
};
// A large page makes millions of nodes and hundreds of thousands of attributes: a node is kept to
// its links, its kind and one pointer, an attribute to its code and one.
static_assert(sizeof(Node) <= 32);
static_assert(sizeof(Attribute) <= 16);

// flags
inline constexpr uint32_t FLAG_META_MAY_ASK = 2;  // a <meta> charset may ask for a second pass
inline constexpr uint32_t FLAG_SECOND_PASS = 4;   // a second pass is asked
inline constexpr uint32_t FLAG_ID_SEEN = 8;       // an id attribute was read in a start tag

// The text the latest pass of a reading read: the page's bytes from `skip` on, decoded from
// charset `mib` into 16-bit units, or as they are when `mib` is 0.
struct PassText {
    uint32_t mib = 0;
    uint32_t skip = 0;
};

struct Tree {
    std::vector<Node> nodes;
    Store strings{packed::CHARS_ALIGN};  // texts, attribute names and values
    Store lists;                         // attribute lists
    uint32_t pool_size = 0;
    uint32_t charset_known = 0;
    uint32_t charset_mib = 0;

    // The eight preset element nodes, the roots of the page.
    NodeIndex title_root = 0, meta_root = 1, base_root = 2, link_root = 3, style_root = 4, map_root = 5,
              frameset_root = 6, body_root = 7;

    uint32_t title_count = 0, meta_count = 0, base_count = 0, link_count = 0, style_count = 0, map_count = 0,
             frameset_count = 0, element_count = 0;
    uint32_t flags = 0;
    uint32_t page_charset = 0;  // MIBenum of the form the text was read in: 0 bytes, 106 UTF-8
    PassText pass;              // what the pass that built this tree read
    // The characters that pass read as others: each NUL of the page (dropped, or '?' in UTF-8), each
    // sequence that is no UTF-8 (U+FFFD) and each reference in its text that names no character.
    uint64_t replaced = 0;
    // The nodes the reader expects the page to make: reserved at once when the list outgrows a
    // small page, so that a large page's list is neither reserved before it is needed nor copied
    // at every doubling.
    NodeIndex expected_nodes = 0;

    const Node& node(NodeIndex i) const;  // a caller's defect (InternalDefect) when out of range
    NodeIndex size() const { return static_cast<NodeIndex>(nodes.size()); }
};

// A new tree: the eight presets title 105, meta 67, base 8, link 62, style 95, map 64,
// frameset 38 and body 15.
Tree root_nodes();

struct AttributeMatch {
    bool found = false;
    uint32_t position = 0;
};

// A known name matches the first attribute with its code, whatever its spelling in the page; an
// unknown name only an unknown attribute written with the same bytes (case counts).
AttributeMatch find_attribute(std::span<const Node> nodes, NodeIndex node, std::string_view name);
// The same with the name's code (`attribute_code(name)`) looked up once by the caller.
AttributeMatch find_attribute(const Node& node, uint32_t code, std::string_view name);

std::vector<NodeIndex> children(std::span<const Node> nodes, NodeIndex node);
uint32_t child_count(std::span<const Node> nodes, NodeIndex node);

// Tree primitives of the builder.
// What a new node holds; the tree copies the attributes and the text into its own stores.
struct Payload {
    NodeKind kind = NodeKind::Element;
    uint32_t element = 0;
    std::span<const Attribute> attributes;
    std::string_view text;
    std::u32string_view wide;
};

// Appends an attribute (code and name; no value yet) to an element node.
void append_attribute(Tree& tree, NodeIndex node, uint32_t code, std::string_view name);

// Makes `child` the last child of `parent`; `child` must be unlinked.
void link_last_child(Tree& tree, NodeIndex parent, NodeIndex child);

NodeIndex append(Tree& tree, NodeIndex parent, Payload payload);
NodeIndex append_element(Tree& tree, NodeIndex parent, uint32_t element);
Payload copy(const Node& node);
// Puts a copy of `model` where `x` stands, with `x` as its only child.
NodeIndex wrap(Tree& tree, NodeIndex x, NodeIndex model);
void append_text(Tree& tree, NodeIndex node, std::string_view bytes);
void append_text(Tree& tree, NodeIndex node, std::u32string_view characters);
void append_value(Tree& tree, NodeIndex node, uint32_t attribute, std::string_view utf8);
// A new node of `payload` under `parent` whose text (`pool_bytes` long) starts a piece of the pool.
NodeIndex append_text_node(Tree& tree, NodeIndex parent, Payload payload, uint32_t pool_bytes);

}  // namespace folvane::dom
