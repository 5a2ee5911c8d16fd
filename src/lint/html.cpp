/*
 * Turns the lexer's tokens into the records that the structure checks read, and places what those
 * checks report. For each page `begin` comes first, then `token` for each lexer token, then
 * `finish`. `token` rewrites a lexer token as an `HtmlToken` and gives it to `record`, which
 * either queues it or hands it to the passes, depending on whether the passes exist yet.
 * `start_passes` creates them and replays the queue, so a pass sees the page from its first token
 * even though the DTD is learned later. The helpers in `html` serve the passes: they locate a
 * diagnostic by byte offset and find repeated attribute names.
 */
#include "lint/html.hpp"

#include <fmt/format.h>

#include <array>
#include <type_traits>
#include <utility>

#include "base/ascii.hpp"
#include "dom/names.hpp"
#include "lint/codes.hpp"
#include "lint/nest.hpp"

namespace folvane::lint {

namespace html {
namespace {

// Past this many attributes a tag finds its repeated names through a hash map.
constexpr std::size_t kPairwiseAttributes = 16;

}  // namespace

diag::Diagnostic& push_located(PassDiagnostics& diagnostics, std::string_view code, std::size_t offset,
                               std::string message) {
    // `count` runs for dropped diagnostics too. The next dropped one overwrites `scratch`, so a
    // caller must complete the returned reference before it pushes again.
    if (!diagnostics.page.count(code)) {
        diagnostics.scratch = diag::Diagnostic::of(code, std::move(message));
        return diagnostics.scratch;
    }
    diag::Diagnostic d = diag::Diagnostic::of(code, std::move(message));
    d.at(diagnostics.page.file, diag::lint_pos::position(*diagnostics.text, offset));
    d.excerpt = diag::lint_pos::excerpt(*diagnostics.text, offset);
    diagnostics.page.entries.emplace_back(offset, std::move(d));
    return diagnostics.page.entries.back().second;
}

std::string position_of(const PageText& text, std::size_t offset) {
    return diag::lint_pos::position_text(text, offset);
}

std::optional<std::size_t> RepeatedNames::earlier(std::size_t index) {
    const std::string_view name = m_attributes[index].name;
    if (m_attributes.size() <= kPairwiseAttributes) {
        for (std::size_t k = 0; k < index; ++k)
            if (base::ascii::iequal(m_attributes[k].name, name)) return k;
        return std::nullopt;
    }
    // `emplace` leaves an existing entry alone, so for names a, A, a the third query yields index
    // 0, as the pairwise scan does. Asking the same index twice would find its own entry and
    // report the attribute as a repeat of itself.
    const auto [first, inserted] = m_first.emplace(base::ascii::lowered(name), index);
    if (inserted) return std::nullopt;
    return first->second;
}

void duplicate_attribute(PassDiagnostics& diagnostics, const std::string& lowered,
                         const std::vector<HtmlAttribute>& attributes, std::size_t index,
                         std::string_view tag, RepeatedNames& seen) {
    // Ask for each attribute of the tag in order, unrepeated ones included: past the pairwise
    // bound, `seen` knows only the names it was asked about.
    const std::optional<std::size_t> first = seen.earlier(index);
    if (!first) return;
    diag::Diagnostic& d = push_located(diagnostics, "H0015", attributes[index].name_start,
                                       fmt::format("attribute '{}' is given twice", lowered));
    d.set_field("element", std::string(tag)).set_field("attribute", lowered);
    d.cause = fmt::format("first given at {}", position_of(*diagnostics.text, attributes[*first].name_start));
    d.fix = "keep one of them";
}

}  // namespace html

void HtmlChecker::begin(std::shared_ptr<const html::PageText> text) {
    // A new pass over the page: what the passes judged of the last one goes.
    m_passes.clear();
    m_waiting.clear();
    m_last_start_element = 0;
    m_last_start_name.clear();
    stopped = false;
    m_text = std::move(text);
}

void HtmlChecker::start_passes(const dtd::DeclaredDtd& declared) {
    m_passes = m_make_passes(*this, declared);
    // Tokens are the outer loop, so all passes have read one token before any reads the next, just
    // as in live delivery.
    for (const html::HtmlToken& t : m_waiting)
        for (auto& pass : m_passes) pass->token(t);
    m_waiting.clear();
}

void HtmlChecker::record(html::HtmlToken& token) {
    if (m_passes.empty()) {
        if (token.kind == html::TokenKind::Declaration) {
            const uint8_t status = dtd::check_doctype(nest::range_text(*m_text, token.start, token.end));
            if (status != dtd::kNotDoctype) {
                // Statuses 0 to 2 are the `Dtd` values themselves; a status of 3, for instance, is
                // judged as Transitional, while `declared` still carries the 3 for the passes.
                const dtd::Dtd dtd = status <= 2 ? static_cast<dtd::Dtd>(status) : dtd::Dtd::Transitional;
                const dtd::DeclaredDtd declared{dtd, token.start, status, token.end};
                // The DOCTYPE joins the queue before the replay, so the passes receive it too, in
                // its place after the tokens that preceded it.
                m_waiting.push_back(std::move(token));
                return start_passes(declared);
            }
        }
        m_waiting.push_back(std::move(token));
        return;
    }
    for (auto& pass : m_passes) pass->token(token);
}

void HtmlChecker::finish(std::vector<diag::Diagnostic>& result) {
    if (!m_text) return;
    // Without a DOCTYPE the whole page is still queued here; it is replayed under a default
    // `DeclaredDtd` before the passes are ended.
    if (m_passes.empty()) start_passes(dtd::DeclaredDtd{});
    for (auto& pass : m_passes) pass->end(stopped, result);
    m_passes.clear();
}

namespace {

// The row of each element code (code 0, a name the reader does not know, has none): every element
// of the DTD table has a code of the reader's.
dtd::Row row_of(uint32_t element) {
    // Built on the first call and indexed by element code, so later tags cost an array read
    // instead of a name lookup.
    static const std::array<dtd::Row, dom::ELEMENT_COUNT + 1> rows = [] {
        std::array<dtd::Row, dom::ELEMENT_COUNT + 1> r{};
        r[0] = html::HtmlToken::kNoRow;
        for (uint32_t c = 1; c <= dom::ELEMENT_COUNT; ++c)
            r[c] = dtd::element_row(dom::element_name(c)).value_or(html::HtmlToken::kNoRow);
        return r;
    }();
    return element < rows.size() ? rows[element] : html::HtmlToken::kNoRow;
}

// The tag as the passes read it, written over `t`: the token of a tag keeps its room from tag to
// tag.
void tag_record(html::HtmlToken& t, const dom::TagToken& tag, bool end_tag) {
    // Each field is assigned, even those a tag does not use, because `t` still holds the previous
    // tag or what a move into the queue left of it.
    t.kind = html::TokenKind::Tag;
    t.end_tag = end_tag;
    t.unterminated = tag.unterminated;
    t.self_closing = tag.self_closing;
    t.closed = false;
    t.ending = 0;
    t.escapable = false;
    t.row = row_of(tag.element);
    t.start = tag.start;
    t.end = tag.end;
    t.name.assign(tag.name);
    t.attributes.resize(tag.attributes.size());
    for (std::size_t k = 0; k < tag.attributes.size(); ++k) {
        const dom::TagAttribute& from = tag.attributes[k];
        html::HtmlAttribute& a = t.attributes[k];
        a.name.assign(from.name);
        a.value_start = from.value_start;
        a.value_end = from.value_end;
        a.quote = from.quote;
        a.state = std::to_underlying(from.value_state);
        a.name_start = from.name_start;
    }
    t.end_tag_start = 0;
    t.end_tag_end = 0;
}

}  // namespace

void HtmlChecker::token(const dom::Token& token) {
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, dom::StartTag>) {
                tag_record(m_tag, t, false);
                record(m_tag);
                // Taken from `t`, not from `m_tag`, whose strings `record` may have moved into the
                // queue.
                m_last_start_element = t.element;
                m_last_start_name = t.name;
            } else if constexpr (std::is_same_v<T, dom::EndTag>) {
                tag_record(m_tag, t, true);
                record(m_tag);
            } else if constexpr (std::is_same_v<T, dom::Declaration>) {
                html::HtmlToken d{.kind = html::TokenKind::Declaration, .start = t.start, .end = t.end};
                d.closed = t.closed;
                record(d);
            } else if constexpr (std::is_same_v<T, dom::Comment>) {
                html::HtmlToken c{.kind = html::TokenKind::Comment, .start = t.start, .end = t.end};
                c.ending = std::to_underlying(t.ending);
                record(c);
            } else if constexpr (std::is_same_v<T, dom::RawText>) {
                html::HtmlToken r{
                    .kind = html::TokenKind::RawText, .start = t.content_start, .end = t.content_end};
                // The name is copied only when the latest start tag has the raw text's element
                // code; otherwise it stays empty rather than naming another element.
                if (m_last_start_element == t.element) r.name = m_last_start_name;
                r.escapable = t.element == dom::element::title || t.element == dom::element::textarea;
                r.closed = t.closed;
                r.end_tag_start = t.end_tag_start;
                r.end_tag_end = t.end_tag_end;
                record(r);
            }
        },
        token);
}

}  // namespace folvane::lint
