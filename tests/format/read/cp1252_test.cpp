/*
 * Checks the Windows-1252 decoder's UTF-8 output twice: against a short hand-written table, and
 * against Python's codec run through a pipe. The second check is skipped when Python cannot be
 * run.
 */
#include "format/read/cp1252.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace folvane_format::read {
namespace {

TEST(Windows1252, EveryByteGivesOneCharacter) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    // The first text states its length, 3, because its NUL would otherwise end it after the A. An
    // undefined byte keeps its number as a code point: 0x81 gives U+0081, which is C2 81.
    const Case cases[] = {
        {{'A', 0x00, 0x7F}, std::string("A\0\x7F", 3)},
        {{0x80}, "\xE2\x82\xAC"},
        {{0x85, 0x99}, "\xE2\x80\xA6\xE2\x84\xA2"},
        {{0x81, 0x8D, 0x8F, 0x90, 0x9D}, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {{0xA0, 0xE9, 0xFF}, "\xC2\xA0\xC3\xA9\xC3\xBF"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_windows_1252(c.bytes), c.text);
}

// Python's cp1252 codec leaves the five undefined bytes undecoded; every other byte must agree.
TEST(Windows1252, AgreesWithPythonsCodec) {
    FILE* p = popen(
        "python3 -c \"import sys; sys.stdout.buffer.write(bytes(b for b in range(256) if b not in "
        "(0x81,0x8D,0x8F,0x90,0x9D)).decode('cp1252').encode('utf-8'))\" 2>/dev/null",
        "r");
    if (p == nullptr) GTEST_SKIP() << "python3 is not available";
    std::string expected;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) expected.append(buffer, n);
    // popen succeeds once a shell starts, so a missing python3 shows up here, as a nonzero exit
    // status.
    if (pclose(p) != 0 || expected.empty()) GTEST_SKIP() << "python3 is not available";
    std::vector<uint8_t> bytes;
    for (int b = 0; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            bytes.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(decode_windows_1252(bytes), expected);
}

}  // namespace
}  // namespace folvane_format::read
