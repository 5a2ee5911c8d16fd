#include "init/trial.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/console.hpp"
#include "base/output.hpp"
#include "crawl/identity.hpp"
#include "diag/text.hpp"
#include "dir/page_text.hpp"
#include "sdoc/legacy_tables.hpp"
#include "short_folder.hpp"

namespace folvane::init {
namespace {

using cli::session::ListFieldStop;
using cli::session::ListTrial;
using cli::session::PageAlone;

// A site in a folder of its own, listed, read and cut into parts as init does, with its list
// written: the start page alone, a/ and b/. b/x.htm is the same file as a/x.htm (a hard link).
class TrialSite : public ::testing::Test {
  protected:
    void SetUp() override {
        root = m_folder.path().string();
        write("index.htm", "<title>Home</title><p>home");
        for (const char* page : {"a/x.htm", "a/y.htm", "b/w.htm", "b/z.htm"})
            write(page, "<p>words of a page");
        std::filesystem::create_hard_link(m_folder.path() / "a/x.htm", m_folder.path() / "b/x.htm");
        auto walked = dir::walk(root, dir::html_name, dir::Links::FilesListed);
        ASSERT_TRUE(walked);
        const std::string start = root + "/index.htm";
        listing.emplace(Listing{StartPage{start, root, "s", {"s", std::nullopt}, "Home", dir::kCharsetUtf8},
                                Settled{InitValues{"s", "s", "", "1.0", "2026", ""}, root + "/s.ixl"},
                                Contents{}, std::move(*walked)});
        const Pages& pages = listing->pages;
        for (size_t k = 0; k < pages.size(); ++k) {
            SitePage row;
            row.title = pages[k].name;
            row.counts = page_counts(base::bytes_of("<p>words of a page"));
            row.file = read.files.try_emplace(crawl::file_identity(pages[k].path), k).first->second;
            read.pages.push_back(std::move(row));
        }
        plan.start = at("index.htm");
        plan.threshold = kDefaultThreshold;
        plan.contents_path = root + "/sommaire.htm";
        plan.bookmarks_path = root + "/bookmarks.htm";
        options.force = true;
    }

    void write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = m_folder.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    size_t at(const std::string& name) const {
        const Pages& pages = listing->pages;
        const auto found = std::find_if(pages.begin(), pages.end(),
                                        [&](const dir::WalkEntry& e) { return e.path == root + "/" + name; });
        return static_cast<size_t>(found - pages.begin());
    }

    // The parts as the split makes them: the start page, then a/ and b/, each a folder whole.
    Parts parts() const {
        Parts p;
        p.parts.resize(3);
        p.parts[0].pages = {at("index.htm")};
        for (size_t k = 1; k < 3; ++k) {
            const std::string folder = k == 1 ? "a" : "b";
            p.parts[k].prefixes = {{folder + "/", std::nullopt}};
            for (size_t q = 0; q < listing->pages.size(); ++q)
                if (listing->pages[q].folder == folder) p.parts[k].pages.push_back(q);
        }
        for (SitePart& part : p.parts) {
            part.files = part.pages.size();
            for (size_t q : part.pages) part.counts += read.pages[q].counts;
        }
        name_parts(*listing, p);
        return p;
    }

    RunContext context() { return {options, nullptr, progress, notes, journal}; }

    // The trial's state after init wrote its list of the parts given, else of the split's.
    TrialState state(std::optional<Parts> given = std::nullopt) {
        Parts p = given ? std::move(*given) : parts();
        const RunContext c = context();
        Written written;
        auto list = write_parts(c, *listing, read, plan, p);
        EXPECT_TRUE(list) << diag::text_block(list.error());
        written.list = std::move(*list);
        written.list_bytes = write_list_file(c, *listing, written.list).value_or(0);
        return TrialState{*listing, read, plan, Trial{std::move(p), std::move(written), {}}, {}};
    }

    std::string root;
    std::optional<Listing> listing;
    PagesRead read;
    Plan plan;
    InitOptions options;
    base::CapturedConsole console;
    progress::Progress progress{console, false};
    std::function<void(const diag::Message&)> notes = [](const diag::Message&) {};
    base::output::Journal journal;

  private:
    test::ShortFolder m_folder{"init-trial"};
};

legacy::FieldStop wide_cell(const std::string& page) {
    legacy::FieldStop stop;
    stop.overflow = sdoc::field_overflow("the size of a cell", 70000, 16);
    stop.page = page;
    stop.faulty_pages = {page};
    return stop;
}

// A stand-in for the command's conversions. The css engine converts x.htm's file alone and refuses
// any other document that holds it, where the legacy engine stops on its table; the legacy engine
// cannot lay out b/w.htm even alone. A document stops on the first of its pages at fault, as the
// legacy engine names the pages of one field.
struct StandIn {
    TrialState* state = nullptr;
    crawl::FileIdentity x;
    crawl::FileIdentity w;
    size_t rounds = 0;
    size_t documents = 0;       // converted, not kept from an earlier trial
    bool keep_nothing = false;  // every part converted again each round, whatever the trial kept
    // A part whose document's names are not read back, as of a document that exports none.
    std::optional<size_t> unread = std::nullopt;

    TrialRoad road() {
        return {[this](TrialRoad::Converted before) { return list(std::move(before)); },
                [this](size_t, std::span<const std::string> pages) { return alone(pages); }};
    }

    ListTrial list(TrialRoad::Converted before) {
        ++rounds;
        const Parts& p = state->trial.parts;
        const std::vector<bool> left = p.left(state->listing.pages.size());
        ListTrial trial;
        for (size_t k = 0; k < p.parts.size(); ++k) {
            if (!keep_nothing && k < before.size() && before[k]) {
                trial.converted.push_back(std::move(before[k]));
                continue;
            }
            ++documents;
            std::vector<std::string> held;
            std::vector<std::string> exported;
            std::vector<crawl::FileIdentity> files;  // a walk reads a file once, whatever paths lead to it
            std::optional<std::string> at_fault;
            bool holds_x = false;
            for (size_t q : p.parts[k].pages) {
                if (left[q]) continue;
                const std::string& path = state->listing.pages[q].path;
                held.push_back(path);
                exported.push_back(dir::href_of(state->listing.pages[q]));
                const crawl::FileIdentity file = crawl::file_identity(path);
                if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
                holds_x = holds_x || file == x;
                if (!at_fault && (file == w || file == x)) at_fault = path;
            }
            if (at_fault && !(holds_x && files.size() == 1)) {
                trial.field_stops.push_back(ListFieldStop{k, wide_cell(*at_fault), std::nullopt, held, {}});
                trial.converted.emplace_back();
                if (!trial.failure) trial.failure = diag::Message::of("P0021", "stopped");
                continue;
            }
            trial.converted.push_back(cli::session::DocumentFigures{
                held.size(), 10, holds_x, {}, k == unread ? std::nullopt : std::optional(exported)});
        }
        return trial;
    }

    std::expected<std::vector<PageAlone>, diag::Message> alone(std::span<const std::string> pages) const {
        std::vector<PageAlone> out;
        for (const std::string& page : pages) {
            const crawl::FileIdentity file = crawl::file_identity(page);
            if (file == w)
                out.push_back(cli::FieldStopAlone{wide_cell(page)});
            else if (file == x)
                out.push_back(cli::session::CssConvertsAlone{});
            else
                out.push_back(cli::LegacyConvertsAlone{});
        }
        return out;
    }
};

// A stop is answered from the roads its pages took alone: a page the css engine converts alone is set
// apart in a part of its own, and said so; a page no road converts alone is left out by its path.
TEST_F(TrialSite, AStopIsAnsweredByTheRoadsOfItsPagesAlone) {
    TrialState s = state();
    StandIn stand_in{&s, crawl::file_identity(root + "/a/x.htm"), crawl::file_identity(root + "/b/w.htm")};
    const TrialRoad road = stand_in.road();
    ListTrial trial = road.list({});
    ASSERT_EQ(trial.field_stops.size(), 2u);
    std::vector<std::vector<AtFault>> faults;
    for (const ListFieldStop& stop : trial.field_stops) faults.push_back(pages_at_fault(s, stop));
    ASSERT_EQ(faults[0].size(), 1u);
    EXPECT_EQ(faults[0][0].path, root + "/a/x.htm");
    EXPECT_EQ(faults[0][0].position, at("a/x.htm"));
    ASSERT_TRUE(judge_alone(s, road, trial.field_stops, faults, progress));
    EXPECT_EQ(s.roads.size(), 2u);

    auto set = answer(s, trial.field_stops[0], faults[0]);
    ASSERT_TRUE(set) << diag::text_block(set.error());
    EXPECT_TRUE(set->changed);
    ASSERT_EQ(set->said.size(), 1u);
    EXPECT_EQ(init::said(set->said[0]),
              "the css engine converts 1 page of s_part_2 alone: setting it apart in 1 part of its own");
    ASSERT_EQ(s.trial.parts.parts.size(), 4u);
    EXPECT_EQ(s.trial.parts.parts[3].pages, std::vector<size_t>{at("a/x.htm")});
    EXPECT_TRUE(s.trial.parts.parts[3].apart);
    // The part keeps its name until the parts are named again.
    EXPECT_EQ(s.trial.parts.parts[1].name, "s_part_2");
    EXPECT_EQ(s.trial.parts.parts[1].pages, std::vector<size_t>{at("a/y.htm")});

    auto left = answer(s, trial.field_stops[1], faults[1]);
    ASSERT_TRUE(left) << diag::text_block(left.error());
    EXPECT_TRUE(left->changed);
    EXPECT_TRUE(left->said.empty());
    ASSERT_EQ(s.trial.parts.left_out.size(), 1u);
    EXPECT_EQ(s.trial.parts.left_out[0].positions, std::vector<size_t>{at("b/w.htm")});
    EXPECT_EQ(s.trial.parts.left_out[0].patterns, std::vector<std::string>{"file://" + root + "/b/w.htm"});
}

// A page the css engine converted alone is set apart at once from every part to be tried again that
// holds it: b/ stops first on b/w.htm, then would stop on b/x.htm, the file of a/x.htm that a/ stopped
// on, had the trial not set it apart in the same round. The file is set apart once, by a/x.htm: b/
// leaves its own path to it out.
TEST_F(TrialSite, APageJudgedAloneIsSetApartFromEveryPartThatHoldsIt) {
    TrialState s = state();
    StandIn stand_in{&s, crawl::file_identity(root + "/a/x.htm"), crawl::file_identity(root + "/b/w.htm")};
    const RunContext c = context();
    const auto tried = run_trial(c, s, stand_in.road());
    ASSERT_TRUE(tried) << diag::text_block(tried.error());
    // The three parts, then the part split off a/ with the file set apart; b/ leaves out its own
    // path to that file.
    EXPECT_EQ(stand_in.rounds, 2u);
    EXPECT_EQ(stand_in.documents, 3u + 4u);
    const std::vector<SitePart>& parts = s.trial.parts.parts;
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[3].pages, std::vector<size_t>{at("a/x.htm")});
    EXPECT_TRUE(parts[3].apart);
    EXPECT_EQ(parts[2].pages, (std::vector<size_t>{at("b/w.htm"), at("b/x.htm"), at("b/z.htm")}));
    ASSERT_EQ(s.trial.parts.left_out.size(), 2u);
    EXPECT_TRUE(s.trial.parts.left_out[1].other_paths);
    EXPECT_EQ(s.trial.parts.left_out[1].positions, std::vector<size_t>{at("b/x.htm")});
    ASSERT_EQ(s.trial.converted.size(), 4u);
    EXPECT_EQ(s.trial.converted[2].pages, 1u);  // b/z.htm: b/w.htm and the path b/x.htm left out
    // The list as written names each part's document and start page.
    ASSERT_EQ(s.trial.written.list.size(), 4u);
    for (size_t k = 1; k < parts.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s.trial.written.list[k].values.name, parts[k].name);
        EXPECT_EQ(s.trial.written.list[k].sources, std::vector<std::string>{parts[k].start_page});
        EXPECT_TRUE(std::filesystem::exists(parts[k].start_page));
    }
}

// What the trial keeps of a part it converted in an earlier round is what converting it again
// gives: the same parts, list and figures as a trial that converts every part each round. b/z.htm is
// set apart from b/; the start page's part and a/ keep their conversions.
TEST_F(TrialSite, AKeptConversionIsWhatConvertingAgainGives) {
    const auto tried = [&](bool keep_nothing) {
        TrialState s = state();
        StandIn stand_in{&s, crawl::file_identity(root + "/b/z.htm"),
                         crawl::file_identity(root + "/c/none.htm")};
        stand_in.keep_nothing = keep_nothing;
        const auto done = run_trial(context(), s, stand_in.road());
        EXPECT_TRUE(done) << diag::text_block(done.error());
        return std::pair{std::move(s.trial), stand_in.documents};
    };
    const auto [kept, fewer] = tried(false);
    const auto [again, more] = tried(true);
    EXPECT_EQ(fewer + 2, more);
    ASSERT_EQ(kept.converted.size(), again.converted.size());
    for (size_t k = 0; k < kept.converted.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(kept.converted[k].pages, again.converted[k].pages);
        EXPECT_EQ(kept.converted[k].records, again.converted[k].records);
        EXPECT_EQ(kept.converted[k].css, again.converted[k].css);
        EXPECT_EQ(kept.converted[k].exported, again.converted[k].exported);
        EXPECT_EQ(kept.parts.parts[k].pages, again.parts.parts[k].pages);
    }
    EXPECT_EQ(kept.written.list, again.written.list);
}

// A part whose every page is left out would be a document of its start page alone: it goes, its page
// goes to the first part, whose document leaves it out, the parts after it are named again, and the
// start page the run wrote for the last of them is taken back. b/ is cut into b/w.htm, which no road
// converts alone, and the rest of b/.
TEST_F(TrialSite, APartWhosePagesAreAllLeftOutGoes) {
    journal.set_on_failure(base::output::OnFailure::take_back);
    Parts p = parts();
    SitePart rest = p.parts[2];
    p.parts[2].pages = {at("b/w.htm")};
    p.parts[2].prefixes = {{"b/w.htm", at("b/w.htm")}};
    p.parts[2].files = 1;
    std::erase(rest.pages, at("b/w.htm"));
    rest.prefixes.clear();
    for (size_t q : rest.pages) rest.prefixes.push_back({dir::href_of(listing->pages[q]), q});
    rest.files = rest.pages.size();
    p.parts.push_back(std::move(rest));
    name_parts(*listing, p);
    const std::string last_start = p.parts[3].start_page;
    TrialState s = state(std::move(p));
    ASSERT_TRUE(std::filesystem::exists(last_start));
    StandIn stand_in{&s, crawl::file_identity(root + "/c/none.htm"), crawl::file_identity(root + "/b/w.htm")};
    const auto tried = run_trial(context(), s, stand_in.road());
    ASSERT_TRUE(tried) << diag::text_block(tried.error());
    const std::vector<SitePart>& parts = s.trial.parts.parts;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].pages, (std::vector<size_t>{at("b/x.htm"), at("b/z.htm")}));
    EXPECT_EQ(parts[2].name, "s_part_3");
    EXPECT_EQ(parts[0].pages, (std::vector<size_t>{at("index.htm"), at("b/w.htm")}));
    ASSERT_EQ(s.trial.parts.left_out.size(), 1u);
    ASSERT_EQ(s.trial.written.list.size(), 3u);
    EXPECT_EQ(s.trial.written.list[0].excludes, std::vector<std::string>{"file://" + root + "/b/w.htm"});
    EXPECT_TRUE(s.trial.written.list[2].excludes.empty());
    EXPECT_EQ(s.trial.written.list[2].sources, std::vector<std::string>{parts[2].start_page});
    EXPECT_TRUE(std::filesystem::exists(parts[2].start_page));
    EXPECT_FALSE(std::filesystem::exists(last_start));
    for (const base::output::WrittenFile& file : journal.files()) EXPECT_NE(file.path, last_start);
}

// The documents' names are what the check of the parts reads: a document whose names are not read
// back holds none of its pages, and init fails naming them, never says done on a check it could not
// make. a/x.htm's file is held by b/ through b/x.htm.
TEST_F(TrialSite, ADocumentWhoseNamesAreNotReadBackFailsTheCheck) {
    TrialState s = state();
    StandIn stand_in{&s, crawl::file_identity(root + "/c/none.htm"),
                     crawl::file_identity(root + "/c/none.htm")};
    stand_in.unread = 1;
    const auto tried = run_trial(context(), s, stand_in.road());
    ASSERT_FALSE(tried);
    EXPECT_EQ(tried.error().code, "E0054");
    EXPECT_NE(diag::text_block(tried.error()).find("could not be read back"), std::string::npos)
        << diag::text_block(tried.error());
    std::vector<std::string> at_fault;
    for (const diag::Item& item : tried.error().items) {
        if (item.label == diag::Label("page at fault")) at_fault.push_back(item.value);
        if (item.label == diag::Label("fault")) {
            EXPECT_EQ(item.value, "in no document");
        }
    }
    EXPECT_EQ(at_fault, std::vector<std::string>{root + "/a/y.htm"});
}

}  // namespace
}  // namespace folvane::init
