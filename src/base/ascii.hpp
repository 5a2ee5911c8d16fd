// Comparisons of names where only the ASCII letters fold: file extensions, option keywords and
// the fixed names the program looks for.
#pragma once

#include <optional>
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

// The value of a hexadecimal digit, -1 for any other character.
inline constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte that the "%XX" escape at `at` stands for; none unless a '%' and two hexadecimal
// digits stand there.
inline std::optional<char> percent_escape(std::string_view text, size_t at) {
    if (at >= text.size() || text[at] != '%' || at + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[at + 1]);
    const int low = hex_value(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<char>(high * 16 + low);
}

}  // namespace folvane::base::ascii
