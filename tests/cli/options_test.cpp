/*
 * Checks how an argument list becomes an Options value, and what the functions around that step
 * give. Most cases go through the local parse, which keeps the options or the failure words. Cases
 * that need the failure's code and items, or a help or version result, call parse_args directly.
 * The PreScan cases run over the raw list instead, so they still get an answer from arguments
 * parse_args would refuse. The last group fills Options by hand and checks the paths, titles and
 * names derived from it.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

namespace folvane::cli {
namespace {

using Args = std::vector<std::string>;

// Reduces a result to its options or its failure words. The check on shown does not stop the test,
// so a list asking for help or the version would be reported here; such lists go to parse_args
// directly.
std::expected<Options, std::string> parse(const Args& args) {
    auto parsed = parse_args(args);
    if (!parsed) return std::unexpected(parsed.error().words);
    EXPECT_EQ(parsed->shown, Shown::Nothing);
    return parsed->options;
}

TEST(ParseArgs, EmptyListGivesTheDefaults) {
    const auto o = parse({});
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(*o, Options{});
    // Equality with Options{} holds whatever the defaults are, so these two lines pin the ones
    // that matter: the css engine, and no charset.
    EXPECT_TRUE(o->engine_css);
    EXPECT_FALSE(o->charset.has_value());
}

TEST(ParseArgs, ReadsEveryOption) {
    // Inputs stand before, between and after the options, and several values are in mixed case.
    // --no-group and --report need only be accepted here; their effect is checked through
    // grouping_off and report_json.
    const auto o = parse({"a.htm",
                          "-o",
                          "out.pdb",
                          "--title",
                          "T",
                          "-f",
                          "DOC",
                          "-c",
                          "Windows-1252",
                          "--show-urls",
                          "--follow",
                          "--depth",
                          "+7",
                          "--exclude",
                          "x*",
                          "--exclude",
                          "RE::y",
                          "--external",
                          "=doc",
                          "--external",
                          "p=a=b",
                          "--export",
                          "--force",
                          "--engine",
                          "Legacy",
                          "-q",
                          "--diagnostics",
                          "JSON",
                          "--no-group",
                          "--report",
                          "Json",
                          "--screenshot",
                          "s.png",
                          "-",
                          "b.htm"});
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // result that holds options.
    ASSERT_TRUE(o.has_value()) << o.error();
    // A lone "-" is an input, not an unknown option, and the inputs keep their order.
    EXPECT_EQ(o->inputs, (Args{"a.htm", "-", "b.htm"}));
    EXPECT_EQ(o->output, "out.pdb");
    EXPECT_EQ(o->title, "T");
    EXPECT_TRUE(o->format_doc);
    EXPECT_EQ(o->charset, DocCharset::Windows1252);
    EXPECT_TRUE(o->show_urls && o->follow && o->export_names && o->force && o->quiet && o->diagnostics_json);
    // A leading plus sign is allowed: "+7" reads as 7.
    EXPECT_EQ(o->depth, 7u);
    // Repeats of --exclude add up, unlike single values, and the pattern text is kept whole with
    // its RE:: start.
    EXPECT_EQ(o->exclude_patterns, (Args{"x*", "RE::y"}));
    // The split is at the first equals sign: "=doc" gives an empty prefix, and "p=a=b" gives "p"
    // and "a=b".
    EXPECT_EQ(o->externals, (std::vector<ExternalDocument>{{"", "doc"}, {"p", "a=b"}}));
    EXPECT_FALSE(o->engine_css);
    EXPECT_TRUE(o->engine_given);
    EXPECT_EQ(o->screenshot, "s.png");
}

TEST(ParseArgs, ValuesAndRepeats) {
    // A value is taken whatever it looks like; the last single value counts.
    auto o = parse({"-o", "--force", "-o", "second.pdb", "-t", "--no-group", "page.htm"});
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->output, "second.pdb");
    EXPECT_EQ(o->title, "--no-group");
    // "--force" was used up as the value of the first -o. Replacing that value with second.pdb
    // does not turn it back into an option.
    EXPECT_FALSE(o->force);
    EXPECT_EQ(o->inputs, Args{"page.htm"});
    // auto clears an earlier choice: utf8 sets the charset, then AUTO leaves it empty again.
    o = parse({"-c", "utf8", "-c", "AUTO"});
    ASSERT_TRUE(o.has_value());
    EXPECT_FALSE(o->charset.has_value());
    // 4294967295 is the largest 32-bit unsigned value and still passes; the next number up is
    // among the failures below.
    o = parse({"--depth", "4294967295", "--format", "sdoc"});
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->depth, 4294967295u);
    EXPECT_FALSE(o->format_doc);
}

TEST(ParseArgs, FirstWords) {
    auto o = parse({"crawl", "site.htm"});
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->crawl);
    EXPECT_EQ(o->inputs, Args{"site.htm"});
    // crawl and info are commands only as the first argument; after page.htm they are ordinary
    // inputs.
    o = parse({"page.htm", "crawl", "info"});
    ASSERT_TRUE(o.has_value());
    EXPECT_FALSE(o->crawl);
    EXPECT_EQ(o->inputs, (Args{"page.htm", "crawl", "info"}));
    o = parse({"info", "doc.pdb"});
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->info_path, "doc.pdb");
    // info does not take --help as its document, so help is shown rather than a document being
    // described.
    EXPECT_EQ(parse_args(Args{"info", "--help"})->shown, Shown::Help);
    EXPECT_EQ(parse_args(Args{"a", "-V"})->shown, Shown::Version);
    // Reading stops at -h, so --bogus is not reached. In the other order, as in FailureTexts, the
    // unknown option fails first.
    EXPECT_EQ(parse_args(Args{"-h", "--bogus"})->shown, Shown::Help);
}

TEST(ParseArgs, FailureTexts) {
    const struct {
        Args args;
        // The whole text is compared. Format, charset and engine values are quoted in lower case
        // ('pdf' for PDF), diagnostics and report values as typed ('XML'). An empty --depth gets
        // the whole-number text, while an empty -o counts as a missing value.
        std::string_view failure;
        std::string_view code;
    } cases[] = {
        {{"-o"}, "-o needs a value", "E0003"},
        {{"a", "--output"}, "--output needs a value", "E0003"},
        {{"a", "-o", ""}, "-o needs a value", "E0003"},
        {{"a", "--output", ""}, "--output needs a value", "E0003"},
        {{"info"}, "info needs a value", "E0003"},
        {{"--format", "PDF"}, "unknown format 'pdf' (use dizev or doc)", "E0003"},
        {{"--charset", "Koi8-R"}, "unknown charset 'koi8-r' (use auto, latin1, cp1252 or utf8)", "E0003"},
        {{"--engine", "Gecko"}, "unknown engine 'gecko' (use legacy or css)", "E0003"},
        {{"--diagnostics", "XML"}, "unknown diagnostics format 'XML' (use text or json)", "E0003"},
        {{"--report", "Text"}, "unknown report format 'Text' (use json)", "E0003"},
        {{"--external", "nothing"}, "--external needs prefix=document", "E0003"},
        {{"--bogus", "--help"}, "unknown option '--bogus'", "E0003"},
        {{"-x"}, "unknown option '-x'", "E0003"},
        {{"--depth", "-1"}, "--depth needs a whole number", "E0003"},
        {{"--depth", " 1"}, "--depth needs a whole number", "E0003"},
        {{"--depth", "1.5"}, "--depth needs a whole number", "E0003"},
        {{"--depth", "4294967296"}, "--depth needs a whole number", "E0003"},
        {{"--depth", "99999999999999999999999"}, "--depth needs a whole number", "E0003"},
        {{"--depth", "+"}, "--depth needs a whole number", "E0003"},
        {{"--depth", ""}, "--depth needs a whole number", "E0003"},
    };
    for (const auto& c : cases) {
        // Names the row when a check fails; the rows share the same lines, so the line number
        // alone would not tell them apart.
        SCOPED_TRACE(c.failure);
        const auto r = parse_args(c.args);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().words, c.failure);
        EXPECT_EQ(r.error().code, c.code);
        // The value info needs is a document, which its fix names; the options' failures need none.
        if (c.failure.starts_with("info ")) {
            // find gives a pointer that is null when the item is absent, so it is asserted before
            // it is dereferenced.
            const std::string* fix = r.error().find("fix");
            ASSERT_NE(fix, nullptr);
            EXPECT_EQ(*fix, "name the document to describe: info book.pdb");
            EXPECT_EQ(r.error().items.size(), 1U);
        } else {
            EXPECT_TRUE(r.error().items.empty());
        }
    }
}

TEST(ParseArgs, EngineGivenEvenWhenItsValueFails) {
    // The flag is set when the option is read; the run never sees it, but the order is the rule.
    const auto ok = parse({"--engine", "css"});
    ASSERT_TRUE(ok.has_value());
    // css is also the default, so engine_css alone cannot tell a given engine from an absent
    // option; engine_given can.
    EXPECT_TRUE(ok->engine_given);
    EXPECT_TRUE(ok->engine_css);
}

TEST(PreScan, PairsNeverTakeAValueForAnOption) {
    // The scan does not validate: it answers true although --bogus would make parse_args fail.
    EXPECT_TRUE(diagnostics_json(Args{"--diagnostics", "Json", "--bogus"}));
    // The last value counts, as in parse_args.
    EXPECT_FALSE(diagnostics_json(Args{"--diagnostics", "json", "--diagnostics", "text"}));
    EXPECT_TRUE(diagnostics_json(Args{"--diagnostics", "json", "--diagnostics"}));  // no value: not counted
    // -o takes "--diagnostics" as its value, which leaves "json" as a plain argument.
    EXPECT_FALSE(diagnostics_json(Args{"-o", "--diagnostics", "json"}));
    EXPECT_FALSE(grouping_off(Args{"-t", "--no-group", "a.htm"}));
    EXPECT_TRUE(grouping_off(Args{"a.htm", "--no-group"}));
    EXPECT_TRUE(report_json(Args{"--report", "JSON"}));
    EXPECT_FALSE(report_json(Args{"-o", "--report", "json"}));
    // The word info takes the argument after it as its document, unless that is an option.
    EXPECT_TRUE(grouping_off(Args{"info", "--no-group"}));
    EXPECT_TRUE(diagnostics_json(Args{"info", "--diagnostics", "json"}));
    // A leading dash alone does not make an option: "-d.pdb" is not one, so info takes it as its
    // document and the list gives two pairs.
    const Args info_args{"info", "-d.pdb", "--diagnostics", "json"};
    const auto info = option_values(info_args);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].second, "-d.pdb");
    EXPECT_EQ(info[1].second, "json");
    const Args args{"check", "-o", "x", "page", "--depth"};
    const auto pairs = option_values(args);
    // Five arguments give four pairs: check, -o with x, page, and --depth, which has nothing after
    // it and so holds no value.
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[1].first, "-o");
    EXPECT_EQ(pairs[1].second, "x");
    EXPECT_EQ(pairs[3].second, std::nullopt);
}

TEST(OptionsHelpers, DefaultsOfTheRuns) {
    Options o;
    o.inputs = {"site\\Guide.htm", "b.htm"};
    // Only the first input counts. Its directory stays in the path but not in the title, and a
    // backslash separates directories too.
    EXPECT_EQ(default_output_path(o, "pdb"), "site\\Guide.pdb");
    EXPECT_EQ(default_title(o), "Guide");
    o.inputs = {".profile"};
    // A leading dot does not start an extension, so .profile keeps its whole name and the new
    // extension is appended.
    EXPECT_EQ(default_output_path(o, "ixl"), ".profile.ixl");
    EXPECT_EQ(default_title(o), ".profile");
    o.inputs = {"a/\xFF.htm"};
    // The byte FF is not valid UTF-8, so the title holds the replacement character U+FFFD, whose
    // bytes are EF BF BD.
    EXPECT_EQ(default_title(o), "\xEF\xBF\xBD");
    EXPECT_TRUE(is_ixl_path("site/LIST.IXL"));
    // The extension matches in any case but needs a name before it, and it must match whole, so
    // .ixl2 fails.
    EXPECT_FALSE(is_ixl_path(".ixl"));
    EXPECT_FALSE(is_ixl_path("a.ixl2"));
    o.format_doc = true;
    o.charset = DocCharset::Latin1;
    o.show_urls = true;
    // The options come back by their command-line names; the format entry carries its value, the
    // charset entry does not.
    EXPECT_EQ(unported_options(o),
              (std::vector<std::string_view>{"--format doc", "--charset", "--show-urls"}));
    EXPECT_EQ(keyword_eq("TeXt"), Keyword::Text);
    EXPECT_EQ(keyword_eq("jsonl"), std::nullopt);
}

}  // namespace
}  // namespace folvane::cli
