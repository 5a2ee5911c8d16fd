// The page reader: one page of a document cut into lines of runs, with its links, anchors,
// objects, list labels and tables, and the faults that did not stop the reading.
#include "format/read/page.hpp"

#include <algorithm>
#include <limits>
#include <queue>
#include <set>

#include "format/ascii.hpp"
#include "format/read/charset.hpp"
#include "format/read/cp1252.hpp"
#include "format/read/inflate.hpp"
#include "format/read/link_names.hpp"
#include "format/read/mbcs.hpp"
#include "format/read/name_scan.hpp"
#include "format/read/tables.hpp"
#include "format/try.hpp"
#include "format/utf8.hpp"

namespace folvane_format::read::page {

namespace {

// The ceiling for text positions: saturated_add stops here instead of wrapping round to a small
// position.
constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
constexpr size_t kFormatSection = 2, kTextFormatSection = 3, kMarkSection = 4, kLinkSection = 5;
constexpr size_t kFormatGrouping = 0, kTableGrouping = 1;
// Table groups numbered 16 and up still cut the lines and mark them as in a table, but their
// instances are not read, so they give no table nodes.
constexpr size_t kReadTableGroups = 16;
constexpr size_t kInnermostGroups = 32;
// Link values below this are plain text positions; link_target looks at the upper bits of the
// others.
constexpr uint32_t kPositionLinkLimit = 1u << 30;
// TextRun::link is a uint16_t, so this is the last link index a run can carry.
constexpr uint16_t kLastClickableLink = 65535;

// Section-4 marks.
constexpr uint32_t kItemStart = 1, kLabelEnd = 2, kUnlabelledItem = 3;
// The low 16 bits of such a code are the image id, so 0x10005 stands for image 5.
constexpr uint32_t kImageFirst = 0x10000, kImageLast = 0x1FFFF;

// The sum is taken in 64 bits and then clamped: 0xFFFFFFF0 + 0x20 gives 0xFFFFFFFF, not 0x10.
// Damaged lengths therefore cannot produce an end that lies before its start.
uint32_t saturated_add(uint32_t a, uint32_t b) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a} + b, kMax));
}

const Error kPastLastPage = Error::damaged("page number past the last page");

// Cuts the page at its line feeds alone, with at most one run to a line and no formats, links or
// tables. With the page at 100 and the bytes "ab\r\ncd", the first line is [100,104) with the run
// "ab" at [100,102), and the second is [104,106). An empty line stays in the page as a line
// without items.
std::expected<PageRecord, Error> read_palmdoc_page(const Document& doc, const Bytes& text, uint32_t index) {
    const auto starts = doc.page_starts();
    if (!starts || index >= starts->get().size()) return std::unexpected(kPastLastPage);
    const PageStarts& s = *starts;
    PageRecord page;
    page.index = index;
    page.start = s[index];
    page.end = index + 1 < s.size() ? s[index + 1] : static_cast<uint32_t>(text.size());
    // The subspan below needs a range that is in order and inside the text, so page starts that
    // break this give an error instead of a page.
    if (page.end < page.start || page.end > text.size()) return std::unexpected(kPastLastPage);
    const ByteView bytes = ByteView(text).subspan(page.start, page.end - page.start);
    size_t at = 0;
    while (at < bytes.size()) {
        const auto lf =
            std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), uint8_t{0x0A});
        // The line's range takes in its line feed, so the next line starts right after it and the
        // ranges leave no gap.
        const size_t line_end =
            lf == bytes.end() ? bytes.size() : static_cast<size_t>(lf - bytes.begin()) + 1;
        size_t text_end = lf == bytes.end() ? line_end : line_end - 1;
        // One carriage return before the end is left out of the run's text but stays in the line's
        // range.
        if (text_end > at && bytes[text_end - 1] == 0x0D) --text_end;
        PageLine line;
        line.start = page.start + static_cast<uint32_t>(at);
        line.end = page.start + static_cast<uint32_t>(line_end);
        if (text_end > at) {
            TextRun run;
            run.text = decode_windows_1252(bytes.subspan(at, text_end - at));
            run.start = line.start;
            run.end = page.start + static_cast<uint32_t>(text_end);
            line.items.emplace_back(std::move(run));
        }
        page.lines.emplace_back(std::move(line));
        at = line_end;
    }
    return page;
}

bool is_space(char32_t c) {
    // NUL counts as white space here, so zero code points around a label are trimmed as well.
    return c == 0 || utf8::is_white_space(c);
}

// Works on code points rather than bytes, so white space that takes several UTF-8 bytes is removed
// whole. Text of nothing but white space gives an empty string.
std::string trimmed(const std::string& text) {
    const auto points =
        decode_utf8_code_points(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    size_t a = 0, b = points.size();
    while (a < b && is_space(points[a])) ++a;
    while (b > a && is_space(points[b - 1])) --b;
    std::string out;
    for (size_t i = a; i < b; ++i) append_utf8(out, points[i]);
    return out;
}

// A number label is digits followed by one full stop and nothing more, after trimming: "12." gives
// number 12, while "12", "12.a" and "iv." stay text. A number too large for 32 bits, such as
// "4294967296.", is kept as text too, so no digits are lost.
ListLabel label_of(const std::string& text) {
    ListLabel label;
    const std::string t = trimmed(text);
    const auto digits =
        static_cast<size_t>(std::find_if_not(t.begin(), t.end(), ascii::is_digit<char>) - t.begin());
    if (digits != 0 && digits + 1 == t.size() && t[digits] == '.') {
        uint64_t n = 0;
        bool fits = true;
        // The loop stops at the first value above kMax, so n cannot overflow its 64 bits however
        // many digits there are.
        for (size_t i = 0; i < digits && fits; ++i) {
            n = n * 10 + static_cast<uint64_t>(t[i] - '0');
            fits = n <= kMax;
        }
        if (fits) {
            label.kind = ListLabel::Kind::number;
            label.number = static_cast<uint32_t>(n);
            return label;
        }
    }
    label.kind = ListLabel::Kind::text;
    label.text = t;
    return label;
}

// Everything a dIzev page's line cutting needs, gathered by the steps before it.
struct PageParts {
    // Positions are byte offsets in the document's text, and unit is the size in bytes of one code
    // unit. To index text, subtract start first.
    uint32_t start = 0, end = 0, unit = 1;
    TextCharset charset;
    ByteView text;  // the page's bytes, text[0] at `start`
    const props::Properties* props = nullptr;
    std::vector<PositionCode> formats;       // section 2
    std::vector<PositionCode> text_formats;  // section 3
    std::vector<PositionCode> marks;         // section 4, on the page
    std::vector<GroupSpan> groups;
    // Cuts are where lines start. Breaks are positions where a run must end and images may stand;
    // they do not start a line by themselves.
    std::vector<uint32_t> cuts, breaks;
    std::vector<std::pair<uint32_t, uint32_t>> table_ranges;

    bool on_page(uint32_t x) const { return x >= start && x < end; }
    // Positions off the page are dropped, the page's end among them; cut_lines adds that end
    // itself.
    void cut(uint32_t x) {
        if (on_page(x)) cuts.push_back(x);
    }
    void brk(uint32_t x) {
        if (on_page(x)) breaks.push_back(x);
    }
};

bool line_feed_at(const PageParts& p, uint32_t position) {
    // The whole code unit must fit on the page, since the UTF-16 cases read two bytes. The bounds
    // are tested before the subtraction, so it cannot wrap.
    if (position < p.start || position >= p.end || p.end - position < p.unit) return false;
    const size_t i = position - p.start;
    switch (p.charset.kind) {
        case TextCharset::Kind::Utf16Be:
            return p.text[i] == 0x00 && p.text[i + 1] == 0x0A;
        case TextCharset::Kind::Utf16Le:
            return p.text[i] == 0x0A && p.text[i + 1] == 0x00;
        default:
            return p.text[i] == 0x0A;
    }
}

const props::TextFormat* text_format_of(const PageParts& p, uint32_t code) {
    // A code past the table, or one whose slot is empty, gives null, and the runs that follow then
    // carry no format.
    if (code >= p.props->text_formats.size() || !p.props->text_formats[code]) return nullptr;
    return &*p.props->text_formats[code];
}

// Sweeps the page's links in position order: the lowest-numbered link that covers a position.
class LinkCover {
  public:
    // Sorts indexes rather than links, because at() answers with a link's number in the page's
    // list. The list is held by reference, so it must outlive the sweep and stay unchanged.
    explicit LinkCover(const std::vector<TextLink>& links) : m_links(links) {
        for (size_t i = 0; i < links.size(); ++i) m_order.push_back(i);
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](size_t a, size_t b) { return links[a].start < links[b].start; });
    }
    // Positions must not decrease between calls.
    std::optional<size_t> at(uint32_t position) {
        // Links that start by this position are let in before ended ones are dropped, so a link
        // that began and ended since the last call leaves again at once. With link 1 on [10,50)
        // and link 0 on [20,30), position 25 gives 0 and position 35 gives 1.
        while (m_next < m_order.size() && m_links[m_order[m_next]].start <= position) {
            const size_t i = m_order[m_next++];
            m_active.insert(i);
            m_ends.emplace(m_links[i].end, i);
        }
        // A link's end is exclusive: at the end position itself it no longer covers.
        while (!m_ends.empty() && m_ends.top().first <= position) {
            m_active.erase(m_ends.top().second);
            m_ends.pop();
        }
        if (m_active.empty()) return std::nullopt;
        return *m_active.begin();
    }

  private:
    const std::vector<TextLink>& m_links;
    std::vector<size_t> m_order;
    size_t m_next = 0;
    std::set<size_t> m_active;
    // std::greater puts the earliest end on top, so ended links can be taken off without a search.
    std::priority_queue<std::pair<uint32_t, size_t>, std::vector<std::pair<uint32_t, size_t>>, std::greater<>>
        m_ends;
};

// Looks from the item-start mark towards the line's end. The first unlabelled or label-end mark
// decides; if another item start or the end of the line comes first, the kind stays none.
void label_line(const PageParts& p, PageLine& line, size_t mark) {
    line.label.kind = ListLabel::Kind::none;
    for (size_t k = mark + 1; k < p.marks.size() && p.marks[k].position < line.end; ++k) {
        const PositionCode& m = p.marks[k];
        if (m.code == kItemStart) break;
        if (m.code == kUnlabelledItem) {
            line.label.kind = ListLabel::Kind::unlabelled;
            return;
        }
        if (m.code == kLabelEnd) {
            // The label's text begins one code unit after the line's start, past the unit the item
            // mark stands on. With a line at 100, unit 2 and the label end at 108, the bytes are
            // [102,108). A label end at the line's start gives an empty text label.
            const uint32_t from = std::min(m.position, saturated_add(line.start, p.unit));
            const ByteView bytes = m.position > from && from >= p.start
                                       ? p.text.subspan(from - p.start, m.position - from)
                                       : ByteView{};
            line.label = label_of(decode_text(p.charset, bytes));
            // Set after label_of, whose result replaces the whole label.
            line.label.label_end = m.position;
            return;
        }
    }
}

// The page's lines as they are cut, in order: how far each sweep over the page has come.
struct LineCutting {
    LineCutting(const Document& document, PageParts& parts, const std::vector<TextLink>& links,
                std::vector<Error>& cutting_warnings)
        : doc(document), p(parts), warnings(cutting_warnings), cover(links) {}

    const Document& doc;
    PageParts& p;
    std::vector<Error>& warnings;
    LinkCover cover;
    // These cursors move forward and are never set back, which saves a search for each line but
    // requires the lines to be handled in rising order.
    size_t next_break = 0, next_format = 0, next_mark = 0, next_group = 0, next_table = 0;
    std::vector<GroupSpan> open_groups;
    std::vector<std::pair<uint32_t, uint32_t>> open_tables;
    // Carries over from one line to the next, since a text format row holds until the next row,
    // not until the end of a line.
    const props::TextFormat* format = nullptr;
};

// The images that stand at `pos`.
void image_items(LineCutting& cutting, PageLine& line, uint32_t pos) {
    const PageParts& p = cutting.p;
    auto m_at = std::lower_bound(p.marks.begin(), p.marks.end(), pos,
                                 [](const PositionCode& m, uint32_t x) { return m.position < x; });
    for (; m_at != p.marks.end() && m_at->position == pos; ++m_at) {
        const PositionCode& m = *m_at;
        if (m.code < kImageFirst || m.code > kImageLast) continue;
        const auto id = static_cast<uint16_t>(m.code & 0xFFFF);
        if (auto image = image_entry(cutting.doc, id))
            line.items.emplace_back(ImageItem{pos, id, image->number_a, image->number_b});
        else
            push_warning(cutting.warnings, image.error());
    }
}

// What encloses a line: its block format, the groups and tables it stands in, its list label.
void place_line(LineCutting& cutting, PageLine& line) {
    const PageParts& p = cutting.p;
    line.format = block_format_at(p.formats, *p.props, line.start);
    // Lines come in order, so a span that ends before a line encloses no later line either.
    while (cutting.next_group < p.groups.size() && p.groups[cutting.next_group].start <= line.start)
        cutting.open_groups.push_back(p.groups[cutting.next_group++]);
    // A group must reach the line's end to enclose it; one that ends exactly there still counts.
    std::erase_if(cutting.open_groups, [&](const GroupSpan& g) { return g.end < line.end; });
    // The groups opened first are the ones dropped: with 40 open, the first 8 are skipped and the
    // last 32 kept.
    const size_t skipped =
        cutting.open_groups.size() > kInnermostGroups ? cutting.open_groups.size() - kInnermostGroups : 0;
    line.groups.assign(cutting.open_groups.begin() + static_cast<std::ptrdiff_t>(skipped),
                       cutting.open_groups.end());
    while (cutting.next_table < p.table_ranges.size() &&
           p.table_ranges[cutting.next_table].first <= line.start)
        cutting.open_tables.push_back(p.table_ranges[cutting.next_table++]);
    // Unlike the groups, a table range is tested against the line's start: a table that ends at 50
    // is closed for a line that starts at 50.
    std::erase_if(cutting.open_tables, [&](const auto& t) { return t.second <= line.start; });
    line.in_table = !cutting.open_tables.empty();
    while (cutting.next_mark < p.marks.size() && p.marks[cutting.next_mark].position < line.start)
        ++cutting.next_mark;
    // Just the marks at the line's start are looked at, and next_mark stays on them. item_cuts
    // makes each item start a cut, so an item-start mark on the page stands at the start of a
    // line.
    for (size_t m = cutting.next_mark; m < p.marks.size() && p.marks[m].position == line.start; ++m)
        if (p.marks[m].code == kItemStart) {
            label_line(p, line, m);
            break;
        }
}

// A line's items: its runs of one format and one link, its line breaks and its images.
void fill_line(LineCutting& cutting, PageLine& line) {
    const PageParts& p = cutting.p;
    std::optional<TextRun> run;
    std::optional<size_t> run_link;
    auto close_run = [&] {
        if (!run) return;
        const ByteView bytes = p.text.subspan(run->start - p.start, run->end - run->start);
        run->text = decode_text(p.charset, bytes);
        // In multi-byte text the places that length_mismatches reports are kept with the line, at
        // text positions counted from the run's start.
        if (p.charset.kind == TextCharset::Kind::MultiByte)
            for (const auto& m :
                 mbcs::length_mismatches(static_cast<mbcs::Charset>(p.charset.table), bytes, run->start))
                line.length_marks.push_back({m.position, m.length});
        line.items.emplace_back(std::move(*run));
        run.reset();
    };
    for (uint32_t pos = line.start; pos < line.end; pos = saturated_add(pos, p.unit)) {
        // A tail shorter than one code unit, such as an odd last byte in UTF-16, is left out.
        if (line.end - pos < p.unit) break;
        // The loop may step over several rows at once; the last one at or before pos holds.
        while (cutting.next_format < p.text_formats.size() &&
               p.text_formats[cutting.next_format].position <= pos) {
            cutting.format = text_format_of(p, p.text_formats[cutting.next_format++].code);
        }
        while (cutting.next_break < p.breaks.size() && p.breaks[cutting.next_break] < pos)
            ++cutting.next_break;
        const auto link = cutting.cover.at(pos);
        const bool at_break = cutting.next_break < p.breaks.size() && p.breaks[cutting.next_break] == pos;
        // A picture may stand on a line feed of its own (the css engine writes it so): the
        // line feed gives its line break after the image.
        if (at_break) {
            // The run is closed before the images are added, so the items stay in text order.
            close_run();
            image_items(cutting, line, pos);
        }
        if (line_feed_at(p, pos)) {
            close_run();
            // A line feed that ends the line gives no item. In a line [10,20) with one-byte units,
            // a feed at 19 adds nothing, while one at 15 adds LineBreak{15}.
            if (line.end - pos > p.unit) line.items.emplace_back(LineBreak{pos});
            continue;
        }
        // The code unit at a mark or at a table's edge is not text, so it never enters a run.
        if (at_break) continue;
        // Compares the full link index rather than run->link, which is empty for indexes above
        // 65535; neighbouring runs of two such links therefore stay apart.
        if (run && (run->format != cutting.format || run_link != link)) close_run();
        if (!run) {
            run.emplace();
            run->start = pos;
            run->format = cutting.format;
            run_link = link;
            if (link && *link <= kLastClickableLink) {
                run->link = static_cast<uint16_t>(*link);
            } else if (link) {
                push_warning(cutting.warnings,
                             Error::damaged("page links from index 65536 on: their text is not clickable"));
            }
        }
        run->end = saturated_add(pos, p.unit);
    }
    close_run();
}

// Each pair of neighbouring cuts makes one line: cuts 30, 10, 20, 20 on a page [10,40) give
// [10,20), [20,30) and [30,40). The cuts must have been gathered before this call, since a later
// one would have no effect.
std::vector<PageLine> cut_lines(const Document& doc, PageParts& p, const std::vector<TextLink>& links,
                                std::vector<Error>& warnings) {
    std::sort(p.cuts.begin(), p.cuts.end());
    p.cuts.erase(std::unique(p.cuts.begin(), p.cuts.end()), p.cuts.end());
    // Safe to append after sorting, because the cuts taken from the page's contents lie before its
    // end.
    p.cuts.push_back(p.end);
    std::sort(p.breaks.begin(), p.breaks.end());
    p.breaks.erase(std::unique(p.breaks.begin(), p.breaks.end()), p.breaks.end());
    // place_line opens table ranges with a forward cursor, so they must be in start order.
    std::sort(p.table_ranges.begin(), p.table_ranges.end());

    LineCutting cutting(doc, p, links, warnings);
    std::vector<PageLine> lines;
    for (size_t c = 0; c + 1 < p.cuts.size(); ++c) {
        PageLine line;
        line.start = p.cuts[c];
        line.end = p.cuts[c + 1];
        // On an empty page the one cut equals the page's end, and no line comes of it.
        if (line.start >= line.end) continue;
        place_line(cutting, line);
        fill_line(cutting, line);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<PositionCode> position_codes(const std::vector<tables::Row>& rows) {
    std::vector<PositionCode> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.key, r.code});
    return out;
}

// A row without a value, or one that names a missing format, falls back to slot 0. That slot must
// be filled, since it is dereferenced without a test.
const props::BlockFormat* format_of_value(const props::Properties& props, const tables::Row& row) {
    const uint32_t at = row.has_value ? row.value : 0;
    if (at >= props.block_formats.size() || !props.block_formats[at]) return &*props.block_formats[0];
    return &*props.block_formats[at];
}

}  // namespace

// Keeps one copy of equal errors, so a fault met again and again on a page is reported once. The
// order is that of first meeting.
void push_warning(std::vector<Error>& warnings, const Error& error) {
    if (std::find(warnings.begin(), warnings.end(), error) == warnings.end()) warnings.push_back(error);
}

// Two layouts share the value. 0x7FF0 or 0x7FF1 in the upper half leaves 16 bits for the number,
// and 0x70 or 0x71 in the top byte leaves 24. So 0x7FF10005 is class 1, number 5, and 0x71000102
// is class 2, variant 3, number 258.
std::optional<LinkObject> object_of(uint32_t v) {
    switch (v >> 16) {
        case 0x7FF0:
            return LinkObject{0, 0, v & 0xFFFF};
        case 0x7FF1:
            return LinkObject{1, 0, v & 0xFFFF};
        default:
            break;
    }
    switch (v >> 24) {
        case 0x70:
            return LinkObject{2, 2, v & 0xFFFFFF};
        case 0x71:
            return LinkObject{2, 3, v & 0xFFFFFF};
        default:
            return std::nullopt;
    }
}

// With bit 31 clear and bit 30 set, the low 30 bits are looked up as a link name: 0x40000007 asks
// for name 7. If the name is not found, or bit 31 is set, the kind is other and the target keeps
// the whole value, which object_of needs to tell objects apart.
LinkTargetOf link_target(const Document& doc, uint32_t v) {
    if (v < kPositionLinkLimit) return {TextLink::Kind::position, v, {}, {}, {}};
    if (!(v & 0x80000000u)) {
        const names::LinkNames& names = doc.link_names();
        if (auto found = names.find(v & 0x3FFFFFFFu))
            return {TextLink::Kind::other_document, 0, found->document, found->page, found->anchor};
    }
    return {TextLink::Kind::other, v, {}, {}, {}};
}

const props::BlockFormat* block_format_at(const std::vector<PositionCode>& rows,
                                          const props::Properties& props, uint32_t position) {
    const props::BlockFormat* empty = &*props.block_formats[0];
    // The row wanted is the one just before the first row that starts after the position. With
    // rows at 10 and 20, position 15 gets the row at 10, and position 5 gets the empty format.
    auto it = std::upper_bound(rows.begin(), rows.end(), position,
                               [](uint32_t p, const PositionCode& r) { return p < r.position; });
    if (it == rows.begin()) return empty;
    const uint32_t code = (it - 1)->code;
    if (code >= props.block_formats.size() || !props.block_formats[code]) return empty;
    return &*props.block_formats[code];
}

namespace {

std::expected<std::vector<tables::Row>, Error> section_on(const Document& doc, size_t section,
                                                          const PageParts& p) {
    return tables::section_covering_rows(doc, section, p.start, p.end);
}

// The page's place in the text, from the page starts.
std::expected<PageRecord, Error> page_bounds(const Document& doc, uint32_t index) {
    FOLVANE_TRY_ASSIGN(const PageStarts& starts, doc.page_starts());
    if (index >= starts.size()) return std::unexpected(kPastLastPage);
    PageRecord page;
    page.index = index;
    page.start = starts[index];
    // The last page has no following start, so it ends where the header says the text ends.
    page.end = index + 1 < starts.size() ? starts[index + 1] : doc.header().text_length;
    // A page whose end lies before its start counts as length 0; read_parts then treats it as
    // empty.
    const uint32_t length = page.end > page.start ? page.end - page.start : 0;
    // Checked here so that an oversized page is turned down before its text is read.
    if (length > Error::kPageLimit) return std::unexpected(Error::page_too_large(length));
    return page;
}

// The page's text (held in `text`, which `p.text` views), the properties, and the format and
// mark rows on the page.
std::expected<void, Error> read_parts(const Document& doc, const PageRecord& page, Bytes& text,
                                      PageParts& p) {
    p.start = page.start;
    p.end = std::max(page.start, page.end);
    p.charset = charset_of(doc.header().encoding_flags, doc.header().charset_mib);
    p.unit = p.charset.unit_size();
    // p.text is a view of this buffer, so the caller must keep text alive and unchanged for as
    // long as it uses p.
    FOLVANE_TRY(inflate::read_text_record(doc, p.start, p.end, text));
    // Later steps index the text by position minus start, so a short read must not pass.
    if (text.size() != p.end - p.start) return std::unexpected(Error::truncated("text records"));
    p.text = text;
    FOLVANE_TRY_ASSIGN(const props::Properties& props, doc.properties());
    p.props = &props;

    FOLVANE_TRY_ASSIGN(auto formats, section_on(doc, kFormatSection, p));
    FOLVANE_TRY_ASSIGN(auto text_formats, section_on(doc, kTextFormatSection, p));
    FOLVANE_TRY_ASSIGN(auto marks, section_on(doc, kMarkSection, p));
    p.formats = position_codes(formats);
    p.text_formats = position_codes(text_formats);
    // Marks off the page are dropped, while format rows are kept as they come: a row before the
    // page may still govern its first line.
    for (const auto& r : marks)
        if (r.key >= p.start && r.key < p.end) p.marks.push_back({r.key, r.code});
    return {};
}

// The format groups: a cut at each end of every group on the page; the group that spans the
// whole page as its base format, the others as the groups its lines nest in.
std::expected<void, Error> format_groups(const Document& doc, PageRecord& page, PageParts& p) {
    const auto& format_grouping = doc.tables_index().groupings[kFormatGrouping];
    if (format_grouping && !*format_grouping) return std::unexpected(format_grouping->error());

    // Pushed directly, not through cut, so that even an empty page has its start. It also comes
    // before the early return, so a document without groups still gets lines.
    p.cuts.push_back(p.start);
    for (const auto& m : p.marks) p.brk(m.position);
    if (!format_grouping) return {};
    const size_t group_count = (*format_grouping)->runs.size();
    for (size_t j = 0; j < group_count; ++j) {
        FOLVANE_TRY_ASSIGN(auto rows, tables::group_rows(doc, kFormatGrouping, j, p.start, p.end));
        for (const auto& row : rows) {
            // In these rows the code is the span's length, not its end.
            const uint32_t span_end = saturated_add(row.key, row.code);
            p.cut(row.key);
            p.cut(span_end);
            const props::BlockFormat* f = format_of_value(*p.props, row);
            // The base format comes from the first grouping run alone, and only when there are at
            // least two runs. Such a span is not added to the groups as well.
            if (row.key == page.start && span_end == page.end && j == 0 && group_count >= 2)
                page.base_format = *f;
            else if (row.key < p.end && span_end > p.start)
                p.groups.push_back({row.key, span_end, f});
        }
    }
    // place_line opens the groups with a forward cursor, so they must be in start order.
    std::stable_sort(p.groups.begin(), p.groups.end(), [](const GroupSpan& a, const GroupSpan& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    return {};
}

// A cut where each list item starts, and where a format starts after a line feed.
void item_cuts(PageParts& p) {
    for (const auto& m : p.marks)
        if (m.code == kItemStart) p.cut(m.position);
    // A format that starts in the middle of a line makes no cut. The test on f.position keeps the
    // subtraction from wrapping, and a format at the page's start needs no cut of its own.
    for (const auto& f : p.formats)
        if (f.position >= p.unit && line_feed_at(p, f.position - p.unit)) p.cut(f.position);
}

// The tables on the page, level by level: the cuts and breaks of their ranges, cells and
// captions, and the instances read whole. A table that cannot be read is a warning.
TableLevels table_levels(const Document& doc, PageRecord& page, PageParts& p) {
    TableLevels levels;
    const auto& table_grouping = doc.tables_index().groupings[kTableGrouping];
    size_t table_groups = 0;
    if (table_grouping && !*table_grouping)
        push_warning(page.warnings, table_grouping->error());
    else if (table_grouping)
        table_groups = (*table_grouping)->runs.size();
    for (size_t g = 0; g < table_groups; ++g) {
        auto refs = table_refs(doc, g, p.start, p.end);
        if (!refs) {
            push_warning(page.warnings, refs.error());
            continue;
        }
        std::vector<LevelTable> level;
        for (const TableRef& ref : *refs) {
            const uint32_t table_end = saturated_add(ref.start, ref.length);
            // A table needs at least its first and its last code unit, which are both kept out of
            // the text; anything shorter is passed over.
            if (table_end <= p.start || ref.length < 2 * p.unit) continue;
            p.brk(ref.start);
            p.brk(table_end - p.unit);
            p.cut(ref.start);
            // Gives the table's first code unit a stretch of its own. A table at 100 with length
            // 20 and one-byte units gets breaks at 100 and 119 and cuts at 100, 101 and 120.
            p.cut(saturated_add(ref.start, p.unit));
            p.cut(table_end);
            // Recorded before the tests below, so lines count as in a table even when the table
            // crosses the page's edge or cannot be read.
            p.table_ranges.emplace_back(ref.start, table_end);
            if (ref.start < p.start || table_end > p.end || g >= kReadTableGroups) continue;
            auto table = read_table_instance(doc, ref);
            if (!table) {
                push_warning(page.warnings, table.error());
                continue;
            }
            // Cuts at the cell edges keep a line from running across two cells, so nest can place
            // each line by its start alone.
            for (const Cell& c : table->cells) {
                p.cut(c.start);
                p.cut(c.end);
            }
            if (table->caption_flag) {
                p.cut(table->caption_start);
                p.cut(table->caption_end);
            }
            level.push_back({std::move(*table), ref.start, block_format_at(p.formats, *p.props, ref.start)});
        }
        // A group that was listed but gave no readable table still adds an empty level.
        levels.push_back(std::move(level));
    }
    return levels;
}

void preformatted_cuts(const Document& doc, PageRecord& page, PageParts& p) {
    if (auto blocks = preformatted_blocks(doc, p.start, p.end)) {
        // Just the start of a block makes a cut, not its end.
        for (const auto& b : *blocks) p.cut(b.start);
    } else {
        push_warning(page.warnings, blocks.error());
    }
}

// The links that cross the page, with their targets.
void page_links(const Document& doc, PageRecord& page, const PageParts& p) {
    auto rows = section_on(doc, kLinkSection, p);
    if (!rows) {
        push_warning(page.warnings, rows.error());
        return;
    }
    for (const auto& row : *rows) {
        const uint32_t link_end = saturated_add(row.key, row.code);
        // Links of no length are left out, as are those that merely touch the page's edge.
        if (row.code == 0 || row.key >= p.end || link_end <= p.start) continue;
        if (!row.has_value) {
            push_warning(page.warnings, Error::damaged("section-5 link without its target column"));
            continue;
        }
        LinkTargetOf t = link_target(doc, row.value);
        // The place in this list is the link's number, used by LinkCover, by TextRun::link and by
        // the objects, so the order must not change afterwards.
        page.links.push_back({t.kind, t.target, std::move(t.document), std::move(t.page), std::move(t.anchor),
                              row.key, link_end});
    }
}

// The names whose places are on the page.
void page_anchors(const Document& doc, PageRecord& page, const PageParts& p) {
    const names::NameScan& scan = doc.name_scan();
    // A fault in the scan is noted, but the names it did find are still used.
    if (scan.error) push_warning(page.warnings, *scan.error);
    auto first = std::lower_bound(scan.names.begin(), scan.names.end(), p.start,
                                  [](const names::NameEntry& n, uint32_t x) { return n.value < x; });
    for (; first != scan.names.end() && first->value < p.end; ++first)
        page.anchors.push_back({first->value, std::string(scan.name_bytes.begin() + first->start,
                                                          scan.name_bytes.begin() + first->end)});
}

}  // namespace

// The order of steps matters: read_parts supplies the marks and formats, the steps after it
// collect cuts and breaks, and page_links must fill the links before the lines are cut against
// them.
std::expected<PageRecord, Error> read_page(const Document& doc, uint32_t index) {
    if (const Bytes* text = doc.palmdoc_text()) return read_palmdoc_page(doc, *text, index);

    FOLVANE_TRY_ASSIGN(PageRecord page, page_bounds(doc, index));
    PageParts p;
    Bytes text;
    FOLVANE_TRY(read_parts(doc, page, text, p));
    FOLVANE_TRY(format_groups(doc, page, p));
    item_cuts(p);
    TableLevels levels = table_levels(doc, page, p);
    preformatted_cuts(doc, page, p);
    page_links(doc, page, p);
    page_anchors(doc, page, p);

    // A stretch that holds only marks (a table's first or last code unit, a lone line feed) has
    // no items and is no line of the page.
    std::vector<PageLine> lines = cut_lines(doc, p, page.links, page.warnings);
    // Must come before the nesting: a table's first and last code units lie outside its cells, and
    // lines_in_cells would refuse the table if they were still there as lines.
    std::erase_if(lines, [](const PageLine& l) { return l.items.empty(); });
    page.lines = nest_tables(std::move(lines), std::move(levels), p.start, p.end, page.warnings);

    // Each object is stored with its link's index. Other kinds are passed over, since their target
    // does not hold the raw value.
    for (size_t i = 0; i < page.links.size(); ++i) {
        if (page.links[i].kind != TextLink::Kind::other) continue;
        if (auto object = object_of(page.links[i].target)) page.objects.emplace_back(i, *object);
    }
    return page;
}

}  // namespace folvane_format::read::page
