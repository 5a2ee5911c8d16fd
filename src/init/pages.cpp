/*
 * Builds, as strings, the two HTML pages init generates, and recognises such pages afterwards.
 * Both writers start from the same head, walk the shown pages through one grouping by folder, and
 * end with the marker that `is_generated` looks for in a file. The full page links each shown page
 * under its folder's heading, while the bookmarks page links one page per group. Nothing is
 * written to disk here; the caller gets the text.
 */
#include "init/pages.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "dir/page_text.hpp"

namespace folvane::init {
namespace {

constexpr std::string_view kDoctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";

// Leaves the head element open: each caller must add its title and close it. Only UTF-8 is
// declared; for another charset the page names none.
std::string head(uint8_t charset) {
    std::string out(kDoctype);
    out += "<html>\n<head>\n";
    if (charset == dir::kCharsetUtf8)
        out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
    return out;
}

// The shown pages grouped by folder, in the order shown.
std::vector<dir::FolderGroup> groups_of(const PageList& list) {
    std::vector<dir::FolderGroup> groups;
    for (size_t k : list.shown) {
        // Only the last group is compared, so shown folders a, a, b, a make three groups. A
        // folder's pages must be adjacent in `shown` to share one heading.
        if (groups.empty() || groups.back().folder != list.pages[k].folder)
            groups.push_back({list.pages[k].folder, {}});
        groups.back().positions.push_back(k);
    }
    return groups;
}

}  // namespace

std::string write_page(const InitValues& values, const StartLink& start, const PageList& list,
                       std::string_view root_label, uint8_t charset) {
    const std::string title = dir::page_text(values.title);
    std::string out = head(charset);
    out += fmt::format("<title>{}</title>\n</head>\n<body>\n<h1>{}</h1>\n<p>", title, title);
    std::vector<std::string> credits;
    if (!values.author.empty()) credits.push_back(dir::page_text(values.author));
    if (!values.version.empty()) credits.push_back(fmt::format("Version {}", dir::page_text(values.version)));
    if (!values.copyright.empty()) credits.push_back(dir::page_text(values.copyright));
    for (size_t k = 0; k < credits.size(); ++k) {
        if (k > 0) out += "<br>\n";
        out += credits[k];
    }
    out += "</p>\n";
    out += fmt::format("<p><a href=\"{}\">{}</a></p>\n", dir::href_escape(start.href),
                       dir::page_text(start.text));
    for (const dir::FolderGroup& group : groups_of(list)) {
        out += fmt::format("<h2>{}</h2>\n<ul>\n",
                           dir::page_text(group.folder.empty() ? root_label : group.folder));
        // `k` is a position in the whole site, not in the group, so it indexes both `pages` and
        // `read`, which must stay parallel.
        for (size_t k : group.positions) {
            out += fmt::format("<li><a href=\"{}\">{}</a></li>\n",
                               dir::href_escape(dir::listed_from_root(list.pages[k])),
                               dir::page_text(list.read[k].title));
        }
        out += "</ul>\n";
    }
    out += "</body>\n</html>\n";
    out += kMarker;
    out += "\n";
    return out;
}

std::string write_bookmarks_page(const PageList& list, std::string_view root_label, uint8_t charset) {
    std::string out;
    // The byte order mark must be the very first bytes, hence before the doctype that `head`
    // writes.
    if (charset == dir::kCharsetUtf8) out += "\xEF\xBB\xBF";
    out += head(charset);
    out += "<title>Bookmarks</title>\n</head>\n<body>\n<p>";
    for (const dir::FolderGroup& group : groups_of(list)) {
        // `front()` always exists, since `groups_of` adds a position to a group as soon as it
        // makes it.
        out += fmt::format("<a href=\"{}\">{}</a>\n",
                           dir::href_escape(dir::listed_from_root(list.pages[group.positions.front()])),
                           dir::page_text(group.folder.empty() ? root_label : group.folder));
    }
    out += "</p>\n</body>\n</html>\n";
    out += kMarker;
    out += "\n";
    return out;
}

bool is_generated(std::string_view path) {
    // A file whose text can't be had counts as not generated.
    const auto text = base::paths::read_regular_file_text(path);
    return text && document::out::holds_generated_marker(*text);
}

bool is_bookmarks_name(std::string_view name) {
    return base::ascii::iequal(base::utf8::decode_lossy(name), "bookmarks.htm");
}

}  // namespace folvane::init
