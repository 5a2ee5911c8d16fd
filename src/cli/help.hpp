// The help and version texts of the program, without their final line break.
#pragma once

#include <string_view>

namespace folvane::cli {

extern const std::string_view kMainHelp;
extern const std::string_view kVersion;
extern const std::string_view kInitHelp;
extern const std::string_view kDirHelp;

}  // namespace folvane::cli
