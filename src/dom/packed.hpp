// Compact owners for the texts and attribute lists of tree nodes. A large page makes millions of
// nodes, most of which have no text (elements), no attributes (texts) or no wide text: each of
// these holds one pointer, null while empty, with its size and capacity in front of the
// characters or items it points to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace folvane::dom {

namespace packed {

// The head of a block: how many items it holds and has room for.
struct Head {
    uint32_t size = 0;
    uint32_t capacity = 0;
};

// A block with room for `capacity` items of `item` bytes (aligned as `align`), its head set.
void* allocate(size_t capacity, size_t item, size_t align);
void release(void* items, size_t align);
Head& head(void* items);
const Head& head(const void* items);
// The room to take when `wanted` items do not fit in `capacity`: growth by half at least.
size_t grown(size_t capacity, size_t wanted);

}  // namespace packed

// A string of `CharT` in one pointer: an empty string holds no block.
template <typename CharT>
class PackedString {
    static_assert(std::is_trivially_copyable_v<CharT>);

  public:
    using value_type = CharT;
    using size_type = size_t;
    using const_iterator = const CharT*;
    using iterator = const CharT*;
    using view_type = std::basic_string_view<CharT>;
    static constexpr size_t npos = view_type::npos;

    PackedString() = default;
    PackedString(view_type s) { append(s); }
    PackedString(const std::basic_string<CharT>& s) : PackedString(view_type(s)) {}
    PackedString(const CharT* s) : PackedString(view_type(s)) {}
    PackedString(const PackedString& other) : PackedString(other.view()) {}
    PackedString(PackedString&& other) noexcept : m_chars(std::exchange(other.m_chars, nullptr)) {}
    PackedString& operator=(const PackedString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    PackedString& operator=(PackedString&& other) noexcept {
        if (this != &other) {
            free();
            m_chars = std::exchange(other.m_chars, nullptr);
        }
        return *this;
    }
    PackedString& operator=(view_type s) {
        assign(s);
        return *this;
    }
    PackedString& operator=(const std::basic_string<CharT>& s) { return *this = view_type(s); }
    PackedString& operator=(const CharT* s) { return *this = view_type(s); }
    ~PackedString() { free(); }

    size_t size() const { return m_chars == nullptr ? 0 : packed::head(m_chars).size; }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    const CharT* data() const { return m_chars == nullptr ? EMPTY : m_chars; }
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

    // `s` may lie in this string.
    PackedString& append(view_type s) {
        if (s.empty()) return *this;
        const size_t n = size();
        if (n + s.size() > capacity()) {
            CharT* old = m_chars;
            m_chars = make(packed::grown(capacity(), n + s.size()), view());
            std::memcpy(m_chars + n, s.data(), s.size() * sizeof(CharT));
            if (old != nullptr) packed::release(old, alignof(CharT));
        } else {
            std::memmove(m_chars + n, s.data(), s.size() * sizeof(CharT));
        }
        packed::head(m_chars).size = static_cast<uint32_t>(n + s.size());
        return *this;
    }
    PackedString& operator+=(view_type s) { return append(s); }
    PackedString& operator+=(CharT c) {
        push_back(c);
        return *this;
    }
    void push_back(CharT c) { append(view_type(&c, 1)); }
    void pop_back() { --packed::head(m_chars).size; }
    void clear() {
        if (m_chars != nullptr) packed::head(m_chars).size = 0;
    }
    // `s` may lie in this string.
    void assign(view_type s) {
        if (s.size() <= capacity()) {
            if (!s.empty()) std::memmove(m_chars, s.data(), s.size() * sizeof(CharT));
            if (m_chars != nullptr) packed::head(m_chars).size = static_cast<uint32_t>(s.size());
            return;
        }
        CharT* chars = make(s.size(), s);
        free();
        m_chars = chars;
    }
    // Room for `n` characters; a string that stops growing keeps what it took.
    void reserve(size_t n) {
        if (n <= capacity()) return;
        CharT* chars = make(packed::grown(capacity(), n), view());
        free();
        m_chars = chars;
    }

    friend bool operator==(const PackedString& a, const PackedString& b) { return a.view() == b.view(); }
    friend bool operator==(const PackedString& a, view_type b) { return a.view() == b; }
    friend bool operator==(const PackedString& a, const CharT* b) { return a.view() == view_type(b); }
    friend bool operator==(const PackedString& a, const std::basic_string<CharT>& b) { return a.view() == b; }
    friend auto operator<=>(const PackedString& a, const PackedString& b) { return a.view() <=> b.view(); }
    friend auto operator<=>(const PackedString& a, view_type b) { return a.view() <=> b; }

  private:
    static constexpr CharT EMPTY[1] = {};
    size_t capacity() const { return m_chars == nullptr ? 0 : packed::head(m_chars).capacity; }
    // A block of `room` characters holding `kept`.
    static CharT* make(size_t room, view_type kept) {
        auto* chars = static_cast<CharT*>(packed::allocate(room, sizeof(CharT), alignof(CharT)));
        if (!kept.empty()) std::memcpy(chars, kept.data(), kept.size() * sizeof(CharT));
        packed::head(chars).size = static_cast<uint32_t>(kept.size());
        return chars;
    }
    void free() {
        if (m_chars != nullptr) packed::release(m_chars, alignof(CharT));
        m_chars = nullptr;
    }
    CharT* m_chars = nullptr;
};

// A list of `T` in one pointer: an empty list holds no block.
template <typename T>
class PackedList {
  public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    PackedList() = default;
    PackedList(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& item : items) push_back(item);
    }
    PackedList(const PackedList& other) {
        reserve(other.size());
        for (const T& item : other) push_back(item);
    }
    PackedList(PackedList&& other) noexcept : m_items(std::exchange(other.m_items, nullptr)) {}
    PackedList& operator=(const PackedList& other) {
        if (this != &other) {
            PackedList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    PackedList& operator=(PackedList&& other) noexcept {
        if (this != &other) {
            free();
            m_items = std::exchange(other.m_items, nullptr);
        }
        return *this;
    }
    ~PackedList() { free(); }

    size_t size() const { return m_items == nullptr ? 0 : packed::head(m_items).size; }
    bool empty() const { return size() == 0; }
    T* data() { return m_items; }
    const T* data() const { return m_items; }
    T* begin() { return m_items; }
    T* end() { return m_items + size(); }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + size(); }
    T& operator[](size_t i) { return m_items[i]; }
    const T& operator[](size_t i) const { return m_items[i]; }
    T& front() { return m_items[0]; }
    const T& front() const { return m_items[0]; }
    T& back() { return m_items[size() - 1]; }
    const T& back() const { return m_items[size() - 1]; }

    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        const size_t n = size();
        if (m_items == nullptr || n == packed::head(m_items).capacity) {
            // Made before the move, in case `args` refer to an item of this list.
            T item(std::forward<Args>(args)...);
            reserve(n + 1);
            new (m_items + n) T(std::move(item));
        } else {
            new (m_items + n) T(std::forward<Args>(args)...);
        }
        packed::head(m_items).size = static_cast<uint32_t>(n + 1);
        return m_items[n];
    }
    void pop_back() {
        const size_t n = size() - 1;
        m_items[n].~T();
        packed::head(m_items).size = static_cast<uint32_t>(n);
    }
    void clear() {
        const size_t n = size();
        for (size_t i = 0; i < n; ++i) m_items[i].~T();
        if (m_items != nullptr) packed::head(m_items).size = 0;
    }
    void reserve(size_t n) {
        const size_t capacity = m_items == nullptr ? 0 : packed::head(m_items).capacity;
        if (n <= capacity) return;
        const size_t room = n <= 1 ? n : packed::grown(capacity, n);
        auto* items = static_cast<T*>(packed::allocate(room, sizeof(T), alignof(T)));
        const size_t kept = size();
        for (size_t i = 0; i < kept; ++i) {
            new (items + i) T(std::move(m_items[i]));
            m_items[i].~T();
        }
        packed::head(items).size = static_cast<uint32_t>(kept);
        if (m_items != nullptr) packed::release(m_items, alignof(T));
        m_items = items;
    }

    friend bool operator==(const PackedList& a, const PackedList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    void free() {
        if (m_items == nullptr) return;
        clear();
        packed::release(m_items, alignof(T));
        m_items = nullptr;
    }
    T* m_items = nullptr;
};

}  // namespace folvane::dom
