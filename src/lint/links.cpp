#include "lint/links.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "diag/lint_pos.hpp"
#include "image/image.hpp"
#include "link/externals.hpp"
#include "link/url.hpp"
#include "lint/values.hpp"

namespace folvane::lint::links {
namespace {

using base::paths::display_form;
using base::utf8::decode_lossy;

// The engine reads at most this many bytes of a link.
constexpr size_t kLinkBound = link::kMaxUrl;
// The longest path a file url names that is asked of the disk: no longer than the url.
constexpr size_t kFilePathBound = link::kMaxUrl;

using link::is_file_url;

uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
             v3 = 0x7465646279746573ULL;
    void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
    void word(uint64_t m) { v3 ^= m, round(), v0 ^= m; }
};

// Values as the reader writes them into its tree: a lone surrogate unit of a wide page included.
void append_utf8(std::string& out, uint32_t cp) {
    (void)base::utf8::append_any(out, cp);
}

const dom::TagAttribute* first_with_value(const dom::StartTag& tag, std::string_view name) {
    for (const dom::TagAttribute& a : tag.attributes)
        if (a.value_state != dom::ValueState::NoValue && base::ascii::iequal(a.name, name)) return &a;
    return nullptr;
}

const dom::TagAttribute* first_named(const dom::StartTag& tag, std::string_view name) {
    for (const dom::TagAttribute& a : tag.attributes)
        if (base::ascii::iequal(a.name, name)) return &a;
    return nullptr;
}

const dom::TagAttribute* last_with_value(const dom::StartTag& tag, std::string_view name) {
    for (auto it = tag.attributes.rbegin(); it != tag.attributes.rend(); ++it)
        if (it->value_state != dom::ValueState::NoValue && base::ascii::iequal(it->name, name)) return &*it;
    return nullptr;
}

// The fix of a link written with '\' or blanks, as the trimmed value would read corrected.
std::string replaced(std::string_view value, bool slashes) {
    std::string out;
    for (char c : value) {
        if (slashes) {
            out += c == '\\' ? '/' : c;
        } else if (c == ' ') {
            out += "%20";
        } else if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return decode_lossy(out);
}

constexpr std::string_view kGeneralCause =
    "a URL holds no space, no '\\' and no lone '%' (RFC 3986); zAdozA resolves what it reads after its "
    "cleanup "
    "(FUN_1001d630)";

void malformed_link(html::PassDiagnostics& out, const PageLink& link, const std::string& written,
                    std::string_view defect, std::string cause, std::string fix) {
    diag::Diagnostic& d = html::push_located(out, "L0005", link.offset,
                                             fmt::format("malformed link '{}': {}", written, defect));
    const LinkPlace& place = LINK_PLACES[link.place];
    d.set_field("element", std::string(place.element))
        .set_field("attribute", std::string(place.attribute))
        .set_field("link", written);
    d.cause = std::move(cause);
    d.fix = std::move(fix);
}

// The writing defects of a link that is still judged: the first found is reported.
void writing_checks(html::PassDiagnostics& out, const PageLink& link, const std::string& written) {
    const std::string_view value = attrs::trim_value(link.value);
    const size_t path_end = std::min(value.find('#'), value.find('?'));
    if (value.substr(0, std::min(path_end, value.size())).find('\\') != std::string_view::npos) {
        malformed_link(out, link, written, "a '\\' in the path (zAdozA reads it as '/', a browser may not)",
                       std::string(kGeneralCause), fmt::format("write '/': {}", replaced(value, true)));
        return;
    }
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<uint8_t>(c) < 0x21; })) {
        malformed_link(
            out, link, written, "a space or a line break inside the URL", std::string(kGeneralCause),
            fmt::format("write a space as %20 and remove the line breaks: {}", replaced(value, false)));
        return;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') continue;
        if (i + 2 < value.size() + 0 && base::ascii::is_hex_digit(value[i + 1]) &&
            base::ascii::is_hex_digit(value[i + 2]))
            continue;
        malformed_link(out, link, written, "a '%' not followed by two hexadecimal digits",
                       std::string(kGeneralCause), "write '%' itself as %25");
        return;
    }
}

// A link that an ExternalDocuments specification sends into another document, as the engine
// rewrites it: the target page (its path lower-cased, its query kept) and the anchor.
struct Capture {
    size_t specification = 0;
    std::string page;
    std::string anchor;
    bool folded = false;  // the prefix matched the link only as letters folded
};
std::optional<Capture> capture(const std::vector<externals::ExternalDocument>& specifications,
                               std::string_view value, std::string_view page_url) {
    std::vector<folvane::link::ExternalSpec> specs;
    specs.reserve(specifications.size());
    for (const externals::ExternalDocument& s : specifications) specs.push_back({s.path, s.prefix, 0, 0});
    std::optional<folvane::link::externals::PrefixMatch> matched;
    const link::PrefixMatcher matcher = [&](std::string_view address) {
        matched = folvane::link::externals::match_prefix(specs, address);
        return matched;
    };
    const auto href = link::href_with(value, page_url, std::nullopt, &matcher);
    if (!href || href->external == link::kNoExternal) return std::nullopt;
    const bool folded = matched && matched->folded;
    const size_t hash = href->text.rfind('#');
    if (hash == std::string::npos) return Capture{href->external, href->text, {}, folded};
    return Capture{href->external, href->text.substr(0, hash), href->text.substr(hash + 1), folded};
}

// A link of a page resolved against the page as the engine reads it: the url without its
// fragment, and the fragment.
struct Resolved {
    std::string url;
    std::optional<std::string> fragment;
};
std::optional<Resolved> resolve_page_link(std::string_view page_url, std::string_view value,
                                          std::string_view cleaned) {
    if (cleaned.starts_with('#')) return Resolved{std::string(page_url), std::string(cleaned.substr(1))};
    const auto href = link::href_with(value, page_url, std::nullopt);
    if (!href) return std::nullopt;
    Resolved r{std::string(href->page()), std::nullopt};
    if (href->has_fragment) r.fragment = std::string(href->fragment());
    return r;
}

std::optional<std::string> resolve_image(std::string_view page_url, std::string_view cleaned) {
    auto resolved = link::resolve(page_url, cleaned);
    if (!resolved) return std::nullopt;
    std::string url = std::move(resolved->url);
    url.resize(std::min(url.find_first_of("?#"), url.size()));
    return url;
}

bool has_anchor(const SessionLinks& links, uint32_t page, const std::optional<std::string>& fragment) {
    return !fragment || fragment->empty() || links.anchors.contains({page, anchor_hash(*fragment)});
}

FileStatus status_on_disk(const std::string& path) {
    // A name written in another letter case than the disk's is the same file here.
    const std::optional<base::paths::FoundFile> found = base::paths::found_file(path);
    if (!found) return FileStatus::None;
    return found->folder ? FileStatus::Folder : FileStatus::File;
}

std::optional<image::ImageKind> kind_on_disk(const std::string& path) {
    constexpr size_t kSniffed = 16;
    // Only a regular file is opened: a FIFO or a device cannot be read, and nothing waits on it.
    auto head = base::paths::read_file_head(path, kSniffed);
    if (!head) return std::nullopt;
    head->resize(kSniffed, 0);
    return image::imgload::sniff_kind(*head);
}

// Of the kinds an image file may have, those the conversion writes no image of: a file of no known
// kind, and an Isx image (the sixth kind), whose loader always fails (L0102). One that cannot be opened is
// not told so.
bool unconverted(std::optional<image::ImageKind> kind) {
    return kind == image::ImageKind::None || kind == image::ImageKind::Isx;
}

// What the disk says of a target's path, asked once per target and kept with it; an answer about the
// path asked as the links were read (an image's) serves first, so that the path is not asked again.
template <typename Answer, typename Ask>
const Answer& answer_of(std::optional<Answer>& kept, const std::unordered_map<std::string, Answer>& asked,
                        const std::string& path, Ask ask) {
    if (!kept) {
        const auto it = asked.find(path);
        kept = it != asked.end() ? it->second : ask();
    }
    return *kept;
}

// A booked link with its texts, as a verdict reads it.
struct Booked {
    const BookEntry& entry;
    std::string link;
    std::optional<std::string> fragment;
    std::string_view url;  // the target's
    std::string path;      // the file path the target's url names, in the bytes of the names
    std::string written;   // the same as text, its page's folders written as the page's own url writes them
};

// Whether the entry reads another path than the one whose answers its target keeps: an image, read
// by its url alone, of a target that its links reach under their names in their page's charset.
// Such an image asks of its own path (once per document, as the link pass did).
bool asks_own_path(const SessionLinks& links, const Booked& e) {
    return e.entry.kind() == LinkKind::Image && links.named.targets.at(e.entry.target).found_in_charset;
}

FileStatus status_of(SessionLinks& links, const Booked& e) {
    if (asks_own_path(links, e)) return file_status(links.disk, e.path);
    Target& t = links.named.targets.at(e.entry.target);
    return answer_of(t.status, links.disk.file_status, e.path, [&] { return status_on_disk(e.path); });
}

std::optional<image::ImageKind> image_kind_of(SessionLinks& links, const Booked& e) {
    if (asks_own_path(links, e)) return image_kind(links.disk, e.path);
    Target& t = links.named.targets.at(e.entry.target);
    return answer_of(t.image_kind, links.disk.image_kinds, e.path, [&] { return kind_on_disk(e.path); });
}

std::string spelling_of(SessionLinks& links, const Booked& e) {
    if (asks_own_path(links, e)) return display_form(disk_spelling(links.disk, e.path));
    Target& t = links.named.targets.at(e.entry.target);
    if (!t.spelled) {
        const auto asked = links.disk.spellings.find(e.path);
        t.spelling = links.named.texts.add(display_form(
            asked != links.disk.spellings.end() ? asked->second : base::paths::disk_spelling(e.path)));
        t.spelled = true;
    }
    return std::string(links.named.texts[t.spelling]);
}

// The fields of a link's target; answers the target as shown. A target that is there is named as
// the disk spells it (the key of a url is in lower case); one that is not is named as resolved,
// its page's folders as the page writes them, without a search of its folders.
std::string target_fields(SessionLinks& links, diag::Diagnostic& d, const Booked& e, bool there) {
    std::string shown = there ? spelling_of(links, e) : e.written;
    const LinkPlace& place = LINK_PLACES[e.entry.place];
    d.set_field("element", std::string(place.element))
        .set_field("attribute", std::string(place.attribute))
        .set_field("link", e.link)
        .set_field("target", shown);
    return shown;
}

// Whether the run shows no more verdicts of the diagnostic's code in this document (lint::emit::PastCap).
bool past_cap(const SessionLinks& links, std::string_view code) {
    return links.verdicts.past_cap != nullptr && links.verdicts.past_cap->reached(code);
}

// A verdict the run only counts, and groups by its message and the fields a group tells defects
// apart by, is made without what only a reader sees (its target, cause and excerpt: the target's
// spelling is a look at the disk): answers whether it is such a verdict, its fields then set.
bool counted_only(const SessionLinks& links, diag::Diagnostic& d, const Booked& e) {
    if (!past_cap(links, d.code)) return false;
    const LinkPlace& place = LINK_PLACES[e.entry.place];
    d.set_field("element", std::string(place.element))
        .set_field("attribute", std::string(place.attribute))
        .set_field("link", e.link);
    return true;
}

diag::Diagnostic broken_link(SessionLinks& links, const Booked& e) {
    diag::Diagnostic d =
        diag::Diagnostic::of("L0001", fmt::format("broken link: '{}' leads to no file", e.link));
    d.fix = "create the file, or correct the link (a relative link starts from the folder of the page)";
    if (counted_only(links, d, e)) return d;
    target_fields(links, d, e, false);
    d.cause = fmt::format(
        "the link, resolved against the page as zAdozA resolves it, names {}, which is not there; "
        "zAdozA keeps the link without a target (\"Unresolved Links\")",
        e.written);
    return d;
}

// A link to a file that is there but that the conversion could not open as a page (a FIFO, a device,
// a file of /proc or /sys, one it may not read): said as the conversion says such a page (P0007), at
// the link, not as a link to no file.
diag::Diagnostic unopened_link(SessionLinks& links, const Booked& e) {
    diag::Diagnostic d =
        diag::Diagnostic::of("P0007", "the page cannot be opened: it is not in the document");
    d.fix = "correct the link, or make its target a regular file that can be read";
    if (counted_only(links, d, e)) return d;
    const std::string shown = target_fields(links, d, e, true);
    d.cause = fmt::format(
        "{} is there but is no regular file that can be read (a FIFO, a device, a file of /proc or /sys, "
        "or a file without read permission): the page is not converted and the link is kept without a "
        "target",
        shown);
    return d;
}

diag::Diagnostic folder_link(SessionLinks& links, const Booked& e) {
    diag::Diagnostic d =
        diag::Diagnostic::of("L0002", fmt::format("the link '{}' leads to a folder, not a page", e.link));
    d.fix = "link to the page itself, for example its index.htm";
    if (counted_only(links, d, e)) return d;
    const std::string shown = target_fields(links, d, e, true);
    d.cause = fmt::format("{} is a folder: zAdozA does not open a folder as a page, nor an index page in it",
                          shown);
    return d;
}

diag::Diagnostic not_in_document(SessionLinks& links, const Booked& e, std::string_view cause) {
    diag::Diagnostic d = diag::Diagnostic::of(
        "L0004", fmt::format("the link '{}' leads to a page that is not in this document", e.link));
    d.fix =
        "nothing if this is meant; else raise LinkOptions/MaximumDepth or change the Exclude patterns or "
        "filters "
        "of the list";
    if (counted_only(links, d, e)) return d;
    target_fields(links, d, e, true);
    d.cause = std::string(cause);
    return d;
}

diag::Diagnostic missing_anchor(SessionLinks& links, const Booked& e, std::string_view page_key) {
    const std::string f = decode_lossy(e.fragment.value_or(""));
    diag::Diagnostic d =
        diag::Diagnostic::of("L0003", fmt::format("the anchor '#{}' is not in the page {}", f, page_key));
    d.fix = fmt::format(
        "add id=\"{}\" to the element the link must reach, or correct the fragment of the link", f);
    if (counted_only(links, d, e)) {
        d.set_field("anchor", f);
        return d;
    }
    target_fields(links, d, e, true);
    d.set_field("anchor", f);
    d.cause = fmt::format(
        "the page has no <a name=\"{0}\"> and no element with id=\"{0}\" (zAdozA compares the names "
        "byte for byte, letter case included): the link cannot reach it",
        f);
    return d;
}

diag::Diagnostic image_missing(SessionLinks& links, const Booked& e, bool folder) {
    diag::Diagnostic d = diag::Diagnostic::of("L0101", fmt::format("the image '{}' is not there", e.link));
    d.fix = "restore the image, or correct the src";
    if (counted_only(links, d, e)) return d;
    const std::string shown = target_fields(links, d, e, folder);
    d.cause = folder
                  ? fmt::format("{} is a folder, not an image file: zAdozA writes the page without the image",
                                shown)
                  : fmt::format("no file at {}: zAdozA writes the page without the image", e.written);
    return d;
}

diag::Diagnostic image_unconverted(SessionLinks& links, const Booked& e, bool isx) {
    diag::Diagnostic d =
        diag::Diagnostic::of("L0102", fmt::format("the image '{}' is not of a type zAdozA converts", e.link));
    d.fix = "convert the image to PNG, GIF or JPEG";
    if (counted_only(links, d, e)) {
        d.set_field("function", isx ? "FUN_1006f150" : "FUN_10083820");
        return d;
    }
    target_fields(links, d, e, true);
    d.set_field("function", isx ? "FUN_1006f150" : "FUN_10083820");
    d.cause = isx ? "a sixth-kind image: its loader (FUN_1006f150) always fails, no image is written"
                  : "its first bytes match none of the formats of the DLL (BMP, GIF, JPEG, PNG, Palm bitmap, "
                    "sixth-kind, seventh-kind): no image is written";
    return d;
}

// The file a target's path names, and its status kept beside it where none was asked: both are what
// one look at the disk tells.
std::optional<base::paths::FileId> file_and_status(SessionLinks& links, const Booked& e) {
    const std::optional<base::paths::FoundFile> found = base::paths::found_file(e.path);
    Target& t = links.named.targets.at(e.entry.target);
    if (!t.status && !links.disk.file_status.contains(e.path))
        t.status = !found ? FileStatus::None : found->folder ? FileStatus::Folder : FileStatus::File;
    if (!found) return std::nullopt;
    return found->id;
}

// The page a link leads to: by its key, else by its file (another path to a page is that page).
std::optional<uint32_t> page_reached(SessionLinks& links, const PageTable& pages, const Booked& e) {
    if (links.named.targets.at(e.entry.target).keyed) {
        const auto key = link::file_page_key(e.url);
        if (const auto page = pages.of_key(key ? *key : std::string())) return page;
    }
    if (!pages.has_files()) return std::nullopt;
    const auto& file_id = answer_of(links.named.target_files[e.entry.target], links.disk.file_ids, e.path,
                                    [&] { return file_and_status(links, e); });
    if (const auto file = file_id) return pages.of_file(*file);
    return std::nullopt;
}

// Whether a verdict of this kind is made: the first verdict on a link always is.
bool makes(const SessionLinks& links, bool kept) {
    return kept || !links.verdicts.verdict_made;
}

// A link to a page the document does not hold. What stops it is told only of a page that is there:
// a link to no file is broken (and one to a folder leads nowhere) however deep the walk went.
std::optional<diag::Diagnostic> outside_document(SessionLinks& links, const Booked& e,
                                                 std::string_view cause) {
    switch (status_of(links, e)) {
        case FileStatus::File:
            break;
        case FileStatus::Folder:
            return folder_link(links, e);
        case FileStatus::None:
            if (!makes(links, links.verdicts.kept.broken)) return std::nullopt;
            return broken_link(links, e);
    }
    if (!makes(links, links.verdicts.kept.not_in_document)) return std::nullopt;
    return not_in_document(links, e, cause);
}

std::optional<diag::Diagnostic> judge(SessionLinks& links, const PageTable& pages, const Booked& e) {
    if (e.entry.kind() == LinkKind::Image) {
        const FileStatus status = status_of(links, e);
        if (status != FileStatus::File) return image_missing(links, e, status == FileStatus::Folder);
        const std::optional<image::ImageKind> kind = image_kind_of(links, e);
        if (!unconverted(kind)) return std::nullopt;
        return image_unconverted(links, e, kind == image::ImageKind::Isx);
    }
    // Its page is another document's: only a link that names no file is told.
    if (e.entry.sent_by_fold) {
        if (status_of(links, e) != FileStatus::None || !makes(links, links.verdicts.kept.broken))
            return std::nullopt;
        return broken_link(links, e);
    }
    if (const std::optional<uint32_t> page = page_reached(links, pages, e)) {
        switch (pages.kind(*page)) {
            case image::PageKind::Html:
                if (has_anchor(links, *page, e.fragment)) return std::nullopt;
                return missing_anchor(links, e, pages.file(*page));
            case image::PageKind::Unopened: {
                const FileStatus status = status_of(links, e);
                if (status == FileStatus::Folder) return folder_link(links, e);
                if (!makes(links, links.verdicts.kept.broken)) return std::nullopt;
                return status == FileStatus::File ? unopened_link(links, e) : broken_link(links, e);
            }
            case image::PageKind::Skipped:
                return outside_document(
                    links, e,
                    "the page is past the MaximumDepth of the list, or outside its filters "
                    "(SubDirOnly, offsite): the loop of the pages skips it (FUN_10011530)");
            default:
                return std::nullopt;
        }
    }
    if (e.entry.kind() == LinkKind::Kept && status_of(links, e) == FileStatus::File) return std::nullopt;
    return outside_document(links, e,
                            "the page is never taken into the document: an Exclude pattern of the list "
                            "matches it (FUN_100150f0, FUN_10018ab0)");
}

}  // namespace

uint64_t anchor_hash(std::string_view name) {
    SipState s;
    std::string message(8, '\0');
    uint64_t length = name.size();
    for (int i = 0; i < 8; ++i)
        message[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    message.append(name);
    const size_t whole = message.size() / 8 * 8;
    for (size_t at = 0; at < whole; at += 8) {
        uint64_t m = 0;
        for (int i = 0; i < 8; ++i)
            m |= uint64_t{static_cast<uint8_t>(message[at + static_cast<size_t>(i)])} << (8 * i);
        s.word(m);
    }
    uint64_t last = (uint64_t{message.size()} & 0xFF) << 56;
    for (size_t i = whole; i < message.size(); ++i)
        last |= uint64_t{static_cast<uint8_t>(message[i])} << (8 * (i - whole));
    s.word(last);
    s.v2 ^= 0xFF;
    s.round(), s.round(), s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

namespace {

// engine_value over a text of `size` bytes whose character at an offset `char_at` reads, giving
// the bytes it takes (a unit, unless the character is read in the page's charset).
template <class CharAt>
std::string engine_value_of(const CharAt& char_at, size_t size, bool wide, size_t start, size_t end,
                            std::span<const dom::Entity> entities) {
    const size_t unit = wide ? 2 : 1;
    end = std::min(end, size);
    std::string out;
    bool after_wide = true;  // a line break is kept first, or right after a character above U+00FF
    size_t at = start;
    while (at + unit <= end) {
        uint32_t cp = 0;
        const auto entity = std::find_if(entities.begin(), entities.end(),
                                         [&](const dom::Entity& e) { return e.start == at; });
        if (entity != entities.end()) {
            cp = entity->character;
            at = std::max(entity->end, at + unit);
        } else {
            size_t length = unit;
            cp = char_at(at, end, length);
            at += length;
        }
        if (cp > 0xFF) {
            append_utf8(out, cp);
            after_wide = true;
            continue;
        }
        const bool drop = after_wide ? cp == 0 : (cp == 0 || cp == '\n' || cp == '\r');
        after_wide = false;
        if (!drop) append_utf8(out, cp);
    }
    return out;
}

}  // namespace

std::string engine_value(std::span<const uint8_t> page, bool wide, size_t start, size_t end,
                         std::span<const dom::Entity> entities) {
    const auto unit_of = [&](size_t at, size_t, size_t&) {
        return wide ? uint32_t{page[at]} | uint32_t{page[at + 1]} << 8 : uint32_t{page[at]};
    };
    return engine_value_of(unit_of, page.size(), wide, start, end, entities);
}

std::string engine_value(const diag::lint_pos::LineIndex& page, size_t start, size_t end,
                         std::span<const dom::Entity> entities) {
    // A pass the reader read in 8 bits, a byte a character, is read in the page's charset when that
    // is another than Windows-1252 (whose bytes the conversion keeps as they are): a link names
    // the file its text names, as every road reading the page in its charset reads it.
    if (!page.wide && page.charset && *page.charset != dom::charset::EncodingId::Windows1252) {
        const dom::charset::EncodingId charset = *page.charset;
        const auto char_at = [&](size_t at, size_t value_end, size_t& length) {
            return uint32_t{dom::charset::decode_char(charset, page.text.first(value_end), at, length)};
        };
        return engine_value_of(char_at, page.length, false, start, end, entities);
    }
    const auto unit_of = [&](size_t at, size_t, size_t&) {
        return uint32_t{diag::lint_pos::unit_at(page, at)};
    };
    return engine_value_of(unit_of, page.length, page.wide, start, end, entities);
}

TextStore::Ref TextStore::add(std::initializer_list<std::string_view> texts) {
    // Large enough that a block is rarely left with room unused; a longer text has a block of its own.
    constexpr size_t kBlock = size_t{64} << 10;
    size_t size = 0;
    for (const std::string_view text : texts) size += text.size();
    if (size == 0) return {};
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < size) {
        m_blocks.emplace_back().reserve(std::max(kBlock, size));
    }
    std::string& block = m_blocks.back();
    const Ref ref{static_cast<uint32_t>(m_blocks.size() - 1), static_cast<uint32_t>(block.size()),
                  static_cast<uint32_t>(size)};
    for (const std::string_view text : texts) block.append(text);
    return ref;
}

size_t TextStore::bytes() const {
    size_t held = 0;
    for (const std::string& block : m_blocks) held += block.capacity();
    return held;
}

std::string_view TextStore::operator[](Ref ref) const {
    if (ref.size == 0) return {};
    return std::string_view(m_blocks.at(ref.block)).substr(ref.offset, ref.size);
}

std::optional<uint32_t> TextIndex::find(std::string_view text) const {
    const auto entry = m_slots.find(text);
    if (!entry) return std::nullopt;
    return m_entries[*entry].number;
}

uint32_t TextIndex::add(std::string_view text, uint32_t number, std::optional<TextStore::Ref> held) {
    if (const auto known = find(text)) return *known;
    m_entries.push_back({held ? *held : m_texts.add(text), number});
    m_slots.add(static_cast<uint32_t>(m_entries.size() - 1), text);
    return number;
}

void LinkChecker::begin(std::shared_ptr<const diag::lint_pos::LineIndex> text) {
    m_text = std::move(text);
    m_entities.clear();
    m_links.clear();
    m_anchors.clear();
}

void LinkChecker::token(const dom::Token& token) {
    if (const auto* entity = std::get_if<dom::Entity>(&token)) {
        if (entity->recognised) m_entities.push_back(*entity);
        return;
    }
    if (const auto* tag = std::get_if<dom::StartTag>(&token)) start_tag(*tag);
    m_entities.clear();
}

void LinkChecker::start_tag(const dom::StartTag& tag) {
    const auto value = [&](const dom::TagAttribute& a) {
        return engine_value(*m_text, a.value_start, a.value_end, m_entities);
    };
    const auto gather = [&](const dom::TagAttribute* a, std::string_view element) {
        const auto place = std::find_if(LINK_PLACES.begin(), LINK_PLACES.end(),
                                        [&](const LinkPlace& p) { return p.element == element; });
        if (a)
            m_links.push_back({value(*a), a->value_start, static_cast<uint8_t>(place - LINK_PLACES.begin())});
    };
    const auto anchor = [&](const dom::TagAttribute* a) {
        if (!a) return;
        std::string name = value(*a);
        if (name.starts_with('#')) name.erase(0, 1);
        name = link::clean(name);
        if (!name.empty()) m_anchors.push_back(std::move(name));
    };
    const std::string_view name = tag.name;
    using base::ascii::iequal;
    if (iequal(name, "a")) {
        gather(first_with_value(tag, "href"), "a");
        anchor(first_with_value(tag, "name"));
    } else if (iequal(name, "img")) {
        gather(last_with_value(tag, "src"), "img");
    } else if (iequal(name, "area")) {
        gather(first_with_value(tag, "href"), "area");
    } else if (iequal(name, "link")) {
        // The style-sheet check owns the href of a sheet.
        const dom::TagAttribute* rel = first_named(tag, "rel");
        if (!(rel && rel->value_state != dom::ValueState::NoValue && iequal(value(*rel), "stylesheet")))
            gather(first_with_value(tag, "href"), "link");
    } else if (iequal(name, "input")) {
        const dom::TagAttribute* type = first_named(tag, "type");
        if (type && type->value_state != dom::ValueState::NoValue && iequal(value(*type), "image"))
            gather(last_with_value(tag, "src"), "input");
    } else if (iequal(name, "frame")) {
        gather(first_with_value(tag, "src"), "frame");
    } else if (iequal(name, "iframe")) {
        gather(first_with_value(tag, "src"), "iframe");
    }
    anchor(first_with_value(tag, "id"));
}

std::string PageTable::PageKey::operator()(uint32_t page) const {
    return link::file_page_key(numbers->entered(page)).value_or(std::string());
}

uint32_t PageTable::enter(std::string_view url, image::PageKind kind, std::optional<TextStore::Ref> held) {
    const auto next = static_cast<uint32_t>(m_kinds.size());
    const uint32_t number = m_numbers.add(url, next, held);
    if (number != next) return number;
    m_kinds.push_back(kind);
    if (auto key = link::file_page_key(url); key && !of_key(*key)) m_by_key.add(number, *key);
    if (const auto file = link::file_of(url)) m_by_file.try_emplace(*file, number);
    return number;
}

std::optional<uint32_t> PageTable::of_file(const base::paths::FileId& file) const {
    const auto page = m_by_file.find(file);
    if (page == m_by_file.end()) return std::nullopt;
    return page->second;
}

void PageTable::name(uint32_t page, std::string_view file) {
    if (!named(page)) m_files.emplace(page, m_file_texts.add(file));
}

namespace {

// What `ask` answers of `path`, asked once per document however many links name the path.
template <typename Answer, typename Ask>
const Answer& asked_once(std::unordered_map<std::string, Answer>& answers, const std::string& path, Ask ask) {
    if (auto it = answers.find(path); it != answers.end()) return it->second;
    return answers.emplace(path, ask()).first->second;
}

}  // namespace

FileStatus file_status(DiskAnswers& disk, const std::string& path) {
    return asked_once(disk.file_status, path, [&] { return status_on_disk(path); });
}

std::optional<base::paths::FileId> found_file_id(DiskAnswers& disk, const std::string& path) {
    return asked_once(disk.file_ids, path, [&] { return base::paths::found_file_id(path); });
}

const std::string& disk_spelling(DiskAnswers& disk, const std::string& path) {
    return asked_once(disk.spellings, path, [&] { return base::paths::disk_spelling(path); });
}

std::optional<image::ImageKind> image_kind(DiskAnswers& disk, const std::string& path) {
    return asked_once(disk.image_kinds, path, [&] { return kind_on_disk(path); });
}

namespace {

// A link as its page's pass gives it: where it stands (the pass's text places it), how it is written
// there, and the page that writes it.
struct LinkAt {
    const html::PassDiagnostics& out;
    const PageLink& link;
    const std::string& written;
    uint32_t page = 0;
};

// Where a link stands on its page, how it is written there, and the fragment of what it resolves to.
void place(BookEntry& entry, TextStore& texts, const LinkAt& at,
           const std::optional<std::string>& fragment = {}) {
    const diag::Position position = diag::lint_pos::position(*at.out.text, at.link.offset);
    const std::string excerpt = diag::lint_pos::excerpt(*at.out.text, at.link.offset);
    entry.texts = texts.add({excerpt, at.written, fragment.value_or(std::string())});
    entry.excerpt_size = static_cast<uint32_t>(excerpt.size());
    entry.link_size = static_cast<uint32_t>(at.written.size());
    entry.has_fragment = fragment.has_value();
    entry.line = position.line;
    entry.column = position.column;
    entry.page = at.page;
    entry.place = at.link.place;
}

// One page's link pass: what each of its links is read against.
struct PagePass {
    SessionLinks& links;
    PageTable& pages;
    html::PassDiagnostics& out;
    std::string_view page_url;
    uint32_t page = 0;  // the page's number in the page table
    // The page's key, which links resolve against, as the conversion resolves them: a link to a page
    // it skips names that page's own url, held once (a verdict spells it as the page does).
    std::string base;
    dom::charset::EncodingId names_charset = dom::charset::EncodingId::Utf8;
};

// Whether an ExternalDocuments specification sends a link into another document, and how.
enum class Sent : uint8_t { No, AsWritten, ByFold };

// A link that an ExternalDocuments specification sends into another document is captured for the
// judging of the list's documents together: answers whether it was, and whether by folding its
// letters alone.
Sent captured_into_other_document(PagePass& pass, const LinkAt& at) {
    SessionLinks& links = pass.links;
    if (links.specifications.empty()) return Sent::No;
    auto captured = capture(links.specifications, at.link.value, pass.page_url);
    if (!captured) return Sent::No;
    const Sent sent = captured->folded ? Sent::ByFold : Sent::AsWritten;
    const diag::Position position = diag::lint_pos::position(*pass.out.text, at.link.offset);
    links.captured.links.push_back({pass.out.page.file,
                                    diag::lint_pos::excerpt(*pass.out.text, at.link.offset), at.written,
                                    std::move(captured->page), std::move(captured->anchor), position.line,
                                    position.column, captured->specification});
    if (captured->specification >= links.captured.counts.size())
        links.captured.counts.resize(links.specifications.size(), 0);
    if (captured->specification < links.captured.counts.size())
        ++links.captured.counts[captured->specification];
    return sent;
}

// The page loop opens a file, and stops the document at a page over http; an address of any other
// scheme (mailto:, news:) is a page it cannot open. Where a link to one is first written is where
// that is told.
void note_unopened_address(PagePass& pass, const LinkAt& at, std::string_view cleaned, uint32_t scheme) {
    if (scheme == link::kSchemeHttp || scheme == link::kSchemeHttps) return;
    auto resolved = resolve_page_link(pass.page_url, at.link.value, cleaned);
    if (!resolved) return;
    FirstUses& uses = pass.links.uses;
    const auto [use, first] = uses.first_unopened_use.try_emplace(std::move(resolved->url));
    if (first) place(use->second, uses.texts, at);
}

// A link whose scheme settles it: a drive letter or a scheme the conversion does not know (L0005),
// or an address of another scheme than file:. Answers whether the scheme settled the link.
bool settled_by_scheme(PagePass& pass, const LinkAt& at, const std::string& cleaned) {
    const link::SchemeIndex scheme = link::scheme_index(cleaned);
    if (scheme.length == 0) return false;
    if (scheme.length == 1) {
        malformed_link(
            pass.out, at.link, at.written, "a Windows path, not a URL",
            "zAdozA reads the drive letter as the scheme of the URL: the link leads nowhere",
            fmt::format("write a link relative to the page, or file:///{}", decode_lossy(cleaned)));
        return true;
    }
    if (scheme.code == 0) {
        const std::string_view name = std::string_view(cleaned).substr(0, scheme.length);
        malformed_link(pass.out, at.link, at.written,
                       fmt::format("the scheme '{}:' is not one zAdozA knows", decode_lossy(name)),
                       "the scheme is not in the table of FUN_100381f0 (file, ftp, http, https, "
                       "mailto, news…): zAdozA "
                       "keeps the link as it is, it leads nowhere",
                       "correct the scheme (http:, https:, mailto:…)");
        return true;
    }
    if (scheme.code == link::kSchemeFile) return false;
    if (LINK_PLACES[at.link.place].kind == LinkKind::Followed)
        note_unopened_address(pass, at, cleaned, scheme.code);
    return true;
}

// The url of an image whose verdict waits for the end of the document; none for an image that is no
// file or that the disk shows sound (the first place that shows such an image is kept).
std::optional<Resolved> unsound_image(PagePass& pass, const LinkAt& at, std::string_view cleaned) {
    auto image = resolve_image(pass.base, cleaned);
    if (!image || !is_file_url(*image)) return std::nullopt;
    SessionLinks& links = pass.links;
    auto good = links.disk.image_good.find(*image);
    if (good == links.disk.image_good.end()) {
        bool ok = true;
        if (auto path = file_path_bytes(*image)) {
            const FileStatus status = file_status(links.disk, *path);
            ok = status == FileStatus::File && !unconverted(image_kind(links.disk, *path));
        }
        good = links.disk.image_good.emplace(*image, ok).first;
        if (ok) place(links.uses.first_image_use[*image], links.uses.texts, at);
    }
    if (good->second) return std::nullopt;
    return Resolved{std::move(*image), std::nullopt};
}

// The target of a link to a page whose verdict waits for the end of the document; none for one that
// names no file, or a page already seen that it reaches.
std::optional<Resolved> unsettled_page_link(PagePass& pass, const LinkAt& at, std::string_view cleaned) {
    auto resolved = resolve_page_link(pass.base, at.link.value, cleaned);
    if (!resolved || !is_file_url(resolved->url)) return std::nullopt;
    const auto key = link::file_page_key(resolved->url);
    if (!key) return std::nullopt;
    if (const auto seen = pass.pages.of_key(*key)) {
        const image::PageKind kind = pass.pages.kind(*seen);
        if (kind == image::PageKind::Text || kind == image::PageKind::Untyped) return std::nullopt;
        if (kind == image::PageKind::Html && has_anchor(pass.links, *seen, resolved->fragment))
            return std::nullopt;
    }
    return resolved;
}

// The file a link of a page of `names_charset` reaches through `path` where the path itself names
// nothing: the one the disk holds under its names in the page's charset, as the conversion's links
// reach it. An image is read by its url alone: only a link's target is looked up so.
void find_in_charset(NamedTargets& named, Target& target, const std::string& path,
                     dom::charset::EncodingId names_charset) {
    if (auto found = link::path_in_charset(path, names_charset)) {
        target.in_charset = named.texts.add(*found);
        target.found_in_charset = true;
    }
}

// A new target, of `url` named by a link of `kind` in a page of `names_charset`; none for a url
// that names no file path.
std::optional<uint32_t> add_target(NamedTargets& named, PageTable& pages, std::string_view url, LinkKind kind,
                                   dom::charset::EncodingId names_charset) {
    const std::optional<std::string> path = file_path_bytes(url);
    if (!path) return std::nullopt;
    const auto number = static_cast<uint32_t>(named.targets.size());
    Target& target = named.targets.emplace_back();
    // The url of a skipped page, entered later, is this same text, held once.
    target.url = pages.urls().add(url);
    named.target_of_url.add(number, url);
    if (kind != LinkKind::Image) find_in_charset(named, target, *path, names_charset);
    return number;
}

// Keeps a link in the book, under the target its url names.
void book_link(PagePass& pass, const LinkAt& at, LinkKind kind, const Resolved& resolved,
               bool sent_by_fold = false) {
    NamedTargets& named = pass.links.named;
    BookEntry entry;
    if (const auto known = named.target_of_url.find(resolved.url)) {
        entry.target = *known;
        // An image's url met first leaves the key, and the name in the page's charset, to the first
        // link.
        Target& target = named.targets[*known];
        if (kind != LinkKind::Image && !target.keyed)
            if (const auto path = file_path_bytes(resolved.url))
                find_in_charset(named, target, *path, pass.names_charset);
    } else if (const auto added = add_target(named, pass.pages, resolved.url, kind, pass.names_charset)) {
        entry.target = *added;
    } else {
        return;
    }
    if (kind != LinkKind::Image) named.targets[entry.target].keyed = true;
    place(entry, pass.links.book.texts, at, resolved.fragment);
    entry.sent_by_fold = sent_by_fold;
    pass.links.book.entries.push_back(entry);
}

// One link of the page: settled at once, or booked until the document's last page has been seen.
void check_link(PagePass& pass, const PageLink& link) {
    if (link.value.size() > kLinkBound) return;
    const std::string written(base::utf8::trim_white_space(decode_lossy(link.value)));
    const std::string cleaned = link::clean(link.value);
    if (cleaned.empty()) return;
    const LinkAt at{pass.out, link, written, pass.page};
    const LinkKind kind = LINK_PLACES[link.place].kind;
    if (kind == LinkKind::Followed && !cleaned.starts_with('#')) {
        const Sent sent = captured_into_other_document(pass, at);
        if (sent == Sent::ByFold)
            if (auto resolved = resolve_page_link(pass.base, at.link.value, cleaned);
                resolved && is_file_url(resolved->url))
                book_link(pass, at, kind, *resolved, true);
        if (sent != Sent::No) return;
    }
    if (!link::split_url(cleaned) || settled_by_scheme(pass, at, cleaned)) return;
    writing_checks(pass.out, link, written);
    const std::optional<Resolved> target =
        kind == LinkKind::Image ? unsound_image(pass, at, cleaned) : unsettled_page_link(pass, at, cleaned);
    if (target) book_link(pass, at, kind, *target);
}

}  // namespace

void check_links(SessionLinks& links, PageTable& pages, LinkChecker& checker, std::string_view page_url,
                 html::PassDiagnostics& out) {
    if (!links.verdicts.judged) return;
    const auto page = pages.find(page_url);
    if (!page) return;
    for (const std::string& a : checker.anchors()) links.anchors.insert({*page, anchor_hash(a)});
    PagePass pass{links,
                  pages,
                  out,
                  page_url,
                  *page,
                  link::url_key(page_url).value_or(std::string(page_url)),
                  checker.names_charset()};
    // Each link goes once settled or booked: the book of a page of a hundred thousand links grows as
    // the page's own list of them shrinks.
    std::deque<PageLink> page_links = checker.take_links();
    for (; !page_links.empty(); page_links.pop_front()) check_link(pass, page_links.front());
}

namespace {

// A target's path as the page that links it writes its folders. The link was resolved against the
// page's key, in lower case: where the two paths begin alike, the target's is the page's own url's
// path there (the key and the url of a page name paths that differ only in the case of letters).
class PageSpelling {
  public:
    explicit PageSpelling(const PageTable& pages) : m_pages(pages) {}

    std::string of(uint32_t page, std::string path) {
        if (page != m_page) {
            m_page = page;
            const std::string_view url = m_pages.url(page);
            m_written = file_path_bytes(url).value_or(std::string());
            const auto key = link::file_page_key(url);
            m_key = key ? file_path_bytes(*key).value_or(std::string()) : std::string();
        }
        if (m_written == m_key || m_written.size() != m_key.size()) return path;
        size_t same = 0;
        for (size_t end = std::min(path.size(), m_key.size()); same < end && path[same] == m_key[same];)
            ++same;
        const size_t folders = path.rfind('/', same == 0 ? 0 : same - 1);
        if (same == 0 || folders == std::string::npos) return path;
        path.replace(0, folders, m_written, 0, folders);
        return path;
    }

  private:
    const PageTable& m_pages;
    uint32_t m_page = UINT32_MAX;
    std::string m_written;
    std::string m_key;
};

}  // namespace

void judge_book(SessionLinks& links, const PageTable& pages, session::SessionOutput& output) {
    if (!links.verdicts.judged) return;
    Book book = std::move(links.book);
    links.book = Book();
    PageSpelling page_spelling(pages);
    // Each verdict leaves as it is made, and each entry goes once judged: a book of a million broken
    // links is never a million diagnostics at once. The images are judged first and the links last,
    // so that the run may write the verdicts on links (which it holds back until it knows whether
    // the document is kept) as they come once the conversion has ended: none of another kind follows.
    try {
        const auto verdict = [&](const BookEntry& e) {
            const TextStore& texts = book.texts;
            const Target& target = links.named.targets.at(e.target);
            const std::string_view url = pages.urls()[target.url];
            std::string path = file_path_bytes(url).value_or(std::string());
            std::string written = display_form(page_spelling.of(e.page, path));
            if (target.found_in_charset && e.kind() != LinkKind::Image)
                path = links.named.texts[target.in_charset];
            const Booked booked{e,
                                std::string(e.link(texts)),
                                e.has_fragment ? std::optional<std::string>(e.fragment(texts)) : std::nullopt,
                                url,
                                std::move(path),
                                std::move(written)};
            auto d = judge(links, pages, booked);
            if (!d) return;
            if (e.kind() != LinkKind::Image) links.verdicts.verdict_made = true;
            d->at(std::string(pages.file(e.page)), diag::Position{e.line, e.column});
            if (past_cap(links, d->code)) {
                session::push_counted(output, std::move(*d));
                return;
            }
            d->excerpt = std::string(e.excerpt(texts));
            push(output, std::move(*d));
        };
        for (const BookEntry& e : book.entries)
            if (e.kind() == LinkKind::Image && !output.unheard()) verdict(e);
        // The last pass lets each entry go once judged.
        for (; !book.entries.empty() && !output.unheard(); book.entries.pop_front())
            if (book.entries.front().kind() != LinkKind::Image) verdict(book.entries.front());
    } catch (const std::exception& e) {
        push(output, session::panic_diagnostic("", e.what()));
    } catch (...) {
        push(output, session::panic_diagnostic("", ""));
    }
    session::send_counted(output);
}

// The path keeps "/" as its separator, the one this platform's users type (both separate paths
// here).
std::optional<std::string> file_path_bytes(std::string_view url) {
    const std::size_t query = url.find('?');
    if (query != std::string_view::npos) url = url.substr(0, query);
    const std::optional<link::FileUrlPath> named = link::file_url_path(url);
    if (!named) return std::nullopt;
    const std::string_view rest = named->path;
    std::string path = named->share ? "//" : "";
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (const auto byte = base::ascii::percent_escape(rest, i)) {
            path += *byte;
            i += 2;
        } else {
            path += rest[i] == '\\' ? '/' : rest[i];
        }
        if (path.size() > kFilePathBound) return std::nullopt;
    }
    return path;
}

std::optional<std::string> file_path(std::string_view url) {
    if (auto path = file_path_bytes(url)) return base::utf8::decode_lossy(*path);
    return std::nullopt;
}

}  // namespace folvane::lint::links
