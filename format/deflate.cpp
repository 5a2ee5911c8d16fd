/*
 * Compresses text and name chunks into sealed records with deflate's symbols, but with one Huffman
 * code shared by several blocks. Each block is parsed into literals and matches, the tokens of all
 * blocks in a group are counted together, and the resulting code is written once as a model ahead
 * of the coded blocks. Model and blocks are then padded to four-byte words and byte-reversed
 * within each word, in that order, because the padding is derived from the unreversed bytes. A
 * block that coding does not shrink is stored as it is. The seal comes last, since its check
 * covers the finished payload.
 */
#include "format/deflate.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "format/deflate_tables.hpp"
#include "format/errors.hpp"
#include "format/word.hpp"

namespace folvane_format {

// Builds the sealed record in a new buffer; the check covers the payload alone, not the type byte.
Bytes seal_record(uint8_t type, ByteView payload) {
    Bytes out;
    out.reserve(SEAL_HEAD_SIZE + payload.size());
    const uint16_t check = record_check(payload);
    out.push_back(0x04);
    out.push_back(type);
    put_be16(out, check);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The caller leaves four bytes free at the front, which are overwritten here. The result equals
// seal_record on the bytes after them, without a second copy of the payload.
void seal_in_place(Bytes& buffer, uint8_t type) {
    if (buffer.size() < SEAL_HEAD_SIZE) buffer.resize(SEAL_HEAD_SIZE, 0);
    const uint16_t check = record_check(ByteView(buffer).subspan(SEAL_HEAD_SIZE));
    buffer[0] = 0x04;
    buffer[1] = type;
    set_be16(buffer, 2, check);
}

namespace deflate {
namespace {

// The deflate distance limit; a block longer than this never refers further back.
constexpr uint32_t MAX_DISTANCE = 32768;
// Bounds the candidates examined per search, so repetitive input stays affordable. Changing it can
// change the chosen matches and thus the output bytes.
constexpr unsigned MAX_CHAIN = 384;
// A match longer than this is taken at once, without trying the next position.
constexpr unsigned LAZY_LIMIT = 128;
constexpr uint16_t MAX_MATCH = 258;
// Must cover all results of MatchFinder::hash, which has 13 bits.
constexpr size_t HASH_SIZE = 8192;

struct LengthTable {
    std::array<uint8_t, 259> code{};  // length -> index into LENGTH_BASE
};
// Each code covers the lengths from its base up to the one before the next base. Entries below 3
// stay 0 and have no meaning, because a match has at least 3 bytes.
constexpr LengthTable make_length_table() {
    LengthTable t{};
    for (size_t c = 0; c < LENGTH_BASE.size(); ++c) {
        const size_t last = c + 1 < LENGTH_BASE.size() ? size_t{LENGTH_BASE[c + 1]} - 1 : 258;
        for (size_t l = LENGTH_BASE[c]; l <= last && l <= 258; ++l) t.code[l] = static_cast<uint8_t>(c);
    }
    // Deflate gives length 258 a code of its own, index 28, without extra bits.
    t.code[258] = 28;
    return t;
}
constexpr LengthTable LENGTH_CODE = make_length_table();

// Finds the last base not above the distance by a linear scan, which is cheap enough because it
// only fills the table below.
constexpr uint8_t distance_code(uint32_t distance) {
    size_t c = 0;
    while (c + 1 < DIST_BASE.size() && DIST_BASE[c + 1] <= distance) ++c;
    return static_cast<uint8_t>(c);
}

struct DistTable {
    std::array<uint8_t, 512> code{};  // like zlib: distance-1 below 256 direct, else 256 + ((d-1) >> 7)
};
constexpr DistTable make_dist_table() {
    DistTable t{};
    for (uint32_t d = 1; d <= 256; ++d) t.code[d - 1] = distance_code(d);
    // One entry stands for 128 distances, which works because deflate's codes past distance 256
    // span multiples of 128. Entries 256 and 257 would belong to distances the direct half already
    // serves, so they just get a valid code.
    for (uint32_t i = 256; i < 512; ++i) {
        const uint32_t d = ((i - 256) << 7) + 1;
        t.code[i] = distance_code(std::max<uint32_t>(d, 257));
    }
    return t;
}
constexpr DistTable DIST_CODE = make_dist_table();

// Distance 256 reads entry 255 directly; 257 reads entry 258, and 32768 reads entry 511, the last.
// The distance must be at least 1.
inline uint8_t dist_code_of(uint32_t distance) {
    const uint32_t d = distance - 1;
    return d < 256 ? DIST_CODE.code[d] : DIST_CODE.code[256 + (d >> 7)];
}

// Bits packed least significant first.
class BitWriter {
  public:
    explicit BitWriter(Bytes& out) : m_out(out) {}
    // Fewer than 8 bits are pending on entry, so a code of 15 bits fits easily. The value must
    // have no bits set above `count`, as nothing masks them. Putting 5 in 3 bits and then 1 in 2
    // bits leaves 01101 pending.
    void put(uint32_t value, unsigned count) {
        m_buffer |= uint64_t{value} << m_count;
        m_count += count;
        while (m_count >= 8) {
            m_out.push_back(static_cast<uint8_t>(m_buffer));
            m_buffer >>= 8;
            m_count -= 8;
        }
    }
    // Completes the last byte with zero bits.
    void finish() {
        if (m_count > 0) m_out.push_back(static_cast<uint8_t>(m_buffer));
        m_buffer = 0;
        m_count = 0;
    }

  private:
    Bytes& m_out;
    uint64_t m_buffer = 0;
    unsigned m_count = 0;
};

// The match finder's tables, set up afresh for every block and reused between blocks.
class MatchFinder {
  public:
    // Only the heads are cleared. Old chain entries may stay, because a position becomes reachable
    // only after insert has written its entry. The finder keeps a view, so the block's bytes must
    // outlive its use.
    void reset(ByteView block) {
        m_block = block;
        std::fill(m_head.begin(), m_head.end(), NONE);
        if (m_chain.size() < block.size()) m_chain.resize(block.size());
    }

    void insert(size_t p) {
        // The last two positions have no three bytes to hash, so no match can start there.
        if (p + 3 > m_block.size()) return;
        const uint32_t h = hash(p);
        // The old head is linked before it is replaced, so a chain runs from the newest position
        // to the oldest.
        m_chain[p] = m_head[h];
        m_head[h] = static_cast<int32_t>(p);
    }

    // Position p must not be inserted yet, or it would match itself at distance 0. Returns length
    // and distance, or a zero length when fewer than 3 bytes match.
    Token longest(size_t p) const {
        const size_t n = m_block.size();
        if (p + 3 > n) return {0, 0};
        const uint8_t* b = m_block.data();
        const size_t limit = std::min<size_t>(n - p, MAX_MATCH);
        size_t best = 0;
        size_t best_c = 0;
        int32_t c = m_head[hash(p)];
        for (unsigned examined = 0; c != NONE && examined < MAX_CHAIN;
             ++examined, c = m_chain[static_cast<size_t>(c)]) {
            const size_t cand = static_cast<size_t>(c);
            if (p - cand > MAX_DISTANCE) break;  // the chain only goes further back
            // A candidate that differs at offset `best` cannot beat the current match, so it is
            // skipped without a full comparison. The reads stay inside the block because `best` is
            // below `limit` while the loop runs.
            if (b[cand + best] != b[p + best]) continue;
            const size_t len = match_length(b + cand, b + p, limit);
            // Strictly longer only: among equal lengths the nearest candidate wins, and it was met
            // first.
            if (len > best) {
                best = len;
                best_c = cand;
                if (len == limit) break;
            }
        }
        // Positions that merely share a hash value can agree in fewer than 3 bytes, for which
        // deflate has no code.
        if (best < 3) return {0, 0};
        return {static_cast<uint16_t>(best), static_cast<uint16_t>(p - best_c)};
    }

    // Looks one position ahead before settling on a match. With 3 bytes matching at p and 4 at p +
    // 1, the byte at p goes out as a literal and the longer match is considered next. A token of
    // length 0 holds a literal byte; otherwise its value is the distance.
    void parse(std::vector<Token>& out) {
        const size_t n = m_block.size();
        const uint8_t* b = m_block.data();
        out.clear();
        out.reserve(n);
        size_t p = 0;
        bool cached = false;
        Token next{0, 0};
        while (p < n) {
            // The match looked up ahead is reused: the table held the same positions then as a new
            // search would find now.
            const Token m = cached ? next : longest(p);
            cached = false;
            // Inserted after the search at p but before the one at p + 1, which may then refer
            // back to p at distance 1.
            insert(p);
            if (m.length < 3) {
                out.push_back({0, b[p]});
                ++p;
                continue;
            }
            if (m.length <= LAZY_LIMIT && p + 1 < n) {
                next = longest(p + 1);
                if (next.length > m.length) {
                    out.push_back({0, b[p]});
                    ++p;
                    cached = true;
                    continue;
                }
            }
            out.push_back(m);
            // Positions inside the match are inserted too, so later matches may start at them.
            for (size_t q = p + 1; q < p + m.length; ++q) insert(q);
            p += m.length;
        }
    }

  private:
    static constexpr int32_t NONE = -1;

    // Needs three readable bytes at p. The top bit of the first byte is dropped to stay within 13
    // bits, so different triples can collide; "abc" gives 0x1B33.
    uint32_t hash(size_t p) const {
        const uint8_t* b = m_block.data() + p;
        return ((uint32_t{b[0]} & 0x7Fu) << 6) ^ (uint32_t{b[1]} << 3) ^ uint32_t { b[2] };
    }

    // Equal bytes from the two starts, at most `limit`, eight at a time.
    static size_t match_length(const uint8_t* a, const uint8_t* b, size_t limit) {
        // The two ranges may overlap: in a run of equal bytes, a candidate one back matches up to
        // the limit. Whole words are loaded only while they lie inside the limit, and the tail is
        // compared by bytes.
        size_t len = 0;
        while (len + 8 <= limit) {
            const uint64_t differ = word::load(a + len) ^ word::load(b + len);
            if (differ != 0) return len + word::first_difference(differ);
            len += 8;
        }
        while (len < limit && a[len] == b[len]) ++len;
        return len;
    }

    ByteView m_block;
    std::array<int32_t, HASH_SIZE> m_head{};
    std::vector<int32_t> m_chain;
};

// Made at a thread's first block: tables kept in the thread's own storage would be set up in every
// thread the program starts, compressing or not.
MatchFinder& finder() {
    // All calls on a thread share this one finder, so each use must start with reset.
    thread_local std::unique_ptr<MatchFinder> f;
    if (!f) f = std::make_unique<MatchFinder>();
    return *f;
}

[[noreturn]] void not_ported(size_t count) {
    throw InternalDefect("FUN_1009b210 on " + std::to_string(count) + " code length(s): not ported");
}

}  // namespace

// The tables start empty for each block, so no match reaches into an earlier block.
std::vector<Token> find_matches(ByteView block) {
    std::vector<Token> tokens;
    MatchFinder& f = finder();
    f.reset(block);
    f.parse(tokens);
    return tokens;
}

// Inserts only the positions before `position` and makes a single search, without the look ahead
// that parse does.
Token longest_match(ByteView block, size_t position) {
    MatchFinder& f = finder();
    f.reset(block);
    for (size_t p = 0; p < position; ++p) f.insert(p);
    return f.longest(position);
}

namespace {

// The Huffman tree of an alphabet of n symbols, built as zlib's trees.c builds it: a heap of the
// used symbols ordered by count then depth, merged two at a time into nodes n, n+1, ...; the
// order of removal from the heap decides the lengths of equal counts.
class HuffmanTree {
  public:
    // Merging n symbols makes at most n - 1 further nodes, so 2n entries are enough for the
    // removal list. At least two symbols are needed, because push_symbols may fill in symbols 0
    // and 1.
    explicit HuffmanTree(std::span<const uint16_t> counts)
        : m_n(counts.size()),
          m_count(2 * m_n + 1, 0),
          m_depth(2 * m_n + 1, 0),
          m_parent(2 * m_n + 1, 0),
          m_heap(2 * m_n + 2, 0),
          m_removed(2 * m_n, 0) {
        push_symbols(counts);
        merge();
    }

    // Every symbol's depth, capped at `limit`, the code lengths then evened out so that they
    // still form a prefix code.
    void lengths(unsigned limit, std::span<uint8_t> out) const {
        std::vector<unsigned> length(2 * m_n + 1, 0);
        std::vector<int> per_length(limit + 1, 0);
        int overflow = 0;
        // Walks from just below the root, whose length stays 0. Parents come before children in
        // the list, so a parent's length is already known.
        for (size_t i = m_root + 1; i < 2 * m_n; ++i) {
            const size_t node = m_removed[i];
            unsigned bits = length[m_parent[node]] + 1;
            // Inner nodes beyond the cap are counted in the overflow as well as leaves, but only
            // leaves enter per_length.
            if (bits > limit) {
                bits = limit;
                ++overflow;
            }
            length[node] = bits;
            if (node < m_n) ++per_length[bits];
        }
        if (overflow != 0) even_out(limit, overflow, per_length, length);
        for (size_t s = 0; s < m_n; ++s) out[s] = static_cast<uint8_t>(length[s]);
    }

  private:
    // The used symbols into the heap; an alphabet with fewer than two used symbols gets the first
    // unused ones with the same count, so that every code has two codes at least.
    void push_symbols(std::span<const uint16_t> counts) {
        for (size_t s = 0; s < m_n; ++s) {
            m_count[s] = counts[s];
            if (counts[s] == 0) continue;
            size_t j = ++m_k;
            // Moves up only past strictly greater counts, so an equal count entered earlier stays
            // above. This order affects which symbol gets which length.
            while (j > 1 && m_count[m_heap[j / 2]] > m_count[s]) {
                m_heap[j] = m_heap[j / 2];
                j /= 2;
            }
            m_heap[j] = s;
        }
        // With no used symbol, symbols 0 and 1 are given equal counts, and each ends up with a
        // one-bit code.
        if (m_k == 0) {
            m_heap[1] = 0;
            m_heap[2] = 1;
            m_count[0] = m_count[1] = 1;
            m_k = 2;
        } else if (m_k == 1) {
            const size_t s = m_heap[1];
            const size_t other = s == 0 ? 1 : 0;
            m_count[other] = m_count[s];
            m_heap[2] = other;
            m_k = 2;
        }
    }

    // Refills the heap from the vacant place 1: lesser children move up until v fits. Equal counts
    // are ordered by the smaller depth, which keeps the tree shallow.
    void sift_down(size_t v) {
        size_t pos = 1;
        for (size_t j = 2; j <= m_k; j *= 2) {
            if (j < m_k && (m_count[m_heap[j + 1]] < m_count[m_heap[j]] ||
                            (m_count[m_heap[j + 1]] == m_count[m_heap[j]] &&
                             m_depth[m_heap[j + 1]] < m_depth[m_heap[j]])))
                ++j;
            if (m_count[v] < m_count[m_heap[j]] ||
                (m_count[v] == m_count[m_heap[j]] && m_depth[v] <= m_depth[m_heap[j]]))
                break;
            m_heap[pos] = m_heap[j];
            pos = j;
        }
        m_heap[pos] = v;
    }

    // The two least nodes merged until one is left. The removal list is filled from its end;
    // parents always precede their children in it.
    void merge() {
        // For counts 1, 1 and 2, the two ones form node 3 with count 2. Symbol 2 is removed before
        // it because its depth is less, and node 4 becomes the root, so the lengths are 2, 2 and
        // 1.
        size_t rpos = 2 * m_n;
        size_t next_node = m_n;
        while (m_k >= 2) {
            const size_t a = m_heap[1];
            m_removed[--rpos] = a;
            const size_t last = m_heap[m_k--];
            sift_down(last);
            const size_t b = m_heap[1];
            m_removed[--rpos] = b;
            const size_t node = next_node++;
            m_count[node] = static_cast<uint16_t>(m_count[a] + m_count[b]);
            m_depth[node] = static_cast<uint16_t>(std::max(m_depth[a], m_depth[b]) + 1);
            m_parent[a] = m_parent[b] = node;
            // The new node takes the place of b, which was read but not yet taken off the heap.
            sift_down(node);
        }
        m_removed[--rpos] = m_heap[1];
        m_root = rpos;
    }

    // Lengths capped at `limit` broke the prefix code: a leaf above the cap moves one level down,
    // beside a capped leaf, until the lengths fit again; then the lengths are handed out again
    // from the longest, in removal order.
    void even_out(unsigned limit, int overflow, std::vector<int>& per_length,
                  std::vector<unsigned>& length) const {
        // Each round turns one leaf into two a level deeper and frees one place at the cap,
        // absorbing two overflowing nodes. Counts 1, 1, 2, 4, 8 with limit 3 start with one length
        // 1, one length 2 and three of 3; one round leaves one of length 1 and four of 3, which is
        // a full code.
        do {
            unsigned bits = limit - 1;
            while (bits > 0 && per_length[bits] == 0) --bits;
            if (bits == 0) break;
            --per_length[bits];
            per_length[bits + 1] += 2;
            --per_length[limit];
            overflow -= 2;
        } while (overflow > 0);
        // The end of the removal list holds the nodes removed first, those with the least counts,
        // so they receive the longest codes.
        size_t h = 2 * m_n;
        for (unsigned bits = limit; bits != 0; --bits) {
            int left = per_length[bits];
            while (left > 0 && h > m_root) {
                const size_t m = m_removed[--h];
                // Merged nodes have no code; skipping them does not use up a length.
                if (m >= m_n) continue;
                length[m] = bits;
                --left;
            }
        }
    }

    size_t m_n;
    // Indexed by node, like depth and parent: symbols lie below m_n, merged nodes from m_n on.
    std::vector<uint16_t> m_count;
    std::vector<uint16_t> m_depth;
    std::vector<size_t> m_parent;
    std::vector<size_t> m_heap;  // from 1
    size_t m_k = 0;              // nodes in the heap
    std::vector<size_t> m_removed;
    size_t m_root = 0;  // the root's place in m_removed
};

}  // namespace

// Unused symbols get length 0, except those filled in to reach two codes. Entries of `lengths`
// past the alphabet are left alone.
void code_lengths(std::span<const uint16_t> counts, unsigned limit, std::span<uint8_t> lengths) {
    if (counts.size() < 2 || lengths.size() < counts.size())
        throw InternalDefect("code lengths of an alphabet of fewer than two symbols");
    HuffmanTree(counts).lengths(limit, lengths);
}

// Codes are given out by rising length and, within a length, by symbol. Lengths may be at most 16.
void canonical_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
    std::array<uint16_t, 17> per_length{};
    for (uint8_t l : lengths) ++per_length[l];
    // Unused symbols take no code space, so their number must not move the first code of length 1.
    per_length[0] = 0;
    std::array<uint16_t, 17> next{};
    uint16_t code = 0;
    for (size_t bits = 1; bits <= 16; ++bits) {
        // The first code of a length follows the last one of the length before, with a zero bit
        // appended. Lengths 2, 1, 2 give the codes 10, 0 and 11.
        code = static_cast<uint16_t>((code + per_length[bits - 1]) << 1);
        next[bits] = code;
    }
    for (size_t s = 0; s < lengths.size(); ++s) {
        const unsigned len = lengths[s];
        if (len == 0) {
            codes[s] = 0;
            continue;
        }
        uint32_t c = next[len]++;
        // Deflate reads a code from its top bit, while BitWriter sends the lowest bit first, so
        // the bits are stored reversed: 10 becomes 01.
        uint32_t reversed = 0;
        for (unsigned i = 0; i < len; ++i) {
            reversed = (reversed << 1) | (c & 1u);
            c >>= 1;
        }
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

// Encodes lengths with deflate's repeat symbols: 16 repeats the previous length 3 to 6 times, 17
// gives 3 to 10 zeros and 18 gives 11 to 138.
std::vector<RunItem> run_lengths(std::span<const uint8_t> lengths) {
    if (lengths.size() < 2) not_ported(lengths.size());
    std::vector<RunItem> items;
    size_t i = 0;
    while (i < lengths.size()) {
        const uint8_t v = lengths[i];
        size_t r = 1;
        while (i + r < lengths.size() && lengths[i + r] == v) ++r;
        i += r;
        if (v != 0) {
            // The value itself comes first because symbol 16 can only repeat. Nine equal lengths
            // become one value, a repeat of 6 and two more values.
            items.push_back({v, 0});
            size_t left = r - 1;
            while (left > 0) {
                if (left < 3) {
                    items.push_back({v, 0});
                    left -= 1;
                } else if (left <= 6) {
                    items.push_back({16, static_cast<uint8_t>(left - 3)});
                    left = 0;
                } else {
                    items.push_back({16, 3});
                    left -= 6;
                }
            }
        } else if (r < 3) {
            for (size_t j = 0; j < r; ++j) items.push_back({0, 0});
        } else {
            size_t left = r;
            while (left > 0) {
                if (left <= 10) {
                    items.push_back({17, static_cast<uint8_t>(left - 3)});
                    left = 0;
                } else if (left <= 138) {
                    items.push_back({18, static_cast<uint8_t>(left - 11)});
                    left = 0;
                } else {
                    items.push_back({18, 127});
                    left -= 138;
                    // A remainder of 1 or 2 is too short for symbol 17 and would make its extra
                    // value negative. So 140 zeros become one run of 138 and two single zeros.
                    if (left < 3) {
                        for (size_t j = 0; j < left; ++j) items.push_back({0, 0});
                        left = 0;
                    }
                }
            }
        }
    }
    return items;
}

// One code serves all the blocks given. No blocks at all still yields a usable code, so an empty
// list can have a model.
Code count_symbols(std::span<const std::vector<Token>> blocks) {
    std::array<uint16_t, LITLEN_SYMBOLS> litlen{};
    std::array<uint16_t, DIST_SYMBOLS> dist{};
    std::array<bool, LITLEN_SYMBOLS> litlen_used{};
    std::array<bool, DIST_SYMBOLS> dist_used{};
    // Counts are 16-bit, as the ported writer keeps them.
    for (const auto& tokens : blocks) {
        for (const Token& t : tokens) {
            if (t.length == 0) {
                ++litlen[t.value];
                litlen_used[t.value] = true;
            } else {
                const size_t lc = 257u + LENGTH_CODE.code[t.length];
                const size_t dc = dist_code_of(t.value);
                ++litlen[lc];
                ++dist[dc];
                litlen_used[lc] = dist_used[dc] = true;
            }
        }
        // Every block ends with this symbol, empty blocks included, so it is counted once per
        // block.
        ++litlen[END_OF_BLOCK];
        litlen_used[END_OF_BLOCK] = true;
    }
    // A count that wrapped to exactly 0 would leave a symbol that occurs without a code, and the
    // block could not be written: such a symbol counts as 1.
    for (size_t s = 0; s < LITLEN_SYMBOLS; ++s)
        if (litlen_used[s] && litlen[s] == 0) litlen[s] = 1;
    for (size_t s = 0; s < DIST_SYMBOLS; ++s)
        if (dist_used[s] && dist[s] == 0) dist[s] = 1;
    Code code;
    // Deflate allows no code longer than 15 bits in these two alphabets.
    code_lengths(litlen, 15, code.litlen_lengths);
    code_lengths(dist, 15, code.dist_lengths);
    canonical_codes(code.litlen_lengths, code.litlen_codes);
    canonical_codes(code.dist_lengths, code.dist_codes);
    return code;
}

// Writes the code in the layout of a deflate dynamic block header, without the leading block type
// bits, and fills up the last byte.
Bytes write_model(const Code& code) {
    // Trailing unused symbols are left out, but 257 is the least the five-bit field can express.
    // Among the distances, a code from count_symbols has two used symbols at least, so run_lengths
    // is not given a single length.
    size_t hlit = LITLEN_SYMBOLS;
    while (hlit > 257 && code.litlen_lengths[hlit - 1] == 0) --hlit;
    size_t hdist = DIST_SYMBOLS;
    while (hdist > 1 && code.dist_lengths[hdist - 1] == 0) --hdist;
    const auto lit_items = run_lengths(std::span(code.litlen_lengths).first(hlit));
    const auto dist_items = run_lengths(std::span(code.dist_lengths).first(hdist));

    std::array<uint16_t, CODELEN_SYMBOLS> counts{};
    for (const RunItem& it : lit_items) ++counts[it.symbol];
    for (const RunItem& it : dist_items) ++counts[it.symbol];
    std::array<uint8_t, CODELEN_SYMBOLS> cl_lengths{};
    std::array<uint16_t, CODELEN_SYMBOLS> cl_codes{};
    // These lengths are written in three bits each, so 7 is the greatest possible.
    code_lengths(counts, 7, cl_lengths);
    canonical_codes(cl_lengths, cl_codes);
    // Lengths go out in deflate's special order, so unused ones gather at the end and can be cut,
    // down to the four that the field requires.
    size_t hclen = CODELEN_SYMBOLS;
    while (hclen > 4 && cl_lengths[CODELEN_ORDER[hclen - 1]] == 0) --hclen;

    Bytes out;
    BitWriter bits(out);
    bits.put(static_cast<uint32_t>(hlit - 257), 5);
    bits.put(static_cast<uint32_t>(hdist - 1), 5);
    bits.put(static_cast<uint32_t>(hclen - 4), 4);
    for (size_t i = 0; i < hclen; ++i) bits.put(cl_lengths[CODELEN_ORDER[i]], 3);
    for (const auto* items : {&lit_items, &dist_items}) {
        for (const RunItem& it : *items) {
            bits.put(cl_codes[it.symbol], cl_lengths[it.symbol]);
            if (it.symbol == 16) bits.put(it.extra, 2);
            if (it.symbol == 17) bits.put(it.extra, 3);
            if (it.symbol == 18) bits.put(it.extra, 7);
        }
    }
    bits.finish();
    return out;
}

// The code must come from counts that include these tokens, or a symbol could have length 0 and
// vanish from the output. A match of length 12 at distance 6 writes symbol 265 with extra bit 1,
// then distance code 4 with extra bit 1.
Bytes write_block(std::span<const Token> tokens, const Code& code) {
    Bytes out;
    out.reserve(tokens.size() + 8);
    BitWriter bits(out);
    for (const Token& t : tokens) {
        if (t.length == 0) {
            bits.put(code.litlen_codes[t.value], code.litlen_lengths[t.value]);
            continue;
        }
        const uint8_t lc = LENGTH_CODE.code[t.length];
        bits.put(code.litlen_codes[257u + lc], code.litlen_lengths[257u + lc]);
        if (LENGTH_EXTRA[lc] != 0)
            bits.put(static_cast<uint32_t>(t.length - LENGTH_BASE[lc]), LENGTH_EXTRA[lc]);
        const uint8_t dc = dist_code_of(t.value);
        bits.put(code.dist_codes[dc], code.dist_lengths[dc]);
        if (DIST_EXTRA[dc] != 0) bits.put(static_cast<uint32_t>(t.value - DIST_BASE[dc]), DIST_EXTRA[dc]);
    }
    bits.put(code.litlen_codes[END_OF_BLOCK], code.litlen_lengths[END_OF_BLOCK]);
    // Each block starts on a new byte, so it can be padded and placed separately.
    bits.finish();
    return out;
}

// Appends 0 to 3 bytes so that a piece placed at `offset` ends on a multiple of 4, and returns how
// many. Pieces too short to supply the padding take fixed bytes.
uint8_t pad_to_word(Bytes& piece, uint32_t offset) {
    static constexpr std::array<uint8_t, 3> SHORT_PAD = {0x36, 0x18, 0xDE};
    const size_t n = piece.size();
    const size_t r = (uint64_t{offset} + n) % 4;
    if (r == 0) return 0;
    const size_t p = 4 - r;
    if (n < p) {
        piece.insert(piece.end(), SHORT_PAD.begin(), SHORT_PAD.begin() + static_cast<ptrdiff_t>(p));
    } else {
        // The padding is the piece's first bytes XORed with those at a place that depends on the
        // offset. For 10 bytes at offset 36, p is 2 and d is 6: bytes 6 and 7 are XORed with bytes
        // 0 and 1. Moving d back to n - p keeps the reads inside the original bytes.
        const size_t m = offset % n;
        const size_t d = m + p <= n ? m : n - p;
        for (size_t k = 0; k < p; ++k) piece.push_back(static_cast<uint8_t>(piece[d + k] ^ piece[k]));
    }
    return static_cast<uint8_t>(p);
}

// Swaps the byte order of each whole word; a tail under four bytes stays as it is, so pieces are
// padded first. Applying it twice restores the input.
void reverse_words(Bytes& piece) {
    for (size_t i = 0; i + 4 <= piece.size(); i += 4) {
        std::swap(piece[i], piece[i + 3]);
        std::swap(piece[i + 1], piece[i + 2]);
    }
}

namespace {

// Traces bytes in steps of 512 at most, before padding and reversal change them; does nothing
// without a trace.
void push_pieces(StoreTrace* trace, ByteView bytes, uint32_t at) {
    if (!trace) return;
    for (size_t j = 0; j < bytes.size(); j += 512)
        trace->push_write(bytes.subspan(j, std::min<size_t>(512, bytes.size() - j)),
                          at + static_cast<uint32_t>(j));
}

// Traces only the padding, which is the last `pad` bytes of the already padded piece.
void push_pad(StoreTrace* trace, const Bytes& padded, uint8_t pad, uint32_t at) {
    if (!trace || pad == 0) return;
    const size_t n = padded.size();
    trace->push_write(ByteView(padded).subspan(n - pad), at + static_cast<uint32_t>(n - pad));
}

uint32_t u32(size_t n) {
    return static_cast<uint32_t>(n);
}

}  // namespace

Bytes text_record(ByteView piece, StoreTrace* trace) {
    if (piece.empty() || piece.size() > TEXT_RECORD_SPAN)
        throw InternalDefect("a text record holds 1 to 32768 bytes");
    // Rounded up, so the last block may be short. The header has room for eight blocks.
    const size_t block_count = (piece.size() + TEXT_BLOCK_SIZE - 1) / TEXT_BLOCK_SIZE;
    std::vector<std::vector<Token>> tokens(block_count);
    for (size_t i = 0; i < block_count; ++i)
        tokens[i] = find_matches(piece.subspan(
            i * TEXT_BLOCK_SIZE, std::min(TEXT_BLOCK_SIZE, piece.size() - i * TEXT_BLOCK_SIZE)));
    const Code code = count_symbols(tokens);

    // The sum of 4 seal bytes, 4 fixed bytes, nine 16-bit ends, the model's pad count, eight flags
    // and a zero byte.
    constexpr uint32_t HEADER_END = 36;
    if (trace) {
        trace->push_new_open(0x4000);
        trace->push_write_zeros(0, HEADER_END);
    }
    Bytes body = write_model(code);
    push_pieces(trace, body, HEADER_END);
    const uint8_t model_pad = pad_to_word(body, HEADER_END);
    push_pad(trace, body, model_pad, HEADER_END);
    reverse_words(body);
    if (trace) trace->push_write(body, HEADER_END);

    std::array<uint16_t, 9> ends{};
    std::array<uint8_t, 8> flags{};
    uint32_t offset = HEADER_END + u32(body.size());
    // Ends are counted in words from the start of the record. A padded model of 100 bytes ends at
    // (36 + 100) / 4 = 34, which is also where the first block starts.
    ends[0] = static_cast<uint16_t>(offset / 4);
    for (size_t i = 0; i < block_count; ++i) {
        const ByteView block =
            piece.subspan(i * TEXT_BLOCK_SIZE, std::min(TEXT_BLOCK_SIZE, piece.size() - i * TEXT_BLOCK_SIZE));
        Bytes coded = write_block(tokens[i], code);
        push_pieces(trace, coded, offset);
        // Compared before padding, and equal sizes are stored uncoded. The flag is then 0 to 3,
        // the pad count, for a coded block, and 4 to 7 for a stored one: 10 stored bytes at offset
        // 136 need 2 and get flag 6.
        if (coded.size() < block.size()) {
            const uint8_t pad = pad_to_word(coded, offset);
            push_pad(trace, coded, pad, offset);
            reverse_words(coded);
            if (trace) trace->push_write(coded, offset);
            flags[i] = pad;
        } else {
            // A stored block is padded like the others, but its words are not reversed.
            coded.assign(block.begin(), block.end());
            if (trace) trace->push_write(coded, offset);
            const uint8_t pad = pad_to_word(coded, offset);
            push_pad(trace, coded, pad, offset);
            flags[i] = static_cast<uint8_t>(pad + 4);
        }
        body.insert(body.end(), coded.begin(), coded.end());
        offset += u32(coded.size());
        ends[i + 1] = static_cast<uint16_t>(offset / 4);
    }
    // Slots without a block repeat the last end, which makes them empty.
    for (size_t i = block_count + 1; i < ends.size(); ++i) ends[i] = ends[block_count];

    // Four bytes are held free for the seal, which seal_in_place writes once all else is in place.
    Bytes record(4, 0);
    record.reserve(HEADER_END + body.size());
    record.insert(record.end(), {0x02, 0x00, 0x00, 0x09});
    for (uint16_t e : ends) put_be16(record, e);
    record.push_back(model_pad);
    record.insert(record.end(), flags.begin(), flags.end());
    record.push_back(0);
    record.insert(record.end(), body.begin(), body.end());
    seal_in_place(record, 0x00);

    if (trace) {
        // The trace shows the header fields after the body, at the same offsets as in the record.
        // The zero at byte 35 is already covered by the zeros traced at the start.
        trace->push_write(std::array<uint8_t, 2>{0x02, 0x00}, 4);
        trace->push_write(std::array<uint8_t, 2>{0x00, 0x09}, 6);
        for (size_t j = 0; j < ends.size(); ++j) {
            Bytes e;
            put_be16(e, ends[j]);
            trace->push_write(e, 8 + 2 * u32(j));
        }
        trace->push_write(std::array<uint8_t, 1>{model_pad}, 26);
        for (size_t i = 0; i < flags.size(); ++i)
            trace->push_write(std::array<uint8_t, 1>{flags[i]}, 27 + u32(i));
        trace->push_seal(u32(record.size()), 0x00);
        trace->push_close();
    }
    return record;
}

// Only the last record can hold less than the full span; empty text gives no records.
std::vector<Bytes> text_records(ByteView text) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < text.size(); at += TEXT_RECORD_SPAN)
        out.push_back(text_record(text.subspan(at, std::min(TEXT_RECORD_SPAN, text.size() - at))));
    return out;
}

// The payload holds the head, one chunk count per list, a table of 16-bit lengths, then for each
// list its model and chunks. Each list has a Huffman code of its own.
Bytes compress_record(uint8_t type, ByteView head, std::span<const std::vector<Bytes>> lists) {
    Bytes payload(head.begin(), head.end());
    for (const auto& list : lists) {
        if (list.size() > 0xFF) throw InternalDefect("a name record list of more than 255 chunks");
        payload.push_back(static_cast<uint8_t>(list.size()));
    }
    // The length table starts at an even offset, and the data after it at a multiple of 4.
    if (payload.size() % 2 != 0) payload.push_back(0);
    const size_t lengths_at = payload.size();
    size_t entry_count = 0;
    // Each list has one entry for its model and one per chunk, so lists of 2 and 1 chunks need 5.
    // The entries are zero until the pieces have been made.
    for (const auto& list : lists) entry_count += 1 + list.size();
    payload.resize(lengths_at + 2 * entry_count, 0);
    while (payload.size() % 4 != 0) payload.push_back(0);

    auto set_length = [&](size_t index, size_t length) {
        if (length > 0xFFFF) throw InternalDefect("a name chunk of more than 65535 bytes");
        set_be16(payload, lengths_at + 2 * index, static_cast<uint16_t>(length));
    };

    // Counts from the start of the sealed record, hence the 4 bytes of seal; pad_to_word derives
    // its padding from this offset.
    uint32_t offset = 4 + u32(payload.size());
    size_t entry = 0;
    std::vector<std::vector<Token>> tokens;
    for (const auto& list : lists) {
        tokens.assign(list.size(), {});
        for (size_t i = 0; i < list.size(); ++i) tokens[i] = find_matches(list[i]);
        const Code code = count_symbols(tokens);
        Bytes model = write_model(code);
        pad_to_word(model, offset);
        reverse_words(model);
        set_length(entry++, model.size());
        payload.insert(payload.end(), model.begin(), model.end());
        offset += u32(model.size());
        for (size_t i = 0; i < list.size(); ++i) {
            Bytes coded = write_block(tokens[i], code);
            if (coded.size() < list[i].size()) {
                pad_to_word(coded, offset);
                reverse_words(coded);
                set_length(entry++, coded.size());
            } else {
                coded = list[i];
                // A stored chunk enters its length before padding, a coded one after. A stored
                // chunk of 10 bytes thus has entry 10 but takes up 12. An empty chunk is stored
                // too, as coding it gives at least one byte.
                set_length(entry++, coded.size());
                pad_to_word(coded, offset);
            }
            payload.insert(payload.end(), coded.begin(), coded.end());
            offset += u32(coded.size());
        }
    }
    return seal_record(type, payload);
}

// Assembles a record of one block from finished pieces. Both must already be padded to whole
// words, because the ends are given in words.
Bytes type0_record(ByteView model_piece, ByteView block_piece) {
    Bytes payload = {0x02, 0x00, 0x00, 0x09};
    const uint32_t m = u32(model_piece.size());
    const uint32_t b = u32(block_piece.size());
    put_be16(payload, static_cast<uint16_t>((36 + m) / 4));
    // The first of these ends the block; the other seven repeat it and so mark empty slots.
    for (int i = 0; i < 8; ++i) put_be16(payload, static_cast<uint16_t>((36 + m + b) / 4));
    // Fills the pad count, the flags and the closing byte with zeros, which describes a model
    // without padding and a coded block without padding.
    payload.resize(32, 0);
    payload.insert(payload.end(), model_piece.begin(), model_piece.end());
    payload.insert(payload.end(), block_piece.begin(), block_piece.end());
    return seal_record(0x00, payload);
}

}  // namespace deflate
}  // namespace folvane_format
