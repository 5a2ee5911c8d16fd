// The two words of record 0 that name the charset of the document text: a flags word (at 0x24)
// and an IANA MIBenum (at 0x3A).
#pragma once

#include <cstdint>

namespace folvane::document::out {

struct CharsetWords {
    uint16_t flags = 0;
    uint16_t word = 0;
    bool operator==(const CharsetWords&) const = default;
};
// Bits of the flags word.
inline constexpr uint16_t kCharsetUtf8 = 0x08;
inline constexpr uint16_t kCharsetUtf16Be = 0x10;

// The words of the document's merged page charset, as the desktop converter writes them.
CharsetWords document_charset(uint32_t mib);

// The words of the document's merged page charset, unless they would name another charset than
// the text code page that the text was written in: the code page is taken from the first page
// opened and the merged charset from the first page that declares one, so a document whose first
// page declares nothing and a later page UTF-8 has its text in Windows-1252. Then the words of the
// text code page are written, so that readers decode the bytes that are there.
CharsetWords document_charset(uint32_t mib, uint32_t text_code_page);

}  // namespace folvane::document::out
