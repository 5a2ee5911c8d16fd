// What a run leaves when it fails, is forced or is stopped by a signal, and what a list may name as
// a page: through the program's own entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "program/program_run.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using test::Folder;
using test::Outcome;
using test::run_main;

// A console on which something happens once standard error has said `when`: what a user or
// another program does while the command works.
class ConsoleActingOnce : public base::CapturedConsole {
  public:
    ConsoleActingOnce(std::string when, std::function<void()> act)
        : m_when(std::move(when)), m_act(std::move(act)) {}
    std::expected<void, int> write_err(std::string_view text) override {
        auto written = CapturedConsole::write_err(text);
        if (m_act && err.find(m_when) != std::string::npos) std::exchange(m_act, {})();
        return written;
    }

  private:
    std::string m_when;
    std::function<void()> m_act;
};

constexpr std::string_view kDuringTheTrial = "trying the command";

// A start page that the css engine refuses (a form) and the legacy engine cannot lay out (a table
// cell too large): the command init prints fails on it, and init with it, after its trial.
std::string start_page_failing_alone() {
    return "<html><body><form><input></form>\n<table><tr><td>" + std::string(70000, 'x') +
           "<tr><td>b</table>";
}

// Every file and folder below the test's folder, relative to it, sorted.
std::vector<std::string> entries_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// The bytes of each file below the test's folder, by its path relative to it.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = test::slurp(e.path());
    return out;
}

// A signal during init's trial (a user's Ctrl-C) takes back the list, the pages init wrote and the
// folders it made, and the process ends by the signal; the same command then runs. Under --force
// over an earlier run, the files it replaced are put back, byte for byte: the signal's way out
// names them.
TEST(RunLeaves, InitStoppedBySignalTakesBackWhatItMade) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Folder site("stopped-init");
        const std::string index =
            site.write("site/index.htm", "<title>T</title><p>home <a href=\"a/x.htm\">x</a>\n");
        site.write("site/a/x.htm", "<title>X</title><p>words\n");
        const std::vector<std::string> args = {"init", index, "-o", site.path("lists/deep/s.ixl")};
        const auto stopped = [&](const std::vector<std::string>& line) {
            std::signal(signal, SIG_DFL);
            ConsoleActingOnce console(std::string(kDuringTheTrial), [&] { std::raise(signal); });
            std::exit(program::main(line, console, {}));
        };
        EXPECT_EXIT(stopped(args), ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(entries_below(site.root()),
                  (std::vector<std::string>{"site", "site/a", "site/a/x.htm", "site/index.htm"}));

        const Outcome again = run_main(args);
        ASSERT_EQ(again.status, 0) << again.err;
        // The earlier run's files, which a forced run that a signal stops writes anew: another title.
        const std::map<std::string, std::string> earlier = files_below(site.root());
        ASSERT_EQ(earlier.size(), 5u);
        std::vector<std::string> forced = args;
        forced.insert(forced.end(), {"--force", "--title", "Another"});
        EXPECT_EXIT(stopped(forced), ::testing::KilledBySignal(signal),
                    "E0053.*put back: [^ ]*sommaire\\.htm.*put back: [^ ]*bookmarks\\.htm.*put back: "
                    "[^ ]*lists/deep/s\\.ixl");
        EXPECT_EQ(files_below(site.root()), earlier);
        EXPECT_EQ(run_main(forced).status, 0);
    }
}

// A console that is a terminal, whose standard error is the process's own, as a user's is: the
// progress line is drawn in place there, and what the signal's handler writes follows it.
class TerminalActingOnce : public base::Console {
  public:
    TerminalActingOnce(std::string when, std::function<void()> act)
        : m_when(std::move(when)), m_act(std::move(act)) {}
    std::expected<void, int> write_out(std::string_view text) override {
        return base::process_console().write_out(text);
    }
    std::expected<void, int> write_err(std::string_view text) override {
        auto written = base::process_console().write_err(text);
        m_said += text;
        if (m_act && m_said.find(m_when) != std::string::npos) std::exchange(m_act, {})();
        return written;
    }
    bool err_is_terminal() const override { return true; }

  private:
    std::string m_when;
    std::function<void()> m_act;
    std::string m_said;
};

// On a terminal, the signal's words begin a line of their own: the progress line it stopped is
// ended first, as the run's own end ends it, and stays to say where the run was.
TEST(RunLeaves, ASignalsWordsFollowTheProgressLineOnALineOfTheirOwn) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const Folder site("stopped-init-terminal");
    const std::string index = site.write("site/index.htm", "<title>T</title><p>home\n");
    const std::vector<std::string> args = {"init", index, "--force"};
    ASSERT_EQ(run_main(args).status, 0);
    const std::string said = site.path("said.txt");
    const auto stopped = [&] {
        std::signal(SIGINT, SIG_DFL);
        const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ::dup2(file, STDERR_FILENO) < 0) std::exit(2);
        TerminalActingOnce console(std::string(kDuringTheTrial), [] { std::raise(SIGINT); });
        std::exit(program::main(args, console, {}));
    };
    EXPECT_EXIT(stopped(), ::testing::KilledBySignal(SIGINT), "");
    std::ifstream in(said);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t drawn = err.rfind('\r');
    const size_t stop = err.find("error[E0053]: ");
    ASSERT_NE(drawn, std::string::npos) << err;
    ASSERT_NE(stop, std::string::npos) << err;
    const std::string_view last_line = std::string_view(err).substr(drawn + 1, stop - drawn - 1);
    EXPECT_NE(last_line.find(kDuringTheTrial), std::string::npos) << err;
    EXPECT_TRUE(last_line.ends_with("\n")) << err;
    EXPECT_EQ(std::count(last_line.begin(), last_line.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("put back: " + site.path("site/sommaire.htm"), stop), std::string::npos) << err;
}

// Under --diagnostics json the signal's way out is a JSON line on standard output, as the run's
// other diagnostics are, and nothing more on standard error. No progress is drawn then: the signal
// comes as the trial opens the page's style sheet, a pipe that opens once both ends are there.
TEST(RunLeaves, ASignalsWordsTakeTheFormOfTheDiagnostics) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const Folder site("stopped-init-json");
    const std::string index =
        site.write("site/index.htm", "<title>T</title><link rel=stylesheet href=\"s.css\"><p>home\n");
    const std::vector<std::string> args = {"init", index, "--force", "--diagnostics", "json"};
    ASSERT_EQ(run_main(args).status, 0);
    const std::string sheet = site.path("site/s.css");
    ASSERT_EQ(::mkfifo(sheet.c_str(), 0644), 0);
    const std::string said = site.path("said.txt");
    const auto stopped = [&] {
        std::signal(SIGTERM, SIG_DFL);
        const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) std::exit(2);
        std::thread([&] {
            if (::open(sheet.c_str(), O_WRONLY) >= 0) std::raise(SIGTERM);
        }).detach();
        base::CapturedConsole console;
        std::exit(program::main(args, console, {}));
    };
    EXPECT_EXIT(stopped(), ::testing::KilledBySignal(SIGTERM), "");
    std::ifstream in(said);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(line.starts_with(
        "{\"type\":\"diagnostic\",\"code\":\"E0053\",\"severity\":\"error\",\"message\":"
        "\"init was stopped by a signal: the files it wrote new are taken back, and those it "
        "replaced are put back as they were\","))
        << line;
    EXPECT_TRUE(line.ends_with("\"fields\":{\"put back\":[\"" + site.path("site/sommaire.htm") + "\",\"" +
                               site.path("site/bookmarks.htm") + "\",\"" + site.path("site/site.ixl") +
                               "\"]}}\n"))
        << line;
}

// init --force that fails after it replaced the list and pages of an earlier run puts them back,
// byte for byte, and its error names each: the earlier list converts as it did.
TEST(RunLeaves, ForcedInitThatFailsPutsBackWhatItReplaced) {
    const Folder site("forced-init");
    const std::string index = site.write("site/index.htm", "<title>T</title><p>words\n");
    ASSERT_EQ(run_main({"init", index}).status, 0);
    site.write("site/index.htm", start_page_failing_alone());
    const std::map<std::string, std::string> earlier = files_below(site.root());
    const Outcome forced = run_main({"init", index, "--force"});
    EXPECT_EQ(forced.status, 1);
    EXPECT_EQ(files_below(site.root()), earlier);
    const size_t failure = forced.err.find("error[P0021]: ");
    ASSERT_NE(failure, std::string::npos) << forced.err;
    const std::string block = forced.err.substr(failure);
    size_t at = 0;
    for (const char* name : {"site/sommaire.htm", "site/bookmarks.htm", "site/site.ixl"}) {
        SCOPED_TRACE(name);
        at = block.find("\n  put back: " + site.path(name) + "\n", at);
        EXPECT_NE(at, std::string::npos) << block;
    }
    EXPECT_LT(at, block.find("\n  fix: ")) << block;
    // Under --diagnostics json, the files put back are an array of the failure's fields.
    const Outcome json = run_main({"init", index, "--force", "--diagnostics", "json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(files_below(site.root()), earlier);
    EXPECT_NE(
        json.out.find(",\"put back\":[\"" + site.path("site/sommaire.htm") + "\",\"" +
                      site.path("site/bookmarks.htm") + "\",\"" + site.path("site/site.ixl") + "\"]}}\n"),
        std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find("\\n  put back: "), std::string::npos) << json.out;
    site.write("site/index.htm", "<title>T</title><p>words\n");
    EXPECT_EQ(run_main({site.path("site/site.ixl"), "-o", site.path("out") + "/", "-q"}).status, 0);
}

// init whose standard output fails once every file is written (its report: init ... > /dev/full)
// has done its work: it keeps its files, whole, as E0035 names them, --force or not (the files that
// one replaced are gone then, none kept aside); the same command is then refused, as their names
// are taken.
TEST(RunLeaves, InitWhoseReportIsLostKeepsItsFiles) {
    const Folder site("init-lost-report");
    const std::string index = site.write("site/index.htm", "<title>T</title><p>words\n");
    for (const std::string_view title : {"First", "Again"}) {
        SCOPED_TRACE(title);
        std::vector<std::string> args = {"init", index, "--title", std::string(title)};
        const bool force = title == "Again";
        if (force) args.push_back("--force");
        base::CapturedConsole console;
        console.out_fails = true;
        EXPECT_EQ(program::main(args, console, {}), 101);
        for (const char* name : {"site/sommaire.htm", "site/bookmarks.htm", "site/site.ixl"})
            EXPECT_NE(console.err.find(std::string(force ? "\n  replaced: " : "\n  written: ") +
                                       site.path(name) + "\n"),
                      std::string::npos)
                << console.err;
        EXPECT_EQ(entries_below(site.root()),
                  (std::vector<std::string>{"site", "site/bookmarks.htm", "site/index.htm", "site/site.ixl",
                                            "site/sommaire.htm"}));
        EXPECT_NE(test::slurp(site.path("site/site.ixl")).find("<Title>" + std::string(title) + "</Title>"),
                  std::string::npos);
    }
    const Outcome again = run_main({"init", index});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("error[E0005]: "), std::string::npos) << again.err;
}

// What another program puts at the name of a file init wrote, while init tries its command, is
// never removed by init's take-back, nor replaced by its rewrite of the list.
TEST(RunLeaves, AFileSwappedInIsNeitherTakenBackNorReplaced) {
    constexpr std::string_view kTheirs = "<title>Theirs</title><p>another program's page\n";
    // Renamed over init's page, or written anew once init's is removed: the system gives the new
    // file the inode number init's had.
    const std::function<void(const Folder&)> swaps[] = {
        [&](const Folder& site) {
            fs::rename(site.write("theirs.htm", std::string(kTheirs)), site.path("site/sommaire.htm"));
        },
        [&](const Folder& site) {
            fs::remove(site.path("site/sommaire.htm"));
            test::write_file(site.path("site/sommaire.htm"), kTheirs);
        },
    };
    for (const auto& swap : swaps) {
        const Folder site("swapped-page");
        const std::string index = site.write("site/index.htm", start_page_failing_alone());
        ConsoleActingOnce console(std::string(kDuringTheTrial), [&] { swap(site); });
        EXPECT_EQ(program::main(std::vector<std::string>{"init", index}, console, {}), 1) << console.err;
        EXPECT_EQ(test::slurp(site.path("site/sommaire.htm")), kTheirs);
        EXPECT_EQ(entries_below(site.root()),
                  (std::vector<std::string>{"site", "site/index.htm", "site/sommaire.htm"}));
    }
    // A page init replaced under --force, whose name another program takes: theirs stays, and the
    // earlier page is kept under the second name the failure gives.
    {
        const Folder site("swapped-replaced");
        const std::string index = site.write("site/index.htm", "<title>T</title><p>words\n");
        ASSERT_EQ(run_main({"init", index}).status, 0);
        const std::string earlier = test::slurp(site.path("site/sommaire.htm"));
        site.write("site/index.htm", start_page_failing_alone());
        ConsoleActingOnce console(std::string(kDuringTheTrial), [&] { swaps[0](site); });
        EXPECT_EQ(program::main(std::vector<std::string>{"init", index, "--force"}, console, {}), 1);
        EXPECT_EQ(test::slurp(site.path("site/sommaire.htm")), kTheirs);
        const std::string head = "\n  kept aside: ";
        const size_t at = console.err.find(head);
        ASSERT_NE(at, std::string::npos) << console.err;
        const std::string aside =
            console.err.substr(at + head.size(), console.err.find('\n', at + 1) - at - head.size());
        EXPECT_EQ(fs::path(aside).parent_path(), fs::path(site.path("site")));
        EXPECT_EQ(test::slurp(aside), earlier);
        EXPECT_NE(console.err.find("\n  put back: " + site.path("site/bookmarks.htm") + "\n"),
                  std::string::npos)
            << console.err;
    }
    // A page left out of the list by the trial makes init write the list again: a list another
    // program put in its place (the same bytes, another file) is not replaced.
    const Folder site("swapped-list");
    const std::string index =
        site.write("site/index.htm",
                   "<title>T</title><form><input></form><p><a href=\"a/p.htm\">p</a> <a "
                   "href=\"b/q.htm\">q</a>\n");
    site.write("site/a/p.htm", "<title>P</title><p>words\n");
    site.write("site/b/q.htm",
               "<title>Q</title><table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>\n");
    const std::string list = site.path("site/site.ixl");
    std::string copied;
    ConsoleActingOnce console(std::string(kDuringTheTrial), [&] {
        copied = test::slurp(list);
        test::write_file(site.path("copy.ixl"), copied);
        fs::rename(site.path("copy.ixl"), list);
    });
    EXPECT_EQ(program::main(std::vector<std::string>{"init", index}, console, {}), 1) << console.err;
    EXPECT_NE(console.err.find("error[E0006]: cannot write " + list +
                               ": another file has taken the place of the one this run wrote there"),
              std::string::npos)
        << console.err;
    EXPECT_EQ(test::slurp(list), copied);
    EXPECT_FALSE(fs::exists(site.path("site/sommaire.htm")));
    EXPECT_FALSE(fs::exists(site.path("site/bookmarks.htm")));
}

// A command other than init keeps the files it wrote, but the folders it made for an output it
// could not write go at its way out, whichever step made them: a document's and a screenshot's.
TEST(RunLeaves, AFailedOutputLeavesNoFolderItMade) {
    const Folder site("failed-output-folders");
    const std::string page = site.write("p.htm", "<title>P</title><p>words\n");
    // A name longer than a folder's entry holds: its folders are made, then the file is refused.
    const std::string too_long = std::string(300, 'x');
    const std::vector<std::vector<std::string>> lines = {
        {page, "-o", site.path("made/deep/" + too_long + ".pdb")},
        {"--screenshot", site.path("made/deep/" + too_long + ".png")},
    };
    for (const std::vector<std::string>& line : lines) {
        SCOPED_TRACE(line.front());
        const Outcome o = run_main(line);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("error[E0006]: "), std::string::npos) << o.err;
        EXPECT_EQ(entries_below(site.root()), std::vector<std::string>{"p.htm"});
    }
}

// A list whose <Path> names a document written earlier is refused as the command line refuses
// that document, on every road: either engine's conversion, the check and the link walk's list of
// pages; nothing is written.
TEST(RunLeaves, AListNamingADocumentIsRefused) {
    const Folder site("list-document");
    const std::string page = site.write("p.htm", "<title>P</title><p>words\n");
    ASSERT_EQ(run_main({page, "-o", site.path("First"), "-q"}).status, 0);
    const std::string list =
        site.write("l.ixl",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n<zAdozADocument>\n"
                   "<Source><Sources>\n<Path>First</Path>\n</Sources></Source>\n<Destination><Title>X</Title>"
                   "</Destination>\n</zAdozADocument>\n</zAdozADocumentList>\n");
    struct Road {
        std::vector<std::string> line;
        int status;
    };
    const Road roads[] = {
        {{list, "-o", site.path("out")}, 1},
        {{list, "-o", site.path("out"), "--engine", "legacy"}, 1},
        {{list, "-o", site.path("out"), "--engine", "css"}, 1},
        {{"check", list}, 2},
        {{"crawl", list}, 1},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.line.back());
        const Outcome o = run_main(road.line);
        EXPECT_EQ(o.status, road.status);
        EXPECT_NE(o.err.find("error[E0046]: the input is a document (.pdb), not a page: only HTML and text "
                             "pages are converted\n  file: " +
                             site.path("First") + "\n  referenced by: " + list + ":5:1\n"),
                  std::string::npos)
            << o.err;
        EXPECT_FALSE(fs::exists(site.path("out")));
        EXPECT_FALSE(fs::exists(site.path("l_pages.ixl")));
    }
}

// A list whose document would be written, --force or not, over a page a later document reads is
// refused before anything is written, the page named in another letter case than the disk's, or
// through a symbolic link: the run reads it.
TEST(RunLeaves, AListNeverWritesOverAPageItReads) {
    const Folder site("list-own-page");
    site.write("a.htm", "<title>A</title><p>words\n");
    site.write("first.pdb", "<title>B</title><p>a page whose name a document takes\n");
    fs::create_symlink(site.path("first.pdb"), site.path("linked.htm"));
    const auto list = [&](std::string_view second) {
        return site.write(
            "l.ixl",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n<zAdozADocument>\n"
            "<Source><Sources>\n<Path>a.htm</Path>\n</Sources></Source>\n<Destination><Title>first"
            "</Title></Destination>\n</zAdozADocument>\n<zAdozADocument>\n<Source><Sources>\n<Path>" +
                std::string(second) +
                "</Path>\n</Sources></Source>\n<Destination><Title>second</Title></Destination>\n"
                "</zAdozADocument>\n</zAdozADocumentList>\n");
    };
    for (const std::string_view second : {"FIRST.PDB", "linked.htm"}) {
        SCOPED_TRACE(second);
        const std::string line = list(second);
        for (const bool force : {false, true}) {
            std::vector<std::string> args = {line, "-o", site.root().string() + "/", "-q"};
            if (force) args.push_back("--force");
            const Outcome o = run_main(args);
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.err.find("error[E0044]: the output is the same file as the input " +
                                 site.path(std::string(second)) + ": a run never replaces its own input"),
                      std::string::npos)
                << o.err;
            EXPECT_FALSE(fs::exists(site.path("second.pdb")));
        }
    }
}

}  // namespace
}  // namespace folvane
