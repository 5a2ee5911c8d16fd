// The pages the HTML benchmarks read: every .html and .htm file under the given folders, read
// whole, in the order the folders are walked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace folvane::bench {

inline std::vector<std::string> read_html_pages(std::initializer_list<const char*> roots) {
    std::vector<std::string> out;
    for (const char* root : roots) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const auto ext = it->path().extension();
            if (!it->is_regular_file(ec) || (ext != ".html" && ext != ".htm")) continue;
            std::ifstream in(it->path(), std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

inline int64_t total_bytes(const std::vector<std::string>& pages) {
    int64_t n = 0;
    for (const auto& p : pages) n += static_cast<int64_t>(p.size());
    return n;
}

inline std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

#ifdef FOLVANE_SOURCE_DIR
// The fixture pages and every HTML page under /usr/share/doc, read once.
inline const std::vector<std::string>& fixture_and_doc_pages() {
    static const std::vector<std::string> pages =
        read_html_pages({FOLVANE_SOURCE_DIR "/tests/data/html", "/usr/share/doc"});
    return pages;
}
#endif

}  // namespace folvane::bench
