// Multi-byte charsets of a document's text (Shift_JIS, EUC-JP, EUC-KR, GB18030, Big5) and the
// compact single-byte tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace folvane_format::read::mbcs {

enum class Charset : uint8_t { ShiftJis = 0, EucJp = 1, EucKr = 2, Gb18030 = 3, Big5 = 4 };

// Which reading of a charset: a document's text as the handheld reader decodes it, or a page, in the
// whole charset its label names as the WHATWG Encoding Standard reads it. They differ in Shift_JIS
// (a page reads the user-defined and IBM rows, leads 0xF0-0xFC), EUC-KR (a page reads code page 949
// whole, the Unified Hangul Code; a document the pairs of 0xA1-0xFE alone, 0xA1 0xA9 as "&" and its
// user-defined rows 0xC9 and 0xFE in the Private Use Area), ISO-8859-7 (a page reads the edition of
// 2003: the euro, the drachma, the ypogegrammeni and its quotation marks) and ISO-8859-8 (the macron
// and the two direction marks); and in an invalid pair whose second byte is not ASCII, which a page's
// reading takes whole, as the Encoding Standard does.
enum class Reading : uint8_t { Document, Page };

// The code point that a byte stands for in single-byte table `table` (0-18, and the tables of a
// page's reading, `page_table`), or 0 when the table does not map it.
uint16_t single_byte(uint8_t table, uint8_t byte);
// The single-byte table that a page in the charset of table `table` is read with.
uint8_t page_table(uint8_t table);

struct Step {
    char32_t code;  // 0 for an invalid or unmapped sequence, and for the byte 0x00
    size_t taken;   // 0 when the bytes end inside a character
};

// One character from the start of `bytes` (not empty).
Step decode(Charset charset, std::span<const uint8_t> bytes, Reading reading = Reading::Document);

std::string decode_text(Charset charset, std::span<const uint8_t> bytes);

struct Mismatch {
    uint32_t position;
    uint32_t length;
    bool operator==(const Mismatch&) const = default;
};

// The sequences of a stretch of text whose length differs from the length of their
// character's first encoding in the charset.
std::vector<Mismatch> length_mismatches(Charset charset, std::span<const uint8_t> bytes, uint32_t start);

}  // namespace folvane_format::read::mbcs
