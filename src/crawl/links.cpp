#include "crawl/links.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "crawl/identity.hpp"
#include "dom/charset/page.hpp"
#include "format/read/cp1252.hpp"
#include "html/scan.hpp"
#include "link/kind.hpp"
#include "link/source_url.hpp"
#include "link/url.hpp"

namespace folvane::crawl {
namespace {

namespace paths = base::paths;

// Bytes of a file that the content check looks at.
constexpr size_t kContentCheckBytes = 8192;

using base::ascii::is_letter;

// A scheme of two bytes or more before the first colon; a colon at index 1 is a drive letter.
bool has_scheme(std::string_view text) {
    return link::scheme_index(text).length >= 2;
}

using link::unescaped;

using dom::charset::EncodingId;

// Whether a name of a page read in `charset` may stand on disk in that charset's bytes: one past
// ASCII, or escaped, in a page read in another charset than UTF-8.
bool may_be_spelled_in(EncodingId charset, std::string_view name) {
    return !dom::charset::is_unicode(charset) &&
           (base::utf8::ascii_run_end(name, 0) < name.size() || name.find('%') != std::string_view::npos);
}

// The path of a link's text made with `path_of` from its decoded bytes when they are UTF-8 or
// a file is there under them (a name that is not UTF-8 is still a name on disk), else from the
// bytes read as Windows-1252, as a page written on Windows means them. A name past ASCII of a page
// read in another charset than UTF-8 that names no file in UTF-8 names the file the disk holds
// under its bytes in that charset, when there is one (`link::path_in_charset`): a site saved
// with its names in its pages' charset.
template <class PathOf>
std::string path_of_escapes(std::string_view text, PathOf path_of, EncodingId charset) {
    const std::string bytes = unescaped(text);
    std::string path = path_of(bytes);
    if (base::utf8::is_valid(bytes)) {
        if (may_be_spelled_in(charset, bytes))
            if (std::optional<std::string> spelled = link::path_in_charset(path, charset))
                return std::move(*spelled);
        return path;
    }
    if (paths::found_file_id(path)) return path;
    return path_of(percent_decode(text));
}

// The path that a "file:" address names (`link::file_url_path`), percent-decoded; nothing
// when it is no such address, or names another host: the program uses no network.
std::optional<std::string> file_link_path(std::string_view url, EncodingId charset) {
    const std::optional<link::FileUrlPath> named = link::file_url_path(url);
    if (!named || named->share) return std::nullopt;
    return path_of_escapes(
        named->path, [](std::string path) { return path; }, charset);
}

// The folder of the linking page; "." when the page path has none.
std::string folder_of(std::string_view page_path) {
    const auto parent = paths::parent(page_path);
    if (!parent || parent->empty()) return ".";
    return *parent;
}

// Joins a link path to a folder as Windows joins paths: a drive or share replaces the folder, a
// leading separator keeps only the folder's drive or share, anything else is appended.
std::string join_to_folder(std::string_view folder, std::string_view text) {
    const paths::Parts parts = paths::split(text);
    if (!parts.prefix.empty()) return std::string(text);
    if (!text.empty() && paths::is_separator(text[0])) return paths::split(folder).prefix + std::string(text);
    return paths::join(folder, text);
}

struct Cut {
    std::string_view rest;
    std::optional<std::string_view> fragment;
};

// The fragment after the first "#" and the query after the first "?" cut off.
Cut cut_fragment_and_query(std::string_view text) {
    Cut cut{text, std::nullopt};
    if (const size_t hash = cut.rest.find('#'); hash != std::string_view::npos) {
        cut.fragment = cut.rest.substr(hash + 1);
        cut.rest = cut.rest.substr(0, hash);
    }
    if (const size_t query = cut.rest.find('?'); query != std::string_view::npos)
        cut.rest = cut.rest.substr(0, query);
    return cut;
}

struct Component {
    enum class Kind : uint8_t { Prefix, Root, Name };
    Kind kind;
    std::string text;
};

std::vector<Component> components(std::string_view path) {
    paths::Parts parts = paths::split(path);
    std::vector<Component> out;
    if (!parts.prefix.empty()) out.push_back({Component::Kind::Prefix, std::move(parts.prefix)});
    if (parts.rooted) out.push_back({Component::Kind::Root, {}});
    for (std::string& name : parts.names) {
        if (name == ".") continue;
        out.push_back({Component::Kind::Name, std::move(name)});
    }
    return out;
}

bool is_drive(const std::string& prefix) {
    return prefix.size() == 2 && is_letter(prefix[0]) && prefix[1] == ':';
}

// Components compared as path components: drive letters without regard to case, shares and names
// exactly, two roots alike. A drive written in the other case is the same drive on every
// comparison, so that C:\Site and c:\Site\a.htm give the key a.htm.
bool same_component(const Component& a, const Component& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Component::Kind::Prefix && is_drive(a.text) && is_drive(b.text))
        return base::ascii::iequal(a.text, b.text);
    return a.text == b.text;
}

// The attribute that holds the link of an element: href of a and area, src of frame and iframe;
// none for the others.
std::string_view link_attribute(std::string_view element) {
    if (element == "a" || element == "area") return "href";
    if (element == "frame" || element == "iframe") return "src";
    return {};
}

// Whether the text is empty or white space alone; most links start with a letter or a sign, which
// answers at once.
bool only_white_space(std::string_view text) {
    if (text.empty()) return true;
    const auto first = static_cast<uint8_t>(text[0]);
    if (first < 0x80 && !base::utf8::is_ascii_white_space(first)) return false;
    return base::utf8::trim_white_space(text).empty();
}

std::string last_name(const std::vector<Component>& comps) {
    if (comps.empty() || comps.back().kind != Component::Kind::Name) return {};
    return std::string(comps.back().text);
}

// The path that a relative link's path part names from its page.
std::string resolved_path(std::string_view page_path, std::string_view rest, EncodingId charset) {
    // Decoded before the separators are judged: an escaped slash also separates folders.
    const std::string folder = folder_of(page_path);
    return path_of_escapes(
        rest,
        [&](std::string decoded) {
            std::replace(decoded.begin(), decoded.end(), '/', '\\');
            return paths::absolute_path(join_to_folder(folder, decoded));
        },
        charset);
}

// The same path, kept for the page last asked about: a page links the same few files under many
// fragments (an index, a table of contents), and the pages of a walk or a conversion are read
// one after the other. Only what is text alone is kept: a path under the current folder, one whose
// escapes are not UTF-8, or a name past ASCII of a page in another charset (the disk decides them),
// is resolved each time.
std::string relative_path(std::string_view page_path, std::string_view rest, EncodingId charset) {
    if (page_path.empty() || !paths::is_separator(page_path[0]) || may_be_spelled_in(charset, rest))
        return resolved_path(page_path, rest, charset);
    struct PagePaths {
        std::string page;
        std::unordered_map<std::string, std::string> paths;  // by path part
    };
    thread_local PagePaths t_kept;
    if (t_kept.page != page_path) {
        t_kept.page = page_path;
        t_kept.paths.clear();
    }
    if (const auto found = t_kept.paths.find(std::string(rest)); found != t_kept.paths.end())
        return found->second;
    std::string path = resolved_path(page_path, rest, charset);
    if (base::utf8::is_valid(unescaped(rest))) t_kept.paths.emplace(rest, path);
    return path;
}

}  // namespace

std::expected<dom::charset::PageText, std::string> read_page_text(std::string_view path) {
    auto bytes = read_page_string(path);
    if (!bytes)
        return std::unexpected(
            fmt::format("cannot read {}: {}", base::utf8::decode_lossy(path), bytes.error().text()));
    return dom::charset::decode_page(std::move(*bytes));
}

std::vector<std::string> extract_links(std::string_view page_text) {
    std::vector<std::string> links;
    for (PageLink& link : extract_page_links(page_text)) links.push_back(std::move(link.value));
    return links;
}

std::vector<PageLink> extract_page_links(std::string_view page_text) {
    struct Links final : html::ScanHandler {
        std::vector<PageLink> links;
        void start_tag(const html::ScanStartTag& tag) override {
            const std::string_view attribute = link_attribute(tag.name);
            if (attribute.empty()) return;
            const std::string* value = nullptr;
            for (const auto& [name, v] : tag.attributes) {
                if (name == attribute) value = &v;
            }
            if (value == nullptr || only_white_space(*value)) return;
            links.push_back({*value, tag.offset});
        }
        void end_tag(std::string_view) override {}
        void text(std::string_view, size_t) override {}
        void style_text(std::string_view) override {}
    } links;
    html::scan_each(page_text, links, html::ScanWants{false, [](std::string_view name) {
                                                          return !link_attribute(name).empty();
                                                      }});
    return std::move(links.links);
}

TextLinks TextLinks::of(std::string_view page_text, std::vector<PageLink> links) {
    return {page_text.size(), std::hash<std::string_view>{}(page_text), std::move(links)};
}

bool TextLinks::found_in(std::string_view page_text) const {
    return page_text.size() == size && std::hash<std::string_view>{}(page_text) == hash;
}

std::string resolution_key(std::string_view page_path, EncodingId charset) {
    return base::paths::parent(page_path).value_or(std::string()) + '\0' + static_cast<char>(charset);
}

LinkTarget resolve_href(std::string_view page_path, std::string_view link, EncodingId charset) {
    const std::string_view text = base::utf8::trim_white_space(link);
    if (!text.empty() && text[0] == '#') return AnchorTarget{percent_decode(text.substr(1))};
    const Cut cut = cut_fragment_and_query(text);
    std::optional<std::string> fragment;
    if (cut.fragment) fragment = percent_decode(*cut.fragment);
    if (link::is_file_url(cut.rest)) {
        const auto path = file_link_path(cut.rest, charset);
        if (!path) return IgnoredTarget{};
        return FileTarget{paths::absolute_path(*path), std::move(fragment)};
    }
    if (has_scheme(cut.rest)) return IgnoredTarget{};
    if (cut.rest.empty()) {
        if (fragment) return AnchorTarget{std::move(*fragment)};
        return IgnoredTarget{};
    }
    if (cut.rest.starts_with("//")) return IgnoredTarget{};
    return FileTarget{relative_path(page_path, cut.rest, charset), std::move(fragment)};
}

std::optional<std::string> resolve_href_from(std::string_view base_folder, std::string_view page_path,
                                             std::string_view link) {
    const std::string_view text = base::utf8::trim_white_space(link);
    if (text.empty() || text[0] == '#') return std::nullopt;
    const Cut cut = cut_fragment_and_query(text);
    if (link::is_file_url(cut.rest)) {
        const auto path = file_link_path(cut.rest, EncodingId::Utf8);
        if (!path) return std::nullopt;
        return page_key(base_folder, paths::absolute_path(*path));
    }
    if (has_scheme(cut.rest) || cut.rest.empty() || cut.rest.starts_with("//")) return std::nullopt;
    // Not decoded: a key keeps the escapes the link was written with.
    std::string rest(cut.rest);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return page_key(base_folder, paths::absolute_path(join_to_folder(folder_of(page_path), rest)));
}

std::string relative_name(std::string_view base_folder, std::string_view target) {
    const std::vector<Component> base = components(base_folder);
    const std::vector<Component> goal = components(target);
    if (base.empty() || goal.empty() || !same_component(base[0], goal[0])) return last_name(goal);
    size_t common = 0;
    while (common < base.size() && common < goal.size() && same_component(base[common], goal[common]))
        ++common;
    std::string key;
    for (size_t k = common; k < base.size(); ++k) {
        if (base[k].kind == Component::Kind::Name) key += "../";
    }
    for (size_t k = common; k < goal.size(); ++k) {
        if (k > common) key += '/';
        key += goal[k].text;
    }
    if (key.empty()) return last_name(goal);
    return key;
}

std::string page_key(std::string_view base_folder, std::string_view target) {
    return base::utf8::decode_lossy(relative_name(base_folder, target));
}

std::string percent_decode(std::string_view text) {
    std::string bytes = unescaped(text);
    if (base::utf8::is_valid(bytes)) return bytes;
    return folvane_format::read::decode_windows_1252(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool is_html_page(std::string_view path) {
    const auto extension = paths::extension(link::kind::typed_name(path));
    if (!extension || !base::utf8::is_valid(*extension)) return false;
    for (const std::string_view known : {"htm", "html", "xhtml", "shtml"}) {
        if (base::ascii::iequal(*extension, known)) return true;
    }
    return false;
}

bool text_content(std::span<const uint8_t> b) {
    b = b.first(std::min(b.size(), kContentCheckBytes));
    if (b.empty()) return true;
    const auto mark = dom::charset::byte_order_mark(b);
    const bool utf16_mark = mark && mark->encoding != dom::charset::EncodingId::Utf8;
    return !utf16_mark && std::find(b.begin(), b.end(), uint8_t{0}) == b.end();
}

// A file's kind is read from its address as the css engine reads it: a path that engine does not take
// (not UTF-8) has its kind all the same, from the end of its name.
bool is_text_file(std::span<const std::string> file_paths, bool content_check) {
    using Kind = link::kind::LinkKind::Kind;
    for (const std::string& path : file_paths) {
        const auto url = link::file_address(path);
        if (!url) continue;
        const Kind kind = link::kind::mime_of(*url).kind;
        if (kind == Kind::PlainText) return true;
        if (kind != Kind::NotConverted || !content_check) continue;
        const auto head = paths::read_file_head(path, kContentCheckBytes);
        if (head && text_content(*head)) return true;
    }
    return false;
}

bool is_text_page(std::string_view path, std::span<const uint8_t> bytes) {
    using Kind = link::kind::LinkKind::Kind;
    const auto url = link::file_address(path);
    if (!url) return false;
    const Kind kind = link::kind::mime_of(*url).kind;
    return kind == Kind::PlainText || (kind == Kind::NotConverted && text_content(bytes));
}

}  // namespace folvane::crawl
