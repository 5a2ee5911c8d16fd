// The pages of the site a page's links lead to: by the file each link resolves to, and, for a link
// as the css engine matches it with an ExternalDocuments prefix, by its words.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "dir/walk.hpp"
#include "legacy/pages.hpp"

namespace folvane::init {

// A link as its page writes it, without what leads it (".", "/", "\", as the prefix match skips them)
// and without its fragment or query, and the position of the page of the site it resolves to.
struct WrittenLink {
    std::string text;
    size_t target = 0;
    bool operator==(const WrittenLink&) const = default;
};

class LinkedPages {
  public:
    explicit LinkedPages(const std::vector<dir::WalkEntry>& pages);

    // The positions of the pages the page's links name, by the file each resolves to and by the page
    // whose place from the root the link's words are, each once and in order.
    std::vector<size_t> of(const dir::WalkEntry& page, const legacy::DecodedPage& text) const;
    // The page's links that resolve to a page of the site, as written, each once.
    std::vector<WrittenLink> written(const dir::WalkEntry& page, const legacy::DecodedPage& text) const;

  private:
    std::unordered_map<std::string, size_t> m_by_identity;
    std::unordered_map<std::string, size_t> m_by_place;
};

}  // namespace folvane::init
