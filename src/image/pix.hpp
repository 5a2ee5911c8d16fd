// The one in-memory picture of the image path: one grey plane or three colour planes of 8-bit
// samples (or, for the JPEG decoder's coefficient stores, one plane of signed 16-bit samples).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "format/option_bits.hpp"
#include "image/image.hpp"

namespace folvane::image::pix {

// No side of a picture passes this: a header that claims more is refused before any allocation.
inline constexpr uint32_t kMaxSide = 16000;

inline constexpr uint32_t kColour = 1;          // flags: three planes
inline constexpr uint32_t kWide = 2;            // flags: 16-bit samples
inline constexpr uint32_t kHasTransparent = 4;  // image flags: the transparent colour is defined
inline constexpr uint32_t kFromJpeg = 8;        // image flags: decoded from a JPEG file

// Plane memory comes zeroed from calloc, so that a new picture costs no pass over its samples
// (the allocator's free pattern for a few planes of megabytes otherwise hands every picture fresh
// pages that a zero fill then touches once more). Default construction of a sample writes
// nothing: planes are made at their full size and never grown.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}  // NOLINT: rebinding
    T* allocate(size_t n) {
        void* memory = std::calloc(n, sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t) noexcept { std::free(memory); }
    template <typename U>
    void construct(U*) noexcept {}  // already zero
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

using Plane = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

class Pixmap {
  public:
    // Refuses a side above kMaxSide with 0x84010001; 0 is allowed. All samples start at 0. A
    // failed allocation answers the out-of-memory code, which drops only this picture.
    static std::expected<Pixmap, ImageCode> create(uint32_t width, uint32_t height, uint32_t flags);

    uint32_t flags() const { return m_flags; }
    bool colour() const { return (m_flags & kColour) != 0; }
    bool wide() const { return (m_flags & kWide) != 0; }
    uint32_t plane_count() const { return static_cast<uint32_t>(m_planes.size()); }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t stride() const { return m_stride; }  // samples from one row to the next
    uint32_t rows() const { return m_rows; }      // rows of memory, the height or more
    uint32_t count() const { return m_count; }    // samples per plane
    // The bytes its planes hold.
    uint64_t bytes() const {
        uint64_t n = 0;
        for (const Plane& plane : m_planes) n += plane.capacity();
        return n;
    }
    uint32_t image_flags() const { return m_image_flags; }
    void add_image_flags(uint32_t bits) { m_image_flags |= bits; }
    const std::array<uint8_t, 3>& transparent() const { return m_transparent; }  // red, green, blue
    void set_transparent(const std::array<uint8_t, 3>& colour) { m_transparent = colour; }

    // Shows the first `width` samples of the first `height` rows: a decoder crops the blocks it
    // decoded to its picture, the shrink its output. Neither passes the memory's.
    void crop(uint32_t width, uint32_t height);

    // A file shorter than its header claims leaves most of its picture as the decoder made it: the
    // samples of the rows outside the drawn rows all read as the fill (one value a plane), while
    // their memory stays zero, so that the loader's and the image writer's steps work on the rows
    // the file drew and treat the others as one value, rather than touching millions of samples
    // the file does not hold. A new picture's drawn rows are all of its rows; only 8-bit pictures
    // narrow them. `sample`, `get` and `read_rgb` read an undrawn row as its fill; `set`, `store`
    // and `write_rgb` into such a row draw it first, and `drawn_plane` reaches the drawn rows
    // alone, so that no write is lost to the reads.

    // The drawn rows within the picture's rows; `first == end` when none is drawn.
    uint32_t drawn_rows_first() const { return std::min(m_drawn_first, drawn_rows_end()); }
    uint32_t drawn_rows_end() const { return std::min(m_drawn_end, m_rows); }
    bool drawn(uint32_t row) const { return row >= m_drawn_first && row < m_drawn_end; }
    // A decoder tells the rows it drew samples in (it drew none outside them).
    void keep_drawn_rows(uint32_t first, uint32_t end) {
        m_drawn_first = first;
        m_drawn_end = std::max(first, end);
    }
    // Counts the rows [first, end) as drawn, writing the fill into the memory of those that were
    // not; the drawn rows stay one range, so the rows between the two are drawn too.
    void draw_rows(uint32_t first, uint32_t end);
    // What every sample of an undrawn row reads, a value for each plane.
    const std::array<uint8_t, 3>& fill() const { return m_fill; }
    void set_fill(const std::array<uint8_t, 3>& fill) { m_fill = fill; }

    // A plane's memory as it lies, every row `stride` samples (of two bytes for a wide picture)
    // apart from the first; an undrawn row's memory is zero, its samples the fill.
    std::span<const uint8_t> plane(uint32_t c) const { return m_planes[c]; }
    // The memory of a plane's drawn rows, from the first of them: a write through it lands in a
    // drawn row. A new picture's are all its rows, so that its decoder writes anywhere before it
    // tells the rows it drew.
    std::span<uint8_t> drawn_plane(uint32_t c) {
        if (wide()) return m_planes[c];  // drawn whole
        const size_t size = m_planes[c].size();
        const size_t first = std::min(size_t{drawn_rows_first()} * m_stride, size);
        const size_t end = std::min(size_t{drawn_rows_end()} * m_stride, size);
        return std::span<uint8_t>(m_planes[c]).subspan(first, end - first);
    }
    // The whole memory of a plane, for a step that makes every row of the picture again and then
    // tells the rows it drew (the shrink).
    std::span<uint8_t> plane_to_remake(uint32_t c) { return m_planes[c]; }
    // A grey picture: of its first plane alone, or of three planes that are copies of the first.
    void keep_first_plane_as_grey() {
        m_planes.resize(1);
        m_flags &= ~kColour;
    }
    void copy_first_plane() {
        for (size_t c = 1; c < m_planes.size(); ++c) m_planes[c] = m_planes[0];
    }

    std::expected<int32_t, ImageCode> sample(uint32_t plane, uint32_t x, uint32_t y) const;
    int32_t get(uint32_t x, uint32_t y) const;
    void set(uint32_t x, uint32_t y, int32_t value) { store(0, y * m_stride + x, value); }
    // Stores into a plane at a linear index with the rules of `set`; outside indices are ignored.
    void store(uint32_t plane, uint32_t index, int32_t value);

    std::expected<void, ImageCode> read_rgb(uint32_t x, uint32_t y, uint32_t n, std::span<uint8_t> out) const;
    void write_rgb(uint32_t x, uint32_t y, uint32_t n, std::span<const uint8_t> in);

    // The copy keeps the drawn rows and the fill, and copies only the drawn rows.
    std::expected<Pixmap, ImageCode> copy() const;

    // Floyd–Steinberg error diffusion for the serpentine scan of the image writer: even rows are
    // visited right to left, odd rows left to right.
    void spread_error_in(uint32_t plane, uint32_t x, uint32_t y, int16_t error);

  private:
    // The sample of (x, y) at its linear index: the fill in a row that is not drawn, else the
    // memory's.
    int32_t read_at(uint32_t plane, uint32_t x, uint32_t y, uint32_t index) const;
    int32_t read_memory(uint32_t plane, uint32_t index) const;
    // Draws the row of a linear index before a write into it.
    void draw_row_of(uint32_t index);

    std::vector<Plane> m_planes;
    uint32_t m_flags = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_stride = 0;
    uint32_t m_rows = 0;
    uint32_t m_count = 0;
    uint32_t m_image_flags = 0;
    std::array<uint8_t, 3> m_transparent{};
    uint32_t m_drawn_first = 0;
    uint32_t m_drawn_end = UINT32_MAX;
    std::array<uint8_t, 3> m_fill{};
};

// A picture's samples seen where they lie, such as a picture of the image store, for a reader that
// makes its own copies rather than holding a second picture beside the first. Its planes hold its
// drawn rows alone, `stride` samples apart from the row `drawn_first` on; every other row is the
// fill, as a picture's are.
struct PictureView {
    std::array<std::span<const uint8_t>, 3> planes{};
    uint32_t plane_count = 0;
    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint32_t image_flags = 0;
    std::array<uint8_t, 3> transparent{};
    uint32_t drawn_first = 0;
    uint32_t drawn_end = 0;
    std::array<uint8_t, 3> fill{};

    PictureView() = default;
    PictureView(const Pixmap& p);  // NOLINT: a picture is seen whole

    bool colour() const { return (flags & kColour) != 0; }
    bool wide() const { return (flags & kWide) != 0; }
    bool drawn(uint32_t row) const { return row >= drawn_first && row < drawn_end; }

    // A picture of the view's width, height and flags holding its samples, rows no longer apart
    // than the width: the extra columns and rows of a cropped source are dropped. It keeps the
    // drawn rows and the fill, and only the drawn rows are copied.
    std::expected<Pixmap, ImageCode> copy() const;
};

// Whether (r, g, b) is one of the 231 colours of PALM_PALETTE.
bool palette_contains(uint8_t r, uint8_t g, uint8_t b);

// The image options that the depth conversion reads.
namespace image_bit = folvane_format::image_bit;

// Converts a copy of a picture in place for one Palm bitmap depth (1, 2, 4, 8 or 16).
std::expected<void, base::Refusal> to_depth(Pixmap& picture, uint32_t depth, uint32_t options);

}  // namespace folvane::image::pix
