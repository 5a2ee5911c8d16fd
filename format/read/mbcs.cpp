/*
 * Decodes bytes of single-byte code tables and of five multi-byte charsets into code points. The
 * multi-byte decoders share one contract, the Step: how many bytes were taken and which code point
 * they gave, with code 0 for no character and 0 bytes taken when the input ends inside a
 * character. decode picks the decoder, and decode_text and length_mismatches call it in a loop,
 * moving on by the bytes taken. reverse_map runs the same decoders over the possible sequences to
 * learn the usual length of each character, which length_mismatches compares with the length
 * found.
 */
#include "format/read/mbcs.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "format/read/charset.hpp"
#include "format/read/charset_tables.hpp"

namespace folvane_format::read::mbcs {

namespace data = folvane_format::read::tables_data;

namespace {

constexpr uint16_t kUnmapped = 0xFFFF;

// Reads a packed table: the highest byte covered, the number of ranges, then from offset 3 four
// bytes a range (first byte f, a bound g, a big-endian value v), then a list of 16-bit entries.
// Returns 0 for a byte with no character.
uint16_t compact_lookup(std::span<const uint8_t> t, uint8_t b) {
    if (t.size() < 3 || b > t[0]) return 0;
    const size_t n = t[1];
    const size_t values_at = 3 + 4 * n;
    if (t.size() < values_at) return 0;
    // The last range whose first byte is at or below b.
    size_t found = n;
    // Stops at the first range that starts above b, so the ranges must be in ascending order;
    // found stays n when b lies below them all.
    for (size_t i = 0; i < n; ++i) {
        if (t[3 + 4 * i] <= b)
            found = i;
        else
            break;
    }
    if (found == n) return 0;
    const size_t at = 3 + 4 * found;
    const uint8_t f = t[at], g = t[at + 1];
    const uint16_t v = static_cast<uint16_t>((t[at + 2] << 8) | t[at + 3]);
    if (v == kUnmapped) return 0;
    auto entry = [&](size_t index) -> uint32_t {
        const size_t p = values_at + 2 * index;
        if (p + 1 >= t.size()) return kUnmapped;
        return static_cast<uint32_t>((t[p] << 8) | t[p + 1]);
    };
    uint32_t c;
    // With f >= g the range is one straight run from v. Otherwise bytes below g have an entry
    // each, and those from g on count up from the entry of g. With f 0x80, g 0x83 and v 10, byte
    // 0x81 reads entry 11, and 0x85 reads entry 13 and adds 2.
    if (f >= g) {
        c = uint32_t{b} - f + v;
    } else if (b < g) {
        c = entry(size_t{v} + (b - f));
    } else {
        const uint32_t base = entry(size_t{v} + (g - f));
        if (base == kUnmapped) return 0;
        c = base + (b - g);
    }
    return c >= kUnmapped ? 0 : static_cast<uint16_t>(c);
}

bool in(uint8_t b, uint8_t lo, uint8_t hi) {
    return b >= lo && b <= hi;
}

// A pair that is no character, as a page's reading takes it: its second byte is read again when it
// is ASCII (the WHATWG Encoding Standard's double-byte decoders).
Step invalid_pair(std::span<const uint8_t> s) {
    // Reads s[1], so callers must have checked for two bytes first.
    return {0, s[1] < 0x80 ? 1u : 2u};
}

Step shift_jis(std::span<const uint8_t> s, Reading reading) {
    const uint8_t b = s[0];
    if (b <= 0x80) return {b, 1};
    if (in(b, 0xA1, 0xDF)) return {0xFF61 + char32_t{b} - 0xA1, 1};
    // A page's reading accepts the leads 0xF0-0xFC as well; the other reading takes them as single
    // bytes without a character.
    const uint8_t last_lead = reading == Reading::Page ? 0xFC : 0xEF;
    if (!in(b, 0x81, 0x9F) && !in(b, 0xE0, last_lead)) return {0, 1};
    if (s.size() < 2) return {0, 0};
    const uint8_t t = s[1];
    // The two lead ranges are closed up into rows 0-30 and 31 onwards. Each row has 189 slots for
    // trails 0x40-0xFC, with 0x7F keeping an unused one: 0x82 0xA0 is slot 1 * 189 + 96 = 285.
    const size_t lead = b <= 0x9F ? b - 0x81u : b - 0xE0u + 31u;
    const char32_t c = in(t, 0x40, 0x7E) || in(t, 0x80, 0xFC) ? data::shift_jis[lead * 189 + (t - 0x40u)] : 0;
    if (reading == Reading::Page) return c != 0 ? Step{c, 2} : invalid_pair(s);
    // Here a trail out of range costs only the lead, while a well-formed pair missing from the
    // table takes both bytes with code 0.
    if (!in(t, 0x40, 0x7E) && !in(t, 0x80, 0xFC)) return {0, 1};
    return {c, 2};
}

Step euc_jp(std::span<const uint8_t> s) {
    const uint8_t b = s[0];
    if (b <= 0x8D) return {b, 1};
    // 0x8E introduces a half-width katakana in one more byte: 0x8E 0xB1 gives 0xFF61 + 0x10 =
    // U+FF71.
    if (b == 0x8E) {
        if (s.size() < 2) return {0, 0};
        if (in(s[1], 0xA1, 0xDF)) return {0xFF61 + char32_t{s[1]} - 0xA1, 2};
        if (in(s[1], 0xE0, 0xFE)) return {0, 2};
        return {0, 1};
    }
    if (b == 0x8F) {
        if (s.size() < 3) {
            // A second byte that already rules out the three-byte form is reported now, instead of
            // asking for more input.
            if (s.size() == 2 && !in(s[1], 0xA1, 0xFE)) return {0, 1};
            return {0, 0};
        }
        if (!in(s[1], 0xA1, 0xFE) || !in(s[2], 0xA1, 0xFE)) return {0, 1};
        return {data::euc_jp_0212[(s[1] - 0xA1u) * 94 + (s[2] - 0xA1u)], 3};
    }
    if (!in(b, 0xA1, 0xFE)) return {0, 1};
    if (s.size() < 2) return {0, 0};
    if (!in(s[1], 0xA1, 0xFE)) return {0, 1};
    return {data::euc_jp_0208[(b - 0xA1u) * 94 + (s[1] - 0xA1u)], 2};
}

// Rows start at lead 0x81 and hold 190 trails from 0x41, so 0xB0 0xA1 is slot 47 * 190 + 96 =
// 9026. Neither byte is checked here; callers must keep both in range.
char32_t euc_kr_pair(uint8_t lead, uint8_t trail) {
    return data::euc_kr[(lead - 0x81u) * 190 + (trail - 0x41u)];
}

// Code page 949 whole (the Unified Hangul Code): leads 0x81-0xFE, trails 0x41-0xFE.
Step uhc(std::span<const uint8_t> s) {
    const uint8_t b = s[0];
    if (b < 0x80) return {b, 1};
    if (!in(b, 0x81, 0xFE)) return {0, 1};
    if (s.size() < 2) return {0, 0};
    const char32_t c = in(s[1], 0x41, 0xFE) ? euc_kr_pair(b, s[1]) : 0;
    return c != 0 ? Step{c, 2} : invalid_pair(s);
}

// The pairs of 0xA1-0xFE, as the handheld reader decodes them.
Step euc_kr(std::span<const uint8_t> s) {
    // Its user-defined rows, in the Private Use Area as Windows maps them.
    constexpr char32_t kRowC9 = 0xE000, kRowFE = 0xE05E;
    const uint8_t b = s[0];
    if (b <= 0x8D) return {b, 1};
    if (!in(b, 0xA1, 0xFE)) return {0, 1};
    if (s.size() < 2) return {0, 0};
    const uint8_t t = s[1];
    if (!in(t, 0xA1, 0xFE)) return {0, 1};
    // Answered before the lookup, so this pair gives an ampersand whatever the table holds.
    if (b == 0xA1 && t == 0xA9) return {U'&', 2};
    const char32_t c = euc_kr_pair(b, t);
    // Used only where the table has nothing. Each row has 94 cells, so 0xC9 0xFE ends at U+E05D
    // and 0xFE 0xA1 follows at U+E05E.
    if (c == 0 && (b == 0xC9 || b == 0xFE)) return {(b == 0xC9 ? kRowC9 : kRowFE) + (t - 0xA1u), 2};
    return {c, 2};
}

// Maps the linear index of a four-byte sequence to its code point. Low indexes use the last run
// starting at or below them, where a run with code 0 is a gap; from 189000 on, the index is an
// offset from U+10000. The space between gives 0, as does a result above U+10FFFF.
char32_t gb18030_four(uint32_t index) {
    constexpr uint32_t kBmpCount = 39420;
    // 0x90 0x30 0x81 0x30 is U+10000: the sequences from there on follow the code points.
    constexpr uint32_t kSupplementaryStart = ((0x90 - 0x81) * 10 * 126 * 10);
    if (index < kBmpCount) {
        const auto runs = data::gb18030_four;
        auto it = std::upper_bound(runs.begin(), runs.end(), index,
                                   [](uint32_t i, const data::Gb18030Run& r) { return i < r.first; });
        if (it == runs.begin()) return 0;
        --it;
        if (it->code == 0) return 0;
        return char32_t{it->code} + (index - it->first);
    }
    if (index >= kSupplementaryStart) {
        const uint32_t c = 0x10000 + (index - kSupplementaryStart);
        return c <= 0x10FFFF ? c : 0;
    }
    return 0;
}

Step gb18030(std::span<const uint8_t> s) {
    const uint8_t b = s[0];
    if (b < 0x80) return {b, 1};
    if (b == 0x80) return {0x20AC, 1};
    if (b == 0xFF) return {0, 1};
    if (s.size() < 2) return {0, 0};
    const uint8_t t = s[1];
    if (in(t, 0x40, 0x7E) || in(t, 0x80, 0xFE))
        return {data::gb18030_two[(b - 0x81u) * 191 + (t - 0x40u)], 2};
    if (in(t, 0x30, 0x39)) {
        if (s.size() < 4) {
            if (s.size() == 3 && !in(s[2], 0x81, 0xFE)) return {0, 1};
            return {0, 0};
        }
        if (!in(s[2], 0x81, 0xFE) || !in(s[3], 0x30, 0x39)) return {0, 1};
        // The bytes are digits of base 126, 10, 126 and 10, so 0x81 0x30 0x84 0x36 is index 3 * 10
        // + 6 = 36.
        const uint32_t index =
            (((b - 0x81u) * 10 + (t - 0x30u)) * 126 + (s[2] - 0x81u)) * 10 + (s[3] - 0x30u);
        return {gb18030_four(index), 4};
    }
    return {0, 1};
}

Step big5(std::span<const uint8_t> s) {
    const uint8_t b = s[0];
    if (b < 0x80) return {b, 1};
    if (b == 0x80) return {0x20AC, 1};
    if (b == 0xFF) return {0, 1};
    if (s.size() < 2) return {0, 0};
    const uint8_t t = s[1];
    size_t trail;
    // The two trail ranges are packed into 157 slots a row: 0x40-0x7E fill 0-62 and 0xA1-0xFE fill
    // 63-156.
    if (in(t, 0x40, 0x7E))
        trail = t - 0x40u;
    else if (in(t, 0xA1, 0xFE))
        trail = t - 0xA1u + 63;
    else
        return {0, 1};
    return {data::big5[(b - 0x81u) * 157 + trail], 2};
}

// Per charset, the length of each character's first encoding, built once for the process.
const std::unordered_map<char32_t, uint8_t>& reverse_map(Charset charset) {
    static std::array<std::once_flag, 5> once;
    static std::array<std::unordered_map<char32_t, uint8_t>, 5> maps;
    const auto which = static_cast<size_t>(charset);
    // A second thread asking for the same charset waits here until its map is filled; after that
    // the map is only read.
    std::call_once(once.at(which), [charset, which] {
        auto& map = maps[which];
        auto note = [&](std::span<const uint8_t> seq) {
            const Step st = decode(charset, seq);
            // Counts a sequence only if it decodes whole, so a pair whose first byte stands alone
            // adds nothing. try_emplace keeps the first length, and shorter sequences are tried
            // first, so the shortest one wins.
            if (st.taken != seq.size() || st.code == 0 || (st.code >= 0xD800 && st.code <= 0xDFFF)) return;
            map.try_emplace(st.code, static_cast<uint8_t>(seq.size()));
        };
        for (unsigned b = 1; b < 256; ++b) {
            const std::array<uint8_t, 1> seq{static_cast<uint8_t>(b)};
            note(seq);
        }
        for (unsigned lead = 0x80; lead < 256; ++lead)
            for (unsigned trail = 0; trail < 256; ++trail) {
                const std::array<uint8_t, 2> seq{static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
                note(seq);
            }
        if (charset == Charset::EucJp)
            for (unsigned a = 0xA1; a <= 0xFE; ++a)
                for (unsigned c = 0xA1; c <= 0xFE; ++c) {
                    const std::array<uint8_t, 3> seq{0x8F, static_cast<uint8_t>(a), static_cast<uint8_t>(c)};
                    note(seq);
                }
        if (charset == Charset::Gb18030)
            for (uint32_t index = 0; index < 39420; ++index) {
                const std::array<uint8_t, 4> seq{static_cast<uint8_t>(0x81 + index / 12600),
                                                 static_cast<uint8_t>(0x30 + index / 1260 % 10),
                                                 static_cast<uint8_t>(0x81 + index / 10 % 126),
                                                 static_cast<uint8_t>(0x30 + index % 10)};
                note(seq);
            }
    });
    return maps[which];
}

}  // namespace

uint8_t page_table(uint8_t table) {
    // The tables of a page's reading follow the document's nineteen, in this order.
    constexpr uint8_t kIso8859_7 = 5, kIso8859_8 = 6, kPageIso8859_7 = 19, kPageIso8859_8 = 20;
    switch (table) {
        case kIso8859_7:
            return kPageIso8859_7;
        case kIso8859_8:
            return kPageIso8859_8;
        default:
            return table;
    }
}

uint16_t single_byte(uint8_t table, uint8_t byte) {
    // These two tables list the upper half flat, one code for each byte from 0x80; the rest go
    // through the packed form.
    if (table == 9 || table == 10) {
        if (byte < 0x80) return byte;
        return (table == 9 ? data::kKoi8r : data::kKoi8u)[byte - 0x80u];
    }
    if (table >= data::kSingleByteCompact.size()) return 0;
    return compact_lookup(data::kSingleByteCompact[table], byte);
}

Step decode(Charset charset, std::span<const uint8_t> bytes, Reading reading) {
    if (bytes.empty()) return {0, 0};
    switch (charset) {
        case Charset::ShiftJis:
            return shift_jis(bytes, reading);
        case Charset::EucJp:
            return euc_jp(bytes);
        case Charset::EucKr:
            return reading == Reading::Page ? uhc(bytes) : euc_kr(bytes);
        case Charset::Gb18030:
            return gb18030(bytes);
        case Charset::Big5:
            return big5(bytes);
    }
    // A value outside the enumeration still takes one byte, so that loops over the input advance.
    return {0, 1};
}

std::string decode_text(Charset charset, std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const Step st = decode(charset, bytes.subspan(i));
        // A character cut off at the end of the input is dropped without a substitute.
        if (st.taken == 0) break;
        if (st.code == 0)
            out += '?';
        else if ((st.code >= 0xD800 && st.code <= 0xDFFF) || st.code > 0x10FFFF)
            out += "\xEF\xBF\xBD";
        else
            append_utf8(out, st.code);
        i += st.taken;
    }
    return out;
}

// Lists the characters whose byte length differs from the first encoding of the character they
// decode to. Substitutes count as that character: an unmapped pair becomes a question mark,
// expected in 1 byte but taken as 2, so with start 100 and the pair at offset 4 the entry is 104
// and 2.
std::vector<Mismatch> length_mismatches(Charset charset, std::span<const uint8_t> bytes, uint32_t start) {
    std::vector<Mismatch> out;
    const auto& map = reverse_map(charset);
    size_t i = 0;
    while (i < bytes.size()) {
        const Step st = decode(charset, bytes.subspan(i));
        if (st.taken == 0) break;
        char32_t c = st.code;
        if (c == 0)
            c = U'?';
        else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        size_t expected = 1;
        // reverse_map walks the four-byte sequences only below index 39420, so characters above
        // U+FFFF get their length here.
        if (charset == Charset::Gb18030 && c > 0xFFFF) {
            expected = 4;
        } else if (auto it = map.find(c); it != map.end()) {
            expected = it->second;
        }
        if (expected != st.taken) {
            const uint64_t pos = uint64_t{start} + i;
            out.push_back({pos > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(pos),
                           static_cast<uint32_t>(st.taken)});
        }
        i += st.taken;
    }
    return out;
}

}  // namespace folvane_format::read::mbcs
