// The bookmark record: 00 08 00 00, the count and the length of the name area, the names (each
// cut and ended by a 0 byte), a pad byte to an even length, then the targets.
#include "css_engine/bookmarks.hpp"

#include <algorithm>

namespace folvane::css_engine::builder {

BookmarkEntry* BookmarkGroup::at_offset(uint32_t offset) {
    if (offset % kBookmarkEntrySize != 0) return nullptr;
    const size_t index = offset / kBookmarkEntrySize;
    return index < entries.size() ? &entries[index] : nullptr;
}

std::optional<folvane_format::Bytes> bookmark_names(const BookmarkGroup& group) {
    using folvane_format::put_be16;
    if (group.entries.empty()) return std::nullopt;
    const size_t count = std::min<size_t>(group.entries.size(), kMaxBookmarks);

    folvane_format::Bytes area;
    uint16_t area_length = 0;  // a 16-bit sum, as the record stores it
    for (size_t i = 0; i < count; ++i) {
        const BookmarkEntry& e = group.entries[i];
        // Every name lies inside the buffer when the group is filled by the bookmark reader;
        // one that does not is written empty rather than read past the buffer.
        const size_t start = std::min<size_t>(e.name_offset, group.names.size());
        const size_t length = std::min<size_t>({e.name_length, kMaxBookmarkName, group.names.size() - start});
        area.insert(area.end(), group.names.begin() + static_cast<ptrdiff_t>(start),
                    group.names.begin() + static_cast<ptrdiff_t>(start + length));
        area.push_back(0);
        area_length = static_cast<uint16_t>(area_length + length + 1);
    }

    folvane_format::Bytes record;
    record.reserve(8 + area.size() + 1 + 4 * count);
    put_be16(record, kBookmarkRecordMark);
    put_be16(record, 0);
    put_be16(record, static_cast<uint16_t>(count));
    put_be16(record, area_length);
    record.insert(record.end(), area.begin(), area.end());
    if (area_length % 2 != 0) record.push_back(0);
    for (size_t i = 0; i < count; ++i) folvane_format::put_be32(record, group.entries[i].target);
    return record;
}

}  // namespace folvane::css_engine::builder
