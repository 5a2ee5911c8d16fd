/*
 * Builds a document tree from a stream of tag, attribute and text events. A start tag appends a
 * node and makes it the target for the attribute calls that follow, until end_start_tag clears
 * that target. New content goes under b.insertion.parent, while b.insertion.block drives which
 * blocks a new block closes. A table cell or caption saves the insertion point and moves it
 * inside; leaving it restores the saved one. Misnested end tags are repaired by moving nodes and
 * wrapping them in copies, and walks up the tree may be remembered in b.walks, whose entries must
 * be invalidated by those moves.
 */
#include "dom/build.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/charset/charset.hpp"
#include "dom/charset/page.hpp"

namespace folvane::dom::build {

namespace el = element;

namespace {

using Set = std::array<bool, ELEMENT_COUNT + 1>;  // indexed by element code

// The sets below are constexpr, so a code past ELEMENT_COUNT in a list stops compilation instead
// of writing outside the array.
constexpr Set make_set(std::initializer_list<uint32_t> codes) {
    Set s{};
    for (uint32_t c : codes) s[c] = true;
    return s;
}

constexpr Set FORMATTING =
    make_set({el::a,    el::abbr, el::acronym, el::b,     el::basefont, el::bdo,    el::big,    el::cite,
              el::code, el::del,  el::dfn,     el::em,    el::font,     el::i,      el::ins,    el::kbd,
              el::q,    el::s,    el::samp,    el::small, el::span,     el::strike, el::strong, el::sub,
              el::sup,  el::tt,   el::u,       el::var,   el::xmp});

constexpr Set BLOCK =
    make_set({el::address, el::blockquote, el::body, el::caption, el::center, el::dd, el::dir, el::div,
              el::dl, el::dt, el::li, el::listing, el::menu, el::ol, el::p, el::pre, el::td, el::th, el::ul});

// Blocks opened by the general rule (body, caption, td and th have rules of their own).
constexpr Set OPENS_BLOCK =
    make_set({el::address, el::blockquote, el::center, el::dd, el::dir, el::div, el::dl,   el::dt,
              el::li,      el::listing,    el::menu,   el::ol, el::p,   el::pre, el::ul,   el::h1,
              el::h2,      el::h3,         el::h4,     el::h5, el::h6,  el::hr,  el::table});

// The bounds test lets callers pass the kind of any node, including kinds past the element codes;
// those are simply in no set.
constexpr bool in(const Set& s, uint32_t code) {
    return code < s.size() && s[code];
}
// Relies on the codes h1 to h6 being consecutive.
constexpr bool is_heading(uint32_t code) {
    return code >= el::h1 && code <= el::h6;
}
constexpr bool is_formatting(uint32_t code) {
    return in(FORMATTING, code);
}
// Elements opened and closed by the inline path, that is by plain nesting and close_inline. option
// and select nest the same way but are not formatting, so close_block does not re-open them when a
// block around them closes.
constexpr bool is_container(uint32_t code) {
    return is_formatting(code) || code == el::option || code == el::select;
}

// An index past the end of the node array gives 0 here and NONE in parent_of, so walks can ask
// about a node without testing it first.
uint32_t kind_of(const Tree& tree, NodeIndex i) {
    return i < tree.nodes.size() ? tree.nodes[i].kind_code() : 0;
}
NodeIndex parent_of(const Tree& tree, NodeIndex i) {
    return i < tree.nodes.size() ? tree.nodes[i].parent : NONE;
}

// Wraps `x` in a copy of `model`: `x` and everything under it get an ancestor of the model's kind.
NodeIndex wrap_in_copy(Builder& b, NodeIndex x, NodeIndex model) {
    // Every remembered "no such ancestor" for the model's kind may be untrue for x and its
    // descendants once the copy sits above them. Telling the walks lets refresh_absent drop those
    // answers, so wrapping for a misnested tag should go through here and not call wrap directly.
    b.walks.wrapped(b.tree.nodes[model].kind_code());
    return wrap(b.tree, x, model);
}

// Whether a block of kind `k` stays open when an element of kind `n` opens inside it.
bool stops(uint32_t n, uint32_t k) {
    switch (k) {
        case el::blockquote:
        case el::body:
        case el::caption:
        case el::center:
        case el::dir:
        case el::div:
        case el::dl:
        case el::listing:
        case el::menu:
        case el::ol:
        case el::pre:
        case el::td:
        case el::th:
        case el::ul:
            return true;
        case el::dd:
            return n != el::dd && n != el::dt;
        case el::li:
            return n != el::li;
        case el::address:
            return n == el::p;
        default:
            if (is_heading(k)) return !is_heading(n);
            return false;  // dt, p and every kind outside the lists are popped
    }
}

// The saved copy is left in place, so restoring twice in a row gives the same result;
// end_table_part does this when it restores for a cell and then calls to_table_level.
void restore_insertion(Builder& b) {
    b.insertion = b.saved_insertion;
}

// Leaves whatever part of the table is open, so that the next part can be appended directly under
// t.table. Only a caption or a cell moves the insertion point, so only those two restore it. The
// modes None and Table are left as they are.
void to_table_level(Builder& b) {
    TableState& t = b.table;
    switch (t.mode) {
        case TableMode::Caption:
            restore_insertion(b);
            t.mode = TableMode::Table;
            break;
        case TableMode::ColumnGroup:
        case TableMode::RowGroup:
            t.mode = TableMode::Table;
            t.row_group_element = 0;
            t.row_group = NONE;
            break;
        case TableMode::Row:
            t.row_group = t.row = NONE;
            t.mode = TableMode::Table;
            break;
        case TableMode::Cell:
            restore_insertion(b);
            t.row_group = t.row = t.cell = NONE;
            t.cell_element = 0;
            t.mode = TableMode::Table;
            break;
        default:
            break;
    }
}

// Supplies a tbody for rows or cells that come without a row group. Reached from the modes Table,
// Caption and ColumnGroup, since table_part turns away None and the callers handle the rest. An
// open caption has to give its insertion point back first, because the next cell overwrites the
// saved one.
void implied_row_group(Builder& b) {
    TableState& t = b.table;
    if (t.mode == TableMode::Caption) restore_insertion(b);
    if (t.mode == TableMode::ColumnGroup) t.colgroup = NONE;
    t.row_group = append_element(b.tree, t.table, el::tbody);
    ++b.tree.element_count;
    t.mode = TableMode::RowGroup;
}

// Afterwards t.row_group is a valid parent for a new tr. An open row or cell is closed but its
// group is kept, so a second tr becomes a sibling of the first.
void into_row_group(Builder& b) {
    TableState& t = b.table;
    switch (t.mode) {
        case TableMode::RowGroup:
            break;
        case TableMode::Row:
            t.mode = TableMode::RowGroup;
            t.row = NONE;
            break;
        case TableMode::Cell:
            restore_insertion(b);
            t.mode = TableMode::RowGroup;
            t.row = t.cell = NONE;
            t.cell_element = 0;
            break;
        default:
            implied_row_group(b);
            break;
    }
}

// The open cell closed: its row is where the tree goes on.
void close_cell(Builder& b) {
    TableState& t = b.table;
    restore_insertion(b);
    t.cell = NONE;
    t.cell_element = 0;
    t.mode = TableMode::Row;
}

// Afterwards t.row is a valid parent for a new cell. For a td straight after a table tag, the
// default case adds a tbody and the code below the switch adds a tr, so element_count grows by two
// before the cell itself is counted. After an open cell the same row is used again.
void into_row(Builder& b) {
    TableState& t = b.table;
    switch (t.mode) {
        case TableMode::Row:
            return;
        case TableMode::Cell:
            close_cell(b);
            return;
        case TableMode::RowGroup:
            break;
        default:
            implied_row_group(b);
            break;
    }
    t.row = append_element(b.tree, t.row_group, el::tr);
    ++b.tree.element_count;
    t.mode = TableMode::Row;
}

WalkMemory::Entry& memo_of(Builder& b, NodeIndex x) {
    return b.walks.entries.at(x);
}

// Forgets the absent kinds of which a copy was put in since they were remembered.
void refresh_absent(const WalkMemory& walks, WalkMemory::Entry& m) {
    if (m.absent_since == walks.stamp) return;
    for (size_t word = 0; word < m.absent.size(); ++word)
        for (uint32_t bits = m.absent[word]; bits != 0; bits &= bits - 1) {
            const auto bit = static_cast<uint32_t>(std::countr_zero(bits));
            if (walks.wrapped_at[word * WalkMemory::WORD_BITS + bit] > m.absent_since)
                m.absent[word] &= ~(uint32_t{1} << bit);
        }
    m.absent_since = walks.stamp;
}

// One answer of a walk up the tree: where it is remembered and the version it must carry.
struct Remembered {
    // Holds the node index plus one, so that 0 can mean nothing is remembered yet.
    uint32_t WalkMemory::Entry::*plus1;
    uint32_t WalkMemory::Entry::*version;  // null for an answer that stays right
};

// Needs no version: the elements close_inline takes out or copies are formatting elements, option
// or select, and none of them is a block or heading. The nearest block above a node therefore
// survives every such move.
constexpr Remembered BLOCK_ABOVE{&WalkMemory::Entry::block_plus1, nullptr};
// Needs a version: the nearest node that is not formatting can be an option or a select, and
// close_inline can take one of those out from above a node.
constexpr Remembered OUTER_ABOVE{&WalkMemory::Entry::outer_plus1, &WalkMemory::Entry::outer_version};

// The nearest node from `x` upward for which `found` holds (none at the top), remembered for
// every node walked through.
template <typename Found>
NodeIndex nearest_up(Builder& b, NodeIndex x, Remembered slot, Found found) {
    // With the memory off, this is a plain walk that gives the same answer.
    const bool memo = b.walks.enabled;
    const auto known = [&](const WalkMemory::Entry& m) {
        return m.*slot.plus1 != 0 && (slot.version == nullptr || m.*slot.version == b.walks.outer_version);
    };
    NodeIndex y = x;
    NodeIndex result = NONE;
    while (y != NONE) {
        // An ancestor that already knows its answer ends the walk, because everything between x
        // and that ancestor was just tested and did not match, so the answer is the same for x.
        if (const WalkMemory::Entry* m = memo ? b.walks.entries.find(y) : nullptr;
            m != nullptr && known(*m)) {
            result = m->*slot.plus1 - 1;
            break;
        }
        if (found(b.tree.nodes[y])) {
            result = y;
            break;
        }
        y = b.tree.nodes[y].parent;
    }
    // Writes the answer into the nodes passed over, from x up to but not including y: y is either
    // the result itself or already holds the answer. A walk that finds nothing is not recorded.
    if (memo && result != NONE)
        for (NodeIndex z = x; z != y; z = b.tree.nodes[z].parent) {
            WalkMemory::Entry& m = memo_of(b, z);
            m.*slot.plus1 = result + 1;
            if (slot.version != nullptr) m.*slot.version = b.walks.outer_version;
        }
    return result;
}

// The nearest node from `x` upward that is a block or a heading.
NodeIndex climb(Builder& b, NodeIndex x) {
    return nearest_up(b, x, BLOCK_ABOVE, [](const Node& n) {
        const uint32_t k = n.kind_code();
        return in(BLOCK, k) || is_heading(k);
    });
}

// True when an earlier find_open showed that a walk from x meets a table, a body or the top before
// it meets the kind. False only means unknown, and the caller must walk on.
bool known_absent(Builder& b, NodeIndex x, uint32_t code) {
    WalkMemory::Entry* m = b.walks.entries.find(x);
    if (m == nullptr) return false;
    refresh_absent(b.walks, *m);
    return ((m->absent[code / WalkMemory::WORD_BITS] >> (code % WalkMemory::WORD_BITS)) & 1) != 0;
}

// Marks every node from `from` up to and including `stop`, or up to the top when `stop` is NONE.
// The entry is refreshed before the bit is set; otherwise a later refresh would judge the new bit
// by an old stamp and could drop it.
void remember_absent(Builder& b, NodeIndex from, NodeIndex stop, uint32_t code) {
    for (NodeIndex x = from; x != NONE; x = b.tree.nodes[x].parent) {
        WalkMemory::Entry& m = memo_of(b, x);
        refresh_absent(b.walks, m);
        m.absent[code / WalkMemory::WORD_BITS] |= uint32_t{1} << (code % WalkMemory::WORD_BITS);
        if (x == stop) break;
    }
}

// The nearest node of kind `code` from `from` upward; none when a table or body (or the top) comes
// first. `below` gets the node walked through just before it.
NodeIndex find_open(Builder& b, NodeIndex from, uint32_t code, NodeIndex* below = nullptr) {
    // Kinds from REMEMBERED_KINDS up have no bit to store an absence in, so they are walked for
    // each time.
    const bool memo = b.walks.enabled && code < REMEMBERED_KINDS;
    NodeIndex d = NONE;
    NodeIndex x = from;
    NodeIndex stop = NONE;
    while (x != NONE) {
        // Asked before the node's own kind is looked at, which is sound because a node of the
        // wanted kind ends the walk as found and never gets marked as lacking it.
        if (memo && known_absent(b, x, code)) {
            stop = x;
            x = NONE;
            break;
        }
        const uint32_t k = kind_of(b.tree, x);
        // The match comes before the table and body test, so a search for one of those two kinds
        // can succeed.
        if (k == code) break;
        if (k == el::table || k == el::body) {
            stop = x;
            x = NONE;
            break;
        }
        d = x;
        x = parent_of(b.tree, x);
    }
    if (x == NONE && memo && from != NONE) remember_absent(b, from, stop, code);
    // NONE here with a node found means that `from` itself is the match; close_inline tells its
    // two cases apart by this.
    if (below != nullptr) *below = d;
    return x;
}

// Must follow any change of insertion.parent made by close_block. Unlike climb, it takes the first
// node that is not formatting, which can be an option or select as well as a block.
void set_block_from_parent(Builder& b) {
    const NodeIndex x = nearest_up(b, b.insertion.parent, OUTER_ABOVE, [](const Node& n) {
        return !(n.is_element() && is_formatting(n.element));
    });
    b.insertion.block = x;
    b.insertion.block_element = kind_of(b.tree, x);
}

// Closes a block found from `from` upward (by index, or by element code when `target` is NONE),
// re-opening the formatting elements it closes under its parent.
void close_block(Builder& b, NodeIndex from, NodeIndex target, uint32_t code) {
    NodeIndex x = from;
    if (target == NONE) {
        x = find_open(b, from, code);
    } else {
        while (x != NONE && x != target) {
            const uint32_t k = kind_of(b.tree, x);
            // A table or body between `from` and the target ends the call with the insertion point
            // as the caller left it, so an end tag inside a cell cannot close a block outside the
            // table.
            if (k == el::table || k == el::body) return;
            x = parent_of(b.tree, x);
        }
    }
    if (x == NONE) return;
    const NodeIndex found = x;
    const NodeIndex e = b.tree.nodes[found].parent;
    b.insertion.parent = e;
    if (found != from) {
        NodeIndex outer = NONE;
        // Goes from the innermost element outward. The first copy made is the deepest one and
        // becomes the insertion parent; each later copy is wrapped around the ones before it,
        // which keeps the nesting order.
        for (NodeIndex y = from;; y = b.tree.nodes[y].parent) {
            if (b.tree.nodes[y].is_element() && is_formatting(b.tree.nodes[y].element)) {
                if (outer == NONE) {
                    outer = append(b.tree, e, copy(b.tree.nodes[y]));
                    b.insertion.parent = outer;
                } else {
                    outer = wrap_in_copy(b, outer, y);
                }
                ++b.tree.element_count;
            }
            if (y == found || b.tree.nodes[y].parent == NONE) break;
        }
    }
    set_block_from_parent(b);
}

// Takes d out with its subtree intact. The parent's first_child or last_child moves only when d
// was at that end, and d's own links are cleared so that it can be linked in elsewhere. A node
// without a parent is left alone.
void unlink(Tree& tree, NodeIndex d) {
    Node& n = tree.nodes[d];
    if (n.parent == NONE) return;
    Node& p = tree.nodes[n.parent];
    if (n.previous_sibling != NONE)
        tree.nodes[n.previous_sibling].next_sibling = n.next_sibling;
    else
        p.first_child = n.next_sibling;
    if (n.next_sibling != NONE)
        tree.nodes[n.next_sibling].previous_sibling = n.previous_sibling;
    else
        p.last_child = n.previous_sibling;
    n.parent = n.previous_sibling = n.next_sibling = NONE;
}

// Closes the nearest open element of kind `code`; what stays open inside it keeps its formatting
// through copies of it.
void close_inline(Builder& b, uint32_t code) {
    const NodeIndex start = b.insertion.parent;
    NodeIndex d = NONE;
    const NodeIndex q = find_open(b, start, code, &d);
    if (q == NONE) return;
    const NodeIndex e = b.tree.nodes[q].parent;
    // The element to close is the insertion parent itself, so nothing is misnested and stepping
    // out to its parent is enough.
    if (d == NONE) {
        b.insertion.parent = e;
        return;
    }
    // Formatting elements are skipped by the remembered outer answers, so closing one changes none
    // of them. One step of the version also covers the copies of an option or select put in below,
    // as no outer walk runs before this function returns.
    if (!is_formatting(code)) ++b.walks.outer_version;  // d and everything under it lose q as an ancestor
    unlink(b.tree, d);
    if (e != NONE) link_last_child(b.tree, e, d);
    // Goes down the still open path from d to start. At each level the children before the last
    // one are finished and get wrapped whole, while the last one leads on to start and is entered
    // instead, so that the copies end up inside the open elements and not around them. At start
    // the last child is finished too and is wrapped.
    for (;;) {
        // Tables are neither wrapped nor entered. An open table is not the insertion parent, so it
        // can trail the child that leads to start and has to be stepped over to find it.
        NodeIndex m = b.tree.nodes[d].last_child;
        while (m != NONE && kind_of(b.tree, m) == el::table) m = b.tree.nodes[m].previous_sibling;
        if (m == NONE) return;
        for (NodeIndex c = b.tree.nodes[d].first_child; c != m;) {
            // Read before wrapping, because wrapping puts c under the copy and changes its sibling
            // links.
            const NodeIndex next = b.tree.nodes[c].next_sibling;
            if (kind_of(b.tree, c) != el::table) {
                wrap_in_copy(b, c, q);
                ++b.tree.element_count;
            }
            c = next;
        }
        if (d == start) {
            wrap_in_copy(b, m, q);
            ++b.tree.element_count;
            return;
        }
        d = m;
    }
}

// Used when a table tag comes inside a table but outside any cell or caption. The open table is
// forgotten, not stacked; with no cell open the insertion point never moved, so there is nothing
// to restore.
void drop_open_table(Builder& b) {
    TableState& t = b.table;
    t.mode = TableMode::None;
    t.table = t.colgroup = t.row_group = t.row = NONE;
    t.row_group_element = 0;
}

void open_block(Builder& b, uint32_t code) {
    ++b.tree.element_count;
    if (code == el::table) {
        switch (b.table.mode) {
            case TableMode::Cell:
                // The inner table's cells will overwrite saved_insertion, so the outer one is kept
                // along with the outer table's state. The insertion point itself stays in the
                // cell, which is where the new table goes.
                b.table_stack.push_back(SavedTable{b.saved_insertion, b.table});
                break;
            case TableMode::Caption:
                restore_insertion(b);
                b.table.mode = TableMode::None;
                break;
            case TableMode::None:
                break;
            default:
                drop_open_table(b);
                break;
        }
    }
    const NodeIndex old_parent = b.insertion.parent;
    NodeIndex popped = NONE;
    // Finds how far to close before anything is copied. `popped` ends as the outermost closed
    // block, so the single close_block call re-opens the formatting from all the closed blocks
    // together. For dl > dd > p > b and a new dd, p and dd are popped, b is copied under dl, and
    // the new dd opens inside that copy. The body kind stops every element, which bounds the loop.
    while (b.insertion.block != NONE && !stops(code, b.insertion.block_element)) {
        popped = b.insertion.block;
        b.insertion.parent = parent_of(b.tree, popped);
        b.insertion.block = climb(b, b.insertion.parent);
        b.insertion.block_element = kind_of(b.tree, b.insertion.block);
    }
    if (b.insertion.parent != old_parent) close_block(b, old_parent, popped, 0);
    const NodeIndex n = append_element(b.tree, b.insertion.parent, code);
    // A table does not become the insertion parent. Text between the table tag and its first cell
    // therefore goes beside the table, under the same parent.
    if (code == el::table) {
        b.table.mode = TableMode::Table;
        b.table.table = n;
    } else {
        b.insertion.parent = b.insertion.block = n;
        b.insertion.block_element = code;
    }
    b.tag_element = code;
    b.tag_node = n;
}

// Names the node that following attribute and value calls write to. A start tag that never gets
// here leaves tag_element at 0, as end_start_tag set it, and its attributes are dropped.
void feed(Builder& b, uint32_t code, NodeIndex n) {
    b.tag_element = code;
    b.tag_node = n;
}

void table_part(Builder& b, uint32_t code) {
    TableState& t = b.table;
    // Table parts outside any open table are ignored, without a node.
    if (t.mode == TableMode::None) return;
    switch (code) {
        case el::caption:
        case el::colgroup:
        case el::tbody:
        case el::tfoot:
        case el::thead: {
            to_table_level(b);
            const NodeIndex n = append_element(b.tree, t.table, code);
            ++b.tree.element_count;
            feed(b, code, n);
            if (code == el::caption) {
                // Saved only after to_table_level has restored the point of an earlier caption or
                // cell; saving sooner would record a place inside that closed part. The same order
                // holds for into_row and the save for td and th below.
                b.saved_insertion = b.insertion;
                b.insertion.parent = b.insertion.block = n;
                b.insertion.block_element = el::caption;
                t.mode = TableMode::Caption;
            } else if (code == el::colgroup) {
                t.mode = TableMode::ColumnGroup;
                t.colgroup = n;
            } else {
                t.row_group_element = code;
                t.row_group = n;
                t.mode = TableMode::RowGroup;
            }
            return;
        }
        case el::col: {
            // Stays under an open colgroup. Any other open part is closed first and the col goes
            // directly under the table.
            NodeIndex under = t.table;
            if (t.mode == TableMode::ColumnGroup)
                under = t.colgroup;
            else if (t.mode != TableMode::Table)
                to_table_level(b);
            const NodeIndex n = append_element(b.tree, under, code);
            ++b.tree.element_count;
            feed(b, code, n);
            return;
        }
        case el::tr: {
            if (t.mode != TableMode::RowGroup) into_row_group(b);
            const NodeIndex n = append_element(b.tree, t.row_group, code);
            ++b.tree.element_count;
            t.row = n;
            t.mode = TableMode::Row;
            feed(b, code, n);
            return;
        }
        default: {  // td, th
            if (t.mode != TableMode::Row) into_row(b);
            const NodeIndex n = append_element(b.tree, t.row, code);
            ++b.tree.element_count;
            b.saved_insertion = b.insertion;
            b.insertion.parent = b.insertion.block = n;
            b.insertion.block_element = code;
            t.cell_element = code;
            t.cell = n;
            t.mode = TableMode::Cell;
            feed(b, code, n);
            return;
        }
    }
}

// For elements kept under roots of their own and not at the insertion point. They are tallied in
// the count passed in, not in element_count.
NodeIndex under_root(Builder& b, NodeIndex root, uint32_t& count, uint32_t code) {
    const NodeIndex n = append_element(b.tree, root, code);
    ++count;
    feed(b, code, n);
    return n;
}

// The charset named by a content value ("text/html; charset=..."), 0 when none is found.
uint32_t content_charset(std::string_view content) {
    charset::ContentTypeState state{content, 0};
    while (auto parameter = charset::parse_content_type(state)) {
        if (!base::ascii::iequal(parameter->name, "charset")) continue;
        std::string_view v = parameter->value;
        if (!v.empty() && v.front() == '"') v.remove_prefix(1);
        if (!v.empty() && v.back() == '"') v.remove_suffix(1);
        if (v.empty()) continue;
        return charset::find_charset(v);
    }
    return 0;
}

// Asks for a second pass only when the meta has both a content value naming a charset and an
// http-equiv that is empty or Content-Type, in either order. Naming the charset already known asks
// for nothing. The request is only recorded in the flags here; start_tag acts on it when the body
// tag arrives.
void meta_charset_test(Builder& b) {
    if ((b.tree.flags & FLAG_META_MAY_ASK) == 0 || b.tag_node == NONE) return;
    bool found = false;
    bool equiv = false;
    uint32_t mib = 0;
    // Reads mib by reference, so mib must be assigned before this is called.
    auto set = [&] {
        b.tree.flags |= FLAG_SECOND_PASS;
        b.tree.charset_known = 1;
        b.tree.charset_mib = mib;
    };
    for (const Attribute& a : b.tree.nodes[b.tag_node].attributes()) {
        if (a.code == attribute::content) {
            const uint32_t m = content_charset(a.value);
            if (m == 0) continue;
            if (m == b.tree.charset_mib && b.tree.charset_known == 1) return;
            found = true;
            mib = m;
            if (equiv) return set();
        } else if (a.code == attribute::http_equiv) {
            if (!a.value.empty() && !base::ascii::iequal(a.value, "Content-Type")) return;
            if (found) return set();
            equiv = true;
        }
    }
}

}  // namespace

namespace {

// Whether the bytes past an attribute name "http-equiv", from `at`, give it a value that is plainly
// no "Content-Type" (X-UA-Compatible, Refresh): its <meta> then asks for nothing (meta_charset_test).
// Only the plain form is told, read as the lexer reads it: '=' between HTML's white space, then a
// value of printable ASCII that the reader keeps as it stands (no reference, nor a CR, LF or NUL,
// which a value drops), quoted, or unquoted up to white space or '>'. Any other form may ask.
bool names_another_header(std::string_view page, size_t at) {
    const auto skip_space = [&] {
        while (at < page.size() && base::ascii::is_html_space(page[at])) ++at;
    };
    skip_space();
    if (at >= page.size() || page[at] != '=') return false;
    ++at;
    skip_space();
    if (at >= page.size()) return false;
    const char quote = page[at] == '"' || page[at] == '\'' ? page[at] : '\0';
    if (quote != '\0') ++at;
    const size_t start = at;
    for (; at < page.size(); ++at) {
        const char c = page[at];
        if (quote != '\0' ? c == quote : base::ascii::is_html_space(c) || c == '>') break;
        if (!base::ascii::is_printable(c) || c == '&') return false;
    }
    // The page ended before the value did, so it cannot be judged and the answer falls to "may
    // ask".
    if (at >= page.size()) return false;
    const std::string_view value = page.substr(start, at - start);
    // An empty value counts as one that may ask, to agree with meta_charset_test, which accepts an
    // empty http-equiv.
    return !value.empty() && !base::ascii::iequal(value, "Content-Type");
}

}  // namespace

// A quick scan of the raw bytes that may say yes too often, as it matches the attribute name
// anywhere in the page, even in plain text. It says no only if there is no meta or every
// http-equiv plainly names another header.
bool may_ask_second_pass(std::string_view page) {
    if (!charset::first_meta_start(page)) return false;
    constexpr std::string_view kEquiv = "http-equiv";
    constexpr size_t kDash = kEquiv.find('-');
    // Searches for the dash, at offset 4 of the name, and compares the text around it. Starting at
    // offset 4 keeps dash - kDash from going below zero; a dash found at 20 compares the ten bytes
    // from 16.
    for (size_t at = kDash; at < page.size();) {
        const void* found = std::memchr(page.data() + at, '-', page.size() - at);
        if (found == nullptr) break;
        const auto dash = static_cast<size_t>(static_cast<const char*>(found) - page.data());
        if (base::ascii::iequal(page.substr(dash - kDash, kEquiv.size()), kEquiv) &&
            !names_another_header(page, dash - kDash + kEquiv.size()))
            return true;
        at = dash + 1;
    }
    return false;
}

Builder::Builder(Tree& page) : tree(page) {
    // The body is the outermost block and no anchor or option is open.
    insertion = Insertion{page.body_root, page.body_root, element::body, NONE, NONE};
}

std::expected<void, base::Refusal> start_tag(Builder& b, uint32_t code) {
    if (is_container(code)) {
        // Closed before the new node is appended, so that a second a or option follows the first
        // instead of nesting in it. The open marks are part of the insertion point and are saved
        // and restored with it. Inside a cell, an anchor opened outside may still be marked, but
        // close_inline stops at the table and leaves it open.
        if (code == el::a && b.insertion.open_anchor != NONE) close_inline(b, el::a);
        if (code == el::option && b.insertion.open_option != NONE) close_inline(b, el::option);
        const NodeIndex n = append_element(b.tree, b.insertion.parent, code);
        ++b.tree.element_count;
        feed(b, code, n);
        if (code == el::a) b.insertion.open_anchor = n;
        if (code == el::option) b.insertion.open_option = n;
        b.insertion.parent = n;
        return {};
    }
    if (in(OPENS_BLOCK, code)) {
        open_block(b, code);
        return {};
    }
    switch (code) {
        case el::br:
        case el::image:
        case el::img:
        case el::input:
            // The insertion parent does not move, so nothing can nest in these elements.
            feed(b, code, append_element(b.tree, b.insertion.parent, code));
            ++b.tree.element_count;
            return {};
        case el::body:
            // By now the metas before the body have been tested. If one asked for another charset,
            // the build is refused here, before any body content is added.
            if ((b.tree.flags & (FLAG_META_MAY_ASK | FLAG_SECOND_PASS)) ==
                (FLAG_META_MAY_ASK | FLAG_SECOND_PASS))
                return std::unexpected(base::Refusal(SECOND_PASS_ASKED));
            // Makes no node: attributes of every body tag go to the one body root.
            feed(b, code, b.tree.body_root);
            return {};
        case el::base:
            under_root(b, b.tree.base_root, b.tree.base_count, code);
            return {};
        case el::link:
            under_root(b, b.tree.link_root, b.tree.link_count, code);
            return {};
        case el::meta:
            under_root(b, b.tree.meta_root, b.tree.meta_count, code);
            return {};
        case el::map:
            b.open_map = under_root(b, b.tree.map_root, b.tree.map_count, code);
            return {};
        case el::frameset: {
            // A nested frameset goes under the open one, and end_tag walks back out through the
            // parents until it reaches the root.
            const NodeIndex under = b.open_frameset != NONE ? b.open_frameset : b.tree.frameset_root;
            b.open_frameset = under_root(b, under, b.tree.frameset_count, code);
            return {};
        }
        case el::area:
            if (b.open_map != NONE)
                feed(b, code, append_element(b.tree, b.open_map, code)), ++b.tree.element_count;
            return {};
        case el::frame:
            if (b.open_frameset != NONE)
                feed(b, code, append_element(b.tree, b.open_frameset, code)), ++b.tree.element_count;
            return {};
        case el::title:
        case el::style:
            // While one raw element is open, start tags of others are ignored, so raw_element
            // always names the one whose end tag is awaited.
            if (b.raw_element == 0) {
                const NodeIndex n = code == el::title
                                        ? under_root(b, b.tree.title_root, b.tree.title_count, code)
                                        : under_root(b, b.tree.style_root, b.tree.style_count, code);
                b.raw_element = code;
                b.raw_redirect = true;
                b.raw_target = n;
            }
            return {};
        case el::comment:
        case el::noframes:
        case el::script:
        case el::server:
            if (b.raw_element == 0) {
                b.raw_element = code;
                b.raw_redirect = true;
                // No node is made for these, so their text is passed on with NONE as its parent
                // instead of landing in the page's content.
                b.raw_target = NONE;
            }
            return {};
        case el::caption:
        case el::colgroup:
        case el::tbody:
        case el::tfoot:
        case el::thead:
        case el::col:
        case el::tr:
        case el::td:
        case el::th:
            table_part(b, code);
            return {};
        default:
            return {};
    }
}

void attribute(Builder& b, uint32_t code, std::string_view name) {
    b.attr_code = code;
    if (b.tag_element == 0 || b.tag_node >= b.tree.nodes.size()) return;
    // When text is not kept, only the attributes of meta are, because meta_charset_test reads them
    // back from the node.
    if (!b.keeps_text && b.tag_element != el::meta) return;
    const Node& n = b.tree.nodes[b.tag_node];
    if (!n.is_element()) return;
    append_attribute(b.tree, b.tag_node, code, name);
    // The attribute just appended is the last one; value uses this index to add characters to it.
    b.attr_index = static_cast<uint32_t>(n.attributes().size() - 1);
}

// Appends to the current attribute, so one value may arrive in several pieces. For "café" the
// three ASCII characters are copied a byte each, the buffer is cut to 3, and é is encoded as two
// more bytes, 5 in all. The buffer belongs to the builder and is reused between calls. A character
// that cannot be encoded returns a refusal before anything of this piece is appended.
std::expected<void, base::Refusal> value(Builder& b, std::u32string_view characters) {
    if (b.tag_element == 0 || characters.empty()) return {};
    std::string& utf8 = b.value_utf8;
    // ASCII first, a byte a character; from the first character past it, each one encoded.
    size_t ascii = 0;
    utf8.resize(characters.size());
    for (; ascii < characters.size() && characters[ascii] < 0x80; ++ascii)
        utf8[ascii] = static_cast<char>(characters[ascii]);
    utf8.resize(ascii);
    for (const char32_t c : characters.substr(ascii))
        if (!base::utf8::append_any(utf8, c))
            return std::unexpected(base::Refusal("FUN_10077cc0", "a character >= 0x200000 (forms not read)"));
    append_value(b.tree, b.tag_node, b.attr_index, utf8);
    return {};
}

void end_attribute(Builder& b) {
    b.attr_code = 0;
    b.attr_index = NONE;
}

// The order matters: the charset test needs tag_node, which is cleared just after. An hr was
// opened as a block to take its attributes and is closed here, so that no content goes into it. A
// self-closing tag then runs the ordinary end tag.
void end_start_tag(Builder& b, uint32_t code, bool self_closing) {
    if (code == el::meta && b.tag_element == el::meta) meta_charset_test(b);
    if (code == el::hr && b.tag_element == el::hr) close_block(b, b.insertion.parent, NONE, el::hr);
    b.tag_element = 0;
    b.tag_node = NONE;
    if (self_closing) end_tag(b, code);
}

namespace {

// The end tag of a table or of one of its parts: the table mode it closes, back to the enclosing one.
void end_table_part(Builder& b, uint32_t code) {
    TableState& t = b.table;
    switch (code) {
        case el::caption:
            if (t.mode == TableMode::Caption) {
                restore_insertion(b);
                t.mode = TableMode::Table;
            }
            return;
        case el::colgroup:
            if (t.mode == TableMode::ColumnGroup) {
                t.mode = TableMode::Table;
                t.row_group_element = 0;
                t.row_group = NONE;
            }
            return;
        case el::tbody:
        case el::tfoot:
        case el::thead:
            // The end tag must name the kind of group that was opened; a tfoot end tag inside a
            // thead does nothing. In the same way a td end tag does not close a th.
            if ((t.mode == TableMode::RowGroup || t.mode == TableMode::Row || t.mode == TableMode::Cell) &&
                code == t.row_group_element) {
                if (t.mode == TableMode::Cell) restore_insertion(b);
                to_table_level(b);
            }
            return;
        case el::tr:
            if (t.mode == TableMode::Row || t.mode == TableMode::Cell) {
                if (t.mode == TableMode::Cell) restore_insertion(b);
                t.mode = TableMode::RowGroup;
                t.row = t.cell = NONE;
                t.cell_element = 0;
            }
            return;
        case el::td:
        case el::th:
            if (t.mode == TableMode::Cell && code == t.cell_element) close_cell(b);
            return;
        case el::table:
            if (t.mode == TableMode::None) return;
            if (t.mode == TableMode::Cell) restore_insertion(b);
            // Brings the insertion point out of an open caption before the state that records the
            // caption is replaced below.
            to_table_level(b);
            // Back in the enclosing table's cell, whose own saved insertion point returns with it,
            // so that closing that cell still leads out of the outer table.
            if (!b.table_stack.empty()) {
                b.saved_insertion = b.table_stack.back().saved_insertion;
                b.table = b.table_stack.back().table;
                b.table_stack.pop_back();
            } else {
                b.saved_insertion.parent = b.saved_insertion.block = NONE;
                b.saved_insertion.block_element = 0;
                b.table = TableState{};
            }
            return;
        default:
            break;
    }
}

}  // namespace

void end_tag(Builder& b, uint32_t code) {
    switch (code) {
        case el::address:
        case el::blockquote:
        case el::center:
        case el::dd:
        case el::dir:
        case el::div:
        case el::dl:
        case el::dt:
        case el::h1:
        case el::h2:
        case el::h3:
        case el::h4:
        case el::h5:
        case el::h6:
        case el::li:
        case el::listing:
        case el::menu:
        case el::ol:
        case el::p:
        case el::pre:
        case el::ul:
            // Only a block of exactly this kind is closed, so an h2 end tag does not close an open
            // h1. If none is open before a table or the body, nothing changes.
            close_block(b, b.insertion.parent, NONE, code);
            return;
        case el::comment:
        case el::noframes:
        case el::script:
        case el::server:
        case el::style:
        case el::title:
            // An end tag for any other raw element is ignored and the text keeps going where it
            // went.
            if (code == b.raw_element) {
                b.raw_element = 0;
                b.raw_redirect = false;
                b.raw_target = NONE;
            }
            return;
        case el::frameset:
            if (b.open_frameset != NONE) {
                const NodeIndex p = b.tree.nodes[b.open_frameset].parent;
                b.open_frameset = p == b.tree.frameset_root ? NONE : p;
            }
            return;
        case el::map:
            b.open_map = NONE;
            return;
        case el::caption:
        case el::colgroup:
        case el::tbody:
        case el::tfoot:
        case el::thead:
        case el::tr:
        case el::td:
        case el::th:
        case el::table:
            end_table_part(b, code);
            return;
        default:
            break;
    }
    if (is_container(code)) {
        // The option has to close first. Otherwise close_inline would find it still open inside
        // the select, move it out, and wrap its contents in a copy of the select.
        if (code == el::select && b.insertion.open_option != NONE) {
            close_inline(b, el::option);
            b.insertion.open_option = NONE;
        }
        close_inline(b, code);
        if (code == el::a) b.insertion.open_anchor = NONE;
        if (code == el::option) b.insertion.open_option = NONE;
    }
}

namespace {

// Inside a raw element the text goes to raw_target, which is the title or style node, or NONE for
// the kinds without one.
NodeIndex new_text_node(Builder& b, const Payload& payload, uint32_t pool_bytes) {
    const NodeIndex parent = b.raw_redirect ? b.raw_target : b.insertion.parent;
    return append_text_node(b.tree, parent, payload, pool_bytes);
}

}  // namespace

// Runs of the same width are joined into one node; a change between byte and wide text starts a
// new one. When text is not kept, the first run still makes a node, with an empty payload but its
// size in bytes passed along, and later runs add nothing.
void add_text(Builder& b, std::string_view bytes) {
    if (b.text_node != NONE && !b.text_wide) {
        if (b.keeps_text) append_text(b.tree, b.text_node, bytes);
        return;
    }
    Payload p;
    p.kind = NodeKind::Text;
    if (b.keeps_text) p.text = bytes;
    b.text_node = new_text_node(b, p, static_cast<uint32_t>(bytes.size()));
    b.text_wide = false;
}

void add_wide_text(Builder& b, std::u32string_view characters) {
    if (b.text_node != NONE && b.text_wide) {
        if (b.keeps_text) append_text(b.tree, b.text_node, characters);
        return;
    }
    Payload p;
    p.kind = NodeKind::WideText;
    if (b.keeps_text) p.wide = characters;
    // The size is in bytes, four to a character, so three characters count as 12.
    b.text_node = new_text_node(b, p, static_cast<uint32_t>(characters.size() * sizeof(char32_t)));
    b.text_wide = true;
}

}  // namespace folvane::dom::build
