#include "init/command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/errors.hpp"
#include "base/folders.hpp"
#include "base/output.hpp"
#include "base/paths.hpp"
#include "base/run_state.hpp"
#include "base/shell.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "cli/cmdline.hpp"
#include "cli/command_message.hpp"
#include "cli/list_run.hpp"
#include "cli/options.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "cli/run_date.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "crawl/walk.hpp"
#include "diag/diagnostic.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "dir/page_text.hpp"
#include "format/clock.hpp"
#include "format/pdb.hpp"
#include "format/try.hpp"
#include "init/list.hpp"
#include "init/pages.hpp"
#include "ixl/write.hpp"
#include "legacy/pages.hpp"
#include "link/kind.hpp"
#include "lint/emit.hpp"

namespace folvane::init {

namespace {

constexpr uint64_t kPdbRecords = folvane_format::pdb::MAX_RECORDS;
constexpr size_t kPdbNameBytes = folvane_format::pdb::NAME_SIZE - 1;  // before its final zero
constexpr std::string_view kExistsMessage =
    "output file already exists (it is never replaced without --force)";
constexpr std::string_view kExistsFix = "add --force to replace it, or give another output path with -o";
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

std::string_view plural(uint64_t n, std::string_view one, std::string_view many) {
    return n == 1 ? one : many;
}

// A path as the report and the progress line show it: its bytes, which the console escapes where
// the line is drawn and the shell words of the command quote. Never the path the trial converts:
// that is the path itself.
std::string shown(std::string_view path) {
    return base::paths::display_form(path);
}

// A name as the text of the pages and the list init writes, which hold characters: a byte that is
// not UTF-8 as U+FFFD.
std::string as_text(std::string_view name) {
    return base::utf8::decode_lossy(name);
}

diag::Message exists_error(std::string_view path) {
    return diag::file_error("E0005", std::string(kExistsMessage), cli::display_path(path), std::nullopt,
                            std::string(kExistsFix));
}

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; });
}

base::ByteView bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool is_bookmarks_name(std::string_view name) {
    return base::ascii::iequal(base::utf8::decode_lossy(name), "bookmarks.htm");
}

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
    // The texts go into the list, where a control character would make the XML ill-formed.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"--name", &o.values.name},
        {"--title", &o.values.title},
        {"--author", &o.values.author},
        {"--version", &o.values.version},
        {"--copyright", &o.values.copyright}};
    for (const auto& [option, value] : texts) {
        if (*value && has_control(**value))
            return std::unexpected(
                diag::Message::of("E0003", fmt::format("{} cannot hold a control character", option)));
    }
    if (o.values.name)
        if (const auto reason = name_reason(*o.values.name))
            return std::unexpected(diag::Message::of("E0003", fmt::format("--name {}", *reason)));
    return Parsed::Run;
}

namespace {

// A page the legacy engine cannot lay out even alone, and the pattern that leaves it out.
struct LeftOutPage {
    std::string path;
    std::string pattern;
};

// What every step of one init run is given: its options, whom to ask, and where its progress and
// its notes go. Each step returns what it makes, and reads what the steps before it made.
struct RunContext {
    const InitOptions& options;
    const Asker* asker;
    progress::Progress& progress;
    const std::function<void(const diag::Message&)>& said;
};

// With the timings on, when the run and its step began.
struct StepClock {
    std::optional<base::MonotonicClock::time_point> began;
    std::optional<base::MonotonicClock::time_point> step_began;
};

// The start page, its folder, and the title and charset read from it.
struct StartPage {
    std::string start;         // the start page, absolute
    std::string root;          // its folder, the site's root
    std::string default_name;  // the folder's name, as the pages init writes show it
    DefaultName name_default;
    std::optional<std::string> start_title;
    uint8_t charset = dir::kCharsetUtf8;
};

// The document's values and the list's path.
struct Settled {
    InitValues values;
    std::string list_path;
};

// The table of contents, given or found beside the start page, and whether init generates one.
struct Contents {
    std::optional<std::string> toc;
    std::optional<std::string> toc_identity;
    bool generate = false;
};

// What the listing of the site found: its start page, the values, its table of contents and its
// pages.
struct Listing {
    StartPage start;
    Settled settled;
    Contents contents;
    Pages pages;
};

// Each page's title and counts, and those of its entry in a table of contents.
struct PagesRead {
    std::vector<std::string> titles;
    std::vector<PageCounts> counts;
    std::vector<PageCounts> entries;
    std::vector<size_t> files;  // the file of each page (`PageFiles`)
    size_t folders = 0;
};

// The counts the site is split by, and the paths of the contents and bookmarks pages.
struct Plan {
    PageCounts toc_counts;
    uint64_t threshold = 0;
    PageCounts site;
    std::string contents_path;
    std::string bookmarks_path;
};

// The parts the site is cut into, their names and the pages that start the parts after the first;
// the trial of the command cuts a part again and leaves pages out.
struct Parts {
    std::vector<SitePart> parts;
    std::vector<std::string> names;
    std::vector<std::string> part_pages;
    // Of each part, the pages left out of its document, each by the pattern of its own path.
    std::vector<std::vector<LeftOutPage>> left_out;
    // Whether a part was cut because the legacy engine's tables could not hold it.
    bool cut_for_legacy = false;
};

// The files this run wrote and the list they hold.
struct Written {
    std::vector<PartDocument> list;
    size_t list_bytes = 0;  // of the list as last written
    // The files this run wrote, which it may write again over its own (the journal takes them back).
    std::vector<std::string> files;
};

// What the trial of the command leaves: the parts as it cut them, the files as it wrote them again,
// and what the command writes of each part.
struct Trial {
    Parts parts;
    Written written;
    std::vector<cli::session::DocumentFigures> converted;
};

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

std::vector<size_t> every_position(const Pages& pages) {
    std::vector<size_t> out(pages.size());
    std::iota(out.begin(), out.end(), size_t{0});
    return out;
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
// and a page that no link of the pages init writes can name (a name holding a '\') or a document
// this program writes under a page's name, each of which is said.
Pages keep_pages(const RunContext& c, const Contents& contents, Pages&& walked) {
    Pages pages;
    for (dir::WalkEntry& e : walked) {
        if (e.folder.empty() && is_toc_name(e.name)) continue;
        if (base::paths::is_verbatim(e.path)) {
            const ixl::Unnameable unnamed{ixl::Unnameable::Kind::Backslash};
            say_left_out(c, e.path, unnamed.reason(), unnamed.fix());
            continue;
        }
        if (conv::kind::holds_document(e.path)) {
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

// Each page's title and counts, and those of its entry in a table of contents.
PagesRead read_pages(const RunContext& c, const Pages& pages) {
    PagesRead out;
    std::unordered_map<std::string, size_t> first_of_file;
    for (size_t k = 0; k < pages.size(); ++k) {
        out.files.push_back(first_of_file.try_emplace(crawl::file_identity(pages[k].path), k).first->second);
        const std::string label = dir::href_of(pages[k]);
        // The page as every line names a file: its names' bytes, which the progress line escapes.
        progress::draw(c.progress,
                       progress::PageProgress{k + 1, pages.size(), dir::listed_from_root(pages[k])});
        const base::Bytes bytes = crawl::read_page_bytes(pages[k].path).value_or(base::Bytes{});
        const legacy::DecodedPage page = legacy::charset_auto(bytes);
        out.titles.push_back(page_title(page.text).value_or(pages[k].name));
        out.counts.push_back(page_counts(bytes));
        out.entries.push_back(entry_counts(out.titles.back(), label));
    }
    out.folders = dir::folder_groups(pages).size();
    return out;
}

// The names of the parts and the paths of the pages that start the parts after the first. A
// part's name is also its document path in the other parts' ExternalDocuments: the reader adds
// ".pdb" to the path it is given.
void name_parts(const Listing& l, Parts& p) {
    p.names.clear();
    p.part_pages.clear();
    p.left_out.resize(p.parts.size());
    for (size_t k = 0; k < p.parts.size(); ++k) {
        const std::string& name = l.settled.values.name;
        p.names.push_back(k == 0 ? name : fmt::format("{}_part_{}", name, k + 1));
        if (k > 0)
            p.part_pages.push_back(
                base::paths::join(l.start.root, fmt::format("sommaire_part_{}.htm", k + 1)));
    }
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
        for (const PageCounts& e : read.entries) bytes += e.bytes;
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
    plan.site = plan.toc_counts + new_files(every_position(l.pages), read.counts, read.files, held);
    plan.contents_path = base::paths::join(l.start.root, "sommaire.htm");
    plan.bookmarks_path = base::paths::join(l.start.root, "bookmarks.htm");
    return plan;
}

// The parts the site is cut into, their names and the paths of the pages init writes.
Parts plan_parts(const Listing& l, const PagesRead& read, const Plan& plan) {
    Parts p;
    p.parts = split_site(l.pages, read.counts, read.entries, plan.toc_counts, plan.threshold, read.files);
    name_parts(l, p);
    return p;
}

// The files init reads, which none it writes takes the place of.
std::vector<std::string> read_files(const Listing& l) {
    std::vector<std::string> inputs = {l.start.start};
    if (l.contents.toc) inputs.push_back(*l.contents.toc);
    for (const dir::WalkEntry& e : l.pages) inputs.push_back(e.path);
    return inputs;
}

// The pages init generates, before it writes them: none is a page it reads, --force or not, nor
// the list's place; none is there already unless --force, and then only one init wrote.
std::expected<void, diag::Message> check_generated(const RunContext& c, const Listing& l,
                                                   std::span<const std::string> generated,
                                                   const std::vector<std::string>& inputs) {
    for (const std::string& p : generated) FOLVANE_TRY(cli::session::refuse_own_input(p, inputs));
    // The pages init writes are the list's sources, written before it: the list never lands on
    // one, whether it is there yet or not.
    const std::string& list_path = l.settled.list_path;
    const std::string list_place = base::folders::resolved(list_path);
    for (const std::string& p : generated)
        if (base::folders::resolved(p) == list_place)
            return std::unexpected(cli::session::own_input(list_path, p));
    for (const std::string& p : generated) {
        if (!base::paths::exists(p)) continue;
        if (!c.options.force) return std::unexpected(exists_error(p));
        // --force regenerates init's own pages; a page of the site's author that happens to bear
        // such a name is never replaced.
        if (!is_generated(p))
            return std::unexpected(diag::file_error(
                "E0050",
                "a page that init did not write is in the way (it is never replaced, even with --force)",
                cli::display_path(p), std::nullopt, "rename or move that page, then run init again"));
    }
    return {};
}

// Every file is checked before any is written.
std::expected<void, diag::Message> check_outputs(const RunContext& c, const Listing& l, const Plan& plan,
                                                 const Parts& parts) {
    std::vector<std::string> generated;
    if (l.contents.generate) {
        generated.push_back(plan.contents_path);
        generated.push_back(plan.bookmarks_path);
    }
    generated.insert(generated.end(), parts.part_pages.begin(), parts.part_pages.end());
    const std::vector<std::string> inputs = read_files(l);
    const std::string& list_path = l.settled.list_path;
    // The command init prints names the list by its path, and the program takes no argument that is
    // not UTF-8: the list is not written where that command could not name it.
    if (auto named = cli::args_utf8(list_path); !named) return std::unexpected(std::move(named.error()));
    FOLVANE_TRY(cli::session::refuse_own_input(list_path, inputs));
    // The list's folder can be made (it is made and removed again), before a page is written.
    FOLVANE_TRY(cli::session::check_output_folder(list_path));
    if (!c.options.force && base::paths::exists(list_path)) return std::unexpected(exists_error(list_path));
    return check_generated(c, l, generated, inputs);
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
    std::vector<std::string> reached_ids;
    for (const std::string& p : reached.pages) reached_ids.push_back(crawl::file_identity(p));
    std::sort(reached_ids.begin(), reached_ids.end());
    uint64_t unreached = 0;
    for (const dir::WalkEntry& e : l.pages)
        if (!std::binary_search(reached_ids.begin(), reached_ids.end(), crawl::file_identity(e.path)))
            ++unreached;
    return unreached;
}

// The files a run that failed or was stopped leaves: those it wrote in the place of others
// (--force), which no take-back brings back, each named before the fix as E0035 names them.
diag::Message naming_left_files(diag::Message message, std::span<const base::output::WrittenFile> files) {
    std::vector<diag::Item> named;
    for (const base::output::WrittenFile& file : files)
        named.push_back(
            {file.replaced ? diag::Label("replaced") : diag::Label("written"), cli::display_path(file.path)});
    const auto fix = std::find_if(message.items.begin(), message.items.end(),
                                  [](const diag::Item& i) { return i.label == diag::Label("fix"); });
    message.items.insert(fix, named.begin(), named.end());
    return message;
}

// What a signal that stops the run says, in the form of its diagnostics (the handler writes it as
// made here): the files its --force replaced are gone.
void say_when_stopped(const RunContext& c) {
    base::RunState* run = base::current_run();
    if (run == nullptr) return;
    std::vector<base::output::WrittenFile> replaced = run->journal().files();
    std::erase_if(replaced, [](const base::output::WrittenFile& f) { return !f.replaced; });
    if (replaced.empty()) return;
    diag::Message stopped = naming_left_files(
        std::move(diag::Message::of("E0053",
                                    "init was stopped by a signal: the files it wrote new are taken back, "
                                    "but those it replaced are gone")
                      .fix("run the same command again to write them anew")),
        replaced);
    if (!c.options.diagnostics_json) {
        run->journal().say_when_stopped(diag::text_block(stopped) + "\n",
                                        base::signal_guard::Stream::standard_error);
        return;
    }
    // The line as the run's emitter writes it; an emitter of its own, so that the run's counts
    // are untouched.
    lint::Emitter alone(lint::emit::Flags{.json = true, .grouping = false, .report = false});
    if (auto line = lint::emit::emit(alone, diag::diagnostic_of(stopped)))
        run->journal().say_when_stopped(*line + "\n", base::signal_guard::Stream::standard_output);
}

// One of the files init writes, noted in the run's journal, which takes it back when the run fails
// or is stopped.
std::expected<void, diag::Message> write_file(const RunContext& c, std::vector<std::string>& written,
                                              const std::string& path, base::ByteView bytes, bool force) {
    FOLVANE_TRY(cli::session::refuse_existing_output(path, force, bytes));
    if (force) say_when_stopped(c);
    if (std::find(written.begin(), written.end(), path) == written.end()) written.push_back(path);
    return {};
}

// A page init writes: written again over its own when a part was cut after it was first written.
std::expected<void, diag::Message> write_page_file(const RunContext& c, std::vector<std::string>& written,
                                                   const std::string& path, base::ByteView bytes) {
    const bool again = std::find(written.begin(), written.end(), path) != written.end();
    return write_file(c, written, path, bytes, c.options.force || again);
}

// The first part's document, with the contents and bookmarks pages written when init generates
// them; then the other parts', each with the page that starts it. The list's documents.
std::expected<std::vector<PartDocument>, diag::Message> write_parts(const RunContext& c, const Listing& l,
                                                                    const PagesRead& read, const Plan& plan,
                                                                    const Parts& p,
                                                                    std::vector<std::string>& written) {
    const StartPage& s = l.start;
    const InitValues& values = l.settled.values;
    const Contents& contents = l.contents;
    // The link names the file by its bytes; its text shows them.
    const std::string_view start_file = base::paths::file_name(s.start);
    const StartLink start_link{std::string(start_file), s.start_title.value_or(as_text(start_file))};
    const std::vector<size_t> everything = every_position(l.pages);

    PartDocument first;
    first.values = values;
    first.bookmarks = plan.bookmarks_path;
    if (contents.generate) {
        first.sources.push_back(plan.contents_path);
        progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(plan.contents_path))});
        const std::string page =
            write_page(values, start_link, {l.pages, read.titles, everything}, s.default_name, s.charset);
        FOLVANE_TRY(write_page_file(c, written, plan.contents_path, dir::encode_page(page, s.charset)));
        progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(plan.bookmarks_path))});
        // Only the first part reads the bookmarks, and a bookmark follows no ExternalDocuments
        // specification: a folder of another part would be a link to nowhere.
        const std::vector<size_t>& marked = p.parts.size() > 1 ? p.parts.front().pages : everything;
        const std::string marks =
            write_bookmarks_page({l.pages, read.titles, marked}, s.default_name, s.charset);
        FOLVANE_TRY(write_page_file(c, written, plan.bookmarks_path, dir::encode_page(marks, s.charset)));
        first.use_bookmarks = true;
    } else if (contents.toc && is_bookmarks_name(base::paths::file_name(*contents.toc))) {
        first.bookmarks = *contents.toc;
        first.use_bookmarks = true;
    } else if (contents.toc && *contents.toc_identity != crawl::page_identity(s.start)) {
        first.sources.push_back(*contents.toc);
    }
    first.sources.push_back(s.start);
    first.externals = part_specifications(0, p.parts, p.names, l.pages);
    first.export_all = p.parts.size() > 1;

    std::vector<PartDocument> list = {first};
    for (size_t k = 1; k < p.parts.size(); ++k) {
        PartDocument part;
        part.values = values;
        part.values.name = p.names[k];
        part.values.title = fmt::format("{} (part {})", values.title, k + 1);
        const std::string& page_path = p.part_pages[k - 1];
        progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(page_path))});
        const std::string page = write_page(part.values, start_link, {l.pages, read.titles, p.parts[k].pages},
                                            s.default_name, s.charset);
        FOLVANE_TRY(write_page_file(c, written, page_path, dir::encode_page(page, s.charset)));
        part.sources = {page_path};
        part.bookmarks = plan.bookmarks_path;
        part.externals = part_specifications(k, p.parts, p.names, l.pages);
        part.export_all = true;
        list.push_back(std::move(part));
    }
    for (size_t k = 0; k < list.size(); ++k)
        for (const LeftOutPage& page : p.left_out[k]) list[k].excludes.push_back(page.pattern);
    return list;
}

// The list itself, in a folder made for it when there is none. Its size.
std::expected<size_t, diag::Message> write_list_file(const RunContext& c, const Listing& l,
                                                     const std::vector<PartDocument>& list,
                                                     std::vector<std::string>& written) {
    const std::string& list_path = l.settled.list_path;
    if (const auto folder = base::paths::parent(list_path); folder && !folder->empty()) {
        std::vector<std::string> made_folders;
        if (auto made = base::folders::create_noting(*folder, made_folders); !made)
            return std::unexpected(cli::folder_not_made(*folder, made.error()));
    }
    progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(list_path))});
    const std::string text = write_list(list, l.start.root);
    if (!c.options.force && base::paths::exists(list_path)) return std::unexpected(exists_error(list_path));
    FOLVANE_TRY(write_file(c, written, list_path, bytes_of(text), c.options.force));
    return text.size();
}

// The list written again over init's own, once the trial has changed what it holds.
std::expected<void, diag::Message> rewrite_list(const RunContext& c, const Listing& l, Written& w) {
    const std::string text = write_list(w.list, l.start.root);
    FOLVANE_TRY(write_file(c, w.files, l.settled.list_path, bytes_of(text), true));
    w.list_bytes = text.size();
    return {};
}

// Each part names every page of the other parts by their prefixes; a part's conversion applies
// only those its links lead to (by the link as written on the css engine, from the site's folder
// in the legacy engine's walk and links). The list keeps, in each part the trial converted, the
// specifications its conversion applied: a specification that changes nothing would only be
// noted as never applied by the command. The others keep every one.
std::expected<void, diag::Message> keep_applied_specifications(const RunContext& c, const Listing& l,
                                                               Trial& t) {
    bool trimmed = false;
    for (size_t k = 0; k < t.converted.size() && k < t.written.list.size(); ++k) {
        const std::vector<bool>& applied = t.converted[k].externals_applied;
        std::vector<ixl::ExternalDocument>& externals = t.written.list[k].externals;
        if (applied.size() != externals.size()) continue;
        std::vector<ixl::ExternalDocument> kept;
        for (size_t i = 0; i < externals.size(); ++i)
            if (applied[i]) kept.push_back(std::move(externals[i]));
        trimmed = trimmed || kept.size() != externals.size();
        externals = std::move(kept);
    }
    if (!trimmed) return {};
    return rewrite_list(c, l, t.written);
}

// Of the pages a part's document gathered, those the legacy engine cannot lay out even alone,
// tried in one pass (each page tried once in the run) from the list as the trial read it.
// A page whose own values all fit in the document fits alone, where none of them is larger: only
// the pages the layout found at fault are tried, or, when it names none, every page. (What
// assembly alone would find in a page, a part cut down to it finds.)
std::expected<void, diag::Message> try_pages_alone(
    const RunContext& c, const Listing& l, const Trial& t, const cli::Options& options,
    const cli::session::ListFieldStop& stop, std::unordered_map<std::string, bool>& alone,
    const std::function<void(const progress::RunEvent&)>& show) {
    const size_t k = stop.document;
    const std::vector<std::string>& sources = t.written.list[k].sources;
    const std::vector<std::string>& suspects =
        stop.stop.faulty_pages.empty() ? stop.pages : stop.stop.faulty_pages;
    std::vector<std::string> untried;
    for (const std::string& page : suspects)
        if (!alone.contains(page) && std::find(sources.begin(), sources.end(), page) == sources.end())
            untried.push_back(page);
    if (untried.empty()) return {};
    progress::draw(c.progress,
                   progress::Step{fmt::format("trying {} {} of {} alone", untried.size(),
                                              plural(untried.size(), "page", "pages"), t.parts.names[k])});
    FOLVANE_TRY_ASSIGN(const std::vector<bool> failing,
                       cli::session::pages_failing_alone(options, l.settled.list_path, k, untried, show));
    for (size_t i = 0; i < untried.size(); ++i) alone[untried[i]] = failing[i];
    return {};
}

// The pages of the stopped part that failed alone, each left out of it by its own path. Whether
// one was.
bool leave_out_failing_alone(Trial& t, const cli::session::ListFieldStop& stop,
                             const std::unordered_map<std::string, bool>& alone) {
    bool left = false;
    for (const std::string& page : stop.pages) {
        const auto found = alone.find(page);
        if (found == alone.end() || !found->second) continue;
        std::vector<LeftOutPage>& out = t.parts.left_out[stop.document];
        if (std::any_of(out.begin(), out.end(), [&](const LeftOutPage& p) { return p.path == page; }))
            continue;
        if (auto pattern = legacy::exclude_pattern(page, stop.pages)) {
            out.push_back({page, std::move(*pattern)});
            left = true;
        }
    }
    return left;
}

// Into how many parts a part is cut whose document passed a field of the legacy engine's tables
// on the page `stop` names (where a value of the document's scale passed it even without the
// pages at fault, else where it passed it): the pages before that page fit, and each part is to
// hold at most
// kCutShare tenths of as many bytes, so that one cut mostly does. Two when the page is unknown.
constexpr uint64_t kCutShare = 9;
constexpr uint64_t kTenths = 10;
size_t cut_pieces(const cli::session::ListFieldStop& stop) {
    const legacy::FieldStop& s = stop.stop;
    const std::string& page = !s.lasting_overflow_page.empty() ? s.lasting_overflow_page
                              : !s.overflow_page.empty()       ? s.overflow_page
                                                               : s.page;
    const auto found = std::find(stop.pages.begin(), stop.pages.end(), page);
    const auto fitted = static_cast<uint64_t>(found - stop.pages.begin());
    if (found == stop.pages.end() || fitted == 0) return 2;
    const uint64_t share = kCutShare * fitted;
    return static_cast<size_t>((kTenths * stop.pages.size() + share - 1) / share);
}

// The stopped part cut where the legacy engine's tables cannot hold it in one document, the pages
// left out of it kept out of the piece that holds them. What is said of the cut, when it could be
// made. The parts are named and written again once every stop of the trial is answered
// (`write_cut_parts`).
std::optional<std::string> cut_part(const Listing& l, const PagesRead& read, const Plan& plan, Trial& t,
                                    const cli::session::ListFieldStop& stop) {
    const size_t k = stop.document;
    Parts& p = t.parts;
    std::vector<SitePart> pieces = split_part(p.parts, k, l.pages, read.counts, read.entries, plan.toc_counts,
                                              cut_pieces(stop), read.files);
    if (pieces.size() < 2) return std::nullopt;
    std::string said =
        fmt::format("the legacy engine's tables cannot hold {} in one document: cutting it into {}",
                    p.names[k], pieces.size());
    // A page left out of the part stays out of the piece that holds it, else of the first.
    std::vector<std::vector<LeftOutPage>> left(pieces.size());
    for (LeftOutPage& page : p.left_out[k]) {
        size_t into = 0;
        for (size_t j = 1; j < pieces.size(); ++j)
            if (std::any_of(pieces[j].pages.begin(), pieces[j].pages.end(),
                            [&](size_t i) { return l.pages[i].path == page.path; }))
                into = j;
        left[into].push_back(std::move(page));
    }
    const auto at = static_cast<ptrdiff_t>(k);
    p.parts.erase(p.parts.begin() + at);
    p.parts.insert(p.parts.begin() + at, std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    p.left_out.erase(p.left_out.begin() + at);
    p.left_out.insert(p.left_out.begin() + at, std::make_move_iterator(left.begin()),
                      std::make_move_iterator(left.end()));
    p.cut_for_legacy = true;
    return said;
}

// Once parts were cut: the parts named again, the pages that start the new ones checked, and every
// page init generates written again with the list.
std::expected<void, diag::Message> write_cut_parts(const RunContext& c, const Listing& l,
                                                   const PagesRead& read, const Plan& plan, Trial& t) {
    Parts& p = t.parts;
    const std::vector<std::string> before = p.part_pages;
    name_parts(l, p);
    std::vector<std::string> fresh;
    for (const std::string& page : p.part_pages)
        if (std::find(before.begin(), before.end(), page) == before.end()) fresh.push_back(page);
    FOLVANE_TRY(check_generated(c, l, fresh, read_files(l)));
    FOLVANE_TRY_ASSIGN(t.written.list, write_parts(c, l, read, plan, p, t.written.files));
    return {};
}

// A failure of the trial as init's own: its fix names what init takes, never an option of the
// command (--exclude) that init does not.
diag::Message init_failure(diag::Message failure) {
    if (failure.code != "P0021") return failure;
    std::erase_if(failure.items, [](const diag::Item& i) { return i.label == diag::Label("fix"); });
    return std::move(failure.fix(
        "split the table of the page it names, or move pages into subfolders so that init can split the site "
        "into smaller documents, and run init again"));
}

// The command init prints converts the list as written. Each part is converted as that command
// would, in memory: what it would write of each is what the report announces, whichever engine
// converts it. The estimate cannot tell: the css engine matches an ExternalDocuments prefix with a
// link as it is written, so a link from a page's own folder (../page.htm, sub/page.htm) to a page
// of another part, whose prefix names it from the site's folder, brings that page into the part,
// and the pages it links to in turn. A part the legacy engine cannot write, in a document the css
// engine refuses, would make the command fail without a word of how to go on. Its pages that the
// engine cannot lay out even alone are found in one pass and left out of it, each by its own
// path; a part too large for the engine's tables is cut. One trial finds every part that stops
// this way, and each is answered before the next trial; each round leaves out a page or cuts a
// part, so the trials end. A part whose document did not change keeps what it converted.
std::expected<Trial, diag::Message> try_command(const RunContext& c, const Listing& l, const PagesRead& read,
                                                const Plan& plan, Parts&& parts, Written&& written) {
    Trial t{std::move(parts), std::move(written), {}};
    const std::vector<std::string> command = {l.settled.list_path, "-o", l.start.root};
    FOLVANE_TRY_ASSIGN(const auto parsed, cli::parse_args(command));
    // The trial's documents and pages on init's own line: the conversion of a large site takes a
    // while.
    const auto trial_shown = [&](const progress::RunEvent& event) {
        if (const auto* begins = std::get_if<progress::DocumentBegins>(&event)) {
            progress::draw(c.progress,
                           progress::Step{fmt::format("trying the command: document {}/{}, {}",
                                                      begins->number, begins->count, begins->title)});
        } else {
            progress::draw(c.progress, event);
        }
    };
    // The trial's timing lines count its own conversions only.
    (void)base::take_phase_nanoseconds();
    std::vector<std::optional<cli::session::DocumentFigures>> before;
    std::unordered_map<std::string, bool> alone;  // of each page tried alone: whether it fails
    while (true) {
        cli::session::ListTrial trial =
            cli::session::try_list(parsed.options, l.settled.list_path, trial_shown, std::move(before));
        if (!trial.failure) {
            for (std::optional<cli::session::DocumentFigures>& figures : trial.converted) {
                if (!figures) throw base::InternalDefect("a part the trial passed without converting it");
                t.converted.push_back(std::move(*figures));
            }
            break;
        }
        std::vector<cli::session::ListFieldStop>& stops = trial.field_stops;
        // The command would fail where no page left out and no cut mends it: so does init.
        if (stops.empty() || stops.back().document >= t.parts.parts.size())
            return std::unexpected(std::move(*trial.failure));
        const std::vector<PartDocument> was = t.written.list;
        const auto page_scale = [](const cli::session::ListFieldStop& stop) {
            return stop.stop.scale == sdoc::FieldScale::Page;
        };
        // The pages at fault are tried alone from the list as the trial read it.
        for (const cli::session::ListFieldStop& stop : stops)
            if (page_scale(stop))
                FOLVANE_TRY(try_pages_alone(c, l, t, parsed.options, stop, alone, trial_shown));
        // A value of the document's scale is met on a page that converts alone: the part is cut
        // first, and its pages are tried alone only when it cannot be. A part whose pages were
        // left out is cut as well when its document passes a field of its scale even without what
        // those pages added; else it is converted once more first. The last part first, so that a
        // cut leaves the places of the parts before it as the trial numbered them; the cuts are
        // said in the parts' order.
        bool left_any = false;
        std::vector<std::string> cuts;  // what is said of each cut, the last part's first
        for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop) {
            bool left = page_scale(*stop) && leave_out_failing_alone(t, *stop, alone);
            bool cut = false;
            if (!left || !stop->stop.lasting_overflow_page.empty())
                if (std::optional<std::string> said = cut_part(l, read, plan, t, *stop)) {
                    cuts.push_back(std::move(*said));
                    cut = true;
                }
            if (!left && !cut && !page_scale(*stop)) {
                FOLVANE_TRY(try_pages_alone(c, l, t, parsed.options, *stop, alone, trial_shown));
                left = leave_out_failing_alone(t, *stop, alone);
            }
            if (!left && !cut) return std::unexpected(init_failure(std::move(stop->failure)));
            left_any = left_any || left;
        }
        for (auto said = cuts.rbegin(); said != cuts.rend(); ++said)
            progress::draw(c.progress, progress::Step{*said});
        if (!cuts.empty()) FOLVANE_TRY(write_cut_parts(c, l, read, plan, t));
        if (left_any)
            for (size_t k = 0; k < t.written.list.size(); ++k) {
                t.written.list[k].excludes.clear();
                for (const LeftOutPage& page : t.parts.left_out[k])
                    t.written.list[k].excludes.push_back(page.pattern);
            }
        FOLVANE_TRY(rewrite_list(c, l, t.written));
        before.assign(t.written.list.size(), std::nullopt);
        for (size_t k = 0; k < before.size() && k < was.size() && k < trial.converted.size(); ++k)
            if (was[k] == t.written.list[k]) before[k] = std::move(trial.converted[k]);
    }
    FOLVANE_TRY(keep_applied_specifications(c, l, t));
    return t;
}

// The files init writes, then the trial of the command it prints.
std::expected<Trial, diag::Message> write_and_try(const RunContext& c, StepClock& clock, const Listing& l,
                                                  const PagesRead& read, const Plan& plan, Parts&& parts) {
    Written written;
    FOLVANE_TRY_ASSIGN(written.list, write_parts(c, l, read, plan, parts, written.files));
    FOLVANE_TRY_ASSIGN(written.list_bytes, write_list_file(c, l, written.list, written.files));
    timed(c, clock, "writing");
    FOLVANE_TRY_ASSIGN(Trial t, try_command(c, l, read, plan, std::move(parts), std::move(written)));
    timed(c, clock, "trying the command");
    return t;
}

InitOutcome outcome(const Listing& l, const PagesRead& read, const Plan& plan, uint64_t unreached,
                    const Trial& t) {
    const Parts& p = t.parts;
    InitOutcome out;
    out.list_path = shown(l.settled.list_path);
    out.values = l.settled.values;
    out.root_folder = shown(l.start.root);
    // The root folder as its line names it: its name's bytes ("document" when it has none).
    const std::string_view root_last = base::paths::file_name(l.start.root);
    out.parts = part_summaries(p.parts, p.names, root_last.empty() ? l.start.default_name : shown(root_last),
                               p.part_pages);
    // Each name once, shown with its bytes as the listing gives them.
    std::vector<std::string> named;
    for (size_t k = 0; k < p.parts.size(); ++k) {
        for (const auto& [prefix, j] : other_part_prefixes(k, p.parts, l.pages)) {
            if (percent_form(prefix) && std::find(named.begin(), named.end(), prefix) == named.end()) {
                named.push_back(prefix);
                out.percent_names.push_back(listed_prefix(l.pages, prefix));
            }
        }
    }
    if (l.contents.generate) {
        out.generated_contents = shown(plan.contents_path);
        out.generated_bookmarks = shown(plan.bookmarks_path);
    }
    out.pages = l.pages.size();
    out.folders = read.folders;
    out.unreached = unreached;
    out.estimate = estimate(plan.site);
    out.threshold = plan.threshold;
    out.cut_by_tables =
        std::any_of(p.parts.begin(), p.parts.end(), [](const SitePart& s) { return s.cut_by_tables; });
    for (size_t k = 0; k < p.left_out.size() && k < p.names.size(); ++k)
        for (const LeftOutPage& page : p.left_out[k]) out.left_out.emplace_back(p.names[k], page.pattern);
    out.cut_for_legacy = p.cut_for_legacy;
    out.converted = t.converted;
    return out;
}

}  // namespace

std::expected<InitOutcome, diag::Message> run(const InitOptions& options, const Asker* asker,
                                              progress::Progress& progress,
                                              const std::function<void(const diag::Message&)>& said) {
    const RunContext c{options, asker, progress, said};
    StepClock clock;
    // What init makes is the run's until it ends well: a failure or a signal takes it back, so that
    // the same command runs again.
    base::RunState* const state = base::current_run();
    if (state != nullptr) state->journal().set_on_failure(base::output::OnFailure::take_back);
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
    if (!tried) {
        if (state == nullptr) return std::unexpected(std::move(tried.error()));
        return std::unexpected(naming_left_files(std::move(tried.error()),
                                                 state->journal().leave(base::output::Ending::failed)));
    }
    if (state != nullptr) (void)state->journal().leave(base::output::Ending::done);
    timed(c, clock, "total");
    progress::draw(c.progress, progress::Done{tried->written.list_bytes, shown(listing.settled.list_path)});
    return outcome(listing, read, plan, unreached, *tried);
}

namespace {

std::string_view engine_name(const cli::session::DocumentFigures& f) {
    return f.css ? "css" : "legacy";
}

// What the printed command writes of part `k`, when init converted it in memory.
const cli::session::DocumentFigures* converted_part(const InitOutcome& o, size_t k) {
    return k < o.converted.size() ? &o.converted[k] : nullptr;
}

// What the printed command writes of the whole site, when init converted every part in memory.
std::string converted_line(const InitOutcome& o) {
    if (o.parts.empty() || o.converted.size() < o.parts.size()) return {};
    constexpr std::string_view kHead = "converted in memory as the command below converts it:";
    if (o.converted.size() == 1) {
        const cli::session::DocumentFigures& f = o.converted.front();
        return fmt::format("{} {} {}, {} records, by the {} engine\n", kHead, f.pages,
                           plural(f.pages, "page", "pages"), f.records, engine_name(f));
    }
    // The site's pages are counted once, on the line of its pages: a page the css engine converts
    // into several documents is counted by each of their part lines, never summed.
    uint64_t records = 0;
    for (const cli::session::DocumentFigures& f : o.converted) records += f.records;
    return fmt::format("{} {} records in {} documents\n", kHead, records, o.converted.size());
}

// The files init wrote: the list, the generated table of contents and bookmarks, and the start
// page of each part after the first.
std::string written_lines(const InitOutcome& o) {
    const size_t n = std::max<size_t>(o.parts.size(), 1);
    std::string out = fmt::format("Wrote {} (zAdozA list, {} {})\n", diag::shown_text(o.list_path), n,
                                  plural(n, "document", "documents"));
    if (o.generated_contents)
        out += fmt::format("Wrote {} (start page: table of contents)\n",
                           diag::shown_text(*o.generated_contents));
    if (o.generated_bookmarks)
        out += fmt::format("Wrote {} (dIzev bookmarks, one per folder)\n",
                           diag::shown_text(*o.generated_bookmarks));
    for (size_t k = 0; k < o.parts.size(); ++k)
        if (o.parts[k].start_page)
            out += fmt::format("Wrote {} (start page of part {})\n", diag::shown_text(*o.parts[k].start_page),
                               k + 1);
    return out;
}

// The first document's values, the pages and their folders, those no link from the start page
// reaches, and the site's estimate against the records a .pdb holds.
std::string site_lines(const InitOutcome& o) {
    // A value's line break stays on its line.
    const auto value = [](const std::string& text) { return diag::escape_controls(text); };
    std::string out =
        fmt::format("Document: name \"{}\", title \"{}\", author \"{}\", version \"{}\", copyright \"{}\"\n",
                    value(o.values.name), value(o.values.title), value(o.values.author),
                    value(o.values.version), value(o.values.copyright));
    out += fmt::format("Pages: {} in {} {}\n", o.pages, o.folders, plural(o.folders, "folder", "folders"));
    if (o.unreached > 0) {
        if (o.generated_contents)
            out += fmt::format("{} {} reachable only through {}\n", o.unreached,
                               plural(o.unreached, "page", "pages"), "sommaire.htm");
        else
            out += fmt::format("{} {} reached by no link from the start page: left out of the document\n",
                               o.unreached, plural(o.unreached, "page", "pages"));
    }
    out += fmt::format("limit: a .pdb holds at most {} records; estimated {} for this site\n", kPdbRecords,
                       o.estimate);
    return out + converted_line(o);
}

// A site split into several documents: why, each part, how they link and what to copy. Each name
// is shown as the console shows every name, where its line is made.
std::string split_lines(const InitOutcome& o) {
    const bool over_tables = std::any_of(o.parts.begin(), o.parts.end(),
                                         [](const PartSummary& p) { return p.tables > kMaxTables; });
    const bool suffix = o.cut_by_tables || over_tables;
    std::string out;
    if (o.cut_by_tables)
        out += fmt::format(
            "split: over the {} table instances dIzev.exe reads of a document, the site is split into {} "
            "documents:\n",
            kMaxTables, o.parts.size());
    else if (o.cut_for_legacy)
        out += fmt::format(
            "split: too large for the tables of the legacy engine, which converts what the css engine "
            "refuses, the site is split into {} documents:\n",
            o.parts.size());
    else
        out += fmt::format(
            "split: over the split threshold ({}, --max-records), the site is split into {} documents:\n",
            o.threshold, o.parts.size());
    const auto shown_all = [](const std::vector<std::string>& names, std::string_view tail) {
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : ", ") + diag::shown_text(name) + std::string(tail);
        return joined;
    };
    for (size_t k = 0; k < o.parts.size(); ++k) {
        const PartSummary& p = o.parts[k];
        // The pages and records the command writes, when the trial converted the part; else the
        // estimate the split was made by.
        std::string holds =
            fmt::format("{} {}; estimated {} records", p.pages, plural(p.pages, "page", "pages"), p.estimate);
        if (const auto* c = converted_part(o, k))
            holds = fmt::format("{} {}, {} records by the {} engine", c->pages,
                                plural(c->pages, "page", "pages"), c->records, engine_name(*c));
        out += fmt::format("  part {}: {} - folders: {}; {}{}\n", k + 1, diag::shown_text(p.name),
                           shown_all(p.labels, ""), holds,
                           suffix ? fmt::format("; {} table instances", p.tables) : std::string());
    }
    out += "links between parts: automatic (ExternalDocuments and Export all in the list), nothing to do\n";
    std::vector<std::string> names;
    for (const PartSummary& p : o.parts) names.push_back(p.name);
    out += fmt::format("copy ALL the .pdb files together to the device: {}\n", shown_all(names, ".pdb"));
    return out;
}

// A site of one document: its margin under the limits, when it is under both.
std::string one_part_lines(const InitOutcome& o) {
    const uint64_t tables = o.parts.empty() ? 0 : o.parts.front().tables;
    // The records the command writes, when it was tried; else the estimate.
    const auto* converted = converted_part(o, 0);
    const uint64_t records = converted ? converted->records : o.estimate;
    if (o.threshold < records || tables > kMaxTables) return {};
    return fmt::format(
        "margin: {} records under the limit, {} under the split threshold ({}, --max-records): one "
        "document\n",
        records >= kPdbRecords ? 0 : kPdbRecords - records, o.threshold - records, o.threshold);
}

constexpr std::string_view kMoveFix = "move pages into subfolders and run init again";
constexpr std::string_view kTooBigAlone =
    "one of its folders is too big alone and has no subfolder to split it by";
constexpr std::string_view kOneFolder = "the pages lie in one folder and cannot be split by folder";

// A document of the list over the split threshold: by what the command writes of it, when it was
// tried, else by its estimate.
diag::Message over_threshold(std::string_view name, uint64_t records, bool converted, uint64_t threshold) {
    return std::move(diag::Message::of("P0028", fmt::format("the document is {} {} records, over the split "
                                                            "threshold ({}, --max-records)",
                                                            converted ? "converted into" : "estimated at",
                                                            records, threshold))
                         .item("document", std::string(name)));
}

// A document of the list that holds more table instances than dIzev.exe reads.
diag::Message over_tables(std::string_view name, uint64_t tables) {
    return std::move(diag::Message::of("E0019", fmt::format("the document has {} table instances, more than "
                                                            "the {} dIzev.exe reads",
                                                            tables, kMaxTables))
                         .item("document", std::string(name)));
}

// The pages left out in the list so that its command converts it, then that command. The name of a
// part is shown as the console shows every name; a pattern and a path are words to paste, quoted for
// the shell (base::shell_quoted), which keeps them on their line too.
std::string command_lines(const InitOutcome& o) {
    std::string out;
    for (const auto& [name, pattern] : o.left_out)
        out += fmt::format(
            "left out of {}: --exclude {} in the list (1 page, whose table the legacy engine cannot lay "
            "out even alone, in a document the css engine refuses)\n",
            diag::shown_text(name), base::shell_quoted(pattern));
    out += fmt::format("Convert it with:\n  folvane-builder {} -o {}\n", base::shell_quoted(o.list_path),
                       base::shell_quoted(o.root_folder));
    return out;
}

}  // namespace

std::string report(const InitOutcome& o) {
    // The names of the site (its title, its folders, the parts and their paths) are shown as the
    // console shows every name, each where its line is made; the command to paste spells them as
    // the shell must read them.
    return written_lines(o) + site_lines(o) + (o.parts.size() > 1 ? split_lines(o) : one_part_lines(o)) +
           command_lines(o);
}

// What the report warns of: the parts still over a limit, the names a link may write as %XX, and
// the first part whose name a .pdb cuts (the names of the parts after it are no shorter, and one
// warning says what to shorten).
std::vector<diag::Message> report_warnings(const InitOutcome& o) {
    std::vector<diag::Message> out;
    if (o.parts.size() > 1) {
        for (size_t k = 0; k < o.parts.size(); ++k) {
            const PartSummary& p = o.parts[k];
            // A part the command was tried on is judged by what it writes, which no split by folder
            // can bring under the threshold when the css engine brings pages of other parts into it.
            if (const auto* c = converted_part(o, k)) {
                if (c->records > o.threshold)
                    out.push_back(std::move(
                        over_threshold(p.name, c->records, true, o.threshold)
                            .item("cause", c->css
                                               ? "one of its folders is too big alone, or the css engine "
                                                 "converts into it pages of other parts that its links name "
                                                 "from their own folder (../page.htm), where the "
                                                 "ExternalDocuments prefixes name them from the site's folder"
                                               : std::string(kTooBigAlone))));
            } else if (p.estimate > o.threshold) {
                out.push_back(std::move(over_threshold(p.name, p.estimate, false, o.threshold)
                                            .item("cause", std::string(kTooBigAlone))));
            }
        }
        for (const PartSummary& p : o.parts)
            if (p.tables > kMaxTables)
                out.push_back(
                    std::move(over_tables(p.name, p.tables).item("cause", std::string(kTooBigAlone))));
        // Each name on its own: a name may hold ", ". A prefix names a folder with its final '/', a
        // page file without one: the words name the one at fault.
        for (const std::string& name : o.percent_names) {
            const bool folder = name.ends_with('/');
            out.push_back(std::move(
                diag::Message::of("E0041", "the name holds characters a link may write as %XX")
                    .item(folder ? diag::Label("folder") : diag::Label("page"), name)
                    .item("cause",
                          "the list also gives its %XX form as ExternalDocuments, but a link written "
                          "another way (ISO-8859-1 %E9, everything encoded) is not seen as a link to "
                          "another part and its page is converted twice")
                    .fix(
                        fmt::format("rename the {} in ASCII (letters, digits, '.', '_' and '-') and run init "
                                    "again",
                                    folder ? "folder" : "page file"))));
        }
    } else {
        const std::string& name = o.parts.empty() ? o.values.name : o.parts.front().name;
        const uint64_t tables = o.parts.empty() ? 0 : o.parts.front().tables;
        const auto* converted = converted_part(o, 0);
        const uint64_t records = converted ? converted->records : o.estimate;
        if (o.threshold < records) {
            diag::Message m = over_threshold(name, records, converted != nullptr, o.threshold);
            if (!converted) m.item("cause", std::string(kOneFolder));
            out.push_back(
                std::move(m.fix(fmt::format("if the conversion refuses the document, {}", kMoveFix))));
        }
        if (tables > kMaxTables)
            out.push_back(std::move(over_tables(name, tables)
                                        .item("cause", std::string(kOneFolder))
                                        .fix(fmt::format("if dIzev.exe draws some tables with the layout of "
                                                         "another, {}",
                                                         kMoveFix))));
    }
    for (const PartSummary& p : o.parts)
        if (p.name.size() > kPdbNameBytes) {
            out.push_back(
                std::move(diag::Message::of(
                              "P0029", fmt::format("the name is longer than the {} bytes of a .pdb name and "
                                                   "is cut in the .pdb",
                                                   kPdbNameBytes))
                              .item("document", p.name)
                              .fix("give a shorter --name")));
            break;
        }
    return out;
}

int command(std::span<const std::string> args, base::Console& console) {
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
        outcome = run(options, stdin_is_console() ? &asker : nullptr, progress, say);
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
