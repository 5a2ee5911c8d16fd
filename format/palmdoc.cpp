#include "format/palmdoc.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace folvane_format::palmdoc {
namespace {

constexpr size_t MAX_DISTANCE = 2047;
constexpr size_t MAX_LENGTH = 10;
constexpr size_t HASH_BITS = 12;
constexpr int32_t NONE = -1;

bool in_run(uint8_t b) { return (b >= 0x01 && b <= 0x08) || b >= 0x80; }

// Candidate starts by their first three bytes, nearest first. The longest earlier copy is the same
// as trying every start from p - 1 down to p - 2047: a start whose first three bytes differ
// cannot give a match, and among the others the longest, then the nearest, wins.
class Chains {
public:
    explicit Chains(ByteView text) : m_text(text), m_prev(text.size(), NONE) { m_head.fill(NONE); }

    void insert(size_t p) {
        if (p + 3 > m_text.size()) return;
        const uint32_t h = hash(p);
        m_prev[p] = m_head[h];
        m_head[h] = static_cast<int32_t>(p);
    }

    // (length, distance) of the longest earlier copy at p, length 0 when none of 3 or more.
    std::pair<size_t, size_t> longest(size_t p) const {
        const size_t n = m_text.size();
        const uint8_t* b = m_text.data();
        const size_t limit = std::min(MAX_LENGTH, n - p);
        size_t best = 0;
        size_t best_start = 0;
        for (int32_t c = m_head[hash(p)]; c != NONE; c = m_prev[static_cast<size_t>(c)]) {
            const auto start = static_cast<size_t>(c);
            if (p - start > MAX_DISTANCE) break;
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

    ByteView m_text;
    std::array<int32_t, size_t{1} << HASH_BITS> m_head{};
    std::vector<int32_t> m_prev;
};

}  // namespace

Bytes compress(ByteView text) {
    const size_t n = text.size();
    Bytes out;
    out.reserve(n + n / 8 + 1);
    Chains chains(text);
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
            out.insert(out.end(), text.begin() + static_cast<ptrdiff_t>(p), text.begin() + static_cast<ptrdiff_t>(p + count));
            consume(count);
        } else {
            out.push_back(b);
            consume(1);
        }
    }
    return out;
}

}  // namespace folvane_format::palmdoc
