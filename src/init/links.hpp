// The pages of the site a page's links lead to: by the file each link resolves to, and, for a link
// as the css engine matches it with an ExternalDocuments prefix, by its words.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "dir/walk.hpp"
#include "init/estimate.hpp"
#include "legacy/pages.hpp"

namespace folvane::init {

class LinkedPages {
  public:
    explicit LinkedPages(const std::vector<dir::WalkEntry>& pages);

    // Of the page's links, the positions of the pages they name, by the file each resolves to and by
    // the page whose place from the root its words are, each once and in order; and those that
    // resolve to a page of the site, as written, each once. Each link is resolved once.
    PageLinks of(const dir::WalkEntry& page, const legacy::DecodedPage& text) const;

  private:
    std::unordered_map<std::string, size_t> m_by_identity;
    std::unordered_map<std::string, size_t> m_by_place;
};

}  // namespace folvane::init
