#include <gtest/gtest.h>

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

    // A block larger than a chunk, and wide characters after a prefix of the caller's.
    const std::u32string wide(100000, U'\u20AC');
    std::byte* w = packed::append_chars(store, nullptr, 16, std::u32string_view(wide));
    w = packed::append_chars(store, w, 16, std::u32string_view(U"\U0001F600"));
    const auto chars = packed::items_of<const char32_t>(w, 16);
    EXPECT_EQ(std::u32string_view(chars.data(), chars.size()), wide + U"\U0001F600");
    EXPECT_GE(store.held(), wide.size() * sizeof(char32_t));
}

}  // namespace
}  // namespace folvane::dom
