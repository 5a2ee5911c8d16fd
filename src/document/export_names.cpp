/*
 * Turns a document's page names and their anchors into sealed records in two passes. write checks
 * the leaf range of each group and feeds the names to Planner, which decides by byte counts alone
 * where chunks and records end and keeps indices into the name lists rather than names. encode
 * then turns a finished plan into bytes, and seal checks the chunk sizes, compresses, and checks
 * the result. The planner's cost figures have to agree with the bytes that encoding produces,
 * since the limits are applied to the estimate first and to the real chunks later. A refusal ends
 * write without any records.
 */
#include "document/export_names.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "base/bytes.hpp"
#include "format/deflate.hpp"
#include "format/names.hpp"
#include "format/try.hpp"

namespace folvane::document::export_names {

namespace {

using base::bytes_of;

using base::Refusal;
using folvane_format::Bytes;

const Refusal kPageWithoutAnchor{"FUN_100b2640",
                                 "an exported page without anchor (its start -1, no anchor kept): +0x98 goes "
                                 "from 0 to -1 and the anchors of the "
                                 "stream +0x2c are read on past its end, whose answer is not read"};
const Refusal kAnchorPastEnd{"FUN_100b2640",
                             "an anchor read past the end of the stream +0x2c, whose answer is not read"};
const Refusal kChunkTooLarge{
    "FUN_100b2e80",
    "a chunk of section 16 kind 0x0F over the 0x1000 bytes of its buffer (+0xde): the original "
    "writes past it"};
const Refusal kRecordTooLarge{
    "FUN_100b2e80",
    "a record of section 16 kind 0x0F over 0xfffe bytes: FUN_100b2e80 answers 0x80000000 "
    "(100b3215, 100b358d), which FUN_100b36c0 returns"};

constexpr size_t kPageChunkHead = 12;
// The head that encode writes: mark and zero, then the count and two hash bounds of 16 bits, so 2
// + 3 * 2 = 8 bytes.
constexpr size_t kAnchorChunkHead = 8;
constexpr uint8_t kPageChunkMark = 12;
constexpr uint8_t kAnchorChunkMark = 8;
constexpr uint8_t kRecordMark = 12;

size_t page_cost(size_t length) {
    return 2 + length_bytes(length) + length + 1;
}
// A name of 10 bytes costs 4 + 1 + 10 + 1 = 16, one of 128 bytes 4 + 2 + 128 + 1 = 135. The 4 is
// the 32-bit value that encode writes for the leaf ahead of the names.
size_t anchor_cost(size_t length) {
    return 4 + length_bytes(length) + length + 1;
}

struct PlacedPage {
    uint32_t group = 0;
    uint32_t leaves = 0;  // of the group's leaves, those in this record
};
struct RecordPlan {
    std::vector<std::vector<PlacedPage>> pages;
    std::vector<std::vector<uint32_t>> anchors;  // leaf indices
};

class Planner {
  public:
    std::vector<RecordPlan> records;

    void place_page(uint32_t group, size_t length) {
        const size_t cost = page_cost(length);
        // A name that passes the limit even in an empty chunk is placed all the same, and seal
        // refuses the chunk later. By this count a page name of 4079 bytes just fits: 12 + 2 + 2 +
        // 4079 + 1 = 4096.
        if (m_page_size + cost > kChunkLimit) {
            if (!m_pages.empty()) close_pages();
            // The open anchor chunk will take a slot when it closes, so it counts along with the
            // closed ones. With seven closed and one open there is no slot left for another page
            // chunk, and the record ends here.
            if (chunks() + !m_anchors.empty() >= kRecordChunks) {
                if (!m_anchors.empty()) close_anchors();
                close_record();
            }
        }
        m_pages.push_back({group, 0});
        m_page_size += cost;
    }

    // Needs an open page, because the leaf is counted on m_pages.back(); a group's place_page
    // therefore has to come before its leaves.
    void place_leaf(uint32_t leaf, size_t length) {
        const size_t cost = anchor_cost(length);
        if (m_anchor_size + cost > kChunkLimit) {
            if (!m_anchors.empty()) close_anchors();
            if (chunks() + !m_pages.empty() >= kRecordChunks) {
                // The page goes on in the next record with the leaves still to place.
                const PlacedPage cut = m_pages.back();
                // A page none of whose leaves came into this record is taken out, so that the
                // record does not list it with a count of 0.
                if (cut.leaves == 0) m_pages.pop_back();
                if (!m_pages.empty()) close_pages();
                close_record();
                // The count starts again at 0 because it is kept per record: a page of 5 leaves
                // cut after 3 is listed with 3 in one record and 2 in the next.
                m_pages.push_back({cut.group, 0});
                m_page_size += page_cost(m_cut_length);
            }
        }
        m_anchors.push_back(leaf);
        m_anchor_size += cost;
        m_pages.back().leaves += 1;
    }

    // Has to be called before the group's leaves are placed: PlacedPage holds no name, so
    // place_leaf takes the length from here when it lists a cut page again.
    void set_page_length(size_t length) { m_cut_length = length; }

    void finish() {
        if (!m_pages.empty()) close_pages();
        if (!m_anchors.empty()) close_anchors();
        if (!m_plan.pages.empty() || !m_plan.anchors.empty()) close_record();
    }

  private:
    size_t chunks() const { return m_plan.pages.size() + m_plan.anchors.size(); }
    void close_pages() {
        m_plan.pages.push_back(std::exchange(m_pages, {}));
        m_page_size = kPageChunkHead;
    }
    void close_anchors() {
        m_plan.anchors.push_back(std::exchange(m_anchors, {}));
        m_anchor_size = kAnchorChunkHead;
    }
    void close_record() { records.push_back(std::exchange(m_plan, {})); }

    RecordPlan m_plan;
    std::vector<PlacedPage> m_pages;
    std::vector<uint32_t> m_anchors;
    size_t m_page_size = kPageChunkHead;
    size_t m_anchor_size = kAnchorChunkHead;
    size_t m_cut_length = 0;
};

struct Bounds {
    // The ends start inverted so that the first hash sets both: after 0x20 alone low and high are
    // 0x20, and adding 0x10 then moves low alone.
    uint16_t low = 0xFFFF;
    uint16_t high = 0;
    void add(uint16_t h) {
        low = std::min(low, h);
        high = std::max(high, h);
    }
};

std::expected<Bytes, Refusal> encode(const out::NameGroups& names, const RecordPlan& plan) {
    std::vector<std::vector<Bytes>> lists(2);
    Bounds record_pages, record_anchors;
    for (const auto& chunk : plan.pages) {
        std::vector<folvane_format::names::CountedEntry> entries;
        Bounds bounds;
        for (const PlacedPage& p : chunk) {
            // write takes its indices from the same lists and checks the leaf ranges first; this
            // keeps the indexing within bounds should a plan not match the names.
            if (p.group >= names.groups.size())
                return std::unexpected(
                    Refusal("FUN_100b27b0",
                            "a record whose chunks name more pages or anchors than the streams hold"));
            const out::NameGroups::Group& g = names.groups[p.group];
            entries.push_back({Bytes(g.name.begin(), g.name.end()), p.leaves});
            bounds.add(g.hash);
            record_pages.add(g.hash);
        }
        lists[0].push_back(folvane_format::names::counted_chunk(entries, std::pair{bounds.low, bounds.high}));
    }
    for (const auto& chunk : plan.anchors) {
        Bytes out{kAnchorChunkMark, 0};
        folvane_format::put_be16(out, static_cast<uint16_t>(chunk.size()));
        Bounds bounds;
        // The chunk is walked once for the bounds, once for the values and once for the names,
        // because the bounds stand ahead of the values and all the values ahead of the first name.
        for (const uint32_t i : chunk) {
            if (i >= names.leaves.size())
                return std::unexpected(
                    Refusal("FUN_100b27b0",
                            "a record whose chunks name more pages or anchors than the streams hold"));
            bounds.add(names.leaves[i].hash);
            record_anchors.add(names.leaves[i].hash);
        }
        folvane_format::put_be16(out, bounds.low);
        folvane_format::put_be16(out, bounds.high);
        for (const uint32_t i : chunk)
            folvane_format::put_be32(out, static_cast<uint32_t>(names.leaves[i].value));
        for (const uint32_t i : chunk) folvane_format::names::name_entry(out, bytes_of(names.leaves[i].name));
        lists[1].push_back(std::move(out));
    }
    Bytes head{kRecordMark, 0};
    folvane_format::put_be16(head, record_pages.low);
    folvane_format::put_be16(head, record_pages.high);
    folvane_format::put_be16(head, record_anchors.low);
    folvane_format::put_be16(head, record_anchors.high);
    return seal(folvane_format::names::EXPORT_RECORD_TYPE, head, lists, kChunkTooLarge, kRecordTooLarge);
}

}  // namespace

std::expected<Bytes, Refusal> seal(uint8_t type, folvane_format::ByteView head,
                                   std::span<const std::vector<Bytes>> lists, const Refusal& chunk_too_large,
                                   const Refusal& record_too_large) {
    // The chunk limit holds for the bytes before compression, so it is checked first; the record
    // limit holds for the compressed result.
    for (const auto& list : lists)
        for (const Bytes& chunk : list)
            if (chunk.size() > kChunkLimit) return std::unexpected(chunk_too_large);
    Bytes record = folvane_format::deflate::compress_record(type, head, lists);
    if (record.size() > kMaxRecord) return std::unexpected(record_too_large);
    return record;
}

std::expected<std::vector<Bytes>, Refusal> write(const out::NameGroups& names) {
    Planner planner;
    for (size_t g = 0; g < names.groups.size(); ++g) {
        const out::NameGroups::Group& group = names.groups[g];
        if (group.leaves == 0) return std::unexpected(kPageWithoutAnchor);
        // The subtraction is reached only with first_leaf below the size, so it cannot wrap. With
        // 10 leaves, a group of 3 that starts at 8 is refused, as 10 - 8 = 2.
        if (group.first_leaf >= names.leaves.size() || names.leaves.size() - group.first_leaf < group.leaves)
            return std::unexpected(kAnchorPastEnd);
        planner.set_page_length(group.name.size());
        planner.place_page(static_cast<uint32_t>(g), group.name.size());
        for (uint32_t l = 0; l < group.leaves; ++l) {
            const uint32_t leaf = group.first_leaf + l;
            planner.place_leaf(leaf, names.leaves[leaf].name.size());
        }
    }
    planner.finish();
    std::vector<Bytes> records;
    for (const RecordPlan& plan : planner.records) {
        FOLVANE_TRY_ASSIGN(auto record, encode(names, plan));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace folvane::document::export_names
