// The tree side of the tag reader: the builder's state (where new nodes go, the tables being
// built, where raw text is routed, what walks up the tree found) and what each start and end tag
// does to the tree. Consumers of a finished tree need none of this; they include dom/tree.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "dom/tree.hpp"

namespace folvane::dom::build {

// The refusal code of a body start tag read after a <meta> charset in a first pass: the page is
// read again in that charset.
inline constexpr int32_t SECOND_PASS_ASKED = static_cast<int32_t>(0x83050003u);

// The refusal of a page whose tree grows past `node_limit`: misnested formatting can make a
// tree quadratic in its page (each `</font>` copying the open formatting into every block),
// and such a page is refused as the converter refuses what it cannot allocate.
inline constexpr int32_t TREE_TOO_LARGE = static_cast<int32_t>(0x8007000Eu);

// The most nodes a page of `units` characters may make: far more than any real page's tree
// (a few nodes per tag), bounded by the page's size.
constexpr size_t node_limit(size_t units) {
    return 16 * units + (size_t{1} << 20);
}

// The five fields that say where new nodes go.
struct Insertion {
    NodeIndex parent = NONE;
    NodeIndex block = NONE;      // the nearest enclosing block (or heading)
    uint32_t block_element = 0;  // its kind code
    NodeIndex open_anchor = NONE;
    NodeIndex open_option = NONE;
};

// Where the builder stands in the table being built.
enum class TableMode : uint8_t { None, Table, Caption, ColumnGroup, RowGroup, Row, Cell };

// The state of the table being built; saved whole when a table opens inside a cell.
struct TableState {
    TableMode mode = TableMode::None;
    NodeIndex table = NONE;
    NodeIndex colgroup = NONE;
    uint32_t row_group_element = 0;
    NodeIndex row_group = NONE;
    NodeIndex row = NONE;
    uint32_t cell_element = 0;
    NodeIndex cell = NONE;
};

struct SavedTable {
    Insertion saved_insertion;
    TableState table;
};

// Element kinds a walk remembers as absent: one bit each, every element code below the bound.
inline constexpr uint32_t REMEMBERED_KINDS = 128;
static_assert(ELEMENT_COUNT < REMEMBERED_KINDS);

// What walks up the tree found, per node: the element kinds missing up to the nearest table or
// body, and the nearest block and the nearest node outside the formatting elements; so that
// unmatched end tags and blocks opened on a deep page cost no walk each.
//
// The builder only ever changes the ancestors of an existing node by putting a copy of a
// formatting element, an option or a select above it (a wrap) or by taking such an element from
// above it (closing it), so each answer is forgotten only by the changes that can alter it: a
// nearest block never; a nearest node outside the formatting elements when an option or a select
// is put in or taken out (`outer_version`); an absent kind when a copy of that kind is put in
// (`wrapped_at`). Forgetting everything on every such change made misnested pages quadratic.
struct WalkMemory {
    static constexpr uint32_t WORD_BITS = 32;
    struct Entry {
        uint32_t absent_since = 0;  // the `stamp` at which `absent` was last known right
        std::array<uint32_t, REMEMBERED_KINDS / WORD_BITS> absent{};
        uint32_t block_plus1 = 0;  // nearest block or heading from here upward, plus 1; 0 unknown
        uint32_t outer_plus1 = 0;  // nearest node that is no formatting element, plus 1; 0 unknown
        uint32_t outer_version = 0;
    };

    // The entries by node index, in pages made when a walk first remembers something on one of
    // their nodes: the table never holds more than the tree has, and is never copied as it grows.
    class Entries {
      public:
        // The entry of node `x`, made (all unknown) when it is not there yet.
        Entry& at(NodeIndex x) {
            const size_t page = x / PAGE;
            if (page >= m_pages.size()) m_pages.resize(page + 1);
            if (!m_pages[page]) m_pages[page] = std::make_unique<Entry[]>(PAGE);
            return m_pages[page][x % PAGE];
        }
        // The entry of node `x`, null when no walk has remembered anything on its page.
        Entry* find(NodeIndex x) {
            const size_t page = x / PAGE;
            return page < m_pages.size() && m_pages[page] ? &m_pages[page][x % PAGE] : nullptr;
        }

      private:
        static constexpr size_t PAGE = 4096;
        std::vector<std::unique_ptr<Entry[]>> m_pages;
    };

    uint32_t stamp = 1;                                   // counts the wraps
    std::array<uint32_t, REMEMBERED_KINDS> wrapped_at{};  // per element kind, the stamp of its last wrap
    uint32_t outer_version = 1;
    Entries entries;
    bool enabled = true;  // off only to show that remembering changes no result

    // A copy of an element of kind `kind` was put above existing nodes.
    void wrapped(uint32_t kind) {
        ++stamp;
        if (kind < wrapped_at.size()) wrapped_at[kind] = stamp;
    }
};

struct Builder {
    // Starts on a new tree (root_nodes()), inserting at its body.
    explicit Builder(Tree& tree);

    Tree& tree;

    Insertion insertion;
    Insertion saved_insertion;
    TableState table;
    std::vector<SavedTable> table_stack;

    // Where the content of title, style, script, comment, noframes and server goes: while
    // `raw_redirect` is set, text goes under `raw_target` (nowhere when it is NONE).
    uint32_t raw_element = 0;
    bool raw_redirect = false;
    NodeIndex raw_target = NONE;

    // The tag being read.
    uint32_t tag_element = 0;
    NodeIndex tag_node = NONE;
    uint32_t attr_code = 0;
    uint32_t attr_index = NONE;
    std::string value_utf8;  // a value's characters in UTF-8 on their way into the tree, room kept

    // The current text run.
    bool text_wide = false;
    NodeIndex text_node = NONE;

    NodeIndex open_map = NONE;
    NodeIndex open_frameset = NONE;

    WalkMemory walks;

    // Off for a reader that needs the tree only for where the reading stops: the nodes are made and
    // linked as always, but keep no text and no attribute value, those of a <meta> aside (its charset
    // may ask for a second pass).
    bool keeps_text = true;
};

// Called after the name of a start tag, before its attributes: makes or finds the node that
// the attributes feed (`tag_element`, `tag_node`). Fails with SECOND_PASS_ASKED when a body
// start tag follows a <meta> charset in a first pass.
std::expected<void, base::Refusal> start_tag(Builder& b, uint32_t code);

// An attribute name read in a tag whose node takes attributes.
void attribute(Builder& b, uint32_t code, std::string_view name);

// A batch of value characters; written as UTF-8.
std::expected<void, base::Refusal> value(Builder& b, std::u32string_view characters);

void end_attribute(Builder& b);

// Whether a first pass over these bytes may ask for a second: only a <meta> tag with an http-equiv
// attribute that is empty or names Content-Type asks (the <meta> charset test), and the reader takes
// an attribute's name as its bytes stand, A-Z folded, so a page that holds no "<meta", or no
// "http-equiv" in any case but with a value plainly of another header (X-UA-Compatible), asks for
// none.
bool may_ask_second_pass(std::string_view page);

// After the start tag was reported: the <meta> charset test, the closing of hr, and the end-tag
// action of a self-closing tag.
void end_start_tag(Builder& b, uint32_t code, bool self_closing);

void end_tag(Builder& b, uint32_t code);

// Text runs of the lexer: into the open run of the same width, else into a new text node under
// `raw_target` while `raw_redirect` is set and under the insertion parent otherwise.
void add_text(Builder& b, std::string_view bytes);
void add_wide_text(Builder& b, std::u32string_view characters);

}  // namespace folvane::dom::build
