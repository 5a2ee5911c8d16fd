// Propagation of `std::expected` failures: `FOLVANE_TRY(step(...));` returns the step's error
// from the calling function, converted to that function's error type, and goes on otherwise.
// The step's value, if it has one, is dropped: bind it by hand where it is needed.
#pragma once

#include <expected>
#include <utility>

#define FOLVANE_TRY(expression)                                             \
    do {                                                                    \
        if (auto folvane_try_result_ = (expression); !folvane_try_result_)  \
            return std::unexpected(std::move(folvane_try_result_).error()); \
    } while (false)
