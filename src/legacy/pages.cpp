#include "legacy/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/memory.hpp"
#include "base/paths.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "diag/historic.hpp"
#include "diag/links.hpp"
#include "format/read/cp1252.hpp"
#include "html/entities.hpp"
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
            return base::utf8::decode_lossy(relative);
        }
    }
    return base::utf8::decode_lossy(absolute);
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

enum class Declared : uint8_t { None, Utf8, Other };

// Where `lower` (lower case) first stands in `text`, the ASCII letters of the text compared in
// lower case.
size_t find_folded(std::string_view text, std::string_view lower) {
    for (size_t at = 0; at + lower.size() <= text.size(); ++at)
        if (base::ascii::lower(text[at]) == lower[0] && base::ascii::istarts_with(text.substr(at), lower))
            return at;
    return std::string_view::npos;
}

// A <meta> in the first 4096 bytes holding "http-equiv", "content-type" and "charset=" (ASCII
// letters in any case): the page says which charset it is in.
Declared declared_charset(std::span<const uint8_t> bytes) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                                std::min<size_t>(bytes.size(), 4096));
    Declared found = Declared::None;
    for (size_t at = head.find('<'); at != std::string_view::npos; at = head.find('<', at + 1)) {
        if (!base::ascii::istarts_with(head.substr(at), "<meta")) continue;
        const size_t end = head.find('>', at);
        const std::string_view tag =
            head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (find_folded(tag, "http-equiv") == std::string_view::npos ||
            find_folded(tag, "content-type") == std::string_view::npos)
            continue;
        if (find_folded(tag, "charset=utf-8") != std::string_view::npos) return Declared::Utf8;
        if (find_folded(tag, "charset=") != std::string_view::npos) found = Declared::Other;
    }
    return found;
}

// How a page's bytes become its text: kept as they are (after `skip` bytes of a byte order mark),
// or decoded into a new text.
struct Reading {
    enum class Kind : uint8_t { Kept, Utf8Lossy, Utf16, Windows1252 } kind;
    size_t skip = 0;
    std::optional<DocCharset> charset;
};

Reading reading_of(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    using Kind = Reading::Kind;
    if (text.starts_with("\xEF\xBB\xBF"))
        return {base::utf8::is_valid(text.substr(3)) ? Kind::Kept : Kind::Utf8Lossy, 3, DocCharset::Utf8};
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return {Kind::Utf16, 0, DocCharset::Utf8};
    const Declared declared = declared_charset(bytes);
    if (declared == Declared::Utf8)
        return {base::utf8::is_valid(text) ? Kind::Kept : Kind::Utf8Lossy, 0, DocCharset::Utf8};
    const bool ascii = base::utf8::ascii_run_end(text, 0) == text.size();
    if (ascii) return {Kind::Kept, 0, std::nullopt};
    // Undeclared: text that is valid UTF-8 and uses it is UTF-8 (an 8-bit text almost never
    // forms valid multi-byte sequences by chance).
    if (declared == Declared::None && base::utf8::is_valid(text)) return {Kind::Kept, 0, DocCharset::Utf8};
    // 8-bit: the bytes 0x80-0x9F are the quotes, dashes and euro sign of Windows-1252, which
    // pages mean far more often than C1 controls; the document's charset then follows the text.
    return {Kind::Windows1252, 0, std::nullopt};
}

// The text of a page whose bytes are not kept as they are.
std::string decoded_text(std::span<const uint8_t> bytes, const Reading& reading) {
    switch (reading.kind) {
        case Reading::Kind::Kept:
        case Reading::Kind::Utf8Lossy:
            break;
        case Reading::Kind::Utf16:
            return html::decode_bom_text(bytes);
        case Reading::Kind::Windows1252:
            return folvane_format::read::decode_windows_1252(bytes);
    }
    return base::utf8::decode_lossy(bytes.subspan(reading.skip));
}

}  // namespace

DecodedPage charset_auto(std::span<const uint8_t> bytes) {
    const Reading reading = reading_of(bytes);
    if (reading.kind == Reading::Kind::Kept)
        return {std::string(reinterpret_cast<const char*>(bytes.data()) + reading.skip,
                            bytes.size() - reading.skip),
                reading.charset};
    return {decoded_text(bytes, reading), reading.charset};
}

DecodedPage charset_auto(std::string bytes) {
    const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const Reading reading = reading_of(view);
    if (reading.kind != Reading::Kind::Kept) return {decoded_text(view, reading), reading.charset};
    bytes.erase(0, reading.skip);
    return {std::move(bytes), reading.charset};
}

LegacyPage join_pages(std::vector<ReadPage> pages, const std::optional<std::string>& start_folder,
                      std::span<const ExternalDocument> externals) {
    // Every page's anchors are known before the first link is rewritten, so that a link may
    // reach an anchor of a later page.
    LinkContext context;
    context.base_folder = start_folder;
    context.externals.assign(externals.begin(), externals.end());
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
        walk_links(p.page.blocks, link_visitor(k, p.path, context));
        walk_links(p.page.blocks, page_start_anchor{k, true});
        document.page_starts.push_back(document.blocks.size());
        for (Block& b : p.page.blocks) document.blocks.push_back(std::move(b));
        std::vector<Block>().swap(p.page.blocks);
    }
    return document;
}

std::expected<LegacyOutcome, std::string> build_pages(std::span<const std::string> paths,
                                                      const std::optional<std::string>& title,
                                                      std::span<const ExternalDocument> externals,
                                                      const PagesOptions& options, PagesRun& run) {
    if (paths.empty()) return std::unexpected(std::string("no page to convert"));

    std::optional<std::string> start_folder = base::paths::parent(base::paths::absolute_path(paths.front()));
    if (start_folder && start_folder->empty()) start_folder.reset();

    const bool show_diagnostics = options.json || !options.quiet;
    uint64_t broken = 0;
    std::optional<DocCharset> first_charset;
    bool first_read = false;
    std::vector<ReadPage> pages;
    pages.reserve(paths.size());
    std::vector<std::string> page_paths;
    uint64_t bytes_read = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        std::string absolute = base::paths::absolute_path(paths[k]);
        const std::string shown = display_in_set(start_folder, absolute);
        run.event(progress::PageProgress{k + 1, paths.size(), shown});

        // The page is read into the string that holds its text: a page kept as read (UTF-8 or
        // ASCII) is held once, from the file to the layout. It is held through a shared pointer:
        // the page checks may keep the bytes past this page.
        auto held = std::make_shared<std::string>();
        {
            base::TimingSpan read(base::Phase::Read);
            auto read_bytes = crawl::read_page_string(absolute);
            if (!read_bytes)
                return std::unexpected(
                    diag::page_unreadable(base::utf8::decode_lossy(absolute), read_bytes.error().text()));
            *held = std::move(*read_bytes);
            bytes_read += held->size();
        }
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(held->data()), held->size());
        // A text file holds no markup: its text is kept as written and it has no links.
        const bool text_page = crawl::is_text_page(absolute, bytes);
        run.show_page(bytes, absolute, k, text_page, held);
        DecodedPage decoded = [&] {
            base::TimingSpan read(base::Phase::Read);
            // The bytes are taken over only when the page checks keep no hold on them; the acquire
            // fence orders a hold let go on their thread before the bytes are moved.
            if (held.use_count() != 1) return charset_auto(bytes);
            std::atomic_thread_fence(std::memory_order_acquire);
            return charset_auto(std::move(*held));
        }();
        held.reset();
        if (!first_read) first_charset = decoded.charset;
        first_read = true;
        if (show_diagnostics && !text_page)
            for (const diag::Diagnostic& d : run.broken_links(start_folder, absolute, decoded.text)) {
                if (broken < diag::BROKEN_LINKS_SHOWN || options.json)
                    run.event(progress::DiagnosticEvent{d});
                ++broken;
            }

        base::TimingSpan dom(base::Phase::Dom);
        LegacyPage page = text_page ? read_text_page(std::move(decoded.text)) : read_page(decoded.text);
        page_paths.push_back(absolute);
        pages.push_back(ReadPage{std::move(absolute), std::move(page)});
    }

    if (broken != 0 && !options.json) run.event(progress::Message{diag::broken_links_count_line(broken)});
    run.event(progress::Step{"converting"});

    BuildOptions build = options.build;
    if (!build.charset) build.charset = first_charset;
    build.page_paths = std::move(page_paths);

    const size_t page_count = pages.size();
    LegacyPage document = join_pages(std::move(pages), start_folder, externals);
    // The pages' texts are gone; only their models remain.
    if (bytes_read >= base::memory::kGiveBackAfter) base::memory::release_free_memory();
    const std::string document_title = title ? *title : page_name(document, paths.front());
    auto outcome = build_document_legacy(std::move(document), document_title, page_count, externals, build);
    if (!outcome) return outcome;

    if (outcome->lost_characters) run.event(progress::Message{*outcome->lost_characters});

    std::vector<std::string_view> images;
    std::unordered_set<std::string_view> seen;
    for (const std::string& src : outcome->images)
        if (seen.insert(src).second) images.push_back(src);
    const size_t shown = options.json ? images.size() : std::min<size_t>(images.size(), kShownLimit);
    for (size_t i = 0; i < shown; ++i)
        run.event(progress::Message{diag::with_items(
            "warning", "the legacy engine draws no image: this one is left out",
            {{"image", images[i]}, {"reason", "its records are not written by the legacy engine"}})});
    if (shown < images.size())
        run.event(progress::Message{fmt::format("warning: {} {} left out, {} shown", images.size(),
                                                images.size() == 1 ? "image" : "images", shown)});
    return outcome;
}

}  // namespace folvane::legacy
