#include <gtest/gtest.h>

#include <string>

#include "dom/tree.hpp"

namespace folvane::dom {
namespace {

TEST(PackedString, GrowsCopiesAndMovesLikeAString) {
    PackedText text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.view(), "");
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string piece = std::to_string(i) + ' ';
        text.append(piece);
        expected += piece;
    }
    text.push_back('!');
    expected += '!';
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.back(), '!');

    PackedText copy = text;
    copy.pop_back();
    EXPECT_EQ(text, expected);
    EXPECT_EQ(copy.view(), std::string_view(expected).substr(0, expected.size() - 1));

    // A text taken from the string itself, with and without new room.
    PackedText shifted = text;
    shifted.assign(shifted.view().substr(4));
    shifted.append(shifted.view());
    const std::string tail = expected.substr(4);
    EXPECT_EQ(shifted, tail + tail);

    PackedText moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    moved = moved;              // self-assignment keeps the text
    EXPECT_EQ(moved.size(), expected.size() - 1);

    PackedWide wide = std::u32string_view(U"\u20AC\U0001F600");
    wide += U'x';
    EXPECT_EQ(wide.view(), U"\u20AC\U0001F600x");
}

TEST(PackedList, KeepsItemsThroughGrowthAndCopies) {
    Attributes list;
    for (uint32_t i = 0; i < 50; ++i) {
        Attribute a;
        a.code = i;
        a.value = std::to_string(i);
        list.push_back(std::move(a));
        // An item of the list itself, added while the list grows.
        if (i % 7 == 0) list.push_back(list[0]);
    }
    Attributes copy = list;
    list.pop_back();
    ASSERT_EQ(copy.size(), list.size() + 1);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].code, copy[i].code);
        EXPECT_EQ(list[i].value, copy[i].value);
        EXPECT_EQ(list[i].value, std::to_string(list[i].code));
    }
    copy = Attributes{};
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.begin(), copy.end());
}

}  // namespace
}  // namespace folvane::dom
