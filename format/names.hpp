// Name records of dIzev documents: the link-target records (04 10) that turn a leaf number of a
// link into a (document, page, anchor) triple of another document, and the exported-name records
// (04 0f) through which other documents find this one's pages and anchors. Both hold name chunks
// compressed by deflate::compress_record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "format/bytes.hpp"

namespace folvane_format {

// The 8-bit text encoding of a document, as record 0 names it.
enum class DocCharset : uint8_t { Latin1 = 0, Windows1252 = 1, Utf8 = 2 };

// The document of an "ext:" link target.
struct TargetDocument {
    struct Indexed {  // "s" and a number: entry n of the document's external document names
        uint64_t number;
        auto operator<=>(const Indexed&) const = default;
    };
    struct Named {  // "w" and a name
        Bytes name;
        auto operator<=>(const Named&) const = default;
    };
    struct File {  // any other letter
        auto operator<=>(const File&) const = default;
    };
    std::variant<Indexed, Named, File> kind;
    auto operator<=>(const TargetDocument&) const = default;
};

// A parsed "ext:" link target: the bytes "ext:", the document part, 0x01, the page, and
// optionally 0x01 and the anchor.
struct ExtTarget {
    Bytes page;
    Bytes anchor;
    TargetDocument document;
    auto operator<=>(const ExtTarget&) const = default;
};

// The leaf number of each distinct target in the 04 10 records.
using TargetNumbers = std::map<ExtTarget, uint32_t>;

// An exported page with its anchors, for the 04 0f records.
struct NameGroup {
    std::string page_name;  // UTF-8
    uint32_t page_value = 0;
    std::vector<std::pair<std::string, uint32_t>> anchors;  // UTF-8 name, value
};

namespace names {

inline constexpr uint8_t LINK_RECORD_TYPE = 0x10;
inline constexpr uint8_t EXPORT_RECORD_TYPE = 0x0F;

std::optional<ExtTarget> parse_ext_target(ByteView text);

// The byte of a character in a document charset of one byte a character: Latin-1 holds U+0000 to
// U+00FF as themselves, Windows-1252 the characters `pdb::windows_1252_byte` gives a byte. None for a
// character the charset cannot hold, which `encode_text` writes as "?", and in UTF-8.
std::optional<uint8_t> byte_in(DocCharset charset, char32_t c);

// Appends UTF-8 text in the document charset: Latin-1 and Windows-1252 with "?" for what they
// cannot hold (`byte_in`), UTF-8 (and any other charset byte) unchanged.
void encode_text(uint8_t charset, std::string_view utf8_text, Bytes& out);

// A name in a chunk: its length in one byte (below 128) or two (0x80 | high, low), at most
// 0x7FFF bytes of it, then 0x00.
void name_entry(Bytes& out, ByteView name);

struct CountedEntry {
    Bytes name;
    uint32_t leaves = 0;  // leaves under the entry in the same record; low 16 bits are stored
};

// A chunk of names with leaf counts: header byte 8, or 12 with the two hash bounds.
Bytes counted_chunk(std::span<const CountedEntry> entries,
                    std::optional<std::pair<uint16_t, uint16_t>> bounds);
// The anchors of a 04 10 record: 04 00, the count, the names.
Bytes link_leaf_chunk(std::span<const Bytes> anchors);

// One 04 10 record before encoding.
struct LinkRecordPlan {
    std::vector<std::vector<CountedEntry>> documents;  // level-0 chunks
    std::vector<std::vector<CountedEntry>> pages;      // level-1 chunks
    std::vector<std::vector<Bytes>> anchors;           // leaf chunks
    uint32_t first_leaf = 0;
    uint32_t last_leaf = 0;
};

Bytes name_records(const LinkRecordPlan& plan);

struct LinkRecords {
    std::vector<Bytes> records;
    TargetNumbers numbers;
};

// The 04 10 records of a document's external targets (in link order, duplicates included) and
// the leaf number of each distinct target. No targets: no record.
LinkRecords build_records(std::span<const std::string> document_names, std::span<const ExtTarget> targets,
                          uint8_t charset);

// The name of an exported page as stored: A-Z lowered, bytes other than ASCII letters, digits
// and !%'()*-./_~ escaped as "%" and two lower-case hexadecimal digits.
Bytes stored_page_name(std::string_view page_name);
// The 16-bit name hash that orders and bounds the 04 0f records.
uint16_t name_hash(ByteView name);

// The 04 0f records of the exported pages. No pages: no record.
std::vector<Bytes> build_chunks(std::span<const NameGroup> pages, uint8_t charset);

}  // namespace names
}  // namespace folvane_format
