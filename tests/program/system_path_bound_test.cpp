// A path longer than the system opens (4,095 bytes) is one cause, told in one set of words on every
// command that meets it: the page named on the command line, the start page of init, a folder that
// dir or init walks into and a file dir lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program_outcome.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace system_path_bound {

using test::Folder;
using test::Outcome;
using test::run_main;

constexpr std::string_view kWords = "its path is longer than the 4095 bytes the system opens";
constexpr std::string_view kFix = "fix: move it where its path is shorter, at most 4095 bytes";
constexpr size_t kSystemBound = 4096;  // PATH_MAX: the shortest path the system refuses
constexpr size_t kFolderNameBytes = 200;
constexpr std::string_view kPage = "<title>Deep</title><p>deep words\n";

// Folders under `root`, one inside the other, until the path of the last is `length` bytes (a
// file named `file` is written there when given): each made from its parent's descriptor, as no call
// takes such a path whole; removed with the object the same way, deepest first, before the test's
// folder goes.
class DeepPath {
  public:
    DeepPath(const std::string& root, size_t length, std::string_view file = {})
        : m_root(root), m_path(root) {
        int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const size_t folders_end = file.empty() ? length : length - file.size() - 1;
        while (at >= 0 && m_path.size() < folders_end) {
            // Each folder takes its name and a separator; none leaves less than two bytes to make.
            size_t bytes = std::min(folders_end - m_path.size() - 1, kFolderNameBytes);
            if (const size_t rest = folders_end - m_path.size() - 1 - bytes; rest > 0 && rest < 2) bytes -= 2;
            m_names.emplace_back(bytes, 'd');
            ::mkdirat(at, m_names.back().c_str(), 0755);
            const int inner = ::openat(at, m_names.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(at);
            at = inner;
            m_path += "/" + m_names.back();
        }
        if (at >= 0 && !file.empty()) {
            m_names.emplace_back(file);
            const int out =
                ::openat(at, m_names.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                EXPECT_EQ(::write(out, kPage.data(), kPage.size()), static_cast<ssize_t>(kPage.size()));
                ::close(out);
            }
            m_path += "/" + m_names.back();
        }
        if (at >= 0) ::close(at);
    }
    ~DeepPath() {
        std::vector<int> folders = {::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (size_t k = 0; k + 1 < m_names.size(); ++k)
            folders.push_back(
                ::openat(folders.back(), m_names[k].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (size_t k = m_names.size(); k-- > 0;) {
            if (::unlinkat(folders[k], m_names[k].c_str(), 0) != 0)
                ::unlinkat(folders[k], m_names[k].c_str(), AT_REMOVEDIR);
        }
        for (const int fd : folders)
            if (fd >= 0) ::close(fd);
    }
    DeepPath(const DeepPath&) = delete;
    DeepPath& operator=(const DeepPath&) = delete;

    const std::string& path() const { return m_path; }

  private:
    std::string m_root;
    std::string m_path;
    std::vector<std::string> m_names;
};

TEST(SystemPathBound, APathPastWhatTheSystemOpensIsOneCauseInOneWording) {
    Folder site("system-path-bound");
    const std::string start = site.write("site/index.htm", "<title>Start</title><p>start words\n");
    // A page whose path is just past the bound, and a folder beside it just past it too.
    const DeepPath deep_page(site.path("site"), kSystemBound, "p.htm");
    const std::string& page = deep_page.path();
    ASSERT_EQ(page.size(), kSystemBound);
    const std::string lister = site.write("lister/index.htm", "<title>Lister</title><p>lister words\n");
    const DeepPath deep_folder(site.path("lister"), kSystemBound);
    const std::string& folder = deep_folder.path();
    ASSERT_EQ(folder.size(), kSystemBound);

    struct Road {
        std::string_view name;
        std::vector<std::string> args;
        std::string_view code;
    };
    const std::vector<Road> roads = {
        {"conversion", {page, "-o", site.path("page.pdb")}, "E0007"},
        {"check", {"check", page}, "E0007"},
        {"init's start page", {"init", page, "-o", site.path("page.ixl")}, "E0007"},
        {"init's walk", {"init", lister, "-o", site.path("lister.ixl"), "--name", "lister"}, "E0040"},
        {"dir's walk", {"dir", site.path("lister"), "-o", site.path("lister.pdb")}, "E0040"},
        {"dir of such a folder", {"dir", folder, "-o", site.path("folder.pdb")}, "E0040"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const Outcome o = run_main(road.args);
        EXPECT_NE(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("error[" + std::string(road.code) + "]: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(kWords), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(kFix), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("not found"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("File name too long"), std::string::npos) << o.err;
    }

    // A link to the page, from a page beside the folder dir reads, is broken for that cause, in the
    // same words.
    const std::string linking = site.write(
        "linking.htm", "<title>L</title><p><a href=\"" + page.substr(site.path("").size()) + "\">deep</a>\n");
    const Outcome followed =
        run_main({linking, "--follow", "--engine", "legacy", "-o", site.path("linking.pdb")});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(followed.err.find("warning[L0001]: broken link"), std::string::npos) << followed.err;
    EXPECT_NE(followed.err.find("reason: " + std::string(kWords) + "\n"), std::string::npos) << followed.err;

    // init's walk leaves out the page it could not read, where it meets it, and says why in the same
    // words: no contents page links it, and the command init prints converts the rest.
    const Outcome init = run_main({"init", start, "-o", site.path("site.ixl"), "--name", "site"});
    EXPECT_EQ(init.status, 0) << init.err;
    // Its file line shows the path cut in its middle, as every long text.
    const size_t left_out =
        init.err.find("warning[E0021]: page left out of the list: " + std::string(kWords) +
                      "\n  file: " + site.path("site/"));
    ASSERT_NE(left_out, std::string::npos) << init.err;
    const size_t file_line = init.err.find('\n', left_out) + 1;
    EXPECT_EQ(init.err.find("/p.htm\n  " + std::string(kFix) + "\n", file_line),
              init.err.find('\n', file_line) - std::string_view("/p.htm").size())
        << init.err;
    EXPECT_EQ(init.err.find("L0001"), std::string::npos) << init.err;
    EXPECT_EQ(test::slurp(site.path("site/sommaire.htm")).find("p.htm"), std::string::npos);

    // dir leaves out the one file it cannot read, and says why in the same words.
    const Outcome dir = run_main({"dir", site.path("site"), "-o", site.path("site.pdb")});
    EXPECT_EQ(dir.status, 0) << dir.err;
    EXPECT_NE(dir.err.find("p.htm: skipped, cannot read it (" + std::string(kWords) + ")"), std::string::npos)
        << dir.err;
    EXPECT_NE(test::document_text(site.path("site.pdb")).find("start words"), std::string::npos);
}

}  // namespace system_path_bound
}  // namespace folvane::program
