#include "base/shell.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace folvane::base {
namespace {

// The bytes of the words a bash script prints, each ended by a NUL; the script reaches bash as one
// argument, so it is the very text a user would paste.
std::string bash_words(const std::string& words) {
    std::string script = "'";
    for (const char c : "printf '%s\\0' " + words)
        script += c == '\'' ? std::string("'\\''") : std::string(1, c);
    script += "'";
    std::string out;
    if (FILE* p = ::popen(("bash -c " + script).c_str(), "r")) {
        char buffer[4096];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        if (::pclose(p) != 0) out = "bash failed: " + out;
    }
    return out;
}

// Every word reads back through bash as its own bytes, one word however it is spelled; a word with
// a character no line holds as itself is spelled with escapes only, and a plain one in plain quotes.
TEST(ShellQuoted, BashReadsBackEveryWordAsItsBytes) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    struct Case {
        std::string word;
        std::string_view quoted;
    };
    const Case cases[] = {
        {"/site/web.ixl", "'/site/web.ixl'"},
        {"it's $HOME `id` \\ \"q\" * ! \u00e9\u2026", "'it'\\''s $HOME `id` \\ \"q\" * ! \u00e9\u2026'"},
        {"", "''"},
        {"we\rb/a\nb\tc.ixl", "$'we\\rb/a\\nb\\tc.ixl'"},
        {"esc\x1B]0;x\x07 del\x7F", "$'esc\\x1B]0;x\\x07 del\\x7F'"},
        {"csi\xC2\x9B rlo\u202E ls\u2028ps\u2029",
         "$'csi\\xC2\\x9B rlo\\xE2\\x80\\xAE ls\\xE2\\x80\\xA8ps\\xE2\\x80\\xA9'"},
        // Bytes that are not UTF-8, one before a hexadecimal digit; a quote and a backslash beside them.
        {"odd\x9B"
         "A \xFF\xFE it's a\\b \u00e9",
         "$'odd\\x9BA \\xFF\\xFE it\\x27s a\\\\b \u00e9'"},
        {"\t'$HOME'\t", "$'\\t\\x27$HOME\\x27\\t'"},
    };
    std::string words;
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string quoted = shell_quoted(c.word);
        EXPECT_EQ(quoted, c.quoted);
        EXPECT_FALSE(utf8::holds_shown_escaped(quoted)) << quoted;
        EXPECT_EQ(bash_words(quoted), c.word + std::string(1, '\0'));
        words += " " + quoted;
        expected += c.word + std::string(1, '\0');
    }
    EXPECT_EQ(bash_words(words), expected);
}

}  // namespace
}  // namespace folvane::base
