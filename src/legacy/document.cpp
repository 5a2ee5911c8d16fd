#include "legacy/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "base/memory.hpp"
#include "base/paths.hpp"
#include "base/thread.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "format/clock.hpp"
#include "format/names.hpp"
#include "format/palmdoc.hpp"
#include "format/pdb.hpp"
#include "format/utf8.hpp"
#include "legacy/layout.hpp"
#include "legacy/text.hpp"
#include "legacy/walk.hpp"
#include "sdoc/assemble.hpp"

namespace folvane::legacy {

namespace ff = folvane_format;

namespace {

constexpr size_t kPalmDocHeaderSize = 16;

void append_cell_text(std::string& out, const TableBlock& table, const LegacyCell& cell) {
    if (cell.content == CellContent::Runs) {
        out += runs_text(table.runs_of(cell));
        return;
    }
    const std::vector<Block>& blocks = table.blocks_of(cell);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i) out += ' ';
        out += layout_text(blocks[i]);
    }
}

// The Palm seconds of a Palm Doc header: the run's date when it has one, so that a text built
// twice from the same pages is the same file, else the clock.
uint32_t palm_doc_date(std::optional<uint64_t> run_date) {
    return run_date ? ff::clock::palm_seconds_of_epoch(*run_date) : ff::clock::palm_seconds_now();
}

sdoc::PackedDate packed_date(const ff::clock::DocumentDate& d) {
    return uint64_t{d.year} | uint64_t{d.month} << 16 | uint64_t{d.day} << 24 | uint64_t{d.hour} << 32 |
           uint64_t{d.minute} << 40 | uint64_t{d.second} << 48;
}

uint8_t format_byte(const LegacyFormat& f) {
    return static_cast<uint8_t>((f.italic ? model::kItalic : 0) | (f.underline ? model::kUnderline : 0) |
                                (f.bold ? model::kBold : 0));
}

model::Width item_width(const LegacyWidth& w) {
    // The unit codes of the document's number values: 2 for percent, 5 for pixels.
    switch (w.kind) {
        case LegacyWidth::Kind::Percent:
            return model::Width{true, 2, w.value};
        case LegacyWidth::Kind::Pixels:
            return model::Width{true, 5, w.value};
        case LegacyWidth::Kind::None:
            break;
    }
    return model::Width{};
}

// Every Anchor name of the blocks, cells included.
void collect_names(const std::vector<Block>& blocks, std::unordered_set<std::string>& names) {
    walk_runs(blocks, collect_anchors{names});
}

// The state of one dIzev conversion.
struct Context {
    const std::unordered_set<std::string>& known;
    bool show_urls = false;
    std::vector<std::string> pending_anchors;  // waiting for the next span, across blocks
    std::vector<std::string> images;
};

// The text is copied only where it starts a span: most runs join the span before them.
void push_span(Context& c, model::Line& spans, std::string_view text, uint8_t format,
               std::optional<std::string> target) {
    if (!c.pending_anchors.empty()) {
        spans.push_back(
            model::Run{std::string(text), std::move(c.pending_anchors), std::move(target), format});
        c.pending_anchors.clear();
        return;
    }
    if (text.empty()) return;
    if (!spans.empty() && spans.back().style == format && spans.back().link() == target) {
        spans.back().text += text;
        return;
    }
    spans.push_back(model::Run{std::string(text), {}, std::move(target), format});
}

model::Line runs_to_spans(Context& c, RunRange runs) {
    model::Line spans;
    for (const RunView run : runs) {
        switch (run.kind) {
            case RunKind::Text: {
                std::optional<std::string> target = run.link ? link_target(*run.link, c.known) : std::nullopt;
                if (c.show_urls && run.link && !target && !run.link->starts_with('#')) {
                    push_span(c, spans, fmt::format("{} <{}>", run.text, *run.link), format_byte(run.format),
                              std::move(target));
                    break;
                }
                push_span(c, spans, run.text, format_byte(run.format), std::move(target));
                break;
            }
            case RunKind::Break:
                push_span(c, spans, "\n", format_byte(run.format),
                          run.link ? link_target(*run.link, c.known) : std::nullopt);
                break;
            case RunKind::Anchor:
                c.pending_anchors.emplace_back(run.text);
                break;
            case RunKind::Image:
                if (!run.text.empty()) push_span(c, spans, fmt::format("[{}]", run.text), 0, std::nullopt);
                c.images.emplace_back(run.source);
                break;
        }
    }
    return spans;
}

bool only_blanks(const model::Line& spans) {
    return std::all_of(spans.begin(), spans.end(), [](const model::Run& s) {
        return s.text.find_first_not_of(' ') == std::string::npos;
    });
}

struct Items {
    std::vector<model::Block> items;
    // The list id of the latest item made, when that item is a list.
    std::optional<uint32_t> latest_list;
};

// A text file's lines, one paragraph each, blanks and all; an empty line is a paragraph holding
// a line break, so that the text keeps its empty lines. The anchors in front of the text (a
// page's start) go to its first line. The text is taken whole into one item that the layout
// splits into its lines (`text_file`), not copied into an item per line.
void plain_text_paragraphs(Context& c, TextBlock& block, Items& out) {
    RunList& runs = block.runs;
    for (size_t i = 0; i < runs.size(); ++i) {
        const RunView run = runs[i];
        if (run.kind == RunKind::Anchor) {
            c.pending_anchors.emplace_back(run.text);
            continue;
        }
        if (run.kind != RunKind::Text || run.text.empty()) continue;
        model::TextBlock paragraphs;
        paragraphs.kind = model::BlockKind::Paragraph;
        paragraphs.text_file = true;
        // The last run (a text file's only text) is taken; the list is empty afterwards.
        std::string text = i + 1 == runs.size() ? runs.release_text(i) : std::string(run.text);
        // Not through an initializer list, which would copy the text.
        model::Line line;
        line.push_back(model::Run{std::move(text), std::exchange(c.pending_anchors, {}), std::nullopt, 0});
        paragraphs.lines.push_back(std::move(line));
        out.items.push_back(model::Block{std::move(paragraphs)});
    }
    out.latest_list.reset();
}

void blocks_to_records(Context& c, std::vector<Block>& blocks, std::span<const size_t> page_starts,
                       Items& out, std::vector<size_t>& page_entries);

// A table block as an item, each cell with its spans or the items of its blocks.
model::TableBlock table_item(Context& c, TableBlock& table) {
    model::TableBlock item;
    item.width = item_width(table.width);
    item.border = table.border;
    item.line = table.line;
    item.column = table.column;
    // The table in the room it needs: every cell is held until the layout reaches it.
    size_t cells = 0;
    for (const LegacyRow& row : table.rows) cells += row.size();
    item.reserve(table.rows.size(), cells);
    for (LegacyRow& row : table.rows) {
        item.add_row();
        for (LegacyCell& cell : row) {
            model::Cell out_cell;
            out_cell.width = item_width(cell.width);
            out_cell.colspan = cell.colspan;
            out_cell.rowspan = cell.rowspan;
            if (cell.align != kAlignNone)
                out_cell.alignment =
                    static_cast<model::Alignment>(std::min<uint8_t>(cell.align, kAlignRight));
            out_cell.header = cell.header;
            if (cell.content == CellContent::Runs) {
                item.add_cell(out_cell, runs_to_spans(c, table.runs_of(cell)));
            } else {
                Items inner;
                std::vector<size_t> no_entries;
                // Cells hold no table of their own (the reader flattens nested tables), so
                // this goes one level down at most.
                blocks_to_records(c, table.blocks_of(cell), {}, inner, no_entries);
                item.add_cell(out_cell, std::move(inner.items));
            }
        }
    }
    item.shrink_to_fit();
    return item;
}

// Turns blocks into items; `page_starts` (block indexes, not decreasing) gives each page's
// entry, the index of the first item made at or after its start.
// The blocks are consumed: each is dropped once its items are made, so that a large document is
// not held twice.
void blocks_to_records(Context& c, std::vector<Block>& blocks, std::span<const size_t> page_starts,
                       Items& out, std::vector<size_t>& page_entries) {
    size_t next_page = 0;
    size_t waiting = 0;
    auto made = [&] {
        for (; waiting > 0; --waiting) page_entries.push_back(out.items.size() - 1);
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        while (next_page < page_starts.size() && page_starts[next_page] <= i) {
            ++waiting;
            ++next_page;
        }
        Block block = std::move(blocks[i]);
        if (auto* t = std::get_if<TextBlock>(&block.content)) {
            if (t->style == LegacyStyle::PlainText) {
                // One item a text run (a text file has one): the pages that wait start at its first.
                const size_t first = out.items.size();
                plain_text_paragraphs(c, *t, out);
                if (out.items.size() > first)
                    for (; waiting > 0; --waiting) page_entries.push_back(first);
                continue;
            }
            model::Line spans = runs_to_spans(c, t->runs);
            if (spans.empty() || only_blanks(spans)) continue;
            if (t->style == LegacyStyle::ListItem) {
                // A list item joins the list just made, unless a page begins between them:
                // lists of two pages are two lists even when the pages gave them the same id.
                if (waiting == 0 && out.latest_list == t->list_id) {
                    auto& list = std::get<model::TextBlock>(out.items.back().content);
                    list.lines.push_back(std::move(spans));
                    list.break_lines = t->enclosed;
                    continue;
                }
                model::TextBlock list;
                list.kind = t->ordered ? model::BlockKind::Numbered : model::BlockKind::Bulleted;
                list.break_lines = t->enclosed;
                list.lines.push_back(std::move(spans));
                out.items.push_back(model::Block{std::move(list)});
                out.latest_list = t->list_id;
                made();
                continue;
            }
            model::TextBlock paragraph;
            switch (t->style) {
                case LegacyStyle::Heading:
                    paragraph.kind = model::BlockKind::Heading;
                    paragraph.heading_level = t->level;
                    break;
                case LegacyStyle::Loose:
                    paragraph.kind = model::BlockKind::Loose;
                    break;
                default:
                    paragraph.kind = model::BlockKind::Paragraph;
                    break;
            }
            paragraph.break_lines = t->enclosed;
            paragraph.alignment = static_cast<model::Alignment>(std::min<uint8_t>(t->align, kAlignRight));
            paragraph.lines.push_back(std::move(spans));
            out.items.push_back(model::Block{std::move(paragraph)});
            out.latest_list.reset();
            made();
        } else if (auto* table = std::get_if<TableBlock>(&block.content)) {
            out.items.push_back(model::Block{table_item(c, *table)});
            out.latest_list.reset();
            made();
        }
    }
    for (; next_page < page_starts.size(); ++next_page) ++waiting;
    for (; waiting > 0; --waiting) page_entries.push_back(out.items.size());
}

enum Marks : uint8_t { kNoMark = 0, kMarkWindows1252 = 1, kMarkUtf8 = 2 };

// Calls `f` with each character past ASCII of the items' texts, cells included, in order. ASCII
// is passed over a run at a time.
template <typename F>
void each_past_ascii(std::span<const model::Block> items, F& f) {
    auto line = [&](auto&& spans) {
        for (const model::RunView s : spans) {
            const std::string_view text = s.text();
            for (size_t i = ff::utf8::ascii_run_end(text, 0); i < text.size();
                 i = ff::utf8::ascii_run_end(text, i)) {
                const Char ch = char_at(text, i);
                i += ch.length;
                f(ch.code);
            }
        }
    };
    for (const model::Block& b : items) {
        if (const auto* t = std::get_if<model::TextBlock>(&b.content)) {
            for (const model::Line& l : t->lines) line(l);
        } else {
            const model::TableBlock& table = std::get<model::TableBlock>(b.content);
            for (size_t r = 0; r < table.row_count(); ++r)
                for (const model::Cell& cell : table.row(r)) {
                    line(table.runs_of(cell));
                    each_past_ascii(table.blocks_of(cell), f);
                }
        }
    }
}

void mark_charset(const std::vector<model::Block>& items, uint8_t& marks) {
    // Only characters that Latin-1 cannot hold mark; U+FFFD, which stands for what the reading found
    // no character for, reads no better in UTF-8 than as the "?" an 8-bit charset writes.
    auto mark = [&](char32_t c) {
        if (c == ff::utf8::REPLACEMENT || ff::names::byte_in(DocCharset::Latin1, c)) return;
        marks |= ff::names::byte_in(DocCharset::Windows1252, c) ? kMarkWindows1252 : kMarkUtf8;
    };
    each_past_ascii(items, mark);
}

// The characters of a dIzev document in the charset the run forced (Latin-1 or Windows-1252) that
// the charset cannot hold, which its encoding writes as "?": how many, and the first few. U+FFFD is
// none of them: "?" is how an 8-bit charset writes it, and its reading counted it.
LostCharacters forced_charset_lost(const std::vector<model::Block>& items, DocCharset charset) {
    LostCharacters lost{LostCharacters::Kind::ForcedCharset, charset, 0, {}};
    auto note = [&](char32_t c) {
        if (c == ff::utf8::REPLACEMENT || ff::names::byte_in(charset, c)) return;
        if (lost.count++ < kLostCharactersShown)
            lost.first.push_back(LostCharacter{c, std::nullopt, std::nullopt});
    };
    each_past_ascii(items, note);
    return lost;
}

// The characters of a Palm Doc text that Windows-1252 cannot hold, which its mapping writes as "?":
// how many, and the first few with their page and line (in the page's text as written, which is the
// file's own line for a text file). The first `ascii_end` bytes are ASCII. `replaced` counts every
// character the mapping writes as another: those and the ones it spells out ("<=" for U+2264) or
// drops (a zero-width character). U+FFFD, written "?" as an 8-bit charset writes it, is none of them:
// its reading counted it.
LostCharacters palm_doc_lost(std::string_view text, size_t ascii_end, std::span<const size_t> page_offsets,
                             std::span<const std::string> page_names,
                             std::span<const std::vector<uint32_t>> lost_lines, uint64_t& replaced) {
    LostCharacters lost{LostCharacters::Kind::PalmDocText, DocCharset::Windows1252, 0, {}};
    replaced = 0;
    std::vector<size_t> offsets;  // of each character shown
    for (size_t at = ff::utf8::ascii_run_end(text, ascii_end); at < text.size();
         at = ff::utf8::ascii_run_end(text, at)) {
        size_t length = 0;
        const char32_t c = ff::utf8::next(text, at, length);
        at += length;
        if (c == ff::utf8::REPLACEMENT) continue;
        if (ff::pdb::lost_in_windows_1252(c)) {
            if (lost.first.size() < kLostCharactersShown) {
                lost.first.push_back(LostCharacter{c, std::nullopt, std::nullopt});
                offsets.push_back(at - length);
            }
            ++lost.count;
        }
        if (!ff::pdb::windows_1252_byte(c)) ++replaced;
    }

    // The characters shown are the first lost of their pages, whose reading noted where each stands
    // in the page: the k-th lost of a page is on its k-th noted line.
    size_t page = 0;
    size_t of_page = 0;  // the characters shown before this one on its page
    for (size_t k = 0; k < lost.first.size(); ++k) {
        while (page + 1 < page_offsets.size() && page_offsets[page + 1] <= offsets[k]) {
            ++page;
            of_page = 0;
        }
        LostCharacter& shown = lost.first[k];
        if (page < page_names.size()) shown.page = page_names[page];
        if (page < lost_lines.size() && of_page < lost_lines[page].size())
            shown.line = lost_lines[page][of_page];
        ++of_page;
    }
    return lost;
}

std::expected<LegacyOutcome, diag::Message> build_palm_doc(LegacyPage document, std::string_view title,
                                                           size_t page_count,
                                                           std::optional<uint64_t> run_date) {
    LegacyOutcome outcome;
    outcome.title = std::string(title);
    outcome.charset = std::string(charset_name(DocCharset::Windows1252));
    outcome.pages = page_count;
    outcome.blocks = document.blocks.size();

    ff::PdbFile file;
    file.title = std::string(title);
    std::string text;
    std::vector<size_t> page_offsets{0};
    // A single text file is its own Palm Doc text: taken, not copied.
    const auto* only =
        document.blocks.size() == 1 ? std::get_if<TextBlock>(&document.blocks[0].content) : nullptr;
    if (only && only->style == LegacyStyle::PlainText &&
        std::count_if(only->runs.begin(), only->runs.end(),
                      [](const RunView& r) { return r.kind == RunKind::Text; }) == 1) {
        RunList& runs = std::get<TextBlock>(document.blocks[0].content).runs;
        for (size_t i = 0; i < runs.size(); ++i)
            if (runs[i].kind == RunKind::Text) {
                text = runs.release_text(i);
                break;
            }
    } else {
        text = palm_doc_text(document, page_offsets);
    }
    // Most texts are ASCII from end to end, which Windows-1252 holds as it is: the bytes are read
    // once to find where ASCII ends, and neither the lost characters nor the mapping read them again.
    const size_t ascii_end = ff::utf8::ascii_run_end(text, 0);
    LostCharacters lost = palm_doc_lost(text, ascii_end, page_offsets, document.page_names,
                                        document.lost_lines, outcome.characters_replaced);
    if (lost.count != 0) outcome.lost_characters = std::move(lost);
    outcome.characters_replaced += document.replaced;
    document = LegacyPage{};  // laid out: the blocks are not needed any more
    base::memory::release_free_memory_after(text.size());
    // The records stay in the text's buffer, which the database keeps until it is written.
    auto records = std::make_shared<const PalmDocRecords>(palm_doc_records(std::move(text), ascii_end));
    const std::vector<ff::ByteView> views = records->views();
    file.type = ff::pdb::TEXT_TYPE;
    file.creator = ff::pdb::TEXT_CREATOR;
    file.fixed_dates = false;
    outcome.records = views.size();
    base::TimingSpan serialize(base::Phase::Serialize);
    if (auto gathered = ff::pdb::gather(file, views, palm_doc_date(run_date))) {
        outcome.bytes = std::move(*gathered);
        outcome.bytes.keeper = std::move(records);
    } else {
        outcome.write_error = gathered.error();
    }
    return outcome;
}

// The stop of a layout's field error: its pages as paths.
FieldStop stop_of(const sdoc::LayoutError& error, const BuildOptions& options) {
    const auto path_of = [&](std::optional<size_t> k) -> std::optional<std::string> {
        if (!k || *k >= options.page_paths.size()) return std::nullopt;
        return options.page_paths[*k];
    };
    FieldStop stop;
    stop.scale = error.scale;
    stop.overflow = error.overflow;
    if (error.table) {
        stop.page = path_of(error.table->page);
        if (stop.page && error.table->line != 0)
            stop.table = diag::Position{error.table->line, error.table->column};
    }
    stop.overflow_page = path_of(error.overflow_page);
    for (const size_t k : error.faulty_pages)
        if (k < options.page_paths.size()) stop.faulty_pages.push_back(options.page_paths[k]);
    stop.lasting_overflow_page = path_of(error.lasting_overflow_page);
    return stop;
}

std::expected<LegacyOutcome, Failure> build_dizev(LegacyPage document, std::string_view title,
                                                  size_t page_count,
                                                  std::span<const ExternalDocument> externals,
                                                  const BuildOptions& options) {
    // Each stage's input is dropped once the next stage holds the text, so that a large page is
    // held in few copies at a time.
    const size_t block_count = document.blocks.size();
    const uint64_t read_replaced = document.replaced;
    std::vector<std::string> page_names = std::move(document.page_names);
    ItemModel m = item_model(std::move(document), options.show_urls);
    document = LegacyPage{};
    if (m.document.blocks.empty()) {
        NoText none;
        if (!options.page_paths.empty()) none.start_page = options.page_paths.front();
        return std::unexpected(none);
    }
    const DocCharset charset = options.charset ? *options.charset : choose_charset(m.document);
    std::optional<LostCharacters> lost;
    if (charset != DocCharset::Utf8 && options.charset) {
        lost = forced_charset_lost(m.document.blocks, charset);
        if (lost->count == 0) lost.reset();
    }
    const uint64_t replaced = (lost ? lost->count : 0) + read_replaced;

    auto laid_out = layout::layout_legacy(std::move(m.document), charset);
    if (!laid_out) return std::unexpected(stop_of(laid_out.error(), options));
    m.document = {};

    sdoc::AssemblyOptions assembly;
    for (const ExternalDocument& e : externals) assembly.external_documents.push_back(e.path);
    assembly.page_names = std::move(page_names);
    assembly.build_name_chunks = options.export_names;
    assembly.charset = charset;
    assembly.engine = sdoc::Engine::Legacy;
    assembly.messages_record = options.messages_record;
    auto assembled = [&] {
        base::TimingSpan span(base::Phase::Assemble);
        return sdoc::assemble(std::move(*laid_out), assembly,
                              packed_date(ff::clock::document_date(options.run_date)));
    }();
    if (!assembled) {
        if (const auto* field = std::get_if<sdoc::FieldError>(&assembled.error())) {
            // A document of one page is that page's own. Assembly finds no page at fault.
            const sdoc::FieldScale scale = page_count > 1 ? field->scale : sdoc::FieldScale::Page;
            return std::unexpected(stop_of(
                sdoc::LayoutError{field->overflow, std::nullopt, scale, std::nullopt, {}, {}}, options));
        }
        return std::unexpected(std::get<base::Refusal>(assembled.error()));
    }

    LegacyOutcome outcome;
    // A database named exactly "dIzev" is taken by readers for their own; a blank keeps the
    // document apart.
    outcome.title = title == "dIzev" ? std::string("dIzev ") : std::string(title);
    outcome.images = std::move(m.images);
    outcome.charset = std::string(charset_name(charset));
    outcome.records = assembled->records.size();
    outcome.pages = page_count;
    outcome.blocks = block_count;
    outcome.links = assembled->link_entries;
    outcome.lost_characters = std::move(lost);
    outcome.characters_replaced = replaced;

    ff::PdbFile file;
    file.title = outcome.title;
    file.records = std::move(assembled->records);
    file.type = ff::pdb::SDOC_TYPE;
    file.creator = ff::pdb::SDOC_CREATOR;
    file.fixed_dates = true;
    base::TimingSpan serialize(base::Phase::Serialize);
    if (auto bytes = ff::pdb::write(file))
        outcome.bytes.head = std::move(*bytes);
    else
        outcome.write_error = bytes.error();
    return outcome;
}

}  // namespace

std::string runs_text(RunRange runs) {
    std::string out;
    for (const RunView r : runs) {
        if (r.kind == RunKind::Text) {
            out += r.text;
        } else if (r.kind == RunKind::Break) {
            out += '\n';
        } else if (r.kind == RunKind::Image && !r.text.empty()) {
            out += '[';
            out += r.text;
            out += ']';
        }
    }
    return out;
}

std::string layout_text(const Block& block) {
    if (const auto* t = std::get_if<TextBlock>(&block.content)) return runs_text(t->runs);
    if (std::holds_alternative<RuleBlock>(block.content)) return "----------";
    const TableBlock& table = std::get<TableBlock>(block.content);
    std::string out;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        if (r) out += '\n';
        for (size_t k = 0; k < table.rows[r].size(); ++k) {
            if (k) out += " | ";
            append_cell_text(out, table, table.rows[r][k]);
        }
    }
    return out;
}

std::string palm_doc_text(const LegacyPage& document) {
    std::vector<size_t> page_offsets;
    return palm_doc_text(document, page_offsets);
}

std::string palm_doc_text(const LegacyPage& document, std::vector<size_t>& page_offsets) {
    std::string text;
    page_offsets.clear();
    size_t next_page = 0;
    for (const Block& block : document.blocks) {
        const auto block_index = static_cast<size_t>(&block - document.blocks.data());
        for (; next_page < document.page_starts.size() && document.page_starts[next_page] <= block_index;
             ++next_page)
            page_offsets.push_back(text.size());
        const auto* t = std::get_if<TextBlock>(&block.content);
        if (t && t->style == LegacyStyle::PlainText) {
            // A text file's text as written, its line ends already LF.
            for (const RunView r : t->runs)
                if (r.kind == RunKind::Text) text += r.text;
            // A file without a last line end does not run into the page after it.
            if (&block != &document.blocks.back() && !text.empty() && text.back() != '\n') text += '\n';
            continue;
        }
        if (t && t->style == LegacyStyle::Heading) {
            text += upper_case(layout_text(block));
        } else if (t && t->style == LegacyStyle::ListItem) {
            for (uint8_t i = 1; i < t->level; ++i) text += "  ";
            text += t->ordered ? fmt::format("{}. ", t->number) : std::string("\xE2\x80\xA2 ");  // U+2022
            text += layout_text(block);
        } else {
            text += layout_text(block);
        }
        text += '\n';
        // List items stand on consecutive lines; every other block is followed by an empty line.
        if (!(t && t->style == LegacyStyle::ListItem)) text += '\n';
    }
    for (; next_page < document.page_starts.size(); ++next_page) page_offsets.push_back(text.size());
    if (page_offsets.empty()) page_offsets.push_back(0);
    return text;
}

std::vector<ff::ByteView> PalmDocRecords::views() const {
    std::vector<ff::ByteView> out;
    out.reserve(1 + sizes.size());
    out.emplace_back(header);
    const auto* room = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < sizes.size(); ++i)
        out.push_back(apart[i].empty() ? ff::ByteView(room + i * ff::palmdoc::RECORD_SIZE, sizes[i])
                                       : ff::ByteView(apart[i]));
    return out;
}

PalmDocRecords palm_doc_records(std::string text, size_t ascii_end) {
    ff::pdb::to_windows_1252_in_place(text, ascii_end);
    const size_t size = text.size();
    const size_t pieces = (size + ff::palmdoc::RECORD_SIZE - 1) / ff::palmdoc::RECORD_SIZE;
    PalmDocRecords records;
    records.header.reserve(kPalmDocHeaderSize);
    ff::put_be16(records.header, 2);  // compression: Palm Doc
    ff::put_be16(records.header, 0);
    // Past what these fields hold, the database has more records than a Palm database holds,
    // and the writer refuses it.
    ff::put_be32(records.header, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)));
    ff::put_be16(records.header, static_cast<uint16_t>(std::min<size_t>(pieces, UINT16_MAX)));
    ff::put_be16(records.header, static_cast<uint16_t>(ff::palmdoc::RECORD_SIZE));
    ff::put_be32(records.header, 0);  // current position
    records.sizes.resize(pieces);
    records.apart.resize(pieces);

    base::TimingSpan deflate(base::Phase::Deflate);
    // Each piece is compressed on its own, on all the processors, into the room it held in the
    // text: the compression reads a copy of its piece and writes the room last, when nothing can
    // fail any more, so a piece done again after a helper failed still finds its text. A record
    // makes no fresh memory on the helpers, where the system's bookkeeping of new pages costs
    // them most.
    constexpr size_t kPiecesPerTake = 8;
    char* const room = text.data();
    base::for_each_piece(pieces, kPiecesPerTake, [&](size_t i) {
        constexpr size_t kScratch = ff::palmdoc::max_compressed_size(ff::palmdoc::RECORD_SIZE);
        thread_local std::array<uint8_t, kScratch> scratch;
        const size_t at = i * ff::palmdoc::RECORD_SIZE;
        const size_t length = std::min(ff::palmdoc::RECORD_SIZE, size - at);
        const size_t written =
            ff::palmdoc::compress(ff::ByteView(reinterpret_cast<const uint8_t*>(room) + at, length), scratch);
        if (written > length) {
            records.apart[i].assign(scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(written));
        } else {
            records.sizes[i] = written;
            std::memcpy(room + at, scratch.data(), written);
        }
    });
    records.text = std::move(text);
    return records;
}

std::optional<std::string> link_target(std::string_view link,
                                       const std::unordered_set<std::string>& known_names) {
    if (link.size() > 3 && link.starts_with("ext:")) return std::string(link);
    const size_t hash = link.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::string name(link.substr(hash + 1));
    if (!known_names.contains(name)) return std::nullopt;
    return "#" + name;
}

ItemModel item_model(const LegacyPage& document, bool show_urls) {
    return item_model(LegacyPage(document), show_urls);
}

ItemModel item_model(LegacyPage&& document, bool show_urls) {
    std::unordered_set<std::string> known;
    collect_names(document.blocks, known);
    for (size_t k = 0; k < document.page_starts.size(); ++k) known.insert(fmt::format("p{}:", k));

    Context c{known, show_urls, {}, {}};
    Items items;
    // A block makes at most one item but for a text block, which makes one a text run.
    items.items.reserve(document.blocks.size());
    std::vector<size_t> entries;
    blocks_to_records(c, document.blocks, document.page_starts, items, entries);
    if (entries.empty() || entries.front() != 0) entries.insert(entries.begin(), 0);

    ItemModel m;
    m.document.blocks = std::move(items.items);
    m.document.page_starts = std::move(entries);
    m.images = std::move(c.images);
    return m;
}

DocCharset choose_charset(const model::Document& items) {
    uint8_t marks = kNoMark;
    mark_charset(items.blocks, marks);
    if (marks & kMarkUtf8) return DocCharset::Utf8;
    if (marks & kMarkWindows1252) return DocCharset::Windows1252;
    return DocCharset::Latin1;
}

std::string_view charset_name(DocCharset charset) {
    switch (charset) {
        case DocCharset::Latin1:
            return "Latin-1";
        case DocCharset::Windows1252:
            return "Windows-1252";
        case DocCharset::Utf8:
            break;
    }
    return "UTF-8";
}

Failure::Kind Failure::kind() const {
    if (field_stop()) return Kind::FieldStop;
    if (no_text()) return Kind::NoText;
    return Kind::Other;
}

std::expected<LegacyOutcome, Failure> build_document_legacy(LegacyPage document, std::string_view title,
                                                            size_t page_count,
                                                            std::span<const ExternalDocument> externals,
                                                            const BuildOptions& options) {
    base::TimingSpan builder(base::Phase::Builder);
    if (options.format_doc) return build_palm_doc(std::move(document), title, page_count, options.run_date);
    return build_dizev(std::move(document), title, page_count, externals, options);
}

}  // namespace folvane::legacy
