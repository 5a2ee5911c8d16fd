// The charset words of record 0.
#include "document/charset.hpp"

#include <gtest/gtest.h>

#include "format/mib.hpp"

namespace folvane::document::out {
namespace {

namespace mib = folvane_format::mib;

TEST(DocumentCharset, WordsOfTheMergedCharset) {
    struct Case {
        uint32_t mib;
        CharsetWords words;
    };
    constexpr Case cases[] = {
        {mib::none, {0, mib::none}},
        {mib::us_ascii, {0, mib::windows1252}},
        {mib::latin1, {0, mib::windows1252}},
        {mib::windows1252, {0, mib::windows1252}},
        {mib::iso_8859_7, {0, mib::windows1253}},
        {mib::windows1253, {0, mib::windows1253}},
        {mib::iso_8859_8, {0, mib::windows1255}},
        {mib::windows1255, {0, mib::windows1255}},
        {mib::iso_8859_9, {0, mib::windows1254}},
        {mib::windows1254, {0, mib::windows1254}},
        {mib::gb2312_80, {0, mib::gb2312}},
        {mib::gbk, {0, mib::gb2312}},
        {mib::gb2312, {0, mib::gb2312}},
        {mib::utf8, {kCharsetUtf8, mib::utf8}},
        {mib::utf16, {kCharsetUtf16Be, mib::utf16be}},
        {mib::big5, {0, mib::big5}},
        {mib::big5_hkscs, {0, mib::big5}},
        {mib::windows1251, {0, mib::windows1251}},
        {mib::shift_jis, {0, mib::shift_jis}},
        {0x12345, {0, 0x2345}},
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
        {mib::none, mib::none, {0, mib::none}},  // no page opened
        {mib::none,
         mib::windows1252,
         {0, mib::none}},  // nothing declared: read as Windows-1252, which the text is in
        {mib::latin1, mib::windows1252, {0, mib::windows1252}},
        {mib::utf8, mib::utf8, {kCharsetUtf8, mib::utf8}},
        {mib::windows1251, mib::windows1251, {0, mib::windows1251}},
        // The first page declared nothing (text in Windows-1252), a later one UTF-8 or windows-1251.
        {mib::utf8, mib::windows1252, {0, mib::windows1252}},
        {mib::windows1251, mib::windows1252, {0, mib::windows1252}},
        {mib::shift_jis, mib::windows1252, {0, mib::windows1252}},
        // The first page was UTF-8; a later one can only follow it, but the words stay the text's.
        {mib::windows1252, mib::utf8, {kCharsetUtf8, mib::utf8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mib << " in " << c.code_page);
        EXPECT_EQ(document_charset(c.mib, c.code_page), c.words);
    }
}

}  // namespace
}  // namespace folvane::document::out
