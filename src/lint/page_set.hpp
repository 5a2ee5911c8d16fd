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

// A page's text in UTF-8, or nothing when it cannot be had.
using PageDecoder = std::function<std::optional<std::string>(std::span<const uint8_t>)>;
using EventWriter = std::function<void(const progress::RunEvent&)>;

// Checks the links of `pages` (in order) against the files on disk. Each broken link goes to
// `write` as a diagnostic: all of them when `all` is set (the JSON form), else the first 100
// followed by one line with the total. Pages that cannot be read or decoded are passed over.
void check_pages(std::span<const std::string> pages, const crawl::PageFilters& filters, bool all,
                 const PageDecoder& decode, const EventWriter& write);

}  // namespace folvane::lint::links
