/*
 * Each reader here cuts an attribute value down to its first word through first_word and judges
 * that word alone, so text after the first white space is ignored. The number and keyword readers
 * answer nullopt for a word they cannot use, while attr_length tells an empty value (Absent) from
 * an unreadable one (a refusal).
 */
#include "css_engine/attrs.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "css/lex.hpp"
#include "dom/names.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::ascii::is_html_space;

bool all_digits(std::string_view s) {
    // True for an empty view as well, so attr_number tests for an empty word first.
    return std::all_of(s.begin(), s.end(), base::ascii::is_digit<char>);
}

}  // namespace

std::string_view first_word(std::string_view value) {
    size_t at = 0;
    while (at < value.size() && is_html_space(value[at])) ++at;
    size_t end = at;
    while (end < value.size() && !is_html_space(value[end])) ++end;
    return value.substr(at, std::min<size_t>(end - at, 256));
}

std::optional<uint32_t> attr_number(std::string_view value) {
    const std::string_view w = first_word(value);
    if (w.empty() || !all_digits(w)) return std::nullopt;
    // Past 4294967295 the number wraps modulo 2^32, as the converter reads it.
    uint32_t n = 0;
    for (const char c : w) n = n * 10U + static_cast<uint32_t>(c - '0');
    return n;
}

std::optional<uint32_t> attr_keyword(std::string_view value) {
    const std::string_view w = first_word(value);
    if (w.empty()) return std::nullopt;
    const uint32_t code = dom::search_folded(ATTRIBUTE_KEYWORDS, w);
    return code == 0 ? std::nullopt : std::optional<uint32_t>(code);
}

std::expected<HtmlLength, base::Refusal> attr_length(std::string_view value, bool relative_allowed) {
    std::string_view w = first_word(value);
    if (w.empty()) return HtmlLength{};
    LengthKind kind = LengthKind::Pixels;
    if (w.back() == '%') {
        kind = LengthKind::Percentage;
        w.remove_suffix(1);
    } else if (relative_allowed && w.back() == '*') {
        kind = LengthKind::Relative;
        w.remove_suffix(1);
    }
    // A bare % or * leaves w empty, which passes here and gives 0 of that kind, while 12px or 1.5
    // is refused.
    if (!all_digits(w))
        return std::unexpected(
            base::Refusal("FUN_10075c30", "a length with a unit, read by the string service slot +0x48"));
    return HtmlLength{kind, w.empty() ? 0 : css::lex::parse_u32(w).value};
}

}  // namespace folvane::css_engine::builder
