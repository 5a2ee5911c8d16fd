// Comparisons of names where only the ASCII letters fold: file extensions, option keywords and
// the fixed names the program looks for.
#pragma once

#include <string>
#include <string_view>

namespace folvane::base::ascii {

inline constexpr char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

inline bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k])) return false;
    return true;
}

inline bool istarts_with(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && iequal(text.substr(0, start.size()), start);
}

}  // namespace folvane::base::ascii
