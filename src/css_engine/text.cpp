// Text in the document's code page, and the close of a page.
#include <algorithm>

#include "css_engine/builder.hpp"
#include "css_engine/codec.hpp"
#include "format/utf8.hpp"

namespace folvane::css_engine::builder {

namespace {

// Pieces of the single-byte path: bounded so that the temporary buffers stay small.
constexpr size_t kBytePiece = 32;
constexpr size_t kUnitPiece = 64;

// Writes one to three bytes; there is no branch for values above 0xFFFF. For example 0xE9 becomes
// 0xC3 0xA9.
void append_utf8(std::vector<uint8_t>& out, uint32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<uint8_t>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<uint8_t>(0xC0 | (u >> 6)));
        out.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<uint8_t>(0xE0 | (u >> 12)));
        out.push_back(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    }
}

// Encodes into a temporary buffer and appends at the end, so a failed run leaves b.text as it was.
// The first loss in a single-byte document may instead move the whole document to UTF-8, provided
// its text so far is pure ASCII: those bytes read the same in UTF-8 and need no rewriting.
template <typename Unit>
std::expected<void, BuildError> append_run(Builder& b, std::span<const Unit> run) {
    // Reads b.code_page at each call, so the second call below encodes with the code page that was
    // just switched to.
    const auto encode = [&](NotKept& not_kept) {
        if constexpr (sizeof(Unit) == 1) {
            return text(b.code_page, run, not_kept);
        } else {
            return wide_text(b.code_page, run, not_kept);
        }
    };
    NotKept lost;
    auto bytes = encode(lost);
    if (!bytes) return std::unexpected(bytes.error());
    // Once a character was written as another, the document is converted again: the text is not
    // read again for each later one.
    if (lost.count != 0 && single_byte(b.code_page) && b.not_kept.count == 0 && !text_past_ascii(b)) {
        // Keeps the first lost character and the old code page; this has to precede the assignment
        // that overwrites b.code_page.
        b.left_code_page = LeftCodePage{lost.first, b.code_page};
        b.code_page = mib::utf8;
        // The losses of the discarded attempt must not reach b.not_kept, since the run is encoded
        // afresh from its start.
        lost = {};
        bytes = encode(lost);
        if (!bytes) return std::unexpected(bytes.error());
    }
    // Without a switch the losses accumulate here, and a count other than zero then bars any later
    // switch.
    b.not_kept.add(lost.count, lost.first);
    b.text.insert(b.text.end(), bytes->begin(), bytes->end());
    return {};
}

}  // namespace

// Scans the text from its start on each call. append_run therefore tests it last, after a loss has
// been seen and the cheaper conditions hold.
bool text_past_ascii(const Builder& b) {
    const std::string_view bytes(reinterpret_cast<const char*>(b.text.data()), b.text.size());
    return folvane_format::utf8::ascii_run_end(bytes, 0) != bytes.size();
}

bool single_byte(uint32_t code_page) {
    return code_page == mib::us_ascii || code_page == mib::latin1 || code_page == mib::windows1252;
}

std::expected<void, BuildError> append_text(Builder& b, std::span<const uint8_t> run) {
    return append_run(b, run);
}

std::expected<void, BuildError> append_wide_text(Builder& b, std::span<const uint16_t> run) {
    return append_run(b, run);
}

// An empty run succeeds before the code page is looked at, even for one that would be refused.
// Losses are reported by the single-byte path alone; the Unicode branches leave not_kept
// untouched.
std::expected<std::vector<uint8_t>, BuildError> text(uint32_t code_page, std::span<const uint8_t> run,
                                                     NotKept& not_kept) {
    std::vector<uint8_t> out;
    if (run.empty()) return out;
    switch (code_page) {
        case mib::none:
            out.assign(run.begin(), run.end());
            return out;
        case mib::utf8:
            out.reserve(run.size() * 2);
            // Copies the leading ASCII bytes in one go, after which out.size() is the position of
            // the first other byte. The loop's subspan is taken once, before out grows: for three
            // ASCII bytes followed by 0xE9 it starts at 3.
            out.assign(run.begin(),
                       std::find_if(run.begin(), run.end(), [](uint8_t c) { return c >= 0x80; }));
            for (const uint8_t c : run.subspan(out.size())) append_utf8(out, codec::byte_character(c));
            return out;
        case mib::utf16be:
            out.reserve(run.size() * 2);
            for (const uint8_t c : run) {
                const uint16_t u = codec::byte_character(c);
                out.push_back(static_cast<uint8_t>(u >> 8));
                out.push_back(static_cast<uint8_t>(u));
            }
            return out;
        // Both names give low byte first, and no byte order mark is added here.
        case mib::utf16le:
        case mib::utf16:
            out.reserve(run.size() * 2);
            for (const uint8_t c : run) {
                const uint16_t u = codec::byte_character(c);
                out.push_back(static_cast<uint8_t>(u));
                out.push_back(static_cast<uint8_t>(u >> 8));
            }
            return out;
        default:
            break;
    }
    if (!single_byte(code_page)) return std::unexpected(BuildError::NotEstablished);
    out.reserve(run.size());
    std::array<uint16_t, kBytePiece> units{};
    // Each byte is widened to a 16-bit unit and then encoded piece by piece; 70 bytes go as 32, 32
    // and 6.
    for (size_t at = 0; at < run.size(); at += kBytePiece) {
        const size_t n = std::min(kBytePiece, run.size() - at);
        for (size_t i = 0; i < n; ++i) units[i] = codec::byte_character(run[at + i]);
        const codec::Encoded e = codec::encode_run(std::span<const uint16_t>(units.data(), n), false, out);
        not_kept.add(e.not_kept, e.first_lost);
    }
    return out;
}

// Big-endian UTF-16 is refused before the empty check, so here even an empty run fails, unlike in
// text().
std::expected<std::vector<uint8_t>, BuildError> wide_text(uint32_t code_page, std::span<const uint16_t> run,
                                                          NotKept& not_kept) {
    std::vector<uint8_t> out;
    if (code_page == mib::utf16be) return std::unexpected(BuildError::NotEstablished);
    if (run.empty()) return out;
    switch (code_page) {
        case mib::none:
            // Without a code page a unit is kept as one byte if it fits. A larger one is left out,
            // with nothing in its place, and counted as lost.
            for (const uint16_t u : run) {
                if (u <= 0xFF)
                    out.push_back(static_cast<uint8_t>(u));
                else
                    not_kept.add(1, u);
            }
            return out;
        case mib::utf8:
            // Each half of a pair is written by itself, as the converter we mirror does.
            out.reserve(run.size() * 3);
            // The half 0xD83D, for instance, comes out as 0xED 0xA0 0xBD.
            for (const uint16_t u : run) append_utf8(out, u);
            return out;
        case mib::utf16le:
        case mib::utf16:
            out.reserve(run.size() * 2);
            for (const uint16_t u : run) {
                out.push_back(static_cast<uint8_t>(u));
                out.push_back(static_cast<uint8_t>(u >> 8));
            }
            return out;
        default:
            break;
    }
    if (!single_byte(code_page)) return std::unexpected(BuildError::NotEstablished);
    out.reserve(run.size());
    size_t at = 0;
    while (at < run.size()) {
        const size_t n = std::min(kUnitPiece, run.size() - at);
        // The encoder may use fewer units than it is offered, so the position moves by e.used and
        // not by n: if 63 of 64 are used, the next piece starts with the unit left over. Zero
        // progress has to end the loop, which would otherwise never finish.
        const codec::Encoded e = codec::encode_run(run.subspan(at, n), true, out);
        if (e.used == 0)
            return std::unexpected(BuildError::NotEstablished);  // a high surrogate ends the whole run
        not_kept.add(e.not_kept, e.first_lost);
        at += e.used;
    }
    return out;
}

// Removes at most one space. In UTF-16 both bytes of the last unit are compared, as 0x20 alone
// proves nothing: U+2014 in little-endian order ends with that byte. In UTF-8 the byte 0x20 is
// never part of a longer character, so a single comparison is enough.
void drop_trailing_blank(Builder& b) {
    std::vector<uint8_t>& t = b.text;
    const uint32_t cp = b.code_page;
    if (cp == mib::utf16be || cp == mib::utf16le || cp == mib::utf16) {
        if (t.size() < 2) return;
        const uint8_t hi = cp == mib::utf16be ? t[t.size() - 2] : t[t.size() - 1];
        const uint8_t lo = cp == mib::utf16be ? t[t.size() - 1] : t[t.size() - 2];
        if (hi == 0 && lo == 0x20) t.resize(t.size() - 2);
        return;
    }
    if (!t.empty() && t.back() == 0x20) t.pop_back();
}

// Does nothing when no link is open. The link's end is the text size at this moment, so text that
// belongs to the link must be appended before the call.
void close_link(Builder& b) {
    if (b.open_link_position == kNone) return;
    b.open_link.end = static_cast<uint32_t>(b.text.size());
    b.links.push_back(b.open_link);
    b.link_bytes += kLinkRecordSize;
    b.links_on_page += 1;
    // The text flag outlives the link: it is carried over into the blank record that the next link
    // will fill.
    const uint32_t text_flag = b.open_link.text_flag;
    b.open_link = LinkRecord{};
    b.open_link.text_flag = text_flag;
    b.open_link_position = kNone;
}

// Writes the page's record if one is open, then resets the per-page state in either case, so a
// call without an open page still clears the counts.
void close_page(Builder& b) {
    const auto length = static_cast<uint32_t>(b.text.size());
    // Must come before the record is filled, because a link still open at the page's end raises
    // links_on_page and belongs to this page.
    close_link(b);
    if (b.open_page_record != kNone) {
        b.anchor_table = 0;
        PageRecord r;
        r.current_page = b.current_page;
        r.opened_page = b.opened_page;
        r.anchor_table = b.record_anchor_table;
        r.anchors = b.anchors_on_page;
        r.image_map = b.image_map;
        r.link_start = b.link_start;
        r.links = b.links_on_page;
        r.object_start = b.object_start;
        r.objects = b.objects_on_page;
        r.marker_start = b.marker_start;
        r.markers = b.markers_on_page;
        r.further = b.further;
        r.start = b.page_start;
        r.end = length;
        r.flags = b.page_flags;
        r.title = b.page_title;
        b.pages.push_back(r);
    }
    b.anchor_table = 0;
    b.record_anchor_table = 0;
    b.open_page_record = kNone;
    // The starts for the next page derive from running totals that are not reset here, while the
    // per-page counts return to zero. With marker_count at 5, marker_start becomes 60.
    b.marker_start = b.marker_count * 12;
    b.anchors_on_page = 0;
    b.image_map = {};
    // link_bytes already includes the link closed above, so the next page's links begin right
    // after it.
    b.link_start = b.link_bytes;
    b.links_on_page = 0;
    b.object_start = b.object_count * 36;
    b.objects_on_page = 0;
    b.markers_on_page = 0;
    b.page_start = 0;
    b.page_title = kNone;
    b.current_page = kNone;
    b.opened_page = kNone;
    b.page_flags = 0;
}

}  // namespace folvane::css_engine::builder
