// Builders of small Palm databases and records for the reader's tests, written from the byte
// layouts of the format; and a repacker of zlib's raw deflate output into the text-record layout.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read {
inline void PrintTo(const Error& e, std::ostream* os) {
    *os << e.text();
}
}  // namespace folvane_format::read

namespace fixtures {

using folvane_format::Bytes;
using folvane_format::ByteView;

inline Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A Palm database: the 78-byte header, 8 bytes a record entry, 2 pad bytes, the records.
inline Bytes pdb(std::string_view type_creator, const std::vector<Bytes>& records,
                 std::string_view name = "Test", uint32_t created = 0, uint32_t modified = 0,
                 bool pad = true) {
    Bytes out(78, 0);
    std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 32));
    folvane_format::set_be32(out, 36, created);
    folvane_format::set_be32(out, 40, modified);
    std::memcpy(out.data() + 60, type_creator.data(), 8);
    folvane_format::set_be16(out, 76, static_cast<uint16_t>(records.size()));
    uint32_t at = static_cast<uint32_t>(78 + 8 * records.size() + (pad ? 2 : 0));
    for (size_t i = 0; i < records.size(); ++i) {
        folvane_format::put_be32(out, at);
        folvane_format::put_be32(out, static_cast<uint32_t>(i));
        at += static_cast<uint32_t>(records[i].size());
    }
    if (pad) out.insert(out.end(), 2, 0);
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// A record 0 of a dIzev document: version 3, the text length, the closing records, the charset
// and the section pairs.
struct Record0 {
    uint32_t text_length = 0;
    uint16_t closing[2] = {1, 1};
    uint16_t encoding = 0;
    uint16_t mib = 0;
    std::map<int, std::pair<uint16_t, uint16_t>> sections;
    uint16_t grouping[2] = {0, 0};
    size_t size = 212;
};

inline Bytes record0(const Record0& r) {
    Bytes out(r.size, 0);
    out[1] = 0x80;
    out[2] = 0x03;
    folvane_format::set_be16(out, 0x0C, 2024);
    out[0x0E] = 5, out[0x0F] = 6, out[0x10] = 7, out[0x11] = 8, out[0x12] = 9;
    folvane_format::set_be32(out, 0x14, r.text_length);
    folvane_format::set_be16(out, 0x20, r.closing[0]);
    folvane_format::set_be16(out, 0x22, r.closing[1]);
    folvane_format::set_be16(out, 0x24, r.encoding);
    folvane_format::set_be16(out, 0x3A, r.mib);
    folvane_format::set_be16(out, 0x84, r.grouping[0]);
    folvane_format::set_be16(out, 0x86, r.grouping[1]);
    for (const auto& [s, pair] : r.sections) {
        folvane_format::set_be16(out, 0x8C + 2 * static_cast<size_t>(s), pair.first);
        folvane_format::set_be16(out, 0xB0 + 2 * static_cast<size_t>(s), pair.second);
    }
    return out;
}

// A 04 02 record with a column header (layout 2), code 2 (u16) for the differences and both
// columns, keys as given.
inline Bytes table_record(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& col1,
                          const std::vector<uint32_t>& col2) {
    Bytes r{0x04, 0x02, 0, 0, 16, 2, static_cast<uint8_t>(2 | 2 << 2), 2};
    folvane_format::put_be16(r, 0);  // column-area offset, set below
    folvane_format::put_be16(r, static_cast<uint16_t>(keys.size()));
    folvane_format::put_be32(r, keys[0]);
    folvane_format::put_be32(r, 0x11223344);
    for (size_t i = 1; i < keys.size(); ++i)
        folvane_format::put_be16(r, static_cast<uint16_t>(keys[i] - keys[i - 1] - 1));
    folvane_format::set_be16(r, 8, static_cast<uint16_t>(r.size()));
    const uint16_t h = static_cast<uint16_t>(4 + 2 * col1.size());
    r.push_back(0x04);
    r.push_back(0x00);
    folvane_format::put_be16(r, h);
    for (uint32_t v : col1) folvane_format::put_be16(r, static_cast<uint16_t>(v));
    for (uint32_t v : col2) folvane_format::put_be16(r, static_cast<uint16_t>(v));
    return r;
}

inline Bytes closing_record() {
    return Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0};
}

// One block of a text record: stored bytes, or a coded segment (already in 32-bit words).
struct Block {
    Bytes bytes;
    bool stored = true;
};

// A 04 00 record with header length e words, the model, and the blocks in slot order.
inline Bytes text_record(const std::vector<Block>& blocks, const Bytes& model = {}, uint16_t e = 9) {
    const size_t z = (4u * e - 11) / 3;
    Bytes out(4u * e, 0);
    out[0] = 0x04;
    folvane_format::set_be16(out, 6, e);
    out.insert(out.end(), model.begin(), model.end());
    while (out.size() % 4) out.push_back(0);
    std::vector<size_t> offsets{out.size()};
    for (size_t i = 0; i < z; ++i) {
        if (i < blocks.size()) {
            const Bytes& b = blocks[i].bytes;
            out.insert(out.end(), b.begin(), b.end());
            size_t pad = 0;
            while (out.size() % 4) out.push_back(0), ++pad;
            out[11 + 2 * z + i] = static_cast<uint8_t>(blocks[i].stored ? 0x04 | pad : 0);
        }
        offsets.push_back(out.size());
    }
    for (size_t i = 0; i <= z; ++i)
        folvane_format::set_be16(out, 8 + 2 * i, static_cast<uint16_t>(offsets[i] / 4));
    return out;
}

// Writes bits least significant first into 32-bit big-endian words, as the text records hold them.
struct BitWriter {
    std::vector<uint8_t> bits;
    void put(uint32_t value, unsigned n) {  // a field, least significant bit first
        for (unsigned i = 0; i < n; ++i) bits.push_back(static_cast<uint8_t>((value >> i) & 1u));
    }
    void code(uint32_t code, unsigned length) {  // a Huffman code, first bit first (RFC 1951)
        for (unsigned i = length; i-- > 0;) bits.push_back(static_cast<uint8_t>((code >> i) & 1u));
    }
    Bytes words() const {
        Bytes out;
        for (size_t at = 0; at < bits.size(); at += 32) {
            uint32_t w = 0;
            for (size_t i = 0; i < 32 && at + i < bits.size(); ++i) w |= uint32_t{bits[at + i]} << i;
            folvane_format::put_be32(out, w);
        }
        return out;
    }
};

// The order of the code-length code lengths (RFC 1951, section 3.2.7).
inline constexpr unsigned kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// A model of the given code lengths, written with the plain code-length code.
inline Bytes model_of_lengths(const std::vector<unsigned>& literal, const std::vector<unsigned>& distance) {
    BitWriter w;
    w.put(static_cast<uint32_t>(literal.size() - 257), 5);
    w.put(static_cast<uint32_t>(distance.size() - 1), 5);
    w.put(19 - 4, 4);
    for (unsigned s : kCodeLengthOrder) w.put(s < 16 ? 4 : 0, 3);
    for (unsigned l : literal) w.code(l, 4);
    for (unsigned l : distance) w.code(l, 4);
    return w.words();
}

// A hand-made model whose codes are easy to write: every literal/length symbol of 0-285 has a
// 9-bit code equal to the symbol, every distance symbol of 0-29 a 5-bit code equal to it. The
// code-length code gives the lengths 0-15 four bits each (code = the length).
inline Bytes plain_model() {
    return model_of_lengths(std::vector<unsigned>(286, 9), std::vector<unsigned>(30, 5));
}

// Writes a literal, a match (length 3-10 with distance 1-4 in this helper), or the end of block
// with the plain model's codes.
struct PlainBlock {
    BitWriter w;
    void literal(uint8_t b) { w.code(b, 9); }
    void match(unsigned length, unsigned distance) {  // lengths 3-10 and distances 1-4 need no extra bits
        w.code(257 + (length - 3), 9);
        w.code(distance - 1, 5);
    }
    Bytes end() {
        w.code(256, 9);
        return w.words();
    }
};

// Bits of a byte string, least significant bit of each byte first (the DEFLATE order).
struct Bits {
    const Bytes& data;
    size_t pos = 0;
    unsigned get(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++pos) v |= ((unsigned{data.at(pos / 8)} >> (pos % 8)) & 1u) << i;
        return v;
    }
};

// Packs bits [from, to) of a DEFLATE stream into 32-bit big-endian words, least significant bit
// first, as the text records hold them.
inline Bytes repack(const Bytes& stream, size_t from, size_t to) {
    Bytes out;
    uint32_t word = 0;
    unsigned held = 0;
    for (size_t p = from; p < to; ++p) {
        word |= ((uint32_t{stream[p / 8]} >> (p % 8)) & 1u) << held;
        if (++held == 32) {
            folvane_format::put_be32(out, word);
            word = 0, held = 0;
        }
    }
    if (held) folvane_format::put_be32(out, word);
    return out;
}

// zlib's raw deflate of `text` as one dynamic block, split into its code description (the model)
// and its coded data, both repacked. Throws when zlib chose another block type.
inline std::pair<Bytes, Bytes> zlib_model_and_block(ByteView text) {
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes stream(deflateBound(&zs, text.size()) + 16);
    zs.next_in = const_cast<Bytef*>(text.data());
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = stream.data();
    zs.avail_out = static_cast<uInt>(stream.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    stream.resize(zs.total_out);
    deflateEnd(&zs);

    Bits in{stream};
    const unsigned final = in.get(1), type = in.get(2);
    if (final == 1 && type == 1) {
        // Fixed codes (RFC 1951, section 3.2.6) are a model like any other.
        std::vector<unsigned> lit(288, 8), dist(30, 5);
        for (unsigned s = 144; s < 256; ++s) lit[s] = 9;
        for (unsigned s = 256; s < 280; ++s) lit[s] = 7;
        return {model_of_lengths(lit, dist), repack(stream, 3, stream.size() * 8)};
    }
    if (final != 1 || type != 2) throw std::runtime_error("zlib did not write one dynamic or fixed block");
    const unsigned hlit = in.get(5) + 257, hdist = in.get(5) + 1, hclen = in.get(4) + 4;
    unsigned lengths[19] = {};
    for (unsigned i = 0; i < hclen; ++i) lengths[kCodeLengthOrder[i]] = in.get(3);
    // Canonical decoding of the code-length code, bit by bit (RFC 1951, section 3.2.2).
    unsigned count[8] = {}, next_code[8] = {};
    for (unsigned l : lengths) count[l]++;
    count[0] = 0;
    for (unsigned len = 1, code = 0; len < 8; ++len)
        code = (code + count[len - 1]) << 1, next_code[len] = code;
    std::map<std::pair<unsigned, unsigned>, unsigned> codes;
    for (unsigned s = 0; s < 19; ++s)
        if (lengths[s]) codes[{lengths[s], next_code[lengths[s]]++}] = s;
    unsigned have = 0;
    while (have < hlit + hdist) {
        unsigned code = 0, len = 0, sym = 99;
        while (sym == 99) {
            code = (code << 1) | in.get(1), ++len;
            if (auto it = codes.find({len, code}); it != codes.end()) sym = it->second;
            if (len > 7) throw std::runtime_error("bad code-length code");
        }
        if (sym < 16)
            have += 1;
        else if (sym == 16)
            have += 3 + in.get(2);
        else if (sym == 17)
            have += 3 + in.get(3);
        else
            have += 11 + in.get(7);
    }
    const size_t model_end = in.pos;
    return {repack(stream, 3, model_end), repack(stream, model_end, stream.size() * 8)};
}

}  // namespace fixtures
