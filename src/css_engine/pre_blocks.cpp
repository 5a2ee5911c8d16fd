/*
 * Builds the lists of text ranges that the record writer stores, and words one warning about too
 * many table instances. pre_blocks measures preformatted paragraphs and pre_records packs the
 * result; merge_regions joins ranges of blocks and tables. paragraph_groups turns a tree of nested
 * blocks, given parent before child, into entries per level and counts how often each format is
 * used. group_lists and renumber_runs then swap format numbers for the `index` in such a list of
 * uses, so `index` must hold the final numbers before either runs. The functions keep no state
 * between calls.
 */
#include "css_engine/pre_blocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "link/url.hpp"
#include "sdoc/tables.hpp"

namespace folvane::css_engine::cells {

using folvane_format::get_le32;
using folvane_format::put_be16;
using kinds::kFailed;
using kinds::kKindTooLarge;
using kinds::kNotEstablished;

namespace {

constexpr uint16_t kMostLines = 0x7FFF;
constexpr uint8_t kDefaultFontSize = 10;
constexpr uint8_t kPreTableKind = 2;
constexpr uint8_t kPreColumn = 3;
constexpr uint32_t kMaxLevel = 255;
constexpr uint32_t kMaxLevels = 256;

bool preformatted(const Bytes& f) {
    return (get_le32(f, kinds::para::flags).value_or(0) & kinds::para::kPreformatted) != 0;
}

}  // namespace

// Works in two passes: the first picks the runs whose format is preformatted, the second adds font
// size and line statistics. Both run lists must be sorted by start, because an end is read from
// the next run and the character cursor moves only forward. A format number outside its list ends
// the call with kNotEstablished.
std::expected<std::vector<PreBlock>, Code> pre_blocks(const std::vector<Run>& paragraph_runs,
                                                      const std::vector<Bytes>& paragraph_formats,
                                                      const std::vector<Run>& character_runs,
                                                      const std::vector<Bytes>& character_formats,
                                                      ByteView text) {
    std::vector<PreBlock> blocks;
    for (size_t i = 0; i < paragraph_runs.size(); ++i) {
        const Run& r = paragraph_runs[i];
        if (r.format == kNoFormat) continue;
        if (r.format >= paragraph_formats.size()) return std::unexpected(kNotEstablished);
        if (!preformatted(paragraph_formats[r.format])) continue;
        // A run lasts until the next one begins, whatever that one's format is: starts 0, 10 and
        // 25 in a text of 40 bytes give 0-10, 10-25 and 25-40.
        const uint32_t end =
            i + 1 < paragraph_runs.size() ? paragraph_runs[i + 1].start : static_cast<uint32_t>(text.size());
        blocks.push_back({r.start, end, 0, 0, 0});
    }
    size_t c = 0;  // the character run in effect, carried from block to block
    bool found = false;
    for (PreBlock& b : blocks) {
        // Stops one past the run in effect, hence `c - 1` below. With runs at 0, 12 and 30, a
        // block at 12 leaves c at 2, so the run at 12 applies.
        while (c < character_runs.size() && character_runs[c].start <= b.start) {
            ++c;
            found = true;
        }
        b.font_size = kDefaultFontSize;
        if (found) {
            const uint32_t f = character_runs[c - 1].format;
            if (f != kNoFormat) {
                if (f >= character_formats.size()) return std::unexpected(kNotEstablished);
                const Bytes& cf = character_formats[f];
                b.font_size = cf.size() > kinds::chars::font_size ? cf[kinds::chars::font_size] : 0;
            }
        }
        // Must precede the scan, which indexes the text up to b.end unchecked. An empty block then
        // keeps zero statistics but has its font size.
        if (b.end > text.size()) return std::unexpected(kNotEstablished);
        if (b.start >= b.end) continue;
        uint32_t lines = 0, longest = 0, line = 0;
        for (uint32_t at = b.start; at < b.end; ++at) {
            // A line feed ends a line and is not counted in its length. The bytes `ab`, LF, `cde`
            // give 2 lines and a longest of 3; `ab`, LF gives 1 line, since nothing follows the
            // feed.
            if (text[at] == 0x0A) {
                ++lines;
                longest = std::max(longest, line);
                line = 0;
            } else {
                ++line;
            }
        }
        if (line > 0) {
            ++lines;
            longest = std::max(longest, line);
        }
        // Capped before narrowing: 70000 lines become 32767, where the bare cast would leave 4464.
        b.lines = static_cast<uint16_t>(std::min<uint32_t>(lines, kMostLines));
        b.longest_line = static_cast<uint16_t>(std::min<uint32_t>(longest, kMostLines));
    }
    return blocks;
}

// Sweeps both lists by start, so each must be sorted. Blocks 0-10 and 30-40 with a table 10-20
// give (0, 20, 3) and (30, 10, 1): ranges that only touch are joined, and the sources of a joined
// region are or-ed together.
std::vector<sdoc::GroupEntry> merge_regions(const std::vector<std::pair<uint32_t, uint32_t>>& blocks,
                                            const std::vector<std::pair<uint32_t, uint32_t>>& tables) {
    std::vector<sdoc::GroupEntry> out;
    bool open = false;
    uint32_t start = 0, end = 0, sources = 0;
    size_t i = 0, j = 0;
    while (i < blocks.size() || j < tables.size()) {
        const bool table = j < tables.size() && (i == blocks.size() || tables[j].first < blocks[i].first);
        const auto [s, e] = table ? tables[j++] : blocks[i++];
        const uint32_t source = table ? 2 : 1;
        if (open && s <= end) {
            end = std::max(end, e);
            sources |= source;
            continue;
        }
        if (open) out.push_back({start, end - start, sources});
        open = true;
        start = s;
        end = e;
        sources = source;
    }
    if (open) out.push_back({start, end - start, sources});
    return out;
}

// Cuts the blocks into records of at most 1024, so 2500 blocks give 1024, 1024 and 452. The extra
// bytes of a record are a big-endian length, four bytes per block, and then the high bytes of the
// blocks flagged wide; the length covers the four-byte entries alone. No blocks give no records.
std::vector<Bytes> pre_records(const std::vector<PreBlock>& blocks) {
    std::vector<Bytes> out;
    for (size_t first = 0; first < blocks.size(); first += kBlocksPerRecord) {
        const size_t n = std::min(kBlocksPerRecord, blocks.size() - first);
        std::vector<uint32_t> starts, lengths;
        Bytes extra, high;
        put_be16(extra, static_cast<uint16_t>(4 * n));
        for (size_t i = first; i < first + n; ++i) {
            const PreBlock& b = blocks[i];
            starts.push_back(b.start);
            lengths.push_back(b.end - b.start);
            // One large value flags the whole entry, and then both high bytes are written. A
            // longest line of 300 with 12 lines gives 0x10, the font size, 44, 12, and later the
            // pair 1, 0.
            const bool wide = b.longest_line >= 256 || b.lines >= 256;
            extra.insert(extra.end(), {static_cast<uint8_t>(wide ? 0x10 : 0), b.font_size,
                                       static_cast<uint8_t>(b.longest_line), static_cast<uint8_t>(b.lines)});
            if (wide)
                high.insert(high.end(),
                            {static_cast<uint8_t>(b.longest_line >> 8), static_cast<uint8_t>(b.lines >> 8)});
        }
        extra.insert(extra.end(), high.begin(), high.end());
        const PreBlock& last = blocks[first + n - 1];
        out.push_back(sdoc::table_record(kPreTableKind, starts, last.end,
                                         sdoc::TableColumns::list_and_bytes(kPreColumn, lengths, extra)));
    }
    return out;
}

namespace {

using Snapshot = std::array<uint8_t, 48>;  // bytes 12 to 59 of a paragraph format

struct Level {
    Snapshot format{};
    // An index into the entries and not a pointer, because adding entries may move them. It is
    // empty when no entry of this level has been made since the enclosing entry was created.
    std::optional<size_t> last;
    uint32_t end = 0;
    uint32_t count = 0;
};

constexpr size_t kSnapshotFrom = kinds::para::set_flags;
constexpr size_t kBackgroundAt = kinds::para::background - kSnapshotFrom;

bool same_background(const Snapshot& level, ByteView f) {
    if ((get_le32(level, 0).value_or(0) & kinds::kSetBackground) == 0) return false;
    return std::equal(level.begin() + kBackgroundAt, level.begin() + kBackgroundAt + 3,
                      f.begin() + kinds::para::background);
}

// Looks at sides 0 and 2 only. A margin or padding counts when either of its two bytes is
// non-zero, a border only when both its width and its style are. Needs a format padded to full
// length.
bool has_box(ByteView f) {
    namespace p = kinds::para;
    auto any = [&](size_t a, size_t b) { return f[a] != 0 || f[b] != 0; };
    return any(p::margins, p::margins + 1) || any(p::margins + 4, p::margins + 5) ||
           any(p::padding, p::padding + 1) || any(p::padding + 4, p::padding + 5) ||
           (f[p::border_widths] != 0 && f[p::border_styles] != 0) ||
           (f[p::border_widths + 2] != 0 && f[p::border_styles + 2] != 0);
}

}  // namespace

// Walks the blocks parent first. d is the depth, g the number of ancestors that hold a group, and
// t the number that are transparent, meaning they add none. An ancestor is one or the other, so d
// - t equals g before a block is handled. A new entry also raises the use count of its format.
std::expected<ParagraphGroups, Code> paragraph_groups(const std::vector<NestedBlock>& blocks,
                                                      const std::vector<Bytes>& formats,
                                                      std::vector<kinds::Use>& uses) {
    constexpr uint8_t kTransparent = 0x01, kClosed = 0x02;
    ParagraphGroups out;
    // One slot more than the levels allowed, because an entry on level 255 still resets the level
    // below it.
    std::vector<Level> levels(kMaxLevels + 1);
    std::array<uint8_t, kMaxLevel + 1> depth_flags{};
    uint32_t d = 0, g = 0, t = 0;
    for (const NestedBlock& b : blocks) {
        if ((b.level & 0xFFFF) != d) return std::unexpected(kFailed);
        if (d > kMaxLevel) return std::unexpected(kKindTooLarge);
        bool transparent = false, grouped = false;
        if (b.start == b.end) {
            transparent = true;
        } else {
            Bytes f(kinds::kParaSize, 0);
            if (b.format != kNoFormat) {
                if (b.format >= formats.size()) return std::unexpected(kKindTooLarge);
                std::copy_n(formats[b.format].begin(), std::min(formats[b.format].size(), f.size()),
                            f.begin());
            }
            if ((b.level & kCheckedFormat) == 0 && g > kMaxLevel) return std::unexpected(kKindTooLarge);
            const bool background =
                (get_le32(f, kinds::para::set_flags).value_or(0) & kinds::kSetBackground) != 0;
            bool new_entry = false;
            if (has_box(f)) {
                new_entry = true;
            } else if (!background) {
                transparent = true;
            } else if (g > kMaxLevel) {
                return std::unexpected(kFailed);  // no level past 255 holds an entry to compare with
            } else if (g > 0 && same_background(levels[g - 1].format, f)) {
                transparent = true;
            } else if (Level& l = levels[g];
                       l.last && out.entries[*l.last].end == b.start && same_background(l.format, f)) {
                // Siblings 10-20 and 20-35 of one background become a single entry 10-35.
                out.entries[*l.last].end = b.end;
                l.end = b.end;
                ++g;
                grouped = true;
            } else {
                new_entry = true;
            }
            if (new_entry) {
                if (d - t != g || g > kMaxLevel) return std::unexpected(kFailed);
                if (b.format >= formats.size()) return std::unexpected(kFailed);
                if (b.format >= uses.size()) return std::unexpected(kNotEstablished);
                Level& l = levels[g];
                if (!l.last && g > 0 && levels[g - 1].last)
                    out.entries[*levels[g - 1].last].has_children = true;
                out.entries.push_back({static_cast<uint16_t>(g), false, b.start, b.end, b.format});
                l.last = out.entries.size() - 1;
                std::copy_n(f.begin() + kSnapshotFrom, l.format.size(), l.format.begin());
                l.end = b.end;
                ++l.count;
                out.most_entries = std::max(out.most_entries, l.count);
                out.levels = std::max(out.levels, g + 1);
                // Without this reset, a child of the new entry could be joined to the last child
                // of the previous one.
                levels[g + 1].last.reset();
                ++uses[b.format].count;
                ++g;
                grouped = true;
            }
        }
        depth_flags[d] =
            static_cast<uint8_t>((transparent ? kTransparent : 0) | (b.next == kLastChild ? kClosed : 0));
        if (b.level & kOpensChild) {
            ++d;
            if (transparent) ++t;
            if (d <= kMaxLevel) depth_flags[d] = 0;
            continue;
        }
        if (grouped) --g;
        if (b.next != kLastChild) continue;
        // The last child closes its parents: back to the nearest enclosing depth still open.
        while (d > 0) {
            --d;
            if (depth_flags[d] & kTransparent)
                t = (t - 1) & 0xFFFF;
            else
                --g;
            // A parent that was itself a last child ends its own parent too, so the climb goes on
            // past it.
            if ((depth_flags[d] & kClosed) == 0) break;
        }
    }
    return out;
}

std::expected<std::vector<sdoc::Group>, Code> group_lists(const ParagraphGroups& groups,
                                                          const std::vector<kinds::Use>& uses) {
    if (groups.levels > kMaxLevels) return std::unexpected(kFailed);
    std::vector<sdoc::Group> out(groups.levels);
    for (const GroupEntry& e : groups.entries) {
        if (e.format >= uses.size()) return std::unexpected(kNotEstablished);
        out[e.level].push_back({e.start, e.end - e.start, uses[e.format].index});
    }
    return out;
}

// Works in place and in order: on a failure, the runs before the bad one are already renumbered.
// kNoFormat gets no exception here.
std::expected<void, Code> renumber_runs(std::vector<Run>& runs, const std::vector<kinds::Use>& uses) {
    for (Run& r : runs) {
        if (r.format >= uses.size()) return std::unexpected(kNotEstablished);
        r.format = uses[r.format].index;
    }
    return {};
}

std::vector<sdoc::RunEntry> split_runs(const std::vector<Run>& runs) {
    std::vector<sdoc::RunEntry> out;
    out.reserve(runs.size());
    for (const Run& r : runs) out.push_back({r.start, r.format});
    return out;
}

}  // namespace folvane::css_engine::cells

namespace folvane::css_engine::linking {

namespace {

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80;
        if (ok && n > 1) {
            uint32_t cp = c & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
            constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
            // Rejects overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0,
            // below the 0x80 that two bytes must reach.
            ok = cp >= kLeast[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so the bytes after a bad lead are judged on their own: a
            // cut-off E2 82 gives two replacements.
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::optional<diag::Message> tables_warning(const std::vector<PageOf>& pages,
                                            const std::vector<std::string>& names, size_t name_entries,
                                            size_t instances, uint32_t position) {
    if (instances <= kInstancesRead) return std::nullopt;
    size_t page = 0;
    // The last page in the list that starts at or before the position wins; with none, page 0
    // stays and is reported as page 1.
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].start <= position) page = i;
    std::optional<std::string> file;
    if (page < pages.size() && pages[page].name < names.size() && pages[page].name < name_entries) {
        const std::string& address = names[pages[page].name];
        std::optional<std::string> path;
        if (auto parts = link::split_url(address)) {
            std::string_view before = address;
            if (parts->has_query && parts->query.start > 0)
                before = before.substr(0, parts->query.start - 1u);
            if (auto copied = link::capped_copy(before, link::kMaxFilePath)) path = std::move(*copied);
        }
        file = lossy_utf8(path ? *path : address);
    }
    diag::Message m = diag::Message::of(
        "E0019", fmt::format("the document has {} table instances, more than the {} dIzev.exe reads",
                             instances, kInstancesRead));
    m.item("page", std::to_string(page + 1));
    if (file) m.file(std::move(*file));
    return std::move(m.fix("split the document with 'folvane-builder init', or use fewer tables"));
}

}  // namespace folvane::css_engine::linking
