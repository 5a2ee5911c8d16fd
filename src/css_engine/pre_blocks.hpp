// Text-range tables of the record writer: preformatted blocks with their line statistics, the
// regions they share with tables, the paragraph groups of nested blocks, and the tables warning.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "css_engine/kinds.hpp"
#include "diag/diagnostic.hpp"
#include "format/bytes.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/model.hpp"

namespace folvane::css_engine::cells {

using folvane_format::Bytes;
using folvane_format::ByteView;
using kinds::Code;

// A (start position, format index) pair of a run list.
struct Run {
    uint32_t start = 0;
    uint32_t format = 0;
    bool operator==(const Run&) const = default;
};
inline constexpr uint32_t kNoFormat = 0xFFFFFFFFu;

struct PreBlock {
    uint32_t start = 0;
    uint32_t end = 0;
    uint16_t longest_line = 0;
    uint16_t lines = 0;
    uint8_t font_size = 0;
    bool operator==(const PreBlock&) const = default;
};

std::expected<std::vector<PreBlock>, Code> pre_blocks(const std::vector<Run>& paragraph_runs,
                                                      const std::vector<Bytes>& paragraph_formats,
                                                      const std::vector<Run>& character_runs,
                                                      const std::vector<Bytes>& character_formats,
                                                      ByteView text);
// Regions: (start, length, sources) with bit 0 for a block and bit 1 for a table.
std::vector<sdoc::GroupEntry> merge_regions(const std::vector<std::pair<uint32_t, uint32_t>>& blocks,
                                            const std::vector<std::pair<uint32_t, uint32_t>>& tables);
inline constexpr size_t kBlocksPerRecord = 1024;
std::vector<Bytes> pre_records(const std::vector<PreBlock>& blocks);

// A nested block of the builder.
struct NestedBlock {
    uint32_t next = 0;  // 0xFFFFFFFF for the last child of its parent
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t format = kNoFormat;
    uint32_t level = 0;  // bits 0-15 the nesting level; kOpensChild, kCheckedFormat
};
inline constexpr uint32_t kOpensChild = 0x10000;
inline constexpr uint32_t kCheckedFormat = 0x20000;
inline constexpr uint32_t kLastChild = 0xFFFFFFFFu;

struct GroupEntry {
    uint16_t level = 0;
    bool has_children = false;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t format = 0;
};

struct ParagraphGroups {
    std::vector<GroupEntry> entries;
    uint32_t levels = 0;
    uint32_t most_entries = 0;  // of one level
};

std::expected<ParagraphGroups, Code> paragraph_groups(const std::vector<NestedBlock>& blocks,
                                                      const std::vector<Bytes>& paragraph_formats,
                                                      std::vector<kinds::Use>& paragraph_uses);
// Per level: (start, length, renumbered format).
std::expected<std::vector<sdoc::Group>, Code> group_lists(const ParagraphGroups& groups,
                                                          const std::vector<kinds::Use>& paragraph_uses);

std::expected<void, Code> renumber_runs(std::vector<Run>& runs, const std::vector<kinds::Use>& uses);
std::vector<sdoc::RunEntry> split_runs(const std::vector<Run>& runs);

}  // namespace folvane::css_engine::cells

namespace folvane::css_engine::linking {

inline constexpr uint32_t kInstancesRead = 0x10000;

// Where a page begins, what it is called.
struct PageOf {
    uint32_t name = 0;
    uint32_t start = 0;
};

// The warning text for a document with more table instances than the reader takes, or nothing.
std::optional<diag::Message> tables_warning(const std::vector<PageOf>& pages,
                                            const std::vector<std::string>& names, size_t name_entries,
                                            size_t instances, uint32_t position);

}  // namespace folvane::css_engine::linking
