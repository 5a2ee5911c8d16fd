// The files init writes: the pages it generates, each part's start page and the list, every one
// checked before any is written and noted in the run's journal, which takes them back when the run
// fails or is stopped.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "base/ascii.hpp"
#include "base/folders.hpp"
#include "base/json.hpp"
#include "base/output.hpp"
#include "base/shell.hpp"
#include "base/utf8.hpp"
#include "cli/cmdline.hpp"
#include "cli/list_run.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "crawl/identity.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "dir/page_text.hpp"
#include "format/try.hpp"
#include "init/pages.hpp"
#include "init/run.hpp"
#include "ixl/write.hpp"
#include "legacy/pages.hpp"
#include "lint/render.hpp"

namespace folvane::init {

namespace {

// A name as the text of the pages and the list init writes, which hold characters: a byte that is
// not UTF-8 as U+FFFD.
std::string as_text(std::string_view name) {
    return base::utf8::decode_lossy(name);
}

base::ByteView bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// What a signal that stops the run says, in the form of its diagnostics: the files its --force
// replaced, each named by what the handler did with it (put back, or kept aside when another
// program's file has its name), from the words of each outcome made here.
void say_when_stopped(const RunContext& c) {
    using State = base::output::WrittenFile::State;
    using base::signal_guard::kOutcomes;
    std::vector<base::output::WrittenFile> replaced = c.journal.files();
    std::erase_if(replaced, [](const base::output::WrittenFile& f) { return f.state != State::replaced; });
    if (replaced.empty()) return;
    diag::Message stopped =
        diag::Message::of("E0053",
                          "init was stopped by a signal: the files it wrote new are taken "
                          "back, and those it replaced are put back as they were");
    stopped.fix("run the same command again to write them anew");
    // What each outcome leaves at the file's name, as a failure names it (`naming_left_files`).
    constexpr std::array<State, kOutcomes> kLeft = {State::replaced, State::put_back, State::kept_aside};
    std::vector<std::vector<diag::Item>> named;  // of each file, by outcome
    for (const base::output::WrittenFile& file : replaced) {
        std::vector<diag::Item>& items = named.emplace_back();
        for (const State state : kLeft) {
            base::output::WrittenFile left = file;
            left.state = state;
            items.push_back(diag::left_item(cli::left_files(std::span(&left, 1)).front()));
        }
    }
    base::signal_guard::Notice notice;
    for (const base::output::WrittenFile& file : replaced)
        notice.files.push_back({base::paths::native(file.path), {}});
    if (!c.options.diagnostics_json) {
        // The files' lines stand before the fix, as in a failure's block.
        diag::Message head = stopped;
        head.items.clear();
        notice.head = diag::text_block(head);
        for (size_t k = 0; k < named.size(); ++k)
            for (size_t o = 0; o < kOutcomes; ++o)
                notice.files[k].words[o] = diag::item_line(stopped, named[k][o]);
        for (const diag::Item& item : stopped.items) notice.tail += diag::item_line(stopped, item);
        notice.tail += "\n";
    } else {
        // The line as the run's emitter writes it, each outcome's files an array of its fields.
        notice.stream = base::signal_guard::Stream::standard_output;
        notice.grouped = true;
        notice.head = lint::render::json_diagnostic_open(diag::diagnostic_of(stopped), std::nullopt,
                                                         notice.after_field);
        for (size_t o = 0; o < kOutcomes; ++o) {
            base::json::write_str(notice.open[o], named.front()[o].label.field());
            notice.open[o] += ":[";
        }
        for (size_t k = 0; k < named.size(); ++k)
            for (size_t o = 0; o < kOutcomes; ++o)
                lint::render::json_text(notice.files[k].words[o], named[k][o].value);
        notice.between = ",";
        notice.close = "]";
        notice.tail = "}}\n";
    }
    c.journal.say_when_stopped(std::move(notice));
}

// One of the files init writes, noted in the run's journal, which takes it back when the run fails
// or is stopped.
std::expected<void, diag::Message> write_file(const RunContext& c, const std::string& path,
                                              base::ByteView bytes, bool force) {
    FOLVANE_TRY(cli::session::check_output_path(path, force));
    FOLVANE_TRY(cli::write_output_file(c.journal, path, bytes, force));
    if (force) say_when_stopped(c);
    return {};
}

// A page init writes: written again over its own when a part was cut after it was first written.
std::expected<void, diag::Message> write_page_file(const RunContext& c, const std::string& path,
                                                   base::ByteView bytes) {
    return write_file(c, path, bytes, c.options.force || c.journal.wrote(path));
}

}  // namespace

std::vector<std::string> read_files(const Listing& l) {
    std::vector<std::string> inputs = {l.start.start};
    if (l.contents.toc) inputs.push_back(*l.contents.toc);
    for (const dir::WalkEntry& e : l.pages) inputs.push_back(e.path);
    return inputs;
}

std::expected<void, diag::Message> check_generated(const RunContext& c, const Listing& l,
                                                   std::span<const std::string> generated,
                                                   base::run_files::Inputs& inputs) {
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
        if (!c.options.force) return std::unexpected(cli::output_exists(p));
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

std::expected<void, diag::Message> check_outputs(const RunContext& c, const Listing& l, const Plan& plan,
                                                 const Parts& parts) {
    std::vector<std::string> generated;
    if (l.contents.generate) {
        generated.push_back(plan.contents_path);
        generated.push_back(plan.bookmarks_path);
    }
    for (const SitePart& part : parts.parts)
        if (!part.start_page.empty()) generated.push_back(part.start_page);
    base::run_files::Inputs inputs(read_files(l));
    const std::string& list_path = l.settled.list_path;
    // The command init prints names the list by its path, and the program takes no argument that is
    // not UTF-8: the list is not written where that command could not name it.
    if (auto named = cli::args_utf8(list_path); !named) return std::unexpected(std::move(named.error()));
    FOLVANE_TRY(cli::session::refuse_own_input(list_path, inputs));
    // The list's folder can be made (it is made and removed again), before a page is written.
    FOLVANE_TRY(cli::session::check_output_folder(c.journal, list_path));
    if (!c.options.force && base::paths::exists(list_path))
        return std::unexpected(cli::output_exists(list_path));
    return check_generated(c, l, generated, inputs);
}

// The earlier files its --force replaced, put back whole, each named as E0035 names what a command
// leaves.
diag::Message naming_left_files(diag::Message message, std::span<const base::output::WrittenFile> files) {
    std::vector<diag::Item> named;
    for (const diag::LeftFile& file : cli::left_files(files)) named.push_back(diag::left_item(file));
    const auto fix = std::find_if(message.items.begin(), message.items.end(),
                                  [](const diag::Item& i) { return i.label == diag::Label("fix"); });
    message.items.insert(fix, named.begin(), named.end());
    return message;
}

namespace {

// A part set apart names the pages of the others its links lead to as the links are written too: the
// css engine matches a prefix with a link as written, and its pages, of one folder, write a link the
// same way whichever of them holds it. A link's words lose their last character (so that a link
// longer than them matches) unless words leading to another part start with what is left.
void add_written_specifications(const PagesRead& read, const Parts& p, size_t k,
                                const std::vector<bool>& left, const std::vector<size_t>& part_of,
                                std::vector<ixl::ExternalDocument>& out) {
    std::vector<std::pair<std::string, size_t>> named;  // the words, ASCII lower case, and their part
    std::set<std::pair<std::string, size_t>> seen;
    for (size_t page : p.parts[k].pages) {
        for (const WrittenLink& link : read.pages[page].written) {
            const size_t j = part_of[link.target];
            if (j == k || j >= p.parts.size() || left[link.target]) continue;
            std::pair<std::string, size_t> words{base::ascii::lowered(link.text), j};
            if (seen.insert(words).second) named.push_back(std::move(words));
        }
    }
    for (const auto& [words, j] : named) {
        const std::string_view shorter = std::string_view(words).substr(0, words.size() - 1);
        const bool whole = shorter.empty() || std::any_of(named.begin(), named.end(), [&](const auto& other) {
                               return other.second != j && std::string_view(other.first).starts_with(shorter);
                           });
        ixl::ExternalDocument spec{std::string(whole ? std::string_view(words) : shorter), p.parts[j].name};
        if (std::find(out.begin(), out.end(), spec) == out.end()) out.push_back(std::move(spec));
    }
}

// The pages set apart, named in each other part by the words of every link to them that the part's
// pages write (and, in the first part, by their places as its generated contents page links them),
// less their last character, ahead of its other specifications: the css engine matches a prefix
// with a link as written, so a page set apart is reached by every spelling of a link to it. The
// pages whose spellings such a prefix would take went with it (`taken_with`); where one still
// would, the words stay whole.
std::vector<ixl::ExternalDocument> routing_specifications(const Listing& l, const PagesRead& read,
                                                          const Parts& p, size_t k, bool contents,
                                                          const std::vector<bool>& left,
                                                          const std::vector<size_t>& part_of,
                                                          const Spellings& spellings) {
    std::vector<ixl::ExternalDocument> out;
    std::set<std::pair<std::string, size_t>> seen;
    const auto name = [&](std::string words, size_t target) {
        const size_t j = part_of[target];
        if (j == k || j >= p.parts.size() || !p.parts[j].apart || left[target]) return;
        if (!seen.emplace(words, j).second) return;
        const std::string_view prefix = Spellings::prefix_of(words);
        bool alone = true;
        spellings.starting_with(prefix, [&](size_t other) {
            alone = alone && (part_of[other] == j || read.pages[other].file == read.pages[target].file);
        });
        out.push_back({std::string(alone ? prefix : std::string_view(words)), p.parts[j].name});
    };
    for (size_t page : p.parts[k].pages) {
        if (left[page]) continue;
        for (const WrittenLink& link : read.pages[page].written)
            name(base::ascii::lowered(link.text), link.target);
    }
    if (contents)
        for (size_t target = 0; target < l.pages.size(); ++target)
            name(base::ascii::lowered(dir::href_escape(dir::href_of(l.pages[target]))), target);
    return out;
}

}  // namespace

void add_left_out(std::vector<PartDocument>& list, const Parts& p, const std::vector<size_t>& part_of) {
    for (PartDocument& document : list) document.excludes.clear();
    for (const LeftOutPage& page : p.left_out) {
        std::vector<size_t> holders;
        for (size_t k : page.positions)
            if (part_of[k] < list.size()) holders.push_back(part_of[k]);
        // Its patterns match its own paths alone: no other document loses a page by them.
        if (page.positions.empty() || page.unroutable)
            for (size_t k = 0; k < list.size(); ++k) holders.push_back(k);
        std::sort(holders.begin(), holders.end());
        holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
        for (size_t k : holders)
            list[k].excludes.insert(list[k].excludes.end(), page.patterns.begin(), page.patterns.end());
    }
}

namespace {

// What the list's documents are written from: the part of each page and the pages left out, how
// the parts name one another's pages, and the link of the pages init writes to the start page.
struct PartsWriting {
    const Listing& l;
    const PagesRead& read;
    const Plan& plan;
    const Parts& p;
    std::vector<bool> left;
    std::vector<size_t> part_of;
    PartNames names;
    // Only where a part is set apart are the links' own words named.
    std::optional<Spellings> spellings;
    StartLink start_link;

    PartsWriting(const Listing& listing, const PagesRead& pages, const Plan& split, const Parts& parts)
        : l(listing),
          read(pages),
          plan(split),
          p(parts),
          left(parts.left(listing.pages.size())),
          part_of(parts.part_of(listing.pages.size())),
          names(parts.parts, listing.pages, part_of) {
        if (std::any_of(p.parts.begin(), p.parts.end(), [](const SitePart& part) { return part.apart; }))
            spellings.emplace(site_of(l, read));
        // The link names the file by its bytes; its text shows them.
        const std::string_view start_file = base::paths::file_name(l.start.start);
        start_link = {std::string(start_file), l.start.start_title.value_or(as_text(start_file))};
    }

    // The pages a part's document holds of `positions`: a page left out is on no contents page.
    std::vector<size_t> held(std::span<const size_t> positions) const {
        std::vector<size_t> out;
        for (size_t k : positions)
            if (!left[k]) out.push_back(k);
        return out;
    }

    // The pages part `k`'s pages link to, which its specifications name (`PartNames`): its own start
    // page links the site's.
    std::vector<size_t> linked(size_t k) const {
        std::vector<size_t> out;
        if (plan.start) out.push_back(*plan.start);
        for (size_t page : p.parts[k].pages)
            out.insert(out.end(), read.pages[page].links.begin(), read.pages[page].links.end());
        return out;
    }

    // Part `k`'s ExternalDocuments specifications: the other parts by their prefixes (every page of
    // the site for the first part's generated contents page, which links them all), a part set apart
    // by its links' words too, and the routing of the pages set apart ahead of them.
    std::vector<ixl::ExternalDocument> externals(size_t k) const {
        const bool contents = k == 0 && l.contents.generate;
        const std::vector<size_t> part_linked = linked(k);
        std::vector<ixl::ExternalDocument> out = names.specifications(k, contents ? nullptr : &part_linked);
        if (k > 0 && p.parts[k].apart) add_written_specifications(read, p, k, left, part_of, out);
        if (!spellings) return out;
        std::vector<ixl::ExternalDocument> own =
            routing_specifications(l, read, p, k, contents, left, part_of, *spellings);
        for (ixl::ExternalDocument& spec : out)
            if (std::find(own.begin(), own.end(), spec) == own.end()) own.push_back(std::move(spec));
        return own;
    }
};

// The first part's document, with the contents and bookmarks pages written when init generates
// them.
std::expected<PartDocument, diag::Message> first_document(const RunContext& c, const PartsWriting& w) {
    const StartPage& s = w.l.start;
    const Contents& contents = w.l.contents;
    const Plan& plan = w.plan;
    PartDocument first;
    first.values = w.l.settled.values;
    first.bookmarks = plan.bookmarks_path;
    if (contents.generate) {
        const std::vector<size_t> everything = w.held(every_position(w.l.pages));
        first.sources.push_back(plan.contents_path);
        progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(plan.contents_path))});
        const std::string page = write_page(first.values, w.start_link, {w.l.pages, w.read.pages, everything},
                                            s.default_name, s.charset);
        FOLVANE_TRY(write_page_file(c, plan.contents_path, dir::encode_page(page, s.charset)));
        progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(plan.bookmarks_path))});
        // Only the first part reads the bookmarks, and a bookmark follows no ExternalDocuments
        // specification: a folder of another part would be a link to nowhere.
        const std::vector<size_t> marked =
            w.p.parts.size() > 1 ? w.held(w.p.parts.front().pages) : everything;
        const std::string marks =
            write_bookmarks_page({w.l.pages, w.read.pages, marked}, s.default_name, s.charset);
        FOLVANE_TRY(write_page_file(c, plan.bookmarks_path, dir::encode_page(marks, s.charset)));
        first.use_bookmarks = true;
    } else if (contents.toc && is_bookmarks_name(base::paths::file_name(*contents.toc))) {
        first.bookmarks = *contents.toc;
        first.use_bookmarks = true;
    } else if (contents.toc && *contents.toc_identity != crawl::page_identity(s.start)) {
        first.sources.push_back(*contents.toc);
    }
    first.sources.push_back(s.start);
    first.externals = w.externals(0);
    first.export_all = w.p.parts.size() > 1;
    return first;
}

// The document of part `k` after the first, with the page that starts it written.
std::expected<PartDocument, diag::Message> later_document(const RunContext& c, const PartsWriting& w,
                                                          size_t k) {
    const StartPage& s = w.l.start;
    const InitValues& values = w.l.settled.values;
    PartDocument part;
    part.values = values;
    part.values.name = w.p.parts[k].name;
    part.values.title = fmt::format("{} (part {})", values.title, k + 1);
    const std::string& page_path = w.p.parts[k].start_page;
    progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(page_path))});
    const std::string page =
        write_page(part.values, w.start_link, {w.l.pages, w.read.pages, w.held(w.p.parts[k].pages)},
                   s.default_name, s.charset);
    FOLVANE_TRY(write_page_file(c, page_path, dir::encode_page(page, s.charset)));
    part.sources = {page_path};
    part.bookmarks = w.plan.bookmarks_path;
    part.externals = w.externals(k);
    part.export_all = true;
    return part;
}

}  // namespace

std::expected<std::vector<PartDocument>, diag::Message> write_parts(const RunContext& c, const Listing& l,
                                                                    const PagesRead& read, const Plan& plan,
                                                                    const Parts& p) {
    const PartsWriting w(l, read, plan, p);
    std::vector<PartDocument> list;
    FOLVANE_TRY_ASSIGN(PartDocument first, first_document(c, w));
    list.push_back(std::move(first));
    for (size_t k = 1; k < p.parts.size(); ++k) {
        FOLVANE_TRY_ASSIGN(PartDocument part, later_document(c, w, k));
        list.push_back(std::move(part));
    }
    add_left_out(list, p, w.part_of);
    return list;
}

std::expected<size_t, diag::Message> write_list_file(const RunContext& c, const Listing& l,
                                                     const std::vector<PartDocument>& list) {
    const std::string& list_path = l.settled.list_path;
    if (const auto folder = base::paths::parent(list_path); folder && !folder->empty())
        if (auto made = base::folders::create_noting(c.journal, *folder); !made)
            return std::unexpected(cli::folder_not_made(*folder, made.error()));
    progress::draw(c.progress, progress::Step{fmt::format("writing {}", shown(list_path))});
    const std::string text = write_list(list, l.start.root);
    FOLVANE_TRY(write_file(c, list_path, bytes_of(text), c.options.force));
    return text.size();
}

std::expected<void, diag::Message> rewrite_list(const RunContext& c, const Listing& l, Written& w) {
    const std::string text = write_list(w.list, l.start.root);
    FOLVANE_TRY(write_file(c, l.settled.list_path, bytes_of(text), true));
    w.list_bytes = text.size();
    return {};
}

}  // namespace folvane::init
