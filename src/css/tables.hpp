// The CSS vocabulary: property names (with the analyser of each property that has a value
// stream) and value keywords. Generated once from the lists they mirror; keep the orders.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace folvane::css::props {

// Each row's place carries meaning: code c is row c - 1, so azimuth is code 1, color is 34 and
// z-index is 122. A row inserted ahead of color would turn its code into 35 and shift each later
// one too, so code numbers written down anywhere else have to move with the table. The array's
// length is fixed at 122: one row too many does not compile, while one too few compiles and leaves
// a last row with an empty name and analyser 0.
struct Property {
    // A view of a string literal, so it needs no owner and stays valid for the whole run. The rows
    // spell it in lower case and in byte order, where a name that begins another comes first: font
    // stands before font-family, and page before page-break-after. A new name has to keep that
    // order. The rows fill the members by position, so this member must stay ahead of the address.
    std::string_view name;
    // Held as a plain number and not as a pointer; address_text turns it into text such as
    // 0x1007d6a0 for color. Zero is not the same as an unknown name: cursor and widows have a row
    // and so a code, but no value stream, while an unknown name has no row at all. A shorthand
    // holds its own address and not those of its parts: font has 0x1007ea40 and font-size
    // 0x1007e7c0, although both write slot 62.
    uint32_t analyser;  // address of the analyser of the converter we mirror; 0 for none
};

// Sorted by name; the code of a property is its place counted from 1.
inline constexpr std::array<Property, 122> PROPERTIES{{
    {"azimuth", 0x00000000},
    {"background", 0x1007e070},             // slots 52-56
    {"background-attachment", 0x1007d9a0},  // slot 55
    {"background-color", 0x1007d750},       // slot 52
    {"background-image", 0x1007d810},       // slot 53
    {"background-position", 0x1007da30},    // slot 56
    {"background-repeat", 0x1007d8b0},      // slot 54
    {"border", 0x1007b2c0},                 // slots 9-20
    {"border-bottom", 0x1007b240},          // slots 11, 15, 19
    {"border-bottom-color", 0x1007ad90},    // slot 15
    {"border-bottom-style", 0x1007b0a0},    // slot 19
    {"border-bottom-width", 0x1007aad0},    // slot 11
    {"border-collapse", 0x1007f930},        // slot 74
    {"border-color", 0x1007add0},           // slots 13-16
    {"border-left", 0x1007b280},            // slots 12, 16, 20
    {"border-left-color", 0x1007adb0},      // slot 16
    {"border-left-style", 0x1007b0c0},      // slot 20
    {"border-left-width", 0x1007aaf0},      // slot 12
    {"border-right", 0x1007b200},           // slots 10, 14, 18
    {"border-right-color", 0x1007ad70},     // slot 14
    {"border-right-style", 0x1007b080},     // slot 18
    {"border-right-width", 0x1007aab0},     // slot 10
    {"border-spacing", 0x1007f9b0},         // slot 75
    {"border-style", 0x1007b0e0},           // slots 17-20
    {"border-top", 0x1007b1c0},             // slots 9, 13, 17
    {"border-top-color", 0x1007ad50},       // slot 13
    {"border-top-style", 0x1007b060},       // slot 17
    {"border-top-width", 0x1007aa90},       // slot 9
    {"border-width", 0x1007ab10},           // slots 9-12
    {"bottom", 0x1007b750},                 // slot 25
    {"caption-side", 0x1007f740},           // slot 72
    {"clear", 0x1007b890},                  // slot 28
    {"clip", 0x1007c510},                   // slot 41
    {"color", 0x1007d6a0},                  // slot 51
    {"content", 0x1007ca00},                // slot 43
    {"counter-increment", 0x1007d270},      // slot 46
    {"counter-reset", 0x1007d100},          // slot 45
    {"cue", 0x00000000},
    {"cue-after", 0x00000000},
    {"cue-before", 0x00000000},
    {"cursor", 0x00000000},
    {"direction", 0x1007bac0},  // slot 30
    {"display", 0x1007b2f0},    // slot 21
    {"elevation", 0x00000000},
    {"empty-cells", 0x1007fae0},          // slot 76
    {"float", 0x1007b790},                // slot 27
    {"font", 0x1007ea40},                 // slots 38, 57-63
    {"font-family", 0x1007e0e0},          // slot 57
    {"font-size", 0x1007e7c0},            // slot 62
    {"font-size-adjust", 0x1007e990},     // slot 63
    {"font-stretch", 0x1007e600},         // slot 61
    {"font-style", 0x1007e300},           // slot 58
    {"font-variant", 0x1007e3f0},         // slot 59
    {"font-weight", 0x1007e470},          // slot 60
    {"height", 0x1007be90},               // slot 35
    {"left", 0x1007b770},                 // slot 26
    {"letter-spacing", 0x1007f330},       // slot 68
    {"line-height", 0x1007c090},          // slot 38
    {"list-style", 0x1007d650},           // slots 48-50
    {"list-style-image", 0x1007d5a0},     // slot 49
    {"list-style-position", 0x1007d510},  // slot 50
    {"list-style-type", 0x1007d490},      // slot 48
    {"margin", 0x1007a5d0},               // slots 1-4
    {"margin-bottom", 0x1007a590},        // slot 3
    {"margin-left", 0x1007a5b0},          // slot 4
    {"margin-right", 0x1007a570},         // slot 2
    {"margin-top", 0x1007a550},           // slot 1
    {"marker-offset", 0x1007d3e0},        // slot 47
    {"marks", 0x00000000},
    {"max-height", 0x1007bfe0},  // slot 37
    {"max-width", 0x1007bde0},   // slot 34
    {"min-height", 0x1007bf40},  // slot 36
    {"min-width", 0x1007bd40},   // slot 33
    {"orphans", 0x00000000},
    {"outline", 0x1007ff90},         // slots 77-79
    {"outline-color", 0x1007fb60},   // slot 77
    {"outline-style", 0x1007fc60},   // slot 78
    {"outline-width", 0x1007fdf0},   // slot 79
    {"overflow", 0x1007c340},        // slot 40
    {"padding", 0x1007a7e0},         // slots 5-8
    {"padding-bottom", 0x1007a7a0},  // slot 7
    {"padding-left", 0x1007a7c0},    // slot 8
    {"padding-right", 0x1007a780},   // slot 6
    {"padding-top", 0x1007a760},     // slot 5
    {"page", 0x00000000},
    {"page-break-after", 0x00000000},
    {"page-break-before", 0x00000000},
    {"page-break-inside", 0x00000000},
    {"pause", 0x00000000},
    {"pause-after", 0x00000000},
    {"pause-before", 0x00000000},
    {"pitch", 0x00000000},
    {"pitch-range", 0x00000000},
    {"play-during", 0x00000000},
    {"position", 0x1007b500},  // slot 22
    {"quotes", 0x1007cfd0},    // slot 44
    {"richness", 0x00000000},
    {"right", 0x1007b730},  // slot 24
    {"size", 0x00000000},
    {"speak", 0x00000000},
    {"speak-header", 0x00000000},
    {"speak-numeral", 0x00000000},
    {"speak-punctuation", 0x00000000},
    {"speech-rate", 0x00000000},
    {"stress", 0x00000000},
    {"table-layout", 0x1007f8b0},     // slot 73
    {"text-align", 0x1007eda0},       // slot 65
    {"text-decoration", 0x1007ef10},  // slot 66
    {"text-indent", 0x1007ed00},      // slot 64
    {"text-shadow", 0x1007f0f0},      // slot 67
    {"text-transform", 0x1007f490},   // slot 70
    {"top", 0x1007b710},              // slot 23
    {"unicode-bidi", 0x1007bb50},     // slot 31
    {"vertical-align", 0x1007c140},   // slot 39
    {"visibility", 0x1007c6a0},       // slot 42
    {"voice-family", 0x00000000},
    {"volume", 0x00000000},
    {"white-space", 0x1007f640},  // slot 71
    {"widows", 0x00000000},
    {"width", 0x1007bc90},         // slot 32
    {"word-spacing", 0x1007f3e0},  // slot 69
    {"z-index", 0x1007ba10},       // slot 29
}};

// Sorted with ASCII letters folded; the code of a keyword is its place counted from 1.
inline constexpr std::array<std::string_view, 250> KEYWORDS{{
    "above",
    "absolute",
    "ActiveBorder",
    "ActiveCaption",
    "all",
    "always",
    "AppWorkspace",
    "aqua",
    "armenian",
    "attr",
    "aural",
    "auto",
    "avoid",
    "Background",
    "baseline",
    "behind",
    "below",
    "bidi-override",
    "black",
    "blink",
    "block",
    "blue",
    "bold",
    "bolder",
    "both",
    "bottom",
    "braille",
    "ButtonFace",
    "ButtonHighlight",
    "ButtonShadow",
    "ButtonText",
    "capitalize",
    "caption",
    "CaptionText",
    "center",
    "center-left",
    "center-right",
    "child",
    "circle",
    "cjk-ideographic",
    "close-quote",
    "code",
    "collapse",
    "compact",
    "condensed",
    "continuous",
    "counter",
    "counters",
    "crop",
    "cross",
    "crosshair",
    "cursive",
    "dashed",
    "decimal",
    "decimal-leading-zero",
    "default",
    "digits",
    "disc",
    "dotted",
    "double",
    "e-resize",
    "embed",
    "embossed",
    "expanded",
    "extra-condensed",
    "extra-expanded",
    "fantasy",
    "far-left",
    "far-right",
    "fast",
    "faster",
    "female",
    "fixed",
    "fuchsia",
    "georgian",
    "gray",
    "GrayText",
    "green",
    "groove",
    "handheld",
    "hebrew",
    "help",
    "hidden",
    "hide",
    "high",
    "higher",
    "Highlight",
    "HighlightText",
    "hiragana",
    "hiragana-iroha",
    "icon",
    "InactiveBorder",
    "InactiveCaption",
    "InactiveCaptionText",
    "InfoBackground",
    "InfoText",
    "inherit",
    "inline",
    "inline-table",
    "inset",
    "inside",
    "invert",
    "italic",
    "justify",
    "katakana",
    "katakana-iroha",
    "landscape",
    "large",
    "larger",
    "left",
    "left-side",
    "leftwards",
    "level",
    "lighter",
    "lime",
    "line-through",
    "list-item",
    "loud",
    "low",
    "lower",
    "lower-alpha",
    "lower-greek",
    "lower-latin",
    "lower-roman",
    "lowercase",
    "ltr",
    "male",
    "marker",
    "maroon",
    "medium",
    "menu",
    "menutext",
    "message-box",
    "middle",
    "mix",
    "monospace",
    "move",
    "narrower",
    "navy",
    "ne-resize",
    "no-close-quote",
    "no-open-quote",
    "no-repeat",
    "none",
    "normal",
    "nowrap",
    "nw-resize",
    "oblique",
    "olive",
    "once",
    "open-quote",
    "outset",
    "outside",
    "overline",
    "pointer",
    "portrait",
    "pre",
    "print",
    "projection",
    "purple",
    "rect",
    "red",
    "relative",
    "repeat",
    "repeat-x",
    "repeat-y",
    "ridge",
    "right",
    "right-side",
    "rightwards",
    "rtl",
    "run-in",
    "s-resize",
    "sans-serif",
    "screen",
    "scroll",
    "Scrollbar",
    "se-resize",
    "semi-condensed",
    "semi-expanded",
    "separate",
    "serif",
    "show",
    "silent",
    "silver",
    "slow",
    "slower",
    "small",
    "small-caps",
    "small-caption",
    "smaller",
    "soft",
    "solid",
    "spell-out",
    "square",
    "static",
    "status-bar",
    "sub",
    "super",
    "sw-resize",
    "table",
    "table-caption",
    "table-cell",
    "table-column",
    "table-column-group",
    "table-footer-group",
    "table-header-group",
    "table-row",
    "table-row-group",
    "teal",
    "text",
    "text-bottom",
    "text-top",
    "thick",
    "thin",
    "ThreeDDarkShadow",
    "ThreeDFace",
    "ThreeDHighlight",
    "ThreeDLightShadow",
    "ThreeDShadow",
    "top",
    "transparent",
    "tty",
    "tv",
    "ultra-condensed",
    "ultra-expanded",
    "underline",
    "upper-alpha",
    "upper-latin",
    "upper-roman",
    "uppercase",
    "visible",
    "w-resize",
    "wait",
    "white",
    "wider",
    "Window",
    "WindowFrame",
    "WindowText",
    "x-fast",
    "x-high",
    "x-large",
    "x-loud",
    "x-low",
    "x-slow",
    "x-small",
    "x-soft",
    "xx-large",
    "xx-small",
    "yellow",
}};

}  // namespace folvane::css::props
