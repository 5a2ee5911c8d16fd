// The catalogue of diagnostic codes and their fixed severities. Also reachable as `lint::codes`
// (lint/codes.hpp), the name the checks and runs use.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "diag/diagnostic.hpp"

namespace folvane::diag::codes {

struct Row {
    std::string_view code;
    Severity severity;
};

inline constexpr std::size_t COUNT = 162;

// E0000..E0022, E0035..E0041, E0044..E0053, the P codes from P0001, then the H, C, L and X codes in ascending
// order. A code is never renumbered nor given a second meaning; one that is no longer produced keeps its row.
extern const std::array<Row, COUNT> TABLE;

// The severity of the first row whose code equals `code`; nothing when no row holds it.
std::optional<Severity> find(std::string_view code);

// As find(), a code that no row holds being taken as an error.
Severity severity_of(std::string_view code);

// The catalogue document docs/DIAGNOSTICS.md as built into the program (UTF-8, CR LF line ends).
std::string_view catalogue();

}  // namespace folvane::diag::codes
