// The element tree of a list, read with expat: element names, attributes with the span of their
// value in the text, text children with both their decoded value and whether the file wrote them
// plainly (no reference, no CDATA, no line end folded), and the byte range of every element.
// A document type declaration is refused, so the only entities are the five predefined ones and
// character references.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvane::ixl::xml {

struct Span {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const Span&) const = default;
};

struct Attribute {
    std::string name;
    std::string value;  // references decoded
    Span value_span;    // the characters between the quotes, in the text
};

enum class NodeKind : uint8_t { Element, Text, Comment, Instruction };

using NodeId = uint32_t;

struct Node {
    NodeKind kind = NodeKind::Element;
    std::string name;  // elements: the local part of the name
    std::vector<Attribute> attributes;
    std::vector<NodeId> children;
    std::string text;   // text nodes: the decoded characters
    bool plain = true;  // text nodes: the file holds exactly `text` between the tags
    Span range;         // elements: start tag to end of end tag
};

// The nodes in document order; node 0 is the root element.
struct Tree {
    std::vector<Node> nodes;

    const Node& at(NodeId id) const { return nodes[id]; }
    // The first child element of that exact name.
    std::optional<NodeId> child(NodeId parent, std::string_view name) const;
    // The first attribute of that name.
    const Attribute* attribute(NodeId element, std::string_view name) const;
    // The character data at the start of the element, up to its first child element, comment or
    // processing instruction; nothing when there is none.
    std::optional<std::string> leading_text(NodeId element) const;
};

// Parses UTF-8 text (whatever encoding its declaration names). The failure is expat's own
// description with the line and column, counted from 1.
std::expected<Tree, std::string> parse(std::string_view text);

}  // namespace folvane::ixl::xml
