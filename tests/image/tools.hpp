// Helpers of the image tests: outside decoders run through the shell, and the PNM pictures they
// write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image/pix.hpp"

namespace folvane::image::testing {

inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

#define FOLVANE_NEED_TOOL(name)                                             \
    if (!::folvane::image::testing::have_tool(name)) {                      \
        GTEST_SKIP() << name << " is not installed (scripts/install-deps)"; \
    }                                                                       \
    static_assert(true)

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command and answers its standard output, or nothing when it fails.
inline std::optional<std::vector<uint8_t>> run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

// A scratch folder per test program, under the build tree.
inline std::filesystem::path scratch() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::path(FOLVANE_BINARY_DIR) / "image-scratch";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A PNM picture (P5 grey or P6 colour, maxval up to 65535) as width, height, channels and
// samples; 16-bit samples keep their high byte.
struct Pnm {
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;  // interleaved
    uint8_t at(uint32_t x, uint32_t y, uint32_t c) const {
        return samples[(size_t{y} * width + x) * channels + c];
    }
};

inline std::optional<Pnm> parse_pnm(const std::vector<uint8_t>& b) {
    size_t i = 0;
    auto skip = [&] {
        for (;;) {
            while (i < b.size() && std::isspace(b[i])) ++i;
            if (i < b.size() && b[i] == '#') {
                while (i < b.size() && b[i] != '\n') ++i;
            } else {
                return;
            }
        }
    };
    auto number = [&]() -> uint32_t {
        skip();
        uint32_t v = 0;
        while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
        return v;
    };
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '4' && b[1] != '5' && b[1] != '6')) return std::nullopt;
    Pnm p;
    p.channels = b[1] == '6' ? 3 : 1;
    i = 2;
    p.width = number();
    p.height = number();
    if (b[1] == '4') {  // bits, 1 for black, rows padded to whole bytes
        ++i;
        const size_t row = (size_t{p.width} + 7) / 8;
        if (b.size() < i + row * p.height) return std::nullopt;
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t x = 0; x < p.width; ++x) {
                const bool black = (b[i + y * row + x / 8] >> (7 - x % 8)) & 1;
                p.samples.push_back(black ? 0 : 255);
            }
        }
        return p;
    }
    const uint32_t maxval = number();
    ++i;
    const size_t n = size_t{p.width} * p.height * p.channels;
    const size_t unit = maxval > 255 ? 2 : 1;
    if (b.size() < i + n * unit) return std::nullopt;
    p.samples.resize(n);
    // Samples are brought to 0..255: 16-bit ones keep their high byte, small maxvals are scaled.
    for (size_t k = 0; k < n; ++k) {
        const uint32_t v = b[i + k * unit];
        p.samples[k] = static_cast<uint8_t>(unit == 2 || maxval == 255 ? v : v * 255 / maxval);
    }
    return p;
}

// The picture an outside decoder writes on its standard output; nothing when it fails or writes
// no PNM picture.
inline std::optional<Pnm> picture_from(const std::string& command) {
    const auto out = run(command);
    if (!out) return std::nullopt;
    return parse_pnm(*out);
}

// The sample of a picture's 8-bit plane at (x, y): its memory's in a drawn row, the fill in any
// other.
// Whether two pictures hold the same memory, plane by plane.
inline bool same_planes(const pix::Pixmap& a, const pix::Pixmap& b) {
    if (a.plane_count() != b.plane_count()) return false;
    for (uint32_t c = 0; c < a.plane_count(); ++c)
        if (!std::ranges::equal(a.plane(c), b.plane(c))) return false;
    return true;
}

inline uint8_t plane_at(const pix::Pixmap& p, uint32_t c, uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(p.sample(c, x, y).value());
}

// Every sample of our picture against an outside decoder's (whose grey picture stands for all
// three planes); fails at the first difference, with its place.
inline ::testing::AssertionResult same_pixels(const pix::Pixmap& ours, const Pnm& theirs) {
    if (ours.width() != theirs.width || ours.height() != theirs.height)
        return ::testing::AssertionFailure() << "ours is " << ours.width() << "x" << ours.height()
                                             << ", theirs " << theirs.width << "x" << theirs.height;
    for (uint32_t y = 0; y < theirs.height; ++y)
        for (uint32_t x = 0; x < theirs.width; ++x)
            for (uint32_t k = 0; k < 3; ++k) {
                const uint8_t mine = plane_at(ours, k, x, y);
                const uint8_t other = theirs.at(x, y, theirs.channels == 1 ? 0 : k);
                if (mine != other)
                    return ::testing::AssertionFailure() << "at " << x << "," << y << " plane " << k << ": "
                                                         << int{mine} << " against " << int{other};
            }
    return ::testing::AssertionSuccess();
}

}  // namespace folvane::image::testing
