// The bookmark record: the second closing record that record 0 names, its names decoded from the
// document's charset.
#include "format/mib.hpp"
#include "format/read/charset.hpp"
#include "format/read/cp1252.hpp"
#include "format/read/mbcs.hpp"
#include "format/read/page.hpp"
#include "format/try.hpp"

namespace folvane_format::read::page {

namespace {

constexpr uint16_t kUtf16BeFlag = 0x10, kUtf8Flag = 0x08;

std::expected<std::string, Error> decode_name(const Header& h, ByteView name) {
    const uint16_t mib = h.charset_mib;
    // Tested first, so the flag wins over whatever charset the header names. The error comes with
    // the first name decoded: a record of zero bookmarks still parses in such a document.
    if ((h.encoding_flags & kUtf16BeFlag) || mib == mib::utf16be)
        return std::unexpected(Error::unsupported("bookmark names of a UTF-16 document"));
    if (mib == mib::utf8 || (h.encoding_flags & kUtf8Flag)) return decode_utf8(name);
    if (auto table = single_byte_index(mib)) return decode_single_byte(*table, name);
    switch (mib) {
        case mib::none:
        case mib::us_ascii:
        case mib::latin1:
        case mib::windows1252:
            return decode_windows_1252(name);
        case mib::shift_jis:
            return mbcs::decode_text(mbcs::Charset::ShiftJis, name);
        case mib::euc_jp:
            return mbcs::decode_text(mbcs::Charset::EucJp, name);
        case mib::euc_kr:
            return mbcs::decode_text(mbcs::Charset::EucKr, name);
        case mib::gb2312_80:
        case mib::gbk:
        case mib::gb18030:
        case mib::gb2312:
            return mbcs::decode_text(mbcs::Charset::Gb18030, name);
        case mib::big5:
        case mib::big5_hkscs:
            return mbcs::decode_text(mbcs::Charset::Big5, name);
        default:
            break;
    }
    // A charset known to `dizev_decodes_mib` but not handled above is refused rather than misread;
    // any other number falls back to Latin-1.
    if (dizev_decodes_mib(mib)) return std::unexpected(Error::unsupported("bookmark names in this charset"));
    return decode_latin1(name);
}

}  // namespace

std::expected<Bookmarks, Error> parse_bookmarks(const Document& doc) {
    const auto rec = doc.record(doc.header().closing_records[1]);
    if (!rec) return std::unexpected(Error::damaged("bookmark record number"));
    const ByteView r = *rec;
    if (r.size() < 2) return std::unexpected(Error::truncated("bookmark record"));
    // Checked before the full eight bytes are required, so a short record with the wrong start is
    // reported as damaged, not truncated.
    if (r[0] != 0x00 || r[1] != 0x08) return std::unexpected(Error::damaged("bookmark record"));
    if (r.size() < 8) return std::unexpected(Error::truncated("bookmark record"));
    const size_t count = *get_be16(r, 4), length = *get_be16(r, 6);
    // The targets start at an even offset: names of 5 bytes end at 13 and the targets begin at 14,
    // so two bookmarks need a record of 22 bytes.
    const size_t targets_at = 8 + length + (length & 1);
    if (r.size() < targets_at + 4 * count) return std::unexpected(Error::truncated("bookmark record"));
    ByteView area = r.subspan(8, length);
    // The last name's terminator is dropped, or the split below would count an empty name after
    // it.
    if (!area.empty() && area.back() == 0) area = area.first(area.size() - 1);
    std::vector<ByteView> names;
    size_t from = 0;
    // Runs one step past the last byte to close the final name, which has no zero left; the end
    // test comes first, so `area[i]` is not read there. An empty area gives one empty name.
    for (size_t i = 0; i <= area.size(); ++i) {
        if (i == area.size() || area[i] == 0) {
            names.push_back(area.subspan(from, i - from));
            from = i + 1;
        }
    }
    // Names beyond `count` are ignored; too few would leave a target without a name.
    if (names.size() < count) return std::unexpected(Error::damaged("bookmark record"));
    Bookmarks out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // One name that cannot be decoded fails the whole list.
        FOLVANE_TRY_ASSIGN(auto name, decode_name(doc.header(), names[i]));
        out.push_back({std::move(name), *get_be32(r, targets_at + 4 * i)});
    }
    return out;
}

}  // namespace folvane_format::read::page
