/*
 * Turns a sealed messages record into one optional text per slot. read_messages finds the record;
 * parse_messages_record checks its seal, cuts the payload into pieces and decodes them with one
 * shared model, first the slot table and then the text blocks that its addresses point into. A
 * failure at any step gives an error and no partial result.
 */
#include "format/read/messages.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "format/check.hpp"
#include "format/read/inflate.hpp"
#include "format/try.hpp"

namespace folvane_format::read::messages {

namespace {

namespace fm = folvane_format::messages;

// A payload whose check or head does not hold.
std::optional<Error> seal_error(ByteView first, uint16_t payload_check) {
    // The caller must supply at least SEAL_HEAD_SIZE + 1 bytes: the stored check and the head byte
    // are read without a size test.
    if (*get_be16(first, 2) != payload_check) return Error::damaged("messages record check");
    if (first[SEAL_HEAD_SIZE] != fm::HEAD_MARK) return Error::damaged("messages record head");
    return std::nullopt;
}

}  // namespace

Error overlong_record_error(ByteView first, uint16_t payload_check) {
    // Its pieces can never fill it: once its seal holds, its length is wrong.
    return seal_error(first, payload_check).value_or(Error::damaged("messages record length"));
}

bool is_messages_record(ByteView record) {
    return record.size() >= 2 && record[0] == 0x04 && record[1] == fm::RECORD_TYPE;
}

std::expected<Messages, Error> parse_messages_record(ByteView record) {
    if (!is_messages_record(record)) return std::unexpected(Error::damaged("not a 04 0b record"));
    if (record.size() < SEAL_HEAD_SIZE + fm::HEAD_SIZE)
        return std::unexpected(Error::truncated("messages record"));
    const ByteView p = record.subspan(SEAL_HEAD_SIZE);
    const uint16_t check = record_check(p);
    // This path and the next both test the seal first, so a damaged record reports its check or
    // head before its length.
    if (record.size() > MAX_RECORD_SIZE) return std::unexpected(overlong_record_error(record, check));
    if (auto sealed = seal_error(record, check)) return std::unexpected(*sealed);

    // The model, the slot table, then the text blocks.
    const size_t block_count = p[1];
    const size_t piece_count = 2 + block_count;
    size_t at = (fm::HEAD_SIZE + 2 * piece_count + 3) / 4 * 4;
    if (p.size() < at) return std::unexpected(Error::truncated("messages record piece lengths"));
    std::vector<ByteView> pieces;
    pieces.reserve(piece_count);
    for (size_t i = 0; i < piece_count; ++i) {
        // A length counts 4-byte words, so a stored 3 means 12 bytes.
        const size_t length = size_t{*get_be16(p, fm::HEAD_SIZE + 2 * i)} * 4;
        if (p.size() - at < length) return std::unexpected(Error::truncated("messages record piece"));
        pieces.push_back(p.subspan(at, length));
        at += length;
    }
    if (at != p.size()) return std::unexpected(Error::damaged("messages record length"));

    FOLVANE_TRY_ASSIGN(auto model, inflate::dynamic_tables(pieces[0]));
    FOLVANE_TRY_ASSIGN(auto slots, inflate::decode_block(model, pieces[1], fm::SLOT_TABLE_SIZE,
                                                         "messages slot table longer than 34 bytes"));
    // decode_block caps the table's length; this catches a short one, which the slot loop would
    // read past.
    if (slots.size() != fm::SLOT_TABLE_SIZE) return std::unexpected(Error::truncated("messages slot table"));
    std::vector<Bytes> blocks;
    blocks.reserve(block_count);
    for (size_t b = 0; b < block_count; ++b) {
        FOLVANE_TRY_ASSIGN(auto block, inflate::decode_block(model, pieces[2 + b], fm::BLOCK_SIZE,
                                                             "messages text block longer than 2 KB"));
        blocks.push_back(std::move(block));
    }

    Messages out;
    for (size_t slot = 0; slot < fm::SLOT_COUNT; ++slot) {
        const uint16_t address = *get_be16(slots, 2 * slot);
        // Zero marks an empty slot, so no text can begin at the very first byte of block 0.
        if (address == 0) continue;
        // An address counts each block as a full BLOCK_SIZE, even one that decoded to less: with
        // 2048-byte blocks, 2053 is block 1, offset 5.
        const size_t b = address / fm::BLOCK_SIZE, offset = address % fm::BLOCK_SIZE;
        if (b >= blocks.size() || offset >= blocks[b].size())
            return std::unexpected(Error::damaged("messages slot address"));
        const auto begin = blocks[b].begin() + static_cast<std::ptrdiff_t>(offset);
        // A text with no NUL runs to the end of its block.
        out.texts[slot].emplace(begin, std::find(begin, blocks[b].end(), uint8_t{0}));
    }
    return out;
}

// The search starts at record 1 and passes over records that cannot be read. The first match
// decides: its parse error is returned, and later records are not tried.
std::expected<std::optional<Messages>, Error> read_messages(const Document& doc) {
    for (size_t i = 1; i < doc.record_count(); ++i) {
        const auto record = doc.record(i);
        if (!record || !is_messages_record(*record)) continue;
        FOLVANE_TRY_ASSIGN(auto parsed, parse_messages_record(*record));
        return std::optional<Messages>(std::move(parsed));
    }
    return std::optional<Messages>();
}

}  // namespace folvane_format::read::messages
