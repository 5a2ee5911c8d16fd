/*
 * Turns a sequence of blocks into the document's growing text and, beside it, into lists that
 * point into that text by byte position: format runs, paragraph starts and groups, marks, links
 * and anchors. A first pass counts the paragraphs; a second sends each block to the table,
 * text-file or text-block layout, and the last two write through append_run and append_text. All
 * of them share one LegacyLayout and read positions off the current text length, so an entry has
 * to be made at the right moment around the bytes it describes. Formats and styles are interned,
 * so the order of interning decides their 1-based numbers.
 */
#include "legacy/layout.hpp"

#include "sdoc/text_encoding.hpp"

namespace folvane::legacy::layout {

using model::BlockKind;

namespace {

// Notes the text format of the bytes about to be appended: a run starts where it changes.
void set_format(LegacyLayout& state, uint32_t format) {
    // Must run before the bytes are appended, since the entry takes the current length as its
    // start. "ab" and "c" in format 1, then "d" in format 2, give the entries {0, 1} and {3, 2}.
    if (state.format_runs.empty() || state.format_runs.back().value != format)
        state.format_runs.push_back({state.text_length(), format});
}

}  // namespace

void append_text(LegacyLayout& state, std::string_view utf8, uint32_t format) {
    const Bytes encoded = encode_text(utf8, state.charset);
    // Leaving before set_format keeps a format run from starting where no byte follows.
    if (encoded.empty()) return;
    set_format(state, format);
    state.text.insert(state.text.end(), encoded.begin(), encoded.end());
}

void append_line_break(LegacyLayout& state, uint32_t format) {
    set_format(state, format);
    state.text.push_back(0x0A);
    state.line_end = true;
}

std::optional<uint32_t> append_run(LegacyLayout& state, model::RunView run, uint32_t font_size,
                                   uint8_t flags) {
    // Anchors are placed before the test for empty text, so a run without text can still carry
    // one. try_emplace keeps the first position when a name comes again.
    for (const std::string& name : run.anchors()) state.anchors.try_emplace(name, state.text_length());
    const std::string_view text = run.text();
    if (text.empty()) return std::nullopt;
    const std::optional<std::string>& link = run.link();
    uint8_t f = static_cast<uint8_t>(run.style | flags);
    if (link) f = static_cast<uint8_t>(f | 0x0A);
    const uint32_t x =
        intern(state.text_formats, TextFormat{font_size, f, static_cast<uint8_t>(link ? 1 : 0), 0, 0});
    const uint32_t start = state.text_length();
    append_text(state, text, x);
    // append_text leaves line_end alone, so it is set here; layout_text_block reads it to avoid a
    // second break after text that already ends in one.
    state.line_end = text.back() == '\n';
    const uint32_t length = state.text_length() - start;
    // Start and length count bytes in the document's charset, not in UTF-8. Runs that touch and
    // share a target become one link: 5 bytes at 10, then 3 at 15, are stored as start 10, length
    // 8.
    if (link && length > 0) {
        if (!state.links.empty() && state.links.back().target == *link &&
            state.links.back().start + state.links.back().length == start)
            state.links.back().length += length;
        else
            state.links.push_back({start, length, *link});
    }
    return x;
}

namespace {

// Also true for a block with no characters at all.
bool only_line_breaks(const model::TextBlock& block) {
    for (const model::Line& line : block.lines)
        for (const model::Run& run : line)
            for (char ch : run.text)
                if (ch != '\n') return false;
    return true;
}

bool is_table(const model::Block& b) {
    return std::holds_alternative<model::TableBlock>(b.content);
}

uint16_t font_size_of(const model::TextBlock& b) {
    static constexpr uint16_t kHeadingSizes[6] = {24, 18, 14, 12, 10, 8};
    if (b.kind == BlockKind::Heading && b.heading_level >= 1 && b.heading_level <= 6)
        return kHeadingSizes[b.heading_level - 1];
    return 12;
}

uint8_t spacing_of(const model::TextBlock& b) {
    if (b.kind != BlockKind::Heading) return 16;
    static constexpr uint8_t kHeadingSpacing[7] = {16, 16, 15, 14, 16, 17, 19};
    return b.heading_level <= 6 ? kHeadingSpacing[b.heading_level] : 16;
}

// Interns the block's formats and styles, records where its paragraph starts, writes its lines,
// and last adds the group, whose length is known only then. `counted_before` and `counted` place
// the block among the counted paragraphs: the first gets no space before it, and in a group the
// last gets none after it.
void layout_text_block(LegacyLayout& state, const model::TextBlock& block, bool after_table,
                       size_t counted_before, size_t counted) {
    const uint32_t p = state.text_length();
    const uint32_t z = intern(state.font_sizes, font_size_of(block));
    const uint8_t s = spacing_of(block);
    const bool first = counted_before == 0;
    const bool last = counted_before + 1 == counted;
    const auto align = static_cast<uint8_t>(block.alignment);

    uint32_t style = 0;
    uint32_t group_style = 0;
    bool grouped = false;
    switch (block.kind) {
        case BlockKind::Loose:
            // Style 0 means none, so a loose block gets an entry only for a nonzero alignment.
            if (align != 0) style = intern(state.paragraph_styles, ParagraphStyle{0, align, 0, 0, 0});
            break;
        case BlockKind::Paragraph:
        case BlockKind::Heading: {
            const uint8_t extra = block.kind == BlockKind::Heading && block.heading_level == 5 ? 1 : 0;
            const uint32_t format = intern(state.paragraph_formats,
                                           ParagraphFormat{0, static_cast<uint8_t>(first ? 0 : s), s, 0});
            style = intern(state.paragraph_styles, ParagraphStyle{format, align, 0, extra, 0xC0000});
            group_style = style;
            // Only the group's style drops the space after the last paragraph; the paragraph's own
            // style keeps it. With spacing 16, the last of three has 16 before and 16 after in its
            // own format, but 16 and 0 in the group's.
            if (counted >= 2 && last) {
                const uint32_t end_format = intern(
                    state.paragraph_formats, ParagraphFormat{0, static_cast<uint8_t>(first ? 0 : s), 0, 0});
                group_style =
                    intern(state.paragraph_styles, ParagraphStyle{end_format, align, 0, extra, 0xC0000});
            }
            grouped = counted >= 2;
            break;
        }
        case BlockKind::Bulleted:
        case BlockKind::Numbered: {
            auto list_style = [&] {
                const uint32_t format = intern(state.paragraph_formats, ParagraphFormat{0, 0, 0, 0x12});
                return intern(state.paragraph_styles, ParagraphStyle{format, 0, 1, 0, 0});
            };
            // The same list style is made here or after the group's style below. Only the order of
            // interning differs, and with it the index each new entry gets.
            if (after_table) style = list_style();
            if (counted >= 2) {
                const uint32_t format = intern(state.paragraph_formats,
                                               ParagraphFormat{0, static_cast<uint8_t>(first ? 0 : s),
                                                               static_cast<uint8_t>(last ? 0 : s), 0x12});
                group_style = intern(state.paragraph_styles, ParagraphStyle{format, 0, 0, 0, 0});
                grouped = true;
            }
            if (!after_table) style = list_style();
            break;
        }
    }

    state.paragraph_starts.push_back({p, style});
    if (after_table) state.after_table.push_back(p);

    const uint8_t run_flags = block.kind == BlockKind::Heading ? model::kBold : 0;
    uint32_t n = 0;
    for (const model::Line& line : block.lines) {
        ++n;
        if (block.kind == BlockKind::Bulleted) {
            const uint32_t q = state.text_length();
            // Each of the three marks covers one line feed: with q = 100 they stand at 100, 101
            // and 102, and the item's text starts at 103.
            state.marks.push_back({q, 1});
            state.marks.push_back({q + 1, 3});
            state.marks.push_back({q + 2, 2});
            for (int i = 0; i < 3; ++i) append_line_break(state, 1);
        } else if (block.kind == BlockKind::Numbered) {
            // For item 1 at position 100, "\n1." fills 100 to 102, the closing mark and its line
            // feed stand at 103, and the text starts at 104.
            state.marks.push_back({state.text_length(), 1});
            append_text(state, "\n" + std::to_string(n) + ".", 1);
            state.marks.push_back({state.text_length(), 2});
            append_line_break(state, 1);
        }
        const std::optional<uint32_t> written = append_runs(state, line, z, run_flags);
        // The break takes the format of the line's last written text, or format 1 when it wrote
        // none. An empty list item gets no further break, because its marker already left line_end
        // set.
        if (block.break_lines && !state.line_end) append_line_break(state, written.value_or(1));
    }
    if (grouped) state.paragraph_groups.push_back({p, state.text_length() - p, group_style});
}

// A text file's lines, each laid out as the paragraph of one line that it stands for; `before`
// counts them.
void layout_text_file(LegacyLayout& state, const model::TextBlock& block, bool after_table, size_t& before,
                      size_t counted) {
    if (block.lines.empty() || block.lines[0].empty()) return;
    const model::Run& whole = block.lines[0][0];
    // No character takes more bytes in the document's charset than in UTF-8: room for the whole
    // text at once, not by doubling (a single buffer doubled holds its old and new room at once).
    const size_t needed = state.text.size() + whole.text.size();
    // Asking for at least twice the old capacity keeps many text-file blocks in a row from moving
    // the buffer once per block.
    if (needed > state.text.capacity()) state.text.reserve(std::max(needed, 2 * state.text.capacity()));
    model::TextBlock paragraph;
    paragraph.kind = block.kind;
    paragraph.heading_level = block.heading_level;
    paragraph.break_lines = block.break_lines;
    paragraph.alignment = block.alignment;
    model::Run& run = paragraph.lines.emplace_back().emplace_back(std::string(), std::vector<std::string>(),
                                                                  whole.link(), whole.style);
    // Only the first line takes the anchors and can follow a table. `before` advances by one per
    // line, matching text_file_lines, so that the last line is recognized as the last.
    for_each_text_file_line(block, [&](std::string_view text, bool first) {
        run.text.assign(text);
        run.set_anchors(first ? whole.anchors() : std::vector<std::string>());
        layout_text_block(state, paragraph, after_table && first, before, counted);
        ++before;
    });
}

// "a\n\nb" counts three paragraphs, the blank line being one; "a\nb\n" counts two, as a final line
// feed opens no further line.
size_t text_file_lines(const model::TextBlock& block) {
    size_t lines = 0;
    for_each_text_file_line(block, [&](std::string_view, bool) { ++lines; });
    return lines;
}

}  // namespace

void layout_blocks(LegacyLayout& state, std::span<const model::Block> blocks,
                   const std::function<void(size_t)>& laid_out) {
    // The paragraphs that count for the spacing of the first and the last: a text file's lines
    // count one each.
    size_t counted = 0;
    // Only the first block can go uncounted, when it is loose and holds nothing but line breaks;
    // the paragraph after it is then still laid out as the first.
    auto is_counted = [&](size_t i) {
        if (i != 0) return true;
        const auto* t = std::get_if<model::TextBlock>(&blocks[0].content);
        return !(t && t->kind == BlockKind::Loose && only_line_breaks(*t));
    };
    auto text_file = [&](size_t i) {
        const auto* t = std::get_if<model::TextBlock>(&blocks[i].content);
        return t && t->text_file ? t : nullptr;
    };
    // The total is needed before any block is written, as it decides which paragraph is last and
    // whether groups are made. `laid_out` may also drop a block's content later.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (const model::TextBlock* t = text_file(i))
            counted += text_file_lines(*t);
        else if (is_counted(i))
            ++counted;

    size_t before = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool after_table = i > 0 && is_table(blocks[i - 1]);
        if (const auto* table = std::get_if<model::TableBlock>(&blocks[i].content)) {
            // An error already present came from before this table, so the table must not be named
            // as its place.
            const bool had_error = state.error.has_value();
            layout_table(state, *table);
            // A table nested in this one that met it first has named itself already.
            if (!had_error && state.error && !state.error_table)
                state.error_table = TablePlace{state.fields.page(), table->line, table->column};
            ++before;
        } else if (const model::TextBlock* t = text_file(i)) {
            layout_text_file(state, *t, after_table, before, counted);
        } else {
            const bool counts = is_counted(i);
            layout_text_block(state, std::get<model::TextBlock>(blocks[i].content), after_table, before,
                              counted);
            if (counts) ++before;
        }
        if (laid_out) laid_out(i);
    }
}

}  // namespace folvane::legacy::layout
