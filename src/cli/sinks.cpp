#include "cli/sinks.hpp"

#include <algorithm>

#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace folvane::cli {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_file_scheme(std::string_view url) {
    constexpr std::string_view kFile = "file://";
    if (url.size() < kFile.size()) return false;
    for (size_t i = 0; i < kFile.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kFile[i]) return false;
    }
    return true;
}

std::string folded(std::string_view text) {
    std::string out = base::utf8::decode_lossy(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return base::paths::lower_case(out);
}

}  // namespace

std::string page_identity(std::string_view url) {
    if (!starts_with_file_scheme(url)) return folded(url);
    std::string_view rest = url.substr(7);
    std::string path;
    if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);
    } else {
        path = "\\\\";
    }
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
            hex_value(rest[i + 2]) >= 0) {
            path += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i] == '/' ? '\\' : rest[i];
        }
    }
    if (path.empty() || !base::utf8::is_valid(path)) return folded(url);
    return folded(base::paths::absolute_path(path));
}

void Once::page(const conv::Page& page) {
    if (page.kind == conv::PageKind::Html || page.kind == conv::PageKind::Text) {
        if (!m_seen.insert(page_identity(page.url)).second) return;
    }
    m_inner.page(page);
}

void PageCounter::page(const conv::Page& page) {
    ++seen;
    switch (page.kind) {
        case conv::PageKind::Html:
        case conv::PageKind::Text:
            ++converted;
            break;
        case conv::PageKind::Untyped:
        case conv::PageKind::Skipped:
            ++skipped;
            break;
        case conv::PageKind::Unopened:
            ++unopened;
            break;
    }
    m_inner.page(page);
}

}  // namespace folvane::cli
