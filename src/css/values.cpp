// Colour names and colour texts: the CSS colour keywords, "#rgb" and "#rrggbb" (CSS 2,
// section 4.3.6), and the colours of HTML colour attributes (HTML 4.01, section 6.5).
#include <algorithm>

#include "base/ascii.hpp"
#include "css/colours.hpp"
#include "css/lex.hpp"
#include "css/streams.hpp"

namespace folvane::css {

namespace {

// Reads two digits, high one first: "1f" gives 1 * 16 + 15 = 31. It checks nothing, so callers
// first make sure that both places exist and hold hex digits.
uint8_t hex_pair(std::string_view s, size_t at) {
    return static_cast<uint8_t>(base::ascii::hex_value(s[at]) * 16 + base::ascii::hex_value(s[at + 1]));
}

// True for an empty text too, so callers check the length themselves.
bool all_hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return base::ascii::is_hex_digit(c); });
}

using base::ascii::is_html_space;

}  // namespace

namespace values {

std::optional<Rgb> named_colour(std::string_view name) {
    const int64_t i = lex::find_folded(COLOURS, name, [](const NamedColour& c) { return c.name; });
    // A negative result means not found; 0 is a real match, the first colour of the table.
    if (i < 0) return std::nullopt;
    const NamedColour& c = COLOURS[static_cast<size_t>(i)];
    return Rgb{c.red, c.green, c.blue};
}

std::optional<Rgb> colour(std::string_view text) {
    if (auto named = named_colour(text)) return named;
    if (text.size() == 4 && text[0] == '#' && all_hex(text.substr(1))) {
        // Multiplying by 17 doubles the digit: a is 10, and 10 * 17 = 170, which is 0xAA. So #fa0
        // is the same colour as #ffaa00.
        const auto d = [&](size_t i) { return static_cast<uint8_t>(base::ascii::hex_value(text[i]) * 17); };
        return Rgb{d(1), d(2), d(3)};
    }
    if (text.size() == 7 && text[0] == '#' && all_hex(text.substr(1))) {
        return Rgb{hex_pair(text, 1), hex_pair(text, 3), hex_pair(text, 5)};
    }
    return std::nullopt;
}

}  // namespace values

namespace lex {

uint32_t property(std::string_view name) {
    return static_cast<uint32_t>(props::code(name));
}

uint32_t keyword(std::string_view name) {
    const int64_t i = find_folded(props::KEYWORDS, name, [](std::string_view k) { return k; });
    // The place is counted from 1 so that 0 is free for an unknown name: "above" is 1 and "yellow"
    // is 250.
    return i < 0 ? 0 : static_cast<uint32_t>(i + 1);
}

// More lenient than values::colour about what surrounds the digits: leading space is skipped, the
// number sign may be missing and characters after the sixth digit are ignored. The short form is
// refused, though: #f00 is a colour there and not here.
AttributeColour attribute_colour(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && is_html_space(static_cast<uint8_t>(bytes[i]))) ++i;
    // The run ends at the next space, at the end of the text or after 256 bytes, whichever comes
    // first.
    size_t j = i;
    while (j < bytes.size() && j - i < 256 && !is_html_space(static_cast<uint8_t>(bytes[j]))) ++j;
    std::string_view run = bytes.substr(i, j - i);
    if (auto named = values::named_colour(run)) {
        return {true, named->red | (static_cast<uint32_t>(named->green) << 8) |
                          (static_cast<uint32_t>(named->blue) << 16)};
    }
    // Dropped only if at least six characters remain after it. A shorter run keeps its sign and
    // fails the next test.
    if (run.size() >= 7 && run[0] == '#') run.remove_prefix(1);
    if (run.size() < 6 || !all_hex(run.substr(0, 6))) return {false, 0};
    // Red goes into the lowest byte: "#112233" becomes 0x332211.
    return {true, hex_pair(run, 0) | (static_cast<uint32_t>(hex_pair(run, 2)) << 8) |
                      (static_cast<uint32_t>(hex_pair(run, 4)) << 16)};
}

AttributeColour attribute_colour(std::span<const uint8_t> bytes) {
    // Views the same bytes as characters without copying them.
    return attribute_colour(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace lex

}  // namespace folvane::css
