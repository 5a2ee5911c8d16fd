#include "legacy/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/memory.hpp"
#include "base/paths.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "diag/links.hpp"
#include "diag/lint_pos.hpp"
#include "diag/messages.hpp"
#include "dom/charset/page.hpp"
#include "format/try.hpp"
#include "legacy/link_visitor.hpp"
#include "legacy/plain.hpp"
#include "legacy/reader.hpp"
#include "legacy/walk.hpp"

namespace folvane::legacy {

namespace {

// The path relative to the start folder when it lies inside it, else the absolute path.
std::string display_in_set(const std::optional<std::string>& start_folder, const std::string& absolute) {
    if (start_folder) {
        const base::paths::Parts folder = base::paths::split(*start_folder);
        const base::paths::Parts page = base::paths::split(absolute);
        if (page.prefix == folder.prefix && page.rooted == folder.rooted &&
            page.names.size() > folder.names.size() &&
            std::equal(folder.names.begin(), folder.names.end(), page.names.begin())) {
            std::string relative;
            for (size_t i = folder.names.size(); i < page.names.size(); ++i) {
                if (!relative.empty()) relative += '/';
                relative += page.names[i];
            }
            return base::paths::display_form(relative);
        }
    }
    return base::paths::display_form(absolute);
}

// Page names are compared without regard to letter case inside a document: of two pages whose
// names differ only in case (faq.html and FAQ.html, both on disk), the later one gets "~2"
// (or the next free number) before its extension, so that neither is lost.
std::string unique_page_name(std::string name, std::unordered_set<std::string>& taken) {
    if (taken.insert(base::paths::lower_case(name)).second) return name;
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    const size_t cut =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot : name.size();
    for (uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{}~{}{}", name.substr(0, cut), n, name.substr(cut));
        if (taken.insert(base::paths::lower_case(candidate)).second) return candidate;
    }
}

}  // namespace

namespace {

namespace charset = dom::charset;

// Line and column of `offset`, as the page checks count them in a page read in 8 bits.
diag::Position position_of(std::span<const uint8_t> bytes, size_t offset) {
    return diag::lint_pos::position(diag::lint_pos::line_starts_of(bytes.first(offset), false), offset);
}

// Line and column of `offset` in a UTF-8 text, the column counting UTF-16 units (two for a character
// past U+FFFF, one for each byte of an ill-formed sequence).
diag::Position utf8_position(std::string_view text, size_t offset) {
    diag::lint_pos::LineWalk lines(base::bytes_of(text));
    uint32_t column = 1;
    for (size_t i = lines.to(offset); i < offset;) {
        const size_t n = base::utf8::valid_sequence_length(text, i);
        column += n == 4 ? 2 : 1;
        i += n == 0 ? 1 : n;
    }
    return {lines.line(), column};
}

// The name iconv knows a charset by, empty when it knows none.
std::string iconv_name(std::optional<charset::EncodingId> id) {
    return id ? std::string(charset::encoding(*id).iconv) : std::string();
}

// `bytes`: the page's bytes, or empty when its text holds them as they stand (a page kept as read).
DecodedPage decoded_page(charset::PageText page, std::span<const uint8_t> bytes) {
    if (bytes.empty()) bytes = base::bytes_of(page.text);
    DecodedPage out;
    const charset::EncodingId read_in = page.charset.encoding;
    out.read_in = read_in;
    if (charset::is_unicode(read_in)) out.charset = DocCharset::Utf8;
    if (const charset::Declaration* undecoded = page.charset.undecoded())
        out.undecoded = UndecodedCharset{base::utf8::decode_lossy(undecoded->name),
                                         position_of(bytes, undecoded->at), iconv_name(undecoded->encoding)};
    if (page.first_ill_formed) {
        if (read_in == charset::EncodingId::Utf8) {
            // The text before the first ill-formed sequence is the page's bytes as they stand.
            out.ill_formed = utf8_position(page.text, *page.first_ill_formed - page.charset.mark);
        } else {
            const charset::Declaration* declared = page.charset.declared ? &*page.charset.declared : nullptr;
            out.no_character = NoCharacter{
                position_of(bytes, *page.first_ill_formed),
                base::utf8::decode_lossy(declared ? declared->name : charset::encoding(read_in).name),
                iconv_name(read_in)};
        }
    }
    out.replaced = page.replaced;
    out.text = std::move(page.text);
    return out;
}

// The charsets a page may declare that the program decodes, by their names in the WHATWG Encoding
// Standard, the UTF-16 forms left out (a page in them starts with its mark).
std::string decoded_charsets() {
    std::vector<std::string_view> names;
    for (const charset::Encoding& e : charset::ENCODINGS)
        if (e.decoded() && e.name != "UTF-16BE" && e.name != "UTF-16LE") names.push_back(e.name);
    std::string out;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out += k + 1 == names.size() ? " or " : ", ";
        out += names[k];
    }
    return out;
}

}  // namespace

DecodedPage charset_auto(std::span<const uint8_t> bytes) {
    return decoded_page(charset::decode_page(bytes), bytes);
}

DecodedPage charset_auto(std::string bytes) {
    const std::span<const uint8_t> view = base::bytes_of(bytes);
    charset::PageCharset found = charset::page_charset(view);
    // A page read in an 8-bit or double-byte charset past ASCII is decoded aside: its places are read
    // in its bytes, which outlive its decoding here.
    if (!charset::is_unicode(found.encoding) && found.past_ascii)
        return decoded_page(charset::decode_page(view, std::move(found)), view);
    return decoded_page(charset::decode_page(std::move(bytes), std::move(found)), {});
}

diag::Diagnostic undecoded_charset_warning(std::string shown, const UndecodedCharset& undecoded) {
    diag::Diagnostic d = diag::Diagnostic::of("P0011",
                                              "the page declares a charset that the program does not decode: "
                                              "its characters past ASCII may be wrong");
    d.at(std::move(shown), undecoded.position);
    d.set_field("charset", diag::cut_long(undecoded.name));
    const std::string save =
        undecoded.iconv.empty()
            ? std::string("save the page in UTF-8")
            : fmt::format("save the page in UTF-8 (iconv -f {} -t UTF-8)", undecoded.iconv);
    d.fix = fmt::format(
        "{} and declare charset=utf-8, or declare a charset that the program decodes: {}, under any of their "
        "names in the WHATWG Encoding Standard (ISO-8859-1 names windows-1252)",
        save, decoded_charsets());
    return d;
}

// Where each image source is first written, the pages in their order: its page's number and its place.
using ImagePages = std::unordered_map<std::string, std::pair<size_t, diag::Position>>;

// An image the engine leaves out (P0022), told at the first <img> that shows it.
diag::Diagnostic image_left_out(std::string_view source, const ImagePages& places,
                                std::span<const std::string> page_paths) {
    diag::Diagnostic d =
        diag::Diagnostic::of("P0022", "the legacy engine draws no image: this one is left out");
    if (const auto place = places.find(std::string(source));
        place != places.end() && place->second.first < page_paths.size())
        d.at(base::paths::display_form(page_paths[place->second.first]), place->second.second);
    d.set_field("image", std::string(source));
    d.set_field("reason", "its records are not written by the legacy engine");
    return d;
}

diag::Diagnostic ill_formed_utf8_warning(std::string shown, diag::Position first) {
    diag::Diagnostic d = diag::Diagnostic::of(
        "P0012",
        "the page says it is UTF-8 but holds bytes that are not: each such sequence is read as U+FFFD");
    d.at(std::move(shown), first);
    d.fix = "save the page in UTF-8, or declare the charset it is written in";
    return d;
}

diag::Diagnostic no_character_warning(std::string shown, const NoCharacter& first) {
    diag::Diagnostic d =
        diag::Diagnostic::of("P0015",
                             "the page holds bytes that are no character of its charset: each such sequence "
                             "is read as U+FFFD");
    d.at(std::move(shown), first.position);
    d.set_field("charset", diag::cut_long(first.charset));
    d.fix = first.iconv.empty()
                ? std::string("correct the bytes, or declare the charset the page is written in")
                : fmt::format(
                      "correct the bytes (iconv -f {} -t UTF-8 stops at each), or declare the charset the "
                      "page is written in",
                      first.iconv);
    return d;
}

LegacyPage join_pages(std::vector<ReadPage> pages, const std::optional<std::string>& start_folder,
                      std::span<const ExternalDocument> externals) {
    // Every page's anchors are known before the first link is rewritten, so that a link may
    // reach an anchor of a later page.
    LinkContext context;
    context.base_folder = start_folder;
    context.externals = crawl::ExternalPrefixes(externals);
    context.externals_applied.assign(externals.size(), false);
    for (size_t k = 0; k < pages.size(); ++k) {
        context.exact_pages.try_emplace(pages[k].path, k);
        // For links typed in another letter case than any page: the first page that matches.
        context.pages.try_emplace(crawl::page_identity(pages[k].path), k);
        std::unordered_set<std::string>& names = context.anchors.emplace_back();
        walk_runs(pages[k].page.blocks, collect_anchors{names});
    }

    LegacyPage document;
    size_t block_count = 0;
    for (const ReadPage& p : pages) block_count += p.page.blocks.size();
    document.blocks.reserve(block_count);
    std::unordered_set<std::string> names_taken;
    for (size_t k = 0; k < pages.size(); ++k) {
        ReadPage& p = pages[k];
        document.page_names.push_back(unique_page_name(start_folder
                                                           ? crawl::page_key(*start_folder, p.path)
                                                           : std::string(base::paths::file_name(p.path)),
                                                       names_taken));
        if (k == 0) document.title = p.page.title;
        document.replaced += p.page.replaced;
        document.lost_lines.push_back(p.page.lost_lines.empty() ? std::vector<uint32_t>()
                                                                : std::move(p.page.lost_lines.front()));
        walk_links(p.page.blocks, link_visitor(k, p.path, p.charset, context));
        put_page_start_anchor(p.page.blocks, k);
        document.page_starts.push_back(document.blocks.size());
        for (Block& b : p.page.blocks) document.blocks.push_back(std::move(b));
        std::vector<Block>().swap(p.page.blocks);
    }
    document.externals_applied = std::move(context.externals_applied);
    return document;
}

namespace {

// One conversion's reading of its pages, page after page, and what it has gathered so far.
struct PagesReading {
    PagesReading(const PagesOptions& reading_options, PagesRun& reading_run)
        : options(reading_options), run(reading_run), show_diagnostics(options.json || !options.quiet) {}

    const PagesOptions& options;
    PagesRun& run;
    std::optional<std::string> start_folder;  // the first page's folder, which pages are shown from
    bool show_diagnostics = false;
    uint64_t broken = 0;  // the broken links told
    std::optional<DocCharset> first_charset;
    bool first_read = false;
    std::vector<ReadPage> pages;
    std::vector<std::string> page_paths;
    size_t largest_read = 0;  // the bytes of the largest page, whose room goes back once all are read
};

// The page is read into the string that holds its text: a page kept as read (UTF-8 or ASCII) is
// held once, from the file to the layout. It is held through a shared pointer: the page checks may
// keep the bytes past this page.
std::expected<std::shared_ptr<std::string>, diag::Message> read_held(PagesReading& reading,
                                                                     const std::string& absolute) {
    auto held = std::make_shared<std::string>();
    base::TimingSpan read(base::Phase::Read);
    auto read_bytes = crawl::read_page_string(absolute);
    if (!read_bytes)
        return std::unexpected(
            diag::page_unreadable(base::paths::display_form(absolute), read_bytes.error()));
    *held = std::move(*read_bytes);
    reading.largest_read = std::max(reading.largest_read, held->size());
    return held;
}

// Decodes the page and lets go of the run's hold on its bytes.
DecodedPage decode_held(std::shared_ptr<std::string>& held, std::span<const uint8_t> bytes) {
    DecodedPage decoded = [&] {
        base::TimingSpan read(base::Phase::Read);
        // The bytes are taken over only when the page checks keep no hold on them; the acquire
        // fence orders a hold let go on their thread before the bytes are moved.
        if (held.use_count() != 1) return charset_auto(bytes);
        std::atomic_thread_fence(std::memory_order_acquire);
        return charset_auto(std::move(*held));
    }();
    held.reset();
    return decoded;
}

// The warnings on how a page is written and the broken links it holds, as the run shows them.
void tell_page_warnings(PagesReading& reading, const std::string& absolute, const DecodedPage& decoded,
                        bool text_page, bool marked) {
    if (!reading.show_diagnostics) return;
    PagesRun& run = reading.run;
    if (decoded.undecoded)
        run.event(progress::DiagnosticEvent{
            undecoded_charset_warning(base::paths::display_form(absolute), *decoded.undecoded)});
    if (decoded.ill_formed)
        run.event(progress::DiagnosticEvent{
            ill_formed_utf8_warning(base::paths::display_form(absolute), *decoded.ill_formed)});
    if (decoded.no_character)
        run.event(progress::DiagnosticEvent{
            no_character_warning(base::paths::display_form(absolute), *decoded.no_character)});
    if (text_page) return;
    // A link is placed by the rule of the images and tables of the page (`read_page`).
    LineCounter places(decoded.text, {decoded.read_in, marked});
    for (const diag::Diagnostic& d :
         run.broken_links(reading.start_folder, absolute, decoded.text, decoded.read_in,
                          [&](size_t offset) { return places.place_at(offset); })) {
        if (reading.broken < diag::BROKEN_LINKS_SHOWN || reading.options.json)
            run.event(progress::DiagnosticEvent{d});
        ++reading.broken;
    }
}

// Reads page `k` of `paths`, shows it to the run's page checks and tells its warnings.
std::expected<void, diag::Message> read_one_page(PagesReading& reading, std::span<const std::string> paths,
                                                 size_t k) {
    std::string absolute = base::paths::absolute_path(paths[k]);
    const std::string shown = display_in_set(reading.start_folder, absolute);
    reading.run.event(progress::PageProgress{k + 1, paths.size(), shown});
    FOLVANE_TRY_ASSIGN(std::shared_ptr<std::string> held, read_held(reading, absolute));
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(held->data()), held->size());
    // A text file holds no markup: its text is kept as written and it has no links.
    const bool text_page = crawl::is_text_page(absolute, bytes);
    reading.run.show_page(bytes, absolute, k, text_page, held);
    // Asked while the bytes are there: the places of a page read by its mark are counted as the
    // ported reader reads such a page.
    const bool marked = dom::charset::byte_order_mark(bytes).has_value();
    DecodedPage decoded = decode_held(held, bytes);
    if (!reading.first_read) reading.first_charset = decoded.charset;
    reading.first_read = true;
    tell_page_warnings(reading, absolute, decoded, text_page, marked);

    base::TimingSpan dom(base::Phase::Dom);
    // A Palm Doc text says where the characters it cannot hold stand in their pages.
    const bool note_lost = reading.options.build.format_doc;
    LegacyPage page = text_page ? read_text_page(std::move(decoded.text), note_lost)
                                : read_page(decoded.text, note_lost, {decoded.read_in, marked});
    page.replaced += decoded.replaced;
    reading.page_paths.push_back(absolute);
    reading.pages.push_back(ReadPage{std::move(absolute), std::move(page), decoded.read_in});
    return {};
}

ImagePages image_pages_of(std::vector<ReadPage>& pages) {
    ImagePages image_pages;
    for (size_t k = 0; k < pages.size(); ++k)
        for (ImagePlace& image : pages[k].page.image_places)
            image_pages.try_emplace(std::move(image.source), k, image.place);
    return image_pages;
}

// The images the engine leaves out, each told once at its first <img>; the text form tells the first
// few and counts the rest.
void tell_left_out_images(const LegacyOutcome& outcome, const ImagePages& image_pages,
                          std::span<const std::string> page_paths, const PagesOptions& options,
                          PagesRun& run) {
    std::vector<std::string_view> images;
    std::unordered_set<std::string_view> seen;
    for (const std::string& src : outcome.images)
        if (seen.insert(src).second) images.push_back(src);
    const size_t shown = options.json ? images.size() : std::min<size_t>(images.size(), kShownLimit);
    for (size_t i = 0; i < shown; ++i)
        run.event(progress::DiagnosticEvent{image_left_out(images[i], image_pages, page_paths)});
    if (shown < images.size())
        run.event(progress::Line{fmt::format("warning[P0022]: {} {} left out, {} shown", images.size(),
                                             images.size() == 1 ? "image" : "images", shown)});
}

}  // namespace

std::expected<LegacyOutcome, Failure> build_pages(std::span<const std::string> paths,
                                                  const std::optional<std::string>& title,
                                                  std::span<const ExternalDocument> externals,
                                                  const PagesOptions& options, PagesRun& run) {
    if (paths.empty()) return std::unexpected(diag::Message::of("E0008", "no page to convert"));

    PagesReading reading(options, run);
    reading.start_folder = base::paths::parent(base::paths::absolute_path(paths.front()));
    if (reading.start_folder && reading.start_folder->empty()) reading.start_folder.reset();
    reading.pages.reserve(paths.size());
    for (size_t k = 0; k < paths.size(); ++k) FOLVANE_TRY(read_one_page(reading, paths, k));

    if (reading.broken != 0 && !options.json)
        run.event(progress::Line{diag::broken_links_count_line(reading.broken)});
    run.event(progress::Step{"converting"});

    BuildOptions build = options.build;
    if (!build.charset) build.charset = reading.first_charset;
    build.page_paths = std::move(reading.page_paths);

    const size_t page_count = reading.pages.size();
    const ImagePages image_pages = image_pages_of(reading.pages);
    LegacyPage document = join_pages(std::move(reading.pages), reading.start_folder, externals);
    std::vector<bool> externals_applied = std::move(document.externals_applied);
    // The pages' texts are gone; only their models remain. The room of a large one goes back (that of
    // many small pages was taken again by the next ones).
    base::memory::release_free_memory_after(reading.largest_read);
    const std::string document_title = title ? *title : page_name(document, paths.front());
    auto outcome = build_document_legacy(std::move(document), document_title, page_count, externals, build);
    if (!outcome) return outcome;
    outcome->externals_applied = std::move(externals_applied);

    if (outcome->lost_characters) run.lost_characters(*outcome->lost_characters);
    tell_left_out_images(*outcome, image_pages, build.page_paths, options, run);
    return outcome;
}

}  // namespace folvane::legacy
