// What the page checks know of the three HTML 4.01 DTDs (strict.dtd, loose.dtd, frameset.dtd):
// the elements they declare, the public identifiers that name them, and which of them a page
// declares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace folvane::lint::dtd {

// The DTD a page is judged by. A page without a usable DOCTYPE is judged as Transitional.
enum class Dtd : uint8_t { Strict = 0, Transitional = 1, Frameset = 2 };

// "HTML 4.01 Strict", "HTML 4.01 Transitional" or "HTML 4.01 Frameset".
std::string_view dtd_name(Dtd dtd);

// Which DTDs declare an element.
enum class Declared : uint8_t { All = 0, Loose = 1, FramesetOnly = 2 };

struct Element {
    std::string_view name;  // lower case
    Declared declared;
    bool start_optional;
    bool end_optional;
    bool empty;
    bool deprecated;
};

inline constexpr std::size_t ELEMENT_COUNT = 91;

// In ASCII order of the names; the checks name an element by its place here, from 0.
extern const std::array<Element, ELEMENT_COUNT> ELEMENTS;

using Row = uint8_t;

// Rows of the elements the checks give rules of their own.
namespace row {
inline constexpr Row a = 0, applet = 4, area = 5, base = 7, basefont = 8, big = 10, body = 12, button = 14,
                     caption = 15, col = 19, colgroup = 20, dd = 21, del = 22, dt = 27, fieldset = 29,
                     font = 30, form = 31, frame = 32, frameset = 33, head = 40, html = 42, iframe = 44,
                     img = 45, input = 46, ins = 47, isindex = 48, label = 50, legend = 51, li = 52,
                     link = 53, map = 54, meta = 56, noframes = 57, object = 59, optgroup = 61, option = 62,
                     p = 63, param = 64, pre = 65, script = 69, select = 70, small = 71, style = 75, sub = 76,
                     sup = 77, table = 78, tbody = 79, td = 80, textarea = 81, tfoot = 82, th = 83,
                     thead = 84, title = 85, tr = 86;
}  // namespace row

// The row of an element name, ASCII letters compared without case; none outside the table.
std::optional<Row> element_row(std::string_view name);

struct PublicId {
    std::string_view id;
    Dtd dtd;
};
extern const std::array<PublicId, 6> PUBLIC_IDS;

// What a declaration is: a recognised HTML 4.01 or 4.0 DOCTYPE (0, 1, 2: its Dtd), no DOCTYPE at
// all (3), or a DOCTYPE of another kind (5: HTML 5, XHTML, HTML 3.2, malformed).
inline constexpr uint8_t kNotDoctype = 3;
inline constexpr uint8_t kOtherDoctype = 5;
inline constexpr uint8_t kNoDoctype = 255;
uint8_t check_doctype(std::string_view declaration);

struct Declaration {
    std::size_t start = 0;
    std::size_t end = 0;
};

struct DeclaredDtd {
    Dtd dtd = Dtd::Transitional;
    uint64_t offset = 0;          // start of the deciding DOCTYPE; 0 without one
    uint8_t status = kNoDoctype;  // check_doctype of it: 0, 1, 2 or 5; 255 when the page has none
    uint64_t end = 0;             // just after the deciding DOCTYPE
};

// The first DOCTYPE among the page's declarations decides; `text_of` gives a declaration's text.
template <typename TextOf>
DeclaredDtd declared_dtd(std::span<const Declaration> declarations, TextOf text_of) {
    for (const Declaration& d : declarations) {
        const uint8_t status = check_doctype(text_of(d.start, d.end));
        if (status == kNotDoctype) continue;
        const Dtd dtd = status <= 2 ? static_cast<Dtd>(status) : Dtd::Transitional;
        return DeclaredDtd{dtd, d.start, status, d.end};
    }
    return DeclaredDtd{};
}

// Whether a page judged by `dtd` may hold the element. The loose DTD declares noframes too.
bool declares(Dtd dtd, Row element);

}  // namespace folvane::lint::dtd
