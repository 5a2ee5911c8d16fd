// A picture made of the input written as image records at every depth and option: the records
// are sealed and the writer answers success or a refusal.
#include <cstddef>
#include <cstdint>

#include "image/imgout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane::conv;
    if (size < 4) return 0;
    const uint32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const uint32_t options = uint32_t{data[2]} & 0x46u;  // contrast, dither, compress
    const uint32_t depth_bit = 0x80u << (data[3] % 5);
    auto picture = pix::Pixmap::create(width, height, (data[2] & 0x80) != 0 ? 0 : pix::kColour);
    if (!picture) return 0;
    size_t at = 4;
    for (auto& plane : picture->planes) {
        for (auto& sample : plane) sample = at < size ? data[at++] : 0;
    }
    imgout::ImageRecords out;
    auto written = imgout::write_images(out, options | depth_bit, 0, 0, *picture);
    if (written) {
        for (const auto& record : out.records) {
            if (record.size() < 20 || record[0] != 4 || record[1] != 4) __builtin_trap();
        }
    }
    return 0;
}
