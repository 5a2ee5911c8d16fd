// The names by which other documents reach this one's pages and anchors: one group per page, named
// relative to the folder of the document's first page, and under it one leaf per anchor and an
// empty leaf for the page's own start. Groups and the leaves of each group are kept sorted by
// their 16-bit hash, then by their bytes, the order in which the exported-name records hold them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"

namespace folvane::document::out {

struct NameGroups {
    struct Group {
        std::string name;   // at most 1024 bytes
        uint16_t hash = 0;  // of the name with A-Z in lower case
        uint32_t first_leaf = 0;
        uint32_t leaves = 0;
    };
    struct Leaf {
        std::string name;  // empty for the page's start
        int32_t value = 0;
        uint16_t hash = 0;
    };
    std::vector<Group> groups;
    std::vector<Leaf> leaves;
};

inline constexpr size_t kMaxGroupName = 1024;

// The hash of a name: the 16-bit check of sealed records over its bytes (0xFFFF for none).
uint16_t name_hash(std::string_view name);

// The level-0 name of a page: relative to the folder of `first` when both are of one scheme and
// host, else the page's whole name.
std::expected<std::string, base::Refusal> page_group_name(std::string_view first, std::string_view page);

// The names of the converter's pages and anchors, after the final flush.
std::expected<NameGroups, base::Refusal> write_names(const css_engine::Converter& c);

}  // namespace folvane::document::out
