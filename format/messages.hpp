// The messages record of a dIzev document (sealed type 0x0B): the texts that a document list gives
// under <Messages> (title, version, copyright, notes, author and publisher), which the reader shows
// about the document.
//
// Payload, numbers big-endian:
//   04, the number of text blocks, 00, 00;
//   one 16-bit length per piece, in 32-bit words: the model, the slot table, then each text block;
//   zero bytes up to a multiple of 4;
//   the pieces: one model of the text-record compressor (format/deflate.hpp) built from the symbols
//   of every piece, then each piece coded as one block under it, each padded to a 4-byte boundary
//   and stored as 32-bit big-endian words.
//
// Uncompressed, the slot table is 17 addresses of 16 bits, 0 for a slot without text; an address
// is a block number times 0x800 plus the offset of the text in that block. A text ends with a zero
// byte. Block 0 opens with a zero byte, so that address 0 reads as an empty text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace folvane_format::messages {

inline constexpr uint8_t RECORD_TYPE = 0x0B;
inline constexpr uint8_t HEAD_MARK = 0x04;
inline constexpr size_t HEAD_SIZE = 4;
inline constexpr size_t SLOT_COUNT = 17;
inline constexpr size_t SLOT_TABLE_SIZE = 2 * SLOT_COUNT;
inline constexpr size_t BLOCK_SIZE = 0x800;

// The slots that lists fill, by number; slots 10 to 16 have no name and are left empty.
inline constexpr std::array<std::string_view, 10> SLOT_NAMES = {
    "Title",       "Version",       "Copyright",        "Notes",         "AuthorName", "AuthorContact",
    "AuthorNotes", "PublisherName", "PublisherContact", "PublisherNotes"};

// The name by which reports show a slot: its name, or "slot 10" and so on for one without.
inline std::string slot_name(size_t slot) {
    return slot < SLOT_NAMES.size() ? std::string(SLOT_NAMES[slot]) : "slot " + std::to_string(slot);
}

}  // namespace folvane_format::messages
