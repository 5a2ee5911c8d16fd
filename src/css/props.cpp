// Property codes, analysers and the slots each property writes.
#include <fmt/format.h>

#include <algorithm>

#include "css/lex.hpp"
#include "css/streams.hpp"

namespace folvane::css::props {

namespace {

constexpr size_t kMostSlots = 12;  // border: its width, colour and style on four sides
using SlotRow = std::array<Slot, kMostSlots>;

// The slots written by each property, by code - 1, ended by `Slot::unused`.
constexpr std::array<SlotRow, PROPERTIES.size()> SLOTS = [] {
    using enum Slot;
    return std::array<SlotRow, PROPERTIES.size()>{
#define FOLVANE_PROPERTY(identifier, name, analyser, ...) SlotRow{__VA_ARGS__},
#include "css/properties.def"
#undef FOLVANE_PROPERTY
    };
}();

size_t place(Property p) {
    return static_cast<size_t>(p);
}

}  // namespace

Property code(std::string_view name) {
    const int64_t i = lex::find_folded(PROPERTIES, name, [](const PropertyRow& p) { return p.name; });
    return i < 0 ? Property::unknown : static_cast<Property>(i + 1);
}

uint32_t parser_address(Property p) {
    if (place(p) < 2 || place(p) > PROPERTIES.size()) return 0;
    return PROPERTIES[place(p) - 1].analyser;
}

std::string address_text(uint32_t address, base::ascii::HexCase letters) {
    return letters == base::ascii::HexCase::Upper ? fmt::format("0x{:08X}", address)
                                                  : fmt::format("0x{:08x}", address);
}

bool has_stream(Property p) {
    return parser_address(p) != 0;
}

std::span<const Slot> slots_of(Property p) {
    if (p == Property::unknown || place(p) > SLOTS.size()) return {};
    const SlotRow& row = SLOTS[place(p) - 1];
    return {row.data(), static_cast<size_t>(std::ranges::find(row, Slot::unused) - row.begin())};
}

}  // namespace folvane::css::props
