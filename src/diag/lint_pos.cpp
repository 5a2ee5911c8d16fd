#include "diag/lint_pos.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "diag/utf8.hpp"
#include "format/pdb.hpp"

namespace folvane::diag::lint_pos {
namespace {

uint32_t saturate(std::size_t n) {
    return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(n);
}

std::size_t unit_size(const LineIndex& index) {
    return index.wide ? 2 : 1;
}

bool is_break(uint16_t unit) {
    return unit == 10 || unit == 13;
}

// The start of the line holding `clamped` (an offset at most the length).
std::size_t line_start_of(const LineIndex& index, std::size_t clamped) {
    const auto after = std::upper_bound(index.starts.begin(), index.starts.end(), clamped);
    return *(after - 1);  // starts[0] == 0 <= clamped
}

struct Char {
    char32_t code_point;
    std::size_t offset;  // byte offset in the text
};

// The characters of [begin, end) into `chars`, which keeps its room from call to call: a page's
// checks take an excerpt for each of up to hundreds of thousands of links.
void decode_window(const LineIndex& index, std::size_t begin, std::size_t end, std::vector<Char>& chars) {
    chars.clear();
    if (index.wide) {
        // A high surrogate waits for the unit after it: a low one makes a pair with it.
        std::optional<Char> high;
        for_each_unit(index, begin, end, [&](uint16_t unit, std::size_t at) {
            if (high) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    chars.push_back(
                        {0x10000 + ((high->code_point - 0xD800) << 10) + (char32_t(unit) - 0xDC00),
                         high->offset});
                    high.reset();
                    return true;
                }
                chars.push_back({U'\uFFFD', high->offset});
                high.reset();
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                high = Char{unit, at};
            } else {
                chars.push_back({(unit >= 0xD800 && unit <= 0xDFFF) ? U'\uFFFD' : char32_t(unit), at});
            }
            return true;
        });
        if (high) chars.push_back({U'\uFFFD', high->offset});
        return;
    }
    if (index.charset && *index.charset != dom::charset::EncodingId::Windows1252) {
        const std::span<const uint8_t> window = index.text.subspan(begin, end - begin);
        for (std::size_t pos = 0, length = 0; pos < window.size(); pos += length)
            chars.push_back({dom::charset::decode_char(*index.charset, window, pos, length), begin + pos});
        return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(index.text.data()) + begin, end - begin);
    if (!index.charset && diag::utf8::is_valid(bytes)) {
        for (std::size_t pos = 0; pos < bytes.size();) {
            const diag::utf8::Decoded d = diag::utf8::decode(bytes, pos);
            chars.push_back({d.code_point, begin + pos});
            pos += d.length;
        }
        return;
    }
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        const auto b = static_cast<uint8_t>(bytes[pos]);
        chars.push_back({folvane_format::pdb::windows_1252_character(b), begin + pos});
    }
}

// The length that counts and the line starts of `index.text`.
void index_lines(LineIndex& index, bool wide) {
    index.wide = wide;
    index.length = wide ? index.text.size() & ~std::size_t{1} : index.text.size();
    index.starts.push_back(0);
    if (!wide) {
        const std::span<const uint8_t> bytes = index.text;
        NextBreak breaks(bytes);
        for (std::size_t at = breaks.from(0); at < bytes.size(); at = breaks.from(at)) {
            at = break_end(bytes, at);
            index.starts.push_back(at);
        }
        return;
    }
    const std::size_t step = unit_size(index);
    for (std::size_t at = 0; at < index.length; at += step) {
        const uint16_t unit = unit_at(index, at);
        if (unit == 10) {
            index.starts.push_back(at + step);
        } else if (unit == 13) {
            if (at + step < index.length && unit_at(index, at + step) == 10) at += step;
            index.starts.push_back(at + step);
        }
    }
}

// The line starts of a UTF-8 text read as units, from its bytes. Between two CR or LF bytes lie
// ASCII runs, one unit a byte, and characters of several bytes, of which an overlong form may still
// read as CR or LF.
void index_utf8_lines(LineIndex& index) {
    const std::span<const uint8_t> bytes = index.utf8->bytes();
    index.wide = true;
    index.length = index.utf8->length();
    index.starts.push_back(0);
    std::size_t offset = 0;
    bool after_cr = false;
    // After the offset has counted the unit.
    const auto unit_read = [&](uint32_t unit) {
        // CR LF ends one line, after the LF.
        if (after_cr && unit == 10)
            index.starts.back() = offset;
        else if (unit == 10 || unit == 13)
            index.starts.push_back(offset);
        after_cr = unit == 13;
    };
    NextBreak breaks(bytes);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t next = breaks.from(at);
        const std::string_view before(reinterpret_cast<const char*>(bytes.data()), next);
        while (at < next) {
            const std::size_t ascii = base::utf8::ascii_run_end(before, at);
            if (ascii > at) {
                offset += 2 * (ascii - at);
                at = ascii;
                after_cr = false;
                continue;
            }
            std::size_t width = 0;
            const uint32_t unit = dom::charset::utf8_unit_at(bytes, at, width);
            at += width;
            offset += 2;
            unit_read(unit);
        }
        if (at == bytes.size()) break;
        offset += 2;
        unit_read(bytes[at++]);
    }
}

}  // namespace

std::size_t NextByte::find(std::size_t from) const {
    if (from >= m_text.size()) return m_text.size();
    const void* found = std::memchr(m_text.data() + from, m_byte, m_text.size() - from);
    return found == nullptr ? m_text.size()
                            : static_cast<std::size_t>(static_cast<const uint8_t*>(found) - m_text.data());
}

LineIndex line_starts_utf8(std::shared_ptr<const dom::charset::Utf8Units> text) {
    LineIndex index;
    index.text = text->bytes();
    index.utf8 = std::move(text);
    index_utf8_lines(index);
    return index;
}

LineIndex line_starts(std::vector<uint8_t> text, bool wide) {
    LineIndex index;
    index.owned = std::move(text);
    index.text = index.owned;
    index_lines(index, wide);
    return index;
}

LineIndex line_starts_of(std::span<const uint8_t> text, bool wide) {
    LineIndex index;
    index.text = text;
    index_lines(index, wide);
    return index;
}

diag::Position position(const LineIndex& index, std::size_t offset) {
    const std::size_t clamped = std::min(offset, index.length);
    const auto after = std::upper_bound(index.starts.begin(), index.starts.end(), clamped);
    const auto line = static_cast<std::size_t>(after - index.starts.begin());
    std::size_t column = clamped - *(after - 1);
    if (index.wide) column /= 2;
    return diag::Position{saturate(line), saturate(column + 1)};
}

std::string position_text(const LineIndex& index, std::size_t offset) {
    const diag::Position p = position(index, offset);
    return fmt::format("{}:{}", p.line, p.column);
}

std::string excerpt(const LineIndex& index, std::size_t offset) {
    std::size_t clamped = std::min(offset, index.length);
    // A wide text is read in whole units; an odd offset would misalign every unit after it.
    if (index.wide) clamped &= ~std::size_t{1};
    const std::size_t step = unit_size(index);
    const std::size_t line_start = line_start_of(index, clamped);

    const bool start_cut = clamped >= WINDOW_BYTES && clamped - WINDOW_BYTES > line_start;
    std::size_t begin = start_cut ? clamped - WINDOW_BYTES : line_start;
    // The window ends at the first line break from the offset on, or past WINDOW_BYTES, cut where the
    // line goes on.
    std::size_t end = index.length;
    bool end_cut = false;
    if (clamped < index.length) {
        const std::size_t limit = std::min(clamped + WINDOW_BYTES, index.length);
        end = limit;
        for_each_unit(index, clamped, std::min(limit + step, index.length),
                      [&](uint16_t unit, std::size_t at) {
                          if (at < limit && !is_break(unit)) return true;
                          if (at < limit)
                              end = at;
                          else
                              end_cut = !is_break(unit);
                          return false;
                      });
    }

    // The line breaks that end the window are dropped once it is read (none when it is cut).
    if (index.charset) {
        // A window cut inside a line starts at a character of the charset.
        if (start_cut)
            begin = dom::charset::character_start(*index.charset, index.text.first(end), begin, line_start);
    } else if (!index.wide) {
        const auto continuation = [&](std::size_t at) {
            return index.text[at] >= 0x80 && index.text[at] <= 0xBF;
        };
        for (int moved = 0; start_cut && moved < 3 && begin < end && continuation(begin); ++moved) ++begin;
        for (int moved = 0; end_cut && moved < 3 && end > begin && continuation(end); ++moved) --end;
    }

    thread_local std::vector<Char> chars;
    decode_window(index, begin, end, chars);
    // A character that the cut of a window's end leaves unfinished is not shown.
    if (index.charset && end_cut && !chars.empty() && chars.back().code_point == U'\uFFFD') chars.pop_back();
    while (!chars.empty() && (chars.back().code_point == 10 || chars.back().code_point == 13))
        chars.pop_back();
    const std::size_t m = chars.size();
    std::size_t i = m;
    for (std::size_t k = 0; k < m; ++k) {
        if (chars[k].offset >= clamped) {
            i = k;
            break;
        }
    }
    std::size_t first = 0;
    if (m > EXCERPT_CHARS) first = std::min(m - EXCERPT_CHARS, i > 80 ? i - 80 : 0);
    // Built in a buffer, then copied to a string of its exact size: a page's links keep their
    // excerpts until the end of the document, and a string grown a character at a time holds up to
    // twice its size.
    thread_local std::string built;
    built.clear();
    diag::utf8::Appender put(built);
    for (std::size_t k = first; k < m && k < first + EXCERPT_CHARS; ++k) put.character(chars[k].code_point);
    put.flush();
    return built;
}

}  // namespace folvane::diag::lint_pos
