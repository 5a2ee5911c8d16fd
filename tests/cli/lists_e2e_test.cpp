// The lists the program writes and the files it reads, as a user meets them: init's parts linked
// to one another, lists that xmllint and our reader read, and inputs that no run replaces.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program_outcome.hpp"
#include "diag/message_stream.hpp"
#include "ixl/read.hpp"
#include "short_folder.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = "'" FOLVANE_BINARY_DIR "/src/folvane-builder'";

using folvane::test::Outcome;
using folvane::test::shell_words;
using folvane::test::slurp;

// A text as one word of the shell lines the tests run.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The rest of the line after `head` in `text`; empty when `head` is not there.
std::string line_after(const std::string& text, const std::string& head) {
    const size_t at = text.find(head);
    if (at == std::string::npos) return {};
    const size_t from = at + head.size();
    return text.substr(from, text.find('\n', from) - from);
}

class Site : public ::testing::Test {
  protected:
    void SetUp() override {
        root = folvane::test::short_temp_directory() / ("folvane-lists-e2e-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void put(const std::string& rel, std::string_view bytes) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs the program in the site's folder with standard input not a console, through `as` (a
    // command that runs another, or nothing).
    Outcome run(const std::string& args, const std::string& as = "") const {
        const std::string line = "cd '" + root.string() + "' && " + as + kProgram + " " + args +
                                 " </dev/null >'" + (root / ".out").string() + "' 2>'" +
                                 (root / ".err").string() + "'";
        const int raw = std::system(line.c_str());
        Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(root / ".out"), slurp(root / ".err")};
        fs::remove(root / ".out");
        fs::remove(root / ".err");
        return o;
    }
    // A run whose output is a file it reads, refused.
    struct OwnInput {
        std::string args;
        std::string input;  // the file named as the one the output would replace
    };
    void expect_refused(const OwnInput& c) const {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("the output is the same file as the input " + (root / c.input).string() +
                             ": a run never replaces its own input, even with --force"),
                  std::string::npos)
            << o.err;
    }
    // xmllint's verdict on a list: 0 when it is well-formed; -1 when xmllint is missing.
    int xmllint(const std::string& rel) const {
        if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return -1;
        return std::system(("xmllint --noout '" + (root / rel).string() + "' 2>/dev/null").c_str());
    }
    fs::path root;
};

// Each part of init's list holds what init announced: the pages and records the printed command
// writes of it, and the engine that writes it. A folder whose pages are symbolic links into another
// folder holds them as pages of its own, as the walk of its part reaches them there; a link written
// from its page's own folder (../own.htm, sub/p.htm) names no ExternalDocuments prefix of the css
// engine, which brings the page of the other part into the part.
TEST_F(Site, InitPartsHoldThePagesAnnounced) {
    const auto linked = [this] {
        put("index.htm",
            "<title>Site</title><p><a href=\"en/index.htm\">en</a> <a href=\"ko/index.htm\">ko</a>");
        put("en/index.htm", "<p><a href=\"a.htm\">a</a> <a href=\"../ko/index.htm\">ko</a>");
        put("en/a.htm", "<p><a href=\"b.htm\">b</a> <a href=\"../ko/a.htm\">ko</a>");
        put("en/b.htm", "<p><a href=\"index.htm\">index</a>");
        put("ko/index.htm", "<p><a href=\"a.htm\">a</a> <a href=\"../en/index.htm\">en</a>");
        fs::create_symlink("../en/a.htm", root / "ko" / "a.htm");
        fs::create_symlink("../en/b.htm", root / "ko" / "b.htm");
    };
    const auto upward = [this](std::string_view form) {
        put("index.htm", "<title>Site</title><p><a href=\"d/own.htm\">own</a>");
        put("d/own.htm", "<title>Own</title><p><a href=\"sub/p.htm\">p</a>");
        put("d/sub/p.htm", "<title>P</title><p><a href=\"../own.htm\">own</a>" + std::string(form));
    };
    struct Case {
        const char* name;
        std::function<void()> site;
        std::vector<std::string> pages;  // as the command writes them
    };
    // A page the css engine refuses leaves the parts that hold it to the legacy engine, whose walk
    // keeps to the pages init gave them.
    const Case cases[] = {
        {"symbolic links", linked, {"2", "4", "4"}},
        {"links from their own folder", [&] { upward(""); }, {"2", "3", "3"}},
        {"a page the css engine refuses", [&] { upward("<form><input></form>"); }, {"2", "2", "2"}}};
    const std::regex part_line(
        "  part [0-9]+: [^\n]*; ([0-9]+) pages?, ([0-9]+) records by the ([a-z]+) engine\n");
    const std::regex report_line("\"records\":([0-9]+),.*\"pages\":([0-9]+),.*\"engine\":\"([a-z]+)\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        c.site();
        const Outcome init = run("init index.htm --max-records 1 --name site");
        ASSERT_EQ(init.status, 0) << init.err;
        std::vector<std::string> pages, announced, written;
        for (auto m = std::sregex_iterator(init.out.begin(), init.out.end(), part_line);
             m != std::sregex_iterator(); ++m) {
            pages.push_back((*m)[1]);
            announced.push_back(
                fmt::format("{} pages, {} records, {}", (*m)[1].str(), (*m)[2].str(), (*m)[3].str()));
        }
        EXPECT_EQ(pages, c.pages) << init.out;
        const size_t at = init.out.find("  folvane-builder ");
        ASSERT_NE(at, std::string::npos) << init.out;
        const Outcome converted =
            run(init.out.substr(at + 18, init.out.find('\n', at) - at - 18) + " -q --report json");
        ASSERT_EQ(converted.status, 0) << converted.err;
        for (auto m = std::sregex_iterator(converted.out.begin(), converted.out.end(), report_line);
             m != std::sregex_iterator(); ++m)
            written.push_back(
                fmt::format("{} pages, {} records, {}", (*m)[2].str(), (*m)[1].str(), (*m)[3].str()));
        EXPECT_EQ(written, announced) << converted.out;
    }
}

// init splits the site into parts whose ExternalDocuments name each other's documents; the list
// it printed converts, and a link from one part into another is read back from the document.
TEST_F(Site, InitPartsLinkToOneAnother) {
    put("index.htm",
        "<title>Birds</title><p><a href=\"herons/grey.htm\">Grey</a> <a href=\"owls/barn.htm\">Barn</a>");
    put("herons/grey.htm", "<title>Grey</title><p>Waders. <a href=\"../owls/barn.htm#night\">Owls</a>");
    put("owls/barn.htm",
        "<title>Barn</title><p><a name=\"night\">Hunts</a> at night. <a "
        "href=\"../herons/grey.htm\">Herons</a>");
    const Outcome init = run("init index.htm --max-records 1 --name birds");
    ASSERT_EQ(init.status, 0) << init.err;
    ASSERT_NE(init.out.find("birds_part_2"), std::string::npos) << init.out;
    const std::string list = slurp(root / "birds.ixl");
    EXPECT_EQ(list.find(".pdb</Path>"), std::string::npos) << list;
    EXPECT_NE(list.find("<Path>birds_part_2</Path>"), std::string::npos) << list;
    EXPECT_NE(xmllint("birds.ixl"), 1);

    // The command init printed, as it printed it.
    const size_t at = init.out.find("  folvane-builder ");
    ASSERT_NE(at, std::string::npos) << init.out;
    std::string command = init.out.substr(at + 18);
    command.pop_back();
    const Outcome converted = run(command + " --engine css");
    ASSERT_EQ(converted.status, 0) << converted.err;
    for (const char* code : {"L0302", "L0303", "L0304", "L0305", "L0306"})
        EXPECT_EQ(converted.err.find(code), std::string::npos) << code << "\n" << converted.err;
    const Outcome info = run("info birds_part_2.pdb");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Links to: birds, birds_part_3 (other documents)"), std::string::npos)
        << info.out;
    // The first part's bookmarks name its own folders: none leads out of the document to nowhere.
    const Outcome first = run("info birds.pdb");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("Links to: birds_part_2, birds_part_3 (other documents)\n"), std::string::npos)
        << first.out;
    EXPECT_EQ(first.out.find("file:///"), std::string::npos) << first.out;
}

// A title read from a page, a keyboard answer or -t may hold a control character that XML 1.0
// cannot hold: the lists written stay well-formed and read back; what cannot be mended is refused.
TEST_F(Site, ListsHoldOnlyWhatXmlHolds) {
    put("index.htm", "<title>A&#27;[31m</title><p><a href=\"b.htm\">b</a>");
    put("b.htm", "<p>b");
    const Outcome init = run("init index.htm --name site");
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.out.find("title \"A\xEF\xBF\xBD[31m\""), std::string::npos) << init.out;
    EXPECT_EQ(init.out.find('\x1B'), std::string::npos);
    EXPECT_NE(xmllint("site.ixl"), 1);
    auto read = folvane::ixl::read_list((root / "site.ixl").string());
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->documents.front().options.messages.front(), "A\xEF\xBF\xBD[31m");

    const Outcome titled = run("crawl index.htm -o titled.ixl -t 'A\x1B[31m'");
    EXPECT_EQ(titled.status, 1);
    EXPECT_NE(titled.err.find("a list cannot hold the title \"A\\x1B[31m\": U+001B"), std::string::npos)
        << titled.err;
    EXPECT_FALSE(fs::exists(root / "titled.ixl"));

    // A list saved in UTF-16 is crawled into a list in UTF-16, which it declares.
    const std::string narrow =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
        "<Path>index.htm</Path></Sources></Source><Destination><Title>wide</Title></Destination>"
        "<LinkOptions><MaximumDepth value=\"2\"/></LinkOptions></zAdozADocument></zAdozADocumentList>\n";
    std::string wide = "\xFF\xFE";
    for (char c : narrow) wide += {c, '\0'};
    put("wide.ixl", wide);
    const Outcome crawled = run("crawl wide.ixl -q");
    ASSERT_EQ(crawled.status, 0) << crawled.err;
    const std::string written = slurp(root / "wide_pages.ixl");
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(xmllint("wide_pages.ixl"), 1);
    auto pages = folvane::ixl::read_list((root / "wide_pages.ixl").string());
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_EQ(pages->documents.front().sources.size(), 2u);
}

// A list holds text only: a page whose name is not UTF-8 is left out of a crawled list with a
// warning naming its bytes, never written as a path that reads back as another file.
TEST_F(Site, CrawledListsNameNoOtherFile) {
    put("index.htm", "<p><a href=\"a%FF.htm\">1</a> <a href=\"a%FE.htm\">2</a> <a href=\"b.htm\">3</a>");
    put("a\xFF.htm", "<p>First odd name.");
    put("a\xFE.htm", "<p>Second odd name.");
    put("b.htm", "<p>Plain name.");
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
        "<Path>index.htm</Path></Sources></Source><Destination><Title>odd</Title></Destination>"
        "<LinkOptions><MaximumDepth value=\"2\"/></LinkOptions></zAdozADocument></zAdozADocumentList>\n";
    put("odd.ixl", list);
    struct Case {
        std::string args;
        std::string written;
    };
    const Case cases[] = {{"crawl index.htm -o found.ixl", "found.ixl"}, {"crawl odd.ixl", "odd_pages.ixl"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = run(c.args);
        ASSERT_EQ(o.status, 0) << o.err;
        for (const char* name : {"a\\xFF.htm", "a\\xFE.htm"})
            EXPECT_NE(
                o.err.find(
                    "warning[E0021]: page left out of the list: its path is not UTF-8, which a list cannot "
                    "hold\n  file: " +
                    (root / name).string()),
                std::string::npos)
                << name << "\n"
                << o.err;
        EXPECT_NE(xmllint(c.written), 1);
        auto read = folvane::ixl::read_list((root / c.written).string());
        ASSERT_TRUE(read.has_value()) << read.error();
        std::vector<std::string> sources = read->documents.front().sources;
        for (std::string& source : sources) source = fs::path(source).filename().string();
        EXPECT_EQ(sources, (std::vector<std::string>{"index.htm", "b.htm"}));
        const Outcome json = run(c.args + " --force --diagnostics json");
        EXPECT_NE(json.out.find("\"severity\":\"warning\",\"message\":\"page left out of the list"),
                  std::string::npos)
            << json.out;
    }
    // The list converts the pages it names, and no other.
    const Outcome converted = run("found.ixl -o found.pdb --report json");
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("\"pages_converted\":2"), std::string::npos) << converted.out;
}

// A name may hold a carriage return, a line feed or a tab, which an XML reader takes as they are
// only where they are written so: the lists crawl and init write read back as the same files, and
// the list converts every page it names.
TEST_F(Site, ListsNameFilesWhateverBreaksTheirNames) {
    put("index.htm",
        "<p><a href=\"cr%0Dx.htm\">1</a> <a href=\"lf%0Ax.htm\">2</a> <a href=\"tab%09x.htm\">3</a> "
        "<a href=\"crlf%0D%0Ax.htm\">4</a>");
    const std::vector<std::string> names = {"cr\rx.htm", "lf\nx.htm", "tab\tx.htm", "crlf\r\nx.htm"};
    for (const std::string& name : names) put(name, "<p>Page " + name + ".");
    const Outcome crawled = run("crawl index.htm -o c.ixl -q");
    ASSERT_EQ(crawled.status, 0) << crawled.err;
    EXPECT_NE(xmllint("c.ixl"), 1);
    auto read = folvane::ixl::read_list((root / "c.ixl").string());
    ASSERT_TRUE(read.has_value()) << read.error();
    std::vector<std::string> sources;
    for (const std::string& source : read->documents.front().sources)
        sources.push_back(fs::path(source).filename().string());
    std::vector<std::string> expected = {"index.htm"};
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(sources, expected);
    // Each page starts a document of its own list too, whose first source must be found.
    for (const std::string& name : names) {
        SCOPED_TRACE(quoted(name));
        const Outcome one = run("crawl " + quoted(name) + " -o one.ixl --force -q");
        ASSERT_EQ(one.status, 0) << one.err;
        const Outcome converted = run("one.ixl -o one.pdb --force --engine legacy -q");
        EXPECT_EQ(converted.status, 0) << converted.err;
    }
    const Outcome converted = run("c.ixl -o c.pdb --report json");
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("\"pages_converted\":5"), std::string::npos) << converted.out;
    EXPECT_EQ(converted.err.find("P0007"), std::string::npos) << converted.err;

    // init's list names the site's folder, whatever its name holds, and the command it prints,
    // pasted into bash (where "folvane-builder" is the program), converts it.
    put("we\rb/index.htm", "<title>Web</title><p><a href=\"a.htm\">a</a>");
    put("we\rb/a.htm", "<p>A.");
    const Outcome init = run("init " + quoted("we\rb/index.htm") + " --name web");
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(xmllint("we\rb/web.ixl"), 1);
    const size_t at = init.out.find("  folvane-builder ");
    ASSERT_NE(at, std::string::npos) << init.out;
    const std::string command = init.out.substr(at + 2, init.out.find('\n', at) - at - 2);
    const Outcome printed = run(
        "", "bash -c " + quoted("folvane-builder() { \"$0\" \"$@\"; }; " + command + " --report json") + " ");
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("\"pages\":3,"), std::string::npos) << printed.out;
}

// No run replaces a file it reads, whatever path names it and whatever --force says.
TEST_F(Site, NoRunReplacesItsOwnInput) {
    put("index.htm", "<p>Start.");
    put("notes/a.txt", "alpha\n");
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
        "<Path>index.htm</Path></Sources></Source><Destination><Title>one</Title></Destination>"
        "</zAdozADocument></zAdozADocumentList>\n";
    put("one.ixl", list);
    // A list whose destination names the list itself.
    std::string destination = list;
    destination.replace(destination.find("</Title>"), 8, "</Title><Files><Path>dest.ixl</Path></Files>");
    put("dest.ixl", destination);
    fs::create_hard_link(root / "index.htm", root / "linked.htm");
    const OwnInput cases[] = {
        {"index.htm -o index.htm --force -q", "index.htm"},
        {"index.htm -o ./linked.htm --force -q", "index.htm"},
        {"index.htm -o linked.htm -q", "index.htm"},
        {"one.ixl -o one.ixl --force -q", "one.ixl"},
        {"one.ixl -o linked.htm --force -q", "index.htm"},
        {"dest.ixl --force -q", "dest.ixl"},
        {"crawl index.htm -o linked.htm --force -q", "index.htm"},
        {"crawl one.ixl -o one.ixl --force -q", "one.ixl"},
        {"init index.htm -o index.htm --force", "index.htm"},
        {"init index.htm -o linked.htm --force --no-toc", "index.htm"},
    };
    for (const OwnInput& c : cases) {
        SCOPED_TRACE(c.args);
        expect_refused(c);
        EXPECT_EQ(slurp(root / "index.htm"), "<p>Start.");
        EXPECT_EQ(slurp(root / "one.ixl"), list);
        EXPECT_EQ(slurp(root / "dest.ixl"), destination);
    }
}

// Nor a file that only the run found: a page the walk reached, a text page, a sheet, a picture,
// or a page init writes before its list, whatever engine reads it and whatever path names it.
TEST_F(Site, NoRunReplacesAFileItRead) {
    const std::string start =
        "<link rel=\"stylesheet\" href=\"look.css\"><p><a href=\"b.htm\">B</a> <a href=\"notes.txt\">N</a> "
        "<img src=\"dot.gif\" alt=\"dot\">";
    const std::string files[][2] = {{"index.htm", start},
                                    {"b.htm", "<p>Second."},
                                    {"notes.txt", "alpha\n"},
                                    {"look.css", "p { color: red }"},
                                    {"dot.gif", "GIF89a"}};
    for (const auto& [name, bytes] : files) put(name, bytes);
    fs::create_hard_link(root / "b.htm", root / "also-b.htm");
    put("walks.ixl",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
        "<Path>index.htm</Path></Sources></Source><Destination><Title>w</Title><Files><Path>b.htm</Path>"
        "</Files></Destination><LinkOptions><MaximumDepth value=\"2\"/></LinkOptions></zAdozADocument>"
        "</zAdozADocumentList>\n");
    const OwnInput cases[] = {
        {"index.htm --follow -o b.htm --force -q", "b.htm"},
        {"index.htm --follow -o also-b.htm --force -q", "b.htm"},
        {"index.htm --follow --engine legacy -o b.htm --force -q", "b.htm"},
        {"index.htm --follow -o notes.txt --force -q", "notes.txt"},
        {"index.htm -o look.css --force -q", "look.css"},
        {"index.htm -o dot.gif --force -q", "dot.gif"},
        {"walks.ixl --force -q", "b.htm"},
        {"init index.htm -o sommaire.htm --force", "sommaire.htm"},
    };
    for (const OwnInput& c : cases) {
        SCOPED_TRACE(c.args);
        expect_refused(c);
        for (const auto& [name, bytes] : files) EXPECT_EQ(slurp(root / name), bytes) << name;
        // init refused before it wrote anything.
        EXPECT_FALSE(fs::exists(root / "sommaire.htm"));
    }
    // What the run did not read whole it may replace: a document the page links to, which the
    // legacy engine's walk only judges by its name.
    put("index.htm", "<p><a href=\"book.pdb\">the book</a>");
    put("book.pdb", "an older book");
    const Outcome again = run("index.htm --follow --engine legacy -o book.pdb --force -q");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(slurp(root / "book.pdb"), "an older book");
}

// A document named where a page is expected is said to be one, with the command that shows it.
TEST_F(Site, ADocumentIsNoPage) {
    put("index.htm", "<p>Start.");
    ASSERT_EQ(run("index.htm -o book.pdb -q").status, 0);
    const std::string written = slurp(root / "book.pdb");
    for (const std::string args : {"book.pdb", "book.pdb --force", "check book.pdb"}) {
        SCOPED_TRACE(args);
        const Outcome o = run(args);
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.err.find("error[E0046]: the input is a document (.pdb), not a page"), std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("fix: to see what it holds, run: folvane-builder info 'book.pdb'"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(slurp(root / "book.pdb"), written);
    }
}

// An output in a folder the run may not write in: the failure says how to go round it, in text
// and in JSON, for the document's default path and for a folder to make there.
TEST_F(Site, AFolderNotWritableHasItsFix) {
    put("ro/index.htm", "<p>Start.");
    // Folder permissions do not bar root: the run then takes the rights of nobody.
    std::string as;
    if (::geteuid() == 0) {
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        if (run("--version", as).status != 0) GTEST_SKIP() << "setpriv cannot run the program as nobody";
    } else {
        fs::permissions(root / "ro", fs::perms::owner_write, fs::perm_options::remove);
    }
    const std::string fix = "\n  fix: give an output path in a folder you can write with -o\n";
    const std::string denied = ": Permission denied (os error 13)";
    const Outcome beside = run("ro/index.htm", as);
    EXPECT_EQ(beside.status, 1);
    EXPECT_EQ(beside.err, "error[E0006]: cannot write ro/index.pdb" + denied + fix);
    const Outcome folder = run("ro/index.htm -o ro/new/x.pdb", as);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "error[E0006]: cannot create ro/new" + denied + fix);
    const Outcome json = run("ro/index.htm --diagnostics json", as);
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"fix\":\"give an output path in a folder you can write with -o\""),
              std::string::npos)
        << json.out;
    fs::permissions(root / "ro", fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(root / "ro" / "index.pdb"));
}

// The commands the program prints for a user to paste give a shell the paths they name, whatever
// those hold: "$(id)" runs nothing, a quote and a space stay in the word.
TEST_F(Site, PrintedCommandsQuoteTheirPaths) {
    const std::string odd = "a $(id) it's";
    const std::string folder = (root / odd).string();
    put(odd + "/index.htm", "<title>Odd</title><p>Start.");
    ASSERT_EQ(run(quoted(odd + "/index.htm") + " -o " + quoted(odd + "/book.pdb") + " -q").status, 0);

    const Outcome page = run(quoted(odd + "/book.pdb"));
    EXPECT_EQ(page.status, 1);
    EXPECT_EQ(shell_words(line_after(page.err, "to see what it holds, run: ")),
              (std::vector<std::string>{"info", odd + "/book.pdb"}))
        << page.err;

    const Outcome init = run("init " + quoted(odd + "/index.htm"));
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(shell_words(line_after(init.out, "Convert it with:\n  ")),
              (std::vector<std::string>{folder + "/" + odd + ".ixl", "-o", folder}))
        << init.out;
}

}  // namespace
