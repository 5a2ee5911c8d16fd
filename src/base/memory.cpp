#include "base/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace folvane::base::memory {

void prefer_huge_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end <= first) return;
    // Refused advice (no such pages, an old system) leaves the buffer as it was: nothing to report.
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

void give_back(size_t freed) {
#ifdef __GLIBC__
    // Walking the heap costs little beside the megabytes it returns; smaller frees are left alone.
    constexpr size_t kWorthIt = size_t{4} << 20;
    if (freed >= kWorthIt) (void)::malloc_trim(0);
#else
    (void)freed;
#endif
}

}  // namespace folvane::base::memory
