/*
 * Supplies the decisions of a loop that converts linked pages one after another: which name is the
 * next page, whether the limits leave it out, how its bytes are fetched and what kind of content
 * they are. next_page yields a candidate from the builder's name table, page_skipped tests it
 * against depth, folder and site rules, and fetch_page and content_kind deal with its data. The
 * functions keep no state between calls; the table is read but not changed. A rule that leaves a
 * page out is an ordinary answer, while a Refusal reports a case that is not handled.
 */
#include "document/loop.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "css_engine/page.hpp"
#include "dom/charset/page.hpp"
#include "format/pdb.hpp"
#include "format/try.hpp"
#include "link/kind.hpp"
#include "link/source_url.hpp"
#include "link/url.hpp"

namespace folvane::document::out {
namespace {

using base::Refusal;
using css_engine::builder::kNone;

// Names, urls and page keys are copied into 2048-byte buffers by the converter being ported.
constexpr size_t kNameBound = 0x800;
constexpr int32_t kNameTooLong = static_cast<int32_t>(0xFFFFFFFFu);
constexpr std::string_view kDataSource = "zAdozA://DS";
// A chain of referrers is walked at most this far: a table that loops stops the walk.
constexpr uint32_t kMostChainSteps = 0x10000;

constexpr Refusal kLongName{"FUN_1001be00",
                            "a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read"};
constexpr Refusal kPageOverHttp{
    "FUN_100102b0", "a page over http: the result of the fetch is the one of the network, not ported (B12)"};
constexpr Refusal kDataSourcePage{"FUN_1000fe10",
                                  "a page of an zAdozA://DS url: the data source fetch is not ported"};
constexpr std::string_view kPalmDatabase = "FUN_100082e0";
constexpr std::string_view kPalmDocText = "FUN_10008370";
constexpr std::string_view kOwnDocument = "FUN_1000f240";
constexpr size_t kTextProbe = 8192;

std::string_view part(std::string_view url, link::Part p) {
    // The result is a view into url and must not outlive it; the same goes for the Site that
    // site_of returns.
    return url.substr(p.start, p.length);
}

struct Site {
    std::string_view scheme, host;
};
std::optional<Site> site_of(std::string_view url) {
    const auto parts = link::split_url(url);
    if (!parts) return std::nullopt;
    return Site{part(url, parts->scheme), part(url, parts->host)};
}

// The index is not checked here, so the caller has to keep it below the number of names. A name of
// 2047 bytes passes and one of 2048 is refused.
std::expected<std::string_view, Refusal> bounded_name(const css_engine::Converter& c, uint32_t index) {
    const std::string& name = c.builder.names[index];
    if (name.size() >= kNameBound) return std::unexpected(kLongName);
    return std::string_view(name);
}

bool starts_with_data_source(std::string_view url, size_t at_least) {
    return url.size() >= at_least && url.starts_with(kDataSource);
}

// The off-site level rule: the page counts as one level off the site of the root of its referrer
// chain, and each ancestor off that site adds one.
std::expected<bool, Refusal> too_far_off_site(const css_engine::Converter& c, const LoopLimits& limits,
                                              const NextPage& page) {
    const auto& entries = c.builder.name_entries;
    if (page.referrer == kNone || page.referrer >= entries.size()) return false;
    uint32_t root = page.referrer;
    for (uint32_t steps = 0;; ++steps) {
        if (steps >= kMostChainSteps) return false;
        const uint32_t up = entries[root].referrer;
        // Ends at an entry without a referrer, or where the chain comes back to its start: if 5
        // refers to 7 and 7 to 5, a page referred by 5 gets 7 as its root. A loop that does not
        // pass through the start is ended by the step limit, and the page then counts as not too
        // far.
        if (up == kNone || up == page.referrer) break;
        if (up >= entries.size()) return false;
        root = up;
    }
    FOLVANE_TRY_ASSIGN(const std::string_view root_name, bounded_name(c, root));
    // A name too long to split counts as off every site, so too far.
    const auto root_parts = link::split_url(root_name);
    if (!root_parts) return true;
    const auto page_parts = link::split_url(page.url);
    if (!page_parts) return true;
    const auto on_root_site = [&](std::string_view url, const link::UrlParts& p) {
        // Scheme and host are compared byte for byte here, while url_differs ignores ASCII case in
        // the host.
        return part(url, p.scheme) == part(root_name, root_parts->scheme) &&
               part(url, p.host) == part(root_name, root_parts->host);
    };
    if (on_root_site(page.url, *page_parts)) return false;
    // The page itself is level 1. If root a leads to b, b to c and c to this page, all on
    // different sites, c and b add two and the result is 3, too far under a limit of 2.
    uint32_t levels = 1;
    if (page.referrer != root) {
        uint32_t at = page.referrer;
        for (uint32_t steps = 0; at != root && at != kNone && at < entries.size() && steps < kMostChainSteps;
             ++steps) {
            FOLVANE_TRY_ASSIGN(const std::string_view name, bounded_name(c, at));
            const auto parts = link::split_url(name);
            if (!parts) return true;
            // The count stops at the nearest ancestor on the root's site, so off-site pages
            // further up do not add to it. In the chain a, b, a, c, page it is 2, for the page and
            // c.
            if (on_root_site(name, *parts)) break;
            levels += 1;
            at = entries[at].referrer;
        }
    }
    return levels > limits.max_offsite_depth;
}

}  // namespace

std::expected<std::optional<NextPage>, Refusal> next_page(const css_engine::Converter& c, uint32_t from) {
    const css_engine::builder::Builder& b = c.builder;
    for (size_t i = from; i < b.name_entries.size(); ++i) {
        const css_engine::builder::NameEntry& e = b.name_entries[i];
        // Names that are skipped here are passed over before the length check, so an overlong one
        // among them causes no refusal.
        if (e.target != kNone || (e.flags & css_engine::builder::kNameExcluded) != 0) continue;
        // A name that names another document is not a page of this one.
        if ((e.flags & css_engine::builder::kNameExternal) != 0) continue;
        std::string spelled(css_engine::builder::spelling(b, static_cast<uint32_t>(i)));
        // A name this long is the url of a path far past the one the engine addresses: the page is
        // refused for that path, with its file named, rather than for the name's copy.
        if (b.names[i].size() >= kNameBound && !path_past_bound(spelled))
            return std::unexpected(Refusal(kNameTooLong));
        return NextPage{b.names[i], std::move(spelled), static_cast<uint32_t>(i), e.depth, e.referrer};
    }
    return std::nullopt;
}

std::expected<bool, Refusal> url_differs(const css_engine::Converter& c, uint32_t referrer,
                                         std::string_view url) {
    // A page without a known referrer has nothing to differ from. If there is one and either url
    // cannot be split, the sites count as different.
    if (referrer == kNone || referrer >= c.builder.names.size()) return false;
    FOLVANE_TRY_ASSIGN(const std::string_view name, bounded_name(c, referrer));
    const auto from = site_of(name);
    const auto to = site_of(url);
    if (!from || !to) return true;
    return from->scheme != to->scheme || !base::ascii::iequal(from->host, to->host);
}

std::expected<bool, Refusal> page_skipped(const css_engine::Converter& c, const LoopLimits& limits,
                                          const NextPage& page) {
    if (page.depth > limits.max_depth) return true;
    if ((limits.link_flags & css_engine::link_bit::kSubDirOnly) != 0) {
        bool inside = false;
        // The first source_count names are taken as the sources. The minimum keeps the index
        // within the table, and with no sources at all the page is skipped.
        const uint32_t sources =
            std::min<uint32_t>(limits.source_count, static_cast<uint32_t>(c.builder.names.size()));
        for (uint32_t i = 0; i < sources && !inside; ++i) {
            FOLVANE_TRY_ASSIGN(const std::string_view name, bounded_name(c, i));
            inside = link::in_source_folder(page.url, name);
        }
        if (!inside) return true;
    }
    // Following off-site links takes both the flag and a limit above 0; otherwise a page on
    // another site than its referrer is skipped.
    const bool offsite_followed =
        (limits.link_flags & css_engine::link_bit::kFollowOffsite) != 0 && limits.max_offsite_depth != 0;
    // Asks for at least one character after the prefix, so the bare 11-character prefix gets no
    // exemption, whereas fetch_page treats it as a data source too.
    if (!offsite_followed && !starts_with_data_source(page.url, kDataSource.size() + 1)) {
        FOLVANE_TRY_ASSIGN(const bool differs, url_differs(c, page.referrer, page.url));
        if (differs) return true;
    }
    // The referrer chain is walked only if the off-site limit is the tighter one: with both at 3
    // the page is kept at this point.
    if (limits.max_offsite_depth >= limits.max_depth) return false;
    return too_far_off_site(c, limits, page);
}

bool page_path_past_bound(std::string_view path) {
    return path.size() > link::kMaxFilePath;
}

std::optional<std::string> path_past_bound(std::string_view url) {
    // The path is asked for without a cap, so that its full length can be measured and the whole
    // path returned to the caller.
    std::optional<std::string> path = link::local_file_path(url, SIZE_MAX);
    if (!path || !page_path_past_bound(*path)) return std::nullopt;
    return path;
}

std::expected<std::optional<std::vector<uint8_t>>, Refusal> fetch_page(std::string_view url) {
    switch (link::scheme_index(url).code) {
        case link::kSchemeFile:
            return css_engine::engine::read_linked_file(url);
        case link::kSchemeHttp:
        case link::kSchemeHttps:
            return std::unexpected(kPageOverHttp);
        default:
            break;
    }
    if (starts_with_data_source(url, kDataSource.size())) return std::unexpected(kDataSourcePage);
    // A url of any other scheme gives an empty optional rather than a refusal, so the caller has
    // to tell no content from an error.
    return std::nullopt;
}

std::expected<ContentKind, std::string_view> content_kind(std::string_view url,
                                                          std::span<const uint8_t> bytes, uint32_t index) {
    // A document this program writes is read as the Palm database it is, whatever its name.
    const link::kind::LinkKind k = link::kind::kind_of_file(url, bytes);
    switch (k.kind) {
        case link::kind::LinkKind::Kind::Html:
            return ContentKind::Html;
        case link::kind::LinkKind::Kind::PlainText:
            return ContentKind::Text;
        case link::kind::LinkKind::Kind::NotConverted:
            return ContentKind::Unknown;
        case link::kind::LinkKind::Kind::Refused:
            break;
    }
    // Of the refused kinds, the Palm database alone is looked at further; the others pass on the
    // name of the function that refused them.
    if (k.function != kPalmDatabase) return std::unexpected(k.function);
    // A Palm database named as a page: its type and creator decide.
    namespace pdb = folvane_format::pdb;
    // Has to come before the reads below, which take four bytes each at fixed places in the
    // header.
    if (bytes.size() < pdb::HEADER_SIZE) return std::unexpected(kPalmDatabase);
    const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + pdb::TYPE_AT, 4);
    const std::string_view creator(reinterpret_cast<const char*>(bytes.data()) + pdb::CREATOR_AT, 4);
    if (type == "TEXt") return std::unexpected(kPalmDocText);
    // These two pairs are refused for the page at index 0 alone; at a later index the same file is
    // Unknown.
    if (index == 0 && ((type == "SDoc" && creator == "ZazI") || (type == "ToGo" && creator == "ToGo")))
        return std::unexpected(kOwnDocument);
    return ContentKind::Unknown;
}

bool merge_charset(uint32_t& document_charset, uint32_t page_charset) {
    // The first page that states a charset decides for the document; later ones change nothing.
    // True tells the caller that document_charset was set by this call.
    if (document_charset != 0 || page_charset == 0) return false;
    document_charset = css_engine::engine::text_code_page(page_charset);
    return true;
}

bool looks_like_text(std::span<const uint8_t> bytes) {
    // A mark of another encoding than UTF-8 settles the matter at once, before the search for zero
    // bytes.
    if (const auto mark = dom::charset::byte_order_mark(bytes);
        mark && mark->encoding != dom::charset::EncodingId::Utf8)
        return false;
    const auto probe = bytes.first(std::min(bytes.size(), kTextProbe));
    // Empty input counts as text, and a zero byte after the first 8192 bytes goes unnoticed.
    return std::find(probe.begin(), probe.end(), uint8_t{0}) == probe.end();
}

std::string page_file_path(std::string_view url) {
    const auto parts = link::split_url(url);
    if (!parts) return std::string(url);
    std::string_view page = url;
    // The - 1 also drops the character that separates the query from the path: if the query starts
    // at 16, the first 15 characters are kept.
    if (parts->has_query) page = url.substr(0, parts->query.start - 1U);
    auto path = link::capped_copy(page, SIZE_MAX);
    // If no copy can be made, the whole url is returned, query included, so the caller gets a
    // string in every case.
    return path ? std::move(*path) : std::string(url);
}

}  // namespace folvane::document::out
