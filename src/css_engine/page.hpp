// How a page enters the engine: its sheets registered and parsed, its elements given their
// computed styles, the page opened and titled, and its tree walked into the document text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"
#include "css_engine/handlers.hpp"
#include "dom/tree.hpp"

namespace folvane::css_engine::engine {

// The built-in sheet read before every page's own.
std::string_view html40_css();
inline constexpr std::string_view kHtml40Name = "html40.css";

// Registers a sheet for the page (a linked sheet by its url, a <style> sheet by its text) and
// answers its index.
uint32_t add_sheet(StyleEngine& engine, std::string_view name_or_text, bool from_style_element);
// Forgets the page's sheet chain and computed styles; the parsed rules stay.
void reset_page(StyleEngine& engine);
// Parses a sheet's text into the rule store: 0, or 1 when there is no text.
uint32_t parse_sheet(StyleEngine& engine, uint32_t index, std::optional<std::string_view> text);
// Parses more text into the sheet parsed last, after its rules; false when another sheet was
// opened since.
bool parse_more(StyleEngine& engine, uint32_t index, std::string_view text);

// The computed style of every element below and including the body root, in document order;
// with `last`, of the elements up to and including that one.
using NodeStyles = std::vector<NodeStyle>;
std::expected<void, base::Refusal> style_cascade(StyleEngine& engine, NodeStyles& styles,
                                                 std::span<const dom::Node> nodes, dom::NodeIndex body,
                                                 dom::NodeIndex last = dom::NONE);
// Where the cascade of a page with the rules read for it can end: the first element in document
// order whose tag handler always refuses, when no element after it can make the cascade refuse
// (dom::NONE otherwise). The walk refuses there at the latest and reads the style of no element
// after it, so the page is refused as the whole cascade would have it refused.
dom::NodeIndex cascade_end(const StyleEngine& engine, std::span<const dom::Node> nodes, dom::NodeIndex body);

// The code page the document's text is written in for a page read in charset `mib`: that charset
// when the text supports it as a page code page, else Windows-1252. The first page's decides the
// text's, and every later page's is compared with it.
uint32_t text_code_page(uint32_t mib);

// A linked file's bytes (a page, a sheet, a bookmark file): none when the url names no local
// file that can be opened and read.
std::expected<std::optional<std::vector<uint8_t>>, base::Refusal> read_linked_file(std::string_view url);
// A linked sheet's bytes: none when the url names no local file that can be opened; a sheet that
// opens but cannot be read to its end is refused.
std::expected<std::optional<std::vector<uint8_t>>, base::Refusal> read_linked_sheet(std::string_view url);

// Stores a title of UTF-16 units as the page's title: 0, or -1 when none could be taken.
int32_t title_length(css_engine::builder::Builder& b, std::span<const uint16_t> units, uint32_t capacity,
                     uint32_t length);
std::expected<void, base::Refusal> page_title(css_engine::Converter& c);

// The refusal of a page that the converter would not open: a bare -1 and the pattern failure by
// the routine that meets them, any other answer as its code.
base::Refusal open_page_refusal(css_engine::builder::BuildError answer);

// Registers and reads the page's sheets: the built-in one, the linked ones, the <style> ones.
// Refusals of sheets over the network or unreadable are held in the converter to end the document
// after the page.
std::expected<void, base::Refusal> read_sheets(css_engine::Converter& c, const dom::Tree& tree,
                                               std::string_view url);

// The page loop's work for one parsed HTML page: title, sheets, cascade, opening, walk.
std::expected<void, base::Refusal> prescan_page(css_engine::Converter& c, const dom::Tree& tree,
                                                std::string_view url);

// A text of the converter's state: the document text, its runs with their formats, the blocks,
// the names, pages, anchors, links, list markers and image maps.
std::string describe(const css_engine::Converter& c);

// A text page: opened under its url and written as one block.
std::expected<void, base::Refusal> convert_text_page(css_engine::Converter& c, std::span<const uint8_t> bytes,
                                                     std::string_view url);

}  // namespace folvane::css_engine::engine

namespace folvane::css_engine::engine::plain {
std::expected<void, base::Refusal> convert_text(css_engine::Converter& c, std::span<const uint8_t> text);
std::expected<void, base::Refusal> convert_text(css_engine::Converter& c, std::span<const uint16_t> text);
}  // namespace folvane::css_engine::engine::plain

namespace folvane::css_engine::engine::text {
// The UTF-16 units of a wide text node's characters.
std::vector<uint16_t> utf16_of(std::u32string_view characters);
// Walks the page tree from `root` into the document text.
std::expected<void, base::Refusal> node_text(css_engine::Converter& c, const dom::Tree& tree,
                                             const css_engine::engine::NodeStyles& styles,
                                             dom::NodeIndex root, bool anchor_mode,
                                             const css_engine::builder::PageAddress& address = {});
// 8-bit text that is not a node of the page, through the same white-space rules.
std::expected<void, base::Refusal> byte_text(css_engine::Converter& c, std::span<const uint8_t> text);
}  // namespace folvane::css_engine::engine::text
