#include "legacy/reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/bytes.hpp"
#include "base/utf8.hpp"
#include "diag/diagnostic.hpp"
#include "diag/lint_pos.hpp"
#include "dom/reader.hpp"
#include "format/mib.hpp"
#include "format/pdb.hpp"
#include "html/scan.hpp"
#include "legacy/text.hpp"

namespace folvane::legacy {

namespace {

using Attributes = std::span<const std::pair<std::string, std::string>>;

// The value of the last occurrence of an attribute.
const std::string* last_attribute(Attributes attributes, std::string_view name) {
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        if (it->first == name) return &it->second;
    return nullptr;
}

// BLOCK_TAGS in byte order, for lookups.
constexpr auto kSortedBlockTags = [] {
    auto sorted = BLOCK_TAGS;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}();

// Where the entries of each first letter start in kSortedBlockTags, and where they end (at the
// next letter's start): a tag is compared with the few entries of its letter only.
constexpr auto kBlockTagsByLetter = [] {
    std::array<uint8_t, 27> starts{};
    size_t k = 0;
    for (size_t letter = 0; letter <= 26; ++letter) {
        while (k < kSortedBlockTags.size() && static_cast<size_t>(kSortedBlockTags[k][0] - 'a') < letter) ++k;
        starts[letter] = static_cast<uint8_t>(k);
    }
    return starts;
}();

// The entry of BLOCK_TAGS that is `name`, else an empty view. The reader's stacks name their
// entries with these views, which outlive every reader.
std::string_view block_tag(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return {};
    const size_t letter = static_cast<size_t>(name[0] - 'a');
    for (size_t k = kBlockTagsByLetter[letter]; k < kBlockTagsByLetter[letter + 1]; ++k)
        if (kSortedBlockTags[k] == name) return kSortedBlockTags[k];
    return {};
}

bool in_block_tags(std::string_view name) {
    return !block_tag(name).empty();
}

// The room of push_text's buffer that stays from one text to the next.
constexpr size_t kKeptPieceRoom = 64 * 1024;

// An ASCII character that is not white space.
constexpr bool is_ascii_word_byte(char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte < 0x80 && !base::utf8::is_ascii_white_space(byte);
}

bool is_heading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The elements that only set a flag of the character format, until their end tag.
struct FormatElement {
    std::string_view name;
    bool LegacyFormat::*flag;
};

constexpr auto kFormatElements = std::to_array<FormatElement>({
    {"b", &LegacyFormat::bold},
    {"strong", &LegacyFormat::bold},
    {"i", &LegacyFormat::italic},
    {"em", &LegacyFormat::italic},
    {"var", &LegacyFormat::italic},
    {"dfn", &LegacyFormat::italic},
    {"cite", &LegacyFormat::italic},
    {"u", &LegacyFormat::underline},
    {"ins", &LegacyFormat::underline},
    {"s", &LegacyFormat::strike},
    {"strike", &LegacyFormat::strike},
    {"del", &LegacyFormat::strike},
    {"tt", &LegacyFormat::monospace},
    {"code", &LegacyFormat::monospace},
    {"samp", &LegacyFormat::monospace},
    {"kbd", &LegacyFormat::monospace},
});

const FormatElement* format_element(std::string_view name) {
    for (const FormatElement& e : kFormatElements) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

uint8_t border_of(Attributes attributes) {
    const std::string* value = last_attribute(attributes, "border");
    if (!value) return 0;
    const std::optional<uint32_t> n = parse_u32(trim_white_space(*value));
    return n && *n <= 255 ? static_cast<uint8_t>(*n) : 0;
}

uint8_t cell_align_of(Attributes attributes) {
    const std::string* value = last_attribute(attributes, "align");
    if (!value) return kAlignNone;
    const std::string v = base::ascii::lowered(*value);
    if (v == "left") return kAlignLeft;
    if (v == "center") return kAlignCenter;
    if (v == "right") return kAlignRight;
    return kAlignNone;
}

// A stack of named entries that is cut at the innermost entry of a name. The count of each
// name makes a cut for a name that is not there cost nothing, so that a page of many unclosed
// elements and many stray end tags stays linear. Names are views of the reader's tables or of
// literals: they outlive the stack.
template <typename T>
class NamedStack {
  public:
    void push(std::string_view name, T value) {
        ++m_counts[name];
        m_entries.emplace_back(name, std::move(value));
    }
    // Removes the innermost entry of that name and every entry above it.
    void cut_at(std::string_view name) {
        const auto count = m_counts.find(name);
        if (count == m_counts.end() || count->second == 0) return;
        while (!m_entries.empty()) {
            const bool found = m_entries.back().first == name;
            pop();
            if (found) return;
        }
    }
    void pop() {
        --m_counts[m_entries.back().first];
        m_entries.pop_back();
    }
    bool empty() const { return m_entries.empty(); }
    const std::pair<std::string_view, T>& top() const { return m_entries.back(); }

  private:
    std::vector<std::pair<std::string_view, T>> m_entries;
    std::unordered_map<std::string_view, size_t> m_counts;
};

// The blocks in a vector of exactly their number; the deque's pieces are freed as they empty.
std::vector<Block> taken(std::deque<Block>& blocks) {
    std::vector<Block> out;
    out.reserve(blocks.size());
    while (!blocks.empty()) {
        out.push_back(std::move(blocks.front()));
        blocks.pop_front();
    }
    return out;
}

struct ListEntry {
    bool ordered = false;
    uint32_t counter = 0;
};

struct OpenTable {
    TableBlock table;
    // The row read last, once it ends, in the room its cells need: a document holds every cell of
    // its pages until it is laid out, and a row grown cell by cell holds up to twice as many.
    void end_row() {
        if (!table.rows.empty()) table.rows.back().shrink_to_fit();
    }
};

// The bytes the characters of a UTF-8 text take in a charset of one or more bytes a character, each
// in its first encoding there (`dom::charset::encode_text`). A U+FFFD there stands for a sequence that
// is no character of the charset, which counts one byte; a character without a form of one to three
// bytes is one of GB18030's four-byte sequences.
size_t multibyte_length(dom::charset::EncodingId charset, std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    constexpr size_t kFourBytes = 4;
    size_t bytes = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t ascii_end = base::utf8::ascii_run_end(text, at);
        bytes += ascii_end - at;
        at = ascii_end;
        if (at == text.size()) break;
        const std::string_view c =
            text.substr(at, std::max<size_t>(base::utf8::valid_sequence_length(text, at), 1));
        at += c.size();
        if (c == kReplacement) {
            ++bytes;
        } else {
            const std::optional<std::string> encoded = dom::charset::encode_text(charset, c);
            bytes += encoded ? encoded->size() : kFourBytes;
        }
    }
    return bytes;
}

// Whether the page checks count a page's columns in bytes, where its charset tells: in units for a
// page read as UTF-8 by its byte order mark, which the ported reader reads so, and for one read as
// UTF-16, which it refuses (the checks place nothing in it); in bytes for a page read in any other
// charset, which it reads in 8 bits or refuses, or reads as UTF-8 by a later <meta> that names it (its
// bytes that are not UTF-8 then count a unit each). None for a page read as UTF-8 without a mark.
std::optional<bool> known_in_bytes(PageColumns columns) {
    if (columns.charset == dom::charset::EncodingId::Utf8)
        return columns.marked ? std::optional<bool>(false) : std::nullopt;
    return !dom::charset::is_unicode(columns.charset);
}

// The same for a page read as UTF-8 without a mark: the ported reader reads it in 8 bits unless a
// <meta> of it asks for a second pass in UTF-8, which only its reading tells. The text read here is
// the page's bytes, or (where they were not UTF-8) their decoding, which keeps their markup.
bool reads_in_8_bits(std::string_view text) {
    return !dom::turns_to_utf8(base::bytes_of(text));
}

}  // namespace

LineCounter::LineCounter(std::string_view text, PageColumns columns)
    : m_text(text), m_lines(base::bytes_of(text)), m_columns(columns), m_in_bytes(known_in_bytes(columns)) {
    const dom::charset::Encoding& e = dom::charset::encoding(columns.charset);
    m_multibyte = e.decoded() && e.text_charset().kind == folvane_format::read::TextCharset::Kind::MultiByte;
}

diag::Position LineCounter::place_at(size_t offset) {
    offset = std::min(offset, m_text.size());
    if (offset < m_counted) {
        // Asked back: counted again from the start.
        m_lines = diag::lint_pos::LineWalk(base::bytes_of(m_text));
        m_counted = m_line_start = m_units = m_bytes = 0;
    }
    if (offset > m_counted) {
        size_t from = m_counted;
        if (const size_t start = m_lines.to(offset); start > m_line_start) {
            m_line_start = from = start;
            m_units = m_bytes = 0;
        }
        const std::string_view passed = m_text.substr(from, offset - from);
        const size_t units = base::utf8::count_utf16_units(passed);
        m_units += units;
        if (m_columns.charset == dom::charset::EncodingId::Utf8)
            m_bytes += passed.size();
        else
            m_bytes += m_multibyte ? multibyte_length(m_columns.charset, passed) : units;
        m_counted = offset;
    }
    return {m_lines.line(), static_cast<uint32_t>(std::min<uint64_t>(uint64_t{column()} + 1, UINT32_MAX))};
}

size_t LineCounter::column() {
    if (m_units == m_bytes) return m_units;  // the line so far counts alike either way
    if (!m_in_bytes) m_in_bytes = reads_in_8_bits(m_text);
    return *m_in_bytes ? m_bytes : m_units;
}

namespace {

struct OpenCell {
    LegacyWidth width;
    uint16_t colspan = 1;
    uint16_t rowspan = 1;
    bool header = false;
    uint8_t align = kAlignNone;
};

class LegacyReader final : public html::ScanHandler {
  public:
    LegacyReader(bool in_body, std::string_view text, bool note_lost, PageColumns columns)
        : m_in_body(in_body), m_lines(text, columns), m_note_lost(note_lost) {}

    void start_tag(const html::ScanStartTag& tag) override;
    void end_tag(std::string_view name) override;
    void text(std::string_view text, size_t offset) override {
        m_text_at = offset;
        push_text(text);
    }
    void style_text(std::string_view) override {}
    void push_text(std::string_view text);
    LegacyPage finish();

  private:
    void push_preformatted(std::string_view text);
    void push_flowing(std::string_view text);
    // Whether the lines of more characters that Windows-1252 cannot hold are still wanted.
    bool noting_lost() const { return m_note_lost && m_lost_lines.size() < kLostCharactersShown; }
    // The line of the byte `at` of the text being read, counting its line breaks (a line break
    // written as a reference, `&#10;`, counts too: what follows it is named a line late).
    uint32_t text_line(std::string_view text, size_t at) {
        diag::lint_pos::LineWalk breaks(base::bytes_of(text));
        breaks.to(at);
        return m_lines.line_at(m_text_at) + (breaks.line() - 1);
    }
    const LegacyFormat& format() const {
        static const LegacyFormat kPlain;
        return m_formats.empty() ? kPlain : m_formats.top().second;
    }
    std::optional<std::string_view> link() const {
        if (m_links.empty() || !m_links.back()) return std::nullopt;
        return *m_links.back();
    }
    uint8_t center_alignment() const { return m_centers.empty() ? kAlignLeft : m_centers.back(); }
    // Whenever the open block elements change: the flag follows the innermost.
    void refresh_text_block_open() {
        m_text_block_open = !m_open_blocks.empty() && is_block_tag(std::span(&m_open_blocks.top().first, 1));
    }

    void note_run(RunKind kind) {
        if (kind != RunKind::Anchor) m_runs_only_anchors = false;
        if (kind == RunKind::Break || kind == RunKind::Image) m_runs_have_content = true;
        if (kind == RunKind::Text || kind == RunKind::Image) m_runs_have_text = true;
    }
    void add_run(const RunView& run) {
        note_run(run.kind);
        m_runs.push_back(run);
    }
    void add_anchor(std::string_view name) { add_run(RunView{RunKind::Anchor, name, {}, std::nullopt, {}}); }
    void add_break() { add_run(RunView{RunKind::Break, {}, {}, link(), format()}); }
    void clear_runs() {
        m_runs.clear();
        m_runs_only_anchors = true;
        m_runs_have_content = false;
        m_runs_have_text = false;
    }
    void append_run(std::string_view text, const LegacyFormat& format, std::optional<std::string_view> link);
    void push_format(std::string_view name, bool LegacyFormat::*flag) {
        LegacyFormat f = format();
        f.*flag = true;
        m_formats.push(name, f);
    }
    void pop_format(std::string_view name) { m_formats.cut_at(name); }
    void push_block(Block block);
    void end_paragraph(bool enclosed);
    bool read_table(std::string_view name);
    void close_cell();
    void open_block(std::string_view name) {
        m_open_blocks.push(name, 0);
        refresh_text_block_open();
    }
    void cut_open_blocks(std::string_view name) {
        m_open_blocks.cut_at(name);
        refresh_text_block_open();
    }
    void block_align(Attributes attributes);
    bool table_tag(std::string_view name, const Attributes& attributes);
    void element_tag(const html::ScanStartTag& tag, const Attributes& attributes);
    void start_list(std::string_view name, const Attributes& attributes);
    void start_list_item();
    void start_heading(std::string_view name, const Attributes& attributes);

    bool m_in_body;
    LineCounter m_lines;
    size_t m_tag_offset = 0;  // of the start tag being read
    size_t m_text_at = 0;     // where the text being read starts
    bool m_note_lost = false;
    std::vector<uint32_t> m_lost_lines;               // see LegacyPage::lost_lines
    std::vector<ImagePlace> m_image_places;           // see LegacyPage::image_places
    std::unordered_set<std::string> m_image_sources;  // those of m_image_places
    bool m_in_title = false;
    std::string m_title;
    // Deques while the page is read: a vector growing by doubling would hold its old and new
    // room at once, late in a large page, beside everything read so far.
    std::deque<Block> m_blocks;
    RunList m_runs;  // the paragraph or cell being read; packed when it ends, a cell's into its table
    bool m_runs_only_anchors = true;   // every run is an Anchor (or there is none)
    bool m_runs_have_content = false;  // a Text with a character other than U+0020, a Break or an Image
    bool m_runs_have_text = false;     // a Text or an Image (until the paragraph ends)
    LegacyStyle m_pending_style = LegacyStyle::Paragraph;
    uint8_t m_pending_level = 0;
    bool m_pending_ordered = false;
    uint32_t m_pending_number = 0;
    uint32_t m_pending_list_id = 0;
    bool m_style_applies = false;
    bool m_text_block_open = false;
    uint8_t m_alignment = kAlignLeft;
    std::vector<uint8_t> m_centers;
    uint64_t m_pre_depth = 0;
    bool m_after_space = false;
    NamedStack<LegacyFormat> m_formats;
    std::vector<std::optional<std::string>> m_links;
    std::vector<ListEntry> m_lists;
    uint32_t m_list_id_counter = 0;
    NamedStack<int> m_open_blocks;
    std::optional<OpenTable> m_table;
    uint64_t m_nested_depth = 0;
    std::optional<OpenCell> m_cell;
    std::deque<Block> m_cell_blocks;
    bool m_cell_has_blocks = false;
    std::string m_piece;  // push_text's text being gathered
};

void LegacyReader::append_run(std::string_view text, const LegacyFormat& fmt,
                              std::optional<std::string_view> lnk) {
    if (text.find_first_not_of(' ') != std::string_view::npos) m_runs_have_content = true;
    note_run(RunKind::Text);
    m_runs.append_text(text, lnk, fmt);
}

void LegacyReader::push_block(Block block) {
    if (m_cell) {
        m_cell_blocks.push_back(std::move(block));
        m_cell_has_blocks = true;
    } else {
        m_blocks.push_back(std::move(block));
    }
}

void LegacyReader::end_paragraph(bool enclosed) {
    while (!m_runs.empty()) {
        const RunView last = m_runs.back();
        if (last.kind != RunKind::Text) break;
        const size_t keep = last.text.find_last_not_of(' ');
        if (keep != std::string_view::npos) {
            m_runs.cut_back_text(keep + 1);
            break;
        }
        m_runs.pop_back();
    }
    if (!m_runs_have_content) {
        if (!m_runs_only_anchors) {
            m_runs.erase_if([](const RunView& r) { return r.kind != RunKind::Anchor; });
            m_runs_only_anchors = true;
        }
        m_runs_have_text = false;
    } else {
        TextBlock block;
        block.align = m_alignment;
        block.enclosed = enclosed;
        block.style = m_pre_depth > 0   ? LegacyStyle::Preformatted
                      : m_style_applies ? m_pending_style
                                        : LegacyStyle::Loose;
        if (block.style == LegacyStyle::Heading || block.style == LegacyStyle::ListItem) {
            block.level = m_pending_level;
            block.ordered = m_pending_ordered;
            block.number = m_pending_number;
            block.list_id = m_pending_list_id;
        }
        // A block is kept to the end of the page: in the room its runs need and no more.
        block.runs = m_runs.packed();
        clear_runs();
        push_block(Block{std::move(block)});
    }
    m_after_space = false;
    m_pending_style = m_pre_depth > 0 ? LegacyStyle::Preformatted : LegacyStyle::Paragraph;
    m_alignment = center_alignment();
    m_style_applies = m_text_block_open;
}

void LegacyReader::close_cell() {
    if (!m_cell) return;
    // A cell is open only in an open table.
    TableBlock& table = m_table->table;
    LegacyCell* cell = nullptr;
    if (m_cell_has_blocks) {
        end_paragraph(true);
        cell = &table.add_blocks_cell(taken(m_cell_blocks));
    } else {
        if (!m_runs.empty())
            if (const RunView last = m_runs.back(); last.kind == RunKind::Text) {
                const size_t keep = last.text.find_last_not_of(' ');
                m_runs.cut_back_text(keep == std::string_view::npos ? 0 : keep + 1);
            }
        m_runs.erase_if([](const RunView& r) { return r.kind == RunKind::Text && r.text.empty(); });
        cell = &table.add_runs_cell(m_runs);
        clear_runs();
    }
    cell->width = m_cell->width;
    cell->colspan = m_cell->colspan;
    cell->rowspan = m_cell->rowspan;
    cell->header = m_cell->header;
    cell->align = m_cell->align;
    m_cell.reset();
    m_after_space = false;
    m_cell_has_blocks = false;
    m_formats.cut_at("th");
    m_pending_style = LegacyStyle::Paragraph;
    m_alignment = center_alignment();
}

bool LegacyReader::read_table(std::string_view name) {
    if (m_nested_depth > 0) {
        if (is_one_of(name, {"td", "th", "tr", "thead", "tbody", "tfoot"})) return true;
        if (name == "table") {
            --m_nested_depth;
            return true;
        }
        return false;
    }
    if (!m_table) return false;
    if (is_one_of(name, {"td", "th", "tr"})) {
        close_cell();
        return true;
    }
    if (name == "table") {
        close_cell();
        m_table->end_row();
        // Kept to the end of the document: in the room it needs.
        TableBlock table = std::move(m_table->table);
        m_table.reset();
        table.rows.shrink_to_fit();
        table.runs.shrink_to_fit();
        table.cell_blocks.shrink_to_fit();
        m_blocks.push_back(Block{std::move(table)});
        return true;
    }
    return is_one_of(name, {"caption", "colgroup", "thead", "tbody", "tfoot"});
}

void LegacyReader::block_align(Attributes attributes) {
    const std::string* value = last_attribute(attributes, "align");
    if (!value) return;
    const std::string v = base::ascii::lowered(*value);
    if (v == "left")
        m_alignment = kAlignLeft;
    else if (v == "center")
        m_alignment = kAlignCenter;
    else if (v == "right")
        m_alignment = kAlignRight;
}

void LegacyReader::start_tag(const html::ScanStartTag& tag) {
    const std::string_view name = tag.name;
    const Attributes attributes = tag.attributes;
    m_tag_offset = tag.offset;

    if (const std::string_view block = block_tag(name);
        !tag.self_closing && !block.empty() && block != "body" && block != "html") {
        if (!m_open_blocks.empty() && m_open_blocks.top().first == "p") m_open_blocks.pop();
        open_block(block);
    }

    // Before the tag's own handling, so that the anchor of a block or cell tag lands in the
    // paragraph or cell that the tag then ends.
    if (m_in_body)
        if (const std::string* id = last_attribute(attributes, "id"); id && !id->empty()) add_anchor(*id);

    if (table_tag(name, attributes)) return;

    if (m_cell && (is_heading(name) ||
                   is_one_of(name, {"p", "ul", "ol", "li", "dl", "pre", "div", "center", "blockquote"})))
        m_cell_has_blocks = true;
    element_tag(tag, attributes);
}

// The tags of an open table, and of the tables nested in its cells; true when the tag was taken.
bool LegacyReader::table_tag(std::string_view name, const Attributes& attributes) {
    if (m_nested_depth > 0) {
        // Tables inside a cell are flattened into the cell's text.
        if (name == "td" || name == "th" || name == "tr") {
            push_text(" ");
            return true;
        }
        if (name == "table") {
            ++m_nested_depth;
            return true;
        }
    } else if (m_table) {
        if (name == "tr") {
            close_cell();
            m_table->end_row();
            m_table->table.rows.emplace_back();
            return true;
        }
        if (name == "td" || name == "th") {
            close_cell();
            const std::string* width = last_attribute(attributes, "width");
            m_cell =
                OpenCell{width ? parse_width(*width) : LegacyWidth{}, span_attribute(attributes, "colspan"),
                         span_attribute(attributes, "rowspan"), name == "th", cell_align_of(attributes)};
            m_cell_blocks.clear();
            m_after_space = false;
            m_cell_has_blocks = false;
            if (name == "th") push_format("th", &LegacyFormat::bold);
            return true;
        }
        if (name == "table") {
            m_nested_depth = 1;
            return true;
        }
        if (is_one_of(name, {"col", "colgroup", "caption", "thead", "tbody", "tfoot"})) return true;
    } else if (name == "table") {
        end_paragraph(true);
        const std::string* width = last_attribute(attributes, "width");
        m_table.emplace();
        TableBlock& table = m_table->table;
        table.width = width ? parse_width(*width) : LegacyWidth{};
        table.border = border_of(attributes);
        const diag::Position place = m_lines.place_at(m_tag_offset);
        table.line = place.line;
        table.column = place.column;
        return true;
    }
    return false;
}

// What an element's start tag does outside the table rules: formats, links, breaks, rules,
// images, lists, headings and the other blocks.
void LegacyReader::element_tag(const html::ScanStartTag& tag, const Attributes& attributes) {
    const std::string_view name = tag.name;
    if (const FormatElement* character = format_element(name)) {
        push_format(character->name, character->flag);
    } else if (name == "a") {
        if (const std::string* n = last_attribute(attributes, "name"); n && !n->empty()) add_anchor(*n);
        if (!tag.self_closing) {
            const std::string* href = last_attribute(attributes, "href");
            m_links.push_back(href && !href->empty() ? std::optional<std::string>(*href) : std::nullopt);
        }
    } else if (name == "br") {
        add_break();
        m_after_space = true;
    } else if (name == "hr") {
        end_paragraph(true);
        push_block(Block{RuleBlock{}});
    } else if (name == "img") {
        const std::string* src = last_attribute(attributes, "src");
        const std::string* alt = last_attribute(attributes, "alt");
        if (alt && noting_lost())
            note_lost_characters(*alt, m_lines.line_at(m_tag_offset), m_lost_lines, kLostCharactersShown);
        const std::string_view source = src ? std::string_view(*src) : std::string_view();
        if (m_image_sources.emplace(source).second)
            m_image_places.push_back({std::string(source), m_lines.place_at(m_tag_offset)});
        add_run(RunView{RunKind::Image,
                        alt ? std::string_view(*alt) : std::string_view(),
                        src ? std::string_view(*src) : std::string_view(),
                        std::nullopt,
                        {}});
        m_after_space = false;
    } else if (name == "ul" || name == "ol") {
        start_list(name, attributes);
    } else if (name == "li") {
        start_list_item();
    } else if (is_heading(name)) {
        start_heading(name, attributes);
    } else if (name == "td" || name == "th") {
        // No table is open: the cells of a stray row are separated in the running text.
        if (!m_runs.empty()) push_text(" | ");
        if (name == "th") push_format("th", &LegacyFormat::bold);
    } else if (name == "pre") {
        end_paragraph(true);
        ++m_pre_depth;
        m_pending_style = LegacyStyle::Preformatted;
        push_format("pre", &LegacyFormat::monospace);
    } else if (name == "blockquote") {
        end_paragraph(true);
        m_pending_style = LegacyStyle::Quote;
    } else if (name == "center") {
        end_paragraph(true);
        m_centers.push_back(kAlignCenter);
        m_alignment = kAlignCenter;
    } else if (name == "body") {
        m_in_body = true;
    } else if (name == "head") {
        m_in_body = false;
    } else if (name == "title") {
        m_in_title = true;
    } else if (in_block_tags(name)) {
        end_paragraph(true);
        block_align(attributes);
    }
}

void LegacyReader::start_list(std::string_view name, const Attributes& attributes) {
    end_paragraph(true);
    if (m_lists.empty()) ++m_list_id_counter;
    const std::string* start_value = last_attribute(attributes, "start");
    std::optional<uint32_t> start = start_value ? parse_u32(*start_value) : std::nullopt;
    if (!start || *start == 0) start = 1;
    m_lists.push_back(ListEntry{name == "ol", *start - 1});
}

void LegacyReader::start_list_item() {
    end_paragraph(true);
    m_pending_style = LegacyStyle::ListItem;
    m_pending_level = static_cast<uint8_t>(std::min<size_t>(std::max<size_t>(m_lists.size(), 1), 255));
    if (m_lists.empty()) {
        m_pending_ordered = false;
        m_pending_number = 1;
    } else {
        ListEntry& top = m_lists.back();
        top.counter += 1;  // wraps past 2^32 - 1, as the 32-bit counter does
        m_pending_ordered = top.ordered;
        m_pending_number = top.counter;
    }
    m_pending_list_id = m_list_id_counter;
}

void LegacyReader::start_heading(std::string_view name, const Attributes& attributes) {
    end_paragraph(true);
    m_pending_style = LegacyStyle::Heading;
    m_pending_level = static_cast<uint8_t>(name[1] - '0');
    m_pending_ordered = false;
    m_pending_number = 0;
    m_pending_list_id = 0;
    push_format(block_tag(name), &LegacyFormat::bold);
    block_align(attributes);
}

void LegacyReader::end_tag(std::string_view name) {
    if (name != "body" && name != "html" && in_block_tags(name)) cut_open_blocks(name);

    if (read_table(name)) return;

    if (name == "a") {
        if (!m_links.empty()) m_links.pop_back();
    } else if (format_element(name) || name == "th") {
        pop_format(name);
    } else if (name == "ul" || name == "ol") {
        end_paragraph(true);
        if (!m_lists.empty()) m_lists.pop_back();
    } else if (name == "tr") {
        end_paragraph(true);
    } else if (name == "td") {
    } else if (is_heading(name)) {
        pop_format(name);
        end_paragraph(true);
    } else if (name == "pre") {
        end_paragraph(true);
        if (m_pre_depth > 0) --m_pre_depth;
        pop_format("pre");
        m_pending_style = LegacyStyle::Paragraph;
    } else if (name == "head") {
        m_in_body = true;
    } else if (name == "body" || name == "html") {
        end_paragraph(!m_open_blocks.empty());
    } else if (name == "title") {
        m_in_title = false;
    } else if (name == "center") {
        end_paragraph(true);
        if (!m_centers.empty()) m_centers.pop_back();
        m_alignment = center_alignment();
    } else if (in_block_tags(name)) {
        end_paragraph(true);
    }
}

void LegacyReader::push_text(std::string_view text) {
    if (m_in_title) {
        m_title += text;
        return;
    }
    if (!m_in_body || (m_table && !m_cell)) return;
    // The text is gathered in the reader's own buffer, which keeps its room from one text to the
    // next, up to a bound: a text of megabytes does not hold its room to the end of the page.
    m_piece.clear();
    if (m_pre_depth > 0)
        push_preformatted(text);
    else
        push_flowing(text);
    if (m_piece.capacity() > kKeptPieceRoom) m_piece = std::string();
}

void LegacyReader::push_preformatted(std::string_view text) {
    if (noting_lost())
        note_lost_characters(text, m_lines.line_at(m_text_at), m_lost_lines, kLostCharactersShown);
    std::string& piece = m_piece;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\t')
            piece += "    ";
        else
            piece += text[i];
    }
    size_t from = 0;
    for (bool first = true;; first = false) {
        const size_t lf = piece.find('\n', from);
        const std::string_view line =
            std::string_view(piece).substr(from, lf == std::string::npos ? std::string::npos : lf - from);
        if (!first) add_break();
        if (!line.empty()) append_run(line, format(), link());
        if (lf == std::string::npos) break;
        from = lf + 1;
    }
}

void LegacyReader::push_flowing(std::string_view text) {
    std::string& piece = m_piece;
    for (size_t i = 0; i < text.size();) {
        // ASCII characters that are no white space are taken as they stand, a run at a time.
        size_t word_end = i;
        while (word_end < text.size() && is_ascii_word_byte(text[word_end])) ++word_end;
        if (word_end > i) {
            piece.append(text.substr(i, word_end - i));
            m_after_space = false;
            i = word_end;
            continue;
        }
        // An ASCII character here is white space.
        const bool ascii = static_cast<uint8_t>(text[i]) < 0x80;
        const Char c = ascii ? Char{static_cast<uint8_t>(text[i]), 1} : char_at(text, i);
        // A no-break space is an ordinary character: it is what keeps two words together.
        if (!ascii && (c.code == 0xA0 || !is_white_space(c.code))) {
            if (noting_lost() && folvane_format::pdb::lost_in_windows_1252(c.code))
                m_lost_lines.push_back(text_line(text, i));
            piece.append(text.substr(i, c.length));
            m_after_space = false;
        } else if (!m_after_space) {
            if (!piece.empty()) {
                piece += ' ';
            } else {
                if (m_runs_have_text && m_runs.back().kind != RunKind::Break) piece += ' ';
            }
            m_after_space = true;
        }
        i += c.length;
    }
    if (!piece.empty()) append_run(piece, format(), link());
}

LegacyPage LegacyReader::finish() {
    if (m_table) {
        // An unclosed table ends with the page, nested ones and all: closing only the innermost
        // would drop the outer table's cells.
        m_nested_depth = 0;
        read_table("table");
    }
    end_paragraph(!m_open_blocks.empty());

    LegacyPage page;
    page.blocks = taken(m_blocks);
    std::string title;
    bool gap = false;
    for (size_t i = 0; i < m_title.size();) {
        const Char c = char_at(m_title, i);
        if (is_white_space(c.code)) {
            gap = true;
        } else {
            if (gap && !title.empty()) title += ' ';
            gap = false;
            title.append(m_title, i, c.length);
        }
        i += c.length;
    }
    if (!title.empty()) page.title = std::move(title);
    if (m_note_lost) page.lost_lines.push_back(std::move(m_lost_lines));
    page.image_places = std::move(m_image_places);
    return page;
}

}  // namespace

bool is_block_tag(std::span<const std::string_view> open_blocks) {
    if (open_blocks.empty()) return false;
    const std::string_view top = open_blocks.back();
    return is_heading(top) || is_one_of(top, {"p", "li", "dd", "dt", "pre", "blockquote"});
}

LegacyWidth parse_width(std::string_view value) {
    std::string_view v = trim_white_space(value);
    if (!v.empty() && v.back() == '%') {
        v.remove_suffix(1);
        const std::optional<uint32_t> n = parse_u32(trim_white_space(v));
        return n ? LegacyWidth::percent(*n) : LegacyWidth{};
    }
    while (v.ends_with("px")) v.remove_suffix(2);
    const std::optional<uint32_t> n = parse_u32(trim_white_space(v));
    return n ? LegacyWidth::pixels(*n) : LegacyWidth{};
}

uint16_t span_attribute(Attributes attributes, std::string_view name) {
    const std::string* value = last_attribute(attributes, name);
    if (!value) return 1;
    const std::optional<uint32_t> n = parse_u32(trim_white_space(*value));
    if (!n || *n == 0) return 1;
    return static_cast<uint16_t>(std::min<uint32_t>(*n, kMostCellSpan));
}

LegacyPage read_page(std::string_view text, bool note_lost, PageColumns columns) {
    // Two passes of the scanner rather than one list of items: whether the page has a body or a
    // head decides the reading from its first item, and a large page is not held twice.
    constexpr std::array<std::string_view, 2> kBodyOrHead = {"body", "head"};
    LegacyReader reader(!html::has_start_tag(text, kBodyOrHead), text, note_lost, columns);
    const uint64_t replaced = html::scan_each(text, reader);
    LegacyPage page = reader.finish();
    page.replaced = replaced;
    return page;
}

}  // namespace folvane::legacy
