/*
 * Builds record 0 as a 128-byte block filled at fixed offsets, followed by big-endian words for
 * the directory, groups and sections. It stores the numbers of other records, so those must be
 * settled before the call.
 */
#include "sdoc/record0.hpp"

#include <algorithm>

#include "format/mib.hpp"

namespace folvane::sdoc {

namespace mib = folvane_format::mib;
using folvane_format::set_be16;
using folvane_format::set_be32;

Bytes record0(const Record0Fields& f) {
    Bytes r(128, 0);
    constexpr uint8_t kHead[] = {0x00, 0x80, 0x03, 0x00, 0x03, 0x00, 'z', 'a', 'D', 'a', 'r', 'a'};
    std::copy(std::begin(kHead), std::end(kHead), r.begin());
    set_be16(r, 0x0C, static_cast<uint16_t>(f.date));
    // The date is stored in mixed order: 0x0011223344556677 gives 66 77, then 55 44 33 22 11. Its
    // top byte is not stored.
    for (size_t i = 0; i < 5; ++i) r[0x0E + i] = static_cast<uint8_t>(f.date >> (16 + 8 * i));
    set_be32(r, 0x14, static_cast<uint32_t>(f.text_length));
    set_be16(r, 0x18, 8);
    set_be16(r, 0x1A, 0x1000);
    // Counts above 65535 are held at 0xFFFF instead of wrapping.
    set_be16(r, 0x1E, static_cast<uint16_t>(std::min<size_t>(f.page_start_count, 0xFFFF)));
    set_be16(r, 0x20, f.first_closing);
    // Relies on the second closing record directly following the first.
    set_be16(r, 0x22, static_cast<uint16_t>(f.first_closing + 1));
    set_be16(r, 0x24, f.charset == DocCharset::Utf8 ? 0x0008 : 0);
    constexpr uint8_t kAt2E[] = {0x06, 0x15, 0xF0, 0x00, 0x01, 0x01};
    std::copy(std::begin(kAt2E), std::end(kAt2E), r.begin() + 0x2E);
    r[0x39] = 0x01;
    const uint16_t mib = f.charset == DocCharset::Utf8          ? mib::utf8
                         : f.charset == DocCharset::Windows1252 ? mib::windows1252
                                                                : mib::none;
    set_be16(r, 0x3A, mib);
    set_be16(r, 0x3C, f.name_chunk_records);
    set_be16(r, 0x40, f.link_target_records);

    // Appends behind the block, so the first word lands at 0x80.
    auto word = [&r](uint16_t v) { folvane_format::put_be16(r, v); };
    word(4);
    word(f.directory);
    word(f.paragraph_groups);
    word(f.table_groups);
    word(0);
    word(static_cast<uint16_t>(kSectionCount));
    // All first numbers precede all counts; they are not stored in pairs.
    for (uint16_t v : f.sections.first) word(v);
    for (uint16_t v : f.sections.count) word(v);
    return r;
}

Bytes closing_record() {
    return Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0};
}

}  // namespace folvane::sdoc
