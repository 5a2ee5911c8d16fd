// Positions and excerpts of a page: the page checks find defects at byte offsets in the text as the
// converter reads it; this turns an offset into a line and column counted from 1 and an excerpt of at
// most 160 characters of the line at fault. Built once per page, queried per diagnostic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "diag/diagnostic.hpp"
#include "dom/charset/charset.hpp"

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
    std::size_t length = 0;  // bytes that count: all, or an even number when wide
    // Byte offsets at which lines begin, ascending; the first is 0. LF, CR and CR LF each end a line.
    std::vector<std::size_t> starts;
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

// Line and column of a byte offset (taken as the end of the text when past it); the column counts
// units. Both saturate at 4294967295.
diag::Position position(const LineIndex& index, std::size_t offset);

// "line:column", as causes cite positions ("at 12:12").
std::string position_text(const LineIndex& index, std::size_t offset);

// At most 160 characters of the line holding `offset`, in UTF-8, the character at fault the 81st
// when the line allows. An 8-bit line that is not UTF-8 is read as Windows-1252; unpaired
// surrogates of a wide text become U+FFFD. No mark is added at a cut.
std::string excerpt(const LineIndex& index, std::size_t offset);

}  // namespace folvane::diag::lint_pos
