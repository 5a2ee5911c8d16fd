// The legacy engine's HTML reader. It walks the flat item list of the light scanner once and
// builds the page's blocks directly: a few stacks (open block elements, formats, links, lists,
// centers) and a pending paragraph are all its state, so no input can make it recurse, and
// malformed markup (stray end tags, unclosed elements) is absorbed rather than reported.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostic.hpp"
#include "diag/lint_pos.hpp"
#include "dom/charset/page.hpp"
#include "legacy/page.hpp"

namespace folvane::legacy {

// The elements that open or close a block for the reader, in this order.
inline constexpr std::array<std::string_view, 39> BLOCK_TAGS = {
    "p",        "div",     "h1",         "h2",    "h3",     "h4",         "h5",      "h6",
    "li",       "pre",     "blockquote", "ul",    "ol",     "dl",         "dt",      "dd",
    "table",    "tr",      "td",         "th",    "center", "section",    "article", "header",
    "footer",   "nav",     "aside",      "main",  "figure", "figcaption", "address", "form",
    "fieldset", "caption", "thead",      "tbody", "tfoot",  "body",       "html",
};

// How the places a page's reading notes (`ImagePlace`, `TableBlock::line` and `column`) are counted:
// as the page checks count them in the same run, lines ended by LF, CR and CR LF alike, columns in the
// units of the ported reader's reading of the page: 16-bit units where it reads the page as Unicode,
// bytes where it reads it in 8 bits. `charset` is the one the page's text was read in
// (`DecodedPage::read_in`); `marked`, whether by its byte order mark.
struct PageColumns {
    dom::charset::EncodingId charset = dom::charset::EncodingId::Utf8;
    bool marked = false;
};

// The line (from 1) and column (from 1) of offsets into a page's text, as `PageColumns` says: the
// text is counted once for offsets that go forward (asked back, it is counted again from the start).
// Each line is counted both in 16-bit units and in the bytes of the page's charset (UTF-8: the text's
// own, which are the page's but where a sequence that is not UTF-8 became U+FFFD); which of the two a
// column takes is decided when they first differ, for a page whose ported reading only that reading
// tells. Every place the legacy engine tells of a page is counted by it.
class LineCounter {
  public:
    LineCounter(std::string_view text, PageColumns columns);

    diag::Position place_at(size_t offset);
    uint32_t line_at(size_t offset) { return place_at(offset).line; }

  private:
    size_t column();

    std::string_view m_text;
    diag::lint_pos::LineWalk m_lines;
    PageColumns m_columns;
    std::optional<bool> m_in_bytes;  // whether columns count bytes, once known
    bool m_multibyte = false;
    size_t m_counted = 0;
    size_t m_line_start = 0;
    size_t m_units = 0;  // of the line, up to m_counted
    size_t m_bytes = 0;  // the same
};

// The page text (UTF-8) as blocks and a title; with `note_lost`, the lines of its first characters
// that Windows-1252 cannot hold too (LegacyPage::lost_lines). Never fails.
LegacyPage read_page(std::string_view text, bool note_lost = false, PageColumns columns = {});

// Whether the innermost open block element is one whose text keeps its own style: p, li, dd,
// dt, h1-h6, pre or blockquote.
bool is_block_tag(std::span<const std::string_view> open_blocks);

// A width attribute: "50%" is percent 50, "120" or "120px" pixels 120, anything else none.
LegacyWidth parse_width(std::string_view value);

// colspan or rowspan (the last occurrence): 1 when absent, unreadable or 0, at most kMostCellSpan.
uint16_t span_attribute(std::span<const std::pair<std::string, std::string>> attributes,
                        std::string_view name);

}  // namespace folvane::legacy
