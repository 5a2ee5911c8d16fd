/*
 * Exercises a small regular-expression engine at two levels: match_pattern, which goes through a
 * CompileCache and gives a verdict or a refusal, and compile, which gives a Compiled form, a
 * CompileError or a refusal. Several tests turn the answer into text with show, so that verdicts
 * and refusal messages compare alike. The last test feeds random patterns to this engine and to
 * PCRE2 and demands the same verdict wherever this engine gives one. A refusal means that the
 * engine declines to answer, and it is kept apart from a pattern error.
 */
#include "css/pcre.hpp"

// Must stand before pcre2.h is included: the header uses it to map names such as pcre2_compile to
// the 8-bit functions and stops the build without it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <random>
#include <string>

namespace folvane::css::pcre {
namespace {

using Answer = std::expected<Verdict, base::Refusal>;

// A fresh cache for each call keeps one case from being answered with an outcome stored by an
// earlier one.
Answer run(std::string_view pattern, uint32_t flags, std::string_view subject) {
    CompileCache cache;
    return match_pattern(cache, pattern, flags, subject);
}

// A refusal travels as the error side of the expected value, so it must be tested before *a is
// read. Verdict::PatternError falls to the default and shows as "error".
std::string show(const Answer& a) {
    if (!a) return a.error().text();
    switch (*a) {
        case Verdict::Matched:
            return "matched";
        case Verdict::NotMatched:
            return "not matched";
        default:
            return "error";
    }
}

TEST(LinkPatterns, AnswersAndRefusals) {
    struct Case {
        std::string pattern;
        uint32_t flags;
        std::string subject;
        const char* expected;
    };
    // Case is ignored unless kCaseSensitive is set. "a?" matches "xyz" with an empty match, which
    // the letter N rules out, so "/a?/N" needs a real "a". Letters after the closing slash count
    // only with kAllowSlashedForm, and there "i" wins over kCaseSensitive; without the flag or the
    // closing slash, the slashes are literal text. "ab\0(" is built with its length 4 so that the
    // zero byte gets in; the match shows that the pattern ends there, since a "(" would be
    // refused.
    const Case cases[] = {
        {"page", 0, "Docs/PAGE2.htm", "matched"},
        {"page", kCaseSensitive, "Docs/PAGE2.htm", "not matched"},
        {".*", 0, "", "matched"},
        {".*", 0, "anything", "matched"},
        {"a?", 0, "xyz", "matched"},
        {"/a?/N", kAllowSlashedForm, "xa", "matched"},
        {"/a?/N", kAllowSlashedForm, "xyz", "not matched"},
        {"*a", 0, "a", "error"},
        {"a**", 0, "a", "error"},
        {"?", 0, "a", "error"},
        {"a*?", 0, "a", "FUN_1003e680: a lazy repeat (OP_MINSTAR, OP_MINQUERY)"},
        {"a??", 0, "a", "FUN_1003e680: a lazy repeat (OP_MINSTAR, OP_MINQUERY)"},
        {"a+b", 0, "ab", "FUN_1003fcd0: $, + or ^ (OP_DOLL, OP_PLUS, OP_CIRC)"},
        {"(a)", 0, "a", "FUN_1003fcd0: brackets ( )"},
        {"[ab]", 0, "a", "FUN_1003fcd0: a class [ ] (OP_CLASS)"},
        {"a{2}", 0, "aa", "FUN_1003fcd0: { (FUN_1003e310, counted repeat)"},
        {"a|b", 0, "a", "FUN_1003fcd0: an alternative | (OP_ALT)"},
        {"a\\.", 0, "a.", "FUN_1003fcd0: an escape \\ (FUN_1003e110)"},
        {"/abc/x", kAllowSlashedForm, "abc", "FUN_1003fcd0: option x (PCRE_EXTENDED)"},
        {"/abc/U", kAllowSlashedForm, "abc", "FUN_1003fcd0: option U (PCRE_UNGREEDY)"},
        {"/abc/8", kAllowSlashedForm, "abc", "error"},
        {"/abc/i", kAllowSlashedForm | kCaseSensitive, "ABC", "matched"},
        {"/abc", kAllowSlashedForm, "x/abc", "matched"},
        {"/abc/", 0, "/abc/", "matched"},
        {"/abc/", 0, "abc", "not matched"},
        {std::string("ab\0(", 4), 0, "xab", "matched"},
        {std::string(70000, 'a'), 0, "a", "error"},
        {"/a.c/s", kAllowSlashedForm, "a\nc", "matched"},
        {"a.c", 0, "a\nc", "not matched"},
        {"/b/A", kAllowSlashedForm, "ab", "not matched"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters because one of the patterns is 70000 long.
        SCOPED_TRACE(c.pattern.substr(0, 40));
        EXPECT_EQ(show(run(c.pattern, c.flags, c.subject)), c.expected);
    }
}

TEST(LinkPatterns, CompiledForm) {
    const Outcome o = compile("ab*c.?", kCaseless);
    ASSERT_EQ(o.index(), 0U);
    const Compiled& c = std::get<Compiled>(o);
    // The pieces for "a", "b*", "c" and ".?" lie between the opening 71 at index 0 and the closing
    // 57 at index 13. The bytes 0, 13 after each of those two give that distance, high byte first.
    EXPECT_EQ(c.code,
              (std::vector<uint8_t>{71, 0, 13, 16, 1, 'a', 18, 'b', 16, 1, 'c', 40, 15, 57, 0, 13, 0}));
    EXPECT_EQ(c.first_char, 'a');
    // "b*" may match nothing and ".?" is no literal, so "c" is the last character that a match
    // must contain.
    EXPECT_EQ(c.required_char, 'c');
    EXPECT_FALSE(c.startline);

    const Outcome long_run = compile(std::string(300, 'x'), 0);
    const Compiled& run300 = std::get<Compiled>(long_run);
    EXPECT_EQ(run300.code[3], OP_CHARS);
    EXPECT_EQ(run300.code[4], 255);
    // A literal run has a one-byte count, so 300 characters split into 255 and 45. The second run
    // starts after 3 opening bytes, the opcode, the count and 255 characters, at index 260.
    EXPECT_EQ(run300.code[3 + 2 + 255], OP_CHARS);
    EXPECT_EQ(run300.code[3 + 2 + 255 + 1], 45);

    // When the dot also matches newlines, a leading ".*" that fails at the start fails everywhere,
    // so one attempt is enough. Otherwise a new attempt is worthwhile after a newline, which
    // startline records.
    const Outcome dot_all = compile(".*x", kDotAll);
    EXPECT_TRUE(std::get<Compiled>(dot_all).anchored);
    const Outcome by_line = compile(".*x", 0);
    EXPECT_TRUE(std::get<Compiled>(by_line).startline);
    EXPECT_EQ(std::get<Compiled>(by_line).required_char, 'x');
    const Outcome single = compile("x", 0);
    EXPECT_FALSE(std::get<Compiled>(single).required_char);
}

// The reserved length: 7, plus 257 for each piece of 254 literal characters that more follow,
// plus the last piece's length and 2; more than 65539 is too large.
TEST(LinkPatterns, LengthLimit) {
    // 254 full pieces and a last piece of 252 reserve 7 + 254 * 257 + 252 + 2 = 65539, exactly the
    // limit; one more character gives 65540.
    const Outcome fits = compile(std::string(254 * 254 + 252, 'a'), 0);
    EXPECT_TRUE(std::holds_alternative<Compiled>(fits));
    const Outcome too_large = compile(std::string(254 * 254 + 253, 'a'), 0);
    ASSERT_TRUE(std::holds_alternative<CompileError>(too_large));
    EXPECT_EQ(std::get<CompileError>(too_large).text, "regular expression too large");
    // This text is over the limit as well, yet the refusal for "(" comes back, so the size error
    // must not be reported before the rest of the pattern has been looked at.
    const Outcome refused_first = compile(std::string(70000, 'a') + "(", 0);
    EXPECT_TRUE(std::holds_alternative<base::Refusal>(refused_first));
}

TEST(LinkPatterns, CacheKeepsEveryOutcome) {
    CompileCache cache;
    EXPECT_EQ(show(match_pattern(cache, "a(", 0, "a")), "FUN_1003fcd0: brackets ( )");
    EXPECT_EQ(show(match_pattern(cache, "a(", 0, "b")), "FUN_1003fcd0: brackets ( )");
    EXPECT_EQ(show(match_pattern(cache, "*", 0, "b")), "error");
    EXPECT_EQ(show(match_pattern(cache, "a", 0, "A")), "matched");
    EXPECT_EQ(show(match_pattern(cache, "a", kCaseSensitive, "A")), "not matched");
    // Five calls leave four entries: the two "a(" calls share one although their subjects differ,
    // and "a" has two because the flags are part of the key. Refusals and pattern errors are
    // stored too.
    EXPECT_EQ(cache.size(), 4U);
}

// Without an early check for the missing "b", the twenty repeats could split 5000 characters in so
// many ways that the search would end in the limit refusal instead of "not matched".
TEST(LinkPatterns, RequiredCharacterEndsTheSearchAtOnce) {
    std::string many_a = "";
    for (int i = 0; i < 20; ++i) many_a += "a*";
    const std::string subject(5000, 'a');
    EXPECT_EQ(show(run(many_a + "b", 0, subject)), "not matched");
    EXPECT_EQ(show(run(many_a, 0, subject)), "matched");
}

// A search that needs more than 200 nested entries, or more than 10,000,000 entries, is refused
// rather than answered.
TEST(LinkPatterns, LimitsRefuse) {
    std::string deep;
    for (int i = 0; i < 250; ++i) deep += "a?";
    EXPECT_EQ(show(run(deep + "b", 0, std::string(10, 'a') + "b")),
              "FUN_100408d0: match beyond the call/depth limit, the DLL's limit is not established");
    EXPECT_EQ(show(run("b.*c.*d", 0, "bc" + std::string(3000, 'x') + "d" + std::string(100, 'x'))),
              "matched");
    // Backtracking over many ".*" on a long text runs into the call limit.
    EXPECT_EQ(show(run("b.*.*.*.*.*.*.*.*.*.*ed", 0, "b" + std::string(3000, 'x') + "d")),
              "FUN_100408d0: match beyond the call/depth limit, the DLL's limit is not established");
}

// Match or no match agrees with PCRE2 on patterns made of literals, ".", "*" and "?".
TEST(LinkPatterns, AgreeWithPcre2) {
    // The fixed seed brings up the same patterns and subjects on each run, so a failure can be
    // repeated.
    std::mt19937 rng(20261214);
    const std::string pattern_alphabet = "abA.*?";
    const std::string subject_alphabet = "abAB\n";
    size_t compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string pattern;
        const size_t plen = 1 + rng() % 6;
        for (size_t i = 0; i < plen; ++i) pattern += pattern_alphabet[rng() % pattern_alphabet.size()];
        std::string subject;
        const size_t slen = rng() % 8;
        for (size_t i = 0; i < slen; ++i) subject += subject_alphabet[rng() % subject_alphabet.size()];
        // The three low bits of round step through the eight combinations of options, 2500 rounds
        // for each.
        const bool sensitive = (round & 1) != 0;
        const bool dotall = (round & 2) != 0;
        const bool not_empty = (round & 4) != 0;
        std::string letters = std::string(dotall ? "s" : "") + (not_empty ? "N" : "");
        const Answer ours =
            run("/" + pattern + "/" + letters, kAllowSlashedForm | (sensitive ? kCaseSensitive : 0), subject);
        // Some patterns have no verdict to compare, such as "a*?", which is refused here though
        // PCRE2 accepts it. The count at the end makes sure that enough rounds get past this line.
        if (!ours || *ours == Verdict::PatternError) continue;

        int error = 0;
        PCRE2_SIZE offset = 0;
        const uint32_t options = (sensitive ? 0 : PCRE2_CASELESS) | (dotall ? PCRE2_DOTALL : 0);
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         options, &error, &offset, nullptr);
        ASSERT_NE(code, nullptr) << pattern;
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                   not_empty ? PCRE2_NOTEMPTY : 0, data, nullptr);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
        // Another negative code, such as a match limit, would otherwise pass for "no match" in the
        // comparison below.
        ASSERT_TRUE(rc >= 0 || rc == PCRE2_ERROR_NOMATCH) << pattern;
        EXPECT_EQ(*ours == Verdict::Matched, rc >= 0)
            << "pattern " << pattern << " letters " << letters << " sensitive " << sensitive << " subject ["
            << subject << "]";
        ++compared;
    }
    EXPECT_GT(compared, 5000U);
}

}  // namespace
}  // namespace folvane::css::pcre
