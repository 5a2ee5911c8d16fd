/*
 * Decodes one compressed text record by matching its codes bit by bit. read_text_record checks the
 * head, turns the model into two decoding maps, then decodes the blocks in order with them, and
 * gives up the whole output at the first fault. decoding_map builds the maps and read_symbol looks
 * codes up in them, drawing bits from a BitStream over a word-swapped copy. The stream's position
 * is the state they share, so fields must be read in stored order.
 */
#include "format/deflate_read.hpp"

#include <algorithm>
#include <array>

#include "format/deflate_tables.hpp"

namespace folvane_format::deflate {

Bytes swap_words(ByteView bytes) {
    Bytes out(bytes.begin(), bytes.end());
    for (size_t at = 0; at < out.size(); at += 4) {
        const size_t end = std::min(at + 4, out.size());
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(at),
                     out.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

uint32_t BitStream::bit() {
    const uint64_t byte = position / 8;
    const uint32_t b =
        byte < bytes.size() ? (uint32_t{bytes[static_cast<size_t>(byte)]} >> (position % 8)) & 1u : 0u;
    // Moves on even past the end, so that read_text_record can measure an overrun from the
    // position.
    ++position;
    return b;
}

uint32_t read_bits(BitStream& in, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= in.bit() << i;
    return v;
}

// Sorts the symbols by length, then number, and notes where each length starts. Lengths {2, 1, 2}
// give first codes 0 and 2 and symbols {1, 0, 2}; the bits 1, 1 then make code 3, index 1 + (3 -
// 2) = 2, symbol 2.
std::optional<DecodingMap> decoding_map(const std::vector<uint8_t>& lengths) {
    DecodingMap map;
    for (uint8_t l : lengths) {
        if (l > 15) return std::nullopt;
        if (l) map.count[l]++;
    }
    // Tracks the codes still free at each length: three codes of length 1 leave 2 - 3 = -1 and are
    // refused, while an incomplete or empty set passes.
    int left = 2;
    for (unsigned len = 1; len <= 15; ++len) {
        left -= map.count[len];
        if (left < 0) return std::nullopt;
        left *= 2;
    }
    uint32_t code = 0;
    uint16_t index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code = (code + (len > 1 ? map.count[len - 1] : 0u)) << (len > 1 ? 1 : 0);
        map.first_code[len] = static_cast<uint16_t>(code);
        map.first_index[len] = index;
        index = static_cast<uint16_t>(index + map.count[len]);
    }
    map.symbols.assign(index, 0);
    std::array<uint16_t, 16> next = map.first_index;
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) map.symbols[next[lengths[s]]++] = static_cast<uint16_t>(s);
    return map;
}

std::optional<uint16_t> read_symbol(const DecodingMap& map, BitStream& in) {
    // A map without codes, such as the distances of a literal-only record, fails only when a
    // symbol is asked of it, using up 16 bits like an unmatched code.
    if (map.empty()) {
        in.position += 16;
        return std::nullopt;
    }
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        // Code bits arrive most significant first, unlike the numbers of read_bits.
        code = (code << 1) | in.bit();
        if (len <= 15 && map.count[len] != 0 && code >= map.first_code[len] &&
            code - map.first_code[len] < map.count[len])
            return map.symbols[map.first_index[len] + (code - map.first_code[len])];
    }
    return std::nullopt;
}

std::optional<Bytes> read_text_record(ByteView record, size_t limit) {
    if (record.size() < 10 || record[0] != 0x04 || record[1] != 0x00) return std::nullopt;
    const size_t e = *get_be16(record, 6);
    if (e < 3 || e > 9) return std::nullopt;
    // The most blocks a head of e words has room for: z + 1 offsets from byte 8 and z flags from
    // byte 11 + 2z end at 11 + 3z. The largest e, 9, gives 8, the last index of offsets.
    const size_t z = (4 * e - 11) / 3;
    std::array<size_t, 9> offsets{};
    offsets[0] = size_t{*get_be16(record, 8)} * 4;
    for (size_t i = 1; i <= z; ++i) {
        if (record.size() <= 9 + 2 * i) return std::nullopt;
        offsets[i] = size_t{*get_be16(record, 8 + 2 * i)} * 4;
    }
    if (record.size() < 3 * z + 11) return std::nullopt;
    // The model lies between the head and offsets[0], where block 0 starts; a smaller offset would
    // make the subtraction below wrap.
    if (offsets[0] < 4 * e || offsets[0] > record.size()) return std::nullopt;

    const Bytes model = swap_words(record.subspan(4 * e, offsets[0] - 4 * e));
    BitStream in{model};
    const unsigned hlit = read_bits(in, 5), hdist = read_bits(in, 5), hclen = read_bits(in, 4);
    std::vector<uint8_t> clen(19, 0);
    for (unsigned i = 0; i < hclen + 4; ++i) clen[CODELEN_ORDER[i]] = static_cast<uint8_t>(read_bits(in, 3));
    const auto clmap = decoding_map(clen);
    if (!clmap) return std::nullopt;
    const size_t total = size_t{hlit} + hdist + 258;
    std::vector<uint8_t> lengths;
    // A run of 138 zeros may begin at the last wanted length; what exceeds total is ignored.
    lengths.reserve(total + 138);
    // Literal and distance lengths form one sequence, so a run may cross from the first into the
    // second.
    while (lengths.size() < total) {
        const auto sym = read_symbol(*clmap, in);
        if (!sym) return std::nullopt;
        if (*sym < 16) {
            lengths.push_back(static_cast<uint8_t>(*sym));
        } else if (*sym == 16) {
            if (lengths.empty()) return std::nullopt;
            const uint8_t prev = lengths.back();
            lengths.insert(lengths.end(), 3 + read_bits(in, 2), prev);
        } else if (*sym == 17) {
            lengths.insert(lengths.end(), 3 + read_bits(in, 3), uint8_t{0});
        } else {
            lengths.insert(lengths.end(), 11 + read_bits(in, 7), uint8_t{0});
        }
    }
    const auto litmap = decoding_map({lengths.begin(), lengths.begin() + hlit + 257});
    const auto distmap =
        decoding_map({lengths.begin() + hlit + 257, lengths.begin() + static_cast<std::ptrdiff_t>(total)});
    if (!litmap || !distmap) return std::nullopt;

    Bytes out;
    for (size_t i = 0; i < z; ++i) {
        const size_t start = offsets[i], end = offsets[i + 1];
        if (end < start || end > record.size()) return std::nullopt;
        // Equal offsets mean no block here, so a record may hold fewer than z.
        if (start == end) continue;
        const ByteView segment = record.subspan(start, end - start);
        const uint8_t flag = record[11 + 2 * z + i];
        if (flag & 0x04) {
            const size_t pad = flag & 3u;
            if (segment.size() < pad || segment.size() - pad > limit) return std::nullopt;
            out.insert(out.end(), segment.begin(), segment.end() - static_cast<std::ptrdiff_t>(pad));
            continue;
        }
        const Bytes data = swap_words(segment);
        BitStream bits{data};
        // Tolerates 32 zero bits read beyond the data; an end-of-block code leaves the loop before
        // this is tested.
        const uint64_t end_bits = uint64_t{data.size()} * 8 + 32;
        const size_t block_start = out.size();
        for (;;) {
            const auto sym = read_symbol(*litmap, bits);
            if (!sym) return std::nullopt;
            const size_t given = out.size() - block_start;
            if (*sym < 256) {
                if (given >= limit) return std::nullopt;
                out.push_back(static_cast<uint8_t>(*sym));
            } else if (*sym == 256) {
                break;
            } else {
                if (*sym > 285) return std::nullopt;
                const size_t li = *sym - 257u;
                const size_t length = LENGTH_BASE[li] + read_bits(bits, LENGTH_EXTRA[li]);
                const auto dsym = read_symbol(*distmap, bits);
                if (!dsym || *dsym >= 30) return std::nullopt;
                const size_t distance = DIST_BASE[*dsym] + read_bits(bits, DIST_EXTRA[*dsym]);
                // Matches stay inside their own block, never reaching into the output of an
                // earlier one.
                if (distance > given || length > limit - given) return std::nullopt;
                // Copies byte by byte because a match may overlap its own output: distance 1 and
                // length 4 repeat the last byte four times.
                for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
            }
            if (bits.position > end_bits) return std::nullopt;
        }
    }
    return out;
}

}  // namespace folvane_format::deflate
