// The list reader: decoding, the XML tree, the documents and their resolved options, and the
// list of pages that a crawl writes back into the text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ixl/read.hpp"
#include "ixl/write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto list = folvane::ixl::read_list_bytes("/fuzz/list.ixl", std::span<const uint8_t>(data, size));
    if (!list) return 0;
    std::vector<std::vector<std::string>> pages;
    for (const auto& document : list->documents) pages.push_back(document.sources);
    (void)folvane::ixl::pages_list(*list, pages);
    return 0;
}
