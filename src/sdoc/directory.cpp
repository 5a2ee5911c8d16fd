/*
 * Lays out the directory, property and class list payloads and hands each to `seal` with its type
 * byte. A property item takes two paths: `property_payload` builds the bytes that `seal_property`
 * seals, while `property_trace` works out the same layout again as store operations. A change to
 * the offsets or the padding in one therefore has to be made in the other too.
 */
#include "sdoc/directory.hpp"

#include <algorithm>

#include "base/errors.hpp"
#include "sdoc/seal.hpp"

namespace folvane::sdoc {

using folvane_format::put_be16;

namespace {

// `extra` counts the widths after the first, so `extra` + 1 values of `fields` are written and the
// remaining zeros of a row never reach the record.
struct KindLayout {
    uint8_t extra;  // field-width bytes beyond the first
    uint8_t width;
    uint8_t fields[4];
};

// Per directory kind 0 to 11: the extra count, the record width and the field widths.
constexpr KindLayout kKindLayouts[12] = {
    {0, 8, {0x02}},
    {0, 4, {0x04}},
    {2, 8, {0x02, 0x02, 0x01}},
    {2, 4, {0x02, 0x04, 0x04}},
    {2, 8, {0x02, 0x01, 0x02}},
    {2, 4, {0x04, 0x08, 0x06}},
    {3, 4, {0x04, 0x04, 0x04, 0x04}},
    {2, 4, {0x04, 0x04, 0x04}},
    {2, 8, {0x02, 0x04, 0x04}},
    {2, 2, {0x08, 0x04, 0x04}},
    {1, 4, {0x04, 0x02}},
    {1, 2, {0x06, 0x06}},
};

}  // namespace

// An entry takes eight fixed bytes, then its widths, padded to an even length. Kind 2 has three
// widths and one zero, 12 bytes in all; kind 10 has two widths and no padding, 10 bytes.
Bytes directory_record(const std::vector<DirectoryEntry>& entries) {
    Bytes p{0x04, 0x00, static_cast<uint8_t>(entries.size()), 0x08};
    for (const DirectoryEntry& e : entries) {
        if (e.kind >= std::size(kKindLayouts))
            throw base::InternalDefect("a directory entry of a kind the directory does not know");
        const KindLayout& k = kKindLayouts[e.kind];
        p.push_back(e.kind);
        p.push_back(k.extra);
        p.push_back(k.width);
        p.push_back(0);
        put_be16(p, e.first);
        put_be16(p, e.count);
        for (size_t i = 0; i <= k.extra; ++i) p.push_back(k.fields[i]);
        // An even `extra` means an odd number of widths.
        if (k.extra % 2 == 0) p.push_back(0);
    }
    return seal(0x06, p);
}

// The sort is stable, so entries of one kind keep the order in which they were added.
void sort_directory(std::vector<DirectoryEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.kind < b.kind; });
}

// The result points into both lists, which must outlive it and not be resized meanwhile. Without
// links `second` is ignored and `first` keeps its own order; with links items are sorted by kind,
// those of `first` ahead of those of `second` within a kind.
std::vector<const PropertyItem*> property_order(const std::vector<PropertyItem>& first,
                                                const std::vector<PropertyItem>& second, bool has_links) {
    std::vector<const PropertyItem*> out;
    for (const PropertyItem& i : first) out.push_back(&i);
    if (has_links) {
        for (const PropertyItem& i : second) out.push_back(&i);
        std::stable_sort(out.begin(), out.end(),
                         [](const PropertyItem* a, const PropertyItem* b) { return a->kind < b->kind; });
    }
    return out;
}

Bytes join_bytes(const std::vector<Bytes>& parts) {
    size_t total = 0;
    for (const Bytes& b : parts) total += b.size();
    Bytes out;
    out.reserve(total);
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Offsets count from the first byte after the offset table. For kind 2 with 5 bytes of entries and
// slots of 3 and 4 bytes, the entries are padded to 6, the offsets are 6 and 10, and the data ends
// at 14.
Bytes property_payload(const PropertyItem& item) {
    if (item.kind >= std::size(kSlotsOfKind))
        throw base::InternalDefect("a property item of a kind above 11");
    const size_t m = kSlotsOfKind[item.kind];
    Bytes data = join_bytes(item.entries);
    if (data.size() % 2 != 0) data.push_back(0);
    std::vector<uint16_t> offsets;
    for (size_t j = 0; j < m; ++j) {
        offsets.push_back(static_cast<uint16_t>(data.size()));
        // A slot the item lacks still gets an offset, equal to the end of the data so far.
        if (j < item.slots.size()) {
            const Bytes slot = join_bytes(item.slots[j]);
            data.insert(data.end(), slot.begin(), slot.end());
            if (slot.size() % 2 != 0) data.push_back(0);
        }
    }
    Bytes p{0x06, item.kind, 0x00, 0x00};
    put_be16(p, static_cast<uint16_t>(item.entries.empty() ? 0 : item.entries.size() - 1));
    for (uint16_t o : offsets) put_be16(p, o);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes seal_property(const PropertyItem& item) {
    return seal(0x01, property_payload(item));
}

folvane_format::StoreTrace property_trace(const PropertyItem& item) {
    const size_t m = kSlotsOfKind[item.kind];
    const Bytes entries = join_bytes(item.entries);
    // Padding is counted in the sizes but gets no write operation of its own.
    size_t data = entries.size() + entries.size() % 2;
    std::vector<uint16_t> offsets;
    std::vector<Bytes> slots;
    for (size_t j = 0; j < m; ++j) {
        offsets.push_back(static_cast<uint16_t>(data));
        slots.push_back(j < item.slots.size() ? join_bytes(item.slots[j]) : Bytes{});
        data += slots.back().size() + slots.back().size() % 2;
    }
    // Ten is the four leading bytes plus the six-byte header; the offset table follows.
    const auto q = static_cast<uint32_t>(10 + 2 * m);
    const auto total = static_cast<uint32_t>(q + data);
    folvane_format::StoreTrace t;
    t.push_new_open(total);
    t.push_write_zeros(0, 4);
    Bytes head{0x06, item.kind, 0x00, 0x00};
    put_be16(head, static_cast<uint16_t>(item.entries.size() - 1));
    t.push_write(head, 4);
    if (m != 0) {
        Bytes o;
        for (uint16_t v : offsets) put_be16(o, v);
        t.push_write(o, 10);
    }
    if (!entries.empty()) t.push_write(entries, q);
    for (size_t j = 0; j < m; ++j)
        if (!slots[j].empty()) t.push_write(slots[j], q + offsets[j]);
    t.push_seal(total, 0x01);
    t.push_close();
    return t;
}

// The count is stored as it is, not less one as in a property record.
Bytes type7_record(uint8_t kind, uint16_t count) {
    Bytes p{0x02, kind, 0x00, 0x00};
    put_be16(p, count);
    return seal(0x07, p);
}

// The table holds one offset more than there are items, so each item ends where the next offset
// points. Items of 4 and 6 bytes give 0, 4, 10; they are not padded.
Bytes type8_record(uint8_t kind, const std::vector<Bytes>& items) {
    Bytes p{0x06, kind, 0x00, 0x00};
    put_be16(p, static_cast<uint16_t>(items.size()));
    size_t sum = 0;
    put_be16(p, 0);
    for (const Bytes& i : items) {
        sum += i.size();
        put_be16(p, static_cast<uint16_t>(sum));
    }
    for (const Bytes& i : items) p.insert(p.end(), i.begin(), i.end());
    return seal(0x08, p);
}

}  // namespace folvane::sdoc
