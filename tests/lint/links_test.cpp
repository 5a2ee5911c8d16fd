#include "lint/links.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <unordered_map>

#include "../crawl/site_fixture.hpp"
#include "link/source_url.hpp"
#include "lint/session.hpp"
#include "page_checks.hpp"

namespace folvane::lint::links {
namespace {

using crawl::testing::TempSite;
using pagetest::positions;

// A document's session fed pages of a site in order, each by its kind, then ended.
class Document {
  public:
    explicit Document(const TempSite& site) : m_site(site) {}

    Document& page(std::string_view relative, image::PageKind kind = image::PageKind::Html) {
        const std::string path = m_site.path(relative);
        std::vector<uint8_t> bytes;
        if (kind == image::PageKind::Html) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::string url = *link::source_url(path);
        session::check_page(session, image::Page{kind, bytes, url, m_next++, 0, image::kNoReferrer});
        return *this;
    }
    // What the pages gave, then what the end of the document gave.
    std::vector<diag::Diagnostic> pages() { return take(); }
    std::vector<diag::Diagnostic> end() {
        session::end(session);
        return take();
    }

    session::Session session;

  private:
    std::vector<diag::Diagnostic> take() {
        std::vector<diag::Diagnostic> out = std::move(session.output.outbox);
        session.output.outbox.clear();
        return out;
    }
    const TempSite& m_site;
    uint32_t m_next = 0;
};

std::vector<diag::Diagnostic> only(const std::vector<diag::Diagnostic>& all, std::string_view prefix) {
    std::vector<diag::Diagnostic> out;
    for (const auto& d : all)
        if (d.code.starts_with(prefix)) out.push_back(d);
    return out;
}

TEST(EngineValue, ReferencesAndLineBreaks) {
    const std::string page = "\nab\r\nc";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    // A line break is kept first or right after a character above U+00FF, dropped elsewhere.
    EXPECT_EQ(engine_value(bytes, false, 0, page.size(), {}), "\nabc");
    const std::string value = "&#8364;\nx&amp;";
    const std::span<const uint8_t> v(reinterpret_cast<const uint8_t*>(value.data()), value.size());
    const dom::Entity euro{0, 7, true, true, 0x20AC};
    const dom::Entity amp{9, 14, true, true, '&'};
    const dom::Entity refs[] = {euro, amp};
    EXPECT_EQ(engine_value(v, false, 0, value.size() + 10, refs), "\u20ac\nx&");
    // 16-bit units, little-endian; a byte past the last whole unit is not read.
    const uint8_t wide[] = {'a', 0, 0xAC, 0x20, '\n', 0, 'b', 0, 'c'};
    EXPECT_EQ(engine_value(wide, true, 0, sizeof wide, {}), "a\u20ac\nb");
}

TEST(AnchorHash, KeylessAndByteForByte) {
    EXPECT_EQ(anchor_hash("top"), anchor_hash(std::string("top")));
    EXPECT_NE(anchor_hash("top"), anchor_hash("Top"));
    EXPECT_NE(anchor_hash(""), anchor_hash(std::string(1, '\0')));
}

// Texts of every size read back as they were added, once the store holds them all: those that fill a
// block to its last byte, one that begins the next, and one longer than a block.
TEST(TextStore, EachTextReadsBackAfterTheOthers) {
    constexpr size_t kSizes[] = {0, 1, 65534, 1, 1, 70000, 0, 3, 65536, 2};
    TextStore store;
    std::vector<std::pair<TextStore::Ref, std::string>> added;
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        std::string text(kSizes[i], static_cast<char>('a' + i));
        if (!text.empty()) text.back() = '#';
        added.emplace_back(store.add(text), std::move(text));
    }
    // Texts added together read back as one, whatever block they land in.
    for (const size_t first : {size_t{3}, size_t{70000}}) {
        std::string joined = std::string(first, 'x') + "#" + "y";
        added.emplace_back(store.add({std::string(first, 'x'), "", "#", "y"}), std::move(joined));
    }
    EXPECT_EQ(store[store.add({"", ""})], "");
    for (size_t i = 0; i < added.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store[added[i].first], added[i].second);
    }
}

// A text keeps the number it was first given; texts that differ by a byte, by case or by a trailing
// NUL, and the empty text, are each their own.
TEST(TextIndex, EachTextKeepsItsFirstNumber) {
    const std::string texts[] = {
        "file:///a.htm",         "file:///A.htm", "file:///a.htm" + std::string(1, '\0'), "",
        std::string(70000, 'x'), "file:///a.ht"};
    TextIndex index;
    for (uint32_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(index.add(texts[i], i), i);
    for (uint32_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(index.add(texts[i], 100 + i), i);
        EXPECT_EQ(index.find(texts[i]), i);
    }
    EXPECT_EQ(index.find("file:///b.htm"), std::nullopt);
}

// The table grows many times over as texts come, and every text is found again with its number; a
// text entered through the place its store already holds it reads as itself.
TEST(TextIndex, EveryTextIsFoundAfterTheTableGrew) {
    constexpr uint32_t kTexts = 20000;
    const auto text = [](uint32_t i) { return "file:///m/" + std::to_string(i) + ".htm"; };
    TextIndex index;
    for (uint32_t i = 0; i < kTexts; ++i) {
        if (i % 2 == 0) {
            EXPECT_EQ(index.add(text(i), 3 * i), 3 * i);
        } else {
            const TextStore::Ref held = index.texts().add(text(i));
            EXPECT_EQ(index.add(text(i), 3 * i, held), 3 * i);
        }
    }
    for (uint32_t i = 0; i < kTexts; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(index.find(text(i)), 3 * i);
    }
    EXPECT_EQ(index.find(text(kTexts)), std::nullopt);
    EXPECT_EQ(index.find("file:///m/1.ht"), std::nullopt);
}

// The keys of the tests' tables: texts held by number.
struct HeldKeys {
    const std::vector<std::string>* keys;
    size_t* asked;  // how many times a key was asked
    std::string_view operator()(uint32_t number) const {
        ++*asked;
        return (*keys)[number];
    }
};

// A hash of four values, the largest the last slot of any table: keys collide, and a search runs
// past the last slot to the first.
struct FourHashes {
    uint32_t operator()(std::string_view text) const { return UINT32_MAX - TextHash{}(text) % 4; }
};

// Random adds and finds of short texts (the empty one too) give what std::unordered_map gives, as
// the table grows; an add asks no key, and growing asks none.
template <typename Hash>
void same_as_unordered_map(uint32_t adds) {
    std::vector<std::string> keys;
    size_t asked = 0;
    HashSlots<HeldKeys, Hash> table(HeldKeys{&keys, &asked});
    std::unordered_map<std::string, uint32_t> model;
    std::mt19937 random(51);
    const auto text = [&] {
        std::string t(random() % 7, 'a');
        for (char& c : t) c = static_cast<char>('a' + random() % 4);
        return t;
    };
    while (keys.size() < adds) {
        const std::string t = text();
        const auto known = model.find(t);
        const std::optional<uint32_t> expected =
            known == model.end() ? std::nullopt : std::optional<uint32_t>(known->second);
        ASSERT_EQ(table.find(t), expected) << t;
        if (expected || random() % 2 == 0) continue;
        const auto number = static_cast<uint32_t>(keys.size());
        keys.push_back(t);
        model.emplace(t, number);
        const size_t before = asked;
        table.add(number, t);
        EXPECT_EQ(asked, before) << t;
    }
    EXPECT_EQ(table.size(), model.size());
    for (const auto& [key, number] : model) EXPECT_EQ(table.find(key), number) << key;
    EXPECT_EQ(table.find("abcz"), std::nullopt);
}

TEST(HashSlots, FindsWhatAnUnorderedMapFinds) {
    same_as_unordered_map<TextHash>(300);
    same_as_unordered_map<FourHashes>(300);
}

// A page is found by the key its url has, made again from the url rather than held: the first page
// of a key keeps it (a url in other letters, or with a query, is that page) as the table grows many
// times over. A url shown again keeps its number and its first kind.
TEST(PageTable, EachKeyFindsTheFirstPageThatHasIt) {
    constexpr uint32_t kPages = 200;
    PageTable pages;
    for (uint32_t i = 0; i < kPages; ++i)
        ASSERT_EQ(pages.enter(fmt::format("file:///m/Page{}.htm", i), image::PageKind::Skipped), i);
    for (uint32_t i = 0; i < kPages; i += 2)
        ASSERT_EQ(pages.enter(fmt::format("file:///m/PAGE{}.htm?q", i), image::PageKind::Html),
                  kPages + i / 2);
    EXPECT_EQ(pages.enter("file:///m/Page3.htm", image::PageKind::Html), 3u);
    EXPECT_EQ(pages.kind(3), image::PageKind::Skipped);
    ASSERT_EQ(pages.size(), kPages + kPages / 2);  // each url is a page of its own
    for (uint32_t i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(pages.of_key(fmt::format("file:///m/page{}.htm", i)), i);
    }
    EXPECT_EQ(pages.of_key(fmt::format("file:///m/page{}.htm", kPages)), std::nullopt);
    EXPECT_EQ(pages.of_key("file:///m/page1.ht"), std::nullopt);
}

TEST(LinkChecks, AnchorsOfThisPageAndOfPagesThatComeLater) {
    TempSite site;
    site.write("a.htm",
               "<p id=\"top\">x\n<a href=\"#top\">1</a> <a href=\"#Top\">2</a> <a href=\"#\">3</a>\n"
               "<a href=\"b.htm#x\">4</a> <a href=\"b.htm#y\">5</a> <a href=\"B.HTM\">6</a>");
    site.write("b.htm", "<a name=\"x\">x</a> <a href=\"a.htm#top\">back</a> <a href=\"a.htm#nope\">no</a>");
    Document doc(site);
    EXPECT_EQ(positions(only(doc.page("a.htm").page("b.htm").pages(), "L")), "");
    const auto end = only(doc.end(), "L");
    EXPECT_EQ(positions(end), "L0003@2:31 L0003@3:34 L0003@1:57");
    EXPECT_EQ(end[0].message, "the anchor '#Top' is not in the page " + site.path("a.htm"));
    EXPECT_EQ(end[1].message, "the anchor '#y' is not in the page " + site.path("b.htm"));
    EXPECT_EQ(end[1].location->file, site.path("a.htm"));
    EXPECT_EQ(end[1].fields, (std::vector<diag::Field>{{"element", "a"},
                                                       {"attribute", "href"},
                                                       {"link", "b.htm#y"},
                                                       {"target", site.path("b.htm")},
                                                       {"anchor", "y"}}));
    EXPECT_EQ(end[1].excerpt, "<a href=\"b.htm#x\">4</a> <a href=\"b.htm#y\">5</a> <a href=\"B.HTM\">6</a>");
    EXPECT_EQ(end[2].location->file, site.path("b.htm"));
}

TEST(LinkChecks, MalformedLinks) {
    struct Case {
        std::string href;
        std::string message;  // of the one L0005, empty for none
        std::string fix;
        bool judged;  // whether the link still reaches the end of the document
    };
    const Case cases[] = {
        {"C:\\site\\a.htm", "a Windows path, not a URL",
         "write a link relative to the page, or file:///C:/site/a.htm", false},
        {"sub\\a.htm", "a '\\' in the path (zAdozA reads it as '/', a browser may not)",
         "write '/': sub/a.htm", true},
        {"a.htm?x=\\y", "", "", true},
        {"a b.htm", "a space or a line break inside the URL",
         "write a space as %20 and remove the line breaks: a%20b.htm", true},
        {"&#8364;&#10;x.htm", "a space or a line break inside the URL",
         "write a space as %20 and remove the line breaks: \u20acx.htm", true},
        {"x&#10;y.htm", "", "", true},
        {"100%.htm", "a '%' not followed by two hexadecimal digits", "write '%' itself as %25", true},
        {"a%2Fb.htm", "", "", true},
        {"foo:bar", "the scheme 'foo:' is not one zAdozA knows",
         "correct the scheme (http:, https:, mailto:…)", false},
        {"mailto:x", "", "", false},
        {"http://example.org/", "", "", false},
        {"JavaScript:go()", "", "", false},
        {std::string(2049, 'a'), "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href.substr(0, 40));
        TempSite site;
        site.write("p.htm", "<p>\n  <a href=\"" + c.href + "\">x</a>");
        Document doc(site);
        const auto found = only(doc.page("p.htm").pages(), "L");
        if (c.message.empty()) {
            EXPECT_EQ(positions(found), "");
        } else {
            ASSERT_EQ(positions(found), "L0005@2:12");
            EXPECT_TRUE(found[0].message.ends_with(": " + c.message)) << found[0].message;
            EXPECT_EQ(found[0].fix, c.fix);
            EXPECT_EQ(found[0].fields.size(), 3u);
        }
        // A link to no file is broken at the end, when it is judged that far.
        EXPECT_EQ(positions(only(doc.end(), "L")), c.judged ? "L0001@2:12" : "");
    }
}

TEST(LinkChecks, LinksThatOnlyNeedTheirFile) {
    TempSite site;
    site.write("data.csv", "1,2");
    site.write("x.css", "p { color: black }\n");  // the sheet's own check is not this one's
    site.write("folder/x", "");
    site.write("p.htm",
               "<link rel=\"StyleSheet\" href=\"x.css\"><link rel=\"next\" href=\"missing.htm\">\n"
               "<iframe src=\"gone.htm\"></iframe><iframe src=\"data.csv\"></iframe>\n"
               "<area href=\"folder\"><frame src=\"DATA.CSV\">");
    Document doc(site);
    doc.page("p.htm");
    const auto end = only(doc.end(), "L");
    EXPECT_EQ(positions(end), "L0001@1:60 L0001@2:14 L0002@3:13");
    EXPECT_EQ(end[0].message, "broken link: 'missing.htm' leads to no file");
    EXPECT_EQ(*end[0].field("element"), "link");
    EXPECT_EQ(end[2].message, "the link 'folder' leads to a folder, not a page");
}

TEST(LinkChecks, Images) {
    TempSite site;
    site.write("good.gif", "GIF89a");
    site.write("pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    site.write("sixth.img", std::string("ISX\0\x10\0", 6));
    site.write("folder/x", "");
    ASSERT_EQ(::mkfifo(site.path("pipe.gif").c_str(), 0600), 0);
    site.write("p.htm",
               "<img src=\"missing.gif\" src=\"good.gif\"><img src=\"good.gif?v=1\">\n"
               "<input type=\"IMAGE\" src=\"pic.svg\"><img src=\"sixth.img\">\n"
               "<img src=\"missing.gif\"><img src=\"folder\"><img src=\"pipe.gif\">"
               "<input type=\"text\" src=\"missing.gif\">");
    Document doc(site);
    doc.page("p.htm");
    const auto end = only(doc.end(), "L");
    ASSERT_EQ(positions(end), "L0102@2:26 L0102@2:45 L0101@3:11 L0101@3:34");
    EXPECT_EQ(*end[0].field("function"), "FUN_10083820");
    EXPECT_EQ(*end[0].field("element"), "input");
    EXPECT_EQ(*end[1].field("function"), "FUN_1006f150");
    EXPECT_EQ(*end[2].cause, fmt::format("no file at {}: zAdozA writes the page without the image",
                                         site.path("missing.gif")));
    EXPECT_EQ(*end[3].cause,
              fmt::format("{} is a folder, not an image file: zAdozA writes the page without the image",
                          site.path("folder")));
}

TEST(LinkChecks, OneMissingImageOfTenPagesIsLookedUpOnce) {
    TempSite site;
    Document doc(site);
    for (int i = 0; i < 10; ++i) {
        site.write(fmt::format("p{}.htm", i), "<img src=\"missing.gif\">");
        doc.page(fmt::format("p{}.htm", i));
    }
    EXPECT_EQ(only(doc.end(), "L0101").size(), 10u);
    EXPECT_EQ(doc.session.links.disk.file_status.size(), 1u);
}

TEST(LinkChecks, EachTargetIsAskedOfTheDiskOnce) {
    TempSite site;
    site.write("Folder/x", "");
    site.write("Notes.htm", "");
    site.write("p.htm",
               "<area href=\"folder\"><area href=\"FOLDER\"><area href=\"folder\">\n"
               "<a href=\"NOTES.HTM\">1</a> <a href=\"notes.htm\">2</a> <a href=\"NOTES.HTM\">3</a>");
    Document doc(site);
    doc.page("p.htm");
    const auto end = only(doc.end(), "L");
    ASSERT_EQ(positions(end), "L0002@1:13 L0002@1:33 L0002@1:53 L0004@2:10 L0004@2:36 L0004@2:62");
    for (size_t i = 0; i < end.size(); ++i)
        EXPECT_EQ(*end[i].field("target"), site.path(i < 3 ? "Folder" : "Notes.htm")) << i;
    // Six links, four targets as written: each asked once, its answers kept with it.
    ASSERT_EQ(doc.session.links.named.targets.size(), 4u);
    for (const Target& target : doc.session.links.named.targets) {
        SCOPED_TRACE(doc.session.pages.urls()[target.url]);
        EXPECT_TRUE(target.spelled);
    }
    // The file is asked only of a target that no page's key names.
    for (uint32_t t = 0; t < doc.session.links.named.targets.size(); ++t)
        EXPECT_EQ(doc.session.links.named.target_files.contains(t), doc.session.links.named.targets[t].keyed)
            << t;
    EXPECT_TRUE(doc.session.links.disk.spellings.empty());
    EXPECT_TRUE(doc.session.links.disk.file_ids.empty());
}

// An image is asked of the disk once: the answer given as its page was read is the one its verdict
// is made from, though the file appears before the end of the document.
TEST(LinkChecks, AnImageJudgedOnTheAnswerItsPageWasReadWith) {
    TempSite site;
    site.write("p.htm", "<img src=\"late.gif\">");
    Document doc(site);
    doc.page("p.htm");
    site.write("late.gif", "GIF89a");
    ASSERT_EQ(positions(only(doc.end(), "L")), "L0101@1:11");
    EXPECT_EQ(doc.session.links.named.targets.at(0).status, FileStatus::None);
}

// A page the document does not hold is a note only when it is there: a link to no file is broken,
// and one to a folder leads to a folder, whether the loop skipped the target, never took it in, or
// could not open it.
TEST(LinkChecks, PagesTheLoopShowedOtherwise) {
    TempSite site;
    site.write("p.htm",
               "<a href=\"deep.htm\">1</a> <a href=\"never.htm\">2</a> <a href=\"gone.htm\">3</a>\n"
               "<a href=\"sub\">4</a> <a href=\"notes.txt\">5</a>\n"
               "<a href=\"deep-gone.htm\">6</a> <a href=\"never-gone.htm\">7</a> <a href=\"deep-sub\">8</a> "
               "<a href=\"never-sub\">9</a>");
    site.write("deep.htm", "");
    site.write("never.htm", "");
    site.write("sub/x", "");
    site.write("deep-sub/x", "");
    site.write("never-sub/x", "");
    Document doc(site);
    doc.page("p.htm").page("deep.htm", image::PageKind::Skipped).page("gone.htm", image::PageKind::Unopened);
    doc.page("sub", image::PageKind::Unopened).page("notes.txt", image::PageKind::Text);
    doc.page("deep-gone.htm", image::PageKind::Skipped).page("deep-sub", image::PageKind::Skipped);
    const auto end = only(doc.end(), "L");
    ASSERT_EQ(positions(end),
              "L0004@1:10 L0004@1:35 L0001@1:61 L0002@2:10 L0001@3:10 L0001@3:40 L0002@3:71 L0002@3:96");
    EXPECT_TRUE(end[0].cause->starts_with("the page is past the MaximumDepth of the list"));
    EXPECT_TRUE(end[1].cause->starts_with("the page is never taken into the document"));
    EXPECT_EQ(end[1].severity, diag::Severity::Note);
    EXPECT_EQ(end[4].message, "broken link: 'deep-gone.htm' leads to no file");
    EXPECT_EQ(end[5].message, "broken link: 'never-gone.htm' leads to no file");
}

TEST(LinkChecks, VerdictsTheRunDropsAreNotMadeButTheFirst) {
    TempSite site;
    site.write("p.htm",
               "<a href=\"never.htm\">1</a> <area href=\"gone.htm\"> <a href=\"never.htm#x\">2</a>\n"
               "<area href=\"sub\"> <area href=\"gone.htm\"> <a href=\"#missing\">3</a>");
    site.write("never.htm", "");
    site.write("sub/x", "");
    const struct {
        VerdictsKept kept;
        std::string_view made;
    } cases[] = {
        {{true, true}, "L0004@1:10 L0001@1:39 L0004@1:59 L0002@2:13 L0001@2:31 L0003@2:51"},
        {{true, false}, "L0004@1:10 L0001@1:39 L0002@2:13 L0001@2:31 L0003@2:51"},
        {{false, false}, "L0004@1:10 L0002@2:13 L0003@2:51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        Document doc(site);
        doc.session.links.verdicts.kept = c.kept;
        doc.page("p.htm");
        EXPECT_EQ(positions(only(doc.end(), "L")), c.made);
    }
}

TEST(LinkChecks, ExternalDocumentsLinksAreCapturedNotJudged) {
    TempSite site;
    site.write(
        "p.htm",
        "<a href=\"./b/Index.htm?q=A#Top\">1</a>\n<a href=\"B/x.htm\">2</a> <a href=\"c/y.htm\">3</a>");
    Document doc(site);
    doc.session.links.specifications = {{"b/", "B"}, {"c/", "C"}, {"d/", "D"}};
    doc.page("p.htm");
    // A link the prefix takes only by folding its letters is judged by the file its spelling names.
    EXPECT_EQ(positions(only(doc.end(), "L")), "L0001@2:10");
    const externals::CapturedLinks& captured = doc.session.links.captured;
    ASSERT_EQ(captured.links.size(), 3u);
    const externals::ExternalLink& first = captured.links[0];
    EXPECT_EQ(first.page, "index.htm?q=A");
    EXPECT_EQ(first.anchor, "Top");
    EXPECT_EQ(first.link, "./b/Index.htm?q=A#Top");
    EXPECT_EQ(first.file, site.path("p.htm"));
    EXPECT_EQ(first.line, 1u);
    EXPECT_EQ(captured.links[1].page, "x.htm");
    EXPECT_EQ(captured.links[2].specification, 1u);
    EXPECT_EQ(captured.counts, (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_EQ(session::finish(doc.session).captured.links.size(), 3u);
}

TEST(LinkChecks, AFailureWhileJudgingTheBookGivesOneNote) {
    TempSite site;
    Document doc(site);
    BookEntry entry;
    entry.page = 7;  // a page the session never saw
    doc.session.links.book.entries.push_back(entry);
    const auto end = doc.end();
    ASSERT_EQ(positions(end), "P0008");
    EXPECT_EQ(end[0].location->file, "");
    EXPECT_TRUE(doc.session.links.book.entries.empty());
}

}  // namespace
}  // namespace folvane::lint::links
