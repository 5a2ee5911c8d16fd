// The reading side of the JPEG decoder: marker segments (ITU T.81 B.2) and the bit reader and
// Huffman symbol decoder of the entropy-coded data (F.2.2).
#include <algorithm>
#include <bit>

#include "image/jpeg_in.hpp"

namespace folvane::image::jpeg_in {
namespace {

// Leaves `out` untouched when it returns false, so callers chain reads and take a false as data
// that ends too soon.
bool byte_at(const JpegDecoder& d, size_t at, uint32_t& out) {
    if (at >= d.data.size()) return false;
    out = d.data[at];
    return true;
}

base::Refusal huffman_refusal() {
    return base::Refusal("FUN_1008f900",
                         "a Huffman table past its 256 nodes: the DLL writes beyond +0x114/+0x314");
}

// Inserts the codes of one table in canonical order (ITU T.81 C.2). A code that needs a node past
// 255, or that continues below a shorter code's leaf, refuses the document.
std::expected<void, base::Refusal> build_tree(HuffTree& tree, const std::array<uint32_t, 16>& counts,
                                              std::span<const uint8_t> symbols) {
    // Starting from an empty tree lets a later segment redefine a table without slots left over
    // from the earlier one.
    tree = HuffTree{};
    // Slot value 0 means empty and the root is node 0, so new nodes are numbered from 1 and no
    // slot ever points back at the root.
    uint32_t code = 0, next_node = 1;
    size_t k = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < counts[length - 1]; ++i) {
            uint32_t node = 0;
            // Walks all bits of the code but the last, making nodes on the way. A code of length 1
            // skips the loop and puts its leaf straight in the root.
            for (uint32_t bit = length - 1; bit >= 1; --bit) {
                uint16_t& slot = ((code >> bit) & 1) != 0 ? tree.child1[node] : tree.child0[node];
                if (slot == 0) {
                    if (next_node > 255) return std::unexpected(huffman_refusal());
                    slot = static_cast<uint16_t>(next_node++);
                } else if (slot >= 0x100) {
                    return std::unexpected(huffman_refusal());
                }
                node = slot;
            }
            uint16_t& leaf = (code & 1) != 0 ? tree.child1[node] : tree.child0[node];
            // Leaves are 0x100 to 0x1FF and node numbers stay below 0x100, so one comparison tells
            // them apart in every walk of the tree.
            leaf = static_cast<uint16_t>(0x100 + symbols[k++]);
            ++code;
        }
        // Moving to the next length appends a zero bit: with two codes of length 2 (00 and 01),
        // `code` stands at 2 and doubles to 4, so the first code of length 3 is 100.
        code *= 2;
    }
    return {};
}

// Reads all tables of one segment, `at` being the first byte after the length field. False means a
// malformed or truncated segment; the error is kept for a table that `build_tree` cannot hold.
// `length` counts its own two bytes and must be at least 2, which `read_markers` checks. An empty
// segment (length 2) is accepted; otherwise one class byte and 16 counts are the least, hence 19.
std::expected<bool, base::Refusal> read_huffman(JpegDecoder& d, size_t at, uint32_t length) {
    uint32_t rem = length - 2;
    if (length < 19) return rem == 0;
    for (;;) {
        uint32_t b = 0;
        if (!byte_at(d, at++, b)) return false;
        size_t tree = 0;
        // DC tables 0x00 to 0x03 go to trees 0 to 3 and AC tables 0x10 to 0x13 to trees 4 to 7, so
        // 0x12 selects tree 6.
        if ((b & 0x10) != 0) {
            if (b > 0x13) return false;
            tree = 4 + (b - 0x10);
        } else {
            if (b > 3) return false;
            tree = b;
        }
        std::array<uint32_t, 16> counts{};
        uint32_t n = 0;
        for (uint32_t& c : counts) {
            if (!byte_at(d, at++, c)) return false;
            n += c;
        }
        // The 17 bytes are the class byte and the 16 counts. Checking the symbols against both the
        // segment and the data keeps `subspan` in range and the subtraction from `rem` from
        // wrapping.
        if (n > 256 || n + 17 > rem) return false;
        if (at > d.data.size() || d.data.size() - at < n) return false;
        if (auto ok = build_tree(d.trees[tree], counts, d.data.subspan(at, n)); !ok) {
            return std::unexpected(ok.error());
        }
        at += n;
        rem -= 17 + n;
        // Another table may follow in the same segment, but a remainder too short for its 17
        // header bytes makes the segment malformed.
        if (rem == 0) return true;
        if (rem < 17) return false;
    }
}

bool read_quantisation(JpegDecoder& d, size_t at, uint32_t length) {
    uint32_t rem = length - 2;
    while (rem != 0) {
        uint32_t b = 0;
        if (!byte_at(d, at++, b)) return false;
        const uint32_t tq = b & 0x0F;
        if (tq > 3) return false;
        // Any non-zero high nibble selects 16-bit entries: a table then takes 1 + 128 bytes of the
        // segment, against 1 + 64 for 8-bit entries.
        const bool wide = b > 0x0F;
        const uint32_t need = wide ? 129 : 65;
        if (rem < need) return false;
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t hi = 0, lo = 0;
            if (wide) {
                if (!byte_at(d, at++, hi) || !byte_at(d, at++, lo)) return false;
                // Entries arrive in zigzag order and are stored at the position `ZIGZAG` gives.
                // They go straight into the decoder, so a segment that breaks off leaves the table
                // partly replaced.
                d.quant[tq][ZIGZAG[i]] = static_cast<uint16_t>((hi << 8) | lo);
            } else {
                if (!byte_at(d, at++, lo)) return false;
                d.quant[tq][ZIGZAG[i]] = static_cast<uint16_t>(lo);
            }
        }
        rem -= need;
    }
    return true;
}

// Arithmetic-conditioning values are checked and dropped: the decoder has no arithmetic coding.
bool read_conditioning(JpegDecoder& d, size_t at, uint32_t length) {
    // Entries are byte pairs, so an odd length steps past zero without meeting it; the loop then
    // ends only at a failed check or at the end of the data, and the segment is refused.
    int64_t rem = int64_t{length} - 2;
    while (rem != 0) {
        uint32_t t = 0, v = 0;
        if (!byte_at(d, at++, t) || !byte_at(d, at++, v)) return false;
        if (t > 0x1F) return false;
        // For selectors up to 0x0F the high nibble is an upper bound and the low nibble a lower
        // one, so 0x10 passes and 0x01 is refused.
        if (t <= 0x0F && (v >> 4) < (v & 0x0F)) return false;
        rem -= 2;
    }
    return true;
}

}  // namespace

// Reads the frame header at `d.position`, where `read_markers` has left it, with `rem` the bytes
// after the length field. The position is not moved; the caller steps over the segment.
bool read_frame(JpegDecoder& d, uint32_t rem) {
    const size_t at = d.position;
    if (rem <= 5) return false;
    uint32_t precision = 0, y_hi = 0, y_lo = 0, x_hi = 0, x_lo = 0, nf = 0;
    if (!byte_at(d, at, precision) || !byte_at(d, at + 1, y_hi) || !byte_at(d, at + 2, y_lo) ||
        !byte_at(d, at + 3, x_hi) || !byte_at(d, at + 4, x_lo) || !byte_at(d, at + 5, nf)) {
        return false;
    }
    // The length must match exactly: three components need 6 + 9 = 15 bytes. The limit of three
    // also keeps `components[i]` within its array.
    if (precision != 8 || nf < 1 || nf > 3 || rem != 6 + 3 * nf) return false;
    // Components are filled in a copy and stored once all have passed, so a refused header leaves
    // the decoder's frame fields as they were. `d.progressive` is the exception, as `read_markers`
    // sets it before the call.
    std::array<FrameComponent, 3> components = d.components;
    for (uint32_t i = 0; i < nf; ++i) {
        uint32_t id = 0, sampling = 0, tq = 0;
        if (!byte_at(d, at + 6 + 3 * i, id) || !byte_at(d, at + 7 + 3 * i, sampling) ||
            !byte_at(d, at + 8 + 3 * i, tq)) {
            return false;
        }
        // Horizontal factor in the high nibble, vertical in the low: 0x21 gives h = 2 and v = 1.
        const uint32_t h = sampling >> 4, v = sampling & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4 || tq > 3) return false;
        components[i].id = id;
        components[i].h = h;
        components[i].v = v;
        components[i].tq = tq;
        components[i].td = 0;
    }
    d.components = components;
    d.nf = nf;
    d.y = (y_hi << 8) | y_lo;
    d.x = (x_hi << 8) | x_lo;
    d.frame_seen = true;
    return true;
}

// Ties the scan's components to those of the frame, so a frame header must have come first. The
// payload is one count byte, two bytes per component and three closing bytes, or 10 bytes for
// three components. Fields are written as they are read, so a refused header may leave some
// already changed.
bool read_scan_header(JpegDecoder& d, uint32_t rem) {
    size_t at = d.position;
    uint32_t ns = 0;
    if (!byte_at(d, at++, ns)) return false;
    if (ns < 1 || ns > 3 || rem != 2 * ns + 4 || !d.frame_seen) return false;
    d.scan_count = 0;
    for (uint32_t i = 0; i < ns; ++i) {
        uint32_t id = 0, tables = 0;
        if (!byte_at(d, at++, id)) return false;
        // Valid indices are 0 to 2, so 3 stands for not found. When two frame components share an
        // id, the first is taken.
        uint32_t found = 3;
        for (uint32_t c = 0; c < d.nf && c < 3; ++c) {
            if (d.components[c].id == id) {
                found = c;
                break;
            }
        }
        if (found == 3) return false;
        d.scan_components[d.scan_count++] = found;
        if (!byte_at(d, at++, tables)) return false;
        d.components[found].td = tables >> 4;
        d.components[found].ta = tables & 0x0F;
    }
    uint32_t ss = 0, se = 0, a = 0;
    if (!byte_at(d, at, ss) || !byte_at(d, at + 1, se) || !byte_at(d, at + 2, a)) return false;
    d.ss = ss;
    d.se = se;
    d.ah = a >> 4;
    d.al = a & 0x0F;
    return true;
}

// Reads segments from `d.position` until a scan header or the end-of-image marker. True with
// `eoi_seen` set means the image is over; true after a scan header leaves the position at the
// first entropy-coded byte. False means malformed, truncated or unsupported data. Every marker but
// end-of-image is taken to carry a length, so the position must already be past the start-of-image
// marker, which has none.
std::expected<bool, base::Refusal> read_markers(JpegDecoder& d) {
    const size_t size = d.data.size();
    for (;;) {
        uint32_t b = 0;
        // Bytes before the next FF are skipped, and a run of FF counts as one prefix: 12 FF FF DA
        // yields marker DA.
        do {
            if (d.position >= size) return false;
            b = d.data[d.position++];
        } while (b != 0xFF);
        do {
            if (d.position >= size) return false;
            b = d.data[d.position++];
        } while (b == 0xFF);
        const uint32_t marker = b;
        if (marker == 0xD9) {
            d.eoi_seen = true;
            return true;
        }
        // The loops above leave the position at or before `size`, so this subtraction cannot wrap.
        if (size - d.position < 2) return false;
        const uint32_t length = (uint32_t{d.data[d.position]} << 8) | d.data[d.position + 1];
        if (length < 2) return false;
        d.position += 2;
        const size_t body = d.position;
        switch (marker) {
            case 0xC0:
            case 0xC1:
            case 0xC9:  // arithmetic-coded sequential, read as its Huffman sibling
                d.progressive = false;
                if (!read_frame(d, length - 2)) return false;
                break;
            case 0xC2:
            case 0xCA:
                d.progressive = true;
                if (!read_frame(d, length - 2)) return false;
                break;
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xC8:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                return false;  // lossless, hierarchical and reserved frames
            case 0xC4: {
                auto ok = read_huffman(d, body, length);
                // Passes on both outcomes that stop the reading: the refusal as an error and a
                // malformed segment as false.
                if (!ok || !*ok) return ok;
                break;
            }
            case 0xCC:
                if (!read_conditioning(d, body, length)) return false;
                break;
            case 0xDA: {
                const bool accepted = read_scan_header(d, length - 2);
                // The entropy-coded data starts where the declared length ends. For an accepted
                // header this lies within the data, as its length was matched exactly and all its
                // bytes were read.
                d.position = body + (length - 2);
                return accepted;
            }
            case 0xDB:
                if (!read_quantisation(d, body, length)) return false;
                break;
            case 0xDD:
                // The payload is one 16-bit value, so the length is 2 + 2.
                if (length != 4 || size - body < 2) return false;
                d.restart_interval = static_cast<uint16_t>((uint32_t{d.data[body]} << 8) | d.data[body + 1]);
                break;
            default:
                break;
        }
        // A declared length may carry the position beyond the data; the size check at the top of
        // the loop then ends the reading before any byte is fetched.
        d.position = body + (length - 2);
    }
}

namespace {

// Fetches the next byte of entropy-coded data (ITU T.81 F.2.2.5): FF 00 stands for FF, any other
// marker fails; at the end of the data the last byte's bits are read again.
bool fetch(JpegDecoder& d) {
    const size_t size = d.data.size();
    // Only the mask is renewed, so `current` is served again and the call succeeds. Running out of
    // data is thus no error here, and loops that read bits need their own bound.
    if (d.position >= size) {
        d.bit_mask = 0x80;
        return true;
    }
    const uint32_t b = d.data[d.position++];
    if (b == 0xFF) {
        while (d.position < size && d.data[d.position] == 0xFF) ++d.position;
        // The data ended within a run of FF: `current` still holds the byte before it, and that
        // one is repeated.
        if (d.position >= size) {
            d.bit_mask = 0x80;
            return true;
        }
        // FF FF 00 also gives a single FF data byte. When a marker makes this fail, the position
        // has already passed its code byte.
        if (d.data[d.position++] != 0x00) return false;
    }
    d.current = b;
    d.bit_mask = 0x80;
    return true;
}

}  // namespace

bool next_bit(JpegDecoder& d, uint32_t& bit) {
    // `bit_mask` has one bit set, at the next unread bit of `current`, or is 0 once the byte is
    // spent. The next byte is fetched only when a bit is wanted, so a marker after the last needed
    // bit does no harm.
    if (d.bit_mask == 0 && !fetch(d)) return false;
    bit = (d.current & d.bit_mask) != 0 ? 1 : 0;
    d.bit_mask >>= 1;
    return true;
}

namespace {}  // namespace

// Walks the tree for each 8-bit pattern, so `decode_symbol` can do eight steps in one lookup. An
// entry holds the bits used in its top four bits, and below them `kLeaf` with the symbol, or the
// node reached after eight bits. If code 10 stands for symbol 5, patterns 0x80 to 0xBF all get
// count 2, `kLeaf` and 5. The table matches the tree's present slots only and must be rebuilt when
// they change.
void build_first_byte(HuffTree& tree) {
    for (uint32_t bits = 0; bits < 256; ++bits) {
        uint32_t node = 0;
        uint16_t entry = static_cast<uint16_t>(8u << 12);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t slot = ((bits >> (7 - i)) & 1) != 0 ? tree.child1[node] : tree.child0[node];
            if (slot >= 0x100) {
                entry = static_cast<uint16_t>(((i + 1) << 12) | kLeaf | (slot - 0x100));
                break;
            }
            // An empty slot leads back to the root here too, as the bitwise walk in
            // `decode_symbol` does; the two must agree.
            node = slot;
            entry = static_cast<uint16_t>((8u << 12) | node);
        }
        tree.first_byte[bits] = entry;
    }
    tree.first_byte_ready = true;
}

namespace {

// The unread bits of the current byte and how many there are.
uint32_t bits_left(const JpegDecoder& d) {
    // A mask of 0x80 gives 8 and 0x10 gives 5.
    return d.bit_mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(d.bit_mask)) + 1;
}

// Up to two plain data bytes (no FF, so neither a stuffed byte nor a marker) after the current
// one let n bits be taken at once; anywhere else the bits are taken one by one, which handles
// the markers and the end of the data.
bool take_fast(JpegDecoder& d, uint32_t n, uint32_t& value) {
    const uint32_t r = bits_left(d);
    // Keeps only the unread low bits of the current byte: a mask of 0x10 gives the filter 0x1F.
    uint32_t window = d.bit_mask == 0 ? 0 : d.current & ((d.bit_mask << 1) - 1);
    uint32_t available = r;
    size_t ahead = 0;
    const size_t size = d.data.size();
    while (available < n && ahead < 2 && d.position + ahead < size && d.data[d.position + ahead] != 0xFF) {
        window = (window << 8) | d.data[d.position + ahead];
        available += 8;
        ++ahead;
    }
    // Nothing in the decoder has changed yet, so the caller can start over bit by bit.
    if (available < n) return false;
    value = (window >> (available - n)) & ((1u << n) - 1);
    if (n <= r) {
        d.bit_mask >>= n;
        return true;
    }
    // With 3 bits left and n = 12, 9 bits come from new bytes: the second becomes `current` and
    // its mask is 0x40, one bit being used. When the last byte is used up, the shift by 8 makes
    // the mask 0, the mark of a spent byte.
    const uint32_t beyond = n - r;
    const size_t bytes = (beyond + 7) / 8;
    d.current = d.data[d.position + bytes - 1];
    d.position += bytes;
    d.bit_mask = 0x80u >> (beyond - 8 * (bytes - 1));
    return true;
}

}  // namespace

bool decode_symbol(JpegDecoder& d, HuffTree& tree, uint32_t& symbol) {
    uint32_t node = 0, used = 0;
    // With a plain byte after the current one, the next 8 bits are known and the walk of the first
    // eight is looked up.
    if (d.position < d.data.size() && d.data[d.position] != 0xFF) {
        if (!tree.first_byte_ready) build_first_byte(tree);
        const uint32_t r = bits_left(d);
        const uint32_t unread = d.bit_mask == 0 ? 0 : d.current & ((d.bit_mask << 1) - 1);
        const uint32_t window = (unread << 8) | d.data[d.position];
        // The window holds r + 8 bits, so shifting by r leaves the next eight; with r = 0 they are
        // the following byte itself.
        const uint16_t entry = tree.first_byte[(window >> r) & 0xFF];
        uint32_t ignored = 0;
        // Called only to consume the bits. At least eight are at hand and an entry uses at most
        // eight, so it cannot fail.
        take_fast(d, entry >> 12, ignored);
        if ((entry & kLeaf) != 0) {
            symbol = entry & 0xFF;
            return true;
        }
        node = entry & 0xFF;
        used = 8;
    }
    // The bound counts the eight looked-up bits too. It ends the walk in a tree with empty slots,
    // which could otherwise circle through the root forever, as `fetch` keeps supplying bits after
    // the data ends.
    for (uint32_t i = used; i < 255; ++i) {
        uint32_t bit = 0;
        if (!next_bit(d, bit)) return false;
        const uint32_t slot = bit != 0 ? tree.child1[node] : tree.child0[node];
        if (slot >= 0x100) {
            symbol = slot - 0x100;
            return true;
        }
        node = slot;  // an empty slot walks on from the root
    }
    return false;
}

void window_load(const JpegDecoder& d, BitWindow& w) {
    const uint32_t r = bits_left(d);
    uint64_t bits = d.bit_mask == 0 ? 0 : d.current & ((d.bit_mask << 1) - 1);
    uint32_t avail = r;
    const size_t size = d.data.size();
    // Loads at most 56 bits, as a byte is added only while 48 or fewer are held. It stops before
    // an FF, leaving stuffed bytes and markers to the bitwise path. The decoder itself does not
    // move until `window_commit`.
    for (size_t at = d.position; avail <= 48 && at < size && d.data[at] != 0xFF; ++at) {
        bits = (bits << 8) | d.data[at];
        avail += 8;
    }
    w.bits = bits;
    w.avail = avail;
    w.used = 0;
    w.in_byte = r;
}

// The reader's state after the consumed bits, as `take_fast` leaves it.
void window_commit(JpegDecoder& d, BitWindow& w) {
    // `used` must not exceed `avail`. Until this runs, the decoder still stands before the bits
    // taken from the window, so it must not be read directly in between.
    const uint32_t n = w.used;
    if (n == 0) return;
    if (n <= w.in_byte) {
        d.bit_mask >>= n;
    } else {
        const uint32_t beyond = n - w.in_byte;
        const size_t bytes = (beyond + 7) / 8;
        d.current = d.data[d.position + bytes - 1];
        // The bytes passed over were loaded as plain data, so no stuffed byte needs skipping.
        d.position += bytes;
        d.bit_mask = 0x80u >> (beyond - 8 * (bytes - 1));
    }
    window_load(d, w);
}

// Reads n bits, highest first, as an unsigned number; n = 0 gives 0 and consumes nothing. When
// `take_fast` declines, it has moved nothing, so the loop reads all n bits from the start.
bool receive(JpegDecoder& d, uint32_t n, uint32_t& value) {
    if (n > 15) return false;
    value = 0;
    if (n == 0 || take_fast(d, n, value)) return true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t bit = 0;
        if (!next_bit(d, bit)) return false;
        value = (value << 1) | bit;
    }
    return true;
}

}  // namespace folvane::image::jpeg_in
