// The builder: the part of a conversion's state that receives the document text, its pages,
// names, links, anchors, formats, runs and blocks, with the operations that the page walk, the
// element steps and the text pages use to fill it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/paths.hpp"
#include "css/pcre.hpp"
#include "css/rules.hpp"
#include "css_engine/build_error.hpp"
#include "css_engine/formats.hpp"
#include "css_engine/map_table.hpp"
#include "css_engine/page_images.hpp"
#include "css_engine/tables.hpp"
#include "css_engine/targets.hpp"
#include "dom/charset/page.hpp"
#include "format/mib.hpp"

namespace folvane::css_engine::builder {

inline constexpr uint32_t kNone = 0xFFFFFFFF;

namespace mib = folvane_format::mib;

// Bits of the builder's option word.
inline constexpr uint32_t kCodePageFromFirstPage = 8;

// The status word of an anchor name already on the page: not a failure.
inline constexpr int32_t kAnchorKnown = 0x05010001;

// A page of the document, converted or only linked to (24 bytes in the format's records).
struct NameEntry {
    uint32_t depth = 0;
    uint32_t referrer = 0;
    uint32_t first_link = kNone;  // position of the newest link record to this page
    uint32_t link_count = 0;
    uint32_t target = kNone;  // page record position once opened; spec index of an external name
    uint16_t target_kind = 0;
    uint16_t flags = 0;
    bool operator==(const NameEntry&) const = default;
};
inline constexpr uint16_t kNameExcluded = 4;
inline constexpr uint16_t kNameExternal = 8;

// A file named by a link or a source whose name has the key of a page name already, but which is
// another file than that name's: their names differ only in letter case, which the key folds.
struct CaseTwin {
    uint32_t name = 0;     // the page name whose key it has
    std::string spelling;  // the url that names it
    uint32_t depth = 0;    // the depth it would be a page at
};

// The document colour: the background colour of the body's paragraph format, when it has one.
struct DocumentColour {
    bool set = false;
    std::array<uint8_t, 3> rgb{};  // R, G, B
    bool operator==(const DocumentColour&) const = default;
};

// A link record (28 bytes); its position is its index × 28.
struct LinkRecord {
    uint32_t name = kNone;      // name-list index of the target page
    uint32_t fragment = kNone;  // string-store position of the fragment
    uint32_t next = kNone;      // previous link to the same target
    uint32_t text_flag = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t target = kNone;
};
inline constexpr uint32_t kLinkRecordSize = 28;

// A page record (72 bytes), written when the page closes.
struct PageRecord {
    uint32_t current_page = kNone;
    uint32_t opened_page = kNone;
    uint32_t anchor_table = 0;
    uint32_t anchors = 0;
    std::array<uint32_t, 2> image_map{};
    uint32_t link_start = 0;
    uint32_t links = 0;
    uint32_t object_start = 0;
    uint32_t objects = 0;
    uint32_t marker_start = 0;
    uint32_t markers = 0;
    std::array<uint32_t, 2> further{};
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t flags = 0;
    uint32_t title = kNone;
};
inline constexpr uint32_t kPageRecordSize = 72;

// The anchors of one page, in the order they were registered.
struct AnchorTable {
    std::vector<std::string> names;
    std::vector<uint32_t> positions;  // text position at registration
    css::NameMap map;
};

// Interned records of one format kind.
template <size_t N>
struct FormatTable {
    std::vector<std::array<uint8_t, N>> records;
    std::vector<uint32_t> uses;  // runs written with each format
    std::unordered_map<std::string, uint32_t> index;
    uint32_t added = 0;
};

struct StyleEntry {
    uint32_t tag = 0;
    uint32_t para = kNone;
    uint32_t chr = kNone;
};
// Tag bits of a style entry.
namespace tag {
inline constexpr uint32_t block = 1;
inline constexpr uint32_t pre = 2;
inline constexpr uint32_t capitalize = 4;
inline constexpr uint32_t uppercase = 8;
inline constexpr uint32_t lowercase = 16;
}  // namespace tag

// The paragraph or character run not yet written: where it starts and the format it carries, and
// the last run written of its kind, which a run of the same format continues.
struct OpenFormatRun {
    uint32_t start = 0;
    uint32_t pending = kNone;
    uint32_t last_written = kNone;
    uint32_t last_start = 0;
};

struct Run {
    uint32_t start = 0;
    uint32_t format = 0;
    bool operator==(const Run&) const = default;
};

// A block record (20 bytes); its position is its index × 20.
struct BlockRecord {
    int32_t next = -1;  // next block at the same depth
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t para = 0;
    uint16_t depth = 0;
    uint16_t flags = 0;
};
inline constexpr uint32_t kBlockRecordSize = 20;
inline constexpr uint32_t kMaxBlockDepth = 256;
inline constexpr uint16_t kBlockHasChildren = 1;
inline constexpr uint16_t kBlockCaption = 2;

struct ElementStack {
    uint32_t depth = 0;
    std::array<int32_t, kMaxBlockDepth> slots = filled_slots();
    std::vector<BlockRecord> records;
    uint32_t greatest = 0;
    uint32_t count = 0;

    static constexpr std::array<int32_t, kMaxBlockDepth> filled_slots() {
        std::array<int32_t, kMaxBlockDepth> s{};
        s.fill(-1);
        return s;
    }
};

// Characters that an encoder wrote as others: as a best-fit byte or '?' of a single-byte code
// page, or dropped where the code page is none.
struct NotKept {
    uint64_t count = 0;
    char32_t first = 0;  // the first of them (a lone surrogate as its unit)
    // The characters the readings of the pages wrote as others (`dom::Tree::replaced`): U+FFFD, or
    // '?' in a single-byte code page, which no code page writes better, so these never move the
    // text to UTF-8.
    uint64_t replaced = 0;
    void add(uint64_t n, char32_t c) {
        if (n != 0 && count == 0) first = c;
        count += n;
    }
    // Every character of the text not written as itself.
    uint64_t total() const { return count + replaced; }
};

// A character that the single-byte code page of the text could not hold as itself, which put the
// text in UTF-8 while it held nothing past ASCII, and that code page.
struct LeftCodePage {
    char32_t character = 0;
    uint32_t code_page = 0;
};

struct Builder {
    uint32_t options = kCodePageFromFirstPage;
    uint32_t code_page = 0;
    std::vector<uint8_t> text;  // the document text in `code_page`
    // The characters of the text written as others: the document is converted again in UTF-8.
    NotKept not_kept;
    std::optional<LeftCodePage> left_code_page;
    uint32_t page_number = 0;  // the page loop's count, the referrer of new names

    // The page being converted.
    uint32_t current_page = kNone;
    uint32_t opened_page = kNone;
    uint32_t page_start = 0;
    uint32_t page_record_position = 0;  // where the open page's record will go (for the walk)
    uint32_t open_page_record = kNone;  // the same, for the close; none while no page is open
    uint32_t page_depth = 0;
    uint32_t pending_title = kNone;
    uint32_t page_title = kNone;
    std::vector<uint8_t> title_pool;   // u16 unit count and the UTF-16 units, little-endian
    uint32_t anchor_table = 0;         // as the anchor registration tests it
    uint32_t record_anchor_table = 0;  // as the page record keeps it
    uint32_t anchors_on_page = 0;
    std::array<uint32_t, 2> image_map{};
    uint32_t link_start = 0;
    uint32_t links_on_page = 0;
    uint32_t object_start = 0;
    uint32_t objects_on_page = 0;
    uint32_t marker_start = 0;
    uint32_t markers_on_page = 0;
    std::array<uint32_t, 2> further{};
    uint32_t page_flags = 0;
    std::vector<PageRecord> pages;

    // Links.
    LinkRecord open_link;
    uint32_t open_link_position = kNone;
    std::vector<LinkRecord> links;
    uint32_t link_bytes = 0;

    // The name list.
    std::vector<std::string> names;
    css::NameMap name_map;
    std::vector<NameEntry> name_entries;
    // The name of each file that a page name reaches: a link through another path to the file (a
    // folder link back to the site, a hard link) names the same page, so no file is read twice.
    std::unordered_map<base::paths::FileId, uint32_t, base::paths::FileIdHash> name_files;
    // The url that first named each name, where it is written otherwise than the name (whose key
    // folds letter case) and names a file, or is a source: the file the command line or the link
    // names, which the page loop reads.
    std::unordered_map<uint32_t, std::string> spellings;
    // The urls written otherwise than the name whose key they have (a link in another letter case
    // than the page's first): each is asked of the disk once whether it names another file.
    std::unordered_set<std::string> spellings_asked;
    std::vector<CaseTwin> case_twins;
    // The charset of the open page (`dom::charset::page_charset`): a link of it whose name past ASCII
    // names no file in UTF-8 names the file the disk holds under the name's bytes in that charset.
    dom::charset::EncodingId names_charset = dom::charset::EncodingId::Utf8;

    // The string store: records of a u16 length and the bytes.
    std::vector<uint8_t> strings;
    uint32_t last_string = 0;

    std::vector<AnchorTable> anchor_tables;

    // Formats, the style stack and the runs.
    FormatTable<kParaFormatSize> para_formats;
    FormatTable<kCharFormatSize> char_formats;
    StyleEntry current;
    std::vector<StyleEntry> stack;
    OpenFormatRun para_run;
    OpenFormatRun char_run;
    std::vector<Run> para_runs;
    std::vector<Run> char_runs;

    ElementStack blocks;

    // Link patterns of the list document and the compiled expressions they use.
    std::vector<std::string> exclude;
    std::vector<std::string> include;
    css::pcre::CompileCache pattern_cache;

    // Records of the tag handlers: 36-byte objects and 12-byte list markers.
    std::vector<uint8_t> objects;
    uint32_t object_count = 0;
    std::vector<uint8_t> markers;
    uint32_t marker_count = 0;

    TableArea tables;
    MapTable maps;
    uint32_t image_handler = 0x866;
    PageImages images;

    std::optional<ExternalTargets> externals;
    DocumentColour document_colour;
};

// A new builder with the two default formats interned as index 0 and made current.
Builder make_builder();

// --- Text in the document's code page -------------------------------------------------------

// The bytes of an 8-bit run (one byte a character) in a code page; -1 for a code page the
// encoder does not know. The characters written as others are added to `not_kept`.
std::expected<std::vector<uint8_t>, BuildError> text(uint32_t code_page, std::span<const uint8_t> run,
                                                     NotKept& not_kept);
// The bytes of a run of UTF-16 units in a code page; -1 as above, in UTF-16BE, and for a run
// that ends in a high surrogate in a single-byte code page.
std::expected<std::vector<uint8_t>, BuildError> wide_text(uint32_t code_page, std::span<const uint16_t> run,
                                                          NotKept& not_kept);
// A run appended to the document text in its code page. A character that a single-byte code page
// cannot hold as itself puts the text in UTF-8 when it holds nothing past ASCII yet, which reads
// the same there (`left_code_page`); else the run is written as the code page writes it and the
// character counted (`not_kept`), and the page loop converts the document again in UTF-8.
std::expected<void, BuildError> append_text(Builder& b, std::span<const uint8_t> run);
std::expected<void, BuildError> append_wide_text(Builder& b, std::span<const uint16_t> run);
// Whether the text code page is one of the single-byte ones, which the Windows-1252 map writes.
bool single_byte(uint32_t code_page);
// Whether the document text holds a byte past ASCII: text without one reads the same in every code
// page the encoders write but UTF-16.
bool text_past_ascii(const Builder& b);
// Takes one trailing blank off the document text.
void drop_trailing_blank(Builder& b);
// Ends the open link at the current text position: its record joins the link list.
void close_link(Builder& b);
// Ends the open link and the open page.
void close_page(Builder& b);

// Appends a record (u16 length, bytes) to the string store; answers its position.
uint32_t store_string(Builder& b, std::span<const uint8_t> bytes);

// --- Page keys, names and links --------------------------------------------------------------

struct Found {
    uint32_t index = 0;
    NameEntry entry;
};
// The key of a url: a file url normalised, any other url itself.
std::expected<std::string, BuildError> key_of(std::string_view url);
std::expected<std::optional<Found>, BuildError> page_key(const Builder& b, std::string_view url);

struct NameKey {
    int32_t status = 0;
    bool added_or_found = false;
    uint32_t index = 0;
};
// The name of `url`, added with `entry` when it is new. A file url that reaches the file of a page
// name already there (by another path) answers that name, as a name known. `spelled` is the url as
// the command line or the link writes it, when it is written otherwise than `url` (which the page
// key folds the same way): the file it names is the name's file, and another file whose key is a
// name's already is noted as that name's case twin.
NameKey name_key(Builder& b, std::string_view url, const NameEntry& entry,
                 std::optional<std::string_view> spelled = std::nullopt);

// The url that first named name `index`, as it was written (`name_key`).
std::string_view spelling(const Builder& b, uint32_t index);

// The url of a link of the open page as its value writes it: resolved against the page as the
// page was named (`spelling`), where `resolved` (resolved against the page's key) folds the
// letters of the page's folders. Nothing when the two are the same.
std::optional<std::string> spelled_link(const Builder& b, std::string_view value, std::string_view resolved);

// Opens a link to `url`; `external` is the ExternalDocuments index when the url names another
// document; `spelled` as for `name_key`. Fails with a negative code.
std::expected<void, BuildError> link(Builder& b, std::string_view url, bool follow, std::string_view fragment,
                                     std::optional<uint32_t> external,
                                     std::optional<std::string_view> spelled = std::nullopt);
// The refusal, under the function of the step that opened it, of a link that `link` could not open
// for the page key of `url`, which would pass `link::kMaxPageKey`: its address fills the
// buffer of a resolution, as one a byte longer passes it. None for any other outcome.
std::optional<base::Refusal> key_past_bound(const std::expected<void, BuildError>& linked,
                                            std::string_view url, std::string_view function);

// --- Link patterns ---------------------------------------------------------------------------

enum class PatternAnswer { Matched, NotMatched };
enum class FilterAnswer { NoPatterns, Excluded, NotExcluded };

std::expected<PatternAnswer, BuildError> filter_link_pattern(std::string_view pattern, std::string_view url,
                                                             css::pcre::CompileCache& cache);
std::expected<FilterAnswer, BuildError> filter_link(Builder& b, std::string_view url);
bool match_wildcard(std::string_view wildcard, bool case_sensitive, std::string_view url);
// A wildcard that matches `url` itself, whose bytes a command line cannot carry as they stand (a
// control, a byte past ASCII, which an Exclude pattern may not hold) written '?': any one byte.
std::string wildcard_of(std::string_view url);

// --- Anchors ---------------------------------------------------------------------------------

struct AnchorAnswer {
    int32_t status = 0;
    uint32_t place = 0;
};
AnchorAnswer add_anchor_name(Builder& b, std::string_view name);

// --- Formats, style stack and runs -----------------------------------------------------------

uint32_t intern_para_format(Builder& b, const ParaFormat& record);
uint32_t intern_char_format(Builder& b, const CharFormat& record);
void push_style(Builder& b, uint32_t tag, const ParaFormat* para, const CharFormat* chr);
void pop_style(Builder& b);
// Ends both pending formats as the final flush does.
void close_runs(Builder& b);

// --- Blocks ----------------------------------------------------------------------------------

uint32_t push_block(Builder& b, uint16_t kind);
// The block `pop_block` closed, and where its record is; past the deepest recorded level the
// block has no record, and `position` stays -1.
struct ClosedBlock {
    BlockRecord record;
    int32_t position = -1;
};
// Closes the block of the current depth at the current text length. Fails with a negative code.
std::expected<ClosedBlock, BuildError> pop_block(Builder& b);
std::expected<void, BuildError> write_block_record(Builder& b, int32_t position, const BlockRecord& record);
std::expected<BlockRecord, BuildError> read_block_record(const Builder& b, int32_t position);

}  // namespace folvane::css_engine::builder
