// Pages of a read document.
#pragma once

#include <expected>
#include <functional>

#include "format/read/doc.hpp"

namespace folvane_format::read::page {

// The text position where each page starts, built once on first use from section 1.
inline std::expected<std::reference_wrapper<const PageStarts>, Error> page_starts(const Document& doc) {
    return doc.page_starts();
}

}  // namespace folvane_format::read::page
