// The run's date: SOURCE_DATE_EPOCH, read once when the command line is taken, then passed down
// in the options so that nothing below reads the environment.
#pragma once

#include <cstdint>
#include <optional>

namespace folvane::cli {

// Seconds since 1970 when SOURCE_DATE_EPOCH holds a valid number (format/clock.hpp says which);
// nothing otherwise, and the clock dates what the run writes.
std::optional<uint64_t> run_date_from_environment();

}  // namespace folvane::cli
