// Image kernels: our JPEG decoder beside libjpeg-turbo on the same files, and the depth conversion
// and packing of a 4000 × 3000 picture at each Palm bitmap depth, and the loader's shrink of it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef FOLVANE_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

#include "image/decoders.hpp"
#include "image/imgload.hpp"
#include "image/imgout.hpp"
#include "image/palm.hpp"
#include "image/pix.hpp"

namespace {

using namespace folvane::image;

// Photograph-like test files made once per run with ImageMagick and cjpeg (plasma noise, blurred).
struct Photo {
    std::string name;
    std::vector<uint8_t> bytes;
};

const std::vector<Photo>& photos() {
    static const std::vector<Photo> set = [] {
        std::vector<Photo> out;
        const auto dir = std::filesystem::temp_directory_path() / "folvane-bench-jpeg";
        std::filesystem::create_directories(dir);
        const std::string source = (dir / "photo.ppm").string();
        if (!std::filesystem::exists(source) &&
            std::system(("convert -seed 17 -size 2400x1600 plasma:fractal -blur 0x2 " + source).c_str()) !=
                0) {
            return out;
        }
        const std::pair<const char*, const char*> kinds[] = {
            {"baseline420", "-quality 85 -sample 2x2"},
            {"baseline444", "-quality 90 -sample 1x1"},
            {"progressive420", "-quality 85 -sample 2x2 -progressive"},
            {"grey", "-quality 85 -grayscale"},
        };
        for (const auto& [name, options] : kinds) {
            const std::string file = (dir / (std::string(name) + ".jpg")).string();
            if (std::system(("cjpeg -dct int " + std::string(options) + " -outfile " + file + " " + source)
                                .c_str()) != 0) {
                continue;
            }
            std::ifstream in(file, std::ios::binary);
            out.push_back({name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
        }
        return out;
    }();
    return set;
}

void BM_JpegOurs(benchmark::State& state) {
    const auto& set = photos();
    if (static_cast<size_t>(state.range(0)) >= set.size()) {
        state.SkipWithError("no test photograph (convert and cjpeg are needed)");
        return;
    }
    const Photo& photo = set[static_cast<size_t>(state.range(0))];
    state.SetLabel(photo.name);
    for (auto _ : state) {
        auto picture = jpeg_in::decode(photo.bytes);
        benchmark::DoNotOptimize(picture);
    }
}

#ifdef FOLVANE_HAVE_LIBJPEG
void BM_JpegLibjpegTurbo(benchmark::State& state) {
    const auto& set = photos();
    if (static_cast<size_t>(state.range(0)) >= set.size()) {
        state.SkipWithError("no test photograph (convert and cjpeg are needed)");
        return;
    }
    const Photo& photo = set[static_cast<size_t>(state.range(0))];
    state.SetLabel(photo.name);
    for (auto _ : state) {
        std::vector<uint8_t> pixels;  // a new picture each time, as our decoder makes one
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, photo.bytes.data(), static_cast<unsigned long>(photo.bytes.size()));
        jpeg_read_header(&info, TRUE);
        info.dct_method = JDCT_ISLOW;
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        const size_t row = size_t{info.output_width} * 3;
        pixels.resize(row * info.output_height);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {pixels.data() + row * info.output_scanline};
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_JpegLibjpegTurbo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_JpegOurs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

pix::Pixmap big_picture() {
    auto p = pix::Pixmap::create(4000, 3000, pix::kColour);
    for (uint32_t y = 0; y < 3000; ++y) {
        for (uint32_t x = 0; x < 4000; ++x) {
            const uint32_t i = y * 4000 + x;
            p->drawn_plane(0)[i] = static_cast<uint8_t>((x * 7 + y) >> 4);
            p->drawn_plane(1)[i] = static_cast<uint8_t>((x ^ y) * 3);
            p->drawn_plane(2)[i] = static_cast<uint8_t>((y * 5) >> 3);
        }
    }
    return std::move(*p);
}

// Conversion of a copy and packing of its rows, as the image writer does for one depth.
void BM_DepthConversion(benchmark::State& state) {
    static const pix::Pixmap source = big_picture();
    const auto depth = static_cast<uint32_t>(state.range(0));
    const auto options = static_cast<uint32_t>(state.range(1));
    const uint32_t row_bytes = ((source.width() * depth + 15) >> 4) * 2;
    std::vector<uint8_t> rows(size_t{row_bytes} * source.height());
    for (auto _ : state) {
        auto copy = source.copy();
        auto converted = pix::to_depth(*copy, depth, options);
        auto packed = palm::encode_bitmap(rows, 0, row_bytes, 0, 0, source.width(), source.height(), *copy,
                                          palm::packer_for(depth));
        benchmark::DoNotOptimize(converted);
        benchmark::DoNotOptimize(packed);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{source.width()} * source.height());
}
BENCHMARK(BM_DepthConversion)
    ->ArgsProduct({{1, 2, 4, 8, 16}, {0, static_cast<int64_t>(pix::image_bit::kDither)}})
    ->ArgNames({"depth", "dither"})
    ->Unit(benchmark::kMillisecond);

// The loader's shrink of a 4000 × 3000 photograph to a placement's width (three planes, in place).
void BM_Shrink(benchmark::State& state) {
    const pix::Pixmap source = big_picture();
    const auto width = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        pix::Pixmap p = *source.copy();
        state.ResumeTiming();
        imgload::shrink(p, width);
        benchmark::DoNotOptimize(p.plane(0).data());
    }
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
}
BENCHMARK(BM_Shrink)->Arg(3999)->Arg(800)->Arg(144)->Unit(benchmark::kMillisecond);

}  // namespace

// Both decoders run under one malloc policy that keeps freed pictures in the heap: on virtual
// machines whose page faults are slow, returning every picture's pages to the system and faulting
// them in again costs more than decoding it, and would measure the machine, not the decoders.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
