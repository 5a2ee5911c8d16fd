#include "image/pix.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "image/image.hpp"
#include "image/pix_tables.hpp"

namespace folvane::image::pix {

std::expected<Pixmap, ImageCode> Pixmap::create(uint32_t width, uint32_t height, uint32_t flags) {
    if (width > kMaxSide || height > kMaxSide) return std::unexpected(ImageCode::TooLarge);
    Pixmap p;
    p.m_flags = flags;
    p.m_width = width;
    p.m_height = height;
    p.m_stride = width;
    p.m_rows = height;
    p.m_count = width * height;  // at most 16000², well inside 32 bits
    const size_t bytes = size_t{p.m_count} * ((flags & kWide) != 0 ? 2 : 1);
    try {
        p.m_planes.resize((flags & kColour) != 0 ? 3 : 1);
        for (auto& plane : p.m_planes) plane = Plane(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ImageCode::OutOfMemory);
    }
    return p;
}

int32_t Pixmap::read_at(uint32_t plane, uint32_t x, uint32_t y, uint32_t index) const {
    // An x past the row's end addresses the m_rows after it.
    const uint32_t row = x < m_stride ? y : index / m_stride;
    if (!drawn(row)) return m_fill[plane];
    return read_memory(plane, index);
}

int32_t Pixmap::read_memory(uint32_t plane, uint32_t index) const {
    const Plane& samples = m_planes[plane];
    if (wide()) {
        const size_t at = size_t{index} * 2;
        if (at + 1 >= samples.size()) return 0;
        return static_cast<int16_t>(static_cast<uint16_t>(samples[at] | (samples[at + 1] << 8)));
    }
    return index < samples.size() ? samples[index] : 0;
}

std::expected<int32_t, ImageCode> Pixmap::sample(uint32_t plane, uint32_t x, uint32_t y) const {
    if (plane >= plane_count()) return std::unexpected(ImageCode::NoSuchPlane);
    const uint32_t index = y * m_stride + x;
    if (index >= m_count) return std::unexpected(ImageCode::Outside);
    return read_at(plane, x, y, index);
}

int32_t Pixmap::get(uint32_t x, uint32_t y) const {
    const uint32_t index = y * m_stride + x;
    if (m_planes.empty() || index >= m_count) return 0;
    return read_at(0, x, y, index);
}

void Pixmap::crop(uint32_t width, uint32_t height) {
    if (width > m_stride || height > m_rows) throw base::InternalDefect("a picture cropped past its memory");
    m_width = width;
    m_height = height;
}

void Pixmap::draw_row_of(uint32_t index) {
    const uint32_t row = index / m_stride;  // a sample's row, past a row's end too
    draw_rows(row, row + 1);
}

void Pixmap::store(uint32_t plane, uint32_t index, int32_t value) {
    if (plane >= plane_count() || index >= m_count) return;
    if (uint64_t{index} < uint64_t{m_drawn_first} * m_stride ||
        uint64_t{index} >= uint64_t{m_drawn_end} * m_stride)
        draw_row_of(index);
    Plane& samples = m_planes[plane];
    if (wide()) {
        const size_t at = size_t{index} * 2;
        if (at + 1 >= samples.size()) return;
        const auto v = static_cast<uint16_t>(static_cast<uint32_t>(value));
        samples[at] = static_cast<uint8_t>(v);
        samples[at + 1] = static_cast<uint8_t>(v >> 8);
        return;
    }
    if (index < samples.size()) samples[index] = static_cast<uint8_t>(std::clamp(value, 0, 255));
}

std::expected<void, ImageCode> Pixmap::read_rgb(uint32_t x, uint32_t y, uint32_t n,
                                                std::span<uint8_t> out) const {
    if (plane_count() < 3) return std::unexpected(ImageCode::NotColour);
    if (x >= m_width || y >= m_height) return std::unexpected(ImageCode::Outside);
    n = std::min({n, m_width - x, static_cast<uint32_t>(out.size() / 3)});
    const uint32_t start = y * m_stride + x;
    // The run lies in row y: n is at most the samples left in it.
    uint32_t i = 0;
    if (!drawn(y)) {
        for (; i < n; ++i) std::copy_n(m_fill.begin(), 3, out.begin() + 3 * i);
        return {};
    }
    if (!wide()) {
        // 8-bit samples straight from the planes, as far as all three hold the run.
        uint32_t inside = n;
        for (const Plane& plane : m_planes)
            inside = static_cast<uint32_t>(
                std::min<size_t>(inside, plane.size() > start ? plane.size() - start : 0));
        if (inside > 0) {
            const uint8_t* red = m_planes[0].data() + start;
            const uint8_t* green = m_planes[1].data() + start;
            const uint8_t* blue = m_planes[2].data() + start;
            for (; i < inside; ++i) {
                out[3 * i] = red[i];
                out[3 * i + 1] = green[i];
                out[3 * i + 2] = blue[i];
            }
        }
    }
    for (; i < n; ++i) {
        for (uint32_t c = 0; c < 3; ++c) {
            // The low byte of a wide sample; 0 past a plane's end.
            out[3 * i + c] = static_cast<uint8_t>(read_memory(c, start + i));
        }
    }
    return {};
}

void Pixmap::write_rgb(uint32_t x, uint32_t y, uint32_t n, std::span<const uint8_t> in) {
    if (plane_count() < 3 || x >= m_width || y >= m_height) return;
    n = std::min({n, m_width - x, static_cast<uint32_t>(in.size() / 3)});
    if (n == 0) return;
    if (!drawn(y)) draw_rows(y, y + 1);
    const uint32_t start = y * m_stride + x;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < 3; ++c) store(c, start + i, in[3 * i + c]);
    }
}

void Pixmap::draw_rows(uint32_t first, uint32_t end) {
    end = std::min(end, m_rows);
    if (first >= end) return;
    const uint32_t was_first = drawn_rows_first(), was_end = drawn_rows_end();
    const bool none = was_first >= was_end;
    const uint32_t from = none ? first : std::min(first, was_first);
    const uint32_t to = none ? end : std::max(end, was_end);
    auto write_fill = [&](uint32_t a, uint32_t b) {
        if (wide()) return;  // wide pictures are drawn whole
        for (size_t c = 0; c < m_planes.size(); ++c) {
            const size_t start = std::min(size_t{a} * m_stride, m_planes[c].size());
            const size_t stop = std::min(size_t{b} * m_stride, m_planes[c].size());
            std::fill(m_planes[c].begin() + static_cast<ptrdiff_t>(start),
                      m_planes[c].begin() + static_cast<ptrdiff_t>(stop), m_fill[c]);
        }
    };
    if (none) {
        write_fill(from, to);
    } else {
        write_fill(from, was_first);
        write_fill(was_end, to);
    }
    keep_drawn_rows(from, to);
}

std::expected<Pixmap, ImageCode> Pixmap::copy() const {
    return PictureView(*this).copy();
}

PictureView::PictureView(const Pixmap& p)
    : plane_count(std::min<uint32_t>(p.plane_count(), 3)),
      flags(p.flags()),
      width(p.width()),
      height(p.height()),
      stride(p.stride()),
      image_flags(p.image_flags()),
      transparent(p.transparent()),
      drawn_first(p.drawn_rows_first()),
      drawn_end(p.drawn_rows_end()),
      fill(p.fill()) {
    const size_t unit = p.wide() ? 2 : 1;
    const size_t start = size_t{drawn_first} * stride * unit;
    for (uint32_t c = 0; c < plane_count; ++c) {
        const std::span<const uint8_t> whole = p.plane(c);
        const size_t from = std::min(start, whole.size());
        planes[c] = whole.subspan(
            from, std::min(size_t{drawn_end - drawn_first} * stride * unit, whole.size() - from));
    }
}

std::expected<Pixmap, ImageCode> PictureView::copy() const {
    auto made = Pixmap::create(width, height, flags);
    if (!made) return made;
    Pixmap& p = *made;
    const size_t unit = wide() ? 2 : 1;
    const uint32_t first = std::min(drawn_first, height), end = std::min(drawn_end, height);
    // A new picture's rows are all drawn until it is told its drawn rows below.
    for (uint32_t c = 0; c < p.plane_count() && c < plane_count && first < end; ++c) {
        const std::span<uint8_t> to = p.drawn_plane(c);
        const std::span<const uint8_t> from = planes[c];
        if (stride == width) {
            const size_t stop = std::min(
                {size_t{end - first} * width * unit, to.size() - size_t{first} * width * unit, from.size()});
            std::copy_n(from.begin(), stop,
                        to.begin() + static_cast<ptrdiff_t>(size_t{first} * width * unit));
            continue;
        }
        for (size_t y = first; y < end; ++y) {
            const size_t src = (y - first) * stride * unit, dst = y * width * unit, len = width * unit;
            if (src + len > from.size() || dst + len > to.size()) break;
            std::copy_n(from.begin() + static_cast<ptrdiff_t>(src), len,
                        to.begin() + static_cast<ptrdiff_t>(dst));
        }
    }
    p.keep_drawn_rows(first, end);
    p.set_fill(fill);
    p.add_image_flags(image_flags);
    p.set_transparent(transparent);
    return made;
}

namespace {

// The four Floyd–Steinberg shares of an error, in 16-bit arithmetic: the product wraps to 16 bits
// and the quotient by 16 truncates toward zero.
int32_t share(int16_t error, int32_t weight) {
    const auto product = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(error * weight)));
    return product / 16;
}

struct Update {
    int32_t dx, dy, weight;
};

// The neighbours of (x, y) in the order the shares are added: the 7/16 share goes to the next
// pixel of the visit (leftwards on even rows, rightwards on odd rows).
std::span<const Update> updates(uint32_t x, uint32_t y) {
    static constexpr std::array<Update, 4> kEven{{{-1, 0, 7}, {1, 1, 3}, {0, 1, 5}, {-1, 1, 1}}};
    static constexpr std::array<Update, 2> kEvenEdge{{{1, 1, 3}, {0, 1, 5}}};
    static constexpr std::array<Update, 4> kOdd{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
    static constexpr std::array<Update, 3> kOddEdge{{{1, 0, 7}, {0, 1, 5}, {1, 1, 1}}};
    if (y % 2 == 0) return x > 0 ? std::span<const Update>(kEven) : std::span<const Update>(kEvenEdge);
    return x > 0 ? std::span<const Update>(kOdd) : std::span<const Update>(kOddEdge);
}

}  // namespace

void Pixmap::spread_error_in(uint32_t plane, uint32_t x, uint32_t y, int16_t error) {
    if (!wide() && plane < plane_count()) {
        // 8-bit samples: the reads and stores of `sample` and `store`, without their dispatch.
        uint8_t* samples = m_planes[plane].data();
        for (const Update& u : updates(x, y)) {
            const uint32_t i = (y + static_cast<uint32_t>(u.dy)) * m_stride + x + static_cast<uint32_t>(u.dx);
            if (i >= m_count) continue;
            samples[i] = static_cast<uint8_t>(std::clamp(samples[i] + share(error, u.weight), 0, 255));
        }
        return;
    }
    for (const Update& u : updates(x, y)) {
        const uint32_t nx = x + static_cast<uint32_t>(u.dx), ny = y + static_cast<uint32_t>(u.dy);
        const auto current = sample(plane, nx, ny);
        if (!current) continue;
        store(plane, ny * m_stride + nx, *current + share(error, u.weight));
    }
}

bool palette_contains(uint8_t r, uint8_t g, uint8_t b) {
    const Rgb wanted{r, g, b};
    int32_t low = 0, high = static_cast<int32_t>(PALM_PALETTE.size()) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const Rgb& entry = PALM_PALETTE[static_cast<size_t>(middle)];
        if (entry == wanted) return true;
        if (entry < wanted) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return false;
}

namespace {

constexpr uint32_t kRun = 512;  // pixels read and written at a time, through one 1536-byte buffer

// A change of every sample, one by one: that of the drawn rows in place, and the fill once for the
// other rows.
template <typename Change>
void each_rgb_run(Pixmap& p, Change change) {
    const uint32_t first = p.drawn_rows_first(), end = std::min(p.drawn_rows_end(), p.height());
    if (p.plane_count() >= 3 && !p.wide()) {
        // 8-bit colour: each sample changed in place, as the runs through read_rgb and write_rgb do.
        for (uint32_t y = first; y < end; ++y) {
            const size_t start = size_t{y - first} * p.stride();
            for (uint32_t c = 0; c < 3; ++c) {
                const std::span<uint8_t> plane = p.drawn_plane(c);
                const size_t stop = std::min(start + p.width(), plane.size());
                for (size_t i = start; i < stop; ++i) plane[i] = change(c, plane[i]);
            }
        }
        std::array<uint8_t, 3> fill = p.fill();
        for (uint32_t c = 0; c < 3; ++c) fill[c] = change(c, fill[c]);
        p.set_fill(fill);
        return;
    }
    std::array<uint8_t, kRun * 3> buffer{};
    for (uint32_t y = first; y < end; ++y) {
        for (uint32_t x = 0; x < p.width(); x += kRun) {
            const uint32_t n = std::min(kRun, p.width() - x);
            if (!p.read_rgb(x, y, n, buffer)) continue;
            for (uint32_t i = 0; i < 3 * n; ++i) buffer[i] = change(i % 3, buffer[i]);
            p.write_rgb(x, y, n, std::span<const uint8_t>(buffer.data(), 3 * n));
        }
    }
}

uint8_t byte_of(int32_t s) {
    return static_cast<uint8_t>(std::clamp(s, 0, 255));
}

// Whether every sample of a plane in the rows [first, end) of the picture's memory is `value`.
bool rows_hold(const Pixmap& p, uint32_t plane, uint32_t first, uint32_t end, uint8_t value) {
    const std::span<const uint8_t> samples = p.plane(plane);
    const size_t stop = std::min(size_t{std::min(end, p.rows())} * p.stride(), samples.size());
    for (size_t i = size_t{first} * p.stride(); i < stop; ++i)
        if (samples[i] != value) return false;
    return true;
}

// Floyd–Steinberg error diffusion over one 8-bit plane in the image writer's serpentine scan: rows
// y = 0, 2, 4 … right to left, each followed by row y + 1 left to right; `error` gives a sample's
// error. The rows [data_first, data_end) are those the picture's data drew. A fill without an error
// of its own changes only where an error reaches it: the rows above the data stay the fill, and so
// does every row below the first row past the data that the errors left the fill (a row's errors
// reach the next row and, from its last sample, the first sample of the row after), so the rows
// the errors reach are drawn as the scan comes to them. Any other fill has an error in every row.
template <typename Error>
void diffuse(Pixmap& p, uint32_t plane, uint32_t data_first, uint32_t data_end, Error error) {
    const uint8_t fill = p.fill()[plane];
    const bool fill_settled = error(fill) == 0;
    uint32_t y = data_first;
    if (!fill_settled) {
        p.draw_rows(0, p.rows());
        y = 0;
    } else if (data_first >= data_end) {
        return;
    }
    auto visit = [&](uint32_t x) {
        const int32_t s = p.sample(plane, x, y).value_or(0);
        p.spread_error_in(plane, x, y, static_cast<int16_t>(error(s)));
    };
    for (; y < p.height(); ++y) {
        p.draw_rows(y, y + 3);
        if (y % 2 == 0) {
            for (uint32_t x = p.width(); x-- > 0;) visit(x);
        } else {
            for (uint32_t x = 0; x < p.width(); ++x) visit(x);
        }
        if (fill_settled && y + 1 >= data_end && rows_hold(p, plane, y + 1, y + 3, fill)) return;
    }
}

void to_grey(Pixmap& p) {
    if (p.plane_count() < 3) return;
    auto grey = [](uint32_t r, uint32_t g, uint32_t b) {
        return static_cast<uint8_t>((77 * r + 150 * g + 28 * b) / 255);
    };
    const uint32_t first = p.drawn_rows_first(), end = std::min(p.drawn_rows_end(), p.height());
    const std::span<uint8_t> red = p.drawn_plane(0), green = p.drawn_plane(1), blue = p.drawn_plane(2);
    for (uint32_t y = first; y < end; ++y) {
        for (uint32_t x = 0; x < p.width(); ++x) {
            const size_t i = size_t{y - first} * p.stride() + x;
            if (i >= red.size()) continue;
            red[i] = grey(red[i], green[i], blue[i]);
        }
    }
    const std::array<uint8_t, 3>& fill = p.fill();
    const uint8_t grey_fill = grey(fill[0], fill[1], fill[2]);
    p.set_fill({grey_fill, grey_fill, grey_fill});
    const std::array<uint8_t, 3>& clear = p.transparent();
    const uint8_t grey_clear = grey(clear[0], clear[1], clear[2]);
    p.set_transparent({grey_clear, grey_clear, grey_clear});
    p.keep_first_plane_as_grey();
}

}  // namespace

std::expected<void, base::Refusal> to_depth(Pixmap& p, uint32_t depth, uint32_t options) {
    // The rows the picture's data drew, before the error diffusion draws those its errors reach.
    const uint32_t data_first = p.drawn_rows_first(), data_end = p.drawn_rows_end();
    if (depth == 16) {
        each_rgb_run(p, [](uint32_t channel, uint8_t v) -> uint8_t {
            if (channel == 1) return static_cast<uint8_t>(std::min(((v + 2u) >> 2) << 2, 252u));
            return static_cast<uint8_t>(std::min(((v + 4u) >> 3) << 3, 248u));
        });
        return {};
    }
    if (depth == 8) {
        if ((options & image_bit::kDither) != 0) {
            if (!p.colour() || p.plane_count() != 3) {
                return std::unexpected(base::Refusal(
                    "FUN_10084860", "a builder slot met a case whose code is not established (css/builder)"));
            }
            for (uint32_t plane = 0; plane < 3; ++plane)
                diffuse(p, plane, data_first, data_end, [](int32_t s) { return s - CUBE_LEVEL[byte_of(s)]; });
        }
        each_rgb_run(p, [](uint32_t, uint8_t v) { return CUBE_LEVEL[v]; });
        return {};
    }
    const uint32_t k = depth == 1 ? 7 : depth == 2 ? 6 : 4;
    const uint32_t step = 255 / ((1u << depth) - 1);  // 255, 85 or 17 between grey levels
    auto level = [&](int32_t s) { return static_cast<int32_t>((uint32_t{byte_of(s)} >> k) * step); };
    to_grey(p);
    // An 8-bit grey plane from here on: samples are mapped in place, row by row, and the fill once.
    auto map_samples = [&](auto f) {
        const std::span<uint8_t> plane = p.drawn_plane(0);
        const uint32_t first = p.drawn_rows_first(), end = std::min(p.drawn_rows_end(), p.height());
        for (uint32_t y = first; y < end; ++y) {
            const size_t start = size_t{y - first} * p.stride();
            const size_t stop = std::min(start + p.width(), plane.size());
            for (size_t i = start; i < stop; ++i) plane[i] = f(plane[i]);
        }
        p.set_fill({f(p.fill()[0]), p.fill()[1], p.fill()[2]});
    };
    if ((options & image_bit::kImproveContrast) != 0) map_samples([](uint8_t s) { return CONTRAST[s]; });
    if ((options & image_bit::kDither) != 0)
        diffuse(p, 0, data_first, data_end, [&](int32_t s) { return s - level(s); });
    map_samples([&](uint8_t s) { return static_cast<uint8_t>(level(s)); });
    return {};
}

}  // namespace folvane::image::pix
