// The GIF reader's palette state, open for its tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace folvane::image::gif_in {

struct PaletteState {
    std::array<std::array<uint8_t, 3>, 256> palette{};
    std::array<uint8_t, 256> grey{};
    uint32_t colour_count = 0;
    int32_t transparent = -1;
    bool table_seen = false;
};

// Reads colour_count × 3 bytes at `position`; the position advances by that many, never past the
// end of the file. A table cut short answers false and changes nothing else.
bool read_colour_table(std::span<const uint8_t> file, size_t& position, PaletteState& state);

// Gives the transparent entry a grey that no other entry has, so that the transparent colour is
// found in the picture only where the transparent index was drawn.
void isolate_transparent(PaletteState& state);

}  // namespace folvane::image::gif_in
