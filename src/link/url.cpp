#include "link/url.hpp"

#include <vector>

namespace folvane::conv::link {

namespace {

bool escaped_in_key(uint8_t c) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) return true;
    constexpr std::string_view set = "\"#$&+,:;<=>?@[]^`{|}";
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}

bool scheme_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view part(std::string_view url, Part p) { return url.substr(p.start, p.length); }

// RFC 3986, section 5.2.4.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    const bool absolute = !path.empty() && path.front() == '/';
    size_t at = absolute ? 1 : 0;
    bool trailing = false;
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const std::string_view seg = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        const bool last = slash == std::string_view::npos;
        trailing = false;
        if (seg == ".") {
            trailing = last;
        } else if (seg == "..") {
            if (!out.empty()) out.pop_back();
            trailing = last;
        } else {
            out.push_back(seg);
        }
        if (last) break;
        at = slash + 1;
    }
    std::string r = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0) r.push_back('/');
        r.append(out[i]);
    }
    if (trailing && !out.empty()) r.push_back('/');
    return r;
}

}  // namespace

std::expected<std::string, int32_t> normalise_file_name(std::string_view url) {
    std::string key;
    key.reserve(url.size());
    constexpr std::string_view hex = "0123456789abcdef";
    for (size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<uint8_t>(url[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
        if (c == '\\') c = '/';
        if (i >= 7 && escaped_in_key(c)) {
            key.push_back('%');
            key.push_back(hex[c >> 4]);
            key.push_back(hex[c & 15]);
        } else {
            key.push_back(static_cast<char>(c));
        }
        if (key.size() > 2047) return std::unexpected(static_cast<int32_t>(0x80000000U));
    }
    return key;
}

std::string clean(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    bool line_start = true;
    bool before_query = true;
    for (const char c : value) {
        if (c == '\r' || c == '\n') {
            line_start = true;
            continue;
        }
        if (c == '\t') continue;
        if (line_start && (c == ' ' || c == '\f' || c == '\v')) continue;
        line_start = false;
        if (c == '?') before_query = false;
        out.push_back(before_query && c == '\\' ? '/' : c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::expected<UrlParts, int32_t> split_url(std::string_view url) {
    if (url.size() >= 0x10000) return std::unexpected(kUrlTooLong);
    UrlParts p;
    auto at16 = [](size_t v) { return static_cast<uint16_t>(v); };
    size_t end = url.size();
    if (const size_t hash = url.rfind('#'); hash != std::string_view::npos) {
        p.has_fragment = true;
        p.fragment = {at16(hash + 1), at16(end - hash - 1)};
        end = hash;
    }
    if (const size_t q = url.substr(0, end).find('?'); q != std::string_view::npos) {
        p.has_query = true;
        p.query = {at16(q + 1), at16(end - q - 1)};
        end = q;
    }
    size_t at = 0;
    size_t n = 0;
    while (n < end && scheme_character(url[n])) ++n;
    if (n > 0 && n < end && url[n] == ':' && !(n == 1 && end > 2 && (url[2] == '/' || url[2] == '\\'))) {
        p.scheme = {0, at16(n)};
        at = n + 1;
    }
    if (end - at >= 2 && url[at] == '/' && url[at + 1] == '/') {
        p.has_authority = true;
        at += 2;
        size_t stop = url.substr(0, end).find('/', at);
        if (stop == std::string_view::npos) stop = end;
        std::string_view authority = url.substr(at, stop - at);
        size_t host_at = at;
        if (const size_t atsign = authority.rfind('@'); atsign != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, atsign);
            const size_t colon = userinfo.find(':');
            if (colon == std::string_view::npos) {
                p.user = {at16(at), at16(userinfo.size())};
            } else {
                p.user = {at16(at), at16(colon)};
                p.password = {at16(at + colon + 1), at16(userinfo.size() - colon - 1)};
            }
            host_at = at + atsign + 1;
        }
        std::string_view hostport = url.substr(host_at, stop - host_at);
        if (const size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
            p.host = {at16(host_at), at16(colon)};
            p.port = {at16(host_at + colon + 1), at16(hostport.size() - colon - 1)};
        } else {
            p.host = {at16(host_at), at16(hostport.size())};
        }
        at = stop;
    }
    p.path = {at16(at), at16(end - at)};
    return p;
}

std::expected<std::string, int32_t> resolve(std::string_view base, std::string_view link) {
    auto b = split_url(base);
    if (!b) return std::unexpected(kBaseUnsplit);
    auto l = split_url(link);
    if (!l) return std::unexpected(static_cast<int32_t>(0x800C0005U));
    auto finish = [](std::string s) -> std::expected<std::string, int32_t> {
        if (s.size() > kMaxUrl) return std::unexpected(kResultTooLong);
        return s;
    };
    if (l->scheme.length > 0 || base.empty()) return finish(std::string(link));
    std::string r(part(base, b->scheme));
    if (b->scheme.length > 0) r.push_back(':');
    auto authority = [&](std::string_view url, const UrlParts& p) {
        r.append("//");
        if (p.user.length > 0) {
            r.append(part(url, p.user));
            r.push_back(':');
            r.append(part(url, p.password));
            r.push_back('@');
        }
        r.append(part(url, p.host));
        if (p.port.length > 0) {
            r.push_back(':');
            r.append(part(url, p.port));
        }
    };
    auto tail = [&](std::string_view url, const UrlParts& p, bool query) {
        if (query && p.query.length > 0) r.append("?").append(part(url, p.query));
        if (p.fragment.length > 0) r.append("#").append(part(url, p.fragment));
    };
    if (l->has_authority) {
        authority(link, *l);
        r.append(remove_dot_segments(part(link, l->path)));
        tail(link, *l, true);
        return finish(std::move(r));
    }
    authority(base, *b);
    const std::string_view lpath = part(link, l->path);
    if (lpath.empty()) {
        r.append(part(base, b->path));
        if (l->query.length > 0) {
            tail(link, *l, true);
        } else {
            if (b->query.length > 0) r.append("?").append(part(base, b->query));
            if (l->fragment.length > 0) r.append("#").append(part(link, l->fragment));
        }
        return finish(std::move(r));
    }
    if (lpath.front() == '/') {
        r.append(remove_dot_segments(lpath));
    } else {
        const std::string_view bpath = part(base, b->path);
        const size_t slash = bpath.rfind('/');
        std::string merged = bpath.empty() ? "/" : std::string(bpath.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
        merged.append(lpath);
        r.append(remove_dot_segments(merged));
    }
    tail(link, *l, true);
    return finish(std::move(r));
}

std::expected<std::string, int32_t> capped_copy(std::string_view url, size_t limit) {
    constexpr std::string_view prefix = "file://";
    if (url.size() < prefix.size()) return std::unexpected(kNotFileUrl);
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return std::unexpected(kNotFileUrl);
    }
    std::string_view rest = url.substr(prefix.size());
    std::string raw;
    if (!rest.empty() && rest.front() == '/') {
        raw.assign(rest.substr(1));
    } else {
        raw = "\\\\";
        raw.append(rest);
    }
    std::string path;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%' && i + 2 < raw.size() + 0 && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            c = static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else if (c == '/') {
            c = '\\';
        }
        path.push_back(c);
    }
    if (path.size() > limit) return std::unexpected(kResultTooLong);
    return path;
}

}  // namespace folvane::conv::link
