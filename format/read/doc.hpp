// Opening a Palm database as a dIzev document or a Palm Doc text: the record list, the header
// copy the readers use, and the document that holds them with its indexes built on first use.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read {

namespace tables {
struct Index;
}
namespace props {
struct Properties;
}
namespace page {
struct ImageTable;
struct Bookmark;
}  // namespace page
namespace names {
struct LinkNames;
struct NameScan;
}  // namespace names
namespace cells {
struct Classes;
}

// An index of a document, built by its first caller: concurrent first callers wait for the one
// that builds, and the value (or the error it holds) is kept and never rebuilt. Each index has a
// cell of its own, so building one may ask for another.
template <class T>
class OnceCell {
  public:
    template <class Build>
    const T& get(Build&& build) const {
        std::call_once(m_once, [&] { m_value = std::make_unique<T>(build()); });
        return *m_value;
    }
    void set(T value) {
        std::call_once(m_once, [&] { m_value = std::make_unique<T>(std::move(value)); });
    }

  private:
    mutable std::once_flag m_once;
    mutable std::unique_ptr<T> m_value;
};

struct Date {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const Date&) const = default;
};

struct SectionPair {
    uint16_t first = 0;
    uint16_t count = 0;
    bool operator==(const SectionPair&) const = default;
};

inline constexpr size_t kSectionCount = 18;

// What the readers copy out of the database header and record 0, byte order resolved.
struct Header {
    std::string title;
    std::array<uint8_t, 8> type_creator{};
    Date date;
    std::array<SectionPair, kSectionCount> sections{};
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t record_count = 0;
    uint32_t text_length = 0;
    uint16_t closing_records[2] = {0, 0};
    uint16_t attributes = 0;
    // Words of record 0, copied as they are: 0x18, 0x1A, 0x1E.
    uint16_t text_blocks_per_record = 0;  // 4096-byte blocks in one text record (8)
    uint16_t text_block_size = 0;         // 0x1000
    uint16_t page_start_count = 0;
    uint16_t encoding_flags = 0;
    uint16_t charset_mib = 0;
    // Words of record 0 at 0x40, 0x82 and 0x88.
    uint16_t link_target_records = 0;
    uint16_t directory_record = 0;  // the directory's record number
    uint16_t other_record = 0;      // a further record number, 0 for none
};

using PageStarts = std::vector<uint32_t>;

class Document {
  public:
    Document(Bytes bytes, std::vector<uint64_t> offsets, Header header, std::optional<Bytes> palmdoc_text);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    ByteView bytes() const { return m_bytes; }
    const std::vector<uint64_t>& offsets() const { return m_offsets; }
    const Header& header() const { return m_header; }
    size_t record_count() const { return m_offsets.empty() ? 0 : m_offsets.size() - 1; }
    // The bytes of record i, or nothing when there is no such record.
    std::optional<ByteView> record(size_t i) const;
    // The decoded text of a Palm Doc; nothing for a dIzev document.
    const Bytes* palmdoc_text() const { return m_palmdoc ? &*m_palmdoc : nullptr; }

    // Indexes, each built by its first caller and shared from then on. Concurrent first callers
    // wait for the one that builds; an error is kept and never retried.
    const tables::Index& tables_index() const;
    std::expected<std::reference_wrapper<const PageStarts>, Error> page_starts() const;

    std::expected<std::reference_wrapper<const props::Properties>, Error> properties() const;
    const page::ImageTable& image_table() const;
    std::expected<std::reference_wrapper<const std::vector<page::Bookmark>>, Error> bookmarks() const;
    const names::LinkNames& link_names() const;
    const cells::Classes& classes() const;
    const names::NameScan& name_scan() const;

    // Used by the opener: a Palm Doc's page starts are known before anybody asks, and it has no
    // bookmarks.
    void set_page_starts(PageStarts starts);
    void set_no_bookmarks();

    // The decoded-text cache: blocks of 4096 bytes by block number, least recently used
    // replaced past 512 blocks.
    struct TextCache {
        struct Entry {
            Bytes bytes;
            uint32_t block = 0;
            uint64_t stamp = 0;
        };
        std::mutex mutex;
        std::vector<Entry> entries;
        std::unordered_map<uint32_t, size_t> by_block;
        uint64_t clock = 0;
    };
    TextCache& text_cache() const { return m_cache; }

  private:
    std::vector<uint64_t> m_offsets;
    Header m_header;
    Bytes m_bytes;

    mutable std::once_flag m_tables_once;
    mutable std::unique_ptr<tables::Index> m_tables;
    mutable std::once_flag m_page_starts_once;
    mutable std::optional<std::expected<PageStarts, Error>> m_page_starts;

    OnceCell<std::expected<props::Properties, Error>> m_properties;
    OnceCell<page::ImageTable> m_image_table;
    OnceCell<std::expected<std::vector<page::Bookmark>, Error>> m_bookmarks;
    OnceCell<names::LinkNames> m_link_names;
    OnceCell<cells::Classes> m_classes;
    OnceCell<names::NameScan> m_name_scan;

    mutable TextCache m_cache;
    std::optional<Bytes> m_palmdoc;
};

namespace doc {

// The n + 1 record offsets of a Palm database of n records, the last being the file's length.
std::expected<std::vector<uint64_t>, Error> record_offsets(ByteView file);
// Record `i` of a file by its offsets; none when the offsets do not hold it inside the file.
std::optional<ByteView> record_of(ByteView file, const std::vector<uint64_t>& offsets, size_t i);

struct PalmDoc {
    Header header;
    Bytes text;
    PageStarts page_starts;
};

// Reads a Palm Doc text whole: `header` holds what the database header gave.
std::expected<PalmDoc, Error> read_palmdoc(Header header, ByteView file,
                                           const std::vector<uint64_t>& offsets);

// The one door into the reader: a dIzev document or a Palm Doc text from a file's bytes.
std::expected<std::unique_ptr<Document>, Error> open_bytes(Bytes file);

// Seconds since 1904-01-01 00:00:00 as a civil date (proleptic Gregorian, no time zone).
Date palm_date(uint32_t seconds);

}  // namespace doc

}  // namespace folvane_format::read
