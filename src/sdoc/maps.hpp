// Map tables (04 11): the client-side image maps of a document, packed in order into records of
// at most 32000 bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "base/errors.hpp"
#include "format/bytes.hpp"
#include "format/store.hpp"

namespace folvane::sdoc {

using folvane_format::Bytes;

// The conversion engine's map stream: from `start` on, `count` maps, each a 32-bit
// little-endian length and that many bytes.
struct MapDescriptions {
    Bytes stream;
    size_t start = 0;
    uint32_t count = 0;
};

inline constexpr size_t kMapRecordLimit = 32000;
inline constexpr uint32_t kLongestMap = 0x4000;

// One map as a record holds it: where its bytes lie in the stream and how long they are.
struct MapPiece {
    size_t offset = 0;
    uint32_t length = 0;
};

// One planned record: its first map's number, its maps and its final length.
struct MapRecordPlan {
    uint16_t first_map = 0;
    std::vector<MapPiece> maps;
    size_t size = 0;
};

struct MapTables {
    std::vector<Bytes> records;
    std::vector<MapRecordPlan> plans;
    folvane_format::StoreTrace trace;  // the writer's store operations for the same records
};

inline constexpr std::string_view kMapFunction = "FUN_100ba2e0";
inline constexpr base::Refusal kMapPastStream{kMapFunction,
                                              "a map table past the end of the writer stream +0x1c4"};
inline constexpr base::Refusal kMapInFullRecord{kMapFunction,
                                                "a map table over 0x4000 bytes in a full 04 11 record: "
                                                "100ba57e breaks out of the copy and the record keeps "
                                                "zeros for its last maps"};

std::expected<MapTables, base::Refusal> map_tables(const MapDescriptions& maps);

}  // namespace folvane::sdoc
