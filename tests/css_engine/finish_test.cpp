// The final flush: links resolved to pages, anchors, bookmarks and other documents, and the page of
// the links left unresolved.
#include <gtest/gtest.h>

#include <string>

#include "css_engine/page.hpp"
#include "css_engine/refusals.hpp"
#include "css_engine/write_tables.hpp"
#include "engine_fixture.hpp"

namespace folvane::css_engine {
namespace {

using builder::kNone;
using testing::bytes_of;
using testing::convert_source;
using testing::refusal_text;

// Passed to finish as the heading of the list page. Its 18 characters, line feed included, are
// also the distance from the page's start to the first listed link.
constexpr std::string_view kUnresolvedText = "Unresolved links:\n";

// A document being converted: pages entered and converted in order, links added by hand.
struct Document {
    Converter c;

    // Flags given by a test replace this default rather than add to it, so a test that wants both
    // kinds has to name both.
    explicit Document(uint32_t link_flags = link_bit::kUnresolvedDetail)
        : c(Converter::make(options(link_flags))) {}
    static ConverterOptions options(uint32_t link_flags) {
        ConverterOptions o;
        o.link_flags = link_flags;
        return o;
    }

    // Leaves the page open, so links can still be added to it by hand; the next page or finish
    // closes it. The assertion returns from this helper only, and the calling test runs on after a
    // failure.
    void page(std::string_view url, std::string_view html) {
        const auto r = convert_source(c, bytes_of(html), url);
        ASSERT_TRUE(r) << refusal_text(r.error());
    }
    // A link of the open page, over `text`; answers its index.
    uint32_t link(std::string_view url, std::string_view fragment, std::string_view text = "x") {
        builder::Builder& b = c.builder;
        // Only the target goes through the builder. The text range and the counters are filled in
        // by hand below, with start and end taken on either side of the insertion so that they
        // enclose exactly the new text.
        EXPECT_TRUE(builder::link(b, url, true, fragment, std::nullopt));
        b.open_link.start = static_cast<uint32_t>(b.text.size());
        b.open_link.text_flag = 0;
        b.text.insert(b.text.end(), text.begin(), text.end());
        b.open_link.end = static_cast<uint32_t>(b.text.size());
        b.links.push_back(b.open_link);
        // Pushing a record directly bypasses the builder's counting, so the byte total and the
        // page's link count have to be raised here to match.
        b.link_bytes += builder::kLinkRecordSize;
        b.links_on_page += 1;
        // Clears the open link, or the builder would still hold this one when the next link or
        // page begins.
        b.open_link = builder::LinkRecord{};
        b.open_link_position = kNone;
        return static_cast<uint32_t>(b.links.size() - 1);
    }
    // A bookmark named `name` linking to `url`.
    uint32_t bookmark(std::string_view url, std::string_view fragment) {
        builder::Builder& b = c.builder;
        // builder::link writes into the open link, so whatever was open is kept aside and put back
        // once the new record has been copied.
        const builder::LinkRecord saved = b.open_link;
        const uint32_t saved_position = b.open_link_position;
        EXPECT_TRUE(builder::link(b, url, false, fragment, std::nullopt));
        builder::LinkRecord l = b.open_link;
        l.text_flag = kNone;
        l.end = 0x10000;
        // For a bookmark, start is the byte offset of its entry in the bookmark table, not a text
        // position: 0 for the first, kBookmarkEntrySize for the second. It has to be computed
        // before the entry is added below.
        l.start = static_cast<uint32_t>(c.bookmarks.entries.size()) * builder::kBookmarkEntrySize;
        b.links.push_back(l);
        b.link_bytes += builder::kLinkRecordSize;
        b.open_link = saved;
        b.open_link_position = saved_position;
        // The entry refers to its link by index, so the link must already have been pushed.
        c.bookmarks.entries.push_back({0, 0, static_cast<uint32_t>(b.links.size() - 1), kNone});
        return static_cast<uint32_t>(c.bookmarks.entries.size() - 1);
    }
    const builder::LinkRecord& link_record(uint32_t i) const { return c.builder.links.at(i); }
    std::string text() const { return std::string(c.builder.text.begin(), c.builder.text.end()); }
    uint32_t page_start(size_t page) const { return c.builder.pages.at(page).start; }
    uint32_t anchor(std::string_view name) const {
        // Names and positions are parallel lists. The first match in table order is returned, so a
        // name used on several pages gives the earliest table's position.
        for (const builder::AnchorTable& t : c.builder.anchor_tables) {
            for (size_t i = 0; i < t.names.size(); ++i)
                if (t.names[i] == name) return t.positions[i];
        }
        ADD_FAILURE() << "no anchor " << name;
        return 0;
    }
};

TEST(Finish, LinksReachPagesAnchorsAndTheUnresolvedPage) {
    Document d;
    d.page("file:///t/a.htm", "<p>Alpha</p>");
    // These links are added before page b is converted, so their targets can only be settled in
    // finish. The capital B also checks that page names match without regard to case.
    const uint32_t to_anchor = d.link("file:///t/B.htm", "sec");
    const uint32_t no_anchor = d.link("file:///t/b.htm", "nowhere");
    const uint32_t missing = d.link("file:///t/missing.htm", "frag");
    const uint32_t to_page = d.link("file:///t/b.htm", "");
    d.page("file:///t/b.htm", "<p>Beta</p><h2 id=sec>Section</h2><p id=sec>Again</p>");
    const uint32_t mark = d.bookmark("file:///t/b.htm", "sec");
    const uint32_t lost_mark = d.bookmark("file:///t/gone.htm", "");
    const size_t text_before = d.c.builder.text.size();

    const auto r = d.c.finish(kUnresolvedText);
    ASSERT_TRUE(r) << refusal_text(r.error());

    const uint32_t b_start = d.page_start(1);
    EXPECT_EQ(d.link_record(to_anchor).target, d.anchor("sec"));
    EXPECT_GT(d.anchor("sec"), b_start);
    EXPECT_EQ(d.link_record(no_anchor).target, b_start);  // no such anchor: the page start
    EXPECT_EQ(d.link_record(to_page).target, b_start);
    EXPECT_EQ(d.c.bookmarks.entries[mark].target, d.anchor("sec"));

    // The unresolved links listed on a page of their own, each link at the start of its line.
    const std::string listed = "file:///t/missing.htm#frag\n";
    EXPECT_EQ(d.text().substr(text_before), std::string(kUnresolvedText) + listed + "file:///t/gone.htm\n");
    EXPECT_EQ(d.link_record(missing).target, text_before + kUnresolvedText.size());
    EXPECT_EQ(d.c.bookmarks.entries[lost_mark].target, text_before + kUnresolvedText.size() + listed.size());
    ASSERT_EQ(d.c.builder.pages.size(), 3U);
    const builder::PageRecord& last = d.c.builder.pages[2];
    EXPECT_EQ(d.c.builder.names.at(last.current_page), "Unresolved Links");
    EXPECT_EQ(last.start, text_before);
    EXPECT_EQ(last.end, d.c.builder.text.size());
    EXPECT_EQ(d.c.builder.open_page_record, kNone);

    // The page is written black on white, and the record writer takes the finished state.
    const auto out = cells::write_tables(cells::tables_of(d.c.builder), 0, 0);
    ASSERT_TRUE(out) << refusal_text(out.error());
}

TEST(Finish, TheRecordWriterRefusesAnUnfinishedDocument) {
    Document d;
    d.page("file:///t/a.htm", "<p>Alpha</p>");
    // Nothing has closed the page after its conversion, and the writer reports that instead of
    // writing a page without an end.
    EXPECT_EQ(cells::write_tables(cells::tables_of(d.c.builder), 0, 0).error(), cells::refusal::kPageOpen);
}

TEST(Finish, NoUnresolvedLinkNoPage) {
    Document d;
    d.page("file:///t/a.htm", "<p>Alpha</p>");
    // The link leads to the page it stands on, so nothing is left to list and finish must add
    // neither text nor page record.
    d.link("file:///t/a.htm", "");
    const std::string text = d.text();
    ASSERT_TRUE(d.c.finish(kUnresolvedText));
    EXPECT_EQ(d.text(), text);
    EXPECT_EQ(d.c.builder.pages.size(), 1U);
    // The name exists; no page record carries it and no page stays open.
    EXPECT_EQ(d.c.builder.names.back(), "Unresolved Links");
    EXPECT_EQ(d.c.builder.open_page_record, kNone);
    EXPECT_EQ(d.c.builder.current_page, kNone);
}

TEST(Finish, WithoutTheUnresolvedTextLinksStayUnresolved) {
    Document d(0);
    d.page("file:///t/a.htm", "<p>Alpha</p>");
    const uint32_t missing = d.link("file:///t/missing.htm", "");
    ASSERT_TRUE(d.c.finish(std::nullopt));
    // A link that finds no page is not an error: finish succeeds and the target keeps its kNone.
    EXPECT_EQ(d.link_record(missing).target, kNone);
    EXPECT_EQ(d.c.builder.pages.size(), 1U);
}

TEST(Finish, WebLinksBecomeTargetsOfTheirSite) {
    Document d(link_bit::kUnresolvedWebLink);
    d.page("file:///t/a.htm", "<p>Alpha</p>");
    const uint32_t first = d.link("http://example.com/docs/x.htm", "a");
    const uint32_t second = d.link("http://Example.com/docs/X.htm", "");
    const std::string text = d.text();
    ASSERT_TRUE(d.c.finish(std::nullopt));
    EXPECT_EQ(d.text(), text);  // no page without the unresolved text
    ASSERT_TRUE(d.c.builder.externals);
    const targets::ExternalTargets& t = *d.c.builder.externals;
    ASSERT_EQ(t.specs.size(), 1U);
    // The target covers the whole site: prefix and path stop after the host's slash, and docs/ is
    // not part of them.
    EXPECT_EQ(t.specs[0].prefix, "http://example.com/");
    EXPECT_EQ(t.specs[0].path, "http://example.com/");
    // One page entry (keys compared without case), numbered before its anchor.
    ASSERT_EQ(t.targets.size(), 2U);
    EXPECT_EQ(d.link_record(second).target, 0U);
    EXPECT_EQ(d.link_record(first).target, 1U);
    EXPECT_EQ(d.link_record(first).fragment, 0x50000U);
    EXPECT_EQ(d.link_record(first).name, kNone);
}

TEST(Finish, WebLinksAreListedWithoutTheHeader) {
    Document d(link_bit::kUnresolvedWebLink | link_bit::kUnresolvedDetail);
    d.page("file:///t/a.htm", "<p>Alpha</p>");
    d.link("http://example.com/x.htm", "");
    const size_t before = d.c.builder.text.size();
    ASSERT_TRUE(d.c.finish(kUnresolvedText));
    // The only link left is a web link, so its address is listed at once, without the heading that
    // the missing file links get in the other tests.
    EXPECT_EQ(d.text().substr(before), "http://example.com/x.htm\n");
}

TEST(Finish, ExternalDocumentLinks) {
    struct Case {
        std::string name;  // the key of the other document's page
        std::string outcome;
    };
    // A key is X, eight digits, a colon and an optional page name. The third has seven digits, the
    // fourth a page name of 513 characters, and the last points at document 1 where only document
    // 0 exists.
    const Case cases[] = {
        {"X00000000:", "target 0"},
        {"X00000000:ch1.htm", "target 0"},
        {"X0000000:", "FUN_100160f0"},
        {"X00000000:" + std::string(513, 'k'), "FUN_1000e480"},
        {"X00000001:ch1.htm", "code " + std::to_string(static_cast<int32_t>(0x85030001U))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name.substr(0, 20));
        Document d;
        d.page("file:///t/a.htm", "<p>Alpha</p>");
        d.c.builder.externals.emplace();
        d.c.builder.externals->specs.push_back(
            {"Other", "other/", "", 0, -1, link::externals::Lookup::ByName, 0});
        builder::NameEntry e;
        e.flags = builder::kNameExternal;
        // Index 8 is the last of the eight digits, X being index 0, so only the last case gets
        // target 1.
        e.target = k.name[8] == '1' ? 1 : 0;
        ASSERT_EQ(builder::name_key(d.c.builder, k.name, e).status, 0);
        const uint32_t name = static_cast<uint32_t>(d.c.builder.names.size() - 1);
        const uint32_t l = d.link("file:///t/a.htm", "");
        // Point the link at the external name, as a link of the other document's prefix would be.
        builder::NameEntry& entry = d.c.builder.name_entries[name];
        builder::NameEntry& page = d.c.builder.name_entries[d.link_record(l).name];
        // The link just added is the head of its page's list, so moving the head to its next link
        // takes it out. This must happen before next is overwritten below.
        page.link_count -= 1;
        page.first_link = d.link_record(l).next;
        d.c.builder.links[l].name = name;
        d.c.builder.links[l].next = kNone;
        // The list head is a byte offset into the link records, not an index.
        entry.first_link = l * builder::kLinkRecordSize;
        entry.link_count = 1;

        const auto r = d.c.finish(std::nullopt);
        const std::string outcome = r ? "target " + std::to_string(d.link_record(l).target)
                                      : (r.error().is_function() ? std::string(r.error().function().function)
                                                                 : refusal_text(r.error()));
        EXPECT_EQ(outcome, k.outcome);
        if (r) {
            EXPECT_EQ(d.link_record(l).fragment, 0x50000U);
        }
    }
}

TEST(Finish, APageWithAMissingLink) {
    Document d;
    d.page("file:///t/a.htm",
           "<p><a href=\"#top\">up</a> <a href=\"b.htm#s\">b</a> <a href=\"missing.htm#frag\">gone</a></p>"
           "<h2 id=top>Top</h2>");
    d.page("file:///t/b.htm", "<p>Beta</p><p id=s>S</p>");
    const size_t before = d.c.builder.text.size();
    // Here the links come from the page's own markup, in source order: 0 is an anchor further down
    // the same page, 1 an anchor on a later page, 2 a page that is never converted.
    ASSERT_EQ(d.c.builder.links.size(), 3U);
    const auto r = d.c.finish(kUnresolvedText);
    ASSERT_TRUE(r) << refusal_text(r.error());
    EXPECT_EQ(d.link_record(0).target, d.anchor("top"));
    EXPECT_EQ(d.link_record(1).target, d.anchor("s"));
    EXPECT_EQ(d.text().substr(before), "Unresolved links:\nfile:///t/missing.htm#frag\n");
    EXPECT_EQ(d.link_record(2).target, before + kUnresolvedText.size());
    const auto out = cells::write_tables(cells::tables_of(d.c.builder), 0, 0);
    ASSERT_TRUE(out) << refusal_text(out.error());
    EXPECT_EQ(out->links.size(), 3U);
}

TEST(Finish, UnresolvedLinksOfARootedPathShowOneFileUrlPrefix) {
    // The page of a rooted path is named "file:///" and the path; its list shows "file:///usr/...".
    Document d;
    // The fourth slash belongs to the path /usr/doc. The relative link takes that folder, while
    // //h/x.htm names a host and keeps only two slashes.
    d.page("file:////usr/doc/a.htm", "<p><a href=\"gone.htm\">gone</a> <a href=\"//h/x.htm\">x</a></p>");
    const size_t before = d.c.builder.text.size();
    const auto r = d.c.finish(kUnresolvedText);
    ASSERT_TRUE(r) << refusal_text(r.error());
    EXPECT_EQ(d.text().substr(before), "Unresolved links:\nfile:///usr/doc/gone.htm\nfile://h/x.htm\n");
}

TEST(Finish, AnAliasChainLongerThanTheNamesRefuses) {
    Document d;
    d.page("file:///t/a.htm", "<p>Alpha</p>");
    d.link("file:///t/other.htm", "");
    // The link named a page not seen before, so the last entry is the one made for it. Turned into
    // an alias of itself, it has no end, and finish has to refuse rather than follow it for ever.
    builder::NameEntry& e = d.c.builder.name_entries.back();
    e.flags = 1;
    e.target = static_cast<uint32_t>(d.c.builder.name_entries.size() - 1);  // itself, for ever
    const auto r = d.c.finish(kUnresolvedText);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().function().function, "FUN_10018370");
}

}  // namespace
}  // namespace folvane::css_engine
