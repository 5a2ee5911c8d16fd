/*
 * Checks the UTF-8 text and the charset that charset_auto gives for the raw bytes of a page. A
 * byte order mark, a full meta declaration or undeclared but valid multi-byte UTF-8 gives Utf8; in
 * the other cases no charset is set, and where their text is compared the bytes were read as
 * Windows-1252.
 */
#include "cli/charset_auto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace folvane::cli {
namespace {

// The length is passed along, so the zero bytes of the UTF-16 cases do not cut the page short.
DecodedPage decode(std::string_view bytes) {
    return charset_auto(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(CharsetAuto, ChoosesUtf8OrLeavesTheChoiceToTheText) {
    struct Case {
        std::string bytes;
        std::string text;
        std::optional<DocCharset> charset;
    };
    const std::string meta = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">";
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\xFF",
         "caf\xC3\xA9\xEF\xBF\xBD", DocCharset::Utf8},
        {std::string("\xFF\xFE"
                     "a\0\xE9\0",
                     6),
         "a\xC3\xA9", DocCharset::Utf8},
        {std::string("\xFE\xFF\0a", 4), "a", DocCharset::Utf8},
        {meta + "\xC3\xA9", meta + "\xC3\xA9", DocCharset::Utf8},
        // The charset value in quotes, or the tag past the first 4096 bytes: not declared.
        {"<meta http-equiv=content-type content='text/html; charset=\"utf-8\"'>\xE9", "", std::nullopt},
        {std::string(4096, ' ') + meta + "\xE9", "", std::nullopt},
        // The three words must stand in one tag.
        {"<meta http-equiv=\"Content-Type\"><meta content=\"charset=utf-8\">\xE9", "", std::nullopt},
        {"caf\xE9 \x93quoted\x94 \x80", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC",
         std::nullopt},
        // Undeclared valid UTF-8 holding a multi-byte sequence.
        {"Caf\xC3\xA9", "Caf\xC3\xA9", DocCharset::Utf8},
    };
    // The label is cut to 40 bytes because one page starts with 4096 spaces.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        const DecodedPage page = decode(c.bytes);
        EXPECT_EQ(page.charset, c.charset);
        // An empty expected text means that only the charset is checked.
        if (!c.text.empty()) {
            EXPECT_EQ(page.text, c.text);
        }
    }
    EXPECT_EQ(decode("x\xE9").text, "x\xC3\xA9");
}

}  // namespace
}  // namespace folvane::cli
