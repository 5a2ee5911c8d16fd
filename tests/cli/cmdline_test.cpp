#include "cli/cmdline.hpp"

#include <gtest/gtest.h>

namespace folvane::cli {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    const struct {
        std::string_view line;
        Args args;
    } cases[] = {
        {"", {}},
        {"prog", {}},
        {"prog   ", {}},
        {"prog a b", {"a", "b"}},
        {"prog \t a \t\t b ", {"a", "b"}},
        // The program's name: quotes switch, backslashes are ordinary.
        {"\"C:\\Program Files\\fb.exe\" page.htm", {"page.htm"}},
        {"C:\\fb\\\"x y\" page.htm", {"page.htm"}},
        {"prog \"two words\"", {"two words"}},
        {"prog a\"b c\"d", {"ab cd"}},
        // Two backslashes and a quote: one backslash, and quoting opens.
        {"prog a\\\\\"b c\"", {"a\\b c"}},
        // One backslash and a quote: a literal quote, quoting unchanged.
        {"prog a\\\"b c", {"a\"b", "c"}},
        {"prog a\\\\\\\"b", {"a\\\"b"}},
        // A backslash before any other character stays.
        {"prog C:\\site\\a.htm \\\\server\\share", {"C:\\site\\a.htm", "\\\\server\\share"}},
        {"prog a\\\\ b", {"a\\\\", "b"}},
        // Inside quotes two quotes give one and quoting stays on.
        {"prog \"a\"\"b c\"", {"a\"b c"}},
        // Empty arguments.
        {"prog a \"\" b", {"a", "", "b"}},
        {"prog a \"\"", {"a", ""}},
        {"prog \"", {""}},
        {"prog \"a b", {"a b"}},
        {"prog caf\xC3\xA9", {"caf\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_command_line(c.line), c.args);
    }
}

TEST(ArgsUtf8, InvalidArgumentIsE0004) {
    EXPECT_EQ(args_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    const auto bad = args_utf8("a\xFF.htm");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, "E0004");
    EXPECT_EQ(bad.error().words, "command-line argument is not valid UTF-8");
    ASSERT_NE(bad.error().find("argument"), nullptr);
    EXPECT_EQ(*bad.error().find("argument"), "a\xFF.htm");  // as given: each form shows it its own way
    ASSERT_NE(bad.error().find("fix"), nullptr);
}

}  // namespace
}  // namespace folvane::cli
