/*
 * Collects, token by token, the places where a page uses something the zAdozA reader drops, skips
 * or reads in its own way, and later turns them into diagnostics. begin takes the page's text and
 * clears the state, token appends to m_notes from start tags, comments and entities, and notes
 * writes a diagnostic for each note. The <meta> work spans both stages: meta keeps the first
 * declared charset in m_declared while tokens come in, and meta_fix reads it when the diagnostics
 * are written. So notes belongs after the last token of the page.
 */
#include "lint/zadoza.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "diag/utf8.hpp"
#include "dom/charset/charset.hpp"
#include "dom/charset/page.hpp"
#include "dom/names.hpp"
#include "lint/html.hpp"

namespace folvane::lint::zadoza {
namespace {

using base::ascii::lower;

// Elements the zAdozA reader makes no node for. html and head are read the same way but are the
// frame of every page: a note on each would say nothing.
constexpr std::array<uint32_t, 13> kWithoutNode = {
    dom::element::applet,   dom::element::button,  dom::element::fieldset, dom::element::form,
    dom::element::iframe,   dom::element::isindex, dom::element::label,    dom::element::legend,
    dom::element::noscript, dom::element::object,  dom::element::optgroup, dom::element::param,
    dom::element::textarea};

// A note keeps its cause as a string_view until notes copies it, so a cause must outlive the whole
// pass, as these constants do.
constexpr std::string_view kUnknownCharset = "zAdozA knows no charset of that name";
constexpr std::string_view kCharsetAttribute =
    "FUN_10076dc0 reads the content and http-equiv attributes of a <meta>, never a charset attribute";
// For a tag with no http-equiv at all; kNotContentType is for one whose http-equiv holds another
// value.
constexpr std::string_view kContentAlone =
    "a content is read only by a <meta> that also has http-equiv=\"Content-Type\"";
constexpr std::string_view kNotContentType = "http-equiv is not Content-Type: the meta is not read";
constexpr std::string_view kBareCharset =
    "FUN_10039300 skips what precedes the first ';': write text/html; charset=\u2026";

// Decoding comes first, so that a name with broken bytes can still be shown in a message. notes
// compares the result with "noscript" and "form", so FORM has to arrive there in lower case.
std::string shown_name(std::string_view written) {
    std::string out = base::utf8::decode_lossy(written);
    for (char& c : out) c = lower(c);
    return out;
}

// Each end is tested on its own, so an unpaired quote goes too. A value that is one quote alone
// becomes empty, since the second test sees what the first one left.
std::string_view unquoted(std::string_view value) {
    if (value.starts_with('"')) value.remove_prefix(1);
    if (value.ends_with('"')) value.remove_suffix(1);
    return value;
}

// Form feed is not among them: has_bare_charset would take it as part of a value.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "charset", white space, '=', white space and a value, anywhere in the text.
bool has_bare_charset(std::string_view text) {
    // The bound leaves at least one character after the seven of the word; a text shorter than
    // eight gets no turn.
    for (std::size_t at = 0; at + 7 < text.size(); ++at) {
        if (!base::ascii::iequal(text.substr(at, 7), "charset")) continue;
        // In "charset = utf-8" p goes from 7 to the '=' at 8, then to 10, and end stops at 15.
        std::size_t p = at + 7;
        while (p < text.size() && is_space(text[p])) ++p;
        if (p >= text.size() || text[p] != '=') continue;
        ++p;
        while (p < text.size() && is_space(text[p])) ++p;
        std::size_t end = p;
        while (end < text.size() && !is_space(text[end]) && text[end] != ',' && text[end] != ';') ++end;
        // An empty value, as in "charset=;", does not end the search: a later charset may still
        // have one.
        if (!unquoted(text.substr(p, end - p)).empty()) return true;
    }
    return false;
}

// When a tag repeats an attribute, the first one counts. The pointer leads into tag.attributes, so
// it must not outlive the tag.
const dom::TagAttribute* first_of(const dom::StartTag& tag, uint32_t code) {
    // Code 0 is shared by the attributes that start_tag passes over, so looking it up would match
    // an unrelated one.
    if (code == 0) return nullptr;
    for (const dom::TagAttribute& a : tag.attributes) {
        if (a.code == code) return &a;
    }
    return nullptr;
}

}  // namespace

// A wide unit 0x0141 gives the byte 0x41, the letter A: ASCII names and values come out exact,
// other wide characters do not.
std::string attribute_text(const diag::lint_pos::LineIndex& page, std::size_t start, std::size_t end) {
    std::string out;
    diag::utf8::Appender put(out);
    diag::lint_pos::for_each_unit(page, start, end, [&](uint16_t unit, std::size_t) {
        put.byte(static_cast<char>(unit & 0xFF));
        return true;
    });
    put.flush();
    return out;
}

// The state carries the position from one parameter to the next. A charset that is empty or just a
// pair of quotes is passed over, so "text/html; charset=; charset=utf-8" can still give utf-8.
std::optional<std::string> charset_parameter(std::string_view content) {
    dom::charset::ContentTypeState state{content};
    while (auto parameter = dom::charset::parse_content_type(state)) {
        if (!base::ascii::iequal(parameter->name, "charset") || parameter->value.empty()) continue;
        const std::string_view value = unquoted(parameter->value);
        if (!value.empty()) return std::string(value);
    }
    return std::nullopt;
}

// Without the reset, the notes and the declared charset of the page before would count for this
// one. The file name stays. With a null text, entities and <meta> tags draw no note, since their
// raw text cannot be read.
void ZadozaChecker::begin(std::shared_ptr<const diag::lint_pos::LineIndex> text) {
    m_text = std::move(text);
    m_notes.clear();
    m_declared.reset();
}

void ZadozaChecker::token(const dom::Token& token) {
    if (const auto* tag = std::get_if<dom::StartTag>(&token)) {
        start_tag(*tag);
    } else if (const auto* comment = std::get_if<dom::Comment>(&token)) {
        if (comment->ending == dom::CommentEnding::FirstGt)
            m_notes.push_back({NoteKind::CommentAtFirstGt, comment->start});
    } else if (const auto* entity = std::get_if<dom::Entity>(&token)) {
        if (!entity->recognised || !m_text) return;
        // Offsets count bytes and a wide unit has two, so this steps over the '&'. In a narrow
        // page, &apos; from 10 to 16 is read from 11 as "apos;".
        const std::size_t unit = m_text->wide ? 2 : 1;
        std::string name = attribute_text(*m_text, entity->start + unit, entity->end);
        // The reference may stand without its ';' and still gets the note; the comparison keeps
        // case.
        if (name.ends_with(';')) name.pop_back();
        if (name == "apos") m_notes.push_back({NoteKind::Apos, entity->start});
    }
}

// The note on the element comes before those on its attributes. A start tag that is neither in
// kWithoutNode nor a <meta> leaves nothing.
void ZadozaChecker::start_tag(const dom::StartTag& tag) {
    if (std::find(kWithoutNode.begin(), kWithoutNode.end(), tag.element) != kWithoutNode.end()) {
        const std::string name = shown_name(tag.name);
        m_notes.push_back({NoteKind::ElementWithoutNode, tag.start, name});
        for (const dom::TagAttribute& a : tag.attributes) {
            // X0102 says that zAdozA reads the attribute, so one without a code gets no note.
            if (a.code != 0)
                m_notes.push_back({NoteKind::AttributeKeptNowhere, a.name_start, name, shown_name(a.name)});
        }
    } else if (tag.element == dom::element::meta) {
        meta(tag);
    }
}

// A tag gives at most one note: the form that zAdozA reads is tried first and returns, then a
// charset attribute, then the content. So a tag that declares a known charset through Content-Type
// draws nothing for a charset attribute beside it.
void ZadozaChecker::meta(const dom::StartTag& tag) {
    if (!m_text) return;
    const dom::TagAttribute* equiv = first_of(tag, dom::attribute::http_equiv);
    const dom::TagAttribute* content = first_of(tag, dom::attribute::content);
    const dom::TagAttribute* charset = first_of(tag, dom::attribute::charset);
    const auto value_of = [&](const dom::TagAttribute& a) {
        // An attribute written without a value has no range to read and counts as empty.
        return a.value_state == dom::ValueState::NoValue
                   ? std::string()
                   : attribute_text(*m_text, a.value_start, a.value_end);
    };
    const auto note = [&](const dom::TagAttribute& at, std::string_view attribute, std::string_view cause) {
        m_notes.push_back(
            {NoteKind::MetaCharsetNotRead, at.name_start, "meta", std::string(attribute), cause});
    };
    const std::string equiv_value = equiv ? value_of(*equiv) : std::string();
    // An http-equiv that is empty or has no value counts as Content-Type, so its content is still
    // searched for a charset.
    const bool content_type =
        equiv && (equiv_value.empty() || base::ascii::iequal(equiv_value, "Content-Type"));
    if (content_type && content) {
        if (auto name = charset_parameter(value_of(*content))) {
            // The lookup has to come before the name is moved into m_declared.
            const bool known = dom::charset::find_charset(*name) != 0;
            if (!known) note(*content, "content", kUnknownCharset);
            // The page's first declaration stands, known or not: a later one may draw its own note
            // but does not replace it.
            if (!m_declared) m_declared = Declared{std::move(*name), known};
            return;
        }
    }
    if (charset) {
        note(*charset, "charset", kCharsetAttribute);
    } else if (content) {
        const std::string value = value_of(*content);
        // A Content-Type tag with a charset parameter has returned above, so an http-equiv present
        // here holds some other value.
        if (charset_parameter(value)) {
            note(*content, "content", equiv ? kNotContentType : kContentAlone);
        } else if (has_bare_charset(value)) {
            // "charset=utf-8" alone has no ';' before the word: charset_parameter finds nothing in
            // it, the looser search does.
            note(*content, "content", kBareCharset);
        }
    }
}

// It runs once the page has been read, so a declaration that follows the noted <meta> counts too.
// Without a declaration it gives the form to write; with a known one it asks for no change; with
// an unknown one it looks for a better name.
std::string ZadozaChecker::meta_fix() const {
    if (!m_declared)
        return "declare it as <meta http-equiv=\"Content-Type\" content=\"text/html; charset=\u2026\">";
    if (m_declared->known)
        return "nothing to change for zAdozA: it reads the charset that the page's <meta "
               "http-equiv=\"Content-Type\"> declares";
    // The page declares in the form zAdozA reads, under a name its table lacks: the name the
    // Encoding Standard gives that charset, when zAdozA knows that one.
    const auto encoding = dom::charset::encoding_of_label(m_declared->name);
    // No encoding for the label leaves this empty, and a standard name that zAdozA lacks fails the
    // next test: both end in the general advice.
    const std::string_view standard = encoding ? dom::charset::encoding(*encoding).name : std::string_view();
    if (!standard.empty() && dom::charset::find_charset(standard) != 0)
        return fmt::format(
            "write the charset of the page's <meta http-equiv=\"Content-Type\"> under a name zAdozA "
            "knows: charset={}",
            standard);
    return "write the charset of the page's <meta http-equiv=\"Content-Type\"> under a name zAdozA knows, "
           "or save the page in UTF-8 and declare charset=utf-8";
}

// m_notes is left as it is until begin empties it. The switch has no default, so a new NoteKind
// without a case here would give no diagnostic.
void ZadozaChecker::notes(std::vector<diag::Diagnostic>& result) {
    html::PassDiagnostics d(m_file, m_text);
    for (const ZadozaNote& n : m_notes) {
        switch (n.kind) {
            case NoteKind::ElementWithoutNode: {
                diag::Diagnostic& out = html::push_located(
                    d, "X0101", n.offset,
                    fmt::format(
                        "zAdozA makes no node for <{}>: its content is read as if the tag were not there",
                        n.element));
                out.set_field("element", n.element).set_field("function", "FUN_10077110");
                // Two elements have a cause of their own; the other eleven of kWithoutNode share
                // the last one.
                out.cause =
                    n.element == "noscript"
                        ? "a noscript is transparent: its content is written as if the browser ran no script"
                    : n.element == "form" ? "a form is only its content: action, method, enctype, "
                                            "accept-charset and target are lost"
                                          : "the element is transparent: its content is written, the element "
                                            "and its attributes "
                                            "are lost";
                out.fix = "remove the tag if the document does not depend on what it means";
                break;
            }
            case NoteKind::AttributeKeptNowhere: {
                diag::Diagnostic& out = html::push_located(
                    d, "X0102", n.offset,
                    fmt::format("zAdozA reads the attribute '{}' of <{}> and keeps it nowhere", n.attribute,
                                n.element));
                out.set_field("element", n.element).set_field("attribute", n.attribute);
                out.set_field("function", "FUN_10077b10");
                out.cause = fmt::format(
                    "FUN_10077b10 stores an attribute on the node of its tag: <{}> has none, so the "
                    "attribute code "
                    "(+0x860) stays 0",
                    n.element);
                out.fix = "remove the attribute: zAdozA does not keep it";
                break;
            }
            case NoteKind::MetaCharsetNotRead: {
                diag::Diagnostic& out = html::push_located(d, "X0103", n.offset,
                                                           "zAdozA does not read the charset this <meta> "
                                                           "declares: the page keeps the charset of its byte "
                                                           "order mark, or is read in 8 bits");
                out.set_field("element", "meta").set_field("attribute", n.attribute);
                out.set_field("function", "FUN_10076dc0");
                out.cause = std::string(n.cause);
                // The fix depends on m_declared and not on the note, so each X0103 of a page gets
                // the same one.
                out.fix = meta_fix();
                break;
            }
            case NoteKind::CommentAtFirstGt: {
                diag::Diagnostic& out = html::push_located(
                    d, "X0104", n.offset,
                    "zAdozA ends this comment at its first '>': what follows is read as markup");
                out.set_field("function", "FUN_1006c0d0");
                out.cause =
                    "HTML 4.01 keeps a comment open until '-->': here the text after '>' is text of the "
                    "page, not a "
                    "comment";
                out.fix = "close the comment with --> before the first '>'";
                break;
            }
            case NoteKind::Apos: {
                diag::Diagnostic& out = html::push_located(
                    d, "X0105", n.offset, "zAdozA decodes &apos;: HTML 4.01 defines no entity of that name");
                out.set_field("entity", "&apos;").set_field("function", "FUN_1006bc80");
                out.cause =
                    "a reader of HTML 4.01 leaves it as text: the character is not the one the author meant";
                out.fix = "write the character itself, or its numeric reference &#N;";
                break;
            }
        }
    }
    // d.page is moved away here, so no diagnostic can be pushed after this.
    session::cap_lines(std::move(d.page), result);
}

}  // namespace folvane::lint::zadoza
