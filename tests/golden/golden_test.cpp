// End-to-end cases: each folder of tests/golden/cases holds `args` (one argument a line) and the
// expected standard output and standard error of the program run on a fresh copy of
// tests/golden/site, with SOURCE_DATE_EPOCH set. The copy's absolute path is shown as <site> in
// the expected texts. What each document written says (`info` and a dump read back by our reader)
// is compared too, in expected.documents. FOLVANE_GOLDEN_REBASELINE=1 writes the expected files instead of
// comparing them (scripts/golden-rebaseline); nothing is ever re-baselined silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document_dump.hpp"
#include "report/info.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(FOLVANE_SOURCE_DIR) / "tests" / "golden";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spill(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string shell_quoted(const std::string& word) {
    return "'" + replace_all(word, "'", "'\\''") + "'";
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::pair<std::string, std::string>>
        written;       // files of the site that the run made or changed
    std::string site;  // the copy's folder, which the addresses a document holds may name
};

// The folder the copies are made in: /tmp, whatever TMPDIR says. Documents and lists hold the copy's
// absolute path, compressed and cut to their fields, so that another folder (a longer TMPDIR) would
// change their byte counts and the bytes read back.
const fs::path kCopies = "/tmp";

// Held while a run of the cases uses their fixed folder, so that two test programs on one machine
// take turns, whatever TMPDIR each was given.
class CopyLock {
  public:
    CopyLock() : m_fd(::open((kCopies / "folvane-golden.lock").c_str(), O_CREAT | O_RDWR, 0600)) {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~CopyLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CopyLock(const CopyLock&) = delete;
    CopyLock& operator=(const CopyLock&) = delete;

  private:
    int m_fd;
};

// Runs the program on a fresh copy of the site, from the copy's folder. The folder's path is fixed
// (kCopies): a part of it that changed between runs (a process id, TMPDIR) would change the bytes of
// what the run writes.
Outcome run_case(const fs::path& case_dir, const std::string& copy_name) {
    const fs::path work = kCopies / (copy_name + "-0123456789");
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(kGolden / "site", work / "site", fs::copy_options::recursive);
    const fs::path site = work / "site";

    std::string command = "cd " + shell_quoted(site.string()) +
                          " && SOURCE_DATE_EPOCH=1700000000 FOLVANE_TIMINGS= " +
                          shell_quoted(FOLVANE_BINARY_DIR "/src/folvane-builder");
    std::istringstream args(slurp(case_dir / "args"));
    for (std::string arg; std::getline(args, arg);) {
        if (!arg.empty()) command += " " + shell_quoted(arg);
    }
    command += " >" + shell_quoted((work / "out").string()) + " 2>" + shell_quoted((work / "err").string()) +
               " </dev/null";
    const int raw = std::system(command.c_str());

    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.site = site.string();
    o.out = replace_all(slurp(work / "out"), site.string(), "<site>");
    o.err = replace_all(slurp(work / "err"), site.string(), "<site>");
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), site);
        const fs::path original = kGolden / "site" / rel;
        const std::string bytes = slurp(entry.path());
        // Lists name their pages by absolute paths: the copy's path is shown as <site>, so that
        // the two runs of a case compare.
        if (!fs::exists(original) || slurp(original) != bytes)
            o.written.emplace_back(rel.generic_string(), replace_all(bytes, site.string(), "<site>"));
    }
    std::sort(o.written.begin(), o.written.end());
    fs::remove_all(work);
    return o;
}

std::vector<fs::path> cases() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(kGolden / "cases")) {
        if (entry.is_directory()) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string written_list(const Outcome& o) {
    std::string list;
    for (const auto& [name, bytes] : o.written) list += name + " " + std::to_string(bytes.size()) + "\n";
    return list;
}

// For every document the run wrote: what `info` says of it, then what our reader reads back.
std::string documents(const Outcome& o) {
    std::string out;
    for (const auto& [name, bytes] : o.written) {
        if (!name.ends_with(".pdb")) continue;
        out += "== " + name + "\n";
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const auto info = folvane::report::info(name, folvane::base::ByteView(data, bytes.size()));
        out += info ? *info : "info failed: " + info.error() + "\n";
        out += "-- read back\n" + folvane::golden::document_dump(bytes);
    }
    // A document's text is compressed: the copy's folder in the addresses it holds is shown as
    // <site> once read back.
    return replace_all(out, o.site, "<site>");
}

TEST(Golden, Cases) {
    const char* rebaseline = std::getenv("FOLVANE_GOLDEN_REBASELINE");
    const bool write = rebaseline != nullptr && std::string(rebaseline) == "1";
    const auto all = cases();
    ASSERT_FALSE(all.empty());
    const CopyLock lock;
    for (const fs::path& dir : all) {
        SCOPED_TRACE(dir.filename().string());
        const Outcome first = run_case(dir, "folvane-golden-a");
        const std::string status = std::to_string(first.status) + "\n";
        if (write) {
            spill(dir / "expected.stdout", first.out);
            spill(dir / "expected.stderr", first.err);
            spill(dir / "expected.status", status);
            spill(dir / "expected.written", written_list(first));
            spill(dir / "expected.documents", documents(first));
            continue;
        }
        EXPECT_EQ(first.out, slurp(dir / "expected.stdout"));
        EXPECT_EQ(first.err, slurp(dir / "expected.stderr"));
        EXPECT_EQ(status, slurp(dir / "expected.status"));
        EXPECT_EQ(written_list(first), slurp(dir / "expected.written"));
        EXPECT_EQ(documents(first), slurp(dir / "expected.documents"));
        // The same input and SOURCE_DATE_EPOCH give the same bytes.
        // The copy is made again in the same folder: a document holds the addresses of its links.
        const Outcome second = run_case(dir, "folvane-golden-a");
        EXPECT_EQ(first.written, second.written);
    }
}

// Every JSON line a case writes is read by a JSON parser we did not write.
TEST(Golden, JsonLinesReadByJq) {
    if (std::system("command -v jq >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jq is not installed (scripts/install-deps installs it)";
    for (const fs::path& dir : cases()) {
        const std::string out = slurp(dir / "expected.stdout");
        if (!out.starts_with('{')) continue;
        SCOPED_TRACE(dir.filename().string());
        const fs::path lines =
            fs::temp_directory_path() / ("folvane-golden-" + dir.filename().string() + ".jsonl");
        spill(lines, out);
        const std::string command = "jq -e -c 'objects' " + shell_quoted(lines.string()) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << out;
        fs::remove(lines);
    }
}

}  // namespace
