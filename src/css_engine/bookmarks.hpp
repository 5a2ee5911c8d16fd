// The bookmarks of a document: the names and entries that the bookmark file gives, their targets
// once the final flush has resolved their links, and the bookmark record that carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "format/bytes.hpp"

namespace folvane::css_engine::builder {

// One bookmark, 16 bytes apart in the group: a bookmark link's start is the byte offset of its
// entry.
struct BookmarkEntry {
    uint32_t name_offset = 0;  // into `BookmarkGroup::names`
    uint32_t name_length = 0;
    uint32_t link = 0xFFFFFFFF;    // the number of the bookmark's link record
    uint32_t target = 0xFFFFFFFF;  // set by the final flush
};
inline constexpr uint32_t kBookmarkEntrySize = 16;

struct BookmarkGroup {
    std::vector<uint8_t> names;  // the names one after the other, in the document's code page
    std::vector<BookmarkEntry> entries;

    // The entry whose byte offset is `offset`; none unless it is a multiple of 16 in the list.
    BookmarkEntry* at_offset(uint32_t offset);
};

// The bookmark record kept in place of the second closing record. The handheld reader shows
// 31 bytes of a name at most and 1024 bookmarks.
inline constexpr uint32_t kMaxBookmarks = 1024;
inline constexpr uint32_t kMaxBookmarkName = 31;
inline constexpr uint16_t kBookmarkRecordMark = 8;

// The record of the group's bookmarks; none when the group is empty.
std::optional<folvane_format::Bytes> bookmark_names(const BookmarkGroup& group);

}  // namespace folvane::css_engine::builder
