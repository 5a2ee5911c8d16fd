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

constexpr auto kName = [](std::string_view e) { return e; };
constexpr FirstBytes ELEMENT_FIRST_BYTES = first_bytes_by(ELEMENT_NAMES, kName);
constexpr FirstBytes ATTRIBUTE_FIRST_BYTES = first_bytes_by(ATTRIBUTE_NAMES, kName);

}  // namespace

uint32_t element_code(std::string_view name) {
    return find_folded_by(ELEMENT_NAMES, ELEMENT_FIRST_BYTES, kName, name);
}

uint32_t attribute_code(std::string_view name) {
    return find_folded_by(ATTRIBUTE_NAMES, ATTRIBUTE_FIRST_BYTES, kName, name);
}

std::string_view element_name(uint32_t code) {
    if (code == 0 || code > ELEMENT_NAMES.size()) return {};
    return ELEMENT_NAMES[code - 1];
}

}  // namespace folvane::dom
