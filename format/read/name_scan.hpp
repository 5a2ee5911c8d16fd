// The whole-document name scan: the exported names of the document with the text positions they
// stand for, and the positions that its own links point to, gathered on up to 16 threads and put
// back in item order so that the result never depends on how the threads ran.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"
#include "format/read/names.hpp"

namespace folvane_format::read::names {

inline constexpr unsigned kMaxScanThreads = 16;
inline constexpr uint32_t kTextItemBytes = 1u << 20;

struct NameScan {
    std::vector<NameEntry> names;  // by position, stable
    Bytes name_bytes;
    std::vector<uint32_t> positions;  // ascending, no repeats
    std::optional<Error> error;
};

// The work items of a document: one per record of section 16, then one per 1 MiB of text.
std::vector<WorkItem> work_items(const Document& doc);

// `threads` counts the calling thread; 0 takes the processors the system reports. An exception
// thrown on a worker reaches the caller once every worker has been joined.
NameScan scan_names(const Document& doc, unsigned threads = 0);
inline const NameScan& all_names(const Document& doc) {
    return doc.name_scan();
}

}  // namespace folvane_format::read::names
