#include "base/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "base/run_files.hpp"
#include "base/run_state.hpp"
#include "base/thread.hpp"
#include "scratch.hpp"

namespace folvane::base::paths {
namespace {

namespace fs = std::filesystem;

TEST(Paths, SplitTakesBothSeparatorsAndADriveLetter) {
    const Parts p = split("C:\\Site/docs\\\\a.htm");
    EXPECT_EQ(p.prefix, "C:");
    EXPECT_TRUE(p.rooted);
    EXPECT_EQ(p.names, (std::vector<std::string>{"Site", "docs", "a.htm"}));
    EXPECT_FALSE(split("sub\\a.htm").rooted);
    EXPECT_TRUE(is_absolute("/x"));
    EXPECT_TRUE(is_absolute("\\x"));
    EXPECT_FALSE(is_absolute("x/y"));
    EXPECT_EQ(split("\\\\server\\share\\f.htm").prefix, "//server/share");
    EXPECT_EQ(split("\\\\server\\share\\f.htm").names, std::vector<std::string>{"f.htm"});
}

// A name that holds a '\\' of its own is spelled in the verbatim form, in which only '/' separates.
TEST(Paths, VerbatimPathsSeparateAtSlashesOnly) {
    const std::string path = std::string(kVerbatim) + "/site/\x95\\a.html";
    // Its names are those of this system's path, whose root is every other rooted path's.
    const Parts p = split(path);
    EXPECT_EQ(p.prefix, "");
    EXPECT_TRUE(p.rooted);
    EXPECT_EQ(p.names, (std::vector<std::string>{"site", "\x95\\a.html"}));
    EXPECT_EQ(join(p), path);
    EXPECT_TRUE(is_absolute(path));
    EXPECT_EQ(absolute_path(path), path);
    EXPECT_EQ(absolute_path(std::string(kVerbatim) + "/site/sub/../\x95\\a.html"), path);
    EXPECT_EQ(file_name(path), "\x95\\a.html");
    EXPECT_EQ(extension(path), "html");
    EXPECT_EQ(parent(path), "/site");
    // A name joined to a verbatim folder is a path by the Windows rules.
    EXPECT_EQ(join(std::string(kVerbatim) + "/site/\x95\\", "sub\\b.htm"),
              std::string(kVerbatim) + "/site/\x95\\/sub/b.htm");
    // Names that hold a '\\' make a verbatim path; the others keep the usual form.
    EXPECT_EQ(join(Parts{"", true, {"site", "\x95\\a.html"}}), path);
    EXPECT_EQ(join(Parts{"", true, {"site", "a.html"}}), "/site/a.html");
}

TEST(Paths, AbsolutePathIsLexical) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"C:\\Site\\Docs\\..\\Index.HTM", "C:/Site/Index.HTM"},
        {"C:\\..\\a.htm", "C:/a.htm"},  // ".." right after a root is dropped
        {"/a/./b/../../../c", "/c"},
        {"/x\\y/", "/x/y"},
        {"/", "/"},
        {"/a/b.htm", "/a/b.htm"},
        {"/a//b/", "/a/b"},
        {"/a/.b/..c", "/a/.b/..c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(absolute_path(c.in), c.out);
    }
    const std::string cwd = *current_folder();
    EXPECT_EQ(absolute_path("sub\\..\\a.htm"), cwd + "/a.htm");
    EXPECT_EQ(absolute_path("."), cwd);
}

TEST(Paths, NormalPathResolvesDotNamesAsText) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"checks\\..\\guide\\intro.html", "guide/intro.html"},  // a list's folder joined to "../"
        {"./a.htm", "a.htm"},
        {"../guide/a.htm", "../guide/a.htm"},  // the folder above stays
        {"a/../../b/c.htm", "../b/c.htm"},
        {"../../x.htm", "../../x.htm"},
        {"/a/../../c.htm", "/c.htm"},  // never above the root
        {"C:\\Site\\.\\a.htm", "C:/Site/a.htm"},
        {"guide\\intro.html", "guide\\intro.html"},                    // nothing to resolve: kept as written
        {"\\\\host\\share\\..\\a.htm", "\\\\host\\share\\..\\a.htm"},  // a network share
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normal_path(c.in), c.out);
    }
}

TEST(Paths, FileNameStemAndExtension) {
    const struct {
        std::string_view path;
        std::string_view name;
        std::string_view stem;
        std::optional<std::string_view> ext;
    } cases[] = {
        {"dir\\Guide.htm", "Guide.htm", "Guide", "htm"},
        {"a/b.tar.gz", "b.tar.gz", "b.tar", "gz"},
        {".profile", ".profile", ".profile", std::nullopt},
        {"name.", "name.", "name", ""},
        {"dir/sub/", "sub", "sub", std::nullopt},
        {"dir/..", "", "", std::nullopt},
        {"/", "", "", std::nullopt},
        {"C:", "", "", std::nullopt},
        {"C:page.htm", "page.htm", "page", "htm"},
        {"a/.", "a", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_name(c.path), c.name);
        EXPECT_EQ(file_stem(c.path), c.stem);
        EXPECT_EQ(extension(c.path), c.ext);
    }
    EXPECT_EQ(with_extension("sub\\page.htm", "pdb"), "sub\\page.pdb");
    EXPECT_EQ(with_extension("README", "pdb"), "README.pdb");
    EXPECT_EQ(with_extension(".htaccess", "pdb"), ".htaccess.pdb");
    EXPECT_EQ(parent("a\\b\\c.htm"), "a/b");
    EXPECT_EQ(parent("c.htm"), "");
    EXPECT_EQ(parent("/"), std::nullopt);
    EXPECT_EQ(parent("/a"), "/");
    EXPECT_EQ(parent("/a/b.htm"), "/a");
    EXPECT_EQ(parent("/a//b/./c.htm/"), "/a/b");
}

TEST(Paths, LowerCaseIsFullUnicode) {
    EXPECT_EQ(lower_case("INDEX.HTM"), "index.htm");
    EXPECT_EQ(lower_case("@AZ[`az{"), "@az[`az{");                            // only the letters fold
    EXPECT_EQ(lower_case("\xC3\x89t\xC3\xA9.HTM"), "\xC3\xA9t\xC3\xA9.htm");  // Été
    EXPECT_EQ(lower_case("\xCE\xA3"), "\xCF\x83");                            // Σ
    // A name that is not UTF-8 folds its ASCII letters only: its other bytes keep two names apart.
    EXPECT_EQ(lower_case("X\xFF.HTML"), "x\xFF.html");
    EXPECT_NE(lower_case("X\xFF.html"), lower_case("x\xFE.html"));
    EXPECT_EQ(lower_case("\xC3\x89\xFF"), "\xC3\x89\xFF");
}

class OnDisk : public scratch::Folder {
  protected:
    OnDisk() : Folder("folvane-paths-") {}
    // What `look` answers on a thread of the run started for it, as the run's own threads look.
    template <class Look>
    static auto on_a_thread_of_the_run(Look look) {
        std::optional<decltype(look())> answer;
        auto thread = base::Thread::spawn([&] { answer = look(); });
        EXPECT_TRUE(thread.has_value());
        if (thread) {
            EXPECT_TRUE(thread->join().has_value());
        }
        return answer.value_or(decltype(look()){});
    }
    void write(std::string_view rel, std::string_view content) const {
        fs::create_directories((m_root / rel).parent_path());
        std::ofstream(m_root / rel, std::ios::binary) << content;
    }
    // Each test is a run of its own: the listings of another test's folders are none of its.
    std::optional<base::RunState> m_run{std::in_place};
};

TEST_F(OnDisk, WrongCaseIsFoundComponentByComponent) {
    write("images/logo.gif", "GIF");
    EXPECT_EQ(resolve_on_disk(at("Images/Logo.GIF")), at("images/logo.gif"));
    EXPECT_EQ(resolve_on_disk(at("Images\\LOGO.gif")), at("images/logo.gif"));
    // A path that exists as written comes back absolute and unchanged.
    EXPECT_EQ(resolve_on_disk(at("images/logo.gif")), at("images/logo.gif"));
    EXPECT_EQ(resolve_on_disk(at("missing/logo.gif")), std::nullopt);
    EXPECT_EQ(resolve_on_disk(at("images/other.gif")), std::nullopt);
    EXPECT_EQ(resolve_on_disk(at("images/LOGO.gif")), at("images/logo.gif"));
    EXPECT_EQ(resolve_on_disk(at("images/logo.gif/x")), std::nullopt);
    const auto bytes = read_file(at("IMAGES/logo.GIF"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "GIF");
}

TEST_F(OnDisk, NamesThatAreNotUtf8StayApart) {
    write("x\xFE.html", "other");
    write("A\xFF.html", "upper");
    for (const std::string name : {"X\xFF.html", "x\xFF.html", "X\xFD.HTML"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_file(at(name)).has_value());
        EXPECT_FALSE(found_file_id(at(name)));
        EXPECT_EQ(resolve_on_disk(at(name)), std::nullopt);
    }
    const auto upper = read_file(at("a\xFF.HTML"));
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(std::string(upper->begin(), upper->end()), "upper");
}

// A name found in another spelling (a link's name in the bytes of its page's charset), name by name:
// the second byte of a double-byte character separates nothing, and the name as written comes first.
TEST_F(OnDisk, RespelledNamesAreFoundOneByOne) {
    write("\x95\\a.html", "the table page");
    write("\x95/a.html", "the folder's page");
    write("caf\xE9/cr\xE8me.html", "latin");
    write("utf8/table\xE8.html", "spelled");
    // "表a.html" in Shift_JIS, and the letters U+00C0-U+00FF as their Latin-1 bytes.
    const Respelling respell = [](std::string_view name) -> std::optional<std::string> {
        if (name ==
            "\xE8\xA1\xA8"
            "a.html")
            return std::string("\x95\\a.html");
        std::string latin;
        for (size_t i = 0; i < name.size(); ++i) {
            const bool two = name[i] == '\xC3' && i + 1 < name.size();
            latin += two ? static_cast<char>(name[++i] + 0x40) : name[i];
        }
        if (latin == name) return std::nullopt;
        return latin;
    };
    const std::optional<std::string> table = resolve_respelled(at("\xE8\xA1\xA8"
                                                                  "a.html"),
                                                               respell);
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(is_verbatim(*table)) << *table;
    const auto bytes = read_file(*table);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "the table page");
    EXPECT_NE(file_id(*table), file_id(at("\x95/a.html")));
    EXPECT_EQ(resolve_respelled(at("CAF\xC3\xA9/CR\xC3\xA8ME.HTML"), respell), at("caf\xE9/cr\xE8me.html"));
    EXPECT_EQ(resolve_respelled(at("utf8/table\xC3\xA8.html"), respell), at("utf8/table\xE8.html"));
    EXPECT_EQ(resolve_respelled(at("\x95/a.html"), respell), at("\x95/a.html"));
    EXPECT_EQ(resolve_respelled(at("nowhere/cr\xC3\xA8me.html"), respell), std::nullopt);
}

TEST_F(OnDisk, TiesGoToTheFirstNameInByteOrder) {
    write("Page.htm", "upper");
    write("page.htm", "lower");
    EXPECT_EQ(resolve_on_disk(at("PAGE.HTM")), at("Page.htm"));
    // The exact name wins over the case-folded match.
    EXPECT_EQ(resolve_on_disk(at("page.htm")), at("page.htm"));
}

TEST_F(OnDisk, ListingsAreKeptForTheThread) {
    write("a.htm", "a");
    EXPECT_EQ(resolve_on_disk(at("B.HTM")), std::nullopt);
    write("b.htm", "b");
    EXPECT_EQ(resolve_on_disk(at("B.HTM")), std::nullopt);  // the folder was listed before b.htm existed
    EXPECT_EQ(resolve_on_disk(at("b.htm")), at("b.htm"));
    EXPECT_EQ(on_a_thread_of_the_run([&] { return resolve_on_disk(at("B.HTM")); }),
              at("b.htm"));  // another thread lists the folder anew
    // The next run lists the folder anew on the same thread, and outside every run each look does.
    m_run.reset();
    write("c.htm", "c");
    EXPECT_EQ(resolve_on_disk(at("C.HTM")), at("c.htm"));
    m_run.emplace();
    EXPECT_EQ(resolve_on_disk(at("B.HTM")), at("b.htm"));
}

// The run lists a folder once for its threads while the folder's names do not change: a thread that
// first looks after a file appeared, was renamed or went sees the folder as the disk holds it, also
// when a tool set the folder's time back after changing it.
TEST_F(OnDisk, AListingSharedByThreadsAnswersAsTheDiskDoes) {
    write("a.htm", "a");
    const auto settle = [&] {
        fs::last_write_time(m_root, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        return fs::last_write_time(m_root);
    };
    const auto fresh_thread = [&](std::string_view name) {
        return on_a_thread_of_the_run([&, name] { return resolve_on_disk(at(name)); });
    };
    const auto settled = settle();
    EXPECT_EQ(fresh_thread("B.HTM"), std::nullopt);  // lists the folder for the run
    EXPECT_EQ(fresh_thread("A.HTM"), at("a.htm"));
    write("b.htm", "b");
    EXPECT_EQ(fresh_thread("B.HTM"), at("b.htm"));
    settle();
    EXPECT_EQ(fresh_thread("B.HTM"), at("b.htm"));
    fs::rename(m_root / "b.htm", m_root / "c.htm");
    settle();
    EXPECT_EQ(fresh_thread("B.HTM"), std::nullopt);
    EXPECT_EQ(fresh_thread("C.HTM"), at("c.htm"));
    fs::remove(m_root / "c.htm");
    fs::last_write_time(m_root, settled);  // as before the change, which the change time still shows
    EXPECT_EQ(fresh_thread("C.HTM"), std::nullopt);
    write("d.htm", "d");
    fs::last_write_time(m_root, settled);
    EXPECT_EQ(fresh_thread("D.HTM"), at("d.htm"));
}

// A folder listed before answers for a name spelled in another case without asking the disk again.
// A name a listing gives is one name, whatever it holds: joined as such, it reaches what the
// listing named, a folder's own files and folders included; `join` would split it at its '\'.
TEST_F(OnDisk, AListedNameIsJoinedAsOneName) {
    const std::string v(kVerbatim);
    struct Case {
        std::string folder, name, joined;
    };
    const Case cases[] = {
        {"/site", "a.htm", "/site/a.htm"},
        {"/site/", "a\\b", v + "/site/a\\b"},
        {v + "/site/a\\b", "p.htm", v + "/site/a\\b/p.htm"},
        {v + "/site/a\\b/", "c\\d", v + "/site/a\\b/c\\d"},
        {"C:\\site", "a\\b", v + "C:/site/a\\b"},
        {"", "a\\b", v + "a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        EXPECT_EQ(child(c.folder, c.name), c.joined);
        EXPECT_EQ(file_name(c.joined), c.name);
    }
    write("a\\b/c\\d/p.htm", "deep");
    write("a/b/p.htm", "other");
    std::string folder = m_root.string();
    for (const char* name : {"a\\b", "c\\d"}) {
        const auto entries = list_folder(folder);
        ASSERT_TRUE(entries);
        const auto entry = std::find_if(entries->begin(), entries->end(),
                                        [&](const FolderEntry& e) { return e.name == name; });
        ASSERT_NE(entry, entries->end()) << name;
        folder = child(folder, entry->name);
        EXPECT_TRUE(is_folder(folder)) << folder;
    }
    const auto bytes = read_file(child(folder, "p.htm"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "deep");
}

TEST_F(OnDisk, ListedFolderSpellsTheNamesItHolds) {
    write("Page.htm", "upper");
    write("exact.htm", "exact");
    const auto spelled = on_a_thread_of_the_run([&] {
        std::vector<std::optional<std::string>> out;
        out.push_back(listed_spelling(at("page.htm")));  // the folder is not listed yet
        out.push_back(resolve_on_disk(at("PAGE.HTM")));  // lists it
        for (const char* name : {"page.htm", "Page.htm", "exact.htm", "other.htm", "sub/../page.htm"})
            out.push_back(listed_spelling(at(name)));
        const auto bytes = read_file(at("PAGE.htm"));
        out.emplace_back(bytes ? std::string(bytes->begin(), bytes->end()) : "unread");
        out.emplace_back(found_file_id(at("pAge.htm")) == file_id(at("Page.htm")) ? "same" : "other");
        return out;
    });
    const std::vector<std::optional<std::string>> expected = {std::nullopt, at("Page.htm"), at("Page.htm"),
                                                              std::nullopt, std::nullopt,   std::nullopt,
                                                              std::nullopt, "upper",        "same"};
    EXPECT_EQ(spelled, expected);
}

// A listing made earlier in the run serves only the names not there as written: a file created
// or renamed in another case since is the one read and identified.
TEST_F(OnDisk, TheNameAsWrittenComesBeforeAListing) {
    write("Two.htm", "old");
    write("Three.htm", "three");
    const auto seen = on_a_thread_of_the_run([&] {
        std::vector<std::string> out;
        const auto read = [&](std::string_view name) {
            const auto bytes = read_file(at(name));
            out.emplace_back(bytes ? std::string(bytes->begin(), bytes->end()) : "unread");
            const auto text = read_file_text(at(name));
            out.emplace_back(text ? *text : "unread");
        };
        read("TWO.HTM");  // lists the folder
        write("two.htm", "new");
        read("two.htm");
        out.emplace_back(found_file_id(at("two.htm")) == file_id(at("two.htm")) ? "new id" : "old id");
        out.emplace_back(resolve_on_disk(at("two.htm")).value_or("none"));
        read("TWO.HTM");  // the first in byte order
        // Renamed in another case after the listing: found as written, and in a third spelling
        // through a listing made anew.
        fs::rename(m_root / "Three.htm", m_root / "three.htm");
        read("three.htm");
        fs::rename(m_root / "three.htm", m_root / "THREE.htm");
        read("three.HTM");
        out.emplace_back(found_file_id(at("Three.htm")) == file_id(at("THREE.htm")) ? "same" : "other");
        return out;
    });
    const std::vector<std::string> expected = {"old",         "old",   "new", "new",   "new id",
                                               at("two.htm"), "old",   "old", "three", "three",
                                               "three",       "three", "same"};
    EXPECT_EQ(seen, expected);
}

// The names a user reads: what is there as the disk spells it, a relative path kept relative.
TEST_F(OnDisk, DiskSpellingNamesWhatIsThere) {
    write("Caps/Page.HTM", "p");
    EXPECT_EQ(disk_spelling(at("caps/page.htm")), at("Caps/Page.HTM"));
    EXPECT_EQ(disk_spelling(at("CAPS\\PAGE.htm")), at("Caps/Page.HTM"));
    EXPECT_EQ(disk_spelling(at("Caps/Page.HTM")), at("Caps/Page.HTM"));
    // The names found, the rest as given.
    EXPECT_EQ(disk_spelling(at("caps/gone.htm")), at("Caps/gone.htm"));
    EXPECT_EQ(found_file_id(at("caps/page.htm")), file_id(at("Caps/Page.HTM")));
    EXPECT_FALSE(found_file_id(at("caps/gone.htm")));

    const fs::path before = fs::current_path();
    fs::current_path(m_root);
    EXPECT_EQ(disk_spelling("caps/page.htm"), "Caps/Page.HTM");
    EXPECT_EQ(disk_spelling("caps/../CAPS/./page.htm"), "Caps/Page.HTM");
    EXPECT_EQ(disk_spelling("gone/page.htm"), "gone/page.htm");
    fs::current_path(m_root / "Caps");
    EXPECT_EQ(disk_spelling("../caps/page.htm"), "../Caps/Page.HTM");
    EXPECT_EQ(disk_spelling("page.htm"), "Page.HTM");
    fs::current_path(before);
}

TEST_F(OnDisk, OnlyRegularFilesAreRead) {
    fs::create_directories(m_root / "folder");
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // Neither blocks: a FIFO without a writer would hang a plain open for reading.
    for (const std::string& p : {at("folder"), at("pipe"), std::string("/dev/zero")}) {
        SCOPED_TRACE(p);
        const auto r = read_file(p);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, FileError::Kind::NotRegular);
        const auto text = read_file_text(p);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().kind, FileError::Kind::NotRegular);
    }
    // The kernel's files stat as regular ones, of size 0 or 4096, and show the running system:
    // refused however a path reaches them.
    fs::create_symlink("/proc/self/environ", m_root / "environ.txt");
    for (const std::string& p :
         {std::string("/proc/self/environ"), at("environ.txt"), at("ENVIRON.TXT"),
          std::string("/proc/self/status"), std::string("/sys/kernel/mm/transparent_hugepage/enabled")}) {
        SCOPED_TRACE(p);
        if (!exists(p)) continue;
        const auto r = read_file(p);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, FileError::Kind::NotRegular);
        EXPECT_EQ(r.error().text(), "not a regular file: cannot be opened");
        EXPECT_EQ(read_file_text(p).error().kind, FileError::Kind::NotRegular);
        EXPECT_EQ(read_regular_file_head(p, 0).error().kind, FileError::Kind::NotRegular);
    }
    const auto missing = read_file(at("nothing.htm"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().not_found());
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
    EXPECT_TRUE(read_file_text(at("nothing.htm")).error().not_found());
}

TEST_F(OnDisk, BothReadersGiveTheWholeFile) {
    // Sizes around the first read's room and past it, and around the small read a vector takes on
    // the stack; the text reader fills its string without zeroing it first, so every byte it gives
    // must come from the file.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{65535},
                              size_t{65536}, size_t{65537}, size_t{300001}}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7919) >> 3);
        write("f.bin", content);
        const auto bytes = read_file(at("F.BIN"));
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
        const auto text = read_file_text(at("F.BIN"));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, content);
        const auto head = read_file_text(at("f.bin"), 1000);
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(*head, content.substr(0, 1000));
        for (const size_t limit : {size_t{1000}, size_t{5000}}) {
            const auto first = read_file_head(at("f.bin"), limit);
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(std::string(first->begin(), first->end()), content.substr(0, limit));
        }
    }
}

// A file read whole is the run's input, which no output of the run may replace, even when its
// reader takes no more than a limit; a read of its first bytes only judges it. Each reader says
// which it is by its name, never by its limit.
TEST_F(OnDisk, OnlyAFileReadWholeIsNotedAsTheRunsInput) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> read;
        bool noted;
    };
    const Case cases[] = {
        {"read_file", [](const std::string& p) { return read_file(p).has_value(); }, true},
        {"read_file with a limit", [](const std::string& p) { return read_file(p, 4).has_value(); }, true},
        {"read_file_text", [](const std::string& p) { return read_file_text(p).has_value(); }, true},
        {"read_regular_file", [](const std::string& p) { return read_regular_file(p).has_value(); }, true},
        {"read_regular_file_text", [](const std::string& p) { return read_regular_file_text(p).has_value(); },
         true},
        {"read_file_head", [](const std::string& p) { return read_file_head(p, SIZE_MAX).has_value(); },
         false},
        {"read_regular_file_head",
         [](const std::string& p) { return read_regular_file_head(p, 4).has_value(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::run_files::Scope run;
        const std::string path = at(std::string(c.name) + ".htm");
        write(std::string(c.name) + ".htm", "<p>page");
        ASSERT_TRUE(c.read(path));
        EXPECT_EQ(base::run_files::read_through(path), c.noted ? std::optional(path) : std::nullopt);
    }
    // The notes are the run's: a thread it started notes into them, a run inside it has its own.
    const base::run_files::Scope run;
    const std::string path = at("threaded.htm");
    write("threaded.htm", "<p>page");
    auto thread = base::Thread::spawn([&] { EXPECT_TRUE(read_file(path).has_value()); });
    ASSERT_TRUE(thread.has_value());
    EXPECT_TRUE(thread->join().has_value());
    EXPECT_EQ(base::run_files::read_through(path), path);
    {
        const base::RunState inner;
        const base::run_files::Scope scope;
        EXPECT_EQ(base::run_files::read_through(path), std::nullopt);
    }
    EXPECT_EQ(base::run_files::read_through(path), path);
}

TEST_F(OnDisk, APathHoldingANulNamesNothing) {
    // The system would stop at the NUL and open notes.txt, which the path does not name.
    write("notes.txt", "secret");
    fs::create_directories(m_root / "sub");
    for (const std::string& p :
         {at("notes.txt") + std::string(1, '\0') + ".htm", at("sub") + std::string(1, '\0'),
          at("NOTES.TXT") + std::string(1, '\0') + ".htm"}) {
        SCOPED_TRACE(p.size());
        const auto r = read_file(p);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().not_found());
        EXPECT_TRUE(read_file_text(p).error().not_found());
        EXPECT_FALSE(exists(p));
        EXPECT_FALSE(is_folder(p));
        EXPECT_FALSE(file_id(p));
        EXPECT_EQ(resolve_on_disk(p), std::nullopt);
        EXPECT_FALSE(create_folders(p + "/x").has_value());
    }
    EXPECT_TRUE(file_id(at("notes.txt")));
    EXPECT_EQ(file_id(at("notes.txt")), file_id(at("sub/../notes.txt")));
}

TEST_F(OnDisk, CreateFoldersMakesEveryMissingLevel) {
    ASSERT_TRUE(create_folders(at("x\\y/z")).has_value());
    EXPECT_TRUE(is_folder(at("x/y/z")));
    ASSERT_TRUE(create_folders(at("x/y")).has_value());
    write("file", "f");
    EXPECT_FALSE(create_folders(at("file/sub")).has_value());
}

TEST(Paths, OnlyLocalFileHostsAreOpened) {
    EXPECT_TRUE(is_local_file_host(""));
    EXPECT_TRUE(is_local_file_host("localhost"));
    EXPECT_TRUE(is_local_file_host("LocalHost"));
    EXPECT_FALSE(is_local_file_host("example.com"));
    EXPECT_FALSE(is_local_file_host("localhost."));
    EXPECT_FALSE(is_local_file_host("127.0.0.1"));
}

}  // namespace
}  // namespace folvane::base::paths
