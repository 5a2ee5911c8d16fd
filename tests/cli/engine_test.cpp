/*
 * Checks what a run does around the conversion itself: turning options into patterns, wording the
 * fallback and size-limit messages, writing the output file, and handing pages to the legacy
 * engine. Most of the tests build a finished document by hand or put a small engine in the run's
 * hooks, so no real conversion decides the result. Console text is captured in a fixture and
 * compared word for word, and files go into a temporary site. A journal carries what a run has
 * made on disk from the finishing step to the run's way out. The last tests follow a failing
 * document through a second round, in which its pages are converted one at a time.
 */
#include "cli/engine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../crawl/site_fixture.hpp"
#include "base/output.hpp"
#include "base/paths.hpp"
#include "cli/document_run.hpp"
#include "cli/finish.hpp"
#include "cli/help.hpp"
#include "cli/legacy_failure.hpp"
#include "cli/output_file.hpp"
#include "cli/program_outcome.hpp"
#include "cli/run_context.hpp"
#include "diag/message_stream.hpp"
#include "diag/text.hpp"
#include "format/pdb.hpp"

namespace folvane::cli {
namespace {

using crawl::testing::TempSite;

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so
// comparing with non-empty content also fails when the file is missing.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Members are built in the order they are declared, not in the order of the initializer list:
// progress needs the console, and output needs the three before it. Moving a member up would hand
// out a reference to something not yet constructed.
struct RunFixture {
    explicit RunFixture(bool json = false, bool quiet = false)
        : emitter(lint::emit::Flags{.json = json, .grouping = true, .report = false}),
          progress(progress::for_run(console, quiet, json)),
          output(progress, emitter, console) {}
    base::CapturedConsole console;
    lint::Emitter emitter;
    // The member shares its name with the namespace. In the constructor `progress::for_run` still
    // finds the namespace, because lookup before `::` skips data members.
    progress::Progress progress;
    RunOutput output;
};

// Makes a converted document without converting anything. The counts set here are the ones the
// tests expect back in the printed line, such as "3 records (2 pages, 7 blocks, 1 links", so a
// change here must be made there too.
ConvertedFile document(std::string bytes, uint64_t records = 3) {
    ConvertedFile doc;
    doc.bytes.head.assign(bytes.begin(), bytes.end());
    session::name_document(doc, "Guide");
    doc.charset = "Latin-1";
    doc.records = records;
    doc.pages = 2;
    doc.blocks = 7;
    doc.links = 1;
    return doc;
}

// A value counts as prefixed when it starts with RE: or WC: in either case, even with one colon or
// nothing after it. "WCX::a" has no colon in third place and "ab:c" has other letters before its
// colon, so both get "WC::" in front.
TEST(ExcludePatterns, PrefixedValuesStayOthersBecomeWildcards) {
    const std::vector<std::string> values = {"RE:c:x", "wc::*.gif", "images/*", "WCX::a", "re:", "ab:c"};
    EXPECT_EQ(exclude_patterns(values), (std::vector<std::string>{"RE:c:x", "wc::*.gif", "WC::images/*",
                                                                  "WC::WCX::a", "re:", "WC::ab:c"}));
}

TEST(FallBack, WarningRefusalAndKeys) {
    // The failure carries the refusal as data beside its message. The warnings below take their
    // reason line from the refusal: function name, colon, words.
    const CssFailure refused{
        diag::Message::of("P0001", "--engine css: FUN_10011530: a document without source"),
        {},
        std::nullopt,
        diag::CssRefusal{base::Refusal("FUN_10011530", "a document without source")}};
    // The warning has its own code, P0003, and does not reuse the failure's P0001. The same
    // failure gives no warning when the second argument is true.
    const auto warning = legacy_chosen_warning(refused, false);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->code, "P0003");
    EXPECT_EQ(diag::text_block(*warning),
              "warning[P0003]: legacy engine chosen: the css engine does not port this document\n"
              "  reason: FUN_10011530: a document without source\n"
              "  output: not identical to zAdozA's\n"
              "  fix: pass --engine legacy to keep this engine without this warning, or --engine css to make "
              "it an error");
    EXPECT_FALSE(legacy_chosen_warning(refused, true));
    // A failure without a refusal, here an error code from the DLL, gives no such warning even
    // with the second argument false.
    EXPECT_FALSE(legacy_chosen_warning(
        {diag::Message::of("P0002", "--engine css: the DLL code 0xfffffffb"), {}, std::nullopt, {}}, false));

    // Both conditions are needed: a refusal, and true as the second argument. Either one missing
    // gives no error.
    EXPECT_FALSE(text_page_refusal(std::nullopt, true));
    EXPECT_FALSE(text_page_refusal(refused.refusal, false));
    const auto text_page = text_page_refusal(refused.refusal, true);
    ASSERT_TRUE(text_page);
    EXPECT_EQ(diag::text_block(*text_page),
              "error[P0006]: the css engine does not port this document, which holds a text page\n"
              "  reason: FUN_10011530: a document without source\n"
              "  fix: the legacy engine reads no CharSet of a list and guesses each text page's: remove the "
              "CharSet from the document's Source, or the text page from the document");

    // Default options with a refusal: the keys hold a general cause and the refusal's own reason.
    Options options;
    EXPECT_EQ(fallback_keys(options, refused.refusal),
              (FallbackKeys{"the css engine does not port this document",
                            "FUN_10011530: a document without source"}));
    // Without a refusal the cause comes from the option, and there is no second key.
    options.charset = DocCharset::Utf8;
    EXPECT_EQ(fallback_keys(options, std::nullopt),
              (FallbackKeys{"--charset is not ported to the css engine", std::nullopt}));
    // The charset is still set from the step before, so the empty keys show that a given engine
    // outweighs it.
    options.engine_given = true;
    EXPECT_EQ(fallback_keys(options, std::nullopt), FallbackKeys{});
}

// The fix a message gives (empty when it gives none).
std::string fix_of(const diag::Message& m) {
    // The lookup gives a pointer that is null when the message has no fix. The text is copied, so
    // the result does not depend on the message staying alive.
    const std::string* fix = m.find("fix");
    return fix ? *fix : std::string();
}

TEST(RecordLimit, AdviceScalesWithTheRecords) {
    // The limit is inclusive: 65535 records pass and 65536 are refused.
    EXPECT_TRUE(session::record_limit(65535, "out/Guide.pdb", std::nullopt));
    // No index path is given, so the advised command shows <index.htm> in its place and names the
    // split file without a folder. The name Guide comes from the output file, without its folder
    // and extension.
    const auto over = session::record_limit(65536, "out/Guide.pdb", std::nullopt);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, "E0016");
    EXPECT_EQ(over.error().words, "the document needs 65536 records, more than the 65535 a .pdb can hold");
    EXPECT_NE(fix_of(over.error())
                  .find("run `folvane-builder init <index.htm> --name 'Guide' --max-records 54000 "
                        "-o 'Guide_split.ixl'`"),
              std::string::npos);
    EXPECT_NE(fix_of(over.error()).find("Guide_part_3\u2026 one group"), std::string::npos);
    // init's default, as its help says it.
    EXPECT_NE(
        fix_of(over.error()).find(fmt::format("(a value under the {} default;", kInitDefaultMaxRecords)),
        std::string::npos);
    // The help text and the constants must agree. Changing the default without the help's wording,
    // or the other way round, fails here.
    EXPECT_NE(kInitHelp.find(fmt::format("(default: {}, under the {} a .pdb can hold)",
                                         kInitDefaultMaxRecords, folvane_format::pdb::MAX_RECORDS)),
              std::string::npos);
    // Far more records bring the advised value down from 54000 to 1000. As the index path is now
    // known, the split file is put in the index's folder.
    const auto huge = session::record_limit(1800001, "Guide.pdb", std::string("/srv/site/index.htm"));
    ASSERT_FALSE(huge);
    EXPECT_NE(fix_of(huge.error())
                  .find("init '/srv/site/index.htm' --name 'Guide' --max-records 1000 -o "
                        "'/srv/site/Guide_split.ixl'"),
              std::string::npos);
    // The command, pasted, gives init the paths and the name whatever they hold.
    const std::string odd = "/srv/a $(id) it's";
    // The folder and the name both hold a space, a command substitution and a single quote, each
    // of which a shell would act on if left unquoted.
    const auto pasted = session::record_limit(1800001, "G $(id)'s.pdb", odd + "/index.htm");
    ASSERT_FALSE(pasted);
    const std::string pasted_fix = fix_of(pasted.error());
    // Skips the five characters of "run `" and then takes the text up to the next backtick. This
    // works only while the odd path and name hold no backtick themselves.
    const size_t from = pasted_fix.find("run `") + 5;
    EXPECT_EQ(test::shell_words(pasted_fix.substr(from, pasted_fix.find('`', from) - from)),
              (std::vector<std::string>{"init", odd + "/index.htm", "--name", "G $(id)'s", "--max-records",
                                        "1000", "-o", odd + "/G $(id)'s_split.ixl"}))
        << pasted_fix;
}

TEST(FinishDocument, WritesAndPrintsItsLines) {
    TempSite site;
    RunFixture run;
    base::output::Journal journal;
    Options options;
    // Neither folder exists yet, so finishing has to create both before it can write.
    const std::string out = site.path("deep/er/Guide.pdb");
    ASSERT_TRUE(session::finish_document(out, document("BYTES"), options, journal, std::nullopt, run.output,
                                         run.console));
    EXPECT_EQ(read_all(out), "BYTES");
    // The 5 bytes are the length of "BYTES", and the 3 records are the default argument of
    // document().
    EXPECT_EQ(run.console.out,
              "Title: Guide\nWrote " + out +
                  ": 5 bytes, 3 records (2 pages, 7 blocks, 1 links, dIzev format, Latin-1)\n");
    // Nothing but the document is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(site.path("deep/er")),
                            std::filesystem::directory_iterator()),
              1);

    // An existing file is never replaced without --force, and stays as it was.
    RunFixture again;
    // The refusal must come before any output: the old content is read back and the new console
    // stays empty.
    const auto refused = session::finish_document(out, document("OTHER"), options, journal, std::nullopt,
                                                  again.output, again.console);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "E0005");
    EXPECT_EQ(refused.error().words, "output file already exists (it is never replaced without --force)");
    EXPECT_EQ(read_all(out), "BYTES");
    EXPECT_EQ(again.console.out, "");

    options.force = true;
    options.format_doc = true;
    options.quiet = true;
    // Quiet is given twice, in the options and to the fixture, because the fixture builds its
    // progress output without seeing the options. The file is replaced, yet nothing is printed.
    RunFixture forced(false, true);
    ASSERT_TRUE(session::finish_document(out, document("OTHER"), options, journal, std::nullopt,
                                         forced.output, forced.console));
    EXPECT_EQ(read_all(out), "OTHER");
    EXPECT_EQ(forced.console.out, "");
}

// The folders a run makes for its document go again at its way out when the document cannot be
// written there (here a file size limit makes the write fail): the run's journal notes them; folders
// that were there stay.
TEST(FinishDocument, TheFoldersItMadeGoWhenTheWriteFails) {
    TempSite site;
    // This folder is there before the run, so it marks where the clean-up has to stop.
    std::filesystem::create_directories(site.path("kept"));
    base::output::Journal journal;
    Options options;
    RunFixture run;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error that the code can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Two bytes are fewer than the five of "BYTES", so the write must fail. Only the soft limit is
    // lowered, because a process may raise that again up to its hard limit without privileges.
    small.rlim_cur = 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failed = session::finish_document(site.path("kept/a/b/c/Guide.pdb"), document("BYTES"),
                                                 options, journal, std::nullopt, run.output, run.console);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    // The size limit and the signal handler belong to the whole process. Both are put back before
    // this check, since a failed ASSERT leaves the function at once and later tests would inherit
    // them.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "E0006");
    EXPECT_TRUE(failed.error().words.starts_with("cannot write ")) << failed.error().words;
    // Leaving with a failed ending comes before the folder checks, as this is the step that ends
    // the run for the journal. An empty "kept" then shows that a, b and c are gone together.
    EXPECT_TRUE(journal.leave(base::output::Ending::failed).empty());
    EXPECT_TRUE(std::filesystem::is_directory(site.path("kept")));
    EXPECT_TRUE(std::filesystem::is_empty(site.path("kept")));
}

// What would only fail at the end of a run is found before its pages are read.
TEST(FinishDocument, OutputPathsCheckedEarly) {
    TempSite site;
    ASSERT_EQ(::mkfifo(site.path("pipe").c_str(), 0600), 0);
    // Force makes no difference to a FIFO: both rounds expect the same code and the same text.
    for (const bool force : {false, true}) {
        const auto fifo = session::check_output_path(site.path("pipe"), force);
        ASSERT_FALSE(fifo);
        EXPECT_EQ(fifo.error().code, "E0006");
        EXPECT_EQ(diag::text_block(fifo.error()),
                  "error[E0006]: cannot write " + site.path("pipe") +
                      ": it is a FIFO, not a regular file (only regular files are replaced, even "
                      "with --force)");
    }
    // The temporary stream closes at the end of the statement, so a regular file now stands where
    // the next path needs a folder. Creating "file/sub" must therefore fail, and the message names
    // that folder and not the document.
    std::ofstream(site.path("file")) << "x";
    base::output::Journal journal;
    const auto under_file = session::check_output_folder(journal, site.path("file/sub/Guide.pdb"));
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().code, "E0006");
    EXPECT_TRUE(under_file.error().words.starts_with("cannot create " + site.path("file/sub") + ": "))
        << under_file.error().words;
    EXPECT_TRUE(session::check_output_folder(journal, site.path("new/er/Guide.pdb")));
    EXPECT_FALSE(std::filesystem::exists(site.path("new")));  // made to see, then removed
}

TEST(FinishDocument, RefusesWhatCannotBeWrittenWithItsReasonBeforeMakingAnything) {
    using Reason = folvane_format::pdb::WriteError::Reason;
    // One refusal to provoke and the message expected for it. The fix is only a fragment to look
    // for, while the code and the words must match exactly.
    struct Case {
        bool format_doc;
        uint64_t records;
        std::optional<folvane_format::pdb::WriteError> error;
        std::string_view code;
        std::string_view words;
        std::string_view fix;
    };
    // The reason of the write error decides the code and the words: too many records give E0016,
    // and a file or block too long gives E0017. The advice depends on format_doc as well, so 70000
    // records lead to "split the text into files" in one case and to init in the other.
    const Case kCases[] = {
        {false, 3, folvane_format::pdb::WriteError{Reason::FileTooLong, 3}, "E0017",
         "the document's data ends past the 4 GiB a .pdb can address", "ExternalDocuments"},
        // A Palm Doc text is refused for its records with a fix for one text, not for a site.
        {true, 70000, folvane_format::pdb::WriteError{Reason::TooManyRecords, 70000}, "E0016",
         "the document needs 70000 records, more than the 65535 a .pdb can hold",
         "split the text into files"},
        {true, 3, folvane_format::pdb::WriteError{Reason::BlockTooLong, 3}, "E0017",
         "the document's data ends past the 4 GiB a .pdb can address", "split the text into files"},
        {false, 70000, folvane_format::pdb::WriteError{Reason::TooManyRecords, 70000}, "E0016",
         "the document needs 70000 records, more than the 65535 a .pdb can hold", "init"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.words);
        TempSite site;
        RunFixture run;
        // The bytes are empty because the recorded write error alone has to stop the document. In
        // the cases of 70000 records, the count in the document agrees with the one in the error.
        ConvertedFile doc = document("", c.records);
        doc.write_error = c.error;
        Options options;
        options.format_doc = c.format_doc;
        base::output::Journal journal;
        const auto refused = session::finish_document(site.path("new/Guide.pdb"), doc, options, journal,
                                                      std::nullopt, run.output, run.console);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, c.code);
        EXPECT_EQ(refused.error().words, c.words);
        EXPECT_NE(fix_of(refused.error()).find(c.fix), std::string::npos) << refused.error().words;
        // The output lies in a folder that does not exist yet, so its absence shows that the
        // refusal came before any folder was made.
        EXPECT_FALSE(std::filesystem::exists(site.path("new")));
    }
}

// A stand-in for the legacy engine that records what the run gives it and shows each page.
struct FakeEngine {
    std::vector<std::string> pages;
    size_t patterns = 0;
    size_t shown = 0;
    // The returned function keeps a pointer to this object, so the engine must outlive the hooks
    // that hold the function and must not be moved meanwhile.
    LegacyBuilder builder() {
        return [this](const LegacyRequest& r) -> std::expected<ConvertedFile, legacy::Failure> {
            // Assigning replaces the list, so the pages seen are those of the latest call only.
            pages.assign(r.pages.begin(), r.pages.end());
            patterns = r.filters.patterns.size();
            for (const std::string& p : r.pages) {
                r.sink.page(image::Page{image::PageKind::Html, {}, p, 0, 0, image::kNoReferrer});
                ++shown;
            }
            // The page count comes from the request and replaces the fixed 2 of document(), so the
            // printed line reflects the pages handed over.
            ConvertedFile doc = document("PDB");
            doc.pages = r.pages.size();
            return doc;
        };
    }
};

TEST(RunDocument, FollowGivesTheWalkedPagesToTheLegacyEngine) {
    TempSite site;
    // The page skip.htm is linked but never written. It is excluded before it could count as
    // missing, hence "1 links excluded, 0 missing files" below.
    const std::string index = site.write("index.htm", "<a href=\"a.htm\"></a><a href=\"skip.htm\"></a>");
    site.write("a.htm", "");
    FakeEngine engine;
    const RunHooks hooks{.legacy_engine = engine.builder()};
    base::output::Journal journal;
    // The context holds plain pointers, so the journal and the hooks must live as long as the runs
    // that use it.
    const RunContext context{&journal, &hooks};
    Options options;
    options.engine_css = false;  // --engine legacy
    options.engine_given = true;
    options.inputs = {index};
    options.follow = true;
    options.exclude_patterns = {"skip.htm"};
    options.output = site.path("out.pdb");
    RunFixture run;
    ASSERT_TRUE(session::run_document(options, context, run.emitter, run.console));
    EXPECT_EQ(engine.pages, (std::vector<std::string>{index, site.path("a.htm")}));
    // The pattern reaches the engine too, besides keeping the page out of the walk.
    EXPECT_EQ(engine.patterns, 1u);
    EXPECT_EQ(run.console.out,
              "Followed links: 2 pages, 0 links to other documents, 1 links excluded, 0 missing files\n"
              "Title: Guide\nWrote " +
                  site.path("out.pdb") +
                  ": 3 bytes, 3 records (2 pages, 7 blocks, 1 links, dIzev format, Latin-1)\n");

    // Without --follow the inputs are the pages, in their order.
    options.follow = false;
    // The order is the reverse of the walk's, so a run that sorted the inputs or started from the
    // index would be noticed.
    options.inputs = {site.path("a.htm"), index};
    // The first run has already written out.pdb, and without force this one would be refused.
    options.force = true;
    RunFixture plain;
    ASSERT_TRUE(session::run_document(options, context, plain.emitter, plain.console));
    EXPECT_EQ(engine.pages, options.inputs);

    // A bad pattern ends the run before the engine is called.
    options.exclude_patterns = {"RE::("};
    // The list still holds the pages of the run before. Once it is cleared, it stays empty only if
    // the engine is not called.
    engine.pages.clear();
    RunFixture bad;
    const auto failed = session::run_document(options, context, bad.emitter, bad.console);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "E0003");
    EXPECT_TRUE(failed.error().words.starts_with("bad pattern 'RE::(': ")) << failed.error().words;
    EXPECT_TRUE(engine.pages.empty());
}

// A stand-in engine that stops a document on a value too wide for its fields, met on each of its
// pages, and says of each page alone what `alone` gives: the run judges the failure with the engine
// it was given, never another.
struct StoppingEngine {
    // Asked only when a request holds a single page. Returning no failure means that the page
    // converts.
    std::function<std::optional<legacy::Failure>(const std::string&)> alone;
    // One entry per call, in order, so a test can check which pages were tried and how often.
    std::vector<std::vector<std::string>> calls;
    LegacyBuilder builder() {
        return [this](const LegacyRequest& r) -> std::expected<ConvertedFile, legacy::Failure> {
            calls.emplace_back(r.pages.begin(), r.pages.end());
            if (r.pages.size() == 1)
                if (std::optional<legacy::Failure> failure = alone(r.pages.front()))
                    return std::unexpected(*failure);
            // A single page without a failure converts, so only requests of several pages reach
            // the stop below.
            if (r.pages.size() == 1) return document("PDB");
            legacy::FieldStop stop;
            stop.overflow = sdoc::field_overflow("the size of a cell", 70000, 16);
            // The first page is taken for the index and never blamed. With index, a and b, the
            // stop names a as its page and lists a and b as faulty. Paths are made absolute for
            // the run to match.
            stop.page = base::paths::absolute_path(r.pages[1]);
            for (const std::string& page : r.pages.subspan(1))
                stop.faulty_pages.push_back(base::paths::absolute_path(page));
            return std::unexpected(legacy::Failure(stop));
        };
    }
};

// The field failure of one page alone, with the same overflow as the whole document's stop but no
// page named. Tests also compare against it, so it must give equal values on each call.
legacy::FieldStop wide_stop() {
    legacy::FieldStop stop;
    stop.overflow = sdoc::field_overflow("the size of a cell", 70000, 16);
    return stop;
}

// Each page tried alone has one of three verdicts: it converts, it fails on a field, or it fails for
// another reason, which is not taken for converting.
TEST(LegacyFailure, APageAloneConvertsFailsOnAFieldOrFailsOtherwise) {
    TempSite site;
    const std::vector<std::string> pages = {site.write("wide.htm", "w"), site.write("empty.htm", ""),
                                            site.write("fine.htm", "f")};
    // The function captures the page list by reference, so the list has to outlive the engine. The
    // three pages cover the three verdicts in turn: a field, no text, and no failure.
    StoppingEngine engine{[&](const std::string& page) -> std::optional<legacy::Failure> {
                              if (page == pages[0]) return legacy::Failure(wide_stop());
                              if (page == pages[1]) return legacy::Failure(legacy::NoText{page});
                              return std::nullopt;
                          },
                          {}};
    Options options;
    options.inputs = {site.write("index.htm", "i")};
    RunFixture run;
    RunOutputCell cell(run.output);
    NullSink sink;
    const crawl::PageFilters filters;
    const std::vector<legacy::ExternalDocument> externals;
    // The request serves as a pattern with an empty page list. The pages to try are passed
    // separately, and the engine sees one of them per call.
    LegacyRequest like{{}, std::nullopt, externals, filters, options, cell, sink};
    // Verdicts come back in the order of the pages, which lets the checks below go by index.
    const std::vector<AloneVerdict> verdicts = fail_alone(engine.builder(), like, pages);
    ASSERT_EQ(verdicts.size(), 3u);
    const auto* field = std::get_if<FieldStopAlone>(&verdicts[0]);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->stop, wide_stop());
    const auto* other = std::get_if<OtherFailureAlone>(&verdicts[1]);
    ASSERT_TRUE(other);
    // The missing text is turned into a message with its own code, P0020, so the verdict keeps why
    // the page failed.
    EXPECT_EQ(other->failure.code, "P0020");
    EXPECT_TRUE(std::holds_alternative<LegacyConvertsAlone>(verdicts[2]));
    // One call per page: a failure does not end the round early, and no page is tried twice.
    EXPECT_EQ(engine.calls.size(), 3u);
}

// The run tries the pages at fault alone with the engine it converts with, a stand-in included.
TEST(LegacyFailure, ThePagesAtFaultAreTriedWithTheGivenEngine) {
    TempSite site;
    const std::string index = site.write("index.htm", "<a href=\"a.htm\"></a><a href=\"b.htm\"></a>");
    const std::string a = site.write("a.htm", "a");
    const std::string b = site.write("b.htm", "b");
    // Page a fails alone on the same overflow while b converts, so the two pages at fault end with
    // different verdicts.
    StoppingEngine engine{[&](const std::string& page) -> std::optional<legacy::Failure> {
                              if (page == a) return legacy::Failure(wide_stop());
                              return std::nullopt;
                          },
                          {}};
    Options options;
    options.engine_css = false;  // --engine legacy
    options.engine_given = true;
    options.inputs = {index};
    options.follow = true;
    options.output = site.path("out.pdb");
    const RunHooks hooks{.legacy_engine = engine.builder()};
    base::output::Journal journal;
    RunFixture run;
    const auto failed = session::run_document(options, {&journal, &hooks}, run.emitter, run.console);
    ASSERT_FALSE(failed);
    // The run fails although b would convert alone: the second round only decides how the failure
    // is worded and produces no document.
    EXPECT_EQ(failed.error().code, "P0021");
    // The document, then each page at fault alone.
    EXPECT_EQ(engine.calls, (std::vector<std::vector<std::string>>{{index, a, b}, {a}, {b}}));
    // One of the two converts alone: the value is the document's.
    EXPECT_NE(failed.error().words.find("the document is too large for the legacy engine's tables"),
              std::string::npos)
        << failed.error().words;
}

}  // namespace
}  // namespace folvane::cli
