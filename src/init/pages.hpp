// The pages init generates beside the site's start page: the start page (sommaire.htm, or the
// start page of a later part) and the bookmarks page, HTML 4.01 Strict, each closed by the marker
// comment by which a later run knows the pages it wrote.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dir/walk.hpp"
#include "document/generated.hpp"
#include "init/estimate.hpp"
#include "init/values.hpp"

namespace folvane::init {

inline constexpr std::string_view kMarker = document::out::kGeneratedMarker;

struct StartLink {
    std::string href;
    std::string text;
};

// The site's pages (sorted as the walk sorts them) with what was read of each (its title) at the
// same positions; `shown` selects and orders the ones a page lists.
struct PageList {
    const std::vector<dir::WalkEntry>& pages;
    std::span<const SitePage> read;
    std::span<const size_t> shown;
};

std::string write_page(const InitValues& values, const StartLink& start, const PageList& list,
                       std::string_view root_label, uint8_t charset);
std::string write_bookmarks_page(const PageList& list, std::string_view root_label, uint8_t charset);

// Whether the file holds either marker comment (exact case) anywhere.
bool is_generated(std::string_view path);

// Whether a file's name is that of the bookmarks page, letter case aside.
bool is_bookmarks_name(std::string_view name);

}  // namespace folvane::init
