// Lists and their markers: the nesting and item counter of ol, ul, dir and menu, the number and
// marker of each li.
#include "css_engine/lists.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "base/ascii.hpp"
#include "base/bytes.hpp"
#include "css_engine/attrs.hpp"
#include "css_engine/page.hpp"
#include "css_engine/tag_call.hpp"
#include "dom/names.hpp"
#include "format/bytes.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::bytes_of;
using base::Refusal;

constexpr std::string_view kItemFunction = "FUN_1001fa70";
constexpr Refusal kItemImage("FUN_1001fa70",
                             "list-style-image: the image branch (conv+0x58, builder slot +0x3c), B16");
constexpr Refusal kNoSavedList("FUN_1001ff50", "a list closing with no saved state at conv+0x50");

// Appends an 8-bit run in the text code page: 0, or the encoder's negative status.
int32_t append_marker_text(Builder& b, std::string_view run) {
    auto appended = append_text(b, bytes_of(run));
    return appended ? 0 : std::to_underlying(appended.error());
}

// Appends a line feed and, if listed, a 12-byte marker entry with its position, a zero and the
// code. The position is taken before the append so that it points at the feed itself, and a failed
// append leaves no entry behind.
int32_t line_feed(Builder& b, uint32_t code, bool listed) {
    const auto position = static_cast<uint32_t>(b.text.size());
    if (const int32_t r = append_marker_text(b, "\n"); r < 0) return r;
    if (listed) {
        folvane_format::put_le32(b.markers, position);
        folvane_format::put_le32(b.markers, 0);
        folvane_format::put_le32(b.markers, code);
        b.marker_count += 1;
        b.markers_on_page += 1;
    }
    return 0;
}

// The marker that a list type draws; every type without one of its own is drawn as a disc.
enum class MarkerKind { disc, circle, square, decimal, lower_roman, upper_roman, lower_alpha, upper_alpha };

MarkerKind marker_kind(uint32_t type) {
    switch (static_cast<css::ListType>(type)) {
        case css::ListType::circle:
            return MarkerKind::circle;
        case css::ListType::square:
            return MarkerKind::square;
        case css::ListType::decimal:
        // Both types give plain numbers, because decimal_text adds no leading zero.
        case css::ListType::decimal_leading_zero:
            return MarkerKind::decimal;
        case css::ListType::lower_roman:
            return MarkerKind::lower_roman;
        case css::ListType::upper_roman:
            return MarkerKind::upper_roman;
        case css::ListType::lower_alpha:
            return MarkerKind::lower_alpha;
        case css::ListType::upper_alpha:
            return MarkerKind::upper_alpha;
        default:
            return MarkerKind::disc;
    }
}

// The number with a full stop, such as "iv." for item 4 in lower roman. An empty result tells
// list_item_handler to draw a bullet instead.
std::string marker_text(MarkerKind kind, uint32_t n) {
    switch (kind) {
        case MarkerKind::decimal:
            return decimal_text(n) + ".";
        case MarkerKind::lower_roman:
            return roman_numeral(n, true) + ".";
        case MarkerKind::upper_roman:
            return roman_numeral(n, false) + ".";
        case MarkerKind::lower_alpha:
            return letter_numeral(n, true) + ".";
        case MarkerKind::upper_alpha:
            return letter_numeral(n, false) + ".";
        default:
            return {};
    }
}

uint32_t bullet_code(MarkerKind kind) {
    switch (kind) {
        case MarkerKind::circle:
            return marker_code::circle;
        case MarkerKind::square:
            return marker_code::square;
        default:
            return marker_code::disc;
    }
}

}  // namespace

// Adds the marker entry whatever the code and leaves the run starts alone, unlike break_line.
int32_t marker_line(Builder& b, uint32_t code) {
    return line_feed(b, code, true);
}

int32_t break_line(Builder& b, uint32_t code) {
    const auto position = static_cast<uint32_t>(b.text.size());
    if (const int32_t r = line_feed(b, code, code != marker_code::none); r < 0) return r;
    // A run that was to start at the feed now starts after it, so the feed belongs to what came
    // before: at position 10 a start of 10 becomes 11. At position 0 nothing comes before, and the
    // starts stay.
    if (position != 0) {
        if (b.char_run.start == position) b.char_run.start = position + 1;
        if (b.para_run.start == position) b.para_run.start = position + 1;
    }
    return 0;
}

std::string decimal_text(uint32_t n) {
    return std::to_string(n);
}

// Covers 1 to 3999; 0 gives "0" and anything from 4000 up gives "MMMM".
std::string roman_numeral(uint32_t n, bool lower) {
    if (n == 0) return "0";
    std::string out;
    if (n >= 4000) {
        out = "MMMM";
    } else {
        out.assign(n / 1000, 'M');
        // The one, five and ten characters of the hundreds, the tens and the units.
        constexpr std::array<std::array<char, 3>, 3> kPlaces{
            {{'C', 'D', 'M'}, {'X', 'L', 'C'}, {'I', 'V', 'X'}}};
        // The pattern of each digit, with 1, 5 and T standing for the one, five and ten characters
        // of its place. For 1994 the thousands give M, then 9, 9 and 4 give CM, XC and IV.
        constexpr std::array<std::string_view, 10> kDigits{"",  "1",  "11",  "111",  "15",
                                                           "5", "51", "511", "5111", "1T"};
        uint32_t divisor = 100;
        for (const auto& place : kPlaces) {
            for (const char c : kDigits[n / divisor % 10])
                out.push_back(c == '1' ? place[0] : c == '5' ? place[1] : place[2]);
            divisor /= 10;
        }
    }
    if (lower) {
        for (char& c : out) c = base::ascii::lower(c);
    }
    return out;
}

// Counts a to z, then aa, ab and so on, with no letter for zero; 0 gives the same letter as 1.
std::string letter_numeral(uint32_t n, bool lower) {
    const char first = lower ? 'a' : 'A';
    if (n == 0) return std::string(1, first);
    uint64_t m = n - 1;
    uint64_t span = 26;
    size_t digits = 1;
    // Skips the blocks of shorter numerals to find the length. For 27, m starts at 26, loses the
    // 26 single letters and becomes 0 with two digits, which gives "aa". The 64-bit span cannot
    // overflow for a 32-bit number.
    while (m >= span) {
        m -= span;
        span *= 26;
        ++digits;
    }
    std::string out(digits, first);
    for (size_t i = digits; i-- > 0; m /= 26) out[i] = static_cast<char>(first + static_cast<char>(m % 26));
    return out;
}

// Opening saves the outer list's flags and counter and starts afresh; closing restores them, so an
// outer list at item 2 goes on with 3 after a nested one.
HandlerResult list_handler(const TagCall& call) {
    WalkState& w = call.c.walk;
    if (!call.closing) {
        w.list_saves.push_back({w.list_flags, w.list_item});
        w.list_depth += 1;
        w.list_flags = 0;
        w.list_item = 0;
        for (const dom::Attribute& a : call.nodes[call.node].attributes()) {
            if (a.code != dom::attribute::start) continue;
            // The counter holds the number before the first item, because list_item_handler adds 1
            // first: start 5 stores 4. A start of 0 stores 0, so that list begins at 1.
            if (const auto n = attr_number(a.value)) w.list_item = *n == 0 ? 0 : *n - 1;
        }
        return {};
    }
    // A close without an open list is ignored and leaves the saved states untouched.
    if (w.list_depth == 0) return {};
    w.list_depth -= 1;
    if (w.list_saves.empty()) return std::unexpected(kNoSavedList);
    w.list_flags = w.list_saves.back().flags;
    w.list_item = w.list_saves.back().item;
    w.list_saves.pop_back();
    return {};
}

HandlerResult list_item_handler(const TagCall& call) {
    if (call.closing) return {};
    Converter& c = call.c;
    WalkState& w = c.walk;
    w.list_item += 1;
    for (const dom::Attribute& a : call.nodes[call.node].attributes()) {
        if (a.code != dom::attribute::value) continue;
        // The value replaces the count and later items go on from it: 7 is followed by 8. A value
        // of 0 counts as 1.
        if (const auto v = attr_number(a.value)) w.list_item = *v == 0 ? 1 : *v;
    }
    // The item has been counted by now, so one that draws no marker still takes a number.
    if (call.style == nullptr) return {};
    const engine::Style& s = *call.style;
    if (s.kind(css::Slot::list_style_image) == css::kind::url) return std::unexpected(kItemImage);
    if (s.kind(css::Slot::list_style_type) != css::kind::list_style_type) return {};

    const MarkerKind marker = marker_kind(s.word(css::Slot::list_style_type, 0));
    const bool outside = s.kind(css::Slot::list_style_position) == css::kind::position_keyword &&
                         s.word(css::Slot::list_style_position, 0) == css::value::position_outside;
    Builder& b = c.builder;
    // An outside marker stands between two listed line feeds, line_before and line_after; an
    // inside one is followed by a blank on the same line.
    if (outside) {
        if (const int32_t r = marker_line(b, marker_code::line_before); r < 0)
            return refuse_status(r, kItemFunction);
    }
    const std::string number = marker_text(marker, w.list_item);
    const int32_t drawn =
        number.empty() ? marker_line(b, bullet_code(marker)) : append_marker_text(b, number);
    if (drawn < 0) return refuse_status(drawn, kItemFunction);
    if (outside) {
        w.previous = 0x0A;
        if (const int32_t r = break_line(b, marker_code::line_after); r < 0)
            return refuse_status(r, kItemFunction);
        return {};
    }
    w.previous = 0;
    constexpr std::array<uint8_t, 1> kBlank{0x20};
    // The blank goes through byte_text and not append_marker_text, and a failure is reported as -1
    // whatever its cause.
    if (auto r = engine::text::byte_text(c, kBlank); !r) return refuse_status(-1, kItemFunction);
    return {};
}

}  // namespace folvane::css_engine::builder
