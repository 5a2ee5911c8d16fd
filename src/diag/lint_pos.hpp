// Positions and excerpts of a page: the page checks find defects at byte offsets in the text as the
// converter reads it; this turns an offset into a line and column counted from 1 and an excerpt of at
// most 160 characters of the line at fault. Built once per page, queried per diagnostic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diag/diagnostic.hpp"
#include "dom/charset/charset.hpp"
#include "dom/charset/page.hpp"

namespace folvane::diag::lint_pos {

// Characters an excerpt holds at most, and how far around the offset the line is read.
inline constexpr std::size_t EXCERPT_CHARS = 160;
inline constexpr std::size_t WINDOW_BYTES = 640;

struct LineIndex {
    LineIndex() = default;
    LineIndex(LineIndex&&) = default;
    LineIndex& operator=(LineIndex&&) = default;
    // A copy would see the text that the original owns.
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // The page's 8-bit bytes, or its 16-bit little-endian units when wide: `owned`, a text that
    // `keeper` holds, or one that outlives the index. A wide text read from UTF-8 is `utf8`, whose
    // units are read through `unit_at` (`text` is then its bytes, not its units).
    std::span<const uint8_t> text;
    std::vector<uint8_t> owned;
    std::shared_ptr<const void> keeper;
    std::shared_ptr<const dom::charset::Utf8Units> utf8;
    bool wide = false;
    // The charset the excerpts read an 8-bit text in: the page's (`dom::charset::page_charset`),
    // when it has bytes past ASCII. Without one (a text that is not a page's), a window of the text
    // is read as UTF-8 when it is UTF-8, else as Windows-1252.
    std::optional<dom::charset::EncodingId> charset;
    std::size_t length = 0;  // bytes that count: all, or an even number when wide
    // Byte offsets at which lines begin, ascending; the first is 0. LF, CR and CR LF each end a line.
    std::vector<std::size_t> starts;
};

// The next place of a byte in a text, at or past where the search stands: each search runs ahead to
// the next one, so that a walk that asks for it at every step reads the text once.
class NextByte {
  public:
    NextByte(std::span<const uint8_t> text, uint8_t byte) : m_text(text), m_byte(byte), m_at(find(0)) {}

    // The first place at or past `from` (at most the text's size), the size when none.
    std::size_t from(std::size_t from) {
        if (m_at < from) m_at = find(from);
        return m_at;
    }

  private:
    std::size_t find(std::size_t from) const;

    std::span<const uint8_t> m_text;
    uint8_t m_byte;
    std::size_t m_at;
};

// The next line break (CR or LF) of an 8-bit or UTF-8 text at or past a place, the size when none:
// most pages hold one of the two bytes only, and each is searched for apart.
class NextBreak {
  public:
    explicit NextBreak(std::span<const uint8_t> text) : m_lf(text, '\n'), m_cr(text, '\r') {}
    std::size_t from(std::size_t from) { return std::min(m_lf.from(from), m_cr.from(from)); }

  private:
    NextByte m_lf;
    NextByte m_cr;
};

// Where the line break at `at` of an 8-bit or UTF-8 text ends (`at` holds a CR or an LF): past the LF
// of a CR LF, which ends one line as LF and CR alone each do.
inline std::size_t break_end(std::span<const uint8_t> text, std::size_t at) {
    return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

// The lines of an 8-bit or UTF-8 text walked forward, by the rule of `LineIndex::starts`: for a reading
// that asks where offsets that never go back stand, without an index of the whole text.
class LineWalk {
  public:
    explicit LineWalk(std::span<const uint8_t> text) : m_text(text), m_breaks(text) {}

    // Walks on to `offset` (at most the text's size, never before the last one walked to); answers
    // where the line holding it starts. A CR whose LF stands at `offset` has not ended its line yet.
    std::size_t to(std::size_t offset) {
        for (std::size_t at = m_breaks.from(m_start); at < offset; at = m_breaks.from(m_start)) {
            const std::size_t end = break_end(m_text, at);
            if (end > offset) break;
            m_start = end;
            if (m_line < UINT32_MAX) ++m_line;
        }
        return m_start;
    }
    // The line (from 1, at most 4294967295) of the offset last walked to.
    uint32_t line() const { return m_line; }

  private:
    std::span<const uint8_t> m_text;
    NextBreak m_breaks;
    std::size_t m_start = 0;
    uint32_t m_line = 1;
};

// Takes the text over. A text that ends with a line break gets an empty last line.
LineIndex line_starts(std::vector<uint8_t> text, bool wide);

// The same over a text that outlives the index, which holds a view of it: a large page is not held
// twice.
LineIndex line_starts_of(std::span<const uint8_t> text, bool wide);

// The same over the units of a UTF-8 text, which it holds.
LineIndex line_starts_utf8(std::shared_ptr<const dom::charset::Utf8Units> text);

// The unit at a byte offset below the length: a byte, or a 16-bit unit at an even offset.
inline uint16_t unit_at(const LineIndex& index, std::size_t at) {
    if (index.utf8) return index.utf8->unit_at(at);
    if (!index.wide) return index.text[at];
    return static_cast<uint16_t>(index.text[at] | (index.text[at + 1] << 8));
}

// Where a reading of the units of a UTF-8 text stopped: the unit at `offset` starts at `byte`. A
// reader that goes on through a text keeps it from one range to the next.
struct UnitCursor {
    std::size_t offset = 0;
    std::size_t byte = 0;
};

// Units a reading walks on from its cursor; farther, the text's own marks are nearer.
inline constexpr std::size_t CURSOR_WALK_UNITS = 256;

// Calls `f(unit, at)` for each unit of [from, to) (offsets below the length) in order, while it
// returns true: a UTF-8 text is read from its bytes, not a unit at a time through unit_at, from
// `cursor` when it stands a little before `from` (and left past the last unit read).
template <typename F>
void for_each_unit(const LineIndex& index, std::size_t from, std::size_t to, F f,
                   UnitCursor* cursor = nullptr) {
    to = std::min(to, index.length);
    const std::size_t step = index.wide ? 2 : 1;
    if (from + step > to) return;
    if (index.utf8) {
        const std::span<const uint8_t> bytes = index.utf8->bytes();
        std::size_t width = 0;
        std::size_t at = from & ~std::size_t{1};
        std::size_t byte = 0;
        if (cursor != nullptr && cursor->offset <= at && at - cursor->offset <= 2 * CURSOR_WALK_UNITS) {
            byte = cursor->byte;
            for (std::size_t on = cursor->offset; on < at; on += 2) {
                (void)dom::charset::utf8_unit_at(bytes, byte, width);
                byte += width;
            }
        } else {
            byte = index.utf8->byte_of(from);
        }
        for (at = from; at + step <= to; at += step) {
            const auto unit = static_cast<uint16_t>(dom::charset::utf8_unit_at(bytes, byte, width));
            byte += width;
            if (!f(unit, at)) {
                at += step;
                break;
            }
        }
        if (cursor != nullptr) *cursor = UnitCursor{at & ~std::size_t{1}, byte};
        return;
    }
    if (!index.wide) {
        for (std::size_t at = from; at < to; ++at)
            if (!f(uint16_t{index.text[at]}, at)) return;
        return;
    }
    for (std::size_t at = from; at + step <= to; at += step)
        if (!f(unit_at(index, at), at)) return;
}

// Line and column of a byte offset (taken as the end of the text when past it); the column counts
// units. Both saturate at 4294967295.
diag::Position position(const LineIndex& index, std::size_t offset);

// "line:column", as causes cite positions ("at 12:12").
std::string position_text(const LineIndex& index, std::size_t offset);

// At most 160 characters of the line holding `offset`, in UTF-8, the character at fault the 81st
// when the line allows. An 8-bit line is read in the index's charset, or, without one, as UTF-8 when
// it is UTF-8 and as Windows-1252 when not; unpaired surrogates of a wide text become U+FFFD. No mark
// is added at a cut.
std::string excerpt(const LineIndex& index, std::size_t offset);

}  // namespace folvane::diag::lint_pos
