/*
 * Runs the built dump program as a child process on two saved pages and searches its standard
 * output for fragments, so the printed format itself is under test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // A command that cannot be started gives an empty string, and the searches below then fail as
    // ordinary expectations.
    if (p == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
}

// The dump tool prints every pass's tokens, then the tree; a refused page its refusal.
TEST(DumpTool, PrintsTokensAndTree) {
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BINARY_DIR) / "tests/dom/dump_html";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "dump_html is not built";
    const std::string data = std::string(FOLVANE_TEST_DATA) + "/html/";
    const std::string two_passes = run(tool.string() + " " + data + "libffi-closure-example.html");
    // A backward search from position 0 can match only there, so the result is 0 exactly when the
    // output opens with this line.
    EXPECT_EQ(two_passes.rfind("begin length=4883 wide=0\n", 0), 0u);
    EXPECT_NE(two_passes.find("\nbegin length="), std::string::npos);  // the second pass
    EXPECT_NE(two_passes.find("Declaration 0..102\nStartTag 103..109"), std::string::npos);
    EXPECT_NE(two_passes.find("charset_known=1 charset_mib=106 page_charset=106"), std::string::npos);
    const std::string refused = run(tool.string() + " " + data + "libxslt-bugs.html");
    EXPECT_NE(refused.find("refused: FUN_10001d50"), std::string::npos);
    EXPECT_NE(run(tool.string() + " --with-root " + data + "libxslt-bugs.html").find("\n7 body"),
              std::string::npos);
}

}  // namespace
