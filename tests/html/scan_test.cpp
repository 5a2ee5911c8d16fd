/*
 * Checks the page scanner from three sides. A full scan is turned into a short string, so that a
 * table can state the expected items beside each page. The scan that calls a handler is then
 * compared with a full scan cut down to what was asked for, which ties the two to the same tags in
 * the same order. Last comes the search for a start tag by name.
 */
#include "html/scan.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace folvane::html {
namespace {

// One line per item: <p class="Note"/>, </p>, "text", {style}.
std::string picture(std::string_view page) {
    std::string out;
    for (const ScanItem& item : scan(page)) {
        // Items are parted by one space with none in front, so a page without items gives the
        // empty string.
        if (!out.empty()) out += ' ';
        if (const auto* s = std::get_if<ScanStartTag>(&item)) {
            out += "<" + s->name;
            // Values go in unescaped, after the scanner has decoded them: an &amp; in the page
            // shows as a bare ampersand.
            for (const auto& [name, value] : s->attributes) out += fmt::format(" {}=\"{}\"", name, value);
            out += s->self_closing ? "/>" : ">";
        } else if (const auto* e = std::get_if<ScanEndTag>(&item)) {
            out += "</" + e->name + ">";
        } else if (const auto* t = std::get_if<ScanText>(&item)) {
            out += "\"" + t->text + "\"";
        } else {
            // std::get throws if the item is of yet another type, so a new kind of item needs its
            // own branch above.
            out += "{" + std::get<ScanStyleText>(item).text + "}";
        }
    }
    return out;
}

TEST(Scan, Items) {
    struct Case {
        const char* page;
        const char* items;
    };
    // A tag cut off by the end of the page still counts, but an unclosed comment swallows the
    // rest. A slash inside an unquoted value belongs to the value (href=x/), while one standing
    // alone marks the tag self-closing even before an attribute. Repeated attributes are both
    // kept, and one without a name is dropped. Script content gives no item; style content gives
    // one even when empty, unless the tag is self-closing.
    constexpr Case cases[] = {
        {"a < b", R"("a < b")"},
        {"1<2", R"("1<2")"},
        {"x<!-- c -->y", R"("x" "y")"},
        {"x<!-- c y", R"("x")"},
        {"<!DOCTYPE html><p>x", R"(<p> "x")"},
        {"<?xml version='1.0'?>a", R"("a")"},
        {"<!x", ""},
        {"<P CLASS=Note>", R"(<p class="Note">)"},
        {"<br/><br />", R"(<br/> <br/>)"},
        {"<a href=x/>", R"(<a href="x/">)"},
        {"<a / href=x>", R"(<a href="x"/>)"},
        {"<input disabled>", R"(<input disabled="">)"},
        {"<p title='it's'>", R"(<p title="it" s'="">)"},
        {"<p a=1 a=2>", R"(<p a="1" a="2">)"},
        {"<p a= >", R"(<p a="">)"},
        {"<p a=", R"(<p a="">)"},
        {"<p a=\"x y", R"(<p a="x y">)"},
        {"<a href=\"?a=1&amp;b=2\">&lt;x&gt;</a>", R"(<a href="?a=1&b=2"> "<x>" </a>)"},
        {"<script>if (a<b) x();</SCRIPT>y", R"(<script> </script> "y")"},
        {"<style>p { color: red }</style>", R"(<style> {p { color: red }} </style>)"},
        {"<style></style>", R"(<style> {} </style>)"},
        {"<style>p<b>", R"(<style> {p<b>})"},
        {"<script>x", R"(<script>)"},
        {"<script src=x />y", R"(<script src="x"/> "y")"},
        {"<style/><b>", R"(<style/> <b>)"},
        {"<script>a</scripty>b", R"(<script> </scripty> "b")"},
        {"</>x", R"("x")"},
        {"</ p>x", R"("x")"},
        {"<p =x>y", R"(<p> "y")"},
        {"<p =\"x\"z>", R"(<p z="">)"},
        {"<ns:tag-1 A:B=c>", R"(<ns:tag-1 a:b="c">)"},
        {"<\xC3\x89>", "\"<\xC3\x89>\""},
        {"<p class=x", R"(<p class="x">)"},
        {"</p class=x>", R"(</p>)"},
    };
    for (const Case& c : cases) EXPECT_EQ(picture(c.page), c.items) << c.page;
}

// A reading that asks for less gets the same tags, where they stand, with only what it asked.
TEST(Scan, WantsLeaveOutTextAndAttributes) {
    const std::string_view page =
        "<p class=x>a &amp; b<a href=\"t.html\" id=n>c</a><style>p{}</style><script>x<a href=s></script>"
        "<img src=i.png><area href=m><!-- <a href=c> --></p>";
    // The full scan serves as the reference: its texts and style texts are left out, and
    // attributes stay on a and area alone.
    std::vector<ScanItem> expected;
    for (ScanItem& item : scan(page)) {
        if (auto* start = std::get_if<ScanStartTag>(&item)) {
            if (start->name != "a" && start->name != "area") start->attributes.clear();
            expected.push_back(std::move(item));
        } else if (std::holds_alternative<ScanEndTag>(item)) {
            expected.push_back(std::move(item));
        }
    }
    struct Tags final : ScanHandler {
        std::vector<ScanItem> items;
        std::vector<size_t> offsets;
        void start_tag(const ScanStartTag& tag) override {
            items.emplace_back(tag);
            offsets.push_back(tag.offset);
        }
        void end_tag(std::string_view name) override { items.emplace_back(ScanEndTag{std::string(name)}); }
        // Fails the test without stopping it, so the comparisons below still run and show what
        // else differs.
        void text(std::string_view, size_t) override { ADD_FAILURE() << "a text"; }
        void style_text(std::string_view) override { ADD_FAILURE() << "a style text"; }
    } tags;
    scan_each(page, tags,
              ScanWants{false, [](std::string_view name) { return name == "a" || name == "area"; }});
    EXPECT_EQ(tags.items, expected);
    // Offsets count bytes of the source, not decoded text: the first link is at 20, after 11 bytes
    // of the p tag and 9 of "a &amp; b", where the reference counts as five. The links inside the
    // script and the comment have no entry.
    EXPECT_EQ(tags.offsets, (std::vector<size_t>{0, 20, 47, 65, 93, 108}));
}

TEST(Scan, HasStartTag) {
    constexpr std::string_view kNames[] = {"body", "head"};
    // The whole name must match, in either case, so bodyx is not body. An unfinished tag counts;
    // an end tag, or a tag inside a comment, a script or a quoted value, does not.
    const std::pair<const char*, bool> cases[] = {
        {"<p>x<BODY class=a>", true},       {"<head", true},           {"<!-- <body> -->", false},
        {"<script><body></script>", false}, {"</body><bodyx>", false}, {"", false},
        {"<p title='<head>'>", false},
    };
    for (const auto& [page, found] : cases) EXPECT_EQ(has_start_tag(page, kNames), found) << page;
}

}  // namespace
}  // namespace folvane::html
