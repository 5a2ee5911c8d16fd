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

// What the process wrote on a stream sent to the file.
std::string said_in(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    const std::string err = said_in(said);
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
    const std::string line = said_in(said);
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

// What another program may do to a page init replaced, while init tries its command: each leaves
// another file at the page's name, or the page changed.
struct Swap {
    std::string_view name;
    void (*act)(const Folder& site, const std::string& page);
};
constexpr std::string_view kTheirPage = "<title>Theirs</title><p>another program's page\n";
constexpr Swap kSwaps[] = {
    {"deleted and written anew",
     [](const Folder&, const std::string& page) {
         fs::remove(page);
         test::write_file(page, kTheirPage);
     }},
    {"renamed over",
     [](const Folder& site, const std::string& page) {
         fs::rename(site.write("theirs.htm", std::string(kTheirPage)), page);
     }},
    {"hard link",
     [](const Folder& site, const std::string& page) {
         fs::remove(page);
         fs::create_hard_link(site.write("theirs.htm", std::string(kTheirPage)), page);
     }},
    {"symbolic link swapped in",
     [](const Folder& site, const std::string& page) {
         fs::remove(page);
         fs::create_symlink(site.write("theirs.htm", std::string(kTheirPage)), page);
     }},
    {"appended",
     [](const Folder&, const std::string& page) { std::ofstream(page, std::ios::app) << kTheirPage; }},
};

// A signal that stops init --force once another program has put its file at the name of a page init
// replaced (or changed init's page): what is at that name stays, the earlier page is kept under its
// second name, and the signal's words say so, "kept aside" with that name for this page and "put
// back" only for the files put back, in either form of the diagnostics. The signal comes as init
// tries its command, or under --diagnostics json, where no progress is drawn, as its report begins
// on standard error: init is done only once it is out.
TEST(RunLeaves, ASignalSaysWhatItDidWithEachFile) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const bool json : {false, true}) {
        for (const Swap& swap : kSwaps) {
            SCOPED_TRACE(std::string(swap.name) + (json ? ", json" : ", text"));
            const Folder site("stopped-swapped");
            const std::string index = site.write("site/index.htm", "<title>T</title><p>home\n");
            std::vector<std::string> args = {"init", index, "--force"};
            if (json) args.insert(args.end(), {"--diagnostics", "json"});
            ASSERT_EQ(run_main(args).status, 0);
            args.insert(args.end(), {"--title", "Another"});
            const std::string page = site.path("site/sommaire.htm");
            const std::map<std::string, std::string> earlier = files_below(site.root());
            const std::string said = site.path("said.txt");
            const auto stopped = [&] {
                std::signal(SIGTERM, SIG_DFL);
                const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (file < 0 || ::dup2(file, json ? STDOUT_FILENO : STDERR_FILENO) < 0) std::exit(2);
                ConsoleActingOnce console(json ? std::string() : std::string(kDuringTheTrial), [&] {
                    swap.act(site, page);
                    std::raise(SIGTERM);
                });
                std::exit(program::main(args, console, {}));
            };
            EXPECT_EXIT(stopped(), ::testing::KilledBySignal(SIGTERM), "");
            const std::string words = said_in(said);
            const std::string theirs = test::slurp(page);
            EXPECT_NE(theirs, earlier.at("site/sommaire.htm"));
            EXPECT_NE(theirs.find(kTheirPage), std::string::npos);
            // The earlier page, under the second name the words give.
            const std::string head = json ? "\"kept aside\":[\"" : "\n  kept aside: ";
            const size_t at = words.find(head);
            ASSERT_NE(at, std::string::npos) << words;
            const size_t from = at + head.size();
            const std::string aside =
                words.substr(from, words.find_first_of(json ? "\"" : "\n", from) - from);
            EXPECT_EQ(fs::path(aside).parent_path(), fs::path(site.path("site")));
            EXPECT_TRUE(fs::path(aside).filename().string().starts_with(".sommaire.htm.")) << aside;
            EXPECT_EQ(test::slurp(aside), earlier.at("site/sommaire.htm"));
            for (const char* name : {"site/bookmarks.htm", "site/site.ixl"})
                EXPECT_EQ(test::slurp(site.path(name)), earlier.at(name)) << name;
            if (json) {
                EXPECT_TRUE(words.ends_with("\"fields\":{\"kept aside\":[\"" + aside +
                                            "\"],\"put back\":[\"" + site.path("site/bookmarks.htm") +
                                            "\",\"" + site.path("site/site.ixl") + "\"]}}\n"))
                    << words;
            } else {
                EXPECT_NE(words.find("error[E0053]: init was stopped by a signal: "), std::string::npos)
                    << words;
                EXPECT_NE(words.find("\n  kept aside: " + aside +
                                     "\n  put back: " + site.path("site/bookmarks.htm") +
                                     "\n  put back: " + site.path("site/site.ixl") + "\n  fix: "),
                          std::string::npos)
                    << words;
                EXPECT_EQ(words.find("put back: " + page), std::string::npos) << words;
            }
        }
    }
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

// init whose report or whose last words are lost, on either standard stream (init ... > /dev/full,
// 2> /dev/full under --diagnostics json, whose report goes to standard error, or both streams cut),
// fails: it takes back what it made and puts back, whole, what its --force replaced, as every
// failed init does, so that the same command runs again. Standard error, when it is there, says so.
TEST(RunLeaves, InitWhoseReportIsLostTakesBackWhatItMade) {
    struct Case {
        std::string_view name;
        bool json;
        bool out_fails;
        bool err_fails;
    };
    const Case cases[] = {
        {"standard output", false, true, false},
        {"standard error, json", true, false, true},
        {"both, json", true, true, true},
    };
    for (const Case& lost : cases) {
        SCOPED_TRACE(lost.name);
        const Folder site("init-lost-report");
        const std::string index = site.write("site/index.htm", "<title>T</title><p>words\n");
        std::vector<std::string> args = {"init", index};
        if (lost.json) args.insert(args.end(), {"--diagnostics", "json"});
        const auto lose = [&](const std::vector<std::string>& line) {
            base::CapturedConsole console;
            console.out_fails = lost.out_fails;
            console.err_fails = lost.err_fails;
            EXPECT_EQ(program::main(line, console, {}), 101);
            return console.err;
        };
        // Nothing was there: nothing stays.
        const std::string first = lose(args);
        EXPECT_EQ(entries_below(site.root()), (std::vector<std::string>{"site", "site/index.htm"}));
        ASSERT_EQ(run_main(args).status, 0);
        const std::map<std::string, std::string> earlier = files_below(site.root());
        std::vector<std::string> forced = args;
        forced.insert(forced.end(), {"--force", "--title", "Again"});
        const std::string err = lose(forced);
        EXPECT_EQ(files_below(site.root()), earlier);
        EXPECT_EQ(entries_below(site.root()),
                  (std::vector<std::string>{"site", "site/bookmarks.htm", "site/index.htm", "site/site.ixl",
                                            "site/sommaire.htm"}));
        if (lost.err_fails) continue;
        // It wrote the list and its pages before the report, and took them back.
        EXPECT_NE(first.find("error[E0035]: standard output cannot be written"), std::string::npos) << first;
        EXPECT_NE(first.find("the command stopped; what it wrote is taken back\n"), std::string::npos)
            << first;
        EXPECT_EQ(first.find("  written: "), std::string::npos) << first;
        EXPECT_NE(err.find("the command stopped; what it wrote is taken back"), std::string::npos) << err;
        for (const char* name : {"site/sommaire.htm", "site/bookmarks.htm", "site/site.ixl"})
            EXPECT_NE(err.find("\n  put back: " + site.path(name) + "\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("  replaced: "), std::string::npos) << err;
    }
}

// What another program puts at the name of a file init wrote, while init tries its command, is
// never removed by init's take-back, nor replaced by its rewrite of the list.
TEST(RunLeaves, AFileSwappedInIsNeitherTakenBackNorReplaced) {
    // Renamed over init's page, or written anew once init's is removed: the system gives the new
    // file the inode number init's had.
    const std::function<void(const Folder&)> swaps[] = {
        [&](const Folder& site) {
            fs::rename(site.write("theirs.htm", std::string(kTheirPage)), site.path("site/sommaire.htm"));
        },
        [&](const Folder& site) {
            fs::remove(site.path("site/sommaire.htm"));
            test::write_file(site.path("site/sommaire.htm"), kTheirPage);
        },
    };
    for (const auto& swap : swaps) {
        const Folder site("swapped-page");
        const std::string index = site.write("site/index.htm", start_page_failing_alone());
        ConsoleActingOnce console(std::string(kDuringTheTrial), [&] { swap(site); });
        EXPECT_EQ(program::main(std::vector<std::string>{"init", index}, console, {}), 1) << console.err;
        EXPECT_EQ(test::slurp(site.path("site/sommaire.htm")), kTheirPage);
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
        EXPECT_EQ(test::slurp(site.path("site/sommaire.htm")), kTheirPage);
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
