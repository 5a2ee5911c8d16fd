/*
 * Splits urls into offset ranges, resolves links against a base, and turns file urls into page
 * keys and disk paths. split_url is the root of most of it: its parts are offsets into the very
 * text that was split, so they are of use only beside that text. resolve gathers views of base and
 * link, checks their total length, joins them and splits the result anew. href_with cleans a raw
 * value, tries the external prefixes and only then resolves. The disk side goes from file_url_path
 * through capped_copy to a path, and the charset functions look for the same file under names in a
 * page's own encoding.
 */
#include "link/url.hpp"

#include <array>
#include <vector>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace folvane::link {

namespace {

const Refusal kNoPageKey("FUN_1001ebe0",
                         "an href without the page start of FUN_1000bd60 (conv+0xcc0 not written)");
const Refusal kResolutionFailed(
    "FUN_1001ebe0", "a failed URL resolution: the length reported is the capacity word of FUN_10036b00");
// A link to a file whose path is far past the one the engine addresses resolves past its buffer too:
// the reason says so, where the failure is the resolved address's length.
const Refusal kResolvedTooLong("FUN_1001ebe0",
                               "a link whose resolved address passes the 0x800 bytes of its buffer (a path, "
                               "query or fragment that long): the length reported is the capacity word of "
                               "FUN_10036b00");
const Refusal kExternalUnsplit("FUN_1001d630",
                               "a failed parse of the matched value (1001d760): its length is not written");
const Refusal kExternalTooLong("FUN_1001d630",
                               "the rewrite of a matched value past the 0x800 bytes of its buffer");

// Sorted by the names the table had when its codes were given; `dizev` kept its code when it was
// renamed, so the lookup compares every entry rather than bisecting.
constexpr std::array<SchemeName, 15> kSchemes{{
    {"file", 5},
    {"ftp", 6},
    {"gopher", 7},
    {"http", 8},
    {"https", 9},
    {"dizev", 10},
    {"javascript", 11},
    {"mailto", 12},
    {"news", 13},
    {"nntp", 14},
    {"prospero", 15},
    {"sms", 16},
    {"tel", 17},
    {"telnet", 18},
    {"wais", 19},
}};

// The first character need not be a letter, and a drive counts too: "C:/x" is read as scheme "C".
bool scheme_character(char c) {
    return base::ascii::is_letter_or_digit(c) || c == '+' || c == '-' || c == '.';
}

// Narrowing loses nothing only because split_url turns away urls of kMaxSplit bytes or more first.
// A bound above 65536 would let offsets wrap.
uint16_t at16(size_t v) {
    return static_cast<uint16_t>(v);
}

std::string_view part(std::string_view url, Part p) {
    return url.substr(p.start, p.length);
}

// A key holds these bytes only percent-escaped.
bool escaped_in_key(uint8_t c) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) return true;
    // '%' is left out of the set, so an escape that a url already holds is not escaped a second
    // time.
    constexpr std::string_view set = "\"#$&+,:;<=>?@[]^`{|}";
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The pieces of a url being assembled, measured before anything is allocated.
class Pieces {
  public:
    // Only the view is stored. The text behind it must live until join(), which holds for string
    // literals and for the urls that the callers pass in.
    void add(std::string_view s) {
        m_pieces.push_back(s);
        m_length += s.size();
    }
    size_t length() const { return m_length; }
    std::string join() const {
        std::string out;
        out.reserve(m_length);
        for (const std::string_view s : m_pieces) out.append(s);
        return out;
    }

  private:
    std::vector<std::string_view> m_pieces;
    size_t m_length = 0;
};

// Writes the components from first to last with their delimiters, relying on Component running in
// the order scheme, user, password, host, port, path, query, fragment. Starting at the scheme,
// user or host can bring in the whole authority, port included, so a range that ends at the port
// stops just before the path.
void add_components(Pieces& out, std::string_view url, const UrlParts& p, Component first, Component last) {
    unsigned c = first;
    if (c == kScheme) {
        if (p.scheme.length > 0) {
            out.add(part(url, p.scheme));
            out.add(":");
        }
        // A range that ends at the scheme writes only "http:" and no "//". resolve needs that when
        // the link brings its own authority.
        if (last < kPassword) return;
        c = kUser;
    }
    if (c == kUser || c == kHost) {
        out.add("//");
        if (c == kUser && p.user.length > 0) {
            out.add(part(url, p.user));
            out.add(":");
            out.add(part(url, p.password));
            out.add("@");
        }
        out.add(part(url, p.host));
        if (p.port.length > 0) {
            out.add(":");
            out.add(part(url, p.port));
        }
        c = kPath;
    } else if (c == kPassword || c == kPort) {
        out.add(part(url, c == kPassword ? p.password : p.port));
        c = kPath;
    }
    if (c <= kPath && kPath <= last) out.add(part(url, p.path));
    // An empty query is dropped together with its '?', and an empty fragment below with its '#',
    // whatever the has_ flags say.
    if (c <= kQuery && kQuery <= last && p.query.length > 0) {
        out.add("?");
        out.add(part(url, p.query));
    }
    if (last == kFragment && p.fragment.length > 0) {
        out.add("#");
        out.add(part(url, p.fragment));
    }
}

// One segment of a directory (its bytes up to and including its '/'), judged from the last one
// backwards: "./" goes, "../" counts a level up, any other segment goes while a level up is
// pending and is kept otherwise.
bool dot_segment(std::string_view segment, size_t& ups) {
    if (segment == "./") return false;
    if (segment == "../") {
        ++ups;
        return false;
    }
    if (ups > 0) {
        --ups;
        return false;
    }
    return true;
}

// The kept segments of `directory` (which ends in '/' or is empty), in their order.
std::vector<std::string_view> remove_dot_segments(std::string_view directory, size_t& ups) {
    // Walks from the last segment to the first, so that a "../" is met before the folder it
    // cancels. For "a/b/../c/": "c/" is kept, "../" makes ups 1, "b/" is dropped and brings ups
    // back to 0, "a/" is kept. Levels still pending at the end stay in ups for the caller.
    std::vector<std::string_view> kept;
    size_t end = directory.size();
    while (end > 0) {
        // The search starts at end - 2 to step over the '/' that closes the current segment. The
        // guard keeps the unsigned subtraction from wrapping when one byte is left.
        const size_t slash = end >= 2 ? directory.rfind('/', end - 2) : std::string_view::npos;
        const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view segment = directory.substr(start, end - start);
        if (dot_segment(segment, ups)) kept.push_back(segment);
        end = start;
    }
    return {kept.rbegin(), kept.rend()};
}

void add_joined_path(Pieces& out, std::string_view base_path, std::string_view link_path) {
    // With no base path the link is put after a "/" as it stands, its dot segments included.
    if (base_path.empty()) {
        out.add("/");
        out.add(link_path);
        return;
    }
    const size_t last_slash = base_path.rfind('/');
    std::string_view base_dir =
        last_slash == std::string_view::npos ? std::string_view{} : base_path.substr(0, last_slash + 1);
    const bool rooted = !base_dir.empty() && base_dir.front() == '/';
    // The leading '/' is taken off before the segments are judged, or a "../" could cancel it as
    // if it were a folder. It is written back in front.
    if (rooted) base_dir.remove_prefix(1);

    std::string_view q = link_path;
    size_t ups = 0;
    // A final "." or ".." has no '/' after it, so the segment walk would take it for a file name.
    // "a/." becomes "a/", and "a/.." becomes "a/" with one level up pending, which then removes
    // "a/".
    if (q == "." || q.ends_with("/.")) q.remove_suffix(1);
    if (q == ".." || q.ends_with("/..")) {
        q.remove_suffix(2);
        ups = 1;
    }
    const size_t q_slash = q.rfind('/');
    const std::string_view file = q_slash == std::string_view::npos ? q : q.substr(q_slash + 1);
    const std::string_view q_dir =
        q_slash == std::string_view::npos ? std::string_view{} : q.substr(0, q_slash + 1);

    // The link goes before the base because levels it cannot use up itself must act on the base.
    // With base "/a/b/c.html" and link "../d.html", the link leaves ups at 1, "b/" falls out of
    // the base, and the result is "/a/d.html".
    const std::vector<std::string_view> link_kept = remove_dot_segments(q_dir, ups);
    const std::vector<std::string_view> base_kept = remove_dot_segments(base_dir, ups);
    if (rooted) out.add("/");
    // Levels that climb past the top are kept as text: "/a.html" joined with "../x" gives "/../x".
    for (size_t i = 0; i < ups; ++i) out.add("../");
    for (const std::string_view s : base_kept) out.add(s);
    for (const std::string_view s : link_kept) out.add(s);
    out.add(file);
}

// A name as a url's segment: its bytes past ASCII, its blanks and controls and the bytes that would
// end or escape a segment written as '%' and two upper-case hexadecimal digits.
std::string escaped_name(std::string_view name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<uint8_t>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '#' || c == '?' || c == '/' || c == '\\') {
            base::ascii::append_percent_escape(out, c);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace

const std::span<const SchemeName> SCHEMES{kSchemes};

std::string unescaped(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Decoding is a single pass: "%2541" becomes "%41" and not "A". A '%' that starts no
        // escape is copied as it is.
        if (const auto byte = base::ascii::percent_escape(text, i)) {
            bytes.push_back(*byte);
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

std::string escaped_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t at = 0; at < path.size();) {
        // Works by character, not by byte, so a valid letter past ASCII can stay readable. '%'
        // itself is escaped, so unescaped() gives back the same path.
        const base::utf8::Decoded d = base::utf8::decode(path, at);
        const char32_t c = d.code_point;
        // A byte that does not decode is taken alone, so it is escaped by itself and decoding
        // starts again at the next byte.
        const size_t length = d.valid ? d.length : 1;
        if (!d.valid || c == '%' || c == '#' || c == '?' || base::utf8::is_white_space(c) ||
            base::utf8::shown_escaped(c)) {
            for (const char byte : path.substr(at, length))
                base::ascii::append_percent_escape(out, static_cast<uint8_t>(byte));
        } else {
            out.append(path.substr(at, length));
        }
        at += length;
    }
    return out;
}

SchemeIndex scheme_index(std::string_view url) {
    size_t n = 0;
    while (n < url.size() && scheme_character(url[n])) ++n;
    // Text that runs out without a ':' has no scheme, and neither has text that starts with one.
    if (n == 0 || n >= url.size() || url[n] != ':') return {};
    const std::string_view name = url.substr(0, n);
    for (const SchemeName& s : kSchemes) {
        if (base::ascii::iequal(s.name, name)) return {s.code, n};
    }
    // A scheme that is not in the table still reports its length, with code 0: "C:/x" gives {0,
    // 1}.
    return {0, n};
}

Part UrlParts::component(Component c) const {
    // The enumerator is used as the index, so this list must stay in the order of Component.
    const std::array<Part, 8> all{scheme, user, password, host, port, path, query, fragment};
    return all[c];
}

bool UrlParts::all_empty() const {
    // Only lengths count here, not the has_ flags, so a lone "?" or "#" is empty too and resolve
    // treats it like an empty link.
    return scheme.length == 0 && user.length == 0 && password.length == 0 && host.length == 0 &&
           port.length == 0 && path.length == 0 && query.length == 0 && fragment.length == 0;
}

// Cleans an attribute value inside its own buffer and returns the new length. write is the end of
// the output and kept the end of its last byte that is not a space; neither overtakes read, so no
// unread byte is overwritten. "ab \n c" becomes "abc": the space moves write to 3 but leaves kept
// at 2, and after the break 'c' is stored at 2.
size_t clean_in_place(std::span<char> b) {
    const size_t n = b.size();
    size_t read = 0;
    size_t write = 0;
    size_t kept = 0;
    bool line_start = true;
    bool seen_query = false;
    while (read < n) {
        if (line_start) {
            const size_t skip_from = read;
            while (read < n && (b[read] == '\t' || b[read] == '\n' || b[read] == '\r' || b[read] == ' '))
                ++read;
            // Right after a single line break the value ends inside its line: blanks before the
            // break stay. Once white space has been skipped they are dropped.
            if (read == n) return read > skip_from ? kept : write;
            b[kept] = b[read++];
            write = kept + 1;
            kept = write;
            line_start = false;
            continue;
        }
        const char c = b[read++];
        switch (c) {
            case '\n':
            case '\r':
                line_start = true;
                break;
            case '\t':
                break;
            case '?':
                b[write++] = c;
                seen_query = true;
                break;
            default:
                // Backslashes turn into slashes only up to the first '?' seen here; the query
                // keeps its own: "a\b?c\d" becomes "a/b?c\d".
                b[write++] = (c == '\\' && !seen_query) ? '/' : c;
                if (c != ' ') kept = write;
                break;
        }
    }
    return write;
}

std::string clean(std::string_view value) {
    std::string out(value);
    out.resize(clean_in_place(out));
    return out;
}

std::expected<UrlParts, UrlError> split_url(std::string_view url) {
    const size_t n = url.size();
    if (n >= kMaxSplit) return std::unexpected(UrlError::UrlTooLong);
    UrlParts p;
    if (n == 0) return p;
    size_t end = n;
    // The last '#' starts the fragment, so "a#b#c" has the fragment "c", and an earlier '#' stays
    // in the part before it.
    if (const size_t hash = url.rfind('#'); hash != std::string_view::npos) {
        p.has_fragment = true;
        p.fragment = {at16(hash + 1), at16(n - hash - 1)};
        end = hash;
        if (hash == 0) return p;
    }
    size_t rest = 0;
    if (url[0] != ':') {
        size_t k = 0;
        while (k < end && scheme_character(url[k])) ++k;
        if (k < end && url[k] == ':') {
            p.scheme = {0, at16(k)};
            rest = k + 1;
            if (rest == end) {
                // An empty path still gets a start at the end of the text before the fragment, so
                // code that cuts the url at path.start keeps working.
                p.path = {at16(end), 0};
                return p;
            }
        }
    }
    size_t path_start = rest;
    // At least one byte must follow the slashes; a bare "//" is a path.
    if (end - rest >= 3 && url[rest] == '/' && url[rest + 1] == '/') {
        p.has_authority = true;
        const size_t a0 = rest + 2;
        size_t a1 = url.substr(0, end).find('/', a0);
        if (a1 == std::string_view::npos) a1 = end;
        const std::string_view authority = url.substr(a0, a1 - a0);
        const size_t at = authority.rfind('@');
        const size_t first_colon = authority.find(':');
        const size_t last_colon = authority.rfind(':');
        const bool two_colons = first_colon != last_colon;
        if (at != std::string_view::npos) {
            const bool password = first_colon != std::string_view::npos && first_colon < at;
            p.user = {at16(a0), at16(password ? first_colon : at)};
            if (password) p.password = {at16(a0 + first_colon + 1), at16(at - first_colon - 1)};
            const size_t host = at + 1;
            if (first_colon != std::string_view::npos && first_colon > at) {
                p.host = {at16(a0 + host), at16(first_colon - host)};
                p.port = {at16(a0 + first_colon + 1), at16(authority.size() - first_colon - 1)};
            } else if (two_colons && last_colon > at) {
                p.host = {at16(a0 + host), at16(last_colon - host)};
                p.port = {at16(a0 + last_colon + 1), at16(authority.size() - last_colon - 1)};
            } else {
                p.host = {at16(a0 + host), at16(authority.size() - host)};
            }
        } else if (first_colon != std::string_view::npos) {
            p.host = {at16(a0), at16(first_colon)};
            p.port = {at16(a0 + first_colon + 1), at16(authority.size() - first_colon - 1)};
        } else {
            p.host = {at16(a0), at16(authority.size())};
        }
        if (a1 == end) {
            p.path = {at16(end), 0};
            return p;
        }
        path_start = a1;
    }
    // The search starts at the path and stops at the fragment. The first '?' counts, so "a?b?c"
    // has the query "b?c".
    const size_t query = url.substr(0, end).find('?', path_start);
    if (query != std::string_view::npos) {
        p.has_query = true;
        p.query = {at16(query + 1), at16(end - query - 1)};
        p.path = {at16(path_start), at16(query - path_start)};
    } else {
        p.path = {at16(path_start), at16(end - path_start)};
    }
    return p;
}

std::string_view before_query(std::string_view url, const UrlParts& parts) {
    // query.start - 1 is the place of the '?', which is there even when the query is empty. A
    // fragment behind the query goes with it; one without a query stays.
    return parts.has_query ? url.substr(0, parts.query.start - 1U) : url;
}

void write_components(std::string& out, std::string_view url, const UrlParts& parts, Component first,
                      Component last) {
    Pieces pieces;
    add_components(pieces, url, parts, first, last);
    out.append(pieces.join());
}

std::string join_path(std::string_view base_path, std::string_view link_path) {
    Pieces pieces;
    add_joined_path(pieces, base_path, link_path);
    return pieces.join();
}

std::expected<Resolved, UrlError> resolve(std::string_view base, std::string_view link) {
    const auto b = split_url(base);
    if (!b) return std::unexpected(UrlError::BaseUnsplit);
    const auto l = split_url(link);
    if (!l) return std::unexpected(UrlError::LinkUnsplit);
    // A link with its own scheme is taken as written, dot segments included, and so is every link
    // when the base is empty.
    if (l->scheme.length > 0 || b->all_empty()) {
        if (link.size() > kMaxUrl) return std::unexpected(UrlError::ResultTooLong);
        return Resolved{std::string(link), *l};
    }
    Pieces out;
    const std::string_view link_path = part(link, l->path);
    // An empty link names the base itself, without the base's fragment.
    if (l->all_empty()) {
        add_components(out, base, *b, kScheme, kQuery);
    } else if (l->host.length > 0) {
        add_components(out, base, *b, kScheme, kScheme);
        add_components(out, link, *l, kUser, kFragment);
    } else if (link_path.empty()) {
        if (l->has_query) {
            add_components(out, base, *b, kScheme, kPath);
            add_components(out, link, *l, kQuery, kFragment);
        } else {
            add_components(out, base, *b, kScheme, kQuery);
            add_components(out, link, *l, kFragment, kFragment);
        }
    } else if (link_path.front() == '/') {
        add_components(out, base, *b, kScheme, kPort);
        add_components(out, link, *l, kPath, kFragment);
    } else {
        add_components(out, base, *b, kScheme, kPort);
        add_joined_path(out, part(base, b->path), link_path);
        add_components(out, link, *l, kQuery, kFragment);
    }
    if (out.length() > kMaxUrl) return std::unexpected(UrlError::ResultTooLong);
    std::string url = out.join();
    // The parts of base and link are offsets into other strings, so the joined url has to be split
    // again.
    auto parts = split_url(url);
    if (!parts) return std::unexpected(UrlError::ResultTooLong);  // at most 2048 bytes always splits
    return Resolved{std::move(url), *parts};
}

std::expected<Href, Refusal> href_with(std::string_view value, std::optional<std::string_view> page_key,
                                       std::optional<std::string_view> current_key,
                                       const PrefixMatcher* externals) {
    const std::string cleaned = clean(value);
    // External prefixes are tried before the page key is asked for, so a matching address needs no
    // key. A value that starts with '#' stays within the page and is not offered to them.
    if (externals != nullptr && *externals && !cleaned.empty() && cleaned.front() != '#') {
        if (const auto match = (*externals)(cleaned)) {
            const std::string_view rest = std::string_view(cleaned).substr(match->position);
            const auto parts = split_url(rest);
            if (!parts) return std::unexpected(kExternalUnsplit);
            const std::string_view path = part(rest, parts->path);
            const std::string_view query = part(rest, parts->query);
            const std::string_view fragment = part(rest, parts->fragment);
            // The lone 1 is for the '#', which is written even when there is no fragment; the '?'
            // is counted only with a query.
            const size_t length = path.size() + (query.empty() ? 0 : query.size() + 1) + 1 + fragment.size();
            if (length > cleaned.size() && length > kMaxUrl) return std::unexpected(kExternalTooLong);
            Href h;
            h.text.reserve(length);
            // Only the path is lowered; query and fragment keep their case.
            for (const char c : path) h.text.push_back(base::ascii::lower(c));
            if (!query.empty()) h.text.append("?").append(query);
            h.text.append("#").append(fragment);
            // For an external address the page length covers the whole text, fragment included,
            // and no fragment is reported apart.
            h.page_length = static_cast<uint32_t>(h.text.size());
            h.external = static_cast<uint32_t>(match->spec);
            return h;
        }
    }
    if (!page_key) return std::unexpected(kNoPageKey);
    Href h;
    if (cleaned.empty()) return h;
    if (cleaned.front() == '#') {
        h.text = cleaned;
        h.has_fragment = true;
        h.fragment_start = 1;
        h.fragment_length = static_cast<uint32_t>(cleaned.size() - 1);
        return h;
    }
    auto resolved = resolve(*page_key, cleaned);
    if (!resolved)
        return std::unexpected(resolved.error() == UrlError::ResultTooLong ? kResolvedTooLong
                                                                           : kResolutionFailed);
    h.text = std::move(resolved->url);
    const Part fragment = resolved->parts.fragment;
    if (fragment.length > 0) {
        // fragment.start lies just after the '#', so one less is the length of the page part: in
        // "a.html#t" the start is 7 and the page has 6 bytes.
        h.page_length = fragment.start - 1U;
        h.has_fragment = true;
        h.fragment_start = fragment.start;
        h.fragment_length = fragment.length;
    } else {
        h.page_length = static_cast<uint32_t>(h.text.size());
    }
    // Must come after page_length is set, since it compares the page part. A link back to the
    // current page gets length 0, while its text and fragment stay.
    if (current_key && h.page() == *current_key) h.page_length = 0;
    return h;
}

std::expected<Href, Refusal> href_with(std::string_view value, std::optional<std::string_view> page_key,
                                       std::optional<std::string_view> current_key,
                                       std::span<link::ExternalSpec> externals) {
    if (externals.empty()) return href_with(value, page_key, current_key);
    // The matcher holds a view of the specs and lives on this stack frame. That is enough, since
    // the call below uses it only while it runs.
    const PrefixMatcher matcher = [externals](std::string_view address) {
        return link::externals::match_prefix(externals, address);
    };
    return href_with(value, page_key, current_key, &matcher);
}

std::expected<std::string, UrlError> normalise_file_name(std::string_view url) {
    std::string key;
    key.reserve(std::min(url.size(), kMaxPageKey));
    for (const char ch : url) {
        if (key.size() >= kMaxPageKey) return std::unexpected(UrlError::KeyTooLong);
        auto c = static_cast<uint8_t>(base::ascii::lower(ch));
        if (c == '\\') c = '/';
        if (key.size() >= 7 && c != '/' && c != '%' && escaped_in_key(c)) {
            if (kMaxPageKey - key.size() < 3) return std::unexpected(UrlError::KeyTooLong);
            base::ascii::append_percent_escape(key, c, base::ascii::HexCase::Lower);
        } else {
            key.push_back(static_cast<char>(c));
        }
    }
    return key;
}

std::expected<std::string, UrlError> file_page_key(std::string_view url) {
    if (const auto parts = split_url(url)) return normalise_file_name(before_query(url, *parts));
    return normalise_file_name(url);
}

std::expected<std::string, UrlError> url_key(std::string_view url) {
    // Other schemes are their own key, byte for byte, with no folding of case.
    if (scheme_index(url).code != kSchemeFile) return std::string(url);
    return file_page_key(url);
}

// home: the path a file url names
std::optional<FileUrlPath> file_url_path(std::string_view url) {
    constexpr std::string_view kScheme = "file:";
    // Every page and link of a run asks: the scheme as the program writes it is taken without
    // folding its letters.
    if (!url.starts_with(kScheme) && !base::ascii::istarts_with(url, kScheme)) return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        if (rest.empty()) return FileUrlPath{true, rest};
        // "file:///path" names no host, and needs no search for the end of one.
        if (rest.front() != '/') {
            const size_t slash = rest.find('/');
            const std::string_view host = rest.substr(0, slash);
            // A host that is not this machine makes the path a share, and the host stays at its
            // front for capped_copy to put two backslashes before.
            if (!base::paths::is_local_file_host(host)) return FileUrlPath{true, rest};
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        }
    }
    if (!rest.starts_with('/')) return std::nullopt;
    const std::string_view after_slash = rest.substr(1);
    const bool drive =
        after_slash.size() >= 2 && base::ascii::is_letter(after_slash[0]) && after_slash[1] == ':';
    // The slash before a drive is only the url's: "/C:/x" gives "C:/x", while "/x/y" keeps its
    // slash.
    if (drive || after_slash.starts_with('/')) return FileUrlPath{false, after_slash};
    return FileUrlPath{false, rest};
}

std::expected<std::string, UrlError> capped_copy(std::string_view url, size_t limit) {
    const std::optional<FileUrlPath> named = file_url_path(url);
    if (!named) return std::unexpected(UrlError::NotFileUrl);
    const bool unc = named->share;
    const std::string_view rest = named->path;
    size_t length = unc ? 2 : 0;
    // Counts the result before building it, an escape of three bytes as one. The share path
    // "srv/a%20b" has 9 bytes and gives 2 + 7 = 9 for "\\srv\a b".
    for (size_t i = 0; i < rest.size(); ++i, ++length) {
        if (base::ascii::percent_escape(rest, i)) i += 2;
    }
    if (length > limit) return std::unexpected(UrlError::ResultTooLong);
    std::string path;
    path.reserve(length);
    if (unc) path = "\\\\";
    for (size_t i = 0; i < rest.size(); ++i) {
        if (const auto byte = base::ascii::percent_escape(rest, i)) {
            path.push_back(*byte);
            i += 2;
        } else {
            // Only a '/' written as such becomes a backslash; one that comes out of an escape is
            // stored as decoded above.
            path.push_back(rest[i] == '/' ? '\\' : rest[i]);
        }
    }
    return path;
}

std::optional<std::string> local_file_path(std::string_view url, size_t limit) {
    const auto parts = split_url(url);
    if (!parts) return std::nullopt;
    if (parts->has_query) url = url.substr(0, parts->query.start - 1U);
    // No network: a file url names a file of this machine or nothing.
    const std::optional<FileUrlPath> named = file_url_path(url);
    if (!named || named->share) return std::nullopt;
    auto path = capped_copy(url, limit);
    if (!path) return std::nullopt;
    return std::move(*path);
}

std::optional<base::paths::FoundFile> page_file(std::string_view url) {
    const std::optional<std::string> path = local_file_path(url);
    if (!path) return std::nullopt;
    std::optional<base::paths::FoundFile> found = base::paths::found_file(*path);
    // A folder is no page: the links that name it keep their own names (one named in another
    // letter case is not told).
    if (found && found->folder && found->as_written) return std::nullopt;
    // A folder whose as_written is false still comes back, so a caller that needs a file must look
    // at `folder` itself.
    return found;
}

std::optional<base::paths::FileId> file_of(std::string_view url) {
    const std::optional<base::paths::FoundFile> found = page_file(url);
    if (!found) return std::nullopt;
    return found->id;
}

std::optional<std::string> name_in_charset(dom::charset::EncodingId charset, std::string_view name) {
    // No value means that there is no other spelling to try, here because the name would have the
    // same bytes or the charset is a Unicode one.
    if (dom::charset::is_unicode(charset) || base::utf8::ascii_run_end(name, 0) == name.size())
        return std::nullopt;
    if (charset != dom::charset::EncodingId::Windows1252) return dom::charset::encode_text(charset, name);
    // The ported reader reads each byte of an 8-bit page as the character of its value, those that
    // Windows-1252 maps to other characters (0x80-0x9F) too: a name it read stands on disk in those
    // bytes. A character past U+00FF (a character reference) is in Windows-1252.
    std::string bytes;
    for (size_t at = 0; at < name.size();) {
        const base::utf8::Decoded c = base::utf8::decode(name, at);
        if (!c.valid) return std::nullopt;
        // "é" (U+00E9) becomes the byte 0xE9, and "€" (U+20AC) goes through the encoder and
        // becomes 0x80. One name may mix both ways.
        if (c.code_point <= 0xFF) {
            bytes.push_back(static_cast<char>(c.code_point));
        } else {
            const auto own = dom::charset::encode_text(charset, name.substr(at, c.length));
            if (!own) return std::nullopt;
            bytes += *own;
        }
        at += c.length;
    }
    return bytes;
}

std::optional<std::string> path_in_charset(std::string_view path, dom::charset::EncodingId charset) {
    // A file that exists under the path as given wins, so the other spelling is tried only after
    // that lookup fails. The two tests before it spare Unicode pages and ASCII paths the lookup.
    if (dom::charset::is_unicode(charset) || base::utf8::ascii_run_end(path, 0) == path.size() ||
        base::paths::found_file_id(path))
        return std::nullopt;
    return base::paths::resolve_respelled(
        path, [charset](std::string_view name) { return name_in_charset(charset, name); });
}

std::optional<std::string> file_in_charset(std::string_view url, dom::charset::EncodingId charset) {
    if (dom::charset::is_unicode(charset)) return std::nullopt;
    const std::optional<std::string> path = local_file_path(url);
    if (!path) return std::nullopt;
    return path_in_charset(*path, charset);
}

std::optional<std::string> url_in_charset(std::string_view url, dom::charset::EncodingId charset) {
    const std::optional<std::string> found = file_in_charset(url, charset);
    // A verbatim path can hold a '\' inside a name, which an address would read as a separator, so
    // it gets no url.
    if (!found || base::paths::is_verbatim(*found)) return std::nullopt;
    const auto parts = split_url(url);
    if (!parts) return std::nullopt;
    // The url's names from the last, each beside the name the disk holds in its place.
    const std::vector<std::string>& names = base::paths::split(*found).names;
    const std::string_view path = part(url, parts->path);
    std::vector<std::string> segments;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        segments.emplace_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    size_t name = names.size();
    // Both lists are matched from their ends, as the url may have more in front than the path has
    // names. Empty and "." segments stand for no name and are passed over; a ".." would put the
    // lists out of step, so it gives up.
    for (size_t k = segments.size(); k-- > 0 && name > 0;) {
        std::string& segment = segments[k];
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return std::nullopt;
        const std::string& held = names[--name];
        // A segment that already decodes to the held name keeps its spelling. "%C3%A9.html" beside
        // a name held with the single byte 0xE9 is rewritten as "%E9.html".
        if (unescaped(segment) != held) segment = escaped_name(held);
    }
    // Only the path is replaced; what stands before it and the query and fragment after it are
    // copied unchanged.
    std::string out(url.substr(0, parts->path.start));
    for (size_t k = 0; k < segments.size(); ++k) {
        if (k > 0) out += '/';
        out += segments[k];
    }
    out += url.substr(parts->path.start + parts->path.length);
    return out;
}

std::optional<std::string> file_path(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts) return std::nullopt;
    // Unlike local_file_path this takes shares too, and the lossy decoding below means that a name
    // outside UTF-8 may not come back with its own bytes.
    auto path = capped_copy(before_query(url, *parts), kMaxUrl);
    if (!path) return std::nullopt;
    return base::utf8::decode_lossy(*path);
}

std::string file_path_or_raw(std::string_view url) {
    if (auto path = file_path(url)) return std::move(*path);
    return base::utf8::decode_lossy(url);
}

}  // namespace folvane::link
