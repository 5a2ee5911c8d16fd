#include "legacy/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/memory.hpp"
#include "base/paths.hpp"
#include "base/shell.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "diag/historic.hpp"
#include "diag/links.hpp"
#include "diag/lint_pos.hpp"
#include "dom/charset/charset.hpp"
#include "format/mib.hpp"
#include "format/read/charset.hpp"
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

// How far into a page its charset is looked for.
constexpr size_t kDeclarationBytes = 4096;

// Where `lower` (lower case) first stands in `text`, the ASCII letters of the text compared in
// lower case.
size_t find_folded(std::string_view text, std::string_view lower) {
    for (size_t at = 0; at + lower.size() <= text.size(); ++at)
        if (base::ascii::lower(text[at]) == lower[0] && base::ascii::istarts_with(text.substr(at), lower))
            return at;
    return std::string_view::npos;
}

bool is_blank(char c) {
    return base::utf8::is_ascii_white_space(static_cast<uint8_t>(c));
}

// The charset name that starts at `at` of a tag: one pair of quotes around it is taken off.
std::string_view charset_value(std::string_view tag, size_t at) {
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) ++at;
    size_t end = at;
    while (end < tag.size() && tag[end] != '"' && tag[end] != '\'' && tag[end] != ';' && tag[end] != '>' &&
           !is_blank(tag[end]))
        ++end;
    return tag.substr(at, end - at);
}

// The value of a charset attribute (<meta charset=X>): the word "charset" after a blank, then '='.
std::string_view charset_attribute(std::string_view tag) {
    for (size_t at = find_folded(tag, "charset"); at != std::string_view::npos;) {
        size_t after = at + std::string_view("charset").size();
        while (after < tag.size() && is_blank(tag[after])) ++after;
        if (at > 0 && is_blank(tag[at - 1]) && after < tag.size() && tag[after] == '=') {
            ++after;
            while (after < tag.size() && is_blank(tag[after])) ++after;
            return charset_value(tag, after);
        }
        const size_t next = find_folded(tag.substr(at + 1), "charset");
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return {};
}

// What the first 4096 bytes of a page say of its charset. `kind`: a <meta> holding "http-equiv",
// "content-type" and "charset=" (ASCII letters in any case) declares UTF-8 when that is
// "charset=utf-8", else another charset. `name`: the first charset named by such a <meta> or by a
// <meta charset=X>, as written, and the offset of its tag.
struct Declaration {
    Declared kind = Declared::None;
    std::string_view name;
    size_t at = 0;
};

Declaration declared_charset(std::span<const uint8_t> bytes) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                                std::min<size_t>(bytes.size(), kDeclarationBytes));
    Declaration found;
    for (size_t at = head.find('<'); at != std::string_view::npos; at = head.find('<', at + 1)) {
        if (!base::ascii::istarts_with(head.substr(at), "<meta")) continue;
        const size_t end = head.find('>', at);
        const std::string_view tag =
            head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        std::string_view name;
        if (find_folded(tag, "http-equiv") != std::string_view::npos &&
            find_folded(tag, "content-type") != std::string_view::npos) {
            if (find_folded(tag, "charset=utf-8") != std::string_view::npos) {
                found.kind = Declared::Utf8;
                return found;
            }
            const size_t value = find_folded(tag, "charset=");
            if (value == std::string_view::npos) continue;
            found.kind = Declared::Other;
            name = charset_value(tag, value + std::string_view("charset=").size());
        } else {
            name = charset_attribute(tag);
        }
        if (found.name.empty() && !name.empty()) {
            found.name = name;
            found.at = at;
        }
    }
    return found;
}

// The MIBenum of a charset name of the registry, its letters in any case; 0 for a name it lacks.
uint32_t registered_charset(std::string_view name) {
    for (const dom::charset::CharsetName& known : dom::charset::CHARSET_NAMES)
        if (base::ascii::iequal(known.name, name)) return known.mib;
    return folvane_format::mib::none;
}

// The charsets a page is read in as it always was: UTF-8 and the UTF-16 forms (which only their
// marks apply), ASCII, Latin-1 and Windows-1252 (the 8-bit reading).
bool read_as_undeclared(uint32_t code) {
    namespace mib = folvane_format::mib;
    return code == mib::us_ascii || code == mib::latin1 || code == mib::windows1252 || code == mib::utf8 ||
           code == mib::utf16be || code == mib::utf16le || code == mib::utf16;
}

// How a page's bytes become its text: kept as they are (after `skip` bytes of a byte order mark),
// or decoded into a new text.
struct Reading {
    enum class Kind : uint8_t { Kept, Utf8Lossy, Utf16, Windows1252, Declared } kind;
    size_t skip = 0;
    std::optional<DocCharset> charset;
    folvane_format::read::TextCharset declared{};  // for Kind::Declared
    std::optional<UndecodedCharset> undecoded;
};

// Line and column of `offset` (in the first 4096 bytes), as the page checks count them in 8 bits.
diag::Position position_of(std::span<const uint8_t> bytes, size_t offset) {
    return diag::lint_pos::position(diag::lint_pos::line_starts_of(bytes.first(offset), false), offset);
}

Reading reading_of(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    using Kind = Reading::Kind;
    if (text.starts_with("\xEF\xBB\xBF"))
        return {base::utf8::is_valid(text.substr(3)) ? Kind::Kept : Kind::Utf8Lossy,
                3,
                DocCharset::Utf8,
                {},
                std::nullopt};
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return {Kind::Utf16, 0, DocCharset::Utf8, {}, std::nullopt};
    const Declaration declared = declared_charset(bytes);
    if (declared.kind == Declared::Utf8)
        return {
            base::utf8::is_valid(text) ? Kind::Kept : Kind::Utf8Lossy, 0, DocCharset::Utf8, {}, std::nullopt};
    std::optional<folvane_format::read::TextCharset> decoded;
    std::optional<UndecodedCharset> undecoded;
    if (!declared.name.empty()) {
        const uint32_t mib = registered_charset(declared.name);
        // Every number of the registry fits the 16 bits of a document's charset word.
        const folvane_format::read::TextCharset charset =
            folvane_format::read::charset_of(0, static_cast<uint16_t>(mib));
        using TextKind = folvane_format::read::TextCharset::Kind;
        if (charset.kind == TextKind::SingleByte || charset.kind == TextKind::MultiByte)
            decoded = charset;
        else if (!read_as_undeclared(mib))
            undecoded =
                UndecodedCharset{base::utf8::decode_lossy(declared.name), position_of(bytes, declared.at)};
    }
    // A page of ASCII alone is ASCII in every charset decoded here; one in a 7-bit charset that is
    // not (ISO-2022-JP) is told of.
    const bool ascii = base::utf8::ascii_run_end(text, 0) == text.size();
    if (ascii) return {Kind::Kept, 0, std::nullopt, {}, std::move(undecoded)};
    // Its text is UTF-8, in the document's one code page, which its characters choose.
    if (decoded) return {Kind::Declared, 0, std::nullopt, *decoded, std::nullopt};
    // Undeclared: text that is valid UTF-8 and uses it is UTF-8 (an 8-bit text almost never
    // forms valid multi-byte sequences by chance).
    if (declared.kind == Declared::None && base::utf8::is_valid(text))
        return {Kind::Kept, 0, DocCharset::Utf8, {}, std::move(undecoded)};
    // 8-bit: the bytes 0x80-0x9F are the quotes, dashes and euro sign of Windows-1252, which
    // pages mean far more often than C1 controls; the document's charset then follows the text.
    return {Kind::Windows1252, 0, std::nullopt, {}, std::move(undecoded)};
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
        case Reading::Kind::Declared:
            return folvane_format::read::decode_text(reading.declared, bytes);
    }
    return base::utf8::decode_lossy(bytes.subspan(reading.skip));
}

}  // namespace

DecodedPage charset_auto(std::span<const uint8_t> bytes) {
    Reading reading = reading_of(bytes);
    if (reading.kind == Reading::Kind::Kept)
        return {std::string(reinterpret_cast<const char*>(bytes.data()) + reading.skip,
                            bytes.size() - reading.skip),
                reading.charset, std::move(reading.undecoded)};
    return {decoded_text(bytes, reading), reading.charset, std::move(reading.undecoded)};
}

DecodedPage charset_auto(std::string bytes) {
    const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Reading reading = reading_of(view);
    if (reading.kind != Reading::Kind::Kept)
        return {decoded_text(view, reading), reading.charset, std::move(reading.undecoded)};
    bytes.erase(0, reading.skip);
    return {std::move(bytes), reading.charset, std::move(reading.undecoded)};
}

diag::Diagnostic undecoded_charset_warning(std::string shown, const UndecodedCharset& undecoded) {
    diag::Diagnostic d = diag::Diagnostic::of("P0011",
                                              "the page declares a charset that the program does not decode: "
                                              "its characters past ASCII may be wrong");
    d.at(std::move(shown), undecoded.position);
    d.set_field("charset", diag::cut_long(undecoded.name));
    d.fix = fmt::format(
        "save the page in UTF-8 (iconv -f {} -t UTF-8) and declare charset=utf-8, or declare a charset that "
        "the program decodes: UTF-8, ISO-8859-1 to ISO-8859-9, ISO-8859-15, windows-1250 to windows-1258, "
        "KOI8-R, KOI8-U, Shift_JIS, EUC-JP, EUC-KR, GB2312, GBK, GB18030 or Big5",
        base::shell_quoted(diag::cut_long(undecoded.name)));
    return d;
}

std::optional<std::string> declared_charset_name(std::span<const uint8_t> bytes) {
    const Declaration declared = declared_charset(bytes);
    if (declared.name.empty()) return std::nullopt;
    return base::utf8::decode_lossy(declared.name);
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
    size_t largest_read = 0;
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
            largest_read = std::max(largest_read, held->size());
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
        if (show_diagnostics && decoded.undecoded)
            run.event(progress::DiagnosticEvent{
                undecoded_charset_warning(base::utf8::decode_lossy(absolute), *decoded.undecoded)});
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
    // The pages' texts are gone; only their models remain. The room of a large one goes back (that of
    // many small pages was taken again by the next ones).
    if (largest_read >= base::memory::kGiveBackAfter) base::memory::release_free_memory();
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
