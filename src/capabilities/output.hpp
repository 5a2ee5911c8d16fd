// The two written forms of a topic record: one JSON line for scripts, an indented text of one
// fact a line for people. Both carry the same facts in the same order.
#pragma once

#include <string>

#include "capabilities/topics.hpp"

namespace folvane::capabilities {

inline constexpr uint32_t kSchema = 1;
inline constexpr std::string_view kStatus = "implemented";

// "folvane-builder capabilities [index|html|...|all] [--format text|json]".
std::string usage();
// The help of the command, each line ended by a line feed.
std::string help_text();

// One line, without a final line feed.
std::string write_json(const Topic& topic);
// Lines joined by line feeds, without a final one.
std::string write_text(const Topic& topic);

}  // namespace folvane::capabilities
