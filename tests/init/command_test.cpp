#include "init/command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folvane::init {
namespace {

TEST(InitOptions, ParsingAndItsFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string failure;  // empty: parsed
    };
    const Case cases[] = {
        {{"a.htm", "b.htm"},
         "init takes one start page, 'b.htm' is a second one (see folvane-builder init --help)"},
        {{"-x"}, "unknown option '-x' for init (see folvane-builder init --help)"},
        {{"a.htm", "--title"}, "--title needs a value"},
        {{"--max-records", "0"}, "--max-records needs a whole number above 0, not '0'"},
        {{"--max-records", "-5"}, "--max-records needs a whole number above 0, not '-5'"},
        {{"--max-records", "+"}, "--max-records needs a whole number above 0, not '+'"},
        {{"--max-records", "18446744073709551616"},
         "--max-records needs a whole number above 0, not '18446744073709551616'"},
        {{"--year", "12345"}, "--year needs a year, not '12345'"},
        {{"--year", "20x6"}, "--year needs a year, not '20x6'"},
        {{"--toc", "t.htm", "--no-toc"}, "--toc and --no-toc cannot be given together"},
        {{"--author", "a\tb"}, "--author cannot hold a control character"},
        {{"-x", "-h"}, "unknown option '-x' for init (see folvane-builder init --help)"},
        {{"--max-records", " +5 ", "--year", "0", "-"}, ""},
        {{"--title", "-h"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        InitOptions options;
        auto parsed = parse_options(c.args, options);
        if (c.failure.empty()) {
            ASSERT_TRUE(parsed.has_value()) << parsed.error();
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), c.failure);
        }
    }
    InitOptions options;
    const std::vector<std::string> args = {"--max-records", " +5 ", "-"};
    ASSERT_TRUE(parse_options(args, options).has_value());
    EXPECT_EQ(options.max_records, 5u);
    EXPECT_EQ(options.start_page, "-");
    const std::vector<std::string> help = {"-h", "-x"};
    EXPECT_EQ(parse_options(help, options), Parsed::Help);
}

TEST(InitReport, OnePartAndItsMargin) {
    InitOutcome o;
    o.list_path = "/s/site.ixl";
    o.root_folder = "/s";
    o.values = {"a-name-of-thirty-two-bytes-long!", "T", "", "1.0", "2023", "(c) 2023"};
    o.parts = {PartSummary{o.values.name, {"s (root folder)"}, std::nullopt, 1, 65600, 0}};
    o.pages = 1;
    o.folders = 1;
    o.unreached = 1;
    o.estimate = 65600;
    o.threshold = 70000;
    EXPECT_EQ(
        report(o),
        "Wrote /s/site.ixl (zAdozA list, 1 document)\n"
        "Document: name \"a-name-of-thirty-two-bytes-long!\", title \"T\", author \"\", version \"1.0\", "
        "copyright \"(c) 2023\"\n"
        "Pages: 1 in 1 folder\n"
        "1 page reached by no link from the start page: left out of the document\n"
        "limit: a .pdb holds at most 65535 records; estimated 65600 for this site\n"
        "margin: 0 records under the limit, 4400 under the split threshold (70000, --max-records): one "
        "document\n"
        "warning: the name a-name-of-thirty-two-bytes-long! is longer than the 31 bytes of a .pdb name and "
        "is cut "
        "in the .pdb; give a shorter --name\n"
        "Convert it with:\n  folvane-builder '/s/site.ixl' -o '/s'\n");
}

}  // namespace
}  // namespace folvane::init
