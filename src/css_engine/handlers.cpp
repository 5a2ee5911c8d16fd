// The dispatch of the tag handlers, and the handlers of links and anchors, the body, line breaks
// and the form elements the engine does not convert.
#include "css_engine/handlers.hpp"

#include <algorithm>
#include <array>

#include "css_engine/attrs.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"
#include "link/url.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::Refusal;

// Returned only when the switch in tag_handlers matches no case; an element without a handler
// gives an empty result instead.
constexpr Refusal kNoHandler{"FUN_1000b4b0", "a tag handler address absent from the port"};
constexpr Refusal kInputRefused{"FUN_1001f5f0", "tag handler of tag 0x35: not ported"};
constexpr Refusal kOptionRefused{"FUN_10020080", "tag handler of tag 0x4d: not ported"};
constexpr Refusal kSelectRefused{"FUN_10020210", "tag handler of tag 0x58: not ported"};
constexpr Refusal kNameTooLong{"FUN_1001ede0", "a name value longer than the 0x800 bytes read"};
constexpr std::string_view kHrefFunction = "FUN_1001ebe0";
constexpr Refusal kHrefTooLong{kHrefFunction, "an href value longer than the 0x800 bytes read"};
// Given when link answers NotEstablished, ahead of the check for a key that is too long.
constexpr Refusal kLinkSlot{
    "FUN_10015440",
    "a link to the current page with no page open, or a link pattern FUN_100307e0 cannot take "
    "(only WC or RE, no ':')"};

constexpr std::string_view kAnchorNameFunction = "FUN_10018e10";
constexpr std::string_view kLineBreakFunction = "FUN_10016940";
constexpr std::string_view kBodyFunction = "FUN_10019c20";

enum class Handler : uint8_t {
    None,
    Anchor,
    Body,
    LineBreak,
    Caption,
    Column,
    List,
    Image,
    Input,
    ListItem,
    Option,
    Select,
    Table,
    RowGroup,
    Cell,
    Row,
};

constexpr size_t kHandlerCount = dom::ELEMENT_COUNT + 1;  // indexed by element code

// Value initialisation sets each entry to Handler::None, so an element not assigned here is
// accepted and nothing is done for it. The table is built at compile time.
constexpr std::array<Handler, kHandlerCount> make_handler_table() {
    namespace e = dom::element;
    std::array<Handler, kHandlerCount> t{};
    t[e::a] = Handler::Anchor;
    t[e::body] = Handler::Body;
    t[e::br] = Handler::LineBreak;
    t[e::hr] = Handler::LineBreak;
    t[e::caption] = Handler::Caption;
    t[e::col] = Handler::Column;
    t[e::colgroup] = Handler::Column;
    t[e::dir] = Handler::List;
    t[e::menu] = Handler::List;
    t[e::ol] = Handler::List;
    t[e::ul] = Handler::List;
    t[e::image] = Handler::Image;
    t[e::img] = Handler::Image;
    t[e::input] = Handler::Input;
    t[e::li] = Handler::ListItem;
    t[e::option] = Handler::Option;
    t[e::select] = Handler::Select;
    t[e::table] = Handler::Table;
    t[e::tbody] = Handler::RowGroup;
    t[e::tfoot] = Handler::RowGroup;
    t[e::thead] = Handler::RowGroup;
    t[e::td] = Handler::Cell;
    t[e::th] = Handler::Cell;
    t[e::tr] = Handler::Row;
    return t;
}

constexpr std::array<Handler, kHandlerCount> kHandlers = make_handler_table();

// Walks the attributes in document order. Each name that is not empty adds an anchor, while only
// the first href that opens a link counts and later ones are not even read. A refusal stops the
// walk at once, and what earlier attributes did stays done.
HandlerResult anchor_handler(const TagCall& call) {
    Builder& b = call.c.builder;
    if (call.closing) {
        close_link(b);
        return {};
    }
    // A node index past the list has no attributes to read, so the tag does nothing.
    if (call.node >= call.nodes.size()) return {};
    bool linked = false;
    for (const dom::Attribute& a : call.nodes[call.node].attributes()) {
        if (a.code == dom::attribute::name) {
            // The limit applies to the raw value, before the '#' is dropped, and a value of
            // exactly kAttributeReadBytes is accepted.
            if (a.value.size() > kAttributeReadBytes) return std::unexpected(kNameTooLong);
            std::string_view v = a.value;
            // Drops one '#' at most: "#top" becomes "top" and "##top" becomes "#top". A bare "#"
            // is left empty and adds no anchor.
            if (!v.empty() && v.front() == '#') v.remove_prefix(1);
            if (v.empty()) continue;
            const std::string name = link::clean(v);
            const AnchorAnswer answer = add_anchor_name(b, name);
            if (answer.status < 0) return refuse_status(answer.status, kAnchorNameFunction);
        } else if (a.code == dom::attribute::href && !linked) {
            if (a.value.size() > kAttributeReadBytes) return std::unexpected(kHrefTooLong);
            FOLVANE_TRY_ASSIGN(auto href, read_href(b, call.address, a.value));
            // An anchor may open while another is still open, so the earlier link ends here,
            // before the new one begins. This comes after read_href, so an href refused there
            // leaves the earlier link open.
            close_link(b);
            const bool external = href.external != link::kNoExternal;
            const std::optional<uint32_t> index =
                external ? std::optional<uint32_t>(href.external) : std::nullopt;
            // The address is a view, into href.text when external, so href has to live until link
            // and the error checks below are done with it.
            const std::string_view address = external ? std::string_view(href.text) : href.page();
            // The spelling as written is looked up only for an internal link that names a page;
            // with an empty page part there is none to pass.
            const std::optional<std::string> spelled =
                external || address.empty() ? std::nullopt : spelled_link(b, a.value, address);
            if (auto opened = link(b, address, true, href.fragment(), index, spelled); !opened) {
                // The three answers go from the most specific to the general: no slot for the
                // link, then a key past its bound, then the plain status.
                if (opened.error() == BuildError::NotEstablished) return std::unexpected(kLinkSlot);
                if (auto past = key_past_bound(opened, address, kHrefFunction)) return std::unexpected(*past);
                return refuse_status(opened.error(), {});
            }
            const auto position = static_cast<uint32_t>(b.text.size());
            // The link starts as an empty range at the end of the text so far, so text added
            // before the tag stays outside it.
            b.open_link.start = position;
            b.open_link.end = position;
            linked = true;
        }
    }
    return {};
}

// Takes the document colour from the paragraph format in force, so the style of the body has to be
// pushed before this runs. The attributes of the tag are not looked at.
HandlerResult body_handler(const TagCall& call) {
    if (call.closing) return {};
    Builder& b = call.c.builder;
    const uint32_t index = b.current.para;
    // No format in force is a normal case and must be tested before the range check, which refuses
    // an index past the table.
    if (index == kNone) return {};
    if (index >= b.para_formats.records.size())
        return std::unexpected(Refusal(kBodyFunction, base::kBuilderSlotReason));
    const ParaFormat& format = b.para_formats.records[index];
    // The set bit decides, not the colour bytes: a black background is 0, 0, 0, the same as bytes
    // nobody set.
    if ((get_u32(format, para::set_flags) & set::kBackground) == 0) return {};
    b.document_colour.set = true;
    std::copy_n(format.begin() + para::background, b.document_colour.rgb.size(),
                b.document_colour.rgb.begin());
    return {};
}

// Elements br and hr both come here and add a single line feed. A closing tag adds nothing, so an
// opening and closing pair still gives one break.
HandlerResult line_break_handler(const TagCall& call) {
    if (call.closing) return {};
    Converter& c = call.c;
    // Recorded before the append, so the walk sees a line feed as its previous character even when
    // the append is refused.
    c.walk.previous = 0x0A;
    constexpr std::array<uint8_t, 1> kLineFeed{0x0A};
    if (auto appended = append_text(c.builder, kLineFeed); !appended)
        return refuse_status(appended.error(), kLineBreakFunction);
    return {};
}

}  // namespace

// Answers from the table alone, without a TagCall. The three kinds named here must stay the same
// as the cases of tag_handlers that return a refusal without calling a handler. A code past the
// table gives false, in step with the empty result it gets there.
bool handler_always_refuses(uint32_t element) {
    if (element >= kHandlerCount) return false;
    const Handler h = kHandlers[element];
    return h == Handler::Input || h == Handler::Option || h == Handler::Select;
}

// Opening and closing tags both pass through here, and each handler tests call.closing for itself.
// The refused form elements do not test it, so they are refused on either tag.
HandlerResult tag_handlers(const TagCall& call) {
    if (call.element >= kHandlerCount) return {};
    switch (kHandlers[call.element]) {
        case Handler::None:
            return {};
        case Handler::Anchor:
            return anchor_handler(call);
        case Handler::Body:
            return body_handler(call);
        case Handler::LineBreak:
            return line_break_handler(call);
        case Handler::Caption:
            return caption_handler(call);
        case Handler::Column:
            return column_handler(call);
        case Handler::List:
            return list_handler(call);
        case Handler::Image:
            return image_handler(call);
        case Handler::Input:
            return std::unexpected(kInputRefused);
        case Handler::ListItem:
            return list_item_handler(call);
        case Handler::Option:
            return std::unexpected(kOptionRefused);
        case Handler::Select:
            return std::unexpected(kSelectRefused);
        case Handler::Table:
            return table_handler(call);
        case Handler::RowGroup:
            return row_group_handler(call);
        case Handler::Cell:
            return cell_handler(call);
        case Handler::Row:
            return row_handler(call);
    }
    return std::unexpected(kNoHandler);
}

}  // namespace folvane::css_engine::builder
