// ExternalDocuments targets: for each other document that a list document names, the pages and
// anchors of it that links of this document point at, numbered once all links are known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "link/externals.hpp"

namespace folvane::css_engine::targets {

inline constexpr int32_t kNotTarget = 0;
inline constexpr int32_t kUnnumbered = static_cast<int32_t>(0x80000000U);
inline constexpr size_t kMaxKey = 512;

struct TargetSpec {
    std::string path;
    std::string prefix;
    std::string map_file;
    uint32_t state = 0;  // kSpecMatched, kSpecNumbered
    int32_t table = -1;
    link::externals::Lookup lookup = link::externals::Lookup::ByName;
    uint16_t options = 0;  // bit 0 KeepPrefix, bit 1 the prefix may be the whole rest
};
inline constexpr uint32_t kSpecMatched = 1;
inline constexpr uint32_t kSpecNumbered = 4;

struct AnchorEntry {
    std::string name;
    int32_t number = kNotTarget;
};

struct PageEntry {
    std::string key;  // as first given
    std::optional<std::vector<AnchorEntry>> anchors;
    std::unordered_map<std::string, uint32_t> anchor_map;  // exact name -> anchor index
    int32_t number = kNotTarget;
};

struct TargetTable {
    std::vector<PageEntry> pages;
    std::unordered_map<std::string, uint32_t> page_map;  // key folded to lower case -> page index
};

struct SpecGroup {
    uint32_t spec = 0;
    uint32_t page_groups = 0;
    uint32_t targets = 0;
};
struct PageGroup {
    uint64_t table = 0;
    uint64_t page = 0;
    uint32_t targets = 0;
};
struct PageTarget {};
struct AnchorTarget {
    uint64_t table = 0;
    uint64_t page = 0;
    uint64_t anchor = 0;
};
using Target = std::variant<PageTarget, AnchorTarget>;

struct ExternalTargets {
    std::vector<TargetSpec> specs;
    // The specs as the prefix match reads them, made once for every href of the document rather than
    // for each: a document of a split site has hundreds, and its pages thousands of links.
    std::vector<link::ExternalSpec> prefixes;
    std::vector<TargetTable> tables;
    std::vector<SpecGroup> spec_groups;
    std::vector<PageGroup> page_groups;
    std::vector<Target> targets;
};

// Records a page (empty fragment) or an anchor of spec `spec` as a target. -1 for a key or a
// fragment over 512 bytes, 0x80000000 for a spec past the list.
std::optional<int32_t> add_target(ExternalTargets& t, uint32_t spec, std::string_view page_key,
                                  std::string_view fragment);
// Numbers the targets of one spec; 1 for a spec past the list, else 0.
uint32_t number_targets(ExternalTargets& t, uint32_t spec);

// The kind of a `find_target` answer; the codes are the converter's.
enum class FindTag : uint32_t { NotFound = 0, Found = 1, Failure = 2 };
struct FindAnswer {
    FindTag tag = FindTag::NotFound;
    uint32_t value = 0;  // found: the target's index; a failure: its code
    bool operator==(const FindAnswer&) const = default;
};
FindAnswer find_target(const ExternalTargets& t, uint32_t spec, std::string_view page_key,
                       std::string_view fragment);

}  // namespace folvane::css_engine::targets

namespace folvane::css_engine::builder {
using targets::ExternalTargets;
}
