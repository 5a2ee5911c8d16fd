// The page table of section 1 and the page classes, ordered both as the desktop converter's
// writer orders them and as the assembly writes them.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "base/errors.hpp"
#include "sdoc/model.hpp"

namespace folvane::css_engine::cells {

// What the page table reads of a page record of the builder.
struct PageRecord {
    uint32_t name = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t flags = 0;
};
inline constexpr uint32_t kPageBackground = 0x01;
inline constexpr uint32_t kPageHoldsTable = 0x02;
inline constexpr size_t kMostPageRecords = 0xFFFE;

struct PageClasses {
    std::vector<uint8_t> classes;   // the distinct class flags, most used first
    std::vector<uint32_t> of_page;  // per page table entry, the index of its class
    bool operator==(const PageClasses&) const = default;
};

std::expected<std::vector<sdoc::PageStart>, base::Refusal> page_table(const std::vector<PageRecord>& pages,
                                                                      uint32_t text_length);
PageClasses page_classes_stable(const std::vector<sdoc::PageStart>& table);

css_engine::cells::PageClasses page_classes(const std::vector<sdoc::PageStart>& table);

}  // namespace folvane::css_engine::cells
