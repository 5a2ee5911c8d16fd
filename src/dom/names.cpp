/*
 * Turns names into codes through compile-time indexes by folded first byte, so a lookup compares
 * only names sharing that byte.
 */
#include "dom/names.hpp"

namespace folvane::dom {

namespace {

constexpr auto kName = [](std::string_view e) { return e; };
constexpr FirstBytes ELEMENT_FIRST_BYTES = first_bytes_by(ELEMENT_NAMES, kName);
constexpr FirstBytes ATTRIBUTE_FIRST_BYTES = first_bytes_by(ATTRIBUTE_NAMES, kName);

}  // namespace

uint32_t element_code(std::string_view name) {
    return find_folded_by(ELEMENT_NAMES, ELEMENT_FIRST_BYTES, kName, name);
}

uint32_t attribute_code(std::string_view name) {
    return find_folded_by(ATTRIBUTE_NAMES, ATTRIBUTE_FIRST_BYTES, kName, name);
}

std::string_view element_name(uint32_t code) {
    // Zero must be refused first: `code - 1` would wrap around; code 1 reads index 0.
    if (code == 0 || code > ELEMENT_NAMES.size()) return {};
    return ELEMENT_NAMES[code - 1];
}

}  // namespace folvane::dom
