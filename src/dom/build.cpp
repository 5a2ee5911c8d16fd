#include "dom/build.hpp"

#include <array>
#include <bit>
#include <utility>

#include "dom/charset/charset.hpp"

namespace folvane::dom::build {

namespace el = element;

namespace {

using Set = std::array<bool, 114>;

constexpr Set make_set(std::initializer_list<uint32_t> codes) {
    Set s{};
    for (uint32_t c : codes) s[c] = true;
    return s;
}

constexpr Set FORMATTING = make_set({el::a, el::abbr, el::acronym, el::b, el::basefont, el::bdo, el::big, el::cite,
    el::code, el::del, el::dfn, el::em, el::font, el::i, el::ins, el::kbd, el::q, el::s, el::samp, el::small,
    el::span, el::strike, el::strong, el::sub, el::sup, el::tt, el::u, el::var, el::xmp});

constexpr Set BLOCK = make_set({el::address, el::blockquote, el::body, el::caption, el::center, el::dd, el::dir,
    el::div, el::dl, el::dt, el::li, el::listing, el::menu, el::ol, el::p, el::pre, el::td, el::th, el::ul});

// Blocks opened by the general rule (body, caption, td and th have rules of their own).
constexpr Set OPENS_BLOCK = make_set({el::address, el::blockquote, el::center, el::dd, el::dir, el::div, el::dl,
    el::dt, el::li, el::listing, el::menu, el::ol, el::p, el::pre, el::ul, el::h1, el::h2, el::h3, el::h4,
    el::h5, el::h6, el::hr, el::table});

constexpr bool in(const Set& s, uint32_t code) { return code < s.size() && s[code]; }
constexpr bool is_heading(uint32_t code) { return code >= el::h1 && code <= el::h6; }
constexpr bool is_formatting(uint32_t code) { return in(FORMATTING, code); }
constexpr bool is_container(uint32_t code) { return is_formatting(code) || code == el::option || code == el::select; }

uint32_t kind_of(const Tree& tree, NodeIndex i) { return i < tree.nodes.size() ? tree.nodes[i].kind_code() : 0; }
NodeIndex parent_of(const Tree& tree, NodeIndex i) { return i < tree.nodes.size() ? tree.nodes[i].parent : NONE; }


// Whether a block of kind `k` stays open when an element of kind `n` opens inside it.
bool stops(uint32_t n, uint32_t k) {
    switch (k) {
    case el::blockquote: case el::body: case el::caption: case el::center: case el::dir: case el::div:
    case el::dl: case el::listing: case el::menu: case el::ol: case el::pre: case el::td: case el::th:
    case el::ul:
        return true;
    case el::dd: return n != el::dd && n != el::dt;
    case el::li: return n != el::li;
    case el::address: return n == el::p;
    default:
        if (is_heading(k)) return !is_heading(n);
        return false;  // dt, p and every kind outside the lists are popped
    }
}

void restore_insertion(Tree& tree) { tree.insertion = tree.saved_insertion; }

void to_table_level(Tree& tree) {
    TableState& t = tree.table;
    switch (t.state) {
    case 2: restore_insertion(tree); t.state = 1; break;
    case 3: case 4: t.state = 1; t.row_group_element = 0; t.row_group = NONE; break;
    case 5: t.row_group = t.row = NONE; t.state = 1; break;
    case 6:
        restore_insertion(tree);
        t.row_group = t.row = t.cell = NONE;
        t.cell_element = 0;
        t.state = 1;
        break;
    default: break;
    }
}

void implied_row_group(Tree& tree) {
    TableState& t = tree.table;
    if (t.state == 2) restore_insertion(tree);
    if (t.state == 3) t.colgroup = NONE;
    t.row_group = append_element(tree, t.table, el::tbody);
    ++tree.element_count;
    t.state = 4;
}

void into_row_group(Tree& tree) {
    TableState& t = tree.table;
    switch (t.state) {
    case 4: break;
    case 5: t.state = 4; t.row = NONE; break;
    case 6:
        restore_insertion(tree);
        t.state = 4;
        t.row = t.cell = NONE;
        t.cell_element = 0;
        break;
    default: implied_row_group(tree); break;
    }
}

void into_row(Tree& tree) {
    TableState& t = tree.table;
    switch (t.state) {
    case 5: return;
    case 6:
        restore_insertion(tree);
        t.cell = NONE;
        t.cell_element = 0;
        t.state = 5;
        return;
    case 4: break;
    default: implied_row_group(tree); break;
    }
    t.row = append_element(tree, t.row_group, el::tr);
    ++tree.element_count;
    t.state = 5;
}

Tree::WalkMemo& memo_of(Tree& tree, NodeIndex x) {
    if (tree.walk_memo.size() < tree.nodes.size()) tree.walk_memo.resize(tree.nodes.size());
    return tree.walk_memo[x];
}

// Forgets the absent kinds of which a copy was put in since they were remembered.
void refresh_absent(const Tree& tree, Tree::WalkMemo& m) {
    if (m.absent_since == tree.walk_stamp) return;
    for (size_t word = 0; word < m.absent.size(); ++word)
        for (uint64_t bits = m.absent[word]; bits != 0; bits &= bits - 1) {
            const auto bit = static_cast<uint32_t>(std::countr_zero(bits));
            if (tree.wrapped_at[word * 64 + bit] > m.absent_since) m.absent[word] &= ~(uint64_t{1} << bit);
        }
    m.absent_since = tree.walk_stamp;
}

// One answer of a walk up the tree: where it is remembered and the version it must carry.
struct Remembered {
    uint32_t Tree::WalkMemo::*plus1;
    uint32_t Tree::WalkMemo::*version;  // null for an answer that stays right
};

constexpr Remembered BLOCK_ABOVE{&Tree::WalkMemo::block_plus1, nullptr};
constexpr Remembered OUTER_ABOVE{&Tree::WalkMemo::outer_plus1, &Tree::WalkMemo::outer_version};

// The nearest node from `x` upward for which `found` holds (none at the top), remembered for
// every node walked through.
template <typename Found>
NodeIndex nearest_up(Tree& tree, NodeIndex x, Remembered slot, Found found) {
    const bool memo = tree.remember_walks;
    const auto known = [&](const Tree::WalkMemo& m) {
        return m.*slot.plus1 != 0 && (slot.version == nullptr || m.*slot.version == tree.outer_version);
    };
    NodeIndex y = x;
    NodeIndex result = NONE;
    while (y != NONE) {
        if (memo && y < tree.walk_memo.size() && known(tree.walk_memo[y])) {
            result = tree.walk_memo[y].*slot.plus1 - 1;
            break;
        }
        if (found(tree.nodes[y])) {
            result = y;
            break;
        }
        y = tree.nodes[y].parent;
    }
    if (memo && result != NONE)
        for (NodeIndex z = x; z != y; z = tree.nodes[z].parent) {
            Tree::WalkMemo& m = memo_of(tree, z);
            m.*slot.plus1 = result + 1;
            if (slot.version != nullptr) m.*slot.version = tree.outer_version;
        }
    return result;
}

// The nearest node from `x` upward that is a block or a heading.
NodeIndex climb(Tree& tree, NodeIndex x) {
    return nearest_up(tree, x, BLOCK_ABOVE, [](const Node& n) {
        const uint32_t k = n.kind_code();
        return in(BLOCK, k) || is_heading(k);
    });
}

bool known_absent(Tree& tree, NodeIndex x, uint32_t code) {
    if (x >= tree.walk_memo.size()) return false;
    Tree::WalkMemo& m = tree.walk_memo[x];
    refresh_absent(tree, m);
    return ((m.absent[code >> 6] >> (code & 63)) & 1) != 0;
}

void remember_absent(Tree& tree, NodeIndex from, NodeIndex stop, uint32_t code) {
    for (NodeIndex x = from; x != NONE; x = tree.nodes[x].parent) {
        Tree::WalkMemo& m = memo_of(tree, x);
        refresh_absent(tree, m);
        m.absent[code >> 6] |= uint64_t{1} << (code & 63);
        if (x == stop) break;
    }
}

// The nearest node of kind `code` from `from` upward; none when a table or body (or the top) comes
// first. `below` gets the node walked through just before it.
NodeIndex find_open(Tree& tree, NodeIndex from, uint32_t code, NodeIndex* below = nullptr) {
    const bool memo = tree.remember_walks && code < 128;
    NodeIndex d = NONE;
    NodeIndex x = from;
    NodeIndex stop = NONE;
    while (x != NONE) {
        if (memo && known_absent(tree, x, code)) {
            stop = x;
            x = NONE;
            break;
        }
        const uint32_t k = kind_of(tree, x);
        if (k == code) break;
        if (k == el::table || k == el::body) {
            stop = x;
            x = NONE;
            break;
        }
        d = x;
        x = parent_of(tree, x);
    }
    if (x == NONE && memo && from != NONE) remember_absent(tree, from, stop, code);
    if (below != nullptr) *below = d;
    return x;
}

void set_block_from_parent(Tree& tree) {
    const NodeIndex x = nearest_up(tree, tree.insertion.parent, OUTER_ABOVE,
                                   [](const Node& n) { return !(n.is_element() && is_formatting(n.element)); });
    tree.insertion.block = x;
    tree.insertion.block_element = kind_of(tree, x);
}

// Closes a block found from `from` upward (by index, or by element code when `target` is NONE),
// re-opening the formatting elements it closes under its parent.
void close_block(Tree& tree, NodeIndex from, NodeIndex target, uint32_t code) {
    NodeIndex x = from;
    if (target == NONE) {
        x = find_open(tree, from, code);
    } else {
        while (x != NONE && x != target) {
            const uint32_t k = kind_of(tree, x);
            if (k == el::table || k == el::body) return;
            x = parent_of(tree, x);
        }
    }
    if (x == NONE) return;
    const NodeIndex found = x;
    const NodeIndex e = tree.nodes[found].parent;
    tree.insertion.parent = e;
    if (found != from) {
        NodeIndex outer = NONE;
        for (NodeIndex y = from;; y = tree.nodes[y].parent) {
            if (tree.nodes[y].is_element() && is_formatting(tree.nodes[y].element)) {
                if (outer == NONE) {
                    outer = append(tree, e, copy(tree.nodes[y]));
                    tree.insertion.parent = outer;
                } else {
                    outer = wrap(tree, outer, y);
                }
                ++tree.element_count;
            }
            if (y == found || tree.nodes[y].parent == NONE) break;
        }
    }
    set_block_from_parent(tree);
}

void unlink(Tree& tree, NodeIndex d) {
    Node& n = tree.nodes[d];
    if (n.parent == NONE) return;
    Node& p = tree.nodes[n.parent];
    if (n.previous_sibling != NONE) tree.nodes[n.previous_sibling].next_sibling = n.next_sibling;
    else p.first_child = n.next_sibling;
    if (n.next_sibling != NONE) tree.nodes[n.next_sibling].previous_sibling = n.previous_sibling;
    else p.last_child = n.previous_sibling;
    --p.child_count;
    n.parent = n.previous_sibling = n.next_sibling = NONE;
}

// Closes the nearest open element of kind `code`; what stays open inside it keeps its formatting
// through copies of it.
void close_inline(Tree& tree, uint32_t code) {
    const NodeIndex start = tree.insertion.parent;
    NodeIndex d = NONE;
    const NodeIndex q = find_open(tree, start, code, &d);
    if (q == NONE) return;
    const NodeIndex e = tree.nodes[q].parent;
    if (d == NONE) {
        tree.insertion.parent = e;
        return;
    }
    if (!is_formatting(code)) ++tree.outer_version;  // d and everything under it lose q as an ancestor
    unlink(tree, d);
    if (e != NONE) link_last_child(tree, e, d);
    for (;;) {
        NodeIndex m = tree.nodes[d].last_child;
        while (m != NONE && kind_of(tree, m) == el::table) m = tree.nodes[m].previous_sibling;
        if (m == NONE) return;
        for (NodeIndex c = tree.nodes[d].first_child; c != m;) {
            const NodeIndex next = tree.nodes[c].next_sibling;
            if (kind_of(tree, c) != el::table) {
                wrap(tree, c, q);
                ++tree.element_count;
            }
            c = next;
        }
        if (d == start) {
            wrap(tree, m, q);
            ++tree.element_count;
            return;
        }
        d = m;
    }
}

void drop_open_table(Tree& tree) {
    TableState& t = tree.table;
    t.state = 0;
    t.table = t.colgroup = t.row_group = t.row = NONE;
    t.row_group_element = 0;
}

void open_block(Tree& tree, uint32_t code) {
    ++tree.element_count;
    if (code == el::table) {
        switch (tree.table.state) {
        case 6: tree.table_stack.push_back(SavedTable{tree.saved_insertion, tree.table}); break;
        case 2: restore_insertion(tree); tree.table.state = 0; break;
        case 0: break;
        default: drop_open_table(tree); break;
        }
    }
    const NodeIndex old_parent = tree.insertion.parent;
    NodeIndex popped = NONE;
    while (tree.insertion.block != NONE && !stops(code, tree.insertion.block_element)) {
        popped = tree.insertion.block;
        tree.insertion.parent = parent_of(tree, popped);
        tree.insertion.block = climb(tree, tree.insertion.parent);
        tree.insertion.block_element = kind_of(tree, tree.insertion.block);
    }
    if (tree.insertion.parent != old_parent) close_block(tree, old_parent, popped, 0);
    const NodeIndex n = append_element(tree, tree.insertion.parent, code);
    if (code == el::table) {
        tree.table.state = 1;
        tree.table.table = n;
    } else {
        tree.insertion.parent = tree.insertion.block = n;
        tree.insertion.block_element = code;
    }
    tree.tag_element = code;
    tree.tag_node = n;
}

void feed(Tree& tree, uint32_t code, NodeIndex n) {
    tree.tag_element = code;
    tree.tag_node = n;
}

void table_part(Tree& tree, uint32_t code) {
    TableState& t = tree.table;
    if (t.state == 0) return;
    switch (code) {
    case el::caption: case el::colgroup: case el::tbody: case el::tfoot: case el::thead: {
        to_table_level(tree);
        const NodeIndex n = append_element(tree, t.table, code);
        ++tree.element_count;
        feed(tree, code, n);
        if (code == el::caption) {
            tree.saved_insertion = tree.insertion;
            tree.insertion.parent = tree.insertion.block = n;
            tree.insertion.block_element = el::caption;
            t.state = 2;
        } else if (code == el::colgroup) {
            t.state = 3;
            t.colgroup = n;
        } else {
            t.row_group_element = code;
            t.row_group = n;
            t.state = 4;
        }
        return;
    }
    case el::col: {
        NodeIndex under = t.table;
        if (t.state == 3) under = t.colgroup;
        else if (t.state != 1) to_table_level(tree);
        const NodeIndex n = append_element(tree, under, code);
        ++tree.element_count;
        feed(tree, code, n);
        return;
    }
    case el::tr: {
        if (t.state != 4) into_row_group(tree);
        const NodeIndex n = append_element(tree, t.row_group, code);
        ++tree.element_count;
        t.row = n;
        t.state = 5;
        feed(tree, code, n);
        return;
    }
    default: {  // td, th
        if (t.state != 5) into_row(tree);
        const NodeIndex n = append_element(tree, t.row, code);
        ++tree.element_count;
        tree.saved_insertion = tree.insertion;
        tree.insertion.parent = tree.insertion.block = n;
        tree.insertion.block_element = code;
        t.cell_element = code;
        t.cell = n;
        t.state = 6;
        feed(tree, code, n);
        return;
    }
    }
}

NodeIndex under_root(Tree& tree, NodeIndex root, uint32_t& count, uint32_t code) {
    const NodeIndex n = append_element(tree, root, code);
    ++count;
    feed(tree, code, n);
    return n;
}

// Only equal when both hold the same letters, A-Z and a-z folded.
bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto f = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (f(a[i]) != f(b[i])) return false;
    }
    return true;
}

// The charset named by a content value ("text/html; charset=..."), 0 when none is found.
uint32_t content_charset(std::string_view content) {
    charset::ContentTypeState state{content, 0};
    while (auto parameter = charset::parse_content_type(state)) {
        if (!equal_folded(parameter->name, "charset")) continue;
        std::string_view v = parameter->value;
        if (!v.empty() && v.front() == '"') v.remove_prefix(1);
        if (!v.empty() && v.back() == '"') v.remove_suffix(1);
        if (v.empty()) continue;
        return charset::find_charset(v);
    }
    return 0;
}

void meta_charset_test(Tree& tree) {
    if ((tree.flags & FLAG_META_MAY_ASK) == 0 || tree.tag_node == NONE) return;
    bool found = false;
    bool equiv = false;
    uint32_t mib = 0;
    auto set = [&] {
        tree.flags |= FLAG_SECOND_PASS;
        tree.charset_known = 1;
        tree.charset_mib = mib;
    };
    for (const Attribute& a : tree.nodes[tree.tag_node].attributes) {
        if (a.code == attribute::content) {
            const uint32_t m = content_charset(a.value);
            if (m == 0) continue;
            if (m == tree.charset_mib && tree.charset_known == 1) return;
            found = true;
            mib = m;
            if (equiv) return set();
        } else if (a.code == attribute::http_equiv) {
            if (!a.value.empty() && !equal_folded(a.value, "Content-Type")) return;
            if (found) return set();
            equiv = true;
        }
    }
}

}  // namespace

std::expected<void, base::Refusal> start_tag(Tree& tree, uint32_t code) {
    if (is_container(code)) {
        if (code == el::a && tree.insertion.open_anchor != NONE) close_inline(tree, el::a);
        if (code == el::option && tree.insertion.open_option != NONE) close_inline(tree, el::option);
        const NodeIndex n = append_element(tree, tree.insertion.parent, code);
        ++tree.element_count;
        feed(tree, code, n);
        if (code == el::a) tree.insertion.open_anchor = n;
        if (code == el::option) tree.insertion.open_option = n;
        tree.insertion.parent = n;
        return {};
    }
    if (in(OPENS_BLOCK, code)) {
        open_block(tree, code);
        return {};
    }
    switch (code) {
    case el::br: case el::image: case el::img: case el::input:
        feed(tree, code, append_element(tree, tree.insertion.parent, code));
        ++tree.element_count;
        return {};
    case el::body:
        if ((tree.flags & (FLAG_META_MAY_ASK | FLAG_SECOND_PASS)) == (FLAG_META_MAY_ASK | FLAG_SECOND_PASS))
            return std::unexpected(base::Refusal(static_cast<int32_t>(0x83050003u)));
        feed(tree, code, tree.body_root);
        return {};
    case el::base: under_root(tree, tree.base_root, tree.base_count, code); return {};
    case el::link: under_root(tree, tree.link_root, tree.link_count, code); return {};
    case el::meta: under_root(tree, tree.meta_root, tree.meta_count, code); return {};
    case el::map: tree.open_map = under_root(tree, tree.map_root, tree.map_count, code); return {};
    case el::frameset: {
        const NodeIndex under = tree.open_frameset != NONE ? tree.open_frameset : tree.frameset_root;
        tree.open_frameset = under_root(tree, under, tree.frameset_count, code);
        return {};
    }
    case el::area:
        if (tree.open_map != NONE) feed(tree, code, append_element(tree, tree.open_map, code)), ++tree.element_count;
        return {};
    case el::frame:
        if (tree.open_frameset != NONE) feed(tree, code, append_element(tree, tree.open_frameset, code)), ++tree.element_count;
        return {};
    case el::title: case el::style:
        if (tree.raw_element == 0) {
            const NodeIndex n = code == el::title ? under_root(tree, tree.title_root, tree.title_count, code)
                                                  : under_root(tree, tree.style_root, tree.style_count, code);
            tree.raw_element = code;
            tree.raw_redirect = 1;
            tree.raw_target = n;
        }
        return {};
    case el::comment: case el::noframes: case el::script: case el::server:
        if (tree.raw_element == 0) {
            tree.raw_element = code;
            tree.raw_redirect = 1;
            tree.raw_target = NONE;
        }
        return {};
    case el::caption: case el::colgroup: case el::tbody: case el::tfoot: case el::thead: case el::col:
    case el::tr: case el::td: case el::th:
        table_part(tree, code);
        return {};
    default:
        return {};
    }
}

void attribute(Tree& tree, uint32_t code, std::string_view name) {
    tree.attr_code = code;
    if (tree.tag_element == 0 || tree.tag_node >= tree.nodes.size()) return;
    Node& n = tree.nodes[tree.tag_node];
    if (!n.is_element()) return;
    Attribute a;
    a.code = code;
    if (code == 0) a.name.assign(name);
    n.attributes.push_back(std::move(a));
    tree.attr_index = static_cast<uint32_t>(n.attributes.size() - 1);
}

std::expected<void, base::Refusal> value(Tree& tree, std::u32string_view characters) {
    if (tree.tag_element == 0 || characters.empty()) return {};
    std::string utf8;
    utf8.reserve(characters.size() * 2);
    for (const char32_t ch : characters) {
        const auto c = static_cast<uint32_t>(ch);
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x200000) {
            utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            return std::unexpected(base::Refusal("FUN_10077cc0", "a character >= 0x200000 (forms not read)"));
        }
    }
    append_value(tree, tree.tag_node, tree.attr_index, utf8);
    return {};
}

void end_attribute(Tree& tree) {
    tree.attr_code = 0;
    tree.attr_index = NONE;
}

void end_start_tag(Tree& tree, uint32_t code, bool self_closing) {
    if (code == el::meta && tree.tag_element == el::meta) meta_charset_test(tree);
    if (code == el::hr && tree.tag_element == el::hr) close_block(tree, tree.insertion.parent, NONE, el::hr);
    tree.tag_element = 0;
    tree.tag_node = NONE;
    if (self_closing) end_tag(tree, code);
}

void end_tag(Tree& tree, uint32_t code) {
    TableState& t = tree.table;
    switch (code) {
    case el::address: case el::blockquote: case el::center: case el::dd: case el::dir: case el::div:
    case el::dl: case el::dt: case el::h1: case el::h2: case el::h3: case el::h4: case el::h5: case el::h6:
    case el::li: case el::listing: case el::menu: case el::ol: case el::p: case el::pre: case el::ul:
        close_block(tree, tree.insertion.parent, NONE, code);
        return;
    case el::comment: case el::noframes: case el::script: case el::server: case el::style: case el::title:
        if (code == tree.raw_element) {
            tree.raw_element = 0;
            tree.raw_redirect = 0;
            tree.raw_target = NONE;
        }
        return;
    case el::frameset:
        if (tree.open_frameset != NONE) {
            const NodeIndex p = tree.nodes[tree.open_frameset].parent;
            tree.open_frameset = p == tree.frameset_root ? NONE : p;
        }
        return;
    case el::map: tree.open_map = NONE; return;
    case el::caption:
        if (t.state == 2) {
            restore_insertion(tree);
            t.state = 1;
        }
        return;
    case el::colgroup:
        if (t.state == 3) {
            t.state = 1;
            t.row_group_element = 0;
            t.row_group = NONE;
        }
        return;
    case el::tbody: case el::tfoot: case el::thead:
        if (t.state >= 4 && t.state <= 6 && code == t.row_group_element) {
            if (t.state == 6) restore_insertion(tree);
            to_table_level(tree);
        }
        return;
    case el::tr:
        if (t.state == 5 || t.state == 6) {
            if (t.state == 6) restore_insertion(tree);
            t.state = 4;
            t.row = t.cell = NONE;
            t.cell_element = 0;
        }
        return;
    case el::td: case el::th:
        if (t.state == 6 && code == t.cell_element) {
            restore_insertion(tree);
            t.cell = NONE;
            t.cell_element = 0;
            t.state = 5;
        }
        return;
    case el::table:
        if (t.state == 0) return;
        if (t.state == 6) restore_insertion(tree);
        to_table_level(tree);
        if (!tree.table_stack.empty()) {
            tree.saved_insertion = tree.table_stack.back().saved_insertion;
            tree.table = tree.table_stack.back().table;
            tree.table_stack.pop_back();
        } else {
            tree.saved_insertion.parent = tree.saved_insertion.block = NONE;
            tree.saved_insertion.block_element = 0;
            tree.table = TableState{};
        }
        return;
    default:
        break;
    }
    if (is_container(code)) {
        if (code == el::select && tree.insertion.open_option != NONE) {
            close_inline(tree, el::option);
            tree.insertion.open_option = NONE;
        }
        close_inline(tree, code);
        if (code == el::a) tree.insertion.open_anchor = NONE;
        if (code == el::option) tree.insertion.open_option = NONE;
    }
}

}  // namespace folvane::dom::build
