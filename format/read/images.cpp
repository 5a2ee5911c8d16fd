// The image table: the 04 05 records of type 0 that the directory names under kind 9.
#include "format/read/page.hpp"

namespace folvane_format::read::page {

namespace {

constexpr size_t kRecordHeader = 14;
constexpr size_t kEntrySize = 8;
constexpr size_t kItemSize = 4;
constexpr uint8_t kHasItem0 = 0x10, kHasItem1 = 0x20;
const Bytes kImageTableData{8, 4, 4};

// Compares by subtraction, so a large length cannot wrap around as at + length could.
bool fits(size_t size, uint64_t at, uint64_t length) {
    return at <= size && length <= size - at;
}

// The entries of one 04 05 record continuing `held` entries; or the record's error.
std::expected<std::vector<ImageEntry>, Error> record_entries(const Document& doc, size_t number,
                                                             size_t held) {
    const auto rec = doc.record(number);
    if (!rec) return std::unexpected(Error::damaged("04 05 past the last record"));
    const ByteView r = *rec;
    if (r.size() < kRecordHeader) return std::unexpected(Error::truncated("04 05 image table"));
    if (r[0] != 0x04 || r[1] != 0x05 || r[4] != 6)
        return std::unexpected(Error::damaged("not a 04 05 record"));
    if (r[5] != 0) return std::unexpected(Error::unsupported("04 05 of another type than the image table"));
    const uint16_t f = *get_be16(r, 6), l = *get_be16(r, 8);
    if (l < f) return std::unexpected(Error::damaged("04 05 last image before the first"));
    // Both ends count: images 10 to 12 are 3 entries. In size_t the range 0 to 65535 gives 65536,
    // which 16 bits could not hold.
    const size_t n = size_t{l} - f + 1;
    if (!fits(r.size(), kRecordHeader, uint64_t{n} * kEntrySize))
        return std::unexpected(Error::truncated("04 05 image table"));
    // The field arrays are packed, with an item only for an entry that has the flag, so their
    // lengths come from counting flags. With flags 0x10, 0x00 and 0x30, array 0 has two items and
    // array 1 has one, starting 8 bytes after array 0.
    size_t with0 = 0, with1 = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t flags = r[kRecordHeader + kEntrySize * i];
        with0 += (flags & kHasItem0) ? 1 : 0;
        with1 += (flags & kHasItem1) ? 1 : 0;
    }
    // Bytes 12-13 come in two forms: the offset of field array 1, or (as the css engine writes
    // them) the length of the items and both field arrays together. Field array 1 is read right
    // after field array 0 either way, and the word only has to reach the end of field array 0.
    const size_t array0 = kRecordHeader + *get_be16(r, 10);
    const size_t array1 = array0 + kItemSize * with0;
    if (with0 != 0 && !fits(r.size(), array0, uint64_t{with0} * kItemSize))
        return std::unexpected(Error::truncated("04 05 image table"));
    if (with1 != 0 &&
        (kRecordHeader + *get_be16(r, 12) < array1 || !fits(r.size(), array1, uint64_t{with1} * kItemSize)))
        return std::unexpected(Error::truncated("04 05 image table"));
    std::vector<ImageEntry> out;
    out.reserve(n);
    size_t taken0 = 0;
    for (size_t i = 0; i < n; ++i) {
        const ByteView e = r.subspan(kRecordHeader + kEntrySize * i, kEntrySize);
        uint8_t f00 = 0, f01 = 0;
        // taken0 moves only on flagged entries, which keeps it in step with the packed array; the
        // index i would pick the wrong item.
        if (e[0] & kHasItem0) {
            f00 = r[array0 + kItemSize * taken0];
            f01 = r[array0 + kItemSize * taken0 + 1];
            ++taken0;
        }
        // The item supplies the high bytes: entry byte 0x2C with item byte 1 gives 44 + 256 = 300.
        // Without an item the two values stay below 256.
        out.push_back({static_cast<uint16_t>(e[2] + 256 * f00), static_cast<uint16_t>(e[3] + 256 * f01),
                       *get_be16(e, 4), *get_be16(e, 6), e[0], e[1]});
    }
    // Each record has to start where the entries so far end, the first at 0, so that an image id
    // is also its index in the table.
    if (f != held) return std::unexpected(Error::damaged("04 05 image records out of order"));
    if (held + n > ImageTable::kMaxEntries)
        return std::unexpected(Error::damaged("04 05 image table past 65536 entries"));
    return out;
}

}  // namespace

// A fault does not discard the table: entries read before the first bad record stay usable, and
// the failure sits beside them with its record number. A directory without an image table entry
// gives an empty table and no failure.
ImageTable read_image_table(const Document& doc) {
    ImageTable table;
    const auto props = doc.properties();
    if (!props) {
        table.failure = ImageTable::Failure{doc.header().directory_record, props.error()};
        return table;
    }
    const props::DirectoryEntry* entry = props->get().first_entry(props::Kind::image_table);
    if (!entry) return table;
    if (entry->data != kImageTableData) {
        table.failure = ImageTable::Failure{entry->first_record,
                                            Error::unsupported("04 06 field widths of the image table")};
        return table;
    }
    for (uint32_t i = 0; i < entry->record_count; ++i) {
        const uint32_t number = uint32_t{entry->first_record} + i;
        auto more = record_entries(doc, number, table.entries.size());
        if (!more) {
            table.failure = ImageTable::Failure{number, more.error()};
            break;
        }
        table.entries.insert(table.entries.end(), more->begin(), more->end());
    }
    return table;
}

std::expected<ImageEntry, Error> image_entry(const Document& doc, uint16_t id) {
    const ImageTable& table = image_table(doc);
    if (id < table.entries.size()) return table.entries[id];
    // An id past the entries may belong to a record that could not be read, so the stored failure
    // is returned before the id is blamed.
    if (table.failure) return std::unexpected(table.failure->error);
    return std::unexpected(Error::damaged("image id past the image table"));
}

}  // namespace folvane_format::read::page
