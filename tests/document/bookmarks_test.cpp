// Bookmarks read from a bookmark file, resolved by the final flush and written as the bookmark
// record.
#include "document/bookmarks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "document/pages.hpp"
#include "link/source_url.hpp"
#include "short_folder.hpp"

namespace folvane::document::bookmarks {
namespace {

namespace fs = std::filesystem;

// A refusal holds either a function's name or a number. Both become text, so that read can return
// a refusal in the place of the pairs and a test compares one string.
std::string refusal_text(const base::Refusal& r) {
    return r.is_function() ? std::string(r.function().function) : "code " + std::to_string(r.code());
}

// One converter lives through each test, so the names, links and bookmarks that reading adds to it
// are still there when finish resolves them.
class Bookmarks : public ::testing::Test {
  protected:
    // The engine reads these files: their paths stay short whatever TMPDIR is.
    void SetUp() override { c.builder.code_page = css_engine::builder::mib::windows1252; }

    std::string file(const std::string& name, std::string_view contents) {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary) << contents;
        return p.string();
    }
    std::string url_of(const std::string& name) { return *link::source_url((m_dir / name).string()); }

    // The bookmarks as "name -> page#fragment" pairs.
    std::string read(std::string_view html) {
        // Each call writes marks.htm anew, then reads it into the shared converter.
        const auto r = read_bookmarks(c, file("marks.htm", html), 0);
        if (!r) return refusal_text(r.error());
        std::string s;
        const css_engine::builder::Builder& b = c.builder;
        for (const auto& e : c.bookmarks.entries) {
            const auto& l = b.links.at(e.link);
            // The names of all bookmarks lie in one buffer, and an entry marks its own by offset
            // and length.
            s += std::string(c.bookmarks.names.begin() + e.name_offset,
                             c.bookmarks.names.begin() + e.name_offset + e.name_length);
            std::string page = b.names.at(l.name);
            // The stored name is a whole address; what follows the last slash is kept. Without a
            // slash rfind gives npos, and npos + 1 wraps to 0, which keeps the name whole.
            page = page.substr(page.rfind('/') + 1);
            s += " -> " + page;
            if (l.fragment != css_engine::builder::kNone) {
                const size_t at = l.fragment + size_t{2};
                // A fragment is stored as a two-byte length, low byte first, and then its bytes:
                // "s2" is 02 00 's' '2', so the text starts at offset + 2. The shift binds tighter
                // than the bitwise or.
                const size_t n = b.strings[l.fragment] | size_t{b.strings[l.fragment + 1]} << 8;
                s += "#" + std::string(reinterpret_cast<const char*>(b.strings.data()) + at, n);
            }
            s += ";";
        }
        return s;
    }

    css_engine::Converter c = css_engine::Converter::make({});
    folvane::test::ShortFolder m_folder{"bookmarks"};
    // Members are initialised in the order they are declared, so this has to stay below m_folder.
    fs::path m_dir = m_folder.path();
};

TEST_F(Bookmarks, LinksBecomeBookmarksNamedByTheirText) {
    // Markup inside a link is dropped and a line break in its text becomes a space. A link without
    // text, without a target or with an empty target makes no bookmark.
    EXPECT_EQ(read("<body><a href=\"ch1.htm#s2\">Chapter <b>1</b></a>"
                   "<a href=\"ch2.htm\">Two\nlines</a>"
                   "<a href=\"ch3.htm\"></a><a>no target</a><a href=\"\">empty</a>"
                   "<p>not a link</p></body>"),
              "Chapter 1 -> ch1.htm#s2;Two lines -> ch2.htm;");
    for (const auto& e : c.bookmarks.entries) {
        const auto& l = c.builder.links.at(e.link);
        EXPECT_EQ(l.text_flag, css_engine::builder::kNone);
        EXPECT_EQ(l.end, 0x10000U);
        // The start is the entry's place in the bookmark record, its index times the entry size: 0
        // for the first, one entry size for the second.
        EXPECT_EQ(l.start, static_cast<uint32_t>(&e - c.bookmarks.entries.data()) *
                               css_engine::builder::kBookmarkEntrySize);
    }
    EXPECT_EQ(c.builder.open_link_position, css_engine::builder::kNone);  // no trace on the page's link state
}

TEST_F(Bookmarks, NamesKeep256Units) {
    const std::string text(300, 'x');
    // A name of 300 characters is cut to 256 and the bookmark is kept, not refused.
    EXPECT_EQ(read("<a href=a.htm>" + text + "</a>"), std::string(256, 'x') + " -> a.htm;");
}

TEST_F(Bookmarks, Refusals) {
    // A base element refuses the whole file, even though the link after it would be fine alone.
    EXPECT_EQ(read("<head><base href=\"http://x/\"></head><a href=a.htm>A</a>"), "FUN_10023e70");
    EXPECT_EQ(read("<a href=\"" + std::string(2049, 'h') + "\">A</a>"), "FUN_100232c0");
}

TEST_F(Bookmarks, AnUnreadableFileGivesNone) {
    // A missing file counts as success with no bookmarks, so the call must return a value and not
    // a refusal.
    ASSERT_TRUE(read_bookmarks(c, (m_dir / "missing.htm").string(), 0));
    EXPECT_TRUE(c.bookmarks.entries.empty());
}

TEST_F(Bookmarks, TargetsResolvedByTheFinalFlushAndWritten) {
    const std::string page = url_of("ch1.htm");
    css_engine::builder::NameEntry source;
    source.referrer = css_engine::builder::kNone;
    // The page's address is entered first, because the conversion needs its index.
    const uint32_t index = css_engine::builder::name_key(c.builder, page, source).index;
    const std::string html = "<p>Intro</p><h2 id=s2>Two</h2>";
    ASSERT_TRUE(document::convert_html(
        c, std::make_shared<const std::vector<uint8_t>>(html.begin(), html.end()), page, index));
    ASSERT_TRUE(read_bookmarks(
        c, file("marks.htm", "<a href=\"ch1.htm#s2\">Second</a><a href=ch1.htm>Start</a>"), 0));
    // The targets are compared only after this call, which resolves the links of the bookmarks
    // against the converted page.
    ASSERT_TRUE(c.finish(std::nullopt));
    ASSERT_EQ(c.bookmarks.entries.size(), 2U);
    // A link with a fragment gets the position of that anchor, here the first in the page's table;
    // one without gets the start of the page.
    EXPECT_EQ(c.bookmarks.entries[0].target, c.builder.anchor_tables.at(0).positions.at(0));
    EXPECT_EQ(c.bookmarks.entries[1].target, c.builder.pages.at(0).start);
    const auto record = css_engine::builder::bookmark_names(c.bookmarks);
    ASSERT_TRUE(record);
    // The names follow the first 8 bytes, each ended by a zero: 7 bytes for "Second" and 6 for
    // "Start" make 13, so they end at 21. The length is given because the expected text holds
    // zeros itself.
    EXPECT_EQ(std::string(record->begin() + 8, record->begin() + 21), std::string("Second\0Start\0", 13));
}

}  // namespace
}  // namespace folvane::document::bookmarks
