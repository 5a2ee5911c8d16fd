#include "format/palmdoc.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace folvane_format::palmdoc {
namespace {

constexpr size_t MAX_DISTANCE = 2047;
constexpr size_t MAX_LENGTH = 10;
constexpr size_t HASH_BITS = 12;

bool in_run(uint8_t b) {
    return (b >= 0x01 && b <= 0x08) || b >= 0x80;
}

// Candidate starts by their first three bytes, nearest first. The longest earlier copy is the same
// as trying every start from p - 1 down to p - 2047: a start whose first three bytes differ
// cannot give a match, and among the others the longest, then the nearest, wins.
//
// The tables are kept per thread and never cleared: positions are counted on from record to
// record, so an entry left by an earlier record lies before the current record's base and ends
// the walk like any start too far back.
class Chains {
  public:
    void start(ByteView text) {
        m_text = text;
        m_base += static_cast<int64_t>(m_last_size) + static_cast<int64_t>(MAX_DISTANCE) + 1;
        m_last_size = text.size();
        if (m_prev.size() < text.size()) m_prev.resize(text.size());
    }

    void insert(size_t p) {
        if (p + 3 > m_text.size()) return;
        const uint32_t h = hash(p);
        m_prev[p] = m_head[h];
        m_head[h] = m_base + static_cast<int64_t>(p);
    }

    // (length, distance) of the longest earlier copy at p, length 0 when none of 3 or more.
    std::pair<size_t, size_t> longest(size_t p) const {
        const size_t n = m_text.size();
        const uint8_t* b = m_text.data();
        const size_t limit = std::min(MAX_LENGTH, n - p);
        const int64_t here = m_base + static_cast<int64_t>(p);
        size_t best = 0;
        size_t best_start = 0;
        for (int64_t c = m_head[hash(p)]; c >= m_base && here - c <= static_cast<int64_t>(MAX_DISTANCE);
             c = m_prev[static_cast<size_t>(c - m_base)]) {
            const auto start = static_cast<size_t>(c - m_base);
            // A start that differs at the current best length cannot be longer.
            if (b[start + best] != b[p + best]) continue;
            size_t len = 0;
            while (len < limit && b[start + len] == b[p + len]) ++len;
            if (len > best) {
                best = len;
                best_start = start;
                if (len == limit) break;
            }
        }
        if (best < 3) return {0, 0};
        return {best, p - best_start};
    }

  private:
    uint32_t hash(size_t p) const {
        const uint8_t* b = m_text.data() + p;
        const uint32_t key = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
        return (key * 2654435761u) >> (32 - HASH_BITS);
    }

    static constexpr int64_t EMPTY = INT64_MIN;

    ByteView m_text;
    std::array<int64_t, size_t{1} << HASH_BITS> m_head = [] {
        std::array<int64_t, size_t{1} << HASH_BITS> a{};
        a.fill(EMPTY);
        return a;
    }();
    std::vector<int64_t> m_prev;
    int64_t m_base = 0;
    size_t m_last_size = 0;
};

}  // namespace

Bytes compress(ByteView text) {
    const size_t n = text.size();
    // Written into a reused buffer and copied out at its exact size: a text keeps hundreds of
    // these records, and room reserved for the worst case would go unused in every one.
    thread_local Bytes out;
    out.clear();
    out.reserve(n + n / 8 + 1);
    thread_local Chains chains;
    chains.start(text);
    size_t p = 0;
    auto consume = [&](size_t count) {
        for (size_t q = p; q < p + count; ++q) chains.insert(q);
        p += count;
    };
    while (p < n) {
        if (p > 0 && n - p >= 3) {
            const auto [length, distance] = chains.longest(p);
            if (length >= 3) {
                const auto pair = static_cast<uint16_t>(0x8000u | (distance << 3) | (length - 3));
                put_be16(out, pair);
                consume(length);
                continue;
            }
        }
        const uint8_t b = text[p];
        if (b == 0x20 && p + 1 < n && text[p + 1] >= 0x40 && text[p + 1] <= 0x7F) {
            out.push_back(static_cast<uint8_t>(text[p + 1] | 0x80));
            consume(2);
        } else if (in_run(b)) {
            size_t count = 1;
            while (count < 8 && p + count < n && in_run(text[p + count])) ++count;
            out.push_back(static_cast<uint8_t>(count));
            out.insert(out.end(), text.begin() + static_cast<ptrdiff_t>(p),
                       text.begin() + static_cast<ptrdiff_t>(p + count));
            consume(count);
        } else {
            out.push_back(b);
            consume(1);
        }
    }
    return Bytes(out.begin(), out.end());
}

Damage decompress(ByteView s, Bytes& out, size_t max_size) {
    const size_t start = out.size();
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = s[i++];
        if (c >= 0x01 && c <= 0x08) {
            const size_t n = std::min<size_t>(c, s.size() - i);
            out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(i),
                       s.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
            if (n < c) return Damage::TruncatedLiteral;
        } else if (c < 0x80) {
            out.push_back(c);
        } else if (c < 0xC0) {
            if (i >= s.size()) return Damage::TruncatedReference;
            const uint8_t d = s[i++];
            const size_t distance = (size_t{c & 0x3Fu} << 5) | (d >> 3);
            const size_t length = (d & 7u) + 3;
            if (distance == 0 || distance > out.size() - start) return Damage::ReferenceBeforeRecord;
            for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        } else {
            out.push_back(0x20);
            out.push_back(c & 0x7F);
        }
        if (out.size() - start > max_size) return Damage::TooLong;
    }
    return Damage::None;
}

}  // namespace folvane_format::palmdoc
