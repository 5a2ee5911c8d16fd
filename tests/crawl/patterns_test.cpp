#include "crawl/patterns.hpp"

#include <gtest/gtest.h>

namespace folvane::crawl {
namespace {

struct PatternCase {
    const char* pattern;
    const char* compiled;
    std::vector<const char*> matching;
    std::vector<const char*> not_matching;
};

TEST(Patterns, CompileAndMatchWholeText) {
    const PatternCase cases[] = {
        {"WC::*.gif", "(?i)^(?:.*\\.gif)$", {"img/A.GIF"}, {"a.gif.txt"}},
        {"WC:C:*.GIF", "^(?:.*\\.GIF)$", {"img/A.GIF"}, {"img/a.gif"}},
        {"RE::[a-z]+:.*", "(?i)^(?:[a-z]+:.*)$", {"MAILTO:x"}, {"page.htm"}},
        {"b.htm", "(?i)^b\\.htm$", {"B.HTM"}, {"sub/b.htm", "sub.htm"}},
        // Not the prefixed form: plain globs of the whole text, colons included.
        {"ab:cd", "(?i)^ab:cd$", {"AB:CD"}, {"cd"}},
        {"WC:x", "(?i)^WC:x$", {"WC:x"}, {"x"}},
        {"XY:c:foo", "(?i)^XY:c:foo$", {"xy:c:foo"}, {"foo"}},
        {"WCX::a", "(?i)^WCX::a$", {"WCX::a"}, {"a"}},
        {"wc::*.HTM", "(?i)^(?:.*\\.HTM)$", {"a.htm"}, {}},
        {"Wc::*.htm", "(?i)^(?:.*\\.htm)$", {"A.HTM"}, {}},
        {"RE:abc:x", "^(?:x)$", {"x"}, {"X"}},
        {"RE:O:x", "(?i)^(?:x)$", {"X"}, {}},
        {"WC::", "(?i)^(?:)$", {""}, {"a"}},
        {"", "(?i)^$", {""}, {"a"}},
        {"*.gif", "(?i)^.*\\.gif$", {"img/a.gif", "file:///C:/img/A.GIF"}, {"img/a\n.gif"}},
        {"a#b&c-d~e?", "(?i)^a\\#b\\&c\\-d\\~e.$", {"A#B&C-D~Ex"}, {"A#B&C-D~E"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto p = compile_pattern(c.pattern);
        ASSERT_TRUE(p.has_value()) << p.error().words;
        EXPECT_EQ(p->compiled_text(), c.compiled);
        for (const char* t : c.matching) EXPECT_TRUE(p->matches(t)) << t;
        for (const char* t : c.not_matching) EXPECT_FALSE(p->matches(t)) << t;
    }
}

TEST(Patterns, CaseFoldingIsUnicodeAware) {
    auto p = compile_pattern("WC::été*");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->matches("ÉTÉ.htm"));
}

// A pattern of a text as it is: the glob where no character of it means something else there, else
// the text quoted for the engine; it matches the text and what differs from it by one character.
TEST(Patterns, ALiteralPatternMatchesItsTextAlone) {
    struct Case {
        std::string text;
        bool after_any;
        bool keep_case;
        std::string pattern;
        std::vector<std::string> matching;
        std::vector<std::string> not_matching;
    };
    const Case cases[] = {
        {"file:///s/b/q.htm",
         false,
         false,
         "file:///s/b/q.htm",
         {"FILE:///S/B/Q.HTM"},
         {"file:///s/b/qxhtm"}},
        {"file:///s/b/q*.htm",
         false,
         false,
         "RE::file:///s/b/q\\*\\.htm",
         {"file:///s/B/Q*.htm"},
         {"file:///s/b/q1.htm", "file:///s/b/qa.htm", "file:///s/b/q.htm"}},
        {"file:///s/b/q?.htm",
         false,
         true,
         "RE:C:file:///s/b/q\\?\\.htm",
         {"file:///s/b/q?.htm"},
         {"file:///s/b/Q?.htm", "file:///s/b/q1.htm"}},
        {"/q*(1)[a]{2}^$|+.htm",
         true,
         false,
         "RE::.*/q\\*\\(1\\)\\[a\\]\\{2\\}\\^\\$\\|\\+\\.htm",
         {"file:///x/y/q*(1)[a]{2}^$|+.htm"},
         {"file:///x/yq*(1)[a]{2}^$|+.htm"}},
        {"/quick.htm", true, false, "*/quick.htm", {"a/b/QUICK.htm"}, {"quick.htm"}},
        // A character no line holds as itself is written by its number: the pattern stays on its line.
        {"/a\nb\u202E.htm",
         true,
         false,
         "RE::.*/a\\x{A}b\\x{202E}\\.htm",
         {"s/a\nb\u202E.htm"},
         {"s/ab\u202E.htm"}},
        // A blank at the end, which a list would trim from a glob, naming the page without it.
        {"file:///s/end.htm ",
         false,
         false,
         "RE::file:///s/end\\.htm\\x{20}",
         {"file:///s/end.htm "},
         {"file:///s/end.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string pattern = literal_pattern(c.text, c.after_any, c.keep_case);
        EXPECT_EQ(pattern, c.pattern);
        const auto p = compile_pattern(pattern);
        ASSERT_TRUE(p.has_value()) << p.error().words;
        for (const std::string& t : c.matching) EXPECT_TRUE(p->matches(t)) << t;
        for (const std::string& t : c.not_matching) EXPECT_FALSE(p->matches(t)) << t;
    }
}

// A look-up by key finds every text a literal pattern matches: for each pair of texts, a pattern of
// the one that matches the other implies the two keys are equal (letters folded across scripts, the
// Kelvin sign and the long s, U+FFFD, a glob's own characters, blanks at the end).
TEST(Patterns, TextsALiteralPatternMatchesShareItsKey) {
    const std::vector<std::string> texts = {"file:///site/a/index.htm",
                                            "file:///site/A/INDEX.HTM",
                                            "file:///site/b/index.htm",
                                            "file:///site/a/index.html",
                                            "file:///site/a/Kart.htm",
                                            "file:///site/a/\xE2\x84\xAA"
                                            "art.htm",
                                            "file:///site/a/kart.htm",
                                            "file:///site/a/\xC5\xBF"
                                            "um.htm",
                                            "file:///site/a/sum.htm",
                                            "file:///site/a/SUM.htm",
                                            "file:///site/w\xEF\xBF\xBD.htm",
                                            "file:///site/w\xC3\xA9.htm",
                                            "file:///site/W\xC3\x89.htm",
                                            "file:///site/a*b.htm",
                                            "file:///site/axb.htm",
                                            "file:///site/a?b.htm",
                                            "file:///site/q1.htm ",
                                            "file:///site/q1.htm",
                                            "file:///site/Q1.HTM",
                                            "file:///site/\xCE\xA3.htm",
                                            "file:///site/\xCF\x83.htm",
                                            "file:///site/\xCF\x82.htm",
                                            "file:///site/a-b.htm",
                                            "file:///site/a_b.htm"};
    for (const std::string& text : texts)
        for (const bool keep_case : {false, true}) {
            const auto pattern = compile_pattern(literal_pattern(text, false, keep_case));
            ASSERT_TRUE(pattern.has_value()) << text;
            for (const std::string& other : texts) {
                if (pattern->matches(other)) {
                    EXPECT_EQ(literal_match_key(other), literal_match_key(text)) << text << " ~ " << other;
                }
            }
        }
    EXPECT_NE(literal_match_key("file:///site/a-b.htm"), literal_match_key("file:///site/a_b.htm"));
}

TEST(Patterns, FirstBadPatternStopsTheFilterSet) {
    auto filters = page_filters(3, {"*.gif", "RE::(", "RE::)"}, {});
    ASSERT_FALSE(filters);
    EXPECT_EQ(filters.error().code, "E0003");
    EXPECT_TRUE(filters.error().words.starts_with("bad pattern 'RE::(': ")) << filters.error().words;
}

TEST(Patterns, FilterSetKeepsOrderPrefixesAndDepth) {
    // A list's Prefix may hold '=': it is kept whole.
    const link::externals::ExternalDocument externals[] = {
        {"part2/", "second.pdb"}, {"docs/", ""}, {"a=b", "c"}};
    auto filters = page_filters(7, {"*.gif", "*.gif"}, externals);
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->max_depth, 7u);
    EXPECT_EQ(filters->patterns.size(), 2u);
    EXPECT_EQ(filters->external_prefixes.prefixes(), (std::vector<std::string>{"part2/", "docs/", "a=b"}));
    EXPECT_TRUE(filters->excludes("x.GIF"));
    EXPECT_FALSE(filters->excludes("x.png"));
}

}  // namespace
}  // namespace folvane::crawl
