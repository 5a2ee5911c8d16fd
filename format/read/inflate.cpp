/*
 * Decodes the text records of a dIzev document and serves byte ranges of the text. A record holds
 * up to eight blocks of 4096 bytes, each stored plain or compressed with DEFLATE codes from one
 * model per record. read_text_record maps a range to block numbers and takes each block from the
 * document's cache, or has decode_record unpack the whole record and then caches the neighbours
 * too. The cache is shared between threads and touched only under its mutex, while decoding runs
 * outside it.
 */
#include "format/read/inflate.hpp"

#include <algorithm>

#include "format/deflate_tables.hpp"
#include "format/try.hpp"

namespace folvane_format::read::inflate {

namespace {

constexpr unsigned kFastBits = 10;

// Bits from consecutive 32-bit big-endian words, least significant bit first. Past the last whole
// word it loads words of zero bits, two at most; the caller checks at the end of its step that it
// did not use them.
class BitReader {
  public:
    explicit BitReader(ByteView bytes) : m_bytes(bytes), m_words(bytes.size() / 4) {}

    // Starts by loading two words.
    bool start() { return load() && load(); }

    // Before a symbol or a code-length length: at least 33 bits held.
    bool refill() {
        // From empty, one load would give only 32 bits, so this case loads twice. With 1 to 32
        // bits held, one load gives 33 to 64; with more, a word would not fit the 64-bit buffer.
        if (m_held == 0 && !load()) return false;
        if (m_held <= 32) return load();
        return true;
    }

    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(m_buffer & ((uint64_t{1} << n) - 1)); }
    void drop(unsigned n) {
        m_buffer >>= n;
        m_held -= n;
    }
    uint32_t take(unsigned n) {
        const uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // Whether the step used bits past the data.
    bool overran() const { return m_held < 32 * m_zero_words; }

  private:
    bool load() {
        uint64_t word = 0;
        if (m_next < m_words) {
            const size_t at = 4 * m_next++;
            word = (uint64_t{m_bytes[at]} << 24) | (uint64_t{m_bytes[at + 1]} << 16) |
                   (uint64_t{m_bytes[at + 2]} << 8) | m_bytes[at + 3];
        } else {
            // Zero words sit above the real bits, so overran can compare the bits left with 32 per
            // zero word: one zero word and 31 bits left means one padding bit was used. A third
            // request comes only when padding has already been used.
            if (m_zero_words == 2) return false;
            ++m_zero_words;
        }
        m_buffer |= word << m_held;
        m_held += 32;
        return true;
    }

    ByteView m_bytes;
    size_t m_words;
    size_t m_next = 0;
    uint64_t m_buffer = 0;
    unsigned m_held = 0;
    unsigned m_zero_words = 0;
};

const Error kHuffmanCode = Error::damaged("text record Huffman code");
const Error kBlockCut = Error::truncated("text record block");

// A code's first bit is its highest, but the reader's first bit is its lowest, so codes are
// mirrored to index the fast table: 110 becomes 011.
unsigned reverse_bits(unsigned code, unsigned length) {
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

// Builds a canonical code; an over-subscribed set of lengths is refused, an incomplete one kept.
std::expected<Code, Error> build_code(std::span<const uint8_t> lengths) {
    Code code;
    code.symbol_count = static_cast<uint16_t>(lengths.size());
    for (uint8_t l : lengths) code.count[l]++;
    code.count[0] = 0;
    // left counts the codes still free at each length. Two codes of length 1 leave 0; a third
    // gives 2 - 3 = -1, and the set is refused.
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = left * 2 - code.count[len];
        if (left < 0) return std::unexpected(kHuffmanCode);
    }
    // Symbols end up sorted by length, then by value, the order in which canonical codes are
    // handed out; the slow path of read_symbol depends on it.
    std::array<uint16_t, 16> offsets{};
    for (unsigned len = 1; len < 15; ++len)
        offsets[len + 1] = static_cast<uint16_t>(offsets[len] + code.count[len]);
    code.symbols.assign(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) code.symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

    // An entry is the symbol above 4 bits of length. A length is at least 1, so zero can mark a
    // slot that no short code fills.
    code.fast.assign(size_t{1} << kFastBits, 0);
    unsigned next = 0;
    size_t index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        for (unsigned k = 0; k < code.count[len]; ++k, ++index, ++next) {
            if (len > kFastBits) continue;
            const unsigned r = reverse_bits(next, len);
            // The bits above a short code belong to whatever follows, so the entry is repeated for
            // all their values: the 2-bit code 10, mirrored to 01, fills slots 1, 5, 9 and so on
            // up to 1021.
            for (unsigned fill = r; fill < (1u << kFastBits); fill += 1u << len)
                code.fast[fill] = static_cast<uint16_t>((unsigned{code.symbols[index]} << 4) | len);
        }
        next <<= 1;
    }
    return code;
}

// One symbol; the reader holds at least 33 bits. Codes are read first bit first (RFC 1951).
std::expected<unsigned, Error> read_symbol(BitReader& in, const Code& code) {
    const uint16_t entry = code.fast[in.peek(kFastBits)];
    if (entry != 0) {
        in.drop(entry & 15u);
        return entry >> 4;
    }
    // Slow path, a bit at a time: first is the lowest code of the current length and index the
    // place of its symbol. A value below first + count picks its symbol by the distance from
    // first. A bit pattern that an incomplete code leaves unassigned ends as an error.
    unsigned value = 0, first = 0, index = 0;
    const uint32_t bits = in.peek(15);
    for (unsigned len = 1; len <= 15; ++len) {
        value |= (bits >> (len - 1)) & 1u;
        const unsigned count = code.count[len];
        if (value < first + count) {
            if (len <= kFastBits) break;  // the fast table would have held it
            in.drop(len);
            return code.symbols[index + (value - first)];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return std::unexpected(kHuffmanCode);
}

}  // namespace

// Reads a model laid out like the header of a DEFLATE dynamic block (RFC 1951), but without the
// three block header bits in front.
std::expected<Model, Error> dynamic_tables(ByteView bytes) {
    BitReader in(bytes);
    if (!in.start()) return std::unexpected(kBlockCut);
    const unsigned nlen = in.take(5) + 257;
    const unsigned ndist = in.take(5) + 1;
    const unsigned nclen = in.take(4) + 4;
    std::array<uint8_t, 19> clen{};
    for (unsigned i = 0; i < nclen; ++i) {
        if (!in.refill()) return std::unexpected(kBlockCut);
        clen[deflate::CODELEN_ORDER[i]] = static_cast<uint8_t>(in.take(3));
    }
    FOLVANE_TRY_ASSIGN(auto lencode, build_code(clen));

    std::array<uint8_t, 288 + 32> lengths{};
    // Both sets of lengths form one sequence, at most 288 + 32 long, so a repeat may run from the
    // literal lengths into the distance lengths.
    const unsigned total = nlen + ndist;
    unsigned have = 0;
    while (have < total) {
        if (!in.refill()) return std::unexpected(kBlockCut);
        FOLVANE_TRY_ASSIGN(auto sym, read_symbol(in, lencode));
        if (sym < 16) {
            lengths[have++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (have == 0) return std::unexpected(Error::damaged("text record model"));
            value = lengths[have - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (have + repeat > total) return std::unexpected(Error::damaged("text record model"));
        while (repeat--) lengths[have++] = value;
    }
    // Zero words let the last steps read ahead, so a model cut short can still parse to its end;
    // this test catches it.
    if (in.overran()) return std::unexpected(Error::truncated("text record model"));
    FOLVANE_TRY_ASSIGN(auto literal, build_code(std::span<const uint8_t>(lengths.data(), nlen)));
    FOLVANE_TRY_ASSIGN(auto distance, build_code(std::span<const uint8_t>(lengths.data() + nlen, ndist)));
    return Model{std::move(literal), std::move(distance)};
}

// overflow is the error text for output past limit. Error keeps only a view of it, so it must be a
// string that outlives the error, such as a literal.
std::expected<Bytes, Error> decode_block(const Model& model, ByteView block, size_t limit,
                                         std::string_view overflow) {
    BitReader in(block);
    Bytes out;
    out.reserve(std::min(limit, kBlockSize));
    if (!in.start()) return std::unexpected(kBlockCut);
    for (;;) {
        if (!in.refill()) return std::unexpected(kBlockCut);
        FOLVANE_TRY_ASSIGN(auto sym, read_symbol(in, model.literal));
        if (sym < 256) {
            if (out.size() >= limit) return std::unexpected(Error::damaged(overflow));
            out.push_back(static_cast<uint8_t>(sym));
            continue;
        }
        if (sym == 256) break;
        if (sym > 285) return std::unexpected(kHuffmanCode);
        const unsigned li = sym - 257;
        const size_t length = deflate::LENGTH_BASE[li] + in.take(deflate::LENGTH_EXTRA[li]);
        // A length takes up to 15 + 5 bits and a distance up to 15 + 13. Together that is 48, more
        // than the 33 that one refill promises.
        if (!in.refill()) return std::unexpected(kBlockCut);
        FOLVANE_TRY_ASSIGN(auto dsym, read_symbol(in, model.distance));
        if (dsym >= 30) return std::unexpected(kHuffmanCode);
        const size_t distance = deflate::DIST_BASE[dsym] + in.take(deflate::DIST_EXTRA[dsym]);
        if (distance > out.size()) return std::unexpected(Error::damaged("text record match distance"));
        if (out.size() + length > limit) return std::unexpected(Error::damaged(overflow));
        // Copies byte by byte because a match may overlap its own output: distance 1 with length 5
        // repeats the last byte five times.
        for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    }
    if (in.overran()) return std::unexpected(kBlockCut);
    return out;
}

// A fault in the header fails the whole record; a bad block or model only marks the slots
// concerned, so the other blocks stay readable.
std::expected<std::array<Slot, 8>, Error> decode_record(ByteView record) {
    if (record.size() < 8) return std::unexpected(Error::truncated("text record header"));
    const uint16_t e = *get_be16(record, 6);
    if (record[0] != 0x04 || record[1] != 0x00 || e < 3 || e > 9)
        return std::unexpected(Error::damaged("text record header"));
    // The header takes 4 * e bytes: 8 fixed, z + 1 offsets of 2 bytes, one byte not read here, z
    // flags, then any padding. For e = 9, z = 25 / 3 = 8 and 11 + 24 = 35 of the 36 bytes are
    // used.
    const size_t z = (4u * e - 11) / 3;
    if (record.size() < 3 * z + 11) return std::unexpected(Error::truncated("text record header"));
    std::array<size_t, 9> offsets{};
    for (size_t i = 0; i <= z; ++i) {
        const auto o = get_be16(record, 8 + 2 * i);
        if (!o) return std::unexpected(Error::truncated("text record header"));
        offsets[i] = size_t{*o} * 4;
    }
    // With the last offset inside the record and the others ascending, every segment lies inside
    // it and the subtractions below cannot wrap.
    if (offsets[z] > record.size()) return std::unexpected(Error::truncated("text record"));
    if (offsets[0] < 4u * e) return std::unexpected(Error::damaged("text record segment offsets"));
    for (size_t i = 1; i <= z; ++i)
        if (offsets[i] < offsets[i - 1])
            return std::unexpected(Error::damaged("text record segment offsets"));

    std::array<Slot, 8> slots;
    std::optional<std::expected<Model, Error>> model;
    for (size_t i = 0; i < 8; ++i) {
        slots[i] = Bytes{};
        if (i >= z || offsets[i] == offsets[i + 1]) continue;
        const ByteView segment = record.subspan(offsets[i], offsets[i + 1] - offsets[i]);
        const uint8_t flag = record[11 + 2 * z + i];
        // Bit 2 marks a stored block, and the low two bits count filler bytes at its end, since
        // segments are whole words: 10 bytes take 12, with flag 0x06.
        if (flag & 0x04) {
            const size_t pad = flag & 3u;
            if (segment.size() < pad || segment.size() - pad > kBlockSize)
                slots[i] = std::unexpected(Error::damaged("text record stored block"));
            else
                slots[i] = Bytes(segment.begin(), segment.end() - static_cast<std::ptrdiff_t>(pad));
            continue;
        }
        // Built at the first compressed block from the bytes between header and first segment, so
        // a record of stored blocks needs no model. A failed build is kept and handed to each
        // later compressed slot.
        if (!model) model = dynamic_tables(record.subspan(4u * e, offsets[0] - 4u * e));
        if (!*model) {
            slots[i] = std::unexpected(model->error());
            continue;
        }
        slots[i] = decode_block(**model, segment, kBlockSize, kBlockOverflow);
    }
    return slots;
}

namespace {

// Under the cache's mutex: keeps block j unless another thread has put it there first; past 512
// blocks the least recently used one makes room.
void cache_insert(Document::TextCache& cache, uint32_t block, Bytes bytes) {
    constexpr size_t kCacheBlocks = 512;
    ++cache.clock;
    if (cache.by_block.contains(block)) return;
    if (cache.entries.size() < kCacheBlocks) {
        cache.by_block.emplace(block, cache.entries.size());
        cache.entries.push_back({std::move(bytes), block, cache.clock});
        return;
    }
    auto victim = std::min_element(cache.entries.begin(), cache.entries.end(),
                                   [](const auto& a, const auto& b) { return a.stamp < b.stamp; });
    // Erased while the victim still holds its old block number. The new block then takes the same
    // index, so the other positions in by_block stay valid.
    cache.by_block.erase(victim->block);
    *victim = {std::move(bytes), block, cache.clock};
    cache.by_block.emplace(block, static_cast<size_t>(victim - cache.entries.begin()));
}

void append_part(Bytes& out, const Bytes& block, size_t skip, size_t stop) {
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(skip),
               block.begin() + static_cast<std::ptrdiff_t>(stop));
}

}  // namespace

// Appends the text from "from" up to but not including "to". A failure in a later block leaves the
// parts already appended in out.
std::expected<void, Error> read_text_record(const Document& doc, uint32_t from, uint32_t to, Bytes& out) {
    const auto& header = doc.header();
    if (to < from || to > header.text_length)
        return std::unexpected(Error::damaged("text range past the end of the text"));
    if (from == to) return {};
    if (const Bytes* text = doc.palmdoc_text()) {
        if (to > text->size()) return std::unexpected(Error::damaged("text range past the end of the text"));
        out.insert(out.end(), text->begin() + static_cast<std::ptrdiff_t>(from),
                   text->begin() + static_cast<std::ptrdiff_t>(to));
        return {};
    }
    out.reserve(out.size() + std::min<size_t>(to - from, 32768));
    auto& cache = doc.text_cache();
    const SectionPair text_section = header.sections[0];
    // Range 5000 to 9000 touches blocks 1 and 2: bytes 904 to 4096 of the first, 0 to 808 of the
    // second. Using to - 1 keeps an end on a block boundary from asking for the next block.
    for (uint32_t k = from / 4096; k <= (to - 1) / 4096; ++k) {
        const uint64_t block_start = uint64_t{k} * 4096;
        const size_t skip = from > block_start ? static_cast<size_t>(from - block_start) : 0;
        const size_t stop = static_cast<size_t>(std::min<uint64_t>(block_start + 4096, to) - block_start);
        {
            // The copy is made under the lock, because another thread may replace the entry once
            // it is released.
            std::lock_guard lock(cache.mutex);
            ++cache.clock;
            if (auto it = cache.by_block.find(k); it != cache.by_block.end()) {
                auto& entry = cache.entries[it->second];
                entry.stamp = cache.clock;
                if (entry.bytes.size() < stop) return std::unexpected(Error::truncated("text block"));
                append_part(out, entry.bytes, skip, stop);
                continue;
            }
        }
        const uint32_t r = k / 8;
        if (r >= text_section.count)
            return std::unexpected(Error::damaged("text block past the records of section 0"));
        const auto rec = doc.record(size_t{text_section.first} + r);
        if (!rec) return std::unexpected(Error::damaged("text record past the last record"));
        // No lock is held here, so two threads may decode the same record; cache_insert then keeps
        // the copy that came first.
        FOLVANE_TRY_ASSIGN(auto slots, decode_record(*rec));
        const size_t mine = k % 8;
        Slot& wanted = slots[mine];
        // The text is copied out before its block is moved into the cache, and an error waits
        // until the neighbours have been cached.
        std::optional<Error> result;
        if (wanted) {
            if (wanted->size() >= stop)
                append_part(out, *wanted, skip, stop);
            else
                result = Error::truncated("text block");
        } else {
            result = wanted.error();
        }
        {
            std::lock_guard lock(cache.mutex);
            for (size_t i = 0; i < 8; ++i) {
                if (i == mine || !slots[i] || slots[i]->empty()) continue;
                cache_insert(cache, r * 8 + static_cast<uint32_t>(i), std::move(*slots[i]));
            }
            // Goes in last and so gets the newest stamp. A short block is cached too, and later
            // requests past its end meet the same error.
            if (wanted) cache_insert(cache, k, std::move(*wanted));
        }
        if (result) return std::unexpected(*result);
    }
    return {};
}

}  // namespace folvane_format::read::inflate
