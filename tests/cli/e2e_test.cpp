// Runs the built program as a user would, and looks at its streams and exit status.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cli/program_outcome.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/page.hpp"
#include "sdoc/documents.hpp"
#include "short_folder.hpp"

namespace {

namespace fs = std::filesystem;

using folvane::test::Outcome;
using folvane::test::slurp;

// `args` is a shell word list (quoted by the caller where needed).
Outcome run_program(const std::string& args, const std::string& shell_tail = "") {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string command = std::string("'" FOLVANE_BINARY_DIR "/src/folvane-builder' ") + args + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'" + shell_tail;
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(dir / "out");
    o.err = slurp(dir / "err");
    fs::remove_all(dir);
    return o;
}

namespace fr = folvane_format::read;

// A BMP of w × h pixels whose samples vary in x and y, with 24 or 16 bits a pixel, and the same
// picture as a binary PPM for netpbm.
struct TestPicture {
    std::string bmp, ppm;
};
TestPicture test_picture(uint32_t w, uint32_t h, uint16_t bits = 24) {
    const auto red = [&](uint32_t x, uint32_t) { return static_cast<uint8_t>(x * 255 / (w - 1)); };
    const auto green = [&](uint32_t, uint32_t y) { return static_cast<uint8_t>(y * 255 / (h - 1)); };
    const auto blue = [&](uint32_t x, uint32_t y) {
        return static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
    };
    const uint32_t row = (w * bits / 8 + 3) / 4 * 4;
    std::string bmp = "BM";
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i));
    };
    const auto put16 = [&](uint32_t v) {
        bmp += static_cast<char>(v);
        bmp += static_cast<char>(v >> 8);
    };
    put32(54 + row * h), put32(0), put32(54);
    put32(40), put32(w), put32(h), put16(1), put16(bits), put32(0), put32(row * h);
    put32(2835), put32(2835), put32(0), put32(0);
    for (uint32_t y = h; y-- > 0;) {
        std::string line;
        for (uint32_t x = 0; x < w; ++x) {
            if (bits == 16) {
                const uint32_t v = uint32_t{red(x, y)} >> 3 << 10 | uint32_t{green(x, y)} >> 3 << 5 |
                                   uint32_t{blue(x, y)} >> 3;
                line += static_cast<char>(v), line += static_cast<char>(v >> 8);
            } else {
                line += static_cast<char>(blue(x, y)), line += static_cast<char>(green(x, y));
                line += static_cast<char>(red(x, y));
            }
        }
        line.resize(row, '\0');
        bmp += line;
    }
    std::string ppm = fmt::format("P6\n{} {}\n255\n", w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            ppm += static_cast<char>(red(x, y)), ppm += static_cast<char>(green(x, y));
            ppm += static_cast<char>(blue(x, y));
        }
    return {bmp, ppm};
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool have_tool(const char* name) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0;
}

// An empty folder of this process's own for one test.
fs::path fresh_folder(std::string_view name) {
    const fs::path dir =
        folvane::test::short_temp_directory() / fmt::format("folvane-e2e-{}-{}", name, ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string quoted_path(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A text as one word of a POSIX shell.
std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The folder's index.html converted with --follow by one engine into its site.pdb, and checked.
Outcome convert_site(const fs::path& dir, std::string_view engine, std::string_view more = "") {
    return run_program(quoted_path(dir / "index.html") + " --follow --force --engine " + std::string(engine) +
                       " -o " + quoted_path(dir / "site.pdb") + std::string(more));
}
Outcome check_site(const fs::path& dir) {
    return run_program("check " + quoted_path(dir / "index.html") + " --follow --diagnostics json");
}

// Every image item of the document's pages, in page order.
std::vector<fr::page::ImageItem> image_items(const fr::Document& doc) {
    std::vector<fr::page::ImageItem> out;
    const auto starts = doc.page_starts();
    EXPECT_TRUE(starts);
    for (uint32_t i = 0; starts && i < starts->get().size(); ++i) {
        auto page = fr::page::read_page(doc, i);
        EXPECT_TRUE(page) << i;
        if (!page) continue;
        for (const auto& item : page->lines)
            if (const auto* line = std::get_if<fr::page::PageLine>(&item))
                for (const auto& it : line->items)
                    if (const auto* image = std::get_if<fr::page::ImageItem>(&it)) out.push_back(*image);
    }
    return out;
}

TEST(Program, PrintsItsHelpAndVersion) {
    const Outcome none = run_program("");
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.starts_with("Folvane Builder - convert HTML into an dIzev document (.pdb)\n"));
    EXPECT_EQ(none.err, "");
    const Outcome help = run_program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, none.out);
    const Outcome version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("Folvane Builder 0.1.29")) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 2);
}

std::optional<std::string> shell_line(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Two builds of different commits say which they are; a source tree without git (a tarball) builds
// and names its version alone.
TEST(Program, ItsVersionNamesTheCommitItWasBuiltFrom) {
    const fs::path source = fs::path(FOLVANE_TEST_DATA).parent_path().parent_path();
    const std::string git = "git -C '" + source.string() + "' ";
    const auto top = shell_line(git + "rev-parse --show-toplevel 2>/dev/null");
    const auto commit = shell_line(git + "rev-parse --short=12 HEAD 2>/dev/null");
    if (top && commit && fs::equivalent(*top, source)) {
        const Outcome version = run_program("--version");
        EXPECT_NE(version.out.find(" (git " + *commit), std::string::npos) << version.out << *commit;
    } else {
        std::cout << "[  NOTE    ] the sources are not a git work tree: no commit to find in --version\n";
    }

    const fs::path tarball =
        folvane::test::short_temp_directory() / ("folvane-e2e-tarball-" + std::to_string(::getpid()));
    fs::create_directories(tarball);
    const fs::path header = tarball / "build_id.hpp";
    const auto made =
        shell_line("cmake -DSOURCE_DIR='" + tarball.string() + "' -DVERSION=1.2.3 -DOUTPUT='" +
                   header.string() + "' -P '" + (source / "cmake/BuildId.cmake").string() + "'");
    ASSERT_TRUE(made);
    const std::string text = slurp(header);
    EXPECT_NE(text.find("#define FOLVANE_VERSION \"1.2.3\"\n#define FOLVANE_BUILD \"\"\n"), std::string::npos)
        << text;
    fs::remove_all(tarball);
}

TEST(Program, ReportsOptionErrors) {
    const Outcome o = run_program("-o");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error[E0003]: -o needs a value\n");
}

TEST(Program, JsonFormKeepsStandardErrorSilent) {
    const Outcome o = run_program("--diagnostics json --bogus");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);
    EXPECT_NE(o.out.find(R"("code":"E0003")"), std::string::npos);
    if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
    const fs::path line =
        folvane::test::short_temp_directory() / ("folvane-e2e-line-" + std::to_string(::getpid()));
    std::ofstream(line) << o.out;
    const std::string check =
        "jq -e '.type == \"diagnostic\" and .code == \"E0003\"' '" + line.string() + "' >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
    fs::remove(line);
}

TEST(Program, CheckFailsWithTwo) {
    EXPECT_EQ(run_program("check").status, 2);
}

TEST(Program, AClosedPipeIsNoSignal) {
    // Standard output is a pipe whose reader is already gone: the write fails with EPIPE, and the
    // program ends with 101 by its own hand instead of dying by SIGPIPE.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it; the program must ignore it itself
        ::dup2(fds[1], STDOUT_FILENO);
        ::execl(FOLVANE_BINARY_DIR "/src/folvane-builder", "folvane-builder", "--help",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 101);
}

// A reader that takes the first line and goes away while the run still has hundreds of verdicts
// on links to write (`| head -1`): the run ends at once with 101 and writes no document.
TEST(Program, AReaderThatGoesAwayEndsTheRunWith101) {
    const fs::path dir = fresh_folder("head");
    std::string page = "<p>";
    for (int k = 0; k < 300; ++k) page += fmt::format("<a href=\"gone{}.html\">x</a>\n", k);
    std::ofstream(dir / "p300.html") << page;
    struct Case {
        const char* name;
        std::string args;
        const char* into_pipe;  // the redirections before the pipe
    };
    const std::string source = quoted_path(dir / "p300.html");
    const Case cases[] = {
        {"check, JSON form", "check " + source + " --diagnostics json", ""},
        {"conversion, JSON form", source + " --diagnostics json -o " + quoted_path(dir / "p300.pdb"), ""},
        {"check, text form", "check " + source, "2>&1 >/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line =
            fmt::format("'{}/src/folvane-builder' {} {} | head -1 >/dev/null; echo ${{PIPESTATUS[0]}} >{}",
                        FOLVANE_BINARY_DIR, c.args, c.into_pipe, quoted_path(dir / "status"));
        ASSERT_EQ(std::system(fmt::format("bash -c {}", shell_quoted(line)).c_str()), 0);
        EXPECT_EQ(slurp(dir / "status"), "101\n");
        EXPECT_FALSE(fs::exists(dir / "p300.pdb"));
    }
    fs::remove_all(dir);
}

}  // namespace

namespace {

// A document assembled from the legacy model of the assembly tests, written where the program
// can read it.
fs::path assembled_document(const fs::path& dir) {
    using namespace folvane::sdoc;
    auto model = folvane::legacy::layout::layout_legacy(test::sample_document(), DocCharset::Windows1252);
    auto result = assemble(*model, test::sample_options(), test::kSampleDate);
    const auto bytes = test::written_file(result->records, "Field notes");
    fs::create_directories(dir);
    const fs::path file = dir / "notes.pdb";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

}  // namespace

TEST(Program, InfoDescribesAnAssembledDocument) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-info-" + std::to_string(::getpid()));
    const fs::path file = assembled_document(dir);
    const Outcome o = run_program("info '" + file.string() + "'");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(o.out.starts_with("File:     " + file.string() +
                                  "\nTitle:    Field notes\nType:     SDoc  Creator: ZazI\nRecords:  "))
        << o.out;
    EXPECT_NE(o.out.find("\nKind:     dIzev document\n"
                         "Links to: Other guide (other documents)\n"
                         "Exports:  2 page names (other documents can link to them)\n"
                         "Text:     "),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("caf\xC3\xA9"), std::string::npos);
    EXPECT_TRUE(fs::exists(file));

    const Outcome missing = run_program("info '" + (dir / "none.pdb").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("cannot read the document"), std::string::npos) << missing.err;
    fs::remove_all(dir);
}

// Another program shortens the document as soon as `info` has opened it: the run describes what
// it read or says why it cannot, and never dies of a signal.
TEST(Program, InfoOfADocumentShortenedWhileItIsReadEndsByItsOwnHand) {
    const fs::path dir = fresh_folder("shrink");
    // Words that repeat seldom: a document of a megabyte or more.
    std::string text;
    for (uint32_t k = 1; text.size() < (size_t{2} << 20); ++k) text += fmt::format("{:x} ", k * 2654435761u);
    std::ofstream(dir / "long.txt") << text;
    const fs::path doc = dir / "long.pdb";
    ASSERT_EQ(run_program(quoted_path(dir / "long.txt") + " -q -o " + quoted_path(doc)).status, 0);
    const std::string bytes = slurp(doc);
    ASSERT_GT(bytes.size(), size_t{1} << 20);
    const int events = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(events, 0);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const int fd = ::open(doc.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        const int watch = ::inotify_add_watch(events, doc.c_str(), IN_OPEN);
        ASSERT_GE(watch, 0);
        Outcome o;
        std::thread run([&] { o = run_program("info " + quoted_path(doc)); });
        alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
        const bool opened = ::read(events, event, sizeof event) > 0;
        (void)!::ftruncate(fd, static_cast<off_t>(bytes.size() / 2));
        run.join();
        ::inotify_rm_watch(events, watch);
        ::close(fd);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(o.status == 0 || o.status == 1) << o.status << " " << o.err;
        if (o.status == 0) {
            EXPECT_NE(o.out.find("Kind:     dIzev document"), std::string::npos) << o.out;
        } else {
            EXPECT_TRUE(o.err.starts_with("error[E0036]: ") || o.err.starts_with("error[E0037]: ")) << o.err;
        }
    }
    ::close(events);
    fs::remove_all(dir);
}

TEST(Program, ReportLineOfTheWrittenDocument) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-report-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "page.html") << "<title>Report me</title><p><a href=\"#b\">to b</a>"
                                        "<table><tr><td>a<td>b</table><p><a name=b>B</a>";
    const std::string quoted =
        "'" + (dir / "page.html").string() + "' -o '" + (dir / "x.pdb").string() + "' --engine legacy";
    const Outcome o = run_program(quoted + " --report json -q");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
    EXPECT_TRUE(o.out.starts_with(R"({"type":"report","title":"Report me","kind":"dizev","records":)"))
        << o.out;
    EXPECT_NE(o.out.find(R"("pages":1,)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(R"("tables":1,"images":0,"internal_links":1,"unresolved_links":0,)"),
              std::string::npos)
        << o.out;
    EXPECT_TRUE(o.out.ends_with(
        R"("read_errors":[],"engine":"legacy","fallback_reason":null,"refusal":null,)"
        R"("pages_seen":null,"pages_converted":null,"pages_skipped":null,"pages_unopened":null,)"
        R"("messages":{},"characters_replaced":0})"
        "\n"))
        << o.out;
    // The file is never replaced: no document, no report line.
    const Outcome again = run_program(quoted + " --report json -q");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    // Without --report json nothing is printed under -q.
    fs::remove(dir / "x.pdb");
    EXPECT_EQ(run_program(quoted + " -q").out, "");
    fs::remove_all(dir);
}

// The css engine converts what it ports; a page it refuses falls back to the legacy engine with
// P0003, or ends the run under --engine css; text pages fall back with the others.
TEST(Program, CssEngineAndItsFallBack) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-css-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.html")
        << "<title>Birds</title><link rel=stylesheet href=birds.css><p>The wren is small.";
    std::ofstream(dir / "birds.css") << "p { font-weight: bold }";
    std::ofstream(dir / "b.html") << "<p>The robin sings in winter.";
    std::ofstream(dir / "notes.txt") << "Frost overnight.\n";
    std::ofstream(dir / "refresh.html") << "<meta http-equiv=Refresh content=5><p>Moved.";
    const auto path = [&](const char* name) { return "'" + (dir / name).string() + "'"; };

    const Outcome site = run_program(path("a.html") + " " + path("b.html") + " " + path("notes.txt") +
                                     " -o " + path("site.pdb") + " --report json -q");
    ASSERT_EQ(site.status, 0) << site.err;
    EXPECT_NE(site.out.find(R"("engine":"css","fallback_reason":null,"refusal":null,"pages_seen":3,)"
                            R"("pages_converted":3,"pages_skipped":0,"pages_unopened":0,"messages":{},)"
                            R"("characters_replaced":0})"),
              std::string::npos)
        << site.out;
    const Outcome info = run_program("info " + path("site.pdb"));
    EXPECT_EQ(info.status, 0) << info.err;
    for (const char* text : {"The wren is small.", "The robin sings in winter.", "Frost overnight."})
        EXPECT_NE(info.out.find(text), std::string::npos) << info.out;

    const Outcome fell_back = run_program(path("refresh.html") + " -o " + path("r.pdb") + " --report json");
    EXPECT_EQ(fell_back.status, 0) << fell_back.err;
    // The text form gives the code the JSON form gives.
    EXPECT_NE(fell_back.err.find(
                  "warning[P0003]: legacy engine chosen: the css engine does not port this document\n"
                  "  reason: FUN_10009750: a meta Refresh"),
              std::string::npos)
        << fell_back.err;
    EXPECT_NE(fell_back.out.find(
                  R"("engine":"legacy","fallback_reason":"the css engine does not port this document",)"
                  R"("refusal":"FUN_10009750: a meta Refresh)"),
              std::string::npos)
        << fell_back.out;
    EXPECT_NE(run_program("info " + path("r.pdb")).out.find("Moved."), std::string::npos);

    const Outcome refused = run_program(path("refresh.html") + " -o " + path("r2.pdb") + " --engine css");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("error[P0001]: --engine css: FUN_10009750: a meta Refresh"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir / "r2.pdb"));

    const Outcome json = run_program(path("refresh.html") + " -o " + path("r3.pdb") + " --diagnostics json");
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find(R"("code":"P0003")"), std::string::npos) << json.out;

    // The fall back's document holds every page, text pages too: named on the command line or
    // reached by a link.
    std::ofstream(dir / "linking.html")
        << "<meta http-equiv=Refresh content=5><p><a href=notes.txt>Notes</a>";
    const std::string text_runs[] = {path("refresh.html") + " " + path("notes.txt") + " -o " + path("t.pdb"),
                                     path("linking.html") + " --follow -o " + path("t2.pdb")};
    for (const std::string& arguments : text_runs) {
        SCOPED_TRACE(arguments);
        const Outcome with_text = run_program(arguments);
        EXPECT_EQ(with_text.status, 0) << with_text.err;
        EXPECT_NE(with_text.err.find("reason: FUN_10009750: a meta Refresh"), std::string::npos)
            << with_text.err;
    }
    EXPECT_NE(run_program("info " + path("t.pdb")).out.find("Frost overnight."), std::string::npos);
    EXPECT_NE(run_program("info " + path("t2.pdb")).out.find("Frost overnight."), std::string::npos);

    const Outcome doc = run_program(path("a.html") + " --engine css --format doc -o " + path("d.pdb"));
    EXPECT_EQ(doc.status, 1);
    EXPECT_NE(doc.err.find("error[E0018]: --engine css writes dIzev documents only"), std::string::npos)
        << doc.err;

    const Outcome check = run_program("check " + path("refresh.html") + " --diagnostics json");
    EXPECT_EQ(check.status, 2);
    EXPECT_NE(check.out.find(R"("code":"P0001")"), std::string::npos) << check.out;
    fs::remove_all(dir);
}

// A run's failure quoting a huge value (here a 1 MB list title in a file name too long) is cut as
// the diagnostics are, in both forms: start and end kept, at most 1024 bytes a line.
TEST(Program, RunErrorsAreCutLikeDiagnostics) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-cut-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.html") << "<p>One.";
    std::ofstream(dir / "long.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
           "<zAdozADocument><Source><Sources><Path>a.html</Path></Sources></Source>"
           "<Destination><Title>"
        << std::string(1 << 20, 't') << "</Title></Destination></zAdozADocument></zAdozADocumentList>\n";
    const std::string list = "'" + (dir / "long.ixl").string() + "' -o '" + (dir / "out").string() + "/'";
    const Outcome text = run_program(list + " -q");
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(text.err.starts_with("error[E0006]: cannot write ")) << text.err.substr(0, 200);
    EXPECT_NE(text.err.find("t\u2026t"), std::string::npos) << text.err.substr(0, 200);
    std::istringstream lines(text.err);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 1024U);
    const Outcome json = run_program(list + " --diagnostics json");
    EXPECT_EQ(json.status, 1);
    EXPECT_LT(json.out.size(), 8192U);
    EXPECT_NE(json.out.find("t\u2026t"), std::string::npos) << json.out.substr(0, 200);
    fs::remove_all(dir);
}

// A refusal says where it stands: the page, the line and column of the element refused at and its
// name, and a fix; a page over http names the page that links to it and how to keep the css engine.
TEST(Program, ARefusalSaysWhereItStands) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-where-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "forms");
    std::ofstream(dir / "index.html") << "<title>Site</title><p><a href=\"forms/ask.html\">ask</a>";
    std::ofstream(dir / "forms" / "ask.html") << "<title>Ask</title>\n<p>Name:\n  <b><input name=n></b>\n";
    std::ofstream(dir / "web.html")
        << "<title>Web</title><p>See <a href=\"http://example.com/x.html\">x</a>.";
    // In UTF-8, after a <meta> charset and a <body> (the second pass): the place is found in the pass
    // that made the tree, its column counting characters.
    std::ofstream(dir / "forms" / "utf8.html")
        << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><title>T\xC3\xA9</title>\n"
           "<body><p>Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve:\n\xE2\x82\xAC <b><input name=n></b><input "
           "name=m>\n";
    const auto path = [&](const std::string& name) { return "'" + (dir / name).string() + "'"; };
    const std::string form = (dir / "forms" / "ask.html").string();
    const Outcome utf8 = run_program(path("forms/utf8.html") + " -o " + path("utf8.pdb"));
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    EXPECT_NE(utf8.err.find("  file: " + (dir / "forms" / "utf8.html").string() + ":3:6\n"),
              std::string::npos)
        << utf8.err;

    const Outcome check = run_program("check " + path("index.html") + " --follow");
    EXPECT_EQ(check.status, 2);
    EXPECT_NE(check.err.find("error[P0001]: the css engine does not port this document\n"
                             "  reason: FUN_1001f5f0: tag handler of tag 0x35: not ported\n"
                             "  file: " +
                             form +
                             ":3:6\n"
                             "  element: <input> (tag 0x35)\n"
                             "  fix: the legacy engine converts this document"),
              std::string::npos)
        << check.err;
    const Outcome json = run_program("check " + path("index.html") + " --follow --diagnostics json");
    EXPECT_NE(json.out.find(R"("code":"P0001","severity":"error","message":"the css engine does not port )"
                            R"(this document","file":")" +
                            form + R"(","line":3,"column":6,"excerpt":null,"cause":null,"fix":"the legacy)"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"j("fields":{"reason":"FUN_1001f5f0: tag handler of tag 0x35: not ported",)j"
                            R"j("element":"<input> (tag 0x35)"})j"),
              std::string::npos)
        << json.out;

    const Outcome fell_back = run_program(path("index.html") + " --follow -o " + path("site.pdb"));
    EXPECT_EQ(fell_back.status, 0) << fell_back.err;
    EXPECT_NE(fell_back.err.find("  reason: FUN_1001f5f0: tag handler of tag 0x35: not ported\n"
                                 "  file: " +
                                 form +
                                 ":3:6\n"
                                 "  element: <input> (tag 0x35)\n"
                                 "  output: not identical to zAdozA's\n"
                                 "  fix: pass --engine legacy"),
              std::string::npos)
        << fell_back.err;
    // Quiet, the place is still told where a message shows the refusal: the error of --engine css
    // and the warning in the JSON form; a quiet fall back writes the same document.
    const Outcome quiet_css =
        run_program(path("index.html") + " --follow --engine css -q -o " + path("q.pdb"));
    EXPECT_NE(quiet_css.status, 0);
    EXPECT_NE(quiet_css.err.find("  file: " + form + ":3:6\n"), std::string::npos) << quiet_css.err;
    const Outcome quiet_json =
        run_program(path("index.html") + " --follow -q --diagnostics json --force -o " + path("q.pdb"));
    EXPECT_EQ(quiet_json.status, 0) << quiet_json.err;
    EXPECT_NE(quiet_json.out.find(R"("code":"P0003")"), std::string::npos) << quiet_json.out;
    EXPECT_NE(quiet_json.out.find(form + R"(","line":3,"column":6,)"), std::string::npos) << quiet_json.out;
    ::setenv("SOURCE_DATE_EPOCH", "1", 1);
    const Outcome loud = run_program(path("index.html") + " --follow --force -o " + path("site.pdb"));
    const Outcome quiet = run_program(path("index.html") + " --follow -q --force -o " + path("q.pdb"));
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(slurp(dir / "q.pdb"), slurp(dir / "site.pdb"));

    const Outcome web = run_program(path("web.html") + " --follow -o " + path("web.pdb"));
    EXPECT_EQ(web.status, 0) << web.err;
    EXPECT_NE(web.err.find("  reason: FUN_100102b0: a page over http"), std::string::npos) << web.err;
    EXPECT_NE(
        web.err.find("  file: " + (dir / "web.html").string() +
                     "\n  link: http://example.com/x.html\n  output: not identical to zAdozA's\n"
                     "  fix: leave the links over http out with --exclude 'RE::https?://.*' to keep the "
                     "css engine, or pass --engine legacy"),
        std::string::npos)
        << web.err;
    // The fall back's link walk, made while the session still judged the refused attempt, shows
    // itself in its turn: after the warning that explains the fall back, before the conversion.
    const size_t walked = web.err.find("exploring links");
    EXPECT_LT(web.err.find("warning[P0003]: legacy engine chosen"), walked) << web.err;
    EXPECT_LT(walked, web.err.find("converting...", walked)) << web.err;
    EXPECT_EQ(web.out.find("Followed links: 1 pages,"), 0u) << web.out;
    EXPECT_NE(web.out.find("\nTitle: Web\n"), std::string::npos) << web.out;
    // The way the fix gives keeps the css engine.
    const Outcome kept = run_program(path("web.html") + " --follow --exclude 'RE::https?://.*' -o " +
                                     path("web2.pdb") + " --report json");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err.find("legacy engine chosen"), std::string::npos) << kept.err;
    EXPECT_NE(kept.out.find(R"("engine":"css","fallback_reason":null,"refusal":null)"), std::string::npos)
        << kept.out;
    fs::remove_all(dir);
}

// Each document of a list goes through the css engine with its own options; one that the engine
// refuses falls back alone.
TEST(Program, ListDocumentsTryTheCssEngineEach) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-list-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.html") << "<p>First document.";
    std::ofstream(dir / "b.html") << "<meta http-equiv=refresh content=1><p>Second document.";
    const auto document = [](const char* page, const char* title) {
        return std::string("<zAdozADocument><Source><Sources><Path>") + page +
               "</Path></Sources></Source><Destination><Title>" + title +
               "</Title></Destination></zAdozADocument>";
    };
    std::ofstream(dir / "two.ixl") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
                                   << document("a.html", "One") << document("b.html", "Two")
                                   << "</zAdozADocumentList>\n";
    const Outcome o = run_program("'" + (dir / "two.ixl").string() + "' -o '" + (dir / "out").string() +
                                  "/' --report json");
    ASSERT_EQ(o.status, 0) << o.err;
    const size_t one = o.out.find(R"({"type":"report","title":"One")");
    ASSERT_NE(one, std::string::npos) << o.out;
    EXPECT_NE(o.out.find(R"("engine":"css")", one), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("reason: FUN_10009750: a meta Refresh"), std::string::npos) << o.err;
    // The document the legacy engine wrote has its report line too, one line per document.
    const size_t two = o.out.find(R"({"type":"report","title":"Two")");
    ASSERT_NE(two, std::string::npos) << o.out;
    EXPECT_NE(
        o.out.find(R"("engine":"legacy","fallback_reason":"the css engine does not port this document",)"
                   R"("refusal":"FUN_10009750: a meta Refresh)",
                   two),
        std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find(R"({"type":"report")", two + 1), std::string::npos) << o.out;
    EXPECT_NE(run_program("info '" + (dir / "out" / "One.pdb").string() + "'").out.find("First document."),
              std::string::npos);

    // A missing source: the css engine converts the other sources and says which one it cannot open;
    // the legacy engine checks the sources first, and a document without links to follow fails.
    std::ofstream(dir / "gone.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
           "<zAdozADocument><Source><Sources><Path>a.html</Path><Path>gone.html</Path>"
           "</Sources></Source><Destination><Title>Three</Title></Destination>"
           "</zAdozADocument></zAdozADocumentList>\n";
    const std::string gone = "'" + (dir / "gone.ixl").string() + "' -o '" + (dir / "out").string() + "/' ";
    for (const char* engine : {"", "--engine css"}) {
        SCOPED_TRACE(engine);
        const Outcome css = run_program(gone + engine + " --force");
        EXPECT_EQ(css.status, 0) << css.err;
        EXPECT_NE(css.err.find("warning[P0007]: the page cannot be opened: it is not in the document\n"
                               "  file: " +
                               (dir / "gone.html").string()),
                  std::string::npos)
            << css.err;
        EXPECT_NE(
            run_program("info '" + (dir / "out" / "Three.pdb").string() + "'").out.find("First document."),
            std::string::npos);
    }
    const Outcome legacy = run_program(gone + "--engine legacy --force");
    EXPECT_EQ(legacy.status, 1);
    EXPECT_NE(legacy.err.find("source file of document 'Three' not found"), std::string::npos) << legacy.err;
    fs::remove_all(dir);
}

// A list's <Messages> texts are written into the document, and `info` shows them; a text that
// the desktop converter's reader would change still makes the css engine refuse the document, and
// the legacy engine that takes it over keeps the texts.
TEST(Program, ListMessagesReachTheDocument) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-messages-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.html") << "<p>Herons wade.";
    const auto list = [&](const char* name, const std::string& messages) {
        std::ofstream(dir / name) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
                                     "<zAdozADocument><Source><Sources><Path>a.html</Path></Sources></Source>"
                                     "<Destination><Title>Marsh</Title></Destination><Messages>"
                                  << messages << "</Messages></zAdozADocument></zAdozADocumentList>\n";
        return "'" + (dir / name).string() + "' -o '" + (dir / "out").string() + "/' --force";
    };
    const Outcome o = run_program(list("marsh.ixl",
                                       "<Title>Birds of the Marsh</Title><Version>2.1</Version>"
                                       "<AuthorName>Ann Wren</AuthorName>") +
                                  " --report json -q");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(
        o.out.find(R"("messages":{"Title":"Birds of the Marsh","Version":"2.1","AuthorName":"Ann Wren"})"),
        std::string::npos)
        << o.out;
    const Outcome info = run_program("info '" + (dir / "out" / "Marsh.pdb").string() + "'");
    EXPECT_NE(
        info.out.find("Messages:\n  Title: Birds of the Marsh\n  Version: 2.1\n  AuthorName: Ann Wren\n"),
        std::string::npos)
        << info.out;

    const Outcome refused =
        run_program(list("separator.ixl", "<Notes>one\xE2\x80\xA8two</Notes>") + " --engine css");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("FUN_100595b0"), std::string::npos) << refused.err;

    // The legacy engine that takes a refused document over writes them too.
    const Outcome fell_back = run_program(list("separator.ixl", "<Notes>one\xE2\x80\xA8two</Notes>"));
    ASSERT_EQ(fell_back.status, 0) << fell_back.err;
    EXPECT_NE(fell_back.err.find("FUN_100595b0"), std::string::npos) << fell_back.err;
    EXPECT_NE(run_program("info '" + (dir / "out" / "Marsh.pdb").string() + "'")
                  .out.find("Messages:\n  Notes: one\\u2028two\n"),
              std::string::npos);
    fs::remove_all(dir);
}

// A document the css engine refuses keeps the judgements of its links that the refusal cannot
// have made false, each said once: under check, and when the legacy engine converts it instead.
TEST(Program, RefusedDocumentKeepsItsLinkJudgements) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-refused-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The picture shown larger than it is stops the css engine after its page loop (the missing
    // one is only left out); the refresh stops it inside.
    write_bytes(dir / "small.bmp", test_picture(40, 30).bmp);
    std::ofstream(dir / "p.htm")
        << "<p><a href=\"gone.htm\">gone</a> <a href=\"q.htm#nope\">q</a>"
           "<img src=\"missing.png\" alt=\"\"><img src=\"small.bmp\" width=\"80\" alt=\"\">";
    std::ofstream(dir / "q.htm") << "<p id=\"top\">Q";
    std::ofstream(dir / "r.htm") << "<meta http-equiv=Refresh content=5><p><a href=\"q.htm#nope\">q</a> "
                                    "<a href=\"later.htm\">later</a>";
    std::ofstream(dir / "later.htm") << "<p>Later";
    const auto path = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
    struct Case {
        std::string args;
        std::vector<std::pair<std::string, size_t>> codes;  // how often each code is said
    };
    const Case cases[] = {
        // Under check: the missing file and the missing anchor, beside the refusal.
        {"check " + path("p.htm") + " --follow",
         {{"P0001", 1}, {"L0001", 1}, {"L0003", 1}, {"L0101", 1}, {"L0004", 0}}},
        // The legacy engine reports the missing file itself; the anchor comes from the css attempt.
        {path("p.htm") + " --follow -o " + path("p.pdb"),
         {{"P0003", 1}, {"L0001", 1}, {"L0003", 1}, {"L0101", 1}}},
        // Refused inside the loop: later.htm was never reached, so it is not called left out.
        {"check " + path("q.htm") + " " + path("r.htm") + " " + path("later.htm"),
         {{"P0001", 1}, {"L0003", 1}, {"L0004", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = run_program(c.args + " --diagnostics json");
        for (const auto& [code, times] : c.codes) {
            size_t found = 0;
            for (size_t at = o.out.find("\"code\":\"" + code + "\""); at != std::string::npos;
                 at = o.out.find("\"code\":\"" + code + "\"", at + 1))
                ++found;
            EXPECT_EQ(found, times) << code << "\n" << o.out;
        }
    }
    fs::remove_all(dir);
}

// The "Wrote" line of a css document counts what the written document holds: the pages and the
// entries of its link table that the reader finds again in the bytes. The css engine has no
// blocks, so the line names none.
TEST(Program, WroteLineOfACssDocumentCountsItsPages) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-wrote-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Outcome o = run_program("'" FOLVANE_SOURCE_DIR "/examples/field-guide/index.html' --follow -o '" +
                                  (dir / "guide.pdb").string() + "' --report json");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto number = [&](const std::string& key) {
        const size_t at = o.out.find("\"" + key + "\":");
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? 0UL : std::stoul(o.out.substr(at + key.size() + 3));
    };
    EXPECT_NE(o.out.find(R"("engine":"css")"), std::string::npos) << o.out;
    const unsigned long links = number("internal_links") + number("unresolved_links") +
                                number("object_links") + number("external_links");
    EXPECT_GT(number("pages"), 1UL);
    // The "Wrote" line is on standard error, the report alone on standard output.
    EXPECT_NE(o.err.find(
                  fmt::format("records ({} pages, {} links, dIzev format, UTF-8)\n", number("pages"), links)),
              std::string::npos)
        << o.err;
    fs::remove_all(dir);
}

// After the last document of a list, the links that go into another document of the list are
// judged against the names that document exports, once both are written.
TEST(Program, ListRunJudgesTheLinksBetweenItsDocuments) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-externals-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "b");
    std::ofstream(dir / "a.htm")
        << "<p><a href=\"b/index.htm\">right</a> <a href=\"b/missing.htm\">wrong</a>";
    std::ofstream(dir / "b" / "index.htm") << "<p id=\"top\">The other document.";
    // A is written before B, which its links reach: the check waits for the last document.
    std::ofstream(dir / "pair.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
           "<zAdozADocument><Source><Sources><Path>a.htm</Path></Sources></Source>"
           "<Destination><Title>A</Title></Destination><LinkOptions><ExternalDocuments><Specification>"
           "<Prefix>b/</Prefix><Path>B</Path></Specification></ExternalDocuments></LinkOptions>"
           "</zAdozADocument>"
           "<zAdozADocument><Source><Sources><Path>b/index.htm</Path></Sources></Source>"
           "<Destination><Title>B</Title></Destination><Targets><Export value=\"all\"/></Targets>"
           "</zAdozADocument></zAdozADocumentList>\n";
    const std::string list = "'" + (dir / "pair.ixl").string() + "'";
    const std::string out = " -o '" + (dir / "out").string() + "/'";

    const Outcome json = run_program(list + out + " --diagnostics json");
    ASSERT_EQ(json.status, 0) << json.out;
    const auto l0303 = json.out.find(R"("code":"L0303")");
    ASSERT_NE(l0303, std::string::npos) << json.out;
    EXPECT_EQ(json.out.find(R"("code":"L0303")", l0303 + 1), std::string::npos) << "the right link passes";
    // The document whose link it is has one place, the line's own "document", as a message's
    // "document" item has: no field repeats it.
    const std::string_view l0303_line =
        std::string_view(json.out).substr(l0303, json.out.find('\n', l0303) - l0303);
    EXPECT_NE(l0303_line.find(R"("document":"A","fields":{"link":"b/missing.htm","other":)"),
              std::string::npos)
        << l0303_line;
    EXPECT_EQ(l0303_line.find(R"("document":)"), l0303_line.rfind(R"("document":)")) << l0303_line;
    EXPECT_NE(json.out.find(R"("document":"A","errors":0,"warnings":1,"notes":0,"codes":{"L0303":1},)"
                            R"("part":"externals"})"),
              std::string::npos)
        << json.out;
    EXPECT_NE(run_program("info '" + (dir / "out" / "A.pdb").string() + "'").out.find("Links to: B"),
              std::string::npos);

    // Quiet in the text form: no session, so nothing is judged after the last document.
    const Outcome quiet = run_program(list + out + " --force -q");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    // check judges the same links from the documents it holds in memory, and writes nothing.
    fs::remove_all(dir / "out");
    const Outcome check = run_program("check " + list + out);
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find("warning[L0303]: the page 'missing.htm' is not exported by 'B'\n"
                             "  document: A\n  link: b/missing.htm\n"),
              std::string::npos)
        << check.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
    fs::remove_all(dir);
}

namespace {

TEST(Program, ScreenshotIsWrittenOnceWithoutForce) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-shot-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path png = dir / "pictures" / "shot.png";
    const Outcome first = run_program("--screenshot '" + png.string() + "'");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out + first.err, "");
    ASSERT_TRUE(fs::is_regular_file(png));
    const std::string written = slurp(png);
    EXPECT_TRUE(written.starts_with("\x89PNG\r\n\x1A\n"));

    const Outcome again = run_program("--screenshot '" + png.string() + "'");
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.starts_with("error[E0005]: output file already exists")) << again.err;
    EXPECT_EQ(slurp(png), written);
    EXPECT_EQ(run_program("--screenshot '" + png.string() + "' --force").status, 0);
    fs::remove_all(dir);
}

}  // namespace

// A sparse file past the 4 GiB that record offsets can address is refused at once, unread.
TEST(Program, InfoRefusesFilesPastFourGiB) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-big-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "huge.pdb";
    std::ofstream(file) << "";
    fs::resize_file(file, (uintmax_t{1} << 32) + 1);
    const Outcome o = run_program("info '" + file.string() + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(
        o.err.find("cannot read the document (4294967297 bytes, past the 4 GiB a Palm database can address)"),
        std::string::npos)
        << o.err;
    fs::remove_all(dir);
}

// Output mistakes are found before any page is read: an output folder that cannot be made, a
// FIFO at the output path (with --force too), and nothing is left of the folders tried.
TEST(Program, OutputPathsRefusedBeforeThePages) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-out-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "page.html") << "<p>x";
    std::ofstream(dir / "file") << "x";
    ASSERT_EQ(::mkfifo((dir / "pipe.pdb").c_str(), 0600), 0);
    const std::string page = "'" + (dir / "page.html").string() + "'";
    const Outcome under_file = run_program(page + " -o '" + (dir / "file/sub/out.pdb").string() + "'");
    EXPECT_EQ(under_file.status, 1);
    EXPECT_NE(under_file.err.find("cannot create " + (dir / "file/sub").string() + ": "), std::string::npos)
        << under_file.err;
    EXPECT_EQ(under_file.out, "");
    for (const char* force : {"", " --force"}) {
        const Outcome fifo = run_program(page + " -o '" + (dir / "pipe.pdb").string() + "'" + force);
        EXPECT_EQ(fifo.status, 1);
        EXPECT_NE(fifo.err.find("it is a FIFO, not a regular file"), std::string::npos) << fifo.err;
        EXPECT_EQ(fs::symlink_status(dir / "pipe.pdb").type(), fs::file_type::fifo);
    }
    fs::remove_all(dir);
}

// A list kept in a folder beside its pages names them through "..": the pages and the links
// between them are those of the same pages given plainly.
TEST(Program, ListSourcesThroughTheFolderAboveKeepTheirLinks) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-above-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "guide");
    fs::create_directories(dir / "checks");
    std::ofstream(dir / "guide" / "intro.html")
        << "<h1><a name=\"top\">Intro</a></h1><p><a href=\"Details.html\">on</a>";
    std::ofstream(dir / "guide" / "Details.html") << "<p>More. <a href=\"intro.html#top\">back</a>";
    std::ofstream(dir / "checks" / "list.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
           "<Path>../guide/intro.html</Path><Path>../guide/Details.html</Path></Sources></Source>"
           "<Destination><Title>G</Title></Destination></zAdozADocument></zAdozADocumentList>\n";
    const Outcome o = run_program("'" + (dir / "checks" / "list.ixl").string() + "' -o '" +
                                  (dir / "out").string() + "/' --engine css --report json");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("L0004"), std::string::npos) << o.err;
    const Outcome info = run_program("info '" + (dir / "out" / "G.pdb").string() + "'");
    EXPECT_NE(info.out.find("Intro\non\nMore. back\n"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("Unresolved"), std::string::npos) << info.out;
    fs::remove_all(dir);
}

// A document of the css engine with a picture shrunk to the largest size the document allows
// (its entry carries a scale byte) or stored whole past 255 pixels (a wide entry) reads back
// whole: the report counts its images without a read error, the page reader shows each at its
// place with the size the image table gives, and palmtopnm decodes each to the picture that
// netpbm shrinks to the same size, within one level.
TEST(Program, CssDocumentWithShrunkAndWidePicturesReadsBackWhole) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-images-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const TestPicture big = test_picture(300, 200), small = test_picture(40, 30);
    write_bytes(dir / "big.bmp", big.bmp);
    write_bytes(dir / "big.ppm", big.ppm);
    write_bytes(dir / "small.bmp", small.bmp);
    write_bytes(dir / "small.ppm", small.ppm);
    std::ofstream(dir / "two.htm") << "<title>Two</title><p>Two pictures<img src=\"big.bmp\" alt=\"\">"
                                      "<p>and<img src=\"small.bmp\" alt=\"\"><p>end";
    std::ofstream(dir / "wide.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument>"
           "<Source><Sources><Path>two.htm</Path></Sources></Source><Destination><Title>Wide</Title>"
           "</Destination><ImageOptions><MaximumWidth value=\"0\"/><MaximumHeight value=\"0\"/>"
           "</ImageOptions></zAdozADocument></zAdozADocumentList>\n";
    const auto quoted = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
    struct Case {
        std::string args;
        fs::path document;
        uint32_t big_width, big_height;
        uint8_t big_flag;
    };
    const Case cases[] = {
        {quoted("two.htm") + " -o " + quoted("shrunk.pdb"), dir / "shrunk.pdb", 144, 96, 0x20},
        {quoted("wide.ixl") + " -o " + quoted("out") + "/", dir / "out" / "Wide.pdb", 300, 200, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = run_program(c.args + " --engine css --report json -q");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(R"("images":2,)"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(R"("read_errors":[],"engine":"css")"), std::string::npos) << o.out;

        const std::string bytes = slurp(c.document);
        auto doc = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(doc);
        const fr::page::ImageTable& table = fr::page::image_table(**doc);
        EXPECT_FALSE(table.failure);
        ASSERT_EQ(table.entries.size(), 2u);
        EXPECT_EQ(table.entries[0].flags & 0x30, c.big_flag);
        const auto items = image_items(**doc);
        ASSERT_EQ(items.size(), 2u);
        const uint32_t sizes[2][2] = {{c.big_width, c.big_height}, {40, 30}};
        for (uint16_t id = 0; id < 2; ++id) {
            EXPECT_EQ(items[id].image, id);
            EXPECT_EQ(items[id].number_a, table.entries[id].number_a);
            EXPECT_EQ(items[id].number_b, table.entries[id].number_b);
            EXPECT_EQ(items[id].number_a, sizes[id][0]);
            EXPECT_EQ(items[id].number_b, sizes[id][1]);
        }
        if (!have_tool("palmtopnm") || !have_tool("pamscale") || !have_tool("pnmcat")) {
            std::cout << "palmtopnm, pamscale or pnmcat is not installed: pictures not compared\n";
            continue;
        }
        for (uint16_t id = 0; id < 2; ++id) {
            SCOPED_TRACE(id);
            const fr::page::ImageEntry& e = table.entries[id];
            // A tiled picture (the wide one) is stored as columns of tiles, left to right.
            const uint16_t tiles = (e.flags & 0x01) != 0 ? e.record_count : 1;
            std::string decode = "pnmcat -lr";
            for (uint16_t k = 0; k < tiles; ++k) {
                const auto record = (*doc)->record(size_t{e.first_record} + k);
                ASSERT_TRUE(record);
                ASSERT_EQ((*record)[4 + 8], 16);  // bits a pixel
                write_bytes(
                    dir / fmt::format("tile{}.palm", k),
                    std::string_view(reinterpret_cast<const char*>(record->data()) + 4, record->size() - 4));
                decode = fmt::format("palmtopnm tile{0}.palm >tile{0}.pnm && {1} tile{0}.pnm", k, decode);
            }
            const std::string command = fmt::format(
                "cd '{}' && {} | pnmtoplainpnm >ours.pnm && pamscale -width {} -height {} {} | "
                "pnmtoplainpnm >theirs.pnm",
                dir.string(), decode, sizes[id][0], sizes[id][1], id == 0 ? "big.ppm" : "small.ppm");
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            // The pictures are stored with 16 bits a pixel (red 5, green 6, blue 5), which
            // palmtopnm scales back to 255: the two agree within one level of those bits.
            std::istringstream ours(slurp(dir / "ours.pnm")), theirs(slurp(dir / "theirs.pnm"));
            std::string magic;
            uint32_t head[2][3] = {};
            ours >> magic >> head[0][0] >> head[0][1] >> head[0][2];
            theirs >> magic >> head[1][0] >> head[1][1] >> head[1][2];
            EXPECT_EQ(head[0][0], sizes[id][0]);
            EXPECT_EQ(head[0][1], sizes[id][1]);
            ASSERT_EQ(head[0][2], 255u);
            ASSERT_EQ(head[1][2], 255u);
            const auto level = [](int v, int bits) { return (v * ((1 << bits) - 1) + 127) / 255; };
            int a = 0, b = 0;
            size_t samples = 0, off = 0;
            while (ours >> a && theirs >> b) {
                const int bits = samples++ % 3 == 1 ? 6 : 5;
                if (std::abs(level(a, bits) - level(b, bits)) > 1) ++off;
            }
            EXPECT_EQ(samples, 3u * sizes[id][0] * sizes[id][1]);
            EXPECT_EQ(off, 0u);
        }
    }
    fs::remove_all(dir);
}

// A picture that cannot be stored (a missing file, a kind no loader reads, a 16-bit BMP that the
// loader declines, an address the exclude patterns name) leaves out only itself: the css engine
// writes the document with the other picture, which reads back whole, and the checks say which
// picture was left out, at the line of its <img>.
TEST(Program, PictureThatCannotBeStoredLeavesOutOnlyItself) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-kept-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_bytes(dir / "small.bmp", test_picture(40, 30).bmp);
    write_bytes(dir / "deep.bmp", test_picture(20, 10, 16).bmp);
    write_bytes(dir / "drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    write_bytes(dir / "skipped.bmp", test_picture(20, 10).bmp);
    struct Case {
        const char* src;
        const char* options;
        const char* code;  // what the checks say of it, at line 5
    };
    const Case cases[] = {
        {"gone.png", "", "L0101"},
        {"drawing.svg", "", "L0102"},
        {"deep.bmp", "", "L0103"},
        {"skipped.bmp", " --exclude '*skipped*'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        std::ofstream(dir / "kept.htm", std::ios::trunc)
            << "<title>Kept</title>\n<p>One kept\n<img src=\"small.bmp\" alt=\"\">\n<p>one left out\n<img "
               "src=\""
            << c.src << "\" alt=\"\">\n<p>end\n";
        fs::remove(dir / "kept.pdb");
        const Outcome o =
            run_program("'" + (dir / "kept.htm").string() + "' -o '" + (dir / "kept.pdb").string() +
                        "' --engine css --report json --diagnostics json" + c.options);
        ASSERT_EQ(o.status, 0) << o.out;
        EXPECT_NE(o.out.find(R"("images":1,)"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(R"("read_errors":[],"engine":"css")"), std::string::npos) << o.out;
        size_t told = 0;
        for (const char* code : {"L0101", "L0102", "L0103"}) {
            for (size_t at = o.out.find(fmt::format("\"code\":\"{}\"", code)); at != std::string::npos;
                 at = o.out.find(fmt::format("\"code\":\"{}\"", code), at + 1)) {
                ++told;
                EXPECT_STREQ(code, c.code);
                const std::string line = o.out.substr(at, o.out.find('\n', at) - at);
                EXPECT_NE(line.find("\"line\":5,"), std::string::npos) << line;
                EXPECT_NE(line.find(c.src), std::string::npos) << line;
            }
        }
        EXPECT_EQ(told, c.code ? 1u : 0u) << o.out;
        const std::string bytes = slurp(dir / "kept.pdb");
        auto doc = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(doc);
        const auto items = image_items(**doc);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].number_a, 40);
        EXPECT_EQ(items[0].number_b, 30);
    }
    fs::remove_all(dir);
}

// A page made only of a picture shown larger than it is: the css engine refuses it, and the legacy
// engine that takes it over finds no text; the error names the refusal first.
TEST(Program, PictureOnlyPageNamesTheRefusalBeforeTheMissingText) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-larger-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_bytes(dir / "small.bmp", test_picture(40, 30).bmp);
    std::ofstream(dir / "larger.htm") << "<img src=\"small.bmp\" width=\"80\" alt=\"\">";
    const Outcome o =
        run_program("'" + (dir / "larger.htm").string() + "' -o '" + (dir / "larger.pdb").string() + "'");
    EXPECT_EQ(o.status, 1);
    const size_t head = o.err.find(
        "error[P0001]: the css engine does not port this document, and the legacy engine finds no text in "
        "it\n"
        "  reason: FUN_100c2c00: ");
    ASSERT_NE(head, std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\n  cause: the page has no text to convert\n", head), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir / "larger.pdb"));
    fs::remove_all(dir);
}

// Exported names are coded, so a page of many anchors holds more name bytes than its file: every
// one of its 4000 anchors reads back, without a read error.
TEST(Program, ManyExportedAnchorsReadBack) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-anchors-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr uint32_t kAnchors = 4000;
    {
        std::ofstream page(dir / "anchors.htm");
        page << "<title>Anchors</title>\n";
        for (uint32_t i = 0; i < kAnchors; ++i)
            page << fmt::format(
                "<p><a name=\"a-rather-long-anchor-name-for-the-section-numbered-{:04}\">{}</a>\n", i,
                i % 10);
    }
    std::ofstream(dir / "anchors.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument>"
           "<Source><Sources><Path>anchors.htm</Path></Sources></Source><Destination><Title>Anchors</Title>"
           "</Destination><Targets><Export value=\"all\"/></Targets></zAdozADocument></zAdozADocumentList>\n";
    const Outcome o = run_program("'" + (dir / "anchors.ixl").string() + "' -o '" + (dir / "out").string() +
                                  "/' --engine css --report json -q");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(fmt::format(R"("exported_anchors":{},)", kAnchors)), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(R"("read_errors":[],"engine":"css")"), std::string::npos) << o.out;
    const std::string bytes = slurp(dir / "out" / "Anchors.pdb");
    auto doc = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(doc);
    const auto starts = (*doc)->page_starts();
    ASSERT_TRUE(starts);
    size_t anchors = 0, name_bytes = 0;
    for (uint32_t i = 0; i < starts->get().size(); ++i) {
        auto page = fr::page::read_page(**doc, i);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->warnings.empty()) << page->warnings.front().text();
        anchors += page->anchors.size();
        for (const auto& a : page->anchors) name_bytes += a.name.size();
    }
    EXPECT_EQ(anchors, kAnchors);
    EXPECT_GT(name_bytes, bytes.size());
    fs::remove_all(dir);
}

// A folder link back into the site (`self -> .`) is another path to the same files: each file is
// one page of the document, read once, whichever engine converts it, and the checks call no page
// left out nor missing.
TEST(Program, EachFileIsOnePageHoweverManyPathsReachIt) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-self-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "index.html") << "<title>Start</title><p id=\"top\">Start <a href=\"a.html\">a</a> "
                                         "<a href=\"b.html\">b</a> <a href=\"c.html\">c</a> <a "
                                         "href=\"s1/index.html\">1</a> <a href=\"s2/index.html\">2</a> <a "
                                         "href=\"s3/s2/index.html#top\">3</a>";
    for (const char* name : {"a", "b", "c"})
        std::ofstream(dir / fmt::format("{}.html", name)) << fmt::format(
            "<p>Page {0}. <a href=\"s1/{0}.html\">again</a> <a href=\"s2/s3/b.html\">b</a> "
            "<a href=\"s3/index.html#top\">home</a>",
            name);
    for (const char* link : {"s1", "s2", "s3"}) fs::create_directory_symlink(".", dir / link);
    const auto path = [&](const char* name) { return quoted_path(dir / name); };
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const Outcome o = run_program(path("index.html") + " --follow --force --report json --engine " +
                                      engine + " -o " + path("site.pdb"));
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("\"pages\":4"), std::string::npos) << o.out;
        const std::string info = run_program("info " + path("site.pdb")).out;
        const std::string document = info.substr(std::min(info.find("\n---\n"), info.size()));
        for (const char* text : {"Start", "Page a.", "Page b.", "Page c."}) {
            const size_t first = document.find(text);
            EXPECT_NE(first, std::string::npos) << text << "\n" << info;
            EXPECT_EQ(document.find(text, first + 1), std::string::npos) << text << "\n" << info;
        }
        EXPECT_EQ(info.find("Unresolved"), std::string::npos) << info;
    }
    const Outcome check = run_program("check " + path("index.html") + " --follow --diagnostics json");
    EXPECT_NE(check.out.find("\"type\":\"summary\""), std::string::npos) << check.out << check.err;
    for (const char* code : {"L0001", "L0003", "L0004", "P0007"})
        EXPECT_EQ(check.out.find(code), std::string::npos) << code << "\n" << check.out;
    fs::remove_all(dir);
}

// The escapes of a link name the bytes of a file's name, whether or not they are UTF-8.
TEST(Program, EscapedBytesNameTheFile) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-bytes-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "index.html") << "<p>Start <a href=\"bad%FFname.html\">on</a>";
    std::ofstream(dir / "bad\xFFname.html") << "<p>Reached";
    const std::string out = "'" + (dir / "out.pdb").string() + "'";
    const Outcome o = run_program("'" + (dir / "index.html").string() + "' --follow --report json -o " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\"engine\":\"css\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"pages_converted\":2"), std::string::npos) << o.out;
    EXPECT_NE(run_program("info " + out).out.find("Reached"), std::string::npos);
    fs::remove_all(dir);
}

namespace {

// The text that `info` shows of a document holds each of `texts`, in this order.
void expect_texts_in_order(const std::string& info, const std::vector<const char*>& texts) {
    size_t at = info.find("\n---\n");
    for (const char* text : texts) {
        at = info.find(text, at);
        EXPECT_NE(at, std::string::npos) << text << "\n" << info;
    }
}

}  // namespace

// Two files whose names differ only in letter case, side by side: the file the command line or a
// link names is the file read. Both reached as pages are both in the document: the css engine,
// whose page key makes them one page, refuses the document naming both, and the legacy engine
// writes it.
TEST(Program, TheFileNamedIsTheFileReadBesideItsCaseTwin) {
    const fs::path dir = fresh_folder("twins");
    std::ofstream(dir / "A.html") << "<title>Upper A</title><p>Text of upper A. <a href=\"Two.html\">2</a> "
                                     "<a href=\"two.html\">2</a>";
    std::ofstream(dir / "a.html") << "<title>lower a</title><p>Text of lower a.";
    std::ofstream(dir / "Two.html") << "<p>Text of upper Two.";
    std::ofstream(dir / "two.html") << "<p>Text of lower two.";
    const auto path = [&](const char* name) { return quoted_path(dir / name); };
    const std::string out = " --force -o " + path("out.pdb");
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::vector<const char*> texts;  // the document's, in order
        const char* refusal_names;       // the file the css engine says it cannot hold as a page
    };
    const Case cases[] = {
        {"the page named", path("A.html") + out, 0, {"Text of upper A."}, nullptr},
        {"both named",
         path("A.html") + " " + path("a.html") + out,
         0,
         {"Text of upper A.", "Text of lower a."},
         "a.html"},
        {"both linked",
         path("A.html") + " --follow" + out,
         0,
         {"Text of upper A.", "Text of upper Two.", "Text of lower two."},
         "two.html"},
        {"both linked, css engine", path("A.html") + " --follow --engine css" + out, 1, {}, "two.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "out.pdb");
        const Outcome o = run_program(c.args);
        ASSERT_EQ(o.status, c.status) << o.err;
        if (c.refusal_names) {
            EXPECT_NE(o.err.find("  file: " + (dir / c.refusal_names).string() + "\n"), std::string::npos)
                << o.err;
            EXPECT_NE(
                o.err.find("  page: " + (dir / (c.refusal_names[0] == 'a' ? "A.html" : "Two.html")).string()),
                std::string::npos)
                << o.err;
        }
        if (c.status != 0) continue;
        const std::string info = run_program("info " + path("out.pdb")).out;
        expect_texts_in_order(info, c.texts);
        if (c.texts.size() == 1) {
            EXPECT_EQ(info.find("Text of lower"), std::string::npos) << info;
        }
    }
    // The checks judge the page named, and name it.
    const Outcome check = run_program("check " + path("A.html") + " --diagnostics json");
    EXPECT_NE(check.out.find("\"file\":\"" + (dir / "A.html").string() + "\""), std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find((dir / "a.html").string()), std::string::npos) << check.out;
    fs::remove_all(dir);
}

// Case twins that the page loop leaves out (here outside the source's folder under SubDirOnly)
// are no pages: neither file is read, and the css engine converts the document. Within the
// folders they are both pages, and it refuses it naming both.
TEST(Program, CaseTwinsThePageLoopSkipsAreNoPages) {
    const fs::path dir = fresh_folder("skipped-twins");
    fs::create_directories(dir / "site");
    std::ofstream(dir / "site" / "index.html")
        << "<p>Text of the index. <a href=\"../Two.html\">2</a> <a href=\"../two.html\">2</a>";
    std::ofstream(dir / "Two.html") << "<p>Text of upper Two.";
    std::ofstream(dir / "two.html") << "<p>Text of lower two.";
    struct Case {
        const char* sub_dir_only;
        const char* engine;  // the one that writes the document
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {"yes", "css", {"Text of the index."}},
        {"no", "legacy", {"Text of the index.", "Text of upper Two.", "Text of lower two."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub_dir_only);
        std::ofstream(dir / "list.ixl")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source>"
               "<Sources><Path>site/index.html</Path></Sources></Source><Destination><Title>Site</Title>"
               "</Destination><LinkOptions><MaximumDepth value=\"1\"/><SubDirOnly value=\""
            << c.sub_dir_only << "\"/></LinkOptions></zAdozADocument></zAdozADocumentList>\n";
        const Outcome o = run_program(quoted_path(dir / "list.ixl") + " --force --report json -o " +
                                      quoted_path(dir / "out") + "/");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(fmt::format(R"("read_errors":[],"engine":"{}")", c.engine)), std::string::npos)
            << o.out;
        const bool refused = std::string_view(c.engine) == "legacy";
        EXPECT_EQ(o.err.find("warning[P0003]") != std::string::npos, refused) << o.err;
        if (refused) {
            EXPECT_NE(o.err.find("  file: " + (dir / "two.html").string() +
                                 "\n  page: " + (dir / "Two.html").string() + "\n"),
                      std::string::npos)
                << o.err;
        }
        const std::string info = run_program("info " + quoted_path(dir / "out" / "Site.pdb")).out;
        expect_texts_in_order(info, c.texts);
        if (c.texts.size() == 1) {
            for (const char* text : {"Text of upper", "Text of lower"})
                EXPECT_EQ(info.find(text), std::string::npos) << text << "\n" << info;
        }
    }
    fs::remove_all(dir);
}

// What a diagnostic says of a file that is not there is spelled as the command line, the list or
// the link writes it, in a folder whose name has capitals: its lower-cased key names no file.
TEST(Program, AFileThatIsNotThereIsNamedAsWritten) {
    const fs::path dir = fresh_folder("written");
    fs::create_directories(dir / "RegressY1");
    std::ofstream(dir / "RegressY1" / "index.html")
        << "<p><a href=\"Page2.html\">2</a> <img src=\"Gone.png\" alt=\"g\">";
    std::ofstream(dir / "RegressY1" / "Page2.html")
        << "<p><a href=\"Missing.html\">m</a> <img src=\"Missing.png\" alt=\"m\">";
    std::ofstream(dir / "list.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
           "<zAdozADocument><Source><Sources><Path>RegressY1/index.html</Path>"
           "<Path>RegressY1/Gone.html</Path></Sources></Source><Destination><Title>"
           "Gone</Title></Destination></zAdozADocument></zAdozADocumentList>\n";
    const std::string site = (dir / "RegressY1").string();
    const Outcome check = run_program("check " + quoted_path(dir / "RegressY1" / "index.html") +
                                      " --follow --diagnostics json");
    struct Missing {
        const char* name;
        const char* cause;  // as the verdict's cause names it, {} the path
    };
    const Missing missing[] = {
        {"Gone.png", "no file at {}:"},
        {"Missing.png", "no file at {}:"},
        {"Missing.html", "names {}, which is not there"},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.name);
        const std::string path = site + "/" + m.name;
        EXPECT_NE(check.out.find("\"target\":\"" + path + "\""), std::string::npos) << check.out;
        EXPECT_NE(check.out.find(fmt::format(fmt::runtime(m.cause), path)), std::string::npos) << check.out;
    }
    EXPECT_EQ(check.out.find("regressy1"), std::string::npos) << check.out;
    const Outcome list =
        run_program(quoted_path(dir / "list.ixl") + " --force -o " + quoted_path(dir / "out") + "/");
    EXPECT_NE(list.err.find("warning[P0007]: the page cannot be opened: it is not in the document\n"
                            "  file: " +
                            site + "/Gone.html\n"),
              std::string::npos)
        << list.err;
    fs::remove_all(dir);
}

// Each file a diagnostic names is there to open: a page, its folder, a sheet and a linked file
// with capitals in their names are named as the disk spells them, though typed in lower case.
TEST(Program, DiagnosticsNameTheFilesAsTheDiskSpellsThem) {
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-e2e-caps-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Caps");
    std::ofstream(dir / "Caps" / "Page.HTM")
        << "<link rel=stylesheet href=\"Look.CSS\"><p><font>old</font> <a href=\"Other.HTM#nowhere\">o</a> "
           "<a href=\"Data.ZIP\">z</a>";
    std::ofstream(dir / "Caps" / "Look.CSS") << "p { colour: red }";
    std::ofstream(dir / "Caps" / "Other.HTM") << "<p>Other";
    std::ofstream(dir / "Caps" / "Data.ZIP") << "PK";
    const std::string typed = "'" + (dir / "caps" / "page.htm").string() + "' --follow";
    const Outcome json = run_program("check " + typed + " --diagnostics json");
    const Outcome text = run_program("check " + typed);
    std::set<std::string> named;
    for (size_t at = json.out.find("\"file\":\""); at != std::string::npos;
         at = json.out.find("\"file\":\"", at + 1)) {
        const size_t start = at + 8;
        named.insert(json.out.substr(start, json.out.find('"', start) - start));
    }
    const auto on_disk = [&](const char* name) { return (dir / "Caps" / name).string(); };
    EXPECT_EQ(named, (std::set<std::string>{on_disk("Page.HTM"), on_disk("Look.CSS"), on_disk("Other.HTM"),
                                            on_disk("Data.ZIP")}))
        << json.out;
    for (const std::string& file : named) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_NE(text.err.find(file), std::string::npos) << file << "\n" << text.err;
    }
    EXPECT_NE(text.err.find(on_disk("Page.HTM") + ":1:"), std::string::npos) << text.err;
    EXPECT_NE(json.out.find("\"url\":\"" + on_disk("Data.ZIP") + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"target\":\"" + on_disk("Other.HTM") + "\""), std::string::npos) << json.out;
    fs::remove_all(dir);
}

// A local file's name holds no query: every query of a link names the one file, read once, in
// both engines, and the checks see the file there.
TEST(Program, LinksWithAQueryReadTheFileOnce) {
    const fs::path dir = fresh_folder("query");
    std::ofstream(dir / "index.html")
        << "<title>Start</title><p>Start <a href=\"a.html?x=1\">one</a> "
           "<a href=\"a.html?x=2#end\">two</a> <a href=\"A.HTML?x=3\">three</a>";
    std::ofstream(dir / "a.html")
        << "<p>Page a. <a name=\"end\">End</a> <a href=\"index.html?back\">back</a>";
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const Outcome o = convert_site(dir, engine, " --report json");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("\"engine\":\"" + std::string(engine) + "\""), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("\"pages\":2"), std::string::npos) << o.out;
        EXPECT_EQ(o.err.find("L0001"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("P0007"), std::string::npos) << o.err;
        const std::string info = run_program("info " + quoted_path(dir / "site.pdb")).out;
        const std::string document = info.substr(std::min(info.find("\n---\n"), info.size()));
        const size_t first = document.find("Page a.");
        EXPECT_NE(first, std::string::npos) << info;
        EXPECT_EQ(document.find("Page a.", first + 1), std::string::npos) << info;
        EXPECT_EQ(info.find("Unresolved"), std::string::npos) << info;
    }
    const Outcome check = check_site(dir);
    EXPECT_NE(check.out.find("\"type\":\"summary\""), std::string::npos) << check.out << check.err;
    for (const char* code : {"L0001", "L0003", "P0007"})
        EXPECT_EQ(check.out.find(code), std::string::npos) << code << "\n" << check.out;
    fs::remove_all(dir);
}

// A link to a missing name that is not UTF-8 opens no file of a name with other bytes.
TEST(Program, NamesThatAreNotUtf8OpenNoOtherFile) {
    const fs::path dir = fresh_folder("odd");
    std::ofstream(dir / "index.html")
        << "<p>Start <a href=\"X%FF.html\">gone</a> <a href=\"Y%FE.HTML\">here</a>";
    std::ofstream(dir / "x\xFE.html") << "<p>Another file.";
    std::ofstream(dir / "y\xFE.html") << "<p>Case of its letters only.";
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const Outcome o = convert_site(dir, engine);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string info = run_program("info " + quoted_path(dir / "site.pdb")).out;
        EXPECT_EQ(info.find("Another file."), std::string::npos) << info;
        EXPECT_NE(info.find("Case of its letters only."), std::string::npos) << info;
    }
    const Outcome check = check_site(dir);
    EXPECT_NE(check.out.find("\"code\":\"L0001\""), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("broken link: 'Y%FE.HTML'"), std::string::npos) << check.out;
    fs::remove_all(dir);
}

// A picture whose name is not UTF-8 is in the document, and the checks judge it as the file
// the conversion read: only the one that is not there is said to be missing.
TEST(Program, APictureWhoseNameIsNotUtf8IsJudgedAsTheConversionReadIt) {
    const fs::path dir = fresh_folder("odd-picture");
    std::ofstream(dir / "index.html") << "<title>Pictures</title><p>Here <img src=\"rgb%FF.bmp\" alt=\"r\"> "
                                         "<img src=\"gone%FE.bmp\" alt=\"g\">";
    write_bytes(dir / "rgb\xFF.bmp", test_picture(8, 8).bmp);
    const Outcome converted =
        run_program(quoted_path(dir / "index.html") + " --report json -o " + quoted_path(dir / "out.pdb"));
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("\"images\":1"), std::string::npos) << converted.out;
    const Outcome check = run_program("check " + quoted_path(dir / "index.html") + " --diagnostics json");
    for (const Outcome* o : {&converted, &check}) {
        const std::string& said = o == &check ? o->out : o->err;
        EXPECT_EQ(said.find("the image 'rgb%FF.bmp'"), std::string::npos) << said;
        EXPECT_NE(said.find("the image 'gone%FE.bmp' is not there"), std::string::npos) << said;
    }
    fs::remove_all(dir);
}

// Only regular files that a disk holds are read: a link in a site to a file of the kernel is a
// page that cannot be opened, whose bytes (the process's environment) reach no document.
TEST(Program, FilesOfTheKernelAreNoPages) {
    const fs::path dir = fresh_folder("proc");
    std::ofstream(dir / "index.html")
        << "<title>Start</title><p>Start <a href=\"env.txt\">t</a> <a href=\"env.html\">h</a> "
           "<img src=\"env.gif\" alt=\"e\"><link rel=stylesheet href=\"env.css\">";
    for (const char* name : {"env.txt", "env.html", "env.gif", "env.css"})
        fs::create_symlink("/proc/self/environ", dir / name);
    // The runs inherit this process's environment.
    ::setenv("FOLVANE_MARK", "kernel-bytes", 1);
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const Outcome o = convert_site(dir, engine);
        ASSERT_EQ(o.status, 0) << o.err;
        // The whole text, read back by our reader: `info` shows only its start.
        const std::string bytes = slurp(dir / "site.pdb");
        auto doc = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(doc);
        folvane_format::Bytes text;
        ASSERT_TRUE(fr::inflate::read_text_record(**doc, 0, (*doc)->header().text_length, text));
        const std::string read(text.begin(), text.end());
        EXPECT_NE(read.find("Start"), std::string::npos) << read;
        EXPECT_EQ(read.find("kernel-bytes"), std::string::npos) << read;
    }
    const Outcome check = check_site(dir);
    ::unsetenv("FOLVANE_MARK");
    EXPECT_EQ(check.out.find("kernel-bytes"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("env.txt"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("env.html"), std::string::npos) << check.out;
    fs::remove_all(dir);
}
