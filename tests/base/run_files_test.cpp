/*
 * Builds small folders of real files and symbolic links and checks which input path, if any, is
 * reported for an output path. A table drives the first test: each row lays out the disk, makes
 * one early query, changes the disk, then puts the same question to the free function and to the
 * object that had already looked. The second test grows the list of inputs between queries. The
 * disk is the state both tests share, so the order of setup, first query, change and second query
 * matters.
 */
#include "base/run_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run_state.hpp"
#include "scratch.hpp"

namespace folvane::base::run_files {
namespace {

namespace fs = std::filesystem;

class RunInputs : public scratch::Folder {
  protected:
    RunInputs() : Folder("folvane-run-inputs-") {}
    // Writes the file's own relative name into it, so files put under different names differ in
    // content.
    void put(const std::string& rel) const {
        // An ofstream does not create missing folders, so "sub/p.htm" needs "sub" first. For a
        // bare "p.htm" the parent is the root itself and nothing is made.
        fs::create_directories((m_root / rel).parent_path());
        std::ofstream(m_root / rel) << "<p>" << rel << "\n";
    }
};

// What another program does to the folder while the run works.
using Change = std::function<void(const fs::path& root)>;

// Which input an output would replace, asked of the run's inputs and of every input in turn, before
// and after the disk changes: the two give the same answer in every case, the page the run reads
// named in another letter case, created, renamed or reached through a link among them.
TEST_F(RunInputs, AnswersAsALookAtEachInput) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it leads to from its folder
        // Order counts: with q.htm, P.HTM, p.htm and the output p.htm, the answer is P.HTM, the
        // earliest match, not the exact spelling that follows it.
        std::vector<std::string> inputs;
        Change change;
        std::string output;
        std::optional<std::string> input;  // the input the output would replace
    };
    const Change none = [](const fs::path&) {};
    // The rows that change the disk separate a name from the file behind it. After p.htm is
    // renamed to out.pdb, the input p.htm no longer leads to that file, so the answer is nothing;
    // after a hard link out.pdb is made, both names lead to one file, so the answer is p.htm. In
    // the row with the loop, l.htm and m.htm lead only to each other, so l.htm matches nothing and
    // the search must go on to p.htm.
    const Case cases[] = {
        {"the page itself", {"p.htm"}, {}, {"q.htm", "p.htm"}, none, "p.htm", "p.htm"},
        {"in another letter case", {"page.htm"}, {}, {"PAGE.HTM"}, none, "page.htm", "PAGE.HTM"},
        {"its folder in another letter case",
         {"sub/p.htm"},
         {},
         {"SUB/p.htm"},
         none,
         "sub/p.htm",
         "SUB/p.htm"},
        {"the first of the inputs that name it",
         {"p.htm", "q.htm"},
         {},
         {"q.htm", "P.HTM", "p.htm"},
         none,
         "p.htm",
         "P.HTM"},
        {"the same name in another folder",
         {"a/p.htm", "b/p.htm"},
         {},
         {"a/p.htm"},
         none,
         "b/p.htm",
         std::nullopt},
        {"nothing at the output", {"p.htm"}, {}, {"p.htm"}, none, "gone.pdb", std::nullopt},
        {"a path that ends in '.'", {"p.htm"}, {}, {"p.htm/."}, none, "p.htm", "p.htm/."},
        {"created during the run",
         {},
         {},
         {"new.htm"},
         [](const fs::path& root) { std::ofstream(root / "new.htm") << "new"; },
         "new.htm",
         "new.htm"},
        {"renamed onto its name during the run",
         {"p.htm", "q.htm"},
         {},
         {"p.htm"},
         [](const fs::path& root) { fs::rename(root / "q.htm", root / "p.htm"); },
         "p.htm",
         "p.htm"},
        {"renamed away during the run",
         {"p.htm"},
         {},
         {"p.htm"},
         [](const fs::path& root) { fs::rename(root / "p.htm", root / "out.pdb"); },
         "out.pdb",
         std::nullopt},
        {"renamed into another letter case during the run",
         {"page.htm"},
         {},
         {"page.htm"},
         [](const fs::path& root) { fs::rename(root / "page.htm", root / "PAGE.HTM"); },
         "PAGE.HTM",
         "page.htm"},
        {"replaced under its name in another letter case during the run",
         {"p.htm"},
         {},
         {"P.HTM"},
         [](const fs::path& root) {
             // Moving the old file aside makes the next line create a new file. Writing straight
             // to p.htm would only truncate the existing one, and the row would no longer test a
             // replacement.
             fs::rename(root / "p.htm", root / "old.htm");
             std::ofstream(root / "p.htm") << "new";
         },
         "p.htm",
         "P.HTM"},
        {"another name of the same file",
         {"p.htm"},
         {},
         {"p.htm"},
         [](const fs::path& root) { fs::create_hard_link(root / "p.htm", root / "out.pdb"); },
         "out.pdb",
         "p.htm"},
        {"a symbolic link", {"out.pdb"}, {{"l.htm", "out.pdb"}}, {"l.htm"}, none, "out.pdb", "l.htm"},
        {"a symbolic link in another letter case",
         {"out.pdb"},
         {{"l.htm", "out.pdb"}},
         {"L.HTM"},
         none,
         "out.pdb",
         "L.HTM"},
        {"through a linked folder",
         {"real/p.htm"},
         {{"linked", "real"}},
         {"linked/p.htm"},
         none,
         "real/p.htm",
         "linked/p.htm"},
        {"a link to a link",
         {"real/p.htm"},
         {{"l.htm", "m.htm"}, {"m.htm", "real/p.htm"}},
         {"l.htm"},
         none,
         "real/p.htm",
         "l.htm"},
        {"a link whose file is replaced during the run",
         {"real/p.htm", "real/q.htm"},
         {{"l.htm", "real/p.htm"}},
         {"l.htm"},
         [](const fs::path& root) { fs::rename(root / "real/q.htm", root / "real/p.htm"); },
         "real/p.htm",
         "l.htm"},
        {"a link to nothing whose file is made during the run",
         {},
         {{"l.htm", "real/out.pdb"}},
         {"l.htm"},
         [](const fs::path& root) {
             // The link's target folder is also absent until now, and the stream below could not
             // create it.
             fs::create_directories(root / "real");
             std::ofstream(root / "real/out.pdb") << "new";
         },
         "real/out.pdb",
         "l.htm"},
        {"a link whose file is renamed away during the run",
         {"real/p.htm"},
         {{"l.htm", "real/p.htm"}},
         {"l.htm"},
         [](const fs::path& root) { fs::rename(root / "real/p.htm", root / "real/out.pdb"); },
         "real/out.pdb",
         std::nullopt},
        {"a link from another folder",
         {"real/p.htm"},
         {{"sub/l.htm", "../real/p.htm"}},
         {"sub/l.htm"},
         none,
         "real/p.htm",
         "sub/l.htm"},
        {"a link through a linked folder",
         {"real/p.htm"},
         {{"linked", "real"}, {"l.htm", "linked/p.htm"}},
         {"l.htm"},
         none,
         "real/p.htm",
         "l.htm"},
        {"one of many links, in another letter case",
         {"real/p.htm", "real/q.htm", "real/Out.pdb"},
         {{"a.htm", "real/p.htm"}, {"b.htm", "real/Out.pdb"}, {"c.htm", "real/q.htm"}},
         {"a.htm", "c.htm", "b.htm"},
         none,
         "real/Out.pdb",
         "b.htm"},
        {"a link that loops",
         {"p.htm"},
         {{"l.htm", "m.htm"}, {"m.htm", "l.htm"}},
         {"l.htm", "p.htm"},
         none,
         "p.htm",
         "p.htm"},
        {"the output a symbolic link to the page",
         {"p.htm"},
         {{"out.pdb", "p.htm"}},
         {"p.htm"},
         none,
         "out.pdb",
         "p.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each row must clear what the last one left; names
        // such as l.htm recur, and create_symlink throws if the name exists.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        for (const std::string& file : c.files) put(file);
        for (const auto& [name, to] : c.links) {
            fs::create_directories((m_root / name).parent_path());
            // The target is stored as written and need not exist, which allows dangling links and
            // loops. A relative one is resolved from the link's folder: sub/l.htm with
            // ../real/p.htm leads to real/p.htm.
            fs::create_symlink(to, m_root / name);
        }
        // The first query needs an existing file that is none of the inputs.
        put("probe.pdb");
        const RunState run;
        std::vector<std::string> paths;
        for (const std::string& input : c.inputs) paths.push_back(at(input));
        Inputs inputs(paths);
        // The first output that is there looks at the inputs; the disk changes after that.
        EXPECT_EQ(inputs.at(at("probe.pdb")), std::nullopt);
        c.change(m_root);
        // The answer must be the input as it was passed in, not a resolved or respelled path: for
        // the output page.htm it is the root joined with PAGE.HTM.
        const std::optional<std::string> expected =
            c.input ? std::optional(at(*c.input)) : std::optional<std::string>();
        EXPECT_EQ(input_at(at(c.output), paths), expected);
        EXPECT_EQ(inputs.at(at(c.output)), expected);
    }
}

// Inputs added after a first look are looked at too: a list run adds the pages its walk finds.
TEST_F(RunInputs, InputsAddedLaterAreSeen) {
    put("p.htm");
    put("out.pdb");
    fs::create_symlink(m_root / "out.pdb", m_root / "l.htm");
    const RunState run;
    Inputs inputs;
    inputs.add(at("p.htm"));
    // Only p.htm is known so far, and it is a different file from out.pdb.
    EXPECT_EQ(inputs.at(at("out.pdb")), std::nullopt);
    inputs.add(at("l.htm"));
    // Matches p.htm apart from letter case, but was added after it, so the last query must still
    // give p.htm.
    inputs.add(at("P.htm"));
    // The earlier empty answer for this same output must not be kept once l.htm, which links to
    // it, has been added.
    EXPECT_EQ(inputs.at(at("out.pdb")), at("l.htm"));
    EXPECT_EQ(inputs.at(at("p.htm")), at("p.htm"));
}

}  // namespace
}  // namespace folvane::base::run_files
