#include "diag/text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <string>

#include "diag/utf8.hpp"

namespace folvane::diag {
namespace {

// What the console escapes past the control characters is Unicode's Bidi_Control set, as ICU
// tells it, and the line and paragraph separators: every code point agrees, and each of them past
// ASCII is written as a backslash, "u" and its four digits.
TEST(ShownEscaped, IsTheControlsUnicodesBidiControlsAndTheSeparators) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool expected = is_control(c) ||
                              u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL) ||
                              c == 0x2028 || c == 0x2029;
        ASSERT_EQ(shown_escaped(c), expected) << static_cast<uint32_t>(c);
        if (!expected || c < 0x80) continue;
        std::string text = "a";
        utf8::append(text, c);
        text += "b";
        EXPECT_EQ(escape_controls(text), fmt::format("a\\u{:04X}b", static_cast<uint32_t>(c)));
    }
}

// A message's line, a name's line breaks and all, is one shown line: cut whole to the cap before it
// is escaped, as a field's value is, whether the name stands in the words or in an item.
TEST(TextBlock, AMessageLineIsCutWholeWithTheBreaksOfAName) {
    std::string name = "/o/a";
    for (int k = 0; k < 100000; ++k) name += "\nx";
    name += ".htm";
    const struct {
        Message message;
        std::size_t long_line;   // the index of the long shown line among the lines shown
        std::string_view start;  // of the long shown line
        std::string_view end;
        std::string_view other;  // the other line shown
    } cases[] = {
        {Message::of("E0006", "cannot write " + name + ": denied").fix("f"), 0,
         "error[E0006]: cannot write /o/a\\nx\\nx", "x\\nx.htm: denied", "  fix: f"},
        {Message::of("L0001", "broken link in p.htm:1").item("link", name), 1, "  link: /o/a\\nx\\nx",
         "x\\nx.htm", "warning[L0001]: broken link in p.htm:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.code);
        const std::string block = text_block(diagnostic_of(c.message));
        ASSERT_EQ(std::count(block.begin(), block.end(), '\n'), 1) << block.substr(0, 200);
        const size_t nl = block.find('\n');
        const std::string_view lines[] = {std::string_view(block).substr(0, nl),
                                          std::string_view(block).substr(nl + 1)};
        const std::string_view shown = lines[c.long_line];
        EXPECT_TRUE(shown.starts_with(c.start)) << shown.substr(0, 200);
        EXPECT_TRUE(shown.ends_with(c.end)) << shown.substr(shown.size() - 100);
        EXPECT_NE(shown.find("\u2026"), std::string_view::npos);
        // Each line break, one byte, is shown as two.
        EXPECT_LE(shown.size(), 2 * kShownTextCap);
        EXPECT_EQ(lines[1 - c.long_line], c.other);
    }
}

}  // namespace
}  // namespace folvane::diag
