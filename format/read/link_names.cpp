/*
 * Turns the three name levels of a 04 10 record into anchors that know their document and page,
 * and looks anchors up by target id. read_link_names walks one header section, passes each 04 10
 * record to parse_link_record and merges the results into pools of document and page names.
 * Anchors refer to the pools by index, so indexes local to a record are shifted during the merge.
 * LinkNames::find relies on the records being sorted by first id, an order the merge keeps at each
 * insertion.
 */
#include "format/read/link_names.hpp"

#include <algorithm>
#include <limits>

#include "format/read/names.hpp"
#include "format/try.hpp"

namespace folvane_format::read::names {

namespace {

constexpr size_t kLinkSection = 16;
constexpr uint8_t kNarrowChunk = 8, kLeafChunk = 4;
// A leaf chunk is 04, its kind, the 16-bit count, then the names.
constexpr size_t kLeafNames = 4;

// Joins the chunks of one level in order, so a position in the result numbers a document or page
// across the whole record, not within its chunk.
std::expected<std::vector<NamedValue>, Error> level_names(const std::vector<Bytes>& chunks) {
    std::vector<NamedValue> out;
    for (const Bytes& chunk : chunks) {
        FOLVANE_TRY_ASSIGN(auto names, parse_chunk(chunk, kNarrowChunk, false));
        for (auto& n : names) out.push_back(std::move(n));
    }
    return out;
}

// Empty names share one object, so they cost only their base: a 10-byte page name costs 16 + 10 +
// 16 = 42, an empty one 16.
uint64_t name_cost(size_t n, uint64_t base) {
    return base + (n > 0 ? n + 16 : 0);
}

}  // namespace

std::expected<LinkRecord, Error> parse_link_record(ByteView record) {
    FOLVANE_TRY_ASSIGN(auto rec, parse_name_record(record));
    if (rec.type != 0x10) return std::unexpected(Error::damaged("not a 04 10 record"));
    LinkRecord out;
    out.first_id = *get_be32(record, 8);
    FOLVANE_TRY_ASSIGN(auto documents, level_names(rec.levels[0]));
    FOLVANE_TRY_ASSIGN(auto pages, level_names(rec.levels[1]));
    std::vector<Bytes> leaves;
    for (const Bytes& chunk : rec.levels[2]) {
        // The count fills bytes 2 and 3, so the chunk must hold four bytes before it is read.
        if (chunk.size() <= 3 || chunk[0] != kLeafChunk)
            return std::unexpected(Error::damaged("name chunk header"));
        FOLVANE_TRY_ASSIGN(auto names, chunk_names(chunk, kLeafNames, *get_be16(chunk, 2)));
        for (auto& n : names.names) leaves.push_back(std::move(n));
    }
    const auto leaf_count = Error::damaged("04 10 leaf count");
    // Document and page values both count anchors, and pages are dealt to documents until each
    // count is used up. Documents 3, 0, 2 with pages 1, 2, 2 put pages 0 and 1 in document 0 and
    // page 2 in document 2; the empty document is stepped over but keeps its index.
    size_t document = 0, next_leaf = 0;
    uint64_t remaining = documents.empty() ? 0 : documents[0].value;
    for (size_t p = 0; p < pages.size(); ++p) {
        const uint32_t k = pages[p].value;
        if (k == 0) continue;
        if (remaining == 0) {
            do ++document;
            while (document < documents.size() && documents[document].value == 0);
            if (document >= documents.size()) return std::unexpected(leaf_count);
            remaining = documents[document].value;
        }
        if (remaining < k || leaves.size() - next_leaf < k) return std::unexpected(leaf_count);
        remaining -= k;
        for (uint32_t i = 0; i < k; ++i)
            out.anchors.push_back(
                {std::move(leaves[next_leaf++]), static_cast<uint32_t>(document), static_cast<uint32_t>(p)});
    }
    // The counts must come out exactly: a leftover leaf, an unfinished document or a later
    // document that still expects anchors makes the record damaged.
    if (next_leaf != leaves.size() || remaining != 0) return std::unexpected(leaf_count);
    for (size_t d = document + 1; d < documents.size(); ++d)
        if (documents[d].value != 0) return std::unexpected(leaf_count);
    for (auto& d : documents) out.documents.push_back(std::move(d.name));
    for (auto& p : pages) out.pages.push_back(std::move(p.name));
    // First id 10 with three anchors ends at 12. The sum is made in 64 bits so that it can be
    // clamped instead of wrapping.
    const uint64_t last =
        out.anchors.empty() ? out.first_id : uint64_t{out.first_id} + out.anchors.size() - 1;
    out.last_id = static_cast<uint32_t>(std::min<uint64_t>(last, std::numeric_limits<uint32_t>::max()));
    return out;
}

std::optional<LinkNames::Found> LinkNames::find(uint32_t t) const {
    auto it = std::upper_bound(records.begin(), records.end(), t,
                               [](uint32_t id, const Record& r) { return id < r.first_id; });
    if (it == records.begin()) return std::nullopt;
    const Record& r = *(it - 1);
    // Ids may have gaps between records: with three anchors from id 10, id 12 gives the third and
    // id 13 nothing.
    const uint64_t k = uint64_t{t} - r.first_id;
    if (k >= r.anchors.size()) return std::nullopt;
    const Anchor& a = r.anchors[static_cast<size_t>(k)];
    return Found{a.document < documents.size() ? documents[a.document] : empty,
                 a.page < pages.size() ? pages[a.page] : empty, a.name};
}

LinkNames read_link_names(const Document& doc) {
    LinkNames out;
    const SectionPair pair = doc.header().sections[kLinkSection];
    const uint64_t budget = kBudgetPerFileByte * doc.bytes().size();
    uint64_t used = 0;
    auto share = [&](Bytes& name) {
        return name.empty() ? out.empty : std::make_shared<const Bytes>(std::move(name));
    };
    for (uint32_t i = 0; i < pair.count; ++i) {
        const uint32_t number = uint32_t{pair.first} + i;
        const auto rec = doc.record(number);
        if (!rec || rec->size() <= 1 || (*rec)[0] != 0x04 || (*rec)[1] != 0x10) continue;
        auto parsed = parse_link_record(*rec);
        if (!parsed) {
            out.failures.emplace_back(number, parsed.error());
            continue;
        }
        if (parsed->anchors.empty()) continue;
        const auto place =
            std::lower_bound(out.records.begin(), out.records.end(), parsed->first_id,
                             [](const LinkNames::Record& r, uint32_t id) { return r.first_id < id; });
        // The first record read with a given first id wins; a later one is dropped without a
        // failure entry.
        if (place != out.records.end() && place->first_id == parsed->first_id) continue;
        uint64_t cost = 32;
        for (const auto& d : parsed->documents) cost += name_cost(d.size(), 16);
        for (const auto& p : parsed->pages) cost += name_cost(p.size(), 16);
        for (const auto& a : parsed->anchors) cost += name_cost(a.name.size(), 24);
        // Checked before any name is moved, so a refused record leaves the pools and the sum
        // untouched and a smaller one after it can still fit.
        if (used + cost > budget) {
            out.failures.emplace_back(number, Error::damaged("04 10 names larger than the budget"));
            continue;
        }
        used += cost;
        // The pool sizes before the merge are the shift: with five documents already there, the
        // record's document 1 becomes 6.
        const auto documents_before = static_cast<uint32_t>(out.documents.size());
        const auto pages_before = static_cast<uint32_t>(out.pages.size());
        for (auto& d : parsed->documents) out.documents.push_back(share(d));
        for (auto& p : parsed->pages) out.pages.push_back(share(p));
        LinkNames::Record record{parsed->first_id, {}};
        record.anchors.reserve(parsed->anchors.size());
        for (auto& a : parsed->anchors)
            record.anchors.push_back({share(a.name), documents_before + a.document, pages_before + a.page});
        out.records.insert(place, std::move(record));
    }
    return out;
}

}  // namespace folvane_format::read::names
