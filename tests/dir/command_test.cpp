/*
 * Checks the dir command from its arguments to the document it writes. parse_options fills a
 * DirOptions, plan turns that into a title, a list of sources, an index page and an output path,
 * or refuses, and command does a whole run that ends in a status. Most cases work on real files
 * made by the DirSite fixture, with a captured console that shows what the user would read. Links,
 * mounts and existing outputs have to be in place before plan or command is called, since the
 * refusals depend on what is on disk.
 */
#include "dir/command.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/help.hpp"
#include "diag/message_stream.hpp"
#include "diag/text.hpp"
#include "report/info.hpp"

namespace folvane::dir {
namespace {

namespace fs = std::filesystem;

// The command with a journal of its own, which its way out leaves as the program's entry does.
int command(std::span<const std::string> args, base::Console& console) {
    // Each call gets its own journal, so several runs within one test do not share one.
    base::output::Journal journal;
    // The qualified name reaches the command that takes a journal. Its status must be known before
    // the journal is left, because it picks the ending: done for 0, failed for anything else.
    const int status = dir::command(args, console, journal);
    (void)journal.leave(status == 0 ? base::output::Ending::done : base::output::Ending::failed);
    return status;
}

// The first line feed ends the message and the second makes the empty line before the help. Not
// every failure carries the help: a missing value for -o or a second folder is answered by the
// message alone.
std::string help_after(std::string_view message) {
    return std::string(message) + "\n\n" + std::string(cli::kDirHelp);
}

// The text form's head: the severity word and the code, the word alone for E0000.
std::string head(std::string_view code) {
    return code == "E0000" ? std::string("error: ") : "error[" + std::string(code) + "]: ";
}

TEST(DirOptions, ParsingAndItsFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string_view code;  // empty: parsed
        std::string failure;
    };
    // An empty part in a comma list is refused, as in "tests,,docs". The last case parses: the
    // lone dash is taken as the folder, and -h is the value of --title and not a request for help.
    const Case cases[] = {
        {{}, "E0002", help_after("no folder given")},
        {{"a", "b"}, "E0049", "dir takes one folder ('b' is a second one)"},
        {{"a", "-x"}, "E0003", help_after("unknown option '-x'")},
        {{"a", "-o"}, "E0003", "-o needs a value"},
        {{"a", "--exclude", "tests,,docs"}, "E0003", help_after("--exclude needs a folder name")},
        {{"a", "--exclude", "src/bin"},
         "E0003",
         help_after("dir --exclude takes folder names, not patterns or paths ('src/bin')")},
        {{"a", "--exclude", "b*"},
         "E0003",
         help_after("dir --exclude takes folder names, not patterns or paths ('b*')")},
        {{"-", "--title", "-h"}, "", ""},
    };
    for (const Case& c : cases) {
        // The first case has no arguments, and back() on an empty vector is undefined, so it gets
        // a label of its own.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        DirOptions options;
        auto parsed = parse_options(c.args, options);
        if (c.code.empty()) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(parsed.has_value()) << diag::text_block(parsed.error());
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().code, c.code);
            EXPECT_EQ(diag::text_block(parsed.error()), head(c.code) + c.failure);
        }
    }
    DirOptions options;
    // Repeated options differ: each --exclude adds its names, with the space after a comma
    // dropped, while the last -o replaces the one before.
    ASSERT_TRUE(parse_options(std::vector<std::string>{"f", "--exclude", "tests, docs", "--exclude", "x",
                                                       "-o", "a", "-o", "b.pdb", "-q", "--no-toc"},
                              options));
    EXPECT_EQ(options.exclude, (std::vector<std::string>{"tests", "docs", "x"}));
    EXPECT_EQ(options.output, "b.pdb");
    EXPECT_TRUE(options.quiet && options.no_toc && !options.force);
    // Arguments are judged in order, so the unknown -x is reported before --help is reached.
    EXPECT_EQ(diag::text_block(parse_options(std::vector<std::string>{"-x", "--help"}, options).error()),
              head("E0003") + help_after("unknown option '-x'"));
}

TEST(DirPaths, InsideComparesWholeParts) {
    // The keys fold letter case, so Notes lies in notes, and a folder counts as inside itself.
    // "/tmp/notes2" shares the leading characters of "/tmp/notes" but not the whole part, and a
    // parent is not inside its child.
    EXPECT_TRUE(is_inside(folder_key("/tmp/Notes/x.pdb"), folder_key("/tmp/notes")));
    EXPECT_TRUE(is_inside(folder_key("/tmp/notes"), folder_key("/tmp/notes")));
    EXPECT_FALSE(is_inside(folder_key("/tmp/notes2/x.pdb"), folder_key("/tmp/notes")));
    EXPECT_FALSE(is_inside(folder_key("/tmp"), folder_key("/tmp/notes")));
}

// A folder of files under the system's temporary folder, removed at the end.
class DirSite : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        root = fs::temp_directory_path() / ("dir-site-" + std::to_string(::getpid()));
        // A run that was cut short may have left a folder under the same process id; its files
        // would show up as extra pages.
        fs::remove_all(root);
        fs::create_directories(root / "notes" / "bin");
        fs::create_directories(root / "notes" / "sub");
        put("notes/a.txt", "alpha\n");
        put("notes/Index.htm", "<p>hi</p>");
        put("notes/sub/b.md", "beta\n");
        put("notes/sub/empty.log", "");
        put("notes/bin/c.txt", "built");
        put("notes/picture.png", "\x89PNG\r\n");
        // The length is given because the text holds zero bytes: a plain literal would end at the
        // first one, after three bytes. With its zero bytes the file stands for content that is
        // skipped as binary.
        put("notes/wide.txt", std::string("\xFF\xFEh\0i\0", 6));
        // This takes the name the index page would otherwise get.
        put("notes/folvane-index.htm", "<p>mine</p>");
    }
    void TearDown() override { fs::remove_all(root); }
    void put(const std::string& rel, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the next step. The folder has to exist already: a stream that cannot open drops
        // the bytes without an error.
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    DirOptions options(std::vector<std::string> extra) {
        std::vector<std::string> args{(root / "notes").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        DirOptions o;
        // EXPECT is needed here, as the ASSERT macros return without a value and so work only in
        // void functions.
        EXPECT_TRUE(parse_options(args, o));
        return o;
    }
    fs::path root;
};

TEST_F(DirSite, KeepsTextAndHtmlBehindTheIndexPage) {
    base::CapturedConsole console;
    auto document = plan(options({"-o", (root / "out.pdb").string()}), console);
    ASSERT_TRUE(document) << document.error();
    const std::string notes = (root / "notes").string();
    EXPECT_EQ(document->title, "notes");
    // The user's own folvane-index.htm is a page; the index takes the next free name.
    EXPECT_EQ(document->sources, (std::vector<std::string>{notes + "/folvane-index-2.htm", notes + "/a.txt",
                                                           notes + "/folvane-index.htm", notes + "/Index.htm",
                                                           notes + "/sub/b.md", notes + "/sub/empty.log"}));
    // The index is the one source made in memory, so it alone has an entry in pages; its path ties
    // it to the first source.
    ASSERT_EQ(document->pages.size(), 1U);
    EXPECT_EQ(document->pages[0].path, document->sources[0]);
    EXPECT_NE(console.err.find("bin"), std::string::npos) << console.err;
    EXPECT_NE(console.err.find("picture.png: skipped, a type the converter does not convert (FUN_"),
              std::string::npos)
        << console.err;
    EXPECT_NE(console.err.find("wide.txt: skipped, binary content"), std::string::npos) << console.err;

    base::CapturedConsole quiet;
    // With -q the skipped files are not reported, with --no-toc no index page is made and the
    // first real file leads, and -t replaces the title taken from the folder's name.
    auto again = plan(options({"-o", (root / "out.pdb").string(), "-q", "--no-toc", "-t", "Notes"}), quiet);
    ASSERT_TRUE(again);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(again->pages.empty());
    EXPECT_EQ(again->sources.front(), notes + "/a.txt");
    EXPECT_EQ(again->title, "Notes");
}

TEST_F(DirSite, OutputPlacementAndRefusals) {
    base::CapturedConsole console;
    // From inside the folder, the document goes beside it.
    const fs::path before = fs::current_path();
    fs::current_path(root / "notes" / "sub");
    auto beside = plan(options({"-q"}), console);
    // The working folder belongs to the whole process, so it is put back before the assertion,
    // which could leave the test early.
    fs::current_path(before);
    ASSERT_TRUE(beside) << beside.error();
    EXPECT_EQ(beside->output, (root / "notes.pdb").string());

    struct Case {
        std::vector<std::string> extra;
        std::string message;
    };
    put("taken.pdb", "x");
    // Where an output already exists inside the folder or as a page's other name, --force is
    // given, so that the "already exists" refusal cannot hide the one meant. The case with an
    // empty message must succeed: excluding "notes", the name of the source folder itself, does
    // not stop that folder from being walked.
    const Case cases[] = {
        {{"-o", (root / "NOTES" / "x.pdb").string()}, "the output file is inside the source folder"},
        {{"-o", (root / "taken.pdb").string()},
         "output file already exists (it is never replaced without --force)"},
        {{"-t", ""}, "the title given with -t is empty"},
        {{"-o", (root / "o.pdb").string(), "--exclude", "sub", "--exclude", "notes"}, ""},
        // Paths outside the folder that a link leads back into it: a new file, one of the pages, a
        // file the walk skipped.
        {{"-o", (root / "into" / "x.pdb").string()}, "the output file is inside the source folder"},
        {{"-o", (root / "into" / "a.txt").string(), "--force"},
         "the output file is inside the source folder"},
        {{"-o", (root / "into" / "wide.txt").string(), "--force"},
         "the output file is inside the source folder"},
        {{"-o", (root / "linked" / "x.pdb").string()}, "the output file is inside the source folder"},
        // Another name of one of the pages.
        {{"-o", (root / "hard.txt").string(), "--force"},
         "the output is the same file as the input " + (root / "notes" / "a.txt").string()},
    };
    fs::create_directory_symlink(root / "notes", root / "into");
    // This link goes through the first one, so two links have to be followed before the path is
    // seen to end in notes/sub.
    fs::create_directory_symlink(root / "into" / "sub", root / "linked");
    // A hard link has no target to follow. Only the identity of the file shows that hard.txt and
    // the page a.txt are one.
    fs::create_hard_link(root / "notes" / "a.txt", root / "hard.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = plan(options(c.extra), console);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << r.error();
            for (const std::string& s : r->sources) EXPECT_EQ(s.find("/sub/"), std::string::npos) << s;
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(diag::text_block(r.error()).find(c.message), std::string::npos) << r.error();
        }
    }
    // notes2 begins like notes but is a folder beside it, so the output is accepted, although
    // notes2 has not been created.
    auto sibling = plan(options({"-q", "-o", (root / "notes2" / "x.pdb").string()}), console);
    EXPECT_TRUE(sibling) << sibling.error();

    fs::remove_all(root / "notes");
    // The new tree holds nothing but obj, a folder skipped by default, so no page is left.
    fs::create_directories(root / "notes" / "obj");
    put("notes/obj/x.txt", "x");
    base::CapturedConsole empty;
    auto none = plan(options({"-o", (root / "o.pdb").string()}), empty);
    ASSERT_FALSE(none);
    EXPECT_NE(diag::text_block(none.error()).find("no text or HTML file to convert in the folder"),
              std::string::npos);
    // The skipped folder is still named on the console, which tells the user why nothing was
    // found.
    EXPECT_NE(empty.err.find("obj"), std::string::npos);
}

// A bind mount shows the source folder under another path, with no symbolic link on the way:
// nothing is written there through it, neither a new file nor over a file the walk skipped.
TEST_F(DirSite, NothingIsWrittenInTheFolderThroughAnotherPathToIt) {
    fs::create_directories(root / "bind");
    if (::mount((root / "notes").c_str(), (root / "bind").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs the privilege to mount (" << std::strerror(errno) << ")";
    // Unmounts on every way out of the test, a failed assertion included. It is destroyed before
    // TearDown runs, so remove_all does not meet the mount while deleting the tree.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{root / "bind"};
    put("notes/.hidden.txt", "kept");
    // One name is new and the other exists already, so both creating and overwriting are tried;
    // --force rules out a refusal for the existing file.
    for (const char* name : {"out.pdb", ".hidden.txt"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> args{(root / "notes").string(), "-o", (root / "bind" / name).string(),
                                            "--force", "-q"};
        base::CapturedConsole console;
        EXPECT_EQ(command(args, console), 1);
        EXPECT_NE(console.err.find("the output file is inside the source folder"), std::string::npos)
            << console.err;
    }
    EXPECT_FALSE(fs::exists(root / "notes" / "out.pdb"));
    std::ifstream hidden(root / "notes" / ".hidden.txt");
    // The old contents prove that the file was not opened for writing on the way to the refusal.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(hidden), {}), "kept");
}

// Files a document would hold as one page (names that differ only in letter case, two names of
// one file) are one page: the later is skipped with a warning that names the one kept, and the
// index lists only what the document holds.
TEST_F(DirSite, OnePageOfANameWhateverItsCase) {
    // Index.htm from SetUp stays beside this file only where the file system tells letter case
    // apart.
    put("notes/index.htm", "<p>lower</p>");
    fs::create_hard_link(root / "notes" / "a.txt", root / "notes" / "again.txt");
    base::CapturedConsole console;
    auto document = plan(options({"-o", (root / "out.pdb").string()}), console);
    ASSERT_TRUE(document) << document.error();
    const std::string notes = (root / "notes").string();
    // The list is the same as without the two added files: Index.htm is kept over index.htm, and
    // a.txt over again.txt.
    EXPECT_EQ(document->sources, (std::vector<std::string>{notes + "/folvane-index-2.htm", notes + "/a.txt",
                                                           notes + "/folvane-index.htm", notes + "/Index.htm",
                                                           notes + "/sub/b.md", notes + "/sub/empty.log"}));
    EXPECT_NE(console.err.find("warning[E0020]: " + notes + "/index.htm: skipped, its name differs from " +
                               notes + "/Index.htm's only in letter case"),
              std::string::npos)
        << console.err;
    EXPECT_NE(console.err.find("warning[E0020]: " + notes + "/again.txt: skipped, the same file as " + notes +
                               "/a.txt"),
              std::string::npos)
        << console.err;
    const std::string index(document->pages[0].bytes.begin(), document->pages[0].bytes.end());
    EXPECT_EQ(index.find("again.txt"), std::string::npos) << index;
    EXPECT_NE(index.find("Index.htm"), std::string::npos) << index;
    // The quote before the name matters: without it the search would also hit the end of
    // "folvane-index.htm", which the index may list.
    EXPECT_EQ(index.find("\"index.htm"), std::string::npos) << index;
    // The document holds the text of the file it lists, not its twin's.
    const std::string out = (root / "out.pdb").string();
    base::CapturedConsole quiet;
    // The plan only names the sources, so a whole run is needed to see which file's text ends up
    // in the document.
    ASSERT_EQ(command(std::vector<std::string>{notes, "-o", out, "-q"}, quiet), 0) << quiet.err;
    std::ifstream in(out, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto shown =
        report::info(out, base::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(shown) << shown.error();
    // "hi" is the text of Index.htm and "lower" that of index.htm, so the pair tells which twin
    // was read.
    EXPECT_NE(shown->find("hi"), std::string::npos) << *shown;
    EXPECT_EQ(shown->find("lower"), std::string::npos) << *shown;
}

TEST_F(DirSite, ConvertsTheFolderIntoOneDocument) {
    const std::string out = (root / "notes.pdb").string();
    const std::vector<std::string> args{(root / "notes").string(), "-o", out, "-q"};
    base::CapturedConsole console;
    ASSERT_EQ(command(args, console), 0) << console.err;
    std::ifstream in(out, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto view = base::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const auto shown = report::info(out, view);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_NE(shown->find("Title:    notes"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("Type:     SDoc  Creator: ZazI"), std::string::npos) << *shown;
    // The index page comes first: the folder's name as its heading.
    EXPECT_NE(shown->find("---\nnotes"), std::string::npos) << *shown;

    base::CapturedConsole again;
    // The same arguments fail the second time, because the first run left the output in place and
    // --force is not given.
    EXPECT_EQ(command(args, again), 1);
    EXPECT_NE(again.err.find("output file already exists"), std::string::npos) << again.err;

    // On a console the progress line names the document and its step; elsewhere it is not drawn.
    const std::vector<std::string> forced{(root / "notes").string(), "-o", out, "--force"};
    base::CapturedConsole terminal;
    terminal.terminal = true;
    ASSERT_EQ(command(forced, terminal), 0) << terminal.err;
    EXPECT_NE(terminal.err.find("[doc 1/1 notes]  converting..."), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("[doc 1/1 notes]  done, "), std::string::npos) << terminal.err;
    base::CapturedConsole piped;
    // A captured console is not a terminal unless told so, which stands for output sent to a file
    // or pipe.
    ASSERT_EQ(command(forced, piped), 0) << piped.err;
    EXPECT_EQ(piped.err.find("[doc "), std::string::npos) << piped.err;
}

}  // namespace
}  // namespace folvane::dir
