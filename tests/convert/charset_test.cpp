// The charset words of record 0.
#include "convert/charset.hpp"

#include <gtest/gtest.h>

namespace folvane::conv::out {
namespace {

TEST(DocumentCharset, WordsOfTheMergedCharset) {
    struct Case {
        uint32_t mib;
        CharsetWords words;
    };
    constexpr Case cases[] = {
        {0, {0, 0}},       {3, {0, 2252}},    {4, {0, 2252}},    {2252, {0, 2252}}, {10, {0, 2253}},
        {2253, {0, 2253}}, {11, {0, 2255}},   {2255, {0, 2255}}, {12, {0, 2254}},   {2254, {0, 2254}},
        {57, {0, 2025}},   {113, {0, 2025}},  {2025, {0, 2025}}, {106, {8, 106}},   {1015, {16, 1013}},
        {2026, {0, 2026}}, {2101, {0, 2026}}, {2251, {0, 2251}}, {17, {0, 17}},     {0x12345, {0, 0x2345}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mib);
        EXPECT_EQ(document_charset(c.mib), c.words);
    }
}

TEST(DocumentCharset, TheWordsDescribeTheTextCodePage) {
    struct Case {
        uint32_t mib;
        uint32_t code_page;
        CharsetWords words;
    };
    constexpr Case cases[] = {
        {0, 0, {0, 0}},     // no page opened
        {0, 2252, {0, 0}},  // nothing declared: read as Windows-1252, which the text is in
        {4, 2252, {0, 2252}},
        {106, 106, {8, 106}},
        {2251, 2251, {0, 2251}},
        // The first page declared nothing (text in Windows-1252), a later one UTF-8 or windows-1251.
        {106, 2252, {0, 2252}},
        {2251, 2252, {0, 2252}},
        {17, 2252, {0, 2252}},
        // The first page was UTF-8; a later one can only follow it, but the words stay the text's.
        {2252, 106, {8, 106}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mib << " in " << c.code_page);
        EXPECT_EQ(document_charset(c.mib, c.code_page), c.words);
    }
}

}  // namespace
}  // namespace folvane::conv::out
