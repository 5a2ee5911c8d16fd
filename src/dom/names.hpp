// The reader's element and attribute name tables and their search.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "base/ascii.hpp"

namespace folvane::dom {

// Element codes are places in ELEMENT_NAMES counted from 1 (the rows of elements.def).
namespace element {
enum Code : uint32_t {
    unknown = 0,  // a name the table does not hold
#define FOLVANE_ELEMENT(identifier, name) identifier,
#include "dom/elements.def"
#undef FOLVANE_ELEMENT
};
}  // namespace element

// Attribute codes are places in ATTRIBUTE_NAMES counted from 1 (the rows of attributes.def).
namespace attribute {
enum Code : uint32_t {
    unknown = 0,  // a name the table does not hold
#define FOLVANE_ATTRIBUTE(identifier, name) identifier,
#include "dom/attributes.def"
#undef FOLVANE_ATTRIBUTE
};
}  // namespace attribute

// Ordered as if every letter were upper case (see elements.def).
inline constexpr std::array ELEMENT_NAMES{
#define FOLVANE_ELEMENT(identifier, name) std::string_view(name),
#include "dom/elements.def"
#undef FOLVANE_ELEMENT
};
inline constexpr uint32_t ELEMENT_COUNT = ELEMENT_NAMES.size();  // element codes run 1..ELEMENT_COUNT
static_assert(ELEMENT_COUNT == element::saved_from_url);
// In lower-case order; every name is found.
inline constexpr std::array ATTRIBUTE_NAMES{
#define FOLVANE_ATTRIBUTE(identifier, name) std::string_view(name),
#include "dom/attributes.def"
#undef FOLVANE_ATTRIBUTE
};
static_assert(ATTRIBUTE_NAMES.size() == attribute::width);

// The binary search of the reader's name tables: bytes A-Z folded to a-z on both sides, nothing
// else folded, the shorter of two strings where one is a prefix of the other sorting first.
// Returns the place counted from 1, 0 when the search does not find the name.
// <0, 0 or >0 as `name` sorts before, with or after `entry` under that folding.
using base::ascii::compare_folded;

template <typename Table, typename NameOf>
uint32_t search_folded_by(const Table& table, NameOf name_of, std::string_view name) {
    if (std::size(table) == 0) return 0;
    size_t lo = 0;
    size_t hi = std::size(table) - 1;
    while (lo <= hi) {
        const size_t mid = (lo + hi) / 2;
        const int order = compare_folded(name, name_of(table[mid]));
        if (order == 0) return static_cast<uint32_t>(mid + 1);
        if (order < 0) {
            if (mid == 0) return 0;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return 0;
}

inline uint32_t search_folded(std::span<const std::string_view> table, std::string_view name) {
    return search_folded_by(
        table, [](std::string_view e) { return e; }, name);
}

// The places of a table's names by folded first byte: those of byte b run from `start[b]` to
// `start[b + 1]`. Only the leading names in the search's order are placed: the binary search finds
// no name after the first one out of order (`_saved_from_url`, see ELEMENT_NAMES).
struct FirstBytes {
    std::array<uint16_t, 257> start{};
};

template <typename Table, typename NameOf>
constexpr FirstBytes first_bytes_by(const Table& table, NameOf name_of) {
    const size_t n = std::size(table);
    const auto key = [&](size_t i) -> size_t {
        const std::string_view e = name_of(table[i]);
        return e.empty() ? 0 : base::ascii::lower(static_cast<uint8_t>(e[0]));
    };
    size_t placed = 0;
    while (placed < n && (placed == 0 || key(placed - 1) <= key(placed))) ++placed;
    FirstBytes f;
    size_t i = 0;
    for (size_t b = 0; b <= 256; ++b) {
        while (i < placed && key(i) < b) ++i;
        f.start[b] = static_cast<uint16_t>(i);
    }
    return f;
}

// What `search_folded_by` answers, found among the names of the same first byte (`first` being
// `first_bytes_by(table, name_of)`).
template <typename Table, typename NameOf>
uint32_t find_folded_by(const Table& table, const FirstBytes& first, NameOf name_of, std::string_view name) {
    if (name.empty()) return 0;
    const uint8_t b = base::ascii::lower(static_cast<uint8_t>(name[0]));
    for (size_t i = first.start[b]; i < first.start[b + 1]; ++i) {
        const std::string_view e = name_of(table[i]);
        if (name.size() == e.size() && compare_folded(name, e) == 0) return static_cast<uint32_t>(i + 1);
    }
    return 0;
}

// What `search_folded` answers in the two tables, found among the names of the same first letter.
uint32_t element_code(std::string_view name);
uint32_t attribute_code(std::string_view name);

// The name of an element code, empty outside 1..ELEMENT_COUNT.
std::string_view element_name(uint32_t code);

}  // namespace folvane::dom
