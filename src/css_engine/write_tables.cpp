/*
 * Turns the tables taken from a finished builder into the record sets of a document, or into a
 * refusal. write_tables runs numbered steps over one shared TablesRun: a step reads the builder's
 * tables and what earlier steps left there, then adds to the output. The order matters, because
 * the use counts gathered from runs and cells go into the kind table, and cell styles and runs are
 * renumbered only after that table is made. The first step that fails decides the refusal, and the
 * caller then gets no output. tables_of or take_tables makes the input, and model_of moves the
 * result into the assembly's model.
 */
#include "css_engine/write_tables.hpp"

#include <algorithm>
#include <utility>

#include "css_engine/refusals.hpp"
#include "format/cell_layout.hpp"
#include "format/try.hpp"
#include "image/imgout.hpp"
#include "image/pix.hpp"

namespace folvane::css_engine::cells {

using base::Refusal;
using folvane_format::get_le32;
using kinds::kFailed;
using kinds::kKindTooLarge;
using kinds::kNotEstablished;

namespace {

// The slice size does not affect the result: 40 runs are copied as 16, 16 and 8, in their old
// order.
constexpr size_t kRunSlice = 16;
constexpr uint32_t kInstancesRead = linking::kInstancesRead;

// Serves as the mapper of the _MAP macros as well, so that a helper's numeric code becomes a
// Refusal on its way out of a step.
Refusal code(uint32_t c) {
    return refusal::of_code(c);
}

// Copies the runs in slices, counting each format's uses.
std::expected<std::vector<Run>, Refusal> copy_runs(const std::vector<Run>& runs, size_t formats,
                                                   std::vector<kinds::Use>& uses) {
    // `uses` must already hold one entry per format, because the loop counts into it by format
    // number and checks that number only against `formats`.
    std::vector<Run> out;
    out.reserve(runs.size());
    for (size_t at = 0; at < runs.size(); at += kRunSlice) {
        const size_t n = std::min(kRunSlice, runs.size() - at);
        for (size_t i = at; i < at + n; ++i) {
            // The check comes before the count, as a run naming a format past the list would
            // otherwise index outside `uses`. With 3 formats, the numbers 0 to 2 pass and 3
            // refuses the whole list.
            if (runs[i].format >= formats) return std::unexpected(code(kFailed));
            ++uses[runs[i].format].count;
            out.push_back(runs[i]);
        }
    }
    return out;
}

// An image step's code as the builder hands it up.
Refusal image_code(uint32_t c) {
    // Two codes have refusals of their own here. The mapping holds for image steps only: kinds_of
    // turns the same kKindTooLarge into a different refusal, so the two must not be merged.
    if (c == kNotEstablished) return refusal::kBuilderSlot;
    if (c == kKindTooLarge) return refusal::kLinkPattern;
    return code(c);
}

// What write_images needs of one store entry. The picture's planes are views into the store, so a
// StoredImage must not outlive the store's bytes.
struct StoredImage {
    uint32_t key = 0;
    uint8_t scale = 0;
    uint8_t lossy_byte = 0;
    image::pix::PictureView picture;  // the planes where the store holds them, when it keeps them
};

// The entry of the image store that `where` places.
std::expected<StoredImage, uint32_t> read_image(ByteView store, const image::imgload::StoredPicture& where) {
    using namespace image_entry;
    // The offset is compared with the store size first, so that the unsigned subtraction after it
    // cannot wrap. An entry needs at least 16 + 24 = 40 bytes from its offset on.
    const size_t o = where.at;
    if (o > store.size() || store.size() - o < kHeadSize + kHeaderSize)
        return std::unexpected(kNotEstablished);
    // Both views have their full fixed size from here on, which is why the field reads below
    // dereference their results without a test.
    const ByteView head = store.subspan(o, kHeadSize);
    const ByteView header = store.subspan(o + kHeadSize, kHeaderSize);
    if (*get_le32(header, kZero) != 0) return std::unexpected(kNonZeroHead);
    const uint32_t width = *get_le32(header, kWidth), height = *get_le32(header, kHeight);
    if (width > image::pix::kMaxSide || height > image::pix::kMaxSide) return std::unexpected(kTooLarge);
    const uint32_t channels = *get_le32(header, kChannels);
    if (channels != 1 && channels != 3) return std::unexpected(kChannelCount);
    const uint32_t size = *get_le32(head, kSize);
    // Multiplied in 64 bits so that large sides cannot wrap.
    const uint64_t plane = uint64_t{width} * height;
    // The size field is held against the full height, not just the drawn rows. A picture of 100 by
    // 50 with 3 channels needs a size of at least 100 * 50 * 3 + 16 = 15016.
    if (size < plane * channels + kHeadSize) return std::unexpected(kTooSmall);
    // The drawn rows are a half-open range inside the picture. Once this holds, the row count
    // taken below cannot go negative, and an empty range is allowed.
    if (where.drawn_first > where.drawn_end || where.drawn_end > height)
        return std::unexpected(kNotEstablished);
    // The lossy byte is the same header byte that later forms the lowest 8 bits of image_flags.
    StoredImage image{where.offset, head[kScale], header[kFlagsLow], {}};
    // A picture that is not kept whole has no planes to point at, so its checked header fields are
    // enough and `picture` stays empty.
    if (!where.kept) return image;
    const uint64_t drawn = uint64_t{width} * (where.drawn_end - where.drawn_first);
    // Only the drawn rows lie in the store, so the bytes left after the two headers are measured
    // against those and not against the full height.
    if (store.size() - o - kHeadSize - kHeaderSize < drawn * channels)
        return std::unexpected(kNotEstablished);
    image::pix::PictureView& picture = image.picture;
    // The view has the picture's full height while its planes start at the first drawn row, so
    // readers need drawn_first and drawn_end to place a row.
    picture.plane_count = channels;
    picture.flags = channels == 3 ? image::pix::kColour : 0;
    picture.width = picture.stride = width;
    picture.height = height;
    // Planes follow one another without gaps. For width 100 and drawn rows 10 to 30 each takes
    // 2000 bytes, so three planes start 40, 2040 and 4040 bytes after the entry's offset.
    for (uint32_t c = 0; c < channels; ++c)
        picture.planes[c] = store.subspan(o + kHeadSize + kHeaderSize + c * drawn, drawn);
    picture.drawn_first = where.drawn_first;
    picture.drawn_end = where.drawn_end;
    picture.fill = where.fill;
    // Packs three header fields into one word: low byte 0x01, high byte 0x02 and flags word 0x0003
    // give 0x00030201.
    picture.image_flags = uint32_t{header[kFlagsLow]} | uint32_t{header[kFlagsHigh]} << 8 |
                          uint32_t{*folvane_format::get_le16(header, kFlagsWord)} << 16;
    // Stored as red << 16 | green << 8 | blue, little-endian.
    picture.transparent = {header[kTransparent + 2], header[kTransparent + 1], header[kTransparent]};
    return image;
}

// The records of the pictures, in store order: those the loader wrote as it stored them, and
// those of the pictures it kept whole, written here. Each is checked against the store operations
// that make it as it is made.
std::expected<void, Refusal> write_images(BuilderTables& b, uint32_t options,
                                          image::imgout::ImageRecords& records, std::vector<uint32_t>& keys) {
    // Without pictures the image options are not even looked at, so options that would be refused
    // otherwise pass here.
    if (b.image_count == 0) return {};
    if (auto refusal = image::imgout::depth_refusal(options)) return std::unexpected(*refusal);
    const std::optional<image::imgload::WrittenPictures>& written = b.written_pictures;
    // A mismatch between the loader's options and these is a mistake in the calling program and
    // not a property of the document, hence an exception instead of a refusal.
    if (written && written->options != options)
        throw base::InternalDefect("image records written at other image options than the document's");
    // The checks run picture by picture, so the first picture with a problem decides the refusal.
    // For a single picture, the store entry is checked first, then the lossy byte, then the
    // refusal the loader noted.
    for (uint32_t i = 0; i < b.image_count; ++i) {
        if (i >= b.stored_pictures.size()) return std::unexpected(image_code(kFailed));
        const image::imgload::StoredPicture& where = b.stored_pictures[i];
        FOLVANE_TRY_ASSIGN_MAP(auto image, read_image(b.image_store, where), image_code);
        if (auto refusal = image::imgout::lossy_refusal(options, image.lossy_byte))
            return std::unexpected(*refusal);
        // The loader's refusal carries a picture index and is raised only when the loop gets
        // there, so a problem in an earlier picture still wins.
        if (written && written->refused && written->refused->first == i)
            return std::unexpected(written->refused->second);
        // The two ways of making records exclude each other: a kept picture demands that the
        // loader wrote none, and one not kept demands that it did. A store mixing both ends in an
        // exception.
        if (where.kept) {
            if (written)
                throw base::InternalDefect("a picture kept whole in a store whose pictures are written");
            FOLVANE_TRY(
                image::imgout::write_checked(records, options, image.key, image.scale, image.picture));
        } else if (!written) {
            throw base::InternalDefect("a picture whose records the loader wrote without its records");
        }
        // Keys are collected in store order, and check_placements later searches this list by
        // halving, which relies on them ascending.
        keys.push_back(image.key);
    }
    if (!written) return {};
    // Numbered from the document's first image record on.
    image::imgout::ImageRecords& loaded = b.written_pictures->records;
    // The loader's numbers are relative, so the document's first image record is added to each. If
    // that is record 5, an entry starting at 2 moves to 7.
    for (image::imgout::ImageEntry& entry : loaded.entries)
        entry.first_record = static_cast<uint16_t>(entry.first_record + records.first_record);
    loaded.first_record = records.first_record;
    // Replacing `records` whole loses nothing: with loader-written records the loop never reaches
    // write_checked, so only first_record had been set, and that was carried over just above.
    records = std::move(loaded);
    return {};
}

// Needs the finished key list of write_images. The first placement that refused_when_written picks
// out ends the check, and the keys only decide which refusal it gets.
std::expected<void, Refusal> check_placements(const BuilderTables& b, const std::vector<uint32_t>& keys) {
    for (const Placement& p : b.placements) {
        if (!image::imgload::refused_when_written(p.placement)) continue;
        // Of those placements, one whose key is among the written pictures gets the shared-image
        // refusal. One without a stored picture, or with an unknown key, gets the general failure.
        if (p.key != kNoStoredPicture && std::binary_search(keys.begin(), keys.end(), p.key))
            return std::unexpected(refusal::kSharedImage);
        return std::unexpected(code(kFailed));
    }
    return {};
}

// Whether the keys rise strictly, so equal neighbours fail: 3, 7, 9 passes and 3, 7, 7 does not.
// Lists of no or one entry pass.
template <typename Starts>
bool grows(const Starts& list) {
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].key <= list[i - 1].key) return false;
    return true;
}

// Makes one layout entry per table instance, in instance order, and hands them over with the cell
// starts. It must see the cell state after ordering and renumbering, as it copies the values.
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

// Builds class 0 from the table items and class 1 from the band items. All fallible parts are made
// first, so the writer tables are filled only when every one succeeded.
std::expected<sdoc::WriterTables, Refusal> class_tables(const CellState& s) {
    FOLVANE_TRY_ASSIGN_MAP(auto items0, table_items(s), code);
    FOLVANE_TRY_ASSIGN_MAP(auto items1, band_items(s), code);
    FOLVANE_TRY_ASSIGN_MAP(auto records0, class_records(0, items0), code);
    FOLVANE_TRY_ASSIGN_MAP(auto records1, class_records(1, items1), code);
    FOLVANE_TRY_ASSIGN_MAP(auto trace0, class_trace(0, items0), code);
    FOLVANE_TRY_ASSIGN_MAP(auto trace1, class_trace(1, items1), code);
    sdoc::WriterTables w;
    w.first11 = std::move(records0.index);
    w.more11 = std::move(records0.groups);
    w.first12 = std::move(records1.index);
    w.more12 = std::move(records1.groups);
    w.trace = std::move(trace0);
    // The operations of class 1 go behind those of class 0, giving one trace in class order.
    w.trace.ops.insert(w.trace.ops.end(), trace1.ops.begin(), trace1.ops.end());
    return w;
}

// One run of `write_tables`, filled in step by step.
struct TablesRun {
    TablesRun(BuilderTables&& tables, uint32_t table_options_)
        : b(std::move(tables)), table_options(table_options_) {}

    // Owned by the run. Its text stays here until the last step, because several steps read the
    // text or its length.
    BuilderTables b;
    uint32_t table_options;
    TablesOutput out;
    // The use counts and kinds shared by the steps. The count lists must be sized to their format
    // lists before anything counts into them.
    kinds::KindState ks;
    // Checked copies of the builder's runs. They carry the builder's format numbers until step 12
    // rewrites them in place.
    std::vector<Run> paragraph_runs;
    std::vector<Run> character_runs;
    // Empty when the document opened no table, and set even when tables are ignored.
    std::optional<CellState> cells;
    image::imgout::ImageRecords images;
    // Filled by step 6 and read again by step 13.
    ParagraphGroups groups;
    // Text position of the first table instance beyond the number that is read. It stays empty
    // when there are not that many.
    std::optional<uint32_t> warning_position;
};

// 2. Writer state.
std::expected<void, Refusal> writer_state(TablesRun& t) {
    t.ks.table_options = t.table_options;
    // One counter per format, made before the copies below count into them by format number.
    t.ks.paragraph_uses.resize(t.b.paragraph_formats.size());
    t.ks.character_uses.resize(t.b.character_formats.size());
    FOLVANE_TRY_ASSIGN(t.paragraph_runs,
                       copy_runs(t.b.paragraph_runs, t.b.paragraph_formats.size(), t.ks.paragraph_uses));
    FOLVANE_TRY_ASSIGN(t.character_runs,
                       copy_runs(t.b.character_runs, t.b.character_formats.size(), t.ks.character_uses));
    return {};
}

// 3. Table options: the three table rewrites are accepted only together with IgnoreTables.
std::expected<void, Refusal> check_table_options(const TablesRun& t) {
    // A document that opened no table is accepted with any of these options.
    if (t.b.tables_opened == 0) return {};
    const auto rewrite_alone = [&](uint32_t bit) {
        // True when the rewrite's bit is set and the ignore bit is clear. If the bits were 4 and
        // 1, options of 4 would give true, while 5 and 1 would give false.
        return (t.table_options & (bit | table_bit::kIgnoreTables)) == bit;
    };
    if (rewrite_alone(table_bit::kUnfoldFullPageTables))
        return std::unexpected(refusal::kUnfoldFullPageTables);
    if (rewrite_alone(table_bit::kUseMaximumBottomReach))
        return std::unexpected(refusal::kUseMaximumBottomReach);
    if (rewrite_alone(table_bit::kUseMinimumDepth)) return std::unexpected(refusal::kUseMinimumDepth);
    return {};
}

// 4. Tables.
std::expected<void, Refusal> tables(TablesRun& t) {
    if (t.b.tables_opened == 0) return {};
    t.ks.cell_uses.resize(t.b.cell_styles.size());
    // The state is created even if tables are ignored. It is then ordered without any serialised
    // tables, and table_records still runs and sets the output's tables.
    t.cells.emplace();
    if ((t.table_options & table_bit::kIgnoreTables) == 0)
        FOLVANE_TRY_MAP(serialise_tables(*t.cells, t.b.table_area, t.ks.cell_uses), code);
    FOLVANE_TRY_MAP(order_tables(*t.cells), code);
    return {};
}

// 5. Images.
std::expected<void, Refusal> images(TablesRun& t, uint32_t image_options) {
    // Set before the records are written, since write_images numbers from it. A text of 70000
    // bytes fills 3 records after record 0, so images begin at record 4; with an empty text they
    // begin at 1.
    t.images.first_record = static_cast<uint16_t>(first_image_record(t.b.text.size()));
    FOLVANE_TRY(write_images(t.b, image_options, t.images, t.out.image_keys));
    FOLVANE_TRY(check_placements(t.b, t.out.image_keys));
    return {};
}

// 7. Kinds.
std::expected<void, Refusal> kinds_of(TablesRun& t) {
    // Comes after the steps that are given the use counts: the run copies, the cells and the
    // paragraph groups. The three format lists are passed in the order paragraph, character, cell.
    if (auto r = kinds::kind_table(t.ks, {&t.b.paragraph_formats, &t.b.character_formats, &t.b.cell_styles});
        !r)
        return std::unexpected(r.error() == kKindTooLarge ? refusal::kKindPastFF : code(r.error()));
    return {};
}

// 8. Class records, table instances and the cell layout.
std::expected<void, Refusal> table_records(TablesRun& t) {
    // Without a cell state the output's tables stay unset and its instance ranges empty.
    if (!t.cells) return {};
    CellState& cells = *t.cells;
    // Cell styles take their new numbers before any record is built from the cells, otherwise the
    // class records and the layout would carry the builder's numbers.
    FOLVANE_TRY_MAP(renumber_cell_styles(cells, t.ks.cell_uses), code);
    FOLVANE_TRY_ASSIGN(auto w, class_tables(cells));
    FOLVANE_TRY_ASSIGN_MAP(auto depths, instances_by_depth(cells), code);
    // Indexing from zero, this entry is the first one past the limit. The size test guarantees
    // that it exists.
    if (cells.instances.size() > kInstancesRead) t.warning_position = cells.instances[kInstancesRead].start;
    for (const sdoc::Group& d : depths)
        if (!grows(d)) return std::unexpected(refusal::kDepthStarts);
    w.kind1_groups = std::move(depths);
    // Step 11 merges these ranges with the preformatted blocks, so this step has to run before it.
    t.out.instance_ranges = instance_ranges(cells);
    w.cell_layout = record_writer(cells);
    t.out.tables = std::move(w);
    return {};
}

// 10. Image maps, then the link entries.
std::expected<void, Refusal> maps_and_links(TablesRun& t) {
    // The areas are worked out once from maps and links together. The map table takes them whole
    // and the link table takes their ids, which keeps both in agreement.
    FOLVANE_TRY_ASSIGN(auto areas, map_areas(t.b.maps, t.b.links));
    FOLVANE_TRY_ASSIGN(auto maps, map_table_bytes(t.b.maps, areas));
    if (maps.count > 0) t.out.maps = std::move(maps);
    FOLVANE_TRY_ASSIGN(t.out.links, link_table(t.b.links, areas.ids));
    return {};
}

// 11. Preformatted blocks and the regions they share with tables.
std::expected<void, Refusal> preformatted(TablesRun& t) {
    // Gets the runs along with the builder's format lists, so it must run while the runs still
    // carry the builder's format numbers, that is, before step 12.
    FOLVANE_TRY_ASSIGN_MAP(auto blocks,
                           pre_blocks(t.paragraph_runs, t.b.paragraph_formats, t.character_runs,
                                      t.b.character_formats, t.b.text),
                           code);
    // Block starts must rise strictly; two blocks starting at the same position are refused.
    for (size_t i = 1; i < blocks.size(); ++i)
        if (blocks[i].start <= blocks[i - 1].start) return std::unexpected(refusal::kPreStarts);
    // Reduced to start and end pairs, the form the table instances already have, so both kinds can
    // be merged into one list of regions.
    std::vector<std::pair<uint32_t, uint32_t>> block_ranges;
    for (const PreBlock& p : blocks) block_ranges.emplace_back(p.start, p.end);
    t.out.regions = merge_regions(block_ranges, t.out.instance_ranges);
    t.out.pre_records = pre_records(blocks);
    return {};
}

// 13. Paragraph-group lists.
std::expected<void, Refusal> group_list(TablesRun& t) {
    // Uses the groups of step 6 with the paragraph use counts as they stand after the kind table.
    FOLVANE_TRY_ASSIGN_MAP(auto lists, group_lists(t.groups, t.ks.paragraph_uses), code);
    for (const sdoc::Group& level : lists)
        if (!grows(level)) return std::unexpected(refusal::kGroupStarts);
    t.out.paragraph_groups = std::move(lists);
    return {};
}

// 14. Image table.
void image_table(TablesRun& t) {
    // Reads the entries, not the records, so moving the records out below does not disturb it. The
    // image block itself is left unset when no record was written.
    t.out.image_table = image_table_records(t.images.entries);
    if (!t.images.records.empty())
        t.out.images = sdoc::ImageBlock{std::move(t.images.records), t.images.first_record, t.images.depths};
}

// 15. The tables warning.
void tables_warning(TablesRun& t) {
    // The position comes from table_records, which therefore has to run first. The pages and names
    // are still in the builder's tables at this point.
    if (!t.cells || !t.warning_position) return;
    std::vector<linking::PageOf> pages;
    for (const PageRecord& p : t.b.pages) pages.push_back({p.name, p.start});
    t.out.tables_warning = linking::tables_warning(pages, t.b.names, t.b.names.size(),
                                                   t.cells->instances.size(), *t.warning_position);
}

// 18. Page table and page classes, ordered both ways.
std::expected<void, Refusal> page_classes(TablesRun& t) {
    // Takes the text's length, so it must run before step 19 moves the text away.
    FOLVANE_TRY_ASSIGN(auto table, page_table(t.b.pages, static_cast<uint32_t>(t.b.text.size())));
    // The full qualification is needed: inside this function the plain name finds the step itself
    // and not the function of the enclosing namespace.
    const PageClasses writer = css_engine::cells::page_classes(table);
    const PageClasses stable = page_classes_stable(table);
    // Pages are accepted only if both orderings give the same classes; where they differ, the
    // result would depend on how ties are ordered.
    if (writer != stable) return std::unexpected(refusal::kClassOrder);
    t.out.page_table = std::move(table);
    t.out.page_classes = stable;
    return {};
}

}  // namespace

std::expected<TablesOutput, Refusal> write_tables(BuilderTables b, uint32_t table_options,
                                                  uint32_t image_options) {
    // 1. Open page.
    if (b.open_page != kNoPage) return std::unexpected(refusal::kPageOpen);
    // `b` is moved from here on; the steps reach the tables through t.b only.
    TablesRun t(std::move(b), table_options);
    FOLVANE_TRY(writer_state(t));
    FOLVANE_TRY(check_table_options(t));
    FOLVANE_TRY(tables(t));
    FOLVANE_TRY(images(t, image_options));
    // 6. Paragraph groups.
    FOLVANE_TRY_ASSIGN_MAP(t.groups, paragraph_groups(t.b.blocks, t.b.paragraph_formats, t.ks.paragraph_uses),
                           code);
    FOLVANE_TRY(kinds_of(t));
    FOLVANE_TRY(table_records(t));
    // 9. Object entries.
    FOLVANE_TRY_ASSIGN(t.out.objects,
                       css_engine::cells::object_entries(t.b.markers, t.b.placements, t.out.image_keys));
    FOLVANE_TRY(maps_and_links(t));
    FOLVANE_TRY(preformatted(t));
    // 12. Formats renumbered to their top records.
    if (!renumber_runs(t.paragraph_runs, t.ks.paragraph_uses) ||
        !renumber_runs(t.character_runs, t.ks.character_uses))
        return std::unexpected(code(kNotEstablished));
    FOLVANE_TRY(group_list(t));
    image_table(t);
    tables_warning(t);
    // 16. Kind records.
    t.out.kinds = kinds::compile_kinds(t.ks);
    // 17. Runs as positions and formats.
    t.out.paragraph_runs = split_runs(t.paragraph_runs);
    // Split after the renumbering, so the output lists carry the new format numbers.
    t.out.character_runs = split_runs(t.character_runs);
    FOLVANE_TRY(page_classes(t));
    // 19. The text.
    t.out.text = std::move(t.b.text);
    return std::move(t.out);
}

// Copies what the writer needs, apart from the image store and its picture list, which are only
// viewed. The builder must therefore stay alive and its store unchanged while the tables are in
// use.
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
    // Stops at the marker count or at the last whole record, whichever comes first: a count of 3
    // over 30 bytes yields 2 markers.
    for (size_t i = 0; i < b.marker_count && (i + 1) * kMarkerSize <= b.markers.size(); ++i) {
        const ByteView m = ByteView(b.markers).subspan(i * kMarkerSize, kMarkerSize);
        t.markers.push_back({*get_le32(m, 0), *get_le32(m, 4), *get_le32(m, 8)});
    }
    for (const builder::LinkRecord& l : b.links)
        t.links.push_back({l.name, l.fragment, l.next, l.text_flag, l.start, l.end, l.target});
    for (const builder::RecordedMap& m : b.maps.maps) {
        // The map is added with empty areas, filled through the reference just below. That
        // reference holds because t.maps does not grow until the next round.
        ImageMap& map = t.maps.emplace_back(ImageMap{m.position, m.uses, {}, m.link_positions});
        for (const builder::MapArea& a : m.areas) map.areas.push_back({a.shape, a.coordinates});
    }
    // Depth and flags share one word, flags in the upper half: depth 2 with flags 1 becomes
    // 0x00010002.
    for (const builder::BlockRecord& r : b.blocks.records)
        t.blocks.push_back({static_cast<uint32_t>(r.next), r.start, r.end, r.para,
                            uint32_t{r.depth} | uint32_t{r.flags} << 16});
    for (const builder::PageRecord& p : b.pages) t.pages.push_back({p.current_page, p.start, p.end, p.flags});
    t.names = b.names;
    const image::imgload::ImageStore& store = b.images.store;
    t.image_store = store.bytes;
    t.stored_pictures = store.pictures;
    t.written_pictures = store.written;
    t.image_count = static_cast<uint32_t>(store.pictures.size());
    for (const image::imgload::Placement& p : b.images.table.placements)
        t.placements.push_back({p.stored, p.text_position, p.flag_byte});
    return t;
}

BuilderTables take_tables(builder::Builder& b) {
    // The large parts are taken out before tables_of runs, so its copies of them are empty and
    // cheap. They are put into the result afterwards.
    Bytes text = std::move(b.text);
    b.text = {};
    std::optional<image::imgload::WrittenPictures> written = std::move(b.images.store.written);
    // Moving from an optional leaves it holding a moved-out value, so it is reset to make the
    // builder truly without records, and the copy in tables_of empty.
    b.images.store.written.reset();
    BuilderTables t = tables_of(std::as_const(b));
    t.text = std::move(text);
    t.written_pictures = std::move(written);
    return t;
}

// Moves the parts the assembly lays out. The tables warning, page classes, image keys and instance
// ranges are not taken, so they can still be read from `out` after the call.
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
    // The section stays unset for a document without preformatted blocks, instead of holding an
    // empty group.
    if (!out.pre_records.empty())
        m.section7 = sdoc::RecordGroup{kDirectoryPreBlocks, std::move(out.pre_records)};
    m.image_table = std::move(out.image_table);
    m.images = std::move(out.images);
    m.writer_tables = std::move(out.tables);
    return m;
}

}  // namespace folvane::css_engine::cells
