/*
 * Chooses the charset of a document's text from its encoding flags and MIBenum, and decodes bytes
 * in that charset to UTF-8. charset_of yields a kind plus a table number, and decode_text sends
 * the bytes to the matching decoder; a table number out of range falls back to Windows-1252. UTF-8
 * input takes a detour through code points, so that characters stored as two three-byte surrogate
 * halves can be joined before they are written out again. The table numbers index the name arrays,
 * the lazily built single-byte tables and the multi-byte decoder alike, so their orders must
 * agree.
 */
#include "format/read/charset.hpp"

#include <array>
#include <mutex>

#include "format/mib.hpp"
#include "format/read/cp1252.hpp"
#include "format/read/mbcs.hpp"
#include "format/utf8.hpp"

namespace folvane_format::read {

namespace {

// The order is a contract with single_byte_index: the position is the table number it returns. The
// size also has to match the 19 flags and tables in single_byte_table, because decode_single_byte
// checks its argument against this array.
constexpr std::array<std::string_view, 19> kSingleByteNames = {
    "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",   "iso-8859-8",   "windows-1254", "iso-8859-15",  "koi8-r",
    "koi8-u",       "windows-1250", "windows-1251", "windows-1253", "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "mib-8000",
};
// The order must match the numbers given in charset_of and the values of mbcs::Charset, to which
// decode_text casts the same number.
constexpr std::array<std::string_view, 5> kMultiByteNames = {"shift_jis", "euc-jp", "euc-kr", "gb18030",
                                                             "big5"};

// A character past U+FFFF written as its two UTF-16 halves, each in the three-byte form of its
// value: how the documents' UTF-8 text holds such characters (ED A0..AF xx, then ED B0..BF xx).
constexpr size_t kSurrogatePairBytes = 6;

// The half encoded in three bytes at `at`, when they are one: ED, then A0..BF, then a
// continuation byte.
std::optional<char32_t> surrogate_half_at(std::span<const uint8_t> bytes, size_t at) {
    // `at` must not be past the end, or the unsigned subtraction wraps around and the size test
    // passes.
    if (bytes.size() - at < 3 || bytes[at] != 0xED || bytes[at + 1] < 0xA0 || bytes[at + 1] > 0xBF ||
        (bytes[at + 2] & 0xC0) != 0x80)
        return std::nullopt;
    // The lead byte ED stands for the bits 0xD000 and the other two bytes add six bits each: ED A0
    // BD gives 0xD000 | 0x800 | 0x3D = 0xD83D.
    return 0xD000 | (char32_t{bytes[at + 1] & 0x3Fu} << 6) | (bytes[at + 2] & 0x3Fu);
}

// The character of a high half followed by a low half at `at`; none for a lone half of either kind,
// which stays invalid.
std::optional<char32_t> surrogate_pair_at(std::span<const uint8_t> bytes, size_t at) {
    if (bytes.size() - at < kSurrogatePairBytes) return std::nullopt;
    const std::optional<char32_t> high = surrogate_half_at(bytes, at);
    if (!high || *high > 0xDBFF) return std::nullopt;
    const std::optional<char32_t> low = surrogate_half_at(bytes, at + 3);
    if (!low || *low < 0xDC00) return std::nullopt;
    // Each half carries ten bits above its base. For 0xD83D and 0xDE00 that is 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
}

void append_replacement(std::string& out) {
    out += "\xEF\xBF\xBD";
}

// The 256 code points of a single-byte table, built once per table for the process.
const std::array<uint16_t, 256>& single_byte_table(uint8_t table) {
    static std::array<std::once_flag, 19> once;
    static std::array<std::array<uint16_t, 256>, 19> tables;
    // One flag per table lets threads build different tables at the same time and makes those that
    // want the same one wait until it is filled. at() throws for a number past 18, so the
    // unchecked indexing below is reached only with a valid one.
    std::call_once(once.at(table), [table] {
        for (unsigned b = 0; b < 256; ++b)
            tables[table][b] = mbcs::single_byte(table, static_cast<uint8_t>(b));
    });
    return tables[table];
}

void append_utf16(std::string& out, std::span<const uint8_t> bytes, bool big_endian) {
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) -> uint16_t {
        const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return static_cast<uint16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = unit(i);
        // The two byte orders differ on purpose in this function: a zero unit becomes "?" in
        // little-endian text but stays a NUL character in big-endian text.
        if (!big_endian && u == 0) {
            out += '?';
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate consumes the next unit only when that is a low one. Otherwise the
            // next unit is left for its own turn, so a bad half does not swallow a good character.
            if (i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{unit(i + 1)} - 0xDC00));
                ++i;
            } else if (!big_endian && i + 1 == units) {
                // A high surrogate as the last unit of UTF-16LE text is dropped.
            } else {
                append_replacement(out);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_replacement(out);
        } else {
            append_utf8(out, u);
        }
    }
    // An odd last byte is no full unit and is not seen by the loop. Big-endian text shows it as
    // U+FFFD, little-endian text leaves it out.
    if (big_endian && bytes.size() % 2 == 1) append_replacement(out);
}

}  // namespace

std::string_view TextCharset::name() const {
    switch (kind) {
        case Kind::Windows1252:
            return "cp1252";
        case Kind::Utf8:
            return "utf-8";
        case Kind::Utf16Be:
            return "utf-16be";
        case Kind::Utf16Le:
            return "utf-16le";
        case Kind::SingleByte:
            return table < kSingleByteNames.size() ? kSingleByteNames[table] : "cp1252";
        case Kind::MultiByte:
            return table < kMultiByteNames.size() ? kMultiByteNames[table] : "cp1252";
    }
    return "cp1252";
}

std::optional<uint8_t> single_byte_index(uint16_t mib) {
    // Relies on the MIBenums of ISO 8859-2 to 8859-8 being consecutive: they are 5 to 11 and give
    // tables 0 to 6, so ISO 8859-5 (8) gives table 3.
    if (mib >= mib::iso_8859_2 && mib <= mib::iso_8859_8) return static_cast<uint8_t>(mib - mib::iso_8859_2);
    switch (mib) {
        // ISO 8859-9 shares the table of windows-1254, which agrees with it outside 0x80..0x9F.
        // TextCharset::name therefore shows windows-1254 for both.
        case mib::iso_8859_9:
        case mib::windows1254:
            return 7;
        case mib::iso_8859_15:
            return 8;
        case mib::koi8_r:
            return 9;
        case mib::koi8_u:
            return 10;
        case mib::windows1250:
            return 11;
        case mib::windows1251:
            return 12;
        case mib::windows1253:
            return 13;
        case mib::windows1255:
            return 14;
        case mib::windows1256:
            return 15;
        case mib::windows1257:
            return 16;
        case mib::windows1258:
            return 17;
        case mib::windows874:
            return 18;
        default:
            return std::nullopt;
    }
}

TextCharset charset_of(uint16_t encoding_flags, uint16_t mib) {
    using K = TextCharset::Kind;
    if (encoding_flags & 0x10) return {K::Utf16Be, 0};
    if (encoding_flags & 0x08) return {K::Utf8, 0};
    // The flag bits have been ruled out by now, so the MIBenum decides. The single-byte numbers
    // are tried first; they do not overlap with the cases below.
    if (auto table = single_byte_index(mib)) return {K::SingleByte, *table};
    switch (mib) {
        case mib::utf8:
            return {K::Utf8, 0};
        case mib::utf16be:
            return {K::Utf16Be, 0};
        case mib::utf16le:
        case mib::utf16:
            return {K::Utf16Le, 0};
        case mib::shift_jis:
            return {K::MultiByte, 0};
        case mib::euc_jp:
            return {K::MultiByte, 1};
        case mib::euc_kr:
            return {K::MultiByte, 2};
        // The older Chinese sets share the gb18030 decoder, and the name shown is that of gb18030
        // whichever of the four was given.
        case mib::gb2312_80:
        case mib::gbk:
        case mib::gb18030:
        case mib::gb2312:
            return {K::MultiByte, 3};
        case mib::big5:
        case mib::big5_hkscs:
            return {K::MultiByte, 4};
        // An unknown MIBenum is not an error: the text is read as Windows-1252. Windows-1252
        // itself also arrives here.
        default:
            return {K::Windows1252, 0};
    }
}

bool dizev_decodes_mib(uint16_t mib) {
    if (mib >= mib::us_ascii && mib <= mib::iso_8859_9) return true;
    if (mib >= mib::utf16be && mib <= mib::utf16) return true;
    if (mib >= mib::windows1250 && mib <= mib::windows1258) return true;
    switch (mib) {
        case mib::shift_jis:
        case mib::euc_jp:
        case mib::euc_kr:
        case mib::gb2312_80:
        case mib::utf8:
        case mib::iso_8859_15:
        case mib::gbk:
        case mib::gb18030:
        case mib::gb2312:
        case mib::big5:
        case mib::koi8_r:
        case mib::koi8_u:
        case mib::big5_hkscs:
        case mib::windows874:
            return true;
        default:
            return false;
    }
}

void append_utf8(std::string& out, char32_t c) {
    utf8::append(out, c);
}

// Returns the bytes consumed, which is less than the input only when `more` is set. Up to five
// bytes can then stay behind, even if they are complete characters, and the caller must pass them
// again in front of the next piece.
size_t decode_utf8_code_points(std::span<const uint8_t> bytes, std::vector<char32_t>& out, bool more) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t i = 0;
    // A step reads at most a surrogate pair's bytes from where it starts.
    while (i < text.size() && !(more && text.size() - i < kSurrogatePairBytes)) {
        const utf8::Decoded d = utf8::decode(text, i);
        // The pair test comes only after a failed decode, as strict UTF-8 rejects surrogate
        // halves. It must come before the replacement is pushed, or a stored pair would turn into
        // U+FFFD characters.
        if (!d.valid) {
            if (const std::optional<char32_t> paired = surrogate_pair_at(bytes, i)) {
                out.push_back(*paired);
                i += kSurrogatePairBytes;
                continue;
            }
        }
        out.push_back(d.code_point);
        i += d.length;  // a maximal invalid subsequence is replaced as one
    }
    return i;
}

std::vector<char32_t> decode_utf8_code_points(std::span<const uint8_t> bytes) {
    std::vector<char32_t> out;
    (void)decode_utf8_code_points(bytes, out, false);
    return out;
}

std::string decode_utf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char32_t c : decode_utf8_code_points(bytes)) append_utf8(out, c);
    return out;
}

std::string decode_utf16be(std::span<const uint8_t> bytes) {
    std::string out;
    append_utf16(out, bytes, true);
    return out;
}

std::string decode_utf16le(std::span<const uint8_t> bytes) {
    std::string out;
    append_utf16(out, bytes, false);
    return out;
}

std::string decode_latin1(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) append_utf8(out, b);
    return out;
}

std::string decode_single_byte(uint8_t table, std::span<const uint8_t> bytes) {
    std::string out;
    // This check has to come before single_byte_table, which throws on a table number out of
    // range.
    if (table >= kSingleByteNames.size()) return decode_windows_1252(bytes);
    const auto& map = single_byte_table(table);
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        const uint16_t c = map[b];
        // A zero in the table marks a byte without a character, so it is shown as "?" and not as a
        // NUL.
        if (c == 0)
            out += '?';
        else
            append_utf8(out, c);
    }
    return out;
}

std::string decode_text(TextCharset charset, std::span<const uint8_t> bytes) {
    switch (charset.kind) {
        case TextCharset::Kind::Windows1252:
            return decode_windows_1252(bytes);
        case TextCharset::Kind::Utf8:
            return decode_utf8(bytes);
        case TextCharset::Kind::Utf16Be:
            return decode_utf16be(bytes);
        case TextCharset::Kind::Utf16Le:
            return decode_utf16le(bytes);
        case TextCharset::Kind::SingleByte:
            return decode_single_byte(charset.table, bytes);
        case TextCharset::Kind::MultiByte:
            if (charset.table < kMultiByteNames.size())
                return mbcs::decode_text(static_cast<mbcs::Charset>(charset.table), bytes);
            return decode_windows_1252(bytes);
    }
    return decode_windows_1252(bytes);
}

}  // namespace folvane_format::read
