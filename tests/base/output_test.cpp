#include "base/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/folders.hpp"
#include "base/paths.hpp"
#include "base/thread.hpp"
#include "scratch.hpp"

namespace folvane::base::output {
namespace {

namespace fs = std::filesystem;

class Output : public scratch::Folder {
  protected:
    Output() : Folder("folvane-output-") {}
    std::string content(std::string_view rel) const {
        std::ifstream in(m_root / rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The folder holding the user's old.pdb and taken.pdb alone.
    void users_files_alone() const {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        std::ofstream(m_root / "old.pdb") << "the user's";
        std::ofstream(m_root / "taken.pdb") << "the user's too";
    }
    // Another program removes a file and writes one anew at its name (the system reuses the inode
    // number), or renames a file of its own over it.
    void written_anew_by_another(const char* name) const {
        fs::remove(m_root / name);
        std::ofstream(m_root / name) << "another program's";
    }
    void renamed_over_by_another(const char* name) const {
        std::ofstream(m_root / "theirs") << "another program's";
        fs::rename(m_root / "theirs", m_root / name);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_root)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

const Bytes kData{'P', 'D', 'B', 0, 1, 2};

// A write of no run: its journal is its own, which no one reads.
std::expected<void, WriteError> write_alone(std::string_view target, ByteView bytes, bool replace) {
    Journal none;
    return write_output_file(none, target, bytes, replace);
}
std::expected<void, WriteError> write_alone(std::string_view target, std::span<const ByteView> pieces,
                                            bool replace) {
    Journal none;
    return write_output_file(none, target, pieces, replace);
}

TEST_F(Output, WritesWholeAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(write_alone(at("Guide.pdb"), kData, false).has_value());
    EXPECT_EQ(content("Guide.pdb"), std::string("PDB\0\1\2", 6));
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});
}

// More pieces than one gathered write takes (IOV_MAX is 1024 on Linux), of every size, empty ones
// among them: the file holds them in order, new and replacing.
TEST_F(Output, WritesPiecesInOrder) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 100003) + (i % 3 ? "," : "\n");
    std::vector<ByteView> pieces;
    const ByteView all = bytes_of(text);
    for (size_t at = 0, i = 0; at < all.size(); ++i) {
        const size_t length = std::min(all.size() - at, i % 5);
        pieces.push_back(all.subspan(at, length));
        at += length;
    }
    ASSERT_GT(pieces.size(), 2000u);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        ASSERT_TRUE(write_alone(at("Guide.pdb"), pieces, replace).has_value());
        EXPECT_EQ(content("Guide.pdb"), text);
        EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});
    }
}

TEST_F(Output, NeverReplacesWithoutTheFlag) {
    std::ofstream(m_root / "Guide.pdb") << "old";
    const auto r = write_alone(at("Guide.pdb"), kData, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, WriteError::Kind::TargetExists);
    EXPECT_EQ(content("Guide.pdb"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});

    ASSERT_TRUE(write_alone(at("Guide.pdb"), kData, true).has_value());
    EXPECT_EQ(content("Guide.pdb").size(), kData.size());
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});
}

// A name that holds a '\\' of its own is reached in the verbatim form: the file is written under
// that name, new and replacing, and a folder of such a name is refused like any other.
TEST_F(Output, AVerbatimTargetIsWrittenUnderItsOwnName) {
    const std::string name = "\x95\\a.pdb";
    const std::string target = std::string(paths::kVerbatim) + at(name);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        ASSERT_TRUE(write_alone(target, kData, replace).has_value());
        EXPECT_EQ(content(name), std::string("PDB\0\1\2", 6));
        EXPECT_EQ(names(), std::vector<std::string>{name});
    }
    fs::create_directories(m_root / "\x95\\b.pdb");
    const auto over_folder = write_alone(std::string(paths::kVerbatim) + at("\x95\\b.pdb"), kData, true);
    ASSERT_FALSE(over_folder.has_value());
    EXPECT_EQ(over_folder.error().kind, WriteError::Kind::NotAFile);
}

// A run's journal notes each file written whole by the run, on its own threads too, replaced or
// not, and no failed write; a run inside another, or on another thread at once (program::main run
// twice at once), keeps its own, and a file written by another run is not the outer one's.
TEST_F(Output, EachRunsJournalNotesWhatItWrote) {
    const auto paths = [](const Journal& journal) {
        std::vector<std::string> out;
        for (const WrittenFile& file : journal.files())
            out.push_back(file.path + (file.state == WrittenFile::State::replaced ? " replaced" : ""));
        return out;
    };
    ASSERT_TRUE(write_alone(at("before.pdb"), kData, false).has_value());
    Journal outer;
    ASSERT_TRUE(write_output_file(outer, at("a.pdb"), kData, false).has_value());
    {
        Journal inner;
        ASSERT_TRUE(write_output_file(inner, at("a.pdb"), kData, true).has_value());
        ASSERT_FALSE(write_output_file(inner, at("a.pdb"), kData, false).has_value());
        EXPECT_EQ(paths(inner), std::vector<std::string>{at("a.pdb") + " replaced"});
    }
    const auto on_a_thread = [](std::move_only_function<void()> body) {
        auto thread = Thread::spawn(std::move(body));
        ASSERT_TRUE(thread.has_value());
        EXPECT_TRUE(thread->join().has_value());
    };
    on_a_thread([&] { ASSERT_TRUE(write_output_file(outer, at("b.pdb"), kData, false).has_value()); });
    std::vector<std::string> apart;
    on_a_thread([&] {
        Journal own;
        ASSERT_TRUE(write_output_file(own, at("c.pdb"), kData, false).has_value());
        apart = paths(own);
    });
    EXPECT_EQ(apart, std::vector<std::string>{at("c.pdb")});
    EXPECT_EQ(paths(outer), (std::vector<std::string>{at("a.pdb"), at("b.pdb")}));
}

// What each file the way out names is at its name, as a test reads it.
std::string named_as(const WrittenFile& file) {
    switch (file.state) {
        case WrittenFile::State::written:
            return "";
        case WrittenFile::State::replaced:
            return " replaced";
        case WrittenFile::State::put_back:
            return " put back";
        case WrittenFile::State::kept_aside:
            return " kept aside";
    }
    return "?";
}

// What a run that fails leaves, by what its journal says to do: a run that takes back loses the
// files it wrote new and the folders it made, and puts back whole the files it replaced, which it
// names; one that keeps loses only folders left empty, the files it replaced stay and are what it
// names. A file another program put at a name the run wrote is neither removed nor replaced, and
// the run names it no more; at the name of a file it replaced, the earlier file is kept aside.
TEST_F(Output, AFailedRunLeavesWhatItsJournalSays) {
    struct Case {
        const char* name;
        OnFailure on_failure;
        Ending ending;
        std::vector<std::string> left;   // below the test's folder
        std::vector<std::string> named;  // the files the way out names
    };
    const Case cases[] = {
        {"taken back",
         OnFailure::take_back,
         Ending::failed,
         {"old.pdb", "reused.pdb", "swapped.pdb", "taken.pdb"},
         {"old.pdb put back", "taken.pdb kept aside"}},
        {"kept",
         OnFailure::keep,
         Ending::failed,
         {"made", "made/deep", "made/deep/new.pdb", "new.pdb", "old.pdb", "reused.pdb", "swapped.pdb",
          "taken.pdb"},
         {"new.pdb", "made/deep/new.pdb", "old.pdb replaced", "swapped.pdb", "taken.pdb replaced",
          "reused.pdb"}},
        {"done",
         OnFailure::take_back,
         Ending::done,
         {"empty", "made", "made/deep", "made/deep/new.pdb", "new.pdb", "old.pdb", "reused.pdb",
          "swapped.pdb", "taken.pdb"},
         {"new.pdb", "made/deep/new.pdb", "old.pdb replaced", "swapped.pdb", "taken.pdb replaced",
          "reused.pdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        users_files_alone();
        std::vector<std::string> named;
        std::string aside;
        {
            Journal journal;
            journal.set_on_failure(c.on_failure);
            std::vector<std::string> created;
            ASSERT_TRUE(folders::create_noting(journal, at("made/deep"), created).has_value());
            ASSERT_TRUE(folders::create_noting(journal, at("empty"), created).has_value());
            ASSERT_TRUE(write_output_file(journal, at("new.pdb"), kData, false).has_value());
            ASSERT_TRUE(write_output_file(journal, at("made/deep/new.pdb"), kData, false).has_value());
            ASSERT_TRUE(write_output_file(journal, at("old.pdb"), kData, true).has_value());
            ASSERT_TRUE(write_output_file(journal, at("old.pdb"), kData, true).has_value());
            ASSERT_TRUE(write_output_file(journal, at("swapped.pdb"), kData, false).has_value());
            ASSERT_TRUE(write_output_file(journal, at("taken.pdb"), kData, true).has_value());
            ASSERT_TRUE(write_output_file(journal, at("reused.pdb"), kData, false).has_value());
            written_anew_by_another("reused.pdb");
            // Another program's files take the names: the run's own rewrite is refused.
            for (const char* name : {"swapped.pdb", "taken.pdb"}) renamed_over_by_another(name);
            const auto rewrite = write_output_file(journal, at("swapped.pdb"), kData, true);
            ASSERT_FALSE(rewrite.has_value());
            EXPECT_EQ(rewrite.error().kind, WriteError::Kind::NotTheRunsOwn);
            for (const WrittenFile& file : journal.leave(c.ending)) {
                named.push_back(fs::relative(file.path, m_root).string() + named_as(file));
                if (file.state == WrittenFile::State::kept_aside) aside = file.aside;
            }
        }
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(m_root))
            if (e.path().string() != aside) left.push_back(fs::relative(e.path(), m_root).string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(content("swapped.pdb"), "another program's");
        EXPECT_EQ(content("taken.pdb"), "another program's");
        EXPECT_EQ(content("reused.pdb"), "another program's");
        EXPECT_EQ(content("old.pdb"), c.name == std::string_view("taken back")
                                          ? "the user's"
                                          : std::string(kData.begin(), kData.end()));
        if (c.name == std::string_view("taken back")) {
            EXPECT_EQ(fs::path(aside).parent_path(), m_root);
            EXPECT_EQ(content(fs::path(aside).filename().string()), "the user's too");
        }
    }
}

// A file the run wrote and makes no more is taken back while the run goes on, as a failed run would
// take it back: a file written new goes, a file written in the place of the user's puts theirs back,
// and neither is named any more; another program's file at the name stays, and so does the run's
// name for it where the earlier file is kept aside. A run that keeps what it made takes nothing back.
TEST_F(Output, AFileTakenBackDuringTheRunIsTakenBackAsAFailedRunWould) {
    struct Case {
        const char* name;
        OnFailure on_failure;
        std::vector<std::string> left;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"taken back",
         OnFailure::take_back,
         {"kept.pdb", "old.pdb", "reused.pdb", "taken.pdb"},
         {"taken.pdb", "kept.pdb"}},
        {"kept",
         OnFailure::keep,
         {"kept.pdb", "new.pdb", "old.pdb", "reused.pdb", "taken.pdb"},
         {"new.pdb", "old.pdb", "reused.pdb", "taken.pdb", "kept.pdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        users_files_alone();
        Journal journal;
        journal.set_on_failure(c.on_failure);
        ASSERT_TRUE(write_output_file(journal, at("new.pdb"), kData, false).has_value());
        ASSERT_TRUE(write_output_file(journal, at("old.pdb"), kData, true).has_value());
        ASSERT_TRUE(write_output_file(journal, at("reused.pdb"), kData, false).has_value());
        ASSERT_TRUE(write_output_file(journal, at("taken.pdb"), kData, true).has_value());
        ASSERT_TRUE(write_output_file(journal, at("kept.pdb"), kData, false).has_value());
        written_anew_by_another("reused.pdb");
        renamed_over_by_another("taken.pdb");
        for (const char* name : {"new.pdb", "old.pdb", "reused.pdb", "taken.pdb", "never.pdb"})
            journal.take_back(at(name));
        std::vector<std::string> named;
        for (const WrittenFile& file : journal.files())
            named.push_back(fs::relative(file.path, m_root).string());
        EXPECT_EQ(named, c.named);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(m_root))
            if (!e.path().filename().string().starts_with(".")) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(content("old.pdb"), c.on_failure == OnFailure::take_back
                                          ? "the user's"
                                          : std::string(kData.begin(), kData.end()));
        EXPECT_EQ(content("reused.pdb"), "another program's");
        EXPECT_EQ(content("taken.pdb"), "another program's");
        // What is left of the run is still taken back when it fails.
        journal.leave(Ending::failed);
        EXPECT_EQ(fs::exists(m_root / "kept.pdb"), c.on_failure == OnFailure::keep);
    }
}

// The handler owns each name it has taken: the thread that guarded it, releasing its guard while the
// handler works, frees nothing another guard could fill, and the handler's words still say what it
// did with that name. The handler is held in its first write, on a full pipe, while the owner
// releases its guard and guards another name, then sends standard error to a file.
TEST_F(Output, AGuardReleasedWhileTheHandlerWorksLeavesItsNameToTheHandler) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string page = at("page.htm");
    const std::string aside = at(".page.htm.1.1.tmp");
    const std::string said = at("said.txt");
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);
            std::ofstream(aside) << "the user's";
            auto guard = std::make_unique<signal_guard::Guard>(page, signal_guard::Guarded::put_back,
                                                               signal_guard::Stamp{}, aside);
            signal_guard::Notice notice;
            notice.head = "stopped\n";
            notice.files.push_back({page, {"untouched\n", "put back\n", "kept aside\n"}});
            signal_guard::say_when_stopped(std::move(notice));
            // Standard error, a pipe filled to the brim: the handler's first write waits.
            int ends[2];
            if (::pipe(ends) != 0) std::exit(2);
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
            const std::string block(4096, 'x');
            while (::write(ends[1], block.data(), block.size()) > 0) {
            }
            ::fcntl(ends[1], F_SETFL, 0);
            if (::dup2(ends[1], STDERR_FILENO) < 0) std::exit(2);
            std::thread([&] {
                // The handler has taken the name once it has put the file back.
                while (fs::exists(aside)) std::this_thread::yield();
                guard.reset();
                const signal_guard::Guard other(at("other.tmp"), signal_guard::Guarded::temporary);
                const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (file < 0 || ::dup2(file, STDERR_FILENO) < 0) std::exit(2);
                std::string drained(block.size(), '\0');
                for (;;) (void)!::read(ends[0], drained.data(), drained.size());
            }).detach();
            std::raise(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(content("page.htm"), "the user's");
    // The head may have gone to the pipe or to the file; the file's words follow it there.
    const std::string words = content("said.txt");
    EXPECT_TRUE(words.ends_with("put back\n")) << words;
    EXPECT_EQ(words.find("untouched"), std::string::npos) << words;
}

// A signal that stops a run which takes back what it made removes its new files and the folders it
// made, each while its name leads to what the run made, and puts back whole what it replaced,
// before the process ends by it; another program's file at one of its names stays. A run that keeps
// what it made loses nothing to the signal.
TEST_F(Output, ASignalTakesBackWhatARunMadeNew) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const OnFailure on_failure : {OnFailure::take_back, OnFailure::keep}) {
        SCOPED_TRACE(on_failure == OnFailure::take_back ? "take back" : "keep");
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        std::ofstream(m_root / "old.pdb") << "the user's";
        EXPECT_EXIT(
            {
                std::signal(SIGTERM, SIG_DFL);
                Journal journal;
                // Noted before the journal is told, and after.
                std::vector<std::string> created;
                (void)folders::create_noting(journal, at("made/deep"), created);
                (void)write_output_file(journal, at("made/deep/new.pdb"), kData, false);
                journal.set_on_failure(on_failure);
                (void)write_output_file(journal, at("new.pdb"), kData, false);
                (void)write_output_file(journal, at("new.pdb"), kData, true);
                (void)write_output_file(journal, at("old.pdb"), kData, true);
                (void)write_output_file(journal, at("old.pdb"), kData, true);
                (void)write_output_file(journal, at("swapped.pdb"), kData, false);
                std::ofstream(m_root / "theirs") << "another program's";
                fs::rename(m_root / "theirs", m_root / "swapped.pdb");
                // Removed, and written anew by another program: the system reuses the inode number.
                (void)write_output_file(journal, at("reused.pdb"), kData, false);
                fs::remove(m_root / "reused.pdb");
                std::ofstream(m_root / "reused.pdb") << "another program's";
                std::raise(SIGTERM);
            },
            ::testing::KilledBySignal(SIGTERM), "");
        std::vector<std::string> expected = {"old.pdb", "reused.pdb", "swapped.pdb"};
        if (on_failure == OnFailure::keep)
            expected = {"made",    "made/deep",  "made/deep/new.pdb", "new.pdb",
                        "old.pdb", "reused.pdb", "swapped.pdb"};
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(m_root))
            left.push_back(fs::relative(e.path(), m_root).string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, expected);
        EXPECT_EQ(content("old.pdb"),
                  on_failure == OnFailure::keep ? std::string(kData.begin(), kData.end()) : "the user's");
        EXPECT_EQ(content("swapped.pdb"), "another program's");
        EXPECT_EQ(content("reused.pdb"), "another program's");
    }
}

TEST_F(Output, TemporaryNamesSitBesideTheTarget) {
    EXPECT_EQ(temporary_path("out\\Guide.pdb", 4242, 0), "out\\.Guide.pdb.4242.0.tmp");
    EXPECT_EQ(temporary_path("Guide.pdb", 7, 12), ".Guide.pdb.7.12.tmp");
}

TEST_F(Output, GivesUpAfterSixteenTakenTemporaryNames) {
    // Only the replace of an existing file needs a name for its temporary file.
    std::ofstream(m_root / "Guide.pdb") << "old";
    const uint32_t next = next_temporary_counter();
    const long pid = static_cast<long>(::getpid());
    for (uint32_t k = 0; k < 16; ++k) std::ofstream(temporary_path(at("Guide.pdb"), pid, next + k)) << "left";
    const auto r = write_alone(at("Guide.pdb"), kData, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, WriteError::Kind::TemporaryExists);
    EXPECT_EQ(r.error().temporary, temporary_path(at("Guide.pdb"), pid, next + 15));
    EXPECT_EQ(content("Guide.pdb"), "old");
    // The next write takes the next counter value and succeeds.
    EXPECT_TRUE(write_alone(at("Guide.pdb"), kData, true).has_value());
    EXPECT_EQ(content("Guide.pdb").size(), kData.size());
}

TEST_F(Output, FailuresNameTheSystemError) {
    const auto no_name = write_alone(at("sub/.."), kData, false);
    ASSERT_FALSE(no_name.has_value());
    EXPECT_EQ(no_name.error().system_text(), "invalid input parameter");
    const auto no_folder = write_alone(at("missing/Guide.pdb"), kData, false);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().system_text(), "No such file or directory (os error 2)");
    fs::create_directories(m_root / "Guide.pdb");
    const auto over_folder = write_alone(at("Guide.pdb"), kData, true);
    ASSERT_FALSE(over_folder.has_value());
    EXPECT_EQ(over_folder.error().system_text(),
              "it is a folder, not a regular file (only regular files are replaced, even with --force)");
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});
}

// A FIFO, a device node, a socket or a folder under the target's name stays what it is, with or
// without replacing: writing over /dev/full as root once deleted the device. So does a symbolic
// link, judged by what it leads to (`-o /dev/stdout --force` once replaced the machine's link),
// and, leading to a regular file or nowhere, neither replaced nor written through.
TEST_F(Output, NeverWritesOverWhatIsNoRegularFile) {
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_directories(m_root / "folder");
    const bool device = ::mknod(at("full").c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0;
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = at("sock");
    const bool socket_made =
        sock >= 0 && socket_path.size() < sizeof(address.sun_path) &&
        (std::copy(socket_path.begin(), socket_path.end(), address.sun_path),
         ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0);
    struct Case {
        const char* name;
        bool present;
        fs::file_type type;
        const char* said;
    };
    std::ofstream(m_root / "kept.pdb") << "kept";
    for (const char* led : {"fifo", "folder", "full", "sock", "kept.pdb", "nothing"})
        fs::create_symlink(m_root / led, m_root / (std::string("to-") + led));
    const Case cases[] = {
        {"fifo", true, fs::file_type::fifo, "a FIFO"},
        {"folder", true, fs::file_type::directory, "a folder"},
        {"full", device, fs::file_type::character, "a device"},
        {"sock", socket_made, fs::file_type::socket, "a socket"},
        {"to-fifo", true, fs::file_type::symlink, "a FIFO"},
        {"to-folder", true, fs::file_type::symlink, "a folder"},
        {"to-full", device, fs::file_type::symlink, "a device"},
        {"to-sock", socket_made, fs::file_type::symlink, "a socket"},
        {"to-kept.pdb", true, fs::file_type::symlink, "a symbolic link"},
        {"to-nothing", true, fs::file_type::symlink, "a symbolic link"},
    };
    for (const Case& c : cases) {
        if (!c.present) continue;
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (replace ? " replaced" : ""));
            const auto r = write_alone(at(c.name), kData, replace);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, WriteError::Kind::NotAFile);
            EXPECT_TRUE(r.error().system_text().starts_with(std::string("it is ") + c.said))
                << r.error().system_text();
            EXPECT_EQ(fs::symlink_status(m_root / c.name).type(), c.type);
        }
    }
    if (sock >= 0) ::close(sock);
    EXPECT_EQ(content("kept.pdb"), "kept");
    EXPECT_FALSE(fs::exists(m_root / "nothing"));
    const auto names_left = names();
    for (const std::string& n : names_left) EXPECT_FALSE(n.ends_with(".tmp")) << n;
}

TEST_F(Output, AReplacedFileKeepsItsMode) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        std::ofstream(m_root / "Guide.pdb") << "old";
        fs::permissions(m_root / "Guide.pdb", mode);
        ASSERT_TRUE(write_alone(at("Guide.pdb"), kData, true).has_value());
        EXPECT_EQ(fs::status(m_root / "Guide.pdb").permissions(), mode);
        EXPECT_EQ(content("Guide.pdb").size(), kData.size());
        fs::remove(m_root / "Guide.pdb");
    }
}

// A catchable signal that ends the process removes the temporary names it had made.
TEST_F(Output, TemporaryNamesGoWithTheProcessOnASignal) {
    // The child is forked without a new start, so that it writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string temporary = temporary_path(at("Guide.pdb"), 1, static_cast<uint32_t>(signal));
        EXPECT_EXIT(
            {
                std::ofstream(temporary) << "half";
                const RemovedOnSignal guard(temporary);
                std::raise(signal);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(names(), std::vector<std::string>{});
    }
}

// However many names are guarded at once (a write on each of many threads), a signal removes each.
TEST_F(Output, EveryGuardedNameGoesWithTheProcess) {
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr uint32_t kNames = 100;
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);
            std::vector<std::unique_ptr<RemovedOnSignal>> guards;
            for (uint32_t k = 0; k < kNames; ++k) {
                const std::string temporary = temporary_path(at("Guide.pdb"), 1, k);
                std::ofstream(temporary) << "half";
                guards.push_back(std::make_unique<RemovedOnSignal>(temporary));
            }
            std::raise(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace folvane::base::output
