// The page walk: every element through the element step on entry and exit, every text node
// through white space, case and the code page into the document text, every id an anchor.
#include "css_engine/walk.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "css_engine/attrs.hpp"
#include "css_engine/handlers.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"
#include "link/url.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::ascii::is_html_space;

// Changes the run in place. The previous value stands for the character before the run, so that
// Capitalize works across run borders: "new york" becomes "New York" after 0x20, but "new York"
// after 0, where the run continues a word.
template <typename Unit>
void transform(std::span<Unit> run, Transform t, uint8_t previous) {
    if (t == Transform::None) return;
    uint32_t before = previous;
    for (Unit& u : run) {
        const uint32_t ch = u;
        if (t == Transform::Uppercase || (t == Transform::Capitalize && is_html_space(before)))
            u = static_cast<Unit>(base::ascii::upper(ch));
        if (t == Transform::Lowercase) u = static_cast<Unit>(base::ascii::lower(ch));
        before = ch;
    }
}

// Folds the result into a number, which flush tests for being below zero; an error value that is
// not negative would pass there as success. The block-opened flag is cleared only once the text
// has been appended.
int32_t appended(Converter& c, std::expected<void, BuildError> done) {
    if (!done) return std::to_underlying(done.error());
    c.walk.text_flags &= ~text_flag::kBlockOpened;
    return 0;
}

}  // namespace

int32_t emit_byte_run(Converter& c, std::span<uint8_t> run, uint8_t previous) {
    transform(run, c.walk.transform, previous);
    return appended(c, append_text(c.builder, run));
}

int32_t emit_wide_run(Converter& c, std::span<uint16_t> run, uint8_t previous) {
    transform(run, c.walk.transform, previous);
    return appended(c, append_wide_text(c.builder, run));
}

}  // namespace folvane::css_engine::builder

namespace folvane::css_engine::engine::text {

namespace {

using base::Refusal;
using css_engine::Converter;

const Refusal kByteRunRefused("FUN_1000ab90",
                              "a builder slot met a case whose code is not established (css/builder)");
const Refusal kWideRunRefused("FUN_10016c60",
                              "16-bit text in code page 0x3f5 (text stream slot +0x30), in a codec target "
                              "other than 3, 4, 0x8cc, or ending in a high surrogate (10016ec0 loops)");

// One kind of text: 8-bit bytes or UTF-16 units, with its run limits and its refusals.
template <typename Unit>
struct TextKind;
template <>
struct TextKind<uint8_t> {
    // A piece is what is read at a time, a run what is written at a time. Collapsing adds at most
    // one unit for each one read, so 512 bytes fill a run at most once, on the last byte of the
    // piece.
    static constexpr size_t kPiece = 512;
    static constexpr size_t kRun = 512;
    static std::vector<uint8_t>& room(Converter& c) { return c.walk.byte_run; }
    static int32_t emit(Converter& c, std::span<uint8_t> r, uint8_t p) {
        return css_engine::builder::emit_byte_run(c, r, p);
    }
    static Refusal refused() { return kByteRunRefused; }
    static Refusal tab_refused() {
        return Refusal("FUN_1000ac50", "a tab in pre with conv+0x60 = 0 (1000ade2 DIV ECX by zero)");
    }
};
template <>
struct TextKind<uint16_t> {
    // A collapsed piece of 128 units cannot fill a run of 256, so it is written once, at its end.
    // Pre text can fill it, because tabs expand.
    static constexpr size_t kPiece = 128;
    static constexpr size_t kRun = 256;
    static std::vector<uint16_t>& room(Converter& c) { return c.walk.unit_run; }
    static int32_t emit(Converter& c, std::span<uint16_t> r, uint8_t p) {
        return css_engine::builder::emit_wide_run(c, r, p);
    }
    static Refusal refused() { return kWideRunRefused; }
    static Refusal tab_refused() {
        return Refusal("FUN_1000b030", "a tab in pre with conv+0x60 = 0 (1000b1ce DIV ECX by zero)");
    }
};

template <typename Unit>
std::expected<void, Refusal> flush(Converter& c, std::vector<Unit>& run, uint8_t previous) {
    // Set before the append and also for an empty run, which pre_piece can pass.
    c.walk.text_flags |= css_engine::text_flag::kTextOnPage | css_engine::text_flag::kTextInCell;
    if (TextKind<Unit>::emit(c, run, previous) < 0) return std::unexpected(TextKind<Unit>::refused());
    run.clear();
    return {};
}

// White space collapsed: a blank after a blank, or at a block's start, is dropped.
template <typename Unit>
std::expected<void, Refusal> collapsed_piece(Converter& c, std::span<const Unit> piece,
                                             std::vector<Unit>& run) {
    css_engine::WalkState& w = c.walk;
    // Holds the state from before the run's first unit, which the case change needs, because
    // w.previous moves on while the run is being filled.
    uint8_t run_previous = w.previous;
    for (const Unit u : piece) {
        if (base::ascii::is_html_space(u)) {
            // A nonzero previous means that the last unit kept was a blank, or that leading blanks
            // are to be dropped. It outlives the text node, so "a " followed by " b" in the next
            // node still gives one blank. Any other white space is written as 0x20.
            if (w.previous != 0) continue;
            run.push_back(0x20);
            w.previous = 0x20;
        } else {
            run.push_back(u);
            w.previous = 0;
        }
        if (run.size() >= TextKind<Unit>::kRun) {
            FOLVANE_TRY(flush(c, run, run_previous));
            run_previous = w.previous;
        }
    }
    // Takes the last unit as read, even if it was a blank that has been dropped.
    if (!piece.empty()) w.last = piece.back();
    if (!run.empty()) return flush(c, run, run_previous);
    return {};
}

// Pre text: line breaks held and written by the single line-break rule, tabs to their stops.
template <typename Unit>
std::expected<void, Refusal> pre_piece(Converter& c, std::span<const Unit> piece, std::vector<Unit>& run) {
    css_engine::WalkState& w = c.walk;
    const uint8_t previous = w.previous;
    const auto rule =
        static_cast<css_engine::PreBreaks>(w.pre_options & css_engine::text_bit::kPreBreaksMask);
    constexpr size_t room = TextKind<Unit>::kRun;
    uint32_t last_read = 0;
    for (const Unit u : piece) {
        last_read = u;
        // A single break is decided only when the unit after it is known, even if that comes in a
        // later piece. Under RemoveAll, "a", 0x0A, "b" becomes "a b", while KeepIfSpaceTab keeps
        // the break before a tab, a blank or another break. Under the remaining rules the break is
        // written as it is.
        if (w.held_breaks == 1) {
            bool line_feed = true;
            if (rule == css_engine::PreBreaks::RemoveAll) line_feed = u == 0x0A;
            if (rule == css_engine::PreBreaks::KeepIfSpaceTab)
                line_feed = u == 0x09 || u == 0x0A || u == 0x20;
            run.push_back(static_cast<Unit>(line_feed ? 0x0A : 0x20));
        }
        if (u == 0x09) {
            if (w.tab_width == 0) return std::unexpected(TextKind<Unit>::tab_refused());
            // Fills up to the next tab stop: with width 8 and column 5 it adds 3 blanks, and at
            // column 8, already on a stop, a full 8.
            const uint32_t spaces = w.tab_width - w.column % w.tab_width;
            if (run.size() + spaces > room) {
                FOLVANE_TRY(flush(c, run, previous));
            }
            run.insert(run.end(), spaces, static_cast<Unit>(0x20));
            w.column += spaces;
            w.held_breaks = 0;
        } else if (u == 0x0A) {
            w.column = 0;
            w.held_breaks += 1;
            // The first break of a row is only counted. At the second, the test above writes the
            // held one and this line adds the current one, so an empty line survives under each
            // rule.
            if (w.held_breaks > 1) run.push_back(0x0A);
        } else {
            run.push_back(u);
            w.column += 1;
            w.held_breaks = 0;
        }
        // One unit can add two entries, a held break and itself. Writing out at room - 1 leaves
        // space for both on the next pass.
        if (run.size() >= room - 1) {
            FOLVANE_TRY(flush(c, run, previous));
        }
    }
    // Must be read before the flush, which clears the run. If nothing was left to write, as for a
    // lone break that is still held, previous keeps its value. Otherwise a final 0x0A is stored as
    // nonzero, so collapsed text that follows drops its leading blanks.
    const bool last_run_empty = run.empty();
    FOLVANE_TRY(flush(c, run, previous));
    if (!last_run_empty) w.previous = last_read == 0x0A ? 0x0A : 0;
    w.last = 0;
    return {};
}

template <typename Unit>
std::expected<void, Refusal> node_piece(Converter& c, std::span<const Unit> text) {
    // The run's room is the walk's, taken for the time of this text and given back after it.
    std::vector<Unit> run = std::move(TextKind<Unit>::room(c));
    run.clear();
    run.reserve(TextKind<Unit>::kRun);
    // A text of 1000 bytes is read as 512 and 488. Each piece writes out its own run, so the next
    // one starts with an empty run and only the walk's state carries over.
    for (size_t at = 0; at < text.size(); at += TextKind<Unit>::kPiece) {
        const auto piece = text.subspan(at, std::min(TextKind<Unit>::kPiece, text.size() - at));
        auto r = c.walk.pre_depth == 0 ? collapsed_piece(c, piece, run) : pre_piece(c, piece, run);
        if (!r) return r;
    }
    TextKind<Unit>::room(c) = std::move(run);
    return {};
}

std::expected<void, Refusal> anchor(Converter& c, const dom::Node& n) {
    for (const dom::Attribute& a : n.attributes()) {
        // Only the first id attribute counts: each path below it returns.
        if (a.code != dom::attribute::id) continue;
        if (a.value.size() > builder::kAttributeReadBytes)
            return std::unexpected(Refusal("FUN_1000b3b0", "an id value longer than the 0x800 bytes read"));
        std::string_view v = a.value;
        if (!v.empty() && v.front() == '#') v.remove_prefix(1);
        if (v.empty()) return {};
        const std::string cleaned = link::clean(v);
        // The cleaned name is cut to the length of the id without its leading "#", so cleaning can
        // change the name but not lengthen it.
        const auto answer = css_engine::builder::add_anchor_name(
            c.builder, std::string_view(cleaned).substr(0, std::min(cleaned.size(), v.size())));
        if (answer.status < 0) return std::unexpected(Refusal(answer.status));
        return {};
    }
    return {};
}

// Notes the element at `i` as the one the page was refused at, unless an earlier refusal was noted.
void note_refusal(Converter& c, const dom::Tree& tree, dom::NodeIndex i) {
    if (c.refused_element) return;
    const std::array<dom::NodeIndex, 8> roots{tree.title_root,    tree.meta_root,  tree.base_root,
                                              tree.link_root,     tree.style_root, tree.map_root,
                                              tree.frameset_root, tree.body_root};
    const auto preset = [&](dom::NodeIndex k) {
        return std::find(roots.begin(), roots.end(), k) != roots.end();
    };
    css_engine::RefusedElement at{tree.nodes[i].element, 0, 0, tree.pass};
    if (!preset(i)) {
        // Finds the element's place among its namesakes in node order, leaving out the preset
        // roots: the third of five gets before = 2 and count = 5. For a preset root both stay 0.
        for (dom::NodeIndex k = 0; k < tree.nodes.size(); ++k) {
            const dom::Node& n = tree.nodes[k];
            if (!n.is_element() || n.element != at.element || preset(k)) continue;
            if (k < i) ++at.before;
            ++at.count;
        }
    }
    c.refused_element = at;
}

}  // namespace

std::vector<uint16_t> utf16_of(std::u32string_view characters) {
    std::vector<uint16_t> units;
    units.reserve(characters.size());
    for (const char32_t ch : characters) {
        if (ch >= 0x10000 && ch <= 0x10FFFF) {
            // Splits the 20 bits above 0x10000 into two halves: 0x1F600 leaves 0xF600 and gives
            // 0xD83D, 0xDE00.
            const uint32_t v = static_cast<uint32_t>(ch) - 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(ch));
        }
    }
    return units;
}

// Sends bytes that belong to no tree node through the same walk state, so white space also
// collapses across the border to node text.
std::expected<void, Refusal> byte_text(Converter& c, std::span<const uint8_t> text) {
    return node_piece(c, text);
}

std::expected<void, Refusal> node_text(Converter& c, const dom::Tree& tree,
                                       const css_engine::engine::NodeStyles& styles, dom::NodeIndex root,
                                       bool anchor_mode, const css_engine::builder::PageAddress& address) {
    const std::span<const dom::Node> nodes = tree.nodes;
    if (root >= nodes.size()) return {};
    if (anchor_mode) c.walk.text_flags |= css_engine::text_flag::kLookForIds;
    // The tag handlers run after an element's format step on entry and before it on exit.
    auto tag = [&](dom::NodeIndex i, bool closing) -> std::expected<void, Refusal> {
        const dom::Node& n = nodes[i];
        if (n.element >= 114) return {};
        // The styles may cover fewer nodes than the tree has; a node without a style gets a null
        // pointer.
        const css_engine::engine::StyleBlock* block =
            i < styles.size() && styles[i].has_style()
                ? css_engine::engine::block_of(c.styles, styles[i].handle)
                : nullptr;
        return css_engine::builder::tag_handlers(
            {c, nodes, i, n.element, closing, address, block != nullptr ? &block->style : nullptr});
    };
    // The anchor comes first, so its name is added before the element's own step and handlers can
    // change the document.
    auto enter = [&](dom::NodeIndex i) -> std::expected<void, Refusal> {
        const dom::Node& n = nodes[i];
        if (anchor_mode) {
            FOLVANE_TRY(anchor(c, n));
        }
        if (n.element < 114 && css_engine::builder::has_element_step(n.element)) {
            FOLVANE_TRY(css_engine::builder::element_step(c, nodes, styles, i, false));
        }
        return tag(i, false);
    };
    // Mirrors enter in reverse order, so the handlers still run inside the format that the step
    // then closes.
    auto leave = [&](dom::NodeIndex i) -> std::expected<void, Refusal> {
        const dom::Node& n = nodes[i];
        FOLVANE_TRY(tag(i, true));
        if (n.element < 114 && css_engine::builder::has_element_step(n.element)) {
            return css_engine::builder::element_step(c, nodes, styles, i, true);
        }
        return {};
    };
    // Wraps only enter and leave; a refusal from a text node is passed on without noting an
    // element.
    const auto noted = [&](dom::NodeIndex i, std::expected<void, Refusal> r) {
        if (!r) note_refusal(c, tree, i);
        return r;
    };

    // Walks in document order without recursion, so deep nesting costs no stack. For a p holding
    // "a" and a b with "c", the order is enter p, "a", enter b, "c", leave b, leave p.
    dom::NodeIndex node = root;
    while (true) {
        const dom::Node& n = nodes[node];
        bool descended = false;
        if (n.is_element()) {
            FOLVANE_TRY(noted(node, enter(node)));
            if (n.first_child != dom::NONE && n.first_child < nodes.size()) {
                node = n.first_child;
                descended = true;
            } else if (auto r2 = noted(node, leave(node)); !r2) {
                return r2;
            }
        } else if (n.kind == dom::NodeKind::Text) {
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(n.text().data()),
                                                 n.text().size());
            FOLVANE_TRY(node_piece<uint8_t>(c, bytes));
        } else {
            // Any node that is neither an element nor of the Text kind is read as wide text.
            const std::vector<uint16_t> units = utf16_of(n.wide());
            FOLVANE_TRY(node_piece<uint16_t>(c, units));
        }
        if (descended) continue;
        // Next: the sibling, or up through the parents that end here.
        while (true) {
            // Tested before the sibling, so the walk stays inside the subtree. The root has
            // already been left by now, either as a childless element or on the way up.
            if (node == root) return {};
            const dom::Node& at = nodes[node];
            if (at.next_sibling != dom::NONE && at.next_sibling < nodes.size()) {
                node = at.next_sibling;
                break;
            }
            // Reaching a parent this way means its last child is done, so it is left here, before
            // its own sibling is looked for.
            node = at.parent;
            if (node == dom::NONE || node >= nodes.size()) return {};
            FOLVANE_TRY(noted(node, leave(node)));
        }
    }
}

}  // namespace folvane::css_engine::engine::text
