// The table-record area as text, for the dump tool and for tests that show it.
#include <fmt/format.h>

#include "css_engine/tables.hpp"

namespace folvane::css_engine::builder {

namespace {

// Prints the table-record area, one byte array whose records are linked by byte offsets, with
// `kNoRecord` as the end of a list. `Reader` decodes the little-endian fields, and the loops ask
// its `has` before they read a record, so an offset outside the area ends a list.
// `describe_tables` follows the tables from offset 0 and prints under each its columns, groups and
// rows with their cells, then the cell styles of the whole document.
struct Reader {
    const std::vector<uint8_t>& r;
    // The end marker is tested first, and the sum is made in size_t so that, where that is 64 bits
    // wide, a large offset cannot wrap round and pass.
    bool has(uint32_t at, size_t size) const { return at != kNoRecord && size_t{at} + size <= r.size(); }
    // Unchecked, like `u16`: `has` must have passed for the whole record first.
    uint32_t u32(size_t at) const {
        return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
               static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
    }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }
};

// Offset 0 is a real record, the first table, so "none" needs a sign of its own.
std::string offset(uint32_t v) {
    return v == kNoRecord ? "-" : fmt::format("{}", v);
}

}  // namespace

void describe_tables(const TableArea& a, std::string& out) {
    if (a.opened == 0 && a.cell_styles.empty()) return;  // a document without tables shows nothing
    const Reader rd{a.records};
    // Every list ends within as many steps as the area holds records, looping or not.
    const size_t most = a.records.size() / cell_rec::size + 1;
    out += fmt::format("tables (opened {}, area {} bytes)\n", a.opened, a.records.size());
    // Counts tables over the whole list; the increment stands behind `has`, so only records really
    // visited count.
    size_t seen = 0;
    // An empty area has no record at 0, so the walk starts at the end marker.
    for (uint32_t t = a.records.empty() ? kNoRecord : 0; rd.has(t, table_rec::size) && seen++ < most;
         t = rd.u32(t + table_rec::next)) {
        out += fmt::format(
            "  t{} in {} level {} text {}..{} caption {}..{} side {} rows {} widest {} columns {} border {} "
            "rules {} "
            "spacing {} inner {}..{} s{}\n",
            t, offset(rd.u32(t + table_rec::enclosing)), rd.u16(t + table_rec::level),
            rd.u32(t + table_rec::start), rd.u32(t + table_rec::end), rd.u32(t + table_rec::caption_start),
            rd.u32(t + table_rec::caption_end), a.records[t + table_rec::caption_side],
            rd.u32(t + table_rec::rows), rd.u16(t + table_rec::widest), rd.u16(t + table_rec::columns),
            a.records[t + table_rec::border], a.records[t + table_rec::rules],
            a.records[t + table_rec::spacing], rd.u16(t + table_rec::shallowest),
            rd.u16(t + table_rec::deepest), rd.u32(t + table_rec::style));
        // One budget for all the lists of this table: columns, groups, rows and the cells of every
        // row draw on it together, so nested loops cannot multiply the work.
        size_t steps = 0;
        for (uint32_t k = rd.u32(t + table_rec::first_column); rd.has(k, column_rec::size) && steps++ < most;
             k = rd.u32(k + column_rec::next)) {
            const uint16_t children = rd.u16(k + column_rec::children);
            out += fmt::format("    column {} columns {} children {} s{}\n", k,
                               rd.u16(k + column_rec::columns), children, rd.u32(k + column_rec::style));
            // Child columns are not linked: they lie right behind their parent, the first at `k`
            // plus one record size, the second at `k` plus two.
            for (uint32_t i = 1; i <= children; ++i) {
                const uint32_t child = k + i * static_cast<uint32_t>(column_rec::size);
                // A child count that runs past the area stops here instead of reading outside it.
                if (!rd.has(child, column_rec::size)) break;
                out += fmt::format("      col {} columns {} s{}\n", child,
                                   rd.u16(child + column_rec::columns), rd.u32(child + column_rec::style));
            }
        }
        for (uint32_t g = rd.u32(t + table_rec::first_group); rd.has(g, group_rec::size) && steps++ < most;
             g = rd.u32(g + group_rec::next)) {
            out += fmt::format("    group {} kind {} rows {} s{}\n", g, a.records[g + group_rec::kind],
                               rd.u16(g + group_rec::rows), rd.u32(g + group_rec::style));
        }
        for (uint32_t r = rd.u32(t + table_rec::first_row); rd.has(r, row_rec::size) && steps++ < most;
             r = rd.u32(r + row_rec::next)) {
            // The "unsafe" mark is not in the record: it comes from a set beside the area, keyed
            // by the row's offset.
            out += fmt::format(
                "    row {} @{} width {} free {} last {} s{}{}\n", r, offset(rd.u32(r + row_rec::start)),
                rd.u16(r + row_rec::width), rd.u16(r + row_rec::free), offset(rd.u32(r + row_rec::last_cell)),
                offset(rd.u32(r + row_rec::style)), a.unsafe_rows.contains(r) ? " unsafe" : "");
            for (uint32_t c = rd.u32(r + row_rec::first_cell); rd.has(c, cell_rec::size) && steps++ < most;
                 c = rd.u32(c + cell_rec::next)) {
                // A nonzero `spanned` makes the record a part, and its `start` field is then
                // printed as "of 120" where a cell's would be "@120".
                const bool part = rd.u16(c + cell_rec::spanned) != 0;
                out += fmt::format("      {} {} column {} span {} rows {} {}{} s{}\n", part ? "part" : "cell",
                                   c, rd.u16(c + cell_rec::column), rd.u16(c + cell_rec::span),
                                   rd.u16(c + cell_rec::row_span), part ? "of " : "@",
                                   rd.u32(c + cell_rec::start), rd.u32(c + cell_rec::style));
            }
        }
    }
    out += "cell styles\n";
    // The index is the style's `s` number. Trailing zero bytes are left out, and a style of zeros
    // is shown as "0".
    for (size_t i = 0; i < a.cell_styles.size(); ++i) {
        const auto& s = a.cell_styles[i];
        size_t end = s.size();
        while (end > 0 && s[end - 1] == 0) --end;
        std::string hex;
        for (size_t k = 0; k < end; ++k) hex += fmt::format("{:02X}", s[k]);
        out += fmt::format("  s{} {}\n", i, hex.empty() ? "0" : hex);
    }
}

}  // namespace folvane::css_engine::builder
