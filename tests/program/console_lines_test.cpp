// What the console shows of a run: no name or title from elsewhere drives the terminal or reorders
// its line, each thing is said in the words the rest of the program says it in, and standard output
// holds only the report lines when it carries them.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace console_lines {

using test::Folder;
using test::Outcome;
using test::run_main;

// The characters a terminal acts on, or draws the rest of a line differently by, that a console
// line must never hold raw: C0 but the line feed, DEL, C1, Unicode's Bidi_Control set and the line
// and paragraph separators.
std::vector<std::string> raw_found(std::string_view text) {
    std::vector<std::string> found;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) found.push_back(fmt::format("0x{:02X}", byte));
    }
    for (const std::string_view sequence :
         {"\xC2\x9B", "\xC2\x85", "\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
          "\u202E", "\u2066", "\u2067", "\u2068", "\u2069", "\u2028", "\u2029"})
        if (text.find(sequence) != std::string_view::npos) found.emplace_back(sequence);
    return found;
}

// Names holding a tab, a right-to-left override, the Unicode line and paragraph separators and a
// C1 control: the conversion's lines, its broken link and `info` show each escaped.
TEST(ConsoleLines, ATabABidiControlAndTheSeparatorsAreShownEscaped) {
    Folder site("console-names");
    const std::string name = "a\tb\u202Ec\u2028d\u2029e\u2066f\xC2\x9Bg";
    const std::string page = site.write(name + ".htm", "<p><a href=\"" + name + "-gone.htm\">x</a>\n");
    const std::string output = site.path(name + ".pdb");
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const Outcome o = run_main({page, "--engine", engine, "-o", output, "--force"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(raw_found(o.out), std::vector<std::string>()) << o.out;
        EXPECT_EQ(raw_found(o.err), std::vector<std::string>()) << o.err;
        EXPECT_NE(o.out.find("a\\x09b\\u202Ec\\u2028d\\u2029e\\u2066f\\u009Bg.pdb"), std::string::npos)
            << o.out;
        EXPECT_NE(o.err.find("a\\x09b\\u202Ec\\u2028d\\u2029e\\u2066f\\u009Bg-gone.htm"), std::string::npos)
            << o.err;
    }
    const Outcome info = run_main({"info", output});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(raw_found(info.out), std::vector<std::string>()) << info.out;
}

// A document's title holding ESC and BEL (a sequence that retitles a terminal): `info` shows it as
// the conversion's own "Title:" line does.
TEST(ConsoleLines, InfoShowsATitleAsTheConversionDoes) {
    Folder site("console-title");
    const std::string page = site.write("p.htm", "<p>text\n");
    const std::string output = site.path("p.pdb");
    const Outcome converted = run_main({page, "-t", "\x1B]0;owned\x07 notes", "-o", output});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("Title: \\x1B]0;owned\\x07 notes\n"), std::string::npos) << converted.out;
    const Outcome info = run_main({"info", output});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\nTitle:    \\x1B]0;owned\\x07 notes\n"), std::string::npos) << info.out;
    EXPECT_EQ(raw_found(info.out), std::vector<std::string>()) << info.out;
}

// Links to files that are there but are no page a reader opens (a device, a file of /proc) are
// pages that cannot be opened, as the conversion says of such a page; a link to no file is still a
// broken link. Both engines, in their own forms.
TEST(ConsoleLines, ALinkToADeviceIsAPageThatCannotBeOpened) {
    Folder site("console-device");
    const std::string page = site.write(
        "p.htm",
        "<p><a href=\"/dev/zero\">z</a> <a href=\"/proc/self/environ\">e</a> <a href=\"gone.htm\">g</a>\n");

    const Outcome checked = run_main({"check", page, "--follow"});
    EXPECT_EQ(checked.status, 1) << checked.err;
    for (const std::string link : {"/dev/zero", "/proc/self/environ"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(checked.err.find("broken link: '" + link), std::string::npos) << checked.err;
        EXPECT_NE(checked.err.find("warning[P0007]: the page cannot be opened: it is not in the document\n"
                                   "  element: a\n  attribute: href\n  link: " +
                                   link + "\n  target: " + link + "\n"),
                  std::string::npos)
            << checked.err;
    }
    EXPECT_NE(checked.err.find("warning[L0001]: broken link: 'gone.htm' leads to no file"), std::string::npos)
        << checked.err;

    const Outcome legacy = run_main({page, "--engine", "legacy", "--follow", "-o", site.path("p.pdb")});
    ASSERT_EQ(legacy.status, 0) << legacy.err;
    for (const std::string link : {"/dev/zero", "/proc/self/environ"}) {
        SCOPED_TRACE(link);
        EXPECT_NE(legacy.err.find("  link: " + link + "\n  target: " + link +
                                  "\n  reason: not a regular file: cannot be opened\n"),
                  std::string::npos)
            << legacy.err;
    }
    EXPECT_NE(legacy.err.find("  link: gone.htm\n  target: " + site.path("gone.htm") +
                              "\n  reason: file not found\n"),
              std::string::npos)
        << legacy.err;
}

// The fall back to the legacy engine when no --engine was given says why the css engine refused
// the page, not what --engine css would have said.
TEST(ConsoleLines, TheFallBackReasonNamesNoEngineOption) {
    Folder site("console-fallback");
    const std::string page = site.write("p.htm", "<meta http-equiv=Refresh content=5><p>Moved.\n");
    const Outcome text = run_main({page, "-o", site.path("p.pdb")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(
        text.err.find("warning[P0003]: legacy engine chosen: the css engine does not port this document\n"
                      "  reason: FUN_10009750: a meta Refresh"),
        std::string::npos)
        << text.err;
    const Outcome json = run_main({page, "-o", site.path("p.pdb"), "--force", "--diagnostics", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(R"("code":"P0003")"), std::string::npos) << json.out;
    for (const std::string* said : {&text.out, &text.err, &json.out, &json.err})
        EXPECT_EQ(said->find("--engine css:"), std::string::npos) << *said;
}

// A document that another program shortens while `info` opens it: info says it changed, as it says
// of one that grows, and not that its record list is damaged. The open waits on a permission
// event until the file is shortened.
TEST(ConsoleLines, InfoOfADocumentShortenedAsItOpensItSaysItChanged) {
    Folder site("console-shortened");
    std::string text;
    for (int k = 0; k < 4000; ++k) text += fmt::format("line {} of a text long enough for records\n", k);
    const std::string page = site.write("long.txt", text);
    const std::string output = site.path("long.pdb");
    ASSERT_EQ(run_main({page, "-q", "-o", output}).status, 0);
    const auto size = std::filesystem::file_size(output);

    const int events = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (events < 0) GTEST_SKIP() << "fanotify permission events are not available here (" << errno << ")";
    const int writer = ::open(output.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::fanotify_mark(events, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, output.c_str()), 0);
    // Answers the first open once the file has lost its second half, then lets every open through.
    std::thread shortener([&] {
        alignas(fanotify_event_metadata) char buffer[4096];
        ssize_t got = ::read(events, buffer, sizeof buffer);
        if (got <= 0) return;
        (void)!::ftruncate(writer, static_cast<off_t>(size / 2));
        (void)::fanotify_mark(events, FAN_MARK_REMOVE, FAN_OPEN_PERM, AT_FDCWD, output.c_str());
        for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, got);
             event = FAN_EVENT_NEXT(event, got)) {
            const fanotify_response allow{event->fd, FAN_ALLOW};
            (void)!::write(events, &allow, sizeof allow);
            ::close(event->fd);
        }
    });
    const Outcome info = run_main({"info", output});
    shortener.join();
    ::close(writer);
    ::close(events);
    EXPECT_EQ(info.status, 1) << info.out;
    EXPECT_EQ(info.out, "");
    EXPECT_TRUE(info.err.starts_with(
        "error[E0036]: cannot read the document (it changed while it was read: " + std::to_string(size) +
        " bytes, then " + std::to_string(size / 2) + ")"))
        << info.err;
}

// With --report json, standard output holds the report lines alone, one JSON object a line, and
// the lines a person reads go to standard error: those of a conversion, of a link walk and of a
// list run.
TEST(ConsoleLines, UnderReportJsonStandardOutputHoldsOnlyTheReport) {
    Folder site("console-report");
    const std::string page = site.write("p.htm", "<title>Field notes</title><p><a href=\"q.htm\">q</a>\n");
    site.write("q.htm", "<p>The wren.\n");
    const std::string list =
        site.write("site.ixl",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source>"
                   "<Sources><Path>p.htm</Path></Sources></Source><Destination><Title>Site</Title>"
                   "</Destination></zAdozADocument></zAdozADocumentList>\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> said;  // on standard error
    };
    const Case cases[] = {
        {{page, "-o", site.path("a.pdb")}, {"Title: ", "Wrote "}},
        {{page, "--engine", "legacy", "--follow", "-o", site.path("b.pdb")},
         {"Followed links: 2 pages", "Wrote "}},
        {{list, "-o", site.path("c.pdb")}, {"== Site\n", "Wrote "}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--report", "json"});
        SCOPED_TRACE(args.front() + " " + args[1]);
        const Outcome o = run_main(args);
        ASSERT_EQ(o.status, 0) << o.err;
        ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
        EXPECT_TRUE(o.out.starts_with(R"({"type":"report",)") && o.out.ends_with("}\n")) << o.out;
        for (const std::string& said : c.said) EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
        // Without the report, the same lines are on standard output.
        args.resize(args.size() - 2);
        args.push_back("--force");
        const Outcome plain = run_main(args);
        for (const std::string& said : c.said)
            EXPECT_NE(plain.out.find(said), std::string::npos) << plain.out;
    }
}

}  // namespace console_lines
}  // namespace folvane::program
