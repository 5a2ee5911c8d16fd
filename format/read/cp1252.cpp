#include "format/read/cp1252.hpp"

#include "format/pdb.hpp"
#include "format/utf8.hpp"

namespace folvane_format::read {

namespace {

// The UTF-8 length of a character of Windows-1252: all below U+10000.
size_t encoded_length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

}  // namespace

std::string decode_windows_1252(std::span<const uint8_t> bytes) {
    // Sized exactly first: a large page grown in place would hold up to twice its text.
    size_t length = 0;
    for (uint8_t b : bytes) length += encoded_length(pdb::windows_1252_character(b));
    std::string out;
    out.reserve(length);
    for (uint8_t b : bytes) utf8::append(out, pdb::windows_1252_character(b));
    return out;
}

}  // namespace folvane_format::read
