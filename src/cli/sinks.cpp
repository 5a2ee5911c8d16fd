/*
 * Reduces page urls to comparable keys and uses them as pages pass down a chain of sinks. Each
 * sink does its own bookkeeping, then hands the page to the sink it wraps. The set of keys belongs
 * to the caller, so it outlasts a single filter.
 */
#include "cli/sinks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "link/url.hpp"

namespace folvane::cli {
namespace {

std::string folded(std::string_view text) {
    std::string out = base::utf8::decode_lossy(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return base::paths::lower_case(out);
}

}  // namespace

std::string page_identity(std::string_view url) {
    // The two forms cannot meet: a folded path or url never starts with a digit.
    if (const std::optional<base::paths::FileId> file = link::file_of(url))
        return fmt::format("{}:{}", file->device, file->inode);
    const auto path = link::capped_copy(url, SIZE_MAX);
    // An empty or non-UTF-8 path never reaches absolute_path; the folded url is the key instead.
    if (!path || path->empty() || !base::utf8::is_valid(*path)) return folded(url);
    return folded(base::paths::absolute_path(*path));
}

void Once::page(const image::Page& page) {
    if (page.kind == image::PageKind::Html || page.kind == image::PageKind::Text) {
        // A failed insert means the identity is already recorded, so the page stops here.
        if (!m_seen.insert(page_identity(page.url)).second) return;
    }
    m_inner.page(page);
}

void PageCounter::page(const image::Page& page) {
    ++seen;
    switch (page.kind) {
        case image::PageKind::Html:
        case image::PageKind::Text:
            ++converted;
            break;
        case image::PageKind::Untyped:
        case image::PageKind::Skipped:
            ++skipped;
            break;
        case image::PageKind::Unopened:
            ++unopened;
            break;
    }
    m_inner.page(page);
}

}  // namespace folvane::cli
