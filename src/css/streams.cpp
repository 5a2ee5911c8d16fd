// The value streams: per property, which value terms of a declaration are kept and how they are
// written into the declaration value area (CSS 2, chapters 8 to 17, as far as the converter we
// mirror reads them).
#include "css/streams.hpp"

#include <span>

#include "css/lex.hpp"

namespace folvane::css {

using props::kw;

std::optional<uint32_t> value_size(uint32_t kind) {
    switch (kind) {
        case 1:
        case 35:
        case 42:
            return 8;
        case 0:
        case 3:
        case 20:
        case 21:
        case 23:
        case 24:
        case 25:
        case 40:
            return 0;
        case 8:
            return 28;
        case 12:
        case 17:
            return 12;
        case 26:
            return 24;
        case 27:
            return 48;
        case 30:
            return 56;
        case 31:
            return 16;
        case 32:
            return 112;
        case 34:
            return 3;
        case 38:
            return 84;
        case 9:
        case 10:
        case 11:
            return std::nullopt;
        default:
            return kind > 45 ? std::nullopt : std::optional<uint32_t>(4);
    }
}

uint32_t ValueArea::word(uint32_t slot, uint32_t index) const {
    uint32_t v = 0;
    const size_t at = SLOT_OFFSETS[slot] + static_cast<size_t>(index) * 4;
    for (size_t b = 0; b < 4; ++b) {
        if (at + b < block.size()) v |= static_cast<uint32_t>(block[at + b]) << (8 * b);
    }
    return v;
}

namespace {

struct Choice {
    uint32_t keyword;
    uint32_t kind;
    uint32_t code;
};

bool kind_without_bytes(uint32_t kind) {
    return value_size(kind) == 0U;
}

constexpr uint32_t kInherit = kw("inherit");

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

std::optional<values::Rgb> html_colour(uint32_t keyword) {
    for (const HtmlColour& c : HTML_COLOURS) {
        if (c.keyword == keyword) return c.rgb;
    }
    return std::nullopt;
}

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

constexpr std::array<Choice, 3> WIDTHS{{{kw("thin"), 5, 1}, {kw("medium"), 5, 2}, {kw("thick"), 5, 3}}};
constexpr std::array<Choice, 10> BORDER_STYLES{{
    {kw("hidden"), 4, 1},
    {kw("dotted"), 4, 2},
    {kw("dashed"), 4, 3},
    {kw("solid"), 4, 4},
    {kw("double"), 4, 5},
    {kw("groove"), 4, 6},
    {kw("ridge"), 4, 7},
    {kw("inset"), 4, 8},
    {kw("outset"), 4, 9},
    {kw("none"), 23, 0},
}};
constexpr std::array<Choice, 1> AUTO{{{kw("auto"), 3, 0}}};
constexpr std::array<Choice, 1> NONE{{{kw("none"), 23, 0}}};
constexpr std::array<Choice, 1> NORMAL{{{kw("normal"), 24, 0}}};
constexpr std::array<Choice, 17> DISPLAY{{
    {kw("inline"), 14, 1},
    {kw("block"), 14, 2},
    {kw("list-item"), 14, 3},
    {kw("run-in"), 14, 4},
    {kw("compact"), 14, 5},
    {kw("marker"), 14, 6},
    {kw("table"), 14, 7},
    {kw("inline-table"), 14, 8},
    {kw("table-row-group"), 14, 9},
    {kw("table-header-group"), 14, 10},
    {kw("table-footer-group"), 14, 11},
    {kw("table-row"), 14, 12},
    {kw("table-column-group"), 14, 13},
    {kw("table-column"), 14, 14},
    {kw("table-cell"), 14, 15},
    {kw("table-caption"), 14, 16},
    {kw("none"), 23, 0},
}};
constexpr std::array<Choice, 4> POSITION{
    {{kw("static"), 29, 1}, {kw("relative"), 29, 2}, {kw("absolute"), 29, 3}, {kw("fixed"), 29, 4}}};
constexpr std::array<Choice, 3> FLOAT{{{kw("left"), 15, 1}, {kw("right"), 15, 2}, {kw("none"), 23, 0}}};
constexpr std::array<Choice, 4> CLEAR{
    {{kw("left"), 6, 1}, {kw("right"), 6, 2}, {kw("both"), 6, 3}, {kw("none"), 23, 0}}};
constexpr std::array<Choice, 2> DIRECTION{{{kw("ltr"), 19, 1}, {kw("rtl"), 13, 2}}};
constexpr std::array<Choice, 3> BIDI{
    {{kw("embed"), 41, 1}, {kw("bidi-override"), 41, 2}, {kw("normal"), 24, 0}}};
constexpr std::array<Choice, 8> VERTICAL_ALIGN{{
    {kw("baseline"), 43, 1},
    {kw("sub"), 43, 2},
    {kw("super"), 43, 3},
    {kw("top"), 43, 4},
    {kw("text-top"), 43, 5},
    {kw("middle"), 43, 6},
    {kw("bottom"), 43, 7},
    {kw("text-bottom"), 43, 8},
}};
constexpr std::array<Choice, 4> OVERFLOW{
    {{kw("visible"), 28, 1}, {kw("hidden"), 28, 2}, {kw("scroll"), 28, 3}, {kw("auto"), 3, 0}}};
constexpr std::array<Choice, 3> VISIBILITY{
    {{kw("visible"), 44, 1}, {kw("hidden"), 44, 2}, {kw("collapse"), 44, 3}}};
constexpr std::array<Choice, 21> LIST_STYLE_TYPE{{
    {kw("disc"), 22, 1},
    {kw("circle"), 22, 2},
    {kw("square"), 22, 3},
    {kw("decimal"), 22, 4},
    {kw("decimal-leading-zero"), 22, 5},
    {kw("lower-roman"), 22, 6},
    {kw("upper-roman"), 22, 7},
    {kw("lower-greek"), 22, 8},
    {kw("lower-alpha"), 22, 9},
    {kw("lower-latin"), 22, 10},
    {kw("upper-alpha"), 22, 11},
    {kw("upper-latin"), 22, 12},
    {kw("hebrew"), 22, 13},
    {kw("armenian"), 22, 14},
    {kw("georgian"), 22, 15},
    {kw("cjk-ideographic"), 22, 16},
    {kw("hiragana"), 22, 17},
    {kw("katakana"), 22, 18},
    {kw("hiragana-iroha"), 22, 19},
    {kw("katakana-iroha"), 22, 20},
    {kw("none"), 23, 0},
}};
constexpr std::array<Choice, 2> LIST_POSITION{{{kw("inside"), 29, 5}, {kw("outside"), 29, 6}}};
constexpr std::array<Choice, 4> REPEAT{
    {{kw("repeat"), 33, 1}, {kw("repeat-x"), 33, 2}, {kw("repeat-y"), 33, 3}, {kw("no-repeat"), 33, 4}}};
constexpr std::array<Choice, 2> ATTACHMENT{{{kw("scroll"), 2, 1}, {kw("fixed"), 2, 2}}};
constexpr std::array<Choice, 3> FONT_STYLE{
    {{kw("italic"), 19, 1}, {kw("oblique"), 19, 2}, {kw("normal"), 24, 0}}};
constexpr std::array<Choice, 2> FONT_VARIANT{{{kw("small-caps"), 19, 3}, {kw("normal"), 24, 0}}};
constexpr std::array<Choice, 4> FONT_WEIGHT{
    {{kw("bold"), 19, 4}, {kw("bolder"), 19, 5}, {kw("lighter"), 19, 6}, {kw("normal"), 24, 0}}};
constexpr std::array<Choice, 11> FONT_STRETCH{{
    {kw("wider"), 18, 1},
    {kw("narrower"), 18, 2},
    {kw("ultra-condensed"), 18, 3},
    {kw("extra-condensed"), 18, 4},
    {kw("condensed"), 18, 5},
    {kw("semi-condensed"), 18, 6},
    {kw("semi-expanded"), 18, 7},
    {kw("expanded"), 18, 8},
    {kw("extra-expanded"), 18, 9},
    {kw("ultra-expanded"), 18, 10},
    {kw("normal"), 24, 0},
}};
constexpr std::array<Choice, 9> FONT_SIZE{{
    {kw("xx-small"), 18, 11},
    {kw("x-small"), 18, 12},
    {kw("small"), 18, 13},
    {kw("medium"), 18, 14},
    {kw("large"), 18, 15},
    {kw("x-large"), 18, 16},
    {kw("xx-large"), 18, 17},
    {kw("smaller"), 18, 18},
    {kw("larger"), 18, 19},
}};
constexpr std::array<Choice, 4> TEXT_ALIGN{
    {{kw("left"), 36, 1}, {kw("right"), 36, 2}, {kw("center"), 36, 3}, {kw("justify"), 36, 4}}};
constexpr std::array<Choice, 4> DECORATION{
    {{kw("underline"), 37, 1}, {kw("overline"), 37, 2}, {kw("line-through"), 37, 4}, {kw("blink"), 37, 8}}};
constexpr std::array<Choice, 4> TRANSFORM{
    {{kw("capitalize"), 39, 1}, {kw("uppercase"), 39, 2}, {kw("lowercase"), 39, 3}, {kw("none"), 23, 0}}};
constexpr std::array<Choice, 3> WHITE_SPACE{
    {{kw("pre"), 45, 1}, {kw("nowrap"), 45, 2}, {kw("normal"), 24, 0}}};
constexpr std::array<Choice, 4> CAPTION_SIDE{
    {{kw("top"), 29, 7}, {kw("bottom"), 29, 8}, {kw("left"), 29, 10}, {kw("right"), 29, 11}}};
constexpr std::array<Choice, 2> TABLE_LAYOUT{{{kw("fixed"), 29, 4}, {kw("auto"), 3, 0}}};
constexpr std::array<Choice, 2> COLLAPSE{{{kw("collapse"), 44, 3}, {kw("separate"), 44, 4}}};
constexpr std::array<Choice, 2> EMPTY_CELLS{{{kw("show"), 44, 5}, {kw("hide"), 44, 6}}};
constexpr std::array<Choice, 5> GENERIC_FAMILIES{{{kw("serif"), 16, 1},
                                                  {kw("sans-serif"), 16, 2},
                                                  {kw("cursive"), 16, 3},
                                                  {kw("fantasy"), 16, 4},
                                                  {kw("monospace"), 16, 5}}};
constexpr std::array<Choice, 4> QUOTE_ITEMS{{{kw("open-quote"), 7, 1},
                                             {kw("close-quote"), 7, 2},
                                             {kw("no-open-quote"), 7, 3},
                                             {kw("no-close-quote"), 7, 4}}};

const Choice* find_choice(std::span<const Choice> choices, uint32_t keyword) {
    for (const Choice& c : choices) {
        if (c.keyword == keyword) return &c;
    }
    return nullptr;
}

bool is_plain_weight(const NumberForm& n) {
    return n.value_kind == 1 && n.unit == 0 && n.negative == 0 && n.digits == 0 && n.integer >= 100 &&
           n.integer <= 900 && n.integer % 100 == 0;
}

class Streams {
  public:
    explicit Streams(ValueArea& area) : a(area), st(area.state) {}

    int32_t dispatch(const ValueEvent& e) {
        const Property property = a.property;
        if (e.kind == Event::Important) {
            for (const Slot s : props::slots_of(property)) a.flags[at(s)] |= kSlotImportant;
            return 0;
        }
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
        const bool shadow_ends =
            e.kind == Event::End || (e.kind == Event::Operator && e.op == kOperatorComma);
        if (shadow_ends && property == Property::text_shadow) flush_shadow();
        return 0;
    }

  private:
    ValueArea& a;
    StreamState& st;

    static size_t at(Slot s) { return slot_number(s); }

    void start(Property property) {
        st = StreamState{};
        st.list_offset = static_cast<uint32_t>(a.list_pool.size());
        if (property == Property::font) {
            for (const Slot s : {Slot::font_style, Slot::font_variant, Slot::font_weight, Slot::font_stretch,
                                 Slot::line_height})
                mark(s, kKindNormal);
            put_code(Slot::font_size, kind::font_size_keyword, value::font_size_medium);
            mark(Slot::font_size_adjust, kKindNone);
            set_list(Slot::font_family);
        }
    }

    // Slot writers. Bytes that would fall past the value block are dropped.
    void mark(Slot s, uint32_t kind) {
        a.flags[at(s)] |= kSlotSet;
        a.kinds[at(s)] = kind;
        if (a.style_attribute_mode) a.origins[at(s)] = 0xFFFFFFFF;
    }
    void put_byte(Slot s, size_t offset, uint8_t v) {
        const size_t off = SLOT_OFFSETS[at(s)] + offset;
        if (off < a.block.size()) a.block[off] = v;
    }
    void put_word(Slot s, uint32_t index, uint32_t v) {
        for (size_t b = 0; b < 4; ++b) put_byte(s, index * 4U + b, static_cast<uint8_t>(v >> (8 * b)));
    }
    void put_number(Slot s, uint32_t first_word, const NumberForm& n) {
        const std::array<uint32_t, 6> w{n.value_kind, n.unit, n.negative, n.integer, n.fraction, n.digits};
        for (uint32_t i = 0; i < 6; ++i) put_word(s, first_word + i, w[i]);
    }
    void set_number(Slot s, const NumberForm& n) {
        put_number(s, 0, n);
        mark(s, kKindNumber);
    }
    void put_code(Slot s, uint32_t kind, uint32_t code) {
        if (!kind_without_bytes(kind)) put_word(s, 0, code);
        mark(s, kind);
    }
    void set_colour(Slot s, values::Rgb c) {
        put_byte(s, 0, c.red);
        put_byte(s, 1, c.green);
        put_byte(s, 2, c.blue);
        mark(s, kKindColour);
    }
    void set_list(Slot s) {
        put_word(s, 0, st.list_count);
        put_word(s, 1, st.list_offset);
        mark(s, kKindList);
    }

    static void append_word(std::vector<uint8_t>& pool, uint32_t v) {
        for (int b = 0; b < 4; ++b) pool.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    // Appends a text to the url pool; its (length, offset).
    std::pair<uint32_t, uint32_t> keep_text(std::string_view text) {
        const auto offset = static_cast<uint32_t>(a.url_pool.size());
        a.url_pool.insert(a.url_pool.end(), text.begin(), text.end());
        return {static_cast<uint32_t>(text.size()), offset};
    }
    void append_entry(std::initializer_list<uint32_t> words, size_t word_count) {
        size_t n = 0;
        for (const uint32_t w : words) {
            append_word(a.list_pool, w);
            ++n;
        }
        for (; n < word_count; ++n) append_word(a.list_pool, 0);
        ++st.list_count;
    }

    bool choose(Slot s, std::span<const Choice> choices, const ValueEvent& e) {
        if (e.kind != Event::Keyword) return false;
        if (e.keyword == kInherit) {
            mark(s, kKindInherit);
            return true;
        }
        const Choice* c = find_choice(choices, e.keyword);
        if (c == nullptr) return false;
        put_code(s, c->kind, c->code);
        return true;
    }
    bool number_or(Slot s, std::span<const Choice> choices, const ValueEvent& e) {
        if (e.kind == Event::Number) {
            set_number(s, e.number);
            return true;
        }
        return choose(s, choices, e);
    }
    bool colour_or(Slot s, std::span<const Choice> choices, const ValueEvent& e) {
        if (e.kind == Event::Keyword &&
            (e.keyword == kInherit || find_choice(choices, e.keyword) != nullptr)) {
            return choose(s, choices, e);
        }
        if (auto c = colour_of(e)) {
            set_colour(s, *c);
            return true;
        }
        return false;
    }
    bool url_or_none(Slot s, const ValueEvent& e, bool trailing_word) {
        if (e.kind == Event::Uri) {
            const auto [length, offset] = keep_text(e.text);
            if (trailing_word) append_word(a.url_pool, 0);
            put_word(s, 0, length);
            put_word(s, 1, offset);
            mark(s, kKindUrl);
            return true;
        }
        return choose(s, NONE, e);
    }

    // Every slot's stream; true when the event was accepted. The slots run in the order of the
    // chapters of CSS 2 that define them, one step per group.
    bool slot(Slot s, const ValueEvent& e) {
        if (s == Slot::unused) return false;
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
    static constexpr std::array<Choice, 1> kTransparent{{{kw("transparent"), kKindTransparent, 0}}};
    static constexpr std::array<Choice, 1> kInvert{{{kw("invert"), kKindInvert, 0}}};

    // Margins, paddings and borders (CSS 2, chapter 8).
    bool box_slot(Slot s, const ValueEvent& e) {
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
                return url_or_none(s, e, true);
            default:  // list-style-position
                return choose(s, LIST_POSITION, e);
        }
    }

    // Colours and backgrounds (chapter 14).
    bool colour_slot(Slot s, const ValueEvent& e) {
        switch (s) {
            case Slot::color:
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
                if (e.kind == Event::Number && is_plain_weight(e.number)) {
                    put_code(s, kind::font_keyword, e.number.integer / 100 + 6);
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
                if (e.kind == Event::String) {
                    const auto [length, offset] = keep_text(e.text);
                    put_word(s, 0, length);
                    put_word(s, 1, offset);
                    mark(s, kKindText);
                    return true;
                }
                return choose(s, TEXT_ALIGN, e);
            case Slot::text_decoration:
                if (e.kind == Event::Keyword) {
                    if (const Choice* c = find_choice(DECORATION, e.keyword)) {
                        st.decoration |= c->code;
                        put_code(s, kind::text_decoration, st.decoration);
                        return true;
                    }
                }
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
        static constexpr uint32_t kNoSide = 9;
        static constexpr std::array<std::array<uint32_t, 4>, 4> kTargets{{{0, 1, 2, 3},
                                                                          {1, 3, kNoSide, kNoSide},
                                                                          {2, kNoSide, kNoSide, kNoSide},
                                                                          {3, kNoSide, kNoSide, kNoSide}}};
        if (e.kind == Event::Start || e.kind == Event::End) return;
        if (st.box_values >= 4) return;
        const auto& targets = kTargets[st.box_values];
        if (!slot(side_slot(top, targets[0]), e)) return;
        for (size_t i = 1; i < 4 && targets[i] != kNoSide; ++i) slot(side_slot(top, targets[i]), e);
        ++st.box_values;
    }

    void font(const ValueEvent& e) {
        switch (e.kind) {
            case Event::Keyword: {
                if (e.keyword == kw("normal") || e.keyword == kInherit) return;
                if (find_choice(FONT_STYLE, e.keyword) != nullptr) {
                    choose(Slot::font_style, FONT_STYLE, e);
                } else if (find_choice(FONT_VARIANT, e.keyword) != nullptr) {
                    choose(Slot::font_variant, FONT_VARIANT, e);
                } else if (find_choice(FONT_WEIGHT, e.keyword) != nullptr) {
                    choose(Slot::font_weight, FONT_WEIGHT, e);
                } else if (find_choice(FONT_SIZE, e.keyword) != nullptr) {
                    choose(Slot::font_size, FONT_SIZE, e);
                    st.font_size_set = true;
                } else {
                    family(e);
                }
                return;
            }
            case Event::Number:
                if (st.font_size_set || st.font_after_slash) return;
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

    bool family(const ValueEvent& e) {
        if (e.kind == Event::Keyword) {
            if (e.keyword == kInherit) {
                mark(Slot::font_family, kKindInherit);
                return true;
            }
            if (const Choice* g = find_choice(GENERIC_FAMILIES, e.keyword)) {
                append_entry({g->kind, g->code, 0}, 3);
                set_list(Slot::font_family);
                return true;
            }
        }
        if (e.kind != Event::Keyword && e.kind != Event::String) return false;
        const auto [length, offset] = keep_text(e.text);
        append_entry({kKindText, length, offset}, 3);
        set_list(Slot::font_family);
        return true;
    }

    bool background_position(const ValueEvent& e) {
        static constexpr uint32_t kCenter = 9;
        if (e.kind == Event::Keyword && e.keyword == kInherit) {
            mark(Slot::background_position, kKindInherit);
            return true;
        }
        auto write_part = [&](uint32_t first_word, uint32_t kind, const NumberForm& n) {
            put_word(Slot::background_position, first_word, kind);
            put_number(Slot::background_position, first_word + 1, n);
        };
        auto keyword_part = [&](uint32_t first_word, uint32_t code) {
            NumberForm n{};
            n.value_kind = code;  // the code takes the number form's first word
            write_part(first_word, 29, n);
        };
        if (e.kind == Event::Number) {
            if (st.position_values == 0) {
                write_part(0, kKindNumber, e.number);
                write_part(7, kKindNumber, NumberForm{3, 2, 0, 50, 0, 0});
                st.position_first_number = true;
            } else if (st.position_values == 1 && st.position_first_number) {
                write_part(7, kKindNumber, e.number);
            } else {
                return false;
            }
            ++st.position_values;
            mark(Slot::background_position, kKindBackgroundPosition);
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
        const uint32_t horizontal = left ? 10 : right ? 11 : kCenter;
        const uint32_t vertical = top ? 7 : bottom ? 8 : kCenter;
        if (st.position_values == 0) {
            keyword_part(0, horizontal);
            keyword_part(7, vertical);
            st.position_first_keyword = k;
        } else if (st.position_values == 1 && !st.position_first_number) {
            const uint32_t first = st.position_first_keyword;
            if (first == kw("top") || first == kw("bottom")) {
                if (!(center || left || right)) return false;
                keyword_part(0, horizontal);
            } else if (first == kw("left") || first == kw("right")) {
                if (!(top || center || bottom)) return false;
                keyword_part(7, vertical);
            } else if (left || right) {
                keyword_part(0, horizontal);
            } else {
                keyword_part(7, vertical);
            }
        } else {
            return false;
        }
        ++st.position_values;
        mark(Slot::background_position, kKindBackgroundPosition);
        return true;
    }

    bool content(const ValueEvent& e) {
        static constexpr uint32_t kAttr = kw("attr");
        static constexpr uint32_t kCounter = kw("counter");
        static constexpr uint32_t kCounters = kw("counters");
        static constexpr uint32_t kOtherFunction = 0xFFFFFFFF;
        if (e.kind == Event::Function) {
            st.function_keyword = (e.keyword == kAttr || e.keyword == kCounter || e.keyword == kCounters)
                                      ? e.keyword
                                      : kOtherFunction;
            st.function_arguments = 0;
            st.function_style = 1;
            st.function_name_length = st.function_name_offset = 0;
            st.function_separator_length = st.function_separator_offset = 0;
            return true;
        }
        if (e.kind == Event::FunctionEnd) {
            const uint32_t f = st.function_keyword;
            const uint32_t n = st.function_arguments;
            st.function_keyword = 0;
            if (f == kAttr && n == 1) {
                append_entry({9, st.function_name_length, st.function_name_offset}, 7);
            } else if (f == kCounter && (n == 1 || n == 2)) {
                append_entry({10, st.function_name_length, st.function_name_offset, st.function_style}, 7);
            } else if (f == kCounters && (n == 2 || n == 3)) {
                append_entry({11, st.function_name_length, st.function_name_offset, st.function_style,
                              st.function_separator_length, st.function_separator_offset},
                             7);
            } else {
                return false;
            }
            set_list(Slot::content);
            return true;
        }
        if (st.function_keyword != 0) {
            if (st.function_keyword == kOtherFunction) return false;
            if (e.kind != Event::Keyword && e.kind != Event::String) return false;
            const uint32_t index = st.function_arguments++;
            const bool counters_fn = st.function_keyword == kCounters;
            if (index == 0) {
                const auto [length, offset] = keep_text(e.text);
                st.function_name_length = length;
                st.function_name_offset = offset;
            } else if (counters_fn && index == 1) {
                const auto [length, offset] = keep_text(e.text);
                st.function_separator_length = length;
                st.function_separator_offset = offset;
            } else if (e.kind == Event::Keyword) {
                if (e.keyword == kInherit)
                    st.function_style = 20;
                else if (const Choice* c = find_choice(LIST_STYLE_TYPE, e.keyword))
                    st.function_style = c->kind == kKindNone ? 23 : c->code;
            }
            return true;
        }
        if (e.kind == Event::Keyword) {
            if (e.keyword == kInherit) {
                mark(Slot::content, kKindInherit);
                return true;
            }
            const Choice* q = find_choice(QUOTE_ITEMS, e.keyword);
            if (q == nullptr) return false;
            append_entry({q->kind, q->code}, 7);
        } else if (e.kind == Event::String || e.kind == Event::Uri) {
            const auto [length, offset] = keep_text(e.text);
            append_entry({e.kind == Event::String ? kKindText : kKindUrl, length, offset}, 7);
        } else {
            return false;
        }
        set_list(Slot::content);
        return true;
    }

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
            if (e.keyword == kInherit || e.keyword == kw("none")) return choose(s, NONE, e);
            const auto [length, offset] = keep_text(e.text);
            st.counter_entry = static_cast<uint32_t>(a.list_pool.size());
            append_entry({length, offset, 0}, 3);
            st.counter_number_allowed = true;
            set_list(s);
            return true;
        }
        if (e.kind == Event::Number && st.counter_number_allowed && e.number.value_kind == 1 &&
            e.number.digits == 0) {
            const uint32_t value = e.number.negative != 0 ? 0U - e.number.integer : e.number.integer;
            for (size_t b = 0; b < 4; ++b) {
                a.list_pool[st.counter_entry + 8 + b] = static_cast<uint8_t>(value >> (8 * b));
            }
            st.counter_number_allowed = false;
            return true;
        }
        return false;
    }

    bool shadow(const ValueEvent& e) {
        if (e.kind == Event::Number) {
            if (st.shadow_numbers >= 3) return false;
            st.shadow_number[st.shadow_numbers] = e.number;
            if (st.shadow_numbers == 2) st.shadow_blur_kind = kKindNumber;
            ++st.shadow_numbers;
            return true;
        }
        if (e.kind != Event::Keyword) return false;
        if (e.keyword == kInherit || e.keyword == kw("none")) return choose(Slot::text_shadow, NONE, e);
        if (auto c = html_colour(e.keyword)) {
            st.shadow_colour_kind = kKindColour;
            st.shadow_colour =
                c->red | (static_cast<uint32_t>(c->green) << 8) | (static_cast<uint32_t>(c->blue) << 16);
            return true;
        }
        return false;
    }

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
            ++st.list_count;
            set_list(Slot::text_shadow);
        }
        st.shadow_numbers = 0;
    }

    bool clip(const ValueEvent& e) {
        static constexpr uint32_t kRect = kw("rect");
        if (e.kind == Event::Function) {
            st.function_keyword = e.keyword;
            st.clip_components = 0;
            return e.keyword == kRect;
        }
        if (e.kind == Event::FunctionEnd) {
            const bool rect = st.function_keyword == kRect && st.clip_components == 4;
            st.function_keyword = 0;
            if (!rect) return false;
            for (uint32_t i = 0; i < 4; ++i) {
                put_word(Slot::clip, i * 7, st.clip_kind[i]);
                put_number(Slot::clip, i * 7 + 1, st.clip_number[i]);
            }
            mark(Slot::clip, kKindClip);
            return true;
        }
        if (st.function_keyword == kRect) {
            const bool is_auto = e.kind == Event::Keyword && e.keyword == kw("auto");
            if (e.kind != Event::Number && !is_auto) return false;
            if (st.clip_components < 4) {
                st.clip_kind[st.clip_components] = is_auto ? kKindAuto : kKindNumber;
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
                put_number(Slot::border_spacing, 0, e.number);
                put_number(Slot::border_spacing, 6, e.number);
            } else if (st.spacing_numbers == 1) {
                put_number(Slot::border_spacing, 6, e.number);
            } else {
                return false;
            }
            ++st.spacing_numbers;
            mark(Slot::border_spacing, kKindNumberPair);
            return true;
        }
        return choose(Slot::border_spacing, std::span<const Choice>{}, e);
    }
};

}  // namespace

namespace streams {

int32_t dispatch_value(ValueArea& area, const ValueEvent& event) {
    if (!props::has_stream(area.property)) return 0;
    return Streams(area).dispatch(event);
}

}  // namespace streams

}  // namespace folvane::css
