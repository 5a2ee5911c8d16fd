#include "base/folders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "scratch.hpp"

namespace folvane::base::folders {
namespace {

namespace fs = std::filesystem;

class Folders : public scratch::Folder {
  protected:
    Folders() : Folder("folvane-folders-") {}
    void SetUp() override {
        Folder::SetUp();
        m_root = fs::canonical(m_root);
    }
    std::string verbatim(std::string_view rel) const { return std::string(paths::kVerbatim) + at(rel); }
};

// Folders whose names hold a '\' of their own are made, judged and taken away again under those
// names, through their verbatim path.
TEST_F(Folders, VerbatimFoldersAreMadeAndRemovedUnderTheirOwnNames) {
    output::Journal journal;
    std::vector<std::string> created;
    ASSERT_TRUE(create_noting(journal, verbatim("\x95\\x/\x95\\y"), created).has_value());
    EXPECT_EQ(created, (std::vector<std::string>{verbatim("\x95\\x"), verbatim("\x95\\x/\x95\\y")}));
    EXPECT_TRUE(fs::is_directory(m_root / "\x95\\x" / "\x95\\y"));
    EXPECT_TRUE(writable(verbatim("\x95\\x/\x95\\y")).has_value());
    remove_created(journal, created);
    EXPECT_TRUE(fs::is_empty(m_root));
}

// What the system resolves a path to is its own spelling, in which only '/' separates: a folder
// reached through a link keeps a name that holds a '\'.
TEST_F(Folders, ResolvedKeepsNamesThatHoldABackslash) {
    fs::create_directories(m_root / "\x95\\x");
    fs::create_directory_symlink(m_root / "\x95\\x", m_root / "to");
    const std::string expected = verbatim("\x95\\x/new.pdb");
    EXPECT_EQ(resolved(at("to/new.pdb")), expected);
    EXPECT_EQ(resolved(verbatim("to/new.pdb")), expected);
    EXPECT_EQ(resolved(verbatim("\x95\\x/new.pdb")), expected);
    EXPECT_EQ(resolved(at("to/sub/../new.pdb")), expected);
    EXPECT_EQ(resolved(at("plain/new.pdb")), at("plain/new.pdb"));
}

}  // namespace
}  // namespace folvane::base::folders
