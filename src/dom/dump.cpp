/*
 * Writes a tree, a subtree or one token as text for reading or comparing. Both tree printers share
 * one routine for a node's head, so text, element names and attributes look alike in the one-line
 * and the indented form. Text and attribute values are escaped on the way, so a line feed in them
 * cannot break a line of output. Both walks keep their own stack instead of recursing and push
 * children in reverse, so that they come out in the order `children` gives them.
 */
#include "dom/dump.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/ascii.hpp"

namespace folvane::dom {

namespace {

// Works on bytes, not characters: a character of several bytes past ASCII comes out as one escape
// per byte. Quotes and backslashes get a backslash in front, so a quote in the text cannot be
// taken for the closing one.
void quote_bytes(std::string& out, std::string_view bytes) {
    out.push_back('"');
    for (char ch : bytes) {
        // Plain `char` may be signed; the cast keeps a byte such as 0xE9 at 233 instead of a
        // negative number.
        const auto b = static_cast<uint8_t>(ch);
        if (b == '"' || b == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (!base::ascii::is_printable(b)) {
            base::ascii::append_byte_escape(out, b);
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

void quote_wide(std::string& out, std::u32string_view chars) {
    out += "w\"";
    for (char32_t c : chars) out += fmt::format("\\u{{{:X}}}", static_cast<uint32_t>(c));
    out.push_back('"');
}

void put_attributes(std::string& out, const Node& n) {
    if (n.attributes().empty()) return;
    out.push_back('[');
    bool first = true;
    for (const Attribute& a : n.attributes()) {
        if (!first) out.push_back(' ');
        first = false;
        // Codes count from 1, so code 1 is row 0 of the table; code 0 means the table has no row
        // and the node's own name is used.
        out += a.code != 0 ? std::string(ATTRIBUTE_NAMES[a.code - 1]) : std::string(a.name());
        out.push_back('=');
        quote_bytes(out, a.value);
    }
    out.push_back(']');
}

void put_node_head(std::string& out, const Node& n) {
    switch (n.kind) {
        case NodeKind::Text:
            quote_bytes(out, n.text());
            break;
        case NodeKind::WideText:
            quote_wide(out, n.wide());
            break;
        case NodeKind::Element:
            // A code without a name prints as its number, for example #300, so the node still
            // shows.
            out += element_name(n.element).empty() ? fmt::format("#{}", n.element)
                                                   : std::string(element_name(n.element));
            put_attributes(out, n);
            break;
    }
}

}  // namespace

std::string outline(const Tree& tree, NodeIndex node) {
    std::string out;
    if (node >= tree.nodes.size()) return out;
    // Each entry is a node still to print, or (second = true) the closing of a node's children.
    std::vector<std::pair<NodeIndex, bool>> stack{{node, false}};
    // One flag per open child list, the bottom one for `node` itself: whether a sibling has
    // already been printed there. Each push at an opening parenthesis is undone at its closing
    // one, so the vector is never empty while nodes remain.
    std::vector<bool> need_space{false};
    while (!stack.empty()) {
        // Copied, not bound by reference: the pop and the later pushes would leave a reference
        // dangling.
        auto [i, closing] = stack.back();
        stack.pop_back();
        if (closing) {
            out.push_back(')');
            need_space.pop_back();
            continue;
        }
        if (need_space.back()) out.push_back(' ');
        need_space.back() = true;
        const Node& n = tree.nodes[i];
        put_node_head(out, n);
        if (n.first_child == NONE) continue;
        out.push_back('(');
        need_space.push_back(false);
        // Pushed before the children so that it is popped after all their subtrees. For p with
        // children b and i the stack from the top reads b, i, closing of p, which prints p(b i).
        stack.emplace_back(i, true);
        std::vector<NodeIndex> kids = children(tree.nodes, i);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, false);
    }
    return out;
}

std::string describe(const Tree& tree) {
    std::string out = fmt::format(
        "charset_known={} charset_mib={} page_charset={} flags={} nodes={} pool_size={} "
        "element_count={}\n",
        tree.charset_known, tree.charset_mib, tree.page_charset, tree.flags, tree.nodes.size(),
        tree.pool_size, tree.element_count);
    // Shared by all the walks below: a node prints at most once, and a loop in the child links
    // ends instead of running forever.
    std::vector<bool> reached(tree.nodes.size(), false);
    auto walk = [&](NodeIndex root) {
        std::vector<std::pair<NodeIndex, size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            auto [i, depth] = stack.back();
            stack.pop_back();
            if (i >= tree.nodes.size() || reached[i]) continue;
            reached[i] = true;
            const Node& n = tree.nodes[i];
            // Indentation stops growing at 40 levels, so a deep page prints in linear size.
            out.append(std::min<size_t>(depth, 40) * 2, ' ');
            // The depth is spelled out once the indentation no longer shows it: at depth 41 the
            // line has 80 spaces, then <41>.
            if (depth > 40) out += fmt::format("<{}> ", depth);
            out += fmt::format("{} ", i);
            put_node_head(out, n);
            if (const PoolSpan pool = n.pool(); pool.pool_length != 0)
                out += fmt::format(" pool={}..{}+{} len={}", pool.pool_first, pool.pool_last,
                                   pool.pool_last_length, pool.pool_length);
            out.push_back('\n');
            std::vector<NodeIndex> kids = children(tree.nodes, i);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth + 1);
        }
    };
    // The low indices are the roots. One that an earlier walk already printed as a descendant is
    // skipped by `reached`.
    for (NodeIndex root = 0; root < 8 && root < tree.nodes.size(); ++root) walk(root);
    bool heading = false;
    for (NodeIndex i = 0; i < tree.nodes.size(); ++i) {
        // Must run after the root walks, which fill `reached`. An unreached node that has a parent
        // is passed over here, since it prints under its detached ancestor when that one is
        // walked.
        if (reached[i] || tree.nodes[i].parent != NONE) continue;
        if (!heading) out += "detached:\n";
        heading = true;
        walk(i);
    }
    return out;
}

// Returns the text without a line feed, unlike the tree's form, so the caller separates tokens.
std::string describe(const Token& token) {
    std::string out;
    auto tag = [&](const char* kind, const TagToken& t) {
        out = fmt::format("{} {}..{} name={}..{} ", kind, t.start, t.end, t.name_start, t.name_end);
        quote_bytes(out, t.name);
        out += fmt::format(" element={}", t.element);
        if (t.self_closing) out += " self-closing";
        if (t.unterminated) out += " unterminated";
        for (const TagAttribute& a : t.attributes) {
            out += fmt::format(" [{}..{} ", a.name_start, a.name_end);
            quote_bytes(out, a.name);
            // Value states print as the enum's number, so reordering its members changes this
            // output.
            out +=
                fmt::format(" code={} value={}..{} quote={} state={}]", a.code, a.value_start, a.value_end,
                            a.quote == 0 ? std::string("none") : std::string(1, static_cast<char>(a.quote)),
                            std::to_underlying(a.value_state));
        }
    };
    // The chain has no final else: a token type added to the variant without a branch here still
    // compiles and yields an empty string.
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, StartTag>)
                tag("StartTag", t);
            else if constexpr (std::is_same_v<T, EndTag>)
                tag("EndTag", t);
            else if constexpr (std::is_same_v<T, Declaration>)
                out = fmt::format("Declaration {}..{}{}", t.start, t.end, t.closed ? "" : " unclosed");
            else if constexpr (std::is_same_v<T, Comment>)
                out = fmt::format("Comment {}..{} body={}..{} ending={}", t.start, t.end, t.body_start,
                                  t.body_end, std::to_underlying(t.ending));
            else if constexpr (std::is_same_v<T, Entity>)
                out = fmt::format("Entity {}..{} recognised={} semicolon={} character=U+{:04X}", t.start,
                                  t.end, t.recognised ? 1 : 0, t.semicolon ? 1 : 0, t.character);
            else if constexpr (std::is_same_v<T, RawText>) {
                out = fmt::format("RawText element={} content={}..{}", t.element, t.content_start,
                                  t.content_end);
                // An unclosed element has no end tag, and the lexer fills both offsets with 0, so
                // they are left out rather than shown as a position.
                if (t.closed)
                    out += fmt::format(" end_tag={}..{}", t.end_tag_start, t.end_tag_end);
                else
                    out += " unclosed";
            }
        },
        token);
    return out;
}

}  // namespace folvane::dom
