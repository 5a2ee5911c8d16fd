// The directory record (04 06), the property records (04 01) it lists, and the class list
// records (04 07 index, 04 08 classes).
#pragma once

#include <cstdint>
#include <vector>

#include "format/bytes.hpp"
#include "format/store.hpp"

namespace folvane::sdoc {

using folvane_format::Bytes;

struct DirectoryEntry {
    uint16_t first = 0;
    uint8_t kind = 0;
    uint16_t count = 0;
    bool operator==(const DirectoryEntry&) const = default;
};

// Kinds of the directory besides the property kinds 0 to 8.
inline constexpr uint8_t kDirectoryImageTable = 9;
inline constexpr uint8_t kDirectoryTableInstances = 11;

// Writes the entries in the order given; `sort_directory` gives the order assembly uses.
Bytes directory_record(const std::vector<DirectoryEntry>& entries);
void sort_directory(std::vector<DirectoryEntry>& entries);

// One property item of the document model: a kind from 0 to 11, its entries and the contents of
// its slots.
struct PropertyItem {
    std::vector<Bytes> entries;
    uint8_t kind = 0;
    std::vector<std::vector<Bytes>> slots;
    bool operator==(const PropertyItem&) const = default;
};

// The number of slots of each property kind 0 to 11.
inline constexpr uint8_t kSlotsOfKind[12] = {0, 0, 2, 2, 2, 2, 3, 2, 2, 2, 1, 1};

std::vector<const PropertyItem*> property_order(const std::vector<PropertyItem>& first,
                                                const std::vector<PropertyItem>& second, bool has_links);

Bytes join_bytes(const std::vector<Bytes>& parts);

// The payload of an item's property record.
Bytes property_payload(const PropertyItem& item);
// The writer's trace of that record. It writes the entry count less one as a wrapping 16-bit
// value, so an item without entries does not reproduce its record.
folvane_format::StoreTrace property_trace(const PropertyItem& item);
// The sealed property record (type 1).
Bytes seal_property(const PropertyItem& item);

// The class list: an index record of kind k with its item count, and one class record holding
// all items.
Bytes type7_record(uint8_t kind, uint16_t count);
Bytes type8_record(uint8_t kind, const std::vector<Bytes>& items);

}  // namespace folvane::sdoc
