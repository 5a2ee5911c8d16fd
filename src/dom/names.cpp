#include "dom/names.hpp"

namespace folvane::dom {

constexpr std::array<std::string_view, ELEMENT_COUNT> ELEMENT_NAMES = {
    "a",
    "abbr",
    "acronym",
    "address",
    "applet",
    "area",
    "b",
    "base",
    "basefont",
    "bdo",
    "bgsound",
    "big",
    "blink",
    "blockquote",
    "body",
    "br",
    "button",
    "caption",
    "center",
    "cite",
    "code",
    "col",
    "colgroup",
    "comment",
    "dd",
    "del",
    "dfn",
    "dir",
    "div",
    "dl",
    "dt",
    "em",
    "embed",
    "fieldset",
    "font",
    "form",
    "frame",
    "frameset",
    "h1",
    "h2",
    "h3",
    "h4",
    "h5",
    "h6",
    "head",
    "hr",
    "html",
    "i",
    "iframe",
    "ilayer",
    "image",
    "img",
    "input",
    "ins",
    "isindex",
    "kbd",
    "keygen",
    "label",
    "layer",
    "legend",
    "li",
    "link",
    "listing",
    "map",
    "marquee",
    "menu",
    "meta",
    "multicol",
    "nobr",
    "noembed",
    "noframes",
    "nolayer",
    "noscript",
    "object",
    "ol",
    "optgroup",
    "option",
    "p",
    "param",
    "plaintext",
    "pre",
    "q",
    "rt",
    "ruby",
    "s",
    "samp",
    "script",
    "select",
    "server",
    "small",
    "spacer",
    "span",
    "strike",
    "strong",
    "style",
    "sub",
    "sup",
    "table",
    "tbody",
    "td",
    "textarea",
    "tfoot",
    "th",
    "thead",
    "title",
    "tr",
    "tt",
    "u",
    "ul",
    "var",
    "wbr",
    "xmp",
    "_saved_from_url",
};

namespace {

constexpr uint8_t fold(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

}  // namespace

namespace {

// The places of a table's names by folded first byte: those of byte b run from `start[b]` to
// `start[b + 1]`. Only the leading names in the search's order are placed: the binary search finds
// no name after the first one out of order (`_saved_from_url`, see ELEMENT_NAMES).
struct FirstBytes {
    std::array<uint16_t, 257> start{};
};

template <size_t N>
constexpr FirstBytes first_bytes(const std::array<std::string_view, N>& table) {
    const auto key = [&table](size_t i) -> size_t {
        return table[i].empty() ? 0 : fold(static_cast<uint8_t>(table[i][0]));
    };
    size_t placed = 0;
    while (placed < N && (placed == 0 || key(placed - 1) <= key(placed))) ++placed;
    FirstBytes f;
    size_t i = 0;
    for (size_t b = 0; b <= 256; ++b) {
        while (i < placed && key(i) < b) ++i;
        f.start[b] = static_cast<uint16_t>(i);
    }
    return f;
}

constexpr FirstBytes ELEMENT_FIRST_BYTES = first_bytes(ELEMENT_NAMES);
constexpr FirstBytes ATTRIBUTE_FIRST_BYTES = first_bytes(ATTRIBUTE_NAMES);

bool equal_folded(std::string_view name, std::string_view entry) {
    if (name.size() != entry.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (fold(static_cast<uint8_t>(name[i])) != fold(static_cast<uint8_t>(entry[i]))) return false;
    return true;
}

template <size_t N>
uint32_t find_by_first_byte(const std::array<std::string_view, N>& table, const FirstBytes& first,
                            std::string_view name) {
    if (name.empty()) return 0;
    const uint8_t b = fold(static_cast<uint8_t>(name[0]));
    for (size_t i = first.start[b]; i < first.start[b + 1]; ++i)
        if (equal_folded(name, table[i])) return static_cast<uint32_t>(i + 1);
    return 0;
}

}  // namespace

uint32_t element_code(std::string_view name) {
    return find_by_first_byte(ELEMENT_NAMES, ELEMENT_FIRST_BYTES, name);
}

uint32_t attribute_code(std::string_view name) {
    return find_by_first_byte(ATTRIBUTE_NAMES, ATTRIBUTE_FIRST_BYTES, name);
}

int compare_folded(std::string_view name, std::string_view entry) {
    const size_t n = name.size() < entry.size() ? name.size() : entry.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = fold(static_cast<uint8_t>(name[i]));
        const uint8_t y = fold(static_cast<uint8_t>(entry[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (name.size() == entry.size()) return 0;
    return name.size() < entry.size() ? -1 : 1;
}

std::string_view element_name(uint32_t code) {
    if (code == 0 || code > ELEMENT_NAMES.size()) return {};
    return ELEMENT_NAMES[code - 1];
}

}  // namespace folvane::dom
