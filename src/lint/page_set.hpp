// The historic link check of a set of pages: every local link of the pages is looked up on disk
// and each broken one is reported in the words the program used before its diagnostics had codes.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "crawl/patterns.hpp"
#include "progress/event.hpp"

namespace folvane::lint::links {

using EventWriter = std::function<void(const progress::RunEvent&)>;

// Checks the links of `pages` (in order) against the files on disk. Each broken link goes to
// `write` as a diagnostic: all of them when `all` is set (the JSON form), else the first 100
// followed by one line with the total. Each page is read in its charset (`dom::charset::decode_page`);
// pages that cannot be read are passed over.
void check_pages(std::span<const std::string> pages, const crawl::PageFilters& filters, bool all,
                 const EventWriter& write);

}  // namespace folvane::lint::links
