// Bits of the option words of a list document (.ixl), as the converter reads them: the list
// reader sets them, the engines and the image writer test them. Each name follows the option
// element it comes from.
#pragma once

#include <cstdint>

namespace folvane_format {

// ImageOptions.
namespace image_bit {
inline constexpr uint32_t kExcluded = 1;
inline constexpr uint32_t kImproveContrast = 2;
inline constexpr uint32_t kDither = 4;
inline constexpr uint32_t kAltText = 16;
inline constexpr uint32_t kResizeLargeImages = 32;
inline constexpr uint32_t kCompress = 64;
// BitDepth1, 2, 4, 8 and 16 on five bits in a row.
inline constexpr uint32_t kBitDepth1 = 0x80;
inline constexpr uint32_t kBitDepth2 = 0x100;
inline constexpr uint32_t kBitDepth4 = 0x200;
inline constexpr uint32_t kBitDepth8 = 0x400;
inline constexpr uint32_t kBitDepth16 = 0x800;
inline constexpr uint32_t kDepthMask = kBitDepth1 | kBitDepth2 | kBitDepth4 | kBitDepth8 | kBitDepth16;
// LossyLevel, the place of its value in the list.
inline constexpr uint32_t kLossyShift = 12;
inline constexpr uint32_t kLossyLevel = 7U << kLossyShift;
inline constexpr uint32_t kLossyLevelOne = 1U << kLossyShift;
}  // namespace image_bit

// TableOptions.
namespace table_bit {
inline constexpr uint32_t kIgnoreTables = 1;
inline constexpr uint32_t kUseMinimumDepth = 2;
inline constexpr uint32_t kUseMaximumBottomReach = 4;
inline constexpr uint32_t kUnfoldFullPageTables = 8;
inline constexpr uint32_t kIgnorePixelWidths = 16;
inline constexpr uint32_t kAddSeparators = 32;
}  // namespace table_bit

// ColorOptions.
namespace colour_bit {
inline constexpr uint32_t kTextIgnored = 1;
inline constexpr uint32_t kBackgroundIgnored = 2;
inline constexpr uint32_t kBodyBackgroundIgnored = 4;
}  // namespace colour_bit

// MarginOptions: the word of LeftRightMargins and that of LeftRightPadding.
namespace box_bit {
inline constexpr uint32_t kIgnore = 1;
inline constexpr uint32_t kIgnoreBody = 2;
inline constexpr uint32_t kIgnoreBodyDivP = 4;
}  // namespace box_bit

// TextOptions: the text flags in the high half of the byte, the pre options in the low half.
namespace text_bit {
inline constexpr uint8_t kPreRemoveAll = 1;       // PreSingleLineBreaks
inline constexpr uint8_t kPreKeepIfSpaceTab = 2;  // PreSingleLineBreaks
inline constexpr uint8_t kPreBreaksMask = 7;
inline constexpr uint8_t kPreUseMonospaceFont = 8;
inline constexpr uint8_t kPreOptions = 0x0F;
inline constexpr uint8_t kProcessLineBreaks = 16;
inline constexpr uint8_t kConvertSingleLineBreaks = 32;
inline constexpr uint8_t kPreformatted = 64;
inline constexpr uint8_t kUseMonospaceFont = 128;
inline constexpr uint8_t kTextFlags = 0xF0;
}  // namespace text_bit

// Targets.
namespace target_bit {
inline constexpr uint32_t kExportAll = 1;
inline constexpr uint32_t kLookupByName = 8;
}  // namespace target_bit

// LinkOptions.
namespace link_bit {
inline constexpr uint32_t kFollowOffsite = 1;
inline constexpr uint32_t kSubDirOnly = 2;
inline constexpr uint32_t kUnresolvedDetail = 4;
inline constexpr uint32_t kUnresolvedWebLink = 8;
inline constexpr uint32_t kAll = 0xF;
}  // namespace link_bit

}  // namespace folvane_format
