/*
 * Packs optional texts into zero-terminated strings inside fixed-size blocks, then compresses the
 * address table and the blocks into one sealed record. The layout step fixes the addresses and the
 * record step copies them unchanged, so both must keep the same block size and block order. One
 * symbol code, counted over the pieces together, serves them all.
 */
#include "document/messages.hpp"

#include <algorithm>
#include <string_view>

#include "format/deflate.hpp"

namespace folvane::document::out {

namespace {

namespace fm = folvane_format::messages;
namespace deflate = folvane_format::deflate;
using folvane_format::Bytes;

}  // namespace

MessageBlocks lay_out_messages(std::span<const std::optional<std::string>> texts) {
    MessageBlocks out;
    const size_t slots = std::min(texts.size(), fm::SLOT_COUNT);
    for (size_t slot = 0; slot < slots; ++slot) {
        if (!texts[slot]) continue;
        const std::string_view text = *texts[slot];
        if (out.blocks.empty()) {
            // The leading zero byte keeps address 0 free, so that a slot of 0 can stand for an
            // absent text.
            out.blocks.push_back(Bytes{0});
        } else if (text.size() + out.blocks.back().size() >= fm::BLOCK_SIZE) {
            // A text joins while it and its zero byte still fit: with 0x700 bytes used, 0xFF more
            // fill the block exactly, and 0x100 open a new one.
            out.blocks.emplace_back();
        }
        Bytes& block = out.blocks.back();
        // Each block keeps room for the text's closing zero byte.
        const size_t kept = std::min(text.size(), fm::BLOCK_SIZE - 1 - block.size());
        // Taken before the text is appended, so it points at the first byte: with 5 bytes already
        // in block 1 it is 0x805.
        out.addresses[slot] = static_cast<uint16_t>((out.blocks.size() - 1) * fm::BLOCK_SIZE + block.size());
        block.insert(block.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
        block.push_back(0);
    }
    return out;
}

std::optional<Bytes> messages_record(const MessageBlocks& laid_out) {
    if (laid_out.blocks.empty()) return std::nullopt;
    std::vector<Bytes> pieces;
    pieces.reserve(1 + laid_out.blocks.size());
    Bytes& slot_table = pieces.emplace_back();
    for (uint16_t address : laid_out.addresses) folvane_format::put_be16(slot_table, address);
    pieces.insert(pieces.end(), laid_out.blocks.begin(), laid_out.blocks.end());

    std::vector<std::vector<deflate::Token>> tokens;
    tokens.reserve(pieces.size());
    for (const Bytes& piece : pieces) tokens.push_back(deflate::find_matches(piece));
    const deflate::Code code = deflate::count_symbols(tokens);

    Bytes payload = {fm::HEAD_MARK, static_cast<uint8_t>(laid_out.blocks.size()), 0, 0};
    const size_t lengths_at = payload.size();
    // Reserved up front, since padding depends on where a piece starts. With one block, 4 head
    // bytes and three lengths make 10, padded to 12.
    payload.resize(lengths_at + 2 * (1 + pieces.size()), 0);
    while (payload.size() % 4 != 0) payload.push_back(0);
    // Every piece is coded, never stored: its length in words is all that frames it. Pad bytes
    // depend on where the piece starts in the payload.
    auto append_piece = [&](Bytes piece, size_t entry) {
        deflate::pad_to_word(piece, static_cast<uint32_t>(payload.size()));
        deflate::reverse_words(piece);
        folvane_format::set_be16(payload, lengths_at + 2 * entry, static_cast<uint16_t>(piece.size() / 4));
        payload.insert(payload.end(), piece.begin(), piece.end());
    };
    append_piece(deflate::write_model(code), 0);
    for (size_t i = 0; i < pieces.size(); ++i) append_piece(deflate::write_block(tokens[i], code), 1 + i);
    return folvane_format::seal_record(fm::RECORD_TYPE, payload);
}

}  // namespace folvane::document::out
