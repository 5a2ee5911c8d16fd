/*
 * Turns a document's export records into a map from page names to anchor sets, and keeps such
 * answers in a book keyed by normalized output path. book_exports does both steps and records
 * failures as well, so a lookup can tell an unreadable document from one without export records.
 * Recording and finding both go through path_key, so different spellings of one path meet in one
 * entry.
 */
#include "format/read/exports.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "format/ascii.hpp"
#include "format/read/doc.hpp"
#include "format/read/names.hpp"

namespace folvane_format::read::names {

namespace {

constexpr size_t kNameSection = 16;

std::string ascii_lower(const Bytes& name) {
    std::string out(name.begin(), name.end());
    for (char& c : out) c = ascii::lower(c);
    return out;
}

bool separator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

ExportedNames lowercase_set(ByteView bytes) {
    auto opened = doc::open_bytes(Bytes(bytes.begin(), bytes.end()));
    if (!opened) return Unreadable{opened.error().text()};
    const Document& d = **opened;
    const SectionPair pair = d.header().sections[kNameSection];
    ExportMap map;
    bool any = false;
    for (uint32_t i = 0; i < pair.count; ++i) {
        const uint32_t number = uint32_t{pair.first} + i;
        const auto rec = d.record(number);
        // Other records of the section are passed over. Only a matching one sets any, so a
        // matching record that yields no groups gives an empty map, not NoExportRecord.
        if (!rec || rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0f) continue;
        any = true;
        auto groups = parse_export_names(*rec);
        if (!groups) return Unreadable{fmt::format("04 0f record {}: {}", number, groups.error().text())};
        for (const auto& g : *groups) {
            // Pages whose names differ only in ASCII case share one entry, and their anchors are
            // merged.
            auto& anchors = map[ascii_lower(g.page)];
            for (const auto& a : g.anchors) anchors.emplace(a.name.begin(), a.name.end());
        }
    }
    if (!any) return NoExportRecord{};
    return map;
}

std::string path_key(std::string_view path) {
    std::string key;
    if (!path.empty() && separator(path.front())) key += '/';
    bool first = true;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = at;
        while (end < path.size() && !separator(path[end])) ++end;
        const std::string_view part = path.substr(at, end - at);
        // Empty parts come from repeated or trailing separators: "a//b/./c/" gives "a/b/c", while
        // "./a" keeps its dot.
        if (!part.empty() && !(part == "." && !first)) {
            if (!first) key += '/';
            key += part;
            first = false;
        }
        at = end + 1;
    }
    return key;
}

void ExportBook::record(std::string_view path, ExportedNames names) {
    const std::string key = path_key(path);
    auto [it, added] = m_entries.try_emplace(key, Entry{std::string(path), {}});
    it->second.names = std::move(names);
    // An earlier spelling of the same path leaves the order; the newest one goes to the end.
    std::erase_if(m_order, [&](const std::string& p) { return path_key(p) == key; });
    m_order.emplace_back(path);
}

const ExportedNames* ExportBook::find(std::string_view path) const {
    const auto it = m_entries.find(path_key(path));
    return it == m_entries.end() ? nullptr : &it->second.names;
}

void book_exports(ExportBook& book, std::string_view path, ByteView bytes) {
    book.record(path, lowercase_set(bytes));
}

}  // namespace folvane_format::read::names
