#include "format/palmdoc.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "format/word.hpp"

namespace folvane_format::palmdoc {
namespace {

constexpr size_t MAX_LENGTH = 10;
constexpr size_t HASH_BITS = 13;
// Bytes readable past a record's end, so that a copy is measured 8 bytes at a time.
constexpr size_t PAD = 16;

bool in_run(uint8_t b) {
    return (b >= 0x01 && b <= 0x08) || b >= 0x80;
}

// Candidate starts by their first three bytes, nearest first. The longest earlier copy is the same
// as trying every start from p - 1 down to p - 2047: a start whose first three bytes differ
// cannot give a match, and among the others the longest, then the nearest, wins.
//
// The tables are kept per thread and never cleared: positions are counted on from record to
// record, so an entry left by an earlier record lies before the current record's base and ends
// the walk like any start too far back. Only when the count would pass 32 bits are they cleared.
class Chains {
  public:
    // Copies the record into the padded buffer that `text` then answers.
    void start(ByteView text) {
        const size_t n = text.size();
        if (m_text.size() < n + PAD) {
            m_text.resize(n + PAD);
            m_prev.resize(n);
        }
        if (n != 0) std::memcpy(m_text.data(), text.data(), n);
        std::memset(m_text.data() + n, 0, PAD);
        m_size = n;
        m_starts_end = n >= 3 ? n - 2 : 0;
        const uint64_t next = uint64_t{m_end} + MAX_DISTANCE + 1;
        if (next + n > UINT32_MAX) {
            m_head.fill(0);
            m_base = 1;
        } else {
            m_base = static_cast<uint32_t>(next);
        }
        m_end = m_base + static_cast<uint32_t>(n);
    }

    const uint8_t* text() const { return m_text.data(); }

    // Enters the starts from `from` up to `to` (excluded).
    void insert(size_t from, size_t to) {
        const uint8_t* b = m_text.data();
        to = std::min(to, m_starts_end);
        for (size_t q = from; q < to; ++q) {
            const uint32_t h = hash(b + q);
            m_prev[q] = m_head[h];
            m_head[h] = m_base + static_cast<uint32_t>(q);
        }
    }

    // (length, distance) of the longest earlier copy at p, length 0 when none of 3 or more.
    std::pair<size_t, size_t> longest(size_t p) const {
        const uint8_t* b = m_text.data();
        const size_t limit = std::min(MAX_LENGTH, m_size - p);
        const uint64_t here = word::load(b + p);
        const uint32_t floor = m_base + static_cast<uint32_t>(p > MAX_DISTANCE ? p - MAX_DISTANCE : 0);
        size_t best = 0;
        size_t best_start = 0;
        for (uint32_t c = m_head[hash(b + p)]; c >= floor; c = m_prev[c - m_base]) {
            const size_t start = c - m_base;
            // The first differing byte of eight at once; the bytes past the record are padding,
            // which `limit` keeps out.
            const uint64_t differ = word::load(b + start) ^ here;
            size_t len = 8;
            if (differ != 0)
                len = word::first_difference(differ);
            else
                while (len < MAX_LENGTH && b[start + len] == b[p + len]) ++len;
            len = std::min(len, limit);
            // Kept without a branch: which start is longest is the least predictable test here.
            const bool longer = len > best;
            best = longer ? len : best;
            best_start = longer ? start : best_start;
            if (len == limit) break;  // the longest there can be, and longer than any before
        }
        if (best < 3) return {0, 0};
        return {best, p - best_start};
    }

  private:
    // Of the first three bytes at b (a fourth byte is always there: the record is padded).
    static uint32_t hash(const uint8_t* b) {
        uint32_t word;
        std::memcpy(&word, b, sizeof word);
        const uint32_t key = std::endian::native == std::endian::little ? word & 0xFFFFFFu : word >> 8;
        return (key * 2654435761u) >> (32 - HASH_BITS);
    }

    std::vector<uint8_t> m_text;
    size_t m_size = 0;
    size_t m_starts_end = 0;  // the starts of three bytes end here
    // Positions from m_base on; 0 (before every base) is no start.
    std::array<uint32_t, size_t{1} << HASH_BITS> m_head{};
    std::vector<uint32_t> m_prev;
    uint32_t m_base = 1;
    uint32_t m_end = 1;
};

}  // namespace

size_t compress(ByteView text, std::span<uint8_t> out) {
    const size_t n = text.size();
    if (out.size() < max_compressed_size(n)) return 0;
    // Made at a thread's first record: tables kept in the thread's own storage would be copied
    // into every thread the program starts, compressing or not.
    thread_local std::unique_ptr<Chains> this_thread;
    if (!this_thread) this_thread = std::make_unique<Chains>();
    Chains& chains = *this_thread;
    chains.start(text);
    const uint8_t* b = chains.text();
    uint8_t* o = out.data();
    size_t p = 0;
    auto consume = [&](size_t count) {
        chains.insert(p, p + count);
        p += count;
    };
    while (p < n) {
        if (p > 0 && n - p >= 3) {
            const auto [length, distance] = chains.longest(p);
            if (length >= 3) {
                const auto pair = static_cast<uint16_t>(0x8000u | (distance << 3) | (length - 3));
                *o++ = static_cast<uint8_t>(pair >> 8);
                *o++ = static_cast<uint8_t>(pair);
                consume(length);
                continue;
            }
        }
        const uint8_t c = b[p];
        if (c == 0x20 && p + 1 < n && b[p + 1] >= 0x40 && b[p + 1] <= 0x7F) {
            *o++ = static_cast<uint8_t>(b[p + 1] | 0x80);
            consume(2);
        } else if (in_run(c)) {
            size_t count = 1;
            while (count < 8 && p + count < n && in_run(b[p + count])) ++count;
            *o++ = static_cast<uint8_t>(count);
            std::memcpy(o, b + p, count);
            o += count;
            consume(count);
        } else {
            *o++ = c;
            consume(1);
        }
    }
    return static_cast<size_t>(o - out.data());
}

Bytes compress(ByteView text) {
    // Written into a reused buffer and copied out at its exact size: a text keeps hundreds of
    // these records, and room reserved for the worst case would go unused in every one.
    thread_local Bytes out;
    out.resize(std::max(out.size(), max_compressed_size(text.size())));
    return Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(compress(text, out)));
}

namespace {

// The text of `s` appended to `out`, whose bytes from `start` are the record's text so far. With
// `more` coming, a literal run or a back-reference cut by the end of `s` is left unread.
Piece decompress_from(ByteView s, Bytes& out, size_t start, size_t max_size, bool more) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t token = i;
        const uint8_t c = s[i++];
        if (c >= 0x01 && c <= 0x08) {
            if (more && s.size() - i < c) return {Damage::None, token};
            const size_t n = std::min<size_t>(c, s.size() - i);
            out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(i),
                       s.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
            if (n < c) return {Damage::TruncatedLiteral, i};
        } else if (c < 0x80) {
            out.push_back(c);
        } else if (c < 0xC0) {
            if (i >= s.size())
                return more ? Piece{Damage::None, token} : Piece{Damage::TruncatedReference, i};
            const uint8_t d = s[i++];
            const size_t distance = (size_t{c & 0x3Fu} << 5) | (d >> 3);
            const size_t length = (d & 7u) + 3;
            if (distance == 0 || distance > out.size() - start) return {Damage::ReferenceBeforeRecord, i};
            for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        } else {
            out.push_back(0x20);
            out.push_back(c & 0x7F);
        }
        if (out.size() - start > max_size) return {Damage::TooLong, i};
    }
    return {Damage::None, i};
}

}  // namespace

Damage decompress(ByteView s, Bytes& out, size_t max_size) {
    return decompress_from(s, out, out.size(), max_size, false).damage;
}

Piece decompress_piece(ByteView piece, Bytes& text, bool last) {
    return decompress_from(piece, text, 0, SIZE_MAX, !last);
}

}  // namespace folvane_format::palmdoc
