// Advice to the system about large buffers of the program's own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace folvane::base::memory {

// Asks the system to back the whole 2 MiB pages inside a buffer that is about to be filled with
// huge pages. A buffer of megabytes filled once and then read through (a page's text) costs one
// page fault per 4 KiB otherwise, and on a virtual machine those faults are most of the time of
// filling it. Only advice: where the system offers no huge pages on request, nothing changes.
void prefer_huge_pages(void* data, size_t size);

// Gives back to the system the free room of the heap. The program keeps freed memory in its heap
// (main raises glibc's trim and mmap thresholds so that pictures reuse it), which suits work of
// one size repeated; after a stage that dropped a large structure (a page's bytes or model), the
// next stage's allocations would otherwise come on top of room no one uses.
void release_free_memory();

// How much a stage must have dropped for giving its room back to be worth the walk over the
// heap: small documents, converted by the hundred from a list, never pay for it.
inline constexpr size_t kGiveBackAfter = size_t{8} << 20;

// The gate of every give-back after a stage that counts what it dropped: gives the heap's free
// room back when the stage has just dropped `dropped` bytes, and they are at least kGiveBackAfter.
// The steps timed to a page the checks read alone (a page of megabytes, past their read-ahead)
// give back without counting.
inline void release_free_memory_after(size_t dropped) {
    if (dropped >= kGiveBackAfter) release_free_memory();
}

// What a stage that drops a large structure piece by piece (a document's blocks, each once it is
// used) has dropped since it last gave the heap's free room back: given back each time the pieces
// add up to a share of what the structure held (kDroppedShare: a half), and at least to
// kGiveBackAfter, so that what the stage makes next comes on freed room rather than on top of it,
// whatever the size of each piece. Each give-back walks the heap, and the room given back costs a
// page fault again where it is reused: a few a structure, whatever its size.
inline constexpr size_t kDroppedShare = 2;
class Dropping {
  public:
    explicit Dropping(size_t held) : m_gate(std::max(kGiveBackAfter, held / kDroppedShare)) {}
    void dropped(size_t bytes) {
        m_dropped += bytes;
        if (m_dropped < m_gate) return;
        release_free_memory();
        m_dropped = 0;
    }

  private:
    size_t m_gate;
    size_t m_dropped = 0;
};

// The bytes a string holds apart from itself: none while its text fits in place.
inline size_t held_bytes(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

// Frees a buffer at once (its capacity too) and, when it was large, gives its room back.
template <class Buffer>
void release(Buffer& buffer) {
    const size_t freed = buffer.capacity() * sizeof(typename Buffer::value_type);
    Buffer().swap(buffer);
    release_free_memory_after(freed);
}

}  // namespace folvane::base::memory
