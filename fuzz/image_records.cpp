// A picture made of the input written as image records at every depth and option: the records
// are sealed and the writer answers success or a refusal. With some of its rows left to a fill,
// the picture gives the records and store operations it gives with every row drawn.
#include <cstddef>
#include <cstdint>

#include "image/imgout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane;
    using namespace folvane::image;
    if (size < 4) return 0;
    const uint32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const uint32_t options = uint32_t{data[2]} & 0x46u;  // contrast, dither, compress
    const uint32_t depth_bit = 0x80u << (data[3] % 5);
    auto picture = image::pix::Pixmap::create(width, height, (data[2] & 0x80) != 0 ? 0 : image::pix::kColour);
    if (!picture) return 0;
    size_t at = 4;
    for (uint32_t c = 0; c < picture->plane_count(); ++c) {
        for (auto& sample : picture->drawn_plane(c)) sample = at < size ? data[at++] : 0;
    }
    image::imgout::ImageRecords out;
    auto written = image::imgout::write_images(out, options | depth_bit, 0, 0, *picture);
    if (written) {
        for (const auto& record : out.records) {
            if (record.size() < 20 || record[0] != 4 || record[1] != 4) __builtin_trap();
        }
    }
    if (size < 9) return 0;
    // The rows from data[4] on, as many as data[5] says, drawn; the others the colour of the next
    // three bytes.
    const uint32_t first = data[4] % (height + 1), end = first + data[5] % (height + 1 - first);
    picture->keep_drawn_rows(first, end);
    picture->set_fill({data[6], data[7], data[8]});
    auto every = picture->copy();
    if (!every) return 0;
    every->draw_rows(0, height);
    image::imgout::ImageRecords fast, slow;
    const auto fast_written = image::imgout::write_images(fast, options | depth_bit, 0, 0, *picture);
    const auto slow_written = image::imgout::write_images(slow, options | depth_bit, 0, 0, *every);
    if (fast_written.has_value() != slow_written.has_value() || fast.records != slow.records ||
        fast.trace.ops != slow.trace.ops || fast.depths != slow.depths)
        __builtin_trap();
    return 0;
}
