// Advice to the system about large buffers of the program's own.
#pragma once

#include <cstddef>

namespace folvane::base::memory {

// Asks the system to back the whole 2 MiB pages inside a buffer that is about to be filled with
// huge pages. A buffer of megabytes filled once and then read through (a page's text) costs one
// page fault per 4 KiB otherwise, and on a virtual machine those faults are most of the time of
// filling it. Only advice: where the system offers no huge pages on request, nothing changes.
void prefer_huge_pages(void* data, size_t size);

}  // namespace folvane::base::memory
