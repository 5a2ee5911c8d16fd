#include "format/read/cp1252.hpp"

#include "format/pdb.hpp"
#include "format/utf8.hpp"

namespace folvane_format::read {

std::string decode_windows_1252(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        utf8::append(out, b >= 0x80 && b <= 0x9F ? char32_t{pdb::WINDOWS_1252_HIGH[b - 0x80u]} : char32_t{b});
    }
    return out;
}

}  // namespace folvane_format::read
