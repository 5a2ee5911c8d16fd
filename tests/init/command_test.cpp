/*
 * Pins down, to the character, what init tells its user: the errors of its option parsing, the
 * report of a finished run and the warnings beside that report. The outcomes are filled in by hand
 * rather than taken from a site, so a test can pair figures that a real run would seldom give
 * together. site_in_s starts an outcome, the test adds parts, counts and threshold, and then
 * report and warned each turn that same outcome into text, which is compared whole. A change of
 * wording, order or line break in either text therefore has to be made here as well, and a figure
 * changed in an outcome has to be changed in the expected strings too.
 */
#include "init/command.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/message_stream.hpp"
#include "diag/text.hpp"
#include "init/report.hpp"

namespace folvane::init {
namespace {

// Arguments are judged from left to right and the first one that settles the matter wins: "-x -h"
// is an unknown option, while "-h -x" at the end of the test is a request for help.
TEST(InitOptions, ParsingAndItsFailures) {
    struct Case {
        // At least one argument is needed, because the loop labels each row with args.front(),
        // which is undefined on an empty vector.
        std::vector<std::string> args;
        std::string_view code;  // empty: parsed
        // The message without its "error[...]: " head, which the loop puts in front. It is the
        // whole of the rest, so a failure that gained a cause or fix line would no longer match.
        std::string failure;
    };
    // The rows sit at the edges of each rule. 18446744073709551616 is 2^64, one more than 64 bits
    // hold, and must be refused rather than wrap to 0. A year of five digits is refused while "0"
    // passes. An option that takes a value takes the next argument whatever it looks like, so
    // "--title -h" sets a title and does not ask for help.
    const Case cases[] = {
        {{"a.htm", "b.htm"}, "E0049", "init takes one start page ('b.htm' is a second one)"},
        {{"-x"}, "E0003", "unknown option '-x' for init (see folvane-builder init --help)"},
        {{"a.htm", "--title"}, "E0003", "--title needs a value"},
        {{"--max-records", "0"}, "E0003", "--max-records needs a whole number above 0, not '0'"},
        {{"--max-records", "-5"}, "E0003", "--max-records needs a whole number above 0, not '-5'"},
        {{"--max-records", "+"}, "E0003", "--max-records needs a whole number above 0, not '+'"},
        {{"--max-records", "18446744073709551616"},
         "E0003",
         "--max-records needs a whole number above 0, not '18446744073709551616'"},
        {{"--year", "12345"}, "E0003", "--year needs a year, not '12345'"},
        {{"--year", "20x6"}, "E0003", "--year needs a year, not '20x6'"},
        {{"--toc", "t.htm", "--no-toc"}, "E0048", "--toc and --no-toc cannot be given together"},
        {{"--author", "a\tb"}, "E0003", "--author cannot hold a control character"},
        {{"-x", "-h"}, "E0003", "unknown option '-x' for init (see folvane-builder init --help)"},
        {{"--max-records", " +5 ", "--year", "0", "-"}, "", ""},
        {{"--title", "-h"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Fresh options for each row, so that a value set by one row, such as --toc, cannot clash
        // with the options of the next.
        InitOptions options;
        auto parsed = parse_options(c.args, options);
        if (c.code.empty()) {
            // The streamed error is evaluated only when the assertion fails, which is just when
            // parsed holds an error to show.
            ASSERT_TRUE(parsed.has_value()) << diag::text_block(parsed.error());
        } else {
            // An ASSERT, not an EXPECT: it leaves the test at once, since the lines below read
            // parsed.error(), which a successful parse does not have.
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().code, c.code);
            // The text form's head: the severity word and the code, the word alone for E0000.
            const std::string head =
                c.code == "E0000" ? std::string("error: ") : "error[" + std::string(c.code) + "]: ";
            EXPECT_EQ(diag::text_block(parsed.error()), head + c.failure);
        }
    }
    InitOptions options;
    // The table checks only that such arguments are accepted; here the stored values are looked
    // at. White space around the number and a plus sign are dropped, so " +5 " gives 5, and a lone
    // "-" is a start page and not an option.
    const std::vector<std::string> args = {"--max-records", " +5 ", "-"};
    ASSERT_TRUE(parse_options(args, options).has_value());
    EXPECT_EQ(options.max_records, 5u);
    EXPECT_EQ(options.start_page, "-");
    const std::vector<std::string> help = {"-h", "-x"};
    // The options still hold the values of the parse above; just the returned Help is checked, not
    // what they hold afterwards.
    EXPECT_EQ(parse_options(help, options), Parsed::Help);
}

// The warnings of the report, in their text form.
std::string warned(const InitOutcome& o) {
    std::string out;
    // text_block ends without a line break, so one is added after each message. An outcome without
    // warnings gives an empty string, which is what a row expecting none compares with.
    for (const diag::Message& m : report_warnings(o)) out += diag::text_block(m) + "\n";
    return out;
}

// The outcome of a site in /s whose list is `list`, before its parts and counts.
InitOutcome site_in_s(std::string list, InitValues values) {
    InitOutcome o;
    // The list path is stored first because the command below reads it back from o.list_path;
    // after the move, `list` itself can no longer be relied on.
    o.list_path = std::move(list);
    // The words of the command that report prints last. The false on "-o" keeps it out of quotes,
    // while the two paths are quoted: folvane-builder '/s/site.ixl' -o '/s'.
    o.command = {{o.list_path}, {"-o", false}, {"/s"}};
    o.values = std::move(values);
    return o;
}

// With one part there is no split line and there are no part lines; a margin line takes their
// place.
TEST(InitReport, OnePartAndItsMargin) {
    InitOutcome o =
        site_in_s("/s/site.ixl", {"a-name-of-thirty-two-bytes-long!", "T", "", "1.0", "2023", "(c) 2023"});
    // The name is 32 bytes long, one more than a .pdb name holds, which is what brings the P0029
    // warning.
    o.parts = {PartSummary{o.values.name, {"s (root folder)"}, std::nullopt, 1, 65600, 0}};
    o.pages = 1;
    o.folders = 1;
    // No contents page is generated in this outcome, so the unreached page is reported as left
    // out. The split sites below have one, and there the same count is reported as pages reachable
    // through it.
    o.unreached = 1;
    // Above the limit of 65535 but below the threshold of 70000. The margin under the limit stops
    // at 0 instead of going negative, the one under the threshold is 70000 - 65600 = 4400, and no
    // P0028 follows, as that warning goes by the threshold.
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
        "Convert it with:\n  folvane-builder '/s/site.ixl' -o '/s'\n");
    EXPECT_EQ(warned(o),
              "warning[P0029]: the name is longer than the 31 bytes of a .pdb name and is cut in the .pdb\n"
              "  document: a-name-of-thirty-two-bytes-long!\n"
              "  fix: give a shorter --name\n");
}

// A site of several parts: the split line says what cut it, and the part lines carry their table
// instances when that was the tables or a part still holds too many; the warnings follow in order.
TEST(InitReport, SplitSitesAndTheirWarnings) {
    struct Case {
        const char* name;
        // Chooses the wording of the split line, and is enough by itself to put the table
        // instances on the part lines.
        bool cut_by_tables;
        // Table instances of part 2, used both in the outcome and in the expected text. 70000 is
        // past the 65536 that are read of a document; 20 is far below.
        uint64_t second_tables;
        std::vector<std::string> percent_names;
        std::vector<InitOutcome::LeftOut> left_out;
        // The report from the split line up to the closing command; the lines before it are the
        // same in every row.
        std::string split_and_after;
        std::string warnings;
    };
    // What follows the part lines in every case: the links, the files to copy, the second part over
    // the threshold.
    const std::string after_parts =
        "links between parts: automatic (ExternalDocuments and Export all in the list), nothing to do\n"
        "copy ALL the .pdb files together to the device: a-name-of-25-bytes-long!!.pdb, "
        "a-name-of-25-bytes-long!!_part_2.pdb, a-name-of-25-bytes-long!!_part_3.pdb\n";
    // Shared by two warnings: too many records and too many table instances both end with this
    // cause.
    const std::string too_big_alone =
        "  cause: one of its pages, or its table of contents, is too big alone\n";
    // Part 2 is the one part over the threshold of 100: the three are estimated at 90, 120 and 80
    // records.
    const std::string over_threshold =
        "warning[P0028]: the document is estimated at 120 records, over the split threshold (100, "
        "--max-records)\n  document: a-name-of-25-bytes-long!!_part_2\n" +
        too_big_alone;
    // The base name has 25 bytes and "_part_2" adds 7, making 32, one over the limit. "_part_3" is
    // just as long, yet a single warning is expected, for the first name that is too long.
    const std::string long_name =
        "warning[P0029]: the name is longer than the 31 bytes of a .pdb name and is cut in the .pdb\n"
        "  document: a-name-of-25-bytes-long!!_part_2\n  fix: give a shorter --name\n";
    const std::string by_threshold =
        "split: over the split threshold (100, --max-records), the site is split into 3 documents:\n";
    // One whole E0041 message for one folder; a row with two such folders expects two of them, in
    // the order of percent_names.
    const auto percent = [](std::string name) {
        return "warning[E0041]: the name holds characters a link may write as %XX\n  folder: " + name +
               "\n  cause: the list also gives its %XX form as ExternalDocuments, but a link written another "
               "way "
               "(ISO-8859-1 %E9, everything encoded) is not seen as a link to another part and its page is "
               "converted twice\n  fix: rename the folder in ASCII (letters, digits, '.', '_' and '-') and "
               "run "
               "init again\n";
    };
    const std::string by_tables =
        "split: over the 65536 table instances dIzev.exe reads of a document, the site is split into "
        "3 documents:\n";
    const std::string parts =
        "  part 1: a-name-of-25-bytes-long!! - folders: s (root folder); 1 page; estimated 90 records\n"
        "  part 2: a-name-of-25-bytes-long!!_part_2 - folders: a/, b/; 2 pages; estimated 120 records\n"
        "  part 3: a-name-of-25-bytes-long!!_part_3 - folders: c/; 3 pages; estimated 80 records\n";
    // The part lines with their table instances. When they are shown, all three parts carry them,
    // including those with 10 and 30 that are well within the limit.
    const auto parts_with_tables = [](uint64_t second) {
        return fmt::format(
            "  part 1: a-name-of-25-bytes-long!! - folders: s (root folder); 1 page; estimated 90 "
            "records; 10 table instances\n"
            "  part 2: a-name-of-25-bytes-long!!_part_2 - folders: a/, b/; 2 pages; estimated 120 "
            "records; {} table instances\n"
            "  part 3: a-name-of-25-bytes-long!!_part_3 - folders: c/; 3 pages; estimated 80 records; "
            "30 table instances\n",
            second);
    };
    // The second row has few tables everywhere and shows them because of cut_by_tables; the third
    // was split by the threshold and shows them because part 2 holds 70000. The third also fixes
    // two orders: left-out lines keep the order of left_out, here part 3 before part 2, and
    // warnings run from records to tables, folder names and then the long name.
    const Case cases[] = {
        {"threshold, no part over the tables",
         false,
         20,
         {},
         {},
         by_threshold + parts + after_parts,
         over_threshold + long_name},
        {"cut by the tables",
         true,
         20,
         {},
         {},
         by_tables + parts_with_tables(20) + after_parts,
         over_threshold + long_name},
        {"threshold, a part over the tables and names past ASCII",
         false,
         70000,
         {"caf\xc3\xa9/", "na\xc3\xafve/"},
         {{"a-name-of-25-bytes-long!!_part_3", {"file:///site/b/quick.htm"}},
          {"a-name-of-25-bytes-long!!_part_2", {"file:///site/en/q.htm", "file:///site/da/q.htm"}}},
         by_threshold + parts_with_tables(70000) + after_parts +
             "left out of a-name-of-25-bytes-long!!_part_3: --exclude 'file:///site/b/quick.htm' in the list "
             "(1 page, whose table the legacy engine cannot lay out even alone, in a document the css engine "
             "refuses)\n"
             "left out of a-name-of-25-bytes-long!!_part_2: --exclude 'file:///site/en/q.htm' --exclude "
             "'file:///site/da/q.htm' in the list (1 page by 2 paths, whose table the legacy engine cannot "
             "lay "
             "out even alone, in a document the css engine refuses)\n",
         over_threshold +
             "warning[E0019]: the document has 70000 table instances, more than the 65536 dIzev.exe reads\n"
             "  document: a-name-of-25-bytes-long!!_part_2\n" +
             too_big_alone + percent("caf\xc3\xa9/") + percent("na\xc3\xafve/") + long_name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitOutcome o =
            site_in_s("/s/site.ixl", {"a-name-of-25-bytes-long!!", "T", "A", "1.0", "2023", "(c) 2023 A"});
        const std::string name = o.values.name;
        // The first part has no start page of its own here, so the report writes a "start page of
        // part" line just for parts 2 and 3.
        o.parts = {
            PartSummary{name, {"s (root folder)"}, std::nullopt, 1, 90, 10},
            PartSummary{name + "_part_2", {"a/", "b/"}, "/s/sommaire_part_2.htm", 2, 120, c.second_tables},
            PartSummary{name + "_part_3", {"c/"}, "/s/sommaire_part_3.htm", 3, 80, 30}};
        o.generated_contents = "/s/sommaire.htm";
        o.generated_bookmarks = "/s/bookmarks.htm";
        // These totals agree with the parts above: 1 + 2 + 3 pages, the root with a, b and c as
        // folders, and 90 + 120 + 80 = 290 records.
        o.pages = 6;
        o.folders = 4;
        o.unreached = 2;
        o.estimate = 290;
        o.threshold = 100;
        o.cut_by_tables = c.cut_by_tables;
        o.percent_names = c.percent_names;
        o.left_out = c.left_out;
        EXPECT_EQ(report(o),
                  "Wrote /s/site.ixl (zAdozA list, 3 documents)\n"
                  "Wrote /s/sommaire.htm (start page: table of contents)\n"
                  "Wrote /s/bookmarks.htm (dIzev bookmarks, one per folder)\n"
                  "Wrote /s/sommaire_part_2.htm (start page of part 2)\n"
                  "Wrote /s/sommaire_part_3.htm (start page of part 3)\n"
                  "Document: name \"a-name-of-25-bytes-long!!\", title \"T\", author \"A\", version \"1.0\", "
                  "copyright \"(c) 2023 A\"\n"
                  "Pages: 6 in 4 folders\n"
                  "2 pages reachable only through sommaire.htm\n"
                  "limit: a .pdb holds at most 65535 records; estimated 290 for this site\n" +
                      c.split_and_after + "Convert it with:\n  folvane-builder '/s/site.ixl' -o '/s'\n");
        EXPECT_EQ(warned(o), c.warnings);
    }
}

// A site the printed command was tried on: init announces what it writes of each part, judges the
// threshold by it, and keeps the estimate's form for a part the command stops before.
TEST(InitReport, WhatTheCommandWrites) {
    using Figures = cli::session::DocumentFigures;
    // The estimate stays in the report even when the parts were converted; the figures of the
    // conversion come after it.
    const std::string head =
        "Document: name \"s\", title \"T\", author \"\", version \"1.0\", copyright \"(c) 2023\"\n"
        "Pages: 6 in 3 folders\n"
        "limit: a .pdb holds at most 65535 records; estimated 290 for this site\n";
    const std::string command = "Convert it with:\n  folvane-builder '/s/s.ixl' -o '/s'\n";
    struct Case {
        const char* name;
        size_t parts;
        // What the command wrote of each part, in part order: pages, records, and true for the css
        // engine or false for the legacy one. Fewer entries than parts mean that the command
        // stopped before the rest.
        std::vector<Figures> converted;
        std::string after_limit;
        std::string warnings;
    };
    // Follows the line of converted totals when every part was converted, and comes straight after
    // the limit line when the command stopped early, since there is no full total to give then.
    const std::string split_head =
        "split: over the split threshold (100, --max-records), the site is split into 3 documents:\n";
    const std::string split_tail =
        "links between parts: automatic (ExternalDocuments and Export all in the list), nothing to do\n"
        "copy ALL the .pdb files together to the device: s.pdb, s_part_2.pdb, s_part_3.pdb\n";
    // Converted figures replace the estimates where there are any. In the first row 60 records
    // leave 65535 - 60 = 65475 and 100 - 60 = 40; in the second, 101 is one over the threshold, so
    // a warning comes instead of the margin line although the estimate was 90. In the third the
    // total is 30 + 140 + 20 = 190. In the last, part 2 was not converted and is judged by its
    // estimate of 120.
    const Case cases[] = {
        {"one part under the threshold",
         1,
         {{7, 60, false, {}, {}}},
         "converted in memory as the command below converts it: 7 pages, 60 records, by the legacy engine\n"
         "margin: 65475 records under the limit, 40 under the split threshold (100, --max-records): one "
         "document\n",
         ""},
        {"one part over the threshold",
         1,
         {{1, 101, true, {}, {}}},
         "converted in memory as the command below converts it: 1 page, 101 records, by the css engine\n",
         "warning[P0028]: the document is converted into 101 records, over the split threshold (100, "
         "--max-records)\n  document: s\n  cause: its conversion writes more records than the estimate the "
         "site was split by\n  fix: if the conversion refuses the document, run init again with a smaller "
         "--max-records, which splits the site by its estimate\n"},
        {"every part tried",
         3,
         {{2, 30, false, {}, {}}, {9, 140, true, {}, {}}, {4, 20, false, {}, {}}},
         "converted in memory as the command below converts it: 190 records in 3 documents\n" + split_head +
             "  part 1: s - folders: s (root folder); 2 pages, 30 records by the legacy engine\n"
             "  part 2: s_part_2 - folders: a/; 9 pages, 140 records by the css engine\n"
             "  part 3: s_part_3 - folders: c/; 4 pages, 20 records by the legacy engine\n" +
             split_tail,
         "warning[P0028]: the document is converted into 140 records, over the split threshold (100, "
         "--max-records)\n  document: s_part_2\n  cause: its conversion writes more records than the "
         "estimate the site was split by, or the css engine converts into it pages of other parts that its "
         "links name from their own folder (../page.htm), where the ExternalDocuments prefixes name them "
         "from the site's folder\n"},
        {"the command stops at the second part",
         3,
         {{2, 30, false, {}, {}}},
         split_head +
             "  part 1: s - folders: s (root folder); 2 pages, 30 records by the legacy engine\n"
             "  part 2: s_part_2 - folders: a/; 2 pages; estimated 120 records\n"
             "  part 3: s_part_3 - folders: c/; 3 pages; estimated 80 records\n" +
             split_tail,
         "warning[P0028]: the document is estimated at 120 records, over the split threshold (100, "
         "--max-records)\n  document: s_part_2\n  cause: one of its pages, or its table of contents, is too "
         "big alone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitOutcome o = site_in_s("/s/s.ixl", {"s", "T", "", "1.0", "2023", "(c) 2023"});
        o.parts = {PartSummary{"s", {"s (root folder)"}, std::nullopt, 1, 90, 0},
                   PartSummary{"s_part_2", {"a/"}, "/s/sommaire_part_2.htm", 2, 120, 0},
                   PartSummary{"s_part_3", {"c/"}, "/s/sommaire_part_3.htm", 3, 80, 0}};
        // Rows with one part keep the first summary, the one without a start page. The counts set
        // below stay those of the whole site, which lets one expected head serve all rows.
        o.parts.resize(c.parts);
        o.pages = 6;
        o.folders = 3;
        o.estimate = 290;
        o.threshold = 100;
        o.converted = c.converted;
        std::string written = "Wrote /s/s.ixl (zAdozA list, " + std::to_string(c.parts) +
                              (c.parts == 1 ? " document)\n" : " documents)\n");
        // Starts at the second part, as the first has no start page file here; k counts from 0 and
        // the file names from 1, so k = 1 gives sommaire_part_2.htm.
        for (size_t k = 1; k < c.parts; ++k)
            written += fmt::format("Wrote /s/sommaire_part_{}.htm (start page of part {})\n", k + 1, k + 1);
        EXPECT_EQ(report(o), written + head + c.after_limit + command);
        EXPECT_EQ(warned(o), c.warnings);
    }
}

}  // namespace
}  // namespace folvane::init
