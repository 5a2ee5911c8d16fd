// The help and version texts of the program, without their final line break.
#pragma once

#include <cstdint>
#include <string_view>

namespace folvane::cli {

extern const std::string_view kMainHelp;
extern const std::string_view kVersion;
extern const std::string_view kInitHelp;
extern const std::string_view kDirHelp;

// init's split threshold when --max-records is not given: the records it keeps a part of a site
// under, below the 65535 a .pdb can hold. Its help says it, as does the advice of E0016.
inline constexpr uint64_t kInitDefaultMaxRecords = 60000;

}  // namespace folvane::cli
