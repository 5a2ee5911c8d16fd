/*
 * Parses a UTF-8 text with expat into a flat vector of nodes that refer to each other by index,
 * and answers simple lookups on that tree. parse registers the static functions of Builder, and
 * expat calls them in document order with the builder as user data. The builder keeps a stack of
 * open elements and the text node being filled, and records byte offsets so that a caller can
 * later edit the source text in place. A document type declaration stops the parse and is reported
 * as an error of its own.
 */
#include "ixl/xml.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <limits>
#include <memory>

namespace folvane::ixl::xml {
namespace {

// Lets the unique_ptr in parse free the parser on each way out, the early error returns included.
struct ParserDeleter {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The local part of a name: what follows its last ":".
std::string local_name(const XML_Char* name) {
    // The parser is created without namespace handling, so names arrive with their prefix:
    // "x:Path" gives "Path", and a name without a colon comes back whole.
    std::string_view n(name);
    if (const size_t colon = n.rfind(':'); colon != std::string_view::npos) n.remove_prefix(colon + 1);
    return std::string(n);
}

// The value spans of the attributes of a start tag that expat accepted, in the order written.
std::vector<std::pair<std::string_view, Span>> attribute_spans(std::string_view text, size_t begin,
                                                               size_t end) {
    // In the tag <a b="12"> at offset 0 the name b is found at 3, the quote at 5, and the span is
    // 6 to 8, without the quotes. A span covers the raw source, so entities in it are still
    // undecoded. Searching for the matching quote steps over any ">" or "/" inside a value.
    std::vector<std::pair<std::string_view, Span>> out;
    size_t at = begin + 1;
    while (at < end && !is_xml_space(text[at]) && text[at] != '>' && text[at] != '/') ++at;
    for (;;) {
        while (at < end && is_xml_space(text[at])) ++at;
        if (at >= end || text[at] == '>' || text[at] == '/') break;
        const size_t name_begin = at;
        while (at < end && !is_xml_space(text[at]) && text[at] != '=') ++at;
        const std::string_view name = text.substr(name_begin, at - name_begin);
        while (at < end && text[at] != '"' && text[at] != '\'') ++at;
        if (at >= end) break;
        const char quote = text[at++];
        const size_t value_begin = at;
        while (at < end && text[at] != quote) ++at;
        out.push_back({name, Span{value_begin, at}});
        ++at;
    }
    return out;
}

// The handlers share three pieces of state: the open elements, the current text node and the CDATA
// flag. `text` must be the very buffer given to expat, since its byte offsets are used as indexes
// into it, and the buffer must outlive the builder, which holds only a view.
class Builder {
  public:
    Builder(XML_Parser parser, std::string_view text) : m_parser(parser), m_text(text) {}

    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<Builder*>(self)->on_start(name, attributes);
    }
    static void XMLCALL end(void* self, const XML_Char*) { static_cast<Builder*>(self)->on_end(); }
    static void XMLCALL characters(void* self, const XML_Char* s, int len) {
        static_cast<Builder*>(self)->on_characters(std::string_view(s, static_cast<size_t>(len)));
    }
    static void XMLCALL comment(void* self, const XML_Char*) {
        static_cast<Builder*>(self)->add_leaf(NodeKind::Comment);
    }
    static void XMLCALL instruction(void* self, const XML_Char*, const XML_Char*) {
        static_cast<Builder*>(self)->add_leaf(NodeKind::Instruction);
    }
    static void XMLCALL cdata_start(void* self) { static_cast<Builder*>(self)->m_in_cdata = true; }
    static void XMLCALL cdata_end(void* self) {
        // An empty section may come without any characters, in which case current_text makes the
        // node here so that the mark has a place.
        auto* b = static_cast<Builder*>(self);
        b->m_in_cdata = false;
        // A CDATA section is never written plainly, even an empty one.
        if (!b->m_open.empty()) b->current_text().plain = false;
    }
    static void XMLCALL doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* b = static_cast<Builder*>(self);
        // expat counts lines from 1, which leaves 0 free to mean that no declaration was seen; it
        // counts columns from 0, hence the 1 added.
        b->m_doctype_line = XML_GetCurrentLineNumber(b->m_parser);
        b->m_doctype_column = XML_GetCurrentColumnNumber(b->m_parser) + 1;
        // XML_FALSE makes the stop final, so XML_Parse returns an error status. parse therefore
        // asks doctype_at before it looks at the status.
        XML_StopParser(b->m_parser, XML_FALSE);
    }

    Tree take() { return std::move(m_tree); }
    std::optional<std::pair<uint64_t, uint64_t>> doctype_at() const {
        if (m_doctype_line == 0) return std::nullopt;
        return std::pair<uint64_t, uint64_t>{m_doctype_line, m_doctype_column};
    }

  private:
    size_t byte_index() const {
        const XML_Index at = XML_GetCurrentByteIndex(m_parser);
        return at < 0 ? 0 : static_cast<size_t>(at);
    }
    size_t byte_count() const {
        const int n = XML_GetCurrentByteCount(m_parser);
        return n < 0 ? 0 : static_cast<size_t>(n);
    }

    // The id is the node's index and stays good as the vector grows, but a push may move the
    // nodes, so a Node reference taken before this call must not be used after it.
    NodeId add(Node node) {
        const auto id = static_cast<NodeId>(m_tree.nodes.size());
        m_tree.nodes.push_back(std::move(node));
        if (!m_open.empty()) m_tree.nodes[m_open.back()].children.push_back(id);
        return id;
    }

    void on_start(const XML_Char* name, const XML_Char** attributes) {
        // Text after a child element must start a node of its own, or it would be joined to the
        // text before that child.
        m_text_node.reset();
        Node node;
        node.kind = NodeKind::Element;
        node.name = local_name(name);
        const size_t begin = byte_index();
        const size_t end = begin + byte_count();
        // The range covers just the start tag at first. For <a>x</a> at offset 0 it is 0 to 3, and
        // on_end moves the end to 8.
        node.range = Span{begin, end};
        const auto spans = attribute_spans(m_text, begin, end);
        // expat gives names and values alternately and ends the array with a null pointer. The
        // comparison uses the full written name, so two attributes that differ only in prefix get
        // their own spans.
        for (size_t k = 0; attributes[k] != nullptr; k += 2) {
            Attribute a;
            a.name = local_name(attributes[k]);
            a.value = attributes[k + 1];
            // expat hands the attributes in the order written; match by the written name.
            for (const auto& [written, span] : spans) {
                if (written == attributes[k]) {
                    a.value_span = span;
                    break;
                }
            }
            node.attributes.push_back(std::move(a));
        }
        m_open.push_back(add(std::move(node)));
    }

    void on_end() {
        m_text_node.reset();
        if (m_open.empty()) return;
        Node& node = m_tree.nodes[m_open.back()];
        // An empty-element tag reports its end with no bytes of its own.
        const size_t count = byte_count();
        if (count > 0) node.range.end = byte_index() + count;
        m_open.pop_back();
    }

    // expat may deliver one run of text in several calls; they gather in a single node until an
    // element, a comment or an instruction resets m_text_node.
    Node& current_text() {
        if (!m_text_node) {
            Node node;
            node.kind = NodeKind::Text;
            m_text_node = add(std::move(node));
        }
        return m_tree.nodes[*m_text_node];
    }

    void on_characters(std::string_view s) {
        if (m_open.empty()) return;
        Node& node = current_text();
        node.text += s;
        const size_t count = byte_count();
        // Text is plain only while the source bytes equal what expat delivered. "&amp;" takes 5
        // bytes for 1 character, and a lone carriage return has the right length but arrives as a
        // line feed, so both the length and the bytes are compared. One piece that differs marks
        // the whole node.
        if (m_in_cdata || count != s.size() || m_text.substr(byte_index(), count) != s) node.plain = false;
    }

    void add_leaf(NodeKind kind) {
        m_text_node.reset();
        // Leaves outside the root element are dropped, as text is, so the first node of a tree is
        // its root element.
        if (m_open.empty()) return;
        Node node;
        node.kind = kind;
        add(std::move(node));
    }

    XML_Parser m_parser;
    std::string_view m_text;
    Tree m_tree;
    // Ids of the elements started and not yet ended, the innermost last; a new node becomes a
    // child of the last one.
    std::vector<NodeId> m_open;
    std::optional<NodeId> m_text_node;
    bool m_in_cdata = false;
    uint64_t m_doctype_line = 0;
    uint64_t m_doctype_column = 0;
};

}  // namespace

// Looks at direct children only and returns the first match in document order. The names compared
// are local ones, and `parent` must be a valid id, as the index is not checked.
std::optional<NodeId> Tree::child(NodeId parent, std::string_view name) const {
    for (NodeId c : nodes[parent].children)
        if (nodes[c].kind == NodeKind::Element && nodes[c].name == name) return c;
    return std::nullopt;
}

// The pointer leads into the tree, so it is good only as long as the tree lives and its nodes are
// not changed.
const Attribute* Tree::attribute(NodeId element, std::string_view name) const {
    for (const Attribute& a : nodes[element].attributes)
        if (a.name == name) return &a;
    return nullptr;
}

std::optional<std::string> Tree::leading_text(NodeId element) const {
    const Node& node = nodes[element];
    // The text must be the very first child: an element that opens with a comment gives nullopt
    // even if text follows, and a comment further on cuts the text short there.
    if (node.children.empty() || nodes[node.children.front()].kind != NodeKind::Text) return std::nullopt;
    return nodes[node.children.front()].text;
}

std::expected<Tree, std::string> parse(std::string_view text) {
    // XML_Parse takes the length as an int, so a larger size would not survive the cast below.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return std::unexpected(std::string("the file is too large"));
    // The text is UTF-8 whatever its declaration says: the encoding given here overrides it.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw std::bad_alloc();
    Builder builder(parser.get(), text);
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), Builder::start, Builder::end);
    XML_SetCharacterDataHandler(parser.get(), Builder::characters);
    XML_SetCommentHandler(parser.get(), Builder::comment);
    XML_SetProcessingInstructionHandler(parser.get(), Builder::instruction);
    XML_SetCdataSectionHandler(parser.get(), Builder::cdata_start, Builder::cdata_end);
    XML_SetStartDoctypeDeclHandler(parser.get(), Builder::doctype);
    // The whole text goes in as one final piece, which keeps expat's byte offsets equal to offsets
    // in `text`.
    const XML_Status status = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
    if (const auto at = builder.doctype_at()) {
        return std::unexpected(fmt::format("a document type declaration is not allowed at line {}, column {}",
                                           at->first, at->second));
    }
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        return std::unexpected(fmt::format("{} at line {}, column {}", XML_ErrorString(code),
                                           XML_GetCurrentLineNumber(parser.get()),
                                           XML_GetCurrentColumnNumber(parser.get()) + 1));
    }
    Tree tree = builder.take();
    if (tree.nodes.empty()) return std::unexpected(std::string("no element found"));
    return tree;
}

}  // namespace folvane::ixl::xml
