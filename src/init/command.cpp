#include "init/command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/shell.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "cli/cmdline.hpp"
#include "cli/command_message.hpp"
#include "cli/list_run.hpp"
#include "cli/options.hpp"
#include "cli/paths.hpp"
#include "cli/run_date.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "crawl/walk.hpp"
#include "diag/diagnostic.hpp"
#include "diag/messages.hpp"
#include "dir/page_text.hpp"
#include "format/clock.hpp"
#include "format/try.hpp"
#include "init/list.hpp"
#include "init/pages.hpp"
#include "init/report.hpp"
#include "init/run.hpp"
#include "ixl/write.hpp"
#include "legacy/pages.hpp"
#include "link/kind.hpp"
#include "lint/emit.hpp"

namespace folvane::init {

namespace {

constexpr std::string_view kTocNames[] = {"toc.htm", "contents.htm", "sommaire.htm", "bookmarks.htm"};

bool is_toc_name(std::string_view name) {
    return std::any_of(std::begin(kTocNames), std::end(kTocNames),
                       [&](std::string_view n) { return base::ascii::iequal(n, name); });
}

// "sommaire_part_" followed by one or more ASCII digits and ".htm", letters in any case.
bool is_part_page_name(std::string_view name) {
    const std::string lower = base::ascii::lowered(name);
    constexpr std::string_view kHead = "sommaire_part_";
    constexpr std::string_view kTail = ".htm";
    if (lower.size() <= kHead.size() + kTail.size() || !lower.starts_with(kHead) || !lower.ends_with(kTail))
        return false;
    const std::string_view digits =
        std::string_view(lower).substr(kHead.size(), lower.size() - kHead.size() - kTail.size());
    return std::all_of(digits.begin(), digits.end(), base::ascii::is_digit<char>);
}

// A name as the text of the pages and the list init writes, which hold characters: a byte that is
// not UTF-8 as U+FFFD.
std::string as_text(std::string_view name) {
    return base::utf8::decode_lossy(name);
}

}  // namespace

std::expected<Parsed, diag::Message> parse_options(std::span<const std::string> args, InitOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return Parsed::Help;
        std::optional<std::string>* text = nullptr;
        if (arg == "-o" || arg == "--output")
            text = &o.output;
        else if (arg == "--name")
            text = &o.values.name;
        else if (arg == "-t" || arg == "--title")
            text = &o.values.title;
        else if (arg == "--author")
            text = &o.values.author;
        else if (arg == "--version")
            text = &o.values.version;
        else if (arg == "--year")
            text = &o.values.year;
        else if (arg == "--copyright")
            text = &o.values.copyright;
        else if (arg == "--toc")
            text = &o.toc;
        if (text != nullptr || arg == "--max-records") {
            if (i + 1 >= args.size()) return std::unexpected(cli::needs_a_value(arg));
            const std::string& value = args[++i];
            if (text != nullptr) {
                *text = value;
                continue;
            }
            std::string_view v = base::utf8::trim_white_space(value);
            if (!v.empty() && v.front() == '+') v.remove_prefix(1);
            uint64_t n = 0;
            bool ok = !v.empty();
            for (char c : v) {
                if (!base::ascii::is_digit(c) || __builtin_mul_overflow(n, 10u, &n) ||
                    __builtin_add_overflow(n, static_cast<uint64_t>(c - '0'), &n)) {
                    ok = false;
                    break;
                }
            }
            if (!ok || n == 0)
                return std::unexpected(diag::Message::of(
                    "E0003", fmt::format("--max-records needs a whole number above 0, not '{}'", value)));
            o.max_records = n;
        } else if (arg == "--no-toc") {
            o.no_toc = true;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--diagnostics") {
            if (i + 1 >= args.size()) return std::unexpected(cli::needs_a_value(arg));
            FOLVANE_TRY_ASSIGN(o.diagnostics_json, cli::diagnostics_format(args[++i]));
        } else if (arg.size() >= 2 && arg[0] == '-') {
            return std::unexpected(diag::Message::of(
                "E0003", fmt::format("unknown option '{}' for init (see folvane-builder init --help)", arg)));
        } else if (o.start_page) {
            return std::unexpected(cli::second_argument("init", "start page", arg));
        } else {
            o.start_page = arg;
        }
    }
    if (o.values.year && !is_year(*o.values.year))
        return std::unexpected(
            diag::Message::of("E0003", fmt::format("--year needs a year, not '{}'", *o.values.year)));
    if (o.toc && o.no_toc)
        return std::unexpected(diag::Message::of("E0048", "--toc and --no-toc cannot be given together"));
    // The texts go into the list, where a C0 control would make the XML ill-formed, and into the
    // document's messages and the report, where a terminal acts on DEL and the C1 controls too.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"--name", &o.values.name},
        {"--title", &o.values.title},
        {"--author", &o.values.author},
        {"--version", &o.values.version},
        {"--copyright", &o.values.copyright}};
    for (const auto& [option, value] : texts) {
        if (*value && base::utf8::first_control(**value))
            return std::unexpected(
                diag::Message::of("E0003", fmt::format("{} cannot hold a control character", option)));
    }
    if (o.values.name)
        if (const auto reason = name_reason(*o.values.name))
            return std::unexpected(diag::Message::of("E0003", fmt::format("--name {}", *reason)));
    return Parsed::Run;
}

void name_parts(const Listing& l, Parts& p) {
    const std::string& name = l.settled.values.name;
    for (size_t k = 0; k < p.parts.size(); ++k) {
        SitePart& part = p.parts[k];
        part.name = k == 0 ? name : fmt::format("{}_part_{}", name, k + 1);
        part.start_page = k == 0
                              ? std::string()
                              : base::paths::join(l.start.root, fmt::format("sommaire_part_{}.htm", k + 1));
    }
}

namespace {

// With the timings on, the line of the step that ends here ("total" for the whole run).
void timed(const RunContext& c, StepClock& clock, std::string_view step) {
    if (!clock.step_began) return;
    const auto now = base::MonotonicClock::now();
    const auto since = step == "total" ? *clock.began : *clock.step_began;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
    const std::string line = fmt::format("timing: init: {} {} ms", step, ms);
    progress::draw(c.progress, progress::Line{line});
    clock.step_began = now;
}

// The start page, its folder, and the title and charset read from it.
std::expected<StartPage, diag::Message> read_start(const RunContext& c) {
    if (!c.options.start_page)
        return std::unexpected(diag::Message::of("E0002", "init needs the start page (index.htm)")
                                   .with_help(std::string(kInitHelp)));
    const std::string& given = *c.options.start_page;
    FOLVANE_TRY(cli::check_input(given));
    FOLVANE_TRY(cli::refuse_document(given, diag::Location{"command line", std::nullopt}));
    StartPage s;
    s.start = cli::absolute_path(given);
    s.root = base::paths::parent(s.start).value_or(std::string());
    const std::string_view root_last = base::paths::file_name(s.root);
    s.default_name = root_last.empty() ? std::string("document") : as_text(root_last);
    s.name_default = default_name(as_text(root_last));

    if (auto bytes = crawl::read_page_bytes(given)) {
        const legacy::DecodedPage page = legacy::charset_auto(*bytes);
        s.start_title = page_title(page.text);
        s.charset = page.charset == legacy::DocCharset::Utf8 ? dir::kCharsetUtf8 : 0;
    }
    return s;
}

// The document's values, asked for when there is someone to ask, and the list's path.
Settled settle(const RunContext& c, const StartPage& s) {
    const uint16_t year = folvane_format::clock::document_date(cli::run_date_from_environment()).year;
    std::vector<diag::Message> notes;
    Settled out;
    out.values = settle_values(c.asker, c.options.values, s.name_default, s.start_title, year, notes);
    for (const diag::Message& note : notes) c.said(note);

    out.list_path =
        cli::absolute_path(c.options.output.value_or(base::paths::join(s.root, out.values.name + ".ixl")));
    progress::draw(c.progress, progress::DocumentBegins{1, 1, out.values.name});
    progress::draw(c.progress, progress::Step{"listing the pages of the folders"});
    return out;
}

// The table of contents: given, found beside the start page, generated, or none.
std::expected<Contents, diag::Message> find_contents(const RunContext& c, const StartPage& s,
                                                     const Pages& walked) {
    Contents out;
    if (c.options.toc) {
        if (auto unopenable = cli::unopenable_input(*c.options.toc))
            return std::unexpected(std::move(*unopenable));
        if (!cli::names_a_file(*c.options.toc)) {
            return std::unexpected(diag::file_error(
                "E0001", "table of contents not found", cli::display_path(*c.options.toc),
                "command line (--toc)", "check the path given to --toc, or leave --toc out to generate one"));
        }
        out.toc = cli::absolute_path(*c.options.toc);
    } else {
        for (const dir::WalkEntry& e : walked) {
            if (e.folder.empty() && is_toc_name(e.name) && !is_generated(e.path)) {
                out.toc = e.path;
                break;
            }
        }
    }
    // The list names these paths (and the root folder, the start page's folder) as they are.
    std::vector<std::string> named = {s.start};
    if (out.toc) named.push_back(*out.toc);
    FOLVANE_TRY(ixl::list_can_name(named, false));
    out.generate = !c.options.no_toc && !out.toc;
    if (out.toc) out.toc_identity = crawl::page_identity(*out.toc);
    return out;
}

// A page left out of the list (E0021), said with why and its fix.
void say_left_out(const RunContext& c, std::string_view path, std::string_view reason, std::string_view fix) {
    progress::draw(
        c.progress,
        progress::Message{diag::Message::of("E0021", fmt::format("page left out of the list: {}", reason))
                              .file(cli::display_path(path))
                              .fix(std::string(fix))});
}

// The pages of the site: every page walked but the tables of contents and init's own part pages,
// and a page that no link of the pages init writes can name (a name holding a '\'), one whose path
// is longer than the system opens or a document this program writes under a page's name, each of
// which is said.
Pages keep_pages(const RunContext& c, const Contents& contents, Pages&& walked) {
    Pages pages;
    for (dir::WalkEntry& e : walked) {
        if (e.folder.empty() && is_toc_name(e.name)) continue;
        if (base::paths::past_system_bound(e.path)) {
            const base::paths::FileError too_long{base::paths::FileError::Kind::PathTooLong, 0};
            say_left_out(c, e.path, too_long.text(), too_long.fix());
            continue;
        }
        if (base::paths::is_verbatim(e.path)) {
            const ixl::Unnameable unnamed{ixl::Unnameable::Kind::Backslash};
            say_left_out(c, e.path, unnamed.reason(), unnamed.fix());
            continue;
        }
        if (link::kind::holds_document(e.path)) {
            say_left_out(c, e.path, "it holds a document (.pdb) this program writes, not a page",
                         fmt::format("to see what it holds, run: folvane-builder info {}",
                                     base::shell_quoted(base::paths::native(e.path))));
            continue;
        }
        if (contents.toc_identity && crawl::page_identity(e.path) == *contents.toc_identity) continue;
        if (e.folder.empty() && is_part_page_name(e.name) && is_generated(e.path)) continue;
        pages.push_back(std::move(e));
    }
    return pages;
}

// Each page's title, counts and links, those of its entry in a table of contents, and its file.
PagesRead read_pages(const RunContext& c, const Pages& pages) {
    PagesRead out{{}, {}, 0};
    const LinkedPages linked(pages);
    out.pages.reserve(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        SitePage row;
        row.file = out.files.try_emplace(crawl::file_identity(pages[k].path), k).first->second;
        const std::string label = dir::href_of(pages[k]);
        // The page as every line names a file: its names' bytes, which the progress line escapes.
        progress::draw(c.progress,
                       progress::PageProgress{k + 1, pages.size(), dir::listed_from_root(pages[k])});
        const base::Bytes bytes = crawl::read_page_bytes(pages[k].path).value_or(base::Bytes{});
        const legacy::DecodedPage page = legacy::charset_auto(bytes);
        row.title = page_title(page.text).value_or(pages[k].name);
        row.counts = page_counts(bytes);
        row.entry = entry_counts(row.title, label);
        PageLinks links = linked.of(pages[k], page);
        row.links = std::move(links.pages);
        row.written = std::move(links.written);
        out.pages.push_back(std::move(row));
    }
    out.folders = dir::folder_groups(pages).size();
    return out;
}

// The estimate of the pages init generates, the contents and bookmarks pages: the bytes of their
// entries, a heading for each folder and their frame; a link to each page, to each folder and to
// the start page.
constexpr uint64_t kGeneratedPages = 2;
constexpr uint64_t kFolderHeadingBytes = 100;
constexpr uint64_t kGeneratedFrameBytes = 2048;

// The counts the site is split by: of its table of contents, of the whole site, and the threshold;
// and the paths of the pages init generates.
Plan plan_site(const RunContext& c, const Listing& l, const PagesRead& read) {
    Plan plan;
    if (l.contents.generate) {
        uint64_t bytes = 0;
        for (const SitePage& page : read.pages) bytes += page.entry.bytes;
        plan.toc_counts = {kGeneratedPages,
                           bytes + kFolderHeadingBytes * read.folders + kGeneratedFrameBytes,
                           l.pages.size() + read.folders + 1,
                           0,
                           0,
                           0};
    } else if (l.contents.toc) {
        plan.toc_counts = page_counts(crawl::read_page_bytes(*l.contents.toc).value_or(base::Bytes{}));
    }
    plan.threshold = c.options.max_records.value_or(kDefaultThreshold);
    // One document of the whole site holds each file once.
    std::vector<bool> held(l.pages.size());
    plan.site = plan.toc_counts + new_files(every_position(l.pages), site_of(l, read), held);
    if (const auto found = read.files.find(crawl::file_identity(l.start.start)); found != read.files.end())
        plan.start = found->second;
    plan.contents_path = base::paths::join(l.start.root, "sommaire.htm");
    plan.bookmarks_path = base::paths::join(l.start.root, "bookmarks.htm");
    return plan;
}

// The parts the site is cut into, their names and the paths of the pages init writes.
Parts plan_parts(const Listing& l, const PagesRead& read, const Plan& plan) {
    Parts p;
    p.parts = split_site(site_of(l, read), plan.toc_counts, plan.threshold, plan.start);
    name_parts(l, p);
    return p;
}

// The pages of the folders that no link from the start page reaches.
std::expected<uint64_t, diag::Message> count_unreached(const RunContext& c, const Listing& l) {
    FOLVANE_TRY_ASSIGN(auto filters,
                       crawl::page_filters(kListDepth, {std::string(crawl::kWebLinksPattern)}, {}));
    // As the list's documents walk.
    filters.sub_dir_only = kSubDirOnly;
    const auto walk_progress = [&](const crawl::WalkEvent& event) {
        // What the walk found is told once, as the pages no link reaches, in the report.
        if (const auto* reading = std::get_if<crawl::WalkReading>(&event))
            progress::draw(c.progress, progress::WalkProgress{reading->pages_read, reading->waiting});
    };
    const std::vector<std::string> starts = {l.start.start};
    const crawl::WalkResult reached =
        crawl::follow_links(starts, filters, true, walk_progress, *c.progress.writer);
    // By file, as the walk keeps its pages: a page is reached when its file is, by whichever path.
    std::unordered_set<crawl::FileIdentity, crawl::FileIdentityHash> reached_ids;
    for (const std::string& p : reached.pages) reached_ids.insert(crawl::file_identity(p));
    uint64_t unreached = 0;
    for (const dir::WalkEntry& e : l.pages)
        if (!reached_ids.contains(crawl::file_identity(e.path))) ++unreached;
    return unreached;
}

// The files init writes, then the trial of the command it prints.
std::expected<Trial, diag::Message> write_and_try(const RunContext& c, StepClock& clock, const Listing& l,
                                                  const PagesRead& read, const Plan& plan, Parts&& parts) {
    Written written;
    FOLVANE_TRY_ASSIGN(written.list, write_parts(c, l, read, plan, parts));
    FOLVANE_TRY_ASSIGN(written.list_bytes, write_list_file(c, l, written.list));
    timed(c, clock, "writing");
    FOLVANE_TRY_ASSIGN(Trial t, try_command(c, l, read, plan, std::move(parts), std::move(written)));
    timed(c, clock, "trying the command");
    return t;
}

}  // namespace

std::expected<InitOutcome, diag::Message> run(const InitOptions& options, const Asker* asker,
                                              progress::Progress& progress,
                                              const std::function<void(const diag::Message&)>& said,
                                              base::output::Journal& journal) {
    const RunContext c{options, asker, progress, said, journal};
    StepClock clock;
    // What init makes is the run's until it ends well: a failure or a signal takes it back, so that
    // the same command runs again.
    journal.set_on_failure(base::output::OnFailure::take_back);
    if (base::timings_enabled()) clock.began = clock.step_began = base::MonotonicClock::now();
    FOLVANE_TRY_ASSIGN(StartPage start, read_start(c));
    Settled settled = settle(c, start);
    // A symbolic link to a page is a page of its folder: the list's documents reach it there.
    FOLVANE_TRY_ASSIGN(Pages walked, dir::walk(start.root, dir::html_name, dir::Links::FilesListed));
    FOLVANE_TRY_ASSIGN(Contents contents, find_contents(c, start, walked));
    Pages pages = keep_pages(c, contents, std::move(walked));
    const Listing listing{std::move(start), std::move(settled), std::move(contents), std::move(pages)};
    timed(c, clock, "listing");
    const PagesRead read = read_pages(c, listing.pages);
    const Plan plan = plan_site(c, listing, read);
    Parts parts = plan_parts(listing, read, plan);
    timed(c, clock, "reading pages");
    FOLVANE_TRY(check_outputs(c, listing, plan, parts));
    FOLVANE_TRY_ASSIGN(const uint64_t unreached, count_unreached(c, listing));
    timed(c, clock, "following links");
    auto tried = write_and_try(c, clock, listing, read, plan, std::move(parts));
    if (!tried)
        return std::unexpected(
            naming_left_files(std::move(tried.error()), journal.leave(base::output::Ending::failed)));
    // The run is done once its report is out: a standard stream lost before, like a signal, takes
    // back what it made (the program's way out, `Journal::leave`).
    timed(c, clock, "total");
    progress::draw(c.progress, progress::Done{tried->written.list_bytes, shown(listing.settled.list_path)});
    return outcome(listing, read, plan, unreached, *tried);
}

int command(std::span<const std::string> args, base::Console& console, base::output::Journal& journal) {
    InitOptions options;
    auto parsed = parse_options(args, options);
    if (parsed && *parsed == Parsed::Help) {
        base::write_out_or_stop(console, fmt::format("{}\n", kInitHelp));
        return 0;
    }
    // Under --diagnostics json standard output holds the JSON lines of its notes and its failure, and
    // the report goes to standard error.
    const bool json = parsed ? options.diagnostics_json : cli::diagnostics_json(args);
    lint::Emitter emitter(lint::emit::Flags{.json = json, .grouping = true, .report = false});
    const auto say = [&](const diag::Message& message) { cli::write_message(console, emitter, message); };
    std::expected<InitOutcome, diag::Message> outcome;
    if (parsed) {
        progress::Progress progress(console, !json);
        const Asker asker = console_asker();
        outcome = run(options, stdin_is_console() ? &asker : nullptr, progress, say, journal);
    } else {
        outcome = std::unexpected(std::move(parsed.error()));
    }
    if (!outcome) {
        say(outcome.error());
        return 1;
    }
    for (const diag::Message& warning : report_warnings(*outcome)) say(warning);
    if (json) {
        base::write_err_or_stop(console, report(*outcome));
    } else {
        base::write_out_or_stop(console, report(*outcome));
    }
    return 0;
}

}  // namespace folvane::init
