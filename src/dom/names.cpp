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

int compare_folded(std::string_view name, std::string_view entry) {
    const size_t n = name.size() < entry.size() ? name.size() : entry.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = fold(static_cast<uint8_t>(name[i]));
        const uint8_t y = fold(static_cast<uint8_t>(entry[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (name.size() == entry.size()) return 0;
    return name.size() < entry.size() ? -1 : 1;
}

std::string_view element_name(uint32_t code) {
    if (code == 0 || code > ELEMENT_NAMES.size()) return {};
    return ELEMENT_NAMES[code - 1];
}

}  // namespace folvane::dom
