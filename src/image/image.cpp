/*
 * Names a file's format by running a table of header tests over a copy of its first bytes; `load`
 * in imgload.cpp picks the decoder by the answer. The copy has a fixed size, so the tests index it
 * without checking lengths.
 */
#include "image/image.hpp"

#include <algorithm>

namespace folvane::image::imgload {
namespace {

uint32_t be16(const Header& b, size_t at) {
    return (uint32_t{b[at]} << 8) | b[at + 1];
}
uint32_t le16(const Header& b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8);
}

bool is_bmp(const Header& b) {
    return b[0] == 0x42 && b[1] == 0x4D;
}
bool is_gif(const Header& b) {
    return b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46;
}
// The fourth byte must be 0xFE or 0xE0 to 0xEF, so a JPEG whose first segment is a quantisation
// table (0xDB) is not recognised.
bool is_jpeg(const Header& b) {
    return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xFE || (b[3] & 0xF0) == 0xE0);
}
bool is_png(const Header& b) {
    static constexpr std::array<uint8_t, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return std::equal(kSignature.begin(), kSignature.end(), b.begin());
}
// A file cut off after its first four bytes fails, as the 16-bit value at 4 then reads as 0.
bool is_isx(const Header& b) {
    return b[0] == 0x49 && b[1] == 0x53 && b[2] == 0x58 && b[3] == 0x00 && le16(b, 4) >= 16;
}
bool is_is_backslash(const Header& b) {
    return b[0] == 0x49 && b[1] == 0x53 && b[2] == 0x5C && b[3] == 0x00 && le16(b, 4) >= 16;
}

}  // namespace

// The header of a Palm OS bitmap (BitmapType versions 0 to 2), big-endian.
bool is_palm_bitmap(const Header& b) {
    const uint32_t width = be16(b, 0);
    const uint32_t height = be16(b, 2);
    const uint32_t row_bytes = be16(b, 4);
    const uint32_t flags = be16(b, 6);
    const uint32_t pixel_size = b[8];
    const uint32_t version = b[9];
    const uint32_t compression = b[13];
    // The format has no signature, so the fields must agree with each other; the zero width also
    // turns away an empty file.
    if (width == 0 || height == 0 || version > 2) return false;
    if ((flags & 0x9BFF) != 0) return false;  // only hasColorTable, hasTransparency, directColor
    if (b[14] != 0 || b[15] != 0) return false;
    if (pixel_size != 1 && pixel_size != 2 && pixel_size != 4 && pixel_size != 8 && pixel_size != 16)
        return false;
    // Rows are padded to whole 16-bit words: 17 pixels of 1 bit give 2 * (32 / 16) = 4 bytes.
    if (row_bytes != 2 * ((width * pixel_size + 15) / 16)) return false;
    // Both factors are below 65536, so the product cannot wrap in 32 bits.
    if (height * row_bytes >= 65536) return false;
    return compression == 0 || compression == 1 || compression == 2 || compression == 100 ||
           compression == 255;
}

// A file starting "BM" is a Bmp even where its bytes would also pass as a Palm header 16973 pixels
// wide.
const std::array<Sniffer, 7> SNIFFERS{{
    {ImageKind::Bmp, is_bmp},
    {ImageKind::Gif, is_gif},
    {ImageKind::Jpeg, is_jpeg},
    {ImageKind::Png, is_png},
    {ImageKind::PalmBitmap, is_palm_bitmap},
    {ImageKind::Isx, is_isx},
    {ImageKind::IsBackslash, is_is_backslash},
}};

ImageKind sniff_kind(std::span<const uint8_t> bytes) {
    Header head{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), head.size()), head.begin());
    for (const Sniffer& s : SNIFFERS) {
        if (s.test(head)) return s.kind;
    }
    return ImageKind::None;
}

}  // namespace folvane::image::imgload
