#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dom/tree.hpp"

namespace folvane::dom {
namespace {

// Blocks grow in place while they were handed out last, move when they were not, and never
// disturb one another: every string keeps its characters, whatever the order of the appends.
TEST(Store, BlocksGrowInPlaceOrMoveAndKeepTheirItems) {
    Store store;
    std::vector<std::byte*> blocks(3, nullptr);
    std::vector<std::string> expected(3);
    size_t moves = 0;
    for (int i = 0; i < 3000; ++i) {
        // Mostly the last string, as a text run grows; now and then an earlier one.
        const size_t which = i % 97 == 0 ? static_cast<size_t>(i / 97) % 2 : 2;
        const std::string piece = std::to_string(i) + ' ';
        std::byte* const before = blocks[which];
        blocks[which] = packed::append_chars(store, blocks[which], 0, std::string_view(piece));
        expected[which] += piece;
        if (before != nullptr && blocks[which] != before) ++moves;
    }
    // Moves only after another string grew, or when a chunk is full: growth is not copy upon copy.
    EXPECT_LT(moves, 100u);
    for (size_t k = 0; k < blocks.size(); ++k) EXPECT_EQ(PackedText(blocks[k]), expected[k]);
    EXPECT_EQ(packed::append_chars(store, nullptr, 0, std::string_view()), nullptr);
    EXPECT_TRUE(PackedText().empty());

    // Wide characters after a prefix of the caller's, growing piece by piece past the largest chunk
    // while another block is made now and then: the prefix moves with them, and growth is not copy
    // upon copy.
    std::u32string wide;
    std::byte* w = nullptr;
    std::array<std::byte, 16> prefix_mark;
    prefix_mark.fill(std::byte{0x5A});
    moves = 0;
    for (char32_t i = 0; i < 400; ++i) {
        const std::u32string piece(1000, U'\u20AC' + i);
        std::byte* const before = w;
        w = packed::append_chars(store, w, 16, std::u32string_view(piece));
        if (before == nullptr) std::memcpy(w - 16, prefix_mark.data(), 16);
        if (before != nullptr && w != before) ++moves;
        wide += piece;
        if (i % 100 == 99) (void)packed::append_chars(store, nullptr, 0, std::string_view("x"));
    }
    EXPECT_LT(moves, 20u);
    EXPECT_EQ(PackedWide(w).view(), wide);
    EXPECT_EQ(std::memcmp(w - 16, prefix_mark.data(), 16), 0);
    EXPECT_GE(store.held(), wide.size() * sizeof(char32_t));
}

}  // namespace
}  // namespace folvane::dom
