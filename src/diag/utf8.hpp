// UTF-8 reading and writing for diagnostics: texts reach the record from pages, lists and paths
// that may hold any bytes, and every written form must stay valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folvane::diag::utf8 {

struct Decoded {
    char32_t code_point;  // U+FFFD for an ill-formed sequence
    std::size_t length;   // bytes taken, at least 1
    bool valid;
};

// The character at `pos` (which must be < text.size()); an ill-formed sequence gives U+FFFD over its
// maximal subpart (Unicode 15, section 3.9, "U+FFFD Substitution of Maximal Subparts").
Decoded decode(std::string_view text, std::size_t pos);

bool is_valid(std::string_view text);

void append(std::string& out, char32_t code_point);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

}  // namespace folvane::diag::utf8
