// The element stack: block records of the document text, one per block opened at a depth below
// 256; deeper blocks are only counted.
#include "css_engine/builder.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::builder {

uint32_t push_block(Builder& b, uint16_t kind) {
    ElementStack& s = b.blocks;
    const uint32_t level = s.depth;
    if (level >= kMaxBlockDepth) {
        s.depth += 1;
        return s.depth;
    }
    const auto position = static_cast<int32_t>(s.records.size() * kBlockRecordSize);
    const int32_t before = s.slots[level];
    // slots[level] still holds the last block opened at this level under the same parent, which
    // becomes the previous sibling. Push A, push B, pop, push C gives the positions 0, 20 and 40,
    // and B's next becomes 40; B itself, as a first child, just flagged A.
    if (before >= 0) {
        s.records[static_cast<size_t>(before) / kBlockRecordSize].next = position;
    } else if (level > 0 && s.slots[level - 1] >= 0) {
        s.records[static_cast<size_t>(s.slots[level - 1]) / kBlockRecordSize].flags |= kBlockHasChildren;
    }
    BlockRecord r;
    r.start = r.end = static_cast<uint32_t>(b.text.size());
    r.para = b.current.para;
    r.depth = static_cast<uint16_t>(level);
    r.flags = kind;
    s.records.push_back(r);
    s.slots[level] = position;
    s.depth = level + 1;
    if (s.greatest < s.depth) s.greatest = s.depth;
    s.count += 1;
    // The new block has no child yet. Without the reset its first child would be chained to a
    // child of the block before it at this level.
    if (level + 1 < kMaxBlockDepth) s.slots[level + 1] = -1;
    return s.depth;
}

std::expected<ClosedBlock, BuildError> pop_block(Builder& b) {
    ElementStack& s = b.blocks;
    if (s.depth == 0) return std::unexpected(BuildError::NoBlockOpen);
    s.depth -= 1;
    // A depth of 257 falls to 256 here, a level that push_block counted without a record.
    if (s.depth >= kMaxBlockDepth) return ClosedBlock{};
    const int32_t at = s.slots[s.depth];
    FOLVANE_TRY_ASSIGN(BlockRecord r, read_block_record(b, at));
    r.end = static_cast<uint32_t>(b.text.size());
    s.records[static_cast<size_t>(at) / kBlockRecordSize].end = r.end;
    return ClosedBlock{r, at};
}

std::expected<BlockRecord, BuildError> read_block_record(const Builder& b, int32_t position) {
    // A slot never filled holds -1 and ends here, before the division turns it into an index.
    if (position < 0 || position % static_cast<int32_t>(kBlockRecordSize) != 0)
        return std::unexpected(BuildError::NotEstablished);
    const auto index = static_cast<size_t>(position) / kBlockRecordSize;
    if (index >= b.blocks.records.size()) return std::unexpected(BuildError::BadBlockRecord);
    return b.blocks.records[index];
}

std::expected<void, BuildError> write_block_record(Builder& b, int32_t position, const BlockRecord& record) {
    FOLVANE_TRY(read_block_record(b, position));
    BlockRecord& to = b.blocks.records[static_cast<size_t>(position) / kBlockRecordSize];
    // next is left out: push_block may have chained a sibling since the caller took its copy.
    to.start = record.start;
    to.end = record.end;
    to.para = record.para;
    to.depth = record.depth;
    to.flags = record.flags;
    return {};
}

}  // namespace folvane::css_engine::builder
