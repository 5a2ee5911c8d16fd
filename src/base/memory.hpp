// Advice to the system about large buffers of the program's own.
#pragma once

#include <cstddef>
#include <utility>

namespace folvane::base::memory {

// Asks the system to back the whole 2 MiB pages inside a buffer that is about to be filled with
// huge pages. A buffer of megabytes filled once and then read through (a page's text) costs one
// page fault per 4 KiB otherwise, and on a virtual machine those faults are most of the time of
// filling it. Only advice: where the system offers no huge pages on request, nothing changes.
void prefer_huge_pages(void* data, size_t size);

// Hands the free pages of the heap back to the system once `freed` bytes of at least a few
// megabytes were let go of. The program keeps freed memory in its heap (decoded pictures reuse
// it), so without this the bytes of a large page stay resident while the next buffers are made.
void give_back(size_t freed);

// Frees a large buffer at once (its capacity too) and gives its pages back.
template <class Buffer>
void release(Buffer& buffer) {
    const size_t freed = buffer.capacity() * sizeof(typename Buffer::value_type);
    Buffer().swap(buffer);
    give_back(freed);
}

}  // namespace folvane::base::memory
