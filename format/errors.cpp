/*
 * Turns a refusal's function or code into message text.
 */
#include "format/errors.hpp"

#include <fmt/format.h>

namespace folvane_format {

std::string Refusal::text() const {
    if (is_function()) {
        const Function& f = function();
        return fmt::format("{}: {}", f.function, f.reason);
    }
    return "the css engine stopped with the DLL code " + code_text();
}

std::string Refusal::code_text() const {
    // Without the cast, -1 would print with a minus sign instead of as 0xffffffff.
    return fmt::format("0x{:08x}", static_cast<uint32_t>(code()));
}

}  // namespace folvane_format
