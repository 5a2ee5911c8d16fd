#include "format/errors.hpp"

#include <fmt/format.h>

namespace folvane_format {

std::string Refusal::text() const {
    if (is_function()) {
        const Function& f = function();
        return fmt::format("{}: {}", f.function, f.reason);
    }
    return fmt::format("the css engine stopped with the DLL code 0x{:08X}", static_cast<uint32_t>(code()));
}

}  // namespace folvane_format
