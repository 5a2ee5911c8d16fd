/*
 * Decodes name records and turns them into scan results. parse_name_record reads the length
 * tables, then walks the levels through read_level, which yields each chunk's plain bytes;
 * parse_export_names joins the pages of the first level to the anchors of the second. scan_worker
 * claims items and hands each to scan_item, which returns parse failures as values, so one bad
 * record does not stop the rest. The item counter and the budget are atomic because several
 * threads update them.
 */
#include "format/read/names.hpp"

#include <algorithm>

#include "format/read/inflate.hpp"
#include "format/read/tables.hpp"
#include "format/try.hpp"

namespace folvane_format::read::names {

namespace {

constexpr std::string_view kChunkOverflow = "coded segment longer than its maximum";

}  // namespace

std::expected<ChunkNames, Error> chunk_names(ByteView chunk, size_t at, size_t count) {
    ChunkNames out;
    // A name takes at least two bytes, its length and its NUL, so a count that the chunk cannot
    // hold is refused before reserve sizes memory by it.
    if (at > chunk.size() || (chunk.size() - at) / 2 < count)
        return std::unexpected(Error::damaged("name chunk"));
    const auto bad = Error::damaged("name chunk name");
    out.names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (at >= chunk.size()) return std::unexpected(bad);
        size_t length = chunk[at++];
        // The top bit marks a two-byte length of 15 bits, high part first: 0x81 0x05 gives 1 * 256
        // + 5 = 261.
        if (length & 0x80) {
            if (at >= chunk.size()) return std::unexpected(bad);
            length = (length & 0x7F) * 256 + chunk[at++];
        }
        if (chunk.size() - at < length + 1) return std::unexpected(bad);
        if (chunk[at + length] != 0) return std::unexpected(bad);
        out.names.emplace_back(chunk.begin() + static_cast<std::ptrdiff_t>(at),
                               chunk.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length + 1;
    }
    out.end = at;
    return out;
}

std::expected<std::vector<NamedValue>, Error> parse_chunk(ByteView chunk, uint8_t kind, bool wide) {
    if (chunk.size() <= 3 || chunk[0] != kind) return std::unexpected(Error::damaged("name chunk header"));
    const size_t f = *get_be16(chunk, 2);
    const size_t start = wide ? 12 : 8;
    if (chunk.size() < start || (chunk.size() - start) / 2 < f)
        return std::unexpected(Error::damaged("name chunk"));
    std::vector<NamedValue> out;
    out.reserve(f);
    // The values stand together and the names follow: with wide set and f = 3, values sit at 12,
    // 14 and 16 and names start at 18. The bound tested above is what lets get_be16 be
    // dereferenced unchecked.
    for (size_t i = 0; i < f; ++i) out.push_back({{}, *get_be16(chunk, start + 2 * i)});
    FOLVANE_TRY_ASSIGN(auto names, chunk_names(chunk, start + 2 * f, f));
    for (size_t i = 0; i < f; ++i) out[i].name = std::move(names.names[i]);
    return out;
}

std::expected<std::vector<Bytes>, Error> decode_chunks(ByteView model, const std::vector<ByteView>& coded) {
    std::vector<Bytes> out;
    // With nothing coded the model is not even parsed, so a bad model is no error here.
    if (coded.empty()) return out;
    FOLVANE_TRY_ASSIGN(auto tables, inflate::dynamic_tables(model));
    for (ByteView chunk : coded) {
        FOLVANE_TRY_ASSIGN(auto decoded, inflate::decode_block(tables, chunk, kChunkLimit, kChunkOverflow));
        out.push_back(std::move(decoded));
    }
    return out;
}

namespace {

// A level's lengths, as its table gives them.
struct LevelTable {
    size_t model_length = 0;
    std::vector<size_t> chunk_lengths;
};

// A level's coded chunks decoded in place. A stored chunk whose length happens to be a multiple of
// 4 looks coded; when it does not decode as coded, it is read as it stands.
void decode_level(ByteView model, const std::vector<ByteView>& coded, const std::vector<size_t>& coded_at,
                  std::vector<Bytes>& contents) {
    if (coded.empty()) return;
    // Decoding the whole level stops at the first failure. After one, each chunk is tried alone,
    // and only those that fail keep their raw bytes; if the model itself fails, they all do.
    auto decoded = decode_chunks(model, coded);
    for (size_t i = 0; i < coded.size(); ++i) {
        if (decoded) {
            contents[coded_at[i]] = std::move((*decoded)[i]);
            continue;
        }
        auto tables = inflate::dynamic_tables(model);
        std::expected<Bytes, Error> one =
            tables ? inflate::decode_block(*tables, coded[i], kChunkLimit, kChunkOverflow)
                   : std::unexpected(tables.error());
        contents[coded_at[i]] = one ? std::move(*one) : Bytes(coded[i].begin(), coded[i].end());
    }
}

// The model and chunks of a level from `at` on, which moves past them: the chunks' contents, or,
// when the level is not kept, none, its bounds checked all the same. Decoding never fails.
std::expected<std::vector<Bytes>, Error> read_level(ByteView r, size_t& at, const LevelTable& level,
                                                    bool kept) {
    const auto truncated = Error::truncated("name record");
    // The cursor may already lie past the end, because the caller rounds it up to 4; testing that
    // first keeps the subtraction from wrapping.
    if (at > r.size() || r.size() - at < level.model_length) return std::unexpected(truncated);
    const ByteView model = r.subspan(at, level.model_length);
    at += level.model_length;
    std::vector<Bytes> contents(kept ? level.chunk_lengths.size() : 0);
    std::vector<ByteView> coded;
    std::vector<size_t> coded_at;
    for (size_t c = 0; c < level.chunk_lengths.size(); ++c) {
        const size_t s = level.chunk_lengths[c];
        if (at > r.size() || r.size() - at < padded_to_4(s)) return std::unexpected(truncated);
        const ByteView chunk = r.subspan(at, s);
        if (s == 0) return std::unexpected(Error::damaged("empty name chunk"));
        // The chunk view keeps its true length while the cursor moves by the padded one: a chunk
        // of 5 bytes advances it by 8.
        at += padded_to_4(s);
        if (!kept) continue;
        if (s % 4 == 0) {
            coded.push_back(chunk);
            coded_at.push_back(c);
        } else {
            contents[c].assign(chunk.begin(), chunk.end());
        }
    }
    decode_level(model, coded, coded_at, contents);
    return contents;
}

}  // namespace

std::expected<NameRecord, Error> parse_name_record(ByteView r, size_t kept_levels) {
    const auto truncated = Error::truncated("name record");
    const auto not_name = Error::damaged("not a 04 0f or 04 10 record");
    if (r.size() < 4) return std::unexpected(truncated);
    if (r[0] != 0x04) return std::unexpected(not_name);
    if (r[1] != EXPORT_RECORD.type && r[1] != LINK_RECORD.type) return std::unexpected(not_name);
    const NameRecordShape& shape = r[1] == EXPORT_RECORD.type ? EXPORT_RECORD : LINK_RECORD;
    const size_t levels = shape.levels;
    // In both shapes counts_at equals 4 + header_size, so this test covers the header mark and the
    // header copy below.
    if (r.size() < shape.counts_at) return std::unexpected(truncated);
    if (r[4] != shape.header_mark) return std::unexpected(Error::damaged("name record header"));
    if (r.size() < shape.counts_at + levels) return std::unexpected(truncated);

    NameRecord rec;
    rec.type = r[1];
    rec.header.assign(r.begin() + 4, r.begin() + 4 + static_cast<std::ptrdiff_t>(shape.header_size));
    std::vector<LevelTable> table(levels);
    // Tables run back to back, so each one's place depends on the counts before it. An export
    // record with 2 and 3 chunks uses 2 * 3 + 2 * 4 = 14 bytes, from 16 to 30, and its first model
    // begins at 32.
    size_t at = shape.tables_at;
    for (size_t l = 0; l < levels; ++l) {
        const size_t k = r[shape.counts_at + l];
        const auto m = get_be16(r, at);
        if (!m) return std::unexpected(truncated);
        table[l].model_length = *m;
        at += 2;
        for (size_t c = 0; c < k; ++c, at += 2) {
            const auto s = get_be16(r, at);
            if (!s) return std::unexpected(truncated);
            table[l].chunk_lengths.push_back(*s);
        }
    }
    at = padded_to_4(at);
    for (size_t l = 0; l < levels; ++l) {
        // Levels past kept_levels still move the cursor and can still fail; bytes after the last
        // level are not looked at.
        FOLVANE_TRY_ASSIGN(auto contents, read_level(r, at, table[l], l < kept_levels));
        if (l < kept_levels) rec.levels.push_back(std::move(contents));
    }
    return rec;
}

std::expected<std::vector<NameGroup>, Error> parse_export_names(ByteView record) {
    FOLVANE_TRY_ASSIGN(auto rec, parse_name_record(record));
    if (rec.type != 0x0f) return std::unexpected(Error::damaged("not a 04 0f record"));
    std::vector<NamedValue> pages;
    for (const Bytes& chunk : rec.levels[0]) {
        // A page's value is the number of anchors that belong to it.
        FOLVANE_TRY_ASSIGN(auto pairs, parse_chunk(chunk, 12, true));
        for (auto& p : pairs) pages.push_back(std::move(p));
    }
    std::vector<NamedValue> anchors;
    // Anchor values are 32 bits wide, so parse_chunk does not fit: for f = 2 the values are at 8
    // and 12 and the names start at 16.
    for (const Bytes& chunk_bytes : rec.levels[1]) {
        const ByteView chunk(chunk_bytes);
        if (chunk.size() < 4 || chunk[0] != 8) return std::unexpected(Error::damaged("name chunk header"));
        if (chunk.size() < 8) return std::unexpected(Error::damaged("name chunk"));
        const size_t f = *get_be16(chunk, 2);
        if ((chunk.size() - 8) / 4 < f) return std::unexpected(Error::damaged("name chunk"));
        FOLVANE_TRY_ASSIGN(auto names, chunk_names(chunk, 8 + 4 * f, f));
        for (size_t i = 0; i < f; ++i)
            anchors.push_back({std::move(names.names[i]), *get_be32(chunk, 8 + 4 * i)});
    }
    std::vector<NameGroup> groups;
    groups.reserve(pages.size());
    size_t next = 0;
    for (auto& page : pages) {
        // Pages take anchors in order, across chunk borders. Counts of 2, 0 and 3 need exactly
        // five anchors; too few are refused here and too many after the loop.
        if (anchors.size() - next < page.value) return std::unexpected(Error::damaged("04 0f leaf count"));
        NameGroup g{std::move(page.name), {}};
        for (size_t i = 0; i < page.value; ++i) g.anchors.push_back(std::move(anchors[next++]));
        groups.push_back(std::move(g));
    }
    if (next != anchors.size()) return std::unexpected(Error::damaged("04 0f leaf count"));
    return groups;
}

ItemResult scan_item(const Document& doc, Budget& budget, const WorkItem& item) {
    if (item.kind == WorkItem::Kind::TextRange) {
        auto rows = tables::section_rows(doc, 5, item.first, item.end);
        // The error travels inside Positions, not as a plain Error, so scan_names still sees it
        // when it discards the results of the records.
        if (!rows) return Positions(std::unexpected(rows.error()));
        std::vector<uint32_t> positions;
        for (const auto& row : *rows)
            if (row.has_value && row.value < 0x40000000u) positions.push_back(row.value);
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        return Positions(std::move(positions));
    }
    const auto rec = doc.record(item.record);
    if (!rec || rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0f) return Nothing{};
    // A relaxed read is enough: the flag only saves parsing work, and a thread that misses it
    // still meets the limit in the count below.
    if (budget.over.load(std::memory_order_relaxed)) return OverBudget{};
    auto groups = parse_export_names(*rec);
    if (!groups) return groups.error();
    ScanNames names;
    for (const auto& g : *groups)
        for (const auto& a : g.anchors) {
            if (a.name.empty()) continue;
            const auto start = static_cast<uint32_t>(names.text.size());
            names.text.insert(names.text.end(), a.name.begin(), a.name.end());
            names.entries.push_back({a.value, start, static_cast<uint32_t>(names.text.size())});
        }
    const uint64_t n = names.text.size();
    // fetch_add returns the total before this item. With a limit of 3200 and 3000 used, 200 bytes
    // still fit and 201 do not. Refused bytes stay counted, so records counted later are refused
    // too.
    const uint64_t before = budget.used.fetch_add(n);
    const uint64_t after = before > UINT64_MAX - n ? UINT64_MAX : before + n;
    if (budget.limit < after) {
        budget.over.store(true, std::memory_order_relaxed);
        return OverBudget{};
    }
    return names;
}

std::vector<std::pair<size_t, ItemResult>> scan_worker(const Document& doc, Budget& budget,
                                                       const std::vector<WorkItem>& items,
                                                       std::atomic<size_t>& next) {
    std::vector<std::pair<size_t, ItemResult>> out;
    for (;;) {
        // Each index goes to one thread only, and a thread's list is in rising index order.
        // Setting the counter to items.size() from outside ends the loop early.
        const size_t i = next.fetch_add(1);
        if (i >= items.size()) return out;
        out.emplace_back(i, scan_item(doc, budget, items[i]));
    }
}

}  // namespace folvane_format::read::names
