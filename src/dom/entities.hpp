// The named character references of HTML 4.01 (its Latin-1, symbol and special sets) plus apos,
// as the reader matches them, and the Windows-1252 reading of the characters 128 to 159.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace folvane::dom {

struct EntityRow {
    std::string_view name;
    uint32_t code_point;
};

// 253 rows in byte order of their names (upper-case names first).
extern const std::array<EntityRow, 253> ENTITY_ROWS;

struct RowRange {
    uint16_t start = 0;
    uint16_t end = 0;  // exclusive
};

// The rows whose names begin with the ASCII letter `c`; empty for other characters.
RowRange first_letter_range(int32_t c);

}  // namespace folvane::dom
