// The Palm database writer: a 78-byte header, the record list, two pad bytes, an optional
// application-info block and the records, every number big-endian. Both dIzev documents (SDoc,
// ZazI) and Palm Doc texts (TEXt, REAd) are written through it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"

namespace folvane_format {

using FourCC = std::array<char, 4>;

// The database to write; read only by the writer.
struct PdbFile {
    std::string title;  // UTF-8; stored as pdb::database_name makes it
    std::vector<Bytes> records;
    std::optional<Bytes> app_info;
    FourCC type{};
    FourCC creator{};
    uint16_t attributes = 0;
    uint16_t version = 0;
    // True: both dates 1, unique ids 0, 1, 2 ... and seed 0, so the same input gives the same
    // bytes. False: the dates are the current time in Palm seconds, ids 1, 3, 5 ... seed 2n + 1.
    bool fixed_dates = true;
};

namespace pdb {

inline constexpr FourCC SDOC_TYPE = {'S', 'D', 'o', 'c'};
inline constexpr FourCC SDOC_CREATOR = {'Z', 'a', 'z', 'I'};
inline constexpr FourCC TEXT_TYPE = {'T', 'E', 'X', 't'};
inline constexpr FourCC TEXT_CREATOR = {'R', 'E', 'A', 'd'};

inline constexpr size_t MAX_RECORDS = 65535;

// The header, every offset from the file's start: the name (zero-padded, at least one zero), the
// attributes, the creation and modification dates, the type and the creator, and the record count;
// the record list follows, 8 bytes an entry whose first 4 are the record's offset.
inline constexpr size_t NAME_SIZE = 32;
inline constexpr size_t ATTRIBUTES_AT = 32;
inline constexpr size_t CREATED_AT = 36;
inline constexpr size_t MODIFIED_AT = 40;
inline constexpr size_t TYPE_AT = 60;
inline constexpr size_t CREATOR_AT = 64;
inline constexpr size_t COUNT_AT = 76;
inline constexpr size_t HEADER_SIZE = 78;
inline constexpr size_t ENTRY_SIZE = 8;
// The two zero bytes the writer puts after the record list, as Palm databases have them.
inline constexpr size_t LIST_PAD = 2;

// Why a database cannot be written; nothing is written in part.
struct WriteError {
    enum class Reason {
        TooManyRecords,  // more than 65535 records
        BlockTooLong,    // an appInfo block or a record of more than 0xFFFFFFFF bytes
        FileTooLong,     // the file would pass 0xFFFFFFFF bytes
    };
    Reason reason;
    size_t records;  // the number of records of the database
    std::string message() const;
    bool operator==(const WriteError&) const = default;
};

// A database's bytes in pieces: `head` (the header, the record list, the two pad bytes and the
// application-info block), then the records where they lie, which `keeper` (when set) keeps
// alive. A large database is written to its file from there, in one gathered write, without ever
// being joined; a database that is one buffer is all `head`.
struct Gathered {
    Bytes head;
    std::vector<ByteView> records;
    std::shared_ptr<const void> keeper;

    uint64_t size() const;
    // Every piece in file order, `head` first.
    std::vector<ByteView> pieces() const;
    // The database as one buffer.
    Bytes joined() const;
    // The database as one view: `head` itself when the records are all in it, else `scratch`
    // filled with the joined bytes.
    ByteView whole(Bytes& scratch) const;
};

// The database's bytes. With clock dates the clock is read once.
std::expected<Bytes, WriteError> write(const PdbFile& file);
// The same, with the Palm seconds to use for clock dates.
std::expected<Bytes, WriteError> write(const PdbFile& file, uint32_t palm_now);
// The database laid out around records given as views, which stay where they are (the caller
// sets `keeper` when they must outlive their owner); `file.records` is not read.
std::expected<Gathered, WriteError> gather(const PdbFile& file, std::span<const ByteView> records,
                                           uint32_t palm_now);

// What the database's name makes of a title: the title through `to_windows_1252`, cut to the
// NAME_SIZE - 1 bytes the name holds, zero-padded; and the characters of the title that the name
// does not hold as themselves (written "?", spelt out or dropped), among those it keeps; a U+FFFD of
// the title, whose "?" is how an 8-bit text writes it, is not one of them. Every writer
// of a database names it here, and a run tells what the name holds from here.
struct DatabaseName {
    std::array<uint8_t, NAME_SIZE> field{};
    uint64_t not_held = 0;
    std::optional<char32_t> first_not_held;
};
DatabaseName database_name(std::string_view title);

// The Windows-1252 byte of a code point: U+0000-U+007F and U+00A0-U+00FF as themselves, the 27
// characters of 0x80-0x9F, and U+0081, U+008D, U+008F, U+0090, U+009D as the bytes that the
// table leaves undefined. Nothing for every other code point.
std::optional<uint8_t> windows_1252_byte(char32_t c);

// A title in Windows-1252: a few symbols are spelt out ("->", "<=", ...), zero-width characters
// dropped, anything else unmappable becomes "?". Ill-formed UTF-8 counts as unmappable.
Bytes to_windows_1252(std::string_view utf8);
// The same mapping over a text's own bytes: the text only shrinks, so a large text is mapped
// without a second buffer. The caller may know that the first `ascii_end` bytes are ASCII, which
// the mapping keeps as they are without reading them.
void to_windows_1252_in_place(std::string& text, size_t ascii_end = 0);
// Whether the mapping loses the character: it writes "?" for it (neither a byte of its own nor
// a spelling out, nor dropped as a zero-width character).
bool lost_in_windows_1252(char32_t c);

// The characters of the bytes 0x80 to 0x9F; the five undefined bytes map to themselves.
// home: the Windows-1252 characters of 0x80 to 0x9F
inline constexpr std::array<char16_t, 32> WINDOWS_1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character of a Windows-1252 byte: 0x80 to 0x9F from the table above, every other byte the
// code point of its value. Every reader of Windows-1252 bytes, and of a numeric reference to a
// value 128 to 159, takes it from here.
constexpr char32_t windows_1252_character(uint8_t b) {
    return b >= 0x80 && b <= 0x9F ? char32_t{WINDOWS_1252_HIGH[b - 0x80u]} : char32_t{b};
}

}  // namespace pdb
}  // namespace folvane_format
