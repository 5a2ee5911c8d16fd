/*
 * Maps a charset number to the two words that record 0 stores, and chooses between the words of
 * the declared charset and those of the code page the text was written in. Both candidates go
 * through the same table, so they are compared in the same form.
 */
#include "document/charset.hpp"

#include "format/mib.hpp"
#include "format/read/charset.hpp"

namespace folvane::document::out {

namespace mib = folvane_format::mib;

CharsetWords document_charset(uint32_t given) {
    switch (given) {
        case mib::us_ascii:
        case mib::latin1:
        case mib::windows1252:
            return {0, mib::windows1252};
        case mib::iso_8859_7:
        case mib::windows1253:
            return {0, mib::windows1253};
        case mib::iso_8859_8:
        case mib::windows1255:
            return {0, mib::windows1255};
        case mib::iso_8859_9:
        case mib::windows1254:
            return {0, mib::windows1254};
        case mib::gb2312_80:
        case mib::gbk:
        case mib::gb2312:
            return {0, mib::gb2312};
        case mib::utf8:
            return {kCharsetUtf8, mib::utf8};
        case mib::utf16:
            return {kCharsetUtf16Be, mib::utf16be};
        case mib::big5:
        case mib::big5_hkscs:
            return {0, mib::big5};
        default:
            // An unlisted number goes out unchanged with no flags, cut to its low 16 bits; 0 gives
            // two zero words.
            return {0, static_cast<uint16_t>(given)};
    }
}

CharsetWords document_charset(uint32_t given, uint32_t text_code_page) {
    const CharsetWords declared = document_charset(given);
    if (text_code_page == 0) return declared;  // no page was opened: there is no text to describe
    const CharsetWords written = document_charset(text_code_page);
    namespace read = folvane_format::read;
    // Compares the charsets that the words stand for, not the words, so a declaration worded
    // differently for the same charset is kept.
    if (read::charset_of(declared.flags, declared.word) == read::charset_of(written.flags, written.word))
        return declared;
    return written;
}

}  // namespace folvane::document::out
