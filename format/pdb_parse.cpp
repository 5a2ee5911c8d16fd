/*
 * Splits a Palm database into its title, type and creator, and record ranges, reading only the
 * header and the record list. `parse_layout` checks each range against the file size, and `parse`
 * relies on that when it cuts views from the file without copying. A caller holding only the
 * header can learn from `layout_size` how many bytes `parse_layout` needs.
 */
#include "format/pdb_parse.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "format/read/cp1252.hpp"
#include "format/try.hpp"

namespace folvane_format::pdb {

std::string title_of(ByteView header) {
    const auto name = header.first(NAME_SIZE);
    // With no zero byte in the field, the search ends at its end and all 32 bytes are the title.
    const auto nul = std::find(name.begin(), name.end(), uint8_t{0});
    return read::decode_windows_1252(name.first(static_cast<size_t>(nul - name.begin())));
}

size_t layout_size(ByteView head) {
    if (head.size() < HEADER_SIZE) return HEADER_SIZE;
    return HEADER_SIZE + ENTRY_SIZE * size_t{*get_be16(head, COUNT_AT)};
}

std::expected<Layout, std::string> parse_layout(ByteView head, uint64_t file_size) {
    if (file_size < HEADER_SIZE || head.size() < HEADER_SIZE)
        return std::unexpected(std::string("file too small to be a Palm database"));
    Layout layout;
    layout.title = title_of(head);
    std::copy_n(head.begin() + TYPE_AT, layout.type_creator.size(), layout.type_creator.begin());
    const size_t n = *get_be16(head, COUNT_AT);
    if (file_size < layout_size(head) || head.size() < layout_size(head))
        return std::unexpected(std::string("truncated record list"));
    layout.records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t start = *get_be32(head, HEADER_SIZE + ENTRY_SIZE * i);
        // The list stores no lengths: a record ends where the next one starts, the last at the end
        // of the file.
        const uint64_t end =
            i + 1 < n ? uint64_t{*get_be32(head, HEADER_SIZE + ENTRY_SIZE * (i + 1))} : file_size;
        // Equal offsets give an empty record; falling ones would make the length below wrap
        // around.
        if (end < start || end > file_size)
            return std::unexpected(fmt::format("record {} has bad bounds", i));
        layout.records.push_back({start, end - start});
    }
    return layout;
}

std::expected<Database, std::string> parse(ByteView file) {
    FOLVANE_TRY_ASSIGN(Layout layout, parse_layout(file, file.size()));
    Database db{std::move(layout.title), layout.type_creator, {}};
    db.records.reserve(layout.records.size());
    for (const RecordPlace& r : layout.records)
        db.records.push_back(file.subspan(static_cast<size_t>(r.offset), static_cast<size_t>(r.length)));
    return db;
}

}  // namespace folvane_format::pdb
