// The conversion state of one document in the css engine: the builder, the style engine, the
// text state of the page walk and the option words of the list document, from `Converter::make`
// to the final flush. One thread uses a converter; nothing in it is shared between documents.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/bookmarks.hpp"
#include "css_engine/builder.hpp"
#include "css_engine/style.hpp"
#include "dom/charset/page.hpp"
#include "dom/tree.hpp"
#include "format/option_bits.hpp"

namespace folvane::css_engine {

// The option words of the list document.
namespace text_bit = folvane_format::text_bit;
namespace colour_bit = folvane_format::colour_bit;
namespace box_bit = folvane_format::box_bit;
namespace table_bit = folvane_format::table_bit;
namespace link_bit = folvane_format::link_bit;

// The rule for a single line break in pre text (the bits `text_bit::kPreBreaksMask`).
enum class PreBreaks : uint8_t { KeepAll = 0, RemoveAll = 1, KeepIfSpaceTab = 2 };

// What a list document's options give the engine.
struct ConverterOptions {
    uint32_t link_flags = 0;
    uint8_t text_flags = text_bit::kProcessLineBreaks;
    uint8_t tab_width = 8;  // at most 80; 0 drops tabs
    uint8_t monospace_size = 10;
    uint8_t pre_options = 0;  // PreBreaks in bits 0-2, text_bit::kPreUseMonospaceFont
    uint32_t table_options = 0;
    uint32_t colour_options = 0;
    uint32_t margin_options = 0;
    uint32_t padding_options = 0;
    uint32_t image_options = 0;
    uint32_t max_width = 0;
    uint32_t max_height = 0;
    std::vector<std::string> exclude;
    std::vector<std::string> include;
};

// Bits of the walk's text flags.
namespace text_flag {
inline constexpr uint32_t kTextOnPage = 1U << 0;
inline constexpr uint32_t kInLink = 1U << 1;
inline constexpr uint32_t kTextInCell = 1U << 2;
inline constexpr uint32_t kTableStart = 1U << 3;
inline constexpr uint32_t kRowStart = 1U << 4;
inline constexpr uint32_t kBlockOpened = 1U << 5;
inline constexpr uint32_t kIndented = 1U << 6;
inline constexpr uint32_t kLookForIds = 1U << 8;
}  // namespace text_flag

// The text transform of the walk (CSS text-transform).
enum class Transform : uint32_t { None = 0, Capitalize = 1, Uppercase = 2, Lowercase = 3 };

// What an open list element keeps of the list around it.
struct ListSave {
    uint32_t flags = 0;
    uint32_t item = 0;
};

// The text state of the page walk.
struct WalkState {
    uint32_t pre_depth = 0;
    uint32_t held_breaks = 0;
    Transform transform = Transform::None;
    uint32_t text_flags = 0;
    uint32_t column = 0;
    uint32_t tab_width = 8;
    uint8_t pre_options = 0;
    uint8_t previous = 0x0A;  // 0x20 after a collapsed blank, 0x0A at a block start, else 0
    uint32_t last = 0;        // last character of the latest collapsed piece
    uint32_t element = 0;     // the code of the element being stepped

    // Lists and tables of the walk (reset for each page).
    uint32_t list_depth = 0;
    uint32_t list_item = 0;
    uint32_t list_flags = 0;
    std::vector<ListSave> list_saves;
    uint32_t table_depth = 0;
    std::vector<builder::TableSave> table_saves;
    builder::TableWalk table;

    // The room of a text's runs, kept from text to text (engine::text).
    std::vector<uint8_t> byte_run;
    std::vector<uint16_t> unit_run;
};
// Bit 0 of the list flags word: inside a list item that has its marker.
inline constexpr uint32_t kListItemBit = 1;

// A block whose bottom margin waits to be known as the last of its container.
struct PendingBlock {
    int32_t position = -1;
    builder::BlockRecord record;
    builder::ParaFormat format{};
};

inline constexpr size_t kTitleUnits = 512;

// An element the walk refused at: its code, and the elements of that code the tree holds before it
// and in all (the preset roots not counted), so that the run can find its start tag in the page
// when the page's tags and the tree's elements of that code match one for one.
struct RefusedElement {
    uint32_t element = 0;
    uint32_t before = 0;
    uint32_t count = 0;
    dom::PassText pass;  // the text the page's tree was read from (`dom::Tree::pass`)
};

struct Converter {
    builder::Builder builder;
    engine::StyleEngine styles;
    WalkState walk;
    ConverterOptions options;

    // The element step's state beside the walk's.
    std::array<uint8_t, 44> cell_style{};
    PendingBlock pending_block;
    int32_t current_cell_record = -1;
    uint32_t current_table = builder::kNone;
    uint32_t current_row = builder::kNone;

    // The page loop's title buffer.
    std::array<uint16_t, kTitleUnits> title{};
    uint32_t title_count = 0;    // units of the current page's title
    uint32_t largest_title = 0;  // the largest count of the document

    // Refusals held back while a page's sheets are read; they end the document after the page.
    std::optional<base::Refusal> held_refusal;
    // The element of the page whose step or tag handler refused it, for the run to say where.
    std::optional<RefusedElement> refused_element;
    // How the page last read is read (dom::charset::page_charset): a refusal for its charset says
    // what the page declares and what its bytes are.
    std::optional<dom::charset::PageCharset> page_charset;

    builder::BookmarkGroup bookmarks;

    static Converter make(ConverterOptions options);

    // Opens the page found under `key` in the name list, closing the one before. Fails with
    // PageNotListed, PageOpenedBefore, or the failure of a key that cannot be formed.
    std::expected<void, builder::BuildError> open_page(std::string_view key, uint32_t page_code_page);

    // The final flush, after the last page: closes it, resolves the links, and lists those left
    // unresolved under `unresolved_text` ("Unresolved links:\n") on a page of their own.
    std::expected<void, base::Refusal> finish(std::optional<std::string_view> unresolved_text);
};

}  // namespace folvane::css_engine
