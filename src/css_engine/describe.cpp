// A readable picture of the engine's state, for the dump tool and for tests that show it.
#include <fmt/format.h>

#include "base/ascii.hpp"
#include "css_engine/lists.hpp"
#include "css_engine/page.hpp"

namespace folvane::css_engine::engine {

namespace {

// Appends a converter's state to one string, section by section, without changing the converter.
// `describe` drives the order: the text comes first, then the runs, formats, blocks, names, pages,
// anchors and links, and last the images, lists and tables through their own functions. Formats
// and names are printed with a letter and their index (`p3`, `c0`, `n2`), so a line that refers to
// one can be matched with the line that shows it.
void quoted_text(std::string& out, std::span<const uint8_t> text) {
    out += "text {\n  |";
    for (const uint8_t b : text) {
        // A line feed is shown as an escape and also starts a new output line behind the margin
        // bar, so the bytes "a", 0x0A, "b" give `|a\n` and, below it, `|b`.
        if (b == 0x0A) {
            out += "\\n\n  |";
        } else if (b == '\\') {
            // Doubled, so that a backslash followed by "n" in the text cannot be taken for a line
            // feed.
            out += "\\\\";
        } else if (!base::ascii::is_printable(b)) {
            base::ascii::append_byte_escape(out, b);
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    out += "\n}\n";
}

// Two digits a byte up to the last nonzero one: 01 00 0A 00 gives "01000A". Zeros inside stay, so
// a byte's offset is half its digit position.
template <size_t N>
std::string hex(const std::array<uint8_t, N>& r) {
    // Trailing zero bytes are left out; every record has its fixed size.
    size_t end = N;
    while (end > 0 && r[end - 1] == 0) --end;
    std::string s;
    for (size_t i = 0; i < end; ++i) s += fmt::format("{:02X}", r[i]);
    // A record of zeros leaves no digits; "0" keeps the column filled.
    return s.empty() ? "0" : s;
}

// The dash keeps "no index" apart from index 0, which is a real one.
std::string none_or(uint32_t v) {
    return v == css_engine::builder::kNone ? "-" : fmt::format("{}", v);
}

// Reads without a bounds check: the caller must know that four bytes lie at `at`. Each byte is
// widened before its shift, so the top one never reaches an int's sign bit.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The image table, the placements (by position) and the pictures of the image store; nothing for
// a document without images.
void describe_images(std::string& out, const css_engine::builder::PageImages& images) {
    namespace imgload = image::imgload;
    // Either list alone is enough to show the section.
    if (images.table.entries.empty() && images.store.pictures.empty()) return;
    out += "images\n";
    for (size_t i = 0; i < images.table.entries.size(); ++i) {
        const auto& e = images.table.entries[i];
        out += fmt::format("  i{} {} placements {} uses {} last {} page {} filter {}\n", i, e.address,
                           e.placements, e.uses, e.last_placement, e.page, e.filter);
    }
    out += "placements\n";
    for (size_t i = 0; i < images.table.placements.size(); ++i) {
        const auto& p = images.table.placements[i];
        // A placement is labelled with its index times the placement unit, not with the plain
        // index.
        out += fmt::format("  {} @{} {} size {}x{} flags {} previous {} stored {} byte {:#04x}",
                           i * imgload::kPlacementUnit, p.text_position, p.address, p.width, p.height,
                           p.flags, none_or(p.previous), none_or(p.stored), p.flag_byte);
        // The colour bytes are shown only under their flag, so black is not confused with no
        // colour.
        if ((p.flags & imgload::kColourApplies) != 0)
            out += fmt::format(" colour {:02X}{:02X}{:02X}", p.colour[0], p.colour[1], p.colour[2]);
        out += "\n";
    }
    const imgload::ImageStore& store = images.store;
    out += fmt::format("image store {} bytes, {} pictures\n", store.next, store.pictures.size());
    const std::span<const uint8_t> b(store.bytes);
    namespace at = imgload::stored;
    for (const imgload::StoredPicture& picture : store.pictures) {
        // `o` is where the picture's head starts in the store's bytes and `h` where the header
        // behind it starts; each field offset below counts from one of the two.
        const size_t o = picture.at, h = o + at::kHeadSize;
        out += fmt::format("  o{} image {} flags {} {}x{} planes {} scale {} image flags {:#x}\n",
                           picture.offset, le32(b, o + at::kIndex), le32(b, o + at::kFlags),
                           le32(b, h + at::kWidth), le32(b, h + at::kHeight), le32(b, h + at::kPlanes),
                           b[o + at::kScale], le32(b, h + at::kImageFlags));
    }
}

}  // namespace

// Headings are written even for empty lists; only the document colour, the images and the tables
// leave no trace when there are none.
std::string describe(const css_engine::Converter& c) {
    const css_engine::builder::Builder& b = c.builder;
    std::string out = fmt::format("code page {}\n", b.code_page);
    if (b.document_colour.set) {
        const auto& rgb = b.document_colour.rgb;
        out += fmt::format("document colour {:02X}{:02X}{:02X}\n", rgb[0], rgb[1], rgb[2]);
    }
    quoted_text(out, b.text);
    out += "paragraph runs\n";
    for (const auto& r : b.para_runs) out += fmt::format("  @{} p{}\n", r.start, r.format);
    out += "character runs\n";
    for (const auto& r : b.char_runs) out += fmt::format("  @{} c{}\n", r.start, r.format);
    out += "paragraph formats\n";
    for (size_t i = 0; i < b.para_formats.records.size(); ++i)
        out += fmt::format("  p{} uses {} {}\n", i, b.para_formats.uses[i], hex(b.para_formats.records[i]));
    out += "character formats\n";
    for (size_t i = 0; i < b.char_formats.records.size(); ++i)
        out += fmt::format("  c{} uses {} {}\n", i, b.char_formats.uses[i], hex(b.char_formats.records[i]));
    out += "blocks\n";
    for (size_t i = 0; i < b.blocks.records.size(); ++i) {
        const auto& r = b.blocks.records[i];
        // Blocks are labelled with index times record size, unlike the formats above, which carry
        // the plain index.
        out += fmt::format("  b{} {}..{} p{} depth {} flags {} next {}\n",
                           i * css_engine::builder::kBlockRecordSize, r.start, r.end, r.para, r.depth,
                           r.flags, r.next);
    }
    out += "names\n";
    for (size_t i = 0; i < b.names.size(); ++i) {
        // `name_entries` runs parallel to `names`: the same index must exist in both.
        const auto& e = b.name_entries[i];
        out += fmt::format("  n{} {} depth {} referrer {} links {} first {} target {} flags {}\n", i,
                           b.names[i], e.depth, none_or(e.referrer), e.link_count, none_or(e.first_link),
                           none_or(e.target), e.flags);
    }
    out += "pages\n";
    for (const auto& p : b.pages) {
        out += fmt::format("  page n{} text {}..{} anchors {} (table {}) links {} title {}\n",
                           none_or(p.opened_page), p.start, p.end, p.anchors, p.anchor_table, p.links,
                           none_or(p.title));
    }
    out += "anchors\n";
    for (size_t t = 0; t < b.anchor_tables.size(); ++t) {
        const auto& table = b.anchor_tables[t];
        // Tables are numbered from 1 here, entries from their `names` value; `positions` has to be
        // as long as `names`.
        for (size_t i = 0; i < table.names.size(); ++i)
            out += fmt::format("  table {} #{} @{}\n", t + 1, table.names[i], table.positions[i]);
    }
    out += "links\n";
    for (const auto& l : b.links) {
        out +=
            fmt::format("  n{} {}..{} fragment {}\n", none_or(l.name), l.start, l.end, none_or(l.fragment));
    }
    describe_images(out, b.images);
    describe_lists(out, b);
    css_engine::builder::describe_tables(b.tables, out);
    return out;
}

}  // namespace folvane::css_engine::engine
