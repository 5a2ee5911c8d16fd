// The nesting of a page's tables among its lines: each table in its place, the lines of its
// caption and cells moved into them, and the tables of the next level inside those.
#include <algorithm>

#include "format/read/page.hpp"

namespace folvane_format::read::page {

namespace {

// Lines and tables are moved out of these containers but never erased, so an index stays good
// through the whole recursion, and the taken flags record what has been placed. nest emits the
// lines before a table, then calls itself one level deeper for the caption and each cell. A
// moved-from line keeps its plain start value, so first_line_at can still search over it.
struct Nesting {
    std::vector<PageLine>& lines;
    std::vector<bool> taken;
    TableLevels& levels;
    std::vector<std::vector<bool>> tables_taken;
    std::vector<Error>& warnings;
};

// Needs the lines in rising start order. Gives lines.size() when no line from from_line on starts
// at or after the position.
size_t first_line_at(const Nesting& n, size_t from_line, uint32_t position) {
    auto it =
        std::lower_bound(n.lines.begin() + static_cast<std::ptrdiff_t>(std::min(from_line, n.lines.size())),
                         n.lines.end(), position, [](const PageLine& l, uint32_t x) { return l.start < x; });
    return static_cast<size_t>(it - n.lines.begin());
}

// Whether every line of [e, f) starts in the caption (when the table has one) or in a cell,
// the ranges walked in order.
bool lines_in_cells(const Nesting& n, const Table& t, size_t e, size_t f) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (t.caption_flag) ranges.emplace_back(t.caption_start, t.caption_end);
    for (const Cell& c : t.cells) ranges.emplace_back(c.start, c.end);
    size_t r = 0;
    for (size_t i = e; i < f; ++i) {
        if (n.taken[i]) continue;
        const uint32_t s = n.lines[i].start;
        while (r < ranges.size() && ranges[r].second <= s) ++r;
        // With cells [14,20) and [22,30), a line at 20 has passed the first cell and lies before
        // the second, so the answer is false.
        if (r == ranges.size() || s < ranges[r].first) return false;
    }
    return true;
}

std::vector<PageItem> nest(Nesting& n, size_t level, uint32_t from, uint32_t to) {
    std::vector<PageItem> out;
    size_t e = first_line_at(n, 0, from);
    const size_t f = std::max(e, first_line_at(n, e, to));
    auto emit_until = [&](size_t stop) {
        for (; e < stop && e < f; ++e) {
            if (n.taken[e]) continue;
            n.taken[e] = true;
            out.emplace_back(std::move(n.lines[e]));
        }
    };
    if (level < n.levels.size()) {
        auto& tables = n.levels[level];
        auto g = std::lower_bound(tables.begin(), tables.end(), from,
                                  [](const LevelTable& t, uint32_t x) { return t.start < x; });
        for (; g != tables.end() && g->start < to; ++g) {
            const size_t gi = static_cast<size_t>(g - tables.begin());
            if (n.tables_taken[level][gi]) continue;
            Table& t = g->table;
            // Once a table is placed, from stands at its end, so a later table of this level that
            // starts inside it is refused here, as is one that runs past to.
            if (t.start < from || t.end > to) {
                push_warning(n.warnings, Error::damaged("table overlapping its container"));
                continue;
            }
            emit_until(first_line_at(n, e, t.start));
            const size_t table_lines_end = std::min(f, first_line_at(n, e, t.end));
            // A refused table leaves e where it was, so its lines come out as plain lines at the
            // next emit_until.
            if (!lines_in_cells(n, t, e, table_lines_end)) {
                push_warning(n.warnings, Error::damaged("table text outside its cells"));
                continue;
            }
            n.tables_taken[level][gi] = true;
            TableNode node;
            node.format = g->format;
            if (t.caption_flag) node.caption = nest(n, level + 1, t.caption_start, t.caption_end);
            node.cells.reserve(t.cells.size());
            for (const Cell& c : t.cells) node.cells.push_back(nest(n, level + 1, c.start, c.end));
            for (size_t i = e; i < table_lines_end; ++i) n.taken[i] = true;
            e = std::max(e, table_lines_end);
            from = t.end;
            // The move comes last because t refers into n.levels, and its cells and end are still
            // read above.
            node.table = std::move(t);
            out.emplace_back(std::move(node));
        }
    }
    emit_until(f);
    return out;
}

}  // namespace

std::vector<PageItem> nest_tables(std::vector<PageLine> lines, TableLevels levels, uint32_t from, uint32_t to,
                                  std::vector<Error>& warnings) {
    Nesting n{lines, std::vector<bool>(lines.size(), false), levels, {}, warnings};
    for (auto& level : levels) {
        // nest finds its first table by binary search, which needs each level in start order.
        std::stable_sort(level.begin(), level.end(),
                         [](const LevelTable& a, const LevelTable& b) { return a.start < b.start; });
        n.tables_taken.emplace_back(level.size(), false);
    }
    return nest(n, 0, from, to);
}

}  // namespace folvane_format::read::page
