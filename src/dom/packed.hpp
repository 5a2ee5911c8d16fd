// Where a tree keeps its texts, attribute values and attribute lists: blocks laid out one after
// another in chunks that never move. A large page makes millions of nodes and hundreds of
// thousands of values; one allocation each cost more than the text itself (a heap chunk's head,
// its rounding, the allocator's time). A block stays where it is until its store goes, so a node
// holds a plain pointer to it; the block handed out last grows in place while its chunk has room,
// which is how a text run or a tag's attributes grow, and any other is moved to a new block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace folvane::dom {

namespace packed {

// The alignment of a store's blocks: enough for the pointers and 32-bit fields blocks of items
// hold. A store of characters alone needs no more than their heads' 32-bit fields (CHARS_ALIGN).
inline constexpr size_t ALIGN = 8;

constexpr size_t aligned(size_t bytes, size_t align = ALIGN) {
    return (bytes + align - 1) & ~(align - 1);
}

// The head of a block of items: how many it holds and has room for.
struct Head {
    uint32_t size = 0;
    uint32_t capacity = 0;
};

// The head of a block of characters: how many it holds, and 32 bits of its owner's (the tree keeps
// there where a text laid out in one piece lies in the pool). A text or a value takes only the room
// it needs: millions of short ones leave no room unused and count no capacity. Its block grows in
// place while it is the store's last, as a text run or a value being read is; any other is moved,
// with room after it to grow into.
struct CharsHead {
    uint32_t count = 0;  // the characters, with RECORD_BIT
    uint32_t note = 0;
};
// Set in `CharsHead::count` when the owner keeps a longer record of its own just before the head
// (the caller names its size, `prefix`, whenever the block may move).
inline constexpr uint32_t RECORD_BIT = 0x80000000u;
inline constexpr size_t CHARS_ALIGN = alignof(CharsHead);

// The room to take when `wanted` items do not fit in `capacity`: growth by half at least.
size_t grown(size_t capacity, size_t wanted);

}  // namespace packed

class Store {
  public:
    Store() = default;
    // Blocks aligned as `align` (a power of two, packed::ALIGN at most) in place of packed::ALIGN.
    explicit Store(size_t align) : m_align(align) {}
    Store(Store&&) noexcept = default;
    Store& operator=(Store&&) noexcept = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // A block of `bytes` (rounded up to the store's alignment), aligned as that, uninitialised, in a
    // chunk that has `room` bytes from the block's start for it to grow into.
    std::byte* allocate(size_t bytes, size_t room = 0);
    // Whether the block ending at `end` was handed out last and its chunk has `more` bytes (a
    // multiple of the store's alignment) after it; if so, they are now the block's.
    bool extend(const std::byte* end, size_t more);
    // The bytes of the chunks taken.
    size_t held() const { return m_held; }
    size_t alignment() const { return m_align; }

  private:
    size_t m_align = packed::ALIGN;
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    size_t m_chunk = 0;
    size_t m_held = 0;
};

// A string of `CharT` in a store's block: a read-only handle to the block's head, null while the
// string is empty. The block is a `packed::CharsHead` and the characters; the tree (tree.cpp)
// writes it.
template <typename CharT>
class Chars {
    static_assert(std::is_trivially_copyable_v<CharT>);

  public:
    using value_type = CharT;
    using view_type = std::basic_string_view<CharT>;
    using const_iterator = const CharT*;
    using iterator = const CharT*;
    static constexpr size_t npos = view_type::npos;
    // Where the characters start in a block.
    static constexpr size_t OFFSET = sizeof(packed::CharsHead);
    static_assert(OFFSET % alignof(CharT) == 0);

    Chars() = default;
    explicit Chars(std::byte* block) : m_block(block) {}

    size_t size() const { return m_block == nullptr ? 0 : head().count & ~packed::RECORD_BIT; }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    const CharT* data() const {
        return m_block == nullptr ? EMPTY : reinterpret_cast<const CharT*>(m_block + OFFSET);
    }
    const CharT* begin() const { return data(); }
    const CharT* end() const { return data() + size(); }
    const CharT& operator[](size_t i) const { return data()[i]; }
    const CharT& front() const { return data()[0]; }
    const CharT& back() const { return data()[size() - 1]; }

    view_type view() const { return view_type(data(), size()); }
    operator view_type() const { return view(); }
    std::basic_string<CharT> str() const { return std::basic_string<CharT>(view()); }
    std::basic_string<CharT> substr(size_t pos, size_t count = npos) const {
        return std::basic_string<CharT>(view().substr(pos, count));
    }
    size_t find(view_type s, size_t pos = 0) const { return view().find(s, pos); }
    size_t find(CharT c, size_t pos = 0) const { return view().find(c, pos); }
    bool starts_with(view_type s) const { return view().starts_with(s); }
    bool ends_with(view_type s) const { return view().ends_with(s); }
    int compare(view_type s) const { return view().compare(s); }

    std::byte* block() const { return m_block; }

    friend bool operator==(const Chars& a, const Chars& b) { return a.view() == b.view(); }
    friend bool operator==(const Chars& a, view_type b) { return a.view() == b; }
    friend bool operator==(const Chars& a, const CharT* b) { return a.view() == view_type(b); }
    friend bool operator==(const Chars& a, const std::basic_string<CharT>& b) { return a.view() == b; }
    friend auto operator<=>(const Chars& a, const Chars& b) { return a.view() <=> b.view(); }
    friend auto operator<=>(const Chars& a, view_type b) { return a.view() <=> b; }

  private:
    static constexpr CharT EMPTY[1] = {};
    const packed::CharsHead& head() const { return *reinterpret_cast<const packed::CharsHead*>(m_block); }
    std::byte* m_block = nullptr;
};

namespace packed {

// Appends `items` (`count` of `item` bytes each, copied byte for byte) to the block of items at
// `block` (null for none yet); returns the block, which is new when the old one had no room and
// could not grow where it stands.
std::byte* append_items(Store& store, std::byte* block, size_t item, const void* items, size_t count);

// Appends `count` characters of `item` bytes each to the block of characters whose head is at
// `head` (null for none yet; a new block's `note` is 0 and its RECORD_BIT clear), `prefix` bytes
// of which come before its head and move with it; returns the head, which moves when the block
// could not grow where it stands.
std::byte* append_char_items(Store& store, std::byte* head, size_t prefix, size_t item, const void* chars,
                             size_t count);

// A new block of no characters behind `prefix` bytes (uninitialised); returns its head.
std::byte* empty_chars(Store& store, size_t prefix);

template <typename CharT>
std::byte* append_chars(Store& store, std::byte* head, size_t prefix, std::basic_string_view<CharT> s) {
    return append_char_items(store, head, prefix, sizeof(CharT), s.data(), s.size());
}

// The items of a block of items (none for null).
template <typename T>
std::span<T> items_of(std::byte* block) {
    if (block == nullptr) return {};
    auto* h = reinterpret_cast<Head*>(block);
    return {reinterpret_cast<T*>(block + sizeof(Head)), h->size};
}

}  // namespace packed

}  // namespace folvane::dom
