#include "format/pdb_parse.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "format/read/cp1252.hpp"

namespace folvane_format::pdb {

std::expected<Database, std::string> parse(ByteView file) {
    if (file.size() < 78) return std::unexpected(std::string("file too small to be a Palm database"));
    Database db;
    const auto name = file.first(32);
    const auto nul = std::find(name.begin(), name.end(), uint8_t{0});
    db.title = read::decode_windows_1252(name.first(static_cast<size_t>(nul - name.begin())));
    std::copy_n(file.begin() + 60, 8, db.type_creator.begin());
    const size_t n = *get_be16(file, 76);
    if (file.size() < 78 + 8 * n) return std::unexpected(std::string("truncated record list"));
    db.records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t start = *get_be32(file, 78 + 8 * i);
        const uint64_t end = i + 1 < n ? uint64_t{*get_be32(file, 78 + 8 * (i + 1))} : file.size();
        if (end < start || end > file.size())
            return std::unexpected(fmt::format("record {} has bad bounds", i));
        db.records.push_back(file.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    }
    return db;
}

}  // namespace folvane_format::pdb
