#include "dom/packed.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace folvane::dom {

namespace {

// Chunks start small, for the many small trees of a site's pages, and double up to a size that
// keeps a large page's last chunk's unused room small beside the page.
constexpr size_t FIRST_CHUNK = 1024;
constexpr size_t LARGEST_CHUNK = size_t{1} << 20;

}  // namespace

std::byte* Store::allocate(size_t bytes, size_t room) {
    const size_t n = packed::aligned(bytes, m_align);
    const size_t wanted = std::max(n, packed::aligned(room, m_align));
    if (static_cast<size_t>(m_end - m_next) < wanted) {
        m_chunk = m_chunk == 0 ? FIRST_CHUNK : std::min(2 * m_chunk, LARGEST_CHUNK);
        const size_t chunk = std::max(m_chunk, wanted);
        m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk));
        m_held += chunk;
        m_next = m_chunks.back().get();
        m_end = m_next + chunk;
    }
    std::byte* block = m_next;
    m_next += n;
    return block;
}

bool Store::extend(const std::byte* end, size_t more) {
    if (end != m_next || static_cast<size_t>(m_end - m_next) < more) return false;
    m_next += more;
    return true;
}

namespace packed {

size_t grown(size_t capacity, size_t wanted) {
    return std::max(wanted, capacity + capacity / 2);
}

std::byte* append_items(Store& store, std::byte* block, size_t item, const void* items, size_t count) {
    if (count == 0) return block;
    const size_t at = sizeof(Head);
    const auto room = [&](size_t capacity) { return aligned(at + capacity * item); };
    // The capacity of a block of `bytes`: what its rounding leaves room for counts too.
    const auto capacity_of = [&](size_t bytes) { return (bytes - at) / item; };
    Head kept{};
    if (block != nullptr) std::memcpy(&kept, block, sizeof(Head));
    const size_t wanted = size_t{kept.size} + count;
    if (wanted > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    size_t capacity = kept.capacity;
    if (wanted > capacity) {
        if (block != nullptr && store.extend(block + room(capacity), room(wanted) - room(capacity))) {
            capacity = capacity_of(room(wanted));
        } else {
            const size_t bytes = room(block == nullptr ? wanted : grown(capacity, wanted));
            std::byte* moved = store.allocate(bytes);
            if (block != nullptr) std::memcpy(moved, block, at + size_t{kept.size} * item);
            block = moved;
            capacity = capacity_of(bytes);
        }
    }
    std::memmove(block + at + size_t{kept.size} * item, items, count * item);
    const Head head{static_cast<uint32_t>(wanted),
                    static_cast<uint32_t>(std::min<size_t>(capacity, std::numeric_limits<uint32_t>::max()))};
    std::memcpy(block, &head, sizeof(Head));
    return block;
}

std::byte* empty_chars(Store& store, size_t prefix) {
    std::byte* head = store.allocate(prefix + sizeof(CharsHead)) + prefix;
    const CharsHead none{};
    std::memcpy(head, &none, sizeof(CharsHead));
    return head;
}

std::byte* append_char_items(Store& store, std::byte* head, size_t prefix, size_t item, const void* chars,
                             size_t count) {
    if (count == 0) return head;
    CharsHead kept{};
    if (head != nullptr) std::memcpy(&kept, head, sizeof(CharsHead));
    const size_t size = kept.count & ~RECORD_BIT;
    const size_t wanted = size + count;
    if (wanted >= RECORD_BIT) throw std::bad_alloc();
    // The bytes of a block of `n` characters, from its prefix on.
    const auto room = [&](size_t n) {
        return aligned(prefix + sizeof(CharsHead) + n * item, store.alignment());
    };
    const bool fits =
        head != nullptr &&
        (room(wanted) == room(size) || store.extend(head - prefix + room(size), room(wanted) - room(size)));
    if (!fits) {
        // A block that grew before may grow again: it moves to where it has room for half as much again.
        std::byte* start = store.allocate(room(wanted), head == nullptr ? 0 : room(grown(size, wanted)));
        if (head != nullptr) std::memcpy(start, head - prefix, prefix + sizeof(CharsHead) + size * item);
        head = start + prefix;
    }
    std::memmove(head + sizeof(CharsHead) + size * item, chars, count * item);
    const CharsHead grew{static_cast<uint32_t>(wanted) | (kept.count & RECORD_BIT), kept.note};
    std::memcpy(head, &grew, sizeof(CharsHead));
    return head;
}

}  // namespace packed

}  // namespace folvane::dom
