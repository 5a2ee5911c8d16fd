// Lines that carry a name from elsewhere to a program or a shell rather than to a person: a JSON
// line holds no character a terminal acts on or a reader breaks a line at, and reads back as the
// name; a command to paste is one line that draws as it reads and pastes back as the name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace escaped_lines {

using test::Folder;
using test::Outcome;
using test::run_main;

// DEL, a C1 control, a right-to-left override, the line and paragraph separators and a tab.
const std::string kHostile =
    "d\x7F"
    "c\xC2\x9B"
    "r\u202E"
    "l\u2028"
    "p\u2029"
    "t\t";

// What a shell command prints on standard output; "failed: …" when it fails.
std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        if (::pclose(p) != 0) out = "failed: " + out;
    }
    return out;
}

// A text as one word of the test's own shell lines.
std::string sh_word(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The values that jq reads in a JSON line with `filter`, each ended by a NUL.
std::string jq_values(const Folder& site, std::string_view line, const std::string& filter) {
    const std::string file = site.write("line.json", std::string(line) + "\n");
    return shell_output("jq -j " + sh_word(filter + " | (., \"\\u0000\")") + " " + sh_word(file));
}

// A page whose name holds each of those characters, converted by both engines and checked: every
// JSON line is free of them and of line breaks, jq reads each, and the names it reads are the
// page's path and the title the document holds.
TEST(EscapedLines, JsonLinesHoldNoControlAndReadBackAsTheNames) {
    if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
    Folder site("escaped-json");
    const std::string stem = "n" + kHostile;
    const std::string page = site.write(stem + ".htm", "<p><a href=\"gone.htm\">g</a>\n");
    const std::vector<std::vector<std::string>> runs = {
        {page, "-o", site.path("css.pdb"), "--diagnostics", "json", "--report", "json"},
        {page, "--engine", "legacy", "-o", site.path("legacy.pdb"), "--diagnostics", "json", "--report",
         "json"},
        {"check", page, "--diagnostics", "json"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[1]);
        const Outcome o = run_main(args);
        ASSERT_LE(o.status, 1) << o.err;
        EXPECT_EQ(o.err, "");
        std::size_t files = 0;
        for (const std::string_view line : test::lines_of(o.out)) {
            if (line.empty()) continue;
            SCOPED_TRACE(line);
            EXPECT_FALSE(base::utf8::holds_shown_escaped(line));
            const std::string type = jq_values(site, line, ".type");
            ASSERT_FALSE(type.starts_with("failed")) << type;
            if (type == std::string("report") + '\0') {
                // The title a .pdb name holds in Windows-1252, where DEL and the tab stay.
                EXPECT_EQ(jq_values(site, line, ".title"), std::string("nd\x7F"
                                                                       "c?r?l?p?t\t") +
                                                               '\0');
            } else if (line.find("\"file\":\"/") != std::string_view::npos) {
                EXPECT_EQ(jq_values(site, line, ".file"), page + '\0');
                ++files;
            }
        }
        EXPECT_GT(files, 0u) << o.out;
    }
}

// init's command to convert the list it wrote, for a site whose folder's name holds those
// characters, a quote and the shell's own signs: the line holds none of them raw, and pasted into
// bash it is the command that converts the list, as the list's own path does.
TEST(EscapedLines, InitsCommandPastesIntoBashAsTheList) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    Folder site("escaped-init");
    const std::string folder = site.path("w" + kHostile + "it's $HOME `id`");
    site.write(folder.substr(site.root().string().size() + 1) + "/index.htm",
               "<title>Web</title><p><a href=\"a.htm\">a</a>\n");
    site.write(folder.substr(site.root().string().size() + 1) + "/a.htm", "<p>A.\n");
    const Outcome init = run_main({"init", folder + "/index.htm", "--name", "web"});
    ASSERT_EQ(init.status, 0) << init.err;
    const std::string head = "Convert it with:\n  folvane-builder ";
    const std::size_t at = init.out.find(head);
    ASSERT_NE(at, std::string::npos) << init.out;
    for (const std::string_view line : test::lines_of(init.out))
        EXPECT_FALSE(base::utf8::holds_shown_escaped(line)) << line;
    const std::size_t from = at + head.size();
    const std::string words = init.out.substr(from, init.out.find('\n', from) - from);
    // bash splits the pasted words; the program runs with them.
    const std::string split = shell_output("bash -c " + sh_word("printf '%s\\0' " + words));
    ASSERT_FALSE(split.starts_with("failed")) << words;
    std::vector<std::string> args;
    for (std::size_t start = 0; start < split.size();) {
        const std::size_t end = split.find('\0', start);
        args.push_back(split.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(args, (std::vector<std::string>{folder + "/web.ixl", "-o", folder})) << words;
    args.insert(args.end(), {"--report", "json", "-q"});
    const Outcome pasted = run_main(args);
    ASSERT_EQ(pasted.status, 0) << pasted.err;
    const Outcome direct =
        run_main({folder + "/web.ixl", "-o", site.path("direct"), "--report", "json", "-q"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    for (const std::string_view key : {"\"pages_seen\":", "\"pages_converted\":", "\"pages\":"}) {
        SCOPED_TRACE(key);
        const std::size_t in_pasted = pasted.out.find(key);
        const std::size_t in_direct = direct.out.find(key);
        ASSERT_NE(in_pasted, std::string::npos) << pasted.out;
        ASSERT_NE(in_direct, std::string::npos) << direct.out;
        EXPECT_EQ(pasted.out.substr(in_pasted, key.size() + 3), direct.out.substr(in_direct, key.size() + 3));
    }
}

}  // namespace escaped_lines
}  // namespace folvane::program
