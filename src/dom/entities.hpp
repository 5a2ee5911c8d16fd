// The named character references of HTML 4.01 (its Latin-1, symbol and special sets) plus apos,
// as the reader matches them, and the character of a numeric reference.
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

// The character a numeric character reference to `value` stands for, in every reader of pages: the
// Windows-1252 character for 128 to 159 (what pages of that time mean by them, HTML's "numeric
// character reference end state" too), U+FFFD for a value that names no character (0, a surrogate,
// past U+10FFFF: HTML's null, surrogate and outside-Unicode-range cases), the value itself else.
char32_t referenced_character(uint64_t value);
// Whether a numeric reference to `value` names a character; one that does not is read as U+FFFD,
// a replacement its reader counts (`&#xFFFD;` names U+FFFD and replaces nothing).
bool names_character(uint64_t value);

}  // namespace folvane::dom
