/*
 * Turns link targets and exported names into compressed records of name chunks. On the link side,
 * targets are grouped by document, page and anchor, put in a fixed order and numbered, and
 * LinkChunker cuts that sequence into plans for name_records. On the export side, build_chunks
 * encodes, hashes, sorts and deduplicates the names, and ExportChunker cuts them into plans for
 * encode_export_plan. Both chunkers need a group or page before its leaves and one closing call at
 * the end, since a plan is handed over only when its record closes.
 */
#include "format/names.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "format/ascii.hpp"
#include "format/check.hpp"
#include "format/deflate.hpp"
#include "format/pdb.hpp"
#include "format/utf8.hpp"

namespace folvane_format::names {
namespace {

// A chunk closes before the entry that would bring its running size to 4096 or more. An entry too
// big by itself still gets a chunk of its own.
constexpr size_t CHUNK_LIMIT = 4096;
constexpr size_t RECORD_CHUNKS = 8;
// The first byte of a two-byte length gives its top bit to the marker, which leaves 15 bits.
constexpr size_t MAX_NAME = 0x7FFF;
constexpr size_t MAX_LIST_CHUNKS = 0xFF;  // the chunk count of a list is one byte

// The bytes an entry's length and name take beyond the fixed fields: a length over 127 takes a
// second length byte. Counts every byte of the name, even past what its entry keeps.
size_t entry_size(size_t length) {
    return length > 127 ? length + 1 : length;
}

uint16_t low16(size_t n) {
    return static_cast<uint16_t>(n & 0xFFFF);
}

Bytes encoded(uint8_t charset, std::string_view text) {
    Bytes out;
    encode_text(charset, text, out);
    return out;
}

int kind_rank(const TargetDocument& d) {
    // The variant index follows the declaration order: Indexed 0, Named 1, File 2. Reordering the
    // alternatives would renumber the leaves.
    return static_cast<int>(d.kind.index());
}

}  // namespace

// Cuts at 0x01: "ext:s2", 0x01, "p", 0x01, "a" gives document 2, page "p" and anchor "a". The
// document part and the separator after it are required. The page may be empty, and a missing
// anchor reads the same as an empty one.
std::optional<ExtTarget> parse_ext_target(ByteView text) {
    static constexpr std::array<uint8_t, 4> PREFIX = {'e', 'x', 't', ':'};
    if (text.size() < 4 || !std::equal(PREFIX.begin(), PREFIX.end(), text.begin())) return std::nullopt;
    const ByteView rest = text.subspan(4);
    const auto sep = std::find(rest.begin(), rest.end(), uint8_t{0x01});
    if (rest.empty() || sep == rest.end() || sep == rest.begin()) return std::nullopt;
    const ByteView document(rest.begin(), sep);

    ExtTarget target;
    const ByteView argument = document.subspan(1);
    if (document[0] == 's') {
        ByteView digits = argument;
        // The plus sign and leading zeros vanish in the number, so s+02 and s2 fall into one group
        // later.
        if (!digits.empty() && digits[0] == '+') digits = digits.subspan(1);
        if (digits.empty()) return std::nullopt;
        uint64_t number = 0;
        for (uint8_t c : digits) {
            if (!ascii::is_digit(c)) return std::nullopt;
            const uint64_t d = c - uint64_t{'0'};
            // Tests for overflow before multiplying: 18446744073709551615 passes, but with a last
            // digit of 6 the limit is 1844674407370955160, one below the number read so far, and
            // the target is refused.
            if (number > (UINT64_MAX - d) / 10) return std::nullopt;
            number = number * 10 + d;
        }
        target.document.kind = TargetDocument::Indexed{number};
    } else if (document[0] == 'w') {
        target.document.kind = TargetDocument::Named{Bytes(argument.begin(), argument.end())};
    } else {
        target.document.kind = TargetDocument::File{};
    }

    const ByteView after(sep + 1, rest.end());
    const auto page_end = std::find(after.begin(), after.end(), uint8_t{0x01});
    target.page.assign(after.begin(), page_end);
    if (page_end != after.end()) {
        const ByteView tail(page_end + 1, after.end());
        const auto anchor_end = std::find(tail.begin(), tail.end(), uint8_t{0x01});
        target.anchor.assign(tail.begin(), anchor_end);
    }
    return target;
}

std::optional<uint8_t> byte_in(DocCharset charset, char32_t c) {
    switch (charset) {
        case DocCharset::Latin1:
            return c <= 0xFF ? std::optional<uint8_t>(static_cast<uint8_t>(c)) : std::nullopt;
        case DocCharset::Windows1252:
            return pdb::windows_1252_byte(c);
        case DocCharset::Utf8:
            break;
    }
    return std::nullopt;
}

void encode_text(uint8_t charset, std::string_view utf8_text, Bytes& out) {
    const auto in = static_cast<DocCharset>(charset);
    if (in != DocCharset::Latin1 && in != DocCharset::Windows1252) {
        out.insert(out.end(), utf8_text.begin(), utf8_text.end());
        return;
    }
    for (size_t at = 0; at < utf8_text.size();) {
        size_t n = 0;
        const char32_t c = utf8::next(utf8_text, at, n);
        at += n;
        // One byte for a decoded character: in Latin-1, U+00E9 becomes E9 and U+20AC becomes "?".
        out.push_back(byte_in(in, c).value_or(uint8_t{'?'}));
    }
}

// A length of 300 is 0x012C and is stored as 81 2C. A name of 40,000 bytes is cut to 32,767 and
// starts with FF FF.
void name_entry(Bytes& out, ByteView name) {
    const size_t length = std::min(name.size(), MAX_NAME);
    if (name.size() < 128) {
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(static_cast<uint8_t>(0x80 | (length >> 8)));
        out.push_back(static_cast<uint8_t>(length & 0xFF));
    }
    out.insert(out.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(length));
    out.push_back(0x00);
}

// The leaf counts form a column before the names, in the same order, so a name and its count share
// an index. Counts 3 and 2 give the sum 5, and the names begin at 8 + 2 * 2 = 12, or at 16 with
// bounds.
Bytes counted_chunk(std::span<const CountedEntry> entries,
                    std::optional<std::pair<uint16_t, uint16_t>> bounds) {
    Bytes out;
    out.push_back(bounds ? 12 : 8);
    out.push_back(0);
    put_be16(out, low16(entries.size()));
    if (bounds) {
        put_be16(out, bounds->first);
        put_be16(out, bounds->second);
    }
    uint32_t sum = 0;
    for (const CountedEntry& e : entries) sum += e.leaves;
    put_be16(out, low16(sum));
    put_be16(out, 0);
    for (const CountedEntry& e : entries) put_be16(out, low16(e.leaves));
    for (const CountedEntry& e : entries) name_entry(out, e.name);
    return out;
}

// The entries carry no number: a leaf's number is the record's first_leaf plus its position among
// the record's anchors.
Bytes link_leaf_chunk(std::span<const Bytes> anchors) {
    Bytes out = {0x04, 0x00};
    put_be16(out, low16(anchors.size()));
    for (const Bytes& a : anchors) name_entry(out, a);
    return out;
}

Bytes name_records(const LinkRecordPlan& plan) {
    Bytes head = {0x10, 0x00, 0x00, 0x00};
    put_be32(head, plan.first_leaf);
    put_be32(head, plan.last_leaf);
    std::vector<std::vector<Bytes>> lists(3);
    for (const auto& c : plan.documents) lists[0].push_back(counted_chunk(c, std::nullopt));
    for (const auto& c : plan.pages) lists[1].push_back(counted_chunk(c, std::nullopt));
    for (const auto& c : plan.anchors) lists[2].push_back(link_leaf_chunk(c));
    return deflate::compress_record(LINK_RECORD_TYPE, head, lists);
}

namespace {

// The chunk state of the 04 10 records: per level the closed chunks of the open record, the open
// chunk and its running size.
class LinkChunker {
  public:
    std::vector<LinkRecordPlan> plans;

    void add_link_group(const Bytes& name) {
        // The 4 added to this covers the 16-bit leaf count, the first length byte and the closing
        // zero.
        const size_t e = entry_size(name.size());
        if (m_size[0] + e + 4 >= CHUNK_LIMIT && !m_plan.documents_open.empty()) {
            // Level-0 chunks close without the eight-chunk test, but a record counts its chunks
            // in one byte: the record closes before a 256th level-0 chunk would open.
            if (m_plan.documents.size() + 1 >= MAX_LIST_CHUNKS)
                close_link_record(m_next_leaf - 1);
            else
                close_chunk(0);
        }
        m_plan.documents_open.push_back({name, 0});
        m_size[0] += e + 4;
    }

    // Takes the group's name because a full record may close here, and the next record must repeat
    // the group before the page. With 200-byte page names an entry takes 201 + 4 = 205 bytes: 19
    // make 3895, and a twentieth would reach 4100, so it starts a new chunk.
    void add_page(const Bytes& group_name, const Bytes& page) {
        const size_t e = entry_size(page.size());
        if (m_size[1] + e + 4 >= CHUNK_LIMIT) {
            if (!m_plan.pages_open.empty()) close_chunk(1);
            // Closed chunks, plus one for an open document chunk and one for an open anchor chunk.
            // Five closed and both open make 7, so the new page chunk still fits as the eighth.
            const size_t c = closed_chunks() + !m_plan.documents_open.empty() + !m_plan.anchors_open.empty();
            if (c >= RECORD_CHUNKS) {
                close_link_record(m_next_leaf - 1);
                add_link_group(group_name);
            }
        }
        append_page(page);
    }

    // Counts the leaf in the last open document and page entries, so both open chunks must hold
    // one. They do, because a chunk closes only right before a new entry joins its level, or with
    // its record, after which group and page are added again.
    void add_leaf(const Bytes& group_name, const Bytes& page, const Bytes& anchor) {
        const size_t e = entry_size(anchor.size());
        // This estimate is stricter than the stored size. With 20-byte anchors it is 27 * n + 27
        // for n open ones, so the chunk closes at 151 anchors, where it gives 4104.
        if (e + m_plan.anchors_open.size() + m_size[2] + 7 >= CHUNK_LIMIT) {
            if (!m_plan.anchors_open.empty()) close_chunk(2);
            const size_t c = closed_chunks() + !m_plan.documents_open.empty() + !m_plan.pages_open.empty();
            if (c >= RECORD_CHUNKS) {
                close_link_record(m_next_leaf - 1);
                // The repeated entries start again at zero: a group with 100 leaves before the
                // break and 20 after it is stored with 100 in one record and 20 in the next.
                m_plan.documents_open.push_back({group_name, 0});
                m_size[0] += entry_size(group_name.size()) + 4;
                append_page(page);
            }
        }
        m_plan.anchors_open.push_back(anchor);
        m_size[2] += e + 6;
        ++m_plan.documents_open.back().leaves;
        ++m_plan.pages_open.back().leaves;
        ++m_next_leaf;
    }

    // Closes what is still open, skipping empty levels so that no chunk without entries is
    // written. The next record starts at m_next_leaf, so records cover adjoining ranges, such as 0
    // to 149 and 150 to 310.
    void close_link_record(uint32_t last_leaf) {
        for (int level = 0; level < 3; ++level)
            if (open_size(level) != 0) close_chunk(level);
        plans.push_back({std::move(m_plan.documents), std::move(m_plan.pages), std::move(m_plan.anchors),
                         m_first_leaf, last_leaf});
        m_plan = {};
        m_size = {};
        m_first_leaf = m_next_leaf;
    }

  private:
    struct Open {
        std::vector<std::vector<CountedEntry>> documents, pages;
        std::vector<std::vector<Bytes>> anchors;
        std::vector<CountedEntry> documents_open, pages_open;
        std::vector<Bytes> anchors_open;
    };

    void append_page(const Bytes& page) {
        m_plan.pages_open.push_back({page, 0});
        m_size[1] += entry_size(page.size()) + 4;
    }

    size_t open_size(int level) const {
        return level == 0   ? m_plan.documents_open.size()
               : level == 1 ? m_plan.pages_open.size()
                            : m_plan.anchors_open.size();
    }

    size_t closed_chunks() const {
        return m_plan.documents.size() + m_plan.pages.size() + m_plan.anchors.size();
    }

    void close_chunk(int level) {
        if (level == 0) m_plan.documents.push_back(std::exchange(m_plan.documents_open, {}));
        if (level == 1) m_plan.pages.push_back(std::exchange(m_plan.pages_open, {}));
        if (level == 2) m_plan.anchors.push_back(std::exchange(m_plan.anchors_open, {}));
        m_size[static_cast<size_t>(level)] = 0;
    }

    Open m_plan;
    std::array<size_t, 3> m_size{};
    uint32_t m_first_leaf = 0;
    // Steps together with leaf_number in build_records, which hands out the same numbers. The two
    // must not drift apart.
    uint32_t m_next_leaf = 0;
};

}  // namespace

// Numbers the leaves in the order they enter the chunker. For one document, the targets A#x, A#y,
// A, A#x, B give B 0, A 1, A#y 2 and A#x 3: pages run backwards, and A#x sorts by its second
// appearance.
LinkRecords build_records(std::span<const std::string> document_names, std::span<const ExtTarget> targets,
                          uint8_t charset) {
    LinkRecords result;
    // Without a leaf, the final leaf_number - 1 would wrap to 0xFFFFFFFF.
    if (targets.empty()) return result;

    // Grouping in order of first appearance; each anchor remembers its latest target. The maps
    // only find entries: every order below comes from the vectors.
    struct Page {
        Bytes name;
        std::vector<std::pair<Bytes, size_t>> anchors;  // anchor, index of its latest target
        std::map<Bytes, size_t> anchor_index;
    };
    struct Group {
        TargetDocument document;
        std::vector<Page> pages;
        std::map<Bytes, size_t> page_index;
    };
    std::vector<Group> groups;
    std::map<TargetDocument, size_t> group_index;
    for (size_t i = 0; i < targets.size(); ++i) {
        const ExtTarget& t = targets[i];
        // The maps hold positions rather than references, since push_back may move the groups and
        // pages.
        auto [g, new_group] = group_index.try_emplace(t.document, groups.size());
        if (new_group) groups.push_back({t.document, {}, {}});
        Group& group = groups[g->second];
        auto [p, new_page] = group.page_index.try_emplace(t.page, group.pages.size());
        if (new_page) group.pages.push_back({t.page, {}, {}});
        Page& page = group.pages[p->second];
        auto [a, new_anchor] = page.anchor_index.try_emplace(t.anchor, page.anchors.size());
        if (new_anchor)
            page.anchors.emplace_back(t.anchor, i);
        else
            page.anchors[a->second].second = i;
    }
    // Stable, so documents of one kind keep their order of first appearance. The positions in
    // group_index are stale after this and must not be used.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return kind_rank(a.document) < kind_rank(b.document);
    });

    LinkChunker chunker;
    uint32_t leaf_number = 0;
    for (Group& group : groups) {
        Bytes level0;
        if (const auto* indexed = std::get_if<TargetDocument::Indexed>(&group.document.kind)) {
            // A number past the list leaves the name empty, but the group is still written and its
            // targets still get numbers.
            if (indexed->number < document_names.size())
                level0 = encoded(charset, document_names[indexed->number]);
        } else if (const auto* named = std::get_if<TargetDocument::Named>(&group.document.kind)) {
            level0 = encoded(charset, std::string_view(reinterpret_cast<const char*>(named->name.data()),
                                                       named->name.size()));
        } else {
            static constexpr std::string_view FILE_NAME = "file:///";
            level0.assign(FILE_NAME.begin(), FILE_NAME.end());
        }
        chunker.add_link_group(level0);
        for (auto page = group.pages.rbegin(); page != group.pages.rend(); ++page) {
            // The empty anchor first, then the others by their latest target.
            std::vector<std::pair<Bytes, size_t>> leaves = page->anchors;
            std::stable_sort(leaves.begin(), leaves.end(), [](const auto& a, const auto& b) {
                if (a.first.empty() != b.first.empty()) return a.first.empty();
                return a.second < b.second;
            });
            const Bytes page_name = encoded(
                charset,
                std::string_view(reinterpret_cast<const char*>(page->name.data()), page->name.size()));
            chunker.add_page(level0, page_name);
            for (const auto& [anchor, latest] : leaves) {
                chunker.add_leaf(
                    level0, page_name,
                    encoded(charset,
                            std::string_view(reinterpret_cast<const char*>(anchor.data()), anchor.size())));
                // Keyed by the target's own bytes, not the encoded ones, so two anchors that both
                // encode to "?" keep separate numbers.
                result.numbers.emplace(ExtTarget{page->name, anchor, group.document}, leaf_number++);
            }
        }
    }
    chunker.close_link_record(leaf_number - 1);
    for (const LinkRecordPlan& plan : chunker.plans) result.records.push_back(name_records(plan));
    return result;
}

uint16_t name_hash(ByteView name) {
    return record_check(name);
}

// The document's own spelling of a page's name, lower-case digits and the set of the reader's: a
// home of its own, below the libraries of the links, which write theirs for the disk and the pages.
Bytes stored_page_name(std::string_view page_name) {
    // With "%" kept, existing escapes are not escaped twice: "Intro%20A b" becomes
    // "intro%20a%20b".
    static constexpr std::string_view KEPT = "!%'()*-./_~";
    Bytes out;
    for (char ch : page_name) {
        const auto b = ascii::lower(static_cast<uint8_t>(ch));
        const bool kept =
            ascii::is_letter_or_digit(b) || KEPT.find(static_cast<char>(b)) != std::string_view::npos;
        if (kept) {
            out.push_back(b);
        } else {
            ascii::append_percent_escape(out, b, ascii::HexCase::Lower);
        }
    }
    return out;
}

namespace {

// An anchor of an exported page, or the page itself when the name is empty.
struct Leaf {
    Bytes name;
    uint32_t value;
    uint16_t hash;
};

struct ExportPage {
    Bytes name;
    uint16_t hash;
    std::vector<Leaf> leaves;
};

struct PageEntry {
    // Points into the prepared list of build_chunks, which must not change until the plans are
    // encoded.
    const ExportPage* page;
    uint32_t leaves;  // leaves of the page in this record
};

struct ExportRecordPlan {
    std::vector<std::vector<PageEntry>> page_chunks;
    std::vector<std::vector<const Leaf*>> leaf_chunks;
    bool moved_page = false;
    uint16_t carried_hash = 0;
};

// The chunk state of the 04 0f records.
class ExportChunker {
  public:
    std::vector<ExportRecordPlan> plans;

    void add_export_page(const ExportPage& page) {
        const size_t e = entry_size(page.name.size());
        if (m_page_size + e + 4 >= CHUNK_LIMIT) {
            if (!m_open_pages.empty()) close_page_chunk();
            const size_t c = m_plan.page_chunks.size() + m_plan.leaf_chunks.size() + !m_open_leaves.empty();
            if (c >= RECORD_CHUNKS) close_export_record();
        }
        m_open_pages.push_back({&page, 0});
        m_page_size += e + 4;
    }

    // With 20-byte names a leaf takes 26 bytes, four of them its value. From the head of 8, 157
    // leaves make 4090, and the next one opens a new chunk.
    void add_leaf(const ExportPage& page, const Leaf& leaf) {
        const size_t e = entry_size(leaf.name.size());
        if (m_leaf_size + e + 6 >= CHUNK_LIMIT) {
            if (!m_open_leaves.empty()) close_leaf_chunk();
            const size_t c = m_plan.leaf_chunks.size() + m_plan.page_chunks.size() + !m_open_pages.empty();
            if (c >= RECORD_CHUNKS) {
                close_export_record();
                // Gives the remaining leaves an entry to count into. A page that already had
                // leaves in the closed record appears in both, with separate counts.
                add_export_page(page);
            }
        }
        m_open_leaves.push_back(&leaf);
        ++m_open_pages.back().leaves;
        m_leaf_size += e + 6;
    }

    void close_export_record() {
        if (!m_open_pages.empty() && m_open_pages.back().leaves == 0) {
            // Its first leaf did not fit: the page moves whole to the next record.
            m_plan.moved_page = true;
            // Kept so that the closed record's upper page bound still reaches the page that
            // add_leaf enters again in the next one.
            m_plan.carried_hash = m_open_pages.back().page->hash;
            m_open_pages.pop_back();
        }
        if (!m_open_pages.empty()) close_page_chunk();
        if (!m_open_leaves.empty()) close_leaf_chunk();
        plans.push_back(std::move(m_plan));
        m_plan = {};
        m_open_pages.clear();
        m_open_leaves.clear();
        m_page_size = PAGE_CHUNK_HEAD;
        m_leaf_size = LEAF_CHUNK_HEAD;
    }

  private:
    // Unlike in LinkChunker, the running sizes include the chunk's head, so they equal the stored
    // size for names up to MAX_NAME.
    static constexpr size_t PAGE_CHUNK_HEAD = 12;
    static constexpr size_t LEAF_CHUNK_HEAD = 8;

    void close_page_chunk() {
        m_plan.page_chunks.push_back(std::exchange(m_open_pages, {}));
        m_page_size = PAGE_CHUNK_HEAD;
    }
    void close_leaf_chunk() {
        m_plan.leaf_chunks.push_back(std::exchange(m_open_leaves, {}));
        m_leaf_size = LEAF_CHUNK_HEAD;
    }

    ExportRecordPlan m_plan;
    std::vector<PageEntry> m_open_pages;
    std::vector<const Leaf*> m_open_leaves;
    size_t m_page_size = PAGE_CHUNK_HEAD;
    size_t m_leaf_size = LEAF_CHUNK_HEAD;
};

// Different names can share a hash, so the bytes decide ties. Equal names also end up side by
// side, which std::unique needs.
bool by_hash_then_bytes(uint16_t ha, const Bytes& a, uint16_t hb, const Bytes& b) {
    if (ha != hb) return ha < hb;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Needs at least one page chunk and no empty one, since the bounds come from the first and last
// page.
Bytes encode_export_plan(const ExportRecordPlan& plan) {
    std::vector<std::vector<Bytes>> lists(2);
    for (size_t i = 0; i < plan.page_chunks.size(); ++i) {
        const auto& chunk = plan.page_chunks[i];
        std::vector<CountedEntry> entries;
        for (const PageEntry& p : chunk) entries.push_back({p.page->name, p.leaves});
        const uint16_t first = chunk.front().page->hash;
        // Stretches the last chunk's upper bound to the moved page: pages 0x1000 and 0x2000 with a
        // moved page 0x3000 give the bounds 0x1000 and 0x3000, while the entry count stays 2.
        const bool carries = plan.moved_page && i + 1 == plan.page_chunks.size();
        const uint16_t last = carries ? plan.carried_hash : chunk.back().page->hash;
        lists[0].push_back(counted_chunk(entries, std::pair{first, last}));
    }
    bool any_leaf = false;
    uint16_t lowest = 0xFFFF, highest = 0;
    for (const auto& chunk : plan.leaf_chunks) {
        // Leaves are sorted within their page, not across pages, so a chunk that spans pages must
        // be scanned for its bounds. The start values are opposite extremes, which the first leaf
        // replaces.
        uint16_t lo = 0xFFFF, hi = 0;
        for (const Leaf* leaf : chunk) {
            lo = std::min(lo, leaf->hash);
            hi = std::max(hi, leaf->hash);
        }
        if (!chunk.empty()) {
            any_leaf = true;
            lowest = std::min(lowest, lo);
            highest = std::max(highest, hi);
        }
        Bytes out = {0x08, 0x00};
        put_be16(out, low16(chunk.size()));
        put_be16(out, chunk.empty() ? 0 : lo);
        put_be16(out, chunk.empty() ? 0 : hi);
        for (const Leaf* leaf : chunk) put_be32(out, leaf->value);
        for (const Leaf* leaf : chunk) name_entry(out, leaf->name);
        lists[1].push_back(std::move(out));
    }
    Bytes head = {0x0C, 0x00};
    put_be16(head, plan.page_chunks.front().front().page->hash);
    put_be16(head, plan.moved_page ? plan.carried_hash : plan.page_chunks.back().back().page->hash);
    put_be16(head, any_leaf ? lowest : 0);
    put_be16(head, any_leaf ? highest : 0);
    return deflate::compress_record(EXPORT_RECORD_TYPE, head, lists);
}

}  // namespace

std::vector<Bytes> build_chunks(std::span<const NameGroup> pages, uint8_t charset) {
    std::vector<ExportPage> prepared;
    prepared.reserve(pages.size());
    for (const NameGroup& group : pages) {
        ExportPage page;
        // The first anchor of each stored name is kept; the set is for lookups only.
        std::unordered_set<std::string> seen;
        seen.reserve(group.anchors.size());
        for (const auto& [anchor, value] : group.anchors) {
            Bytes name = encoded(charset, anchor);
            if (name.empty()) continue;
            // Compared after encoding: in Latin-1, U+20AC and U+4E2D both become "?", and the
            // second is dropped.
            if (!seen.emplace(name.begin(), name.end()).second) continue;
            const uint16_t hash = name_hash(name);
            page.leaves.push_back({std::move(name), value, hash});
        }
        // Gives a page without anchors a leaf too. ExportChunker relies on it: a zero count at
        // closing then means that the first leaf did not fit.
        page.leaves.push_back({{}, group.page_value, name_hash({})});
        std::stable_sort(page.leaves.begin(), page.leaves.end(), [](const Leaf& a, const Leaf& b) {
            return by_hash_then_bytes(a.hash, a.name, b.hash, b.name);
        });
        page.name = stored_page_name(group.page_name);
        page.hash = name_hash(page.name);
        prepared.push_back(std::move(page));
    }
    std::stable_sort(prepared.begin(), prepared.end(), [](const ExportPage& a, const ExportPage& b) {
        return by_hash_then_bytes(a.hash, a.name, b.hash, b.name);
    });
    // The stable sort lets the page given first survive. "A.htm" and "a.htm" collide here, and the
    // later page's anchors go with it.
    prepared.erase(std::unique(prepared.begin(), prepared.end(),
                               [](const ExportPage& a, const ExportPage& b) { return a.name == b.name; }),
                   prepared.end());

    ExportChunker chunker;
    for (const ExportPage& page : prepared) {
        chunker.add_export_page(page);
        for (const Leaf& leaf : page.leaves) chunker.add_leaf(page, leaf);
    }
    if (prepared.empty()) return {};
    chunker.close_export_record();

    std::vector<Bytes> records;
    for (const ExportRecordPlan& plan : chunker.plans)
        if (!plan.page_chunks.empty()) records.push_back(encode_export_plan(plan));
    return records;
}

}  // namespace folvane_format::names
