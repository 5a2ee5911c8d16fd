// The lists the program writes and the files it reads, as a user meets them: init's parts linked
// to one another, lists that xmllint and our reader read, and inputs that no run replaces.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/program_outcome.hpp"
#include "ixl/read.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = "'" FOLVANE_BINARY_DIR "/src/folvane-builder'";

using folvane::test::Outcome;
using folvane::test::slurp;

class Site : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("folvane-lists-e2e-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void put(const std::string& rel, std::string_view bytes) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs the program in the site's folder with standard input not a console.
    Outcome run(const std::string& args) const {
        const std::string line = "cd '" + root.string() + "' && " + kProgram + " " + args + " </dev/null >'" +
                                 (root / ".out").string() + "' 2>'" + (root / ".err").string() + "'";
        const int raw = std::system(line.c_str());
        Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(root / ".out"), slurp(root / ".err")};
        fs::remove(root / ".out");
        fs::remove(root / ".err");
        return o;
    }
    // xmllint's verdict on a list: 0 when it is well-formed; -1 when xmllint is missing.
    int xmllint(const std::string& rel) const {
        if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return -1;
        return std::system(("xmllint --noout '" + (root / rel).string() + "' 2>/dev/null").c_str());
    }
    fs::path root;
};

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
    EXPECT_NE(titled.err.find("a list cannot hold the title \"A\xEF\xBF\xBD[31m\": U+001B"),
              std::string::npos)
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
    struct Case {
        std::string args;
        std::string input;  // the file named as the one the output would replace
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("the output is the same file as the input " + (root / c.input).string() +
                             ": a run never replaces its own input, even with --force"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(slurp(root / "index.htm"), "<p>Start.");
        EXPECT_EQ(slurp(root / "one.ixl"), list);
        EXPECT_EQ(slurp(root / "dest.ixl"), destination);
    }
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
        EXPECT_NE(o.err.find("error: the input is a document (.pdb), not a page"), std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("fix: to see what it holds, run: folvane-builder info \"book.pdb\""),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(slurp(root / "book.pdb"), written);
    }
}

}  // namespace
