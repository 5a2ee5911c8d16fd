// The value streams: per property, which value terms of a declaration are kept and how they are
// written into the declaration value area (CSS 2, chapters 8 to 17, as far as the converter we
// mirror reads them).
#include "css/streams.hpp"

#include <span>

#include "css/lex.hpp"

namespace folvane::css {

using props::kw;

// Gives the size in bytes of what a slot of this kind stores, not counting the kind itself. An
// empty result means a slot cannot hold the kind, which differs from 0: `inherit` or `none` are
// valid kinds whose number already says everything.
std::optional<uint32_t> value_size(uint32_t kind) {
    switch (kind) {
        case kind::list:
        case kind::text:
        case kind::url:
            // Two 32-bit words: a count or length, then an offset into a pool. The entries or
            // characters themselves lie in the pool, so the size does not grow with them.
            return 8;
        case kind::none_set:
        case kind::auto_:
        case kind::inherit:
        case kind::invert:
        case kind::none:
        case kind::normal:
        case kind::unwritten_25:
        case kind::transparent:
            return 0;
        case kind::unwritten_8:
            return 28;
        case kind::unwritten_12:
        case kind::unwritten_17:
            return 12;
        case kind::number:
            // Six words of a number form: kind of number, unit, sign, integer part, fraction and
            // digits, as `put_number` writes them.
            return 24;
        case kind::number_pair:
            // Two number forms of 24 bytes, the layout that `border_spacing` fills.
            return 48;
        case kind::background_position:
            // Two parts, horizontal and vertical, each a kind word and a number form: 2 * (4 + 24)
            // = 56.
            return 56;
        case kind::unwritten_31:
            return 16;
        case kind::clip:
            // Four rect sides, each a kind word and a number form: 4 * (4 + 24) = 112.
            return 112;
        case kind::colour:
            // One byte each for red, green and blue, without padding to a word. `set_colour`
            // therefore writes single bytes and not a word.
            return 3;
        case kind::unwritten_38:
            return 84;
        case kind::attr_function:
        case kind::counter_function:
        case kind::counters_function:
            // These kinds belong to entries of a content list in the pool, so a slot that carries
            // one of them directly has no valid size.
            return std::nullopt;
        default:
            // The kinds left over are keyword kinds with one code word. Numbers from 46 up lie
            // past `kind::last` (45) and give the empty result, so a new keyword kind needs `last`
            // raised with it.
            return kind > kind::last ? std::nullopt : std::optional<uint32_t>(4);
    }
}

// Reads the word at position `index` within a slot, lowest byte first, the order in which
// `put_word` stores it: bytes 34 12 00 00 give 0x1234. The slot number must be a valid index of
// `SLOT_OFFSETS`, as it is not checked here.
uint32_t ValueArea::word(uint32_t slot, uint32_t index) const {
    uint32_t v = 0;
    const size_t at = SLOT_OFFSETS[slot] + static_cast<size_t>(index) * 4;
    for (size_t b = 0; b < 4; ++b) {
        // A byte past the end of the block counts as 0, the counterpart of `put_byte`, which drops
        // such bytes. A word that straddles the end keeps its low bytes.
        if (at + b < block.size()) v |= static_cast<uint32_t>(block[at + b]) << (8 * b);
    }
    return v;
}

namespace {

// One row of a keyword table: when the keyword turns up in a value, the slot gets this kind and
// code. For kinds without stored bytes, such as `none` or `auto_`, the code is written as 0 and
// `put_code` ignores it.
struct Choice {
    uint32_t keyword;
    uint32_t kind;
    uint32_t code;
};

// An empty size does not compare equal to 0, so a kind that `value_size` refuses counts here as
// one with bytes.
bool kind_without_bytes(uint32_t kind) {
    return value_size(kind) == 0U;
}

// Handled by `choose` before it searches a table, which is why no keyword table has a row for it.
constexpr uint32_t kInherit = kw("inherit");

// Pairs a keyword number with its colour, so that a name can be looked up without comparing
// strings.
struct HtmlColour {
    uint32_t keyword;
    values::Rgb rgb;
};
// The 16 colour names of HTML 4.01 (section 6.5), which every colour stream takes.
constexpr std::array<HtmlColour, 16> HTML_COLOURS{{
    {kw("aqua"), {0x00, 0xFF, 0xFF}},
    {kw("black"), {0x00, 0x00, 0x00}},
    {kw("blue"), {0x00, 0x00, 0xFF}},
    {kw("fuchsia"), {0xFF, 0x00, 0xFF}},
    {kw("gray"), {0x80, 0x80, 0x80}},
    {kw("green"), {0x00, 0x80, 0x00}},
    {kw("lime"), {0x00, 0xFF, 0x00}},
    {kw("maroon"), {0x80, 0x00, 0x00}},
    {kw("navy"), {0x00, 0x00, 0x80}},
    {kw("olive"), {0x80, 0x80, 0x00}},
    {kw("purple"), {0x80, 0x00, 0x80}},
    {kw("red"), {0xFF, 0x00, 0x00}},
    {kw("silver"), {0xC0, 0xC0, 0xC0}},
    {kw("teal"), {0x00, 0x80, 0x80}},
    {kw("white"), {0xFF, 0xFF, 0xFF}},
    {kw("yellow"), {0xFF, 0xFF, 0x00}},
}};

// Searches the 16 names one after the other. An empty result means that the keyword is not a
// colour name, which callers treat as a refused value and not as black.
std::optional<values::Rgb> html_colour(uint32_t keyword) {
    for (const HtmlColour& c : HTML_COLOURS) {
        if (c.keyword == keyword) return c.rgb;
    }
    return std::nullopt;
}

// Brings the three forms in which a colour can arrive to one RGB value: ready components, an HTML
// colour name, or a string that `values::colour` parses. Keywords such as `transparent` and
// `inherit` give an empty result, so `colour_or` has to deal with them first.
std::optional<values::Rgb> colour_of(const ValueEvent& e) {
    switch (e.kind) {
        case Event::Colour:
            return values::Rgb{e.rgb[0], e.rgb[1], e.rgb[2]};
        case Event::Keyword:
            return html_colour(e.keyword);
        case Event::String:
            return values::colour(e.text);
        default:
            return std::nullopt;
    }
}

// Serves the four border widths and outline-width. Lengths do not appear here because `number_or`
// takes them before it looks at the table.
constexpr std::array<Choice, 3> WIDTHS{{{kw("thin"), kind::border_width, value::border_thin},
                                        {kw("medium"), kind::border_width, value::border_medium},
                                        {kw("thick"), kind::border_width, value::border_thick}}};
// Shared by the border sides and outline-style. `none` becomes a kind of its own without a code,
// while `hidden` is an ordinary code, so a reader can tell the two apart by the kind alone.
constexpr std::array<Choice, 10> BORDER_STYLES{{
    {kw("hidden"), kind::border_style, value::border_hidden},
    {kw("dotted"), kind::border_style, value::border_dotted},
    {kw("dashed"), kind::border_style, value::border_dashed},
    {kw("solid"), kind::border_style, value::border_solid},
    {kw("double"), kind::border_style, value::border_double},
    {kw("groove"), kind::border_style, value::border_groove},
    {kw("ridge"), kind::border_style, value::border_ridge},
    {kw("inset"), kind::border_style, value::border_inset},
    {kw("outset"), kind::border_style, value::border_outset},
    {kw("none"), kind::none, 0},
}};
// The one-row tables are combined with `number_or` or `choose` for properties that take a single
// keyword beside their numbers, strings or urls.
constexpr std::array<Choice, 1> AUTO{{{kw("auto"), kind::auto_, 0}}};
constexpr std::array<Choice, 1> NONE{{{kw("none"), kind::none, 0}}};
constexpr std::array<Choice, 1> NORMAL{{{kw("normal"), kind::normal, 0}}};
// `none` is stored as `kind::none` and has no code in `Display`. A reader must check the kind
// before it reads the word as a `Display` value.
constexpr std::array<Choice, 17> DISPLAY{{
    {kw("inline"), kind::display, value_code(Display::inline_)},
    {kw("block"), kind::display, value_code(Display::block)},
    {kw("list-item"), kind::display, value_code(Display::list_item)},
    {kw("run-in"), kind::display, value_code(Display::run_in)},
    {kw("compact"), kind::display, value_code(Display::compact)},
    {kw("marker"), kind::display, value_code(Display::marker)},
    {kw("table"), kind::display, value_code(Display::table)},
    {kw("inline-table"), kind::display, value_code(Display::inline_table)},
    {kw("table-row-group"), kind::display, value_code(Display::table_row_group)},
    {kw("table-header-group"), kind::display, value_code(Display::table_header_group)},
    {kw("table-footer-group"), kind::display, value_code(Display::table_footer_group)},
    {kw("table-row"), kind::display, value_code(Display::table_row)},
    {kw("table-column-group"), kind::display, value_code(Display::table_column_group)},
    {kw("table-column"), kind::display, value_code(Display::table_column)},
    {kw("table-cell"), kind::display, value_code(Display::table_cell)},
    {kw("table-caption"), kind::display, value_code(Display::table_caption)},
    {kw("none"), kind::none, 0},
}};
// These codes share `position_keyword` with list-style-position, caption-side, table-layout and
// background-position. The codes of that kind are numbered in one run, 1 to 11, so `fixed` is 4
// for both position and table-layout.
constexpr std::array<Choice, 4> POSITION{{{kw("static"), kind::position_keyword, value::position_static},
                                          {kw("relative"), kind::position_keyword, value::position_relative},
                                          {kw("absolute"), kind::position_keyword, value::position_absolute},
                                          {kw("fixed"), kind::position_keyword, value::position_fixed}}};
// `left` is 1 and `right` is 2 here as in `CLEAR`, but text-align and background-position have
// numbers of their own for the pair. A code means something only together with its kind.
constexpr std::array<Choice, 3> FLOAT{{{kw("left"), kind::float_, value::float_left},
                                       {kw("right"), kind::float_, value::float_right},
                                       {kw("none"), kind::none, 0}}};
constexpr std::array<Choice, 4> CLEAR{{{kw("left"), kind::clear, value::clear_left},
                                       {kw("right"), kind::clear, value::clear_right},
                                       {kw("both"), kind::clear, value::clear_both},
                                       {kw("none"), kind::none, 0}}};
// ltr takes the font keywords' kind, rtl a kind of its own: both as the converter stores them.
constexpr std::array<Choice, 2> DIRECTION{{{kw("ltr"), kind::font_keyword, value::direction_ltr},
                                           {kw("rtl"), kind::direction, value::direction_rtl}}};
// `normal` is stored as a kind without bytes, so the codes 1 and 2 remain for the two values that
// change the text's embedding.
constexpr std::array<Choice, 3> BIDI{{{kw("embed"), kind::unicode_bidi, value::bidi_embed},
                                      {kw("bidi-override"), kind::unicode_bidi, value::bidi_override},
                                      {kw("normal"), kind::normal, 0}}};
// Reached through `number_or`, so a length or percentage is stored as a number form and only the
// keywords use these codes.
constexpr std::array<Choice, 8> VERTICAL_ALIGN{{
    {kw("baseline"), kind::vertical_align, value::vertical_baseline},
    {kw("sub"), kind::vertical_align, value::vertical_sub},
    {kw("super"), kind::vertical_align, value::vertical_super},
    {kw("top"), kind::vertical_align, value::vertical_top},
    {kw("text-top"), kind::vertical_align, value::vertical_text_top},
    {kw("middle"), kind::vertical_align, value::vertical_middle},
    {kw("bottom"), kind::vertical_align, value::vertical_bottom},
    {kw("text-bottom"), kind::vertical_align, value::vertical_text_bottom},
}};
// `auto` uses the general `auto_` kind in place of a fourth overflow code, so a reader has to test
// for two kinds.
constexpr std::array<Choice, 4> OVERFLOW{{{kw("visible"), kind::overflow, value::overflow_visible},
                                          {kw("hidden"), kind::overflow, value::overflow_hidden},
                                          {kw("scroll"), kind::overflow, value::overflow_scroll},
                                          {kw("auto"), kind::auto_, 0}}};
// visibility, border-collapse and empty-cells share one kind with codes from 1 to 6. `collapse` is
// code 3 both here and in `COLLAPSE`; the slot tells which meaning applies.
constexpr std::array<Choice, 3> VISIBILITY{{{kw("visible"), kind::visibility, value::visibility_visible},
                                            {kw("hidden"), kind::visibility, value::visibility_hidden},
                                            {kw("collapse"), kind::visibility, value::visibility_collapse}}};
// Used twice: for the list-style-type slot, and by `content` for the style argument of counter()
// and counters(). A change to a row therefore reaches generated content as well.
constexpr std::array<Choice, 21> LIST_STYLE_TYPE{{
    {kw("disc"), kind::list_style_type, value_code(ListType::disc)},
    {kw("circle"), kind::list_style_type, value_code(ListType::circle)},
    {kw("square"), kind::list_style_type, value_code(ListType::square)},
    {kw("decimal"), kind::list_style_type, value_code(ListType::decimal)},
    {kw("decimal-leading-zero"), kind::list_style_type, value_code(ListType::decimal_leading_zero)},
    {kw("lower-roman"), kind::list_style_type, value_code(ListType::lower_roman)},
    {kw("upper-roman"), kind::list_style_type, value_code(ListType::upper_roman)},
    {kw("lower-greek"), kind::list_style_type, value_code(ListType::lower_greek)},
    {kw("lower-alpha"), kind::list_style_type, value_code(ListType::lower_alpha)},
    {kw("lower-latin"), kind::list_style_type, value_code(ListType::lower_latin)},
    {kw("upper-alpha"), kind::list_style_type, value_code(ListType::upper_alpha)},
    {kw("upper-latin"), kind::list_style_type, value_code(ListType::upper_latin)},
    {kw("hebrew"), kind::list_style_type, value_code(ListType::hebrew)},
    {kw("armenian"), kind::list_style_type, value_code(ListType::armenian)},
    {kw("georgian"), kind::list_style_type, value_code(ListType::georgian)},
    {kw("cjk-ideographic"), kind::list_style_type, value_code(ListType::cjk_ideographic)},
    {kw("hiragana"), kind::list_style_type, value_code(ListType::hiragana)},
    {kw("katakana"), kind::list_style_type, value_code(ListType::katakana)},
    {kw("hiragana-iroha"), kind::list_style_type, value_code(ListType::hiragana_iroha)},
    {kw("katakana-iroha"), kind::list_style_type, value_code(ListType::katakana_iroha)},
    {kw("none"), kind::none, 0},
}};
constexpr std::array<Choice, 2> LIST_POSITION{
    {{kw("inside"), kind::position_keyword, value::position_inside},
     {kw("outside"), kind::position_keyword, value::position_outside}}};
constexpr std::array<Choice, 4> REPEAT{{{kw("repeat"), kind::background_repeat, value::repeat},
                                        {kw("repeat-x"), kind::background_repeat, value::repeat_x},
                                        {kw("repeat-y"), kind::background_repeat, value::repeat_y},
                                        {kw("no-repeat"), kind::background_repeat, value::no_repeat}}};
constexpr std::array<Choice, 2> ATTACHMENT{
    {{kw("scroll"), kind::background_attachment, value::attachment_scroll},
     {kw("fixed"), kind::background_attachment, value::attachment_fixed}}};
// The `font_keyword` kind is shared by style, variant, weight and `ltr`. `normal` has no code
// there, so three different font slots can hold the same `normal` kind.
constexpr std::array<Choice, 3> FONT_STYLE{{{kw("italic"), kind::font_keyword, value::font_italic},
                                            {kw("oblique"), kind::font_keyword, value::font_oblique},
                                            {kw("normal"), kind::normal, 0}}};
constexpr std::array<Choice, 2> FONT_VARIANT{
    {{kw("small-caps"), kind::font_keyword, value::font_small_caps}, {kw("normal"), kind::normal, 0}}};
// Holds only the keyword weights. Numeric weights are turned into codes in `font_slot`, where
// `bold` stays 4 but 700 becomes 700 / 100 + 6 = 13, so the two are stored differently.
constexpr std::array<Choice, 4> FONT_WEIGHT{{{kw("bold"), kind::font_keyword, value::weight_bold},
                                             {kw("bolder"), kind::font_keyword, value::weight_bolder},
                                             {kw("lighter"), kind::font_keyword, value::weight_lighter},
                                             {kw("normal"), kind::normal, 0}}};
// Shares its kind with `FONT_SIZE`. The stretch codes run from 1 to 10 and the size codes from 11
// to 19, so the two sets do not overlap.
constexpr std::array<Choice, 11> FONT_STRETCH{{
    {kw("wider"), kind::font_size_keyword, value::stretch_wider},
    {kw("narrower"), kind::font_size_keyword, value::stretch_narrower},
    {kw("ultra-condensed"), kind::font_size_keyword, value::stretch_ultra_condensed},
    {kw("extra-condensed"), kind::font_size_keyword, value::stretch_extra_condensed},
    {kw("condensed"), kind::font_size_keyword, value::stretch_condensed},
    {kw("semi-condensed"), kind::font_size_keyword, value::stretch_semi_condensed},
    {kw("semi-expanded"), kind::font_size_keyword, value::stretch_semi_expanded},
    {kw("expanded"), kind::font_size_keyword, value::stretch_expanded},
    {kw("extra-expanded"), kind::font_size_keyword, value::stretch_extra_expanded},
    {kw("ultra-expanded"), kind::font_size_keyword, value::stretch_ultra_expanded},
    {kw("normal"), kind::normal, 0},
}};
constexpr std::array<Choice, 9> FONT_SIZE{{
    {kw("xx-small"), kind::font_size_keyword, value::font_size_xx_small},
    {kw("x-small"), kind::font_size_keyword, value::font_size_x_small},
    {kw("small"), kind::font_size_keyword, value::font_size_small},
    {kw("medium"), kind::font_size_keyword, value::font_size_medium},
    {kw("large"), kind::font_size_keyword, value::font_size_large},
    {kw("x-large"), kind::font_size_keyword, value::font_size_x_large},
    {kw("xx-large"), kind::font_size_keyword, value::font_size_xx_large},
    {kw("smaller"), kind::font_size_keyword, value::font_size_smaller},
    {kw("larger"), kind::font_size_keyword, value::font_size_larger},
}};
constexpr std::array<Choice, 4> TEXT_ALIGN{{{kw("left"), kind::text_align, value::align_left},
                                            {kw("right"), kind::text_align, value::align_right},
                                            {kw("center"), kind::text_align, value::align_center},
                                            {kw("justify"), kind::text_align, value::align_justify}}};
// The codes are single bits because several of these words may stand in one declaration;
// `text_slot` joins them. A further decoration would need the next free bit, 16, and not the next
// number.
constexpr std::array<Choice, 4> DECORATION{
    {{kw("underline"), kind::text_decoration, value::decoration_underline},
     {kw("overline"), kind::text_decoration, value::decoration_overline},
     {kw("line-through"), kind::text_decoration, value::decoration_line_through},
     {kw("blink"), kind::text_decoration, value::decoration_blink}}};
constexpr std::array<Choice, 4> TRANSFORM{
    {{kw("capitalize"), kind::text_transform, value::transform_capitalize},
     {kw("uppercase"), kind::text_transform, value::transform_uppercase},
     {kw("lowercase"), kind::text_transform, value::transform_lowercase},
     {kw("none"), kind::none, 0}}};
constexpr std::array<Choice, 3> WHITE_SPACE{{{kw("pre"), kind::white_space, value::white_space_pre},
                                             {kw("nowrap"), kind::white_space, value::white_space_nowrap},
                                             {kw("normal"), kind::normal, 0}}};
constexpr std::array<Choice, 4> CAPTION_SIDE{{{kw("top"), kind::position_keyword, value::position_top},
                                              {kw("bottom"), kind::position_keyword, value::position_bottom},
                                              {kw("left"), kind::position_keyword, value::position_left},
                                              {kw("right"), kind::position_keyword, value::position_right}}};
constexpr std::array<Choice, 2> TABLE_LAYOUT{
    {{kw("fixed"), kind::position_keyword, value::position_fixed}, {kw("auto"), kind::auto_, 0}}};
constexpr std::array<Choice, 2> COLLAPSE{{{kw("collapse"), kind::visibility, value::visibility_collapse},
                                          {kw("separate"), kind::visibility, value::visibility_separate}}};
constexpr std::array<Choice, 2> EMPTY_CELLS{{{kw("show"), kind::visibility, value::visibility_show},
                                             {kw("hide"), kind::visibility, value::visibility_hide}}};
// Gives the kind and code of a font-family list entry, not of a slot. Any other keyword is taken
// as the name of a family and kept as text.
constexpr std::array<Choice, 5> GENERIC_FAMILIES{
    {{kw("serif"), kind::generic_family, value::family_serif},
     {kw("sans-serif"), kind::generic_family, value::family_sans_serif},
     {kw("cursive"), kind::generic_family, value::family_cursive},
     {kw("fantasy"), kind::generic_family, value::family_fantasy},
     {kw("monospace"), kind::generic_family, value::family_monospace}}};
// Gives entries of the content list. `content` copies kind and code into the first two words of an
// entry.
constexpr std::array<Choice, 4> QUOTE_ITEMS{{{kw("open-quote"), kind::quote, value::quote_open},
                                             {kw("close-quote"), kind::quote, value::quote_close},
                                             {kw("no-open-quote"), kind::quote, value::quote_no_open},
                                             {kw("no-close-quote"), kind::quote, value::quote_no_close}}};

// Returns a pointer to the matching row, or null if the keyword is not in the table. Nothing is
// copied, so the table must outlive the pointer; the tables passed here are constants with static
// storage. An empty table simply gives null.
const Choice* find_choice(std::span<const Choice> choices, uint32_t keyword) {
    for (const Choice& c : choices) {
        if (c.keyword == keyword) return &c;
    }
    return nullptr;
}

// Accepts a plain whole number that is a multiple of 100 from 100 to 900, with no unit, sign or
// fraction digits. 450 and 1000 fail. The limits keep the code from `plain_weight` between 7 and
// 15, clear of the three weight keywords.
bool is_plain_weight(const NumberForm& n) {
    return n.value_kind == number_type::plain && n.unit == unit::none && n.negative == 0 && n.digits == 0 &&
           n.integer >= 100 && n.integer <= 900 && n.integer % 100 == 0;
}

// Takes the events of one declaration, writes accepted values into the slots and appends texts and
// list entries to the pools. An object lives for a single event, so whatever must last until the
// next event belongs in the area's `StreamState` and not in a member of this class.
class Streams {
  public:
    // Keeps references only, so the area must outlive the object and all writes go straight into
    // it.
    explicit Streams(ValueArea& area) : a(area), st(area.state) {}

    // Routes one event by the area's current property. A declaration has to begin with `Start`,
    // which clears the state of the one before. The accepted or refused result of the streams is
    // dropped here: the return value is 0 in both cases, and a refused event simply leaves its
    // slot as it was.
    int32_t dispatch(const ValueEvent& e) {
        const Property property = a.property;
        if (e.kind == Event::Important) {
            // Marks every slot that the property covers, for a shorthand all of its parts. No kind
            // or value is touched, and the early return keeps the event away from the streams.
            for (const Slot s : props::slots_of(property)) a.flags[at(s)] |= kSlotImportant;
            return 0;
        }
        // Runs before the event is passed on, so the streams find fresh counters and the right
        // list offset. `Start` itself then reaches them too, but they accept only value events.
        if (e.kind == Event::Start) start(property);
        switch (property) {
            case Property::margin:
                box(Slot::margin_top, e);
                break;
            case Property::padding:
                box(Slot::padding_top, e);
                break;
            case Property::border_width:
                box(Slot::border_top_width, e);
                break;
            case Property::border_color:
                box(Slot::border_top_color, e);
                break;
            case Property::border_style:
                box(Slot::border_top_style, e);
                break;
            case Property::font:
                font(e);
                break;
            default:
                // A longhand, or a shorthand (background, border, its sides, list-style, outline)
                // that hands every event to the streams of all its parts.
                for (const Slot s : props::slots_of(property)) slot(s, e);
        }
        // A comma closes one shadow of the list and the end of the declaration closes the last.
        // This comes after the switch, so that the stream has already seen the event when the
        // collected shadow is written out.
        const bool shadow_ends =
            e.kind == Event::End || (e.kind == Event::Operator && e.op == kOperatorComma);
        if (shadow_ends && property == Property::text_shadow) flush_shadow();
        return 0;
    }

  private:
    ValueArea& a;
    StreamState& st;

    static size_t at(Slot s) { return slot_number(s); }

    // Clears the counters and pending values of the previous declaration. The list offset is the
    // present end of the pool, so the entries this declaration appends form one unbroken run from
    // there.
    void start(Property property) {
        st = StreamState{};
        st.list_offset = static_cast<uint32_t>(a.list_pool.size());
        // The font shorthand resets the parts it does not name, so the initial values go in first
        // and later events overwrite them. With `font: italic 12px serif`, variant, weight,
        // stretch and line-height stay `normal`.
        if (property == Property::font) {
            for (const Slot s : {Slot::font_style, Slot::font_variant, Slot::font_weight, Slot::font_stretch,
                                 Slot::line_height})
                mark(s, kind::normal);
            put_code(Slot::font_size, kind::font_size_keyword, value::font_size_medium);
            mark(Slot::font_size_adjust, kind::none);
            // Depends on the list offset set above. Each family that follows writes the slot again
            // with the new count.
            set_list(Slot::font_family);
        }
    }

    // Slot writers. Bytes that would fall past the value block are dropped.
    void mark(Slot s, uint32_t kind) {
        // The bytes of the slot are left alone, so after a change to a kind without bytes the old
        // value is still in the block. Readers must go by the kind. Call this once the value has
        // been accepted, since it makes the slot count as set.
        a.flags[at(s)] |= kSlotSet;
        a.kinds[at(s)] = kind;
        // For a style attribute the origin is replaced by a fixed mark with all bits set.
        // Otherwise the origin already in the array stays.
        if (a.style_attribute_mode) a.origins[at(s)] = 0xFFFFFFFF;
    }
    void put_byte(Slot s, size_t offset, uint8_t v) {
        const size_t off = SLOT_OFFSETS[at(s)] + offset;
        if (off < a.block.size()) a.block[off] = v;
    }
    void put_word(Slot s, uint32_t index, uint32_t v) {
        // Lowest byte first, whatever the byte order of the machine. `ValueArea::word` depends on
        // this order, and `append_word` uses the same one for the pool.
        for (size_t b = 0; b < 4; ++b) put_byte(s, index * 4U + b, static_cast<uint8_t>(v >> (8 * b)));
    }
    // Writes the six words of a number form from word `first_word` of the slot on, so that one
    // slot can hold several. The 50% that `background_position` fills in becomes 3, 2, 0, 50, 0,
    // 0. The kind is not set here; the caller marks the slot when all its parts are written.
    void put_number(Slot s, uint32_t first_word, const NumberForm& n) {
        const std::array<uint32_t, 6> w{n.value_kind, n.unit, n.negative, n.integer, n.fraction, n.digits};
        for (uint32_t i = 0; i < 6; ++i) put_word(s, first_word + i, w[i]);
    }
    // Stores a single number form at the start of the slot and marks it. Unit and sign are taken
    // as they come, with no check against the property.
    void set_number(Slot s, const NumberForm& n) {
        put_number(s, 0, n);
        mark(s, kind::number);
    }
    // Writes the code only for kinds that have room for it. For `none`, `normal` and the like
    // nothing but the kind changes, which keeps the call from writing into bytes that such a kind
    // does not own.
    void put_code(Slot s, uint32_t kind, uint32_t code) {
        if (!kind_without_bytes(kind)) put_word(s, 0, code);
        mark(s, kind);
    }
    // Writes red, green and blue as three separate bytes. A whole word would also overwrite the
    // byte after them, which is outside the size that `value_size` gives for a colour.
    void set_colour(Slot s, values::Rgb c) {
        put_byte(s, 0, c.red);
        put_byte(s, 1, c.green);
        put_byte(s, 2, c.blue);
        mark(s, kind::colour);
    }
    // Copies the count and offset from the state into the slot. It has to be called again after
    // every appended entry, because the slot holds a copy of the count and would otherwise miss
    // the new entry.
    void set_list(Slot s) {
        put_word(s, 0, st.list_count);
        put_word(s, 1, st.list_offset);
        mark(s, kind::list);
    }

    static void append_word(std::vector<uint8_t>& pool, uint32_t v) {
        for (int b = 0; b < 4; ++b) pool.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    // Appends a text to the url pool; its (length, offset).
    std::pair<uint32_t, uint32_t> keep_text(std::string_view text) {
        // Taken before the insertion, so it points to the first character. An offset stays valid
        // when the pool grows and moves, which a pointer would not. Equal texts are stored again
        // each time, and no terminator is added, so a reader needs the length.
        const auto offset = static_cast<uint32_t>(a.url_pool.size());
        a.url_pool.insert(a.url_pool.end(), text.begin(), text.end());
        return {static_cast<uint32_t>(text.size()), offset};
    }
    // Appends one list entry and counts it. Missing words are filled with zeros up to
    // `word_count`, so that all entries of a list have the same size and entry n can be found by
    // multiplication. A content entry has 7 words, a font family 3. The count must not be smaller
    // than the number of words passed, as nothing is cut off.
    void append_entry(std::initializer_list<uint32_t> words, size_t word_count) {
        size_t n = 0;
        for (const uint32_t w : words) {
            append_word(a.list_pool, w);
            ++n;
        }
        for (; n < word_count; ++n) append_word(a.list_pool, 0);
        ++st.list_count;
    }

    // Stores a keyword value, with `inherit` accepted for every property that comes through here.
    // False means that the event was not a keyword or not in the table, and then nothing was
    // written. If a declaration gives several accepted values, the last one stands.
    bool choose(Slot s, std::span<const Choice> choices, const ValueEvent& e) {
        if (e.kind != Event::Keyword) return false;
        if (e.keyword == kInherit) {
            mark(s, kind::inherit);
            return true;
        }
        const Choice* c = find_choice(choices, e.keyword);
        if (c == nullptr) return false;
        put_code(s, c->kind, c->code);
        return true;
    }
    // Takes a number of any kind, or else one of the keywords. With an empty table, as for
    // padding, `inherit` is the only keyword left.
    bool number_or(Slot s, std::span<const Choice> choices, const ValueEvent& e) {
        if (e.kind == Event::Number) {
            set_number(s, e.number);
            return true;
        }
        return choose(s, choices, e);
    }
    // Tries the property's own keywords before colours.
    bool colour_or(Slot s, std::span<const Choice> choices, const ValueEvent& e) {
        if (e.kind == Event::Keyword &&
            (e.keyword == kInherit || find_choice(choices, e.keyword) != nullptr)) {
            // `transparent`, `invert` and `inherit` are not colour names, so `colour_of` would
            // refuse them; they have to branch off here.
            return choose(s, choices, e);
        }
        if (auto c = colour_of(e)) {
            set_colour(s, *c);
            return true;
        }
        return false;
    }
    // Keeps the address in the pool and its length and offset in the slot; the only keywords taken
    // are `none` and `inherit`.
    bool url_or_none(Slot s, const ValueEvent& e, bool trailing_word) {
        if (e.kind == Event::Uri) {
            const auto [length, offset] = keep_text(e.text);
            // Puts four zero bytes after the text in the pool, which list-style-image asks for and
            // background-image does not. The stored length does not include them, but the offsets
            // of later texts move by 4.
            if (trailing_word) append_word(a.url_pool, 0);
            put_word(s, 0, length);
            put_word(s, 1, offset);
            mark(s, kind::url);
            return true;
        }
        return choose(s, NONE, e);
    }

    // Every slot's stream; true when the event was accepted. The slots run in the order of the
    // chapters of CSS 2 that define them, one step per group.
    bool slot(Slot s, const ValueEvent& e) {
        // Without this test, slot 0 would pass the comparison below and be treated as a margin.
        if (s == Slot::unused) return false;
        // The tests compare slot numbers and must stay in ascending order, each relying on those
        // before it. Width, number 32, is past `unicode_bidi` (31) and not above `visibility`
        // (42), so it goes to `dimension_slot`.
        if (s <= Slot::border_left_style) return box_slot(s, e);
        if (s <= Slot::unicode_bidi) return position_slot(s, e);
        if (s <= Slot::visibility) return dimension_slot(s, e);
        if (s <= Slot::list_style_position) return generated_slot(s, e);
        if (s <= Slot::background_position) return colour_slot(s, e);
        if (s <= Slot::font_size_adjust) return font_slot(s, e);
        if (s <= Slot::white_space) return text_slot(s, e);
        return table_slot(s, e);
    }

    static constexpr std::array<Choice, 0> kNothing{};
    static constexpr std::array<Choice, 1> kTransparent{{{kw("transparent"), kind::transparent, 0}}};
    static constexpr std::array<Choice, 1> kInvert{{{kw("invert"), kind::invert, 0}}};

    // Margins, paddings and borders (CSS 2, chapter 8).
    bool box_slot(Slot s, const ValueEvent& e) {
        // The same kind of ascending comparison: 1 to 4 are margins, 5 to 8 paddings, 9 to 12
        // widths, 13 to 16 colours, and what remains are the styles. Paddings, unlike margins, do
        // not take `auto`.
        if (s <= Slot::margin_left) return number_or(s, AUTO, e);
        if (s <= Slot::padding_left) return number_or(s, kNothing, e);
        if (s <= Slot::border_left_width) return number_or(s, WIDTHS, e);
        if (s <= Slot::border_left_color) return colour_or(s, kTransparent, e);
        return choose(s, BORDER_STYLES, e);
    }

    // The visual formatting model (chapter 9).
    bool position_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::display:
                return choose(s, DISPLAY, e);
            case Slot::position:
                return choose(s, POSITION, e);
            case Slot::float_:
                return choose(s, FLOAT, e);
            case Slot::clear:
                return choose(s, CLEAR, e);
            case Slot::direction:
                return choose(s, DIRECTION, e);
            case Slot::unicode_bidi:
                return choose(s, BIDI, e);
            default:  // top, right, bottom, left, z-index
                return number_or(s, AUTO, e);
        }
    }

    // Its details and the visual effects (chapters 10 and 11).
    bool dimension_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::width:
            case Slot::height:
                return number_or(s, AUTO, e);
            case Slot::min_width:
            case Slot::min_height:
                return number_or(s, kNothing, e);
            case Slot::max_width:
            case Slot::max_height:
                return number_or(s, NONE, e);
            case Slot::line_height:
                return number_or(s, NORMAL, e);
            case Slot::vertical_align:
                return number_or(s, VERTICAL_ALIGN, e);
            case Slot::overflow:
                return choose(s, OVERFLOW, e);
            case Slot::clip:
                return clip(e);
            default:  // visibility
                return choose(s, VISIBILITY, e);
        }
    }

    // Generated content, automatic numbering and lists (chapter 12).
    bool generated_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::content:
                return content(e);
            case Slot::quotes:
                return quotes(e);
            case Slot::counter_reset:
            case Slot::counter_increment:
                return counters(s, e);
            case Slot::marker_offset:
                return number_or(s, AUTO, e);
            case Slot::list_style_type:
                return choose(s, LIST_STYLE_TYPE, e);
            case Slot::list_style_image:
                // The url text gets a trailing zero word in the pool here, unlike the one of
                // background-image.
                return url_or_none(s, e, true);
            default:  // list-style-position
                return choose(s, LIST_POSITION, e);
        }
    }

    // Colours and backgrounds (chapter 14).
    bool colour_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::color:
                // The empty table means that `transparent` is refused for the text colour, while
                // background-color and the border colours take it.
                return colour_or(s, kNothing, e);
            case Slot::background_color:
                return colour_or(s, kTransparent, e);
            case Slot::background_image:
                return url_or_none(s, e, false);
            case Slot::background_repeat:
                return choose(s, REPEAT, e);
            case Slot::background_attachment:
                return choose(s, ATTACHMENT, e);
            default:  // background-position
                return background_position(e);
        }
    }

    // Fonts (chapter 15).
    bool font_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::font_family:
                return family(e);
            case Slot::font_style:
                return choose(s, FONT_STYLE, e);
            case Slot::font_variant:
                return choose(s, FONT_VARIANT, e);
            case Slot::font_weight:
                // A numeric weight is stored as a keyword code and not as a number form: 400 gives
                // 400 / 100 + 6 = 10. Any other number goes on to `choose`, which refuses it
                // because it is not a keyword.
                if (e.kind == Event::Number && is_plain_weight(e.number)) {
                    put_code(s, kind::font_keyword, value::plain_weight(e.number.integer));
                    return true;
                }
                return choose(s, FONT_WEIGHT, e);
            case Slot::font_stretch:
                return choose(s, FONT_STRETCH, e);
            case Slot::font_size:
                return number_or(s, FONT_SIZE, e);
            default:  // font-size-adjust
                return number_or(s, NONE, e);
        }
    }

    // Text (chapter 16).
    bool text_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::text_indent:
                return number_or(s, kNothing, e);
            case Slot::text_align:
                // A string is kept as text, with length and offset in the slot, in place of an
                // alignment code. Readers tell the two cases apart by the kind.
                if (e.kind == Event::String) {
                    const auto [length, offset] = keep_text(e.text);
                    put_word(s, 0, length);
                    put_word(s, 1, offset);
                    mark(s, kind::text);
                    return true;
                }
                return choose(s, TEXT_ALIGN, e);
            case Slot::text_decoration:
                if (e.kind == Event::Keyword) {
                    if (const Choice* c = find_choice(DECORATION, e.keyword)) {
                        // Adds the bit to those already seen in this declaration and writes the
                        // whole set again. `underline blink` stores 1 first and then 1 | 8 = 9.
                        st.decoration |= c->code;
                        put_code(s, kind::text_decoration, st.decoration);
                        return true;
                    }
                }
                // Reached by `none` and `inherit`, which replace the kind; anything else is
                // refused.
                return choose(s, NONE, e);
            case Slot::text_shadow:
                return shadow(e);
            case Slot::letter_spacing:
            case Slot::word_spacing:
                return number_or(s, NORMAL, e);
            case Slot::text_transform:
                return choose(s, TRANSFORM, e);
            default:  // white-space
                return choose(s, WHITE_SPACE, e);
        }
    }

    // Tables (chapter 17) and outlines (chapter 18).
    bool table_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::caption_side:
                return choose(s, CAPTION_SIDE, e);
            case Slot::table_layout:
                return choose(s, TABLE_LAYOUT, e);
            case Slot::border_collapse:
                return choose(s, COLLAPSE, e);
            case Slot::border_spacing:
                return border_spacing(e);
            case Slot::empty_cells:
                return choose(s, EMPTY_CELLS, e);
            case Slot::outline_color:
                return colour_or(s, kInvert, e);
            case Slot::outline_style:
                return choose(s, BORDER_STYLES, e);
            case Slot::outline_width:
                return number_or(s, WIDTHS, e);
            default:
                return false;
        }
    }

    // margin, padding, border-width, -color, -style: the n-th accepted value goes to the sides
    // that CSS 2 (section 8.3) gives it when n values are listed, so every prefix of the list
    // leaves the sides as that shorter list would.
    void box(Slot top, const ValueEvent& e) {
        // Fills the unused places of the table. Any number outside 0 to 3 would do; the loop stops
        // at the first one.
        static constexpr uint32_t kNoSide = 9;
        // Row n lists the sides that value n sets. For `1px 2px 3px` the first value sets all four
        // sides, the second right and left, the third the bottom, which leaves 1, 2, 3, 2 for top,
        // right, bottom and left.
        static constexpr std::array<std::array<uint32_t, 4>, 4> kTargets{{{0, 1, 2, 3},
                                                                          {1, 3, kNoSide, kNoSide},
                                                                          {2, kNoSide, kNoSide, kNoSide},
                                                                          {3, kNoSide, kNoSide, kNoSide}}};
        if (e.kind == Event::Start || e.kind == Event::End) return;
        // A fifth value and those after it have no row in the table and are ignored.
        if (st.box_values >= 4) return;
        const auto& targets = kTargets[st.box_values];
        // The first target decides whether the value counts. A refused value does not use up a
        // place, so the next accepted one takes over its row.
        if (!slot(side_slot(top, targets[0]), e)) return;
        // The other targets are in the same group of slots and follow the same rule, so they
        // accept what the first one accepted, and their results need no test.
        for (size_t i = 1; i < 4 && targets[i] != kNoSide; ++i) slot(side_slot(top, targets[i]), e);
        ++st.box_values;
    }

    // Sorts the values of the font shorthand into its slots. Keywords are tried as style, variant,
    // weight and size in turn, and what is left over is a family name. Numbers are a weight or the
    // size, and strings are families.
    void font(const ValueEvent& e) {
        switch (e.kind) {
            case Event::Keyword: {
                // `normal` could belong to several parts, and it need not be assigned to one
                // because `start` has already set those parts to normal. Returning here also keeps
                // the word from matching the first table that lists it.
                if (e.keyword == kw("normal") || e.keyword == kInherit) return;
                if (find_choice(FONT_STYLE, e.keyword) != nullptr) {
                    choose(Slot::font_style, FONT_STYLE, e);
                } else if (find_choice(FONT_VARIANT, e.keyword) != nullptr) {
                    choose(Slot::font_variant, FONT_VARIANT, e);
                } else if (find_choice(FONT_WEIGHT, e.keyword) != nullptr) {
                    choose(Slot::font_weight, FONT_WEIGHT, e);
                } else if (find_choice(FONT_SIZE, e.keyword) != nullptr) {
                    choose(Slot::font_size, FONT_SIZE, e);
                    // From here on numbers are no longer read as a weight or a size.
                    st.font_size_set = true;
                } else {
                    family(e);
                }
                return;
            }
            case Event::Number:
                // Numbers count only up to the size or the slash; those after it leave the slots
                // unchanged.
                if (st.font_size_set || st.font_after_slash) return;
                // A bare multiple of 100 is the weight and does not end the search for the size.
                // In `700 12px` the first number gives weight code 13 and the second, which has a
                // unit, becomes the size.
                if (is_plain_weight(e.number)) {
                    slot(Slot::font_weight, e);
                } else {
                    set_number(Slot::font_size, e.number);
                    st.font_size_set = true;
                }
                return;
            case Event::Operator:
                if (e.op == kOperatorSlash) st.font_after_slash = true;
                return;
            case Event::String:
                family(e);
                return;
            default:
                return;
        }
    }

    // Appends one entry to the family list and updates the slot. Also called by `font`, so it
    // names the slot itself and does not take it as a parameter. Commas are refused without
    // effect, as the entries are already separate.
    bool family(const ValueEvent& e) {
        if (e.kind == Event::Keyword) {
            if (e.keyword == kInherit) {
                mark(Slot::font_family, kind::inherit);
                return true;
            }
            if (const Choice* g = find_choice(GENERIC_FAMILIES, e.keyword)) {
                // The third word is an unused zero, so that a generic family is as long as a named
                // one with its length and offset.
                append_entry({g->kind, g->code, 0}, 3);
                set_list(Slot::font_family);
                return true;
            }
        }
        if (e.kind != Event::Keyword && e.kind != Event::String) return false;
        const auto [length, offset] = keep_text(e.text);
        // The first word tells a named family from a generic one, which decides whether the next
        // two words are a length and an offset or a code and a zero.
        append_entry({kind::text, length, offset}, 3);
        set_list(Slot::font_family);
        return true;
    }

    // Builds a value of two parts with seven words each, a kind and a number form: words 0 to 6
    // are horizontal, 7 to 13 vertical. The first value fills both parts, so the slot is complete
    // after any accepted value, and a second one replaces one part. Pairs of a number and a
    // keyword are not taken; the first value then stands.
    bool background_position(const ValueEvent& e) {
        if (e.kind == Event::Keyword && e.keyword == kInherit) {
            mark(Slot::background_position, kind::inherit);
            return true;
        }
        auto write_part = [&](uint32_t first_word, uint32_t kind, const NumberForm& n) {
            put_word(Slot::background_position, first_word, kind);
            put_number(Slot::background_position, first_word + 1, n);
        };
        auto keyword_part = [&](uint32_t first_word, uint32_t code) {
            // The remaining words of the number form are zero, so a part has the same length
            // whether it holds a keyword or a number.
            NumberForm n{};
            n.value_kind = code;  // the code takes the number form's first word
            write_part(first_word, kind::position_keyword, n);
        };
        if (e.kind == Event::Number) {
            if (st.position_values == 0) {
                write_part(0, kind::number, e.number);
                // With a single number the vertical position is 50%, so `10px` is stored as 10px
                // 50%. A second number overwrites this part.
                write_part(7, kind::number, NumberForm{number_type::percentage, unit::percent, 0, 50, 0, 0});
                st.position_first_number = true;
            } else if (st.position_values == 1 && st.position_first_number) {
                write_part(7, kind::number, e.number);
            } else {
                return false;
            }
            ++st.position_values;
            mark(Slot::background_position, kind::background_position);
            return true;
        }
        if (e.kind != Event::Keyword) return false;
        const uint32_t k = e.keyword;
        const bool left = k == kw("left");
        const bool right = k == kw("right");
        const bool top = k == kw("top");
        const bool bottom = k == kw("bottom");
        const bool center = k == kw("center");
        if (!(left || right || top || bottom || center)) return false;
        // A word that belongs to the other axis gives `center` here. `top` alone thus becomes
        // horizontally centred and vertically top, and `center` alone is centred both ways.
        const uint32_t horizontal = left    ? value::position_left
                                    : right ? value::position_right
                                            : value::position_center;
        const uint32_t vertical = top      ? value::position_top
                                  : bottom ? value::position_bottom
                                           : value::position_center;
        if (st.position_values == 0) {
            keyword_part(0, horizontal);
            keyword_part(7, vertical);
            st.position_first_keyword = k;
        } else if (st.position_values == 1 && !st.position_first_number) {
            // The first keyword settles which axis is still open. After `top` or `bottom` the
            // second must be a horizontal word, after `left` or `right` a vertical one, so `left
            // right` is refused and keeps the result of `left`. `top left` changes only the
            // horizontal part and gives the same as `left top`.
            const uint32_t first = st.position_first_keyword;
            if (first == kw("top") || first == kw("bottom")) {
                if (!(center || left || right)) return false;
                keyword_part(0, horizontal);
            } else if (first == kw("left") || first == kw("right")) {
                if (!(top || center || bottom)) return false;
                keyword_part(7, vertical);
            } else if (left || right) {
                // The first keyword was `center`, which fits either axis, so the second one
                // chooses: `left` or `right` sets the horizontal part, any other word the vertical
                // one.
                keyword_part(0, horizontal);
            } else {
                keyword_part(7, vertical);
            }
        } else {
            return false;
        }
        // Only accepted values are counted; with a count of 2 neither branch for numbers nor the
        // one for keywords takes another.
        ++st.position_values;
        mark(Slot::background_position, kind::background_position);
        return true;
    }

    // Builds the content list, one entry of seven words for each string, url, quote keyword or
    // finished function. A function arrives as several events: its start, its arguments and its
    // end. The state collects the parts in between, and the entry is appended only at the end,
    // when the number of arguments is known.
    bool content(const ValueEvent& e) {
        static constexpr uint32_t kAttr = kw("attr");
        static constexpr uint32_t kCounter = kw("counter");
        static constexpr uint32_t kCounters = kw("counters");
        // Stands for a function that is not supported. It must differ from 0, which means that no
        // function is open, so that the arguments up to the closing bracket are not mistaken for
        // content entries.
        static constexpr uint32_t kOtherFunction = 0xFFFFFFFF;
        if (e.kind == Event::Function) {
            st.function_keyword = (e.keyword == kAttr || e.keyword == kCounter || e.keyword == kCounters)
                                      ? e.keyword
                                      : kOtherFunction;
            // The parts of the previous function are cleared, as one value may hold several
            // functions and optional arguments could otherwise carry over.
            st.function_arguments = 0;
            st.function_style = value_code(ListType::disc);
            st.function_name_length = st.function_name_offset = 0;
            st.function_separator_length = st.function_separator_offset = 0;
            return true;
        }
        if (e.kind == Event::FunctionEnd) {
            const uint32_t f = st.function_keyword;
            const uint32_t n = st.function_arguments;
            // Cleared before the checks, so a function with a wrong number of arguments is closed
            // as well and the next event is again read as ordinary content.
            st.function_keyword = 0;
            // attr() needs exactly its name, counter() a name and perhaps a style, counters() a
            // name, a separator and perhaps a style. With any other count no entry is added,
            // though texts already kept remain in the pool.
            if (f == kAttr && n == 1) {
                append_entry({kind::attr_function, st.function_name_length, st.function_name_offset}, 7);
            } else if (f == kCounter && (n == 1 || n == 2)) {
                append_entry({kind::counter_function, st.function_name_length, st.function_name_offset,
                              st.function_style},
                             7);
            } else if (f == kCounters && (n == 2 || n == 3)) {
                // For `counters(item, ".", decimal)` the words are 11, the length 4 and offset of
                // `item`, the style 4, the length 1 and offset of the separator, and a zero as
                // filler.
                append_entry({kind::counters_function, st.function_name_length, st.function_name_offset,
                              st.function_style, st.function_separator_length, st.function_separator_offset},
                             7);
            } else {
                return false;
            }
            set_list(Slot::content);
            return true;
        }
        if (st.function_keyword != 0) {
            if (st.function_keyword == kOtherFunction) return false;
            // Commas and other events are refused before the count goes up, so they are not taken
            // for arguments.
            if (e.kind != Event::Keyword && e.kind != Event::String) return false;
            // Counts surplus arguments too, so that the check at the end of the function can
            // refuse them.
            const uint32_t index = st.function_arguments++;
            const bool counters_fn = st.function_keyword == kCounters;
            if (index == 0) {
                const auto [length, offset] = keep_text(e.text);
                st.function_name_length = length;
                st.function_name_offset = offset;
            } else if (counters_fn && index == 1) {
                // Only counters() has a separator, in second place. For counter() the second
                // argument is already the style.
                const auto [length, offset] = keep_text(e.text);
                st.function_separator_length = length;
                st.function_separator_offset = offset;
            } else if (e.kind == Event::Keyword) {
                if (e.keyword == kInherit)
                    st.function_style = kind::inherit;
                else if (const Choice* c = find_choice(LIST_STYLE_TYPE, e.keyword))
                    st.function_style = c->kind == kind::none ? kind::none : c->code;
            }
            return true;
        }
        if (e.kind == Event::Keyword) {
            if (e.keyword == kInherit) {
                mark(Slot::content, kind::inherit);
                return true;
            }
            const Choice* q = find_choice(QUOTE_ITEMS, e.keyword);
            if (q == nullptr) return false;
            // Five zero words follow, to reach the length that entries with a text or a function
            // have.
            append_entry({q->kind, q->code}, 7);
        } else if (e.kind == Event::String || e.kind == Event::Uri) {
            const auto [length, offset] = keep_text(e.text);
            // Both forms keep their characters in the same pool; the kind in the first word is
            // what tells a string from an address.
            append_entry({e.kind == Event::String ? kind::text : kind::url, length, offset}, 7);
        } else {
            return false;
        }
        set_list(Slot::content);
        return true;
    }

    // Strings come in pairs of an opening and a closing quote. The first is held in the state and
    // an entry of four words is written when the second arrives, so four strings give two entries.
    // An opening quote without a partner adds nothing to the list.
    bool quotes(const ValueEvent& e) {
        if (e.kind == Event::Keyword) return choose(Slot::quotes, NONE, e);
        if (e.kind != Event::String) return false;
        const auto [length, offset] = keep_text(e.text);
        if (!st.quote_open) {
            st.quote_open = true;
            st.quote_length = length;
            st.quote_offset = offset;
            return true;
        }
        st.quote_open = false;
        append_entry({st.quote_length, st.quote_offset, length, offset}, 4);
        set_list(Slot::quotes);
        return true;
    }

    // counter-reset and counter-increment: every name with the integer that follows it, or 0.
    bool counters(Slot s, const ValueEvent& e) {
        if (e.kind == Event::Keyword) {
            // These two replace the whole value and must not be kept as counter names.
            if (e.keyword == kInherit || e.keyword == kw("none")) return choose(s, NONE, e);
            const auto [length, offset] = keep_text(e.text);
            // The byte position of the entry about to be appended. It has to be read before
            // `append_entry` moves the end of the pool, because a number that follows is written
            // into this entry afterwards.
            st.counter_entry = static_cast<uint32_t>(a.list_pool.size());
            // The zero is the number for a name that has none after it. `chapter 3 section` gives
            // chapter with 3 and section with 0.
            append_entry({length, offset, 0}, 3);
            st.counter_number_allowed = true;
            set_list(s);
            return true;
        }
        // Takes only a whole number without a unit, and only one for each name. A number before
        // the first name or a second one in a row is refused, so it cannot change an entry already
        // finished.
        if (e.kind == Event::Number && st.counter_number_allowed &&
            e.number.value_kind == number_type::plain && e.number.digits == 0) {
            // A negative number is stored in two's complement: -2 becomes 0xFFFFFFFE. The unsigned
            // subtraction wraps in a defined way.
            const uint32_t value = e.number.negative != 0 ? 0U - e.number.integer : e.number.integer;
            for (size_t b = 0; b < 4; ++b) {
                // The third word starts 8 bytes into the entry, after length and offset. The entry
                // is changed in place, so the count and the slot need no update.
                a.list_pool[st.counter_entry + 8 + b] = static_cast<uint8_t>(value >> (8 * b));
            }
            st.counter_number_allowed = false;
            return true;
        }
        return false;
    }

    // Collects one shadow in the state: up to three numbers and a colour name, in any order.
    // Nothing reaches the list until `flush_shadow` runs at a comma or at the end. `none` and
    // `inherit` are written to the slot at once.
    bool shadow(const ValueEvent& e) {
        if (e.kind == Event::Number) {
            // A fourth number is refused, which also keeps the index within the three stored
            // numbers.
            if (st.shadow_numbers >= 3) return false;
            st.shadow_number[st.shadow_numbers] = e.number;
            // The third number is the optional blur radius; its kind word in the entry tells a
            // reader that it was given.
            if (st.shadow_numbers == 2) st.shadow_blur_kind = kind::number;
            ++st.shadow_numbers;
            return true;
        }
        if (e.kind != Event::Keyword) return false;
        if (e.keyword == kInherit || e.keyword == kw("none")) return choose(Slot::text_shadow, NONE, e);
        if (auto c = html_colour(e.keyword)) {
            st.shadow_colour_kind = kind::colour;
            // Red is in the lowest byte, then green, then blue, so `teal` with 00 80 80 becomes
            // 0x00808000. Stored low byte first, the bytes come out in the order red, green, blue,
            // 0.
            st.shadow_colour =
                c->red | (static_cast<uint32_t>(c->green) << 8) | (static_cast<uint32_t>(c->blue) << 16);
            return true;
        }
        return false;
    }

    // Appends the collected shadow as an entry of 21 words: two offsets of 6 words each, the blur
    // with a kind word before its 6, then the kind and value of the colour. With fewer than two
    // numbers there is no shadow, and the list stays as it was.
    void flush_shadow() {
        if (st.shadow_numbers >= 2) {
            auto put = [&](const NumberForm& n) {
                for (const uint32_t w : {n.value_kind, n.unit, n.negative, n.integer, n.fraction, n.digits}) {
                    append_word(a.list_pool, w);
                }
            };
            put(st.shadow_number[0]);
            put(st.shadow_number[1]);
            append_word(a.list_pool, st.shadow_blur_kind);
            put(st.shadow_number[2]);
            append_word(a.list_pool, st.shadow_colour_kind);
            append_word(a.list_pool, st.shadow_colour);
            // The entry is written without `append_entry`, so it has to be counted here before
            // `set_list` copies the count.
            ++st.list_count;
            set_list(Slot::text_shadow);
        }
        // Reset even if nothing was written, so that the first number after a comma is again a
        // horizontal offset.
        st.shadow_numbers = 0;
    }

    // Reads `rect(...)` with four sides, or `auto` and `inherit` outside a function. The sides
    // wait in the state and go into the slot only when the function closes with exactly four, so
    // an incomplete rect leaves the slot untouched.
    bool clip(const ValueEvent& e) {
        static constexpr uint32_t kRect = kw("rect");
        if (e.kind == Event::Function) {
            // Any function name is remembered, not only `rect`, so that the arguments of another
            // function are refused below and an `auto` among them is not taken for the value
            // itself.
            st.function_keyword = e.keyword;
            st.clip_components = 0;
            return e.keyword == kRect;
        }
        if (e.kind == Event::FunctionEnd) {
            const bool rect = st.function_keyword == kRect && st.clip_components == 4;
            st.function_keyword = 0;
            if (!rect) return false;
            for (uint32_t i = 0; i < 4; ++i) {
                // Each side takes seven words, a kind and a number form, so side i starts at word
                // i * 7 and the last ends at word 27, which fills the 112 bytes of this kind.
                put_word(Slot::clip, i * 7, st.clip_kind[i]);
                put_number(Slot::clip, i * 7 + 1, st.clip_number[i]);
            }
            mark(Slot::clip, kind::clip);
            return true;
        }
        if (st.function_keyword == kRect) {
            const bool is_auto = e.kind == Event::Keyword && e.keyword == kw("auto");
            if (e.kind != Event::Number && !is_auto) return false;
            // Only four sides are stored, but counting goes on. Five arguments therefore stay
            // within the arrays and still fail the test for exactly four at the end.
            if (st.clip_components < 4) {
                st.clip_kind[st.clip_components] = is_auto ? kind::auto_ : kind::number;
                // `auto` gets an empty number form, so no number from elsewhere ends up behind its
                // kind word.
                st.clip_number[st.clip_components] = is_auto ? NumberForm{} : e.number;
            }
            ++st.clip_components;
            return true;
        }
        if (st.function_keyword != 0) return false;
        return choose(Slot::clip, AUTO, e);
    }

    // border-spacing: one length for both directions, or a horizontal and a vertical one.
    bool border_spacing(const ValueEvent& e) {
        if (e.kind == Event::Number) {
            if (st.spacing_numbers == 0) {
                // The first number fills both directions, words 0 to 5 and 6 to 11, so the value
                // is complete even if no second one follows. With `2px 5px` the second number then
                // replaces only the vertical half.
                put_number(Slot::border_spacing, 0, e.number);
                put_number(Slot::border_spacing, 6, e.number);
            } else if (st.spacing_numbers == 1) {
                put_number(Slot::border_spacing, 6, e.number);
            } else {
                return false;
            }
            ++st.spacing_numbers;
            mark(Slot::border_spacing, kind::number_pair);
            return true;
        }
        // With an empty table `inherit` is the only keyword accepted.
        return choose(Slot::border_spacing, std::span<const Choice>{}, e);
    }
};

}  // namespace

namespace streams {

// Entry point for one event of a declaration. The area must have its property set and stay the
// same from `Start` to `End`, as it carries the state between the calls. A property without a
// stream returns 0 and changes nothing, not even the important flags.
int32_t dispatch_value(ValueArea& area, const ValueEvent& event) {
    if (!props::has_stream(area.property)) return 0;
    return Streams(area).dispatch(event);
}

}  // namespace streams

}  // namespace folvane::css
