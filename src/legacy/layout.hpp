// The legacy layout: the legacy engine's blocks laid out into the text and lists of one
// document, then turned into the model that assembly writes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/bytes.hpp"
#include "legacy/model.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/legacy_tables.hpp"
#include "sdoc/model.hpp"
#include "sdoc/record0.hpp"

namespace folvane::legacy::layout {

// The layout writes the document model of sdoc: its names are this namespace's words.
using namespace sdoc;
using folvane_format::Bytes;

struct TextFormat {
    uint32_t font_size = 0;  // 1-based index into the font sizes
    uint8_t flags = 0;
    uint8_t link = 0;
    uint32_t kind = 0;  // 0 plain, 1 with a property value
    uint32_t property = 0;
    bool operator==(const TextFormat& o) const {
        return font_size == o.font_size && flags == o.flags && link == o.link && kind == o.kind &&
               (kind == 0 || property == o.property);
    }
};

// b1 spacing before, b2 spacing after, b3 0x12 for list paragraphs.
using ParagraphFormat = std::array<uint8_t, 4>;

struct ParagraphStyle {
    uint32_t format = 0;  // 1-based index into the paragraph formats, 0 none
    uint8_t alignment = 0;
    uint8_t byte5 = 0;
    uint8_t extra_flag = 0;
    uint32_t extra_value = 0;
    bool operator==(const ParagraphStyle& o) const {
        return format == o.format && alignment == o.alignment && byte5 == o.byte5 &&
               extra_flag == o.extra_flag && (extra_flag != 1 || extra_value == o.extra_value);
    }
};

struct BoxFormat {
    uint8_t flag = 0;
    uint32_t a = 0;
    uint8_t wide = 0;  // W
    uint32_t b = 0;
    uint8_t border = 0;
    bool operator==(const BoxFormat& o) const {
        return flag == o.flag && wide == o.wide && border == o.border && (flag == 0 || a == o.a) &&
               (wide == 0 || b == o.b);
    }
};

struct ParagraphStart {
    uint32_t position = 0;
    uint32_t style = 0;
};

struct LegacyLink {
    uint32_t start = 0;
    uint32_t length = 0;
    std::string target;
};

// Tables nested deeper than this end the document with a field error: no real page comes
// near it, and the layout walks nested tables by recursion.
inline constexpr uint32_t kMaxTableDepth = 32;

// The counts over the document that a page adds to: its table data, table instances, table entries
// and cell formats.
struct PageBase {
    uint64_t table_data = 0;
    uint64_t instances = 0;
    uint64_t class0 = 0;
    uint64_t box_formats = 0;

    PageBase& operator+=(const PageBase& o) {
        table_data += o.table_data;
        instances += o.instances;
        class0 += o.class0;
        box_formats += o.box_formats;
        return *this;
    }
    friend PageBase operator-(PageBase a, const PageBase& b) {
        a.table_data -= b.table_data;
        a.instances -= b.instances;
        a.class0 -= b.class0;
        a.box_formats -= b.box_formats;
        return a;
    }
};

// The values counted over the whole document, checked page by page against their fields: what the
// document held when the page being laid out began (a value is the page's own only past it), what
// the pages at fault added (which leaving them out takes off a later value), the first value of the
// document's scale that passed its field where the page's own share fits, and its page, and the
// first page not at fault on which such a value passed even without what the pages at fault added.
class DocumentFields {
  public:
    // The page `page` begins, the document holding `counts`.
    void begin_page(size_t page, const PageBase& counts) {
        m_page = page;
        m_base = counts;
        m_overflow_stays = false;
    }
    // The page ends, the document holding `counts`: what a page at fault added is taken off later values.
    void end_page(bool at_fault, const PageBase& counts) {
        if (at_fault)
            m_faulty += counts - m_base;
        else if (m_overflow_stays && !m_lasting_overflow_page)
            m_lasting_overflow_page = m_page;
    }
    // A value counted over the document of which the page adds `page_share`, and the pages at fault
    // at most `scale` times their share of `count`: when the page's share passes the field, the
    // page's error (`page_error`); else, when the value does, the document's.
    void check(ErrorSlot& page_error, std::string_view field, uint64_t value, uint64_t page_share,
               uint64_t PageBase::*count, unsigned bits, uint64_t scale);

    size_t page() const { return m_page; }  // the page being laid out, from 0
    const PageBase& base() const { return m_base; }
    const PageBase& faulty() const { return m_faulty; }
    const ErrorSlot& error() const { return m_error; }
    std::optional<size_t> overflow_page() const { return m_overflow_page; }
    std::optional<size_t> lasting_overflow_page() const { return m_lasting_overflow_page; }

  private:
    size_t m_page = 0;
    PageBase m_base;
    PageBase m_faulty;
    bool m_overflow_stays = false;
    ErrorSlot m_error;
    std::optional<size_t> m_overflow_page;
    std::optional<size_t> m_lasting_overflow_page;
};

// The work state of the legacy layout of one document. Interned lists are searched from their
// start and referred to by 1-based index (0: none).
struct LegacyLayout {
    explicit LegacyLayout(DocCharset c) : charset(c) {}

    DocCharset charset;
    Bytes text;
    std::vector<RunEntry> format_runs;  // the text-format index from each position on, one a change
    std::vector<ParagraphStart> paragraph_starts;
    std::vector<uint32_t> after_table;
    std::vector<GroupEntry> paragraph_groups;  // start, length, style
    std::vector<RunEntry> marks;               // position, code
    std::vector<LegacyLink> links;
    std::vector<uint16_t> font_sizes;
    std::vector<TextFormat> text_formats;
    std::vector<ParagraphFormat> paragraph_formats;
    std::vector<ParagraphStyle> paragraph_styles;
    std::vector<BoxFormat> box_formats;
    std::vector<uint32_t> property_values;
    LegacyTableLayout tables;
    // Class entries are unique in their lists, so a lookup finds the first equal one.
    std::unordered_map<std::string, uint32_t> class0_index;
    std::unordered_map<std::string, uint32_t> class1_index;
    ErrorSlot error;                        // the page's own, laid out now
    std::optional<TablePlace> error_table;  // where the error was met, when in a table
    DocumentFields fields;
    std::unordered_map<std::string, uint32_t> anchors;
    bool line_end = false;
    uint32_t table_depth = 0;

    uint32_t text_length() const { return static_cast<uint32_t>(text.size()); }
};

template <typename T>
uint32_t intern(std::vector<T>& list, const T& entry) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == entry) return static_cast<uint32_t>(i + 1);
    list.push_back(entry);
    return static_cast<uint32_t>(list.size());
}

// Appends text in the document charset, each byte with the given text format.
void append_text(LegacyLayout& state, std::string_view utf8, uint32_t format);
void append_line_break(LegacyLayout& state, uint32_t format);

// Writes a run; gives its text-format index when it has text.
std::optional<uint32_t> append_run(LegacyLayout& state, model::RunView run, uint32_t font_size,
                                   uint8_t flags);

// Writes runs, a line's or a table cell's; gives the text-format index of the last run that wrote
// text, if any did.
template <std::ranges::input_range Runs>
std::optional<uint32_t> append_runs(LegacyLayout& state, Runs&& runs, uint32_t font_size, uint8_t flags) {
    std::optional<uint32_t> last;
    for (const model::RunView run : runs)
        if (const std::optional<uint32_t> written = append_run(state, run, font_size, flags)) last = written;
    return last;
}

// Calls `paragraph(text, first)` with the text of each paragraph of a text-file block (see
// `model::TextBlock::text_file`), in order.
template <typename Paragraph>
void for_each_text_file_line(const model::TextBlock& block, Paragraph&& paragraph) {
    if (block.lines.empty() || block.lines[0].empty()) return;
    const model::Run& run = block.lines[0][0];
    const std::string_view text = run.text;
    bool first = true;
    for (size_t at = 0; at < text.size(); first = false) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        paragraph(line.empty() && !(first && !run.anchors().empty()) ? std::string_view("\n") : line, first);
        at = end + 1;
    }
}

// `laid_out`, when given, is called with the index of each block once its content is written:
// from then on only the block's kind is read.
void layout_blocks(LegacyLayout& state, std::span<const model::Block> blocks,
                   const std::function<void(size_t)>& laid_out = {});
void layout_table(LegacyLayout& state, const model::TableBlock& table);

// The whole document, or its first field error.
std::expected<AssemblyModel, LayoutError> layout_legacy(const model::Document& document, DocCharset charset);
// The same, dropping each block's content once it is laid out, so that a large document is not
// held both as blocks and as laid-out text.
std::expected<AssemblyModel, LayoutError> layout_legacy(model::Document&& document, DocCharset charset);

}  // namespace folvane::legacy::layout
