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

// The code point that a byte stands for in single-byte table `table` (0-18), or 0 when the
// table does not map it.
uint16_t single_byte(uint8_t table, uint8_t byte);

struct Step {
    char32_t code;  // 0 for an invalid or unmapped sequence, and for the byte 0x00
    size_t taken;   // 0 when the bytes end inside a character
};

// One character from the start of `bytes` (not empty).
Step decode(Charset charset, std::span<const uint8_t> bytes);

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
