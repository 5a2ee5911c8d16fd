// init's list: one <zAdozADocument> per part of the site, every option element written out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "init/values.hpp"
#include "ixl/options.hpp"

namespace folvane::init {

struct PartDocument {
    InitValues values;
    std::vector<std::string> sources;  // absolute paths, in order
    std::string bookmarks;
    std::vector<ixl::ExternalDocument> externals;
    std::vector<std::string> excludes;  // wildcard patterns, after the one of web addresses
    bool use_bookmarks = false;
    bool export_all = false;
    bool operator==(const PartDocument&) const = default;
};

// The list's documents keep to the site's folder: a page reached only through a page outside it
// (another language's, beside the site) is in no document, and init counts it so.
inline constexpr bool kSubDirOnly = true;
// How deep they follow links: the whole site.
inline constexpr uint32_t kListDepth = 99;

std::string write_list(const std::vector<PartDocument>& parts, std::string_view root_folder);

}  // namespace folvane::init
