/*
 * Turns a document's class records and table-instance records into the Classes that build_classes
 * returns. Class records are first cut into one byte view per entry, then each view is decoded on
 * its own, with its list of numbers read by read_index_list through a bounded Reader. Position in
 * the vectors carries meaning, since entries stay in class order. Faults are not reported: a
 * broken record ends the reading of its section and keeps what came before, while a broken entry
 * becomes an empty optional in its place.
 */
#include "format/read/cells.hpp"

#include "format/read/props.hpp"
#include "format/try.hpp"

namespace folvane_format::read::cells {

namespace {

constexpr size_t kClassSections[2] = {11, 12};
constexpr uint8_t kWide = 0x01, kSingleForm = 0x02, kListForm = 0x04, kTwoByteItems = 0x08;
constexpr uint8_t kNoSpans = 0x10, kTwoByteSpans = 0x20;
// The same bit as kNoSpans, but tested in the first byte of an instance entry, not in the flags of
// a class entry.
constexpr uint8_t kHasExtension = 0x10;
const Bytes kInstanceData{6, 6};

// The entries of one class, as byte views in class order; reading stops at the first fault.
std::vector<ByteView> class_entries(const Document& doc, size_t section) {
    std::vector<ByteView> out;
    const SectionPair pair = doc.header().sections[section];
    for (uint32_t i = 0; i < pair.count; ++i) {
        const auto rec = doc.record(size_t{pair.first} + i);
        if (!rec || rec->size() < 2) break;
        const ByteView r = *rec;
        if (r[0] == 0x04 && r[1] == 0x07) continue;
        if (r.size() < 10 || r[0] != 0x04 || r[1] != 0x08 || r[4] != 0x06) break;
        const uint16_t first = *get_be16(r, 6), after = *get_be16(r, 8);
        if (after < first) break;
        const size_t count = size_t{after} - first;
        const size_t area = 12 + 2 * count;
        if (r.size() < area) break;
        // Records must number their entries without a gap: after three entries the next record has
        // to start at 3. Otherwise an entry's place in the result would no longer be its number.
        bool sound = first == out.size();
        // Entries are held back here until the whole record has passed, so a record with one bad
        // offset adds none of its entries.
        std::vector<ByteView> entries;
        entries.reserve(count);
        size_t previous = 0;
        for (size_t j = 0; sound && j < count; ++j) {
            // The table holds count + 1 offsets from byte 10, relative to the area after it. With
            // count 2 the area starts at 16, and offsets 0, 20, 36 give entries at 16..36 and
            // 36..52.
            const size_t from = *get_be16(r, 10 + 2 * j), to = *get_be16(r, 12 + 2 * j);
            if (from < previous || to < from || to > r.size() - area)
                sound = false;
            else
                entries.push_back(r.subspan(area + from, to - from));
            previous = from;
        }
        if (!sound) break;
        out.insert(out.end(), entries.begin(), entries.end());
    }
    return out;
}

std::optional<TableEntry> table_entry(ByteView e) {
    if (e.size() < 14 || e[0] != 14) return std::nullopt;
    const bool wide = e[1] & kWide;
    if (wide && e.size() < 22) return std::nullopt;
    TableEntry t;
    t.flags = e[1];
    t.carried = {e[2], e[3], e[4]};
    t.column_count = *get_be16(e, 6);
    t.row_count = *get_be16(e, 8);
    t.row_group_count = *get_be16(e, 10);
    t.cell_count = *get_be16(e, 12);
    t.format_index = e[5];
    if (wide) {
        // A wide entry keeps the low parts where a narrow one has them and adds the high parts
        // behind: e[5] = 0x2C with e[15] = 0x01 gives format index 300.
        t.format_index = static_cast<uint16_t>(t.format_index | e[15] << 8);
        t.row_count |= uint32_t{*get_be16(e, 16)} << 16;
        t.row_group_count |= uint32_t{*get_be16(e, 18)} << 16;
        t.cell_count |= uint32_t{*get_be16(e, 20)} << 16;
    }
    Reader reader{e, wide ? size_t{22} : size_t{14}, "class entry"};
    auto list = read_index_list(reader, e[1], t.row_group_count);
    if (!list) return std::nullopt;
    t.row_groups = std::move(*list);
    return t;
}

std::optional<RowGroupEntry> row_group_entry(ByteView e) {
    if (e.size() < 4 || e[0] != 4) return std::nullopt;
    const bool wide = e[1] & kWide;
    if (wide && e.size() < 6) return std::nullopt;
    RowGroupEntry g;
    g.flags = e[1];
    g.cell_count = e[2];
    g.row_count = e[3];
    if (wide) {
        g.cell_count = static_cast<uint16_t>(g.cell_count | e[4] << 8);
        g.row_count = static_cast<uint16_t>(g.row_count | e[5] << 8);
    }
    Reader reader{e, wide ? size_t{6} : size_t{4}, "class entry"};
    auto list = read_index_list(reader, e[1], g.cell_count);
    if (!list) return std::nullopt;
    g.formats = std::move(*list);
    if (!(e[1] & kNoSpans)) {
        auto values =
            read_values(reader, 4 * size_t{g.cell_count}, (e[1] & kTwoByteSpans) ? size_t{2} : size_t{1});
        if (!values) return std::nullopt;
        // Cell i takes values 4i to 4i + 3, so the sixth value (i = 5) lands in cell 1 as its row.
        // read_values has already proved that all four per cell exist.
        std::vector<std::array<uint16_t, 4>> spans(g.cell_count);
        for (size_t i = 0; i < values->size(); ++i) spans[i / 4][i % 4] = static_cast<uint16_t>((*values)[i]);
        g.spans = std::move(spans);
    }
    return g;
}

std::vector<TableInstance> read_instances(const Document& doc) {
    std::vector<TableInstance> out;
    const auto props = doc.properties();
    if (!props) return out;
    const props::DirectoryEntry* entry = props->get().first_entry(props::Kind::table_instances);
    if (!entry || entry->data != kInstanceData) return out;
    for (uint32_t i = 0; i < entry->record_count; ++i) {
        const auto rec = doc.record(size_t{entry->first_record} + i);
        if (!rec || rec->size() < 12) break;
        const ByteView r = *rec;
        if (r[0] != 0x04 || r[1] != 0x05 || r[4] != 0x06 || r[5] != 1) break;
        const uint16_t first = *get_be16(r, 6), last = *get_be16(r, 8);
        if (last < first) break;
        // The last number is inclusive here, unlike the end number of a class record: 0 to 4 means
        // five entries, bytes 12 to 42.
        const size_t n = size_t{last} - first + 1;
        if (r.size() - 12 < 6 * n) break;
        size_t e = 0;
        for (size_t k = 0; k < n; ++k) e += (r[12 + 6 * k] & kHasExtension) ? size_t{1} : size_t{0};
        const size_t extension_at = 12 + size_t{*get_be16(r, 10)};
        // The offset is compared with the size first, because the subtraction after it would wrap
        // around for an offset past the end.
        if (e != 0 && (extension_at > r.size() || (r.size() - extension_at) / 6 < e)) break;
        if (first != out.size()) break;
        const ByteView extensions = e != 0 ? r.subspan(extension_at, 6 * e) : ByteView{};
        for (const auto& t : expand_instances(r.subspan(12, 6 * n), extensions, n)) out.push_back(t);
    }
    return out;
}

}  // namespace

// The Single form repeats its value without end, so the caller has to bound the count itself. The
// other two forms answer nullopt once used up. The cursor refers to the list and must not outlive
// it.
std::optional<uint16_t> IndexCursor::next() {
    switch (m_list.form) {
        case IndexList::Form::Single:
            return m_list.single;
        case IndexList::Form::List:
            if (m_at >= m_list.values.size()) return std::nullopt;
            return m_list.values[m_at++];
        case IndexList::Form::Runs:
            // A loop and not a single step, so that runs with a repeat count of zero are passed
            // over: (5,2), (7,0), (9,1) hands out 5, 5, 9.
            while (m_at < m_list.runs.size() && m_used >= m_list.runs[m_at].second) {
                ++m_at;
                m_used = 0;
            }
            if (m_at >= m_list.runs.size()) return std::nullopt;
            ++m_used;
            return m_list.runs[m_at].first;
    }
    return std::nullopt;
}

std::expected<std::vector<uint32_t>, Error> read_values(Reader& reader, size_t count, size_t width) {
    const size_t left = reader.at <= reader.bytes.size() ? reader.bytes.size() - reader.at : 0;
    // Dividing what is left, instead of multiplying count by width, cannot overflow. It needs a
    // width above zero.
    if (left / width < count) return std::unexpected(Error::truncated(reader.label));
    std::vector<uint32_t> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (size_t b = 0; b < width; ++b) v = v << 8 | reader.bytes[reader.at++];
        out.push_back(v);
    }
    return out;
}

// The Single bit wins over the List bit, and with neither set the list is in runs. Only the List
// form uses n; the runs carry their own count.
std::expected<IndexList, Error> read_index_list(Reader& reader, uint8_t flags, size_t n) {
    IndexList list;
    const size_t width = (flags & kTwoByteItems) ? 2 : 1;
    if (flags & kSingleForm) {
        FOLVANE_TRY_ASSIGN(auto v, read_values(reader, 1, 2));
        list.form = IndexList::Form::Single;
        list.single = static_cast<uint16_t>(v.front());
        return list;
    }
    if (flags & kListForm) {
        FOLVANE_TRY_ASSIGN(auto v, read_values(reader, n, width));
        list.form = IndexList::Form::List;
        list.values.reserve(v.size());
        for (uint32_t x : v) list.values.push_back(static_cast<uint16_t>(x));
        // One-byte lists of odd length are followed by a filler byte, so n = 3 uses four bytes. A
        // record that ends right after the list is accepted too.
        if (width == 1 && n % 2 == 1 && reader.at < reader.bytes.size()) ++reader.at;
        return list;
    }
    FOLVANE_TRY_ASSIGN(auto k, read_values(reader, 1, 2));
    FOLVANE_TRY_ASSIGN(auto pairs, read_values(reader, 2 * size_t{k.front()}, width));
    list.form = IndexList::Form::Runs;
    list.runs.reserve(k.front());
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        list.runs.emplace_back(static_cast<uint16_t>(pairs[i]), static_cast<uint16_t>(pairs[i + 1]));
    return list;
}

// Extensions are not matched by index: the first flagged entry takes the first extension, the next
// flagged one the second. `entries` must hold at least 6 * n bytes.
std::vector<TableInstance> expand_instances(ByteView entries, ByteView extensions, size_t n) {
    std::vector<TableInstance> out;
    out.reserve(n);
    size_t taken = 0;
    for (size_t k = 0; k < n; ++k) {
        const ByteView e = entries.subspan(6 * k, 6);
        TableInstance t;
        t.class0 = e[1];
        t.layout_record = *get_be16(e, 2);
        t.layout_offset = *get_be16(e, 4);
        t.layout_flags = static_cast<uint8_t>(e[0] & ~kHasExtension);
        if ((e[0] & kHasExtension) && 6 * (taken + 1) <= extensions.size()) {
            const ByteView x = extensions.subspan(6 * taken++, 6);
            t.caption_flag = x[0];
            // The extension supplies the high byte of the class number: 0x05 with 0x02 gives
            // 0x0205, or 517. Without one the number stays below 256.
            t.class0 = static_cast<uint16_t>(t.class0 | x[1] << 8);
        }
        out.push_back(t);
    }
    return out;
}

Classes build_classes(const Document& doc) {
    Classes classes;
    // An entry that fails to decode is still pushed, as nullopt, so that the entries after it keep
    // their class numbers.
    for (ByteView e : class_entries(doc, kClassSections[0])) classes.tables.push_back(table_entry(e));
    for (ByteView e : class_entries(doc, kClassSections[1])) classes.row_groups.push_back(row_group_entry(e));
    classes.instances = read_instances(doc);
    return classes;
}

}  // namespace folvane_format::read::cells
