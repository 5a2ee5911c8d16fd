/*
 * Checks the structure of an HTML page against the HTML 4.01 DTDs and reports faults as coded
 * diagnostics. StructureTokens takes tokens in page order and hands the text between them, then
 * the token, to StructurePass, which checks the markup itself and passes content on to place,
 * start_tag and end_tag. These share one NestState: a stack of open elements, with per-row records
 * of which are open, how the last one ended and which were cut off. Content models decide whether
 * a child fits, closes elements or is refused. end_of_page reports what remains open or cut.
 */
#include "lint/nest.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "diag/utf8.hpp"

namespace folvane::lint::nest {
namespace {

namespace row = dtd::row;

using Rows = std::array<bool, dtd::ELEMENT_COUNT>;

// A name that the element table lacks is skipped without an error, so a misspelt name in the lists
// below just leaves its row false.
Rows rows_of(std::initializer_list<std::string_view> names) {
    Rows rows{};
    for (std::string_view name : names) {
        if (auto r = dtd::element_row(name)) rows[*r] = true;
    }
    return rows;
}

const Rows& inline_rows() {
    // The table is built on the first call and kept from then on, so later calls only index it.
    static const Rows rows =
        rows_of({"a",      "abbr",   "acronym",  "applet", "b",     "basefont", "bdo",    "big",
                 "br",     "button", "cite",     "code",   "dfn",   "em",       "font",   "i",
                 "iframe", "img",    "input",    "kbd",    "label", "map",      "object", "q",
                 "s",      "samp",   "script",   "select", "small", "span",     "strike", "strong",
                 "sub",    "sup",    "textarea", "tt",     "u",     "var"});
    return rows;
}

// Rows such as li, td and dt are in neither this table nor the inline one. A kFlow element
// therefore refuses them, and that refusal is what lets a new <li> end the <li> before it.
const Rows& block_rows() {
    static const Rows rows =
        rows_of({"address", "blockquote", "center",   "dir", "div", "dl",  "fieldset", "form",
                 "h1",      "h2",         "h3",       "h4",  "h5",  "h6",  "hr",       "isindex",
                 "menu",    "noframes",   "noscript", "ol",  "p",   "pre", "table",    "ul"});
    return rows;
}

// This table overlaps the others on purpose of lookup order: script and object are also inline,
// isindex is also a block. While no head or body has been seen, place reads such an element as
// head content; later it is judged as body content.
const Rows& head_rows() {
    static const Rows rows =
        rows_of({"base", "isindex", "link", "meta", "object", "script", "style", "title"});
    return rows;
}

const std::array<Model, dtd::ELEMENT_COUNT>& models() {
    static const auto table = [] {
        std::array<Model, dtd::ELEMENT_COUNT> m{};
        // Rows that no call below names keep kNothing. script, style, title and textarea are among
        // them, which does no harm to nesting because start_tag does not push them on the stack.
        m.fill(kNothing);
        const auto set = [&](Model model, std::initializer_list<std::string_view> names) {
            for (std::string_view name : names) {
                if (auto r = dtd::element_row(name)) m[*r] = model;
            }
        };
        set(kInline, {"a",      "abbr",   "acronym", "b",   "bdo", "big", "caption", "cite", "code",  "dfn",
                      "dt",     "em",     "font",    "h1",  "h2",  "h3",  "h4",      "h5",   "h6",    "i",
                      "kbd",    "label",  "legend",  "p",   "pre", "q",   "s",       "samp", "small", "span",
                      "strike", "strong", "sub",     "sup", "tt",  "u",   "var"});
        set(kAddress, {"address"});
        set(kFlow, {"blockquote", "button", "center", "dd", "del", "div", "form", "iframe", "ins", "li",
                    "noscript", "td", "th"});
        set(kBody, {"body"});
        set(kNoframes, {"noframes"});
        set(kObject, {"applet", "object"});
        set(kFieldset, {"fieldset"});
        set(kMap, {"map"});
        set(kList, {"dir", "menu", "ol", "ul"});
        set(kDefinitionList, {"dl"});
        set(kTable, {"table"});
        set(kColumnGroup, {"colgroup"});
        set(kRowGroup, {"tbody", "tfoot", "thead"});
        set(kRow, {"tr"});
        set(kSelect, {"select"});
        set(kOptionGroup, {"optgroup"});
        set(kTextOnly, {"option"});
        set(kHtml, {"html"});
        set(kHead, {"head"});
        set(kFrameset, {"frameset"});
        return m;
    }();
    return table;
}

// Unlike is_inline or content_model, this indexes the table without a range check, so r must be
// below ELEMENT_COUNT.
const dtd::Element& element(Row r) {
    return dtd::ELEMENTS[r];
}
std::string_view name_of(Row r) {
    return element(r).name;
}

std::string child_text(Child child) {
    return child ? fmt::format("<{}>", name_of(*child)) : std::string("text");
}

std::string position_of(const html::PassDiagnostics& d, uint64_t offset) {
    return html::position_of(*d.text, static_cast<std::size_t>(offset));
}

std::string describe_open(const html::PassDiagnostics& d, const OpenElement& entry) {
    return fmt::format("<{}> {} at {}", name_of(entry.row), entry.implied ? "implied" : "opened",
                       position_of(d, entry.position));
}

diag::Diagnostic& located(html::PassDiagnostics& d, std::string_view code, uint64_t offset,
                          std::string message) {
    return html::push_located(d, code, static_cast<std::size_t>(offset), std::move(message));
}

// Opens an element the page did not write, at the position of the content that needed it. The
// index is taken before the push, so it is the new entry's own place in the stack.
void imply(NestState& s, Row r, uint64_t position) {
    s.open[r].push_back(static_cast<uint32_t>(s.stack.size()));
    s.stack.push_back(OpenElement{r, position, true, false});
}

// Once an element has had content refused, check_content and the exclusion test stay silent until
// it leaves the stack, so one mistake does not set off a report for each thing inside it. html,
// head and body are exempt, because they can span the whole page and would mute everything after
// the first fault. The early return also keeps an entry from being counted twice.
void mark_refusing(NestState& s, OpenElement& entry) {
    if (entry.refusing || entry.row == row::html || entry.row == row::head || entry.row == row::body) return;
    entry.refusing = true;
    ++s.refusing;
}

// Takes the top entry off the stack and its row's open list.
OpenElement remove_top(NestState& s) {
    OpenElement top = s.stack.back();
    s.stack.pop_back();
    // Indices enter a row's list in stack order, so the last one is the entry just popped.
    // Removing anything but the top would break this.
    s.open[top.row].pop_back();
    // The count must fall with the entry that raised it, or reports would stay muted after the
    // element has gone.
    if (top.refusing) --s.refusing;
    return top;
}

// Closes the top element because of an end tag, which may belong to an element further out.
// Elements ended by a child or by text go through remove_top in place instead, so they do not
// touch end_of_body or html_closed.
void pop(NestState& s, uint64_t closer, Row closer_row) {
    const OpenElement entry = remove_top(s);
    s.last_end[entry.row] = ElementEnd{EndKind::EndTag, closer_row, entry, closer};
    // Only the first end is kept: after </body></html> the record still names </body>, and
    // after_body quotes that one as the cause.
    if ((entry.row == row::body || entry.row == row::html) && !s.end_of_body)
        s.end_of_body = std::make_pair(closer, closer_row);
    if (entry.row == row::html) s.html_closed = true;
}

void after_body(NestState& s, html::PassDiagnostics& d, Child child, uint64_t position) {
    // Text after </html> reaches this twice, first with the stack empty and again under the newly
    // implied html whose body was already seen. The flag leaves one report for the whole page.
    if (s.after_body_reported) return;
    s.after_body_reported = true;
    diag::Diagnostic& out =
        located(d, "H0211", position, fmt::format("{} comes after the end of the body", child_text(child)));
    if (child) out.set_field("element", std::string(name_of(*child)));
    if (s.end_of_body)
        out.cause = fmt::format("</{}> at {} ends the body", name_of(s.end_of_body->second),
                                position_of(d, s.end_of_body->first));
    out.fix = "move it into the body, before </body>";
}

// Reports that the top of the stack refuses the child; it changes nothing but the refusing mark.
// The stack must not be empty, and callers must call this before they imply anything, since the
// parent is read from the top.
void check_content(NestState& s, html::PassDiagnostics& d, Child child, uint64_t position) {
    // An element that is still open has already had content refused, and its report covers what
    // follows inside it.
    if (s.refusing > 0) return;
    OpenElement& parent = s.stack.back();
    mark_refusing(s, parent);
    const Model model = content_model(parent.row);
    const std::string described = describe_open(d, parent);
    const std::string shown = child_text(child);
    const std::string_view parent_name = name_of(parent.row);
    diag::Diagnostic* out = nullptr;
    // Strict body comes first because its model is kBody: without this branch, loose text or
    // inline content there would end in the general H0211 with a less useful fix.
    if (parent.row == row::body && s.dtd == Dtd::Strict && (!child || is_inline(*child))) {
        out = &located(
            d, "H0212", position,
            fmt::format("{} is directly in <body>: HTML 4.01 Strict allows only blocks there", shown));
        out->cause = fmt::format("{} holds only blocks, script, ins and del in the Strict DTD", described);
        out->fix = "put it in a block such as <p> or <div>";
    } else if ((model == kInline || model == kAddress) && child && is_block(*child)) {
        out = &located(d, "H0210", position,
                       fmt::format("the block {} is inside the inline element <{}>", shown, parent_name));
        out->cause = fmt::format("{} holds only {}", described, describe_model(model, s.dtd));
        out->fix = fmt::format("close </{}> before {}, or use an inline element", parent_name, shown);
    } else {
        out = &located(d, "H0211", position, fmt::format("{} is not allowed in <{}>", shown, parent_name));
        out->cause = fmt::format("{} holds only {}", described, describe_model(model, s.dtd));
        // The missing level here is the row, so the fix names <tr>. place adds the implied tr
        // itself once this report is made.
        if (child && (*child == row::td || *child == row::th) && (model == kTable || model == kRowGroup)) {
            out->fix = fmt::format("add <tr> before {}", shown);
        } else if (child && (*child == row::html || *child == row::head || *child == row::body)) {
            out->fix = "remove the tag: a page has one html, one head and one body";
        } else if (child) {
            out->fix = fmt::format("move {} into an element that may hold it, or remove it", shown);
        } else {
            out->fix = "move the text into an element that may hold it";
        }
    }
    if (child) out->set_field("element", std::string(name_of(*child)));
    out->set_field("parent", std::string(parent_name));
}

// Whether an open element of `model` takes the child when the one above it refused it.
bool takes(Model model, Child child, Dtd page_dtd) {
    // Text is taken more widely here than in allows: html takes it, and so does noframes under the
    // Frameset DTD, because place can open an implied body inside them to hold it.
    if (!child) {
        switch (model) {
            case kInline:
            case kAddress:
            case kFlow:
            case kNoframes:
            case kObject:
            case kFieldset:
            case kTextOnly:
            case kHtml:
                return true;
            case kBody:
                return page_dtd != Dtd::Strict;
            default:
                return false;
        }
    }
    const Row c = *child;
    if (model == kNoframes && page_dtd == Dtd::Frameset) return true;
    // A table cannot hold tr, td or th directly by allows, but it counts as their taker because
    // place supplies the levels between. Without this the search in place would miss the table,
    // and a cell after an open caption or row group could not find its way back.
    if (model == kTable && (c == row::tr || c == row::td || c == row::th)) return true;
    if (model == kRowGroup && (c == row::td || c == row::th)) return true;
    // html takes any child, since place sorts it into head or body, or reports it, once html is on
    // top.
    if (model == kHtml) return true;
    return allows(model, child, page_dtd);
}

// Reports an element cut off by the end tag of one further out. For <b><i></b> the outer element
// is b and the cut one is i, so the fix is to add </i> before </b>.
void unclosed(html::PassDiagnostics& d, const CutElement& cut) {
    const std::string_view name = name_of(cut.cut.row);
    const std::string_view outer = name_of(cut.outer.row);
    diag::Diagnostic& out =
        located(d, "H0201", cut.cut.position, fmt::format("element <{}> is not closed", name));
    out.set_field("element", std::string(name));
    out.cause = fmt::format("</{}> at {} closes <{}> opened at {} while <{}> opened at {} is still open",
                            outer, position_of(d, cut.closer), outer, position_of(d, cut.outer.position),
                            name, position_of(d, cut.cut.position));
    out.fix = fmt::format("add </{}> before </{}>", name, outer);
}

using base::ascii::is_letter;

struct Found {
    bool found = false;
    uint64_t first = 0;
};

// H0014 for every '<' of the range that opens nothing; the first unit that is not blank.
Found stray_lt(const html::PageText& text, html::PassDiagnostics& d, uint64_t start, uint64_t end,
               bool escapable, bool& content_seen, diag::lint_pos::UnitCursor& cursor) {
    Found result;
    const auto stray = [&](std::size_t at) {
        located(d, "H0014", at, "a '<' that opens no tag").fix = "write it &lt;";
    };
    // A '<' of escapable text opens a tag when a letter, '!', '/' or '?' follows it.
    std::optional<std::size_t> open;
    diag::lint_pos::for_each_unit(
        text, static_cast<std::size_t>(start), static_cast<std::size_t>(end),
        [&](uint16_t u, std::size_t at) {
            // The waiting '<' is settled before the current unit is looked at. In "<<a" the second
            // '<' shows the first to be stray and then waits in its place, and the letter clears
            // it.
            if (open) {
                if (!is_letter(u) && u != '!' && u != '/' && u != '?') stray(*open);
                open.reset();
            }
            // Blank units and U+FEFF do not count as content, so a byte order mark or line breaks
            // before the DOCTYPE do not make it late.
            if (!result.found && !base::ascii::is_html_space(u) && u != 0xFEFF) {
                result = Found{true, at};
                content_seen = true;
            }
            // In text between tokens nothing was opened by this '<', so it is stray at once. In
            // escapable text the decision has to wait for the next unit.
            if (u == '<') {
                if (escapable)
                    open = at;
                else
                    stray(at);
            }
            return true;
        },
        &cursor);
    // A '<' that is the last unit of the range has nothing after it and so opens no tag.
    if (open) stray(*open);
    return result;
}

bool plain_value_char(char32_t c) {
    return base::ascii::is_letter_or_digit(c) || c == '-' || c == '.' || c == '_' || c == ':';
}

constexpr std::string_view kStrictDoctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">";

class StructurePass {
  public:
    StructurePass(const HtmlChecker& checker, Dtd page_dtd)
        : m_text(*checker.text()), m_d(checker.file(), checker.text()), m_nest(page_dtd) {}

    html::PassDiagnostics& diagnostics() { return m_d; }

    // A whole run of text is placed once, at its first unit that is not blank. Blank runs are not
    // placed at all, so line breaks between tags neither imply a body nor get refused by a table
    // or list.
    void text_between(uint64_t start, uint64_t end) {
        const Found f = stray_lt(m_text, m_d, start, end, false, m_content_seen, m_cursor);
        if (f.found) place(m_nest, m_d, std::nullopt, f.first);
    }

    void declaration(const html::HtmlToken& t) {
        if (dtd::check_doctype(range_text(m_text, t.start, t.end)) != dtd::kNotDoctype) {
            // Declarations and comments do not set m_content_seen, so a comment may stand before
            // the DOCTYPE. A second DOCTYPE is reported even when nothing but the first precedes
            // it.
            if (m_content_seen || m_doctypes > 0) {
                diag::Diagnostic& d =
                    located(m_d, "H0003", t.start, "the DOCTYPE is not the first thing in the page");
                d.cause =
                    m_doctypes == 0 ? "markup or text comes before it" : "the page already has a DOCTYPE";
                d.fix = "keep one DOCTYPE, before everything but comments";
            }
            ++m_doctypes;
        }
        if (!t.closed) {
            located(m_d, "H0010", t.start, "the declaration <!\u2026 is not closed by '>'").cause =
                "the page ends inside it";
        }
    }

    void comment(const html::HtmlToken& t) {
        // An ending of 0 needs no report, 1 means the comment stopped at its first '>', and other
        // values are reported as running to the end of the page.
        if (t.ending == 0) return;
        diag::Diagnostic& d = located(m_d, "H0012", t.start, "the comment is not closed by '-->'");
        if (t.ending == 1) {
            const std::size_t unit = html::unit_size(m_text);
            // The token ends just past the '>', so one unit back is the '>' itself: with a unit
            // size of 2 and an end of 40 it is at 38. The test against the unit size keeps the
            // unsigned subtraction from wrapping.
            const uint64_t gt = t.end >= unit ? t.end - unit : 0;
            d.cause = fmt::format("it ends at the first '>', at {}", position_of(m_d, gt));
        } else {
            d.cause = "it runs to the end of the page";
        }
        d.fix = "end the comment with -->";
    }

    // The content goes through no call to place, so it cannot imply, close or be refused by an
    // element. Only escapable content is searched for a stray '<'.
    void raw_text(const html::HtmlToken& t) {
        m_content_seen = true;
        if (t.escapable) stray_lt(m_text, m_d, t.start, t.end, true, m_content_seen, m_cursor);
        if (!t.closed) {
            const std::string name = tag_name(t.name);
            diag::Diagnostic& d = located(m_d, "H0013", t.start,
                                          fmt::format("the content of <{0}> is not closed by </{0}>", name));
            d.set_field("element", name);
            d.cause = "it runs to the end of the page";
            d.fix = fmt::format("add </{}> where the content ends", name);
        }
    }

    void tag(const html::HtmlToken& t) {
        // A name that starts with '?' is left before m_content_seen is set, so such a construct
        // ahead of the DOCTYPE does not make it late.
        if (t.name.starts_with('?')) return;
        m_content_seen = true;
        const std::string shown = tag_name(t.name);
        if (t.end_tag) {
            end_tag_lexicon(t, shown);
        } else {
            start_tag_lexicon(t, shown);
        }
        const auto r = t.element();
        if (!t.end_tag) element_checks(t, shown, r);
        // The checks above need only the written tag, but nesting needs a finished tag with a
        // known row. An unknown element therefore does not enter the stack, and its content is
        // judged against the element around it.
        if (t.unterminated || !r) return;
        if (t.end_tag) {
            end_tag(m_nest, m_d, *r, t.start);
        } else {
            start_tag(m_nest, m_d, *r, t.start, t.self_closing);
        }
    }

    void end(uint64_t scan, bool stopped) {
        // A stopped pass has not seen the rest of the page, so elements still open would wrongly
        // be reported as unclosed.
        if (stopped) return;
        if (scan < m_text.length) text_between(scan, m_text.length);
        end_of_page(m_nest, m_d, m_text.length);
    }

  private:
    void unterminated_tag(const html::HtmlToken& t, const std::string& shown) {
        const std::string written = t.end_tag ? fmt::format("</{}>", shown) : fmt::format("<{}>", shown);
        diag::Diagnostic& d =
            located(m_d, "H0010", t.start, fmt::format("the tag {} is not closed by '>'", written));
        d.set_field("element", shown);
        d.cause = "the page ends inside the tag";
        d.fix = "add '>' at the end of the tag";
    }

    void start_tag_lexicon(const html::HtmlToken& t, const std::string& shown) {
        html::RepeatedNames seen(t.attributes);
        bool open_quote = false;
        for (std::size_t i = 0; i < t.attributes.size(); ++i) {
            const html::HtmlAttribute& a = t.attributes[i];
            const std::string name = base::ascii::lowered(a.name);
            // A state of 2 skips both value checks. For a quoted value, a clear low bit is the
            // sign that the closing quote is missing.
            if (a.state != 2 && a.quote != 0 && (a.state & 1) == 0) {
                const std::size_t unit = html::unit_size(m_text);
                // The report points at the opening quote, which is one unit before the value; the
                // guard prevents wraparound near offset 0.
                const uint64_t at = a.value_start >= unit ? a.value_start - unit : 0;
                const char quote = static_cast<char>(a.quote);
                diag::Diagnostic& d =
                    located(m_d, "H0011", at,
                            fmt::format("the value of attribute '{}' is not closed by its {}", name, quote));
                d.set_field("element", shown).set_field("attribute", name);
                d.cause = "the page ends inside the value";
                d.fix = fmt::format("close the value with {}", quote);
                open_quote = true;
            } else if (a.state != 2 && a.quote == 0) {
                unquoted_value(a, name, shown);
            }
            html::duplicate_attribute(m_d, name, t.attributes, i, shown, seen);
        }
        // A missing quote already explains why the tag has no '>', so the second report for the
        // same cause is left out.
        if (t.unterminated && !open_quote) unterminated_tag(t, shown);
    }

    void unquoted_value(const html::HtmlAttribute& a, const std::string& name, const std::string& shown) {
        const std::string value = range_text(m_text, a.value_start, a.value_end);
        if (value.empty()) {
            diag::Diagnostic& d = located(m_d, "H0016", a.value_start,
                                          fmt::format("attribute '{}' has no value after '='", name));
            d.set_field("element", shown).set_field("attribute", name);
            d.fix = fmt::format("write {}=\"\u2026\", or remove the '='", name);
            return;
        }
        // The first character outside the plain set settles the matter, so a value gives one
        // report at most. For width=50% the digits pass, '%' stops the loop, and the fix reads
        // width="50%". The step is the decoded length, because a character can take several bytes.
        for (std::size_t at = 0; at < value.size();) {
            const auto c = base::utf8::decode(value, at);
            if (!plain_value_char(c.code_point)) {
                diag::Diagnostic& d = located(m_d, "H0016", a.value_start,
                                              fmt::format("the value of attribute '{}' needs quotes", name));
                d.set_field("element", shown).set_field("attribute", name);
                d.cause = "a value without quotes holds only letters, digits, '-', '.', '_' and ':'";
                d.fix = fmt::format("write {}=\"{}\"", name, value);
                return;
            }
            at += c.length;
        }
    }

    void end_tag_lexicon(const html::HtmlToken& t, const std::string& shown) {
        if (!t.attributes.empty()) {
            diag::Diagnostic& d = located(m_d, "H0017", t.attributes.front().name_start,
                                          fmt::format("the end tag </{}> has attributes", shown));
            d.set_field("element", shown);
            d.fix = fmt::format("remove them: write </{}>", shown);
        }
        if (t.unterminated) unterminated_tag(t, shown);
    }

    // The first branch that matches is the only report: an element the page's DTD does not declare
    // is not also called deprecated. Called for start tags only, so </foo> for an unknown element
    // gets no second H0101.
    void element_checks(const html::HtmlToken& t, const std::string& shown, std::optional<Row> r) {
        if (!r) {
            diag::Diagnostic& d =
                located(m_d, "H0101", t.start, fmt::format("<{}> is not an element of HTML 4.01", shown));
            d.set_field("element", shown);
            d.fix = "use an element of HTML 4.01, or remove the tag";
        } else if (!dtd::declares(m_nest.dtd, *r)) {
            const std::string_view dtd_shown = dtd::dtd_name(m_nest.dtd);
            diag::Diagnostic& d = located(m_d, "H0102", t.start,
                                          fmt::format("<{}> is not allowed by the {} DTD", shown, dtd_shown));
            d.set_field("element", shown).set_field("dtd", std::string(dtd_shown));
            d.fix = element(*r).declared == dtd::Declared::FramesetOnly
                        ? "declare the Frameset DTD, or remove the element"
                        : "use CSS or an element of the Strict DTD, or declare the Transitional DTD";
        } else if (element(*r).deprecated) {
            diag::Diagnostic& d =
                located(m_d, "H0103", t.start, fmt::format("<{}> is deprecated in HTML 4.01", shown));
            d.set_field("element", shown);
            d.fix = "use CSS or an element of the Strict DTD instead";
        }
    }

    // This is a reference, not a copy, so the text that the checker points to must outlive the
    // pass.
    const html::PageText& m_text;
    html::PassDiagnostics m_d;
    NestState m_nest;
    // Set by tags, raw text and text that is not blank, and not cleared again. Only declaration
    // reads it, to tell whether a DOCTYPE comes too late.
    bool m_content_seen = false;
    uint32_t m_doctypes = 0;
    diag::lint_pos::UnitCursor m_cursor;  // where the last range of text was read to
};

}  // namespace

bool is_inline(Row r) {
    return r < dtd::ELEMENT_COUNT && inline_rows()[r];
}
bool is_block(Row r) {
    return r < dtd::ELEMENT_COUNT && block_rows()[r];
}
bool is_head_content(Row r) {
    return r < dtd::ELEMENT_COUNT && head_rows()[r];
}

// A row out of range gets kNothing, the model that allows no child, instead of an index past the
// table.
Model content_model(Row r) {
    return r < dtd::ELEMENT_COUNT ? models()[r] : kNothing;
}

// The phrase is written to follow "holds only" in check_content. It describes what an author may
// write, so it can differ from allows: a table lists tr here, though allows refuses it until place
// has opened a tbody.
std::string_view describe_model(Model model, Dtd page_dtd) {
    switch (model) {
        case kInline:
            return "text and inline elements";
        case kAddress:
            return "text, inline elements and p";
        case kFlow:
            return "text, blocks and inline elements";
        case kBody:
            return page_dtd == Dtd::Strict ? "blocks, script, ins and del"
                                           : "text, blocks and inline elements";
        case kNoframes:
            return page_dtd == Dtd::Frameset ? "body" : "text, blocks and inline elements";
        case kObject:
            return "param, text, blocks and inline elements";
        case kFieldset:
            return "legend, text, blocks and inline elements";
        case kMap:
            return "blocks and area";
        case kList:
            return "li";
        case kDefinitionList:
            return "dt and dd";
        case kTable:
            return "caption, col, colgroup, thead, tfoot, tbody and tr";
        case kColumnGroup:
            return "col";
        case kRowGroup:
            return "tr";
        case kRow:
            return "td and th";
        case kSelect:
            return "option and optgroup";
        case kOptionGroup:
            return "option";
        case kTextOnly:
            return "text";
        case kHtml:
            return "head and body";
        case kHead:
            return "title, base, meta, link, style, script and object";
        case kFrameset:
            return "frameset, frame and noframes";
        case kNothing:
            break;
    }
    return "nothing";
}

// Answers for a direct child with no implied element between; an empty child stands for text.
// place asks this first and turns to takes, which is wider, only after a refusal.
bool allows(Model model, Child child, Dtd page_dtd) {
    if (!child) {
        switch (model) {
            case kInline:
            case kAddress:
            case kFlow:
            case kObject:
            case kFieldset:
            case kTextOnly:
                return true;
            case kBody:
                return page_dtd != Dtd::Strict;
            case kNoframes:
                return page_dtd != Dtd::Frameset;
            default:
                return false;
        }
    }
    const Row c = *child;
    // This compares enumerators by their order: a model declared up to kMap takes ins and del, one
    // declared after it does not. Moving or inserting a Model value changes which elements accept
    // them.
    if (model <= kMap && (c == row::ins || c == row::del)) return true;
    switch (model) {
        case kInline:
            return is_inline(c);
        case kAddress:
            return is_inline(c) || c == row::p;
        case kFlow:
            return is_inline(c) || is_block(c);
        case kBody:
            return page_dtd == Dtd::Strict ? (is_block(c) || c == row::script)
                                           : (is_inline(c) || is_block(c));
        case kNoframes:
            // Under the Frameset DTD noframes holds only a body, and place answers other content
            // by opening an implied one.
            return c == row::body || (page_dtd != Dtd::Frameset && (is_inline(c) || is_block(c)));
        case kObject:
            return is_inline(c) || is_block(c) || c == row::param;
        case kFieldset:
            return is_inline(c) || is_block(c) || c == row::legend;
        case kMap:
            return is_block(c) || c == row::area;
        case kList:
            return c == row::li;
        case kDefinitionList:
            return c == row::dt || c == row::dd;
        case kTable:
            return c == row::caption || c == row::col || c == row::colgroup || c == row::thead ||
                   c == row::tbody || c == row::tfoot;
        case kColumnGroup:
            return c == row::col;
        case kRowGroup:
            return c == row::tr;
        case kRow:
            return c == row::td || c == row::th;
        case kSelect:
            return c == row::option || c == row::optgroup;
        case kOptionGroup:
            return c == row::option;
        case kHtml:
            return c == row::head || c == row::body || c == row::frameset;
        case kHead:
            return is_head_content(c);
        case kFrameset:
            return c == row::frame || c == row::frameset || c == row::noframes;
        case kTextOnly:
        case kNothing:
            break;
    }
    return false;
}

// Returns the ancestors that forbid r at any depth, not what r itself forbids: for img the answer
// is pre, because an img may not be anywhere inside a pre. Content models cannot express this,
// since they look only at the direct parent. start_tag reports the first listed ancestor that is
// open, so the order matters.
std::vector<Row> excluded_inside(Row r) {
    switch (r) {
        case row::a:
            return {row::a, row::button};
        case row::form:
            return {row::form, row::button};
        case row::label:
            return {row::label, row::button};
        case row::input:
        case row::select:
        case row::textarea:
        case row::button:
        case row::fieldset:
        case row::iframe:
        case row::isindex:
            return {row::button};
        case row::img:
        case row::object:
        case row::applet:
        case row::big:
        case row::small:
        case row::sub:
        case row::sup:
        case row::font:
        case row::basefont:
            return {row::pre};
        default:
            return {};
    }
}

std::string range_text(const html::PageText& text, uint64_t start, uint64_t end) {
    std::string out;
    diag::utf8::Appender put(out);
    diag::lint_pos::for_each_unit(
        text, static_cast<std::size_t>(start), static_cast<std::size_t>(end), [&](uint16_t u, std::size_t) {
            // Each surrogate unit is replaced on its own, so a surrogate pair comes out as two
            // U+FFFD characters.
            put.character((u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u});
            return true;
        });
    put.flush();
    return out;
}

std::string tag_name(std::string_view written) {
    // A name that is ASCII throughout needs no decoding. Others are decoded first, so that bytes
    // that are not valid UTF-8 do not reach the messages as they are.
    if (base::utf8::ascii_run_end(written, 0) == written.size()) return base::ascii::lowered(written);
    return base::ascii::lowered(base::utf8::decode_lossy(written));
}

// Makes room for a child, or for text when child is empty, by implying and closing elements until
// the top of the stack takes it or refuses it. Returns false when a start tag must be dropped; on
// true start_tag may push the element. Each pass of the loop changes the stack by one step and
// then judges the new top afresh, so several levels can be added or removed for one child.
bool place(NestState& s, html::PassDiagnostics& d, Child child, uint64_t position) {
    for (;;) {
        if (s.stack.empty()) {
            if (s.html_closed) after_body(s, d, child, position);
            if (child == row::html) return true;
            // A page that opens with text gets an implied html here and an implied body on the
            // next pass, and only then is the text judged.
            imply(s, row::html, position);
            continue;
        }
        const Model model = content_model(s.stack.back().row);
        if (model == kHtml) {
            bool to_body = !child;
            if (child) {
                const Row c = *child;
                // A head counts only once and only before the body. A later one falls through to
                // the report below and is dropped.
                if (c == row::head && !s.head_seen && !s.body_seen) {
                    s.head_seen = true;
                    return true;
                }
                if (c == row::body || c == row::frameset) {
                    if (s.body_seen) after_body(s, d, child, position);
                    s.body_seen = true;
                    return true;
                }
                // Head content with no head yet opens an implied one, so a page that begins with
                // <title> gets html and head. Once a head or body has been seen, the same element
                // goes to an implied body instead.
                if (!s.head_seen && !s.body_seen && is_head_content(c)) {
                    s.head_seen = true;
                    imply(s, row::head, position);
                    continue;
                }
                if (c == row::html || c == row::head) {
                    check_content(s, d, child, position);
                    return false;
                }
                to_body = true;
            }
            if (to_body) {
                // A body was already seen, yet html is on top again, so that body has ended: the
                // content is reported once and a new implied body holds it to keep the nesting
                // going.
                if (s.body_seen) after_body(s, d, child, position);
                s.body_seen = true;
                imply(s, row::body, position);
                continue;
            }
        }
        if (allows(model, child, s.dtd)) return true;

        std::optional<std::size_t> taker;
        // Searches outward for an element that takes the child. For html, body, ul, li and a new
        // <li>, the li at 3 refuses it but may be left open, and the ul at 2 takes it, so the
        // taker is 2 and the old li is closed.
        for (std::size_t k = s.stack.size(); k-- > 0;) {
            const OpenElement& e = s.stack[k];
            if (takes(content_model(e.row), child, s.dtd)) {
                taker = k;
                break;
            }
            // The search may pass only elements whose end tag is optional. It does not pass body,
            // so misplaced content cannot end the body. With <p><b><div> it stops at b, and the
            // div is reported there instead of closing the p.
            if (!element(e.row).end_optional || e.row == row::body || k == 0) break;
        }
        if (taker && *taker + 1 < s.stack.size()) {
            while (s.stack.size() > *taker + 1) {
                const OpenElement entry = remove_top(s);
                // What ended the element is kept so that a later end tag can be explained: after
                // <p><div></div></p> the message for </p> names the <div> that ended the
                // paragraph.
                s.last_end[entry.row] = ElementEnd{child ? EndKind::ElementChild : EndKind::Text,
                                                   child.value_or(0), entry, position};
            }
            continue;
        }
        if (taker) {
            const Model top = content_model(s.stack.back().row);
            // From here the taker is the top itself, so a level is missing. A tr directly in a
            // table is valid HTML 4.01, because the tbody tags may be omitted, so it is opened
            // without a report.
            if (top == kTable && child == row::tr) {
                imply(s, row::tbody, position);
                continue;
            }
            if (top == kTable && (child == row::td || child == row::th)) {
                // A cell without a row is a fault, so it is reported while the table is still the
                // parent; the missing levels are opened afterwards so that the cell's own content
                // nests as usual.
                check_content(s, d, child, position);
                imply(s, row::tbody, position);
                imply(s, row::tr, position);
                return true;
            }
            if (top == kRowGroup && (child == row::td || child == row::th)) {
                check_content(s, d, child, position);
                imply(s, row::tr, position);
                return true;
            }
            if (top == kNoframes && s.dtd == Dtd::Frameset) {
                imply(s, row::body, position);
                continue;
            }
        }
        check_content(s, d, child, position);
        if (!child) return true;
        // A refused element is still pushed, so that its content and end tag match up. A misplaced
        // html, head or body is dropped instead, since a second one would upset the state of the
        // page.
        return *child != row::html && *child != row::head && *child != row::body;
    }
}

void start_tag(NestState& s, html::PassDiagnostics& d, Row r, uint64_t position, bool self_closing) {
    if (!place(s, d, r, position)) return;
    // If place has just refused this element, or an enclosing one is already refusing, a second
    // report about the same spot is skipped.
    if (s.refusing == 0) {
        for (Row excluder : excluded_inside(r)) {
            if (s.open[excluder].empty()) continue;
            // The last index is the innermost open element of that row, the one nearest to the new
            // element.
            OpenElement& ancestor = s.stack[s.open[excluder].back()];
            mark_refusing(s, ancestor);
            const std::string_view name = name_of(r);
            diag::Diagnostic& out =
                located(d, "H0213", position,
                        fmt::format("<{}> is not allowed inside <{}>", name, name_of(excluder)));
            out.set_field("element", std::string(name)).set_field("ancestor", std::string(name_of(excluder)));
            out.cause =
                fmt::format("it is inside {}, whose content excludes <{}>", describe_open(d, ancestor), name);
            out.fix = fmt::format("move <{}> out of the <{}>", name, name_of(excluder));
            break;
        }
    }
    // These do not enter the stack: empty and self-closed elements have no content to follow, and
    // the content of the four named ones does not nest. They have still been placed and checked
    // against their ancestors above.
    if (self_closing || element(r).empty || r == row::script || r == row::style || r == row::title ||
        r == row::textarea)
        return;
    // A cut element waits to see whether its end tag still comes, which would make it an overlap.
    // A new start tag of the same row would claim that end tag, so the waiting ones are reported
    // as unclosed now.
    for (const CutElement& cut : s.cut[r]) unclosed(d, cut);
    s.cut[r].clear();
    s.open[r].push_back(static_cast<uint32_t>(s.stack.size()));
    s.stack.push_back(OpenElement{r, position, false, false});
}

void end_tag(NestState& s, html::PassDiagnostics& d, Row r, uint64_t position) {
    const std::string_view name = name_of(r);
    if (element(r).empty) {
        diag::Diagnostic& out =
            located(d, "H0204", position, fmt::format("</{}> is the end tag of an empty element", name));
        out.set_field("element", std::string(name));
        out.cause = fmt::format("<{}> is EMPTY in HTML 4.01: it has no end tag", name);
        out.fix = fmt::format("remove </{}>", name);
        return;
    }
    if (!s.open[r].empty()) {
        // The innermost open element of this row is the one being closed; whatever lies above it
        // closes with it.
        const uint32_t inner = s.open[r].back();
        while (s.stack.size() > inner + 1) {
            // The copy is needed because pop removes the entry. The outer element at inner is
            // still on the stack during the loop, so it can be recorded with each cut.
            const OpenElement top = s.stack.back();
            pop(s, position, r);
            // For <b><i></b></i> the </b> pops i first and stores it as cut by b, and then pops b.
            // The </i> that follows finds no open i but does find the cut, and gives H0203.
            // Elements with an optional end tag are not stored, since leaving them open is no
            // fault.
            if (!element(top.row).end_optional)
                s.cut[top.row].push_back(CutElement{position, top, s.stack[inner]});
        }
        pop(s, position, r);
        return;
    }
    if (!s.cut[r].empty()) {
        const CutElement cut = s.cut[r].back();
        // Taking the cut off the list keeps end_of_page from reporting the same element again as
        // unclosed.
        s.cut[r].pop_back();
        const std::string_view outer = name_of(cut.outer.row);
        diag::Diagnostic& out =
            located(d, "H0203", position, fmt::format("the elements <{}> and <{}> overlap", outer, name));
        out.set_field("element", std::string(name)).set_field("other", std::string(outer));
        out.cause =
            fmt::format("<{}> opened at {} is inside <{}> opened at {}, which </{}> at {} closes first", name,
                        position_of(d, cut.cut.position), outer, position_of(d, cut.outer.position), outer,
                        position_of(d, cut.closer));
        out.fix = fmt::format("write </{}> before </{}>", name, outer);
        return;
    }
    diag::Diagnostic& out =
        located(d, "H0202", position, fmt::format("the end tag </{}> closes no open element", name));
    out.set_field("element", std::string(name));
    // Only the latest end of each row is kept, so the message explains the most recent element of
    // this name, not earlier ones.
    const ElementEnd& last = s.last_end[r];
    const auto ended = [&](std::string closer) {
        return fmt::format("the <{}> {} at {} is already ended by {}", name,
                           last.ended.implied ? "implied" : "opened", position_of(d, last.ended.position),
                           closer);
    };
    switch (last.kind) {
        case EndKind::None:
            out.cause = fmt::format("no <{}> is open here", name);
            break;
        case EndKind::EndTag:
            out.cause =
                last.closer_row == r
                    ? fmt::format("the last <{0}>, opened at {1}, is already closed by </{0}> at {2}", name,
                                  position_of(d, last.ended.position), position_of(d, last.closer))
                    : ended(
                          fmt::format("</{}> at {}", name_of(last.closer_row), position_of(d, last.closer)));
            break;
        case EndKind::ElementChild:
            out.cause = ended(fmt::format("<{}> at {}, which <{}> cannot hold", name_of(last.closer_row),
                                          position_of(d, last.closer), name));
            break;
        case EndKind::Text:
            out.cause = ended(
                fmt::format("the text at {}, which <{}> cannot hold", position_of(d, last.closer), name));
            break;
    }
    out.fix = fmt::format("remove </{0}>, or add the <{0}> it closes", name);
}

// Reads the state without clearing it, so a second call would report the same elements again.
void end_of_page(NestState& s, html::PassDiagnostics& d, uint64_t end) {
    for (const OpenElement& entry : s.stack) {
        if (element(entry.row).end_optional) continue;
        const std::string_view name = name_of(entry.row);
        diag::Diagnostic& out =
            located(d, "H0201", entry.position, fmt::format("element <{}> is not closed", name));
        out.set_field("element", std::string(name));
        out.cause = fmt::format("the page ends at {} while <{}> opened at {} is still open",
                                position_of(d, end), name, position_of(d, entry.position));
        out.fix = fmt::format("add </{}> where its content ends", name);
    }
    // Cuts still waiting here did not meet a later end tag of their own, so they count as unclosed
    // and not as overlaps.
    for (const auto& cuts : s.cut) {
        for (const CutElement& cut : cuts) unclosed(d, cut);
    }
}

namespace {

// The structure pass as its tokens come, in page order.
class StructureTokens final : public html::TokenPass {
  public:
    // The DTD is settled before the first token, because the content models depend on it. Reports
    // about a missing or foreign DOCTYPE are made here, so they come ahead of those found in the
    // page.
    StructureTokens(const HtmlChecker& checker, const dtd::DeclaredDtd& declared)
        : m_pass(checker, declared.dtd) {
        html::PassDiagnostics& d = m_pass.diagnostics();
        if (declared.status == dtd::kNoDoctype) {
            located(d, "H0001", 0, "the page has no DOCTYPE: it is read as HTML 4.01 Transitional").fix =
                fmt::format("begin the page with {}", kStrictDoctype);
        } else if (declared.status == dtd::kOtherDoctype) {
            diag::Diagnostic& out =
                located(d, "H0002", declared.offset,
                        "the DOCTYPE is not one of HTML 4.01: the page is read as HTML 4.01 Transitional");
            out.set_field("doctype", range_text(*checker.text(), declared.offset, declared.end));
            out.fix = "declare the Strict, Transitional or Frameset DTD of HTML 4.01";
        }
    }

    void token(const html::HtmlToken& t) override {
        // The text before a token must be placed first, since it may imply or close elements that
        // the token is then judged against.
        if (m_scan < t.start) m_pass.text_between(m_scan, t.start);
        switch (t.kind) {
            case html::TokenKind::Declaration:
                m_pass.declaration(t);
                break;
            case html::TokenKind::Comment:
                m_pass.comment(t);
                break;
            case html::TokenKind::RawText:
                m_pass.raw_text(t);
                break;
            case html::TokenKind::Tag:
                m_pass.tag(t);
                break;
        }
        // The scan position only moves forward, so no stretch of text is handed on twice.
        m_scan = std::max<uint64_t>(m_scan, t.end);
        // A closed raw text token also covers its end tag. Without this step </script> would be
        // read as text, and its '<' reported as stray.
        if (t.kind == html::TokenKind::RawText && t.closed)
            m_scan = std::max<uint64_t>(m_scan, t.end_tag_end);
    }

    void end(bool stopped, std::vector<diag::Diagnostic>& result) override {
        m_pass.end(m_scan, stopped);
        // The diagnostics are moved out of the pass, so it is spent after this call. They are
        // handed over even when the pass was stopped early.
        session::cap_lines(std::move(m_pass.diagnostics().page), result);
    }

  private:
    StructurePass m_pass;
    uint64_t m_scan = 0;
};

}  // namespace

std::unique_ptr<html::TokenPass> structure_pass(const HtmlChecker& checker,
                                                const dtd::DeclaredDtd& declared) {
    return std::make_unique<StructureTokens>(checker, declared);
}

}  // namespace folvane::lint::nest
