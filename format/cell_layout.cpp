/*
 * Writes the row-group starts and cell ends of a document's tables into numbered store records,
 * then builds the records that tell where each table's positions lie. For each table in order,
 * write_table reads the positions from a little-endian stream, picks the narrowest widths its
 * bounds allow, and writes them through a Writer, which holds the one open record. Small tables
 * share a record, while a large one is split over several. The place and widths go back into the
 * table's entry, so the positions must be written before the entries are. A failure closes the
 * open record unsealed and ends the whole write.
 */
#include "format/cell_layout.hpp"

#include <algorithm>
#include <optional>

#include "format/deflate.hpp"
#include "format/try.hpp"

namespace folvane_format {

namespace {

constexpr uint32_t kFailed = static_cast<uint32_t>(StoreFailure::Failed);
constexpr uint32_t kStreamEnded = 0xFFFFFFFFu;
// Measured against a table's values alone when deciding to split, but against the position, head
// included, when deciding to share. A table of exactly 0x4000 bytes therefore gets one record of
// 16,388.
constexpr uint32_t kRecordLimit = 0x4000;
constexpr size_t kInstancesPerRecord = 512;

uint32_t ceil_div(uint64_t a, uint64_t b) {
    return static_cast<uint32_t>((a + b - 1) / b);
}
uint64_t round_even(uint64_t v) {
    return v + (v & 1);
}

// One row group as read from the stream: the position where it starts and the ends of its cells,
// none if its count was 1.
struct GroupPositions {
    uint32_t start = 0;
    std::vector<uint32_t> ends;
};

// The writer's state between tables: the record it has open and where it writes.
class Writer {
  public:
    Writer(Store& store, uint32_t first) : m_store(store), m_expected(first) {}

    // Values begin at byte 4, so callers add 4 to the size they ask for. An open record must be
    // sealed first, because this replaces it.
    std::expected<void, uint32_t> new_record(uint32_t size) {
        m_position = 4;
        FOLVANE_TRY_ASSIGN_MAP(auto n, m_store.new_record(size), static_cast<uint32_t>);
        // Entries of split tables are given record numbers before those records exist, so the
        // store must hand out exactly the number foretold.
        if (n != m_expected) return std::unexpected(kFailed);
        ++m_expected;
        m_created.push_back(n);
        FOLVANE_TRY_ASSIGN_MAP(auto open, m_store.open(n), static_cast<uint32_t>);
        m_open = std::move(open);
        m_held = 0;
        return {};
    }

    std::expected<void, uint32_t> seal() {
        if (!m_open) return {};
        // The outcome is kept until the record is closed, so that a failed seal does not leave it
        // open.
        const bool sealed = m_store.seal(*m_open, 0x09, m_position).has_value();
        m_store.close(std::move(*m_open));
        m_open.reset();
        m_position = 0;
        if (!sealed) return std::unexpected(kFailed);
        return {};
    }

    // Needs an open record and a width of 1, 2 or 4. A value too large for its width loses its
    // high bytes, so the caller must choose from true bounds. The count kept is of values, not
    // bytes, to compare with a split record's room.
    std::expected<void, uint32_t> write(uint32_t value, unsigned width) {
        Bytes b;
        if (width == 1) b.push_back(static_cast<uint8_t>(value));
        if (width == 2) put_be16(b, static_cast<uint16_t>(value));
        if (width == 4) put_be32(b, value);
        if (!m_store.write_at(*m_open, m_position, b)) return std::unexpected(kFailed);
        m_position += width;
        ++m_held;
        return {};
    }

    std::expected<void, uint32_t> reserve(uint32_t size) {
        if (!m_store.reserve(*m_open, size)) return std::unexpected(kFailed);
        return {};
    }

    // Closes an open record without sealing it (after a failure).
    void abandon() {
        if (m_open) m_store.close(std::move(*m_open));
        m_open.reset();
    }

    bool is_open() const { return m_open.has_value(); }
    uint16_t open_number() const { return m_open->number(); }
    uint32_t next_number() const { return m_expected; }
    uint32_t& position() { return m_position; }
    uint32_t held() const { return m_held; }
    const std::vector<uint16_t>& created() const { return m_created; }

  private:
    Store& m_store;
    std::optional<OpenRecord> m_open;
    uint32_t m_position = 0;
    uint32_t m_expected;
    uint32_t m_held = 0;  // values written into the open record
    std::vector<uint16_t> m_created;
};

// Each group is a 16-bit count, a 32-bit start and count - 1 ends of 32 bits, so a count of 3
// takes 14 bytes. A zero count or a stream that ends early gives nothing.
std::optional<std::vector<GroupPositions>> read_groups(ByteView stream, const TableLayoutEntry& t) {
    std::vector<GroupPositions> groups;
    size_t at = t.stream_offset;
    for (uint32_t g = 0; g < t.row_groups; ++g) {
        const auto k = get_le16(stream, at);
        if (!k || *k == 0) return std::nullopt;
        at += 2;
        GroupPositions group;
        const auto start = get_le32(stream, at);
        if (!start) return std::nullopt;
        group.start = *start;
        at += 4;
        for (uint32_t i = 1; i < *k; ++i) {
            const auto end = get_le32(stream, at);
            if (!end) return std::nullopt;
            group.ends.push_back(*end);
            at += 4;
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::expected<void, uint32_t> write_table(Writer& w, ByteView stream, TableLayoutEntry& t) {
    const auto groups = read_groups(stream, t);
    if (!groups) return std::unexpected(kStreamEnded);
    // Two-byte starts are stored relative to text_start and four-byte ones as they are. Likewise,
    // ends of one or two bytes count from their group's start and four-byte ends are absolute.
    const unsigned start_width = t.start_bound - t.text_start < 0x10000 ? 2 : 4;
    const unsigned end_width = t.end_bound < 0x100 ? 1 : t.end_bound < 0x10000 ? 2 : 4;
    // With equal marks the first group's start is not stored, though its cell ends are still
    // measured from it.
    const bool skip_first = t.mark_a == t.mark_b;
    uint64_t c = 0;
    for (const GroupPositions& g : *groups) c += g.ends.size();
    const uint64_t starts = groups->empty() ? 0 : groups->size() - (skip_first ? 1 : 0);
    // One-byte ends are padded to an even count: three two-byte starts and seven one-byte ends
    // take 6 + 8 = 14 bytes.
    const uint64_t s = starts * start_width + (end_width == 1 ? round_even(c) : c) * end_width;

    uint8_t kind = 0;
    if (start_width == 2) kind |= TABLE_STARTS_2;
    if (end_width == 1) kind |= TABLE_ENDS_1;
    if (end_width == 2) kind |= TABLE_ENDS_2;

    const bool split = s > kRecordLimit;
    // Each of these counts times its width is 16,384 bytes, the values of one full split record.
    const uint32_t starts_per = start_width == 2 ? 8192 : 4096;
    const uint32_t ends_per = end_width == 1 ? 16384 : end_width == 2 ? 8192 : 4096;
    if (split) {
        FOLVANE_TRY(w.seal());
        kind |= TABLE_SPLIT;
        const uint32_t start_records = t.row_groups == 0 ? 0 : ceil_div(t.row_groups - 1, starts_per);
        t.record = static_cast<uint16_t>(w.next_number());
        t.offset_or_count = static_cast<uint16_t>(start_records);
        t.cell_records = static_cast<uint16_t>(t.record + start_records);
        t.cell_record_count = static_cast<uint16_t>(ceil_div(c, ends_per));
    } else {
        // The table joins the open record if it ends within the limit: at position 100, up to
        // 16,284 more bytes fit. The size reserved is the record's new total, not the addition.
        if (w.is_open() && w.position() + s <= kRecordLimit) {
            FOLVANE_TRY(w.reserve(static_cast<uint32_t>(round_even(w.position() + s))));
        } else {
            FOLVANE_TRY(w.seal());
            FOLVANE_TRY(w.new_record(static_cast<uint32_t>(round_even(s) + 4)));
        }
        t.record = w.open_number();
        t.offset_or_count = static_cast<uint16_t>(w.position());
    }

    // Row-group starts.
    uint64_t to_write = starts;
    uint32_t room = 0;
    for (size_t g = skip_first ? 1 : 0; g < groups->size(); ++g) {
        if (split && !w.is_open()) {
            // A split record is sized for what it will hold and sealed when it has that many:
            // 10,000 two-byte starts go as 8192 and 1808. Starts and ends thus never share a split
            // record.
            room = static_cast<uint32_t>(std::min<uint64_t>(to_write, starts_per));
            FOLVANE_TRY(w.new_record(room * start_width + 4));
        }
        const uint32_t start = (*groups)[g].start;
        FOLVANE_TRY(w.write(start_width == 2 ? start - t.text_start : start, start_width));
        --to_write;
        if (split && w.held() == room) FOLVANE_TRY(w.seal());
    }
    // Cell ends.
    room = static_cast<uint32_t>(std::min<uint64_t>(c, ends_per));
    for (const GroupPositions& g : *groups) {
        for (uint32_t end : g.ends) {
            if (split && !w.is_open()) FOLVANE_TRY(w.new_record(room * end_width + 4));
            FOLVANE_TRY(w.write(end_width == 4 ? end : end - g.start, end_width));
            if (split && w.held() == room) FOLVANE_TRY(w.seal());
        }
    }
    // Skips the padding byte counted in the size, so that the next table begins at an even offset:
    // seven one-byte ends from position 4 stop at 11 and move on to 12.
    if (w.is_open() && w.position() % 2 != 0) ++w.position();
    t.kind = static_cast<uint8_t>(t.kind | kind);
    return {};
}

// The short entry has one byte for class0 and no place for the other three fields, so any of them
// in use calls for the longer form.
bool long_form(const TableLayoutEntry& t) {
    return (t.kind & TABLE_LONG_FORM) != 0 || t.class0 > 255 || t.extension != 0 || t.cell_records != 0 ||
           t.cell_record_count != 0;
}

}  // namespace

namespace store {
// Holds the first and last table index, so count must be at least 1: first 512 with count 88
// covers 512 to 599.
Bytes record_0106(uint16_t first, uint16_t count, uint16_t length, ByteView bytes) {
    Bytes p{0x06, 0x01};
    put_be16(p, first);
    put_be16(p, static_cast<uint16_t>(first + count - 1));
    put_be16(p, length);
    p.insert(p.end(), bytes.begin(), bytes.end());
    return seal_record(0x05, p);
}
}  // namespace store

std::expected<CellLayoutRecords, uint32_t> RecordWriter::write_cell_layout(uint32_t first_number,
                                                                           Store& store) && {
    Writer w(store, first_number);
    for (TableLayoutEntry& t : m_tables) {
        if (auto r = write_table(w, m_stream, t); !r) {
            w.abandon();
            return std::unexpected(r.error());
        }
    }
    // The last record is still open here and must be sealed before its bytes are fetched below.
    FOLVANE_TRY(w.seal());

    CellLayoutRecords out;
    for (uint16_t n : w.created()) out.cell_layouts.push_back(store.record_bytes(n));
    // 600 tables give two records, of 512 and 88 entries; no tables give none.
    for (size_t f = 0; f < m_tables.size(); f += kInstancesPerRecord) {
        const size_t n = std::min(kInstancesPerRecord, m_tables.size() - f);
        Bytes entries, extras;
        for (size_t i = f; i < f + n; ++i) {
            const TableLayoutEntry& t = m_tables[i];
            const bool is_long = long_form(t);
            entries.push_back(static_cast<uint8_t>(t.kind | (is_long ? TABLE_LONG_FORM : 0)));
            entries.push_back(static_cast<uint8_t>(t.class0));
            put_be16(entries, t.record);
            put_be16(entries, t.offset_or_count);
            // Only long entries add these six bytes, in entry order, so a reader finds its place
            // by counting the long-form flags before it.
            if (is_long) {
                extras.push_back(t.extension);
                extras.push_back(static_cast<uint8_t>(t.class0 >> 8));
                put_be16(extras, t.cell_records);
                put_be16(extras, t.cell_record_count);
            }
        }
        // The extras follow all the six-byte entries, and the length 6 * n passed below marks
        // where they begin: 3072 for a full record.
        entries.insert(entries.end(), extras.begin(), extras.end());
        out.instances.push_back(store::record_0106(static_cast<uint16_t>(f), static_cast<uint16_t>(n),
                                                   static_cast<uint16_t>(6 * n), entries));
    }
    m_tables.clear();
    m_stream.clear();
    return out;
}

}  // namespace folvane_format
