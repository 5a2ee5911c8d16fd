/*
 * Turns the finished builder state into the tables of the output document. tables_of or
 * take_tables collects the builder's records in a BuilderTables, write_tables runs the conversion
 * steps on it, and model_of moves the result into the model for assembly. Within write_tables the
 * steps share the use counts in a KindState: uses are counted first, kind_table works on them, and
 * only then are cell styles and runs renumbered. Input that a step cannot handle ends the whole
 * conversion with a Refusal, so no partial output is returned.
 */
#include "css/engine/write_tables.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "conv/imgout.hpp"
#include "conv/pix.hpp"
#include "css/engine/refusals.hpp"
#include "format/cell_layout.hpp"

namespace folvane::css::cells {

using base::Refusal;
using folvane_format::get_le32;
using kinds::kFailed;
using kinds::kKindTooLarge;
using kinds::kNotEstablished;

namespace {

// The slice size has no effect on the result: the runs come out in the same order with the same
// counts.
constexpr size_t kRunSlice = 16;
constexpr uint32_t kInstancesRead = link::kInstancesRead;

Refusal code(uint32_t c) {
    return refusal::of_code(c);
}

// Copies the runs in slices, counting each format's uses.
std::expected<std::vector<Run>, Refusal> copy_runs(const std::vector<Run>& runs, size_t formats,
                                                   std::vector<kinds::Use>& uses) {
    // The copy is what renumber_runs rewrites later. `uses` must have `formats` entries, because a
    // format that passes the test is used as an index into it.
    std::vector<Run> out;
    out.reserve(runs.size());
    for (size_t at = 0; at < runs.size(); at += kRunSlice) {
        const size_t n = std::min(kRunSlice, runs.size() - at);
        for (size_t i = at; i < at + n; ++i) {
            if (runs[i].format >= formats) return std::unexpected(code(kFailed));
            ++uses[runs[i].format].count;
            out.push_back(runs[i]);
        }
    }
    return out;
}

// An image step's code as the builder hands it up.
Refusal image_code(uint32_t c) {
    // Two codes mean something else when they come from an image step, so they are translated here
    // before the general mapping.
    if (c == kNotEstablished) return refusal::kBuilderSlot;
    if (c == kKindTooLarge) return refusal::kLinkPattern;
    return code(c);
}

// `key` is the entry's byte offset in the store. The picture's planes are views into the store,
// which must outlive this value.
struct StoredImage {
    uint32_t key = 0;
    uint8_t scale = 0;
    uint8_t lossy_byte = 0;
    conv::pix::PictureView picture;  // the planes where the store holds them
};

// The next entry of the image store at `o`.
std::expected<StoredImage, uint32_t> read_image(ByteView store, size_t o) {
    using namespace image_entry;
    // With both heads known to fit, the reads below and the later subtraction from the store size
    // cannot run past its end.
    if (o > store.size() || store.size() - o < kHeadSize + kHeaderSize)
        return std::unexpected(kNotEstablished);
    const ByteView head = store.subspan(o, kHeadSize);
    const ByteView header = store.subspan(o + kHeadSize, kHeaderSize);
    if (*get_le32(header, kZero) != 0) return std::unexpected(kNonZeroHead);
    const uint32_t width = *get_le32(header, kWidth), height = *get_le32(header, kHeight);
    if (width > conv::pix::kMaxSide || height > conv::pix::kMaxSide) return std::unexpected(kTooLarge);
    const uint32_t channels = *get_le32(header, kChannels);
    if (channels != 1 && channels != 3) return std::unexpected(kChannelCount);
    const uint32_t size = *get_le32(head, kSize);
    // Computed in 64 bits, as are the products with `channels` below.
    const uint64_t plane = uint64_t{width} * height;
    // Two separate checks: the size the entry states must cover its planes, and the store must
    // really hold them. A 10 by 10 picture with 3 channels needs 300 bytes of planes in both.
    if (size < plane * channels + kHeadSize) return std::unexpected(kTooSmall);
    if (store.size() - o - kHeadSize - kHeaderSize < plane * channels)
        return std::unexpected(kNotEstablished);
    conv::pix::PictureView picture;
    picture.plane_count = channels;
    picture.flags = channels == 3 ? conv::pix::kColour : 0;
    picture.width = picture.stride = width;
    picture.height = height;
    picture.count = width * height;  // at most 16000², within 32 bits
    for (uint32_t c = 0; c < channels; ++c)
        picture.planes[c] = store.subspan(o + kHeadSize + kHeaderSize + c * plane, plane);
    // Gathers flags stored in three places: low byte 0x01, high byte 0x02 and word 0x0003 give
    // 0x00030201.
    picture.image_flags = uint32_t{header[kFlagsLow]} | uint32_t{header[kFlagsHigh]} << 8 |
                          uint32_t{*folvane_format::get_le16(header, kFlagsWord)} << 16;
    // Stored as red << 16 | green << 8 | blue, little-endian.
    picture.transparent = {header[kTransparent + 2], header[kTransparent + 1], header[kTransparent]};
    return StoredImage{static_cast<uint32_t>(o), head[kScale], header[kFlagsLow], picture};
}

// Walks the entries of the store one after another and hands each picture to the image writer. The
// keys are offsets and so come out in rising order, which the binary search in check_placements
// depends on. Without images it returns before looking at the options.
std::expected<void, Refusal> write_images(const BuilderTables& b, uint32_t options,
                                          conv::imgout::ImageRecords& records, std::vector<uint32_t>& keys) {
    if (b.image_count == 0) return {};
    // Exactly one depth bit must be set; none or several are refused.
    if (std::popcount(options & image_bit::kDepthMask) != 1) return std::unexpected(refusal::kDepthMask);
    const ByteView store(b.image_store);
    size_t o = 0;
    for (uint32_t i = 0; i < b.image_count; ++i) {
        if (o >= store.size()) return std::unexpected(image_code(kFailed));
        auto image = read_image(store, o);
        if (!image) return std::unexpected(image_code(image.error()));
        // Level 0 passes for any picture and level one only for pictures without the lossy bit;
        // other levels are refused.
        const uint32_t level = options & image_bit::kLossyLevel;
        if (level == image_bit::kLossyLevelOne && (image->lossy_byte & image_entry::kLossyBit) != 0)
            return std::unexpected(refusal::kLossyImage);
        if (level != 0 && level != image_bit::kLossyLevelOne) return std::unexpected(refusal::kLossyLevel);
        if (auto r = conv::imgout::write_images(records, options, image->key, image->scale, image->picture);
            !r)
            return std::unexpected(r.error());
        keys.push_back(image->key);
        // The stated size was checked against the planes in read_image, so the step leads past
        // this entry's pixels.
        o += image_entry::kHeadSize + *get_le32(store, o + image_entry::kSize);
    }
    return {};
}

// A placement marked as shared always ends in a refusal; the search only picks which one, by
// whether its key names a stored picture. Unmarked placements pass without a look at their key.
std::expected<void, Refusal> check_placements(const BuilderTables& b, const std::vector<uint32_t>& keys) {
    for (const Placement& p : b.placements) {
        if ((p.placement & kPlacementShared) == 0) continue;
        if (p.key != kNoStoredPicture && std::binary_search(keys.begin(), keys.end(), p.key))
            return std::unexpected(refusal::kSharedImage);
        return std::unexpected(code(kFailed));
    }
    return {};
}

// Strictly rising keys: two equal neighbours fail, while an empty list or a single entry passes.
template <typename Starts>
bool grows(const Starts& list) {
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].key <= list[i - 1].key) return false;
    return true;
}

// Needs order_tables to have run, since `class0` takes the table's place among the distinct
// tables. The tables stay in instance order, which is also the order of the stream that
// `stream_offset` points into.
folvane_format::RecordWriter record_writer(const CellState& s) {
    std::vector<folvane_format::TableLayoutEntry> tables;
    for (const TableInstance& in : s.instances) {
        folvane_format::TableLayoutEntry t;
        t.class0 = in.order;
        t.row_groups = in.bands;
        t.cells = in.cells;
        t.text_start = in.start;
        t.start_bound = in.greatest_first_start;
        t.end_bound = in.greatest_distance;
        t.stream_offset = in.stream_offset;
        t.mark_a = in.caption_start;
        t.mark_b = in.caption_end;
        t.extension = in.caption_kind;
        tables.push_back(t);
    }
    return folvane_format::RecordWriter(std::move(tables), s.cell_starts);
}

// Class 0 holds the distinct tables and class 1 the distinct bands. Both are built in full before
// anything is moved into the result.
std::expected<sdoc::WriterTables, Refusal> class_tables(const CellState& s) {
    auto items0 = table_items(s);
    if (!items0) return std::unexpected(code(items0.error()));
    auto items1 = band_items(s);
    if (!items1) return std::unexpected(code(items1.error()));
    auto records0 = class_records(0, *items0);
    if (!records0) return std::unexpected(code(records0.error()));
    auto records1 = class_records(1, *items1);
    if (!records1) return std::unexpected(code(records1.error()));
    auto trace0 = class_trace(0, *items0);
    if (!trace0) return std::unexpected(code(trace0.error()));
    auto trace1 = class_trace(1, *items1);
    if (!trace1) return std::unexpected(code(trace1.error()));
    sdoc::WriterTables w;
    w.first11 = std::move(records0->index);
    w.more11 = std::move(records0->groups);
    w.first12 = std::move(records1->index);
    w.more12 = std::move(records1->groups);
    w.trace = std::move(*trace0);
    // The operations of the bands follow those of the tables in one trace; swapping them would
    // change the recorded order.
    w.trace.ops.insert(w.trace.ops.end(), trace1->ops.begin(), trace1->ops.end());
    return w;
}

}  // namespace

// Takes the tables by value because the text is moved into the output at the end. The order of the
// steps also decides which refusal is reported when several would apply.
std::expected<TablesOutput, Refusal> write_tables(BuilderTables b, uint32_t table_options,
                                                  uint32_t image_options) {
    // 1. Open page.
    if (b.open_page != kNoPage) return std::unexpected(refusal::kPageOpen);

    // 2. Writer state.
    TablesOutput out;
    // The use lists get one counter per format before copy_runs indexes them.
    kinds::KindState ks;
    ks.table_options = table_options;
    ks.paragraph_uses.resize(b.paragraph_formats.size());
    ks.character_uses.resize(b.character_formats.size());
    auto paragraph_runs = copy_runs(b.paragraph_runs, b.paragraph_formats.size(), ks.paragraph_uses);
    if (!paragraph_runs) return std::unexpected(paragraph_runs.error());
    auto character_runs = copy_runs(b.character_runs, b.character_formats.size(), ks.character_uses);
    if (!character_runs) return std::unexpected(character_runs.error());

    // 3. Table options: the three table rewrites are accepted only together with IgnoreTables.
    if (b.tables_opened > 0) {
        const auto rewrite_alone = [&](uint32_t bit) {
            // True when the rewrite is asked for and IgnoreTables is not: masking with both bits
            // leaves just `bit`. With both set, the result differs from `bit` and the option
            // passes.
            return (table_options & (bit | table_bit::kIgnoreTables)) == bit;
        };
        if (rewrite_alone(table_bit::kUnfoldFullPageTables))
            return std::unexpected(refusal::kUnfoldFullPageTables);
        if (rewrite_alone(table_bit::kUseMaximumBottomReach))
            return std::unexpected(refusal::kUseMaximumBottomReach);
        if (rewrite_alone(table_bit::kUseMinimumDepth)) return std::unexpected(refusal::kUseMinimumDepth);
    }

    // 4. Tables.
    std::optional<CellState> cells;
    // With IgnoreTables the state exists but stays empty, so the later table steps still run and
    // produce tables without entries. Without any opened table, `cells` has no value and they are
    // skipped.
    if (b.tables_opened > 0) {
        ks.cell_uses.resize(b.cell_styles.size());
        cells.emplace();
        if ((table_options & table_bit::kIgnoreTables) == 0)
            if (auto r = serialise_tables(*cells, b.table_area, ks.cell_uses); !r)
                return std::unexpected(code(r.error()));
        if (auto r = order_tables(*cells); !r) return std::unexpected(code(r.error()));
    }

    // 5. Images.
    conv::imgout::ImageRecords images;
    // The images start after the text records, and record 0 is not counted as text. The division
    // rounds up: a text of exactly one span gives 2, one byte more gives 3, and an empty text
    // gives 1.
    images.first_record = static_cast<uint16_t>(
        b.text.empty() ? 1 : 1 + (b.text.size() + kTextRecordSpan - 1) / kTextRecordSpan);
    if (auto r = write_images(b, image_options, images, out.image_keys); !r)
        return std::unexpected(r.error());
    // Has to follow write_images, which fills the keys it searches.
    if (auto r = check_placements(b, out.image_keys); !r) return std::unexpected(r.error());

    // 6. Paragraph groups.
    auto groups = paragraph_groups(b.blocks, b.paragraph_formats, ks.paragraph_uses);
    // The groups were made while the uses were still being gathered; they are turned into lists
    // only in step 13, after kind_table.
    if (!groups) return std::unexpected(code(groups.error()));

    // 7. Kinds.
    if (auto r = kinds::kind_table(ks, {&b.paragraph_formats, &b.character_formats, &b.cell_styles}); !r)
        return std::unexpected(r.error() == kKindTooLarge ? refusal::kKindPastFF : code(r.error()));

    // 8. Class records, table instances and the cell layout.
    std::optional<uint32_t> warning_position;
    if (cells) {
        // Runs after kind_table and before class_tables, so that the class records are built from
        // the final style numbers.
        if (auto r = renumber_cell_styles(*cells, ks.cell_uses); !r) return std::unexpected(code(r.error()));
        auto w = class_tables(*cells);
        if (!w) return std::unexpected(w.error());
        auto depths = instances_by_depth(*cells);
        if (!depths) return std::unexpected(code(depths.error()));
        // The warning points to the first instance past the limit: with exactly kInstancesRead
        // instances there is none, and with one more it is the last.
        if (cells->instances.size() > kInstancesRead)
            warning_position = cells->instances[kInstancesRead].start;
        // Checked before the groups are moved into the writer tables; two tables of one depth with
        // the same start are refused.
        for (const sdoc::Group& d : *depths)
            if (!grows(d)) return std::unexpected(refusal::kDepthStarts);
        w->kind1_groups = std::move(*depths);
        out.instance_ranges = instance_ranges(*cells);
        w->cell_layout = record_writer(*cells);
        out.tables = std::move(*w);
    }

    // 9. Object entries.
    auto objects = conv::out::object_entries(b.markers, b.placements, out.image_keys);
    if (!objects) return std::unexpected(objects.error());
    out.objects = std::move(*objects);

    // 10. Image maps, then the link entries.
    auto areas = map_areas(b.maps, b.links);
    // The areas are resolved before the links because link_table needs the ids found here.
    if (!areas) return std::unexpected(areas.error());
    auto maps = map_table_bytes(b.maps, *areas);
    if (!maps) return std::unexpected(maps.error());
    // A page set without image maps leaves `maps` unset.
    if (maps->count > 0) out.maps = std::move(*maps);
    auto links = link_table(b.links, areas->ids);
    if (!links) return std::unexpected(links.error());
    out.links = std::move(*links);

    // 11. Preformatted blocks and the regions they share with tables.
    auto blocks =
        pre_blocks(*paragraph_runs, b.paragraph_formats, *character_runs, b.character_formats, b.text);
    // pre_blocks gets the runs together with the formats they number, so it has to come before
    // step 12 gives the runs new numbers.
    if (!blocks) return std::unexpected(code(blocks.error()));
    for (size_t i = 1; i < blocks->size(); ++i)
        if ((*blocks)[i].start <= (*blocks)[i - 1].start) return std::unexpected(refusal::kPreStarts);
    std::vector<std::pair<uint32_t, uint32_t>> block_ranges;
    for (const PreBlock& p : *blocks) block_ranges.emplace_back(p.start, p.end);
    // Without tables the instance ranges are empty, and the regions come from the preformatted
    // blocks alone.
    out.regions = merge_regions(block_ranges, out.instance_ranges);
    out.pre_records = pre_records(*blocks);

    // 12. Formats renumbered to their top records.
    if (!renumber_runs(*paragraph_runs, ks.paragraph_uses) ||
        !renumber_runs(*character_runs, ks.character_uses))
        return std::unexpected(code(kNotEstablished));

    // 13. Paragraph-group lists.
    auto lists = group_lists(*groups, ks.paragraph_uses);
    // Reads the same use counts that the runs were just renumbered by, so groups and runs agree on
    // their numbers.
    if (!lists) return std::unexpected(code(lists.error()));
    for (const sdoc::Group& level : *lists)
        if (!grows(level)) return std::unexpected(refusal::kGroupStarts);
    out.paragraph_groups = std::move(*lists);

    // 14. Image table.
    out.image_table = image_table_records(images.entries);
    // The block is left out when no image record was written, while the image table above is set
    // in either case.
    if (!images.records.empty())
        out.images = sdoc::ImageBlock{std::move(images.records), std::move(images.trace), images.first_record,
                                      images.depths};

    // 15. The tables warning.
    if (cells && warning_position) {
        // Pairs page names with their starts, so that the warning can be tied to the page where
        // the first table past the limit lies.
        std::vector<link::PageOf> pages;
        for (const PageRecord& p : b.pages) pages.push_back({p.name, p.start});
        out.tables_warning =
            link::tables_warning(pages, b.names, b.names.size(), cells->instances.size(), *warning_position);
    }

    // 16. Kind records.
    out.kinds = kinds::compile_kinds(ks);

    // 17. Runs as positions and formats.
    out.paragraph_runs = split_runs(*paragraph_runs);
    // Both run lists are split only now, since splitting earlier would put the old format numbers
    // into the output.
    out.character_runs = split_runs(*character_runs);

    // 18. Page table and page classes, ordered both ways.
    auto table = page_table(b.pages, static_cast<uint32_t>(b.text.size()));
    if (!table) return std::unexpected(table.error());
    // The classes are worked out in two ways and must agree. A difference means that the order is
    // not settled by the page table, and it is refused instead of picking one.
    const PageClasses writer = conv::out::page_classes(*table);
    const PageClasses stable = page_classes_stable(*table);
    if (writer != stable) return std::unexpected(refusal::kClassOrder);
    out.page_table = std::move(*table);
    out.page_classes = stable;

    // 19.
    out.text = std::move(b.text);
    return out;
}

// Copies the builder's records into the plain form that write_tables reads, and leaves the builder
// as it was. The image store is the exception: it is passed as a view, so the builder must live,
// with its store unchanged, until write_tables is done.
BuilderTables tables_of(const builder::Builder& b) {
    BuilderTables t;
    t.open_page = b.open_page_record;
    t.text = b.text;
    for (const builder::Run& r : b.para_runs) t.paragraph_runs.push_back({r.start, r.format});
    for (const builder::Run& r : b.char_runs) t.character_runs.push_back({r.start, r.format});
    for (const auto& f : b.para_formats.records) t.paragraph_formats.emplace_back(f.begin(), f.end());
    for (const auto& f : b.char_formats.records) t.character_formats.emplace_back(f.begin(), f.end());
    t.tables_opened = b.tables.opened;
    t.table_area = b.tables.records;
    t.cell_styles = b.tables.cell_styles;
    constexpr size_t kMarkerSize = 12;
    // Stops at the marker count or at the last whole 12-byte record, whichever comes first: 3
    // markers counted in 30 bytes give 2.
    for (size_t i = 0; i < b.marker_count && (i + 1) * kMarkerSize <= b.markers.size(); ++i) {
        const ByteView m = ByteView(b.markers).subspan(i * kMarkerSize, kMarkerSize);
        t.markers.push_back({*get_le32(m, 0), *get_le32(m, 4), *get_le32(m, 8)});
    }
    for (const builder::LinkRecord& l : b.links)
        t.links.push_back({l.name, l.fragment, l.next, l.text_flag, l.start, l.end, l.target});
    for (const builder::RecordedMap& m : b.maps.maps) {
        ImageMap& map = t.maps.emplace_back(ImageMap{m.position, m.uses, {}, m.link_positions});
        for (const builder::MapArea& a : m.areas) map.areas.push_back({a.shape, a.coordinates});
    }
    // Depth and flags are packed in one word, the flags from bit 16 up: depth 2 with flags 1 gives
    // 0x00010002.
    for (const builder::BlockRecord& r : b.blocks.records)
        t.blocks.push_back({static_cast<uint32_t>(r.next), r.start, r.end, r.para,
                            uint32_t{r.depth} | uint32_t{r.flags} << 16});
    for (const builder::PageRecord& p : b.pages) t.pages.push_back({p.current_page, p.start, p.end, p.flags});
    t.names = b.names;
    const conv::imgload::ImageStore& store = b.images.store;
    // Only the part filled up to `next` is passed on, and no more than the buffer holds.
    t.image_store = ByteView(store.bytes).first(std::min<size_t>(store.next, store.bytes.size()));
    t.image_count = store.count;
    for (const conv::imgload::Placement& p : b.images.table.placements)
        t.placements.push_back({p.stored, p.text_position, p.flag_byte});
    return t;
}

// Saves a copy of the text: it is taken out before tables_of runs, which then copies an empty one.
// The builder keeps its other records but has no text afterwards, and it must still outlive the
// result because of the image store view.
BuilderTables take_tables(builder::Builder& b) {
    Bytes text = std::move(b.text);
    // A moved-from container has no promised content, so it is emptied explicitly.
    b.text = {};
    BuilderTables t = tables_of(std::as_const(b));
    t.text = std::move(text);
    return t;
}

// Moves the fields that assembly needs and leaves the others in `out`: the image keys, instance
// ranges, page classes and the tables warning can still be read there afterwards. In `run_lists`,
// place 0 is for paragraphs and place 1 for characters.
sdoc::AssemblyModel model_of(TablesOutput&& out) {
    sdoc::AssemblyModel m;
    m.text = std::move(out.text);
    m.page_starts = std::move(out.page_table);
    m.resolved_links = std::move(out.links);
    m.run_lists[0] = std::move(out.paragraph_runs);
    m.run_lists[1] = std::move(out.character_runs);
    m.paragraph_groups = std::move(out.paragraph_groups);
    m.property_lists[0] = std::move(out.kinds);
    m.maps = std::move(out.maps);
    m.section4 = std::move(out.objects);
    m.regions = std::move(out.regions);
    if (!out.pre_records.empty())
        m.section7 = sdoc::RecordGroup{kDirectoryPreBlocks, std::move(out.pre_records)};
    m.image_table = std::move(out.image_table);
    m.images = std::move(out.images);
    m.writer_tables = std::move(out.tables);
    return m;
}

}  // namespace folvane::css::cells
