/*
 * Hands the text of SOURCE_DATE_EPOCH to the epoch parser; an unset variable gives nothing without
 * parsing.
 */
#include "cli/run_date.hpp"

#include <cstdlib>

#include "format/clock.hpp"

namespace folvane::cli {

std::optional<uint64_t> run_date_from_environment() {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (value == nullptr) return std::nullopt;
    return folvane_format::clock::parse_epoch(value);
}

}  // namespace folvane::cli
