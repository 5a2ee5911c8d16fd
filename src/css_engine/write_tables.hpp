// The record writing of the css engine: the builder's state at the end of a document (text, runs,
// formats, tables, images, links, maps, nested blocks, pages) becomes the record sets that the
// document assembly lays out, in the fixed order of the desktop converter's table stage.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/builder.hpp"
#include "css_engine/cells.hpp"
#include "css_engine/kinds.hpp"
#include "css_engine/objects.hpp"
#include "css_engine/pages.hpp"
#include "css_engine/pre_blocks.hpp"
#include "diag/diagnostic.hpp"
#include "format/bytes.hpp"
#include "format/option_bits.hpp"
#include "image/imgload.hpp"
#include "sdoc/model.hpp"

namespace folvane::css_engine::cells {

namespace table_bit = folvane_format::table_bit;
namespace image_bit = folvane_format::image_bit;

inline constexpr uint32_t kNoPage = 0xFFFFFFFFu;
inline constexpr uint32_t kTextRecordSpan = 32768;

// The number of a document's first image record: after record 0 and the records of its text.
inline uint64_t first_image_record(size_t text_size) {
    return 1 + (uint64_t{text_size} + kTextRecordSpan - 1) / kTextRecordSpan;
}

// What the record writer reads of the builder at the end of a document.
struct BuilderTables {
    uint32_t open_page = kNoPage;
    Bytes text;
    std::vector<Run> paragraph_runs;
    std::vector<Run> character_runs;
    std::vector<Bytes> paragraph_formats;  // 60 bytes each
    std::vector<Bytes> character_formats;  // 56 bytes each
    uint32_t tables_opened = 0;
    Bytes table_area;                // table, row and cell records linked by offsets
    std::vector<Bytes> cell_styles;  // 44 bytes each, by cell style number
    ByteView image_store;            // image entries one after the other, as the loader stored them
    std::span<const image::imgload::StoredPicture> stored_pictures;  // where each entry lies in them
    uint32_t image_count = 0;
    // The records the loader wrote of the pictures as it stored them, when it did.
    std::optional<image::imgload::WrittenPictures> written_pictures;
    std::vector<Placement> placements;
    std::vector<Marker> markers;
    std::vector<LinkRecord> links;
    std::vector<ImageMap> maps;
    std::vector<NestedBlock> blocks;
    std::vector<PageRecord> pages;
    std::vector<std::string> names;  // page addresses by name index
};

// Offsets of an image-store entry: a 16-byte head, a 24-byte image header, the planes (their drawn
// rows).
namespace image_entry {
inline constexpr size_t kHeadSize = 16, kHeaderSize = 24;
inline constexpr size_t kSize = 8, kScale = 12;
inline constexpr size_t kZero = 0, kWidth = 4, kHeight = 8, kChannels = 12, kFlagsLow = 16, kFlagsHigh = 17,
                        kFlagsWord = 18, kTransparent = 20;
inline constexpr uint32_t kNonZeroHead = 0x84010005u;
inline constexpr uint32_t kTooLarge = 0x84010001u;
inline constexpr uint32_t kChannelCount = 0x84010006u;
inline constexpr uint32_t kTooSmall = 0x84010007u;
}  // namespace image_entry

struct TablesOutput {
    Bytes text;
    std::optional<sdoc::WriterTables> tables;  // with a cell state only
    std::vector<std::pair<uint32_t, uint32_t>> instance_ranges;
    std::vector<sdoc::RunEntry> objects;
    std::optional<sdoc::MapDescriptions> maps;
    std::vector<sdoc::ResolvedLink> links;
    std::vector<Bytes> image_table;
    std::optional<sdoc::ImageBlock> images;
    std::vector<uint32_t> image_keys;
    std::vector<Bytes> pre_records;
    std::vector<sdoc::GroupEntry> regions;
    std::vector<sdoc::Group> paragraph_groups;
    std::optional<diag::Message> tables_warning;
    std::vector<sdoc::PropertyItem> kinds;
    std::vector<sdoc::RunEntry> paragraph_runs;
    std::vector<sdoc::RunEntry> character_runs;
    std::vector<sdoc::PageStart> page_table;
    PageClasses page_classes;
};

// The directory kind of the preformatted-block records.
inline constexpr uint8_t kDirectoryPreBlocks = 10;

// The text moves on into the output: a caller that keeps its tables passes a copy.
std::expected<TablesOutput, base::Refusal> write_tables(BuilderTables builder, uint32_t table_options,
                                                        uint32_t image_options);

// What the record writer reads of a converter's builder. The image store is a view into the
// builder's, which must outlive the tables.
BuilderTables tables_of(const builder::Builder& b);
// The same, taking the builder's text and the image records its loader wrote instead of copying
// them (a page's text can be tens of megabytes, a picture's records as many): the builder is left
// without them, the rest of it as it was.
BuilderTables take_tables(builder::Builder& b);

// The assembly's model of a written document.
sdoc::AssemblyModel model_of(TablesOutput&& out);

}  // namespace folvane::css_engine::cells
