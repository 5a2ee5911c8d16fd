// The fixed tables of the depth conversion: the contrast curve, the 6 × 6 × 6 colour cube of the
// 8-bit Palm palette with its indices, and the colours that the tile-depth test counts as 8-bit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace folvane::image::pix {

// The grey curve of ImproveContrast: the value for each input 0..255.
inline constexpr std::array<uint8_t, 256> CONTRAST{
    0,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,    //
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,    //
    1,   1,   1,   1,   1,   1,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,   //
    11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,   //
    27,  28,  29,  30,  31,  32,  32,  33,  34,  35,  35,  36,  37,  39,  39,  40,   //
    41,  42,  43,  44,  45,  46,  47,  47,  48,  49,  50,  51,  52,  53,  54,  55,   //
    56,  57,  58,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,   //
    71,  72,  73,  74,  75,  76,  77,  78,  80,  81,  82,  83,  85,  86,  87,  88,   //
    89,  90,  91,  93,  94,  95,  96,  97,  99,  100, 101, 102, 103, 105, 106, 107,  //
    108, 110, 112, 114, 115, 116, 118, 120, 122, 124, 126, 128, 130, 132, 134, 136,  //
    138, 140, 143, 145, 147, 149, 152, 154, 156, 159, 161, 164, 166, 169, 171, 174,  //
    176, 178, 179, 181, 183, 185, 186, 188, 189, 190, 192, 194, 196, 198, 200, 202,  //
    204, 206, 208, 210, 212, 214, 217, 219, 221, 224, 227, 230, 232, 235, 237, 239,  //
    242, 245, 248, 251, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,  //
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,  //
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 255,  //
};

// The cube quantiser of one 8-bit channel: 0-25 → 0, 26-76 → 51, 77-127 → 102, 128-177 → 153,
// 178-229 → 204, 230-255 → 255. The bands are not centred on the levels (178 goes to 204).
inline constexpr std::array<uint8_t, 256> CUBE_LEVEL = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        t[v] = v <= 25 ? 0 : v <= 76 ? 51 : v <= 127 ? 102 : v <= 177 ? 153 : v <= 229 ? 204 : 255;
    }
    return t;
}();

// The Palm palette index of each cube cell (r, g, b), each 0..5, at r × 36 + g × 6 + b. White is
// index 0; black is 255, the last entry of the palette, not the cube's own 215.
inline constexpr std::array<uint8_t, 216> CUBE_INDEX = [] {
    std::array<uint8_t, 216> t{};
    for (uint32_t r = 0; r < 6; ++r) {
        for (uint32_t g = 0; g < 6; ++g) {
            for (uint32_t b = 0; b < 6; ++b) {
                const uint32_t rr = 5 - r, gg = 5 - g, bb = 5 - b;
                const uint32_t index =
                    108 * (bb / 3) + 54 * (rr / 3) + 18 * (rr % 3) + 6 * (bb % 3) + 3 * (gg / 3) + gg % 3;
                t[r * 36 + g * 6 + b] = static_cast<uint8_t>(index);
            }
        }
    }
    t[0] = 255;
    return t;
}();

struct Rgb {
    uint8_t r, g, b;
    constexpr auto operator<=>(const Rgb&) const = default;
};

// The 231 colours that the tile-depth test counts as 8-bit colours, sorted by R, then G, then B:
// the 216 cube colours, the ten other multiples of 17 as greys, and five colours of the system
// palette.
inline constexpr std::array<Rgb, 231> PALM_PALETTE = [] {
    std::array<Rgb, 231> t{};
    size_t n = 0;
    for (uint8_t r = 0; r < 6; ++r) {
        for (uint8_t g = 0; g < 6; ++g) {
            for (uint8_t b = 0; b < 6; ++b) {
                t[n++] = Rgb{static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                             static_cast<uint8_t>(b * 51)};
            }
        }
    }
    for (uint8_t grey : std::array<uint8_t, 10>{17, 34, 68, 85, 119, 136, 170, 187, 221, 238})
        t[n++] = Rgb{grey, grey, grey};
    t[n++] = Rgb{192, 192, 192};
    t[n++] = Rgb{128, 0, 0};
    t[n++] = Rgb{128, 0, 128};
    t[n++] = Rgb{0, 128, 0};
    t[n++] = Rgb{0, 128, 128};
    std::sort(t.begin(), t.end());
    return t;
}();

}  // namespace folvane::image::pix
