// Property codes, analysers and the slots each property writes.
#include <algorithm>

#include "css/lex.hpp"
#include "css/streams.hpp"

namespace folvane::css::props {

namespace {

// The slots written by each property, by code - 1 (border-spacing keeps its two numbers in
// slot 75, the slot the cascade inherits them from).
constexpr std::array<std::array<uint8_t, 12>, 122> SLOTS{{
    {},                                               // azimuth
    {52, 53, 54, 55, 56},                             // background
    {55},                                             // background-attachment
    {52},                                             // background-color
    {53},                                             // background-image
    {56},                                             // background-position
    {54},                                             // background-repeat
    {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},  // border
    {11, 15, 19},                                     // border-bottom
    {15},                                             // border-bottom-color
    {19},                                             // border-bottom-style
    {11},                                             // border-bottom-width
    {74},                                             // border-collapse
    {13, 14, 15, 16},                                 // border-color
    {12, 16, 20},                                     // border-left
    {16},                                             // border-left-color
    {20},                                             // border-left-style
    {12},                                             // border-left-width
    {10, 14, 18},                                     // border-right
    {14},                                             // border-right-color
    {18},                                             // border-right-style
    {10},                                             // border-right-width
    {75},                                             // border-spacing
    {17, 18, 19, 20},                                 // border-style
    {9, 13, 17},                                      // border-top
    {13},                                             // border-top-color
    {17},                                             // border-top-style
    {9},                                              // border-top-width
    {9, 10, 11, 12},                                  // border-width
    {25},                                             // bottom
    {72},                                             // caption-side
    {28},                                             // clear
    {41},                                             // clip
    {51},                                             // color
    {43},                                             // content
    {46},                                             // counter-increment
    {45},                                             // counter-reset
    {},                                               // cue
    {},                                               // cue-after
    {},                                               // cue-before
    {},                                               // cursor
    {30},                                             // direction
    {21},                                             // display
    {},                                               // elevation
    {76},                                             // empty-cells
    {27},                                             // float
    {38, 57, 58, 59, 60, 61, 62, 63},                 // font
    {57},                                             // font-family
    {62},                                             // font-size
    {63},                                             // font-size-adjust
    {61},                                             // font-stretch
    {58},                                             // font-style
    {59},                                             // font-variant
    {60},                                             // font-weight
    {35},                                             // height
    {26},                                             // left
    {68},                                             // letter-spacing
    {38},                                             // line-height
    {48, 49, 50},                                     // list-style
    {49},                                             // list-style-image
    {50},                                             // list-style-position
    {48},                                             // list-style-type
    {1, 2, 3, 4},                                     // margin
    {3},                                              // margin-bottom
    {4},                                              // margin-left
    {2},                                              // margin-right
    {1},                                              // margin-top
    {47},                                             // marker-offset
    {},                                               // marks
    {37},                                             // max-height
    {34},                                             // max-width
    {36},                                             // min-height
    {33},                                             // min-width
    {},                                               // orphans
    {77, 78, 79},                                     // outline
    {77},                                             // outline-color
    {78},                                             // outline-style
    {79},                                             // outline-width
    {40},                                             // overflow
    {5, 6, 7, 8},                                     // padding
    {7},                                              // padding-bottom
    {8},                                              // padding-left
    {6},                                              // padding-right
    {5},                                              // padding-top
    {},                                               // page
    {},                                               // page-break-after
    {},                                               // page-break-before
    {},                                               // page-break-inside
    {},                                               // pause
    {},                                               // pause-after
    {},                                               // pause-before
    {},                                               // pitch
    {},                                               // pitch-range
    {},                                               // play-during
    {22},                                             // position
    {44},                                             // quotes
    {},                                               // richness
    {24},                                             // right
    {},                                               // size
    {},                                               // speak
    {},                                               // speak-header
    {},                                               // speak-numeral
    {},                                               // speak-punctuation
    {},                                               // speech-rate
    {},                                               // stress
    {73},                                             // table-layout
    {65},                                             // text-align
    {66},                                             // text-decoration
    {64},                                             // text-indent
    {67},                                             // text-shadow
    {70},                                             // text-transform
    {23},                                             // top
    {31},                                             // unicode-bidi
    {39},                                             // vertical-align
    {42},                                             // visibility
    {},                                               // voice-family
    {},                                               // volume
    {71},                                             // white-space
    {},                                               // widows
    {32},                                             // width
    {69},                                             // word-spacing
    {29},                                             // z-index
}};

}  // namespace

uint32_t code(std::string_view name) {
    const int64_t i = lex::find_folded(PROPERTIES, name, [](const Property& p) { return p.name; });
    return i < 0 ? 0 : static_cast<uint32_t>(i + 1);
}

uint32_t parser_address(uint32_t code) {
    if (code < 2 || code > PROPERTIES.size()) return 0;
    return PROPERTIES[code - 1].analyser;
}

std::span<const uint8_t> slots_of(uint32_t code) {
    if (code == 0 || code > SLOTS.size()) return {};
    const auto& row = SLOTS[code - 1];
    size_t n = 0;
    while (n < row.size() && row[n] != 0) ++n;
    return {row.data(), n};
}

}  // namespace folvane::css::props
