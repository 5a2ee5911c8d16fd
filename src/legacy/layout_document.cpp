// A whole legacy document laid out into the model that assembly writes.
#include <algorithm>
#include <span>
#include <tuple>
#include <utility>

#include "base/memory.hpp"
#include "format/try.hpp"
#include "legacy/layout.hpp"

namespace folvane::legacy::layout {

namespace {

bool holds_table(const std::vector<model::Block>& blocks, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (std::holds_alternative<model::TableBlock>(blocks[i].content)) return true;
    return false;
}

// Plain text of size 12 somewhere: a run with text, no style and no link in a text block that
// is not a heading.
bool holds_plain_text(const std::vector<model::Block>& blocks) {
    for (const model::Block& b : blocks) {
        const auto* t = std::get_if<model::TextBlock>(&b.content);
        if (!t || t->kind == model::BlockKind::Heading) continue;
        if (t->text_file && !t->lines.empty() && !t->lines[0].empty()) {
            // Its paragraphs write text unless there are none, or the one there is, an empty line,
            // carries anchors (for_each_text_file_line).
            const model::Run& r = t->lines[0][0];
            if (r.style == 0 && !r.link() && !r.text.empty() && !(r.text == "\n" && !r.anchors().empty()))
                return true;
            continue;
        }
        for (const model::Line& line : t->lines)
            for (const model::Run& r : line)
                if (!r.text.empty() && r.style == 0 && !r.link()) return true;
    }
    return false;
}

void put_le32(Bytes& out, uint32_t v) {
    folvane_format::put_le32(out, v);
}

std::vector<PropertyItem> property_items(const LegacyLayout& s, bool has_table) {
    std::vector<PropertyItem> items;
    {
        PropertyItem sizes{{}, 0, {}};
        for (uint16_t size : s.font_sizes) {
            Bytes e;
            folvane_format::put_be16(e, size);
            sizes.entries.push_back(e);
        }
        items.push_back(std::move(sizes));
    }
    if (!s.paragraph_formats.empty()) {
        PropertyItem item{{}, 3, {{}, {}}};
        for (const ParagraphFormat& f : s.paragraph_formats) {
            const bool set = f[1] != 0 || f[2] != 0 || f[3] != 0;
            item.entries.push_back(Bytes{static_cast<uint8_t>(set ? 0x10 : 0x00), 0x00});
            if (set) item.slots[0].push_back(Bytes(f.begin(), f.end()));
        }
        items.push_back(std::move(item));
    }
    if (has_table) items.push_back(PropertyItem{{Bytes{0x00, 0x01}}, 4, {}});
    if (!s.property_values.empty()) {
        PropertyItem item{{}, 5, {{}, {}}};
        for (uint32_t v : s.property_values) {
            Bytes e;
            put_le32(e, v);
            item.entries.push_back(e);
        }
        items.push_back(std::move(item));
    }
    if (!s.paragraph_styles.empty()) {
        PropertyItem item{{}, 6, {{}, {}, {}}};
        for (const ParagraphStyle& st : s.paragraph_styles) {
            item.entries.push_back(Bytes{static_cast<uint8_t>(st.extra_flag * 0x10 + st.alignment), st.byte5,
                                         0x00, static_cast<uint8_t>(st.format)});
            if (st.extra_flag == 1) {
                Bytes v;
                put_le32(v, st.extra_value);
                item.slots[0].push_back(v);
            }
        }
        items.push_back(std::move(item));
    }
    {
        PropertyItem item{{}, 7, {{}, {}}};
        for (const TextFormat& f : s.text_formats) {
            item.entries.push_back(Bytes{static_cast<uint8_t>(f.flags + (f.kind != 0 ? 0x10 : 0)), 0x00,
                                         static_cast<uint8_t>(f.font_size), f.link});
            if (f.kind != 0) {
                Bytes v;
                folvane_format::put_be32(v, f.property);
                item.slots[0].push_back(v);
            }
        }
        items.push_back(std::move(item));
    }
    if (has_table) {
        PropertyItem item{{}, 8, {{}, {}}};
        for (const BoxFormat& b : s.box_formats) {
            item.entries.push_back(Bytes{static_cast<uint8_t>(b.wide * 0x20 + b.flag * 0x10), b.border});
            if (b.flag == 1) {
                Bytes v;
                put_le32(v, b.a);
                item.slots[0].push_back(v);
            }
            if (b.wide == 1) {
                Bytes v;
                put_le32(v, b.b);
                item.slots[1].push_back(v);
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

void drop_content(model::Block& block) {
    if (auto* t = std::get_if<model::TextBlock>(&block.content))
        std::vector<model::Line>().swap(t->lines);
    else
        std::get<model::TableBlock>(block.content) = model::TableBlock();
}

// Room for the text that `blocks` lay out: their runs' text (no character takes more bytes in the
// document's charset than in UTF-8) and room for the breaks and list numbers that the layout adds
// to each block, line, row and cell. Reserved at once, the text is neither copied as it doubles nor
// held twice while it does; a text longer than this only grows as it would have.
size_t laid_out_bound(const std::vector<model::Block>& blocks) {
    constexpr size_t kAddedPerItem = 24;
    size_t bound = 0;
    const auto add_runs = [&](auto&& runs) {
        bound += kAddedPerItem;
        for (const model::RunView r : runs) bound += r.text().size();
    };
    std::vector<std::span<const model::Block>> pending{blocks};
    while (!pending.empty()) {
        const std::span<const model::Block> list = pending.back();
        pending.pop_back();
        for (const model::Block& b : list) {
            bound += kAddedPerItem;
            if (const auto* t = std::get_if<model::TextBlock>(&b.content)) {
                for (const model::Line& line : t->lines) add_runs(line);
                continue;
            }
            const model::TableBlock& table = std::get<model::TableBlock>(b.content);
            for (size_t r = 0; r < table.row_count(); ++r) {
                bound += kAddedPerItem;
                for (const model::Cell& cell : table.row(r)) {
                    if (cell.holds_blocks)
                        pending.push_back(table.blocks_of(cell));
                    else
                        add_runs(table.runs_of(cell));
                }
            }
        }
    }
    return bound;
}

// The counts over the document that a page adds to, as they stand.
PageBase counts_of(const LegacyLayout& state) {
    return {state.tables.table_data.size(), state.tables.instances.size(), state.tables.class0.size(),
            state.box_formats.size()};
}

// Where the page `i` starts among the document's blocks, and where the next one does: starts that go
// back or past the blocks are clamped rather than trusted.
std::pair<size_t, size_t> page_range(std::span<const size_t> starts, size_t i, size_t blocks) {
    const size_t from = std::min(starts[i], blocks);
    const size_t to = std::max(from, i + 1 < starts.size() ? std::min(starts[i + 1], blocks) : blocks);
    return {from, to};
}

// The start of a page at the text's position `p`, flagged when the page holds a table; a page that
// starts where the one before it does shares its start.
void record_page_start(std::vector<PageStart>& recorded, uint32_t p, bool table_page) {
    if (!recorded.empty() && recorded.back().position == p) {
        if (table_page) recorded.back().flag = 1;
    } else {
        recorded.push_back({p, static_cast<uint8_t>(table_page ? 1 : 0)});
    }
}

// What the layout calls once it has laid out each block of a page whose blocks the document gives
// away (`owned`): the block's content dropped. Its room goes back to the system once the blocks
// dropped add up to megabytes (a text file's block alone does): the text the layout writes then
// grows on that room rather than on top of the model it leaves. Given back block by block, the
// room of many small blocks would cost a system call for each and a page fault for each page the
// text then grows over, more than the layout itself on a long page.
std::function<void(size_t)> dropping(std::vector<model::Block>* owned, size_t from,
                                     base::memory::Dropping& dropped) {
    if (!owned) return {};
    return [owned, from, &dropped](size_t k) {
        model::Block& block = (*owned)[from + k];
        const size_t held = model::held_bytes(block);
        drop_content(block);
        dropped.dropped(held);
    };
}

// Each page laid out in turn, every page at fault noted; the pages' starts as laid out. The
// document's failure, when a value passed its field, is the first met, a page's own, or the
// document's when it was met on an earlier page.
std::expected<std::vector<PageStart>, LayoutError> lay_out_pages(LegacyLayout& state,
                                                                 const model::Document& document,
                                                                 std::vector<model::Block>* owned) {
    std::vector<PageStart> recorded;
    const std::vector<model::Block>& blocks = document.blocks;
    std::vector<size_t> starts = document.page_starts;
    if (starts.empty()) starts.push_back(0);
    // Starts that go back lay some blocks out twice: those must stay until the end.
    if (!std::is_sorted(starts.begin(), starts.end())) owned = nullptr;
    std::vector<size_t> faulty;  // the pages whose own value passed its field
    size_t held = 0;
    if (owned)
        for (const model::Block& block : document.blocks) held += model::held_bytes(block);
    base::memory::Dropping dropped(held);
    for (size_t i = 0; i < starts.size(); ++i) {
        const auto [from, to] = page_range(starts, i, blocks.size());
        const uint32_t p = state.text_length();
        record_page_start(recorded, p, holds_table(blocks, from, to));
        state.fields.begin_page(i, counts_of(state));
        // Each page's first error is its own, so that every page at fault is known; the
        // document's is the first of them.
        ErrorSlot first_error;
        std::swap(first_error, state.error);
        std::optional<TablePlace> first_table;
        std::swap(first_table, state.error_table);
        layout_blocks(state, std::span<const model::Block>(blocks).subspan(from, to - from),
                      dropping(owned, from, dropped));
        state.anchors["p" + std::to_string(i) + ":"] = p;
        if (state.error) faulty.push_back(i);
        state.fields.end_page(state.error.has_value(), counts_of(state));
        if (first_error) {
            state.error = std::move(first_error);
            state.error_table = first_table;
        }
    }
    const DocumentFields& fields = state.fields;
    if (fields.error() && (faulty.empty() || *fields.overflow_page() < faulty.front()))
        return std::unexpected(LayoutError{*fields.error(), std::nullopt, FieldScale::Document,
                                           fields.overflow_page(), std::move(faulty),
                                           fields.lasting_overflow_page()});
    if (state.error)
        return std::unexpected(LayoutError{std::move(*state.error), state.error_table, FieldScale::Page,
                                           fields.overflow_page(), std::move(faulty),
                                           fields.lasting_overflow_page()});
    return recorded;
}

// `owned`, when given, is the document's own blocks, whose content is dropped as it is laid out.
std::expected<AssemblyModel, LayoutError> layout_document(const model::Document& document,
                                                          std::vector<model::Block>* owned,
                                                          DocCharset charset) {
    const std::vector<model::Block>& blocks = document.blocks;
    LegacyLayout state(charset);
    state.text.reserve(laid_out_bound(blocks));
    const bool has_table = holds_table(blocks, 0, blocks.size());
    if (has_table || holds_plain_text(blocks)) {
        state.font_sizes.push_back(12);
        state.text_formats.push_back(TextFormat{1, 0, 0, 0, 0});
    }
    FOLVANE_TRY_ASSIGN(std::vector<PageStart> recorded, lay_out_pages(state, document, owned));

    AssemblyModel model;
    const uint32_t length = state.text_length();
    std::erase_if(recorded, [length](const PageStart& p) { return p.position >= length; });
    if (recorded.empty()) recorded.push_back({0, static_cast<uint8_t>(has_table ? 1 : 0)});
    model.page_starts = std::move(recorded);

    // Section 2: the paragraph styles in effect from each position on.
    std::sort(state.after_table.begin(), state.after_table.end());
    std::vector<RunEntry>& styles = model.run_lists[0];
    for (const ParagraphStart& ps : state.paragraph_starts) {
        if (!styles.empty() && styles.back().position == ps.position) {
            styles.back().value = ps.style;
        } else if (std::binary_search(state.after_table.begin(), state.after_table.end(), ps.position) ||
                   styles.empty() || styles.back().value != ps.style) {
            styles.push_back({ps.position, ps.style});
        }
    }
    if (styles.empty()) styles.push_back({0, 0});

    // Section 3: the text formats, one run per change.
    std::vector<RunEntry>& formats = model.run_lists[1];
    formats = std::move(state.format_runs);
    if (formats.empty()) formats.push_back({0, 1});

    // A group of a block that wrote no text covers nothing, and its start would repeat the
    // next group's: the reader needs strictly growing keys, so such groups are not written.
    std::erase_if(state.paragraph_groups, [](const GroupEntry& g) { return g.first == 0; });
    if (!state.paragraph_groups.empty()) {
        std::sort(state.paragraph_groups.begin(), state.paragraph_groups.end(),
                  [](const GroupEntry& a, const GroupEntry& b) {
                      return std::tie(a.key, a.first, a.second) < std::tie(b.key, b.first, b.second);
                  });
        model.paragraph_groups.push_back(std::move(state.paragraph_groups));
    }

    model.property_lists[0] = property_items(state, has_table);
    model.property_lists[1] = {PropertyItem{{Bytes{0x00, 0x20, 0x40, 0xA0}}, 1, {}},
                               PropertyItem{{Bytes{0x00, 0x01}}, 2, {}}};
    model.section4 = std::move(state.marks);
    for (LegacyLink& l : state.links) model.links.push_back({l.start, l.length, std::move(l.target)});
    model.anchors = std::move(state.anchors);
    if (has_table) model.legacy_tables = std::move(state.tables);
    model.text = std::move(state.text);
    return model;
}

}  // namespace

std::expected<AssemblyModel, LayoutError> layout_legacy(const model::Document& document, DocCharset charset) {
    return layout_document(document, nullptr, charset);
}

std::expected<AssemblyModel, LayoutError> layout_legacy(model::Document&& document, DocCharset charset) {
    return layout_document(document, &document.blocks, charset);
}

}  // namespace folvane::legacy::layout
