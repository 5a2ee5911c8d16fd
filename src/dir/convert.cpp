#include "dir/command.hpp"

namespace folvane::dir {

// Stand-in until the css engine's document conversion lands.
std::expected<void, std::string> convert(const DirDocument&, const DirOptions&, base::Console&) {
    return std::unexpected(std::string("not yet"));
}

}  // namespace folvane::dir
