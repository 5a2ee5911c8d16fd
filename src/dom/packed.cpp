#include "dom/packed.hpp"

#include <new>

namespace folvane::dom::packed {

namespace {

// Where the items start in a block: after the head, as aligned as they need.
size_t offset(size_t align) {
    return std::max(sizeof(Head), align);
}

}  // namespace

void* allocate(size_t capacity, size_t item, size_t align) {
    if (capacity > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    const size_t at = offset(align);
    auto* block = static_cast<std::byte*>(::operator new(at + capacity * item));
    void* items = block + at;
    new (block + at - sizeof(Head)) Head{0, static_cast<uint32_t>(capacity)};
    return items;
}

void release(void* items, size_t align) {
    ::operator delete(static_cast<std::byte*>(items) - offset(align));
}

Head& head(void* items) {
    return *std::launder(reinterpret_cast<Head*>(static_cast<std::byte*>(items) - sizeof(Head)));
}

const Head& head(const void* items) {
    return *std::launder(reinterpret_cast<const Head*>(static_cast<const std::byte*>(items) - sizeof(Head)));
}

size_t grown(size_t capacity, size_t wanted) {
    return std::max(wanted, capacity + capacity / 2);
}

}  // namespace folvane::dom::packed
