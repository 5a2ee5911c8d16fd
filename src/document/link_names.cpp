/*
 * Flattens the numbered link targets into a tree of documents, pages and anchors, then packs that
 * tree into records with one list of chunks per level. gather checks the indices and counts while
 * it builds the tree, and write walks it depth first into Planner, which settles where chunks and
 * records end. encode turns each plan into bytes and hands them to the seal shared with the
 * exported names. Targets are not renumbered on the way: a record states just its first and last
 * number, so the order of the walk has to stay that of the input list.
 */
#include "document/link_names.hpp"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "document/export_names.hpp"
#include "format/names.hpp"
#include "format/try.hpp"

namespace folvane::document::link_names {

namespace {

using base::Refusal;
using css_engine::targets::ExternalTargets;
using folvane_format::Bytes;

const Refusal kNotByName{
    "FUN_100af360",
    "an ExternalDocuments Specification whose Lookup is not ByName: its pages are written without "
    "a name and its leaves as the value slot +0x58 (FUN_1000eff0) gives, not ported"};
const Refusal kLongPageKey{
    "FUN_100af4a0",
    "a target page whose key is longer than the 0x1000 bytes FUN_100af4a0 gives FUN_1000ef40: "
    "what the store read answers then is not established"};
const Refusal kLongAnchor{
    "FUN_100af360",
    "a target anchor longer than the 0x1000 bytes FUN_100af360 gives FUN_1000eff0: what the "
    "store read answers then is not established"};
const Refusal kChunkTooLarge{
    "FUN_100b0010",
    "a chunk of section 16 kind 0x10 over the 0x1000 bytes of its buffer (state +0x13c): the "
    "original writes past it"};
const Refusal kRecordTooLarge{
    "FUN_100b0620",
    "a record of section 16 kind 0x10 over 0xfffe bytes (LAB_100b109a): what the writer does "
    "then is not read"};
constexpr int32_t kSpecPastList = static_cast<int32_t>(0x85030001U);
constexpr int32_t kTargetsMismatch = static_cast<int32_t>(0x85030003U);

// Chunks of the two upper levels are counted with a head of 8 bytes, against 12 for the page
// chunks of the exported names, which are also given a pair of 16-bit hash bounds.
constexpr size_t kCountedHead = 8;
constexpr size_t kLevels = 3;

using export_names::kChunkLimit;
using export_names::kRecordChunks;
using export_names::length_bytes;

// The three levels gathered from the numbered targets.
struct Page {
    std::string_view key;
    std::vector<std::string_view> targets;  // anchor names, empty for the page itself
};
struct Document {
    // Path, keys and anchor names are held as views up to encode, which copies them into Bytes, so
    // the targets given to write have to stay unchanged until then.
    std::string_view path;
    std::vector<Page> pages;
};

std::expected<std::vector<Document>, Refusal> gather(const ExternalTargets& t) {
    std::vector<Document> documents;
    // Both cursors run on across the spec groups and are not reset: a group states how many page
    // groups it takes, and a page group how many targets, and each takes the next ones in the flat
    // lists. Groups of 2 and 3 pages thus use page groups 0 to 1 and 2 to 4.
    size_t next_page = 0;
    size_t next_target = 0;
    for (const css_engine::targets::SpecGroup& sg : t.spec_groups) {
        if (sg.spec >= t.specs.size()) return std::unexpected(Refusal(kSpecPastList));
        const css_engine::targets::TargetSpec& spec = t.specs[sg.spec];
        if (spec.lookup != link::externals::Lookup::ByName) return std::unexpected(kNotByName);
        Document d{spec.path, {}};
        // Sums 32-bit counts in 64 bits so that the total cannot wrap and match sg.targets by
        // accident.
        uint64_t counted = 0;
        for (uint32_t p = 0; p < sg.page_groups; ++p) {
            if (next_page >= t.page_groups.size()) return std::unexpected(Refusal(kTargetsMismatch));
            const css_engine::targets::PageGroup& pg = t.page_groups[next_page++];
            if (pg.table >= t.tables.size() || pg.page >= t.tables[pg.table].pages.size())
                return std::unexpected(Refusal(kTargetsMismatch));
            const css_engine::targets::PageEntry& entry = t.tables[pg.table].pages[pg.page];
            if (entry.key.size() > kMaxKey) return std::unexpected(kLongPageKey);
            Page page{entry.key, {}};
            for (uint32_t n = 0; n < pg.targets; ++n) {
                if (next_target >= t.targets.size()) return std::unexpected(Refusal(kTargetsMismatch));
                const css_engine::targets::Target& target = t.targets[next_target++];
                // Stays empty for a target that is not an AnchorTarget, which stands for the page
                // itself; it still takes an entry, since it has a number of its own.
                std::string_view name;
                if (const auto* a = std::get_if<css_engine::targets::AnchorTarget>(&target)) {
                    if (a->table >= t.tables.size() || a->page >= t.tables[a->table].pages.size())
                        return std::unexpected(Refusal(kTargetsMismatch));
                    const auto& anchors = t.tables[a->table].pages[a->page].anchors;
                    if (!anchors || a->anchor >= anchors->size())
                        return std::unexpected(Refusal(kTargetsMismatch));
                    name = (*anchors)[a->anchor].name;
                    if (name.size() > kMaxKey) return std::unexpected(kLongAnchor);
                }
                page.targets.push_back(name);
            }
            counted += pg.targets;
            d.pages.push_back(std::move(page));
        }
        // The spec group states its number of targets separately from its page groups, and the two
        // have to agree.
        if (counted != sg.targets) return std::unexpected(Refusal(kTargetsMismatch));
        documents.push_back(std::move(d));
    }
    return documents;
}

struct Entry {
    std::string_view name;
    // Counts the targets placed under this entry in the open record, so an entry carried over a
    // cut starts again at 0.
    uint32_t targets = 0;  // of this record
};
struct RecordPlan {
    std::array<std::vector<std::vector<Entry>>, kLevels> chunks;
    uint32_t first_target = 0;
    uint32_t last_target = 0;
};

// One open chunk per level in the open record; a document and a page cut by the end of a record
// start the next record's chunks again.
class Planner {
  public:
    std::vector<RecordPlan> records;

    void place_document(std::string_view path) { place(0, path); }
    void place_page(std::string_view key) { place(1, key); }
    // Needs a document and a page open, since the target is counted on the last entry of both
    // levels. place may cut the record first, but it puts both back before the counts are raised,
    // so they go to the record that holds the target.
    void place_target(std::string_view anchor) {
        place(2, anchor);
        m_open[0].back().targets += 1;
        m_open[1].back().targets += 1;
        ++m_next_target;
    }

    void finish() {
        for (size_t level = 0; level < kLevels; ++level) close_chunk(level);
        if (chunks() != 0) close_record();
    }

  private:
    static size_t cost(size_t level, size_t length) {
        if (level < 2) return 2 + length_bytes(length) + length + 1;
        // A length of 10 costs 16 and one of 128 costs 135; the extra byte from 128 on matches
        // length_bytes.
        return length + 6 + (length > 127 ? 1 : 0);
    }
    bool fits(size_t level, size_t c) const {
        if (level < 2) return m_size[level] + c <= kChunkLimit - 1;
        // Adds one byte for each entry already in the chunk and 5 more on top of the summed costs.
        // With 10 names of 10 bytes in the chunk, an eleventh gives 10 + 4 + 160 + 16 + 1 = 191.
        return m_open[2].size() + 4 + m_size[2] + c + 1 < kChunkLimit;
    }

    void place(size_t level, std::string_view name) {
        const size_t c = cost(level, name.size());
        if (!fits(level, c)) {
            close_chunk(level);
            size_t count = chunks();
            // Open chunks of the other levels will each take a slot, so they count too. When a
            // target needs a new chunk with six closed and a document and a page chunk open, the
            // count is 8 and the record is cut.
            for (size_t other = 0; other < kLevels; ++other)
                if (other != level && !m_open[other].empty()) ++count;
            if (count >= kRecordChunks) cut_record(level);
        }
        m_open[level].push_back({name, 0});
        m_size[level] += c;
    }

    // Closes the record while an entry of `level` waits: the document (and the page) it belongs
    // to keep their targets placed so far and begin again in the next record.
    void cut_record(size_t level) {
        std::vector<Entry> carried;
        for (size_t upper = 0; upper < level; ++upper) {
            if (m_open[upper].empty()) continue;
            // The name has to be saved before the entry may be popped and before close_chunk
            // empties the level.
            carried.push_back({m_open[upper].back().name, 0});
            // An entry with no target in this record is left out of it and is listed first in the
            // next one.
            if (m_open[upper].back().targets == 0) m_open[upper].pop_back();
        }
        for (size_t l = 0; l < kLevels; ++l) close_chunk(l);
        close_record();
        for (size_t upper = 0; upper < carried.size(); ++upper) {
            m_open[upper].push_back(carried[upper]);
            m_size[upper] += cost(upper, carried[upper].name.size());
        }
    }

    size_t chunks() const {
        return m_plan.chunks[0].size() + m_plan.chunks[1].size() + m_plan.chunks[2].size();
    }
    // Does nothing on an empty level, so callers need not check, and no empty chunk gets into a
    // plan.
    void close_chunk(size_t level) {
        if (m_open[level].empty()) return;
        m_plan.chunks[level].push_back(std::exchange(m_open[level], {}));
        m_size[level] = level < 2 ? kCountedHead : 0;
    }
    void close_record() {
        m_plan.first_target = m_first_target;
        // The last number is inclusive. m_next_target is raised after place returns, so a target
        // that waits for the cut is not yet counted: if 100 were placed, the first record covers 0
        // to 99 and the waiting one opens the next with 100.
        m_plan.last_target = m_next_target - 1;
        records.push_back(std::exchange(m_plan, {}));
        m_first_target = m_next_target;
    }

    RecordPlan m_plan;
    std::array<std::vector<Entry>, kLevels> m_open;
    std::array<size_t, kLevels> m_size{kCountedHead, kCountedHead, 0};
    uint32_t m_first_target = 0;
    uint32_t m_next_target = 0;
};

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::expected<Bytes, Refusal> encode(const RecordPlan& plan) {
    std::vector<std::vector<Bytes>> lists(kLevels);
    for (size_t level = 0; level < 2; ++level) {
        for (const auto& chunk : plan.chunks[level]) {
            std::vector<folvane_format::names::CountedEntry> entries;
            for (const Entry& e : chunk) entries.push_back({bytes_of(e.name), e.targets});
            lists[level].push_back(folvane_format::names::counted_chunk(entries, std::nullopt));
        }
    }
    for (const auto& chunk : plan.chunks[2]) {
        std::vector<Bytes> anchors;
        for (const Entry& e : chunk) anchors.push_back(bytes_of(e.name));
        lists[2].push_back(folvane_format::names::link_leaf_chunk(anchors));
    }
    // The head is 12 bytes: four single bytes, then the first and last target number as 32-bit
    // big-endian values.
    Bytes head{folvane_format::names::LINK_RECORD_TYPE, 0, 0, 0};
    folvane_format::put_be32(head, plan.first_target);
    folvane_format::put_be32(head, plan.last_target);
    return export_names::seal(folvane_format::names::LINK_RECORD_TYPE, head, lists, kChunkTooLarge,
                              kRecordTooLarge);
}

}  // namespace

std::expected<std::vector<Bytes>, Refusal> write(const std::optional<ExternalTargets>& targets) {
    // Answered before gather, so spec groups without any target are not checked and cause no
    // refusal.
    if (!targets || targets->targets.empty()) return std::vector<Bytes>{};
    FOLVANE_TRY_ASSIGN(const auto documents, gather(*targets));
    Planner planner;
    for (const Document& d : documents) {
        planner.place_document(d.path);
        for (const Page& p : d.pages) {
            planner.place_page(p.key);
            for (const std::string_view anchor : p.targets) planner.place_target(anchor);
        }
    }
    planner.finish();
    std::vector<Bytes> records;
    for (const RecordPlan& plan : planner.records) {
        FOLVANE_TRY_ASSIGN(auto record, encode(plan));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace folvane::document::link_names
