// Decoders that check what the writers compress. Text records go through zlib, a reader we did
// not write: a model and a coded block, words un-reversed, become a final dynamic deflate block
// (RFC 1951) for raw inflate. Palm Doc records go through a decoder written from the scheme's
// byte table alone, apart from the document reader's.
#pragma once

#include <zlib.h>

#include <optional>
#include <vector>

#include "format/bytes.hpp"

namespace folvane_format::oracle {

// A Palm Doc record decoded: 01..08 a run of that many literal bytes, 09..7F and 00 themselves,
// C0..FF a space and the byte with its high bit cleared, 80..BF with the next byte a distance of
// 11 bits and a length of 3 bits plus 3. Nothing for a pair cut short or a distance outside what
// was decoded.
inline std::optional<Bytes> palmdoc_decode(ByteView in) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        const uint8_t b = in[i++];
        if (b >= 0x01 && b <= 0x08) {
            for (size_t k = 0; k < b && i < in.size(); ++k) out.push_back(in[i++]);
        } else if (b < 0x80) {
            out.push_back(b);
        } else if (b >= 0xC0) {
            out.push_back(0x20);
            out.push_back(static_cast<uint8_t>(b ^ 0x80));
        } else {
            if (i >= in.size()) return std::nullopt;
            const unsigned v = (unsigned{b} << 8) | in[i++];
            const size_t distance = (v >> 3) & 0x7FF;
            const size_t length = (v & 7) + 3;
            if (distance < 1 || distance > out.size()) return std::nullopt;
            for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

// Bits read least significant first.
class BitReader {
  public:
    explicit BitReader(ByteView b) : m_b(b) {}
    std::optional<uint32_t> get(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++m_pos) {
            if (m_pos / 8 >= m_b.size()) return std::nullopt;
            v |= ((static_cast<uint32_t>(m_b[m_pos / 8]) >> (m_pos % 8)) & 1u) << i;
        }
        return v;
    }
    size_t position() const { return m_pos; }

  private:
    ByteView m_b;
    size_t m_pos = 0;
};

// The exact bit length of a model (the header of a dynamic block after its first three bits),
// read by RFC 1951, 3.2.7.
inline std::optional<size_t> model_bit_length(ByteView model) {
    static constexpr uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitReader r(model);
    auto hlit = r.get(5), hdist = r.get(5), hclen = r.get(4);
    if (!hlit || !hdist || !hclen) return std::nullopt;
    uint8_t cl[19] = {};
    for (uint32_t i = 0; i < *hclen + 4; ++i) {
        auto v = r.get(3);
        if (!v) return std::nullopt;
        cl[ORDER[i]] = static_cast<uint8_t>(*v);
    }
    // Canonical codes of the code-length code, decoded bit by bit.
    uint16_t count[8] = {}, next[8] = {};
    for (uint8_t l : cl) ++count[l];
    count[0] = 0;
    for (unsigned bits = 1, code = 0; bits < 8; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<uint16_t>(code);
    }
    uint16_t codes[19] = {};
    for (size_t s = 0; s < 19; ++s)
        if (cl[s]) codes[s] = next[cl[s]]++;
    const size_t total = *hlit + 257 + *hdist + 1;
    size_t done = 0;
    while (done < total) {
        uint32_t code = 0;
        int symbol = -1;
        for (unsigned len = 1; len <= 7 && symbol < 0; ++len) {
            auto bit = r.get(1);
            if (!bit) return std::nullopt;
            code = (code << 1) | *bit;
            for (size_t s = 0; s < 19; ++s)
                if (cl[s] == len && codes[s] == code) symbol = static_cast<int>(s);
        }
        if (symbol < 0) return std::nullopt;
        if (symbol < 16)
            done += 1;
        else if (symbol == 16)
            done += 3 + *r.get(2);
        else if (symbol == 17)
            done += 3 + *r.get(3);
        else
            done += 11 + *r.get(7);
    }
    return r.position();
}

// Raw inflate (RFC 1951) of a final dynamic block: its header bits, the first `model_bits` bits of
// the model, then the coded block; at most `capacity` bytes come out.
inline std::optional<Bytes> inflate_dynamic_block(ByteView model, size_t model_bits, ByteView block,
                                                  size_t capacity) {
    Bytes stream;
    uint64_t acc = 0;
    unsigned count = 0;
    auto put = [&](uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            acc |= uint64_t{(v >> i) & 1u} << count;
            if (++count == 8) {
                stream.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                count = 0;
            }
        }
    };
    put(1, 1);  // final block
    put(2, 2);  // dynamic Huffman codes
    for (size_t i = 0; i < model_bits; ++i) put(static_cast<uint32_t>(model[i / 8] >> (i % 8)) & 1u, 1);
    for (uint8_t b : block) put(b, 8);
    if (count) stream.push_back(static_cast<uint8_t>(acc));

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    Bytes out(capacity);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// Raw inflate of a final dynamic block made of the model's bits and the coded block.
inline std::optional<Bytes> inflate_piece(ByteView model, ByteView block) {
    auto model_bits = model_bit_length(model);
    if (!model_bits) return std::nullopt;
    return inflate_dynamic_block(model, *model_bits, block, 1 << 17);
}

inline Bytes unreversed(ByteView piece) {
    Bytes b(piece.begin(), piece.end());
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

// The chunks of a name record, each list decoded: a length that is not a multiple of 4 marks a
// stored chunk; the others are coded pieces.
struct NameRecord {
    Bytes head;
    std::vector<std::vector<Bytes>> lists;
};

inline std::optional<NameRecord> read_name_record(const Bytes& record, size_t head_length,
                                                  size_t list_count) {
    NameRecord out;
    const ByteView p = ByteView(record).subspan(4);
    out.head.assign(p.begin(), p.begin() + static_cast<ptrdiff_t>(head_length));
    std::vector<size_t> counts;
    for (size_t i = 0; i < list_count; ++i) counts.push_back(p[head_length + i]);
    size_t at = head_length + list_count;
    if (at % 2) ++at;
    std::vector<std::vector<size_t>> lengths(list_count);
    for (size_t l = 0; l < list_count; ++l)
        for (size_t k = 0; k <= counts[l]; ++k, at += 2) lengths[l].push_back(*get_be16(p, at));
    while (at % 4) ++at;
    for (size_t l = 0; l < list_count; ++l) {
        const Bytes model = unreversed(p.subspan(at, lengths[l][0]));
        at += lengths[l][0];
        std::vector<Bytes> chunks;
        for (size_t k = 1; k <= counts[l]; ++k) {
            const size_t n = lengths[l][k];
            if (n % 4 != 0) {
                chunks.emplace_back(p.begin() + static_cast<ptrdiff_t>(at),
                                    p.begin() + static_cast<ptrdiff_t>(at + n));
                at += (n + 3) / 4 * 4;
                continue;
            }
            auto decoded = inflate_piece(model, unreversed(p.subspan(at, n)));
            if (!decoded) return std::nullopt;
            chunks.push_back(*decoded);
            at += n;
        }
        out.lists.push_back(std::move(chunks));
    }
    if (at != p.size()) return std::nullopt;
    return out;
}

}  // namespace folvane_format::oracle
