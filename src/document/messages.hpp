// The messages record of a list document: its <Messages> texts laid out in blocks of 0x800 bytes
// behind a table of their addresses, compressed as one group and sealed (format/messages.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/bytes.hpp"
#include "format/messages.hpp"

namespace folvane::document::out {

// The record's contents before compression.
struct MessageBlocks {
    std::array<uint16_t, folvane_format::messages::SLOT_COUNT> addresses{};
    std::vector<folvane_format::Bytes> blocks;
};

// The texts by slot (at most 17; absent texts leave their slot 0), in blocks: the first text opens
// block 0 after its zero byte; each later one joins the current block when its whole length fits,
// else opens the next block. A text longer than a block holds keeps its first 0x7FE bytes in block
// 0, 0x7FF in a later block: the format's limit, which the desktop converter applies alike.
MessageBlocks lay_out_messages(std::span<const std::optional<std::string>> texts);

// The sealed record of laid-out texts; none when no slot has a text.
std::optional<folvane_format::Bytes> messages_record(const MessageBlocks& laid_out);

}  // namespace folvane::document::out
