// Windows-1252 bytes to UTF-8 text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace folvane_format::read {

// One character per byte: 0x80..0x9F as their Windows-1252 characters, the five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) as the C1 controls of the same
// value, every other byte as the code point of its value. Never fails.
std::string decode_windows_1252(std::span<const uint8_t> bytes);

}  // namespace folvane_format::read
