#include "document/convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/memory.hpp"
#include "base/paths.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "css_engine/builder.hpp"
#include "css_engine/codec.hpp"
#include "css_engine/page.hpp"
#include "css_engine/page_images.hpp"
#include "css_engine/write_tables.hpp"
#include "diag/messages.hpp"
#include "document/bookmarks.hpp"
#include "document/charset.hpp"
#include "document/export_names.hpp"
#include "document/generated.hpp"
#include "document/link_names.hpp"
#include "document/loop.hpp"
#include "document/messages.hpp"
#include "document/names.hpp"
#include "document/pages.hpp"
#include "dom/names.hpp"
#include "format/clock.hpp"
#include "format/read/charset.hpp"
#include "format/read/cp1252.hpp"
#include "format/store.hpp"
#include "format/try.hpp"
#include "link/source_url.hpp"
#include "sdoc/assemble.hpp"

namespace folvane::document::out {
namespace {

using base::Refusal;

constexpr Refusal kUnestablishedOption{"FUN_00429bf0",
                                       "a list option whose reader in the DLL is not established"};
constexpr Refusal kMessageLineBreak{
    "FUN_100595b0",
    "a <Messages> text holding U+0085 or U+2028, which the XML reader of the DLL turns "
    "into a line feed"};
constexpr Refusal kMessageCharset{
    "FUN_100590c0",
    "a <Messages> text over U+007F in a list whose charset conversion is not ported "
    "(windows-1252, UTF-16, another declared charset, or UTF-8 that is not valid)"};
constexpr Refusal kBookmarkCharset{
    "FUN_10024510",
    "a <Bookmarks> file with a Source/CharSet: the parse with session +0x1b0 set is not "
    "ported"};
constexpr Refusal kBookmarkNoPath{
    "FUN_0042bb70",
    "a <Bookmarks> document with UseFile and no Path: whether string 8 is NULL then (the "
    "named-anchor branch) is not read"};
constexpr Refusal kNamedAnchors{
    "FUN_100247b0",
    "a <Bookmarks> document with UseNamedAnchors: FUN_10024830 calls FUN_100247b0 (session "
    "+0x1d8 = NamedAnchorType 1..3), whose slots +0x28 and +0x38 are not ported"};
constexpr Refusal kCommandLineExternal{
    "FUN_0042bd40",
    "an external document of the command line: zAdozA.exe sends only the "
    "Specifications of the list (0x5020038), what it would send for this one is not "
    "established"};
constexpr Refusal kExportMismatch{
    "FUN_100b39f0", "Export all without writer +0x310 & 8 (FUN_100b38d0 not run): not established"};
constexpr Refusal kTitleMacro{
    "FUN_10024ea0",
    "a \\X macro in Destination/Title (\\Xtitle: title of page 0, undefined without <title>, "
    "B12g)"};
constexpr Refusal kNoSource{"FUN_10011530", "a document without source"};
constexpr Refusal kWideExclude{
    "FUN_00429bf0",
    "an Exclude pattern with a byte over 0x7f: the bytes zAdozA.exe sends by 0x502002f are "
    "not established"};
constexpr Refusal kHtmlWithCharset{
    "FUN_10068f20",
    "an HTML page with a Source/CharSet: the parse with param_5 set (session +0x1b0) is "
    "not ported"};
constexpr std::string_view kKindNotPorted =
    "a page whose content type a converter not ported accepts (conv::kind)";
constexpr Refusal kLongImageUrl{
    "FUN_10019280", "an image url of 0x800 bytes or more: the copy of the store slot +0x10 is not read"};
// A picture that is there, whose file's path passes the longest the engine addresses: the desktop
// converter writes the document without it. The engine refuses rather than leave it out without a
// word; the picture is named, and the refusal's fix leaves it out alone.
constexpr Refusal kPicturePathPastBound{
    "FUN_10019280",
    "a picture whose path is longer than the converter addresses (MAX_PATH): zAdozA writes the document "
    "without it"};
constexpr Refusal kNotClosingRecord{"FUN_100af120",
                                    "the last record is not the closing 00 08 record of +0x336"};
// The converter knows a page by its key, which folds letter case: two files whose names differ only
// in it are one page there, and the document would hold one's text under both names.
constexpr Refusal kCaseTwins{
    "FUN_100151a0", "two files whose names differ only in letter case: their page key makes them one page"};

constexpr std::string_view kUnresolvedHeading = "Unresolved links:\n";
constexpr std::string_view kUtf8NoteFix =
    "save the first page in UTF-8 and declare it (<meta http-equiv=\"Content-Type\" content=\"text/html; "
    "charset=utf-8\">): zAdozA then writes the document in UTF-8 too";
// A first page the program generates (dir's index, a page init wrote) is none the user should edit.
constexpr std::string_view kUtf8NoteGeneratedFix =
    "none: the first page is one this program generates, and the document keeps every character";
constexpr std::string_view kDataSource = "zAdozA://DS";
constexpr size_t kImageUrlBound = 0x800;
// The filter byte of an image whose address the link patterns exclude.
constexpr uint8_t kImageNotLoaded = 1;
// The converter's caps on the text option words.
constexpr uint32_t kMostTabStop = 80, kMostMonospaceSize = 255;
// Export bits of the list: Targets/Export all, and the writer flag that the export needs.
// Record 0 fields that the conversion patches after assembly.
constexpr size_t kCharsetFlagsAt = 0x24, kImagesByteAt = 0x35, kCharsetWordAt = 0x3A;
constexpr size_t kPatchedHead = 0x3C;

bool has_wide_line_break(std::string_view text) {
    // U+0085 is C2 85 and U+2028 is E2 80 A8 in UTF-8.
    return text.find("\xC2\x85") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos;
}

bool has_byte_over_7f(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) { return static_cast<uint8_t>(ch) > 0x7F; });
}

void put_be16(Bytes& record, size_t at, uint16_t value) {
    record[at] = static_cast<uint8_t>(value >> 8);
    record[at + 1] = static_cast<uint8_t>(value);
}

sdoc::PackedDate packed(const folvane_format::clock::DocumentDate& d) {
    return uint64_t{d.year} | uint64_t{d.month} << 16 | uint64_t{d.day} << 24 | uint64_t{d.hour} << 32 |
           uint64_t{d.minute} << 40 | uint64_t{d.second} << 48;
}

// Whether two source paths name the same file: compared part by part, "\" and "/" alike,
// letters without case.
bool same_path(std::string_view a, std::string_view b) {
    const base::paths::Parts x = base::paths::split(a), y = base::paths::split(b);
    if (x.rooted != y.rooted || !base::ascii::iequal(x.prefix, y.prefix) || x.names.size() != y.names.size())
        return false;
    for (size_t i = 0; i < x.names.size(); ++i)
        if (base::paths::lower_case(x.names[i]) != base::paths::lower_case(y.names[i])) return false;
    return true;
}

std::string text_of(std::string_view bytes) {
    return base::utf8::decode_lossy(bytes);
}

// Why the document text is in UTF-8 where the desktop converter keeps the code page of the first
// page for the whole document: a character that code page cannot hold as itself (which it writes
// as a best-fit byte or '?'), or a later page in another charset.
struct InUtf8 {
    uint32_t first_code_page = 0;
    std::optional<std::string> page;  // the file of the page that needed UTF-8
    std::optional<char32_t> character;
    uint32_t page_charset = 0;  // without a character: the charset of that page
};

// After a page, or the steps after the page loop: whether a character that the single-byte code page
// could not hold as itself was written as another, which has the document converted again in UTF-8.
CodePageOutcome outcome_of_text(const css_engine::builder::Builder& b) {
    return b.not_kept.count != 0 && css_engine::builder::single_byte(b.code_page)
               ? CodePageOutcome::ConvertAgain
               : CodePageOutcome::GoesOn;
}

// Notes, the first time, why the text is in UTF-8: a character that the single-byte code page could
// not hold as itself put it there (`left_code_page`), or was written as another (`outcome_of_text`).
// `page` is where the text was written.
void note_why_in_utf8(const css_engine::builder::Builder& b, const std::optional<std::string>& page,
                      std::optional<InUtf8>& in_utf8) {
    if (in_utf8) return;
    if (b.left_code_page)
        in_utf8 = InUtf8{b.left_code_page->code_page, page, b.left_code_page->character, 0};
    else if (outcome_of_text(b) == CodePageOutcome::ConvertAgain)
        in_utf8 = InUtf8{b.code_page, page, b.not_kept.first, 0};
}

// The page loop: every name of the page table in index order, filtered, read, typed, shown and
// converted. Answers the merged document charset.
//
// A document's text is in one code page. It is the first page's, until a page needs another one,
// or a character that a single-byte code page cannot hold as itself comes: from then on the
// document is in UTF-8, which holds the characters of every page. When text past ASCII was
// already written in the first page's code page, the loop stops with `outcome` ConvertAgain, and
// the document is converted again in UTF-8 from its first page.
struct Loop {
    const RunOptions& input;
    css_engine::Converter& c;
    ConversionState& state;
    image::PageSink& sink;
    std::vector<diag::Message>& warnings;
    std::optional<InUtf8>& in_utf8;
    std::vector<std::pair<uint32_t, std::string_view>> provided;
    LoopLimits limits;
    uint32_t document_charset = 0;
    CodePageOutcome outcome = CodePageOutcome::GoesOn;
    size_t twins_seen = 0;         // of the converter's case twins, those already found to be no page
    bool first_generated = false;  // the first page is one the program wrote (init's)
    // A source whose path is too long for the url that would name it in the page table, and the
    // index it would have had there: the loop comes to it in that turn.
    struct UnnamedSource {
        std::string path;
        uint32_t index = 0;
    };
    std::optional<UnnamedSource> unnamed_source = std::nullopt;

    // A page is shown, read and named by its file, the url as written (its name folds letter case).
    void show(image::PageKind kind, const NextPage& page, std::span<const uint8_t> bytes = {},
              std::shared_ptr<const void> owner = {}) {
        sink.page(
            image::Page{kind, bytes, page.spelling, page.index, page.depth, page.referrer, std::move(owner)});
    }

    std::expected<void, Refusal> run() {
        uint32_t from = 0;
        for (;;) {
            // A refusal between two pages is none of the page before, which it must not name.
            state.current_page.reset();
            state.referrer_page.reset();
            FOLVANE_TRY(refuse_case_twins());
            FOLVANE_TRY_ASSIGN(const std::optional<NextPage> next, next_page(c, from));
            if (unnamed_source && (!next || next->index >= unnamed_source->index)) {
                // Such a path passes the one the engine addresses by far.
                state.current_page = unnamed_source->path;
                return std::unexpected(kPagePathPastBound);
            }
            if (!next) return {};
            const NextPage& page = *next;
            from = page.index + 1;
            state.current_page = page_file_path(page.spelling);
            if (page.referrer < c.builder.names.size())
                state.referrer_page = page_file_path(css_engine::builder::spelling(c.builder, page.referrer));
            if (auto done = one_page(page); !done) return done;
            if (outcome == CodePageOutcome::GoesOn) {
                note_why_in_utf8(c.builder, state.current_page, in_utf8);
                outcome = outcome_of_text(c.builder);
            }
            if (outcome == CodePageOutcome::ConvertAgain) return {};
        }
    }

    // A file whose name differs from a page's only in letter case, which the loop would not skip as
    // a page at the depth it is named at: both would be pages. (A twin the loop skips is a link to
    // that page, as the key is.)
    std::expected<void, Refusal> refuse_case_twins() {
        const std::vector<css_engine::builder::CaseTwin>& twins = c.builder.case_twins;
        for (; twins_seen < twins.size(); ++twins_seen) {
            const css_engine::builder::CaseTwin& twin = twins[twins_seen];
            const NextPage as_page{c.builder.names[twin.name], twin.spelling, twin.name, twin.depth,
                                   c.builder.name_entries[twin.name].referrer};
            FOLVANE_TRY_ASSIGN(const bool skipped, page_skipped(c, limits, as_page));
            if (skipped) continue;
            state.case_twins = CaseTwins{page_file_path(css_engine::builder::spelling(c.builder, twin.name)),
                                         page_file_path(twin.spelling)};
            return std::unexpected(kCaseTwins);
        }
        return {};
    }

    // Before a page in `charset` writes text: the text goes on in UTF-8 when the page's code page
    // is not the text's, converted again when text past ASCII was already written.
    CodePageOutcome settle_code_page(uint32_t charset) {
        const uint32_t held = c.builder.code_page;
        const uint32_t wanted = css_engine::engine::text_code_page(charset);
        if (held == css_engine::builder::mib::none || held == wanted ||
            held == css_engine::builder::mib::utf8)
            return CodePageOutcome::GoesOn;
        if (!in_utf8) in_utf8 = InUtf8{held, state.current_page, std::nullopt, charset};
        if (css_engine::builder::text_past_ascii(c.builder)) {
            outcome = CodePageOutcome::ConvertAgain;
            return outcome;
        }
        c.builder.code_page = css_engine::builder::mib::utf8;
        return CodePageOutcome::GoesOn;
    }

    std::optional<std::string_view> provided_contents(uint32_t index) const {
        const auto given =
            std::find_if(provided.begin(), provided.end(), [&](const auto& p) { return p.first == index; });
        if (given == provided.end()) return std::nullopt;
        return given->second;
    }

    std::expected<void, Refusal> one_page(const NextPage& page) {
        FOLVANE_TRY_ASSIGN(const bool skipped, page_skipped(c, limits, page));
        if (skipped) {
            show(image::PageKind::Skipped, page);
            return {};
        }
        std::optional<std::vector<uint8_t>> read;
        // A page past the path the engine addresses is read under its whole path all the same, so
        // that the checks see it as what it is before the engine refuses it.
        std::optional<std::string> past_bound;
        if (const auto given = provided_contents(page.index)) {
            read.emplace(given->begin(), given->end());
        } else if ((past_bound = path_past_bound(page.spelling))) {
            base::TimingSpan read_phase(base::Phase::Read);
            if (auto bytes = base::paths::read_file(*past_bound)) read = std::move(*bytes);
        } else {
            base::TimingSpan read_phase(base::Phase::Read);
            FOLVANE_TRY_ASSIGN(read, fetch_page(page.spelling));
        }
        if (!read) {
            show(image::PageKind::Unopened, page);
            c.builder.page_number = page.index;
            return {};
        }
        const std::span<const uint8_t> bytes(*read);
        if (page.index == 0)
            first_generated = holds_generated_marker(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        auto kind = content_kind(page.url, bytes, page.index);
        if (!kind) return std::unexpected(Refusal(kind.error(), kKindNotPorted));
        if (*kind == ContentKind::Unknown && page.depth == 0 && input.content_sniffing &&
            looks_like_text(bytes))
            kind = ContentKind::Text;
        std::expected<uint32_t, Refusal> charset = 0u;
        switch (*kind) {
            case ContentKind::Unknown:
                if (page.depth == 0) {
                    warnings.push_back(
                        diag::Message::of("P0005", "Unsupported content type: the source is not converted")
                            .item("url", text_of(page.spelling)));
                }
                show(image::PageKind::Untyped, page);
                c.builder.page_number = page.index;
                return {};
            case ContentKind::Text: {
                uint32_t text_charset = input.list.source_charset;
                if (text_charset == 0 && input.content_sniffing && base::utf8::is_utf8_past_ascii(bytes))
                    text_charset = css_engine::builder::mib::utf8;
                state.text_page = true;
                show(image::PageKind::Text, page, bytes);
                if (past_bound) return std::unexpected(kPagePathPastBound);
                if (settle_code_page(text_charset) == CodePageOutcome::ConvertAgain) return {};
                charset = plain::convert_page(c, std::move(*read), page.url, page.index, text_charset);
                break;
            }
            case ContentKind::Html: {
                if (input.list.source_charset != 0) return std::unexpected(kHtmlWithCharset);
                // Shared with the page checks, which may judge it after the conversion let it go.
                auto held = std::make_shared<const std::vector<uint8_t>>(std::move(*read));
                read.reset();
                show(image::PageKind::Html, page, *held, held);
                if (past_bound) return std::unexpected(kPagePathPastBound);
                auto converted = convert_html(c, std::move(held), page.url, page.index,
                                              [this](uint32_t mib) { return settle_code_page(mib); });
                if (!converted) {
                    state.page_charset = c.page_charset;
                    if (c.refused_element) note_refused_tag(page, *c.refused_element);
                    return std::unexpected(converted.error());
                }
                if (converted->converts_again()) return {};
                charset = **converted;
                break;
            }
        }
        FOLVANE_TRY_ASSIGN(const uint32_t page_charset, std::move(charset));
        merge_charset(document_charset, page_charset);
        return {};
    }

    // The page's bytes were let go of with its tree: they are read again to find the tag.
    void note_refused_tag(const NextPage& page, const css_engine::RefusedElement& at) {
        RefusedTag tag{std::string(dom::element_name(at.element)), at.element, std::nullopt};
        if (!state.place_refused_tag) {
            state.refused_tag = std::move(tag);
            return;
        }
        std::optional<std::vector<uint8_t>> bytes;
        if (const auto given = provided_contents(page.index)) {
            bytes.emplace(given->begin(), given->end());
        } else if (auto fetched = fetch_page(page.spelling)) {
            bytes = std::move(*fetched);
        }
        // The page's tree went on the way here: the room of a large one goes back before the page
        // is decoded again, or the decoded units would come on top of it.
        if (bytes) base::memory::release_free_memory_after(bytes->size());
        if (bytes) tag.position = refused_tag_position(*bytes, at);
        state.refused_tag = std::move(tag);
    }
};

// The Exclude pattern, as the filter reads it, that leaves out the picture of `address` alone, or
// none. The filter looks for
// a pattern anywhere in an address, letters in any case unless the pattern says "WC:C:", and a
// pattern holds no byte past ASCII: each such byte of the address, and each control, is '?', any
// one byte. A form serves when it is found in no other picture's address nor page's name of the
// document; the shorter forms are tried first: from the current folder on, then from the root of
// the path on (the address of a rooted path is "file:////usr/..." on this system, in which
// "file:///usr/" is not found), then the whole address, each in any case, then in its own case.
// Where a '?' stands for bytes that another picture's name holds otherwise, no form serves.
std::optional<std::string> picture_pattern(const css_engine::Converter& c, std::string_view address) {
    constexpr std::string_view kRootedAddress = "file:////";
    std::vector<std::string_view> forms;
    if (const auto folder = base::paths::current_folder()) {
        if (const auto folder_url = link::source_url(*folder)) {
            const std::string prefix = *folder_url + "/";
            if (address.size() > prefix.size() && base::ascii::istarts_with(address, prefix))
                forms.push_back(address.substr(prefix.size()));
        }
    }
    forms.push_back(address.starts_with(kRootedAddress) ? address.substr(kRootedAddress.size() - 1)
                                                        : address);
    const auto& images = c.builder.images.table.entries;
    for (const bool case_sensitive : {false, true}) {
        for (const std::string_view form : forms) {
            const std::string wildcard = css_engine::builder::wildcard_of(form);
            const auto names_other = [&](std::string_view other) {
                return other != address &&
                       css_engine::builder::match_wildcard(wildcard, case_sensitive, other);
            };
            if (std::none_of(images.begin(), images.end(),
                             [&](const auto& e) { return names_other(e.address); }) &&
                std::none_of(c.builder.names.begin(), c.builder.names.end(), names_other))
                return (case_sensitive ? "WC:C:" : "WC::") + wildcard;
        }
    }
    return std::nullopt;
}

// Each image that a page shows, read and handed to the loader; one the loader declines is told
// to the sink and left out of the document.
// A picture the engine refuses is named with the page that first shows it and where its <img>
// stands there, so that the user can leave that one picture out.
void note_refused_picture(const css_engine::Converter& c, const image::imgload::ImageTableEntry& image,
                          ConversionState& state) {
    state.refused_picture = page_file_path(image.address);
    state.refused_picture_pattern = picture_pattern(c, image.address);
    if (image.page >= c.builder.names.size()) return;
    const std::string_view page = css_engine::builder::spelling(c.builder, image.page);
    state.current_page = page_file_path(page);
    RefusedTag tag{std::string(dom::element_name(dom::element::img)), dom::element::img, std::nullopt};
    if (state.place_refused_tag) {
        if (auto bytes = fetch_page(page); bytes && *bytes)
            tag.position = element_position(std::move(**bytes), image.node);
    }
    state.refused_tag = std::move(tag);
}

std::expected<void, Refusal> load_images(css_engine::Converter& c, uint32_t link_flags,
                                         uint32_t max_offsite_depth, ConversionState& state,
                                         image::PageSink& sink) {
    const bool every_site =
        (link_flags & css_engine::link_bit::kFollowOffsite) != 0 && max_offsite_depth != 0;
    // The loader may add to the table's entries; each is looked at by its index.
    for (size_t i = 0; i < c.builder.images.table.entries.size(); ++i) {
        const image::imgload::ImageTableEntry& image = c.builder.images.table.entries[i];
        if (image.uses == 0 || (image.filter & kImageNotLoaded) != 0) continue;
        const std::string url = image.address;
        if (url.size() >= kImageUrlBound) return std::unexpected(kLongImageUrl);
        const bool data_source = url.size() >= kDataSource.size() + 1 && url.starts_with(kDataSource);
        if (!every_site && !data_source) {
            FOLVANE_TRY_ASSIGN(const bool differs, url_differs(c, image.page, url));
            if (differs) continue;
        }
        // A picture that is not there is missing, as one of any path is; only one that is there is
        // refused for its path.
        if (const std::optional<std::string> past_bound = path_past_bound(url);
            past_bound && base::paths::read_file_head(*past_bound, 0)) {
            note_refused_picture(c, image, state);
            return std::unexpected(kPicturePathPastBound);
        }
        c.builder.page_number = static_cast<uint32_t>(i);
        FOLVANE_TRY_ASSIGN(const std::optional<std::vector<uint8_t>> bytes, fetch_page(url));
        if (!bytes) continue;
        const auto loaded = css_engine::engine::load_image(c, static_cast<uint32_t>(i), *bytes);
        if (!loaded) {
            // The record store's refusal is the document's, met before its records are written: no
            // picture is at fault alone, as none is when they are written.
            if (loaded.error() !=
                folvane_format::store::refusal_of(folvane_format::StoreFailure::TooManyRecords))
                note_refused_picture(c, c.builder.images.table.entries[i], state);
            return std::unexpected(loaded.error());
        }
        if (*loaded) sink.image_unloaded(url, **loaded);
    }
    return {};
}

}  // namespace

std::expected<void, Refusal> check_options(const RunOptions& input) {
    const ixl::ListOptions& list = input.list;
    if (!list.reported.empty()) return std::unexpected(kUnestablishedOption);
    for (const std::optional<std::string>& text : list.messages) {
        if (!text) continue;
        if (has_wide_line_break(*text)) return std::unexpected(kMessageLineBreak);
        if (list.list_not_utf8 && has_byte_over_7f(*text)) return std::unexpected(kMessageCharset);
    }
    if (list.bookmark_use_file && list.source_charset != 0) return std::unexpected(kBookmarkCharset);
    if (list.bookmark_use_file && !input.bookmark_path) return std::unexpected(kBookmarkNoPath);
    if (list.bookmark_named_anchors) return std::unexpected(kNamedAnchors);
    if (input.command_line_external) return std::unexpected(kCommandLineExternal);
    const bool export_all = (list.target_flags & ixl::target_bit::kExportAll) != 0;
    if ((export_all && (list.target_flags & ixl::target_bit::kLookupByName) == 0) ||
        export_all != input.export_names)
        return std::unexpected(kExportMismatch);
    if (input.title.find("\\X") != std::string::npos) return std::unexpected(kTitleMacro);
    return {};
}

std::expected<css_engine::ConverterOptions, Refusal> converter_options(const RunOptions& input) {
    const ixl::ListOptions& list = input.list;
    css_engine::ConverterOptions o;
    o.table_options = list.table_flags;
    o.colour_options = list.colour_flags;
    o.margin_options = list.margins;
    o.padding_options = list.padding;
    // The text option byte carries the text flags in its high half and the pre options in its low.
    o.text_flags = static_cast<uint8_t>(list.text_flags & ixl::text_bit::kTextFlags);
    o.pre_options = static_cast<uint8_t>(list.text_flags & ixl::text_bit::kPreOptions);
    o.tab_width = static_cast<uint8_t>(std::min(list.tab_stop_width, kMostTabStop));
    o.monospace_size = static_cast<uint8_t>(std::min(list.monospace_font_size, kMostMonospaceSize));
    o.link_flags = list.link_flags & ixl::link_bit::kAll;
    for (const std::string& pattern : input.exclude_patterns) {
        if (has_byte_over_7f(pattern)) return std::unexpected(kWideExclude);
        o.exclude.push_back(pattern);
    }
    o.image_options = list.image_flags & ~list.image_flags_off;
    o.max_width = list.image_max_width;
    o.max_height = list.image_max_height;
    return o;
}

namespace {

// The charset that record 0 names for the text, in the words of the "Wrote" line.
std::string charset_label(const CharsetWords& words) {
    namespace read = folvane_format::read;
    const read::TextCharset charset = read::charset_of(words.flags, words.word);
    switch (charset.kind) {
        case read::TextCharset::Kind::Utf8:
            return "UTF-8";
        case read::TextCharset::Kind::Windows1252:
            return "Windows-1252";
        default:
            return std::string(charset.name());
    }
}

// One ExternalDocuments specification of the list in the converter's table, in list order: the
// links that start with its Prefix lead into the document its Path names.
void add_external(css_engine::Converter& c, const ixl::ExternalSpec& given) {
    if (!c.builder.externals) c.builder.externals.emplace();
    css_engine::targets::TargetSpec spec;
    spec.path = given.document.path;
    spec.prefix = given.document.prefix;
    spec.map_file = given.map_file;
    spec.lookup = given.lookup;
    spec.options = given.keep_prefix ? link::kKeepPrefix : 0;
    c.builder.externals->specs.push_back(std::move(spec));
}

}  // namespace

namespace {

// What a conversion showed its sink: pages, and pictures the loader declined.
struct Shown {
    uint64_t pages = 0;
    uint64_t pictures = 0;
};

// Shows the sink only the pages and pictures after those a conversion before showed (`skipped`):
// a document converted again shows each once, in the same order.
class AfterShown final : public image::PageSink {
  public:
    AfterShown(PageSink& inner, Shown skipped) : m_inner(inner), m_skipped(skipped) {}
    void page(const image::Page& page) override {
        if (m_shown.pages++ >= m_skipped.pages) m_inner.page(page);
    }
    void image_unloaded(std::string_view url, image::ImageCode code) override {
        if (m_shown.pictures++ >= m_skipped.pictures) m_inner.image_unloaded(url, code);
    }
    Shown shown() const { return m_shown; }

  private:
    image::PageSink& m_inner;
    Shown m_skipped;
    Shown m_shown;
};

// The converter after the page loop, with what the loop gathered.
struct PagesRead {
    css_engine::Converter c;
    uint32_t document_charset = 0;
    std::vector<diag::Message> warnings;
    bool first_generated = false;  // the first page is one the program wrote (init's)
};

// A new converter, its sources named, and the page loop, its text in `code_page` (0: the first
// page's).
std::expected<OrConvertAgain<PagesRead>, Refusal> read_pages(const RunOptions& input, uint32_t code_page,
                                                             ConversionState& state, AfterShown& sink,
                                                             std::optional<InUtf8>& in_utf8) {
    FOLVANE_TRY_ASSIGN(auto options, converter_options(input));
    PagesRead out{css_engine::Converter::make(std::move(options)), 0, {}};
    css_engine::Converter& c = out.c;
    c.builder.options |= css_engine::builder::kCodePageFromFirstPage;
    c.builder.code_page = code_page;
    for (const ixl::ExternalSpec& spec : input.list.external_documents) add_external(c, spec);

    Loop loop{input, c, state, sink, out.warnings, in_utf8, {}, {}, 0};
    // Sources: each named once, in order; the distinct ones are the first names of the table.
    for (const std::string& path : input.sources) {
        // "list/../site/a.htm" and the links that reach it name one page.
        std::string normal = base::paths::normal_path(path);
        auto url = link::source_url(normal);
        if (!url && url.error() == link::kSourceUrlTooLong) {
            loop.unnamed_source = Loop::UnnamedSource{std::move(normal), loop.limits.source_count};
            break;
        }
        FOLVANE_TRY_ASSIGN(const std::string named_url, std::move(url));
        css_engine::builder::NameEntry entry;
        entry.referrer = css_engine::builder::kNone;
        const css_engine::builder::NameKey named = css_engine::builder::name_key(c.builder, named_url, entry);
        // An address as long as an address may be has a key one byte too long: the source is named
        // by no key, as one a byte longer is by no address.
        if (named.status == std::to_underlying(css_engine::builder::BuildError::TooLong)) {
            loop.unnamed_source = Loop::UnnamedSource{std::move(normal), loop.limits.source_count};
            break;
        }
        if (!named.added_or_found) continue;
        const auto given = std::find_if(input.provided_pages.begin(), input.provided_pages.end(),
                                        [&](const ProvidedPage& p) { return same_path(p.path, path); });
        if (given != input.provided_pages.end()) loop.provided.emplace_back(named.index, given->contents);
        if (named.index == loop.limits.source_count) loop.limits.source_count += 1;
    }
    loop.limits.max_depth = input.max_depth;
    loop.limits.max_offsite_depth = input.list.max_offsite_depth;
    loop.limits.link_flags = c.options.link_flags;
    c.builder.page_number = css_engine::builder::kNone;

    FOLVANE_TRY(loop.run());
    if (loop.outcome == CodePageOutcome::ConvertAgain) return OrConvertAgain<PagesRead>::convert_again();
    out.document_charset = loop.document_charset;
    out.first_generated = loop.first_generated;
    return OrConvertAgain<PagesRead>(std::move(out));
}

// The page loop (`read_pages`), the pictures, the bookmarks and the final flush, which write the
// last of the text.
std::expected<OrConvertAgain<PagesRead>, Refusal> convert_pages(const RunOptions& input, uint32_t code_page,
                                                                ConversionState& state, AfterShown& sink,
                                                                std::optional<InUtf8>& in_utf8) {
    FOLVANE_TRY_ASSIGN(OrConvertAgain<PagesRead> read, read_pages(input, code_page, state, sink, in_utf8));
    if (read.converts_again()) return read;
    css_engine::Converter& c = read->c;
    state.current_page.reset();
    state.referrer_page.reset();
    state.pages_done = true;
    FOLVANE_TRY(load_images(c, c.options.link_flags, input.list.max_offsite_depth, state, sink));
    const std::optional<std::string> bookmarks_file =
        input.list.bookmark_use_file ? input.bookmark_path : std::nullopt;
    if (bookmarks_file)
        FOLVANE_TRY(
            bookmarks::read_bookmarks(c, *bookmarks_file, static_cast<int32_t>(read->document_charset)));
    const bool unresolved_page = (c.options.link_flags & css_engine::link_bit::kUnresolvedDetail) != 0;
    FOLVANE_TRY(c.finish(unresolved_page ? std::optional(kUnresolvedHeading) : std::nullopt));
    // The bookmarks' names are the only text after the pages that may hold characters past those of
    // their bytes (the page of unresolved links writes names of links, bytes each one character).
    note_why_in_utf8(c.builder, bookmarks_file, in_utf8);
    if (outcome_of_text(c.builder) == CodePageOutcome::ConvertAgain) {
        state.pages_done = false;
        return OrConvertAgain<PagesRead>::convert_again();
    }
    return read;
}

// The note of a document whose text is in UTF-8 where the desktop converter keeps the code page of
// its first page.
diag::Message utf8_note(const InUtf8& why, bool first_generated) {
    const std::string first = charset_label(document_charset(why.first_code_page));
    std::string cause;
    if (why.character) {
        const uint8_t byte = css_engine::codec::encode_char(*why.character);
        const std::string written =
            byte == 0 ? std::string("?") : folvane_format::read::decode_windows_1252(std::span(&byte, 1));
        cause = fmt::format("{} has no {}: zAdozA writes \"{}\" in its place", first,
                            diag::shown_character(*why.character), written);
    } else {
        cause =
            fmt::format("the page is in {} and the first page in {}: zAdozA writes every page in the first's",
                        charset_label(document_charset(why.page_charset)), first);
    }
    diag::Message m = diag::Message::of("P0013", fmt::format("{}{}", kInUtf8Head, first));
    if (why.page) m.file(base::paths::display_spelling(*why.page));
    m.item("cause", std::move(cause)).item("output", "not identical to zAdozA's");
    return std::move(m.fix(std::string(first_generated ? kUtf8NoteGeneratedFix : kUtf8NoteFix)));
}

}  // namespace

std::expected<ConvertedDocument, Refusal> convert_observed(const RunOptions& input, sdoc::PackedDate date,
                                                           ConversionState& state, image::PageSink& sink) {
    state.current_page.reset();
    state.referrer_page.reset();
    state.refused_tag.reset();
    state.refused_picture.reset();
    state.refused_picture_pattern.reset();
    state.pages_done = false;
    FOLVANE_TRY(check_options(input));
    if (input.sources.empty()) return std::unexpected(kNoSource);

    std::optional<InUtf8> in_utf8;
    AfterShown first_pass(sink, {});
    FOLVANE_TRY_ASSIGN(OrConvertAgain<PagesRead> read,
                       convert_pages(input, css_engine::builder::mib::none, state, first_pass, in_utf8));
    if (read.converts_again()) {
        AfterShown again(sink, first_pass.shown());
        FOLVANE_TRY_ASSIGN(read, convert_pages(input, css_engine::builder::mib::utf8, state, again, in_utf8));
        if (read.converts_again())
            throw base::InternalDefect("a document in UTF-8 asked for another code page");
    }
    css_engine::Converter& c = read->c;
    ConvertedDocument out;
    out.warnings = std::move(read->warnings);
    const uint32_t merged_charset = read->document_charset;
    FOLVANE_TRY_ASSIGN(auto tables,
                       css_engine::cells::write_tables(css_engine::cells::take_tables(c.builder),
                                                       c.options.table_options, c.options.image_options));
    if (tables.tables_warning) out.warnings.push_back(*tables.tables_warning);
    const std::optional<uint8_t> images_byte =
        tables.images ? std::optional<uint8_t>(tables.images->record0_byte) : std::nullopt;
    sdoc::AssemblyModel model = css_engine::cells::model_of(std::move(tables));

    const bool export_all = (input.list.target_flags & ixl::target_bit::kExportAll) != 0;
    std::optional<std::vector<Bytes>> name_records;
    std::optional<std::vector<Bytes>> link_records;
    {
        base::TimingSpan names_phase(base::Phase::Names);
        if (export_all) {
            FOLVANE_TRY_ASSIGN(const auto names, write_names(c));
            FOLVANE_TRY_ASSIGN(name_records, export_names::write(names));
        }
        FOLVANE_TRY_ASSIGN(auto links, link_names::write(c.builder.externals));
        if (!links.empty()) link_records = std::move(links);
    }

    sdoc::AssemblyOptions assembly;
    assembly.writer_code_page = c.builder.code_page;
    assembly.build_name_chunks = export_all;
    assembly.charset = sdoc::DocCharset::Utf8;
    assembly.engine = sdoc::Engine::Css;
    // The list's <Messages> texts, checked with the other options before any page was read.
    assembly.messages_record = messages_record(lay_out_messages(input.list.messages));
    auto assembled = [&] {
        base::TimingSpan assemble_phase(base::Phase::Assemble);
        return sdoc::assemble(std::move(model), assembly, date, std::move(link_records),
                              std::move(name_records));
    }();
    if (!assembled) {
        if (const auto* refusal = std::get_if<Refusal>(&assembled.error())) return std::unexpected(*refusal);
        // Assembly words a field error only for the legacy engine's layout.
        throw base::InternalDefect("assembly gave the css engine a field error");
    }
    out.records = std::move(assembled->records);
    out.assembly_value = assembled->link_entries;
    out.pages = c.builder.pages.size();

    if (auto bookmark = css_engine::builder::bookmark_names(c.bookmarks)) {
        if (out.records.empty() || out.records.back() != sdoc::closing_record())
            return std::unexpected(kNotClosingRecord);
        out.records.back() = std::move(*bookmark);
    }

    Bytes& record0 = out.records.front();
    if (record0.size() < kPatchedHead) throw base::InternalDefect("record 0 shorter than its fixed head");
    const CharsetWords words = document_charset(merged_charset, c.builder.code_page);
    put_be16(record0, kCharsetFlagsAt, words.flags);
    put_be16(record0, kCharsetWordAt, words.word);
    out.charset = charset_label(words);
    // Nonzero only for text in code page 0: a single-byte code page that could not keep a character
    // had the document converted again in UTF-8.
    out.characters_not_kept = c.builder.not_kept.total();
    if (in_utf8) {
        const bool first_generated =
            read->first_generated ||
            std::any_of(input.provided_pages.begin(), input.provided_pages.end(),
                        [&](const ProvidedPage& p) { return p.path == input.sources.front(); });
        out.warnings.push_back(utf8_note(*in_utf8, first_generated));
    }
    // Byte 0x34 keeps the 0 that assembly wrote: the table writer hands on no value for it.
    record0[kImagesByteAt] = images_byte.value_or(0);
    // The list's specifications come first in the table; the web documents the links name follow.
    out.externals_applied.assign(input.list.external_documents.size(), false);
    if (c.builder.externals) {
        const std::vector<css_engine::targets::TargetSpec>& specs = c.builder.externals->specs;
        for (size_t i = 0; i < out.externals_applied.size() && i < specs.size(); ++i)
            out.externals_applied[i] = (specs[i].state & css_engine::targets::kSpecMatched) != 0;
    }
    return out;
}

std::expected<ConvertedBytes, Refusal> convert(const RunOptions& input, std::optional<uint64_t> run_date,
                                               ConversionState& state, image::PageSink& sink) {
    std::optional<base::TimingSpan> builder_phase(std::in_place, base::Phase::Builder);
    const sdoc::PackedDate date = packed(folvane_format::clock::document_date(run_date));
    state.current_page.reset();
    if (input.title == "dIzev") return std::unexpected(kDocumentName);
    FOLVANE_TRY_ASSIGN(auto document, convert_observed(input, date, state, sink));
    builder_phase.reset();

    base::TimingSpan serialize_phase(base::Phase::Serialize);
    ConvertedBytes out;
    out.pages = document.pages;
    out.links = document.assembly_value;
    out.charset = std::move(document.charset);
    out.characters_not_kept = document.characters_not_kept;
    out.records = document.records.size();
    out.warnings = std::move(document.warnings);
    out.externals_applied = std::move(document.externals_applied);
    folvane_format::PdbFile file;
    file.title = input.title.empty() ? std::string("Untitled") : input.title;
    out.title = file.title;
    file.records = std::move(document.records);
    file.type = folvane_format::pdb::SDOC_TYPE;
    file.creator = folvane_format::pdb::SDOC_CREATOR;
    file.fixed_dates = true;
    auto bytes = folvane_format::pdb::write(file);
    if (bytes)
        out.bytes = std::move(*bytes);
    else
        out.write_error = bytes.error();
    return out;
}

}  // namespace folvane::document::out
