/*
 * Opens a file's bytes as a Document and hands out its records and the structures read from them
 * on demand. open_bytes checks the PDB header, picks the format by type and creator, and validates
 * the record list before a Document exists, so later code can ask for records by number. A PalmDoc
 * file is unpacked at once, and its page starts and empty bookmark list are set before anyone can
 * ask for them. For the other format those parts are read from the records at the first request.
 * Accessors that can fail return the error and otherwise a reference into the document.
 */
#include "format/read/doc.hpp"

#include <algorithm>
#include <cstring>

#include "format/mib.hpp"
#include "format/palmdoc.hpp"
#include "format/pdb_parse.hpp"
#include "format/read/cells.hpp"
#include "format/read/link_names.hpp"
#include "format/read/name_scan.hpp"
#include "format/read/page.hpp"
#include "format/read/props.hpp"
#include "format/read/tables.hpp"
#include "format/try.hpp"

namespace folvane_format::read {

Document::Document(Bytes bytes, std::vector<uint64_t> offsets, Header header,
                   std::optional<Bytes> palmdoc_text)
    : m_offsets(std::move(offsets)),
      m_header(std::move(header)),
      m_bytes(std::move(bytes)),
      m_palmdoc(std::move(palmdoc_text)) {}

// Defined here because a unique_ptr, such as the one holding the table index, can delete only a
// complete type, and the headers included above complete it.
Document::~Document() = default;

std::optional<ByteView> Document::record(size_t i) const {
    return doc::record_of(m_bytes, m_offsets, i);
}

const tables::Index& Document::tables_index() const {
    // call_once makes concurrent first calls wait for one build. tables::groups gets this same
    // document and must not ask it for tables_index, since a nested call on the same flag would
    // deadlock.
    std::call_once(m_tables_once,
                   [this] { m_tables = std::make_unique<tables::Index>(tables::groups(*this)); });
    return *m_tables;
}

std::expected<std::reference_wrapper<const props::Properties>, Error> Document::properties() const {
    const auto& cell = m_properties.get([this] { return props::read_properties(*this); });
    if (!cell) return std::unexpected(cell.error());
    return std::cref(*cell);
}

const page::ImageTable& Document::image_table() const {
    return m_image_table.get([this] { return page::read_image_table(*this); });
}

std::expected<std::reference_wrapper<const std::vector<page::Bookmark>>, Error> Document::bookmarks() const {
    // Not used for a PalmDoc document in practice: set_no_bookmarks has filled the cell with an
    // empty list before open_bytes returns.
    const auto& cell = m_bookmarks.get([this] { return page::parse_bookmarks(*this); });
    if (!cell) return std::unexpected(cell.error());
    return std::cref(*cell);
}

void Document::set_no_bookmarks() {
    m_bookmarks.set(std::vector<page::Bookmark>{});
}

const names::LinkNames& Document::link_names() const {
    return m_link_names.get([this] { return names::read_link_names(*this); });
}

const cells::Classes& Document::classes() const {
    return m_classes.get([this] { return cells::build_classes(*this); });
}

const names::NameScan& Document::name_scan() const {
    return m_name_scan.get([this] { return names::scan_names(*this); });
}

// Shares its once-flag with page_starts, so whichever runs first decides. It has to be called
// before the first page_starts; a later call has no effect.
void Document::set_page_starts(PageStarts starts) {
    std::call_once(m_page_starts_once, [&] { m_page_starts.emplace(std::move(starts)); });
}

std::expected<std::reference_wrapper<const PageStarts>, Error> Document::page_starts() const {
    std::call_once(m_page_starts_once, [this] {
        // Asks for the rows over the full 32-bit key range. A failure is stored as well, so later
        // calls give the same error without reading again.
        auto rows = tables::section_rows(*this, 1, 0, 0xFFFFFFFFu);
        if (!rows) {
            m_page_starts.emplace(std::unexpected(rows.error()));
            return;
        }
        PageStarts starts;
        starts.reserve(rows->size());
        for (const auto& row : *rows) starts.push_back(row.key);
        // With no rows the whole text is one page that starts at 0. This also makes the back()
        // below valid.
        if (starts.empty()) starts.push_back(0);
        // Checking the last start against the text length is enough, because the loop demands
        // strictly rising values: 0, 100, 100 is refused, and so is 0, 200, 100.
        bool sound = starts.back() <= m_header.text_length;
        for (size_t i = 0; sound && i + 1 < starts.size(); ++i) sound = starts[i] < starts[i + 1];
        if (!sound) {
            m_page_starts.emplace(
                std::unexpected(Error::damaged("section-1 page starts out of order or past the text")));
            return;
        }
        m_page_starts.emplace(std::move(starts));
    });
    if (!*m_page_starts) return std::unexpected(m_page_starts->error());
    return std::cref(**m_page_starts);
}

namespace doc {

namespace {

namespace pdb = folvane_format::pdb;

// Bytes past the end read as 0 instead of failing, so callers check the size first wherever a 0
// would mislead.
uint16_t be16(ByteView b, size_t at) {
    return get_be16(b, at).value_or(0);
}
uint32_t be32(ByteView b, size_t at) {
    return get_be32(b, at).value_or(0);
}

}  // namespace

std::optional<ByteView> record_of(ByteView file, const std::vector<uint64_t>& offsets, size_t i) {
    // The list has one offset more than there are records, so i + 1 must exist too. An empty list,
    // or one with only the end offset, has no records.
    if (i + 1 >= offsets.size()) return std::nullopt;
    if (offsets[i] > offsets[i + 1] || offsets[i + 1] > file.size()) return std::nullopt;
    return file.subspan(static_cast<size_t>(offsets[i]), static_cast<size_t>(offsets[i + 1] - offsets[i]));
}

// Zero means no date and gives an empty Date. Other values count seconds from 1904: 2082844800 is
// 24107 days, so `days` is 0 and the result is 1970-01-01 00:00:00.
Date palm_date(uint32_t seconds) {
    if (seconds == 0) return {};
    // Days from 1904-01-01 to 1970-01-01 are 24107; the civil date follows the algorithm of
    // "chrono-compatible low-level date algorithms" (days from the civil epoch).
    const int64_t days = int64_t{seconds / 86400} - 24107;
    const uint32_t rest = seconds % 86400;
    // Shifts the count to start at 0000-03-01. With years that begin in March the leap day comes
    // last, and the month lengths follow one formula.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Turns months counted from March back to calendar ones: mp 0 is March, 9 is December, 10 is
    // January. January and February belong to the next calendar year, hence the 1 added below.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<uint16_t>(y),
            static_cast<uint8_t>(m),
            static_cast<uint8_t>(d),
            static_cast<uint8_t>(rest / 3600),
            static_cast<uint8_t>(rest / 60 % 60),
            static_cast<uint8_t>(rest % 60)};
}

// Returns n + 1 rising offsets, the last one being the file size, so record i spans offsets i to i
// + 1. Equal neighbours are allowed and make an empty record.
std::expected<std::vector<uint64_t>, Error> record_offsets(ByteView file) {
    if (file.size() < pdb::HEADER_SIZE) return std::unexpected(Error::truncated("PDB header"));
    const uint16_t n = be16(file, pdb::COUNT_AT);
    const uint64_t list_end = pdb::HEADER_SIZE + pdb::ENTRY_SIZE * uint64_t{n};
    if (file.size() < list_end) return std::unexpected(Error::truncated("record list"));
    std::vector<uint64_t> offsets;
    offsets.reserve(size_t{n} + 1);
    // Starting from the end of the record list keeps the first record from overlapping the header
    // or the list itself.
    uint64_t prev = list_end;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t at = be32(file, pdb::HEADER_SIZE + pdb::ENTRY_SIZE * i);
        if (at < prev) return std::unexpected(Error::damaged("record offsets out of order"));
        if (at > file.size()) return std::unexpected(Error::truncated("record data"));
        offsets.push_back(at);
        prev = at;
    }
    offsets.push_back(file.size());
    return offsets;
}

// Unpacks the whole text at once and rewrites the header to describe it. The header is taken by
// value because the changed copy goes back in the result.
std::expected<PalmDoc, Error> read_palmdoc(Header header, ByteView file,
                                           const std::vector<uint64_t>& offsets) {
    const auto rec0 = record_of(file, offsets, 0);
    if (!rec0) return std::unexpected(Error::damaged("no PalmDoc record 0"));
    if (rec0->size() < 16) return std::unexpected(Error::truncated("PalmDoc record 0"));
    const uint16_t compression = be16(*rec0, 0);
    if (compression != 1 && compression != 2)
        return std::unexpected(Error::unsupported("PalmDoc compression other than 1 (none) and 2 (LZ77)"));
    const uint32_t o = be32(*rec0, 4);
    const uint16_t g = be16(*rec0, 8);
    // A maximum record size of 0 is read as the usual 4096.
    const uint32_t m = be16(*rec0, 10) == 0 ? 4096u : be16(*rec0, 10);
    const size_t records = offsets.size() - 1;
    // Record 0 is not text, so g text records need at least g + 1 records in the file.
    if (g >= records) return std::unexpected(Error::truncated("PalmDoc text records"));
    // Limits the memory that a damaged length can claim before anything is reserved. Plain text
    // cannot exceed the file; in compressed text a two-byte reference yields at most ten bytes,
    // hence the factor 5.
    const uint64_t bound = compression == 1 ? uint64_t{file.size()} : 5 * uint64_t{file.size()};
    // The records must be able to hold the text: three records of 4096 hold 12288 bytes, so a
    // length of 12289 is refused.
    if (uint64_t{m} * g < o || o > bound)
        return std::unexpected(Error::damaged("PalmDoc text length larger than its records"));

    Bytes text;
    text.reserve(o);
    // Stops as soon as the text is long enough, so damage in text records after that point does
    // not matter.
    for (size_t r = 1; r <= g && text.size() < o; ++r) {
        const auto rec = record_of(file, offsets, r);
        if (!rec) return std::unexpected(Error::truncated("PalmDoc text record"));
        if (compression == 1) {
            if (rec->size() > m)
                return std::unexpected(Error::damaged("PalmDoc record longer than its maximum size"));
            text.insert(text.end(), rec->begin(), rec->end());
            continue;
        }
        switch (palmdoc::decompress(*rec, text, m)) {
            case palmdoc::Damage::None:
                break;
            case palmdoc::Damage::TruncatedLiteral:
                return std::unexpected(Error::truncated("PalmDoc literal run"));
            case palmdoc::Damage::TruncatedReference:
                return std::unexpected(Error::truncated("PalmDoc back-reference"));
            case palmdoc::Damage::ReferenceBeforeRecord:
                return std::unexpected(Error::damaged("PalmDoc back-reference before its record"));
            case palmdoc::Damage::TooLong:
                return std::unexpected(Error::damaged("PalmDoc record longer than its maximum size"));
        }
    }
    if (text.size() < o) return std::unexpected(Error::truncated("PalmDoc text shorter than record 0 says"));
    // The last record used may run past the stated length; the surplus is cut off here.
    text.resize(o);
    text.shrink_to_fit();

    PageStarts starts{0};
    size_t c = 0;
    // Cuts the text into pages of at most 65536 bytes. A text of exactly that size stays one page.
    while (text.size() - c > 65536) {
        size_t next = c + 65536;
        // Looks backwards for a line feed in the second half of the page and starts the next page
        // right after it, so pages other than the last have at least 32769 bytes. Without one the
        // cut falls at the full 65536: 70000 bytes without a line feed start pages at 0 and 65536.
        for (size_t p = c + 65535; p >= c + 32768; --p) {
            if (text[p] == 0x0A) {
                next = p + 1;
                break;
            }
        }
        starts.push_back(static_cast<uint32_t>(next));
        c = next;
    }
    starts.shrink_to_fit();

    header.date = palm_date(header.modified != 0 ? header.modified : header.created);
    // A PalmDoc file has none of these structures, so the fields are cleared and readers that go
    // by them find nothing to read.
    header.sections = {};
    header.text_length = o;
    header.closing_records[0] = header.closing_records[1] = 0;
    header.text_blocks_per_record = header.text_block_size = header.page_start_count = 0;
    header.encoding_flags = 0;
    // With the encoding flags at 0, charset_of takes this MIBenum to its default and gives
    // Windows-1252.
    header.charset_mib = mib::windows1252;
    header.link_target_records = header.directory_record = header.other_record = 0;
    return PalmDoc{std::move(header), std::move(text), std::move(starts)};
}

std::expected<std::unique_ptr<Document>, Error> open_bytes(Bytes file) {
    const ByteView view(file);
    if (view.size() < pdb::HEADER_SIZE) return std::unexpected(Error::truncated("PDB header"));
    Header header;
    header.title = pdb::title_of(view);
    std::copy_n(view.begin() + pdb::TYPE_AT, header.type_creator.size(), header.type_creator.begin());
    header.attributes = be16(view, pdb::ATTRIBUTES_AT);
    header.created = be32(view, pdb::CREATED_AT);
    header.modified = be32(view, pdb::MODIFIED_AT);
    const auto tc = header.type_creator;
    auto type_is = [&](const char* four) { return std::memcmp(tc.data(), four, 4) == 0; };

    // All eight bytes, type and creator, have to match here, while the tests further down look at
    // the type alone.
    if (std::memcmp(tc.data(), "SDocZazI", 8) == 0) {
        FOLVANE_TRY_ASSIGN(auto offsets, record_offsets(view));
        const size_t n = offsets.size() - 1;
        const auto rec0 = record_of(view, offsets, 0);
        if (n == 0 || !rec0) return std::unexpected(Error::damaged("no record 0"));
        const ByteView r0 = *rec0;
        // 212 bytes cover the fixed fields read below, including those indexed directly without a
        // bounds check.
        if (r0.size() < 212) return std::unexpected(Error::truncated("record 0"));
        if (r0[0] != 0x00 || r0[1] != 0x80 || r0[2] != 0x03 || r0[3] != 0x00)
            return std::unexpected(Error::unsupported("record 0 other than version 3 (00 80 03 00)"));
        for (size_t at : {size_t{0x20}, size_t{0x22}}) {
            const uint16_t closing = be16(r0, at);
            // The closing numbers come from the file, so both records are proved to exist and to
            // hold eight bytes before the document is built.
            const auto rec = record_of(view, offsets, closing);
            if (closing >= n || !rec || rec->size() < 8)
                return std::unexpected(Error::truncated("closing record"));
        }
        header.date = {be16(r0, 0x0C), r0[0x0E], r0[0x0F], r0[0x10], r0[0x11], r0[0x12]};
        // Two parallel arrays of 16-bit numbers, one from 0x8C and one from 0xB0: section 11 takes
        // its pair from 0xA2 and 0xC6.
        for (size_t s = 0; s < kSectionCount; ++s)
            header.sections[s] = {be16(r0, 0x8C + 2 * s), be16(r0, 0xB0 + 2 * s)};
        header.record_count = static_cast<uint32_t>(n);
        header.text_length = be32(r0, 0x14);
        header.closing_records[0] = be16(r0, 0x20);
        header.closing_records[1] = be16(r0, 0x22);
        header.text_blocks_per_record = be16(r0, 0x18);
        header.text_block_size = be16(r0, 0x1A);
        header.page_start_count = be16(r0, 0x1E);
        header.encoding_flags = be16(r0, 0x24);
        header.charset_mib = be16(r0, 0x3A);
        header.link_target_records = be16(r0, 0x40);
        header.directory_record = be16(r0, 0x82);
        header.other_record = be16(r0, 0x88);
        auto offs = std::move(offsets);
        return std::make_unique<Document>(std::move(file), std::move(offs), std::move(header), std::nullopt);
    }
    if (type_is("TEXt")) {
        FOLVANE_TRY_ASSIGN(auto offsets, record_offsets(view));
        // Set before the header is moved into read_palmdoc, which passes it on unchanged.
        header.record_count = static_cast<uint32_t>(offsets.size() - 1);
        FOLVANE_TRY_ASSIGN(auto palm, read_palmdoc(std::move(header), view, offsets));
        auto offs = std::move(offsets);
        auto document = std::make_unique<Document>(std::move(file), std::move(offs), std::move(palm.header),
                                                   std::move(palm.text));
        // Both calls must come before the document is handed out. Otherwise a first request would
        // look for page starts and bookmarks in records that a PalmDoc file does not have.
        document->set_page_starts(std::move(palm.page_starts));
        document->set_no_bookmarks();
        return document;
    }
    if (type_is("ToGo"))
        return std::unexpected(Error::unsupported("dIzev 1.x/2.x document (ToGo), not supported"));
    return std::unexpected(Error::not_dizev(tc));
}

}  // namespace doc

}  // namespace folvane_format::read
