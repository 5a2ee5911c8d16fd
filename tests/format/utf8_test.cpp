#include "format/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace folvane_format::utf8 {
namespace {

// ICU's copy of the Unicode character database is the oracle: every code point.
TEST(Utf8WhiteSpace, EveryCodePointAsIcuHasTheProperty) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool expected = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
        if (is_white_space(c) != expected) ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c);
        if (c < 0x80 && is_ascii_white_space(static_cast<uint8_t>(c)) != expected)
            ADD_FAILURE() << "byte " << static_cast<int>(c);
    }
}

}  // namespace
}  // namespace folvane_format::utf8
