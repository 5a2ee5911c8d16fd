/*
 * Walks a decoded name chunk entry by entry and returns the names, ending at the stored count or
 * at the first name cut short.
 */
#include "format/names_list.hpp"

#include "format/read/cp1252.hpp"

namespace folvane_format::names {

std::vector<std::string> list_chunk_names(ByteView chunk) {
    std::vector<std::string> out;
    if (chunk.size() < 4) return out;
    const size_t count = *get_be16(chunk, 2);
    // Skips the head and the leaf counts: three entries with bounds put the first name at 12 + 2 *
    // 3 = 18.
    size_t at = (chunk[0] == 12 ? 12 : 8) + 2 * count;
    while (out.size() < count && at < chunk.size()) {
        size_t length = chunk[at];
        size_t start = at + 1;
        if (length & 0x80) {
            if (start >= chunk.size()) break;
            length = (length & 0x7F) * 256 + chunk[start];
            start += 1;
        }
        if (start > chunk.size() || chunk.size() - start < length) break;
        out.push_back(read::decode_windows_1252(chunk.subspan(start, length)));
        at = start + length + 1;
    }
    return out;
}

}  // namespace folvane_format::names
