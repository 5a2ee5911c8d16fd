/*
 * Checks the attribute names of a page's start tags against a table of what HTML 4.01 declares,
 * and reports those that are unknown, misplaced, outside the page's DTD, deprecated or missing
 * though required. The table gives each attribute a few declarations, each covering a set of
 * elements at one level; `find` gets the row, `attribute_level` weighs its declarations for one
 * element, and an index turned round from the table gives the names an element must have.
 * `NameTokens` receives the tokens one at a time, gathers its diagnostics as it goes and hands
 * them over in `end`. The tables are constant and shared by all passes, while the diagnostics
 * belong to one pass.
 */
#include "lint/attrs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/names.hpp"
#include "lint/html.hpp"
#include "lint/nest.hpp"

namespace folvane::lint::attrs {
namespace {

using L = AttributeLevel;

// The declarations of strict.dtd, loose.dtd and frameset.dtd; "all but" lists for the common
// attributes name the elements that do not take them.
constexpr AttributeDeclaration k_abbr[] = {{false, "td th", false, L::All}};
// An entry reads in this order: whether the list names the elements left out instead of those
// covered, the element names one blank apart, whether the attribute is required there, and its
// level. `names_element` and `split` both rely on the single blanks.
constexpr AttributeDeclaration k_accept[] = {{false, "form input", false, L::All}};
constexpr AttributeDeclaration k_accept_charset[] = {{false, "form", false, L::All}};
constexpr AttributeDeclaration k_accesskey[] = {
    {false, "a area button input label legend textarea", false, L::All}};
constexpr AttributeDeclaration k_action[] = {{false, "form", true, L::All}};
// The same attribute can stand at different levels on different elements. On a Transitional page
// `<td align>` passes without a word, while `<p align>` is reported as deprecated.
constexpr AttributeDeclaration k_align[] = {
    {false, "col colgroup tbody td tfoot th thead tr", false, L::All},
    {false, "applet caption div h1 h2 h3 h4 h5 h6 hr iframe img input legend object p table", false,
     L::Deprecated}};
constexpr AttributeDeclaration k_alink[] = {{false, "body", false, L::Deprecated}};
// Being required belongs to the declaration, not to the attribute: an `img` or `area` without
// `alt` is reported, an `input` or `applet` without it is not.
constexpr AttributeDeclaration k_alt[] = {{false, "area img", true, L::All},
                                          {false, "input", false, L::All},
                                          {false, "applet", false, L::Deprecated}};
constexpr AttributeDeclaration k_archive[] = {{false, "object", false, L::All},
                                              {false, "applet", false, L::Deprecated}};
constexpr AttributeDeclaration k_axis[] = {{false, "td th", false, L::All}};
constexpr AttributeDeclaration k_background[] = {{false, "body", false, L::Deprecated}};
constexpr AttributeDeclaration k_bgcolor[] = {{false, "body table td th tr", false, L::Deprecated}};
constexpr AttributeDeclaration k_border[] = {{false, "table", false, L::All},
                                             {false, "img object", false, L::Deprecated}};
constexpr AttributeDeclaration k_cellpadding[] = {{false, "table", false, L::All}};
constexpr AttributeDeclaration k_cellspacing[] = {{false, "table", false, L::All}};
constexpr AttributeDeclaration k_char[] = {{false, "col colgroup tbody td tfoot th thead tr", false, L::All}};
constexpr AttributeDeclaration k_charoff[] = {
    {false, "col colgroup tbody td tfoot th thead tr", false, L::All}};
constexpr AttributeDeclaration k_charset[] = {{false, "a link script", false, L::All}};
constexpr AttributeDeclaration k_checked[] = {{false, "input", false, L::All}};
constexpr AttributeDeclaration k_cite[] = {{false, "blockquote del ins q", false, L::All}};
// The leading `true` turns the list round: `class` is declared on every element that is not named
// here. An element added to the element table is therefore covered by such a declaration unless
// its name is added to the list.
constexpr AttributeDeclaration k_class[] = {
    {true, "base basefont head html meta param script style title", false, L::All}};
constexpr AttributeDeclaration k_classid[] = {{false, "object", false, L::All}};
constexpr AttributeDeclaration k_clear[] = {{false, "br", false, L::Deprecated}};
constexpr AttributeDeclaration k_code[] = {{false, "applet", false, L::Deprecated}};
constexpr AttributeDeclaration k_codebase[] = {{false, "object", false, L::All},
                                               {false, "applet", false, L::Deprecated}};
constexpr AttributeDeclaration k_codetype[] = {{false, "object", false, L::All}};
constexpr AttributeDeclaration k_color[] = {{false, "basefont font", false, L::Deprecated}};
constexpr AttributeDeclaration k_cols[] = {{false, "textarea", true, L::All},
                                           {false, "frameset", false, L::All}};
constexpr AttributeDeclaration k_colspan[] = {{false, "td th", false, L::All}};
constexpr AttributeDeclaration k_compact[] = {{false, "dir dl menu ol ul", false, L::Deprecated}};
constexpr AttributeDeclaration k_content[] = {{false, "meta", true, L::All}};
constexpr AttributeDeclaration k_coords[] = {{false, "a area", false, L::All}};
constexpr AttributeDeclaration k_data[] = {{false, "object", false, L::All}};
constexpr AttributeDeclaration k_datapagesize[] = {{false, "table", false, L::All}};
constexpr AttributeDeclaration k_datetime[] = {{false, "del ins", false, L::All}};
constexpr AttributeDeclaration k_declare[] = {{false, "object", false, L::All}};
constexpr AttributeDeclaration k_defer[] = {{false, "script", false, L::All}};
// `bdo` stands in both lists on purpose: left out of the general declaration, it gets one of its
// own that makes `dir` required. `where_declared` has to allow for this, or its message would say
// that `bdo` does not take the attribute.
constexpr AttributeDeclaration k_dir[] = {
    {true, "applet base basefont bdo br frame frameset iframe param script", false, L::All},
    {false, "bdo", true, L::All}};
constexpr AttributeDeclaration k_disabled[] = {
    {false, "button input optgroup option select textarea", false, L::All}};
constexpr AttributeDeclaration k_enctype[] = {{false, "form", false, L::All}};
constexpr AttributeDeclaration k_event[] = {{false, "script", false, L::All}};
constexpr AttributeDeclaration k_face[] = {{false, "basefont font", false, L::Deprecated}};
constexpr AttributeDeclaration k_for[] = {{false, "label script", false, L::All}};
constexpr AttributeDeclaration k_frame[] = {{false, "table", false, L::All}};
// The level is `All` although Strict has neither `frame` nor `iframe`: `token` passes over an
// element that the page's DTD does not declare before it looks at any level, so the level speaks
// of the attribute alone.
constexpr AttributeDeclaration k_frameborder[] = {{false, "frame iframe", false, L::All}};
constexpr AttributeDeclaration k_headers[] = {{false, "td th", false, L::All}};
constexpr AttributeDeclaration k_height[] = {{false, "iframe img object", false, L::All},
                                             {false, "td th", false, L::Deprecated},
                                             {false, "applet", true, L::Deprecated}};
constexpr AttributeDeclaration k_href[] = {{false, "a area base link", false, L::All}};
constexpr AttributeDeclaration k_hreflang[] = {{false, "a link", false, L::All}};
constexpr AttributeDeclaration k_hspace[] = {{false, "applet img object", false, L::Deprecated}};
constexpr AttributeDeclaration k_http_equiv[] = {{false, "meta", false, L::All}};
constexpr AttributeDeclaration k_id[] = {{true, "base head html meta script style title", false, L::All}};
constexpr AttributeDeclaration k_ismap[] = {{false, "img input", false, L::All}};
constexpr AttributeDeclaration k_label[] = {{false, "option", false, L::All},
                                            {false, "optgroup", true, L::All}};
constexpr AttributeDeclaration k_lang[] = {
    {true, "applet base basefont br frame frameset iframe param script", false, L::All}};
constexpr AttributeDeclaration k_language[] = {{false, "script", false, L::Deprecated}};
constexpr AttributeDeclaration k_link[] = {{false, "body", false, L::Deprecated}};
constexpr AttributeDeclaration k_longdesc[] = {{false, "frame iframe img", false, L::All}};
constexpr AttributeDeclaration k_marginheight[] = {{false, "frame iframe", false, L::All}};
constexpr AttributeDeclaration k_marginwidth[] = {{false, "frame iframe", false, L::All}};
constexpr AttributeDeclaration k_maxlength[] = {{false, "input", false, L::All}};
constexpr AttributeDeclaration k_media[] = {{false, "link style", false, L::All}};
constexpr AttributeDeclaration k_method[] = {{false, "form", false, L::All}};
constexpr AttributeDeclaration k_multiple[] = {{false, "select", false, L::All}};
constexpr AttributeDeclaration k_name[] = {
    {false, "a button form frame iframe img input meta object select textarea", false, L::All},
    {false, "map param", true, L::All},
    {false, "applet", false, L::Deprecated}};
constexpr AttributeDeclaration k_nohref[] = {{false, "area", false, L::All}};
constexpr AttributeDeclaration k_noresize[] = {{false, "frame", false, L::All}};
constexpr AttributeDeclaration k_noshade[] = {{false, "hr", false, L::Deprecated}};
constexpr AttributeDeclaration k_nowrap[] = {{false, "td th", false, L::Deprecated}};
constexpr AttributeDeclaration k_object[] = {{false, "applet", false, L::Deprecated}};
constexpr AttributeDeclaration k_onblur[] = {
    {false, "a area button input label select textarea", false, L::All}};
constexpr AttributeDeclaration k_onchange[] = {{false, "input select textarea", false, L::All}};
constexpr AttributeDeclaration k_onclick[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_ondblclick[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onfocus[] = {
    {false, "a area button input label select textarea", false, L::All}};
constexpr AttributeDeclaration k_onkeydown[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onkeypress[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onkeyup[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onload[] = {{false, "body frameset", false, L::All}};
constexpr AttributeDeclaration k_onmousedown[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onmousemove[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onmouseout[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onmouseover[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onmouseup[] = {
    {true,
     "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title",
     false, L::All}};
constexpr AttributeDeclaration k_onreset[] = {{false, "form", false, L::All}};
constexpr AttributeDeclaration k_onselect[] = {{false, "input textarea", false, L::All}};
constexpr AttributeDeclaration k_onsubmit[] = {{false, "form", false, L::All}};
constexpr AttributeDeclaration k_onunload[] = {{false, "body frameset", false, L::All}};
constexpr AttributeDeclaration k_profile[] = {{false, "head", false, L::All}};
constexpr AttributeDeclaration k_prompt[] = {{false, "isindex", false, L::Deprecated}};
constexpr AttributeDeclaration k_readonly[] = {{false, "input textarea", false, L::All}};
constexpr AttributeDeclaration k_rel[] = {{false, "a link", false, L::All}};
constexpr AttributeDeclaration k_rev[] = {{false, "a link", false, L::All}};
constexpr AttributeDeclaration k_rows[] = {{false, "textarea", true, L::All},
                                           {false, "frameset", false, L::All}};
constexpr AttributeDeclaration k_rowspan[] = {{false, "td th", false, L::All}};
constexpr AttributeDeclaration k_rules[] = {{false, "table", false, L::All}};
constexpr AttributeDeclaration k_scheme[] = {{false, "meta", false, L::All}};
constexpr AttributeDeclaration k_scope[] = {{false, "td th", false, L::All}};
constexpr AttributeDeclaration k_scrolling[] = {{false, "frame iframe", false, L::All}};
constexpr AttributeDeclaration k_selected[] = {{false, "option", false, L::All}};
constexpr AttributeDeclaration k_shape[] = {{false, "a area", false, L::All}};
// Required and deprecated do not exclude each other. On a page whose DTD declares `basefont`,
// leaving `size` out is reported as a missing attribute, whatever its level.
constexpr AttributeDeclaration k_size[] = {{false, "input select", false, L::All},
                                           {false, "font hr", false, L::Deprecated},
                                           {false, "basefont", true, L::Deprecated}};
constexpr AttributeDeclaration k_span[] = {{false, "col colgroup", false, L::All}};
constexpr AttributeDeclaration k_src[] = {{false, "frame iframe input script", false, L::All},
                                          {false, "img", true, L::All}};
constexpr AttributeDeclaration k_standby[] = {{false, "object", false, L::All}};
constexpr AttributeDeclaration k_start[] = {{false, "ol", false, L::Deprecated}};
constexpr AttributeDeclaration k_style[] = {
    {true, "base basefont head html meta param script style title", false, L::All}};
constexpr AttributeDeclaration k_summary[] = {{false, "table", false, L::All}};
constexpr AttributeDeclaration k_tabindex[] = {
    {false, "a area button input object select textarea", false, L::All}};
// The one entry at `Loose`: absent from Strict, yet not deprecated. A Strict page gets H0303 for
// it, without the advice to use CSS, and a page of another DTD gets no message.
constexpr AttributeDeclaration k_target[] = {{false, "a area base form link", false, L::Loose}};
constexpr AttributeDeclaration k_text[] = {{false, "body", false, L::Deprecated}};
constexpr AttributeDeclaration k_title[] = {
    {true, "base basefont head html meta param script title", false, L::All}};
constexpr AttributeDeclaration k_type[] = {{false, "a button input link object param", false, L::All},
                                           {false, "script style", true, L::All},
                                           {false, "li ol ul", false, L::Deprecated}};
constexpr AttributeDeclaration k_usemap[] = {{false, "img input object", false, L::All}};
constexpr AttributeDeclaration k_valign[] = {
    {false, "col colgroup tbody td tfoot th thead tr", false, L::All}};
constexpr AttributeDeclaration k_value[] = {{false, "button input option param", false, L::All},
                                            {false, "li", false, L::Deprecated}};
constexpr AttributeDeclaration k_valuetype[] = {{false, "param", false, L::All}};
constexpr AttributeDeclaration k_version[] = {{false, "html", false, L::Deprecated}};
constexpr AttributeDeclaration k_vlink[] = {{false, "body", false, L::Deprecated}};
constexpr AttributeDeclaration k_vspace[] = {{false, "applet img object", false, L::Deprecated}};
constexpr AttributeDeclaration k_width[] = {{false, "col colgroup iframe img object table", false, L::All},
                                            {false, "hr pre td th", false, L::Deprecated},
                                            {false, "applet", true, L::Deprecated}};

// Rows stand in alphabetical order, which the lookup by first letter and the order of
// `required_index` both build on. A new row goes in its alphabetical place and needs
// `ATTRIBUTE_COUNT` raised with it. Each row refers to its `k_` array instead of holding the
// entries, as these arrays differ in length.
constexpr std::array<AttributeRow, ATTRIBUTE_COUNT> kRows = {{
    {"abbr", k_abbr},
    {"accept", k_accept},
    {"accept-charset", k_accept_charset},
    {"accesskey", k_accesskey},
    {"action", k_action},
    {"align", k_align},
    {"alink", k_alink},
    {"alt", k_alt},
    {"archive", k_archive},
    {"axis", k_axis},
    {"background", k_background},
    {"bgcolor", k_bgcolor},
    {"border", k_border},
    {"cellpadding", k_cellpadding},
    {"cellspacing", k_cellspacing},
    {"char", k_char},
    {"charoff", k_charoff},
    {"charset", k_charset},
    {"checked", k_checked},
    {"cite", k_cite},
    {"class", k_class},
    {"classid", k_classid},
    {"clear", k_clear},
    {"code", k_code},
    {"codebase", k_codebase},
    {"codetype", k_codetype},
    {"color", k_color},
    {"cols", k_cols},
    {"colspan", k_colspan},
    {"compact", k_compact},
    {"content", k_content},
    {"coords", k_coords},
    {"data", k_data},
    {"datapagesize", k_datapagesize},
    {"datetime", k_datetime},
    {"declare", k_declare},
    {"defer", k_defer},
    {"dir", k_dir},
    {"disabled", k_disabled},
    {"enctype", k_enctype},
    {"event", k_event},
    {"face", k_face},
    {"for", k_for},
    {"frame", k_frame},
    {"frameborder", k_frameborder},
    {"headers", k_headers},
    {"height", k_height},
    {"href", k_href},
    {"hreflang", k_hreflang},
    {"hspace", k_hspace},
    {"http-equiv", k_http_equiv},
    {"id", k_id},
    {"ismap", k_ismap},
    {"label", k_label},
    {"lang", k_lang},
    {"language", k_language},
    {"link", k_link},
    {"longdesc", k_longdesc},
    {"marginheight", k_marginheight},
    {"marginwidth", k_marginwidth},
    {"maxlength", k_maxlength},
    {"media", k_media},
    {"method", k_method},
    {"multiple", k_multiple},
    {"name", k_name},
    {"nohref", k_nohref},
    {"noresize", k_noresize},
    {"noshade", k_noshade},
    {"nowrap", k_nowrap},
    {"object", k_object},
    {"onblur", k_onblur},
    {"onchange", k_onchange},
    {"onclick", k_onclick},
    {"ondblclick", k_ondblclick},
    {"onfocus", k_onfocus},
    {"onkeydown", k_onkeydown},
    {"onkeypress", k_onkeypress},
    {"onkeyup", k_onkeyup},
    {"onload", k_onload},
    {"onmousedown", k_onmousedown},
    {"onmousemove", k_onmousemove},
    {"onmouseout", k_onmouseout},
    {"onmouseover", k_onmouseover},
    {"onmouseup", k_onmouseup},
    {"onreset", k_onreset},
    {"onselect", k_onselect},
    {"onsubmit", k_onsubmit},
    {"onunload", k_onunload},
    {"profile", k_profile},
    {"prompt", k_prompt},
    {"readonly", k_readonly},
    {"rel", k_rel},
    {"rev", k_rev},
    {"rows", k_rows},
    {"rowspan", k_rowspan},
    {"rules", k_rules},
    {"scheme", k_scheme},
    {"scope", k_scope},
    {"scrolling", k_scrolling},
    {"selected", k_selected},
    {"shape", k_shape},
    {"size", k_size},
    {"span", k_span},
    {"src", k_src},
    {"standby", k_standby},
    {"start", k_start},
    {"style", k_style},
    {"summary", k_summary},
    {"tabindex", k_tabindex},
    {"target", k_target},
    {"text", k_text},
    {"title", k_title},
    {"type", k_type},
    {"usemap", k_usemap},
    {"valign", k_valign},
    {"value", k_value},
    {"valuetype", k_valuetype},
    {"version", k_version},
    {"vlink", k_vlink},
    {"vspace", k_vspace},
    {"width", k_width},
}};

// Building the letter index and searching it in `find` must read the same key from a row, so both
// take this one function.
constexpr auto kRowName = [](const AttributeRow& r) { return r.name; };
constexpr dom::FirstBytes kAttributeLetters = dom::first_bytes_by(kRows, kRowName);
// Row 0 must be where the letter 'a' starts, and the rows must be used up after 'z'. A name that
// begins with a digit or a sign, or a row left empty because the count is too high, breaks this at
// compile time.
static_assert(kAttributeLetters.start['a'] == 0 && kAttributeLetters.start['z' + 1] == ATTRIBUTE_COUNT,
              "every name begins with a letter, in order");

// Whether the names of `list`, one blank apart, hold `element`: a place of it between blanks or
// the list's ends.
bool names_element(std::string_view list, std::string_view element) {
    // An empty name would be found at every position, and in an empty list it would even pass the
    // test below, since position 0 is then both its start and its end.
    if (element.empty()) return false;
    // The search goes on one byte after a failed hit, because a name may first turn up inside a
    // longer one. In "applet base basefont bdo br font frame", "font" is first found within
    // "basefont", where the byte before it is 'e'; the next hit has blanks on both sides and
    // counts.
    for (std::size_t at = list.find(element); at != std::string_view::npos; at = list.find(element, at + 1)) {
        const std::size_t after = at + element.size();
        // The tests for the two ends come first, so that neither `list[at - 1]` nor `list[after]`
        // is read outside the list.
        if ((at == 0 || list[at - 1] == ' ') && (after == list.size() || list[after] == ' ')) return true;
    }
    return false;
}

// The parts are views into `list`, so they live as long as its text; the lists passed here are
// literals of the table. "td th" gives "td" and "th", an empty list gives no parts, and two blanks
// in a row would give an empty one.
std::vector<std::string_view> split(std::string_view list) {
    std::vector<std::string_view> out;
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        out.push_back(list.substr(0, blank));
        // Without this exit the loop would not end: `npos + 1` wraps round to 0, so
        // `remove_prefix` would take nothing away and the last name would be added again and
        // again.
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return out;
}

using RequiredIndex = std::array<std::vector<std::string_view>, dtd::ELEMENT_COUNT>;

// Turns the table round once, on the first call, and answers the same index from then on; the
// language makes that first call safe to race. It takes no account of a DTD, so
// `required_attributes` has to ask about that before it reads an entry.
const RequiredIndex& required_index() {
    static const RequiredIndex index = [] {
        // From the few #REQUIRED declarations to the elements they cover, rows in table order.
        RequiredIndex built;
        const auto require = [&](std::size_t e, std::string_view name) {
            // Comparing with the last name is enough to keep duplicates out: the rows are walked
            // one after another, so a second declaration of the same attribute can only follow
            // directly. For `img` the result is "alt", then "src".
            if (built[e].empty() || built[e].back() != name) built[e].push_back(name);
        };
        for (const AttributeRow& row : kRows) {
            for (const AttributeDeclaration& d : row.declarations) {
                if (!d.required) continue;
                if (!d.all_but) {
                    // Goes from the listed names to their rows, and a name without a row in the
                    // element table is passed over. A declaration of the "all but" kind has no
                    // such list to follow, so the loop further down asks `covers` about every
                    // element.
                    for (std::string_view element : split(d.elements))
                        if (const auto e = dtd::element_row(element)) require(*e, row.name);
                    continue;
                }
                for (std::size_t e = 0; e < dtd::ELEMENT_COUNT; ++e)
                    if (covers(d, dtd::ELEMENTS[e].name)) require(e, row.name);
            }
        }
        return built;
    }();
    return index;
}

// Two names become "<td>, <th>", and no names give an empty text.
std::string element_list(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::string_view name : names) {
        if (!out.empty()) out += ", ";
        out += fmt::format("<{}>", name);
    }
    return out;
}

// The cause of H0302: where HTML 4.01 declares the attribute.
std::string where_declared(const AttributeRow& row) {
    // The first "all but" declaration decides the form of the sentence, since naming the few
    // elements left out is shorter than naming all those covered. The rows hold at most one of
    // that kind, and a second would not be read here.
    const auto scope_1 = std::find_if(row.declarations.begin(), row.declarations.end(),
                                      [](const AttributeDeclaration& d) { return d.all_but; });
    if (scope_1 != row.declarations.end()) {
        std::vector<std::string_view> left_out;
        for (std::string_view name : split(scope_1->elements)) {
            // An element left out of the general declaration may still have one of its own. For
            // `dir` the list leaves out `bdo`, but the second declaration names it, so the message
            // gives the other nine elements only.
            const bool named =
                std::any_of(row.declarations.begin(), row.declarations.end(),
                            [&](const auto& d) { return !d.all_but && names_element(d.elements, name); });
            if (!named) left_out.push_back(name);
        }
        return fmt::format("HTML 4.01 declares '{}' on every element but {}", row.name,
                           element_list(left_out));
    }
    // The set merges the lists of all declarations into one alphabetical order and drops repeats.
    // For `href` the text ends in "only on <a>, <area>, <base>, <link>".
    std::set<std::string_view> all;
    for (const AttributeDeclaration& d : row.declarations) {
        for (std::string_view name : split(d.elements)) all.insert(name);
    }
    return fmt::format("HTML 4.01 declares '{}' only on {}", row.name,
                       element_list(std::vector<std::string_view>(all.begin(), all.end())));
}

// The comparisons are exact, so the name must come in the table's lower-case spelling, as the
// index gives it. The element matters for `type` alone, whose useful value differs between `style`
// and `script`. Any other attribute gets an ellipsis for its value: a form without `action` gives
// `add action="…"`.
std::string required_fix(std::string_view attribute, dtd::Row element) {
    if (attribute == "alt") return "add alt=\"\" (or a short text that replaces the image)";
    if (attribute == "type" && element == dtd::row::style) return "add type=\"text/css\"";
    if (attribute == "type" && element == dtd::row::script) return "add type=\"text/javascript\"";
    if (attribute == "dir") return "add dir=\"ltr\" or dir=\"rtl\"";
    return fmt::format("add {}=\"\u2026\"", attribute);
}

}  // namespace

// A copy of the table for use outside this file. The names and declarations in it still refer to
// the same constant arrays, and the row numbers agree with those of `kRows`, which `find` depends
// on.
const std::array<AttributeRow, ATTRIBUTE_COUNT> ATTRIBUTES = kRows;

// The search answers a place counted from 1, with 0 for no match, hence the step back by one. The
// pointer leads into `ATTRIBUTES` and stays valid while the program runs; it is null for a name
// the table lacks, which callers must test for.
const AttributeRow* find(std::string_view name) {
    const uint32_t place = dom::find_folded_by(kRows, kAttributeLetters, kRowName, name);
    return place == 0 ? nullptr : &ATTRIBUTES[place - 1];
}

// The two truths must differ. `td` is named in the plain list of `abbr`, so it is covered; `base`
// is named in the "all but" list of `class`, so it is not. A name that is no element at all counts
// as covered by an "all but" list, so callers settle first that the element exists.
bool covers(const AttributeDeclaration& declaration, std::string_view element) {
    return names_element(declaration.elements, element) != declaration.all_but;
}

// Among the declarations that cover the element, the level with the smallest number wins, whatever
// their order. `Undeclared` is the starting value and so must keep the greatest number of the
// enumeration, or a real declaration could not replace it. For `width`, `table` gives `All`, `td`
// gives `Deprecated` and `p` stays `Undeclared`.
AttributeLevel attribute_level(std::span<const AttributeDeclaration> declarations, std::string_view element) {
    AttributeLevel level = AttributeLevel::Undeclared;
    for (const AttributeDeclaration& d : declarations) {
        if (covers(d, element) && static_cast<uint8_t>(d.level) < static_cast<uint8_t>(level))
            level = d.level;
    }
    return level;
}

// The row is tested before it is used as an index, and an element that the DTD does not declare
// requires nothing there. The answer is a view into the shared index, in table order, and needs no
// copy: a `textarea` gives "cols", then "rows".
std::span<const std::string_view> required_attributes(dtd::Row element, dtd::Dtd page_dtd) {
    if (element >= dtd::ELEMENT_COUNT || !dtd::declares(page_dtd, element)) return {};
    return required_index()[element];
}

namespace {

// The presence pass as its start tags come.
class NameTokens final : public html::TokenPass {
  public:
    // The DTD is fixed for the whole pass, so its shown name is worked out once here and reused in
    // each message.
    NameTokens(const HtmlChecker& checker, dtd::Dtd page_dtd)
        : m_dtd(page_dtd), m_dtd_shown(dtd::dtd_name(page_dtd)), m_d(checker.file(), checker.text()) {}

    // Handles one start tag: first each attribute it has, where at most one diagnostic comes of
    // each, then each required attribute it lacks. The branches are ordered from the gravest
    // finding down: unknown name, wrong element, not in Strict, deprecated.
    void token(const html::HtmlToken& t) override {
        if (t.kind != html::TokenKind::Tag || t.end_tag || t.unterminated) return;
        const auto row = t.element();
        // An unknown element, or one outside the page's DTD, ends the check here, so nothing is
        // said of its attributes. This also keeps "all but" declarations from covering names that
        // are no elements.
        if (!row || !dtd::declares(m_dtd, *row)) return;
        const dtd::Element& element = dtd::ELEMENTS[*row];
        // Gives every diagnostic of this pass the same three fields. The attribute is passed as
        // text of its own because an unknown name exists only as a decoded copy.
        const auto fields = [&](diag::Diagnostic& out, std::string_view element_name, std::string attribute) {
            out.set_field("element", std::string(element_name)).set_field("attribute", std::move(attribute));
            out.set_field("dtd", m_dtd_shown);
        };
        html::PassDiagnostics& d = m_d;
        const dtd::Dtd page_dtd = m_dtd;
        const std::string& dtd_shown = m_dtd_shown;
        html::RepeatedNames seen(t.attributes);
        for (std::size_t i = 0; i < t.attributes.size(); ++i) {
            // An attribute given more than once is not reported again at its repetitions.
            if (seen.repeated(i)) continue;
            const html::HtmlAttribute& a = t.attributes[i];
            const AttributeRow* attribute = find(a.name);
            if (!attribute) {
                // The name comes from the page as raw bytes, so it is decoded with invalid bytes
                // replaced before it goes into a message, and its ASCII letters are lowered to
                // match the spelling of known names.
                const std::string name = base::ascii::lowered(base::utf8::decode_lossy(a.name));
                diag::Diagnostic& out = html::push_located(
                    d, "H0301", a.name_start, fmt::format("'{}' is not an attribute of HTML 4.01", name));
                fields(out, element.name, name);
                out.fix = fmt::format("remove the attribute '{}' (or use CSS)", name);
                continue;
            }
            // From here on the table's spelling is used in messages and fields, not the one the
            // page has.
            const std::string_view an = attribute->name;
            const AttributeLevel level = attribute_level(attribute->declarations, element.name);
            if (level == AttributeLevel::Undeclared) {
                // This comes before the question of the DTD, so a misplaced attribute is reported
                // alike on every page. `<p href="x">` is an example: `href` is known, but none of
                // its declarations covers `p`.
                diag::Diagnostic& out = html::push_located(
                    d, "H0302", a.name_start,
                    fmt::format("attribute '{}' is not allowed on <{}>", an, element.name));
                fields(out, element.name, std::string(an));
                out.cause = where_declared(*attribute);
                out.fix = fmt::format("remove the attribute '{}' from <{}>", an, element.name);
            } else if (level != AttributeLevel::All && page_dtd == dtd::Dtd::Strict) {
                // Reached on a Strict page for both `Loose` and `Deprecated`, so a deprecated
                // attribute gets H0303 there and not H0305 as well. Only the deprecated ones are
                // advised to use CSS; `target` has no counterpart there.
                diag::Diagnostic& out = html::push_located(
                    d, "H0303", a.name_start,
                    fmt::format("attribute '{}' of <{}> is not in the {} DTD", an, element.name, dtd_shown));
                fields(out, element.name, std::string(an));
                out.fix =
                    level == AttributeLevel::Deprecated
                        ? fmt::format(
                              "remove the attribute '{}' and use CSS, or declare the Transitional DTD", an)
                        : fmt::format("remove the attribute '{}', or declare the Transitional DTD", an);
            } else if (level == AttributeLevel::Deprecated && !element.deprecated) {
                // Only pages that are not Strict come this far. Where the element itself is
                // deprecated, its attributes are left out, so that one old element does not bring
                // a message for each attribute it has.
                diag::Diagnostic& out = html::push_located(
                    d, "H0305", a.name_start,
                    fmt::format("attribute '{}' of <{}> is deprecated in HTML 4.01", an, element.name));
                fields(out, element.name, std::string(an));
                out.fix = fmt::format("remove the attribute '{}' and use CSS instead", an);
            }
        }
        for (std::string_view required : required_attributes(*row, page_dtd)) {
            // Compares names alone, without case, over all attributes of the tag. `<IMG ALT
            // SRC=x>` therefore satisfies both requirements of `img`, though its `ALT` has no
            // value.
            if (std::any_of(t.attributes.begin(), t.attributes.end(), [&](const html::HtmlAttribute& a) {
                    return base::ascii::iequal(a.name, required);
                }))
                continue;
            // A missing attribute has no place of its own, so the diagnostic points to the start
            // of the tag.
            diag::Diagnostic& out = html::push_located(
                d, "H0304", t.start,
                fmt::format("<{}> has no '{}' attribute, which HTML 4.01 requires", element.name, required));
            fields(out, element.name, std::string(required));
            out.fix = required_fix(required, *row);
        }
    }

    // Moves the gathered diagnostics out, which leaves the pass spent: it is called once, after
    // the last token. The flag is not used.
    void end(bool, std::vector<diag::Diagnostic>& result) override {
        session::cap_lines(std::move(m_d.page), result);
    }

  private:
    dtd::Dtd m_dtd;
    std::string m_dtd_shown;
    html::PassDiagnostics m_d;
};

}  // namespace

// Only the DTD itself is taken from `declared`. Each call makes a new pass with diagnostics of its
// own, and the caller owns it.
std::unique_ptr<html::TokenPass> names_pass(const HtmlChecker& checker, const dtd::DeclaredDtd& declared) {
    return std::make_unique<NameTokens>(checker, declared.dtd);
}

}  // namespace folvane::lint::attrs
