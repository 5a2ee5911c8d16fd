// The messages record of a document (sealed type 0x0B, layout in format/messages.hpp): the texts
// that its list gave under <Messages>, by slot.
#pragma once

#include <array>
#include <expected>
#include <optional>

#include "format/bytes.hpp"
#include "format/check.hpp"
#include "format/messages.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read::messages {

// The text of each slot as stored (bytes, UTF-8 as written by this system); none for an empty slot.
struct Messages {
    std::array<std::optional<Bytes>, folvane_format::messages::SLOT_COUNT> texts{};
    bool operator==(const Messages&) const = default;
};

// The texts of one sealed 04 0B record.
std::expected<Messages, Error> parse_messages_record(ByteView record);

// The longest record the layout holds: the seal, the payload's head, 257 piece lengths (the model,
// the slot table and at most 255 text blocks) padded to 4 bytes, and the pieces, each of at most
// 65535 words.
inline constexpr size_t MAX_RECORD_SIZE =
    SEAL_HEAD_SIZE + (folvane_format::messages::HEAD_SIZE + 2 * 257 + 3) / 4 * 4 + 257 * 4 * size_t{0xFFFF};

// How many of a record's first bytes `overlong_record_error` reads: the seal and the payload's
// first byte.
inline constexpr size_t OVERLONG_FIRST_BYTES = SEAL_HEAD_SIZE + 1;

// What `parse_messages_record` says of a messages record longer than MAX_RECORD_SIZE, from its
// first OVERLONG_FIRST_BYTES bytes and the check of its whole payload (from SEAL_HEAD_SIZE on),
// which a reader that does not hold the record computes piece by piece (`PayloadCheck`).
Error overlong_record_error(ByteView first, uint16_t payload_check);

// Whether a record is sealed as a messages record (a document has at most one).
bool is_messages_record(ByteView record);

// The document's messages: none when it has no messages record.
std::expected<std::optional<Messages>, Error> read_messages(const Document& doc);

}  // namespace folvane_format::read::messages
